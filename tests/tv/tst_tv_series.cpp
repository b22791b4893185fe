// The TV series page's view-model against our provider fixture's "get_series_info" through the
// real Xtream source: the season grouping of the answer's shapes, the pointer's season and the
// main button's words, the empty, failed and source-less states with retry, the playlist and
// start of a played episode, and the season following the pointer (not when picked by hand,
// again after playing; focus to the new season's chip when the list had it).
#include "core/clock.h"
#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "features/download_service.h"
#include "features/tv_downloads_adapter.h"
#include "fixtures/provider_fixture.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "support/fake_download_facility.h"
#include "support/secure_store_session.h"
#include "support/test_support.h"
#include "tv/detail/tv_download_start.h"
#include "tv/detail/tv_series_options.h"
#include "tv/detail/tv_series_page.h"

#include <QtTest>

using namespace vexo;
using namespace vexo::test;

namespace {

// Builds one episode the way the provider sends it. The duration of 1500 s is the 1'500'000 ms
// that the tests pass to the user store as the episode's length.
Json ep(const std::string &id, int num, const std::string &title = "", std::optional<int> season = std::nullopt) {
    Json e = {{"id", id}, {"episode_num", num}, {"title", title}, {"container_extension", "mkv"},
              {"info", {{"duration_secs", 1500}}}};
    // Without a season the key is left out altogether, so the page has to take the season from the
    // group that the episode sits in.
    if (season)
        e["season"] = *season;
    return e;
}

// Two seasons of four and three episodes, ids "101".."104" and "201".."203".
Json twoSeasons() {
    // The ids carry meaning: the first digit is the season and the last one the episode number,
    // which theMainButton() uses to build its pointer. Episode "203" has an empty title on
    // purpose, so that the page's own "Episode 3" can be checked. Adding an episode here changes
    // the totals of 4, 3 and 7 that the tests expect.
    return {{"info", {{"plot", "Brothers at sea."}, {"genre", "Drama"}}},
            {"episodes",
             {{"1", {ep("101", 1, "One"), ep("102", 2, "Two"), ep("103", 3, "Three"), ep("104", 4, "Four")}},
              {"2", {ep("201", 1, "Five"), ep("202", 2, "Six"), ep("203", 3, "")}}}}};
}

// Keeps the order of the rows, so a comparison with a list of ids checks which rows a menu has and
// also their sequence.
QStringList idsOf(const QList<TvOption> &options) {
    QStringList out;
    for (const TvOption &o : options)
        out << o.id;
    return out;
}

// A download of the fixture's profile "ts" for an episode.
OfflineItem episodeDownload(const QString &episodeId, OfflineStatus status) {
    // The key "ep:" plus the id, together with the profile id, is what the adapter's itemFor() is
    // asked for later. The destId stays at its default; theDownloadOptions_data() sets it on a
    // copy to get a download that went to a server.
    OfflineItem o;
    o.id = QStringLiteral("off-") + episodeId;
    o.profileId = QStringLiteral("ts");
    o.key = QStringLiteral("ep:") + episodeId;
    o.itemKey = QStringLiteral("series:3001");
    o.title = QStringLiteral("Series");
    o.status = status;
    o.order = 1;
    // Only a finished download has an end time; in the other states the field keeps its default.
    if (status == OfflineStatus::done)
        o.finishedAtMs = Clock::nowMs();
    return o;
}

}  // namespace

// Every test runs against a fresh AppState with the fixture's profile opened. Tests fill the user
// store first, then call page() for a loaded page, and read what would have been played from
// m_opened.
class TestTvSeries : public QObject {
    Q_OBJECT
    std::unique_ptr<DataDir> m_data;
    // These four depend on each other in the order of declaration: init() creates them from top to
    // bottom and cleanup() resets them from bottom to top.
    std::unique_ptr<SecureStoreSession> m_secure;
    std::unique_ptr<ProviderFixture> m_fixture;
    std::unique_ptr<AppState> m_state;
    // The player screens that the page asked for, in the order of the requests. No real player
    // opens.
    QList<TvPlayerScreen> m_opened;
    // Runs inside the opener after the screen was recorded and before playing counts as ended, so
    // a test can change the store the way a running player would.
    std::function<void()> m_whilePlaying;

    // Built anew on each call because address and sign-in belong to the current fixture. The id
    // "ts" has to match the one in episodeDownload() and in the download tests.
    Profile profile() const {
        return Profile("ts", "Fixture", m_fixture->baseUrl(), m_fixture->username(), m_fixture->password(),
                       ProfileKind::xtream);
    }
    // The cast gives null for an item that is not a series, so this is of use only once init() has
    // seen the catalog arrive.
    SeriesPtr series() const { return std::dynamic_pointer_cast<const Series>(m_state->catalog()->item("series:3001")); }
    UserStore *user() const { return m_state->user(); }
    // Takes the suite's AppState unless a test hands in another one, as withoutASourceOrStore()
    // does to get a page with no account behind it.
    TvSeriesPageServices services(AppSession *app = nullptr) {
        TvSeriesPageServices s;
        s.app = app ? app : m_state.get();
        // The opener finishes without waiting for anything, so for the page the episode ends as
        // soon as it has started. That is also why the captured pointer is fine in this coroutine:
        // it is not used after a suspension.
        s.opener = [this](QQuickItem *, TvPlayerScreen screen) -> QCoro::Task<> {
            m_opened << screen;
            if (m_whilePlaying)
                m_whilePlaying();
            co_return;
        };
        return s;
    }
    // Returns a page that has stopped loading, which does not mean that it succeeded: with a fault
    // set beforehand, as in failuresAndRetry(), the caller gets the failed page. The answer is
    // stored before start(), because start() is what asks for it.
    std::unique_ptr<TvSeriesPage> page(Json info) {
        m_fixture->setSeriesInfo(3001, std::move(info));
        auto p = std::make_unique<TvSeriesPage>(series(), services());
        p->start();
        waitFor([&] { return !p->loading(); });
        return p;
    }
    // Copies the numbers into a QList so that QCOMPARE has the same type on both sides.
    static QList<int> seasons(const TvSeriesPage &p) {
        QList<int> out;
        for (int n : p.seasonNumbers())
            out << n;
        return out;
    }

private Q_SLOTS:
    // The expected texts are English, so the language must not depend on the machine that runs the
    // tests.
    void initTestCase() { UiLanguage::instance()->setLocale(QLocale(QLocale::English)); }

    // Order matters here: the data folder and the secure store stand before AppState is made, and
    // the fixture has its lists before openProfile() starts to load them.
    void init() {
        m_data = std::make_unique<DataDir>();
        m_secure = std::make_unique<SecureStoreSession>(QStringLiteral("tv-series"));
        m_fixture = std::make_unique<ProviderFixture>();
        // The wait at the end of init() looks for exactly two series, so the last count here and
        // that check change together.
        m_fixture->generateLists(2, 2, 2);
        m_state = std::make_unique<AppState>();
        QVERIFY(await(m_state->init()));
        // The awaited value is falsy when the profile was stored, hence the negation.
        QVERIFY(!await(m_state->profiles().upsert(profile())).value());
        m_state->openProfile(profile());
        // The catalog is null until loading has produced one, so it is tested before its series
        // are counted. Waiting for the idle phase as well keeps a load that is still running from
        // overlapping the test.
        QVERIFY(waitFor([&] { return m_state->catalog() && m_state->catalog()->series().size() == 2 &&
                                     m_state->phase() == LoadPhase::idle; }, kHangMs));
        // Qt Test uses one object for all test functions, so records and a hook left by the
        // previous test would still be here.
        m_opened.clear();
        m_whilePlaying = nullptr;
    }

    void cleanup() {
        // Repeated here because theMainButton() switches to Turkish, and a failed check there
        // leaves the function before anything could switch back.
        UiLanguage::instance()->setLocale(QLocale(QLocale::English));
        if (m_state) {
            // Works on a copy of the list, since removing a profile changes the list that the
            // store holds while the loop is still running.
            const QList<Profile> saved = m_state->profiles().profiles();
            for (const Profile &p : saved)
                await(m_state->profiles().remove(p.id()));
        }
        // The state goes first because it uses the fixture, the secure store and the data folder.
        // The short pause lets events it left behind run while those still exist.
        m_state.reset();
        settle(20);
        m_fixture.reset();
        m_secure.reset();
        m_data.reset();
    }

    void theAnswersShapes_data() {
        QTest::addColumn<QByteArray>("episodes");
        QTest::addColumn<QList<int>>("seasons");
        QTest::addColumn<int>("count");
        // In a map the key names the season: "1" and "2" give seasons 1 and 2 with one episode
        // each.
        QTest::newRow("map 1 and 2") << QByteArray(R"({"1":[{"id":"a","episode_num":1}],"2":[{"id":"b","episode_num":1}]})")
                                     << QList<int>{1, 2} << 2;
        // A list has no keys, so the position counts from one: the first inner list becomes season
        // 1 and the second season 2.
        QTest::newRow("list of two lists") << QByteArray(R"([[{"id":"a","episode_num":1}],[{"id":"b","episode_num":1}]])")
                                           << QList<int>{1, 2} << 2;
        // The key "x" can't be read as a season, yet the episode is kept and shows up under season
        // 1.
        QTest::newRow("key not a number") << QByteArray(R"({"x":[{"id":"a","episode_num":1}]})") << QList<int>{1} << 1;
        // The group says 1 but the episode itself says 3, so the page has season 3 and no season
        // 1.
        QTest::newRow("own season wins") << QByteArray(R"({"1":[{"id":"a","episode_num":1,"season":3}]})")
                                         << QList<int>{3} << 1;
        // An episode without an id is dropped and its neighbour stays: two entries give a count of
        // one.
        QTest::newRow("no id skipped") << QByteArray(R"({"1":[{"episode_num":1},{"id":"b","episode_num":2}]})")
                                       << QList<int>{1} << 1;
        // A plain string where the groups should be counts as a series without episodes, not as a
        // failed load.
        QTest::newRow("neither map nor list") << QByteArray(R"("none")") << QList<int>{} << 0;
        QTest::newRow("lists without maps") << QByteArray(R"([[1,2],["x"]])") << QList<int>{} << 0;
    }
    void theAnswersShapes() {
        QFETCH(QByteArray, episodes);
        QFETCH(QList<int>, seasons);
        QFETCH(int, count);
        auto p = page({{"info", Json::object()}, {"episodes", Json::parse(episodes.toStdString())}});
        QVERIFY(!p->failed());
        // Written with this-> because the fetched column of the same name hides the helper
        // function.
        QCOMPARE(this->seasons(*p), seasons);
        QCOMPARE(int(p->allEpisodes().size()), count);
        // An empty answer is a valid one: the page says so and offers no retry, unlike a failed
        // load, whose message comes with a retry button.
        if (count == 0) {
            QCOMPARE(p->message(), QString("No episodes in this series"));
            QVERIFY(!p->primaryShown());
            QVERIFY(!p->retryShown());
        } else {
            QCOMPARE(p->message(), QString());
            // With no pointer in the store the page opens on the first season it has.
            QCOMPARE(p->season(), std::optional<int>(seasons.first()));
            QCOMPARE(p->primaryText(), QString("Play first episode"));
        }
    }

    void theHeaderAndRows() {
        auto p = page(twoSeasons());
        QCOMPARE(p->plot(), QString("Brothers at sea."));
        // The answer of twoSeasons() has a genre but no rating, so the star part can't come from
        // it.
        QCOMPARE(p->meta(), QString("Drama • ★ 8.0/10"));
        // Nothing was watched and no pointer is set, so the rows are the four episodes of season
        // 1.
        QCOMPARE(p->episodesValue().size(), 4);
        QCOMPARE(p->episodesValue()[0].toMap()["code"].toString(), QString("S1 E1"));
        p->pickSeason(2);
        const QVariantList rows = p->episodesValue();
        QCOMPARE(rows.size(), 3);
        // Episode "203" came with an empty title, so the row is named after its number.
        QCOMPARE(rows[2].toMap()["title"].toString(), QString("Episode 3"));
        QVERIFY(p->seasonPicked());
        // The known episodes are remembered for the watch counts.
        QCOMPARE(user()->knownEpisodes(3001)->size(), 7);
    }

    void theMainButton_data() {
        QTest::addColumn<QString>("pointer");  // episode id, empty for none
        QTest::addColumn<qint64>("position");  // of the pointer's episode
        QTest::addColumn<QStringList>("watched");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("start");
        QTest::addColumn<int>("season");
        // The one row with a stored position: 20'000 ms into "203" gives "Resume", the extra start
        // button, and season 2 as the opening season.
        QTest::newRow("pointer S2 E3 at 20 s") << "203" << qint64(20'000) << QStringList{} << "Resume · S2 E3" << true << 2;
        // The position of -1 stores no progress. "102" is already watched, so the target moves on
        // to "103", and that starts from the beginning.
        QTest::newRow("watched pointer, next unwatched") << "102" << qint64(-1) << QStringList{"102"} << "Play · S1 E3"
                                                         << false << 1;
        // Without a pointer the target is the first unwatched episode after the watched run: "101"
        // to "103" are done, so "104" is next.
        QTest::newRow("no pointer, 1-3 watched") << "" << qint64(0) << QStringList{"101", "102", "103"} << "Play · S1 E4"
                                                 << false << 1;
        QTest::newRow("nothing watched") << "" << qint64(0) << QStringList{} << "Play first episode" << false << 1;
        // With nothing left to watch, the button falls back to the first episode instead of
        // disappearing.
        QTest::newRow("all watched") << "" << qint64(0) << QStringList{"101", "102", "103", "104", "201", "202", "203"}
                                     << "Play first episode" << false << 1;
        // "101" is still unwatched, so the mark on "102" does not push the target on to "103".
        QTest::newRow("E1 no, E2 yes, E3 no") << "" << qint64(0) << QStringList{"102"} << "Play first episode" << false << 1;
    }
    void theMainButton() {
        QFETCH(QString, pointer);
        QFETCH(qint64, position);
        QFETCH(QStringList, watched);
        QFETCH(QString, text);
        QFETCH(bool, start);
        QFETCH(int, season);
        // The store is filled before page() is called, because the loaded page is expected to show
        // the right season and button text straight away.
        for (const QString &id : watched)
            user()->markEpisodesWatched("series:3001", {{id, 1'500'000}});
        if (!pointer.isEmpty()) {
            if (position > 0)
                user()->saveEpisodeProgress("series:3001", pointer, position, 1'500'000);
            // Season and number come from the id: "203" gives season 2 and episode 3.
            user()->setSeriesPointer(3001, pointer, pointer.left(1).toLongLong(), pointer.right(1).toLongLong());
        }
        auto p = page(twoSeasons());
        QCOMPARE(p->primaryText(), text);
        QCOMPARE(p->startShown(), start);
        QCOMPARE(p->season(), std::optional<int>(season));
        // The main button plays the target (or the first episode) with every episode as playlist.
        p->playPrimary();
        // The playlist has all seven episodes and not just those of the shown season, so playing
        // can go on from season 1 into season 2.
        QVERIFY(waitFor([&] { return m_opened.size() == 1; }));
        QCOMPARE(m_opened[0].playlist.size(), size_t(7));
        QCOMPARE(m_opened[0].item, ItemPtr(series()));
        QVERIFY(m_opened[0].episode.has_value());
        if (text == "Play first episode")
            QCOMPARE(m_opened[0].episode->id, QString("101"));
        // Where the button says "Play", the stored position must not be used, so the start is 0.
        QCOMPARE(m_opened[0].startMs, start ? position : qint64(0));
        if (start) {
            // The same page answers in the new language without being loaded again; the "E" of the
            // episode becomes "B" too.
            UiLanguage::instance()->setLocale(QLocale(QLocale::Turkish));
            QCOMPARE(p->primaryText(), QString("Devam et · S2 B3"));
            // Starting over keeps the target "203" and drops its 20 seconds.
            p->playFromStart();
            QVERIFY(waitFor([&] { return m_opened.size() == 2; }));
            QCOMPARE(m_opened[1].startMs, qint64(0));
            QCOMPARE(m_opened[1].episode->id, QString("203"));
        }
    }

    void aRowPlaysFromItsStoredPosition() {
        user()->saveEpisodeProgress("series:3001", "102", 60'000, 1'500'000);
        auto p = page(twoSeasons());
        // 60'000 of 1'500'000 ms is 0.04, which is enough for a progress bar and far from watched.
        QVERIFY(p->progressOf("102") > 0.03);
        QVERIFY(!p->watchedOf("102"));
        // The arguments are rows of the shown season: 1 is "102" with its stored minute, 0 is
        // "101", which has no position and starts at 0.
        p->playEpisode(1);
        p->playEpisode(0);
        QVERIFY(waitFor([&] { return m_opened.size() == 2; }));
        QCOMPARE(m_opened[0].episode->id, QString("102"));
        QCOMPARE(m_opened[0].startMs, qint64(60'000));
        QCOMPARE(m_opened[1].startMs, qint64(0));
    }

    void failuresAndRetry() {
        // Set before the page starts, so the first request already meets it. page() still stores
        // the good answer, and that is what the retry gets once the fault is cleared.
        m_fixture->setFault("get_series_info", Fault::status_(500));
        auto p = page(twoSeasons());
        QVERIFY(p->failed());
        QCOMPARE(p->message(), QString("Couldn't load episodes"));
        QVERIFY(p->retryShown());
        QVERIFY(!p->primaryShown());
        // The header keeps the catalog's data.
        QCOMPARE(p->title(), series()->title);
        m_fixture->clearFaults();
        p->retry();
        // Loading has to be on as soon as retry() returns; otherwise the wait below could pass on
        // the old, failed state.
        QVERIFY(p->loading());
        QVERIFY(waitFor([&] { return !p->loading(); }));
        QVERIFY(!p->failed());
        QCOMPARE(this->seasons(*p), (QList<int>{1, 2}));
        // A body that is not JSON fails the same way.
        m_fixture->setFault("get_series_info", Fault::html());
        auto q = std::make_unique<TvSeriesPage>(series(), services());
        q->start();
        QVERIFY(waitFor([&] { return !q->loading(); }));
        QVERIFY(q->failed());
    }

    void withoutASourceOrStore() {
        // This AppState was never initialised and has no profile open, so the page finds neither a
        // source nor a user store. The series itself still comes from the suite's own catalog.
        AppState bare;
        auto p = std::make_unique<TvSeriesPage>(series(), services(&bare));
        p->start();
        QVERIFY(waitFor([&] { return !p->loading(); }));
        QVERIFY(p->failed());
        QCOMPARE(p->message(), QString("Add an IPTV account first."));
        // Asking again can't help while there is no account, so this failure comes without the
        // retry button.
        QVERIFY(!p->retryShown());
        QVERIFY(!p->hasUser());
        QCOMPARE(p->favoriteText(), QString("Add to Favorites"));
    }

    void theSeasonFollowsThePointer() {
        user()->setSeriesPointer(3001, "102", 1, 2);
        auto p = page(twoSeasons());
        QCOMPARE(p->season(), std::optional<int>(1));
        // Another device moves the pointer: the page follows.
        user()->setSeriesPointer(3001, "201", 2, 1);
        // The test calls the handler itself, so the new season can be checked on the next line
        // without waiting.
        p->onUserData();
        QCOMPARE(p->season(), std::optional<int>(2));
        // Picked by hand: the season stays while the pointer moves.
        p->pickSeason(1);
        user()->setSeriesPointer(3001, "202", 2, 2);
        p->onUserData();
        QCOMPARE(p->season(), std::optional<int>(1));
        // After playing from this page it follows again, and the chip takes the list's focus.
        QSignalSpy chip(p.get(), &TvSeriesPage::focusChip);
        // A focused list normally holds the season in place, as the end of this test shows. Coming
        // back from playing is the exception, and the focus moves to the chip because the rows
        // under it are replaced.
        p->setListFocused(true);
        // Stands in for a player that went on to "203" while the page was waiting for it.
        m_whilePlaying = [this] { user()->setSeriesPointer(3001, "203", 2, 3); };
        // Season 1 is still the picked one, so row 3 is "104".
        p->playEpisode(3);
        QVERIFY(waitFor([&] { return !chip.isEmpty(); }));
        QCOMPARE(chip.first().first().toInt(), 2);
        QCOMPARE(p->season(), std::optional<int>(2));
        // Playing has cleared the choice by hand, so from here on only the list's focus can hold
        // the season.
        QVERIFY(!p->seasonPicked());
        QCOMPARE(p->pointerValue(), QString("203"));
        // While the list has the focus the pointer is not followed.
        user()->setSeriesPointer(3001, "101", 1, 1);
        p->onUserData();
        QCOMPARE(p->season(), std::optional<int>(2));
    }
    // The watched rows of the options dialog over an episode, a season and the series.
    void theWatchedOptions() {
        auto p = page(twoSeasons());
        const Episode third = p->seasonEpisodes(1)[2];
        // No season is passed, yet the season row is there: it is taken from the episode. Nothing
        // is watched, so no row for unmarking appears.
        QCOMPARE(idsOf(tvSeriesWatchedOptions(*p, *user(), third, std::nullopt)),
                 (QStringList{"epOn", "upToOn", "seasonOn", "allOn"}));
        QCOMPARE(tvSeriesOptionsTitle(*p, third), QString("S1 E3 · Three"));
        QCOMPARE(tvSeriesOptionsTitle(*p, p->seasonEpisodes(2)[2]), QString("S2 E3 · Episode 3"));
        QCOMPARE(tvSeriesOptionsTitle(*p, std::nullopt), p->title());
        const QList<TvOption> season2 = tvSeriesWatchedOptions(*p, *user(), std::nullopt, 2);
        // Without an episode, the two rows that need one, "epOn" and "upToOn", are left out.
        QCOMPARE(idsOf(season2), (QStringList{"seasonOn", "allOn"}));
        QCOMPARE(season2.first().label, QString("Mark season 2 as watched"));

        // Marked up to the first episode of season 2: all of season 1 and that one.
        QStringList snacks;
        // Collects each message with its display time as one string, such as "Marked as
        // watched/2000". Calls with an empty text are not recorded.
        setTvSnackSink([&snacks](const QString &text, int ms) {
            if (!text.isEmpty())
                snacks << QStringLiteral("%1/%2").arg(text).arg(ms);
        });
        QQuickItem view;
        p->view = &view;
        // "Up to" runs across seasons: the target is "201", so the four episodes of season 1 are
        // marked with it, five in all, and "202" stays as it was.
        QVERIFY(await(tvSeriesApply(p.get(), user(), "upToOn", p->seasonEpisodes(2)[0], 2)));
        for (const char *id : {"101", "102", "103", "104", "201"})
            QVERIFY2(user()->isWatched(QStringLiteral("ep:") + id), id);
        QVERIFY(!user()->isWatched("ep:202"));
        QCOMPARE(snacks, QStringList{"Marked as watched/2000"});
        // Five of seven are watched now. Season 1 is complete, so its row turns to unmarking,
        // while the whole series is partly watched and offers both directions.
        QCOMPARE(idsOf(tvSeriesWatchedOptions(*p, *user(), p->seasonEpisodes(1)[0], std::nullopt)),
                 (QStringList{"epOff", "upToOn", "seasonOff", "allOn", "allOff"}));
        // Clears "101" to "104" and must leave the mark on "201" alone.
        QVERIFY(await(tvSeriesApply(p.get(), user(), "seasonOff", std::nullopt, 1)));
        QVERIFY(!user()->isWatched("ep:101") && !user()->isWatched("ep:104") && user()->isWatched("ep:201"));
        QCOMPARE(snacks.last(), QString("Marked as unwatched/2000"));
        QVERIFY(await(tvSeriesApply(p.get(), user(), "allOn", std::nullopt, std::nullopt)));
        // Everything is watched, so nothing is left to mark and both rows unmark. A season row
        // comes even though neither an episode nor a season was given.
        QCOMPARE(idsOf(tvSeriesWatchedOptions(*p, *user(), std::nullopt, std::nullopt)),
                 (QStringList{"seasonOff", "allOff"}));
        QVERIFY(await(tvSeriesApply(p.get(), user(), "allOff", std::nullopt, std::nullopt)));
        QVERIFY(!user()->isWatched("ep:203"));
        // The sink holds a reference to the local list, so it has to be taken out before the
        // function returns.
        setTvSnackSink({});
    }

    // One season: no season rows; "Mark all as unwatched" while the store still counts watched
    // episodes of the series that the list no longer has.
    void oneSeasonAndStoredCounts() {
        auto p = page({{"episodes", {{"1", {ep("101", 1, "One"), ep("102", 2, "Two")}}}}});
        // With a single season, a season row would do the same as the row for the whole series.
        QCOMPARE(idsOf(tvSeriesWatchedOptions(*p, *user(), p->seasonEpisodes(1)[1], std::nullopt)),
                 (QStringList{"epOn", "upToOn", "allOn"}));
        // "999" is not in the list, and neither listed episode is watched. The row for unmarking
        // therefore comes from the store's count, and the row for marking from the two listed
        // episodes.
        user()->markEpisodesWatched("series:3001", {{"999", 1'500'000}});
        QCOMPARE(idsOf(tvSeriesWatchedOptions(*p, *user(), std::nullopt, std::nullopt)),
                 (QStringList{"allOn", "allOff"}));
    }

    // The download rows by the episode's download and what its season lacks.
    void theDownloadOptions_data() {
        QTest::addColumn<QList<OfflineItem>>("records");
        QTest::addColumn<QString>("episode");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("no download") << QList<OfflineItem>{} << "103" << QStringList{"dl", "dlSeason"};
        // "103" is being loaded and the other three episodes of season 1 have no download, so the
        // season row stays.
        QTest::newRow("running") << QList<OfflineItem>{episodeDownload("103", OfflineStatus::running)} << "103"
                                 << QStringList{"dlPause", "dlCancel", "dlSeason", "dlList"};
        QTest::newRow("queued") << QList<OfflineItem>{episodeDownload("103", OfflineStatus::queued)} << "103"
                                << QStringList{"dlPause", "dlCancel", "dlSeason", "dlList"};
        QTest::newRow("paused") << QList<OfflineItem>{episodeDownload("103", OfflineStatus::paused)} << "103"
                                << QStringList{"dlResume", "dlCancel", "dlSeason", "dlList"};
        QTest::newRow("done") << QList<OfflineItem>{episodeDownload("103", OfflineStatus::done)} << "103"
                              << QStringList{"dlDelete", "dlSeason", "dlList"};
        // Three of the four episodes of season 1 are on this device; "103" is the one that is
        // missing.
        const QList<OfflineItem> othersDone{episodeDownload("101", OfflineStatus::done),
                                            episodeDownload("102", OfflineStatus::done),
                                            episodeDownload("104", OfflineStatus::done)};
        // The season lacks just the episode the menu is open on, so a season row would repeat
        // "dl". The list row is absent too, because this episode has no download.
        QTest::newRow("only this one missing") << othersDone << "103" << QStringList{"dl"};
        // The same downloads seen from "101": it is done itself, while "103" still makes the
        // season incomplete.
        QTest::newRow("another one missing") << othersDone << "101" << QStringList{"dlDelete", "dlSeason", "dlList"};
        QList<OfflineItem> sent = othersDone;
        // The first item is "101". With a destination set it no longer counts as being on this
        // device, so the season lacks "101" besides "103".
        sent[0].destId = QStringLiteral("srv");
        QTest::newRow("one sent to a server counts as missing") << sent << "103" << QStringList{"dl", "dlSeason"};
    }
    void theDownloadOptions() {
        QFETCH(QList<OfflineItem>, records);
        QFETCH(QString, episode);
        QFETCH(QStringList, ids);
        auto p = page(twoSeasons());
        // Declared before the adapter that points to it, so it is destroyed after the adapter.
        DownloadService service;
        service.setFacility(std::make_unique<FakeDownloadFacility>());
        // Answers at once with no value, so the adapter needs no network here.
        TvDownloadsAdapter adapter(&service, [](QString, HttpHeaders, qint64) -> QCoro::Task<std::optional<qint64>> {
            co_return std::nullopt;
        });
        QVERIFY(await(adapter.init(m_state.get())));
        for (const OfflineItem &r : records)
            QVERIFY(service.place(r));
        std::optional<Episode> e;
        for (const Episode &x : p->seasonEpisodes(1))
            if (x.id == episode)
                e = x;
        // Guards the later uses of *e: a row in the data table naming an episode outside season 1
        // stops here.
        QVERIFY(e);
        const TvSeriesDownloads downloads{&adapter, QStringLiteral("ts")};
        QCOMPARE(idsOf(tvSeriesDownloadOptions(*p, downloads, e, 1)), ids);
        // Without a season (opened from "Watched status" there is no episode either) no season row.
        QVERIFY(!idsOf(tvSeriesDownloadOptions(*p, downloads, e, std::nullopt)).contains("dlSeason"));
        // Both halves are needed for download rows: neither an adapter without a profile id nor an
        // empty pair gives a single one.
        QVERIFY(tvSeriesDownloadOptions(*p, TvSeriesDownloads{&adapter, std::nullopt}, e, 1).isEmpty());
        QVERIFY(tvSeriesDownloadOptions(*p, TvSeriesDownloads{}, e, 1).isEmpty());
        const TvDownloadRequest request = tvSeriesDownloadRequest(*p, *e);
        QCOMPARE(request.episode->id, episode);
        QCOMPARE(request.item, ItemPtr(p->series()));
        QVERIFY(request.sub->startsWith(QStringLiteral("S1 E")));
    }

    // Pause, resume and cancel reach the download at once.
    void theDownloadPicks() {
        auto p = page(twoSeasons());
        DownloadService service;
        service.setFacility(std::make_unique<FakeDownloadFacility>());
        TvDownloadsAdapter adapter(&service, [](QString, HttpHeaders, qint64) -> QCoro::Task<std::optional<qint64>> {
            co_return std::nullopt;
        });
        QVERIFY(await(adapter.init(m_state.get())));
        // Starts out paused, so that resuming is a real change and the pause after it is one as
        // well.
        QVERIFY(service.place(episodeDownload("103", OfflineStatus::paused)));
        // tvSeriesApply() gets no adapter as an argument, so it is registered globally. It is a
        // local object, which is why the last line of the test takes it out again.
        setTvDownloads(&adapter);
        const Episode third = p->seasonEpisodes(1)[2];
        QVERIFY(await(tvSeriesApply(p.get(), user(), "dlResume", third, 1)));
        // Asks for "not paused" and nothing narrower, since a resumed download may be waiting or
        // already running.
        QVERIFY(adapter.itemFor("ts", "ep:103")->state != TvDownloadState::paused);
        QVERIFY(await(tvSeriesApply(p.get(), user(), "dlPause", third, 1)));
        QCOMPARE(adapter.itemFor("ts", "ep:103")->state, TvDownloadState::paused);
        QVERIFY(await(tvSeriesApply(p.get(), user(), "dlCancel", third, 1)));
        // Cancelling removes the entry itself; it does not stay behind in some cancelled state.
        QVERIFY(!adapter.itemFor("ts", "ep:103"));
        setTvDownloads(nullptr);
    }
};

// The test class is declared in a .cpp, so the moc file has to be included below for its Q_OBJECT
// code to be built.
QTEST_MAIN(TestTvSeries)
#include "tst_tv_series.moc"
