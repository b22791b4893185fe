// vexo-bench m3u-convert FILE [OUTDIR]: parses and converts a playlist into the six lists and the
// index (into OUTDIR when given, so outputs can be compared; else a temporary folder).
#include "bench_registry.h"

#include "data/m3u/m3u_converter.h"
#include "data/m3u/m3u_parser.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>
#include <ctime>

namespace {

// CPU time of the process: the figure to compare while other work shares the machine.
double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

int m3uConvert(int argc, char **argv) {
    if (argc < 1) {
        std::fprintf(stderr, "usage: vexo-bench m3u-convert FILE [OUTDIR]\n");
        return 2;
    }
    QTemporaryDir tmp;
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    QElapsedTimer timer;
    timer.start();
    const double cpu0 = cpuMs();
    int entries = 0;
    // The player keeps the index it gets: freeing it comes after the figures.
    std::optional<vexo::M3uIndex> index;
    try {
        if (qEnvironmentVariableIsSet("VEXO_BENCH_SPLIT")) {
            const vexo::M3uPlaylist p = vexo::readM3uFile(QString::fromLocal8Bit(argv[0]));
            std::fprintf(stderr, "parse %lld ms, rss %.1f\n", (long long)timer.elapsed(), vexo::bench::peakRssMb());
            entries = int(p.entries.size());
            index = vexo::convertM3u(p, out);
        } else {
            index = vexo::convertM3uFileBlocking(QString::fromLocal8Bit(argv[0]), out, [&](int n) { entries = n; });
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const qint64 ms = timer.elapsed();
    std::printf("{\"kind\":\"m3u-convert\",\"items\":%d,\"ms\":%lld,\"peak_rss_mb\":%.1f,\"cpu_ms\":%.0f}\n", entries,
                (long long)ms, vexo::bench::peakRssMb(), cpuMs() - cpu0);
    return 0;
}

}  // namespace

VEXO_BENCH("m3u-convert", m3uConvert);
