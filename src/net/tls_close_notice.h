#pragma once

// A body that has no declared length ends where the server closes the connection. Over TLS only
// the server's close notice tells that end from a connection cut on the way (a dropped link, a
// proxy giving up), which the transfer layer reports as a normal end all the same.

#include <atomic>

namespace qo::net {

// Sets `seen` once the server's close notice arrives on `ssl`, the connection's TLS object as the
// transfer layer hands it out. `seen` must outlive the connection. False when the TLS library
// cannot be asked to watch.
bool watch_close_notice(void* ssl, std::atomic<bool>& seen);

}  // namespace qo::net
