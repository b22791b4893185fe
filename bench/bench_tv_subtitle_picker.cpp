// The TV subtitle picker on a real lighttpd WebDAV folder of 2 000 subtitle files, through the TV
// media backend over the Home Media service: from the listing's start to the rows shown, ranked
// for an episode (its own file first, marked). Beside it, curl sending the same PROPFIND
// (Depth: 1) to the folder. Best and median of N runs (5 unless told):
//   vexo-bench tv-subtitle-picker [--runs N]
#include "bench_frames.h"
#include "bench_registry.h"

#include "features/media/media_source_service.h"
#include "features/media/media_source_store.h"
#include "features/media/tv_media_adapter.h"
#include "support/private_keyring.h"
#include "support/secure_store_session.h"
#include "support/server_harness.h"
#include "tv/media/tv_subtitle_picker.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace vexo;
using bench::spin;

// Equals 10 seasons x 50 episodes x 4 languages, so the name pattern below gives each file a name
// of its own. A different count needs that arithmetic looked at again.
constexpr int kFiles = 2000;
const char *const kLanguages[] = {"tr", "en", "de", "fr"};

struct Figures {
    double best = 0;
    double median = 0;
};

// Needs at least one value, as it reads the front of the sorted list. With six values the median
// is the one at index 3, the upper of the middle two.
Figures figuresOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2]};
}

// Gives the task's result, or nothing when it throws or doesn't end in time. The exception is
// swallowed inside the wrapper so that `done` is still set and a failed task ends the wait at
// once.
template <typename T>
std::optional<T> awaitTask(QCoro::Task<T> task, int ms = 60000) {
    std::optional<T> out;
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        try {
            out = co_await std::move(task);
        } catch (...) {
        }
        done = true;
    };
    auto running = run();
    spin([&] { return done; }, ms);
    return out;
}

// The same wait for a task without a result. A task that throws counts as ended too, so the return
// value says nothing about success.
bool awaitDone(QCoro::Task<> task, int ms = 60000) {
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
        }
        done = true;
    };
    auto running = run();
    return spin([&] { return done; }, ms);
}

// curl's own total time of one PROPFIND of the folder, in ms; none when it fails.
std::optional<double> curlPropfind(const QString &url) {
    QProcess curl;
    // The reply body goes to /dev/null and `-w` prints the total time, so standard output holds
    // just one number, in seconds: 0.0123 becomes 12.3 ms.
    curl.start("curl", {"-s", "-o", "/dev/null", "-w", "%{time_total}", "-X", "PROPFIND", "-H", "Depth: 1", url});
    if (!curl.waitForFinished(60000) || curl.exitCode() != 0)
        return std::nullopt;
    bool ok = false;
    const double seconds = QString::fromUtf8(curl.readAllStandardOutput()).trimmed().toDouble(&ok);
    return ok ? std::optional<double>(seconds * 1000) : std::nullopt;
}

int tvSubtitlePicker(int argc, char **argv) {
    const int runs = bench::runsOf(argc, argv);
    test::PrivateKeyring keyring;
    QString error;
    if (!keyring.start(&error)) {
        std::fprintf(stderr, "keyring: %s\n", qPrintable(error));
        return 1;
    }
    keyring.useInThisProcess();
    test::SecureStoreSession session(QStringLiteral("bench-tvsub"));
    test::WebdavServer dav;
    if (!dav.start()) {
        std::fprintf(stderr, "webdav: %s\n", qPrintable(dav.error()));
        return 1;
    }
    // Ten seasons of fifty episodes in four languages, in no particular order on disk.
    const QString folder = dav.root() + "/Subs";
    QDir().mkpath(folder);
    for (int i = 0; i < kFiles; ++i) {
        // Four files in a row share an episode, one for each language. For i = 1288: season 1288 /
        // 200 + 1 = 7, episode 322 % 50 + 1 = 23, language 1288 % 4 = 0, "tr". So 1288 to 1291 are
        // the four files for S07E23, the episode asked for below.
        const int season = i / 200 + 1, episode = (i / 4) % 50 + 1;
        QFile f(folder + QStringLiteral("/Show.S%1E%2.%3.srt")
                             .arg(season, 2, 10, QLatin1Char('0'))
                             .arg(episode, 2, 10, QLatin1Char('0'))
                             .arg(QString::fromLatin1(kLanguages[i % 4])));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write("1\n00:00:01,000 --> 00:00:02,000\nA line\n");
    }
    // Lets the web server read the files whichever account it runs under. The capital X adds the
    // execute bit to folders, which need it to be entered, but not to the plain files.
    QProcess::execute("chmod", {"-R", "a+rwX", dav.root()});

    MediaSourceService service;
    awaitDone(service.store()->load());
    MediaConnection::Fields fields;
    fields.id = MediaConnection::newId();
    fields.name = QStringLiteral("Bench");
    fields.type = MediaSourceType::webdav;
    fields.host = dav.host();
    fields.port = dav.port();
    const auto saved = awaitTask(service.store()->upsert(MediaConnection(std::move(fields)), std::nullopt));
    if (!saved) {
        std::fprintf(stderr, "the server could not be saved\n");
        return 1;
    }
    const TvServerConnection server = TvMediaAdapter::toConn(*saved);
    TvMediaAdapter adapter(&service);
    std::optional<QString> subs;
    // Lists the top level to find the folder's id as the backend gives it, rather than building
    // one from the path. A failed listing and a missing folder both leave `subs` empty.
    if (const auto top = awaitTask(adapter.listSubtitles(server, std::nullopt)))
        for (const TvServerEntry &e : *top)
            if (e.isFolder && e.name == QStringLiteral("Subs"))
                subs = e.id;
    if (!subs) {
        std::fprintf(stderr, "the folder could not be listed\n");
        return 1;
    }

    std::vector<double> picker, listing, ranking, curl;
    for (int run = 0; run < runs; ++run) {
        // The backend's listing alone, then the ranking of what it gave.
        QElapsedTimer part;
        part.start();
        const auto listed = awaitTask(adapter.listSubtitles(server, subs));
        listing.push_back(double(part.nsecsElapsed()) / 1e6);
        part.restart();
        // A failed listing becomes an empty list here, and the size check below then ends the
        // bench. The same check makes sure that ranking drops no file.
        const QList<TvServerEntry> ranked = tvSubtitleRows(QStringLiteral("Show.S07E23.mkv"), listed.value_or(QList<TvServerEntry>()));
        ranking.push_back(double(part.nsecsElapsed()) / 1e6);
        if (ranked.size() != kFiles)
            return 1;

        // Each run gets a new picker, so no rows carry over from the last one. It is made before
        // the clock starts, which keeps its construction out of the figure.
        TvSubtitlePicker p(&adapter, TvFolderRef{server, subs}, QStringLiteral("Show.S07E23.mkv"));
        QElapsedTimer clock;
        clock.start();
        p.load();
        spin([&] { return !p.busy(); }, 60000);
        // Fetched before the clock is read, so building the row list counts as part of the time.
        const QVariantList rows = p.rows();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        const QVariantMap first = rows.value(0).toMap();
        // Any of the four S07E23 files may come first, as the prefix stops before the language.
        // The first row must also have a detail text, and a picker that failed or lost rows ends
        // the bench instead of giving a time.
        if (p.failed() || rows.size() != kFiles || !first.value("label").toString().startsWith("Show.S07E23.") ||
            first.value("detail").toString().isEmpty()) {
            std::fprintf(stderr, "unexpected rows: %lld, first %s\n", qlonglong(rows.size()),
                         qPrintable(first.value("label").toString()));
            return 1;
        }
        picker.push_back(ms);
        // The folder's id is appended to the server's address, so curl asks for the same folder. A
        // failed curl run is left out of the figures without stopping the bench.
        if (const std::optional<double> c = curlPropfind(dav.url() + *subs))
            curl.push_back(*c);
    }
    awaitDone(service.store()->remove(saved->id()));
    const Figures a = figuresOf(picker);
    const Figures l = figuresOf(listing), r = figuresOf(ranking);
    // With no curl times there is nothing to sort, so -1 is printed for both figures.
    const Figures c = curl.empty() ? Figures{-1, -1} : figuresOf(curl);
    std::printf("{\"bench\":\"tv-subtitle-picker\",\"files\":%d,\"runs\":%d,\"listedToRowsMs\":{\"best\":%.1f,\"median\":%.1f},"
                "\"backendListingMs\":{\"best\":%.1f,\"median\":%.1f},\"rankingMs\":{\"best\":%.1f,\"median\":%.1f},"
                "\"curlPropfindMs\":{\"best\":%.1f,\"median\":%.1f}}\n",
                kFiles, runs, a.best, a.median, l.best, l.median, r.best, r.median, c.best, c.median);
    return 0;
}

}  // namespace

VEXO_BENCH("tv-subtitle-picker", tvSubtitlePicker);
