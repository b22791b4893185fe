// vexo-bench tv-zap [--runs N] [--size WxH]: live channel changes measured to the picture on
// screen, over the provider fixture's live streams (a red and a blue channel sent at their
// playing pace without end), five runs each by default, best and median in milliseconds:
// - "tv-zap": channel up on the TV player page to the first frame of the new channel the
//   window shows;
// - "tv-quality": a quality switch on the TV page (a channel whose two qualities are the two
//   streams; the new one opens alongside) to the first frame of the new picture shown;
// - "desktop-zap": the desktop player screen's zap key (down) on the same two streams;
// - "mpv": the mpv program's start to its first frame (vo=null) on the same stream, as
//   bench/first_frame.sh takes it.
// Needs a display (xvfb-run) and ffmpeg.
#include "bench_frames.h"
#include "bench_registry.h"

#include "bench_tv_page.h"
#include "data/iptv_source.h"
#include "fixtures/provider_fixture.h"
#include "player/media_fixture.h"
#include "player/mpv_engine.h"
#include "player/tv_video.h"
#include "state/app_state.h"
#include "state/theme/app_style.h"
#include "tv/player/tv_player_controller.h"
#include "tv/player/tv_player_live.h"
#include "tv/tv_live_page.h"
#include "ui/player/player_screen_model.h"
#include "ui/shell/page_routes.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace vexo;

constexpr int kClipSeconds = 8;

bool isRed(const QColor &c) { return c.red() > 180 && c.green() < 80 && c.blue() < 80; }
bool isBlue(const QColor &c) { return c.blue() > 180 && c.red() < 80 && c.green() < 80; }

// The middle pixel of every frame the window draws, read on the render thread as the frame is
// drawn and stamped as it is swapped onto the screen. Grabbing the window instead draws the
// whole scene again on the UI thread for every frame, and slows the very switch it times.
class MiddlePixel {
public:
    explicit MiddlePixel(QQuickWindow &window) : m_window(window) {
        m_clock.start();
        QObject::connect(&window, &QQuickWindow::afterRendering, &window, [this] { read(); }, Qt::DirectConnection);
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [this] { swapped(); }, Qt::DirectConnection);
    }

    // On `clock`: the swap time of the first frame after this call whose middle is wanted; -1
    // when none is within 20 s.
    qint64 when(const QElapsedTimer &clock, bool (*wanted)(const QColor &)) {
        const qint64 offset = m_clock.elapsed() - clock.elapsed();
        size_t seen;
        {
            std::lock_guard lock(m_mutex);
            seen = m_shown.size();
        }
        m_window.update();
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            std::lock_guard lock(m_mutex);
            for (; seen < m_shown.size(); ++seen)
                if (wanted(m_shown[seen].first))
                    return m_shown[seen].second - offset;
        }
        return -1;
    }

private:
    void read() {
        const std::optional<QColor> c = bench::drawnPixel(m_window, 0.5, 0.5);
        if (!c)
            return;
        std::lock_guard lock(m_mutex);
        m_drawn = *c;
    }
    void swapped() {
        std::lock_guard lock(m_mutex);
        m_shown.emplace_back(m_drawn, m_clock.elapsed());
    }

    QQuickWindow &m_window;
    QElapsedTimer m_clock;
    std::mutex m_mutex;
    QColor m_drawn;
    std::vector<std::pair<QColor, qint64>> m_shown;  // every frame swapped, with its time
};

// Milliseconds on `clock` when a frame the window showed has the wanted colour in its middle;
// -1 when none does within 20 s. One reader per window, for as long as the window lives.
qint64 shownWhen(QQuickWindow &window, const QElapsedTimer &clock, bool (*wanted)(const QColor &)) {
    static QQuickWindow *watched = nullptr;
    static MiddlePixel *pixel = nullptr;
    if (watched != &window) {
        watched = &window;
        pixel = new MiddlePixel(window);  // lives as long as the window draws
    }
    return pixel->when(clock, wanted);
}

void waitEnginesGone() {
    QDeadlineTimer gone(10000);
    while (MpvEngine::liveInstances() > 0 && !gone.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

ChannelPtr channelOf(const QString &name, std::vector<LiveVariant> variants) {
    auto c = std::make_shared<Channel>();
    c->name = name;
    c->groupKey = name.toLower();
    c->key = "live:" + c->groupKey;
    c->variants = std::move(variants);
    return c;
}

struct TvPage {
    QQuickItem *item = nullptr;
    TvPlayerController *controller = nullptr;
};

TvPage openTvPage(QQmlEngine &engine, QQuickWindow &window, std::shared_ptr<IptvSource> source,
                  std::vector<ChannelPtr> channels) {
    TvPlayerScreen screen;
    screen.channels = std::move(channels);
    screen.channel = screen.channels.front();
    TvPlayerServices services = benchTvServices(std::move(source));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/tv/player/TvPlayerScreen.qml")));
    auto *controller = new TvPlayerController(screen, services);
    auto *item = qobject_cast<QQuickItem *>(component.createWithInitialProperties(
        {{QStringLiteral("controller"), QVariant::fromValue<QObject *>(controller)}}));
    if (!item) {
        std::fprintf(stderr, "tv-zap: %s\n", qPrintable(component.errorString()));
        delete controller;
        return {};
    }
    controller->setParent(item);
    item->setParentItem(window.contentItem());
    item->setSize(window.size());
    item->forceActiveFocus();
    controller->create();
    return {item, controller};
}

void closeTvPage(TvPage &page) {
    if (page.controller)
        page.controller->dispose();
    delete page.item;
    page = {};
    waitEnginesGone();
}

// One TV run: channel up from red to blue, or a quality switch from blue (FHD) to red (HD).
qint64 tvRun(QQmlEngine &engine, QQuickWindow &window, std::shared_ptr<IptvSource> source, bool quality) {
    std::vector<ChannelPtr> channels;
    if (quality)
        channels = {channelOf("Duo", {LiveVariant{101, "Duo", "HD", 1, {}}, LiveVariant{102, "Duo", "FHD", 2, {}}})};
    else
        channels = {channelOf("Red", {LiveVariant{101, "Red", "HD", 1, {}}}),
                    channelOf("Blue", {LiveVariant{102, "Blue", "HD", 1, {}}})};
    TvPage page = openTvPage(engine, window, source, channels);
    if (!page.controller)
        return -1;
    QElapsedTimer clock;
    clock.start();
    qint64 ms = -1;
    // The first picture, moving, before the change.
    if (shownWhen(window, clock, quality ? isBlue : isRed) >= 0) {
        QDeadlineTimer moving(20000);
        while (!page.controller->state().started && !moving.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        clock.restart();
        if (quality)
            page.controller->livePart().applySource(0);
        else
            page.controller->key(Qt::Key_ChannelUp, 0);
        ms = shownWhen(window, clock, quality ? isRed : isBlue);
    }
    closeTvPage(page);
    return ms;
}

qint64 desktopRun(QQmlEngine &engine, QQuickWindow &window) {
    auto red = channelOf("Red", {LiveVariant{101, "Red", "HD", 1, {}}});
    auto blue = channelOf("Blue", {LiveVariant{102, "Blue", "HD", 1, {}}});
    PageRoute route{QString::fromLatin1(route::player), red, {red, blue}, std::nullopt, false};
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/player/PlayerScreen.qml")));
    auto *page = qobject_cast<QQuickItem *>(component.createWithInitialProperties({{QStringLiteral("route"), QVariant::fromValue(route)}}));
    if (!page) {
        std::fprintf(stderr, "tv-zap: %s\n", qPrintable(component.errorString()));
        return -1;
    }
    page->setParentItem(window.contentItem());
    page->setSize(window.size());
    auto *model = page->property("model").value<PlayerScreenModel *>();
    QElapsedTimer clock;
    clock.start();
    qint64 ms = -1;
    if (model && shownWhen(window, clock, isRed) >= 0) {
        QDeadlineTimer moving(20000);
        while (!model->started() && !moving.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        clock.restart();
        model->key(Qt::Key_Down, 0, false);
        ms = shownWhen(window, clock, isBlue);
    }
    delete page;
    waitEnginesGone();
    return ms;
}

qint64 mpvRun(const QString &url) {
    const QString mpv = QStandardPaths::findExecutable(QStringLiteral("mpv"));
    if (mpv.isEmpty())
        return -1;
    QElapsedTimer clock;
    clock.start();
    QProcess p;
    p.start(mpv, {"--no-config", "--really-quiet", "--ao=null", "--vo=null", "--frames=1", url});
    if (!p.waitForStarted(5000))
        return -1;
    while (p.state() != QProcess::NotRunning && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);  // the fixture serves meanwhile
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(2000);
        return -1;
    }
    return clock.elapsed();
}

std::string figures(const char *name, std::vector<qint64> ms) {
    ms.erase(std::remove(ms.begin(), ms.end(), qint64(-1)), ms.end());
    std::string out = std::string("\"") + name + "\":{";
    if (ms.empty())
        return out + "\"runs\":0}";
    std::vector<qint64> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    out += "\"runs\":" + std::to_string(ms.size()) + ",\"best\":" + std::to_string(sorted.front()) +
           ",\"median\":" + std::to_string(sorted[(sorted.size() - 1) / 2]) + ",\"ms\":[";
    for (size_t i = 0; i < ms.size(); ++i)
        out += (i ? "," : "") + std::to_string(ms[i]);
    return out + "]}";
}

int tvZap(int argc, char **argv) {
    int runs = 5;
    QString size = QStringLiteral("1280x720");
    for (int i = 0; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--size") == 0)
            size = QString::fromLocal8Bit(argv[i + 1]);
    }
    QTemporaryDir data;
    qputenv("VEXO_DATA_DIR", data.path().toUtf8());
    MpvEngine::setGlobalOptions({{"ao", "null"}});
    installAppStyle();

    test::ProviderFixture provider;
    for (const auto &[file, colour] : {std::pair{"101.ts", "red"}, std::pair{"102.ts", "blue"}}) {
        const QString path = data.filePath(QString::fromLatin1(file));
        if (!test::makeMedia(path, kClipSeconds, QString::fromLatin1(colour), size)) {
            std::fprintf(stderr, "tv-zap: ffmpeg could not make the streams\n");
            return 1;
        }
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        provider.setLiveStream(QString::fromLatin1(file), f.readAll(), kClipSeconds * 1000);
    }
    auto source = std::make_shared<test::ProviderLiveSource>(provider.baseUrl(), provider.username(), provider.password());

    // The desktop screen reaches its source through the app state.
    AppState *state = AppState::instance();
    state->sourceFactory = [source](const Profile &) { return source; };
    QCoro::waitFor(state->init());
    QFuture<void> opened = state->openProfile(Profile("bench", "Bench", "http://127.0.0.1:1", "u", "p", ProfileKind::xtream));
    QDeadlineTimer ready(10000);
    while (!opened.isFinished() && !ready.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    // As the program draws: the scene graph on OpenGL, which the middle pixel is read from.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QQuickWindow window;
    window.resize(1280, 720);
    window.show();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));

    std::vector<qint64> zap, quality, desktop, mpv;
    for (int i = 0; i < runs; ++i) {
        zap.push_back(tvRun(engine, window, source, false));
        TvPlayerLive::alongsideFailed = false;
        quality.push_back(tvRun(engine, window, source, true));
        desktop.push_back(desktopRun(engine, window));
        mpv.push_back(mpvRun(source->liveUrl(102)));
    }
    std::printf("{\"bench\":\"tv-zap\",\"size\":\"%s\",%s,%s,%s,%s,\"alongsideFailed\":%s}\n", qPrintable(size),
                figures("tv-zap", zap).c_str(), figures("tv-quality", quality).c_str(),
                figures("desktop-zap", desktop).c_str(), figures("mpv", mpv).c_str(),
                TvPlayerLive::alongsideFailed ? "true" : "false");
    return 0;
}

}  // namespace

VEXO_BENCH("tv-zap", tvZap);
