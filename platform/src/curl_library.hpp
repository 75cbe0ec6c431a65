#pragma once

// The HTTP library (libcurl) and the TLS library beneath it are loaded when
// the first request needs them, not when the program starts: commands that
// never touch the network do not pay for loading them and the many libraries
// they bring (TLS, compression, name services). Their functions are reached
// through the table below, taken from the loaded library by name; the
// program neither links nor defines any of them.
//
// The library's option and information functions take their value through
// variable arguments, where a value of the wrong type goes unnoticed. Here
// each kind of value has its own function, and an option or information
// name of another kind does not compile: the library numbers them in ranges,
// one per kind, and the check runs when the name is converted.

#include <optional>
#include <type_traits>

#include <curl/curl.h>
#include <openssl/ssl.h>

namespace velmora::platform {

namespace curl_detail {

// Called only when an option or information name is of another kind than
// the function given it: not a constant expression, so the call does not
// compile.
void takes_a_value_of_another_kind();

inline constexpr long option_range = 10000;

// An option whose value is of the kind whose range starts at `first`.
template <long first>
struct Option {
  consteval Option(CURLoption option) : id{option} {
    if (option < first || option >= first + option_range) {
      takes_a_value_of_another_kind();
    }
  }
  CURLoption id;
};

// Whether `option` takes a callback of type `F`. Only the callbacks that
// the program sets are listed.
template <typename F>
consteval bool takes_callback(CURLoption option) {
  switch (option) {
    case CURLOPT_HEADERFUNCTION:
    case CURLOPT_WRITEFUNCTION:
      return std::is_same_v<F*, curl_write_callback>;
    case CURLOPT_XFERINFOFUNCTION:
      return std::is_same_v<F*, curl_xferinfo_callback>;
    case CURLOPT_OPENSOCKETFUNCTION:
      return std::is_same_v<F*, curl_opensocket_callback>;
    case CURLOPT_SSL_CTX_FUNCTION:
      return std::is_same_v<F*, curl_ssl_ctx_callback>;
    default:
      return false;
  }
}

template <typename F>
struct CallbackOption {
  consteval CallbackOption(CURLoption option) : id{option} {
    if (!takes_callback<F>(option)) {
      takes_a_value_of_another_kind();
    }
  }
  CURLoption id;
};

// An information name whose answer is of the given kind.
template <int kind>
struct Info {
  consteval Info(CURLINFO info) : id{info} {
    if ((info & CURLINFO_TYPEMASK) != kind) {
      takes_a_value_of_another_kind();
    }
  }
  CURLINFO id;
};

}  // namespace curl_detail

using TlsMessageCallback = void (*)(int write_p, int version, int content_type, const void* buf, std::size_t len,
                                    SSL* ssl, void* arg);

class CurlLibrary {
 public:
  /// Loads the HTTP library of that file name and takes its functions, and
  /// those of the TLS library it uses; nothing when the library cannot be
  /// loaded or lacks one of them.
  static std::optional<CurlLibrary> load(const char* file_name);

  void (*easy_cleanup)(CURL*) = nullptr;
  CURL* (*easy_init)() = nullptr;
  CURLcode (*easy_perform)(CURL*) = nullptr;
  const char* (*easy_strerror)(CURLcode) = nullptr;
  CURLcode (*global_init)(long) = nullptr;
  curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
  void (*slist_free_all)(curl_slist*) = nullptr;

  CURLcode setopt_long(CURL* handle, curl_detail::Option<CURLOPTTYPE_LONG> option, long value) const {
    return easy_setopt_(handle, option.id, value);
  }
  /// A string option: the library copies the text.
  CURLcode setopt_text(CURL* handle, curl_detail::Option<CURLOPTTYPE_STRINGPOINT> option, const char* text) const {
    return easy_setopt_(handle, option.id, text);
  }
  /// An option that takes an object of the caller's: a list, a buffer, the
  /// data handed to a callback.
  CURLcode setopt_pointer(CURL* handle, curl_detail::Option<CURLOPTTYPE_OBJECTPOINT> option, void* object) const {
    return easy_setopt_(handle, option.id, object);
  }
  template <typename F>
  CURLcode setopt_callback(CURL* handle, std::type_identity_t<curl_detail::CallbackOption<F>> option,
                           F* function) const {
    return easy_setopt_(handle, option.id, function);
  }

  CURLcode getinfo_long(CURL* handle, curl_detail::Info<CURLINFO_LONG> info, long* value) const {
    return easy_getinfo_(handle, info.id, value);
  }
  CURLcode getinfo_text(CURL* handle, curl_detail::Info<CURLINFO_STRING> info, const char** text) const {
    return easy_getinfo_(handle, info.id, text);
  }

  /// Has `callback` called, with `argument`, for every TLS message of the
  /// connections made with `context`, a context of the TLS library that
  /// the HTTP library uses.
  void watch_tls_messages(SSL_CTX* context, TlsMessageCallback callback, void* argument) const {
    ssl_ctx_set_msg_callback_(context, callback);
    ssl_ctx_ctrl_(context, SSL_CTRL_SET_MSG_CALLBACK_ARG, 0, argument);
  }

 private:
  CURLcode (*easy_getinfo_)(CURL*, CURLINFO, ...) = nullptr;
  CURLcode (*easy_setopt_)(CURL*, CURLoption, ...) = nullptr;
  long (*ssl_ctx_ctrl_)(SSL_CTX*, int, long, void*) = nullptr;
  void (*ssl_ctx_set_msg_callback_)(SSL_CTX*, TlsMessageCallback) = nullptr;
};

/// The process's HTTP library, loaded and set up by the first call; null
/// when it cannot be loaded.
const CurlLibrary* curl_library();

}  // namespace velmora::platform
