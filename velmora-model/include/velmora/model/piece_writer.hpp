#pragma once
// Writing the content of one large container on several threads.

#include <cstddef>
#include <functional>

#include "velmora/model/json_writer.hpp"

namespace velmora::model {

/// Writes the content of the container that `w` has just opened, nothing in
/// it yet, as `pieces` pieces in order: `write_piece(p, writer)` writes
/// piece p with a writer that goes on inside that container (the elements
/// or members it writes are those `w` would write there). The pieces are
/// written ahead into buffers, a few per thread, on the process's helper
/// threads and this one, and this thread passes them on to `w`'s output in
/// order; a single piece, or every piece on a machine of one processor, is
/// written to the output directly. An exception thrown while a piece is
/// written reaches the caller once the pieces before it were passed on and
/// every helper left the pieces.
void write_in_pieces(JsonWriter& w, std::size_t pieces,
                     const std::function<void(std::size_t, JsonWriter&)>& write_piece);

}  // namespace velmora::model
