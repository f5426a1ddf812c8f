#pragma once

// How the process's heap hands out memory.

namespace qo::platform {

// Blocks of up to 64 MiB come from the heap, not each from a mapping of its own: a reading of a
// large store makes and drops many blocks of megabytes one after another (the file's text, its
// values, the tables of the secrets), and the heap hands the memory one step gave back to the next
// instead of mapping it anew and touching it in page by page. Called once, first thing in main.
void keep_large_blocks_on_heap();

}  // namespace qo::platform
