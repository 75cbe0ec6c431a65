#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <functional>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "curl_library.hpp"
#include "http_address.hpp"
#include "http_framing.hpp"
#include "http_proxy.hpp"
#include "http_secrets.hpp"
#include "velmora/platform/http.hpp"
#include "velmora/platform/interrupts.hpp"
#include "velmora/platform/unicode.hpp"

namespace velmora::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Keeps a SIGPIPE raised by a write to a closed connection from ending the
// process: blocked on this thread while the request runs, and taken off the
// pending set before the mask is restored.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    already_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeBlock() {
    if (!already_pending_) {
      const timespec no_wait{};
      while (sigtimedwait(&pipe_, nullptr, &no_wait) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t pipe_{};
  sigset_t old_{};
  bool already_pending_ = false;
};

// What the callbacks of one transfer read and fill.
struct Exchange {
  const CurlLibrary* library = nullptr;
  std::size_t body_cap = 0;
  std::optional<std::chrono::milliseconds> wait_limit;
  const std::vector<IpAddress>* vetted = nullptr;
  // The handle (to read the status at the end of a head), whether
  // redirects are followed, and the URL of the hop; the body sink of a
  // streamed request.
  const HttpBodySink* sink = nullptr;
  CURL* curl = nullptr;
  bool follows_redirects = false;
  HttpStatusRange used_statuses{};
  const Url* current = nullptr;
  // Every byte of the heads and bodies of every hop that the library gave.
  std::size_t received = 0;

  std::vector<HttpHeader> headers;
  std::string body;
  bool body_over_cap = false;
  // The request uses the status of this hop's response: its body is kept
  // or streamed. Otherwise the body goes unused: it is counted, never kept,
  // and read no further than `http_unused_body_cap`.
  bool status_used = false;
  std::size_t unused_read = 0;
  bool unused_cut = false;
  bool waited_too_long = false;
  // The next line of the head callback starts a response head; a head is
  // being read.
  bool awaiting_status_line = true;
  bool in_head = false;
  bool head_received = false;
  // Why a head of this hop cannot frame its message, when the request
  // cannot go on with it: the transfer stopped there.
  std::optional<std::string_view> malformed;
  bool close_notify_received = false;
  std::optional<IpAddress> refused_address;
  Clock::time_point last_activity = Clock::now();
  // The body of this hop goes to the sink (it is the final response).
  bool streaming = false;
  std::size_t streamed = 0;
  bool sink_stopped = false;
  // The program was interrupted: the transfer stops at the next callback.
  bool interrupted = false;
  // What a callback threw, thrown again once the transfer has returned.
  std::exception_ptr thrown;

  void start_transfer() {
    headers.clear();
    body.clear();
    body_over_cap = false;
    status_used = false;
    unused_read = 0;
    unused_cut = false;
    streaming = false;
    streamed = 0;
    sink_stopped = false;
    waited_too_long = false;
    awaiting_status_line = true;
    in_head = false;
    head_received = false;
    malformed.reset();
    close_notify_received = false;
    refused_address.reset();
    last_activity = Clock::now();
  }
};

// At the end of a response head of this status: notes whether the request
// uses it (not a redirect that is followed, not an interim response, a
// status of the request's range) and, for a streamed request, that a used
// body goes to the sink. Returns false, noting why, when the head cannot
// frame a body that the request uses or a redirect that it follows; the
// framing of any other status's body does not change the answer.
bool on_head_end(Exchange& exchange, long status);

// Whether the program was interrupted; notes it for the end of the transfer.
bool stop_for_interrupt(Exchange& exchange) {
  exchange.interrupted = exchange.interrupted || interrupted();
  return exchange.interrupted;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  if (stop_for_interrupt(exchange)) return 0;
  exchange.last_activity = Clock::now();
  exchange.received += size * count;
  const std::string_view line{data, size * count};
  if (!exchange.in_head && (exchange.awaiting_status_line || line.starts_with("HTTP/"))) {
    // A new response head (after an interim 1xx response, say): only the last one counts.
    exchange.awaiting_status_line = false;
    exchange.in_head = true;
    exchange.headers.clear();
    exchange.head_received = false;
    exchange.malformed = status_line_fault(line);
    return exchange.malformed ? 0 : size * count;  // 0 stops the transfer
  }
  if (line == "\r\n" || line == "\n") {
    if (!exchange.in_head) {
      return size * count;  // the end of the fields that follow a chunked body
    }
    // Only a final head has come: an interim (1xx) one waits for another.
    exchange.in_head = false;
    long status = 0;
    exchange.library->getinfo_long(exchange.curl, CURLINFO_RESPONSE_CODE, &status);
    exchange.head_received = status >= 200;
    exchange.awaiting_status_line = !exchange.head_received;
    return on_head_end(exchange, status) ? size * count : 0;
  }
  if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
    if (!exchange.headers.empty() && !trim_ascii_blanks(line).empty()) {
      auto& value = exchange.headers.back().value;
      value += value.empty() ? "" : " ";
      value += trim_ascii_blanks(line);
    }
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    exchange.headers.push_back(
        HttpHeader{std::string{line.substr(0, colon)}, std::string{trim_ascii_blanks(line.substr(colon + 1))}});
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  if (stop_for_interrupt(exchange)) return 0;
  exchange.last_activity = Clock::now();
  const std::size_t length = size * count;
  exchange.received += length;
  if (exchange.streaming) {
    const std::size_t room = exchange.body_cap - exchange.streamed;
    const std::size_t taken = std::min(length, room);
    exchange.streamed += taken;
    if (taken > 0 && !exchange.sink->take(std::string_view{data, taken})) {
      exchange.sink_stopped = true;
      return 0;
    }
    exchange.body_over_cap = length > room;
    return exchange.body_over_cap ? 0 : length;
  }
  if (!exchange.status_used) {
    const std::size_t room = http_unused_body_cap - exchange.unused_read;
    exchange.unused_read += std::min(length, room);
    exchange.unused_cut = length > room;
    return exchange.unused_cut ? 0 : length;  // 0 stops the transfer
  }
  const std::size_t cap = exchange.body_cap;
  const std::size_t room = cap - exchange.body.size();
  const std::size_t taken = std::min(length, room);
  std::string& body = exchange.body;
  if (body.size() + taken > body.capacity()) {
    // Grows geometrically as append would, but never past the cap: a
    // string that reserves more than its capacity may double it, so the
    // bytes move to a new string of exactly the size chosen.
    const std::size_t wanted = std::max(body.size() + taken, std::min(body.capacity(), cap / 2) * 2);
    std::string larger;
    larger.reserve(std::min(wanted, cap));
    larger.append(body);
    body.swap(larger);
  }
  body.append(data, taken);
  if (length > room) {
    exchange.body_over_cap = true;
    return 0;  // stops the transfer
  }
  return length;
}

// The header and body callbacks as libcurl calls them: no exception may
// cross its frames, so what `Step` throws (out of memory, or the body
// sink's own) stops the transfer and is kept for `http_get` to throw again.
template <std::size_t (*Step)(char*, std::size_t, std::size_t, void*)>
std::size_t keeping_exceptions(char* data, std::size_t size, std::size_t count, void* user) {
  try {
    return Step(data, size, count, user);
  } catch (...) {
    static_cast<Exchange*>(user)->thrown = std::current_exception();
    return 0;
  }
}

// Notes a close_notify alert received from the server. libcurl takes a TLS
// connection that simply ends for a normal close; the alert alone tells a
// complete body without a length from one cut short.
void on_tls_message(int write_p, int, int content_type, const void* buf, std::size_t len, SSL*, void* user) {
  const auto* bytes = static_cast<const unsigned char*>(buf);
  if (write_p == 0 && content_type == SSL3_RT_ALERT && len >= 2 && bytes[1] == SSL_AD_CLOSE_NOTIFY) {
    static_cast<Exchange*>(user)->close_notify_received = true;
  }
}

CURLcode on_ssl_context(CURL*, void* context, void* user) {
  static_cast<Exchange*>(user)->library->watch_tls_messages(static_cast<SSL_CTX*>(context), &on_tls_message, user);
  return CURLE_OK;
}

// Whether a response over TLS whose body ran to the end of the connection
// ended without the server's close_notify, so that the body may be cut short.
bool ended_without_close_notify(CURL* curl, const Exchange& exchange, long status) {
  if (exchange.close_notify_received || exchange.body_over_cap || exchange.unused_cut || has_no_body(status)) {
    return false;
  }
  if (has_field(exchange.headers, "Content-Length") || has_field(exchange.headers, "Transfer-Encoding")) {
    return false;
  }
  const char* scheme = nullptr;
  exchange.library->getinfo_text(curl, CURLINFO_SCHEME, &scheme);
  return scheme != nullptr && equal_ignoring_ascii_case(scheme, "https");
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& exchange = *static_cast<Exchange*>(user);
  // Called about once a second also while nothing arrives.
  if (stop_for_interrupt(exchange)) return 1;
  if (exchange.wait_limit && Clock::now() - exchange.last_activity > *exchange.wait_limit) {
    exchange.waited_too_long = true;
    return 1;  // stops the transfer
  }
  return 0;
}

curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address) {
  auto& exchange = *static_cast<Exchange*>(user);
  if (exchange.vetted != nullptr) {
    const auto peer = ip_address_of(&address->addr);
    if (!peer || std::ranges::find(*exchange.vetted, *peer) == exchange.vetted->end()) {
      exchange.refused_address = peer.value_or(IpAddress{});
      return CURL_SOCKET_BAD;
    }
  }
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

HttpErrorKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return HttpErrorKind::InvalidUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return HttpErrorKind::NameResolution;
    case CURLE_COULDNT_CONNECT:
    case CURLE_PROXY:
      return HttpErrorKind::Connect;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpErrorKind::Timeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
      return HttpErrorKind::Tls;
    case CURLE_FAILED_INIT:
    case CURLE_NOT_BUILT_IN:
    case CURLE_UNKNOWN_OPTION:
      return HttpErrorKind::Setup;
    default:
      return HttpErrorKind::Transfer;
  }
}

// A proxy of the environment that cannot be used never reaches the HTTP
// library, whose messages may repeat it with its password. This stand-in,
// which the library refuses as surely, takes its place, so that no_proxy
// still decides whether the request goes direct.
constexpr const char* unusable_proxy_stand_in = "http://[";

HttpError unusable_proxy_error(const ProxyChoice& choice, std::string_view reason, const std::string& url) {
  return {HttpErrorKind::Connect,
          fmt::format("the proxy \"{}\" of {} cannot be used: {}", shown_proxy(choice.proxy), choice.variable, reason),
          url};
}

// Whether the request of this hop went out to the server.
bool request_sent(const Exchange& exchange) {
  long size = 0;
  exchange.library->getinfo_long(exchange.curl, CURLINFO_REQUEST_SIZE, &size);
  return size > 0;
}

// The failure of an exchange whose response cannot be read, for this reason.
HttpError malformed_response(std::string_view reason, const std::string& url, bool in_body) {
  return {HttpErrorKind::Transfer, fmt::format("malformed response: {}", reason), url, in_body};
}

// The error of a failed transfer: the library's own message, with each of
// `secrets` hidden where it quotes one as a password.
HttpError transfer_error(CURLcode code, const Exchange& exchange, const char* message, const std::string& url,
                         const std::vector<std::string>& secrets) {
  if (exchange.waited_too_long) {
    return {HttpErrorKind::Timeout,
            fmt::format("nothing received for more than {} ms",
                        exchange.wait_limit.value_or(std::chrono::milliseconds{}).count()),
            url, exchange.head_received};
  }
  if (exchange.refused_address && code == CURLE_COULDNT_CONNECT) {
    return {HttpErrorKind::AddressNotVetted, exchange.refused_address->to_string(), url};
  }
  if (code == CURLE_OUT_OF_MEMORY && !exchange.head_received && *message == '\0') {
    // libcurl keeps each line of a response head whole and refuses one
    // that reaches its limit as if memory had run out.
    return {HttpErrorKind::Transfer,
            fmt::format("a header line of the response is {} KiB or longer", CURL_MAX_HTTP_HEADER / 1024), url};
  }
  const std::string_view text = *message != '\0' ? message : exchange.library->easy_strerror(code);
  // A message that filled the error buffer may have been cut inside a
  // password.
  const bool cut = text.size() + 1 >= CURL_ERROR_SIZE;
  std::string detail = without_secrets(text, secrets, cut);
  if ((kind_of(code) == HttpErrorKind::InvalidUrl && request_sent(exchange)) || code == CURLE_WEIRD_SERVER_REPLY) {
    // The library names a response it cannot read (a status line without
    // three digits, no status line at all) as it names a scheme it does not
    // speak. Once the request has gone out, the URL was fine. A head field
    // it refuses (a Content-Length that is no number) it names as such.
    return malformed_response(detail, url, exchange.head_received);
  }
  return {kind_of(code), std::move(detail), url, exchange.head_received};
}

// Where a redirect response points: its first Location field resolved
// against the URL that answered; nothing when there is none or it does not
// resolve, and then the response is not followed.
std::optional<Url> redirect_target(const std::vector<HttpHeader>& headers, const Url& current) {
  const auto location = std::ranges::find_if(
      headers, [](const HttpHeader& header) { return equal_ignoring_ascii_case(header.name, "Location"); });
  if (location == headers.end()) {
    return std::nullopt;
  }
  auto next = Url::parse(location->value, &current);
  return next ? std::optional<Url>{std::move(*next)} : std::nullopt;
}

bool is_followable_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool is_used_status(long status, const HttpStatusRange& used) {
  return status >= 200 && status <= std::numeric_limits<std::uint16_t>::max() &&
         used.contains(static_cast<std::uint16_t>(status));
}

bool on_head_end(Exchange& exchange, long status) {
  const bool followed = exchange.follows_redirects && is_followable_redirect(status) &&
                        redirect_target(exchange.headers, *exchange.current);
  exchange.status_used = !followed && is_used_status(status, exchange.used_statuses);
  exchange.streaming = exchange.status_used && exchange.sink != nullptr;
  if (followed || exchange.status_used) {
    exchange.malformed = content_length_fault(status, exchange.headers);
  }
  return !exchange.malformed;
}

std::string resolve_entry(std::string_view host, std::uint16_t port, const std::vector<IpAddress>& addresses) {
  std::string entry = fmt::format("{}:{}:", host, port);
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const auto& address = addresses[i];
    entry += i == 0 ? "" : ",";
    entry += address.family == IpAddress::Family::V6 ? fmt::format("[{}]", address.to_string()) : address.to_string();
  }
  return entry;
}

struct CurlDeleter {
  const CurlLibrary* library;
  void operator()(CURL* handle) const { library->easy_cleanup(handle); }
};
struct SlistDeleter {
  const CurlLibrary* library;
  void operator()(curl_slist* list) const { library->slist_free_all(list); }
};

// The options that stay the same for every hop of one request.
void set_common_options(CURL* curl, const HttpRequest& request, Exchange& exchange, char* error_buffer) {
  const CurlLibrary& library = *exchange.library;
  library.setopt_long(curl, CURLOPT_NOSIGNAL, 1L);
  library.setopt_pointer(curl, CURLOPT_ERRORBUFFER, error_buffer);
  library.setopt_long(curl, CURLOPT_FOLLOWLOCATION, 0L);
  library.setopt_text(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  library.setopt_long(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  library.setopt_long(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  library.setopt_long(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  library.setopt_long(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.user_agent.empty()) {
    library.setopt_text(curl, CURLOPT_USERAGENT, request.user_agent.c_str());
  }
  // libcurl does not read these variables itself; OpenSSL's tools and the
  // rest of the system do, and tests use them to trust a throwaway CA.
  if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0') {
    library.setopt_text(curl, CURLOPT_CAINFO, file);
    library.setopt_text(curl, CURLOPT_PROXY_CAINFO, file);
  }
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir != nullptr && *dir != '\0') {
    library.setopt_text(curl, CURLOPT_CAPATH, dir);
    library.setopt_text(curl, CURLOPT_PROXY_CAPATH, dir);
  }
  library.setopt_callback(curl, CURLOPT_HEADERFUNCTION, &keeping_exceptions<&on_header>);
  library.setopt_pointer(curl, CURLOPT_HEADERDATA, &exchange);
  library.setopt_callback(curl, CURLOPT_WRITEFUNCTION, &keeping_exceptions<&on_body>);
  library.setopt_pointer(curl, CURLOPT_WRITEDATA, &exchange);
  library.setopt_callback(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
  library.setopt_pointer(curl, CURLOPT_XFERINFODATA, &exchange);
  library.setopt_long(curl, CURLOPT_NOPROGRESS, 0L);
  library.setopt_callback(curl, CURLOPT_OPENSOCKETFUNCTION, &on_open_socket);
  library.setopt_pointer(curl, CURLOPT_OPENSOCKETDATA, &exchange);
  library.setopt_callback(curl, CURLOPT_SSL_CTX_FUNCTION, &on_ssl_context);
  library.setopt_pointer(curl, CURLOPT_SSL_CTX_DATA, &exchange);
}

// Whether libcurl's resolve list can pin `host`: an entry starting with "-"
// removes a name and one starting with "+" adds the rest of it, so such a
// name would lose its pin and be looked up again.
bool is_pinnable(std::string_view host) {
  return !host.empty() && host.front() != '-' && host.front() != '+' && host != "*";
}

}  // namespace

std::expected<HttpResponse, HttpError> http_get(const HttpRequest& request) {
  return http_get(request, HttpBodySink{});
}

namespace {

// `http_get` with a sink, through `exchange`, which the callbacks fill.
std::expected<HttpResponse, HttpError> get_through(const HttpRequest& request, const HttpBodySink& sink,
                                                   Exchange& exchange) {
  const SigpipeBlock sigpipe_block;
  const Clock::time_point deadline = request.time_limit ? Clock::now() + *request.time_limit : Clock::time_point::max();
  const bool pinned = !request.pinned_hosts.empty();

  const CurlLibrary* library = curl_library();
  const std::unique_ptr<CURL, CurlDeleter> handle{library != nullptr ? library->easy_init() : nullptr,
                                                  CurlDeleter{library}};
  if (!handle) {
    return std::unexpected(HttpError{HttpErrorKind::Setup, "cannot create a transfer handle", {}});
  }
  CURL* curl = handle.get();
  exchange.library = library;
  exchange.body_cap = request.body_cap;
  exchange.wait_limit = request.wait_limit;
  exchange.curl = curl;
  exchange.follows_redirects = static_cast<bool>(request.follow_redirect);
  exchange.used_statuses = request.used_statuses;
  if (sink.take) exchange.sink = &sink;
  char error_buffer[CURL_ERROR_SIZE] = {};
  set_common_options(curl, request, exchange, error_buffer);
  if (pinned || request.proxy == ProxyUse::None) {
    // A proxy would pick the address itself and make any pinning meaningless.
    library->setopt_text(curl, CURLOPT_PROXY, "");
    library->setopt_text(curl, CURLOPT_NOPROXY, "*");
  }

  std::vector<Url> chain{request.url};
  std::vector<std::unique_ptr<curl_slist, SlistDeleter>> resolve_lists;
  for (;;) {
    const Url& current = chain.back();
    const std::string target = current.with_fragment_removed().href();
    const std::string scheme{current.scheme()};
    // The environment's proxy for this hop, and why it cannot be used.
    ProxyChoice choice;
    std::optional<std::string> unusable;
    if (scheme != "http" && scheme != "https") {
      return std::unexpected(
          HttpError{HttpErrorKind::InvalidUrl, fmt::format("unsupported scheme \"{}\"", scheme), target});
    }

    if (pinned) {
      const std::string host{current.host()};
      const auto pin = std::ranges::find_if(
          request.pinned_hosts, [&](const PinnedHost& p) { return equal_ignoring_ascii_case(p.host, host); });
      if (pin == request.pinned_hosts.end() || pin->addresses.empty() ||
          (current.host_kind() == HostKind::domain && !is_pinnable(host))) {
        return std::unexpected(HttpError{HttpErrorKind::HostNotPinned, host, target});
      }
      exchange.vetted = &pin->addresses;
      if (current.host_kind() == HostKind::domain) {
        const std::string entry = resolve_entry(host, current.port_or_default().value_or(0), pin->addresses);
        resolve_lists.emplace_back(library->slist_append(nullptr, entry.c_str()), SlistDeleter{library});
        library->setopt_pointer(curl, CURLOPT_RESOLVE, resolve_lists.back().get());
      }
    } else if (request.proxy == ProxyUse::FromEnvironment) {
      choice = proxy_from_environment(scheme, &process_environment);
      unusable = choice.proxy.empty() ? std::nullopt : unusable_proxy_reason(choice.proxy);
      if (unusable && choice.no_proxy.empty()) {
        return std::unexpected(unusable_proxy_error(choice, *unusable, target));
      }
      library->setopt_text(curl, CURLOPT_PROXY, unusable ? unusable_proxy_stand_in : choice.proxy.c_str());
      library->setopt_text(curl, CURLOPT_NOPROXY, choice.no_proxy.c_str());
    }

    if (request.time_limit) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        return std::unexpected(HttpError{HttpErrorKind::Timeout, "the time limit ran out", target});
      }
      library->setopt_long(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    }
    library->setopt_text(curl, CURLOPT_URL, target.c_str());

    exchange.current = &current;
    exchange.start_transfer();
    error_buffer[0] = '\0';
    const CURLcode code = library->easy_perform(curl);
    if (exchange.thrown) std::rethrow_exception(exchange.thrown);
    if (exchange.interrupted) {
      return std::unexpected(HttpError{HttpErrorKind::Transfer, "the program was interrupted", target});
    }
    if (exchange.sink_stopped) {
      return std::unexpected(HttpError{HttpErrorKind::Transfer, "the body's receiver stopped the transfer", target});
    }
    if (exchange.malformed) {
      // A head that cannot frame its message fails the exchange before its
      // body, or the next request on its connection, is read.
      return std::unexpected(malformed_response(*exchange.malformed, target, false));
    }
    // Once the final head of a status that the request does not use has
    // come, nothing that becomes of its body (stopped at the small cap, cut
    // short, stalled) changes the answer: the status decides.
    const bool body_unused = exchange.head_received && !exchange.status_used;
    if (code != CURLE_OK && !body_unused && !(code == CURLE_WRITE_ERROR && exchange.body_over_cap)) {
      if (unusable && code == CURLE_COULDNT_RESOLVE_PROXY) {
        // The request did not go direct: it took the stand-in.
        return std::unexpected(unusable_proxy_error(choice, *unusable, target));
      }
      return std::unexpected(transfer_error(code, exchange, error_buffer, target, secrets_of(current, choice.proxy)));
    }
    long status = 0;
    library->getinfo_long(curl, CURLINFO_RESPONSE_CODE, &status);
    if (!body_unused && ended_without_close_notify(curl, exchange, status)) {
      return std::unexpected(HttpError{HttpErrorKind::Transfer,
                                       "the TLS connection ended without close_notify: the body may be cut short",
                                       target, true});
    }

    if (request.follow_redirect && is_followable_redirect(status)) {
      auto next = redirect_target(exchange.headers, current);
      if (next) {
        if (auto verdict = request.follow_redirect(RedirectAttempt{*next, chain}); !verdict) {
          return std::unexpected(HttpError{HttpErrorKind::RedirectRefused, std::move(verdict.error()), target});
        }
        if (chain.size() > http_redirect_ceiling) {
          return std::unexpected(
              HttpError{HttpErrorKind::TooManyRedirects, fmt::format("more than {}", http_redirect_ceiling), target});
        }
        chain.push_back(std::move(*next));
        continue;
      }
    }

    return HttpResponse{.status = static_cast<std::uint16_t>(status),
                        .url = current,
                        .headers = std::move(exchange.headers),
                        .status_used = exchange.status_used,
                        .body = std::move(exchange.body),
                        .body_over_cap = exchange.body_over_cap};
  }
}

}  // namespace

std::expected<HttpResponse, HttpError> http_get(const HttpRequest& request, const HttpBodySink& sink) {
  // Every way out says what the request received.
  Exchange exchange;
  auto result = get_through(request, sink, exchange);
  if (result) {
    result->received = exchange.received;
  } else {
    result.error().received = exchange.received;
  }
  return result;
}

}  // namespace velmora::platform
