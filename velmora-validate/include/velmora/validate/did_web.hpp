#pragma once
// did:web identities: lower-case DNS domains, root did:web DIDs, where their
// DID documents live, and which signer publishes an entry identifier.

#include <optional>
#include <string>
#include <string_view>

namespace velmora::validate {

/// True when `text` is a lower-case DNS domain: at most 253 bytes of
/// dot-separated labels of a-z, 0-9 and inner hyphens, each label 1 to 63
/// bytes, no trailing dot, and not an IP address as the URL reader reads
/// hosts (`platform::is_ip_address_host`: "2130706433" and "0x7f.1" are
/// addresses, and so is "1.2.3.4.5", which it refuses).
bool matches_domain_pattern(std::string_view text);

/// True when `text` is "did:web:" followed by a domain that passes
/// `matches_domain_pattern` (so no port, path, upper case or address).
bool is_root_did_web(std::string_view text);

/// "https://{domain}/.well-known/did.json" for a root did:web DID; nothing
/// for any other text.
std::optional<std::string> did_web_document_url(std::string_view did);

/// True when `identifier` is "urn:qor:{domain}" or "urn:qor:{domain}:{rest}"
/// with a domain that passes `matches_domain_pattern`, and `signer` is
/// exactly "did:web:{domain}".
bool is_publisher_signer(std::string_view identifier, std::string_view signer);

}  // namespace velmora::validate
