// vexo-bench first-frame --tv-server [--runs N]: OK on a clip of a real Samba server (through the
// loopback relay) and of a real lighttpd WebDAV server with a sign-in, in the TV folder browser,
// to the first frame the window shows in the TV player; next to the engine alone on the same
// address and the mpv command-line player on the WebDAV address. Needs a display. Prints one
// JSON line with best and median of each, and where the screen's time goes: OK to the player
// page asked for (address and resume point) and the page's making, both on the UI thread that
// also serves the loopback relay.
#include "bench_registry.h"

#include "features/media/media_source_service.h"
#include "features/media/media_source_store.h"
#include "features/media/tv_media_adapter.h"
#include "platform/host_link.h"
#include "player/engine_player.h"
#include "player/media_fixture.h"
#include "player/mpv_engine.h"
#include "player/tv_video.h"
#include "plugins/secure_storage_plugin.h"
#include "state/app_state.h"
#include "state/theme/app_style.h"
#include "support/private_keyring.h"
#include "support/server_harness.h"
#include "tv/media/tv_media_browser.h"
#include "tv/media/tv_server_play.h"
#include "tv/player/tv_player_controller.h"

#include <vexo/abi/method_channel.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

// Both are defined outside the anonymous namespace, so they are declared here, ahead of it. A
// negative result means no frame came and is left out of the figures.
qint64 engineFirstFrameMs(const QString &url);
qint64 mpvFirstFrame(const QString &url);

namespace {

using namespace vexo;

// Turns the event loop until `done` holds or `ms` pass. The condition is asked once more at the
// end, so one that came true in the last pass still counts, and a condition with side effects must
// bear that extra call.
bool spin(const std::function<bool()> &done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    return done();
}

// Gives the task's value, or nullopt if it threw or ran out of time. When T is itself an optional
// the result is nested: the outer level says the task finished, the inner one what it answered.
template <typename T>
std::optional<T> run(QCoro::Task<T> task, int ms = 20000) {
    std::optional<T> out;
    bool done = false;
    // Named so that the captures outlive each suspension; a temporary closure would be gone when
    // the coroutine resumes.
    auto runner = [&]() -> QCoro::Task<> {
        try {
            out = co_await std::move(task);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "failed: %s\n", e.what());
        }
        done = true;
    };
    auto t = runner();
    spin([&] { return done; }, ms);
    return out;
}

// For tasks without a value: true means finished in time. Nothing is caught here, so a throw
// leaves `done` unset and the caller gets false after the full wait.
bool runVoid(QCoro::Task<> task, int ms = 20000) {
    bool done = false;
    auto runner = [&]() -> QCoro::Task<> {
        co_await std::move(task);
        done = true;
    };
    auto t = runner();
    return spin([&] { return done; }, ms);
}

// -1 stands for no samples and is printed as such.
struct Figures {
    qint64 best = -1, median = -1;
};
// An even count takes the upper of the middle two, not their average: 10, 20, 30, 40 gives index
// 2, so 30.
Figures figures(std::vector<qint64> v) {
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2]};
}

// A zero, negative or unreadable count becomes 1, so the loops below run at least once. A trailing
// --runs with no value is ignored and leaves 5.
int runsOf(int argc, char **argv) {
    for (int i = 0; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--runs"))
            return std::max(1, atoi(argv[i + 1]));
    return 5;
}

// The TV player page the browser's play step opens, in the bench's window.
struct Stage {
    QQuickWindow window;
    QQmlEngine engine;
    // Declared after the engine it is made with, so it is destroyed first.
    std::unique_ptr<QQmlComponent> component;
    // Clears itself when the page is deleted, so close() also works when open() made no page.
    QPointer<QQuickItem> page;
    // The controller is a child of the page and goes with it, which empties this pointer too.
    QPointer<TvPlayerController> controller;

    // Called once before the runs: the page is compiled here, so the timed part only creates it.
    // False means the page did not load or the window was not exposed within 10 s.
    bool prepare() {
        window.resize(1280, 720);
        window.show();
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        component = std::make_unique<QQmlComponent>(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/tv/player/TvPlayerScreen.qml")));
        if (!component->isReady()) {
            std::fprintf(stderr, "TvPlayerScreen: %s\n", qPrintable(component->errorString()));
            return false;
        }
        return spin([&] { return window.isExposed(); }, 10000);
    }
    // Makes the controller first, since the page needs it as an initial property, then hands it to
    // the page. If no page can be made, both pointers stay empty and firstShown() times out with
    // -1.
    void open(TvPlayerScreen screen) {
        TvPlayerServices services = TvPlayerServices::standard();
        services.settings = [] { return nullptr; };
        services.user = [] { return nullptr; };
        services.account = [] { return std::nullopt; };
        services.makeVideo = [] { return std::make_shared<MediaKitVideo>(); };
        services.platformTag = QStringLiteral("android-tv");
        auto *c = new TvPlayerController(std::move(screen), services);
        auto *item = qobject_cast<QQuickItem *>(
            component->createWithInitialProperties({{QStringLiteral("controller"), QVariant::fromValue<QObject *>(c)}}));
        if (!item) {
            delete c;
            return;
        }
        // From here deleting the page deletes the controller; before this point it must be deleted
        // by hand, as in the branch above.
        c->setParent(item);
        item->setParentItem(window.contentItem());
        item->setSize(window.size());
        // Started only once the page is in the window and has its size.
        c->create();
        page = item;
        controller = c;
    }
    void close() {
        // Must come before the delete, which takes the controller with the page.
        if (controller)
            controller->dispose();
        delete page;
        // Waits for the engine to be gone, so its shutdown does not run into the next measurement.
        spin([] { return MpvEngine::liveInstances() == 0; }, 10000);
    }
    // Milliseconds on `clock` to the first window frame after the page's video has a picture.
    qint64 firstShown(QElapsedTimer &clock) {
        qint64 shown = -1;
        // Two steps: the video output reports a picture, which arms the handler, and the next
        // frame the window swaps stops the clock. A frame swapped before the picture is ignored.
        bool armed = false;
        QMetaObject::Connection c = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
            if (armed && shown < 0)
                shown = clock.elapsed();
        });
        spin([&] {
            // The controller can still be null here: the play step may open the page only while
            // this loop turns events.
            auto *out = controller ? qobject_cast<VideoOutput *>(controller->output()) : nullptr;
            if (!armed && out && out->hasFirstFrame()) {
                armed = true;
                // Asks for another frame, so there is a swap to count even if nothing else in the
                // window changes.
                window.update();
            }
            return shown >= 0;
        }, 20000);
        // The handler refers to locals of this call, so it must be gone before they are.
        QObject::disconnect(c);
        return shown;
    }
};

// One saved server in the browser, opened at its top folder, with the clip's entry.
struct Opened {
    TvServerConnection server;
    TvServerEntry clip;
};

// Opens the saved server with this id and picks the clip out of the listing. Gives nullopt if the
// id is unknown, the folder did not open in time or the clip is not listed. The result holds
// copies, so it does not depend on the browser's list.
std::optional<Opened> openServer(TvMediaAdapter &adapter, TvMediaBrowser &browser, const QString &id) {
    for (const TvServerConnection &c : adapter.connections())
        if (c.id == id) {
            if (!runVoid(browser.open(c)))
                return std::nullopt;
            for (const TvServerEntry &e : browser.shownEntries())
                if (e.name == QStringLiteral("clip.mp4"))
                    return Opened{c, e};
        }
    return std::nullopt;
}

}  // namespace

// Sets up the servers and the saved connections, then for each server and run times the screen,
// the address step and the engine alone, one after the other. Returns 0 only if both servers had
// at least one shown frame.
int tvServerFirstFrame(int argc, char **argv) {
    using namespace vexo;
    const int runs = runsOf(argc, argv);
    QTemporaryDir data;
    // Set before the app state is initialised, so the bench works in a folder that is removed at
    // the end.
    qputenv("VEXO_DATA_DIR", data.path().toUtf8());
    // The null audio output lets the clips play without a sound device.
    MpvEngine::setGlobalOptions({{"ao", "null"}});
    installAppStyle();
    QCoro::waitFor(AppState::instance()->init());

    QString why;
    test::PrivateKeyring keyring;
    if (!keyring.start(&why)) {
        std::fprintf(stderr, "keyring: %s\n", qPrintable(why));
        return 1;
    }
    keyring.useInThisProcess();
    abi::Messenger messenger;
    host::SecureStoragePlugin plugin(QStringLiteral("vexo-bench-tv-server-play"));
    // Served on the messenger before HostLink gets it, so the first storage call already has a
    // handler.
    plugin.serve(&messenger);
    HostLink::attachMessenger(&messenger);

    QTemporaryDir made;
    if (!test::makeMedia(made.filePath("clip.mp4"), 60, {}, QStringLiteral("1280x720"))) {
        std::fprintf(stderr, "ffmpeg could not make the clip\n");
        return 1;
    }
    test::SambaServer smb;
    test::WebdavServer dav({.user = QStringLiteral("vexo"), .password = QStringLiteral("dav-pass")});
    if (!smb.start() || !dav.start()) {
        std::fprintf(stderr, "servers: %s %s\n", qPrintable(smb.error()), qPrintable(dav.error()));
        return 1;
    }
    // Both servers get the same clip, so their figures differ by the path to it and not by the
    // film.
    for (const QString &root : {smb.root(), dav.root()}) {
        QFile::copy(made.filePath("clip.mp4"), root + "/clip.mp4");
        // Sets mode 0604: the added read bit for others lets a server running under another
        // account read the file.
        QFile::setPermissions(root + "/clip.mp4", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    }

    MediaSourceService service;
    if (!runVoid(service.store()->load()))
        return 1;
    MediaConnection::Fields s;
    s.id = MediaConnection::newId();
    s.name = QStringLiteral("NAS");
    s.type = MediaSourceType::smb;
    s.host = smb.host();
    s.port = smb.port();
    s.share = QStringLiteral("media");
    s.username = smb.options().user;
    MediaConnection::Fields d;
    d.id = MediaConnection::newId();
    d.name = QStringLiteral("Disk");
    d.type = MediaSourceType::webdav;
    d.host = dav.host();
    d.port = dav.port();
    d.username = QStringLiteral("vexo");
    // The password is passed beside the record and is not one of its fields.
    const auto savedSmb = run(service.store()->upsert(MediaConnection(std::move(s)), smb.options().password));
    const auto savedDav = run(service.store()->upsert(MediaConnection(std::move(d)), QStringLiteral("dav-pass")));
    if (!savedSmb || !savedDav) {
        std::fprintf(stderr, "the servers could not be saved\n");
        return 1;
    }
    TvMediaAdapter adapter(&service);
    // Comes after both saves, since openServer() looks the ids up in the list loaded here.
    runVoid(adapter.loadConnections());

    Stage stage;
    if (!stage.prepare())
        return 1;
    TvMediaBrowser browser;
    TvMediaBrowser::Host host;
    host.backend = [&adapter] { return &adapter; };
    host.shown = [] { return true; };
    browser.setHost(host);
    TvServerPlaySteps steps;
    steps.backend = [&adapter] { return &adapter; };
    steps.shown = [] { return true; };
    steps.note = [](QString text) { std::fprintf(stderr, "note: %s\n", qPrintable(text)); };
    // No resume point, so each run starts the clip at its beginning, whatever an earlier run
    // played.
    steps.resumeAt = [](const QString &) { return std::optional<qint64>(); };
    // Where the screen's time goes: OK to the player page asked for (the address and the
    // resume point), and the page made.
    QElapsedTimer *runClock = nullptr;
    qint64 askedMs = -1, madeMs = -1;
    // Called by the play step when it wants the player. Nothing is awaited inside, so the page is
    // made in one go on this thread, and the two readings enclose just that work.
    steps.openPlayer = [&](TvServerPlayer page) -> QCoro::Task<> {
        askedMs = runClock ? runClock->elapsed() : -1;
        stage.open(page.screen());
        madeMs = runClock ? runClock->elapsed() : -1;
        co_return;
    };

    // One server's samples in ms. The lists can differ in length, because a measurement that gave
    // no result is skipped.
    struct Row {
        const char *name;
        QString id;
        std::vector<qint64> screen, engine, mpv, resolve, toPage, pageMade;
        // Address resolved once before the runs: what mpv plays, and the engine's fallback when a
        // fresh one is not to be had.
        QString url;
    };
    // The order matters: the mpv figures are read from rows[1], the WebDAV row.
    std::vector<Row> rows{{"smb", savedSmb->id(), {}, {}, {}, {}, {}, {}, {}},
                          {"webdav", savedDav->id(), {}, {}, {}, {}, {}, {}, {}}};
    const bool haveMpv = !QStandardPaths::findExecutable(QStringLiteral("mpv")).isEmpty();
    for (Row &row : rows) {
        // Opened once per server and outside the clock, so listing the folder is not part of any
        // figure.
        const std::optional<Opened> opened = openServer(adapter, browser, row.id);
        if (!opened) {
            std::fprintf(stderr, "%s: the clip was not listed\n", row.name);
            return 1;
        }
        // Either level being empty, an unfinished call or no address, leaves the URL empty.
        const std::optional<std::optional<QString>> url = run(adapter.resolveUrl(opened->server, opened->clip));
        row.url = url && *url ? **url : QString();
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer clock;
            clock.start();
            // Points at a local of this pass, so it is set back to null before the pass ends.
            runClock = &clock;
            // Cleared so that a run which never reaches the player does not record the previous
            // run's times.
            askedMs = madeMs = -1;
            TvServerPlay play(&browser, steps);
            // The task is kept in a variable while firstShown() turns the event loop that carries
            // it on.
            QCoro::Task<> t = play.play(opened->clip);
            const qint64 ms = stage.firstShown(clock);
            stage.close();
            runClock = nullptr;
            if (ms >= 0)
                row.screen.push_back(ms);
            if (askedMs >= 0 && madeMs >= 0) {
                row.toPage.push_back(askedMs);
                // Only the page's making: asked at 40 ms and made at 65 ms records 40 and 25.
                row.pageMade.push_back(madeMs - askedMs);
            }
            // The address step alone (the keyring's password and the relay's opening); the
            // engine alone then plays that new address, as fresh as the screen's.
            QElapsedTimer r;
            r.start();
            const std::optional<std::optional<QString>> fresh = run(adapter.resolveUrl(opened->server, opened->clip));
            // A call that finished counts as a sample even if it gave no address.
            if (fresh)
                row.resolve.push_back(r.elapsed());
            const QString engineUrl = fresh && *fresh ? **fresh : row.url;
            if (!engineUrl.isEmpty()) {
                const qint64 e = engineFirstFrameMs(engineUrl);
                if (e >= 0)
                    row.engine.push_back(e);
            }
            // Only the WebDAV row is compared with mpv, and on the address resolved before the
            // runs.
            if (haveMpv && std::strcmp(row.name, "webdav") == 0 && !row.url.isEmpty()) {
                const qint64 m = mpvFirstFrame(row.url);
                if (m >= 0)
                    row.mpv.push_back(m);
            }
        }
        browser.close();
    }
    // The saved servers are removed while the storage plugin can still be reached; the link is
    // detached before the messenger, a local, goes away.
    runVoid(service.store()->remove(savedSmb->id()));
    runVoid(service.store()->remove(savedDav->id()));
    HostLink::detach();

    std::string out = "{\"bench\":\"first-frame-tv-server\",\"runs\":" + std::to_string(runs);
    // Appends one figure to the open JSON object, hence the leading comma. The count `n` shows how
    // many runs gave a sample.
    const auto add = [&out](const std::string &key, const std::vector<qint64> &v) {
        const Figures f = figures(v);
        out += ",\"" + key + "\":{\"best\":" + std::to_string(f.best) + ",\"median\":" + std::to_string(f.median) +
               ",\"n\":" + std::to_string(v.size()) + "}";
    };
    bool ok = true;
    for (const Row &row : rows) {
        add(std::string(row.name) + "OkToShownMs", row.screen);
        add(std::string(row.name) + "EngineAloneMs", row.engine);
        add(std::string(row.name) + "ResolveMs", row.resolve);
        add(std::string(row.name) + "OkToPageAskedMs", row.toPage);
        add(std::string(row.name) + "PageMadeMs", row.pageMade);
        const Figures a = figures(row.screen), b = figures(row.engine);
        // Difference of the two medians, not the median of per-run differences: 480 and 400 give
        // 80.
        out += ",\"" + std::string(row.name) + "AddedMedianMs\":" + std::to_string(a.median - b.median);
        // Only the screen's samples decide the exit code; a missing engine or mpv figure does not
        // fail the bench.
        ok = ok && !row.screen.empty();
    }
    if (haveMpv)
        add("mpvWebdavMs", rows[1].mpv);
    out += haveMpv ? "}" : ",\"mpv\":\"not installed\"}";
    std::printf("%s\n", out.c_str());
    return ok ? 0 : 1;
}
