// The HTTP library is loaded when the first request needs it, not when the
// program starts: commands that never touch the network do not pay for
// loading it and the many libraries it brings (TLS, compression, name
// services). The functions below stand in for the library's own entry
// points; each loads the library once and forwards to its function.
//
// When the library cannot be loaded, creating a transfer handle fails and
// the request reports that the HTTP library could not be set up.

#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>
#include <dlfcn.h>
#include <openssl/ssl.h>

#include <cstdarg>
#include <mutex>

namespace {

struct CurlFunctions {
    CURLcode (*global_init)(long) = nullptr;
    CURL* (*easy_init)() = nullptr;
    void (*easy_cleanup)(CURL*) = nullptr;
    CURLcode (*easy_perform)(CURL*) = nullptr;
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
    const char* (*easy_strerror)(CURLcode) = nullptr;
    curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
    void (*slist_free_all)(curl_slist*) = nullptr;
    bool loaded = false;
};

template <typename F>
bool bind(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

const CurlFunctions& curl_functions() {
    static CurlFunctions functions;
    static std::once_flag once;
    std::call_once(once, [] {
        void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return;
        }
        CurlFunctions f;
        const bool all = bind(library, "curl_global_init", f.global_init) &&
                         bind(library, "curl_easy_init", f.easy_init) &&
                         bind(library, "curl_easy_cleanup", f.easy_cleanup) &&
                         bind(library, "curl_easy_perform", f.easy_perform) &&
                         bind(library, "curl_easy_setopt", f.easy_setopt) &&
                         bind(library, "curl_easy_getinfo", f.easy_getinfo) &&
                         bind(library, "curl_easy_strerror", f.easy_strerror) &&
                         bind(library, "curl_slist_append", f.slist_append) &&
                         bind(library, "curl_slist_free_all", f.slist_free_all);
        if (all) {
            f.loaded = true;
            functions = f;
        }
    });
    return functions;
}

// The two functions of the TLS library through which a request watches the
// TLS messages of its connection. They are taken from the TLS library that
// the HTTP library itself loaded, the one whose contexts it hands out.
struct TlsFunctions {
    void (*set_msg_callback)(SSL_CTX*, void (*)(int, int, int, const void*, size_t, SSL*, void*)) = nullptr;
    long (*ctx_ctrl)(SSL_CTX*, int, long, void*) = nullptr;
    bool loaded = false;
};

const TlsFunctions& tls_functions() {
    static TlsFunctions functions;
    static std::once_flag once;
    std::call_once(once, [] {
        if (!curl_functions().loaded) {
            return;
        }
        void* library = dlopen("libssl.so.3", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        if (library == nullptr) {
            return;
        }
        TlsFunctions f;
        if (bind(library, "SSL_CTX_set_msg_callback", f.set_msg_callback) && bind(library, "SSL_CTX_ctrl", f.ctx_ctrl)) {
            f.loaded = true;
            functions = f;
        }
    });
    return functions;
}

// Every value that a transfer option or an information request takes is a
// long, a curl_off_t, a pointer or a function pointer: each is passed in one
// integer register, so it is forwarded as a pointer-sized value.
static_assert(sizeof(long) == sizeof(void*) && sizeof(curl_off_t) == sizeof(void*));

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    const CurlFunctions& f = curl_functions();
    return f.loaded ? f.global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
    const CurlFunctions& f = curl_functions();
    return f.loaded ? f.easy_init() : nullptr;
}

void curl_easy_cleanup(CURL* handle) {
    const CurlFunctions& f = curl_functions();
    if (f.loaded) {
        f.easy_cleanup(handle);
    }
}

CURLcode curl_easy_perform(CURL* handle) {
    const CurlFunctions& f = curl_functions();
    return f.loaded ? f.easy_perform(handle) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    const CurlFunctions& f = curl_functions();
    if (!f.loaded) {
        return CURLE_FAILED_INIT;
    }
    va_list arguments;
    va_start(arguments, option);
    void* value = va_arg(arguments, void*);
    va_end(arguments);
    return f.easy_setopt(handle, option, value);
}

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    const CurlFunctions& f = curl_functions();
    if (!f.loaded) {
        return CURLE_FAILED_INIT;
    }
    va_list arguments;
    va_start(arguments, info);
    void* target = va_arg(arguments, void*);
    va_end(arguments);
    return f.easy_getinfo(handle, info, target);
}

const char* curl_easy_strerror(CURLcode code) {
    const CurlFunctions& f = curl_functions();
    return f.loaded ? f.easy_strerror(code) : "the HTTP library (libcurl.so.4) cannot be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    const CurlFunctions& f = curl_functions();
    return f.loaded ? f.slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    const CurlFunctions& f = curl_functions();
    if (f.loaded) {
        f.slist_free_all(list);
    }
}

void SSL_CTX_set_msg_callback(SSL_CTX* context, void (*callback)(int, int, int, const void*, size_t, SSL*, void*)) {
    const TlsFunctions& f = tls_functions();
    if (f.loaded) {
        f.set_msg_callback(context, callback);
    }
}

long SSL_CTX_ctrl(SSL_CTX* context, int command, long number, void* argument) {
    const TlsFunctions& f = tls_functions();
    return f.loaded ? f.ctx_ctrl(context, command, number, argument) : 0;
}

}  // extern "C"
