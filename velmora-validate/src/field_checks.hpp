#pragma once
// Checks of single members that several rules share. Each takes the path
// step of the member it checks (".digest", ".updatedAt", ".extensions"),
// relative to the context's current path.

#include <optional>
#include <string_view>

#include "validation_context.hpp"
#include "velmora/model/json_value.hpp"
#include "velmora/validate/timestamp.hpp"

namespace velmora::validate {

/// The name of the extension that carries an entry's policy links.
inline constexpr std::string_view kPolicyUrlsKey = "https://velmora.org/extensions/policy-urls";

/// A non-empty digest text that does not parse: the digest error's text.
void validate_digest_syntax(ValidationContext& context, std::string_view digest, std::string_view step);

/// A non-empty text that is not an RFC 3339 date-time. Returns the time when
/// the text is one; nothing when it is empty or not one.
std::optional<UtcDateTime> validate_timestamp(ValidationContext& context, std::string_view text, std::string_view step);

/// One issue per member name that is neither a URL nor a reverse-DNS
/// string, in name order, at the path of the extensions object itself.
void validate_extension_keys(ValidationContext& context, const std::optional<model::JsonObject>& extensions,
                             std::string_view step);

/// One issue when the policy-URLs extension is present but not an object
/// whose "privacyPolicyUrl" and "termsOfServiceUrl", when present, are strings.
void check_policy_urls_extension(ValidationContext& context, const std::optional<model::JsonObject>& extensions,
                                 std::string_view step);

}  // namespace velmora::validate
