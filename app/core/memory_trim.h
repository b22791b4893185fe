// Hands the pages that freed memory leaves in the allocator's arenas back to the system.
#pragma once

namespace vexo {

// A big structure built on worker threads leaves its pages in those threads' malloc arenas
// when it is freed; without this the process keeps them. Blocks for a moment: call it on a worker.
void releaseFreedMemory();

}  // namespace vexo
