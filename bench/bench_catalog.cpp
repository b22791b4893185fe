// vexo-bench catalog-build DIR [--merge 0|1] [--show-adult 0|1]
// Builds the catalog of a list folder and prints {"kind":"catalog-build","items":N,"ms":T,"peak_rss_mb":M}.
// vexo-bench catalog-snapshot DIR [--merge 0|1] [--show-adult 0|1] [--runs N] [--fresh]
// Builds it, writes its snapshot into a folder of its own and reads that back N times (3):
// the write's time, the reads' best and median, and the snapshot's size. With --fresh each read
// runs in a new process (its heap set up as the program's: registerAppTypes), as a start reads it,
// not in this one's heap that the build has just grown and freed.
#include "bench_registry.h"

#include "data/catalog/adult_catalog.h"
#include "data/catalog/catalog_builder.h"
#include "data/catalog/catalog_snapshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// CPU time of this process: the machine may be shared, so wall time alone misleads.
double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

int catalogBuild(int argc, char **argv) {
    if (argc < 1) {
        std::fprintf(stderr, "usage: vexo-bench catalog-build DIR [--merge 0|1] [--show-adult 0|1]\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[0]);
    bool merge = true, showAdult = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--merge"))
            merge = std::strcmp(argv[i + 1], "0") != 0;
        else if (!std::strcmp(argv[i], "--show-adult"))
            showAdult = std::strcmp(argv[i + 1], "0") != 0;
    }
    qint64 listBytes = 0;
    for (const QFileInfo &f : QDir(dir).entryInfoList({"get_*.json"}, QDir::Files))
        listBytes += f.size();
    if (qEnvironmentVariableIsSet("VEXO_BENCH_PHASES")) {
        // Where the time goes, phase by phase (stderr).
        using namespace vexo;
        QElapsedTimer p;
        p.start();
        auto lap = [&](const char *what) {
            static double last = cpuMs();
            const double now = cpuMs();
            std::fprintf(stderr, "%-22s %6lld ms  cpu %6.0f ms  peak rss %.0f MB  heap %.0f MB\n", what,
                         (long long)p.restart(), now - last, bench::peakRssMb(), bench::anonRssMb());
            last = now;
        };
        CatalogAssembler a(merge);
        a.addLiveCategories(readCategories(ListText::readFile(listFilePath(dir, ListFile::liveCategories))));
        a.addMovieCategories(readCategories(ListText::readFile(listFilePath(dir, ListFile::vodCategories))));
        a.addSeriesCategories(readCategories(ListText::readFile(listFilePath(dir, ListFile::seriesCategories))));
        lap("categories");
        if (!showAdult)
            a.hideAdultItems();  // as buildCatalogFromDir does
        // One list at a time, each timed on its own, when VEXO_BENCH_PHASES=each.
        if (qgetenv("VEXO_BENCH_PHASES") == "each") {
            a.addLiveStreams(ListText::readFile(listFilePath(dir, ListFile::liveStreams)));
            lap("live read+parse");
            a.addMovies(ListText::readFile(listFilePath(dir, ListFile::vodStreams)));
            lap("movies read+parse");
            a.addSeries(ListText::readFile(listFilePath(dir, ListFile::series)));
            lap("series read+parse");
        } else {
            auto bytesOf = [&](ListFile file) { return QFileInfo(listFilePath(dir, file)).size(); };
            a.addStreamLists([&](ListFile file) { return ListText::readFile(listFilePath(dir, file)); },
                             {bytesOf(ListFile::liveStreams), bytesOf(ListFile::vodStreams), bytesOf(ListFile::series)});
            lap("stream lists read+parse");
        }
        auto c = a.finishWithAdultView(QDateTime::currentDateTime(), showAdult);
        lap("index+sort+adult view");
    }
    QElapsedTimer t;
    t.start();
    const double cpu0 = cpuMs();
    vexo::CatalogPtr catalog;
    try {
        catalog = vexo::buildCatalogFromDir(dir, merge, showAdult);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "catalog-build: %s\n", e.what());
        return 1;
    }
    const qint64 ms = t.elapsed();
    const double cpu = cpuMs() - cpu0;
    // Items of the lists: every live stream kept (variants), movie and series.
    size_t variants = 0;
    for (const auto &c : catalog->channels())
        variants += c->variants.size();
    const size_t items = variants + catalog->movies().size() + catalog->series().size();
    std::printf("{\"kind\":\"catalog-build\",\"items\":%zu,\"ms\":%lld,\"peak_rss_mb\":%.1f,\"cpu_ms\":%.0f,\"list_mb\":%.1f,"
                "\"channels\":%zu,\"movies\":%zu,\"series\":%zu}\n",
                items, (long long)ms, vexo::bench::peakRssMb(), cpu, double(listBytes) / (1024.0 * 1024.0),
                catalog->channels().size(), catalog->movies().size(), catalog->series().size());
    return 0;
}

int catalogSnapshot(int argc, char **argv) {
    if (argc < 1) {
        std::fprintf(stderr, "usage: vexo-bench catalog-snapshot DIR [--merge 0|1] [--show-adult 0|1] [--runs N]\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[0]);
    bool merge = true, showAdult = false;
    int runs = 3;
    bool fresh = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--fresh"))
            fresh = true;
        else if (i + 1 >= argc)
            break;
        else if (!std::strcmp(argv[i], "--merge"))
            merge = std::strcmp(argv[++i], "0") != 0;
        else if (!std::strcmp(argv[i], "--show-adult"))
            showAdult = std::strcmp(argv[++i], "0") != 0;
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[++i]));
    }
    using namespace vexo;
    CatalogPtr built = buildCatalogFromDir(dir, merge, showAdult);
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("catalog.snapshot"));
    const CatalogSnapshotKey key = CatalogSnapshotKey::of(dir, merge, showAdult);
    QElapsedTimer t;
    t.start();
    if (!writeCatalogSnapshot(file, *built, key)) {
        std::fprintf(stderr, "catalog-snapshot: not written\n");
        return 1;
    }
    const qint64 writeMs = t.elapsed();
    built.reset();
    std::vector<qint64> reads;
    std::vector<double> cpus;
    for (int r = 0; r < runs; ++r) {
        if (fresh) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("catalog-snapshot-read"), file, dir, QString::number(merge), QString::number(showAdult)});
            long long ms = -1;
            double cpu = -1;
            if (!child.waitForFinished(120000) || child.exitCode() != 0 ||
                std::sscanf(child.readAllStandardOutput().constData(), "%lld %lf", &ms, &cpu) != 2) {
                std::fprintf(stderr, "catalog-snapshot: not read back\n");
                return 1;
            }
            reads.push_back(ms);
            cpus.push_back(cpu);
            continue;
        }
        t.restart();
        const double cpu0 = cpuMs();
        CatalogPtr c = readCatalogSnapshot(file, key, QDateTime::currentDateTime());
        cpus.push_back(cpuMs() - cpu0);
        reads.push_back(t.elapsed());
        if (!c) {
            std::fprintf(stderr, "catalog-snapshot: not read back\n");
            return 1;
        }
    }
    std::sort(reads.begin(), reads.end());
    std::sort(cpus.begin(), cpus.end());
    // The CPU time of the whole process while a read runs: the load disturbs it less than the wall time.
    std::printf("{\"kind\":\"catalog-snapshot\",\"write_ms\":%lld,\"read_best_ms\":%lld,\"read_median_ms\":%lld,"
                "\"read_cpu_median_ms\":%.0f,\"snapshot_mb\":%.1f,\"peak_rss_mb\":%.1f}\n",
                (long long)writeMs, (long long)reads.front(), (long long)reads[reads.size() / 2], cpus[cpus.size() / 2],
                double(QFileInfo(file).size()) / (1024.0 * 1024.0), bench::peakRssMb());
    return 0;
}

// One read of a snapshot in this new process: "MS CPU_MS".
int catalogSnapshotRead(int argc, char **argv) {
    if (argc < 4)
        return 2;
    using namespace vexo;
    const QString file = QString::fromLocal8Bit(argv[0]);
    const CatalogSnapshotKey key =
        CatalogSnapshotKey::of(QString::fromLocal8Bit(argv[1]), std::strcmp(argv[2], "0") != 0, std::strcmp(argv[3], "0") != 0);
    QElapsedTimer t;
    t.start();
    const double cpu0 = cpuMs();
    CatalogPtr c = readCatalogSnapshot(file, key, QDateTime::currentDateTime());
    const double cpu = cpuMs() - cpu0;
    const qint64 ms = t.elapsed();
    if (!c)
        return 1;
    std::printf("%lld %.0f\n", (long long)ms, cpu);
    std::fflush(stdout);
    // The catalog is not taken apart: the process ends here.
    std::_Exit(0);
}

}  // namespace

VEXO_BENCH("catalog-build", catalogBuild);
VEXO_BENCH("catalog-snapshot-read", catalogSnapshotRead);
VEXO_BENCH("catalog-snapshot", catalogSnapshot);
