#pragma once

// Conversions between socket addresses and IpAddress.

#include "velmora/platform/http.hpp"

#include <sys/socket.h>

#include <optional>

namespace velmora::platform {

/// The IP address of an AF_INET or AF_INET6 socket address; nothing for other families.
std::optional<IpAddress> ip_address_of(const sockaddr* address);

}  // namespace velmora::platform
