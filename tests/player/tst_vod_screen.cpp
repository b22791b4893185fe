// The player screen playing titles on demand, over fake engines on the manual clock: where a
// title starts, what a start records, when progress is written, previous and next episode, the
// failure rule and the retry position, a stream that broke off, and the up-next card.
#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "player/fake_engine.h"
#include "player/open_playbacks.h"
#include "player_screen_fixture.h"
#include "state/app_state.h"
#include "support/fake_iptv_source.h"
#include "support/secure_store_session.h"
#include "support/test_support.h"
#include "l10n/ui_language.h"
#include "ui/player/player_screen_model.h"
#include "ui/shell/page_routes.h"

#include <QCoro/QCoroFuture>
#include <QQuickItem>
#include <QScopeGuard>
#include <QtTest>

using namespace vexo;
using test::pump;

namespace {

// The id shapes both the store key and the address: 41 gives the key "movie:41" and, with the
// extension, a stream ending in movie/41.mkv. Name and title start out equal; a test that has to
// tell them apart overwrites the title.
std::shared_ptr<Movie> makeMovie(qint64 id, const QString &name) {
    auto m = std::make_shared<Movie>();
    m->streamId = id;
    m->key = "movie:" + QString::number(id);
    m->name = name;
    m->title = name;
    m->containerExtension = "mkv";
    return m;
}

// Only the name is filled in, and the screen titles still begin with "Show".
std::shared_ptr<Series> makeSeries(qint64 id) {
    auto s = std::make_shared<Series>();
    s->seriesId = id;
    s->key = "series:" + QString::number(id);
    s->name = "Show";
    return s;
}

// Episodes are numbered from 1 in season 1, so index i holds episode i + 1: index 6 is "e7". The
// second one has no title on purpose, which is what makes the up-next card fall back to "Episode
// 2".
std::vector<Episode> makeEpisodes(int n) {
    std::vector<Episode> out;
    for (int i = 1; i <= n; ++i)
        out.push_back(Episode{"e" + QString::number(i), 1, i, i == 2 ? QString() : "Part " + QString::number(i), "mp4", {}, {}, 0});
    return out;
}

// The index is not checked, so it must lie inside the list. The series is number 7 each time,
// which is why the tests read and write progress under "series:7" and the series pointer of 7.
VodTarget episodeTarget(const std::vector<Episode> &eps, int index, qint64 startMs = 0) {
    return VodTarget{makeSeries(7), eps[size_t(index)], eps, startMs, std::nullopt};
}

// Asked for again at each call instead of being kept, because there is no user store until
// initTestCase has opened the provider.
UserStore *store() { return AppState::instance()->user(); }

}  // namespace

// The app state and its user store are shared by all the tests here, and init resets only the path
// hook and the recent list. Progress written by one test can therefore still be there in the next,
// so the movie tests each use ids of their own and a test that depends on stored episode progress
// writes it first.
class TestVodScreen : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    // Created in initTestCase and held until the fixture goes. Being declared after the data
    // directory, it is destroyed before it.
    std::unique_ptr<test::SecureStoreSession> m_secure;
    std::shared_ptr<test::FakeIptvSource::Script> m_script = std::make_shared<test::FakeIptvSource::Script>();

    // A screen on a title; `play` shows its first frame and sets it playing at `at` of `duration`.
    struct Screen : test::FakeScreen {
        // The list is what the title was opened from; left empty, a movie has nothing to move on
        // to.
        explicit Screen(const VodTarget &target, const ItemList &list = {}) : FakeScreen(test::vodRoute(target, list)) {}
        // The length is set before the position is reported, so the first report can already be
        // measured against the end. It acts on the engine that is active at the time of the call,
        // which after a change of title is the new one.
        void play(qint64 at, qint64 duration) {
            engine()->setDuration(duration);
            showPlaying(at, 20);
        }
        VodRoad *vod() { return model.vodRoad(); }
    };

private Q_SLOTS:
    void initTestCase() {
        m_secure = std::make_unique<test::SecureStoreSession>(QStringLiteral("vod"));
        // Opening counts as done only once the user store exists, since init uses it without a
        // check.
        QVERIFY(test::openFakeProvider(m_script, {test::fakeProfile("pa")}, [] { return AppState::instance()->user() != nullptr; }));
    }

    void cleanupTestCase() { test::removeSavedProfiles(); }

    // Runs before each data row as well as each test. The path hook is static, so a lookup
    // installed by one test would otherwise stay for the next; clearing the recent list makes its
    // first entry the one the current screen wrote.
    void init() {
        PlayerScreenModel::localPathOf = [](const VodTarget &) { return std::optional<QString>(); };
        store()->clearRecent();
    }

    void aStartOpensAtItsPositionAndRecordsIt_data() {
        QTest::addColumn<bool>("episode");
        QTest::addColumn<qint64>("start");
        QTest::newRow("movie resumed") << false << qint64(754000);
        QTest::newRow("episode from the start") << true << qint64(0);
    }
    void aStartOpensAtItsPositionAndRecordsIt() {
        QFETCH(bool, episode);
        QFETCH(qint64, start);
        const auto eps = makeEpisodes(8);
        const VodTarget t = episode ? episodeTarget(eps, 6, start) : VodTarget{makeMovie(41, "Film"), {}, {}, start, {}};
        Screen s(t);
        QVERIFY(s.engine());
        const EngineMedia opened = s.engine()->opened.value(0);
        QCOMPARE(opened.url, episode ? QString("http://127.0.0.1/series/e7.mp4") : QString("http://127.0.0.1/movie/41.mkv"));
        // A start at zero may be passed as no position or as 0; both read as 0 here.
        QCOMPARE(opened.startMs.value_or(0), start);
        // A start beyond zero counts as already saved, so later writes are measured from it. A
        // start at zero leaves nothing to compare with, which is why its first write takes any
        // position.
        QCOMPARE(s.vod()->lastSavedMs().has_value(), start > 0);
        QCOMPARE(s.model.title(), episode ? QString::fromUtf8("Show · S1 E7") : QString("Film"));
        const RecentEntry recent = store()->recent().first();
        QCOMPARE(recent.key, t.item->key);
        // The recorded label is not the text on screen: the same episode is "S01 · B7" in the
        // recent list and "S1 E7" in the title.
        QCOMPARE(recent.label, episode ? std::optional<QString>(QString::fromUtf8("S01 · B7")) : std::nullopt);
        QCOMPARE(recent.episode, episode ? std::optional<QString>("e7") : std::nullopt);
        if (episode)
            QCOMPARE(store()->seriesPointer(7)->episodeId, QString("e7"));
    }

    void aDownloadedCopyWinsOverTheStream() {
        // Answers for one key only; init puts the empty lookup back before the next test.
        PlayerScreenModel::localPathOf = [](const VodTarget &t) {
            return t.item->key == "movie:42" ? std::optional<QString>("/data/off1.mkv") : std::nullopt;
        };
        Screen s(VodTarget{makeMovie(42, "Local"), {}, {}, 0, {}});
        QCOMPARE(s.engine()->opened.value(0).url, QString("/data/off1.mkv"));
        QVERIFY(s.vod()->localFile());
    }

    void progressIsWrittenEveryFiveSecondsOnlyOnceStarted() {
        const auto film = makeMovie(43, "Saved");
        Screen s(VodTarget{film, {}, {}, 0, {}});
        s.engine()->setDuration(600000);
        s.engine()->setPlayback(false, true, 0);
        // Long enough for one five-second save to come due, so the missing progress is down to the
        // title not having started and not to the time.
        pump(s.clock(), 5100);
        QVERIFY(!store()->progress(film->key));  // not started: nothing written
        s.play(3000, 600000);
        pump(s.clock(), 5000);
        QCOMPARE(store()->progress(film->key)->position, 3000);  // a start at zero writes any position
        // 3900 is 900 ms from the saved 3000, under the one-second step, so the stored value
        // stays.
        s.engine()->setPlayback(true, false, 3900);                // less than a second on
        pump(s.clock(), 5000);
        QCOMPARE(store()->progress(film->key)->position, 3000);
        s.engine()->setPlayback(true, false, 2000);  // back by a second or more
        pump(s.clock(), 5000);
        QCOMPARE(store()->progress(film->key)->position, 2000);
        // Another address in the engine: nothing is written for it.
        s.model.dualPlayer()->active()->url = "http://127.0.0.1/movie/other.mkv";
        // 90000 is far more than a second from the saved 2000, so only the differing address can
        // hold this write back.
        s.engine()->setPlayback(true, false, 90000);
        pump(s.clock(), 5000);
        QCOMPARE(store()->progress(film->key)->position, 2000);
        s.model.dualPlayer()->active()->url = s.vod()->vodUrl();
        // A quit writes the last position at once.
        s.engine()->setPlayback(true, false, 95000);
        // The clock is not moved between the new position and this call, so the write cannot come
        // from the five-second timer.
        OpenPlaybacks::saveAll();
        QCOMPARE(store()->progress(film->key)->position, 95000);
    }

    // Up to and including 5 s, previous goes to the episode before; past that it restarts the
    // current one. The first episode has none before it, so it restarts even at 1 s.
    void previousAndNextEpisode_data() {
        QTest::addColumn<int>("episodes");
        QTest::addColumn<int>("playing");  // index
        QTest::addColumn<qint64>("at");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("opens");  // the index opened next; -1 restarts, -2 nothing
        QTest::newRow("previous at 4 s goes back") << 4 << 2 << qint64(4000) << -1 << 1;
        QTest::newRow("previous at 6 s restarts") << 4 << 2 << qint64(6000) << -1 << -1;
        QTest::newRow("previous at exactly 5 s goes back") << 4 << 2 << qint64(5000) << -1 << 1;
        QTest::newRow("previous on the first restarts") << 4 << 0 << qint64(1000) << -1 << -1;
        QTest::newRow("next") << 4 << 2 << qint64(60000) << 1 << 3;
        QTest::newRow("next on the last does nothing") << 4 << 3 << qint64(1000) << 1 << -2;
        QTest::newRow("a single episode has no buttons") << 1 << 0 << qint64(1000) << 1 << -2;
    }
    void previousAndNextEpisode() {
        QFETCH(int, episodes);
        QFETCH(int, playing);
        QFETCH(qint64, at);
        QFETCH(int, step);
        QFETCH(int, opens);
        const auto eps = makeEpisodes(episodes);
        Screen s(episodeTarget(eps, playing));
        s.play(at, 1500000);
        QCOMPARE(s.model.hasEpisodes(), episodes >= 2);
        // The number of engines made tells the outcomes apart: opening an episode makes one more,
        // while a restart or a step that does nothing keeps the count.
        const int made = s.fakes.made;
        s.model.goEpisode(step);
        pump(s.clock(), 50);
        if (opens >= 0) {
            QCOMPARE(s.fakes.made, made + 1);
            QCOMPARE(s.vod()->vod()->episode->id, eps[size_t(opens)].id);
        } else {
            QCOMPARE(s.fakes.made, made);
            // A restart is a seek to zero on the running engine. The check works both ways: for -1
            // the command must be there, for -2 it must not.
            QCOMPARE(s.engine()->commands.contains("seek 0.000 absolute"), opens == -1);
        }
    }

    // The chrome's title and its episode buttons, in both languages: the display title (not the
    // provider's name), the episode after the series, the buttons for an episode of a list.
    void theTitleAndTheEpisodeButtons_data() {
        QTest::addColumn<int>("episodes");  // 0: a movie
        QTest::addColumn<int>("playing");
        QTest::addColumn<bool>("turkish");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("centre");
        QTest::addColumn<bool>("lastInert");
        const QStringList movie{"skipBack", "playPause", "skipForward"};
        const QStringList withEpisodes{"previousEpisode", "skipBack", "playPause", "skipForward", "nextEpisode"};
        QTest::newRow("movie") << 0 << 0 << false << "Movie 97" << movie << false;
        QTest::newRow("first of three") << 3 << 0 << false << QString::fromUtf8("Show · S1 E1") << withEpisodes << false;
        QTest::newRow("last of three, Turkish") << 3 << 2 << true << QString::fromUtf8("Show · S1 B3") << withEpisodes << true;
        QTest::newRow("a single episode") << 1 << 0 << false << QString::fromUtf8("Show · S1 E1") << movie << false;
    }
    // Walks the centre controls as the chrome receives them, then presses one by its id, so the
    // route from button to episode is covered too, where the previous test calls goEpisode
    // directly.
    void theTitleAndTheEpisodeButtons() {
        QFETCH(int, episodes);
        QFETCH(int, playing);
        QFETCH(bool, turkish);
        QFETCH(QString, title);
        QFETCH(QStringList, centre);
        QFETCH(bool, lastInert);
        UiLanguage::instance()->setLocale(QLocale(turkish ? "tr_TR" : "en_US"));
        // A failed check returns from the function early, so a guard sets English again; other
        // tests compare English wording.
        const auto english = qScopeGuard([] { UiLanguage::instance()->setLocale(QLocale("en_US")); });
        // The name carries the year and the title does not, so a screen showing the wrong one of
        // the two fails the comparison.
        auto film = makeMovie(97, "Movie 97 (1987)");
        film->title = "Movie 97";
        film->year = 1987;
        // The movie row asks for 0 episodes; it still builds a list of one, which its target does
        // not use.
        const auto eps = makeEpisodes(std::max(episodes, 1));
        Screen s(episodes ? episodeTarget(eps, playing) : VodTarget{film, {}, {}, 0, {}});
        s.play(60000, 1500000);
        QCOMPARE(s.model.title(), title);
        QStringList ids;
        QVariantMap next;
        for (const QVariant &c : s.model.controls().value("centre").toList()) {
            ids << c.toMap().value("id").toString();
            if (ids.last() == "nextEpisode")
                next = c.toMap();
        }
        QCOMPARE(ids, centre);
        if (!next.isEmpty()) {
            QCOMPARE(next.value("inert").toBool(), lastInert);
            // On the last episode the next button stays in the row, dimmed and inert, so the other
            // buttons keep their places. A single episode has no such button, and the map is then
            // empty.
            QCOMPARE(next.value("opacity").toDouble(), lastInert ? 0.35 : 1.0);
        }
        // The buttons play the neighbours: previous from the first restarts, next from the last
        // does nothing.
        if (episodes >= 2 && playing == 0) {
            const int made = s.fakes.made;
            s.model.control("nextEpisode");
            pump(s.clock(), 50);
            QCOMPARE(s.fakes.made, made + 1);
            QCOMPARE(s.vod()->vod()->episode->id, eps[1].id);
        }
    }

    // Against a length of 45 minutes, 20 minutes is resumed, 44 minutes is near enough to the end
    // to begin again, and 10 seconds is too little to resume.
    void anotherEpisodeStartsWhereItWasLeft_data() {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<qint64>("start");
        QTest::newRow("watched to 20 min") << qint64(1200000) << qint64(1200000);
        QTest::newRow("watched to its end") << qint64(2640000) << qint64(0);
        QTest::newRow("barely started") << qint64(10000) << qint64(0);
    }
    void anotherEpisodeStartsWhereItWasLeft() {
        QFETCH(qint64, stored);
        QFETCH(qint64, start);
        const auto eps = makeEpisodes(3);
        // Must be stored before the step to the next episode, which looks the position up. It is
        // written under the series key and episode id, and read back as "ep:" plus the episode id.
        store()->saveEpisodeProgress("series:7", "e2", stored, 2700000);
        Screen s(episodeTarget(eps, 0));
        s.play(60000, 2700000);
        s.model.goEpisode(1);
        pump(s.clock(), 50);
        // The new engine's first opening is read here, so this is the start of e2 and not that of
        // e1.
        QCOMPARE(s.engine()->opened.value(0).startMs.value_or(0), start);
        // The left episode kept its position.
        QCOMPARE(store()->progress("ep:e1")->position, 60000);
    }

    // An error alone does not fail a title that has started, and a completion close to the end
    // counts as a normal end. What fails is a title that never started, or one that completes well
    // before its end: 90 minutes less 5 is 5100000 ms, shown as 1:25:00.
    void theFailureRuleAndWhereTryAgainContinues_data() {
        QTest::addColumn<bool>("started");
        QTest::addColumn<qint64>("at");
        QTest::addColumn<bool>("completed");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<qint64>("retry");
        QTest::addColumn<QString>("hint");
        const qint64 d = 5400000;
        QTest::newRow("never started") << false << qint64(0) << false << true << qint64(120000)
                                       << "Try again continues from 02:00.";
        QTest::newRow("played to 12:34, error") << true << qint64(754000) << false << false << qint64(754000) << "";
        QTest::newRow("error and completion 5 min before the end")
            << true << d - 300000 << true << true << d - 300000
            << "The connection dropped before the end. Try again continues from 1:25:00.";
        QTest::newRow("error and completion 10 s before the end") << true << d - 10000 << true << false << d - 10000 << "";
    }
    void theFailureRuleAndWhereTryAgainContinues() {
        QFETCH(bool, started);
        QFETCH(qint64, at);
        QFETCH(bool, completed);
        QFETCH(bool, failed);
        QFETCH(qint64, retry);
        QFETCH(QString, hint);
        // The start at 2 minutes is what the never-started row falls back on: its engine reports
        // 0, yet trying again continues from 120000.
        Screen s(VodTarget{makeMovie(44, "Broken"), {}, {}, 120000, {}});
        if (started)
            s.play(at, 5400000);
        // The error text carries an address with a password in it, so that the check below can
        // prove the message on screen is not the engine's own text.
        s.engine()->fail("Failed to open http://127.0.0.1/movie/user/secretpass/44.mkv");
        s.engine()->setPlayback(false, false, at);
        if (completed)
            s.engine()->finish();
        pump(s.clock(), 20);
        QCOMPARE(s.model.failed(), failed);
        // Checked before the early return, so the rows that do not fail prove their retry position
        // as well.
        QCOMPARE(s.vod()->retryStart(*s.vod()->vod()), retry);
        if (!failed)
            return;
        QVERIFY(!s.model.errorMessage().contains("secretpass"));
        QCOMPARE(s.model.errorMessage(), hint);
        QCOMPARE(s.model.errorActions().first().toMap().value("id").toString(), QString("retry"));
        s.model.errorAction("retry");
        pump(s.clock(), 50);
        // Retrying opens the title on another engine, whose first opening holds the retry
        // position. In the broken-off row that is 5100000, not the 120000 the screen began with.
        QCOMPARE(s.engine()->opened.value(0).startMs.value_or(0), retry);
        QVERIFY(!s.model.failed());
    }

    void aStreamThatBreaksOffEarlyOffersItsPosition() {
        Screen s(VodTarget{makeMovie(45, "Cut"), {}, {}, 0, {}});
        s.play(2400000, 5400000);  // 40 of 90 minutes
        // The engine reports completion without any error; with 50 minutes left, that alone is
        // enough to fail the title.
        s.engine()->finish();
        pump(s.clock(), 20);
        QVERIFY(s.vod()->endedEarly());
        QVERIFY(s.model.failed());
        QVERIFY(s.model.controlsVisible());
        QVERIFY(!s.model.nextUpShown());
        QCOMPARE(s.model.errorMessage(),
                 QString("The connection dropped before the end. Try again continues from 40:00."));
        // Less than five seconds have passed on the clock, so the break itself wrote this
        // position.
        QCOMPARE(store()->progress("movie:45")->position, 2400000);
        s.model.playPause();  // play on a broken-off title retries
        pump(s.clock(), 50);
        QCOMPARE(s.engine()->opened.value(0).startMs.value_or(0), 2400000);
    }

    void theEndCardCountsDownThenPlaysTheNextEpisode() {
        const auto eps = makeEpisodes(3);
        // Five minutes into a 25-minute episode, so the card has to open e2 at 300000 and not at
        // zero.
        store()->saveEpisodeProgress("series:7", "e2", 300000, 1500000);
        Screen s(episodeTarget(eps, 0));
        s.play(1470000, 1500000);  // the end comes before the last 10 s were reported
        s.engine()->setPlayback(false, false, 1480000);
        // The last reported position is 20 s short of the length. That is close enough to count as
        // the end, so the card appears instead of the broken-off message, and e1 is stored as
        // finished although its position never reached the length.
        s.engine()->finish();
        pump(s.clock(), 20);
        QVERIFY(s.model.nextUpShown());
        QVERIFY(!s.model.nextUpEarly());
        QCOMPARE(s.model.nextUpTitle(), QString("Show"));
        // The second episode has no title, so its number stands in for it.
        QCOMPARE(s.model.nextUpSubtitle(), QString::fromUtf8("S1 E2 · Episode 2"));
        QCOMPARE(s.model.nextUpLeft(), 10);
        s.model.showControls();  // the chrome stays while an end card shows
        pump(s.clock(), PlayerScreenModel::kHideMs + 500);
        QVERIFY(s.model.controlsVisible());
        const int made = s.fakes.made;
        // Together with the wait above this makes 9 s, whatever the hide delay is, as long as that
        // delay plus 500 ms stays under 9000. One second of the ten is then left, and the next
        // 1000 ms start the episode.
        pump(s.clock(), 9000 - PlayerScreenModel::kHideMs - 500);
        QCOMPARE(s.model.nextUpLeft(), 1);
        pump(s.clock(), 1000);
        QCOMPARE(s.fakes.made, made + 1);
        QCOMPARE(s.vod()->vod()->episode->id, QString("e2"));
        QCOMPARE(s.engine()->opened.value(0).startMs.value_or(0), 300000);
        QVERIFY(store()->progress("ep:e1")->finished());
    }

    void theCreditsChapterRaisesAnEarlyCard() {
        const auto eps = makeEpisodes(2);
        Screen s(episodeTarget(eps, 0));
        // Set before the duration and first frame arrive, so the chapters are there when the
        // card's moment is worked out. Chapter times are in seconds: 1320 becomes a trigger at
        // 1320000 ms.
        s.engine()->properties["chapter-list"] =
            "[{\"title\":\"Opening\",\"time\":0},{\"title\":\"Credits\",\"time\":1320}]";
        s.play(60000, 1440000);  // 24 min, credits at 22:00
        pump(s.clock(), 50);
        QCOMPARE(*s.vod()->schedule().triggerMs(), 1320000);
        s.engine()->setPlayback(true, false, 1319000);
        pump(s.clock(), 20);
        QVERIFY(!s.model.nextUpShown());
        // Half a second past the credits; the report one second before them left the card hidden.
        s.engine()->setPlayback(true, false, 1320500);
        pump(s.clock(), 20);
        QVERIFY(s.model.nextUpShown());
        QVERIFY(s.model.nextUpEarly());
        // Paused, the early card does not count.
        s.engine()->setPlayback(false, false, 1321000);
        pump(s.clock(), 3000);
        QCOMPARE(s.model.nextUpLeft(), 10);
        s.engine()->setPlayback(true, false, 1321000);
        // The count goes on from where the pause held it: 10 less 2 s is 8.
        pump(s.clock(), 2000);
        QCOMPARE(s.model.nextUpLeft(), 8);
        // Seeking back more than 5 s before the credits takes it away; playing on brings it back.
        s.engine()->setPlayback(true, false, 1300000);
        pump(s.clock(), 20);
        QVERIFY(!s.model.nextUpShown());
        s.engine()->setPlayback(true, false, 1325000);
        pump(s.clock(), 20);
        QVERIFY(s.model.nextUpShown());
        // Cancel keeps it away for this title; the end then plays nothing.
        s.model.dismissNextUp();
        s.engine()->setPlayback(true, false, 1330000);
        pump(s.clock(), 20);
        QVERIFY(!s.model.nextUpShown());
        const int made = s.fakes.made;
        s.engine()->setPlayback(false, false, 1440000);
        s.engine()->finish();
        // Longer than the ten-second countdown, so a card counting unseen would have opened e2 by
        // now.
        pump(s.clock(), 12000);
        QCOMPARE(s.fakes.made, made);
        QVERIFY(!s.model.nextUpShown());
    }

    void theEndOfAMovieMovesThroughItsList() {
        const auto a = makeMovie(51, "First"), b = makeMovie(52, "Second"), c = makeMovie(53, "Third");
        // The series between the movies is left out of the queue: First is 0, Second is 1 and
        // Third is 2, so the end of First offers Second.
        Screen s(VodTarget{a, {}, {}, 0, {}}, ItemList{a, makeSeries(9), b, c});
        s.play(10000, 20000);  // 20 s: no card before the end
        s.engine()->setPlayback(true, false, 19500);
        pump(s.clock(), 20);
        QVERIFY(!s.model.nextUpShown());
        s.engine()->finish();
        pump(s.clock(), 20);
        QCOMPARE(s.model.nextUpTitle(), QString("Second"));
        // Plays the offered title at once, without waiting for the countdown.
        s.model.playNext();
        pump(s.clock(), 50);
        QCOMPARE(s.vod()->vod()->item->key, QString("movie:52"));
        QCOMPARE(s.vod()->vod()->queue->index(), 1);
        // Auto-play off: the end offers nothing.
        AppState::instance()->settings().setAutoPlayNext(false);
        // Third still follows in the queue, so the setting is the only thing that can keep the
        // card away.
        s.play(20000, 20000);
        s.engine()->finish();
        pump(s.clock(), 20);
        QVERIFY(!s.model.nextUpShown());
        // The setting lives in the app state that all the tests share, and the other card tests
        // need it on.
        AppState::instance()->settings().setAutoPlayNext(true);
    }
};

// The test class is declared in this source file, so its generated meta-object code has to be
// included here, after the class.
QTEST_MAIN(TestVodScreen)
#include "tst_vod_screen.moc"
