/*
 * Turns an HttpErrorKind into a fixed English phrase, and builds an error's message from that
 * phrase and the error's detail.
 */
#include "velmora/platform/http.hpp"

namespace velmora::platform {

std::string_view to_string(HttpErrorKind kind) {
  switch (kind) {
    case HttpErrorKind::InvalidUrl:
      return "invalid URL";
    case HttpErrorKind::NameResolution:
      return "name resolution failed";
    case HttpErrorKind::HostNotPinned:
      return "the host has no vetted address";
    case HttpErrorKind::AddressNotVetted:
      return "refusing to connect to an address that was not vetted";
    case HttpErrorKind::Connect:
      return "connection failed";
    case HttpErrorKind::Tls:
      return "TLS failure";
    case HttpErrorKind::Timeout:
      return "timed out";
    case HttpErrorKind::Transfer:
      return "transfer failed";
    case HttpErrorKind::RedirectRefused:
      return "redirect refused";
    case HttpErrorKind::TooManyRedirects:
      return "too many redirects";
    case HttpErrorKind::Setup:
      return "cannot set up the HTTP request";
  }
  // Reached only for a value that matches no enumerator, such as an integer cast to HttpErrorKind.
  return "unknown HTTP error";
}

std::string HttpError::text() const {
  std::string out{to_string(kind)};
  // With no detail the message is the phrase alone, e.g. "timed out", never "timed out: ".
  if (!detail.empty()) {
    out += ": ";
    out += detail;
  }
  return out;
}

}  // namespace velmora::platform
