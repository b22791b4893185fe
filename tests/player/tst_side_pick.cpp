// Picks of the player's side list: where a movie or an episode starts, the movie queue, and a
// series resolved from its episodes (resume target, no episodes, failures).
#include "core/text_helpers.h"
#include "data/stores/user_store.h"
#include "features/adult_lock.h"
#include "player/side_pick.h"
#include "player_test_util.h"
#include "support/adult_lock_fakes.h"
#include "support/fake_iptv_source.h"
#include "support/test_support.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

namespace {

// The key is built as "movie:" plus the id, and the tests store progress and fill the catalog
// under that same key. The default category "1" is the one the queue test leaves unguarded; a test
// that needs a guarded movie passes its own list.
MoviePtr movie(qint64 id, const QString &name, QStringList cats = {"1"}) {
    auto m = std::make_shared<Movie>();
    m->key = "movie:" + QString::number(id);
    m->streamId = id;
    m->name = m->title = name;
    m->searchName = normalizeForSearch(name);
    m->catIds = std::move(cats);
    return m;
}

SeriesPtr series(qint64 id) {
    auto s = std::make_shared<Series>();
    s->key = "series:" + QString::number(id);
    s->seriesId = id;
    s->name = s->title = "Show";
    return s;
}

// The group key is the normalized name and the live key is derived from it, so groupKey has to be
// set before key. One empty variant is added so that the channel is not without variants.
ChannelPtr channel(const QString &name) {
    auto c = std::make_shared<Channel>();
    c->name = name;
    c->groupKey = normalizeForSearch(name);
    c->key = "live:" + c->groupKey;
    c->variants.push_back(LiveVariant{});
    return c;
}

// Series information whose answers the test sets.
class SeriesSource : public test::FakeIptvSource {
public:
    SeriesSource() : FakeIptvSource(std::make_shared<Script>()) {}
    Json answer = Json::object();
    bool fails = false;
    int asked = 0;
    // This is a coroutine, so the throw does not leave the call itself. It is kept in the task and
    // comes out when the task is awaited, which is how a failed request reaches resolveSeriesPick.
    // The id is ignored: whichever series is asked for gets the same answer.
    QCoro::Task<Json> seriesInfo(qint64) override {
        ++asked;
        if (fails)
            throw std::runtime_error("HTTP 500");
        co_return answer;
    }
};

// Builds the map from season to episode list, here with season "1" alone. Ids start at 501, so a
// count of 4 gives 501 to 504, while episode_num runs from 1 to 4. The ids are written as text and
// the numbers as integers.
Json episodesJson(int count) {
    Json list = Json::array();
    for (int n = 1; n <= count; ++n)
        list.push_back({{"id", std::to_string(500 + n)}, {"episode_num", n}, {"season", 1}, {"title", "Ep"}});
    return Json{{"1", list}};
}

}  // namespace

class TestSidePick : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<UserStore> m_store;
    // Counts the init calls, so each one opens a store on a new file name in the shared directory.
    // Without it, progress saved by one test or data row would be loaded by the next.
    int m_n = 0;

private Q_SLOTS:
    void init() {
        m_store = std::make_unique<UserStore>(m_dir.filePath("user-" + QString::number(++m_n) + ".json"));
        QVERIFY(test::await(m_store->load()));
    }

    void movieStart_data() {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("start");
        QTest::newRow("nothing stored") << qint64(-1) << qint64(0) << qint64(0);
        // These two rows pin the limit from both sides: exactly 15 000 ms still starts at 0, and
        // one millisecond more resumes at 15 001.
        QTest::newRow("15 000 ms is not started") << qint64(15000) << qint64(6000000) << qint64(0);
        QTest::newRow("15 001 ms resumes") << qint64(15001) << qint64(6000000) << qint64(15001);
        QTest::newRow("mid-way") << qint64(1200000) << qint64(6000000) << qint64(1200000);
        // 5 950 000 of 6 000 000 ms leaves 50 seconds, about 0.8 percent of the film, which counts
        // as finished.
        QTest::newRow("finished starts over") << qint64(5950000) << qint64(6000000) << qint64(0);
    }
    void movieStart() {
        QFETCH(qint64, position);
        QFETCH(qint64, duration);
        QFETCH(qint64, start);
        const MoviePtr m = movie(7, "Heat");
        // A position of -1 means the row saves nothing, so the store has no entry at all for the
        // movie, which differs from an entry at 0.
        if (position >= 0)
            m_store->saveProgress(m->key, position, duration);
        QCOMPARE(moviePick(m, m_store.get(), {m}, nullptr).startMs, start);
        // Without a store the start is 0 in each row, whatever was saved above.
        QCOMPARE(moviePick(m, nullptr, {m}, nullptr).startMs, qint64(0));
    }

    void theMovieQueueHoldsTheUnguardedMoviesOfTheRows() {
        test::MemoryPinStore pins;
        test::MemoryLockSettings settings{true, false, true};
        AdultLock lock{&pins, &settings};
        Catalog::Parts p;
        p.movieCategories = {Category{"1", "Action", "action", 0}, Category{"9", "XXX", "xxx", 0}};
        const MoviePtr a = movie(1, "A"), x = movie(2, "X", {"9"}), b = movie(3, "B");
        const SeriesPtr s = series(4);
        p.movies = {a, x, b};
        // The index is filled by hand and must be complete before the parts are moved into the
        // catalog, which is const from then on.
        for (const ItemPtr &i : ItemList{a, x, b})
            p.byKey.insert(i->key, i);
        const CatalogPtr catalog = std::make_shared<const Catalog>(std::move(p));
        QVERIFY(test::await(lock.load()));
        lock.catalogSource = [&] { return catalog; };
        // Checks the setup first: if the lock did not guard X, the missing X in the queue below
        // would prove nothing about the lock.
        QVERIFY(lock.guards(*x));

        // The rows are A, X, a series and B. X drops out because it is guarded and the series
        // because it is no movie, which leaves A and B in row order.
        const PlayerPick pick = moviePick(b, m_store.get(), {a, x, s, b}, &lock);
        QCOMPARE(pick.item, ItemPtr(b));
        QVERIFY(pick.queue);
        QStringList names;
        for (const ItemPtr &i : *pick.queue)
            names << i->name;
        QCOMPARE(names, QStringList({"A", "B"}));
        // The index counts within the filtered queue, where B is at 1, and not within the rows,
        // where it is at 3.
        QCOMPARE(pick.queueIndex, 1);
        QVERIFY(pick.channels.empty());
        QVERIFY(pick.episodes.empty());
        QVERIFY(!pick.episode);
        // Picked from rows that hold no movie of its own: no queue.
        QVERIFY(!moviePick(b, m_store.get(), {s, ItemPtr(channel("News"))}, &lock).queue);
    }

    void anEpisodePickStartsWhereTheEpisodeStopped() {
        const SeriesPtr s = series(4);
        std::vector<Episode> list(3);
        for (int i = 0; i < 3; ++i) {
            list[size_t(i)].id = QString::number(600 + i);
            list[size_t(i)].episodeNum = i + 1;
        }
        // Episode progress is stored under the series key together with the episode id, so the id
        // must match list[1], which is "601".
        m_store->saveEpisodeProgress(s->key, "601", 300000, 2400000);
        const PlayerPick pick = episodePick(s, list[1], list, m_store.get());
        QCOMPARE(pick.item, ItemPtr(s));
        QCOMPARE(pick.episode->id, QString("601"));
        QCOMPARE(pick.episodes.size(), size_t(3));
        QCOMPARE(pick.startMs, qint64(300000));
        QVERIFY(!pick.queue);
        // Episode "600" has no progress of its own and starts at 0, so the position of its
        // neighbour must not leak into it.
        QCOMPARE(episodePick(s, list[0], list, m_store.get()).startMs, qint64(0));
    }

    void aSeriesResolvesToItsResumeTarget() {
        auto source = std::make_shared<SeriesSource>();
        source->answer = Json{{"episodes", episodesJson(4)}};
        const SeriesPtr s = series(4);
        // Watched marks use the key "ep:" plus the episode id. With 501 and 502 marked, the first
        // one left is 503, and it starts at 0 because nothing was saved for it.
        m_store->markWatched("ep:501", 2400000);
        m_store->markWatched("ep:502", 2400000);
        UserStore *store = m_store.get();
        const auto pick = test::await(resolveSeriesPick(source, [store] { return store; }, s));
        // There are two layers to check: the outer one says that the awaited task gave a result,
        // the inner one that this result holds a pick. A series without episodes passes the first
        // and not the second.
        QVERIFY(pick && *pick);
        QCOMPARE((*pick)->episode->id, QString("503"));
        QCOMPARE((*pick)->startMs, qint64(0));
        QCOMPARE((*pick)->episodes.size(), size_t(4));
        QVERIFY((*pick)->channels.empty());
        // The episode ids are remembered for the series.
        QCOMPARE(m_store->knownEpisodes(4), std::optional<QStringList>(QStringList({"501", "502", "503", "504"})));
    }

    void aSeriesWithoutEpisodesGivesNoPick() {
        auto source = std::make_shared<SeriesSource>();
        source->answer = Json{{"info", Json::object()}};
        const auto pick = test::await(resolveSeriesPick(source, {}, series(4)));
        QVERIFY(pick && !*pick);
    }

    void failuresReachTheCaller_data() {
        QTest::addColumn<int>("kind");  // 0 no source, 1 the request fails, 2 not a map
        QTest::newRow("no source") << 0;
        QTest::newRow("request fails") << 1;
        QTest::newRow("answer is a list") << 2;
    }
    void failuresReachTheCaller() {
        QFETCH(int, kind);
        auto source = std::make_shared<SeriesSource>();
        source->fails = kind == 1;
        source->answer = Json::array();
        // The task is started rather than awaited directly, so that its exception stays in
        // run->error and can be examined here.
        auto run = test::start(resolveSeriesPick(kind == 0 ? nullptr : source, {}, series(4)));
        QVERIFY(test::waitFor([&] { return run->done; }));
        QVERIFY(run->error);
        QString what;
        try {
            std::rethrow_exception(run->error);
        } catch (const std::exception &e) {
            what = e.what();
        }
        // The message is compared only for the missing source; for the other two kinds it is
        // enough that an error arrived.
        if (kind == 0)
            QCOMPARE(what, QString("no account"));
    }
};

QTEST_MAIN(TestSidePick)
#include "tst_side_pick.moc"
