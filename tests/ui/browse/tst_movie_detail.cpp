// The movie page's model against our provider fixture through the real Xtream source, and a
// loopback stand-in of the OMDb API: the info fields, languages learnt, the IMDb lookup (never
// without a key), the resume cases, the play queue, the watched mark and deleting the history.
#include "core/http_server.h"
#include "data/stores/profile_store.h"
#include "data/stores/progress.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "fixtures/provider_fixture.h"
#include "ui/shell_test_context.h"
#include "state/app_state.h"
#include "support/secure_store_session.h"
#include "support/test_support.h"
#include "features/imdb_lookup.h"
#include "ui/movie/movie_detail_model.h"

#include <QtTest>

using namespace vexo;
using namespace vexo::test;

namespace {

// Answers like OMDb: by "i" (id) or "t"/"y" (title, year), only with the key "k-123".
struct OmdbStandIn {
    HttpServer server;
    // The query of each request in order of arrival, noted before the key is checked, so refused
    // requests count too.
    QList<QList<QPair<QString, QString>>> seen;
    // byTitle is keyed by title and year joined with a bar, as in "Movie One|2024"; without a year
    // the key ends in the bar.
    QHash<QString, QByteArray> byId, byTitle;

    // The handler captures this, so the object has to stay at one address while the server runs.
    OmdbStandIn() {
        server.listen();
        server.setFallback([this](HttpExchange *ex) {
            const HttpRequest &r = ex->request();
            seen << r.queryItems;
            QByteArray body = R"({"Response":"False","Error":"Movie not found!"})";
            if (r.queryValue("apikey") != "k-123")
                body = R"({"Response":"False","Error":"Invalid API key!"})";
            else if (r.hasQueryItem("i") && byId.contains(r.queryValue("i")))
                body = byId.value(r.queryValue("i"));
            else if (r.hasQueryItem("t") && byTitle.contains(r.queryValue("t") + "|" + r.queryValue("y")))
                body = byTitle.value(r.queryValue("t") + "|" + r.queryValue("y"));
            // The status is 200 for refusals and misses too; only the body tells them from a hit.
            ex->respond(200, body, "application/json");
        });
    }
    QUrl base() const { return QUrl(server.baseUrl() + "/"); }
};

}  // namespace

class TestMovieDetail : public QObject {
    Q_OBJECT
    std::unique_ptr<DataDir> m_data;
    std::unique_ptr<SecureStoreSession> m_secure;
    std::unique_ptr<ProviderFixture> m_fixture;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<OmdbStandIn> m_omdb;
    std::shared_ptr<OmdbLookup> m_lookup;
    std::shared_ptr<ShellTestContext> m_ctx;

    Profile profile() const {
        return Profile("pm", "Fixture", m_fixture->baseUrl(), m_fixture->username(), m_fixture->password(),
                       ProfileKind::xtream);
    }
    // Null when the catalog lacks the key or holds something other than a movie under it.
    MoviePtr movie(qint64 id) const {
        return std::dynamic_pointer_cast<const Movie>(m_state->catalog()->item("movie:" + QString::number(id)));
    }
    // Waits for the movie info only. The IMDb lookup can still be under way on return, so a test
    // of the rating needs a wait of its own.
    std::unique_ptr<MovieDetailModel> page(qint64 id, std::optional<ItemList> list = std::nullopt) {
        auto m = std::make_unique<MovieDetailModel>();
        m->setServices(m_state.get(), m_ctx, m_lookup);
        m->open(movie(id), std::move(list));
        waitFor([&] { return !m->loading(); });
        return m;
    }

private Q_SLOTS:
    // The expected texts, such as "1 h 30 min", are English, so the machine's own locale must not
    // decide them.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English)); }

    void init() {
        // cleanup() leaves m_data alone, so the last test's folder is still held here. Without the
        // reset, the new one would be built before the assignment dropped the old one, and both
        // would exist at once.
        m_data.reset();
        m_data = std::make_unique<DataDir>();
        m_secure.reset();
        m_secure = std::make_unique<SecureStoreSession>(QStringLiteral("movie-detail"));
        m_fixture = std::make_unique<ProviderFixture>();
        // The second number is the count of movies awaited below; the tests use them as 2001 to
        // 2004.
        m_fixture->generateLists(2, 4, 1);
        m_state = std::make_unique<AppState>();
        QVERIFY(await(m_state->init()));
        // The outer value says the call finished; the optional inside it must be empty, as a
        // filled one means the profile was not saved.
        QVERIFY(!await(m_state->profiles().upsert(profile())).value());
        m_state->openProfile(profile());
        // Idle is awaited as well as the four movies, so that no load is still running when a test
        // changes the provider's answers.
        QVERIFY(waitFor([&] { return m_state->catalog() && m_state->catalog()->movies().size() == 4 &&
                                     m_state->phase() == LoadPhase::idle; }, vexo::test::kHangMs));
        m_omdb = std::make_unique<OmdbStandIn>();
        m_lookup = std::make_shared<OmdbLookup>(m_omdb->base());
        m_ctx = std::make_shared<ShellTestContext>();
        m_ctx->appState = m_state.get();
    }

    // The order matters: the context goes first, as it holds a bare pointer to the state, and the
    // profiles are removed while the state can still do it. The servers go last, after the state
    // and the lookup that talk to them.
    void cleanup() {
        if (m_ctx)
            m_ctx->finishAll();
        m_ctx.reset();
        if (m_state) {
            // A copy, because each removal changes the store's own list during the loop.
            const QList<Profile> saved = m_state->profiles().profiles();
            for (const Profile &p : saved)
                await(m_state->profiles().remove(p.id()));
        }
        m_state.reset();
        settle(20);
        m_lookup.reset();
        m_omdb.reset();
        m_fixture.reset();
        m_secure.reset();
    }

    void theInfoCompletesThePage() {
        m_fixture->setVodInfo(2001, {{"info",
                                      {{"backdrop_path", {"http://127.0.0.1:9/back.jpg"}},
                                       {"plot", "  A long night.  "},
                                       {"director", "Ann Lee"},
                                       {"cast", "Bo Ray, , Cy Dee ,Di Fox"},
                                       {"rating", "8.4"},
                                       {"genre", "Drama"},
                                       {"duration_secs", 5400},
                                       {"releasedate", "2024-02-01"},
                                       {"audio", Json::array({{{"tags", {{"language", "tur"}}}},
                                                              {{"tags", {{"language", "eng"}}}},
                                                              {{"tags", {{"language", "Turkish"}}}}})}}}});
        auto m = page(2001);
        QVERIFY(m->info().has_value());
        QCOMPARE(m->title(), QString("Movie 1"));
        QCOMPARE(m->backdrop(), QString("http://127.0.0.1:9/back.jpg"));
        QVERIFY(!m->smallArt());
        QCOMPARE(m->plot(), QString("A long night."));
        QCOMPARE(m->director(), QString("Ann Lee"));
        // Names are trimmed and the empty one between two commas is dropped, which leaves three of
        // the four parts.
        QCOMPARE(m->cast(), (QStringList{"Bo Ray", "Cy Dee", "Di Fox"}));
        QCOMPARE(m->providerRating(), 8.4);
        QCOMPARE(m->providerRatingText(), QString("8.4/10"));
        // The catalog has the year, so the release date stays out.
        QCOMPARE(m->facts(), (QStringList{"2024", "1 h 30 min", "Drama"}));
        const auto learnt = m_state->user()->langInfo("movie:2001");
        QVERIFY(learnt);
        // The codes are shortened, "tur" to "tr" and "eng" to "en", in the order the provider gave
        // them.
        QCOMPARE(learnt->audio.mid(0, 2), (QStringList{"tr", "en"}));
        QVERIFY(!learnt->fromTracks);
        QCOMPARE(m_fixture->count("get_vod_info"), 1);
        QCOMPARE(m_fixture->last("get_vod_info")->queryValue("vod_id"), QString("2001"));
    }

    void languagesFromTheTracksWin() {
        LangInfo tracks;
        tracks.audio = {"de"};
        tracks.fromTracks = true;
        m_state->user()->setLangInfo("movie:2002", tracks);
        // Here "audio" is a single map instead of a list. Its "eng" must not replace the "de"
        // stored above, which is marked as read from the tracks.
        m_fixture->setVodInfo(2002, {{"info", {{"audio", {{"tags", {{"language", "eng"}}}}}}}});
        auto m = page(2002);
        QCOMPARE(m_state->user()->langInfo("movie:2002")->audio, QStringList{"de"});
    }

    void aFailingInfoKeepsTheCatalogData() {
        m_fixture->setFault("get_vod_info", Fault::status_(500));
        m_fixture->setVodInfo(2003, {{"info", "not a map"}});
        auto m = page(2003);
        QCOMPARE(m->title(), QString("Movie 3"));
        QVERIFY(m->plot().isEmpty());
        // With the info request answering 500, title and rating can only come from the catalog,
        // while the plot stays empty.
        QCOMPARE(m->providerRating(), 7.1);
        QVERIFY(m->smallArt());
        QVERIFY(m_omdb->seen.isEmpty());
    }

    void imdbOnlyWithAKeyThenByIdThenByTitle() {
        // The id comes without its "tt" prefix and the name with a quality tag and a year; the
        // lookup has to put both right before asking.
        m_fixture->setVodInfo(2001, {{"info", {{"imdb_id", "0133093"}, {"o_name", "Movie One [4K] (2024)"}}}});
        // No key: nothing is asked.
        auto none = page(2001);
        // A request sent by mistake would need a moment to arrive, so the empty list means
        // something only after a pause.
        settle(100);
        QVERIFY(m_omdb->seen.isEmpty());
        QVERIFY(none->imdbRating().isEmpty());

        m_state->settings().setOmdbKey("k-123");
        // The id is found but has no rating, which forces the second question by title.
        m_omdb->byId.insert("tt0133093", R"({"Response":"True","imdbRating":"N/A","imdbVotes":"N/A"})");
        m_omdb->byTitle.insert("Movie One|2024", R"({"Response":"True","imdbRating":"8.7","imdbVotes":"1,234"})");
        auto m = page(2001, ItemList{});
        const bool found = waitFor([&] { return !m->imdbRating().isEmpty(); });
        // Gathered only to show in the failure message what was really asked.
        QStringList asked;
        for (const auto &q : m_omdb->seen)
            for (const auto &[k, v] : q)
                asked << k + "=" + v;
        QVERIFY2(found, qPrintable(asked.join("&")));
        QCOMPARE(m->imdbRating(), QString("8.7"));
        QCOMPARE(m->imdbVotes(), QString("1,234"));
        QCOMPARE(m->imdbId(), QString("tt0133093"));
        // Both requests belong to the new page; the first one, still open, does not ask again when
        // the key is set.
        QCOMPARE(m_omdb->seen.size(), 2);
        // By id first ("N/A" counts as none), then by the cleaned title and the catalog's year.
        QCOMPARE(m_omdb->seen[0].value(1), (QPair<QString, QString>("i", "tt0133093")));
        // The position of each parameter is checked too. value() gives an empty pair for a missing
        // one, so a short query fails the comparison.
        QCOMPARE(m_omdb->seen[1].value(1), (QPair<QString, QString>("t", "Movie One")));
        QCOMPARE(m_omdb->seen[1].value(2), (QPair<QString, QString>("y", "2024")));
    }

    void resumeCases_data() {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<bool>("resumable");
        // The lower limit is exclusive: 15000 ms does not resume, one millisecond more does.
        QTest::newRow("exactly 15 s") << qint64(15000) << qint64(3'600'000) << false;
        QTest::newRow("15.001 s") << qint64(15001) << qint64(3'600'000) << true;
        QTest::newRow("96 %") << qint64(960'000) << qint64(1'000'000) << false;
        // 3520 of 3600 seconds leaves 80 seconds, about 97.8 % watched.
        QTest::newRow("within the end tail") << qint64(3'520'000) << qint64(3'600'000) << false;
    }
    void resumeCases() {
        QFETCH(qint64, position);
        QFETCH(qint64, duration);
        QFETCH(bool, resumable);
        // Each data row gets a fresh state from init(), so this is the only progress stored.
        m_state->user()->saveProgress("movie:2001", position, duration);
        auto m = page(2001);
        QCOMPARE(m->resumable(), resumable);
        // A stored progress always offers deleting the history.
        QVERIFY(m->hasProgress());
        // Only the 15001 ms row gets here; the odd millisecond is dropped from the text.
        if (resumable)
            QCOMPARE(m->resumeText(), QString("Resume (00:15)"));
    }

    void playPushesThePlayerWithTheQueue() {
        m_state->user()->saveProgress("movie:2002", 65'000, 3'600'000);
        const CatalogPtr c = m_state->catalog();
        // The series in the middle shows the filtering: four entries become three, and movie 2002
        // moves from index 2 to index 1.
        const ItemList list{c->item("movie:2001"), c->item("series:3001"), c->item("movie:2002"), c->item("movie:2003")};
        auto m = page(2002, list);
        QVERIFY(m->resumable());
        QCOMPARE(m->resumeText(), QString("Resume (01:05)"));
        m->play(true);
        QVERIFY(waitFor([&] { return m_ctx->pushed.size() == 1; }));
        // Refers into the list of pushed pages, so it must not be used after the next play(),
        // which can move the entries.
        const PageRoute &r = m_ctx->pushed[0].route;
        QCOMPARE(r.name, QString("player"));
        QCOMPARE(r.item->key, QString("movie:2002"));
        QCOMPARE(r.list.size(), size_t(3));  // the list's movies only
        QVERIFY(r.flag);
        QVERIFY(r.vod);
        QCOMPARE(r.vod->startMs, qint64(65'000));
        QCOMPARE(r.vod->item->key, QString("movie:2002"));
        // The player gets the same queue, standing at this movie.
        QVERIFY(r.vod->queue);
        QCOMPARE(r.vod->queue->size(), 3);
        QCOMPARE(r.vod->queue->index(), 1);
        QCOMPARE(r.vod->queue->current()->item->key, QString("movie:2002"));
        // Compares pointers, so queue and route must hold the same catalog objects in the same
        // order.
        for (int i = 0; i < 3; ++i)
            QCOMPARE((*r.vod->queue->items())[size_t(i)].item, r.list[size_t(i)]);
        // Starts from 0 although 65 seconds are still stored.
        m->play(false);
        QVERIFY(waitFor([&] { return m_ctx->pushed.size() == 2; }));
        QVERIFY(!m_ctx->pushed[1].route.flag);
        QCOMPARE(m_ctx->pushed[1].route.vod->startMs, qint64(0));
        // Opened from a list without the movie: no queue.
        auto other = page(2004, ItemList{c->item("movie:2001")});
        other->play(false);
        QVERIFY(waitFor([&] { return m_ctx->pushed.size() == 3; }));
        QVERIFY(m_ctx->pushed[2].route.list.empty());
        QVERIFY(!m_ctx->pushed[2].route.vod->queue);
    }

    void watchedMarkAndDeletingTheHistory() {
        auto m = page(2001);
        QVERIFY(!m->watched());
        m->toggleWatched();
        QVERIFY(m->watched());
        QCOMPARE(m_ctx->toasts.back().text, QString("Marked as watched"));
        // Marking as watched also counts as progress, so there is a history to delete.
        QVERIFY(m->hasProgress());
        m_ctx->confirmAnswer = false;
        m->deleteHistory();
        // The question is asked asynchronously; only once it has been put does the unchanged
        // progress show that "no" was respected.
        QVERIFY(waitFor([&] { return m_ctx->confirms == 1; }));
        QVERIFY(m->hasProgress());
        m_ctx->confirmAnswer = true;
        m->deleteHistory();
        QVERIFY(waitFor([&] { return !m->hasProgress(); }));
        QCOMPARE(m_ctx->asked.back().title, QString("Delete watch history?"));
        QVERIFY(m_ctx->asked.back().destructive);
        // The watched mark goes with the history.
        QVERIFY(!m->watched());
        m->toggleFavorite();
        QVERIFY(m->favorite());
        QCOMPARE(m_state->user()->favorites().value(0), QString("movie:2001"));
    }
};

QTEST_MAIN(TestMovieDetail)
#include "tst_movie_detail.moc"
