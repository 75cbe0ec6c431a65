#pragma once
// The platform tests' makers of special folder entries, shared with these tests.
#include "../../../platform/tests/support/special_entries.hpp"
