#pragma once

// URLs as messages show them: the platform's one rule (`platform::shown_url`).

#include "velmora/platform/shown_url.hpp"

namespace velmora::discover {

using platform::bounded_shown_url;
using platform::shown_url;

}  // namespace velmora::discover
