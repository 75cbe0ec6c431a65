#pragma once
// The "did-web-v1" signature profile: what a signature under it shows, for
// the validator's profile warnings and the signature check alike.

#include <string_view>

namespace velmora::validate::profile {

/// The profile's name in a signature's "profile".
inline constexpr std::string_view kName = "did-web-v1";
/// The one JWS algorithm of the profile.
inline constexpr std::string_view kAlgorithm = "ES256";
/// Header members that would carry or point to a key, in the order tested.
inline constexpr std::string_view kKeyCarryingMembers[] = {"jku", "jwk", "x5u", "x5c"};

/// True when `kid` is `signer`, "#" and a non-empty fragment without '/',
/// '?' or '#'.
inline bool is_signer_key_id(std::string_view kid, std::string_view signer) {
  if (kid.size() <= signer.size() + 1 || !kid.starts_with(signer) || kid[signer.size()] != '#') return false;
  return kid.substr(signer.size() + 1).find_first_of("#/?") == std::string_view::npos;
}

}  // namespace velmora::validate::profile
