#include "velmora/model/piece_writer.hpp"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "velmora/platform/helper_threads.hpp"

namespace velmora::model {

void write_in_pieces(JsonWriter& w, std::size_t pieces,
                     const std::function<void(std::size_t, JsonWriter&)>& write_piece) {
  if (pieces == 0) return;
  JsonOutput& out = w.output();
  auto write_one = [&](std::size_t p, JsonOutput& to) {
    JsonWriter piece(to, w.layout(), w.depth(), p > 0);
    write_piece(p, piece);
  };

  // Buffer p % slots holds piece p once it is written, until it is passed on.
  struct Slot {
    std::string text;
    std::optional<std::size_t> piece;  // the piece written into it
    std::exception_ptr thrown;
  };
  const std::size_t threads = platform::threads_for(pieces);
  std::vector<Slot> slots(2 * threads);
  std::mutex mutex;
  std::condition_variable written;
  std::condition_variable passed_on;
  std::size_t next_out = 0;  // the piece to pass on next
  bool stop = false;
  std::atomic<std::size_t> next_piece{0};
  auto write_pieces = [&] {
    for (std::size_t p; (p = next_piece.fetch_add(1, std::memory_order_relaxed)) < pieces;) {
      Slot& slot = slots[p % slots.size()];
      {
        std::unique_lock lock(mutex);
        passed_on.wait(lock, [&] { return stop || p < next_out + slots.size(); });
        if (stop) return;
      }
      slot.text.clear();
      try {
        JsonOutput to(slot.text);
        write_one(p, to);
      } catch (...) {
        slot.thrown = std::current_exception();
      }
      {
        std::lock_guard lock(mutex);
        slot.piece = p;
      }
      written.notify_all();
    }
  };
  auto helpers = pieces > 1 ? platform::start_helpers(threads, write_pieces) : std::vector<std::jthread>();
  // However this ends, helpers that wait for room stop before they are joined.
  struct StopHelpers {
    std::mutex& mutex;
    bool& stop;
    std::condition_variable& passed_on;
    ~StopHelpers() {
      {
        std::lock_guard lock(mutex);
        stop = true;
      }
      passed_on.notify_all();
    }
  } const stop_helpers{mutex, stop, passed_on};
  if (helpers.empty()) {
    for (std::size_t p = 0; p < pieces; ++p) write_one(p, out);
  } else {
    for (; next_out < pieces;) {
      Slot& slot = slots[next_out % slots.size()];
      {
        std::unique_lock lock(mutex);
        written.wait(lock, [&] { return slot.piece == next_out; });
      }
      if (slot.thrown) std::rethrow_exception(slot.thrown);
      out.write(slot.text);
      {
        std::lock_guard lock(mutex);
        slot.piece.reset();
        ++next_out;
      }
      passed_on.notify_all();
    }
  }
  w.elements_written_elsewhere();
}

}  // namespace velmora::model
