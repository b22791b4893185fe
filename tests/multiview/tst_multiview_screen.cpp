// The multiview's rules over fake engines on the manual clock: what an item resolves to, how a
// tile gets its player, when progress is saved, the count, the sound, the PIN re-ask, the gate in
// front of guarded content, the keys, removal with undo, and leaving.
#include "../player/player_test_util.h"
#include "core/pbkdf2.h"
#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "features/adult_lock.h"
#include "features/download_service.h"
#include "platform/window_fullscreen.h"
#include "player/fake_engine.h"
#include "player/open_playbacks.h"
#include "player/sleep_timer.h"
#include "state/app_state.h"
#include "support/adult_lock_fakes.h"
#include "support/fake_iptv_source.h"
#include "support/secure_store_session.h"
#include "support/test_support.h"
#include "ui/multiview/multiview_screen_model.h"
#include "ui/widgets/feedback.h"

#include <QCoro/QCoroFuture>
#include <QQuickItem>
#include <QtTest>

using namespace vexo;
using test::pump;

namespace {

// The id fills both leading arguments, so "ma" and "mb" differ in nothing else. The loopback
// address keeps a stray request on this machine.
Profile profile(const QString &id) { return Profile(id, id, "http://127.0.0.1:1", "user", "pass", ProfileKind::xtream); }

// The fake source with a scripted series answer.
struct SeriesScript {
    // An empty object is the "no episodes" answer; init() puts it back before each test, so a test
    // that needs episodes sets its own.
    Json info = Json::object();
    bool fail = false;
    int asked = 0;
};

// Replaces just the series answer of the fake source. The script is shared rather than copied, so
// a test can change info or fail long after the factory has built the source.
class MvSource : public test::FakeIptvSource {
public:
    MvSource(std::shared_ptr<Script> s, std::shared_ptr<SeriesScript> series)
        : FakeIptvSource(std::move(s)), m_series(std::move(series)) {}
    // The body is a coroutine, so the throw does not leave the call itself: it is kept in the task
    // and comes out where the caller awaits it, as a failed request would. The answer is a copy,
    // which later edits to the script cannot change.
    QCoro::Task<Json> seriesInfo(qint64) override {
        ++m_series->asked;
        if (m_series->fail)
            throw std::runtime_error("series info failed");
        co_return Json(m_series->info);
    }

private:
    std::shared_ptr<SeriesScript> m_series;
};

// Builds a channel with two variants, id and id + 1, the FHD one first. Ids must therefore lie at
// least two apart: News takes 100 and 101, Sport 200 and 201. The category decides whether the
// adult lock guards it; the default "1" is an ordinary one.
std::shared_ptr<Channel> channel(qint64 id, const QString &name, const QString &cat = "1") {
    auto c = std::make_shared<Channel>();
    c->key = "live:" + name.toLower();
    c->name = name;
    c->catIds = {cat};
    c->variants = {LiveVariant{id, name + " FHD", "FHD", 0, std::nullopt}, LiveVariant{id + 1, name + " HD", "HD", 1, std::nullopt}};
    return c;
}
// The key is derived from the id, so 501 gives "movie:501". Progress checks and the download stub
// spell that text out, so changing the scheme here means changing them too.
std::shared_ptr<Movie> movie(qint64 id, const QString &name) {
    auto m = std::make_shared<Movie>();
    m->key = "movie:" + QString::number(id);
    m->name = name;
    m->streamId = id;
    m->containerExtension = "mkv";
    return m;
}
std::shared_ptr<Series> series(qint64 id, const QString &name) {
    auto s = std::make_shared<Series>();
    s->key = "series:" + QString::number(id);
    s->name = name;
    s->seriesId = id;
    return s;
}
// The id is text, and progress saved for it is read back under "ep:" plus that id: "e5" is found
// as "ep:e5".
Episode episode(const QString &id, int season, int number) {
    Episode e;
    e.id = id;
    e.season = season;
    e.episodeNum = number;
    e.containerExtension = "mp4";
    return e;
}

// Gives null when the tile has no engine or one that is not a fake. A tile may get another engine
// on a new assignment or a swap, so fetch it again after either instead of keeping the pointer.
FakeEngine *fake(MultiviewTile *t) { return qobject_cast<FakeEngine *>(t->engine()); }

}  // namespace

// Each test builds a Screen over one shared AppState, one opened profile and one hand-made
// catalogue, which initTestCase() sets up once. Settings, counters and scripted answers are reset
// by init(), but saved progress, history and series pointers live on between tests, so a test that
// reads them first writes its own values. The static hooks of the model stand in for the dialogs
// and count how often they were asked.
class TestMultiviewScreen : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    std::unique_ptr<test::SecureStoreSession> m_secure;
    std::shared_ptr<test::FakeIptvSource::Script> m_script = std::make_shared<test::FakeIptvSource::Script>();
    std::shared_ptr<SeriesScript> m_series = std::make_shared<SeriesScript>();
    test::MemoryPinStore m_pins;
    test::MemoryLockSettings m_lockSettings{true, false, false};
    // The lock keeps raw pointers to the two stores above, so it has to be declared after them:
    // members are destroyed in reverse order and the lock goes first.
    std::unique_ptr<AdultLock> m_lock;
    CatalogPtr m_catalog;
    ChannelPtr m_news, m_sport, m_adult;
    MoviePtr m_film;
    SeriesPtr m_show;
    // Counts the calls to the gate hook, which lets a test prove that no question was asked as
    // well as that one was.
    int m_gates = 0;
    bool m_gateAnswer = true;
    int m_pinAsks = 0;
    bool m_pinAnswer = true;
    // What the picker stub hands back. init() does not reset it, so set it before each call to
    // pick().
    ItemPtr m_picked;

    // One running multiview. The member order matters: the manual clock and the fake engines are
    // in place before the model is built and outlive it, and so does the view it is given.
    struct Screen {
        ManualClockScope scope;
        FakeEngineScope fakes;
        QQuickItem view;
        MultiviewScreenModel model;
        ManualClock &clock() { return scope.clock; }
        // Initial item, handoff and view are all set before start(). The 50 ms pumped afterwards
        // let the start-up work run, so a test begins with a settled screen.
        explicit Screen(std::optional<MultiviewInitial> initial = std::nullopt,
                        std::optional<PlayerHandoff> handoff = std::nullopt) {
            model.setInitial(std::move(initial));
            model.setHandoff(handoff);
            model.setView(&view);
            model.start();
            pump(clock(), 50);
        }
        // Closes the model while the clock and the fakes still exist, then runs a second of manual
        // time for whatever the closing leaves pending. A test that already closed the screen is
        // fine: a repeated closeNow() just returns false.
        ~Screen() {
            model.closeNow();
            pump(clock(), 1000);
        }
        MultiviewTile *tile(int i) { return model.tile(i); }
        // Assigns and pumps 100 ms, enough for the answer and the opening. A test that has to act
        // in the middle of a switch calls model.assign() itself and pumps in its own steps.
        void assign(int i, ItemPtr item, std::optional<Episode> e = std::nullopt, std::optional<qint64> from = std::nullopt,
                    std::optional<QString> source = std::nullopt) {
            model.assign(i, std::move(item), std::move(e), from, std::move(source));
            pump(clock(), 100);
        }
        // The tile's engine plays at the position, with a duration.
        void play(int i, qint64 positionMs, qint64 durationMs = 5400000) {
            // The check returns from this helper only, not from the calling test, so after a
            // failure here the test still runs on. The default duration of 5400000 ms is 90
            // minutes.
            FakeEngine *e = fake(tile(i));
            QVERIFY(e);
            e->setDuration(durationMs);
            e->setPlayback(true, false, positionMs);
            pump(clock(), 10);
        }
    };

    static SettingsStore &settings() { return AppState::instance()->settings(); }
    // Asked from AppState on every call, so no test keeps a pointer across a profile change.
    static UserStore *user() { return AppState::instance()->user(); }
    // Changes the reported limit the way the app learns it, through a refresh of the scripted
    // account. It returns early if the limit is already the wanted one, which spares most tests a
    // refresh; an empty optional counts as a value to compare.
    void setMax(std::optional<int> max) {
        AppState *s = AppState::instance();
        if (s->account() && s->account()->maxConnections == max)
            return;
        m_script->account.maxConnections = max;
        QFuture<RefreshOutcome> f = s->refresh();
        // A finished refresh alone is not enough: the new limit must also have reached the
        // account. The lambda refers to locals, which is fine because the wait ends before they
        // go.
        QVERIFY(test::waitFor([&] { return f.isFinished() && s->account() && s->account()->maxConnections == max; }, vexo::test::kHangMs));
    }

private Q_SLOTS:
    // The order here is strict: the secure store session comes first, the source factory is set
    // before the profile opens, and the profile must exist before it can be opened. The model's
    // hooks are static and stay in place for all tests.
    void initTestCase() {
        m_secure = std::make_unique<test::SecureStoreSession>(QStringLiteral("multiview"));
        // A single live channel gives the wait after openProfile() something to recognise: the
        // catalogue has arrived when it holds exactly one channel.
        m_script->live = {"News One"};
        AppState *s = AppState::instance();
        // Every source made for any profile shares the same two scripts, so tests steer it through
        // m_script and m_series without reaching the source object.
        s->sourceFactory = [this](const Profile &) { return std::make_shared<MvSource>(m_script, m_series); };
        QVERIFY(test::await(s->init()));
        for (const Profile &p : {profile("ma"), profile("mb")}) {
            // Two layers of optional: the outer one must be filled, which says the call finished,
            // and the inner one must be empty.
            const auto written = test::await(s->profiles().upsert(p));
            QVERIFY(written && !written->has_value());
        }
        QFuture<void> f = s->openProfile(profile("ma"));
        QVERIFY(test::waitFor([&] { return f.isFinished() && s->catalog()->channels().size() == 1; }, vexo::test::kHangMs));

        // A catalogue of our own for the adult lock: category 9 is adult.
        m_news = channel(100, "News");
        m_sport = channel(200, "Sport");
        m_adult = channel(900, "Night", "9");
        m_film = movie(501, "Film");
        m_show = series(77, "Show");
        Catalog::Parts parts;
        parts.liveCategories = {Category{"1", "News", "news", 2}, Category{"9", "XXX Adult", "xxx adult", 1}};
        parts.channels = {m_news, m_sport, m_adult};
        parts.movies = {m_film};
        parts.series = {m_show};
        // The key index is not filled by listing the items in the parts, so each one is entered
        // here by hand as well.
        for (const ItemPtr &i : ItemList{m_news, m_sport, m_adult, m_film, m_show})
            parts.byKey.insert(i->key, i);
        m_catalog = std::make_shared<const Catalog>(std::move(parts));
        // Computes the hash directly in the coroutine without ever suspending, so the PIN work
        // needs no worker thread and no waiting on real time. Set before setPin() so that the
        // first hash already goes this way.
        AdultLock::hasher = [](QString pin, QString salt, int rounds) -> QCoro::Task<QString> {
            co_return pbkdf2Hex(pin, salt, rounds);
        };
        m_lock = std::make_unique<AdultLock>(&m_pins, &m_lockSettings);
        // The lock judges by the catalogue built above, not by the one the opened profile loaded,
        // which has only "News One".
        m_lock->catalogSource = [this] { return m_catalog; };
        AdultLock::setInstance(m_lock.get());
        QVERIFY(test::await(m_lock->setPin("2468")));
        QVERIFY(test::await(m_lock->load()));
        // Checks the premise of the gate and PIN tests: category 9 makes Night guarded, category 1
        // leaves News free. If this broke, those tests would fail for a misleading reason.
        QVERIFY(m_lock->guards(*m_adult));
        QVERIFY(!m_lock->guards(*m_news));

        // The answer is read when the gate is called, so a test can set m_gateAnswer at any time
        // before that.
        MultiviewScreenModel::gate = [this](QPointer<QQuickItem>, ItemPtr) -> QCoro::Task<bool> {
            ++m_gates;
            co_return bool(m_gateAnswer);
        };
        // The count goes up before the delay, so a test sees the question while it is still open.
        // The delay runs on the manual clock: nothing is answered until the test pumps 100 ms.
        MultiviewScreenModel::askPin = [this](QPointer<QQuickItem>, QString) -> QCoro::Task<bool> {
            ++m_pinAsks;
            co_await Clock::delay(100);  // the question stays open a moment, over held tiles
            co_return bool(m_pinAnswer);
        };
        MultiviewScreenModel::pickContent = [this](QPointer<QQuickItem>) -> QCoro::Task<ItemPtr> { co_return ItemPtr(m_picked); };
        Feedback::instance()->attachToastHost();
        // Answers at once with no count, so no test waits on a setup dialog.
        MultiviewScreenModel::showSetup = [](QPointer<QQuickItem>, int) -> QCoro::Task<std::optional<int>> {
            co_return std::nullopt;
        };
    }

    // Qt Test runs this before every test function and again before every data row, so a row
    // cannot inherit the limit, count or answers of the one before.
    void init() {
        setMax(std::nullopt);
        settings().setMultiviewCount(2);
        settings().setRecordHistory(true);
        m_gates = m_pinAsks = 0;
        m_gateAnswer = m_pinAnswer = true;
        m_series->info = Json::object();
        m_series->fail = false;
        // resolving() swaps this hook for one that finds downloads; without the reset, later tests
        // would resolve to those paths instead of the provider.
        MultiviewScreenModel::localFile = [](const QString &, const QString &) { return std::optional<QString>(); };
    }

    // The global lock pointer is cleared first, because the lock belongs to this object and dies
    // with it. The profiles are walked through a copy of the list, since each removal changes the
    // original.
    void cleanupTestCase() {
        AdultLock::setInstance(nullptr);
        AppState *s = AppState::instance();
        const QList<Profile> saved = s->profiles().profiles();
        for (const Profile &p : saved)
            test::await(s->profiles().remove(p.id()));
    }

    // Only a positive number is a known limit: none, 0 and -1 all give 0, and of the known ones
    // only 1 makes a single-connection account.
    void theConnectionRuleOfEveryPlayer_data() {
        QTest::addColumn<std::optional<int>>("max");
        QTest::addColumn<int>("known");
        QTest::addColumn<bool>("single");
        QTest::newRow("none reported") << std::optional<int>() << 0 << false;
        QTest::newRow("0 means no limit") << std::optional<int>(0) << 0 << false;
        QTest::newRow("-1") << std::optional<int>(-1) << 0 << false;
        QTest::newRow("1") << std::optional<int>(1) << 1 << true;
        QTest::newRow("2") << std::optional<int>(2) << 2 << false;
    }
    void theConnectionRuleOfEveryPlayer() {
        QFETCH(std::optional<int>, max);
        QFETCH(int, known);
        QFETCH(bool, single);
        AccountInfo a;
        a.maxConnections = max;
        QCOMPARE(maxConnectionsOf(a), known);
        QCOMPARE(singleConnectionAccount(a), single);
        // The same limit now goes through the running app: the tile's player must agree with the
        // plain functions above, and the connection text must be empty exactly when no limit is
        // known.
        setMax(max);
        Screen s;
        s.assign(0, m_news);
        QVERIFY(s.tile(0)->player());
        QCOMPARE(s.tile(0)->player()->singleConnection(), single);
        QCOMPARE(s.model.connectionText().isEmpty(), known == 0);
    }

    // "from" is the position asked for and "start" the one expected. The "local" flag switches the
    // download stub on, which also happens in the row with a handed address: there the handed
    // address must win over the copy. A "from" of 0 or -5 counts as no position, so the saved one
    // is used: 600000 for the film, 90000 for the episode.
    void resolving_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<std::optional<qint64>>("from");
        QTest::addColumn<std::optional<QString>>("source");
        QTest::addColumn<bool>("local");
        QTest::addColumn<QString>("url");
        QTest::addColumn<std::optional<qint64>>("start");
        using O = std::optional<qint64>;
        using S = std::optional<QString>;
        const S given("http://127.0.0.1/handed.mkv");
        QTest::newRow("channel: first variant, the given address ignored") << "channel" << O(5000) << given << false
                                                                          << "http://127.0.0.1/live/100.ts" << O();
        QTest::newRow("movie: the given address at the given position") << "movie" << O(1200000) << given << true
                                                                       << given.value() << O(1200000);
        QTest::newRow("movie: a downloaded copy wins over the provider") << "movie" << O() << S() << true
                                                                        << "/downloads/movie-501.mkv" << O(600000);
        QTest::newRow("movie: the provider at the resumable position") << "movie" << O(0) << S() << false
                                                                      << "http://127.0.0.1/movie/501.mkv" << O(600000);
        QTest::newRow("episode: the provider at its own position") << "episode" << O() << S() << false
                                                                  << "http://127.0.0.1/series/e2.mp4" << O(90000);
        QTest::newRow("episode: the downloaded copy") << "episode" << O(-5) << S() << true
                                                     << "/downloads/ep-e2.mp4" << O(90000);
    }
    void resolving() {
        QFETCH(QString, what);
        QFETCH(std::optional<qint64>, from);
        QFETCH(std::optional<QString>, source);
        QFETCH(bool, local);
        QFETCH(QString, url);
        QFETCH(std::optional<qint64>, start);
        // Both positions are saved in every row, so a wrong lookup shows: an episode that took the
        // film's position would start at 600000 instead of 90000.
        user()->saveProgress(m_film->key, 600000, 5400000);
        user()->saveEpisodeProgress(m_show->key, "e2", 90000, 2400000);
        if (local)
            MultiviewScreenModel::localFile = [](const QString &profileId, const QString &key) -> std::optional<QString> {
                // Answers for "ma" alone. If the model passed another profile id, the row would
                // fall back to the provider address and fail.
                if (profileId != "ma")
                    return std::nullopt;
                if (key == "movie:501")
                    return QString("/downloads/movie-501.mkv");
                if (key == "ep:e2")
                    return QString("/downloads/ep-e2.mp4");
                return std::nullopt;
            };
        Screen s;
        ItemPtr item = what == "channel" ? ItemPtr(m_news) : what == "movie" ? ItemPtr(m_film) : ItemPtr(m_show);
        std::optional<Episode> ep;
        if (what == "episode")
            ep = episode("e2", 1, 2);
        const auto r = test::await(s.model.resolve(item, ep, from, source));
        // The outer optional says the call finished, the inner one that the item could be
        // resolved.
        QVERIFY(r && r->has_value());
        QCOMPARE((*r)->url, url);
        QCOMPARE((*r)->startMs, start);
        QCOMPARE((*r)->episode.has_value(), what == "episode");
    }

    // No episode is given, so the model has to load the series and choose one. e1 stands 10 s
    // before its end (2390000 of 2400000) and must not be picked. The history label is built from
    // season 1 and episode 2.
    void aSeriesStartsWhereItsPointerLeads() {
        // Watched e1 to the end and started e2: the pointer leads to e2, at e2's own position.
        m_series->info = Json::parse(R"({"episodes":{"1":[{"id":"e1","episode_num":1,"container_extension":"mp4"},
                                                         {"id":"e2","episode_num":2,"container_extension":"mp4"}]}})");
        user()->saveEpisodeProgress(m_show->key, "e1", 2390000, 2400000);
        user()->saveEpisodeProgress(m_show->key, "e2", 90000, 2400000);
        user()->setSeriesPointer(m_show->seriesId, "e2", 1, 2);
        Screen s;
        s.assign(1, m_show);
        MultiviewTile *t = s.tile(1);
        QVERIFY(t->hasContent());
        QCOMPARE(t->record().episode->id, QString("e2"));
        FakeEngine *e = fake(t);
        QVERIFY(e && !e->opened.isEmpty());
        QCOMPARE(e->opened.last().url, QString("http://127.0.0.1/series/e2.mp4"));
        QCOMPARE(e->opened.last().startMs, std::optional<qint64>(90000));
        QCOMPARE(user()->recent().first().label, std::optional<QString>(QString::fromUtf8("S01 · B2")));
    }

    void whatAFailedAssignmentSays_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        QTest::newRow("the series request fails") << "request" << "Couldn't load episodes";
        QTest::newRow("a series without episodes") << "empty" << "No episodes in this series";
    }
    void whatAFailedAssignmentSays() {
        QFETCH(QString, failure);
        QFETCH(QString, message);
        // The "empty" row needs nothing more: init() left the series answer an empty object, which
        // has no episodes.
        m_series->fail = failure == "request";
        Screen s;
        s.assign(0, m_news);
        FakeEngine *before = fake(s.tile(0));
        // Toasts outlive a screen, so the old one is hidden first; the text checked below can then
        // only come from this assignment.
        Feedback::instance()->hideToast();
        s.assign(0, m_show);
        QCOMPARE(Feedback::instance()->toastText(), message);
        QVERIFY(Feedback::instance()->toastError());
        // The tile keeps its content and its player.
        QCOMPARE(s.tile(0)->record().content, ItemPtr(m_news));
        QCOMPARE(fake(s.tile(0)), before);
    }

    // Two ways a filled tile changes content. From channel to channel the player object stays the
    // same and opens the new stream on a second engine; from a channel to a film the player itself
    // is replaced, since live and on-demand players differ.
    void aTilesPlayerIsKeptOrMadeAnew() {
        Screen s;
        s.assign(0, m_news);
        DualPlayer *first = s.tile(0)->player();
        QVERIFY(first && first->live());
        // Channel to channel: the same player switches (once the new stream plays).
        s.model.assign(0, m_sport);
        // Pumps only 50 ms, so the new engine exists but has shown nothing yet. The steps below
        // play it in: first frame, playback, 300 ms of progress, then time for the change-over to
        // finish.
        pump(s.clock(), 50);
        FakeEngine *next = s.fakes.last();
        next->showFirstFrame();
        next->setPlayback(true, false, 0);
        pump(s.clock(), 100);
        next->advance(300);
        pump(s.clock(), 600);
        QCOMPARE(s.tile(0)->player(), first);
        QCOMPARE(s.tile(0)->title(), QString("Sport"));
        QCOMPARE(s.tile(0)->record().url, std::optional<QString>("http://127.0.0.1/live/200.ts"));
        // Channel to movie: a new on-demand player.
        s.assign(0, m_film, std::nullopt, 1000);
        QVERIFY(s.tile(0)->player() != first);
        QVERIFY(!s.tile(0)->player()->live());
    }

    // Being at the limit is allowed and only going past it warns: 2 of 2 is quiet, 3 of 2 shows
    // the message and marks the count. The warning does not stop the third tile from opening.
    void theConnectionMessage() {
        setMax(2);
        settings().setMultiviewCount(3);
        Screen s;
        s.assign(0, m_news);
        s.assign(1, m_sport);
        Feedback::instance()->hideToast();
        QVERIFY(!s.model.connectionsOver());
        QCOMPARE(s.model.connectionText(), QString("Connections: 2/2"));
        s.assign(2, m_film, std::nullopt, 1000);
        QCOMPARE(Feedback::instance()->toastText(),
                 QString("Your account allows 2 simultaneous connections; some tiles may not open."));
        QVERIFY(s.model.connectionsOver());
        QCOMPARE(s.model.connectionText(), QString("Connections: 3/2"));
        QVERIFY(s.tile(2)->hasContent());  // still opened
    }

    // The rows close in on the smallest move that counts: 500 ms from the start is not saved,
    // exactly 1000 ms is. This keeps a title that was merely opened from overwriting its saved
    // position.
    void savingProgress_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<qint64>("moveMs");
        QTest::addColumn<bool>("saved");
        QTest::newRow("movie, moved 500 ms from its start") << "movie" << qint64(500) << false;
        QTest::newRow("movie, moved 1 s") << "movie" << qint64(1000) << true;
        QTest::newRow("episode, moved 3 s") << "episode" << qint64(3000) << true;
        QTest::newRow("a channel never") << "channel" << qint64(60000) << false;
    }
    void savingProgress() {
        QFETCH(QString, what);
        QFETCH(qint64, moveMs);
        QFETCH(bool, saved);
        const qint64 start = 1200000;
        const QString key = what == "movie" ? "movie:501" : what == "episode" ? "ep:e5" : m_news->key;
        // The old value of 300000 differs from the start and from every moved position, so it
        // shows whether a save took place. For the episode moved by 3 s the result is 1203000; for
        // the film moved by 500 ms it stays 300000.
        user()->saveProgress("movie:501", 300000, 5400000);
        user()->saveEpisodeProgress(m_show->key, "e5", 300000, 5400000);
        Screen s;
        if (what == "channel")
            s.assign(0, m_news);
        else if (what == "movie")
            s.assign(0, m_film, std::nullopt, start, QString("http://127.0.0.1/own.mkv"));
        else
            s.assign(0, m_show, episode("e5", 2, 1), start);
        s.play(0, start + moveMs);
        s.model.saveAll();
        const std::optional<Progress> p = user()->progress(key);
        if (what == "channel") {
            // A channel has no progress entry at all, so the test ends here, before the value is
            // read.
            QVERIFY(!p);
            return;
        }
        QVERIFY(p);
        QCOMPARE(p->position, saved ? start + moveMs : qint64(300000));
    }

    // The position is 100 s past the start, far more than a save needs, so only the differing
    // address can hold the save back. Otherwise the old stream's position would be stored for the
    // new content.
    void nothingIsSavedWhileASwitchStillPlaysTheOldStream() {
        Screen s;
        s.assign(0, m_film, std::nullopt, 1200000);
        s.play(0, 1300000);
        // The tile now names a new address; its active slot still plays the old one.
        s.tile(0)->record().url = QString("http://127.0.0.1/movie/999.mkv");
        // Written after the playing, so it replaces anything stored on the way and saveAll() is
        // the only step that could change it.
        user()->saveProgress("movie:501", 300000, 5400000);
        s.model.saveAll();
        QCOMPARE(user()->progress("movie:501")->position, qint64(300000));
    }

    // The selected and maximized tile, index 2, is one that the smaller count takes away, so
    // selection, maximizing and progress all have to be settled in the same step. The film moved
    // 50 s, from 1200000 to 1250000, so it is due for saving.
    void changingTheCount() {
        settings().setMultiviewCount(4);
        Screen s;
        QCOMPARE(s.model.count(), 4);
        s.assign(0, m_news);
        s.assign(2, m_film, std::nullopt, 1200000);
        s.assign(3, m_sport);
        s.play(2, 1250000);
        s.model.select(2);
        s.model.toggleMaximized(2);
        s.model.setCount(2);
        QCOMPARE(s.model.count(), 2);
        QCOMPARE(settings().multiviewCount(), 2);
        // Tiles 3 and 4 were saved and emptied; the sound went back to tile 1; no tile is maximized.
        QCOMPARE(user()->progress("movie:501")->position, qint64(1250000));
        QVERIFY(!s.tile(2)->hasContent() && !s.tile(2)->player());
        QVERIFY(!s.tile(3)->hasContent() && !s.tile(3)->player());
        QCOMPARE(s.model.selected(), 0);
        QVERIFY(!s.model.maximized());
        QVERIFY(s.tile(0)->hasContent());
        // Going back to four brings back empty tiles; what was dropped is not restored.
        s.model.setCount(4);
        QVERIFY(s.tile(0)->hasContent() && !s.tile(2)->hasContent() && !s.tile(3)->hasContent());
    }

    void soundOnTheSelectedTileOnly() {
        settings().setMultiviewCount(3);
        Screen s;
        s.assign(0, m_news);
        s.assign(1, m_sport);
        s.assign(2, m_film, std::nullopt, 1000);
        // Reads the engines afresh on each call, since the swap further down moves them between
        // tiles.
        auto volumes = [&] {
            QStringList v;
            for (int i = 0; i < 3; ++i)
                v << QString::number(fake(s.tile(i))->volume());
            return v.join(' ');
        };
        pump(s.clock(), 50);
        QCOMPARE(volumes(), QString("100 0 0"));
        s.model.select(1);
        pump(s.clock(), 50);
        QCOMPARE(volumes(), QString("0 100 0"));
        // M silences the selected tile as well, and the selection stays. The number key below then
        // has to do two things, select and unmute.
        QVERIFY(s.model.key(Qt::Key_M, 0, false));
        pump(s.clock(), 50);
        QCOMPARE(volumes(), QString("0 0 0"));
        // Pressing a tile's number unmutes and gives it the sound.
        QVERIFY(s.model.key(Qt::Key_3, 0, false));
        pump(s.clock(), 50);
        QCOMPARE(volumes(), QString("0 0 100"));
        // A swap moves the sound with its content.
        FakeEngine *filmEngine = fake(s.tile(2));
        // The film was selected at index 2 and goes to index 0, so the selection follows it there.
        // The engine is the same object as before: a swap moves players and does not open the
        // streams again.
        s.model.swap(2, 0);
        pump(s.clock(), 50);
        QCOMPARE(s.model.selected(), 0);
        QCOMPARE(fake(s.tile(0)), filmEngine);
        QCOMPARE(volumes(), QString("100 0 0"));
        QCOMPARE(s.tile(2)->title(), QString("News"));
    }

    // The last two columns give the state after the key; -1 means no tile is maximized. A number
    // key for a filled tile moves the maximized view to it, while one for an empty tile ends that
    // view. A held Escape counts as handled but changes nothing, unlike other repeats, which are
    // left unhandled.
    void theKeys_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("setup");   // filled tiles, "m" + index: maximized
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<bool>("onScreen");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("maximized");
        QTest::newRow("3 in a two-tile view does nothing") << 2 << "0" << int(Qt::Key_3) << false << true << true << 0 << -1;
        QTest::newRow("2 while 1 is maximized and 2 is empty") << 2 << "0 m0" << int(Qt::Key_2) << false << true << true << 1 << -1;
        QTest::newRow("2 while 1 is maximized and 2 has content") << 2 << "0 1 m0" << int(Qt::Key_2) << false << true << true << 1 << 1;
        QTest::newRow("Enter maximizes a filled tile") << 2 << "0" << int(Qt::Key_Return) << false << true << true << 0 << 0;
        QTest::newRow("Enter on a maximized tile ends it") << 2 << "0 m0" << int(Qt::Key_Enter) << false << true << true << 0 << -1;
        QTest::newRow("Enter with the focus elsewhere") << 2 << "0" << int(Qt::Key_Return) << false << false << false << 0 << -1;
        QTest::newRow("Escape ends the maximized view") << 2 << "0 m0" << int(Qt::Key_Escape) << false << true << true << 0 << -1;
        QTest::newRow("Escape repeats are consumed") << 2 << "0 m0" << int(Qt::Key_Escape) << true << true << true << 0 << 0;
        QTest::newRow("other repeats are ignored") << 2 << "0" << int(Qt::Key_2) << true << true << false << 0 << -1;
        QTest::newRow("A on an empty tile") << 2 << "1" << int(Qt::Key_A) << false << true << true << 0 << -1;
        QTest::newRow("an unknown key") << 2 << "0" << int(Qt::Key_Q) << false << true << false << 0 << -1;
    }
    void theKeys() {
        QFETCH(int, count);
        QFETCH(QString, setup);
        QFETCH(int, key);
        QFETCH(bool, repeat);
        QFETCH(bool, onScreen);
        QFETCH(bool, handled);
        QFETCH(int, selected);
        QFETCH(int, maximized);
        settings().setMultiviewCount(count);
        Screen s;
        // The parts are applied from left to right, so a tile has to be filled before its "m"
        // entry: "0 1 m0" fills both tiles and then maximizes the first.
        for (const QString &part : setup.split(' ')) {
            if (part.startsWith('m'))
                s.model.toggleMaximized(part.mid(1).toInt());
            else
                s.assign(part.toInt(), part == "0" ? ItemPtr(m_news) : ItemPtr(m_sport));
        }
        QCOMPARE(s.model.key(key, 0, repeat, onScreen), handled);
        pump(s.clock(), 20);
        QCOMPARE(s.model.selected(), selected);
        QCOMPARE(s.model.maximizedValue(), maximized);
    }

    // Starting from 0, four presses give 1, 2, 0, 1, which shows the wrap after 2. The engine is
    // checked at the end of the run, where the aspect is 1 and panscan must be full.
    void aCyclesTheSelectedTilesAspect() {
        Screen s;
        s.assign(0, m_news);
        QStringList seen;
        for (int i = 0; i < 4; ++i) {
            QVERIFY(s.model.key(Qt::Key_A, 0, false));
            seen << QString::number(s.tile(0)->aspect());
        }
        QCOMPARE(seen.join(' '), QString("1 2 0 1"));
        pump(s.clock(), 20);
        QCOMPARE(fake(s.tile(0))->value("panscan"), QString("1.0"));
        // A forced ratio from the options sheet goes back to fit.
        s.tile(0)->record().aspect = 4;
        s.model.key(Qt::Key_A, 0, false);
        QCOMPARE(s.tile(0)->aspect(), 0);
    }

    void guardedContentPassesTheGateWhateverThePickerDid_data() {
        QTest::addColumn<bool>("answer");
        QTest::newRow("PIN refused") << false;
        QTest::newRow("PIN given") << true;
    }
    // The gate is asked by the model itself and not left to the picker. Both rows expect one
    // question; only the answer decides whether the tile gets content and a player. The count
    // still being 1 after Sport proves that free content asks nothing.
    void guardedContentPassesTheGateWhateverThePickerDid() {
        QFETCH(bool, answer);
        m_gateAnswer = answer;
        // A picker that hands back a guarded channel without asking anything.
        m_picked = m_adult;
        Screen s;
        s.model.pick(1);
        pump(s.clock(), 100);
        QCOMPARE(m_gates, 1);
        QCOMPARE(s.tile(1)->hasContent(), answer);
        QCOMPARE(s.tile(1)->player() != nullptr, answer);
        // Content that is not guarded goes through without a question.
        m_picked = m_sport;
        s.model.pick(0);
        pump(s.clock(), 100);
        QCOMPARE(m_gates, 1);
        QVERIFY(s.tile(0)->hasContent());
    }

    void thePinIsAskedAgainOverHeldTiles_data() {
        QTest::addColumn<bool>("answer");
        QTest::newRow("right PIN: the tiles play on") << true;
        QTest::newRow("wrong PIN: the screen leaves under the cover") << false;
    }
    // The stub answers after 100 ms. The first pump of 50 ms looks at the open question: the live
    // tile is stopped, the film paused, and both are marked held although only one is guarded. The
    // second pump passes the answer.
    void thePinIsAskedAgainOverHeldTiles() {
        QFETCH(bool, answer);
        m_pinAnswer = answer;
        Screen s;
        s.assign(0, m_adult);  // through the gate (answered yes)
        s.assign(1, m_film, std::nullopt, 1000);
        FakeEngine *live = fake(s.tile(0));
        FakeEngine *film = fake(s.tile(1));
        QVERIFY(live && film);
        // Remembered so that a reopening on the same engine can be told from the first opening.
        const int opens = live->opened.size();
        s.model.askPinAgain();
        QVERIFY(s.model.askingPin());
        pump(s.clock(), 50);
        QCOMPARE(m_pinAsks, 1);
        QVERIFY(live->commands.contains("stop"));
        QCOMPARE(film->value("pause"), QString("yes"));
        QVERIFY(s.tile(0)->record().held && s.tile(1)->record().held);
        pump(s.clock(), 100);
        QCOMPARE(film->value("pause"), QString(answer ? "no" : "yes"));
        if (answer) {
            QVERIFY(!s.model.askingPin());
            // The live tile may come back on a new engine or on the old one. The comparison comes
            // first, so the old engine's list is read only if the tile still uses that engine.
            QVERIFY(!s.model.leaving());
            // The live tile opens its address afresh.
            QVERIFY(fake(s.tile(0)) != live || live->opened.size() > opens);
        } else {
            // After a wrong PIN the asking state stays on while the screen leaves, and the film
            // stays paused, so nothing is uncovered on the way out.
            QVERIFY(s.model.askingPin());
            QVERIFY(s.model.leaving());
        }
    }

    // News is not guarded, so the call must end without asking and without leaving the screen in
    // the asking state.
    void withoutGuardedTilesNoPinIsAsked() {
        Screen s;
        s.assign(0, m_news);
        s.model.askPinAgain();
        pump(s.clock(), 50);
        QCOMPARE(m_pinAsks, 0);
        QVERIFY(!s.model.askingPin());
    }

    void theSleepTimerStopsLiveAndPausesTitles() {
        Screen s;
        s.assign(0, m_news);
        s.assign(1, m_film, std::nullopt, 1000);
        // Fires the signal directly, so no sleep time has to be set or run down.
        Q_EMIT SleepTimer::instance()->fired();
        pump(s.clock(), 50);
        QVERIFY(fake(s.tile(0))->commands.contains("stop"));
        QCOMPARE(fake(s.tile(1))->value("pause"), QString("yes"));
        QCOMPARE(Feedback::instance()->toastText(), QString("Sleep timer stopped playback."));
        // Coming back does not restart them: they were not held.
        s.model.onAppShown();
        pump(s.clock(), 50);
        QCOMPARE(fake(s.tile(1))->value("pause"), QString("yes"));
    }

    // Undo has to bring the film back where it was, at 1500000, not at the 1200000 it was first
    // opened with. Clearing also ends the maximized view, which would otherwise show an empty
    // tile.
    void removingOffersUndo() {
        Screen s;
        s.assign(0, m_film, std::nullopt, 1200000);
        s.play(0, 1500000);
        s.model.toggleMaximized(0);
        s.model.clear(0);
        QVERIFY(!s.tile(0)->hasContent());
        QVERIFY(!s.model.maximized());
        QCOMPARE(s.model.undoText(), QString("Removed Film"));
        s.model.undo();
        pump(s.clock(), 100);
        QVERIFY(s.tile(0)->hasContent());
        QCOMPARE(fake(s.tile(0))->opened.last().startMs, std::optional<qint64>(1500000));
        // Undo after the tile was refilled does nothing.
        s.model.clear(0);
        s.assign(0, m_news);
        s.model.undo();
        pump(s.clock(), 100);
        QCOMPARE(s.tile(0)->title(), QString("News"));
        // And the offer ends after 6 s.
        s.model.clear(0);
        // Pumps 100 ms past the six seconds, so the offer has surely run out.
        pump(s.clock(), 6100);
        QCOMPARE(s.model.undoText(), QString());
    }

    // The history switch covers the recent list only. The series pointer still moves to e9, so the
    // series goes on from the right episode. Giving the episode directly means the series is not
    // asked for.
    void withHistoryOffAnEpisodeStillMovesThePointer() {
        settings().setRecordHistory(false);
        const int before = user()->recent().size();
        Screen s;
        s.assign(0, m_show, episode("e9", 3, 4));
        QCOMPARE(user()->recent().size(), before);
        QCOMPARE(user()->seriesPointer(m_show->seriesId)->episodeId, QString("e9"));
    }

    // The first closeNow() succeeds and lets go of the downloads; the second returns false, so a
    // caller can tell that the closing was already under way.
    void closingHandsOverHeldDownloads() {
        Screen s(std::nullopt, PlayerHandoff{false, true});
        QVERIFY(s.model.holdsDownloads());
        QVERIFY(s.model.closeNow(true));
        QVERIFY(!s.model.holdsDownloads());
        QVERIFY(s.model.leaving());
        QVERIFY(!s.model.closeNow(true));
    }

    // The screen is not told to close: it has to notice the change of profile itself and stop its
    // streams. Resolving afterwards gives an empty result instead of an address from the wrong
    // account.
    void aProfileChangeLeaves() {
        Screen s;
        s.assign(0, m_news);
        QFuture<void> f = AppState::instance()->openProfile(profile("mb"));
        QVERIFY(test::waitFor([&] { return f.isFinished(); }, vexo::test::kHangMs));
        QVERIFY(s.model.leaving());
        QVERIFY(fake(s.tile(0))->commands.contains("stop"));
        // Nothing resolves for another profile.
        QCOMPARE(test::await(s.model.resolve(m_film, std::nullopt, std::nullopt, std::nullopt))->has_value(), false);
        // Later tests count on "ma" being open, for their saved progress among other things, so
        // the profile is switched back before this one ends.
        QFuture<void> back = AppState::instance()->openProfile(profile("ma"));
        QVERIFY(test::waitFor([&] { return back.isFinished(); }, vexo::test::kHangMs));
    }

    void theInitialItemStartsInTileOne() {
        // Item, no episode, start position and address, as another player would hand them over.
        // The address must be used as given instead of the provider's own for the film.
        MultiviewInitial init{m_film, std::nullopt, 1200000, QString("http://127.0.0.1/own.mkv")};
        Screen s(init, PlayerHandoff{});
        pump(s.clock(), 1200);
        QVERIFY(s.tile(0)->hasContent());
        QCOMPARE(fake(s.tile(0))->opened.last().url, QString("http://127.0.0.1/own.mkv"));
        QCOMPARE(fake(s.tile(0))->opened.last().startMs, std::optional<qint64>(1200000));
        QVERIFY(!s.tile(1)->hasContent());
        QVERIFY(!s.model.chrome());  // handed content: the tiles fill the screen at once
    }
};

// The application object is created before the test object, whose members may need it. The class
// has Q_OBJECT and is declared in a .cpp, so its generated moc code has to be included below.
QTEST_MAIN(TestMultiviewScreen)
#include "tst_multiview_screen.moc"
