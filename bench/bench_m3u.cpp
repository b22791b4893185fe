// vexo-bench m3u-parse FILE: parses a playlist on this thread and prints the figures.
#include "bench_registry.h"

#include "data/m3u_parser.h"

#include <QElapsedTimer>

#include <cstdio>
#include <exception>

namespace {

int benchM3uParse(int argc, char **argv) {
    if (argc < 1) {
        std::fprintf(stderr, "usage: vexo-bench m3u-parse FILE\n");
        return 2;
    }
    QElapsedTimer timer;
    timer.start();
    try {
        const vexo::M3uPlaylist playlist = vexo::readM3uFile(QString::fromLocal8Bit(argv[0]));
        const qint64 ms = timer.elapsed();
        std::printf("{\"kind\":\"m3u-parse\",\"items\":%lld,\"ms\":%lld,\"peak_rss_mb\":%.1f}\n",
                    static_cast<long long>(playlist.entries.size()), static_cast<long long>(ms),
                    vexo::bench::peakRssMb());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

}  // namespace

VEXO_BENCH("m3u-parse", benchM3uParse);
