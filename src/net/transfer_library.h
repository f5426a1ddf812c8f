#pragma once

// The transfer library (HTTP and TLS) is loaded on its first call; see transfer_library.cpp.

namespace qo::net {

// Loads the transfer library if that has not been tried yet; true when all of it is there.
bool transfer_library_loaded();

}  // namespace qo::net
