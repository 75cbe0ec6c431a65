// Builds the platform's test-server launcher and its ScopedEnv into these tests.
#undef VELMORA_TEST_DIR
#define VELMORA_TEST_DIR VELMORA_SOURCE_DIR "/platform/tests"
#include "../../platform/tests/support/loopback_server.cpp"
