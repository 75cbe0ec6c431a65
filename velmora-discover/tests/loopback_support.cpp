// Builds the platform's loopback test server launcher into these tests; it
// finds its script beside itself in the platform's test folder.
#undef VELMORA_TEST_DIR
#define VELMORA_TEST_DIR VELMORA_SOURCE_DIR "/platform/tests"
#include "../../platform/tests/support/loopback_server.cpp"
