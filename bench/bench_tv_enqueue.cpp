// tv-enqueue [--episodes N] [--runs R] [--start]: a season of N episodes (100 unless told) queued
// on the TV through the downloads adapter, each one's size probed against the provider stand-in
// (real XtreamApi addresses, a real profile opened on it), beside `curl -I` on the same N
// addresses one after another. --start times the whole start flow (from the start to its
// message) instead of the adapter alone. Median of R runs (3 unless told), the queue emptied
// between runs; the ratio is ours over curl's.
#include "bench_quiet_facility.h"
#include "bench_registry.h"

#include "core/text_helpers.h"
#include "data/iptv_source.h"
#include "data/stores/settings_store.h"
#include "features/download_service.h"
#include "features/tv_downloads_adapter.h"
#include "fixtures/provider_fixture.h"
#include "state/app_state.h"
#include "tv/detail/tv_download_start.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QElapsedTimer>
#include <QProcess>
#include <QQuickItem>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace vexo;

// Runs the event loop until done() holds or ms have passed, in slices of at most 2 ms. The
// condition is asked once more at the end, so one that turned true in the last slice still counts
// as met.
template <typename F>
bool spinUntil(F done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    return done();
}

// Takes a copy, so the caller's run order stays. With an even count it gives the upper middle
// value: four runs give the third smallest. An empty list gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int tvEnqueue(int argc, char **argv) {
    int episodes = 100, runs = 3;
    bool wholeStart = false;
    // A count flag needs a value after it, so a trailing one is ignored, as are unknown words.
    // "--episodes 0" or a word atoi reads as 0 becomes 1, which keeps both loops below from being
    // empty.
    for (int i = 0; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--episodes") && i + 1 < argc)
            episodes = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--start"))
            wholeStart = true;
    }
    QTemporaryDir data;
    qputenv("VEXO_DATA_DIR", data.path().toUtf8());

    test::ProviderFixture provider;
    provider.generateLists(1, 1, 1);
    AppState *state = AppState::instance();
    bool ready = false;
    // The coroutine lambda captures nothing and gets its pointers as parameters: parameters are
    // copied into the coroutine frame, while captures would die with the temporary lambda at the
    // first suspension.
    [](bool *r) -> QCoro::Task<> {
        co_await AppState::instance()->init();
        *r = true;
    }(&ready);
    if (!spinUntil([&] { return ready; }, 30000)) {
        std::fprintf(stderr, "tv-enqueue: the app state did not start\n");
        return 1;
    }
    // Declared before the adapter, which holds its address, so the adapter is destroyed first.
    DownloadService service;
    service.setFacility(std::make_unique<bench::QuietFacility>());
    TvDownloadsAdapter adapter(&service, [](QString url, HttpHeaders headers, qint64 timeoutMs) {
        return probeDownloadSize(url, timeoutMs, headers);
    });
    bool joined = false;
    [](TvDownloadsAdapter *a, AppState *s, bool *done) -> QCoro::Task<> {
        co_await a->init(s);
        *done = true;
    }(&adapter, state, &joined);
    spinUntil([&] { return joined; }, 30000);
    const Profile profile(QStringLiteral("bench"), QStringLiteral("Bench"), provider.baseUrl(), provider.username(),
                          provider.password(), ProfileKind::xtream);
    QFuture<void> opened = state->openProfile(profile);
    // The finished future alone is not enough: the loop below asks the source for addresses, so
    // source and active profile must both be set.
    if (!joined || !spinUntil([&] { return opened.isFinished() && state->source() && state->active(); }, 30000)) {
        std::fprintf(stderr, "tv-enqueue: the profile did not open\n");
        return 1;
    }
    setTvDownloads(&adapter);
    state->settings().setOfflineTermsAcceptedAt(1);

    auto series = std::make_shared<Series>();
    series->key = QStringLiteral("series:9000");
    series->seriesId = 9000;
    series->name = series->title = QStringLiteral("Bench Series");
    QList<TvDownloadRequest> requests;
    QStringList urls;
    // Episode 1 gets id 90001 and size 1048577, episode 2 gets 90002 and 1048578, so no two sizes
    // are equal. The size is registered under the id plus ".mp4", and urls and requests are filled
    // in the same order.
    for (int i = 1; i <= episodes; ++i) {
        Episode e;
        e.id = QString::number(90000 + i);
        e.season = 1;
        e.episodeNum = i;
        e.title = QStringLiteral("Episode %1").arg(i);
        e.containerExtension = QStringLiteral("mp4");
        provider.setStreamSize(e.id + QStringLiteral(".mp4"), 1048576 + i);
        urls << state->source()->episodeUrl(e.id, e.containerExtension);
        requests << TvDownloadRequest{series, e, QStringLiteral("S1 E%1").arg(i)};
    }

    QQuickItem context;
    QString message;
    // The sink writes into a local by reference, so it has to be replaced before message goes out
    // of scope.
    setTvSnackSink([&message](const QString &text, int) { message = text; });
    std::vector<double> ours, curl;
    int queued = 0, heads = 0;
    for (int run = 0; run < runs; ++run) {
        bool cleared = false;
        [](DownloadService *s, bool *done) -> QCoro::Task<> {
            co_await s->removeAll();
            *done = true;
        }(&service, &cleared);
        spinUntil([&] { return cleared; }, 10000);
        // Forgets the requests of the previous run, its curl pass included, so that the HEAD count
        // belongs to this run alone.
        provider.clearRequests();
        message.clear();
        bool done = false;
        QElapsedTimer t;
        t.start();
        if (wholeStart) {
            [](QQuickItem *c, QList<TvDownloadRequest> r, bool *d) -> QCoro::Task<> {
                co_await tvStartDownloads(c, std::move(r));
                *d = true;
            }(&context, requests, &done);
        } else {
            // The list is copied into the coroutine's parameter and moved on from there, which
            // leaves requests whole for the next run.
            [](TvDownloadsAdapter *a, QList<TvDownloadRequest> r, int *q, bool *d) -> QCoro::Task<> {
                *q = (co_await a->enqueue(QStringLiteral("bench"), std::move(r))).queued;
                *d = true;
            }(&adapter, requests, &queued, &done);
        }
        if (!spinUntil([&] { return done; }, 600000)) {
            std::fprintf(stderr, "tv-enqueue: the batch did not finish\n");
            return 1;
        }
        ours.push_back(double(t.nsecsElapsed()) / 1e6);
        // Counted before curl starts, because curl -I sends HEAD requests to the same provider.
        heads = 0;
        for (const auto &seen : provider.requests())
            heads += seen.method == "HEAD" ? 1 : 0;
        // The start flow hands back no count here, so the number is read from the service's items
        // for the profile.
        if (wholeStart)
            queued = int(service.itemsFor(QStringLiteral("bench")).size());

        // curl, one address after another, while this process serves them.
        QProcess shell;
        // Two addresses give: for u in 'A' 'B'; do curl ... "$u" ...; done. The single quotes keep
        // the shell from acting on characters such as & or ? in an address.
        QString script = QStringLiteral("for u in");
        for (const QString &u : urls)
            script += QStringLiteral(" '") + u + QLatin1Char('\'');
        script += QStringLiteral("; do curl -sI --max-time 6 \"$u\" > /dev/null; done");
        // Restarted before the shell starts, so curl's figure includes starting sh and one curl
        // process per address.
        t.restart();
        shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), script});
        if (!shell.waitForStarted(5000)) {
            std::fprintf(stderr, "tv-enqueue: no sh\n");
            return 1;
        }
        // Polls the process state with events running; waitForFinished would hold this thread's
        // event loop for the whole curl pass.
        spinUntil([&] { return shell.state() == QProcess::NotRunning; }, 600000);
        curl.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    setTvSnackSink({});
    setTvDownloads(nullptr);
    const double a = median(ours), b = median(curl);
    // The times are medians, while queued, probes and message come from the last run. Double
    // quotes in the message become single ones, since they would end the JSON string early.
    std::printf("{\"kind\":\"tv-enqueue\",\"episodes\":%d,\"runs\":%d,\"flow\":\"%s\",\"queued\":%d,\"probes\":%d,\"ms\":%.1f,"
                "\"curl_ms\":%.1f,\"ratio\":%.2f,\"message\":\"%s\"}\n",
                episodes, runs, wholeStart ? "start" : "enqueue", queued, heads, a, b, b > 0 ? a / b : 0.0,
                message.toUtf8().replace('"', '\'').constData());
    return 0;
}

}  // namespace

VEXO_BENCH("tv-enqueue", tvEnqueue);
