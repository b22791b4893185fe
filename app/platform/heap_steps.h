// While a big catalog is made in memory, the C heap takes memory from the system in big steps.
// A worker thread's heap otherwise grows a little at a time, each step a call that holds the
// process's address space locked, so that the page faults of every other thread wait for it. The
// pad is the C library's default again when the last holder goes, so that freed memory goes back
// to the system as before.
#pragma once

#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vexo {

class HeapInBigSteps {
public:
    HeapInBigSteps() {
        std::lock_guard lock(s_mutex);
        if (s_holders++ == 0)
            setTopPad(kBigTopPad);
    }
    ~HeapInBigSteps() {
        std::lock_guard lock(s_mutex);
        if (--s_holders == 0)
            setTopPad(kDefaultTopPad);
    }
    HeapInBigSteps(const HeapInBigSteps &) = delete;
    HeapInBigSteps &operator=(const HeapInBigSteps &) = delete;

private:
    // A worker thread's heap is at most 64 MiB: with this pad each one is made whole at once.
    // Pages never written cost nothing.
    static constexpr int kBigTopPad = 64 << 20;
    static constexpr int kDefaultTopPad = 128 << 10;
    static void setTopPad([[maybe_unused]] int bytes) {
#ifdef __GLIBC__
        mallopt(M_TOP_PAD, bytes);
#endif
    }
    static inline std::mutex s_mutex;
    static inline int s_holders = 0;
};

}  // namespace vexo
