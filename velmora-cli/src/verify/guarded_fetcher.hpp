#pragma once
// The verify command's fetcher: supplied DID documents first, then, unless
// offline, https only, to host names that resolve to public addresses only,
// connecting only to those addresses, without redirects, within ten seconds,
// using only a 2xx answer and under a 16 MiB cap.

#include <chrono>
#include <cstddef>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/platform/http.hpp"
#include "velmora/validate/verify_check.hpp"

namespace velmora::cli {

/// The most body bytes a guarded fetch returns.
inline constexpr std::size_t guarded_body_limit = 16 * 1024 * 1024;

/// The time one guarded fetch may take, name lookup included.
inline constexpr std::chrono::milliseconds guarded_time_limit{10'000};

/// How guarded fetches reach the network: the name lookup, addresses that
/// pass the vetting although the address table refuses them, and the time
/// limit. The verify command always uses `system()`; only tests, which serve
/// on loopback, build another.
struct FetchNetwork {
  platform::HostResolver resolve;
  std::vector<platform::IpAddress> also_allowed;
  std::chrono::milliseconds time_limit = guarded_time_limit;

  /// The system's resolver and no exceptions to the address table.
  static FetchNetwork system();
};

/// The `DocumentFetcher` of the verify command.
class GuardedFetcher final : public validate::DocumentFetcher {
 public:
  /// A fetcher over the system's network.
  GuardedFetcher(std::map<std::string, std::string> overrides, bool offline);
  /// A fetcher over `network`.
  GuardedFetcher(std::map<std::string, std::string> overrides, bool offline, FetchNetwork network);

  /// The bytes of a supplied document whose URL is `url` byte for byte
  /// (offline too), else the body of a guarded https GET. Fails with a text
  /// when offline, when the URL does not parse, is not https or has an
  /// address for its host, when the host does not resolve, resolves to
  /// nothing or to any refused address, when the request fails, when the
  /// status is not 2xx, when the body passes 16 MiB, and when the lookup and
  /// the transfer together take longer than the time limit. The body of a
  /// status that is not 2xx (a redirect's too) is read no further than
  /// `platform::http_unused_body_cap` and dropped.
  std::expected<std::string, std::string> fetch(std::string_view url) override;

  /// Supplied documents: DID document URL to the bytes returned for it.
  std::map<std::string, std::string> overrides;
  /// True when nothing may be fetched from the network.
  bool offline = false;

 private:
  std::expected<std::string, std::string> fetch_from_network(std::string_view url) const;
  bool refused(const platform::IpAddress& address) const;

  FetchNetwork network_;
};

/// True for addresses that a guarded fetch never connects to: unspecified,
/// loopback, private, shared, link-local, documentation, multicast and
/// broadcast addresses; Teredo and old site-local IPv6 addresses; and IPv6
/// addresses that carry an IPv4 address (IPv4-mapped, IPv4-compatible,
/// SIIT, NAT64 and 6to4) when that IPv4 address is refused.
bool is_disallowed_address(const platform::IpAddress& address);

/// "https://{domain}/.well-known/did.json" for "did:web:{domain}". Fails
/// with "{did} is not a did:web DID" for another method, and with "{did}
/// must be a root did:web DID with a lowercase domain" for any DID that
/// `validate::is_root_did_web` refuses (the DID quoted in both), so that no
/// document is supplied for a signer that the signature check refuses.
std::expected<std::string, std::string> did_override_url(std::string_view did);

/// "cannot fetch {url}: {error}".
std::string fetch_error_message(std::string_view url, const platform::HttpError& error);

}  // namespace velmora::cli
