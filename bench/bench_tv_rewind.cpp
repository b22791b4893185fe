// vexo-bench tv-rewind [--runs N]: a 1280×720 channel paced at its own rate from a loopback
// upstream, recorded on this machine through the real relay and played by real libmpv (no
// window: the first picture is the engine's first position report of the new stream):
//   - the applied rewind: `seekBehind` 15 s and the reopen of the relay address, to the first
//     picture behind live (then back to live);
//   - play after a 2 s pause on the recorded channel (a replay from the paused point), to the
//     first picture moving on;
// N runs of each (5 unless told), beside the mpv command-line player seeking the recorded part
// 15 s back over its IPC socket. Prints the runs, best, median and worst in ms.
#include "bench_live_upstream.h"
#include "bench_mpv_ipc.h"
#include "bench_registry.h"

#include "features/media/live_fixture.h"
#include "features/recording/tv_recorder.h"
#include "features/storage/tv_storage.h"
#include "player/media_fixture.h"
#include "player/mpv_engine.h"
#include "player/tv_video.h"

#include <QTemporaryDir>

#include <cstring>

namespace {

using namespace vexo;
using bench::report;
using bench::spin;

int tvRewind(int argc, char **argv) {
    int runs = 5;
    for (int i = 0; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[++i]));
    QTemporaryDir dir;
    const QString clip = dir.filePath("clip.ts");
    if (!test::makeMedia(clip, 100, {}, QStringLiteral("1280x720"))) {
        std::fprintf(stderr, "tv-rewind: ffmpeg could not make the clip\n");
        return 1;
    }
    MpvEngine::setGlobalOptions({{"ao", "null"}, {"vo", "null"}});
    const QByteArray bytes = test::fileBytes(clip);
    bench::LiveUpstreamThread upstream(bytes, bytes.size() / 100 * 11 / 10);
    const QString url = QStringLiteral("http://127.0.0.1:%1/live.ts").arg(upstream.live.port);

    TvStorage storage;
    LiveTee tee;
    TvRecorder::Services services;
    services.storage = &storage;
    services.tee = &tee;
    services.supportDir = dir.filePath("support");
    services.servers = [] { return QList<MediaConnection>(); };
    services.serversLoaded = [] { return true; };
    TvRecorder recorder(std::move(services));
    const TvRecordTarget tv{QStringLiteral("tv"), QString(), false, dir.filePath("support")};
    MediaKitVideo video;
    const std::optional<QString> relay =
        test::await(recorder.start(&video, QStringLiteral("Bench"), std::nullopt, tv, url));
    if (!relay) {
        std::fprintf(stderr, "tv-rewind: the recording did not start\n");
        return 1;
    }
    test::await(video.open(*relay, true));
    std::fprintf(stderr, "tv-rewind: recording 25 s first\n");
    if (!spin([&] { return recorder.rewindWindow(&video).value_or(0) >= 25000 && video.playing(); }, 60000)) {
        std::fprintf(stderr, "tv-rewind: nothing was recorded\n");
        return 1;
    }
    // The first picture of a newly opened stream: its first position report.
    const auto reopenToPicture = [&](const QString &address) -> qint64 {
        QElapsedTimer t;
        t.start();
        bool moved = false;
        const QMetaObject::Connection c = QObject::connect(video.player(), &EnginePlayer::positionChanged, [&](qint64) {
            moved = true;
        });
        test::await(video.open(address, true));
        moved = false;  // reports of the stream before the reopen do not count
        const bool ok = spin([&] { return moved && video.playing(); }, 20000);
        QObject::disconnect(c);
        return ok ? t.elapsed() : -1;
    };
    std::vector<qint64> rewinds, plays;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        const std::optional<QString> back = test::await(recorder.seekBehind(&video, 15000)).value_or(std::nullopt);
        if (!back)
            continue;
        const qint64 located = t.elapsed();
        const qint64 picture = reopenToPicture(*back);
        if (picture >= 0)
            rewinds.push_back(located + picture);
        spin([] { return false; }, 1500);
        if (const std::optional<QString> live = test::await(recorder.seekBehind(&video, 0)).value_or(std::nullopt))
            reopenToPicture(*live);
        spin([] { return false; }, 1500);
    }
    for (int i = 0; i < runs; ++i) {
        video.pause();
        recorder.replayPause(&video);
        spin([] { return false; }, 2000);
        const qint64 at = video.position();
        QElapsedTimer t;
        t.start();
        video.play();
        if (spin([&] { return video.playing() && video.position() > at; }, 20000))
            plays.push_back(t.elapsed());
        recorder.replayPlaying(&video, true);
        spin([] { return false; }, 1500);
    }
    const QString part = *recorder.currentRecording()->parts.last().local;
    report("tv-rewind, 15 s back applied to the first picture behind live (relay and libmpv)", rewinds);
    report("tv-rewind, play after a 2 s pause to the picture moving on (replay from the paused point)", plays);
    QString vo;
    const std::vector<qint64> mpv = bench::mpvSeeks(part, dir.filePath("mpv.sock"), runs, false, -15, &vo);
    if (mpv.empty())
        std::printf("mpv over IPC: not run (no mpv, or it did not start)\n");
    else
        report(qPrintable(QStringLiteral("mpv over IPC, seek -15 s in the recorded part to playback-restart (vo=%1)").arg(vo)),
               mpv);
    video.dispose();
    auto stopping = recorder.stop();
    test::await(std::move(stopping));
    return rewinds.empty() || plays.empty() ? 1 : 0;
}

}  // namespace

VEXO_BENCH("tv-rewind", tvRewind);
