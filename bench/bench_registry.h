// Subcommands of vexo-bench register themselves with VEXO_BENCH(name) in their own bench_*.cpp.
#pragma once

#include <functional>
#include <map>
#include <string>

#include <cstdio>

#include <sys/resource.h>

namespace vexo::bench {

using Command = std::function<int(int argc, char **argv)>;

inline std::map<std::string, Command> &registry() {
    static std::map<std::string, Command> r;
    return r;
}

struct Register {
    Register(const char *name, Command c) { registry()[name] = std::move(c); }
};

// Peak resident memory of this process so far, in MiB.
inline double peakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

// Anonymous resident memory now (heap and stacks, not mapped files), in MiB; 0 when unknown.
inline double anonRssMb() {
    double mb = 0;
    if (std::FILE *f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            long kb = 0;
            if (std::sscanf(line, "RssAnon: %ld kB", &kb) == 1)
                mb = double(kb) / 1024.0;
        }
        std::fclose(f);
    }
    return mb;
}

}  // namespace vexo::bench

#define VEXO_BENCH_CAT2(a, b) a##b
#define VEXO_BENCH_CAT(a, b) VEXO_BENCH_CAT2(a, b)
#define VEXO_BENCH(name, fn) static ::vexo::bench::Register VEXO_BENCH_CAT(vexoBench_, __LINE__)(name, fn)
