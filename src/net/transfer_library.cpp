// The transfer library is loaded when it is first called, not when the program starts: linked
// the usual way, it and the libraries it brings (TLS, LDAP, SSH, RTMP and GnuTLS with its trust
// module) are loaded, relocated and initialised before the window can open, and most starts make
// no request for a while. The functions the HTTP client calls are defined here under their own
// names; each loads the library once and forwards to it. When the library cannot be loaded,
// `curl_global_init` fails and the client reports that it cannot initialise the transfer layer;
// nothing else is reached without a handle.
#define CURL_DISABLE_TYPECHECK
#include "net/transfer_library.h"

#include <curl/curl.h>

#include <cstdarg>

#include "core/logging.h"
#include "platform/shared_library.h"

namespace qo::net {
namespace {

// The library's name as the system's loader knows it (its interface version is 4).
constexpr char kLibraryName[] = "libcurl.so.4";

#define QO_TRANSFER_FUNCTIONS(X) \
  X(curl_global_init)            \
  X(curl_easy_init)              \
  X(curl_easy_setopt)            \
  X(curl_easy_getinfo)           \
  X(curl_easy_perform)           \
  X(curl_easy_reset)             \
  X(curl_easy_cleanup)           \
  X(curl_easy_strerror)          \
  X(curl_slist_append)           \
  X(curl_slist_free_all)         \
  X(curl_share_init)             \
  X(curl_share_setopt)           \
  X(curl_share_cleanup)          \
  X(curl_multi_init)             \
  X(curl_multi_add_handle)       \
  X(curl_multi_remove_handle)    \
  X(curl_multi_perform)          \
  X(curl_multi_poll)             \
  X(curl_multi_wakeup)           \
  X(curl_multi_info_read)        \
  X(curl_multi_cleanup)

struct Functions {
#define QO_MEMBER(name) decltype(&::name) name = nullptr;
  QO_TRANSFER_FUNCTIONS(QO_MEMBER)
#undef QO_MEMBER
};

// All of the functions, or none when the library or one of them is missing.
Functions load() {
  const platform::SharedLibrary library(kLibraryName);
  if (!library.loaded()) {
    log::get(log::kNet)->error("cannot load the transfer library: {}", library.error());
    return {};
  }
  Functions f;
  bool complete = true;
#define QO_RESOLVE(name)                                                \
  f.name = library.function<decltype(&::name)>(#name);                  \
  if (f.name == nullptr) {                                              \
    log::get(log::kNet)->error("the transfer library lacks {}", #name); \
    complete = false;                                                   \
  }
  QO_TRANSFER_FUNCTIONS(QO_RESOLVE)
#undef QO_RESOLVE
  return complete ? f : Functions{};
}

const Functions& lib() {
  static const Functions functions = load();
  return functions;
}

constexpr char kUnavailable[] = "transfer library not available";

}  // namespace

bool transfer_layer_ready() {
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

}  // namespace qo::net

using qo::net::lib;

extern "C" {

CURLcode curl_global_init(long flags) {
  return lib().curl_global_init ? lib().curl_global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void) {
  return lib().curl_easy_init ? lib().curl_easy_init() : nullptr;
}

// Each option says by its number which type its value has: a long, a pointer (data, a blob or a
// function) or a file offset.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  if (!lib().curl_easy_setopt) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    rc = lib().curl_easy_setopt(curl, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    rc = lib().curl_easy_setopt(curl, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    rc = lib().curl_easy_setopt(curl, option, va_arg(args, void (*)()));
  } else if (option < CURLOPTTYPE_BLOB) {
    rc = lib().curl_easy_setopt(curl, option, va_arg(args, curl_off_t));
  } else {
    rc = lib().curl_easy_setopt(curl, option, va_arg(args, void*));
  }
  va_end(args);
  return rc;
}

// Every piece of information is written through a pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  if (!lib().curl_easy_getinfo) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  void* out = va_arg(args, void*);
  va_end(args);
  return lib().curl_easy_getinfo(curl, info, out);
}

CURLcode curl_easy_perform(CURL* curl) {
  return lib().curl_easy_perform ? lib().curl_easy_perform(curl) : CURLE_FAILED_INIT;
}

void curl_easy_reset(CURL* curl) {
  if (lib().curl_easy_reset) lib().curl_easy_reset(curl);
}

void curl_easy_cleanup(CURL* curl) {
  if (lib().curl_easy_cleanup) lib().curl_easy_cleanup(curl);
}

const char* curl_easy_strerror(CURLcode code) {
  return lib().curl_easy_strerror ? lib().curl_easy_strerror(code) : qo::net::kUnavailable;
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  return lib().curl_slist_append ? lib().curl_slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (lib().curl_slist_free_all) lib().curl_slist_free_all(list);
}

CURLSH* curl_share_init(void) {
  return lib().curl_share_init ? lib().curl_share_init() : nullptr;
}

// What to share and what to stop sharing are ints; the rest are pointers (lock functions and the
// data given to them).
CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
  if (!lib().curl_share_setopt) return CURLSHE_NOT_BUILT_IN;
  va_list args;
  va_start(args, option);
  CURLSHcode rc;
  if (option == CURLSHOPT_SHARE || option == CURLSHOPT_UNSHARE) {
    rc = lib().curl_share_setopt(share, option, va_arg(args, int));
  } else {
    rc = lib().curl_share_setopt(share, option, va_arg(args, void*));
  }
  va_end(args);
  return rc;
}

CURLSHcode curl_share_cleanup(CURLSH* share) {
  return lib().curl_share_cleanup ? lib().curl_share_cleanup(share) : CURLSHE_INVALID;
}

CURLM* curl_multi_init(void) {
  return lib().curl_multi_init ? lib().curl_multi_init() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* curl) {
  return lib().curl_multi_add_handle ? lib().curl_multi_add_handle(multi, curl) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* curl) {
  return lib().curl_multi_remove_handle ? lib().curl_multi_remove_handle(multi, curl)
                                        : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  return lib().curl_multi_perform ? lib().curl_multi_perform(multi, running) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra_fds[], unsigned int extra_nfds,
                          int timeout_ms, int* ret) {
  return lib().curl_multi_poll
             ? lib().curl_multi_poll(multi, extra_fds, extra_nfds, timeout_ms, ret)
             : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_wakeup(CURLM* multi) {
  return lib().curl_multi_wakeup ? lib().curl_multi_wakeup(multi) : CURLM_BAD_HANDLE;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
  return lib().curl_multi_info_read ? lib().curl_multi_info_read(multi, left) : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
  return lib().curl_multi_cleanup ? lib().curl_multi_cleanup(multi) : CURLM_BAD_HANDLE;
}

}  // extern "C"
