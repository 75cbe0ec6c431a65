#pragma once
// The OCI tests' docker-registry launcher and stand-in folder, shared with these tests.
#include "../../../oci/tests/support/registry_server.hpp"
