// tv-downloads [--downloads N] [--running R] [--seconds S]: the TV downloads page in a real
// window (run it under Xvfb) over N downloads (300), R of them (5) reporting progress ten times a
// second for S seconds (5). Reports the UI-thread time of each progress update (the report
// through the queue, the adapter and the page's list to its drawn row's bindings): the thread's
// own CPU time (what the update costs the UI thread) and the wall time (which also holds the
// time the thread was not scheduled on a loaded machine), best, median, p99 and worst; the time
// of a whole rebuild (a change of state); the list's resets (there must be none); and how often
// the free space was read (at most once per 2 s).
#include "bench_frames.h"
#include "bench_quiet_facility.h"
#include "bench_registry.h"

#include "core/clock.h"
#include "features/download_service.h"
#include "features/tv_downloads_adapter.h"
#include "state/theme/app_style.h"
#include "support/test_support.h"
#include "tv/downloads/tv_downloads_screen.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace {

using namespace vexo;

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(std::ceil(p * double(v.size()))) - (p > 0 ? 1 : 0));
    return v[i];
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

class QuietFacility : public bench::QuietFacility {
public:
    void report(const QString &id, double fraction) {
        DownloadTaskUpdate u;
        u.task.taskId = id;
        u.isProgress = true;
        u.progress = fraction;
        u.expectedSize = 1400LL * 1024 * 1024;
        Q_EMIT updated(u);
    }
};

int tvDownloadsBench(int argc, char **argv) {
    int count = 300, runningCount = 5, seconds = 5;
    for (int i = 0; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--downloads"))
            count = std::max(1, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--running"))
            runningCount = std::max(1, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::max(1, std::atoi(argv[i + 1]));
    }
    runningCount = std::min(runningCount, count);
    const double loadAtStart = bench::loadAverage();
    vexo::installAppStyle();
    QTemporaryDir data;
    DownloadService service;
    auto owned = std::make_unique<QuietFacility>();
    QuietFacility *facility = owned.get();
    service.setFacility(std::move(owned));
    if (!test::await(service.init(data.path()), 10000))
        return 1;
    TvDownloadsAdapter adapter(&service, [](QString, HttpHeaders, qint64) -> QCoro::Task<std::optional<qint64>> {
        co_return std::nullopt;
    });
    int freeReads = 0;
    adapter.setFreeSpace([&freeReads](const QString &) {
        ++freeReads;
        return std::optional<qint64>(32LL * 1024 * 1024 * 1024);
    });
    setTvDownloads(&adapter);
    // Downloads of accounts this process has not opened: running, paused, finished and failed
    // ones, movies and episodes with sub lines.
    const qint64 now = Clock::nowMs();
    QStringList moving;
    for (int n = 0; n < count; ++n) {
        OfflineItem i;
        i.id = QStringLiteral("off%1").arg(1700000000000000LL + n);
        i.profileId = n % 3 ? QStringLiteral("gone") : QStringLiteral("old");
        i.key = n % 2 ? QStringLiteral("movie:%1").arg(n) : QStringLiteral("ep:%1").arg(n);
        i.itemKey = n % 2 ? i.key : QStringLiteral("series:%1").arg(n / 20);
        i.title = n % 2 ? QStringLiteral("TR: Downloaded film number %1 (2019) 4K").arg(n)
                        : QStringLiteral("|EN| A long running series %1").arg(n / 20);
        if (n % 2 == 0)
            i.subLine = QStringLiteral("S%1 E%2 · Chapter %2").arg(1 + n / 20).arg(1 + n % 20);
        i.order = n;
        // A long queue behind the running ones: its places are read on every rebuild.
        i.status = n < runningCount ? OfflineStatus::running
                   : n % 4 == 1     ? OfflineStatus::queued
                   : n % 7 == 0     ? OfflineStatus::paused
                   : n % 11 == 0    ? OfflineStatus::failed
                                    : OfflineStatus::done;
        if (i.status == OfflineStatus::done) {
            i.progress = 1;
            i.bytes = 1468006400;
            i.finishedAtMs = now - n * 60000;
        }
        if (i.status == OfflineStatus::paused)
            i.progress = 0.4;
        if (n < runningCount)
            moving << i.id;
        service.place(i);
    }

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    window.resize(1280, 720);
    QQmlComponent c(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/tv/downloads/TvDownloadsScreen.qml")));
    std::unique_ptr<QQuickItem> page(qobject_cast<QQuickItem *>(c.create()));
    if (!page) {
        std::fprintf(stderr, "%s\n", qPrintable(c.errorString()));
        return 1;
    }
    auto *model = qobject_cast<TvDownloadsScreenModel *>(page->property("model").value<QObject *>());
    if (!model)
        return 1;
    page->setParentItem(window.contentItem());
    page->setSize(window.size());
    window.show();
    QElapsedTimer clock;
    clock.start();
    while (!window.isExposed() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    test::settle(500);
    const int readsAtStart = freeReads;

    int resets = 0, changes = 0;
    QObject::connect(model->rows(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(model->rows(), &QAbstractItemModel::dataChanged, [&] { ++changes; });
    std::vector<double> updates, cpu;
    int reports = 0;
    // Ten reports a second from each, from a timer: the thread waits in its event loop between
    // them as the app's does. Each report is timed to the end of its row's update.
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        for (int k = 0; k < moving.size(); ++k) {
            const double fraction = std::fmod(0.001 * reports + 0.1 * k, 1.0);
            QElapsedTimer u;
            const double cpuAt = threadCpuMs();
            u.start();
            facility->report(moving[k], fraction);
            updates.push_back(double(u.nsecsElapsed()) / 1e6);
            cpu.push_back(threadCpuMs() - cpuAt);
        }
        ++reports;
    });
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    tick.start(100);
    loop.exec();
    tick.stop();
    const int reads = freeReads - readsAtStart;

    // Whole rebuilds, as a change of state makes them.
    std::vector<double> rebuilds;
    for (int k = 0; k < 20; ++k) {
        QElapsedTimer u;
        u.start();
        model->rebuild();
        rebuilds.push_back(double(u.nsecsElapsed()) / 1e6);
    }
    std::printf("{\"bench\":\"tv-downloads\",\"downloads\":%d,\"running\":%d,\"seconds\":%d,\"lines\":%d,\"updates\":%zu,"
                "\"cpuBestMs\":%.3f,\"cpuMedianMs\":%.3f,\"cpuP99Ms\":%.3f,\"cpuWorstMs\":%.3f,"
                "\"updateBestMs\":%.3f,\"updateMedianMs\":%.3f,\"updateP99Ms\":%.3f,\"updateWorstMs\":%.3f,\"rebuildMedianMs\":%.3f,"
                "\"rowChanges\":%d,\"resets\":%d,\"freeSpaceReads\":%d,\"freeSpaceReadsAllowed\":%d,"
                "\"load_start\":%.2f,\"load\":%.2f}\n",
                count, int(moving.size()), seconds, model->rows()->rowCount(), updates.size(), percentile(cpu, 0),
                percentile(cpu, 0.5), percentile(cpu, 0.99), cpu.empty() ? 0.0 : *std::max_element(cpu.begin(), cpu.end()),
                percentile(updates, 0),
                percentile(updates, 0.5),
                percentile(updates, 0.99), updates.empty() ? 0.0 : *std::max_element(updates.begin(), updates.end()),
                percentile(rebuilds, 0.5), changes, resets, reads, seconds / 2 + 1, loadAtStart, bench::loadAverage());
    page.reset();
    setTvDownloads(nullptr);
    return 0;
}

}  // namespace

VEXO_BENCH("tv-downloads", tvDownloadsBench);
