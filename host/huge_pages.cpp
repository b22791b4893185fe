#include "huge_pages.h"


#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__linux__) && defined(__GLIBC__)
#include <gnu/libc-version.h>
#include <sys/auxv.h>
#include <unistd.h>
#define VEXO_HUGE_PAGE_RESTART 1
#endif

namespace vexo::host {

namespace {

constexpr std::string_view kHugeTlb = "glibc.malloc.hugetlb";

bool mentions(std::string_view tunables, std::string_view name) {
    // Tunables are "name=value" pairs separated by ':'.
    size_t start = 0;
    while (start <= tunables.size()) {
        size_t end = tunables.find(':', start);
        if (end == std::string_view::npos)
            end = tunables.size();
        const std::string_view pair = tunables.substr(start, end - start);
        if (pair.substr(0, pair.find('=')) == name)
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::string hugePageTunables(std::string_view thpMode, const char *tunables) {
    // Only "madvise" needs asking; "always" gives them anyway and "never" refuses.
    if (thpMode.find("[madvise]") == std::string_view::npos)
        return {};
    const std::string_view current = tunables ? std::string_view(tunables) : std::string_view();
    // Whatever the user set for it, including 0, stands; it also stops a second restart.
    if (mentions(current, kHugeTlb))
        return {};
    std::string out(current);
    if (!out.empty())
        out += ':';
    out += kHugeTlb;
    out += "=1";
    return out;
}

void useHugePageHeap(char **argv) {
#ifdef VEXO_HUGE_PAGE_RESTART
    // The tunable arrived with glibc 2.35; setuid starts ignore tunables altogether.
    int major = 0, minor = 0;
    if (std::sscanf(gnu_get_libc_version(), "%d.%d", &major, &minor) != 2 || major < 2
        || (major == 2 && minor < 35))
        return;
    if (getauxval(AT_SECURE) != 0 || !argv || !argv[0])
        return;

    char mode[128] = {};
    if (FILE *f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r")) {
        const size_t n = std::fread(mode, 1, sizeof mode - 1, f);
        mode[n] = '\0';
        std::fclose(f);
    }
    const char *before = std::getenv("GLIBC_TUNABLES");
    const std::string saved = before ? std::string(before) : std::string();
    const std::string next = hugePageTunables(mode, before);
    if (next.empty())
        return;
    if (setenv("GLIBC_TUNABLES", next.c_str(), 1) != 0)
        return;
    execv("/proc/self/exe", argv);
    // Could not restart: carry on as we are, with the environment as it was.
    const int err = errno;
    if (before)
        setenv("GLIBC_TUNABLES", saved.c_str(), 1);
    else
        unsetenv("GLIBC_TUNABLES");
    std::fprintf(stderr, "Vexo Player: no huge-page heap: restart failed: %s\n", std::strerror(err));
#else
    (void)argv;
#endif
}

}  // namespace vexo::host
