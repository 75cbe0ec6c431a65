/*
 * Moves bytes from the calling thread into a ring of kSlots blocks that a writer thread and, when
 * a digest is given, a hasher thread drain. take fills the current slot, and hand_over publishes
 * it and waits while the slowest consumer is kSlots blocks behind. All counters and the failure
 * state are guarded by mutex_ and one condition variable. close flushes the last block and joins
 * the threads, and must come before matches.
 */
#include "commands/content_pipe.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

namespace velmora::cli {
namespace {

constexpr std::size_t kBlock = 1024 * 1024;

}  // namespace

ContentPipe::ContentPipe(PullTarget& target, std::optional<signing::DigestStream> hash)
    : target_(target), hash_(std::move(hash)) {
  slots_[0].reserve(kBlock);
}

std::expected<std::unique_ptr<ContentPipe>, CliError> ContentPipe::start(
    PullTarget& target, std::optional<signing::DigestStream> hash,
    const platform::HelperPool::StartThread& start_thread) {
  std::unique_ptr<ContentPipe> pipe(new ContentPipe(target, std::move(hash)));
  const auto started = [&](std::function<void()> body) {
    return start_thread ? start_thread(std::move(body)) : std::thread(std::move(body));
  };
  // A refused thread ends the pipe like any failure: the destructor stops
  // the thread that did start.
  try {
    if (pipe->hash_) pipe->hasher_ = started([p = pipe.get()] { p->consume(p->hashed_, true); });
    pipe->writer_ = started([p = pipe.get()] { p->consume(p->written_, false); });
  } catch (const std::system_error& e) {
    return std::unexpected(CliError::message(fmt::format("cannot start a thread: {}", e.code().message())));
  }
  return pipe;
}

ContentPipe::~ContentPipe() { stop(); }

void ContentPipe::stop() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  if (hasher_.joinable()) hasher_.join();
  if (writer_.joinable()) writer_.join();
}

bool ContentPipe::hand_over() {
  std::unique_lock lock(mutex_);
  ++produced_;
  changed_.notify_all();
  // The next slot is free once both consumers are past its last use.
  changed_.wait(lock, [&] {
    // With kSlots 4, produced_ 5, hashed_ 1 and written_ 3, the gap is 4, so the producer waits
    // until the hasher finishes block 1, whose slot 5 % 4 = 1 is the next to fill.
    const std::uint64_t slowest = hash_ ? std::min(hashed_, written_) : written_;
    return produced_ - slowest < kSlots || failed_;
  });
  // After a failure a consumer may still be reading that slot: leave it.
  if (failed_) return false;
  std::string& next = slots_[produced_ % kSlots];
  next.clear();
  next.reserve(kBlock);
  return true;
}

std::expected<void, CliError> ContentPipe::failure() {
  std::exception_ptr thrown;
  {
    const std::lock_guard lock(mutex_);
    if (!failed_) return {};
    if (!thrown_) return std::unexpected(*failed_);
    thrown = thrown_;
  }
  std::rethrow_exception(thrown);
}

std::expected<void, CliError> ContentPipe::take(std::string_view bytes) {
  if (broken_) return failure();
  while (!bytes.empty()) {
    std::string& block = slots_[produced_ % kSlots];
    // A block takes only what fits: with 1,048,000 bytes already in it, a 1,000-byte piece adds
    // 576 and the rest goes to the next slot.
    const std::size_t piece = std::min(kBlock - block.size(), bytes.size());
    block.append(bytes.substr(0, piece));
    bytes.remove_prefix(piece);
    if (block.size() == kBlock && !hand_over()) {
      broken_ = true;
      return failure();
    }
  }
  return {};
}

std::expected<void, CliError> ContentPipe::close() {
  // An empty current slot is not counted, so consumers never see an empty final block.
  if (!slots_[produced_ % kSlots].empty()) {
    const std::lock_guard lock(mutex_);
    ++produced_;
  }
  stop();
  return failure();
}

std::expected<bool, CliError> ContentPipe::matches() {
  if (!hash_) return false;
  auto matches = hash_->matches();
  if (!matches) return std::unexpected(CliError::message(matches.error().text()));
  return *matches;
}

void ContentPipe::consume(std::uint64_t& done, bool hashing) {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return done < produced_ || closing_; });
    if (done == produced_) return;
    const std::string& block = slots_[done % kSlots];
    // After a failure, later blocks are only counted as done, not hashed or written, so the
    // producer and close can still move on.
    const bool skip = failed_.has_value();
    lock.unlock();
    std::optional<CliError> error;
    std::exception_ptr thrown;
    if (!skip) {
      try {
        if (hashing) {
          hash_->update(block);
        } else if (auto written = target_.write(block); !written) {
          error = std::move(written.error());
        }
      } catch (...) {
        thrown = std::current_exception();
      }
    }
    lock.lock();
    // Only the first failure is kept; an exception marks failed_ with an empty error so that
    // failure() rethrows it instead.
    if (thrown && !failed_) {
      thrown_ = thrown;
      failed_.emplace();
    }
    if (error && !failed_) failed_ = std::move(error);
    ++done;
    changed_.notify_all();
  }
}

}  // namespace velmora::cli
