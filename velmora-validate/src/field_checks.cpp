/*
 * Shared member checks that report into a ValidationContext at a step relative to its current
 * path: digest syntax, RFC 3339 timestamps, extension member names, and the shape of the
 * policy-URLs extension. Empty or absent input reports nothing.
 */
#include "field_checks.hpp"

#include "patterns.hpp"
#include "quoted.hpp"
#include "velmora/signing/digest.hpp"
#include "velmora/validate/timestamp.hpp"

namespace velmora::validate {

void validate_digest_syntax(ValidationContext& context, std::string_view digest, std::string_view step) {
  // The context keeps the last digest text that parsed, so a digest repeated across members is
  // parsed only once.
  if (digest.empty() || digest == context.last_valid_digest) return;
  auto parsed = signing::parse_digest(digest);
  if (!parsed) return context.report(msg::kDigestInvalid, step, parsed.error().text());
  // The text is stored only after a successful parse, so a failing text is parsed and reported
  // again each time it appears.
  context.last_valid_digest.assign(digest);
}

std::optional<UtcDateTime> validate_timestamp(ValidationContext& context, std::string_view text,
                                              std::string_view step) {
  if (text.empty()) return std::nullopt;
  auto time = parse_rfc3339(text);
  if (!time) {
    // The member name is the part of the step after its last dot, e.g. ".updatedAt" gives
    // "updatedAt"; with no dot, rfind gives npos and npos + 1 wraps to 0, so the whole step is
    // used.
    const std::string_view member = step.substr(step.rfind('.') + 1);
    context.report(msg::kTimestampInvalid, step, member, quoted(text));
  }
  return time;
}

void validate_extension_keys(ValidationContext& context, const std::optional<model::JsonObject>& extensions,
                             std::string_view step) {
  if (!extensions) return;
  for (const model::JsonMember& member : *extensions) {
    if (matches_url_pattern(member.name) || matches_reverse_dns_pattern(member.name)) continue;
    context.report(msg::kExtensionKey, step, quoted(member.name));
  }
}

void check_policy_urls_extension(ValidationContext& context, const std::optional<model::JsonObject>& extensions,
                                 std::string_view step) {
  if (!extensions) return;
  const model::JsonValue* value = extensions->find(kPolicyUrlsKey);
  if (!value) return;
  const auto string_or_absent = [](const model::JsonObject& object, std::string_view name) {
    const model::JsonValue* member = object.find(name);
    return !member || member->is_string();
  };
  const model::JsonObject* object = value->if_object();
  if (object && string_or_absent(*object, "privacyPolicyUrl") && string_or_absent(*object, "termsOfServiceUrl")) {
    return;
  }
  context.report(msg::kPolicyUrls, step, kPolicyUrlsKey);
}

}  // namespace velmora::validate
