#pragma once
// The platform's test-server launcher and ScopedEnv, shared with these tests.
#include "../../../platform/tests/support/loopback_server.hpp"
