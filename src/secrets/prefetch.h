#pragma once

namespace qo {

// Asks the processor to bring `address` into its cache ahead of a read that would wait for it.
inline void prefetch(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}

}  // namespace qo
