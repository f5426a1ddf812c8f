#include "net/tls_close_notice.h"

#include <openssl/ssl.h>

#include <cstddef>

#include "platform/shared_library.h"

namespace qo::net {
namespace {

// The TLS library the transfer library uses, loaded the same late way; only two of its calls.
using MessageCallback = void (*)(int, int, int, const void*, size_t, SSL*, void*);
using SetMessageCallback = void (*)(SSL*, MessageCallback);
using Control = long (*)(SSL*, int, long, void*);

struct TlsCalls {
  SetMessageCallback set_msg_callback = nullptr;
  Control ctrl = nullptr;
};

const TlsCalls& tls() {
  static const TlsCalls calls = [] {
    static const platform::SharedLibrary library("libssl.so.3");
    return TlsCalls{library.function<SetMessageCallback>("SSL_set_msg_callback"),
                    library.function<Control>("SSL_ctrl")};
  }();
  return calls;
}

void on_message(int write_p, int, int content_type, const void* bytes, size_t length, SSL*,
                void* seen) {
  // An alert record as read: its level, then its description.
  if (write_p != 0 || content_type != SSL3_RT_ALERT || length < 2 || seen == nullptr) return;
  if (static_cast<const unsigned char*>(bytes)[1] == SSL_AD_CLOSE_NOTIFY) {
    static_cast<std::atomic<bool>*>(seen)->store(true);
  }
}

}  // namespace

bool watch_close_notice(void* ssl, std::atomic<bool>& seen) {
  const TlsCalls& calls = tls();
  if (ssl == nullptr || calls.set_msg_callback == nullptr || calls.ctrl == nullptr) return false;
  auto* connection = static_cast<SSL*>(ssl);
  calls.ctrl(connection, SSL_CTRL_SET_MSG_CALLBACK_ARG, 0, &seen);
  calls.set_msg_callback(connection, &on_message);
  return true;
}

}  // namespace qo::net
