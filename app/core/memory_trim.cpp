#include "core/memory_trim.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vexo {

void releaseFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace vexo
