// vexo-bench tv-side-list [--runs N] [--live L] [--lists DIR]: the OK key on the TV player
// page playing a live channel, pressed through the window as a user presses it, to the first
// frame the window shows with the side list drawn and the playing channel's row focused. The
// catalog is a generated provider's (vexo-gen provider, L live streams, 100 000 unless told,
// no movies or series; or the list folder DIR) opened as an account, and the channel played is
// one near the end of its live list, its stream the provider fixture's clip sent at its pace.
// Run it under Xvfb. Per run: the page is opened on the channel, and with its overlay up (OK
// opens the list then; a first OK brings the overlay back once it has hidden) the timed OK; also
// the longest time the UI thread was held meanwhile and in the second after (a frame it could
// not draw). Prints best and median of N runs (5 by default) and the load average.
#include "bench_big_provider.h"
#include "bench_frames.h"
#include "bench_registry.h"
#include "bench_tv_page.h"

#include "fixtures/provider_fixture.h"
#include "player/media_fixture.h"
#include "player/mpv_engine.h"
#include "state/focus/tv_focus_engine.h"
#include "state/nav/navigator.h"
#include "state/theme/app_style.h"
#include "tv/player/tv_player_controller.h"
#include "tv/player/tv_player_open.h"
#include "tv/tv_live_page.h"

#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace vexo;
using bench::runsOf;
using bench::spin;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
double best(const std::vector<double> &v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

// The longest gap between the turns of a 1 ms timer: how long the UI thread was held.
struct Held {
    QTimer timer;
    QElapsedTimer clock;
    double last = -1, longest = 0;
    Held() {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] {
            const double now = double(clock.nsecsElapsed()) / 1e6;
            if (last >= 0)
                longest = std::max(longest, now - last);
            last = now;
        });
        clock.start();
        timer.start();
    }
    void reset() {
        last = double(clock.nsecsElapsed()) / 1e6;
        longest = 0;
    }
};

// A key pressed and let go on the window, as the platform delivers it.
void press(QQuickWindow &window, int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &up);
}

void waitEnginesGone() {
    spin([] { return MpvEngine::liveInstances() == 0; }, 10000);
}

int tvSideList(int argc, char **argv) {
    const int runs = runsOf(argc, argv);
    int count = 100000;
    QString lists;
    for (int i = 0; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--live"))
            count = std::max(10, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--lists"))
            lists = QString::fromLocal8Bit(argv[i + 1]);
    }
    QTemporaryDir data;
    qputenv("VEXO_DATA_DIR", data.path().toUtf8());
    MpvEngine::setGlobalOptions({{"ao", "null"}});
    installAppStyle();

    if (lists.isEmpty()) {
        lists = data.filePath(QStringLiteral("lists"));
        QProcess gen;
        gen.start(QCoreApplication::applicationDirPath() + QStringLiteral("/vexo-gen"),
                  {"provider", lists, "--live", QString::number(count), "--movies", "0", "--series", "0"});
        if (!gen.waitForFinished(600000) || gen.exitCode() != 0) {
            std::fprintf(stderr, "tv-side-list: vexo-gen could not write the provider\n");
            return 1;
        }
    }
    if (!bench::openBigProvider(lists)) {
        std::fprintf(stderr, "tv-side-list: the provider gave no catalog\n");
        return 1;
    }
    const CatalogPtr catalog = AppState::instance()->catalog();
    const std::vector<ChannelPtr> &channels = catalog->channels();
    if (channels.size() < 2) {
        std::fprintf(stderr, "tv-side-list: the provider has no live channels\n");
        return 1;
    }
    const ChannelPtr current = channels[channels.size() - std::min<size_t>(40, channels.size())];

    test::ProviderFixture provider;
    const QString clip = data.filePath(QStringLiteral("clip.ts"));
    if (!test::makeMedia(clip, 8, QStringLiteral("red"), QStringLiteral("1280x720"))) {
        std::fprintf(stderr, "tv-side-list: ffmpeg could not make the stream\n");
        return 1;
    }
    QFile f(clip);
    f.open(QIODevice::ReadOnly);
    provider.setLiveStream(QStringLiteral("1.ts"), f.readAll(), 8000);
    auto source = std::make_shared<test::OneLiveSource>(provider.baseUrl() + "/live/" + provider.username() + "/" +
                                                        provider.password() + "/1.ts");

    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QQuickWindow window;
    window.resize(1280, 720);
    window.show();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent hostComponent(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/nav/NavigatorHost.qml")));
    if (hostComponent.isError()) {
        std::fprintf(stderr, "tv-side-list: %s\n", qPrintable(hostComponent.errorString()));
        return 1;
    }
    spin([] { return false; }, 500);

    const QString want = "tvSide." + current->key;
    std::vector<double> openMs, heldOpen, heldAfter;
    Held held;
    for (int run = 0; run < runs; ++run) {
        TvPlayerScreen screen;
        screen.channels = {current};
        screen.channel = current;
        // A navigator, as the TV shell holds its pages: the list is a route above the player.
        auto *host = qobject_cast<QQuickItem *>(hostComponent.create());
        Navigator *nav = host ? host->property("navigator").value<Navigator *>() : nullptr;
        if (!nav) {
            std::fprintf(stderr, "tv-side-list: %s\n", qPrintable(hostComponent.errorString()));
            return 1;
        }
        host->setParentItem(window.contentItem());
        host->setSize(window.size());
        // As the app opens the player: its page pushed on the navigator.
        TvPlayerController *controller = tvPushPlayer(nav, screen, benchTvServices(source));
        if (!controller) {
            std::fprintf(stderr, "tv-side-list: the player page could not be made\n");
            return 1;
        }
        host->forceActiveFocus();
        if (!spin([&] { return controller->state().started; }, 20000)) {
            std::fprintf(stderr, "tv-side-list: the channel never played\n");
            return 1;
        }
        // OK opens the list while the overlay is up (the page shows it as it opens; once it has
        // hidden, a first OK brings it back).
        spin([] { return false; }, 500);
        if (!controller->overlayVisible()) {
            press(window, Qt::Key_Return);
            if (!spin([&] { return controller->overlayVisible(); }, 5000)) {
                std::fprintf(stderr, "tv-side-list: OK showed no overlay\n");
                return 1;
            }
        }

        QElapsedTimer t;
        held.reset();
        t.start();
        press(window, Qt::Key_Return);
        const qint64 shown = bench::frameAfter(window, t, [&] {
            QQuickItem *focused = TvFocusEngine::instance()->focusedTile(&window);
            return focused && focused->objectName() == want;
        });
        if (shown < 0) {
            std::fprintf(stderr, "tv-side-list: the playing channel's row never took the focus\n");
            return 1;
        }
        openMs.push_back(double(shown));
        heldOpen.push_back(held.longest);
        held.reset();
        spin([] { return false; }, 1000);
        heldAfter.push_back(held.longest);
        controller->dispose();
        delete host;
        waitEnginesGone();
        spin([] { return false; }, 200);
    }
    std::printf("{\"bench\":\"tv-side-list\",\"channels\":%zu,\"runs\":%d,"
                "\"okToListMs\":{\"best\":%.1f,\"median\":%.1f},"
                "\"longestHoldWhileOpeningMs\":{\"best\":%.1f,\"median\":%.1f},"
                "\"longestHoldAfterMs\":{\"best\":%.1f,\"median\":%.1f},\"load\":%.2f}\n",
                channels.size(), runs, best(openMs), median(openMs), best(heldOpen), median(heldOpen),
                best(heldAfter), median(heldAfter), bench::loadAverage());
    return 0;
}

}  // namespace

VEXO_BENCH("tv-side-list", tvSideList);

