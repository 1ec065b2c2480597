// Giving freed memory back to the system.  A report run or a browse over a
// large table frees many small blocks at once when its window closes; the
// allocator keeps them for the process unless told to return them, so the
// program would stay at its largest size for the rest of the run.
#pragma once

namespace kv::shell {

// Returns the free memory the allocator holds to the system (where the C
// library offers it; nothing elsewhere), now and again once the event loop
// has run the deletions a closed window left for it.  Call after a window
// that held a large result has closed and its data is gone.
void giveBackFreedMemory();

}  // namespace kv::shell
