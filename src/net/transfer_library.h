#pragma once

// The transfer library (HTTP and TLS) is loaded on its first call; see transfer_library.cpp.

namespace qo::net {

// Sets the transfer layer and its TLS library up on first use, not when a client is made: a client
// made at start-up costs nothing until it sends. True when that worked.
bool transfer_layer_ready();

}  // namespace qo::net
