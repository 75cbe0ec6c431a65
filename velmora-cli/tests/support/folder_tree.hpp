#pragma once
// The platform tests' folder-tree snapshot, shared with these tests.
#include "../../../platform/tests/support/folder_tree.hpp"
