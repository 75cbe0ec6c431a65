#include "velmora/platform/helper_pool.hpp"

#include <pthread.h>

#include <atomic>
#include <new>
#include <system_error>

#include "velmora/platform/mapped_file.hpp"

namespace velmora::platform {

namespace {

// Set on the pool's helpers: a step asked for there runs on that thread.
thread_local bool on_helper = false;

// Set in a child process forked after the process's pool started: the
// helpers are the parent's, and the child has only the thread that forked.
std::atomic<bool> forked_child{false};

void mark_forked_child() { forked_child.store(true, std::memory_order_relaxed); }

}  // namespace

HelperPool::HelperPool(std::size_t helpers, const StartThread& start) {
  helpers_.reserve(helpers);
  for (std::size_t t = 0; t < helpers; ++t) {
    try {
      if (start) {
        helpers_.push_back(start([this] { serve(); }));
      } else {
        helpers_.emplace_back([this] { serve(); });
      }
    } catch (const std::system_error&) {
      break;
    } catch (const std::bad_alloc&) {
      break;
    }
  }
}

HelperPool::~HelperPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  offered_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

HelperPool& HelperPool::process() {
  static HelperPool* const pool = [] {
    const std::size_t processors = std::thread::hardware_concurrency();
    const std::size_t threads = std::min(kMostThreads, std::max<std::size_t>(processors, 1));
    ::pthread_atfork(nullptr, nullptr, mark_forked_child);
    // The helpers read mapped files, and take the signal mask of this thread.
    guard_mapped_reads();
    return new HelperPool(threads - 1);
  }();
  return *pool;
}

bool HelperPool::can_help() const {
  return !helpers_.empty() && !on_helper && !forked_child.load(std::memory_order_relaxed);
}

void HelperPool::open(HelperStep& step, std::size_t helpers) {
  {
    std::lock_guard lock(mutex_);
    step.wanted_ = std::min(helpers, helpers_.size());
    step.inside_ = 0;
    if (step.wanted_ == 0) return;
    open_.push_back(&step);
  }
  offered_.notify_all();
}

void HelperPool::close(HelperStep& step) noexcept {
  std::unique_lock lock(mutex_);
  std::erase(open_, &step);
  step.wanted_ = 0;
  left_.wait(lock, [&] { return step.inside_ == 0; });
}

void HelperPool::serve() noexcept {
  on_helper = true;
  std::unique_lock lock(mutex_);
  for (;;) {
    offered_.wait(lock, [&] { return stopping_ || !open_.empty(); });
    if (stopping_) return;
    HelperStep& step = *open_.front();
    // The step leaves the offers once it has all the helpers it wants.
    if (--step.wanted_ == 0) open_.erase(open_.begin());
    ++step.inside_;
    lock.unlock();
    step.help();
    lock.lock();
    if (--step.inside_ == 0) left_.notify_all();
  }
}

std::size_t threads_for(std::size_t tasks, std::size_t most) {
  return std::max(std::size_t{1}, std::min({tasks, most, std::size_t{std::thread::hardware_concurrency()}}));
}

}  // namespace velmora::platform
