// clip [--runs N] [--mbit R]: a rolling buffer of 120 s of an R Mbit/s stream (8 unless told),
// fed through the relay by hand on the manual clock (one second of the stream per clock
// second), then the record key saves its clip N times (5 unless told), 5 clock seconds apart:
// the time from the key to `saved` (assembling the clip on this machine's disk), next to `cat`
// of the same segment files into one file; best and median of each.
#include "bench_registry.h"

#include "core/clock.h"
#include "features/recording/live_tee.h"
#include "features/recording/tv_recorder.h"
#include "features/storage/tv_storage.h"
#include "tv/tv_recorder_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

using namespace vexo;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int benchClip(int argc, char **argv) {
    int runs = 5;
    double mbit = 8;
    for (int i = 0; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs"))
            runs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--mbit"))
            mbit = std::atof(argv[++i]);
    }
    QTemporaryDir dir;
    const QString clipPath = dir.filePath("clip.ts");
    if (!test::makeMedia(clipPath, 20, {}, QStringLiteral("1280x720"))) {
        std::fprintf(stderr, "ffmpeg could not make the clip\n");
        return 1;
    }
    const qint64 rate = qint64(mbit * 1e6 / 8);
    ManualClockScope clock;
    test::HandUpstream up(test::fileBytes(clipPath));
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
    int saved = 0;
    QObject::connect(&recorder, &TvRecorder::events, [&saved](TvRecordEvent e, const TvRecording &) {
        saved += e == TvRecordEvent::saved;
    });
    const std::optional<QString> relay =
        test::await(recorder.startBuffer(nullptr, QStringLiteral("Bench"), std::nullopt, 120, tv, up.url()));
    test::Viewer viewer;
    if (!relay || !viewer.open(*relay) || !test::waitFor([&] { return up.live; })) {
        std::fprintf(stderr, "the buffer did not start\n");
        return 1;
    }
    const auto seconds = [&](int n) {
        for (int i = 0; i < n; ++i) {
            up.feed(rate);
            test::waitFor([&] { return viewer.client->received.size() >= up.fed; });
            clock.clock.advance(1000);
        }
    };
    seconds(125);
    std::vector<double> clipMs, catMs;
    qint64 clipBytes = 0;
    for (int run = 0; run < runs; ++run) {
        // cat of the segments the clip is made of, first.
        QStringList segments;
        for (const TvRecorder::Seg &s : recorder.rollingBuffer()->segments)
            if (s.end)
                segments << s.path;
        QElapsedTimer t;
        t.start();
        QProcess cat;
        cat.setStandardOutputFile(dir.filePath("cat.ts"));
        cat.start(QStringLiteral("cat"), segments);
        cat.waitForFinished(120000);
        catMs.push_back(t.nsecsElapsed() / 1e6);

        const int before = saved;
        t.restart();
        auto pressed = recorder.saveClip();
        while (!pressed.isReady()) {
            up.feed(188 * 4);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        test::waitFor([&] { return saved > before; });
        clipMs.push_back(t.nsecsElapsed() / 1e6);
        clipBytes = QFileInfo(*recorder.recordings()[0].parts[0].local).size();
        QFile::remove(*recorder.recordings()[0].parts[0].local);
        seconds(6);
    }
    std::printf("{\"bench\":\"clip\",\"mbit\":%.1f,\"bufferSeconds\":120,\"runs\":%d,\"clipMB\":%.1f,"
                "\"clipBestMs\":%.1f,\"clipMedianMs\":%.1f,\"catBestMs\":%.1f,\"catMedianMs\":%.1f}\n",
                mbit, runs, clipBytes / 1e6, *std::min_element(clipMs.begin(), clipMs.end()), median(clipMs),
                *std::min_element(catMs.begin(), catMs.end()), median(catMs));
    return 0;
}

}  // namespace

VEXO_BENCH("clip", benchClip);
