#pragma once
// Reading a whole document: a named file, or an input stream to its end.

#include "velmora/platform/fs.hpp"
#include "velmora/platform/io.hpp"

namespace velmora::cli {

using platform::read_file;
using platform::read_to_end;

}  // namespace velmora::cli
