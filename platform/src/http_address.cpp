/*
 * Creates, parses, formats and resolves IP addresses, each kept as a byte array tagged with a
 * family. `parse` tries IPv4 text first, then IPv6. `to_string` writes IPv4 as a dotted quad and
 * IPv6 in compressed hex, with an IPv4-mapped tail in dotted form. `ip_address_of` reads the
 * address out of a socket address. `resolve_host` passes each getaddrinfo result through it and
 * keeps the distinct addresses in the resolver's order.
 */
#include "http_address.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>

namespace velmora::platform {

// Only the first four bytes are set; the family stays at its default, which `parse` also relies on
// as V4.
IpAddress IpAddress::v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  IpAddress out;
  out.bytes[0] = a;
  out.bytes[1] = b;
  out.bytes[2] = c;
  out.bytes[3] = d;
  return out;
}

IpAddress IpAddress::v6(const std::array<std::uint8_t, 16>& bytes) { return IpAddress{Family::V6, bytes}; }

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
  // inet_pton needs a NUL-terminated string, and a string_view need not end in one.
  const std::string zero_terminated{text};
  IpAddress out;
  if (inet_pton(AF_INET, zero_terminated.c_str(), out.bytes.data()) == 1) {
    return out;
  }
  // The family is set before the second attempt, so a successful IPv6 parse returns already
  // tagged.
  out.family = Family::V6;
  if (inet_pton(AF_INET6, zero_terminated.c_str(), out.bytes.data()) == 1) {
    return out;
  }
  return std::nullopt;
}

std::string IpAddress::to_string() const {
  if (family == Family::V4) {
    return fmt::format("{}.{}.{}.{}", bytes[0], bytes[1], bytes[2], bytes[3]);
  }
  std::array<unsigned, 8> groups{};
  for (std::size_t i = 0; i < groups.size(); ++i) {
    groups[i] = static_cast<unsigned>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  }
  // Matches ::ffff:a.b.c.d; only its first six groups are then written in hex.
  const bool ipv4_mapped =
      std::all_of(groups.begin(), groups.begin() + 5, [](unsigned g) { return g == 0; }) && groups[5] == 0xffff;
  const std::size_t hex_groups = ipv4_mapped ? 6 : 8;

  // The first longest run of at least two zero groups is written as "::".
  std::size_t best_start = hex_groups;
  // Starting at 1 means a lone zero group is never compressed. For 2001:db8:0:0:1:0:0:1 both zero
  // runs have length 2, and the strict ">" keeps the first, giving 2001:db8::1:0:0:1.
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < hex_groups;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < hex_groups && groups[end] == 0) {
      ++end;
    }
    if (end - i > best_length) {
      best_start = i;
      best_length = end - i;
    }
    i = end;
  }

  std::string out;
  for (std::size_t i = 0; i < hex_groups; ++i) {
    if (i == best_start) {
      out += "::";
      // Jumps to the last group of the run; the loop's increment then moves past it.
      i += best_length - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') {
      out += ':';
    }
    out += fmt::format("{:x}", groups[i]);
  }
  if (ipv4_mapped) {
    if (out.back() != ':') {
      out += ':';
    }
    out += fmt::format("{}.{}.{}.{}", bytes[12], bytes[13], bytes[14], bytes[15]);
  }
  return out;
}

std::optional<IpAddress> ip_address_of(const sockaddr* address) {
  IpAddress out;
  if (address->sa_family == AF_INET) {
    std::memcpy(out.bytes.data(), &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
    return out;
  }
  if (address->sa_family == AF_INET6) {
    out.family = IpAddress::Family::V6;
    std::memcpy(out.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, 16);
    return out;
  }
  return std::nullopt;
}

std::expected<std::vector<IpAddress>, HttpError> resolve_host(std::string_view name, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The service is always the port's decimal digits, so no service lookup is needed.
  hints.ai_flags = AI_NUMERICSERV;
  // A NUL would silently cut c_str() short, and a different name would be resolved.
  if (name.find('\0') != std::string_view::npos) {
    return std::unexpected(HttpError{HttpErrorKind::NameResolution, "the name contains a NUL byte", {}});
  }
  const std::string host{name};
  const std::string service = std::to_string(port);
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    const char* message = rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc);
    return std::unexpected(HttpError{HttpErrorKind::NameResolution, message, {}});
  }
  // Frees the list on every return once getaddrinfo has succeeded.
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner{found, &freeaddrinfo};

  std::vector<IpAddress> addresses;
  for (const addrinfo* info = found; info != nullptr; info = info->ai_next) {
    const auto address = ip_address_of(info->ai_addr);
    if (!address) {
      continue;
    }
    // The resolver can list one address several times; only its first appearance is kept.
    if (std::find(addresses.begin(), addresses.end(), *address) == addresses.end()) {
      addresses.push_back(*address);
    }
  }
  return addresses;
}

}  // namespace velmora::platform
