// Where the TV player's on-demand titles start, how their position is saved and handed to the
// small window, what the history and series pointer record, where the address comes from, and
// the preferred audio and subtitle tracks; on the manual clock with a real user store and a
// real file-resume store in temporary folders.
#include "tv_player_fixture.h"

#include "features/media/tv_media_resume.h"
#include "player/sleep_timer.h"

#include <QtTest>

using namespace vexo;
using namespace vexo::test;

namespace {

// The id joins season and number without a separator: season 1, number 3 gives "e13". Single
// digits keep the ids distinct.
Episode episode(int season, int n) {
    Episode e;
    e.id = "e" + QString::number(season) + QString::number(n);
    e.season = season;
    e.episodeNum = n;
    e.containerExtension = "mp4";
    return e;
}

// The playlist holds this one episode only, so nothing follows it. The defaults give "e13" of
// series 5, the values the cases below look up.
TvPlayerScreen episodeScreen(int season = 1, int n = 3) {
    TvPlayerScreen s;
    s.item = series(5);
    s.episode = episode(season, n);
    s.playlist = {*s.episode};
    return s;
}

// Built with the store's own keyFor(), so the screen that saves and the check that reads use the
// same key.
const QString kFileKey = TvMediaResume::keyFor("srv", "/films/a.mkv");

// Any kind beginning with "file" gets the file screen, but only the exact "file" gets the resume
// key; "file-nokey" goes without. Every other name except "episode" falls through to the movie.
TvPlayerScreen screenOf(const QString &kind, qint64 startMs = 0) {
    TvPlayerScreen s = kind == "episode" ? episodeScreen() : kind.startsWith("file") ? fileScreen() : movieScreen();
    if (kind == "file")
        s.resumeKey = kFileKey;
    s.startMs = startMs;
    return s;
}

// A page with a user store and a file store of its own in the page's folder.
struct ResumePage {
    // Declared before the page because the page's setup function already uses it, and so destroyed
    // after the page, whose services hold only a plain pointer to it.
    std::unique_ptr<TvMediaResume> files = std::make_unique<TvMediaResume>();
    Page p;
    // The setup runs while `p` is still being constructed, so it works through `pg` and must not
    // touch `p`. The caller's `more` runs after the stores exist and can use them.
    explicit ResumePage(TvPlayerScreen screen, const std::function<void(Page &)> &more = {})
        : p(std::move(screen), [this, more](Page &pg) {
              pg.user = std::make_unique<UserStore>(pg.dir.filePath("user.json"));
              files->bindToFolder(pg.dir.path());
              if (more)
                  more(pg);
              TvMediaResume *store = files.get();
              // A tweak that `more` has set is kept and called after the file store is put in
              // place, so a case can add to the services or replace that store.
              auto earlier = pg.tweak;
              pg.tweak = [store, earlier](TvPlayerServices &s) {
                  s.fileResume = [store] { return store; };
                  if (earlier)
                      earlier(s);
              };
          }) {}
    // Lets go of the controller first, while the user store and the file store it was given still
    // exist.
    ~ResumePage() { p.c.reset(); }
};

// What the page stored for its title: position and save stamp; none before any save.
std::optional<std::pair<qint64, qint64>> stored(ResumePage &r, const QString &kind) {
    // "file-nokey" is looked up under the same key as "file", so a save that should not have
    // happened would be found.
    if (kind.startsWith("file")) {
        const std::optional<TvMediaResume::Point> pt = r.files->pointOf(kFileKey);
        return pt ? std::optional(std::pair(pt->position, pt->savedAt)) : std::nullopt;
    }
    // These are the keys of the default screens: the episode from season 1, number 3, and the
    // movie with id 7.
    const QString key = kind == "episode" ? "ep:e13" : "movie:7";
    const std::optional<Progress> pr = r.p.user->progress(key);
    return pr ? std::optional(std::pair(pr->position, pr->savedAt)) : std::nullopt;
}

// With no language the "lang" entry is left out altogether, which is how the tests describe a
// track of unknown language.
QVariantMap track(const QString &type, int id, const QString &lang, bool selected = false) {
    QVariantMap m{{"type", type}, {"id", id}, {"title", type + QString::number(id)}, {"selected", selected}};
    if (!lang.isEmpty())
        m["lang"] = lang;
    return m;
}

// Filters the recorded property writes down to the audio ("aid") and subtitle ("sid") choices and
// keeps their order. An empty result means the page left both alone.
QList<QPair<QString, QString>> trackSets(FakeEngine *e) {
    QList<QPair<QString, QString>> out;
    for (const auto &set : e->propertySets)
        if (set.first == "aid" || set.first == "sid")
            out << set;
    return out;
}

}  // namespace

// Every case builds its own page with fresh stores in a temporary folder, sets the fake engine's
// state, moves the manual clock and then reads the stores or the engine's records.
class TestTvPlayerResume : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The sleep timer is a singleton that outlives the pages, so it is cancelled after each case
    // to keep it from running on into the next.
    void cleanup() { SleepTimer::instance()->cancel(); }

    // One row per title: the position at each 5 s save and what is stored after it (0: nothing
    // stored yet). A save that changes nothing must not write again.
    void fiveSecondSaves_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("startMs");
        // positions and storedAfter are read in step and must have the same length.
        QTest::addColumn<QList<qint64>>("positions");
        QTest::addColumn<QList<qint64>>("storedAfter");
        // 0 is not stored, 3000 is the first real position, 3500 is only 500 ms past the stored
        // one and changes nothing, and 4200 is 1200 ms past it and is written.
        QTest::newRow("start 0: the first position above zero")
            << "movie" << 0LL << QList<qint64>{0, 3000, 3500, 4200} << QList<qint64>{0, 3000, 3000, 4200};
        // The start position counts as already saved: 30'999 is 999 ms ahead and is skipped,
        // 31'000 is exactly 1000 ms ahead and is written.
        QTest::newRow("start 30 s: 1 s forward is needed")
            << "movie" << 30'000LL << QList<qint64>{30'500, 30'999, 31'000} << QList<qint64>{0, 0, 31'000};
        // Distance counts in both directions: 29'500 is 500 ms back and is skipped, 29'000 is
        // exactly 1000 ms back and is written.
        QTest::newRow("start 30 s: 1 s back is enough")
            << "episode" << 30'000LL << QList<qint64>{29'500, 29'000} << QList<qint64>{0, 29'000};
        QTest::newRow("paused: nothing after the first save")
            << "movie" << 0LL << QList<qint64>{40'000, 40'000, 40'000, 40'400}
            << QList<qint64>{40'000, 40'000, 40'000, 40'000};
        // The same rule holds in the file store: 400 ms past the start is skipped, 6 s is written,
        // and another 100 ms is skipped again.
        QTest::newRow("file: the file store")
            << "file" << 20'000LL << QList<qint64>{20'400, 26'000, 26'100} << QList<qint64>{0, 26'000, 26'000};
        QTest::newRow("file without a resume key keeps nothing")
            << "file-nokey" << 0LL << QList<qint64>{5000, 9000} << QList<qint64>{0, 0};
    }
    void fiveSecondSaves() {
        QFETCH(QString, kind);
        QFETCH(qint64, startMs);
        QFETCH(QList<qint64>, positions);
        QFETCH(QList<qint64>, storedAfter);
        ResumePage r(screenOf(kind, startMs));
        Page &p = r.p;
        p.open();
        QCOMPARE(p.engine()->opened.size(), 1);
        // A start of 0 reaches the engine as no start position at all.
        QCOMPARE(p.engine()->opened[0].startMs, startMs > 0 ? std::optional<qint64>(startMs) : std::nullopt);
        p.engine()->setDuration(3'600'000);
        std::optional<std::pair<qint64, qint64>> before;
        for (int i = 0; i < positions.size(); ++i) {
            // A repeated position stands for a paused player; the first step always counts as
            // playing.
            p.engine()->setPlayback(i == 0 || positions[i] != positions[i - 1], false, positions[i]);
            // The save timer runs from the page's creation: the next shot is at most 5 s away.
            p.advance(5000);
            const std::optional<std::pair<qint64, qint64>> now = stored(r, kind);
            // No entry reads as 0, matching the table.
            QCOMPARE(now ? now->first : 0, storedAfter[i]);
            // The clock moved 5 s since the last look, so a second write of the same position
            // would show up as a newer stamp.
            if (before && now && before->first == now->first)
                QCOMPARE(now->second, before->second);  // not written again
            before = now;
        }
    }

    // `watched` stores the duration; the small window's saver does so for a completed video and
    // goes to the store it was made with, or nowhere.
    void watchedAndTheSmallWindowsSaver_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("completed");
        // Decides only whether the saver is given the user store. The file store is always passed,
        // which is why the last row still saves.
        QTest::addColumn<bool>("withStore");
        QTest::addColumn<qint64>("expected");  // 0: nothing stored
        QTest::newRow("movie, playing") << "movie" << false << true << 70'000LL;
        QTest::newRow("movie, completed: the duration") << "movie" << true << true << 600'000LL;
        QTest::newRow("episode, completed") << "episode" << true << true << 600'000LL;
        QTest::newRow("file") << "file" << false << true << 70'000LL;
        QTest::newRow("file without a key") << "file-nokey" << false << true << 0LL;
        QTest::newRow("no user store open") << "movie" << false << false << 0LL;
        QTest::newRow("no user store: files still saved") << "file" << true << false << 600'000LL;
    }
    void watchedAndTheSmallWindowsSaver() {
        QFETCH(QString, kind);
        QFETCH(bool, completed);
        QFETCH(bool, withStore);
        QFETCH(qint64, expected);
        ResumePage r(screenOf(kind));
        // The page is never opened in this case; only its screen and stores are used. The video
        // created here is the newest one, so last() returns its engine.
        MediaKitVideo video;
        FakeEngine *e = r.p.fakes.last();
        e->setDuration(600'000);
        e->setPlayback(true, false, 70'000);
        // Completion changes what is stored: the duration of 600'000 replaces the position of
        // 70'000.
        if (completed)
            e->finish();
        const TvPlayerScreen &sc = r.p.c->screen();
        // The saver is bound to its title and stores when it is made; the video is handed over
        // only at the call. The fourth argument says whether the title is live.
        const TvProgressSaver saver = tvProgressSaver(sc.episode, sc.file(), sc.item, false, sc.resumeKey,
                                                      withStore ? r.p.user.get() : nullptr, r.files.get());
        saver(&video);
        const auto got = stored(r, kind);
        QCOMPARE(got ? got->first : 0, expected);
        // The saver has no 1 s rule of its own: a second call writes again.
        if (expected && kind == "movie") {
            // Without moving the clock both saves could carry the same stamp, and the second write
            // could not be told from the first.
            r.p.advance(10);
            saver(&video);
            QVERIFY(stored(r, kind)->second > got->second);
        }
        // A live saver does nothing at all.
        tvProgressSaver(std::nullopt, false, sc.item, true, std::nullopt, r.p.user.get(), r.files.get())(&video);
    }

    void watchedSaveStoresTheDuration() {
        ResumePage r(screenOf("episode"));
        r.p.open();
        r.p.engine()->setDuration(1'800'000);
        r.p.engine()->setPlayback(true, false, 120'000);
        // Called directly, so no save timer is involved. The position is 120'000, but true marks
        // the title as watched and the full 1'800'000 is stored, which makes finished() hold.
        r.p.c->vod().saveProgress(true);
        const std::optional<Progress> pr = r.p.user->progress("ep:e13");
        QVERIFY(pr);
        QCOMPARE(pr->position, 1'800'000);
        QVERIFY(pr->finished());
    }

    // The series pointer and the history entry are written before the stream opens; with
    // history off only the pointer.
    void pointerAndHistoryBeforeTheOpen_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("history");
        QTest::newRow("episode, history on") << "episode" << true;
        QTest::newRow("episode, history off") << "episode" << false;
        QTest::newRow("movie, history on") << "movie" << true;
    }
    void pointerAndHistoryBeforeTheOpen() {
        QFETCH(QString, kind);
        QFETCH(bool, history);
        // The setup runs before the page opens anything: it switches the history and makes the
        // engine's calls take 5 s, so that the open is still pending when the stores are read.
        ResumePage r(screenOf(kind), [history](Page &pg) {
            pg.settings->setRecordHistory(history);
            pg.fakes.onCreate = [](FakeEngine *e) { e->callDelayMs = 5000; };
        });
        Page &p = r.p;
        p.c->firstFrame();
        // Guards the point of this case: the open has not completed, so whatever is found below
        // was written ahead of the stream.
        QVERIFY(p.s().opening);
        const QList<RecentEntry> recent = p.user->recent();
        // 5 is the series from episodeScreen(). A movie must leave it without a pointer, even with
        // history on.
        const std::optional<SeriesPointer> pointer = p.user->seriesPointer(5);
        if (kind == "episode") {
            QVERIFY(pointer);
            QCOMPARE(pointer->episodeId, QString("e13"));
            QCOMPARE(pointer->season, 1);
        } else {
            QVERIFY(!pointer);
        }
        // Switching history off removes only this entry; the pointer checks above do not depend on
        // it.
        QCOMPARE(recent.size(), history ? 1 : 0);
        if (history) {
            QCOMPARE(recent[0].key, p.c->screen().item->key);
            QCOMPARE(recent[0].episode, kind == "episode" ? std::optional<QString>("e13") : std::nullopt);
            // The stored form, whatever the app language.
            QCOMPARE(recent[0].label, kind == "episode" ? std::optional<QString>("S01 · B3") : std::nullopt);
        }
    }

    void withoutAUserStoreNothingIsRecordedAndItStillPlays() {
        // A plain Page, not a ResumePage: no user store is set up.
        Page p(episodeScreen());
        p.open();
        QCOMPARE(p.engine()->opened.size(), 1);
        p.engine()->setDuration(600'000);
        p.engine()->setPlayback(true, false, 30'000);
        // Lets one save fall due with a real position, so the saving path runs with nowhere to
        // store.
        p.advance(5000);
        QVERIFY(!p.c->failed());
    }

    void retryReopensAtTheFurthestPointWithoutANewHistoryEntry() {
        ResumePage r(screenOf("episode"));
        Page &p = r.p;
        p.open();
        // Kept as the reference for the end of the case, where the whole list must be unchanged.
        const QList<RecentEntry> first = p.user->recent();
        QCOMPARE(first.size(), 1);
        p.engine()->setDuration(600'000);
        // Two reports move the furthest point to 65'000; the jump to 10'000 below must not lower
        // it.
        p.engine()->setPlayback(true, false, 64'000);
        p.engine()->setPlayback(true, false, 65'000);
        p.advance(1000);
        // A jump back is not the furthest point.
        p.engine()->setPlayback(false, false, 10'000);
        p.engine()->fail("gone");
        // The error card does not have to appear at once: the failure gets seven ticks to turn
        // into failed().
        p.ticks(7);
        QVERIFY(p.c->failed());
        p.advance(60'000);
        p.c->cardAction("retry");
        test::spin();
        QCOMPARE(p.engine()->opened.size(), 2);
        // The retry resumes at 65'000, not at the 10'000 where playback stood when it failed.
        QCOMPARE(p.engine()->opened[1].startMs, std::optional<qint64>(65'000));
        QCOMPARE(p.user->recent(), first);
    }

    // Where the address comes from: the file, the local copy (no account needed), the account.
    void addressOrder_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("account");
        QTest::addColumn<bool>("copy");
        QTest::addColumn<QString>("url");  // empty: the no-account card
        QTest::addColumn<int>("holds");     // downloads paused for the stream
        // The lookup's key becomes the file name, with the colon replaced: "movie:7" gives
        // movie_7.mkv, and the episode gives ep_e13.mkv.
        QTest::newRow("local copy, no account") << "movie" << false << true << "/dl/movie_7.mkv" << 0;
        QTest::newRow("local copy beats the account") << "episode" << true << true << "/dl/ep_e13.mkv" << 0;
        QTest::newRow("neither") << "movie" << false << false << "" << 0;
        QTest::newRow("account: the movie address") << "movie" << true << false << "http://127.0.0.1/movie/7.mkv" << 1;
        QTest::newRow("account: the episode address")
            << "episode" << true << false << "http://127.0.0.1/series/e13.mp4" << 1;
        // A copy is on offer here, yet the file's own address is opened and the lookup is not even
        // asked.
        QTest::newRow("a file never looks for a copy") << "file" << false << true << "http://127.0.0.1:1/a.mkv" << 0;
    }
    void addressOrder() {
        QFETCH(QString, kind);
        QFETCH(bool, account);
        QFETCH(bool, copy);
        QFETCH(QString, url);
        QFETCH(int, holds);
        QStringList asked;
        Page p(screenOf(kind), [&](Page &pg) {
            // Dropping the source is what "no account" means here; the account details below are
            // filled in either way.
            if (!account)
                pg.source.reset();
            pg.account = AccountInfo{};
            // One allowed connection and a running download: a stream from the account needs that
            // connection, so the download is paused once. A local copy or a file leaves it
            // running, hence 0.
            pg.account->maxConnections = 1;
            pg.activeDownload = true;
            pg.tweak = [&asked, copy](TvPlayerServices &s) {
                // Every request is noted before the answer is chosen, so `asked` also shows
                // lookups that found nothing.
                s.localCopy = [&asked, copy](ItemPtr item, std::optional<Episode> ep) -> std::optional<QString> {
                    const QString key = ep ? "ep_" + ep->id : QString(item->key).replace(':', '_');
                    asked << key;
                    return copy ? std::optional<QString>("/dl/" + key + ".mkv") : std::nullopt;
                };
            };
        });
        p.open();
        if (url.isEmpty()) {
            // With no copy and no account the engine is never told to open anything; the card
            // offers a single button.
            QVERIFY(p.s().noAccount);
            QCOMPARE(p.c->errorButtons().size(), 1);
            QVERIFY(p.engine()->opened.isEmpty());
        } else {
            QCOMPARE(p.engine()->opened.size(), 1);
            QCOMPARE(p.engine()->opened[0].url, url);
            QVERIFY(!p.s().noAccount);
        }
        QCOMPARE(p.downloadPauses, holds);
        // Movies and episodes are looked up even when an account exists; files are not.
        QCOMPARE(asked.isEmpty(), kind == "file");
    }

    // The preferred tracks, chosen once per source as soon as the audio tracks are known.
    void preferredTracks_data() {
        QTest::addColumn<QVariantList>("tracks");
        QTest::addColumn<QStringList>("wanted");
        QTest::addColumn<QStringList>("avoided");
        QTest::addColumn<QStringList>("subs");
        QTest::addColumn<QStringList>("sets");  // "aid=2", in order
        // English, audio track 1, is the one playing, so any "aid" write means the page chose
        // differently.
        const QVariantList enDe{track("audio", 1, "eng", true), track("audio", 2, "ger"), track("sub", 1, "eng")};
        // The wish "de" matches the track tagged "ger", so two-letter and three-letter codes are
        // treated as the same language.
        QTest::newRow("German wanted among English and German")
            << enDe << QStringList{"de"} << QStringList{} << QStringList{} << QStringList{"aid=2"};
        // Track 2 is passed over because its language is unknown. Turkish comes before German in
        // the list, so track 3 is chosen and not 4.
        QTest::newRow("no wishes, English avoided: the first other known language")
            << QVariantList{track("audio", 1, "eng", true), track("audio", 2, ""), track("audio", 3, "tur"),
                            track("audio", 4, "ger")}
            << QStringList{} << QStringList{"en"} << QStringList{} << QStringList{"aid=3"};
        QTest::newRow("German wanted and absent: the audio stays")
            << QVariantList{track("audio", 1, "eng", true), track("audio", 2, "fre")} << QStringList{"de"}
            << QStringList{} << QStringList{} << QStringList{};
        // No write at all is expected, not even one that repeats the current track.
        QTest::newRow("the wanted one already plays") << enDe << QStringList{"en"} << QStringList{} << QStringList{}
                                                     << QStringList{};
        // Audio and subtitles are decided separately: "tr" matches "tur", subtitle 2 is set and
        // the audio is not touched.
        QTest::newRow("subtitle language found")
            << QVariantList{track("audio", 1, "eng", true), track("sub", 1, "eng"), track("sub", 2, "tur")}
            << QStringList{} << QStringList{} << QStringList{"tr"} << QStringList{"sid=2"};
        QTest::newRow("no matching subtitle: it stays")
            << QVariantList{track("audio", 1, "eng", true), track("sub", 1, "eng", true)} << QStringList{}
            << QStringList{} << QStringList{"tr"} << QStringList{};
        QTest::newRow("no wishes at all") << enDe << QStringList{} << QStringList{} << QStringList{} << QStringList{};
    }
    void preferredTracks() {
        QFETCH(QVariantList, tracks);
        QFETCH(QStringList, wanted);
        QFETCH(QStringList, avoided);
        QFETCH(QStringList, subs);
        QFETCH(QStringList, sets);
        // Counts how often the preferences are read, which stands for how often a choice was
        // attempted.
        int reads = 0;
        Page p(movieScreen(), [&](Page &pg) {
            // What the engine plays before any choice.
            pg.fakes.onCreate = [](FakeEngine *e) {
                // Set as the engine is created, so the page sees track 1 as current before any
                // list arrives.
                e->properties["aid"] = "1";
                e->properties["sid"] = "1";
            };
            pg.tweak = [&](TvPlayerServices &s) {
                s.langPrefs = [&]() -> std::optional<LangPrefs> {
                    ++reads;
                    return LangPrefs{wanted, avoided, subs, true};
                };
            };
        });
        p.open();
        // Subtitles alone are not enough: the audio tracks must be known.
        p.engine()->setTracks({track("sub", 1, "tur")});
        test::spin();
        QCOMPARE(reads, 0);
        p.engine()->setTracks(tracks);
        test::spin();
        QStringList got;
        for (const auto &set : trackSets(p.engine()))
            got << set.first + "=" + set.second;
        QCOMPARE(got, sets);
        // One read covers audio and subtitles together.
        QCOMPARE(reads, 1);
        // Once per source: later changes leave the choice alone; a new open chooses again.
        p.engine()->setTracks(tracks);
        p.engine()->setPlayback(true, false, 5000);
        test::spin();
        QCOMPARE(reads, 1);
        // A new open counts as a new source, so the next track list triggers one more read.
        p.c->vod().openVod(0, false);
        test::spin();
        p.engine()->setTracks(tracks);
        test::spin();
        QCOMPARE(reads, 2);
    }

    void aFailingPreferenceReadLeavesTheTracks() {
        int reads = 0;
        Page p(movieScreen(), [&](Page &pg) {
            pg.tweak = [&](TvPlayerServices &s) {
                s.langPrefs = [&]() -> std::optional<LangPrefs> {
                    ++reads;
                    // The error must not reach the page: the tracks that are playing stay as they
                    // are.
                    throw std::runtime_error("unreadable");
                };
            };
        });
        p.open();
        p.engine()->setTracks({track("audio", 1, "eng", true), track("audio", 2, "ger")});
        test::spin();
        // A longer list arrives after the failure. The count stays at 1, so a failed read uses up
        // the one attempt for this source.
        p.engine()->setTracks({track("audio", 1, "eng", true), track("audio", 2, "ger"), track("sub", 1, "ger")});
        test::spin();
        QCOMPARE(reads, 1);
        QVERIFY(trackSets(p.engine()).isEmpty());
    }

    // A video taken back from the small window keeps its tracks, and its next save needs 1 s of
    // movement from where it was adopted.
    void anAdoptedVideoKeepsItsTracksAndSavesAfterASecond() {
        // This scope belongs to the video that already runs before the page exists; `outer.last()`
        // gives the engine that the page later takes over.
        FakeEngineScope outer;
        auto running = std::make_shared<MediaKitVideo>();
        FakeEngine *e = outer.last();
        e->setDuration(600'000);
        e->setPlayback(true, false, 50'000);
        // German is on offer and is the wish below, so a freshly opened source would switch to
        // track 2. That makes the absence of a write meaningful.
        e->setTracks({track("audio", 1, "eng", true), track("audio", 2, "ger")});
        test::spin();
        TvPlayerScreen screen = movieScreen();
        screen.adoptedVideo = running;
        int reads = 0;
        ResumePage r(screen, [&](Page &pg) {
            pg.tweak = [&reads](TvPlayerServices &s) {
                s.langPrefs = [&reads]() -> std::optional<LangPrefs> {
                    ++reads;
                    return LangPrefs{{"de"}, {}, {}, true};
                };
            };
        });
        Page &p = r.p;
        p.open();
        // Adopting does not reopen: the engine goes on with the stream it has.
        QVERIFY(e->opened.isEmpty());
        // The position at adoption serves as the last saved one, although nothing has been stored
        // yet.
        QCOMPARE(p.c->vod().savedMs(), std::optional<qint64>(50'000));
        // 900 ms past the adopted 50'000 is too little, so the save that falls due writes nothing.
        e->setPlayback(true, false, 50'900);
        p.advance(5000);
        QVERIFY(!p.user->progress("movie:7"));
        // Exactly 1000 ms past the adopted position, and the next save goes through.
        e->setPlayback(true, false, 51'000);
        p.advance(5000);
        QCOMPARE(p.user->progress("movie:7")->position, 51'000);
        // The preferences are not even read for an adopted video, so the viewer's choice of tracks
        // carries over.
        QCOMPARE(reads, 0);
        QVERIFY(trackSets(e).isEmpty());
        // Nothing new in the history either.
        QVERIFY(p.user->recent().isEmpty());
    }
};

QTEST_MAIN(TestTvPlayerResume)
#include "tst_tv_player_resume.moc"
