/*
 * Reads the protected header of a compact JWS and checks its outer form: the typ each kind of
 * signed document needs, splitting on dots, and the detached form whose middle piece is empty. The
 * header is the first segment, decoded as base64url, checked as UTF-8, parsed as strict JSON and
 * read for alg, kid and typ while keeping the whole member object. Each step stops at its first
 * failure, which comes back as a JwsHeaderError whose text() gives the reason.
 */
#include "velmora/validate/jws_header.hpp"

#include <fmt/format.h>

#include "quoted.hpp"
#include "velmora/platform/utf8.hpp"
#include "velmora/signing/base64url.hpp"
#include "velmora/signing/strict_reader.hpp"

namespace velmora::validate {

std::string_view required_typ(SignedDocumentKind kind) {
  // Any kind other than Catalog gets the trust-manifest type.
  return kind == SignedDocumentKind::Catalog ? "velmora+jws" : "velmora-trust-manifest+jws";
}

// The result always has at least one piece: "a..b" gives "a", "" and "b", and an empty text gives
// one empty piece.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t dot = text.find('.');
    pieces.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) return pieces;
    text.remove_prefix(dot + 1);
  }
}

bool is_detached_compact(std::string_view jws) {
  // Three pieces, the middle one empty: "{header}..{signature}".
  const std::size_t dot = jws.find('.');
  // Rejects an empty header (a leading dot), a text with no dot, and a second piece that is not
  // empty, such as "h.p.s".
  if (dot == 0 || dot == std::string_view::npos || jws.substr(dot + 1, 1) != ".") return false;
  const std::string_view signature = jws.substr(dot + 2);
  // "h..s" passes; "h.." fails on the empty signature and "h..s.x" on the extra dot.
  return !signature.empty() && signature.find('.') == std::string_view::npos;
}

std::string JwsHeaderError::text() const {
  switch (kind) {
    case Kind::NotBase64url:
      return "header is not base64url: " + detail;
    case Kind::NotUtf8:
      return "header is not UTF-8";
    case Kind::NotJson:
      return "header is not valid JSON: " + detail;
    case Kind::NotObject:
      return "header is not a JSON object";
    case Kind::NoAlg:
      return "header declares no alg";
    case Kind::MemberNotString:
      return fmt::format("header member {} is not a string", quoted(detail));
  }
  return {};
}

std::expected<std::string, JwsHeaderError> header_string_member(const model::JsonObject& header,
                                                                std::string_view name) {
  const model::JsonValue* v = header.find(name);
  // An absent member reads as an empty string, so absent and "" look the same to the caller.
  if (!v) return std::string();
  if (const auto s = v->if_string()) return std::string(*s);
  return std::unexpected(JwsHeaderError{JwsHeaderError::Kind::MemberNotString, std::string(name)});
}

std::expected<JwsHeader, JwsHeaderError> parse_jws_header(std::string_view jws) {
  using Kind = JwsHeaderError::Kind;
  const auto fail = [](Kind kind, std::string detail = {}) {
    return std::unexpected(JwsHeaderError{kind, std::move(detail)});
  };
  // Only the first segment is decoded, or the whole text when it has no dot.
  const std::string_view segment = jws.substr(0, jws.find('.'));
  auto bytes = signing::base64url_decode(segment);
  if (!bytes) return fail(Kind::NotBase64url, std::string(signing::base64url_error_text(bytes.error())));
  if (!platform::is_valid_utf8(*bytes)) return fail(Kind::NotUtf8);
  auto value = signing::parse_json_strict_text(std::move(*bytes));
  if (!value) return fail(Kind::NotJson, value.error().text());
  model::JsonObject* object = value->if_object();
  if (!object) return fail(Kind::NotObject);

  JwsHeader header;
  auto alg = header_string_member(*object, "alg");
  if (!alg) return std::unexpected(std::move(alg.error()));
  // alg is checked before kid and typ are read, so a header without alg reports NoAlg even when
  // its typ is not a string.
  if (alg->empty()) return fail(Kind::NoAlg);
  auto kid = header_string_member(*object, "kid");
  if (!kid) return std::unexpected(std::move(kid.error()));
  auto typ = header_string_member(*object, "typ");
  if (!typ) return std::unexpected(std::move(typ.error()));
  header.alg = std::move(*alg);
  header.kid = std::move(*kid);
  header.typ = std::move(*typ);
  // The members are moved out only after alg, kid and typ have been copied out of them.
  header.members = std::move(*object);
  return header;
}

}  // namespace velmora::validate
