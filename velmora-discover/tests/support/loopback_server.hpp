#pragma once
// The loopback test server of the platform's HTTP tests, shared with these tests.
#include "../../../platform/tests/support/loopback_server.hpp"
