#include "http_secrets.hpp"

#include <algorithm>

#include "http_proxy.hpp"
#include "url_percent.hpp"

namespace velmora::platform {

std::vector<std::string> secrets_of(const Url& url, std::string_view proxy) {
  std::vector<std::string> secrets;
  for (const std::string_view password : {url.password(), proxy_password(proxy)}) {
    if (!password.empty()) {
      secrets.emplace_back(password);
      if (std::string decoded = url_detail::percent_decode(password); decoded != password) {
        secrets.push_back(std::move(decoded));
      }
    }
  }
  return secrets;
}

std::string without_secrets(std::string_view message, const std::vector<std::string>& secrets, bool cut) {
  std::string shown;
  shown.reserve(message.size());
  std::size_t at = 0;
  for (std::size_t colon = message.find(':'); colon != std::string_view::npos; colon = message.find(':', at)) {
    shown.append(message, at, colon + 1 - at);
    at = colon + 1;
    const std::string_view rest = message.substr(at);
    // A password stands between the ':' and the '@' of user information.
    // A proxy's password may hold an '@' and start with another secret: the
    // longest secret that fits is the one hidden.
    std::size_t whole = 0;
    for (const std::string& secret : secrets) {
      if (secret.size() > whole && rest.starts_with(secret) && rest.substr(secret.size()).starts_with('@')) {
        whole = secret.size();
      }
    }
    if (whole != 0) {
      shown += "***";
      at += whole;
      continue;
    }
    // A message cut at the end of the buffer may stop inside a password,
    // before its '@': what follows a ':' to the end is hidden when a secret
    // starts with it. It may be no password, but a cut message has lost its
    // end anyway, and the start of a password must not show.
    if (cut && !rest.empty() &&
        std::ranges::any_of(secrets, [&](const std::string& secret) { return secret.starts_with(rest); })) {
      shown += "***";
      return shown;
    }
  }
  shown.append(message, at);
  return shown;
}

}  // namespace velmora::platform
