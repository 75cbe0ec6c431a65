#pragma once
// The badly framed answers of the platform's HTTP tests, shared with these tests.
#include "../../../platform/tests/support/framed_answers.hpp"
