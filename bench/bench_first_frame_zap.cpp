// vexo-bench first-frame --screen --zap [--zaps N] [--size WxH]: channel changes on the desktop
// player screen in a real window, beside the engine alone making the same change and the mpv
// program. Two live channels (ffmpeg clips with a red and a blue middle, sent at their playing
// pace from a server on a thread of its own; --size sets their picture, 1280x720 by default)
// are zapped back and forth N times (24 by default), in turns of a few zaps each side:
// - "screen": the zap key (Down) sent to the window while channel A plays, to the first frame
//   the window shows with channel B's engine on the video item; with its parts: the key
//   handled, the new engine made (its address goes out next), B's first picture in the engine,
//   the swap (the screen's video takes B), the frame shown;
// - "engine": DualPlayer's switch on a player already playing A (as the screen's live road
//   calls it), its pictures drawn at the window's size, to B's first picture and to the swap;
// - "mpv": the mpv program's start to its first frame (vo=null) on channel B.
// One JSON line with best and median of each, the screen's median over the engine's swap and
// the machine's load. Needs a display (xvfb-run) and ffmpeg.
#include "bench_frames.h"
#include "bench_one_stream.h"

#include "core/http_server.h"
#include "fixtures/paced_live.h"
#include "player/dual_player.h"
#include "player/mpv_engine.h"
#include "player/video_item.h"
#include "state/app_state.h"
#include "state/theme/app_style.h"
#include "ui/player/player_screen_model.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace vexo;

constexpr int kClipSeconds = 8;
constexpr int kTurn = 4;

// The two channels, each a paced live answer, on a thread of their own: the player's UI
// thread must not also be the thread that feeds it.
class TwoChannels : public QObject {
public:
    explicit TwoChannels(std::map<QString, QByteArray> clips) : m_clips(std::move(clips)) {
        moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(this, [this] { begin(); }, Qt::BlockingQueuedConnection);
    }
    ~TwoChannels() override {
        QMetaObject::invokeMethod(this, [this] {
            delete m_server;
            m_live.clear();
        }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    // "http://127.0.0.1:<port>/<name>"
    QString url(const QString &name) const { return m_base + QLatin1Char('/') + name; }

private:
    void begin() {
        m_server = new HttpServer;
        for (auto &[name, ts] : m_clips)
            m_live[name] = std::make_shared<test::PacedLive>(ts, kClipSeconds * 1000);
        m_server->setFallback([this](HttpExchange *ex) {
            const auto it = m_live.find(ex->request().path.mid(1));
            if (it == m_live.end()) {
                ex->respond(404, "no such channel", "text/plain");
                return;
            }
            it->second->serve(ex);
        });
        m_server->listen();
        m_base = m_server->baseUrl();
    }

    std::map<QString, QByteArray> m_clips;
    std::map<QString, std::shared_ptr<test::PacedLive>> m_live;
    HttpServer *m_server = nullptr;
    QString m_base;
    QThread m_thread;
};

// The screen's source: stream id 1 is channel A, 2 is channel B.
class TwoStreamSource : public bench::OneStreamSource {
public:
    TwoStreamSource(QString a, QString b) : OneStreamSource(a), m_a(std::move(a)), m_b(std::move(b)) {}
    QString liveUrl(qint64 id) const override { return id == 2 ? m_b : m_a; }

private:
    QString m_a, m_b;
};

bool makeClip(const QString &path, const char *colour, const QString &size) {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        return false;
    QProcess p;
    p.start(ffmpeg, {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                     QStringLiteral("testsrc=size=%1:rate=25,drawbox=x=iw/3:y=ih/3:w=iw/3:h=ih/3:c=%2:t=fill")
                         .arg(size, QString::fromLatin1(colour)),
                     "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", QString::number(kClipSeconds),
                     "-c:v", "libx264", "-preset", "veryfast", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac",
                     "-b:a", "128k", "-f", "mpegts", path});
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool isRed(const QColor &c) { return c.red() > 180 && c.green() < 80 && c.blue() < 80; }
bool isBlue(const QColor &c) { return c.blue() > 180 && c.red() < 80 && c.green() < 80; }

// Runs the event loop until `done` holds or `ms` passed, looking at least every millisecond
// without spinning: a busy wait would take a core from the decoders it measures.
bool until(const std::function<bool()> &done, int ms) {
    QDeadlineTimer deadline(ms);
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(1);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return done();
}

// When the first frame synchronised after `ready` first held was swapped, in ms of `clock`;
// -1 when none within 20 s. Read on the render thread: a frame synchronised before (its swap
// reported later) holds the old picture, and the report's trip to this thread is no part of it.
qint64 frameAfter(QQuickWindow &window, const QElapsedTimer &clock, const std::function<bool()> &ready) {
    std::atomic<bool> armed{false}, synced{false};
    std::atomic<qint64> shown{-1};
    const QMetaObject::Connection sync = QObject::connect(&window, &QQuickWindow::afterSynchronizing, &window, [&] {
        if (armed)
            synced = true;
    }, Qt::DirectConnection);
    const QMetaObject::Connection swap = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        if (synced && shown < 0)
            shown = clock.elapsed();
    }, Qt::DirectConnection);
    until([&] {
        if (!armed && ready()) {
            armed = true;
            window.update();
        }
        return shown >= 0;
    }, 20000);
    QObject::disconnect(sync);
    QObject::disconnect(swap);
    return shown;
}

bool waitEnginesGone() {
    return until([] { return MpvEngine::liveInstances() == 0; }, 10000);
}

// The player settled on one stream: nothing pending, the old engine gone, the picture moving.
bool settled(DualPlayer &dp) {
    return until([&dp] {
        const SlotPtr a = dp.active();
        return a && !dp.switching() && !dp.pending() && MpvEngine::liveInstances() == 1 && a->player->playing() &&
               !a->player->buffering() && a->controller->hasFirstFrame();
    }, 20000);
}

struct Figures {
    std::vector<qint64> ms;
    void add(qint64 v) {
        if (v >= 0)
            ms.push_back(v);
    }
    std::string json(const char *name) const {
        std::string out = std::string("\"") + name + "\":{";
        if (ms.empty())
            return out + "\"n\":0}";
        std::vector<qint64> s = ms;
        std::sort(s.begin(), s.end());
        return out + "\"n\":" + std::to_string(s.size()) + ",\"best\":" + std::to_string(s.front()) +
               ",\"median\":" + std::to_string(s[(s.size() - 1) / 2]) + "}";
    }
    qint64 median() const {
        if (ms.empty())
            return -1;
        std::vector<qint64> s = ms;
        std::sort(s.begin(), s.end());
        return s[(s.size() - 1) / 2];
    }
};

struct EngineFigures {
    Figures engine, picture, swap;
};

// The engine alone: A opened, then `zaps` switches back and forth, each after the last settled.
// Its pictures are drawn at the window's size, as the screen's video items ask.
void engineZaps(EngineFigures &f, const QString &a, const QString &b, int zaps, QSize frame) {
    DualPlayer dp(true);
    dp.open(a);
    if (until([&dp] { return dp.active() != nullptr; }, 10000))
        dp.active()->controller->setFrameSize(frame);
    if (!settled(dp)) {
        std::fprintf(stderr, "first-frame --zap: the engine did not play channel A\n");
        return;
    }
    QString now = a;
    for (int i = 0; i < zaps; ++i) {
        const QString to = now == a ? b : a;
        QElapsedTimer clock;
        clock.start();
        dp.switchTo(to);
        qint64 engineMs = -1, pictureMs = -1, swapMs = -1;
        until([&] {
            const SlotPtr p = dp.pending();
            if (engineMs < 0 && p) {
                engineMs = clock.elapsed();
                p->controller->setFrameSize(frame);
            }
            if (pictureMs < 0 && p && p->url == to && p->controller->hasFirstFrame())
                pictureMs = clock.elapsed();
            const SlotPtr act = dp.active();
            if (act && act->url == to && !dp.switching())
                swapMs = clock.elapsed();
            return swapMs >= 0;
        }, 20000);
        f.engine.add(engineMs);
        f.picture.add(pictureMs);
        f.swap.add(swapMs);
        if (swapMs < 0 || !settled(dp))
            break;
        now = to;
    }
    dp.dispose();
    waitEnginesGone();
}

struct ScreenFigures {
    Figures shown, key, engine, picture, swap;
    int wrongPicture = 0;
    int keyOnWindow = 0;  // zaps whose key went through the window's key handling
};

QQuickItem *videoItemOf(QQuickItem *page) { return page->findChild<QQuickItem *>(QStringLiteral("playerVideo")); }

// The player screen in the window, playing A from its route, zapped with the Down key.
void screenZaps(ScreenFigures &f, QQuickWindow &window, QQmlEngine &engine, const PageRoute &route, int zaps) {
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/player/PlayerScreen.qml")));
    const std::optional<QmlPage> asked = PageRoutes::instance().qmlPage(route);
    auto *page = asked ? qobject_cast<QQuickItem *>(component.createWithInitialProperties(asked->properties)) : nullptr;
    if (!page) {
        std::fprintf(stderr, "first-frame --zap: %s\n", qPrintable(component.errorString()));
        return;
    }
    page->setParentItem(window.contentItem());
    page->setSize(window.size());
    page->forceActiveFocus();
    auto *model = page->property("model").value<PlayerScreenModel *>();
    QQuickItem *video = videoItemOf(page);
    if (!model || !video || !until([model] { return model->started() && model->dualPlayer(); }, 20000) ||
        !settled(*model->dualPlayer())) {
        std::fprintf(stderr, "first-frame --zap: the screen did not play channel A\n");
        delete page;
        waitEnginesGone();
        return;
    }
    DualPlayer &dp = *model->dualPlayer();
    bool red = true;
    for (int i = 0; i < zaps; ++i) {
        QObject *before = model->activeOutput();
        QElapsedTimer clock;
        clock.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
        const bool onWindow = page->hasActiveFocus();
        if (onWindow)
            QCoreApplication::sendEvent(&window, &press);
        else
            model->key(Qt::Key_Down, 0, false);  // no window manager gave the window the focus
        f.keyOnWindow += onWindow ? 1 : 0;
        const qint64 keyMs = clock.elapsed();
        QCoreApplication::sendEvent(&window, &release);
        qint64 engineMs = -1, pictureMs = -1, swapMs = -1;
        QObject *after = nullptr;
        const qint64 shownMs = frameAfter(window, clock, [&] {
            const SlotPtr p = dp.pending();
            if (engineMs < 0 && p)
                engineMs = clock.elapsed();
            if (pictureMs < 0 && p && p->controller->hasFirstFrame())
                pictureMs = clock.elapsed();
            QObject *now = model->activeOutput();
            const auto *item = qobject_cast<VideoItem *>(video);
            if (swapMs < 0 && now && now != before && item && item->output() == now) {
                swapMs = clock.elapsed();
                after = now;
            }
            return swapMs >= 0;
        });
        f.key.add(keyMs);
        f.engine.add(engineMs);
        f.picture.add(pictureMs);
        f.swap.add(swapMs);
        f.shown.add(shownMs);
        if (shownMs < 0 || !after || !settled(dp))
            break;
        red = !red;
        // Not timed: the window shows the new channel's picture, not a black or an old one.
        const QImage shot = window.grabWindow();
        const QColor middle = shot.pixelColor(shot.width() / 2, shot.height() / 2);
        if (!(red ? isRed(middle) : isBlue(middle)))
            ++f.wrongPicture;
    }
    delete page;
    waitEnginesGone();
}

Figures mpvRuns(const QString &url, int runs) {
    Figures f;
    const QString mpv = QStandardPaths::findExecutable(QStringLiteral("mpv"));
    if (mpv.isEmpty())
        return f;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        QProcess p;
        p.start(mpv, {"--no-config", "--really-quiet", "--ao=null", "--vo=null", "--frames=1", url});
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished(2000);
            continue;
        }
        f.add(clock.elapsed());
    }
    return f;
}

}  // namespace

int zapFirstFrame(int argc, char **argv) {
    int zaps = 24;
    QString size = QStringLiteral("1280x720");
    for (int i = 0; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--zaps") == 0)
            zaps = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--size") == 0)
            size = QString::fromLocal8Bit(argv[i + 1]);
    }
    QTemporaryDir data;
    qputenv("VEXO_DATA_DIR", data.path().toUtf8());
    MpvEngine::setGlobalOptions({{"ao", "null"}});
    installAppStyle();

    std::map<QString, QByteArray> clips;
    for (const auto &[name, colour] : {std::pair{"a.ts", "red"}, std::pair{"b.ts", "blue"}}) {
        const QString path = data.filePath(QString::fromLatin1(name));
        QFile f(path);
        if (!makeClip(path, colour, size) || !f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "first-frame --zap: ffmpeg could not make the channels\n");
            return 1;
        }
        clips[QString::fromLatin1(name)] = f.readAll();
    }
    TwoChannels channels(std::move(clips));
    const QString a = channels.url(QStringLiteral("a.ts")), b = channels.url(QStringLiteral("b.ts"));

    AppState *state = AppState::instance();
    state->sourceFactory = [a, b](const Profile &) { return std::make_shared<TwoStreamSource>(a, b); };
    QCoro::waitFor(state->init());
    QFuture<void> opened = state->openProfile(Profile("bench", "Bench", "http://127.0.0.1:1", "u", "p", ProfileKind::xtream));
    until([&] { return opened.isFinished(); }, 10000);

    auto channel = [](const char *name, qint64 id) {
        auto c = std::make_shared<Channel>();
        c->name = QString::fromLatin1(name);
        c->groupKey = QStringLiteral("bench");
        c->key = QStringLiteral("live:") + c->name.toLower();
        c->variants.push_back(LiveVariant{id, c->name, QStringLiteral("HD"), 0, std::nullopt});
        return c;
    };
    const ChannelPtr red = channel("Red", 1), blue = channel("Blue", 2);
    const PageRoute route{QString::fromLatin1(route::player), red, {red, blue}, std::nullopt, false};

    QQuickWindow window;
    window.resize(1280, 720);
    bool exposed = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { exposed = true; }, Qt::QueuedConnection);
    window.show();
    window.requestActivate();
    until([&] { return exposed; }, 10000);
    QQmlEngine qml;
    qml.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // In turns of a few zaps, so that a change in the machine's load falls on both alike.
    EngineFigures engine;
    ScreenFigures screen;
    for (int done = 0; done < zaps; done += kTurn) {
        const int n = std::min(kTurn, zaps - done);
        engineZaps(engine, a, b, n, window.size() * window.devicePixelRatio());
        screenZaps(screen, window, qml, route, n);
    }

    const Figures mpv = mpvRuns(b, std::min(zaps, 10));
    const qint64 added = screen.shown.median() >= 0 && engine.swap.median() >= 0
                             ? screen.shown.median() - engine.swap.median()
                             : -1;
    std::printf("{\"kind\":\"first-frame-zap\",\"zaps\":%d,\"size\":\"%s\",\"screen\":{%s,%s,%s,%s,%s,\"wrongPicture\":%d,\"keyOnWindow\":%d},"
                "\"engine\":{%s,%s,%s},%s,\"addedMs\":%lld,\"load\":%.2f}\n",
                zaps, qPrintable(size), screen.shown.json("ms").c_str(), screen.key.json("keyMs").c_str(),
                screen.engine.json("engineMs").c_str(), screen.picture.json("pictureMs").c_str(),
                screen.swap.json("swapMs").c_str(), screen.wrongPicture, screen.keyOnWindow, engine.engine.json("engineMs").c_str(), engine.picture.json("pictureMs").c_str(),
                engine.swap.json("swapMs").c_str(), mpv.json("mpv").c_str(), static_cast<long long>(added),
                bench::loadAverage());
    return screen.shown.ms.empty() || engine.swap.ms.empty() ? 1 : 0;
}
