// vexo-bench m3u-parse FILE: parses a playlist on this thread and prints the figures.
#include "bench_registry.h"

#include "data/m3u/m3u_parser.h"

#include <QElapsedTimer>

#include <cstdio>
#include <ctime>
#include <exception>

namespace {

// CPU time of the process: the figure to compare while other work shares the machine.
double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

int benchM3uParse(int argc, char **argv) {
    if (argc < 1) {
        std::fprintf(stderr, "usage: vexo-bench m3u-parse FILE\n");
        return 2;
    }
    QElapsedTimer timer;
    timer.start();
    const double cpu0 = cpuMs();
    try {
        const vexo::M3uPlaylist playlist = vexo::readM3uFile(QString::fromLocal8Bit(argv[0]));
        const qint64 ms = timer.elapsed();
        const double cpu = cpuMs() - cpu0;
        std::printf("{\"kind\":\"m3u-parse\",\"items\":%lld,\"ms\":%lld,\"peak_rss_mb\":%.1f,\"cpu_ms\":%.0f}\n",
                    static_cast<long long>(playlist.entries.size()), static_cast<long long>(ms),
                    vexo::bench::peakRssMb(), cpu);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

}  // namespace

VEXO_BENCH("m3u-parse", benchM3uParse);
