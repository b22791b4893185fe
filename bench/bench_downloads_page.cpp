// downloads-page [--downloads N] [--seconds S]: the Downloads page in a real window (run it under
// Xvfb, QT_QPA_PLATFORM=xcb) over N downloads (500), three of them reporting progress ten times a
// second for S seconds (5): the median and 99th percentile of the frame intervals and of each
// frame's work, the time of each page update, and the list's resets (there must be none).
// --baseline draws a bare scene of one line and one bar in the same window instead of the page,
// fed by the same reports: what any frame of that window costs on this machine's renderer.
#include "bench_quiet_facility.h"
#include "bench_registry.h"

#include "core/clock.h"
#include "features/download_service.h"
#include "state/app_state.h"
#include "state/theme/app_style.h"
#include "support/test_support.h"
#include "ui/downloads/downloads_screen.h"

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
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

using namespace vexo;

double processCpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(std::ceil(p * double(v.size()))) - (p > 0 ? 1 : 0));
    return v[i];
}

// A facility that transfers nothing: the bench reports the progress itself.
class QuietFacility : public bench::QuietFacility {
public:
    void report(const QString &id, double fraction) {
        DownloadTaskUpdate u;
        u.task.taskId = id;
        u.isProgress = true;
        u.progress = fraction;
        u.expectedSize = 700 * 1024 * 1024;
        Q_EMIT updated(u);
    }
};

int downloadsPage(int argc, char **argv) {
    int count = 500, seconds = 5;
    bool baseline = false;
    for (int i = 0; i < argc; ++i)
        baseline = baseline || !std::strcmp(argv[i], "--baseline");
    for (int i = 0; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--downloads"))
            count = std::max(3, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::max(1, std::atoi(argv[i + 1]));
    }
    vexo::installAppStyle();
    QTemporaryDir data;
    DownloadService service;
    auto owned = std::make_unique<QuietFacility>();
    QuietFacility *facility = owned.get();
    service.setFacility(std::move(owned));
    if (!test::await(service.init(data.path()), 10000))
        return 1;
    // Downloads of an account this process has not opened: the page lists them all in one group.
    const qint64 now = Clock::nowMs();
    QStringList moving;
    for (int n = 0; n < count; ++n) {
        OfflineItem i;
        i.id = QStringLiteral("off%1").arg(1700000000000000LL + n);
        i.profileId = QStringLiteral("bench");
        i.key = QStringLiteral("movie:%1").arg(n);
        i.itemKey = i.key;
        i.title = QStringLiteral("Downloaded title number %1").arg(n);
        i.subLine = QStringLiteral("S%1 · E%2").arg(1 + n / 20).arg(1 + n % 20);
        i.order = n;
        i.status = n < 3 ? OfflineStatus::running : n % 4 ? OfflineStatus::done : OfflineStatus::paused;
        if (i.status == OfflineStatus::done) {
            i.progress = 1;
            i.bytes = 734003200;
            i.finishedAtMs = now - n * 1000;
        }
        if (n < 3)
            moving << i.id;
        service.place(i);
    }

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    window.resize(1280, 800);
    QQmlComponent c(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/downloads/DownloadsScreen.qml")));
    std::unique_ptr<QQuickItem> page(qobject_cast<QQuickItem *>(c.create()));
    if (!page) {
        std::fprintf(stderr, "%s\n", qPrintable(c.errorString()));
        return 1;
    }
    auto *model = page->property("downloadsModel").value<DownloadsScreenModel *>();
    if (!model)
        return 1;
    model->setServices(AppState::instance(), &service, nullptr);
    page->setParentItem(window.contentItem());
    page->setSize(window.size());
    std::unique_ptr<QQuickItem> bare;
    if (baseline) {
        QQmlComponent b(&engine);
        b.setData("import QtQuick\nRectangle { property real v; color: \"#1c1c1e\"\n"
                  "  Text { x: 40; y: 40; color: \"white\"; text: \"Downloading \" + Math.round(v * 100) + \"%\" }\n"
                  "  Rectangle { x: 40; y: 80; height: 4; width: 400 * v; color: \"#3d8bfd\" } }",
                  QUrl());
        bare.reset(qobject_cast<QQuickItem *>(b.create()));
        if (!bare)
            return 1;
        page->setVisible(false);
        bare->setParentItem(window.contentItem());
        bare->setSize(window.size());
    }
    window.show();
    QElapsedTimer clock;
    clock.start();
    while (!window.isExposed() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    test::settle(500);

    int resets = 0, changes = 0;
    QObject::connect(model->rows(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(model->rows(), &QAbstractItemModel::dataChanged, [&] { ++changes; });
    std::vector<double> swaps, work, updates;
    double syncStart = -1;
    QObject::connect(&window, &QQuickWindow::beforeSynchronizing, &window,
                     [&] { syncStart = double(clock.nsecsElapsed()) / 1e6; }, Qt::DirectConnection);
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        const double t = double(clock.nsecsElapsed()) / 1e6;
        swaps.push_back(t);
        if (syncStart >= 0)
            work.push_back(t - syncStart);
    }, Qt::DirectConnection);
    clock.restart();
    int reports = 0;
    // Ten reports a second from each of the three, from a timer: the window's thread waits in its
    // event loop between them as the app's does (a polling loop would take a core from the
    // software rasteriser). The page's update is timed to its end.
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        for (int k = 0; k < moving.size(); ++k) {
            const double fraction = std::fmod(0.001 * reports + 0.1 * k, 1.0);
            facility->report(moving[k], fraction);
            if (bare && k == 0)
                bare->setProperty("v", fraction);
        }
        QElapsedTimer u;
        u.start();
        QCoreApplication::sendPostedEvents(model);
        updates.push_back(double(u.nsecsElapsed()) / 1e6);
        ++reports;
    });
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    // The process's CPU time over the run (every thread: the window's, the render thread, the
    // software rasteriser's), per frame: the work itself, less moved by other load than the times.
    const double cpu0 = processCpuMs();
    tick.start(100);
    loop.exec();
    tick.stop();
    const double cpuMs = processCpuMs() - cpu0;
    std::vector<double> intervals;
    for (size_t i = 1; i < swaps.size(); ++i)
        intervals.push_back(swaps[i] - swaps[i - 1]);
    std::printf("{\"bench\":\"downloads-page\",\"baseline\":%s,\"downloads\":%d,\"rows\":%d,\"reports\":%d,\"frames\":%zu,"
                "\"intervalMedianMs\":%.2f,\"intervalP99Ms\":%.2f,\"frameWorkMedianMs\":%.2f,\"frameWorkP99Ms\":%.2f,"
                "\"updateMedianMs\":%.2f,\"updateP99Ms\":%.2f,\"cpuPerFrameMs\":%.2f,\"rowChanges\":%d,\"resets\":%d}\n",
                baseline ? "true" : "false", count, model->rows()->rowCount(), reports * int(moving.size()), swaps.size(), percentile(intervals, 0.5),
                percentile(intervals, 0.99), percentile(work, 0.5), percentile(work, 0.99), percentile(updates, 0.5),
                percentile(updates, 0.99), swaps.empty() ? 0.0 : cpuMs / double(swaps.size()), changes, resets);
    return 0;
}

}  // namespace

VEXO_BENCH("downloads-page", downloadsPage);
