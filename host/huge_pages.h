// Huge pages for the heap. Building a large catalog or playlist touches hundreds of megabytes of
// fresh heap; where transparent huge pages are only given on request, faulting that in 4 KiB at a
// time costs more than the parsing itself. glibc asks for them only when told so at process start.
#pragma once

#include <string>
#include <string_view>

namespace vexo::host {

// Call first thing in main(), before any thread or library starts. When the heap would not get
// huge pages, the process restarts itself once with glibc told to ask for them. Returns when no
// restart is needed or it failed.
void useHugePageHeap(char **argv);

// The GLIBC_TUNABLES value to restart with, or nothing when no restart is needed: `thpMode` is
// the kernel's transparent-huge-page setting ("always [madvise] never"), `tunables` the current
// GLIBC_TUNABLES (null when unset).
std::string hugePageTunables(std::string_view thpMode, const char *tunables);

}  // namespace vexo::host
