// tv-multiview [--seconds S] [--runs N] [--cores C]: the TV multiview page on a real window (run
// it under Xvfb) with four tiles playing 1280×720 live streams from loopback upstreams of ours
// (an H.264 TS clip looped at its own bit rate, each on its own port), next to four `mpv`
// players of the same streams in 640×360 windows. After the tiles play and 3 s of warm-up, the
// CPU time (user + system, all threads) of this process over S seconds (30), then that of the
// four mpv processes over the same time; per run the ratio ours/mpv; best and median of N runs
// (3). `--cores C` pins this process (and so the mpv players it starts) to the first C cores.
#include "bench_live_upstream.h"
#include "bench_proc.h"
#include "bench_registry.h"

#include "data/stores/settings_store.h"
#include "player/media_fixture.h"
#include "player/tv_video.h"
#include "state/theme/app_style.h"
#include "support/test_support.h"
#include "tv/multiview/tv_multiview_screen.h"
#include "tv/tv_live_page.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using vexo::bench::processCpuSeconds;

using namespace vexo;

int intArg(int argc, char **argv, const char *name, int fallback) {
    for (int i = 0; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], name))
            return std::max(1, std::atoi(argv[i + 1]));
    return fallback;
}

double selfCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Every thread of this process on the first `cores` cores; what it starts inherits that.
bool pinTo(int cores) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c = 0; c < cores; ++c)
        CPU_SET(c, &set);
    bool ok = true;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        ok = sched_setaffinity(pid_t(task.toInt()), sizeof set, &set) == 0 && ok;
    return ok;
}

// Each live stream id is one upstream's address.
class LoopbackSource final : public test::OneLiveSource {
public:
    explicit LoopbackSource(QStringList urls) : OneLiveSource({}), m_urls(std::move(urls)) {}
    QString liveUrl(qint64 id) const override { return m_urls.value(int(id) - 1); }

private:
    QStringList m_urls;
};

void spinFor(qint64 ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

struct Run {
    double ours = -1, mpv = -1;
};

// Four tiles on the page, each on its stream; the process's CPU seconds over `seconds`.
double oursOver(QQmlEngine &engine, QQuickWindow &window, const QStringList &urls, SettingsStore &settings, int seconds) {
    TvMultiviewServices s = TvMultiviewServices::standard();
    auto source = std::make_shared<LoopbackSource>(urls);
    s.player.settings = [&settings] { return &settings; };
    s.player.user = [] { return static_cast<UserStore *>(nullptr); };
    s.player.source = [source] { return source; };
    s.player.account = [] { return std::optional<AccountInfo>(); };
    s.player.lifecycle = nullptr;
    s.player.closeSmallWindow = nullptr;
    s.player.wakeLock = nullptr;
    auto model = std::make_unique<TvMultiviewModel>(nullptr, std::vector<ChannelPtr>{}, std::move(s));
    QQmlComponent c(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/tv/multiview/TvMultiviewScreen.qml")));
    std::unique_ptr<QQuickItem> page(
        qobject_cast<QQuickItem *>(c.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue<QObject *>(model.get())}})));
    if (!page) {
        std::fprintf(stderr, "%s\n", qPrintable(c.errorString()));
        return -1;
    }
    page->setParentItem(window.contentItem());
    page->setSize(window.size());
    model->view = page.get();
    model->start();
    model->firstFrame();
    for (int i = 0; i < 4; ++i) {
        auto ch = std::make_shared<Channel>();
        ch->key = QStringLiteral("live:%1").arg(i + 1);
        ch->groupKey = QString::number(i + 1);
        ch->name = QStringLiteral("Stream %1").arg(i + 1);
        ch->variants.push_back(LiveVariant{i + 1, ch->name, QStringLiteral("HD"), 1, std::nullopt});
        model->assign(i, ch);
    }
    QElapsedTimer t;
    t.start();
    auto allPlaying = [&] {
        for (int i = 0; i < 4; ++i) {
            const TvMvTile &tile = model->tile(i);
            if (!tile.video || !tile.video->playing() || tile.video->position() < 500)
                return false;
        }
        return true;
    };
    while (!allPlaying() && t.elapsed() < test::kHangMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!allPlaying()) {
        std::fprintf(stderr, "the four tiles did not play\n");
        return -1;
    }
    spinFor(3000);
    const double before = selfCpuSeconds();
    spinFor(qint64(seconds) * 1000);
    const double used = selfCpuSeconds() - before;
    model->dispose();
    page.reset();
    model.reset();
    spinFor(500);
    return used;
}

// Four mpv players of the same streams; their CPU seconds over `seconds`.
double mpvOver(const QStringList &urls, int seconds) {
    const QString mpv = QStandardPaths::findExecutable(QStringLiteral("mpv"));
    if (mpv.isEmpty())
        return -1;
    std::vector<std::unique_ptr<QProcess>> players;
    for (int i = 0; i < urls.size(); ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->setStandardOutputFile(QProcess::nullDevice());
        p->start(mpv, {QStringLiteral("--no-config"), QStringLiteral("--no-terminal"), QStringLiteral("--force-window=yes"),
                       QStringLiteral("--geometry=640x360+%1+%2").arg((i % 2) * 640).arg((i / 2) * 360),
                       QStringLiteral("--volume=%1").arg(i == 0 ? 100 : 0), urls[i]});
        if (!p->waitForStarted(10000))
            return -1;
        players.push_back(std::move(p));
    }
    // Warm-up as for ours: the players open their streams and run.
    spinFor(8000);
    double before = 0;
    for (const auto &p : players) {
        const double c = processCpuSeconds(p->processId());
        if (c < 0)
            return -1;
        before += c;
    }
    spinFor(qint64(seconds) * 1000);
    double after = 0;
    for (const auto &p : players)
        after += std::max(0.0, processCpuSeconds(p->processId()));
    for (const auto &p : players) {
        p->terminate();
        if (!p->waitForFinished(5000))
            p->kill();
    }
    return after - before;
}

int tvMultiviewBench(int argc, char **argv) {
    const int seconds = intArg(argc, argv, "--seconds", 30);
    const int runs = intArg(argc, argv, "--runs", 3);
    const int cores = intArg(argc, argv, "--cores", 0);
    if (cores > 0 && !pinTo(cores)) {
        std::fprintf(stderr, "could not pin to %d cores\n", cores);
        return 1;
    }
    QTemporaryDir dir;
    const QString clipPath = dir.filePath(QStringLiteral("clip.ts"));
    if (!test::makeMedia(clipPath, 10, {}, QStringLiteral("1280x720"))) {
        std::fprintf(stderr, "ffmpeg could not make the clip\n");
        return 1;
    }
    QFile f(clipPath);
    if (!f.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray clip = f.readAll();
    // The clip's own rate, so the players play it as live.
    const qint64 rate = clip.size() / 10;
    std::vector<std::unique_ptr<bench::LiveUpstreamThread>> upstreams;
    QStringList urls;
    for (int i = 0; i < 4; ++i) {
        upstreams.push_back(std::make_unique<bench::LiveUpstreamThread>(clip, rate));
        urls << QStringLiteral("http://127.0.0.1:%1/live%2.ts").arg(upstreams.back()->live.port).arg(i + 1);
    }

    SettingsStore settings(dir.filePath(QStringLiteral("settings.json")), SecureStore(nullptr));
    settings.setMultiviewCount(4);
    settings.setMultiviewLayout(4, 0);
    installAppStyle();
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    window.resize(1280, 720);
    window.show();
    QElapsedTimer t;
    t.start();
    while (!window.isExposed() && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!window.isExposed())
        return 1;

    std::vector<Run> all;
    for (int r = 0; r < runs; ++r) {
        Run run;
        run.ours = oursOver(engine, window, urls, settings, seconds);
        if (run.ours < 0)
            return 1;
        window.hide();
        run.mpv = mpvOver(urls, seconds);
        window.show();
        std::fprintf(stderr, "run %d: ours %.2f s, mpv %.2f s of CPU over %d s\n", r + 1, run.ours, run.mpv, seconds);
        all.push_back(run);
    }
    auto figures = [&](auto get) {
        std::vector<double> v;
        for (const Run &r : all)
            v.push_back(get(r));
        std::sort(v.begin(), v.end());
        return std::pair<double, double>(v.front(), v[v.size() / 2]);
    };
    const auto ours = figures([&](const Run &r) { return r.ours / seconds; });
    const auto mpv = figures([&](const Run &r) { return r.mpv / seconds; });
    const auto ratio = figures([](const Run &r) { return r.mpv > 0 ? r.ours / r.mpv : -1; });
    std::printf("{\"bench\":\"tv-multiview\",\"seconds\":%d,\"runs\":%d,\"cores\":%d,\"size\":\"1280x720\","
                "\"oursCpuPerSecond\":{\"best\":%.3f,\"median\":%.3f},\"mpvCpuPerSecond\":{\"best\":%.3f,\"median\":%.3f},"
                "\"ratio\":{\"best\":%.3f,\"median\":%.3f}}\n",
                seconds, runs, cores, ours.first, ours.second, mpv.first, mpv.second, ratio.first, ratio.second);
    return 0;
}

}  // namespace

VEXO_BENCH("tv-multiview", tvMultiviewBench);
