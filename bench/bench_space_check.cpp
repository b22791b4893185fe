// space-check [--runs N]: one pass of the recorder's space watch, which runs every 3 s on the UI
// thread, timed N times (200 unless told) with this machine's own free-space reads: first with a
// recording of one video and a time shift of another running, then with a rolling buffer of 120 s
// and a time shift; both fed through the relay by hand on the manual clock (8 Mbit/s, 40 clock
// seconds) before the passes. Best, median and worst of each, in microseconds.
#include "bench_registry.h"

#include "core/clock.h"
#include "features/recording/live_tee.h"
#include "features/recording/tv_recorder.h"
#include "features/storage/tv_storage.h"
#include "tv/tv_recorder_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

using namespace vexo;

struct Figures {
    double best = 0, median = 0, worst = 0;
};

Figures figures(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? Figures{} : Figures{v.front(), v[v.size() / 2], v.back()};
}

// Runs one arrangement: `withBuffer` captures by the rolling buffer instead of a recording.
std::optional<Figures> arrangement(const QByteArray &clip, bool withBuffer, int runs) {
    QTemporaryDir dir;
    const qint64 rate = qint64(8e6 / 8) / 188 * 188;
    ManualClockScope clock;
    test::HandUpstream one(clip), two(clip);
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
    MediaKitVideo captured, shifted;
    const std::optional<QString> relay =
        withBuffer ? test::await(recorder.startBuffer(&captured, QStringLiteral("Bench"), std::nullopt, 120, tv, one.url()))
                   : test::await(recorder.start(&captured, QStringLiteral("Bench"), std::nullopt, tv, one.url()));
    const std::optional<QString> other = test::await(recorder.liveUrl(&shifted, two.url(), true));
    test::Viewer a, b;
    if (!relay || !other || !a.open(*relay) || !b.open(*other) || !test::waitFor([&] { return one.live && two.live; }))
        return std::nullopt;
    const auto seconds = [&](int n) {
        for (int i = 0; i < n; ++i) {
            one.feed(rate);
            two.feed(rate);
            test::waitFor([&] { return a.client->body().size() >= one.fed && b.client->body().size() >= two.fed; });
            clock.clock.advance(1000);
        }
    };
    seconds(2);
    if (!test::await(recorder.startShift(&shifted)).value_or(false))
        return std::nullopt;
    seconds(40);
    std::vector<double> us;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer t;
        t.start();
        test::await(recorder.checkSpace());
        us.push_back(double(t.nsecsElapsed()) / 1e3);
        if (run % 20 == 19)
            seconds(1);
    }
    if (!recorder.isShifting(&shifted) || !recorder.isCapturing(&captured))
        return std::nullopt;  // a pass stopped something: the figures would not be of both
    auto stopping = withBuffer ? recorder.stopBuffer() : recorder.stop();
    one.feed(188);
    test::await(std::move(stopping));
    test::await(recorder.stopShift());
    return figures(us);
}

int benchSpaceCheck(int argc, char **argv) {
    int runs = 200;
    for (int i = 0; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--runs"))
            runs = std::atoi(argv[++i]);
    QTemporaryDir media;
    const QString clipPath = media.filePath("clip.ts");
    if (!test::makeMedia(clipPath, 20, {}, QStringLiteral("1280x720"))) {
        std::fprintf(stderr, "ffmpeg could not make the clip\n");
        return 1;
    }
    const QByteArray clip = test::fileBytes(clipPath);
    const std::optional<Figures> record = arrangement(clip, false, runs);
    const std::optional<Figures> buffer = arrangement(clip, true, runs);
    if (!record || !buffer) {
        std::fprintf(stderr, "the recording, buffer or shift did not run through the passes\n");
        return 1;
    }
    std::printf("{\"bench\":\"space-check\",\"runs\":%d,\"recordShiftBestUs\":%.1f,\"recordShiftMedianUs\":%.1f,"
                "\"recordShiftWorstUs\":%.1f,\"bufferShiftBestUs\":%.1f,\"bufferShiftMedianUs\":%.1f,"
                "\"bufferShiftWorstUs\":%.1f}\n",
                runs, record->best, record->median, record->worst, buffer->best, buffer->median, buffer->worst);
    return 0;
}

}  // namespace

VEXO_BENCH("space-check", benchSpaceCheck);
