// vexo-bench tv-tracks [--runs N]: OK on an audio row of the TV player's options panel to the
// engine reporting the new track, on a real engine playing an MKV with two audio tracks, beside
// the mpv command-line player switching "aid" over its IPC socket on the same file (the set to
// its "current-tracks/audio/id" change). Prints the runs, best and median in ms.
#include "bench_mpv_ipc.h"
#include "bench_registry.h"

#include "player/mpv_engine.h"
#include "player/tv_video.h"
#include "tv/player/tv_player_options.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QTemporaryDir>

namespace {

using namespace vexo;
using bench::report;
using bench::runsOf;
using bench::spin;

// Makes a clip with one picture and two tones, tagged eng and ger. The explicit maps are needed
// because ffmpeg by default keeps just one audio stream. Its 120 seconds must outlast the runs,
// which pause half a second each. False when ffmpeg is missing, fails or takes over two minutes.
bool makeTwoAudio(const QString &path) {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        return false;
    QProcess p;
    p.start(ffmpeg, {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=640x360:rate=25",
                     "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-f", "lavfi", "-i",
                     "sine=frequency=660:sample_rate=48000", "-t", "120", "-map", "0:v", "-map", "1:a", "-map", "2:a",
                     "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-metadata:s:a:0", "language=eng",
                     "-metadata:s:a:1", "language=ger", path});
    return p.waitForFinished(120000) && p.exitCode() == 0;
}

// Returns one time for each switch that mpv reported, so the list can be shorter than `runs`. It
// is empty when mpv isn't installed, its socket can't be reached or the first track never shows
// up.
std::vector<qint64> mpvAid(const QString &file, const QString &socketPath, int runs) {
    std::vector<qint64> ms;
    if (QStandardPaths::findExecutable(QStringLiteral("mpv")).isEmpty())
        return ms;
    QProcess mpv;
    mpv.start(QStringLiteral("mpv"), {"--no-config", "--really-quiet", "--ao=null", "--vo=null",
                                      QStringLiteral("--input-ipc-server=") + socketPath, file});
    QLocalSocket ipc;
    spin(
        [&] {
            // Ends the wait early when mpv has gone; the socket state checked below tells this
            // from a connection.
            if (mpv.state() == QProcess::NotRunning)
                return true;
            // mpv creates its socket some time after it starts, so early attempts fail. Each new
            // attempt first resets the socket from the one before.
            ipc.abort();
            ipc.connectToServer(socketPath);
            return ipc.waitForConnected(50);
        },
        10000);
    if (ipc.state() != QLocalSocket::ConnectedState) {
        mpv.kill();
        mpv.waitForFinished(3000);
        return ms;
    }
    QByteArray pending;
    // Reads the newline-ended JSON messages in order, dropping command replies and other events.
    // `pending` lives outside the lambda so that half a message, or messages read ahead, are kept
    // for the next call. A change to "no track" has null data, which reads as 0 and matches
    // neither 1 nor 2.
    auto waitAid = [&](int want) {
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            const qsizetype nl = pending.indexOf('\n');
            if (nl >= 0) {
                const QJsonObject o = QJsonDocument::fromJson(pending.left(nl)).object();
                pending.remove(0, nl + 1);
                if (o.value("event") == "property-change" && o.value("name") == "current-tracks/audio/id" &&
                    o.value("data").toInt() == want)
                    return true;
                continue;
            }
            if (ipc.waitForReadyRead(20))
                pending += ipc.readAll();
            if (mpv.state() == QProcess::NotRunning)
                return false;
        }
        return false;
    };
    // mpv sends the property's present value as soon as it is observed, so the wait below can
    // confirm that track 1 is playing before anything is switched.
    ipc.write(R"({"command":["observe_property",1,"current-tracks/audio/id"]})"
              "\n");
    ipc.flush();
    if (waitAid(1)) {
        // The condition is never true, so this is a plain one-second pause that lets playback
        // settle before the first switch.
        spin([] { return false; }, 1000);
        for (int i = 0; i < runs; ++i) {
            // Run 0 asks for track 2, run 1 for track 1, and so on. Asking for the track already
            // playing would bring no change event and the wait would run out.
            const int want = i % 2 == 0 ? 2 : 1;
            QElapsedTimer t;
            t.start();
            ipc.write(QByteArray(R"({"command":["set_property","aid",)") + QByteArray::number(want) + "]}\n");
            ipc.flush();
            if (waitAid(want))
                ms.push_back(t.elapsed());
            spin([] { return false; }, 500);
        }
    }
    ipc.write(R"({"command":["quit"]})"
              "\n");
    ipc.flush();
    if (!mpv.waitForFinished(5000))
        mpv.kill();
    return ms;
}

int tvTracks(int argc, char **argv) {
    const int runs = runsOf(argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("two_audio.mkv"));
    if (!makeTwoAudio(file)) {
        std::fprintf(stderr, "tv-tracks: ffmpeg could not make the clip\n");
        return 1;
    }
    // Set before the player is made. mpv gets the same null outputs on its command line, so
    // neither side's time includes showing pictures or sound.
    MpvEngine::setGlobalOptions({{"vo", "null"}, {"ao", "null"}});
    auto video = std::make_shared<MediaKitVideo>();
    video->open(file, false);
    // The runs index both tracks and begin by leaving the first one, so playback, the full track
    // list and a chosen audio track must all be there first.
    if (!spin([&] { return video->playing() && video->audioTracks().size() == 2 && video->audioTrackId(); }, 20000)) {
        std::fprintf(stderr, "tv-tracks: the file did not play\n");
        return 1;
    }
    TvOptionsInputs in;
    in.video = [&] { return video.get(); };
    TvPlayerOptions panel(in);
    const QList<TvTrack> tracks = video->audioTracks();
    std::vector<qint64> ours;
    for (int i = 0; i < runs; ++i) {
        // Run 0 takes index 1, the second track, and run 1 goes back to index 0, the same order as
        // the mpv runs.
        const QString want = tracks.at((i + 1) % 2).id;
        QElapsedTimer t;
        t.start();
        panel.press(QStringLiteral("tvAudio-") + want);
        // The clock stops only when the engine and the player's own state both name the new track.
        // A switch that takes over ten seconds is left out.
        if (spin([&] { return video->engineAid() == want && video->audioTrackId() == want; }, 10000))
            ours.push_back(t.elapsed());
        spin([] { return false; }, 500);
    }
    // Closes this player before mpv starts below, so the two don't play at the same time and
    // compete for the processor.
    video->dispose();
    report("TV options panel, OK on an audio row to the engine reporting it", ours);
    report("mpv over IPC, set aid to current-tracks/audio/id", mpvAid(file, dir.filePath("mpv.sock"), runs));
    // Success depends on the panel's own times; missing mpv figures don't fail the bench.
    return ours.empty() ? 1 : 0;
}

}  // namespace

VEXO_BENCH("tv-tracks", tvTracks);
