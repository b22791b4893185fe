/*
 * Tests how watch state is written to a user store and read back as marks, counts, labels and
 * resume positions, and how episode lists are parsed from JSON. Most tests first put progress or
 * marks into the store, through its own methods or the marking helpers, then compare what
 * WatchMark::of or the resume functions make of it. init and cleanup run around each test function
 * and each data row, so no row sees the state of another. Functions ending in _data supply the
 * rows for the test of the same name. The parsing and label tests leave the store alone.
 */
#include "core/clock.h"
#include "data/stores/user_store.h"
#include "l10n/app_localizations.h"
#include "ui/shell_catalog_fixture.h"
#include "player/episode_list.h"
#include "ui/widgets/watch_mark.h"
#include "ui/widgets/watch_marking.h"

#include <QSignalSpy>
#include <QtTest>

using namespace vexo;


namespace {

const AppLocalizations &en() { return AppLocalizationsEn::instance(); }
const AppLocalizations &turkish() { return AppLocalizationsTr::instance(); }

// Ids run from 701 upwards, so two calls give overlapping ids: episodes(4) holds 701 to 704 and
// episodes(2) the first two of them. Tests rely on this when they name a key such as "ep:701".
// Everything is in season 1.
std::vector<Episode> episodes(int n, int durationSecs = 2400) {
    std::vector<Episode> out;
    for (int i = 1; i <= n; ++i) {
        Episode e;
        e.id = QString::number(700 + i);
        e.season = 1;
        e.episodeNum = i;
        e.durationSecs = durationSecs;
        out.push_back(e);
    }
    return out;
}

// Keeps the order of the list, which is how the store gets to know a series.
QStringList ids(const std::vector<Episode> &list) {
    QStringList out;
    for (const Episode &e : list)
        out << e.id;
    return out;
}

// The position in the outer list gives the season: "a" lands in season 1 and "b" in season 2. "c"
// sits in the second list too, but its own season "3" wins, and its missing episode number becomes
// 0.
const char *const kParse1 = R"([[{"id":"a","episode_num":1}],[{"id":"b","episode_num":1},{"id":"c","season":"3"}]])";
// "special" is no number and falls back to season 1, so "s" comes before "t" of season 2.
const char *const kParse2 = R"({"special":[{"id":"s","episode_num":2}],"2":[{"id":"t","episode_num":1}]})";
// A text such as "12.0" is not taken as a whole number, so the season comes from the key, 4. The
// fractions 2.5 and "90.5" likewise give episode 0 and duration 0.
const char *const kParse3 = R"({"4":[{"id":"f","season":"12.0","episode_num":2.5,"info":{"duration_secs":"90.5"}}]})";
// Id 7 has no episode number, counts as 0 and comes first. The rest share number 1: "Part 2" goes
// before "Part 10", and within "Part 2" id 8 goes before 10. A plain text comparison would reverse
// both pairs.
const char *const kParse4 = R"({"1":[{"id":"9","episode_num":1,"title":"Part 10"},{"id":"8","episode_num":1,"title":"Part 2"},
                              {"id":"10","episode_num":1,"title":"Part 2"},{"id":"7"}]})";
// Each entry covers one way to find the picture: a padded address that is trimmed, an empty
// movie_image that gives way to cover_big, two values that are not web addresses and are dropped,
// and an info that is a list instead of a map.
const char *const kParse5 = R"({"1":[
            {"id":1,"episode_num":1,"title":"  Pilot ","info":{"movie_image":" http:\/\/img/a.jpg ","plot":"P"}},
            {"id":2,"episode_num":2,"container_extension":"mkv","info":{"movie_image":"","cover_big":"http:\/\/img/b.jpg","description":"D"}},
            {"id":3,"episode_num":3,"info":{"movie_image":"ftp:\/\/x","cover_big":"/rel.jpg"}},
            {"id":4,"episode_num":4,"info":[1,2]}]})";

}  // namespace

class TestWatchMark : public QObject {
    Q_OBJECT
    std::unique_ptr<test::DataDir> m_dir;
    // Set to a fixed start in init; tests move it forward by hand, so the order of saved entries
    // does not hang on real time.
    std::unique_ptr<ManualClockScope> m_clock;
    std::unique_ptr<UserStore> m_store;
    std::unique_ptr<test::ShellCatalog> m_cat;

    // The defaults stand for loaded settings with hiding switched on and no lock. It reads m_cat,
    // so it can be called only after init.
    WatchMarkEnv env(bool loaded = true, bool hide = true, const AdultLock *lock = nullptr) const {
        return WatchMarkEnv{m_cat->catalog, lock, loaded, hide};
    }

private Q_SLOTS:
    // If the store fails to load, QVERIFY leaves init early and Qt Test does not run the test
    // function.
    void init() {
        m_dir = std::make_unique<test::DataDir>();
        m_clock = std::make_unique<ManualClockScope>(1767225600000);
        m_store = UserStore::forProfile(QStringLiteral("p1"));
        QVERIFY(test::await(m_store->load()));
        m_cat = std::make_unique<test::ShellCatalog>();
    }
    // The store goes first, while the clock and the data folder it was made under still exist. The
    // catalog stays until the next init replaces it.
    void cleanup() {
        m_store.reset();
        m_clock.reset();
        m_dir.reset();
    }

    void series_data() {
        QTest::addColumn<int>("known");    // episodes in the stored list; -1: never loaded
        QTest::addColumn<int>("watched");  // of them, watched
        QTest::addColumn<bool>("isWatched");
        QTest::addColumn<bool>("hasCount");
        QTest::addColumn<QString>("labelEn");
        QTest::addColumn<QString>("labelTr");
        QTest::newRow("all watched") << 10 << 10 << true << false << "Watched" << QString::fromUtf8("İzlendi");
        QTest::newRow("partly watched") << 10 << 3 << false << true << "3/10 watched" << "3/10 izlendi";
        QTest::newRow("none watched") << 10 << 0 << false << false << "" << "";
        // Three episodes are marked here, but without a stored list there is no total to compare
        // with, so neither a mark nor a count may appear.
        QTest::newRow("list never loaded") << -1 << 3 << false << false << "" << "";
    }
    // The series is watched only when all episodes of the stored list are; some of them give a
    // count instead, and none give nothing. The id 7 belongs to the title m_cat->lost, so the list
    // and the marks meet under the same series.
    void series() {
        QFETCH(int, known);
        QFETCH(int, watched);
        QFETCH(bool, isWatched);
        QFETCH(bool, hasCount);
        QFETCH(QString, labelEn);
        QFETCH(QString, labelTr);
        const std::vector<Episode> all = episodes(10);
        if (known >= 0)
            m_store->rememberSeriesEpisodes(7, ids(all));
        if (watched > 0)
            QCOMPARE(markEpisodesWatched(*m_store, *m_cat->lost, std::vector<Episode>(all.begin(), all.begin() + watched)),
                     watched);
        const WatchMark mark = WatchMark::of(m_store.get(), *m_cat->lost, env());
        QCOMPARE(mark.watched, isWatched);
        QCOMPARE(mark.complete, isWatched);
        QCOMPARE(mark.hasCount(), hasCount);
        // The count is read only where hasCount() was just confirmed. For the partly watched row
        // it is the pair 3 and 10.
        if (hasCount)
            QCOMPARE(*mark.count, (std::pair<int, int>{watched, 10}));
        // A missing label is turned into an empty text, so the rows can write "" for no label.
        QCOMPARE(mark.label(en()).value_or(QString()), labelEn);
        QCOMPARE(mark.label(turkish()).value_or(QString()), labelTr);
    }

    // The two flags part ways on a second viewing: watched can outlive a restart, while complete
    // follows the latest position. After 5950/6000, going to 10 s keeps watched but not complete;
    // going to 3000 s, the middle, drops both.
    void movie_data() {
        QTest::addColumn<QString>("steps");  // w: mark watched; p<pos>/<dur>: save progress (s)
        QTest::addColumn<bool>("isWatched");
        QTest::addColumn<bool>("complete");
        QTest::newRow("never played") << "" << false << false;
        QTest::newRow("played to the end") << "p5950/6000" << true << true;
        QTest::newRow("marked watched") << "w" << true << true;
        QTest::newRow("in the middle") << "p3000/6000" << false << false;
        QTest::newRow("re-watch from the middle") << "p5950/6000 p3000/6000" << false << false;
        QTest::newRow("re-watch in its closing part") << "p2990/3000 p2750/3000" << true << false;
        QTest::newRow("re-watch just started") << "p5950/6000 p10/6000" << true << false;
        QTest::newRow("re-watch finished again") << "p5950/6000 p3000/6000 p5990/6000" << true << true;
    }
    void movie() {
        QFETCH(QString, steps);
        QFETCH(bool, isWatched);
        QFETCH(bool, complete);
        const QString key = m_cat->heat->key;
        // Empty parts are skipped, so the "never played" row runs no step at all.
        for (const QString &step : steps.split(' ', Qt::SkipEmptyParts)) {
            // Gives every step its own time, one second after the one before.
            m_clock->clock.advance(1000);
            if (step == "w") {
                m_store->markWatched(key);
                continue;
            }
            // "p5950/6000" loses its first letter and splits into 5950 and 6000 seconds, saved as
            // 5950000 and 6000000 ms.
            const QStringList pd = step.mid(1).split('/');
            m_store->saveProgress(key, pd[0].toLongLong() * 1000, pd[1].toLongLong() * 1000);
        }
        const WatchMark mark = WatchMark::of(m_store.get(), *m_cat->heat, env());
        QCOMPARE(mark.watched, isWatched);
        QCOMPARE(mark.complete, complete);
        QVERIFY(!mark.hasCount());
        // The label depends on watched alone, so a title that is being watched again still has
        // one.
        QCOMPARE(mark.label(en()).has_value(), isWatched);
    }

    // Both items are marked in the store first, so an empty result can come only from the kind of
    // item or from the absent store, not from a lack of progress.
    void nothingForChannelsOrWithoutStore() {
        m_store->markWatched(m_cat->news->key);
        QCOMPARE(WatchMark::of(m_store.get(), *m_cat->news, env()), WatchMark::none);
        m_store->markWatched(m_cat->heat->key);
        QCOMPARE(WatchMark::of(nullptr, *m_cat->heat, env()), WatchMark::none);
    }

    // Two separate reasons hide a mark: a guarding lock, whatever the settings say, and the hide
    // setting, which counts only once the settings are loaded. That is why the "settings not
    // loaded" row shows the mark although hide is true.
    void adultHidden_data() {
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<bool>("hide");
        QTest::addColumn<bool>("guarded");
        QTest::addColumn<bool>("shows");
        QTest::newRow("default settings") << true << true << false << false;
        QTest::newRow("setting off") << true << false << false << true;
        QTest::newRow("setting off, lock guarding") << true << false << true << false;
        QTest::newRow("settings not loaded") << false << true << false << true;
        QTest::newRow("settings not loaded, lock guarding") << false << true << true << false;
    }
    void adultHidden() {
        QFETCH(bool, loaded);
        QFETCH(bool, hide);
        QFETCH(bool, guarded);
        QFETCH(bool, shows);
        test::ShellLock lock([this] { return m_cat->catalog; });
        // A new lock starts out guarding. Rows that want it open must pass the PIN check first;
        // the others leave it as it is.
        if (!guarded)
            QCOMPARE(test::await(lock.lock.check("1234", true)), std::optional<PinCheck>(PinCheck::ok));
        m_store->markWatched(m_cat->night->key);
        // Series 8 gets a list of two episodes and both are marked, so it would count as fully
        // watched. A false result below can then come only from hiding.
        m_store->rememberSeriesEpisodes(8, ids(episodes(2)));
        markEpisodesWatched(*m_store, *m_cat->late, episodes(2));
        const WatchMarkEnv e = env(loaded, hide, &lock.lock);
        QCOMPARE(hiddenFromWatched(*m_cat->night, e), !shows);
        QCOMPARE(WatchMark::of(m_store.get(), *m_cat->night, e).watched, shows);
        QCOMPARE(WatchMark::of(m_store.get(), *m_cat->late, e).watched, shows);
        // Titles outside adult categories are never hidden.
        m_store->markWatched(m_cat->heat->key);
        QVERIFY(!hiddenFromWatched(*m_cat->heat, e));
        QVERIFY(WatchMark::of(m_store.get(), *m_cat->heat, e).watched);
    }

    // Both helpers return how many episodes they changed, not how many they were given. Marking
    // the first two and then all four gives 2 each time, and the store ends with 4.
    void markingEpisodes() {
        const std::vector<Episode> all = episodes(4);
        QSignalSpy history(m_store.get(), &UserStore::historyRevisionChanged);
        // Never played: nothing changes, nothing is announced.
        QCOMPARE(markEpisodesUnwatched(*m_store, all), 0);
        // Lets pending events run, so a signal that arrives late would still be counted.
        test::settle(10);
        QCOMPARE(history.count(), 0);
        QCOMPARE(markEpisodesWatched(*m_store, *m_cat->lost, {all[0], all[1]}), 2);
        // Already watched episodes are skipped.
        QCOMPARE(markEpisodesWatched(*m_store, *m_cat->lost, all), 2);
        const auto p = m_store->progress("ep:701");
        QVERIFY(p);
        QCOMPARE(p->duration, 2400 * 1000);
        QCOMPARE(m_store->watchedEpisodeCount("series:7"), 4);
        // Takes back 702 and 704, which leaves 701 and 703 as the two watched ones.
        QCOMPARE(markEpisodesUnwatched(*m_store, {all[1], all[3]}), 2);
        QCOMPARE(m_store->watchedEpisodeCount("series:7"), 2);
    }

    void parse_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("order");  // id:season:episode:duration
        // Seasons and episodes come in the wrong order and with numbers as texts; the result is
        // sorted by season, then episode, and a missing duration reads as 0.
        QTest::newRow("map of seasons, numbers as texts")
            << QByteArray(R"({"2":[{"id":"21","episode_num":"1","info":{"duration_secs":"60"}}],
                              "1":[{"id":12,"episode_num":2,"season":1},{"id":"11","episode_num":1,"info":{}}]})")
            << QStringList{"11:1:1:0", "12:1:2:0", "21:2:1:60"};
        QTest::newRow("list of lists")
            << QByteArray(R"([[{"id":"5","season":2,"episode_num":1}],[{"id":"4","season":1,"episode_num":3}]])")
            << QStringList{"4:1:3:0", "5:2:1:0"};
        // Of five entries only the last survives: the others lack an id, have an empty one, or are
        // a number and a text.
        QTest::newRow("entries without an id or not objects are skipped")
            << QByteArray(R"({"1":[{"episode_num":1},7,"x",{"id":"","episode_num":2},{"id":"9","episode_num":3}]})")
            << QStringList{"9:1:3:0"};
        QTest::newRow("lists are numbered by position, an own season wins")
            << QByteArray(kParse1)
            << QStringList{"a:1:1:0", "b:2:1:0", "c:3:0:0"};
        QTest::newRow("a season key that is no number gives season 1")
            << QByteArray(kParse2)
            << QStringList{"s:1:2:0", "t:2:1:0"};
        QTest::newRow("\"12.0\" and fractions take the defaults")
            << QByteArray(kParse3)
            << QStringList{"f:4:0:0"};
        QTest::newRow("equal numbers sort by title then id, naturally")
            << QByteArray(kParse4)
            << QStringList{"7:1:0:0", "8:1:1:0", "10:1:1:0", "9:1:1:0"};
        QTest::newRow("season value not a list") << QByteArray(R"({"1":{"id":"3"}})") << QStringList{};
        QTest::newRow("neither map nor list") << QByteArray(R"("none")") << QStringList{};
        QTest::newRow("null") << QByteArray("null") << QStringList{};
    }
    // Each episode is flattened to one text, so a single comparison covers order, number of
    // entries and fields.
    void parse() {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, order);
        QStringList got;
        for (const Episode &e : parseEpisodes(Json::parse(json.toStdString())))
            got << QStringLiteral("%1:%2:%3:%4").arg(e.id).arg(e.season).arg(e.episodeNum).arg(e.durationSecs);
        QCOMPARE(got, order);
    }

    void parsedFields() {
        const std::vector<Episode> got = parseEpisodes(Json::parse(kParse5));
        // Must stay ahead of the indexed checks: on a wrong size QCOMPARE returns before got[3] is
        // touched.
        QCOMPARE(int(got.size()), 4);
        QCOMPARE(got[0].id, QStringLiteral("1"));
        QCOMPARE(got[0].title, QStringLiteral("Pilot"));
        QCOMPARE(got[0].containerExtension, QStringLiteral("mp4"));
        QCOMPARE(got[0].image, std::optional<QString>("http://img/a.jpg"));
        QCOMPARE(got[0].plot, std::optional<QString>("P"));
        QCOMPARE(got[1].containerExtension, QStringLiteral("mkv"));
        QCOMPARE(got[1].image, std::optional<QString>("http://img/b.jpg"));
        QCOMPARE(got[1].plot, std::optional<QString>("D"));
        QCOMPARE(got[2].image, std::nullopt);
        QCOMPARE(got[3].image, std::nullopt);
        QCOMPARE(got[3].plot, std::nullopt);
    }

    // The expected and resume columns differ only where there is no target: seriesResumeTarget
    // then gives nothing, while seriesResume falls back to the first episode at 0.
    void resumeTarget_data() {
        QTest::addColumn<QString>("pointer");   // episode number of the pointer; "" none
        QTest::addColumn<QStringList>("state"); // per episode: "w" watched, "" none, or a position in ms
        QTest::addColumn<QString>("expected");  // "number@start", "" none
        QTest::addColumn<QString>("resume");    // what seriesResume gives
        const QStringList none{"", "", "", "", "", "", "", ""};
        QTest::newRow("no pointer, nothing watched") << "" << none << "" << "1@0";
        QTest::newRow("no pointer, 1-3 watched") << "" << QStringList{"w", "w", "w", "", "", "", "", ""} << "4@0" << "4@0";
        // Without a pointer, the first unwatched episode is the target only if it is not episode
        // 1; a gap at the start counts as not begun.
        QTest::newRow("no pointer, 1 unwatched, 2 watched") << "" << QStringList{"", "w", "", "", "", "", "", ""} << ""
                                                             << "1@0";
        QTest::newRow("no pointer, all watched") << "" << QStringList{"w", "w", "w", "w", "w", "w", "w", "w"} << ""
                                                 << "1@0";
        QTest::newRow("pointer at 20 min") << "5" << QStringList{"", "", "", "", "1200000", "", "", ""} << "5@1200000"
                                           << "5@1200000";
        // 15000 ms itself still counts as the start, so the episode begins at 0 rather than at the
        // saved position.
        QTest::newRow("pointer at 15 000 ms exactly") << "5" << QStringList{"", "", "", "", "15000", "", "", ""} << "5@0"
                                                      << "5@0";
        QTest::newRow("pointer at 10 s") << "5" << QStringList{"", "", "", "", "10000", "", "", ""} << "5@0" << "5@0";
        QTest::newRow("pointer watched, 6-7 watched") << "5" << QStringList{"", "", "", "", "w", "w", "w", ""} << "8@0"
                                                      << "8@0";
        // With nothing unwatched after the pointer, the target is simply the next episode, 6. The
        // unwatched episodes 1 to 4 before it are not considered.
        QTest::newRow("pointer watched, all later watched") << "5" << QStringList{"", "", "", "", "w", "w", "w", "w"}
                                                            << "6@0" << "6@0";
        QTest::newRow("pointer on the last, watched") << "8" << QStringList{"", "", "", "", "", "", "", "w"} << "8@0"
                                                      << "8@0";
        // An unknown episode id is treated like no pointer: 1 is watched, so 2 is next.
        QTest::newRow("pointer to a missing episode") << "99" << QStringList{"w", "", "", "", "", "", "", ""} << "2@0"
                                                      << "2@0";
    }
    // The states go in first and the pointer last. Episodes last 2700 s, which matches the 2700000
    // ms given to the store.
    void resumeTarget() {
        QFETCH(QString, pointer);
        QFETCH(QStringList, state);
        QFETCH(QString, expected);
        QFETCH(QString, resume);
        const std::vector<Episode> all = episodes(8, 2700);
        for (int i = 0; i < 8; ++i) {
            if (state[i] == "w")
                m_store->markWatched("ep:" + all[size_t(i)].id, 2700000);
            else if (!state[i].isEmpty())
                m_store->saveEpisodeProgress("series:7", all[size_t(i)].id, state[i].toLongLong(), 2700000);
        }
        if (!pointer.isEmpty()) {
            const int n = pointer.toInt();
            // Number 99 has no entry in the list, so an id that matches no episode is stored
            // instead of reading past the end.
            m_store->setSeriesPointer(7, n <= 8 ? all[size_t(n - 1)].id : QStringLiteral("gone"), 1, n);
        }
        const auto text = [](const std::optional<ResumeTarget> &t) {
            return t ? QStringLiteral("%1@%2").arg(t->episode.episodeNum).arg(t->startMs) : QString();
        };
        QCOMPARE(text(seriesResumeTarget(all, m_store.get(), 7)), expected);
        QCOMPARE(text(seriesResume(all, m_store.get(), 7)), resume);
        // Neither a missing store nor an empty list may yield a target; for the empty list even
        // the fallback to the first episode has nothing to offer.
        QCOMPARE(text(seriesResumeTarget(all, nullptr, 7)), QString());
        QCOMPARE(text(seriesResume({}, m_store.get(), 7)), QString());
    }

    // The filter has wording of its own: in Turkish its watched entry is "İzlenenler", while the
    // mark on a title says "İzlendi". In English the two happen to be the same.
    void filterLabels() {
        QCOMPARE(watchFilterLabel(en(), WatchFilter::all), QStringLiteral("All"));
        QCOMPARE(watchFilterLabel(en(), WatchFilter::unwatched), QStringLiteral("Unwatched"));
        QCOMPARE(watchFilterLabel(en(), WatchFilter::watched), QStringLiteral("Watched"));
        QCOMPARE(watchFilterLabel(turkish(), WatchFilter::all), QString::fromUtf8("Tümü"));
        QCOMPARE(watchFilterLabel(turkish(), WatchFilter::unwatched), QString::fromUtf8("İzlenmeyenler"));
        QCOMPARE(watchFilterLabel(turkish(), WatchFilter::watched), QString::fromUtf8("İzlenenler"));
    }
};

// Creates a QCoreApplication only, so these tests need no display. The moc file has to be included
// after it because the Q_OBJECT class lives in this source file.
QTEST_GUILESS_MAIN(TestWatchMark)
#include "tst_watch_mark.moc"
