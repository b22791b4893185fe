#include "core/memory_trim.h"

// A libc header first: __GLIBC__ is defined by the C library's own headers, not by the compiler.
#include <cstdlib>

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
