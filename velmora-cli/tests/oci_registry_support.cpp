// Builds the OCI tests' docker-registry launcher into these tests.
#include "../../oci/tests/support/registry_server.cpp"
