// tv-record-start [--runs N]: ⏺ on a live channel with one disk target (a folder), through the
// record controls over the real recorder and relay, against a live upstream of ours (a TS clip
// looped at 4 Mbit/s on its own thread). Per run: the press to the relay address the controls
// answer, then the engine's first frame from that address (software renderer, no display); the
// recorder's own start to its address, alone and inside the press (what the controls add is the
// press less that); and, for comparison, the first frame of the live stream opened directly.
// Best and median of N runs (10 unless told) of each.
#include "bench_live_upstream.h"
#include "bench_registry.h"

#include "features/recording/live_tee.h"
#include "features/recording/tv_recorder.h"
#include "features/storage/tv_storage.h"
#include "player/media_fixture.h"
#include "support/test_support.h"
#include "tv/player/tv_record_ui.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

qint64 engineFirstFrameMs(const QString &url);

namespace {

using namespace vexo;

// The recorder behind the controls, with one disk beside this TV as its targets.
class OneDiskPort final : public TvRecordPort {
public:
    OneDiskPort(TvRecorder &r, TvRecordTarget disk) : rec(r), m_disk(std::move(disk)) {}
    TvPlayerRecorder *watch() override { return &rec; }
    std::optional<TvRecording> running() const override {
        const TvRecording *cur = rec.currentRecording();
        return cur ? std::optional<TvRecording>(*cur) : std::nullopt;
    }
    bool clipSaving() const override { return rec.savingClip().has_value(); }
    std::optional<QString> noSpacePlace() const override { return rec.noSpacePlace(); }
    QCoro::Task<QList<TvRecordTarget>> loadTargets() override {
        QList<TvRecordTarget> targets = co_await rec.loadTargets();
        targets.prepend(m_disk);
        co_return targets;
    }
    TvRecorder::Room roomFor(const TvRecordTarget &t) const override { return rec.roomFor(t); }
    std::optional<TvRecorder::Room> lowSpace(const std::optional<TvRecordTarget> &t) const override {
        return rec.lowSpace(t);
    }
    // The recorder's own start, timed inside the controls' press.
    QCoro::Task<QString> start(const TvVideo *v, QString c, std::optional<QString> k, TvRecordTarget t, QString u) override {
        QElapsedTimer clock;
        clock.start();
        QString relay = co_await rec.start(v, std::move(c), std::move(k), std::move(t), std::move(u));
        startMs = double(clock.nsecsElapsed()) / 1e6;
        co_return relay;
    }
    double startMs = 0;
    QCoro::Task<> stop() override { return rec.stop(); }
    QCoro::Task<QString> startBuffer(const TvVideo *v, QString c, std::optional<QString> k, int s, TvRecordTarget t,
                                     QString u) override {
        return rec.startBuffer(v, std::move(c), std::move(k), s, std::move(t), std::move(u));
    }
    QCoro::Task<> stopBuffer() override { return rec.stopBuffer(); }
    QCoro::Task<TvClipAnswer> saveClip() override { return rec.saveClip(); }

    TvRecorder &rec;

private:
    TvRecordTarget m_disk;
};

struct Figures {
    std::vector<double> ms;
    void add(double v) { ms.push_back(v); }
    double best() const { return ms.empty() ? -1 : *std::min_element(ms.begin(), ms.end()); }
    double median() const {
        if (ms.empty())
            return -1;
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

int benchTvRecordStart(int argc, char **argv) {
    int runs = 10;
    for (int i = 0; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[++i]));
    QTemporaryDir dir;
    const QString clip = dir.filePath("clip.ts");
    if (!test::makeMedia(clip, 10, {}, QStringLiteral("1280x720"))) {
        std::fprintf(stderr, "ffmpeg could not make the clip\n");
        return 1;
    }
    QFile f(clip);
    f.open(QIODevice::ReadOnly);
    bench::LiveUpstreamThread upstream(f.readAll(), 4'000'000 / 8);
    const QString live = QStringLiteral("http://127.0.0.1:%1/live.ts").arg(upstream.live.port);

    TvStorage storage;
    LiveTee tee;
    TvRecorder::Services services;
    services.storage = &storage;
    services.tee = &tee;
    services.supportDir = dir.filePath("support");
    services.servers = [] { return QList<MediaConnection>(); };
    services.serversLoaded = [] { return true; };
    TvRecorder recorder(std::move(services));
    QDir().mkpath(dir.filePath("disk"));
    const TvRecordTarget disk{QStringLiteral("usb:bench"), QStringLiteral("Bench"), false, dir.filePath("disk")};
    OneDiskPort port(recorder, disk);
    TvRecordRoutes routes;
    routes.recorder = &port;

    Figures controls, inside, added, frame, own, direct;
    QStringList ids;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        const std::optional<TvRecordAnswer> a =
            test::await(tvToggleRecordWith(routes, nullptr, QStringLiteral("Bench"), QStringLiteral("live:bench"), live));
        const double pressed = double(clock.nsecsElapsed()) / 1e6;
        if (!a || !a->openUrl) {
            std::fprintf(stderr, "the controls started no recording\n");
            return 1;
        }
        controls.add(pressed);
        inside.add(port.startMs);
        added.add(pressed - port.startMs);
        ids << recorder.currentRecording()->id;
        frame.add(double(engineFirstFrameMs(*a->openUrl)));
        test::await(recorder.stop());

        clock.restart();
        const std::optional<QString> url =
            test::await(recorder.start(nullptr, QStringLiteral("Bench"), QStringLiteral("live:bench"), disk, live));
        own.add(double(clock.nsecsElapsed()) / 1e6);
        if (!url)
            return 1;
        ids << recorder.currentRecording()->id;
        test::await(recorder.stop());
        direct.add(double(engineFirstFrameMs(live)));
    }
    for (const QString &id : ids)
        test::await(recorder.remove(id));
    std::printf("{\"bench\":\"tv-record-start\",\"runs\":%d,\"controlsBestMs\":%.2f,\"controlsMedianMs\":%.2f,"
                "\"recorderBestMs\":%.2f,\"recorderMedianMs\":%.2f,\"relayFrameBestMs\":%.0f,\"relayFrameMedianMs\":%.0f,"
                "\"directFrameBestMs\":%.0f,\"directFrameMedianMs\":%.0f,\"startInPressMedianMs\":%.2f,"
                "\"controlsAddBestMs\":%.2f,\"controlsAddMedianMs\":%.2f}\n",
                runs, controls.best(), controls.median(), own.best(), own.median(), frame.best(), frame.median(),
                direct.best(), direct.median(), inside.median(), added.best(), added.median());
    return 0;
}

}  // namespace

VEXO_BENCH("tv-record-start", benchTvRecordStart);
