#pragma once
// The name of a JSON object member.

#include "velmora/model/compact_text.hpp"

namespace velmora::model {

using MemberName = CompactText;

}  // namespace velmora::model
