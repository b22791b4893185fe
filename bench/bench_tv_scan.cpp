// tv-scan [--runs N]: a LAN of the bench's own (a network namespace pair) with Samba, ProFTPD,
// lighttpd WebDAV and MiniDLNA on one host. The TV Home Media screen in a window: "Scan network"
// until the four found rows are drawn, next to the home media service's `discoverLan` alone on
// the same LAN. Best and median of the runs (5 unless told), and what the screen adds (medians).
// Root only.
#include "bench_registry.h"

#include "features/media/media_source_service.h"
#include "features/media/media_source_store.h"
#include "features/media/tv_media_adapter.h"
#include "support/server_harness.h"
#include "tv/media/tv_server_screen.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace vexo;

// Runs a coroutine to its end from plain code by turning the event loop until it finishes or 120 s
// pass. A throw and a timeout both come back as nullopt, so callers test the optional before using
// it.
template <typename T>
std::optional<T> run(QCoro::Task<T> task) {
    std::optional<T> out;
    bool done = false;
    // The closure has a name because a coroutine lambda keeps its captures in the closure object,
    // which must still exist when the coroutine resumes.
    auto body = [&]() -> QCoro::Task<> {
        try {
            out = co_await std::move(task);
        } catch (...) {
        }
        // Reached after a throw too, so a failed task ends the wait at once instead of using up
        // the deadline.
        done = true;
    };
    auto runner = body();
    QDeadlineTimer deadline(120000);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    return out;
}

// Takes a copy, so sorting leaves the caller's run order alone. An even count averages the middle
// two: 4, 1, 3, 2 sorts to 1, 2, 3, 4 and gives 2.5. Empty gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double best(const std::vector<double> &v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

int tvScan(int argc, char **argv) {
    int runs = 5;
    for (int i = 0; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--runs"))
            runs = std::atoi(argv[++i]);
    QString why;
    auto pair = test::NetnsPair::create(&why);
    if (!pair) {
        std::fprintf(stderr, "namespace: %s\n", qPrintable(why));
        return 1;
    }
    // Points into `pair`, which is declared before the servers and so is destroyed after them.
    const test::ServerPlace there{.ns = &pair->b(), .address = pair->addressB()};
    test::SambaServer smb({.place = there});
    test::FtpServer ftp({.place = there});
    test::WebdavServer dav({.place = {.ns = &pair->b(), .address = pair->addressB(), .port = 5005}});
    test::DlnaServer dlna({.place = there});
    if (!smb.start() || !ftp.start() || !dav.start()) {
        std::fprintf(stderr, "servers: %s %s %s\n", qPrintable(smb.error()), qPrintable(ftp.error()),
                     qPrintable(dav.error()));
        return 1;
    }
    // The film is written and opened up before the server starts, so it is there from the first
    // look at the folder.
    test::writeTree(dlna.root(), {{"Film.mkv", "not really a film"}});
    // The capital X adds the search bit to folders without marking the film executable.
    QProcess::execute("chmod", {"-R", "a+rwX", dlna.root()});
    if (!dlna.start()) {
        std::fprintf(stderr, "minidlna: %s\n", qPrintable(dlna.error()));
        return 1;
    }
    // Entered once the servers are up on side b and before the service is made, so the look-ups
    // start from the other end of the link.
    test::NetnsScope in(pair->a());
    if (!in.ok())
        return 1;
    // A store of its own with nothing saved: every server found is new.
    MediaSourceService service;
    // Has to be in place before a screen is created. The adapter keeps a plain pointer to
    // `service`.
    replaceTvMediaBackendForTest(std::make_unique<TvMediaAdapter>(&service));

    QQuickWindow window;
    window.resize(1280, 720);
    window.show();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Loaded once, outside the timed part, so no run pays for compiling the page.
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/tv/media/TvServerScreen.qml")));
    if (component.isError()) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    // With the window as context the lambda runs on the window's thread, during processEvents, so
    // a plain int is enough even if frames are swapped on a render thread.
    int swaps = 0;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { ++swaps; });

    std::vector<double> screenMs, lanMs;
    int rows = 0;
    for (int r = 0; r < runs; ++r) {
        // The service's own look-up, alone.
        QElapsedTimer t;
        t.start();
        const std::optional<QList<MediaConnection>> found = run(service.discoverLan());
        lanMs.push_back(t.nsecsElapsed() / 1e6);
        // Fewer than four servers ends the bench, as the two times would not cover the same work.
        // The printed -1 means the look-up threw or timed out, unlike an empty list, which prints
        // 0.
        if (!found || found->size() < 4) {
            std::fprintf(stderr, "discoverLan found %lld\n", found ? (long long)found->size() : -1LL);
            return 1;
        }

        // A fresh screen each run: nothing found yet.
        auto *page = qobject_cast<QQuickItem *>(component.create());
        if (!page)
            return 1;
        page->setParentItem(window.contentItem());
        page->setSize(window.size());
        auto *model = page->property("model").value<TvServerScreenModel *>();
        if (!model)
            return 1;
        // Waits for a frame with the new page attached, so its first painting is not counted as
        // scan time.
        const int shown = swaps;
        while (swaps == shown)
            QCoreApplication::processEvents();
        t.restart();
        model->scan();
        QDeadlineTimer deadline(120000);
        // Both conditions must clear: four rows while the scan still runs is not the end, and a
        // scan that ends with three waits out the deadline and then fails the row check below.
        while ((model->scanning() || model->found().size() < 4) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // The rows are in the model now; the clock stops at the next swapped frame. The same
        // deadline covers this wait, so a window that stops drawing cannot hang the run.
        const int done = swaps;
        while (swaps == done && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        screenMs.push_back(t.nsecsElapsed() / 1e6);
        rows = int(model->found().size());
        delete page;
        // Handles events left over from the deleted page now, so they do not fall into the next
        // run's look-up time.
        QCoreApplication::processEvents();
        if (rows < 4) {
            std::fprintf(stderr, "the screen listed %d servers\n", rows);
            return 1;
        }
    }
    // Drops the adapter before `service`, a local it points to, goes away.
    replaceTvMediaBackendForTest(nullptr);
    std::printf("{\"bench\":\"tv-scan\",\"runs\":%d,\"rows\":%d,\"screenMs\":{\"best\":%.1f,\"median\":%.1f},"
                "\"discoverLanMs\":{\"best\":%.1f,\"median\":%.1f},\"screenAddsMs\":%.1f}\n",
                runs, rows, best(screenMs), median(screenMs), best(lanMs), median(lanMs),
                median(screenMs) - median(lanMs));
    return 0;
}

}  // namespace

VEXO_BENCH("tv-scan", tvScan);
