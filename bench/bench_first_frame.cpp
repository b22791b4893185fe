// vexo-bench first-frame URL: milliseconds from DualPlayer::open to the first frame the engine
// draws (its software renderer, so it runs without a display).
// vexo-bench first-frame --screen URL: milliseconds from the channel pick (the player screen is
// made with a channel whose stream is URL) to the first frame the window shows; needs a display.
// vexo-bench first-frame --screen --zap: channel changes on the screen (bench_first_frame_zap.cpp).
// vexo-bench first-frame --network [--next]: the network player (bench_net_player.cpp).
// vexo-bench first-frame --tv URL: the TV player page (bench_tv_first_frame.cpp).
// vexo-bench first-frame --tv-server: OK on a server clip in the TV browser (bench_tv_server_play.cpp).
#include "bench_frames.h"
#include "bench_one_stream.h"
#include "bench_registry.h"

#include "player/dual_player.h"
#include "player/mpv_engine.h"
#include "state/app_state.h"
#include "ui/player/player_screen_model.h"
#include "state/theme/app_style.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <mutex>

int netFirstFrame(int argc, char **argv);
int tvFirstFrame(const QString &url, qint64 startMs);
int tvServerFirstFrame(int argc, char **argv);
int zapFirstFrame(int argc, char **argv);

// Milliseconds from DualPlayer::open to the first frame the engine draws; -1 without one in 20 s.
qint64 engineFirstFrameMs(const QString &url) {
    vexo::MpvEngine::setGlobalOptions({{"ao", "null"}});
    QElapsedTimer clock;
    qint64 firstFrameMs = -1;
    {
        vexo::DualPlayer player(true);
        clock.start();
        auto task = player.open(url);
        QDeadlineTimer deadline(20000);
        while (firstFrameMs < 0 && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            vexo::VideoOutput *output = player.activeFirstFrame();
            if (output && output->hasFirstFrame())
                firstFrameMs = clock.elapsed();
        }
        player.dispose();
    }
    QDeadlineTimer gone(10000);
    while (vexo::MpvEngine::liveInstances() > 0 && !gone.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return firstFrameMs;
}

namespace {

bool waitEnginesGone() {
    QDeadlineTimer gone(10000);
    while (vexo::MpvEngine::liveInstances() > 0 && !gone.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return vexo::MpvEngine::liveInstances() == 0;
}

int engineOnly(const QString &url) {
    const qint64 firstFrameMs = engineFirstFrameMs(url);
    if (firstFrameMs < 0) {
        std::fprintf(stderr, "first-frame: no frame within 20 s\n");
        return 1;
    }
    std::printf("{\"kind\":\"first-frame\",\"ms\":%lld}\n", static_cast<long long>(firstFrameMs));
    return 0;
}

int onScreen(const QString &url) {
    using namespace vexo;
    QTemporaryDir data;
    qputenv("VEXO_DATA_DIR", data.path().toUtf8());
    MpvEngine::setGlobalOptions({{"ao", "null"}});
    installAppStyle();
    AppState *state = AppState::instance();
    state->sourceFactory = [url](const Profile &) { return std::make_shared<bench::OneStreamSource>(url); };
    QCoro::waitFor(state->init());
    QFuture<void> opened = state->openProfile(Profile("bench", "Bench", "http://127.0.0.1:1", "u", "p", ProfileKind::xtream));
    QDeadlineTimer ready(10000);
    while (!opened.isFinished() && !ready.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    const PageRoute route = bench::oneChannelRoute();

    QQuickWindow window;
    window.resize(1280, 720);
    // The app's window has long been on screen when a channel is picked: its first frame
    // (the graphics set up, the UI thread held until it is shown) is not the player's.
    bool exposed = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { exposed = true; }, Qt::QueuedConnection);
    window.show();
    QDeadlineTimer shown(10000);
    while (!exposed && !shown.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QQmlEngine engine;
    // Qt 6.4 does not look for the app's modules under the resource prefix by itself.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/player/PlayerScreen.qml")));
    if (!component.isReady()) {
        std::fprintf(stderr, "first-frame --screen: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    // As the shell pushes it: the page registry gives the properties (and starts the engine).
    const std::optional<QmlPage> asked = PageRoutes::instance().qmlPage(route);
    if (!asked) {
        std::fprintf(stderr, "first-frame --screen: no player page\n");
        return 1;
    }
    QObject *made = component.createWithInitialProperties(asked->properties);
    auto *page = qobject_cast<QQuickItem *>(made);
    if (!page) {
        std::fprintf(stderr, "first-frame --screen: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    // Where the time goes: the page made, an engine made, its first picture, the frame shown.
    const qint64 createdMs = clock.elapsed();
    page->setParentItem(window.contentItem());
    page->setSize(window.size());
    auto *model = page->property("model").value<PlayerScreenModel *>();
    qint64 shownMs = -1, engineMs = -1, pictureMs = -1;
    bool armed = false;
    // Beside it, the swap of the first frame whose pixels show the picture: a point of the
    // test card left of the spinner, read on the render thread as each frame is drawn.
    std::atomic<qint64> litMs{-1};
    std::atomic<bool> drawnLit{false};
    const QMetaObject::Connection reading = QObject::connect(&window, &QQuickWindow::afterRendering, &window, [&] {
        if (litMs.load() >= 0)
            return;
        if (const std::optional<QColor> c = bench::drawnPixel(window, 0.3, 0.6))
            drawnLit = qGray(c->rgb()) > 40;
    }, Qt::DirectConnection);
    const QMetaObject::Connection stamping = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        if (drawnLit.load() && litMs.load() < 0)
            litMs = clock.elapsed();
    }, Qt::DirectConnection);
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        if (armed && shownMs < 0)
            shownMs = clock.elapsed();
    });
    QDeadlineTimer deadline(20000);
    while ((shownMs < 0 || litMs.load() < 0) && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        if (engineMs < 0 && MpvEngine::liveInstances() > 0)
            engineMs = clock.elapsed();
        // The frame after the first picture reached the video item is the first one shown.
        if (!armed && model && model->started()) {
            armed = true;
            pictureMs = clock.elapsed();
            window.update();
        }
    }
    QObject::disconnect(reading);
    QObject::disconnect(stamping);
    delete page;
    waitEnginesGone();
    if (shownMs < 0) {
        std::fprintf(stderr, "first-frame --screen: no frame within 20 s\n");
        return 1;
    }
    std::printf("{\"kind\":\"first-frame-screen\",\"ms\":%lld,\"pageMs\":%lld,\"engineMs\":%lld,\"pictureMs\":%lld,"
                "\"litMs\":%lld}\n",
                static_cast<long long>(shownMs), static_cast<long long>(createdMs), static_cast<long long>(engineMs),
                static_cast<long long>(pictureMs), static_cast<long long>(litMs.load()));
    return 0;
}

int firstFrame(int argc, char **argv) {
    if (argc >= 1 && std::strcmp(argv[0], "--network") == 0)
        return netFirstFrame(argc - 1, argv + 1);
    if (argc >= 1 && std::strcmp(argv[0], "--tv-server") == 0)
        return tvServerFirstFrame(argc - 1, argv + 1);
    if (argc >= 4 && std::strcmp(argv[0], "--tv") == 0 && std::strcmp(argv[1], "--start") == 0)
        return tvFirstFrame(QString::fromLocal8Bit(argv[3]), std::max(1LL, std::atoll(argv[2])));
    if (argc >= 2 && std::strcmp(argv[0], "--tv") == 0)
        return tvFirstFrame(QString::fromLocal8Bit(argv[1]), 0);
    const bool screen = argc >= 1 && std::strcmp(argv[0], "--screen") == 0;
    if (screen && argc >= 2 && std::strcmp(argv[1], "--zap") == 0)
        return zapFirstFrame(argc - 2, argv + 2);
    if (argc < (screen ? 2 : 1)) {
        std::fprintf(stderr, "usage: vexo-bench first-frame [--screen | --tv [--start MS]] URL | --screen --zap [--zaps N] | --network [--next] [--runs N] | --tv-server [--runs N]\n");
        return 2;
    }
    const QString url = QString::fromLocal8Bit(argv[screen ? 1 : 0]);
    return screen ? onScreen(url) : engineOnly(url);
}

}  // namespace

VEXO_BENCH("first-frame", firstFrame);
