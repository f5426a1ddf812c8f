#include "platform/heap.h"

#include <malloc.h>

namespace qo::platform {

void keep_large_blocks_on_heap() {
  // A fixed threshold also keeps the heap from raising it on its own; freed memory at the heap's
  // top is still given back to the system past the usual trim threshold.
  ::mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
}

}  // namespace qo::platform
