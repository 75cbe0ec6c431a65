#pragma once
// Helper threads that live for the process, and the one way large-document
// work runs on them: items produced in parallel, by the helpers and the
// calling thread, and handed on in order on the calling thread.
//
// The process's pool is started by the first step that wants helpers, never
// before. A step runs on the calling thread alone where helpers cannot serve
// it: when it is asked for on a helper (a step inside a step), in a child
// process forked after the pool started, or when the system refused every
// helper thread. The caller decides only how many items there are, how many
// threads may work on them and how far ahead they may be produced.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "velmora/platform/run_policy.hpp"

namespace velmora::platform {

/// The part of a step that helpers run: help() works on the step's items
/// until none is left or the step stops, and returns without throwing.
class HelperStep {
 public:
  virtual void help() noexcept = 0;

 protected:
  ~HelperStep() = default;

 private:
  friend class HelperPool;
  std::size_t wanted_ = 0;  // helpers that may still join
  std::size_t inside_ = 0;  // helpers in help()
};

/// A set of helper threads that wait for steps.
class HelperPool {
 public:
  /// Starts a thread that runs `body`; throws std::system_error or
  /// std::bad_alloc where the system refuses it.
  using StartThread = std::function<std::thread(std::function<void()>)>;

  /// Starts `helpers` threads with `start` (std::thread where empty); fewer
  /// where the system refuses some, none at all where it refuses the first.
  explicit HelperPool(std::size_t helpers, const StartThread& start = {});
  /// Stops and joins the helpers; no step may be open.
  ~HelperPool();
  HelperPool(const HelperPool&) = delete;
  HelperPool& operator=(const HelperPool&) = delete;

  /// The process's pool, started on the first call with kMostThreads - 1
  /// helpers, or one fewer than the processors where they are fewer. Never
  /// destroyed: its helpers wait until the process ends.
  static HelperPool& process();

  /// The helpers that were started.
  std::size_t helpers() const { return helpers_.size(); }
  /// Whether a step asked for here can have helpers: the pool has some, this
  /// is not one of them, and this process is the one that started them.
  bool can_help() const;

  /// Offers `step` to up to `helpers` helpers, which call step.help() as
  /// they become free. Every open() is followed by close() on every path.
  void open(HelperStep& step, std::size_t helpers);
  /// Lets no further helper join `step` and waits until every helper that
  /// joined it has left help(). Whatever makes help() return (no item left,
  /// the step stopped) must hold before this is called.
  void close(HelperStep& step) noexcept;

 private:
  void serve() noexcept;

  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable offered_;  // a step was opened, or the pool stops
  std::condition_variable left_;     // a helper left a step
  std::vector<HelperStep*> open_;
  bool stopping_ = false;
};

/// Threads for `tasks` tasks: at most one per task, per processor and
/// `most`, and at least one. Starts no thread.
std::size_t threads_for(std::size_t tasks, std::size_t most = kMostThreads);

namespace pool_detail {

// The state of one produce_in_order step, shared by its threads.
template <class Item, class Produce>
class OrderedStep final : public HelperStep {
 public:
  OrderedStep(std::size_t count, std::size_t ahead, const Produce& produce)
      : count_(count), slots_(std::min(count, std::max<std::size_t>(ahead, 1))), produce_(produce) {}

  void help() noexcept override {
    std::unique_lock lock(mutex_);
    while (!stop_ && next_item_ < count_) {
      if (!produce_one(lock)) changed_.wait(lock);
    }
  }

  // The next item in order, produced here while it is not ready; its
  // exception is thrown.
  Item take() {
    std::unique_lock lock(mutex_);
    Slot& slot = slots_[next_out_ % slots_.size()];
    while (slot.filled != next_out_) {
      if (!produce_one(lock)) changed_.wait(lock);
    }
    lock.unlock();
    if (slot.thrown) std::rethrow_exception(slot.thrown);
    Item item = std::move(*slot.item);
    slot.item.reset();
    lock.lock();
    slot.filled = kEmpty;
    ++next_out_;
    changed_.notify_all();
    return item;
  }

  // No item is begun after this.
  void stop() noexcept {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
  }

 private:
  static constexpr std::size_t kEmpty = ~std::size_t{0};
  struct Slot {
    std::size_t filled = kEmpty;  // the item it holds
    std::optional<Item> item;
    std::exception_ptr thrown;
  };

  // Produces the next item where one is left and its slot is free; false
  // where there is none to produce now. Called and returns with the lock held.
  bool produce_one(std::unique_lock<std::mutex>& lock) noexcept {
    if (stop_ || next_item_ >= count_ || next_item_ >= next_out_ + slots_.size()) return false;
    const std::size_t i = next_item_++;
    Slot& slot = slots_[i % slots_.size()];
    lock.unlock();
    slot.thrown = nullptr;
    try {
      slot.item.emplace(produce_(i));
    } catch (...) {
      slot.thrown = std::current_exception();
    }
    lock.lock();
    slot.filled = i;
    changed_.notify_all();
    return true;
  }

  const std::size_t count_;
  std::vector<Slot> slots_;  // item i in slots_[i % size]
  const Produce& produce_;
  std::mutex mutex_;
  std::condition_variable changed_;  // an item is ready, or handed on; or stop
  std::size_t next_item_ = 0;        // the next item to begin
  std::size_t next_out_ = 0;         // the next item to hand on
  bool stop_ = false;
};

// Produces and hands on items 0 to count - 1 one after another on this
// thread, until hand_on refuses one.
template <class Produce, class HandOn>
void one_after_another(std::size_t count, const Produce& produce, const HandOn& hand_on) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!hand_on(i, produce(i))) return;
  }
}

}  // namespace pool_detail

/// Produces items 0 to count - 1 with `produce(i)` on up to `threads`
/// threads (the helpers of `pool` and this one) and hands each on, in order,
/// with `hand_on(i, item)` on this thread; hand_on returns false where no
/// further item is wanted. At most `ahead` items are produced and not yet
/// handed on; this thread produces items itself while the next one is not
/// ready. Where no helper can serve (see HelperPool::can_help), items are
/// produced and handed on one after another on this thread.
///
/// An exception of produce(i) is thrown when item i's turn comes (items
/// after a refused one are dropped, with their exceptions); an exception of
/// either is thrown only once every helper has left the step.
template <class Produce, class HandOn>
void produce_in_order(HelperPool& pool, std::size_t count, std::size_t threads, std::size_t ahead,
                      const Produce& produce, const HandOn& hand_on) {
  using Item = std::invoke_result_t<const Produce&, std::size_t>;
  if (std::min(count, threads) <= 1 || !pool.can_help()) {
    return pool_detail::one_after_another(count, produce, hand_on);
  }
  pool_detail::OrderedStep<Item, Produce> step(count, ahead, produce);
  pool.open(step, std::min(count, threads) - 1);
  struct Close {
    HelperPool& pool;
    pool_detail::OrderedStep<Item, Produce>& step;
    ~Close() {
      step.stop();
      pool.close(step);
    }
  } const close{pool, step};
  for (std::size_t i = 0; i < count; ++i) {
    if (!hand_on(i, step.take())) return;
  }
}

/// The same on the process's pool, which is started here when the step
/// wants helpers and it is not running yet.
template <class Produce, class HandOn>
void produce_in_order(std::size_t count, std::size_t threads, std::size_t ahead, const Produce& produce,
                      const HandOn& hand_on) {
  if (std::min(count, threads) <= 1) {
    return pool_detail::one_after_another(count, produce, hand_on);
  }
  produce_in_order(HelperPool::process(), count, threads, ahead, produce, hand_on);
}

}  // namespace velmora::platform
