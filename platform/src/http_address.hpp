#pragma once

// Conversions between socket addresses and IpAddress.

#include <sys/socket.h>

#include <optional>

#include "velmora/platform/http.hpp"

namespace velmora::platform {

/// The IP address of an AF_INET or AF_INET6 socket address; nothing for other families.
std::optional<IpAddress> ip_address_of(const sockaddr* address);

}  // namespace velmora::platform
