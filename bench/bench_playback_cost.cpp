// vexo-bench playback-cost [--seconds N] [--media DIR] [--size WxH] [--option NAME=VALUE]... [--ours]
//   CPU seconds per minute of playing and frames dropped while a 1080p60 and a 2160p30 H.264
//   file (made by ffmpeg into DIR, kept there for the next run) play: the player screen on a
//   real window of WxH (1920x1080 unless told), its picture drawn by the GPU (libmpv's OpenGL
//   renderer in the scene graph) and then by libmpv's software renderer, then the mpv
//   command-line player with --vo=gpu and with --vo=x11 in the same display. Each player is measured over N seconds (20 unless
//   told) after it has played for 2 s. The CPU of a player counts its process (libmpv's threads
//   are ours) and the X server's, which does the drawing of --vo=x11. Dropped frames are libmpv's
//   own counts (output and decoder); for the player screen also the pictures that never reached
//   the window. One JSON line per player and file. Run it under Xvfb with a screen of WxH; mpv's
//   OpenGL output runs there on EGL (Mesa's software rasteriser unless a GPU is present).
//   --option gives the player screen's engines one more libmpv option; --ours skips mpv.
#include "bench_frames.h"
#include "bench_one_stream.h"
#include "bench_proc.h"
#include "bench_registry.h"

#include "player/engine_player.h"
#include "player/mpv_engine.h"
#include "player/video_item.h"
#include "state/app_state.h"
#include "state/theme/app_style.h"
#include "ui/player/player_screen_model.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using vexo::bench::processCpuSeconds;

using vexo::bench::spin;

struct Media {
    const char *name;
    int width, height, fps;
    QString path;
};

struct Cost {
    double cpuSeconds = 0;      // over the measured time
    double seconds = 0;         // the measured time
    qint64 voDropped = -1;      // libmpv's "frame-drop-count"
    qint64 decoderDropped = -1; // libmpv's "decoder-frame-drop-count"
    qint64 notShown = -1;       // pictures drawn that the window never took (ours only)
    bool onGpu = false;         // ours: the GPU drew the picture all along
};

double selfCpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The X server of this display, when it is an Xvfb on this machine.
std::optional<qint64> xServerPid() {
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        return std::nullopt;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "Xvfb")
            continue;
        QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmd.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &arg : cmd.readAll().split('\0'))
            if (arg == display)
                return pid;
    }
    return std::nullopt;
}

// The one-minute load of the machine.
double loadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

double xCpu(const std::optional<qint64> &x) { return x ? std::max(0.0, processCpuSeconds(*x)) : 0.0; }

bool makeMedia(Media &m, const QString &dir, int seconds) {
    m.path = QStringLiteral("%1/%2-%3s.mp4").arg(dir, QLatin1String(m.name)).arg(seconds);
    if (QFileInfo(m.path).size() > 0)
        return true;
    QProcess ff;
    ff.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ff.start(QStringLiteral("ffmpeg"),
             {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
              QStringLiteral("testsrc2=size=%1x%2:rate=%3").arg(m.width).arg(m.height).arg(m.fps), "-t",
              QString::number(seconds), "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
              m.path + QStringLiteral(".part.mp4")});
    if (!ff.waitForFinished(-1) || ff.exitCode() != 0)
        return false;
    return QFile::rename(m.path + QStringLiteral(".part.mp4"), m.path);
}

QCoro::Task<qint64> intProperty(QPointer<vexo::EnginePlayer> p, QString name) {
    if (!p)
        co_return -1;
    const std::optional<QString> v = co_await p->getEngineProperty(name);
    co_return v ? v->toLongLong() : -1;
}

qint64 readInt(const QPointer<vexo::EnginePlayer> &p, const char *name) {
    qint64 value = -1;
    bool done = false;
    [](QPointer<vexo::EnginePlayer> p, QString name, qint64 *out, bool *done) -> QCoro::Task<> {
        *out = co_await intProperty(p, name);
        *done = true;
    }(p, QString::fromLatin1(name), &value, &done);
    spin([&] { return done; }, 5000);
    return value;
}

// The one channel plays whichever file is measured now.
class FileSource : public vexo::bench::OneStreamSource {
public:
    explicit FileSource(const QString *current) : OneStreamSource({}), m_current(current) {}
    QString liveUrl(qint64) const override { return *m_current; }

private:
    const QString *m_current;
};

qint64 delta(qint64 before, qint64 after) { return before < 0 || after < 0 ? -1 : after - before; }

// The player screen playing the file on the window; none when it never showed a picture.
std::optional<Cost> ours(QQuickWindow &window, QQmlEngine &engine, const Media &m, int seconds, bool gpu) {
    using namespace vexo;
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/player/PlayerScreen.qml")));
    const PageRoute route = bench::oneChannelRoute();
    auto *page = qobject_cast<QQuickItem *>(
        component.createWithInitialProperties({{QStringLiteral("route"), QVariant::fromValue(route)}}));
    if (!page) {
        std::fprintf(stderr, "playback-cost: %s\n", qPrintable(component.errorString()));
        return std::nullopt;
    }
    page->setParentItem(window.contentItem());
    page->setSize(window.size());
    auto *model = page->property("model").value<PlayerScreenModel *>();
    std::optional<Cost> cost;
    if (model && spin([&] { return model->started(); }, 30000)) {
        // The live screen may reconnect and replace its engine while measured.
        QPointer<EnginePlayer> player = qobject_cast<EnginePlayer *>(model->activePlayer());
        auto *output = qobject_cast<VideoOutput *>(model->activeOutput());
        qint64 pictures = 0, taken = 0;
        if (output) {
            QObject::connect(output, &VideoOutput::frameChanged, page, [&] { ++pictures; });
        }
        // A picture counts as taken when the window swapped a frame after it came.
        qint64 lastPicture = 0;
        QObject::connect(&window, &QQuickWindow::frameSwapped, page, [&] {
            if (pictures > lastPicture) {
                ++taken;
                lastPicture = pictures;
            }
        });
        auto *mpv = qobject_cast<MpvEngine *>(player.data());
        if (gpu && !spin([&] { return mpv && mpv->drawsOnGpu(); }, 15000))
            std::fprintf(stderr, "playback-cost: %s ours: the picture did not go to the GPU\n", m.name);
        spin([] { return false; }, 2000);
        const bool gpuBefore = mpv && mpv->drawsOnGpu();
        const std::optional<qint64> x = xServerPid();
        const qint64 vo0 = readInt(player, "frame-drop-count"), dec0 = readInt(player, "decoder-frame-drop-count");
        const qint64 pictures0 = pictures, taken0 = taken;
        const double cpu0 = selfCpu() + xCpu(x);
        QElapsedTimer t;
        t.start();
        spin([] { return false; }, seconds * 1000);
        Cost c;
        c.seconds = double(t.nsecsElapsed()) / 1e9;
        c.cpuSeconds = selfCpu() + xCpu(x) - cpu0;
        c.onGpu = gpuBefore && player && mpv->drawsOnGpu();
        if (player && player == model->activePlayer()) {
            c.voDropped = delta(vo0, readInt(player, "frame-drop-count"));
            c.decoderDropped = delta(dec0, readInt(player, "decoder-frame-drop-count"));
        } else {
            std::fprintf(stderr, "playback-cost: %s ours: the screen changed its engine while measured\n", m.name);
        }
        // Pictures replaced before the window took them, plus those the engine never drew in time.
        const qint64 expected = qint64(c.seconds * m.fps);
        c.notShown = std::max<qint64>(0, expected - (taken - taken0));
        std::fprintf(stderr, "playback-cost: %s ours: %lld pictures drawn, %lld shown of %lld\n", m.name,
                     static_cast<long long>(pictures - pictures0), static_cast<long long>(taken - taken0),
                     static_cast<long long>(expected));
        cost = c;
    } else {
        std::fprintf(stderr, "playback-cost: %s: the player screen showed no picture\n", m.name);
    }
    delete page;
    spin([] { return MpvEngine::liveInstances() == 0; }, 10000);
    return cost;
}

// The mpv command-line player with `vo` on the same display; none when it did not play.
std::optional<Cost> theirs(const char *vo, const Media &m, QSize size, int seconds, const QString &socketPath) {
    QProcess mpv;
    mpv.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{"--no-config", "--really-quiet", "--ao=null", QStringLiteral("--vo=") + QLatin1String(vo),
                     QStringLiteral("--geometry=%1x%2").arg(size.width()).arg(size.height()),
                     QStringLiteral("--input-ipc-server=") + socketPath, m.path};
    // Under Xvfb mpv's own probe finds no OpenGL context; EGL on X11 is Mesa's.
    if (!std::strcmp(vo, "gpu"))
        args.prepend(QStringLiteral("--gpu-context=x11egl"));
    mpv.start(QStringLiteral("mpv"), args);
    QLocalSocket ipc;
    spin([&] {
        if (mpv.state() == QProcess::NotRunning)
            return true;
        ipc.abort();
        ipc.connectToServer(socketPath);
        return ipc.waitForConnected(50);
    }, 15000);
    auto fail = [&](const char *why) -> std::optional<Cost> {
        const bool ran = mpv.state() != QProcess::NotRunning;
        if (ran) {
            mpv.kill();
            mpv.waitForFinished(3000);
        }
        std::fprintf(stderr, "playback-cost: mpv --vo=%s %s: %s%s\n", vo, m.name, why,
                     ran ? "" : qPrintable(QStringLiteral(" (exit %1) ").arg(mpv.exitCode()) +
                                           QString::fromLocal8Bit(mpv.readAll().right(400))));
        return std::nullopt;
    };
    if (ipc.state() != QLocalSocket::ConnectedState)
        return fail("no IPC socket");
    QByteArray pending;
    int nextId = 1;
    // The reply to a get_property; -1 on an error or a time-out.
    auto get = [&](const char *name) -> qint64 {
        const int id = nextId++;
        ipc.write(QByteArray(R"({"command":["get_property",")") + name + R"("],"request_id":)" +
                  QByteArray::number(id) + "}\n");
        ipc.flush();
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired() && mpv.state() != QProcess::NotRunning) {
            const qsizetype nl = pending.indexOf('\n');
            if (nl < 0) {
                if (ipc.waitForReadyRead(20))
                    pending += ipc.readAll();
                continue;
            }
            const QJsonObject o = QJsonDocument::fromJson(pending.left(nl)).object();
            pending.remove(0, nl + 1);
            if (o.value(QStringLiteral("request_id")).toInt() == id)
                return o.value(QStringLiteral("error")).toString() == QLatin1String("success")
                           ? qint64(o.value(QStringLiteral("data")).toDouble())
                           : -1;
        }
        return -1;
    };
    // Playing: the position has moved past the first half second.
    if (!spin([&] {
            if (mpv.state() == QProcess::NotRunning)
                return true;
            ipc.write(R"({"command":["get_property","time-pos"],"request_id":0})" "\n");
            ipc.flush();
            ipc.waitForReadyRead(100);
            const QByteArray got = ipc.readAll();
            for (const QByteArray &line : got.split('\n')) {
                const QJsonObject o = QJsonDocument::fromJson(line).object();
                if (o.value(QStringLiteral("request_id")).toInt(-1) == 0 && o.value(QStringLiteral("data")).toDouble() > 0.5)
                    return true;
            }
            return false;
        }, 20000) ||
        mpv.state() == QProcess::NotRunning)
        return fail("did not play");
    spin([] { return false; }, 1500);
    pending.clear();
    ipc.readAll();
    const std::optional<qint64> x = xServerPid();
    const qint64 pid = mpv.processId();
    const qint64 vo0 = get("frame-drop-count"), dec0 = get("decoder-frame-drop-count");
    const double cpu0 = processCpuSeconds(pid) + xCpu(x);
    QElapsedTimer t;
    t.start();
    spin([&] { return mpv.state() == QProcess::NotRunning; }, seconds * 1000);
    if (mpv.state() == QProcess::NotRunning)
        return fail("stopped while measured");
    Cost c;
    c.seconds = double(t.nsecsElapsed()) / 1e9;
    c.cpuSeconds = processCpuSeconds(pid) + xCpu(x) - cpu0;
    c.voDropped = delta(vo0, get("frame-drop-count"));
    c.decoderDropped = delta(dec0, get("decoder-frame-drop-count"));
    ipc.write(R"({"command":["quit"]})" "\n");
    ipc.flush();
    if (!mpv.waitForFinished(5000)) {
        mpv.kill();
        mpv.waitForFinished(3000);
    }
    return c;
}

void print(const char *player, const Media &m, const std::optional<Cost> &c, bool withX) {
    if (!c) {
        std::printf("{\"bench\":\"playback-cost\",\"player\":\"%s\",\"media\":\"%s\",\"ran\":false}\n", player, m.name);
        return;
    }
    std::printf("{\"bench\":\"playback-cost\",\"player\":\"%s\",\"media\":\"%s\",\"seconds\":%.1f,"
                "\"cpuSecondsPerMinute\":%.1f,\"xServerCounted\":%s,\"voDropped\":%lld,\"decoderDropped\":%lld",
                player, m.name, c->seconds, c->cpuSeconds * 60 / c->seconds, withX ? "true" : "false",
                static_cast<long long>(c->voDropped), static_cast<long long>(c->decoderDropped));
    if (c->notShown >= 0)
        std::printf(",\"notShown\":%lld,\"gpu\":%s", static_cast<long long>(c->notShown), c->onGpu ? "true" : "false");
    std::printf("}\n");
    std::fflush(stdout);
}

int playbackCost(int argc, char **argv) {
    using namespace vexo;
    int seconds = 20;
    QString mediaDir;
    QSize size(1920, 1080);
    QMap<QString, QString> options{{QStringLiteral("ao"), QStringLiteral("null")}};
    bool oursOnly = false;
    for (int i = 0; i < argc; ++i)
        oursOnly = oursOnly || !std::strcmp(argv[i], "--ours");
    for (int i = 0; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--option")) {
            const QString kv = QString::fromLocal8Bit(argv[i + 1]);
            const qsizetype eq = kv.indexOf(QLatin1Char('='));
            if (eq > 0)
                options.insert(kv.left(eq), kv.mid(eq + 1));
        }
        if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::max(3, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--media"))
            mediaDir = QString::fromLocal8Bit(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--size")) {
            const QList<QByteArray> wh = QByteArray(argv[i + 1]).split('x');
            if (wh.size() == 2)
                size = QSize(std::max(320, wh[0].toInt()), std::max(240, wh[1].toInt()));
        }
    }
    QTemporaryDir data, scratch;
    if (mediaDir.isEmpty())
        mediaDir = scratch.path();
    QDir().mkpath(mediaDir);
    // Long enough that no player loops within its measured time.
    const int length = seconds + 10;
    Media media[] = {{"1080p60", 1920, 1080, 60, {}}, {"2160p30", 3840, 2160, 30, {}}};
    for (Media &m : media)
        if (!makeMedia(m, mediaDir, length)) {
            std::fprintf(stderr, "playback-cost: ffmpeg could not make the %s file\n", m.name);
            return 1;
        }
    const bool withX = xServerPid().has_value();
    if (!withX)
        std::fprintf(stderr, "playback-cost: no Xvfb of DISPLAY found; the X server's CPU is not counted\n");

    qputenv("VEXO_DATA_DIR", data.path().toUtf8());
    MpvEngine::setGlobalOptions(options);
    installAppStyle();
    AppState *state = AppState::instance();
    QString current;
    state->sourceFactory = [&current](const Profile &) { return std::make_shared<FileSource>(&current); };
    QCoro::waitFor(state->init());
    QFuture<void> opened = state->openProfile(Profile("bench", "Bench", "http://127.0.0.1:1", "u", "p", ProfileKind::xtream));
    spin([&] { return opened.isFinished(); }, 10000);

    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QQuickWindow window;
    window.resize(size);
    window.show();
    if (!spin([&] { return window.isExposed(); }, 10000)) {
        std::fprintf(stderr, "playback-cost: the window was not shown\n");
        return 1;
    }
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    std::fprintf(stderr, "playback-cost: scene graph on %s\n",
                 window.rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL ? "OpenGL" : "software");
    const double load0 = loadAverage();
    for (const bool gpu : {true, false}) {
        VideoItem::setGpuAllowed(gpu);
        for (const Media &m : media) {
            current = m.path;
            print(gpu ? "ours-gpu" : "ours-software", m, ours(window, engine, m, seconds, gpu), withX);
        }
    }
    window.hide();
    const bool haveMpv = !QStandardPaths::findExecutable(QStringLiteral("mpv")).isEmpty();
    const QString socketPath = scratch.path() + QStringLiteral("/mpv.sock");
    for (const char *vo : {"gpu", "x11"})
        for (const Media &m : media) {
            if (oursOnly)
                break;
            const std::optional<Cost> c = haveMpv ? theirs(vo, m, size, seconds, socketPath) : std::nullopt;
            print(vo[0] == 'g' ? "mpv-vo-gpu" : "mpv-vo-x11", m, c, withX);
        }
    std::printf("{\"bench\":\"playback-cost\",\"loadBefore\":%.2f,\"loadAfter\":%.2f}\n", load0, loadAverage());
    return 0;
}

}  // namespace

VEXO_BENCH("playback-cost", playbackCost);
