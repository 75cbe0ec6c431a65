#include "velmora/platform/mapped_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "velmora/platform/fs.hpp"
#include "velmora/platform/interrupts.hpp"

namespace velmora::platform {
namespace {

// The mappings that the guard follows, in a table of fixed size: the signal
// handler reads it without a lock and without allocating.
constexpr int kSlots = 16;

struct Slot {
  std::atomic<bool> taken{false};
  // The mapping's first byte, 0 while no mapping is followed here; set last
  // when a mapping is recorded, cleared first when it goes.
  std::atomic<std::uintptr_t> begin{0};
  // The mapping's length in whole pages.
  std::atomic<std::size_t> size{0};
  // A read met a page that could not be read, and the mapping holds zeros.
  std::atomic<bool> faulted{false};
};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<std::uintptr_t>::is_always_lock_free &&
                  std::atomic<std::size_t>::is_always_lock_free,
              "the signal handler reads the table without locks");

std::array<Slot, kSlots> slots;

// What SIGBUS did before the guard was installed, and whether it was
// blocked on the thread that installed it (as a mask that the program was
// started with blocks it); both written before the guard is installed.
struct sigaction previous {};
bool was_blocked = false;

// Hands a SIGBUS that the guard does not take to what would have had it
// without the guard. A signal that was blocked would have been kept from the
// program when a process sent it, and would have ended the program when the
// system raised it, whatever the handler. Else the handler that was there
// before has it; where there was none, a fault ends the program as the
// signal does (an ignored fault too), and a sent signal is ignored or ends
// the program, as its action was.
void pass_on(int signal, siginfo_t* info, void* context) {
  const bool sent = info->si_code <= 0;
  if (sent && was_blocked) return;
  if (!was_blocked && (previous.sa_flags & SA_SIGINFO) != 0) {
    previous.sa_sigaction(signal, info, context);
  } else if (!was_blocked && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
  } else if (!sent) {
    // The fault comes again once the guard returns, and ends the program
    // where it happened.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
  } else if (previous.sa_handler == SIG_DFL) {
    end_by_signal(signal);
  }
}

// The guard: a read of a followed mapping that the system could not serve
// turns the whole mapping into pages of zero bytes, marks it and returns, so
// that the read is done again and goes on. Only calls that are safe in a
// signal handler.
void on_bus_error(int signal, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  bool handled = false;
  // A fault raised by the system for a read, not the signal sent by a process.
  if (info->si_code > 0) {
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Slot& slot : slots) {
      const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
      const std::size_t size = slot.size.load(std::memory_order_relaxed);
      if (begin == 0 || at < begin || at - begin >= size) continue;
      void* zeros =
          ::mmap(reinterpret_cast<void*>(begin), size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
      if (zeros != MAP_FAILED) {
        slot.faulted.store(true, std::memory_order_release);
        handled = true;
      }
      break;
    }
  }
  if (!handled) pass_on(signal, info, context);
  errno = saved_errno;
}

// Installs the guard; returns whether it is now SIGBUS's handler.
bool install_guard() {
  if (::sigaction(SIGBUS, nullptr, &previous) != 0) return false;
  sigset_t mask;
  if (::pthread_sigmask(SIG_SETMASK, nullptr, &mask) != 0) return false;
  was_blocked = ::sigismember(&mask, SIGBUS) == 1;
  struct sigaction guard {};
  guard.sa_sigaction = on_bus_error;
  guard.sa_flags = SA_SIGINFO;
  ::sigemptyset(&guard.sa_mask);
  if (::sigaction(SIGBUS, &guard, nullptr) != 0) return false;
  // A sanitizer that keeps the signal to itself accepts the request and
  // leaves its own handler in place.
  struct sigaction now {};
  return ::sigaction(SIGBUS, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) != 0 &&
         now.sa_sigaction == on_bus_error;
}

// Takes a free slot of the table; -1 when all are taken.
int take_slot() {
  for (int i = 0; i < kSlots; ++i) {
    bool free = false;
    if (slots[i].taken.compare_exchange_strong(free, true, std::memory_order_acquire)) return i;
  }
  return -1;
}

}  // namespace

bool guard_mapped_reads() {
  static const bool installed = install_guard();
  // A fault signal that is blocked ends the program whatever its handler.
  if (installed) {
    sigset_t only;
    ::sigemptyset(&only);
    ::sigaddset(&only, SIGBUS);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  }
  return installed;
}

std::optional<MappedFile> MappedFile::map(int fd, const struct stat& before, bool populate) {
  if (!S_ISREG(before.st_mode) || before.st_size <= 0 || !guard_mapped_reads()) return std::nullopt;
  const int slot = take_slot();
  if (slot < 0) return std::nullopt;
  Slot& record = slots[slot];
  UniqueFd own(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  const auto size = static_cast<std::size_t>(before.st_size);
  void* data =
      own.get() < 0 ? MAP_FAILED : ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | (populate ? MAP_POPULATE : 0), fd, 0);
  if (data == MAP_FAILED) {
    record.taken.store(false, std::memory_order_release);
    return std::nullopt;
  }
  ::madvise(data, size, MADV_SEQUENTIAL);
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  record.faulted.store(false, std::memory_order_relaxed);
  record.size.store((size + page - 1) / page * page, std::memory_order_relaxed);
  record.begin.store(reinterpret_cast<std::uintptr_t>(data), std::memory_order_release);
  return MappedFile(static_cast<const char*>(data), size, slot, std::move(own), before);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      slot_(std::exchange(other.slot_, -1)),
      fd_(std::move(other.fd_)),
      before_(other.before_) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    slot_ = std::exchange(other.slot_, -1);
    fd_ = std::move(other.fd_);
    before_ = other.before_;
  }
  return *this;
}

MappedFile::~MappedFile() { release(); }

void MappedFile::release() noexcept {
  if (data_ == nullptr) return;
  Slot& record = slots[slot_];
  record.begin.store(0, std::memory_order_release);
  ::munmap(const_cast<char*>(data_), size_);
  record.taken.store(false, std::memory_order_release);
  data_ = nullptr;
  size_ = 0;
  slot_ = -1;
  fd_.reset();
}

std::expected<void, IoError> MappedFile::check_unchanged() const {
  if (auto unchanged = platform::check_unchanged(fd_.get(), before_); !unchanged) return unchanged;
  if (slot_ >= 0 && slots[slot_].faulted.load(std::memory_order_acquire)) {
    return std::unexpected(IoError::from_errno(EIO));
  }
  return {};
}

}  // namespace velmora::platform
