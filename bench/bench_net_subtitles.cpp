// The network player's own subtitles for a video on a real Samba whose folder holds six subtitle
// files of it (40 KiB each), the five best read from the server, next to smbclient reading the
// same five files in one session. Best and median of N runs (5 unless told):
//   vexo-bench net-subtitles [--runs N]: the search alone (a stand-in engine), from its start to
//     the Turkish file shown;
//   vexo-bench net-subtitles --window [--runs N]: the network player page in a window (needs a
//     display) on the video's relay address, from the page's creation to the first frame drawn
//     with the Turkish line on screen; its first frame alone beside it.
#include "bench_frames.h"
#include "bench_net_page.h"
#include "bench_registry.h"
#include "bench_samba.h"

#include "data/catalog/lang_hints.h"
#include "data/stores/settings_store.h"
#include "features/media/media_source_service.h"
#include "player/fake_engine.h"
#include "player/media_fixture.h"
#include "state/app_state.h"
#include "support/server_harness.h"
#include "ui/netplayer/network_player_subtitles.h"
#include "features/media/smb/smb_sessions.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace vexo;
using bench::spin;

// Sets a timed subtitle search against smbclient reading the same files from the same server. Both
// modes fill a ShowFolder and store the Turkish wish, then alternate one run of the player with
// one of smbclient and print best and median. searchRuns calls autoSubtitle over a FakeEngine,
// while windowRuns opens a real page and watches its overlay text. The wish is stored after
// AppState has been set up over a throwaway data folder, by searchRuns itself or by NetStage. A
// failed run ends the benchmark with 1 instead of leaving a gap in the figures.
const QStringList kLanguages{"tr", "en", "de", "fr", "es", "it"};

// Both values are in milliseconds.
struct Figures {
    double best = 0;
    double median = 0;
};

// Needs at least one value, as front() has nothing to return from an empty vector. With 5 values
// the median is index 2, with 4 it is also index 2, the upper of the middle pair.
Figures figuresOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2]};
}

// The first cue runs for ten minutes: "The <lang> line".
QByteArray cuesFor(const QString &lang)
{
    QByteArray cues = "1\n00:00:00,000 --> 00:10:00,000\nThe " + lang.toUtf8() + " line\n\n";
    // The size is tested before each cue is added, so the file ends just past 40,960 bytes. These
    // cues start at 10:01, after the first has ended, and so never share the screen with it.
    for (int i = 2; cues.size() < 40 * 1024; ++i)
        cues += QByteArray::number(i) + "\n00:10:01,000 --> 00:10:02,000\nA line of the subtitle number " + QByteArray::number(i) +
                "\n\n";
    return cues;
}

// The Samba folder "Show" with the video and its six subtitle files, as the folder browser
// hands it over.
struct ShowFolder {
    test::SambaServer smb;
    // Holds the generated video until it is copied into the share.
    QTemporaryDir local;
    SubtitleFolder folder;
    // Says why start() returned false.
    QString error;

    // Fills the share first and lists it last, so that the entries include the video and the
    // subtitle files. The folder is ready for use only when this returns true.
    bool start(bool realVideo)
    {
        if (!smb.start()) {
            error = smb.error();
            return false;
        }
        const QString dir = smb.root() + "/Show/";
        QDir().mkpath(dir);
        auto write = [&](const QString &name, const QByteArray &bytes) {
            QFile f(dir + name);
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
            f.close();
            // Read access for others lets a server process running under another account open the
            // file.
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);
        };
        if (realVideo) {
            if (!test::makeMedia(local.filePath("Show.S01E02.mkv"), 60, {}, QStringLiteral("1280x720")) ||
                !QFile::copy(local.filePath("Show.S01E02.mkv"), dir + "Show.S01E02.mkv")) {
                error = "ffmpeg could not make the video";
                return false;
            }
            QFile::setPermissions(dir + "Show.S01E02.mkv", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        } else {
            // The search runs over a FakeEngine that decodes nothing, so a few bytes under the
            // video's name are enough.
            write("Show.S01E02.mkv", "video");
        }
        for (const QString &lang : kLanguages)
            write("Show.S01E02." + lang + ".srt", cuesFor(lang));

        folder.connection = bench::sambaConnection(smb);
        folder.password = smb.options().password;
        folder.folderId = QStringLiteral("Show");
        folder.folderTitle = QStringLiteral("Show");
        folder.path = {"Show"};
        std::optional<QList<MediaEntry>> listed;
        bool done = false;
        auto list = [&]() -> QCoro::Task<> {
            // Catching here lets done be set on failure too, so the wait below ends at once
            // instead of running its full 30 seconds.
            try {
                listed = co_await MediaSourceService::instance()->browse(folder.connection, folder.folderId, folder.password);
            } catch (const std::exception &e) {
                error = QString::fromUtf8(e.what());
            }
            done = true;
        };
        // The coroutine works through the lambda's references, so list, listed and done have to
        // stay in scope while spin drives it.
        auto listing = list();
        spin([&] { return done; }, 30000);
        // Reached after an exception and also after a timeout, in which case no reason follows the
        // colon.
        if (!listed) {
            error = "the folder could not be listed: " + error;
            return false;
        }
        folder.entries = std::make_shared<const QList<MediaEntry>>(*listed);
        return true;
    }

    // smbclient reading the five files in one session, in ms; none when it fails.
    std::optional<double> smbclient() const
    {
        QString gets;
        // The first five languages leave out "it". The gets are joined into one command string, so
        // a single sign-in covers all five reads, and /dev/null keeps local disk writes out of the
        // time.
        for (const QString &lang : kLanguages.mid(0, 5))
            gets += QStringLiteral("get Show.S01E02.%1.srt /dev/null; ").arg(lang);
        const QStringList args{"//" + smb.host() + "/media", "-p", QString::number(smb.port()), "-U",
                               smb.options().user + "%" + smb.options().password, "-D", "Show", "-c", gets};
        const double seconds = bench::smbclientSeconds(args, 60000);
        // A negative time means failure; otherwise seconds become milliseconds, 0.042 giving 42.
        return seconds < 0 ? std::nullopt : std::optional<double>(seconds * 1000);
    }
};

// Call this once AppState is initialised. Turning automatic online subtitles off keeps the timing
// to what the folder offers.
void wishTurkish()
{
    LangPrefs prefs;
    prefs.subsRequired = {"tr"};
    AppState::instance()->settings().setLangPrefsJson(prefs.toJson());
    AppState::instance()->settings().setAutoOnlineSubtitles(false);
}

// The search alone over a stand-in engine.
std::optional<double> searchOnce(const SubtitleFolder &folder)
{
    // The engine and session are declared before subs, which holds the session's address and a
    // hook to the engine, so subs is destroyed first.
    FakeEngine engine{EngineConfig{}};
    engine.setDuration(60000);
    // The track list has English audio and no subtitle track, so the Turkish line has to come from
    // the folder.
    engine.setTracks({QVariantMap{{"type", "audio"}, {"id", "1"}, {"lang", "eng"}}});
    SubtitleSession session;
    NetworkPlayerSubtitles::Hooks h;
    h.shown = [] { return true; };
    h.title = [] { return QStringLiteral("Show.S01E02.mkv"); };
    h.url = [] { return QString(); };
    h.player = [&] { return QPointer<EnginePlayer>(&engine); };
    h.encoding = [] { return QStringLiteral("utf-8"); };
    h.folder = folder;
    NetworkPlayerSubtitles subs(&session, std::move(h));
    bool done = false;
    QElapsedTimer t;
    t.start();
    auto find = [&]() -> QCoro::Task<> {
        co_await subs.autoSubtitle();
        done = true;
    };
    auto finding = find();
    // A run counts only with the Turkish file shown and four more in extras: 1 + 4 makes the five
    // files smbclient also reads, so both sides do comparable work.
    if (!spin([&] { return done; }, 60000) || !session.external() || session.external()->name != QLatin1String("Show.S01E02.tr.srt") ||
        subs.extras().size() != 4)
        return std::nullopt;
    // Nanoseconds keep the fraction of a millisecond: 12,500,000 ns gives 12.5.
    return double(t.nsecsElapsed()) / 1e6;
}

int searchRuns(int runs)
{
    ShowFolder show;
    if (!show.start(false)) {
        std::fprintf(stderr, "net-subtitles: %s\n", qPrintable(show.error));
        return 1;
    }
    // The settings of a folder of its own, not the user's.
    QTemporaryDir data;
    qputenv("VEXO_DATA_DIR", data.path().toUtf8());
    bool ready = false;
    auto init = [&]() -> QCoro::Task<> {
        co_await AppState::instance()->init();
        ready = true;
    };
    auto starting = init();
    spin([&] { return ready; }, 30000);
    wishTurkish();
    std::vector<double> ours;
    std::vector<double> theirs;
    // Load is sampled before the runs and again when printing, so a busy machine shows up beside
    // the figures.
    const double loadStart = bench::loadAverage();
    for (int r = 0; r < runs; ++r) {
        // Every run signs in afresh, as a film opened a while after the last one does.
        SmbSessions::instance().clear();
        // Search and smbclient take turns within a run, so a slow spell on the machine tends to
        // touch both sides.
        const std::optional<double> ms = searchOnce(show.folder);
        const std::optional<double> smb = show.smbclient();
        if (!ms || !smb) {
            std::fprintf(stderr, "run %d: no Turkish subtitle with four more\n", r);
            return 1;
        }
        ours.push_back(*ms);
        theirs.push_back(*smb);
    }
    const Figures a = figuresOf(ours);
    const Figures b = figuresOf(theirs);
    std::printf("net-subtitles: five of six 40 KiB subtitle files on Samba (127.0.0.1), search start to the Turkish one shown, %d runs\n",
                runs);
    std::printf("  ours       best %8.1f ms  median %8.1f ms\n", a.best, a.median);
    std::printf("  smbclient  best %8.1f ms  median %8.1f ms\n", b.best, b.median);
    // Above 1 the search is the slower one: medians of 30 ms and 20 ms print 1.50.
    std::printf("  ratio of the medians (ours over smbclient) %.2f, load %.1f at the start, %.1f at the end\n", a.median / b.median,
                loadStart, bench::loadAverage());
    return 0;
}

int windowRuns(int runs)
{
    // Comes first because its constructor sets the data folder and initialises AppState, which the
    // later steps use.
    bench::NetStage stage;
    if (!stage.ready) {
        std::fprintf(stderr, "net-subtitles --window: no window (needs a display)\n");
        return 1;
    }
    ShowFolder show;
    if (!show.start(true)) {
        std::fprintf(stderr, "net-subtitles --window: %s\n", qPrintable(show.error));
        return 1;
    }
    wishTurkish();
    std::optional<MediaEntry> video = SubtitleFolder::videoIn(*show.folder.entries, QStringLiteral("Show.S01E02.mkv"));
    // Asked for once, ahead of the loop; the same relay address then serves every run, and getting
    // it is not part of the timing.
    std::optional<Playback> playback;
    if (video) {
        bool done = false;
        auto ask = [&]() -> QCoro::Task<> {
            playback = co_await MediaSourceService::instance()->playbackFor(show.folder.connection, *video, show.folder.password);
            done = true;
        };
        auto asking = ask();
        spin([&] { return done; }, 20000);
    }
    if (!playback || !playback->url) {
        std::fprintf(stderr, "net-subtitles --window: no relay address for the video\n");
        return 1;
    }
    std::vector<double> shown;
    std::vector<double> frames;
    std::vector<double> theirs;
    for (int r = 0; r < runs; ++r) {
        {
            QElapsedTimer clock;
            bench::NetPage page;
            NetworkPlayerScreen in;
            in.url = *playback->url;
            in.title = video->name;
            in.subtitleFolder = show.folder;
            if (!page.open(stage, in, clock))
                return 1;
            // Belongs to the page's item, so the pointer is good only until the page closes at the
            // end of this block.
            QQuickItem *overlay = page.item->findChild<QQuickItem *>(QStringLiteral("netSubtitleOverlay"));
            if (!overlay)
                return 1;
            const qint64 first = bench::frameAfter(stage.window, clock, [&] { return page.model->firstFrame(); });
            // Both waits read the clock that open() started, so this figure includes the first
            // frame's time: 300 and then 450 means the line came 150 ms after that frame.
            const qint64 ms = bench::frameAfter(stage.window, clock, [&] {
                // Must match the first cue that cuesFor writes for "tr". That cue lasts ten
                // minutes and the video 60 seconds, so the line cannot run out during the wait.
                return overlay->property("text").toString() == QLatin1String("The tr line");
            });
            if (first < 0 || ms < 0) {
                std::fprintf(stderr, "run %d: the Turkish line was not drawn\n", r);
                return 1;
            }
            frames.push_back(double(first));
            shown.push_back(double(ms));
        }
        // The page has been destroyed by now, and its close() waited up to 10 seconds for the live
        // engines to reach zero, so playback does not compete with smbclient for the machine.
        const std::optional<double> smb = show.smbclient();
        if (!smb)
            return 1;
        theirs.push_back(*smb);
    }
    const Figures a = figuresOf(shown);
    const Figures f = figuresOf(frames);
    const Figures b = figuresOf(theirs);
    std::printf("net-subtitles --window: the network player on a Samba video (relay), five of six 40 KiB subtitle files, %d runs\n", runs);
    std::printf("  open to the Turkish line drawn  best %8.1f ms  median %8.1f ms\n", a.best, a.median);
    std::printf("  open to the first frame         best %8.1f ms  median %8.1f ms\n", f.best, f.median);
    std::printf("  smbclient, the five files       best %8.1f ms  median %8.1f ms\n", b.best, b.median);
    return 0;
}

int netSubtitles(int argc, char **argv)
{
    bool window = false;
    // Scans every argument, so --window may stand before or after --runs.
    for (int i = 0; i < argc; ++i)
        window = window || std::strcmp(argv[i], "--window") == 0;
    const int runs = bench::runsOf(argc, argv);
    return window ? windowRuns(runs) : searchRuns(runs);
}

}  // namespace

VEXO_BENCH("net-subtitles", netSubtitles);
