// tv-browser [--runs N] [--entries N]: the TV folder browser (the Home Media screen in a window of
// 1280 × 720) over a backend of its own whose top folder holds N entries (5000 unless told),
// folders and videos mixed. Run it under Xvfb. Per run:
//  - from the listing's answer (the backend returning it) to the first drawn frame that shows the
//    grid, in ms;
//  - Back out of the last folder of the listing: frames from the parent's listing answer (and
//    from Back) to the frame on which the focus sits on that folder's tile, and the ms until then;
//  - the tiles built once the first frame shows (the visible ones and half a screen ahead).
// The first-frame time is also given as the UI thread's CPU time, which the machine's load does
// not stretch. Best and median of N runs (7 unless told) as one JSON line, with the load average.
#include "bench_registry.h"

#include "data/stores/settings_store.h"
#include "features/media/tv_media_backend.h"
#include "state/app_state.h"
#include "state/focus/tv_focus_engine.h"
#include "tv/media/tv_server_screen.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace vexo;

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

struct Figures {
    double best = 0, median = 0;
};

Figures figures(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? Figures{} : Figures{v.front(), v[v.size() / 2]};
}

int intArg(int argc, char **argv, const char *name, int fallback) {
    for (int i = 0; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::max(1, std::atoi(argv[i + 1]));
    return fallback;
}

QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2) : QString();
}

template <typename F>
bool spinUntil(F done, int ms = 60000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return done();
}

// Answers listings from memory; the moment each answer leaves is kept.
class MemoryBackend : public TvMediaBackend {
public:
    QList<TvServerEntry> top;
    QElapsedTimer answered;
    double answeredCpu = 0;

    QList<TvServerConnection> connections() const override { return {}; }
    QCoro::Task<> loadConnections() override { co_return; }
    QCoro::Task<QList<TvServerEntry>> list(TvServerConnection, std::optional<QString> folder) override {
        // A real server answers later than the call: let the screen draw its busy view first.
        co_await QCoro::sleepFor(std::chrono::milliseconds(30));
        QList<TvServerEntry> out;
        if (!folder)
            out = top;
        else
            out << TvServerEntry{*folder + QStringLiteral("/clip.mkv"), QStringLiteral("clip.mkv")};
        answered.start();
        answeredCpu = threadCpuMs();
        co_return out;
    }
    QCoro::Task<std::optional<QString>> resolveUrl(TvServerConnection, TvServerEntry) override { co_return std::nullopt; }
    QCoro::Task<QList<TvServerEntry>> listSubtitles(TvServerConnection, std::optional<QString>) override { co_return {}; }
    QCoro::Task<QList<TvSubtitleFile>> subtitlesFor(TvServerConnection, std::optional<QString>, QString,
                                                    QStringList) override {
        co_return {};
    }
    QCoro::Task<std::optional<TvSubtitleFile>> readSubtitle(TvServerConnection, TvServerEntry) override {
        co_return std::nullopt;
    }
    QCoro::Task<QList<TvServerConnection>> sameDeviceAs(TvServerConnection) override { co_return {}; }
    QCoro::Task<bool> openSession(TvServerConnection) override { co_return false; }
    QCoro::Task<QString> moveEntry(TvServerConnection, TvServerEntry e, std::optional<QString>) override {
        co_return e.id;
    }
    QCoro::Task<> deleteEntry(TvServerConnection, TvServerEntry) override { co_return; }
    QCoro::Task<QList<TvDiscoveredServer>> discover(qint64) override { co_return {}; }
    QCoro::Task<TvServerConnection> addDiscovered(TvDiscoveredServer) override { throw TvStateError("no"); }
    QCoro::Task<TvSignInResult> addDiscoveredSignIn(TvDiscoveredServer, std::optional<QString>,
                                                    std::optional<QString>, std::optional<QString>) override {
        co_return TvSignInResult{};
    }
    QCoro::Task<TvServerConnection> addDiscoveredWith(TvDiscoveredServer, TvServerReach,
                                                      std::optional<TvOutsideLogin>) override {
        throw TvStateError("no");
    }
    QCoro::Task<TvServerConnection> addManual(TvManualServer) override { throw TvStateError("no"); }
    QCoro::Task<TvServerConnection> update(TvServerConnection c, TvManualServer) override { co_return c; }
    QCoro::Task<TvServerConnection> setReach(TvServerConnection c, TvServerReach, std::optional<TvOutsideLogin>) override {
        co_return c;
    }
    QCoro::Task<TvOutsideCheck> checkOutside(TvOutsideLogin) override { co_return TvOutsideCheck::ok; }
    QCoro::Task<std::optional<TvOutsideOffer>> findOutside(QString, Cancelled, bool) override { co_return std::nullopt; }
};

QQuickItem *findShown(QQuickItem *item, const QString &name) {
    if (item->objectName() == name && item->isVisible())
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *hit = findShown(child, name))
            return hit;
    return nullptr;
}

int tvBrowser(int argc, char **argv) {
    const int runs = intArg(argc, argv, "--runs", 7);
    const int count = intArg(argc, argv, "--entries", 5000);
    QTemporaryDir data;
    qputenv("VEXO_DATA_DIR", data.path().toUtf8());
    AppState *app = AppState::instance();
    bool ready = false;
    [](bool *r) -> QCoro::Task<> {
        co_await AppState::instance()->init();
        *r = true;
    }(&ready);
    if (!spinUntil([&] { return ready; }) || !app->hasSettings()) {
        std::fprintf(stderr, "tv-browser: no settings\n");
        return 1;
    }
    app->settings().setHomeMediaGrid(true);

    auto owned = std::make_unique<MemoryBackend>();
    MemoryBackend *backend = owned.get();
    // A film shelf: a tenth folders, the rest videos with sizes and durations.
    for (int i = 0; i < count; ++i) {
        TvServerEntry e;
        e.id = QStringLiteral("e%1").arg(i, 5, 10, QLatin1Char('0'));
        e.isFolder = i % 10 == 0;
        e.name = e.isFolder ? QStringLiteral("Collection %1").arg(i) : QStringLiteral("Film %1 (19%2).mkv").arg(i).arg(50 + i % 50);
        if (!e.isFolder) {
            e.size = qint64(700 + i % 3000) * 1048576;
            e.durationMs = qint64(5400000 + (i % 90) * 60000);
        }
        backend->top << e;
    }
    // The last folder in the listing's order (folders first): its id.
    std::vector<double> sortCpu;
    QList<TvServerEntry> sorted;
    for (int i = 0; i < 5; ++i) {
        const double c = threadCpuMs();
        sorted = sortTvEntries(backend->top);
        sortCpu.push_back(threadCpuMs() - c);
    }
    int lastFolder = 0;
    for (int i = 0; i < sorted.size(); ++i)
        if (sorted[i].isFolder)
            lastFolder = i;
    replaceTvMediaBackendForTest(std::move(owned));

    QQuickWindow window;
    window.resize(1280, 720);
    window.show();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/tv/media/TvServerScreen.qml")));
    if (component.isError()) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    int swaps = 0;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { ++swaps; }, Qt::DirectConnection);
    TvServerConnection server;
    server.id = QStringLiteral("bench");
    server.name = QStringLiteral("Bench");
    server.kind = TvServerKind::smb;
    server.host = QStringLiteral("127.0.0.1");

    std::vector<double> steps, firstFrame, firstCpu, backMs, backFrames, backKeyFrames;
    int built = 0;
    for (int run = 0; run < runs; ++run) {
        auto *page = qobject_cast<QQuickItem *>(component.create());
        if (!page)
            return 1;
        page->setParentItem(window.contentItem());
        page->setSize(window.size());
        auto *screen = page->property("model").value<TvServerScreenModel *>();
        if (!screen)
            return 1;
        spinUntil([&] { return screen->backend() != nullptr; });
        TvMediaBrowser *browser = screen->browser();
        QCoro::Task<> opening = screen->openNow(server);
        if (!spinUntil([&] { return browser->phase() == QStringLiteral("list"); }))
            return 1;
        const double answerToModel = double(backend->answered.nsecsElapsed()) / 1e6;
        (void)answerToModel;
        // The first frame with the grid drawn.
        const int before = swaps;
        window.update();
        if (!spinUntil([&] { return swaps > before && findShown(page, QStringLiteral("tvMediaGrid")); }))
            return 1;
        firstFrame.push_back(double(backend->answered.nsecsElapsed()) / 1e6);
        firstCpu.push_back(threadCpuMs() - backend->answeredCpu);
        QQuickItem *grid = findShown(page, QStringLiteral("tvMediaGrid"));
        auto *content = grid->property("contentItem").value<QQuickItem *>();
        built = int(content->childItems().size());

        // Into the last folder, then Back: frames until the focus sits on its tile.
        const QString target = QStringLiteral("tvMediaEntry-") + sorted[lastFolder].id;
        QCoro::Task<> entering = browser->enterFolder(sorted[lastFolder]);
        if (!spinUntil([&] { return browser->phase() == QStringLiteral("list") && findShown(page, QStringLiteral("tvMediaGrid")); }))
            return 1;
        spinUntil([] { return false; }, 100);
        QElapsedTimer t;
        t.start();
        screen->up();
        const int atKey = swaps;
        const auto focusedOnTarget = [&] {
            QQuickItem *f = TvFocusEngine::instance()->focusedTile(&window);
            return f && f->objectName() == target;
        };
        // From the listing's answer: the frames until the focus is placed.
        if (!spinUntil([&] { return browser->phase() == QStringLiteral("list"); }))
            return 1;
        const int atAnswer = swaps;
        if (!spinUntil(focusedOnTarget))
            return 1;
        const int drawn = swaps;
        window.update();
        spinUntil([&] { return swaps > drawn; }, 2000);
        backMs.push_back(double(t.nsecsElapsed()) / 1e6);
        backFrames.push_back(double(drawn - atAnswer));
        backKeyFrames.push_back(double(drawn - atKey));
        steps.push_back(findShown(page, QStringLiteral("tvServerBrowser"))->property("revealSteps").toDouble());
        delete page;
        QCoreApplication::processEvents();
    }
    const Figures f = figures(firstFrame), fc = figures(firstCpu), b = figures(backMs), bf = figures(backFrames),
                  bk = figures(backKeyFrames), st = figures(steps);
    std::printf("{\"bench\":\"tv-browser\",\"entries\":%d,\"runs\":%d,\"answer_to_first_frame_ms\":{\"best\":%.2f,"
                "\"median\":%.2f},\"answer_to_first_frame_ui_cpu_ms\":{\"best\":%.2f,\"median\":%.2f},"
                "\"back_to_focus_ms\":{\"best\":%.2f,\"median\":%.2f},"
                "\"back_frames_after_answer\":{\"best\":%.0f,\"median\":%.0f},"
                "\"back_frames_after_key\":{\"best\":%.0f,\"median\":%.0f},\"reveal_steps\":{\"best\":%.0f,\"median\":%.0f},\"sort_ui_cpu_ms\":{\"best\":%.2f,\"median\":%.2f},\"items_built\":%d,\"load\":\"%s\"}\n",
                count, runs, f.best, f.median, fc.best, fc.median, b.best, b.median, bf.best, bf.median, bk.best,
                bk.median, st.best, st.median, figures(sortCpu).best, figures(sortCpu).median, built, qPrintable(loadAverage()));
    return 0;
}

}  // namespace

VEXO_BENCH("tv-browser", tvBrowser);
