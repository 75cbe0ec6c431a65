#include "velmora/model/piece_writer.hpp"

#include <mutex>
#include <string>
#include <vector>

#include "velmora/platform/helper_pool.hpp"
#include "velmora/platform/run_policy.hpp"

namespace velmora::model {

void write_in_pieces(JsonWriter& w, std::size_t pieces,
                     const std::function<void(std::size_t, JsonWriter&)>& write_piece) {
  if (pieces == 0) return;
  JsonOutput& out = w.output();
  auto write_one = [&](std::size_t p, JsonOutput& to) {
    JsonWriter piece(to, w.layout(), w.depth(), p > 0);
    write_piece(p, piece);
  };
  const std::size_t threads = platform::threads_for(pieces);
  if (threads == 1) {
    for (std::size_t p = 0; p < pieces; ++p) write_one(p, out);
  } else {
    // Pieces are written ahead into buffers of their own, a few per thread,
    // and passed on to the output in order; a buffer passed on is used again.
    std::mutex mutex;
    std::vector<std::string> spare;
    platform::produce_in_order(
        pieces, threads, platform::kPiecesAheadPerThread * threads,
        [&](std::size_t p) {
          std::string text;
          {
            std::lock_guard lock(mutex);
            if (!spare.empty()) {
              text = std::move(spare.back());
              spare.pop_back();
            }
          }
          text.clear();
          JsonOutput to(text);
          write_one(p, to);
          return text;
        },
        [&](std::size_t, std::string&& text) {
          out.write(text);
          std::lock_guard lock(mutex);
          spare.push_back(std::move(text));
          return true;
        });
  }
  w.elements_written_elsewhere();
}

}  // namespace velmora::model
