#include "curl_library.hpp"

#include <dlfcn.h>

#include <mutex>

#include "velmora/platform/loaded_library.hpp"

namespace velmora::platform {
std::optional<CurlLibrary> CurlLibrary::load(const char* file_name) {
  void* library = dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    return std::nullopt;
  }
  // A look-up through the library's handle searches the library and then
  // the libraries it depends on: the TLS functions are those of the TLS
  // library that the HTTP library was built with and hands contexts of,
  // not those of the crypto library linked into the program.
  CurlLibrary f;
  const bool all = take_function(library, "curl_easy_cleanup", f.easy_cleanup) &&
                   take_function(library, "curl_easy_getinfo", f.easy_getinfo_) &&
                   take_function(library, "curl_easy_init", f.easy_init) &&
                   take_function(library, "curl_easy_perform", f.easy_perform) &&
                   take_function(library, "curl_easy_setopt", f.easy_setopt_) &&
                   take_function(library, "curl_easy_strerror", f.easy_strerror) &&
                   take_function(library, "curl_global_init", f.global_init) &&
                   take_function(library, "curl_slist_append", f.slist_append) &&
                   take_function(library, "curl_slist_free_all", f.slist_free_all) &&
                   take_function(library, "SSL_CTX_ctrl", f.ssl_ctx_ctrl_) &&
                   take_function(library, "SSL_CTX_set_msg_callback", f.ssl_ctx_set_msg_callback_);
  if (!all) {
    dlclose(library);
    return std::nullopt;
  }
  // The library stays loaded for the rest of the process.
  return f;
}

const CurlLibrary* curl_library() {
  static std::optional<CurlLibrary> library;
  static std::once_flag once;
  std::call_once(once, [] {
    library = CurlLibrary::load("libcurl.so.4");
    if (library) {
      library->global_init(CURL_GLOBAL_DEFAULT);
    }
  });
  return library ? &*library : nullptr;
}

}  // namespace velmora::platform
