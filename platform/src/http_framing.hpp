#pragma once

// Whether the head of a response can frame its message: a status line that
// can be read, and a Content-Length that says one length.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "velmora/platform/http.hpp"

namespace velmora::platform {

/// Whether a response of this status has no body, whatever its head says:
/// an interim (1xx) response, 204 and 304.
bool has_no_body(long status);

/// Whether `fields` hold a field named `name`, in any letter case.
bool has_field(std::span<const HttpHeader> fields, std::string_view name);

/// Why a response's status line cannot be read: nothing when it is "HTTP/",
/// a digit, ".", a digit, a space and three digits, followed by a space or
/// by the end of the line (its CRLF or LF may still be there); a fixed text
/// otherwise.
std::optional<std::string_view> status_line_fault(std::string_view line);

/// Why the Content-Length of a response head with this status and these
/// fields cannot frame its body; nothing when it can. Every Content-Length
/// field's value is a comma-separated list, each member one decimal number
/// (digits only) no larger than the HTTP library can hold, and all members
/// of all the fields must be equal. Nothing is asked of a head that frames
/// its body otherwise: one with a Transfer-Encoding field, and a 1xx, 204 or
/// 304 response, which has no body.
std::optional<std::string_view> content_length_fault(long status, std::span<const HttpHeader> fields);

}  // namespace velmora::platform
