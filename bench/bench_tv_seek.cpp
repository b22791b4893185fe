// vexo-bench tv-seek [--runs N]: on the TV player page playing a 1280×720 file (needs a display),
//   - a step seek: the right key to the first window frame drawn at the new position;
//   - a scan step: each seek of a fast-forward scan to the first frame drawn at its position
//     (a step is due every 400 ms, so each must be shown within that);
//   beside the mpv command-line player seeking the same file over its IPC socket (a relative seek
//   to its "playback-restart" event). Prints the runs, best and median in ms.
#include "bench_frames.h"
#include "bench_mpv_ipc.h"
#include "bench_registry.h"

#include "data/iptv_source.h"
#include "player/engine_player.h"
#include "player/media_fixture.h"
#include "player/mpv_engine.h"
#include "player/tv_video.h"
#include "state/theme/app_style.h"
#include "tv/player/tv_player_controller.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLocalSocket>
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
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace vexo;
using bench::mpvSeeks;
using bench::report;
using bench::runsOf;
using bench::spin;

// The engine video, noting when each seek was asked for and where to.
class TimedVideo : public MediaKitVideo {
public:
    QElapsedTimer *clock = nullptr;
    std::vector<std::pair<qint64, qint64>> seeks;  // (asked at, target)
    void seekTo(qint64 ms) override {
        if (clock)
            seeks.emplace_back(clock->elapsed(), ms);
        MediaKitVideo::seekTo(ms);
    }
};

// Milliseconds from each seek's request to the first swapped frame whose picture the engine
// produced at that seek's target; -1 for one that never showed (or was overtaken by the next).
class SeekFrames {
public:
    SeekFrames(QQuickWindow &window, TvPlayerController *page, TimedVideo *video, QElapsedTimer &clock)
        : m_video(video), m_clock(clock) {
        auto *output = qobject_cast<VideoOutput *>(page->output());
        m_frame = QObject::connect(output, &VideoOutput::frameChanged, output, [this] {
            if (m_next < m_video->seeks.size()) {
                const qint64 target = m_video->seeks[m_next].second;
                const qint64 at = m_video->position();
                if (at >= target - 300 && at <= target + 1500)
                    m_armed = true;
            }
        });
        m_swap = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [this] {
            if (!m_armed)
                return;
            m_armed = false;
            const qint64 asked = m_video->seeks[m_next].first;
            // A later seek asked before this frame overtakes the earlier ones.
            while (m_next + 1 < m_video->seeks.size() && m_video->seeks[m_next + 1].first <= asked)
                ++m_next;
            m_took.push_back(m_clock.elapsed() - asked);
            ++m_next;
        });
    }
    ~SeekFrames() {
        QObject::disconnect(m_frame);
        QObject::disconnect(m_swap);
    }
    size_t shown() const { return m_took.size(); }
    // Seeks asked from `from` on that are still waiting for their frame move on.
    void skipTo(size_t from) {
        m_next = std::max(m_next, from);
        m_armed = false;
    }
    const std::vector<qint64> &took() const { return m_took; }

private:
    TimedVideo *m_video;
    QElapsedTimer &m_clock;
    QMetaObject::Connection m_frame, m_swap;
    size_t m_next = 0;
    bool m_armed = false;
    std::vector<qint64> m_took;
};

void send(QQuickWindow &window, int k, QEvent::Type type, bool repeat = false) {
    const QString text = k == Qt::Key_Return ? QStringLiteral("\r") : QString();
    QKeyEvent e(type, k, Qt::NoModifier, text, repeat);
    QGuiApplication::sendEvent(&window, &e);
}


int tvSeek(int argc, char **argv) {
    const int runs = runsOf(argc, argv);
    QTemporaryDir data;
    qputenv("VEXO_DATA_DIR", data.path().toUtf8());
    const QString file = data.filePath(QStringLiteral("film.mp4"));
    if (!test::makeMedia(file, 120, {}, QStringLiteral("1280x720"))) {
        std::fprintf(stderr, "tv-seek: ffmpeg could not make the 1280×720 clip\n");
        return 1;
    }
    MpvEngine::setGlobalOptions({{"ao", "null"}});
    installAppStyle();

    QElapsedTimer clock;
    clock.start();
    TvPlayerScreen screen;
    screen.fileUrl = file;
    screen.fileTitle = QStringLiteral("film.mp4");
    TvPlayerServices services = TvPlayerServices::standard();
    services.source = [] { return std::shared_ptr<IptvSource>(); };
    services.settings = [] { return nullptr; };
    services.user = [] { return nullptr; };
    services.account = [] { return std::nullopt; };
    std::shared_ptr<TimedVideo> video;
    services.makeVideo = [&] {
        video = std::make_shared<TimedVideo>();
        video->clock = &clock;
        return video;
    };
    services.platformTag = QStringLiteral("android-tv");

    QQuickWindow window;
    window.resize(1280, 720);
    window.show();
    if (!spin([&] { return window.isExposed(); }, 10000)) {
        std::fprintf(stderr, "tv-seek: no window (needs a display)\n");
        return 1;
    }
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/tv/player/TvPlayerScreen.qml")));
    auto *controller = new TvPlayerController(screen, services);
    auto *page = qobject_cast<QQuickItem *>(component.createWithInitialProperties(
        {{QStringLiteral("controller"), QVariant::fromValue<QObject *>(controller)}}));
    if (!page) {
        std::fprintf(stderr, "tv-seek: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    controller->setParent(page);
    page->setParentItem(window.contentItem());
    page->setSize(window.size());
    controller->create();
    page->forceActiveFocus();
    if (!spin([&] { return video && video->playing() && video->position() > 2000; }, 20000)) {
        std::fprintf(stderr, "tv-seek: the file did not play\n");
        return 1;
    }

    std::vector<qint64> step;
    {
        // Each press jumps; the overlay the first press brings stays out of the way of the next.
        for (int i = 0; i < runs; ++i) {
            const size_t first = video->seeks.size();
            SeekFrames frames(window, controller, video.get(), clock);
            frames.skipTo(first);
            send(window, Qt::Key_Right, QEvent::KeyPress);
            send(window, Qt::Key_Right, QEvent::KeyRelease);
            spin([&] { return frames.shown() > 0; }, 10000);
            if (video->seeks.size() > first && frames.shown() > 0)
                step.push_back(frames.took().front());
            spin([] { return false; }, 1500);
        }
    }

    std::vector<qint64> scan;
    {
        const size_t first = video->seeks.size();
        SeekFrames frames(window, controller, video.get(), clock);
        frames.skipTo(first);
        send(window, Qt::Key_AudioForward, QEvent::KeyPress);
        spin([&] { return frames.shown() >= size_t(runs) + 1; }, 20000);
        send(window, Qt::Key_Return, QEvent::KeyPress);
        send(window, Qt::Key_Return, QEvent::KeyRelease);
        // The scan's first seek starts it from the playing picture; the steps after it are
        // the ones a held scan repeats.
        scan.assign(frames.took().begin() + std::min<size_t>(1, frames.took().size()), frames.took().end());
        std::printf("tv-seek: %zu scan seeks asked, %zu shown\n", video->seeks.size() - first, frames.shown());
    }
    controller->dispose();
    delete page;
    spin([] { return MpvEngine::liveInstances() == 0; }, 10000);

    report("tv-seek, right key to the frame at the new position (TV page, 1280×720 file)", step);
    report("tv-seek, fast-forward scan step to its frame (paused, one step per 400 ms)", scan);

    if (QStandardPaths::findExecutable(QStringLiteral("mpv")).isEmpty()) {
        std::printf("mpv: not installed (apt-get install mpv)\n");
    } else {
        QString vo;
        const QString socket = data.filePath(QStringLiteral("mpv.sock"));
        const std::vector<qint64> theirs = mpvSeeks(file, socket, runs, false, 5, &vo);
        report(qPrintable(QStringLiteral("mpv over IPC, seek +5 s playing to playback-restart (vo=%1)").arg(vo)),
               theirs);
        const std::vector<qint64> theirsPaused = mpvSeeks(file, socket, runs, true, 8, &vo);
        report(qPrintable(QStringLiteral("mpv over IPC, seek +8 s paused to playback-restart (vo=%1)").arg(vo)),
               theirsPaused);
    }
    bool scanOk = !scan.empty() && *std::max_element(scan.begin(), scan.end()) < 400;
    std::printf("{\"kind\":\"tv-seek\",\"stepMedian\":%lld,\"scanWorst\":%lld,\"scanUnder400\":%s}\n",
                static_cast<long long>(step.empty() ? -1 : [&] {
                    auto s = step;
                    std::sort(s.begin(), s.end());
                    return s[s.size() / 2];
                }()),
                static_cast<long long>(scan.empty() ? -1 : *std::max_element(scan.begin(), scan.end())),
                scanOk ? "true" : "false");
    return step.empty() || scan.empty() ? 1 : 0;
}

}  // namespace

VEXO_BENCH("tv-seek", tvSeek);
