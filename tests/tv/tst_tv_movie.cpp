// The TV movie page's view-model against our provider fixture through the real Xtream source and
// a loopback stand-in of the OMDb API: the meta line and clock text rules, what the info fills
// in and what a failed one leaves, the resume cases, the watched button's duration, the play
// queue, the favourite button without a user store, the IMDb lookup (never without a key, no key
// in the log) and the own-rating control's texts, keys and clearing.
#include "core/http_server.h"
#include "core/log.h"
#include "data/stores/profile_store.h"
#include "data/stores/progress.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "features/imdb_lookup.h"
#include "fixtures/provider_fixture.h"
#include "l10n/app_localizations.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "support/secure_store_session.h"
#include "support/test_support.h"
#include "tv/detail/tv_detail_header.h"
#include "tv/detail/tv_detail_rating.h"
#include "tv/detail/tv_movie_page.h"
#include "tv/player/tv_player_controller.h"

#include <QtTest>

using namespace vexo;
using namespace vexo::test;
using namespace std::chrono_literals;

namespace {

// Answers like OMDb: by "i" (id) or "t"/"y" (title, year), only with the key "k-123".
struct OmdbStandIn {
    HttpServer server;
    // One entry for each request, in order of arrival, with the query items in the order they were
    // sent. An empty list is how a test proves that no lookup went out.
    QList<QList<QPair<QString, QString>>> seen;
    // The keys of byTitle are title and year joined by a bar, such as "The Night|2024".
    QHash<QString, QByteArray> byId, byTitle;

    // The handler captures this, so the object must stay where it was built. The test class holds
    // it by pointer.
    OmdbStandIn() {
        server.listen();
        server.setFallback([this](HttpExchange *ex) {
            const HttpRequest &r = ex->request();
            // Recorded before the key is looked at, so a request with a wrong key counts as seen
            // too. aFailedLookupLogsNoKey waits for exactly such a request.
            seen << r.queryItems;
            QByteArray body = R"({"Response":"False","Error":"Movie not found!"})";
            // The key is checked before the stored answers, so a wrong key never yields a rating.
            // Errors go out with status 200 as well and differ only in the body.
            if (r.queryValue("apikey") != "k-123")
                body = R"({"Response":"False","Error":"Invalid API key!"})";
            else if (r.hasQueryItem("i") && byId.contains(r.queryValue("i")))
                body = byId.value(r.queryValue("i"));
            else if (r.hasQueryItem("t") && byTitle.contains(r.queryValue("t") + "|" + r.queryValue("y")))
                body = byTitle.value(r.queryValue("t") + "|" + r.queryValue("y"));
            ex->respond(200, body, "application/json");
        });
    }
    QUrl base() const { return QUrl(server.baseUrl() + "/"); }
    // The title of the first request that carried one, skipping lookups by id; empty when no
    // lookup by title was made.
    QString titleAsked() const {
        for (const auto &q : seen)
            for (const auto &[k, v] : q)
                if (k == "t")
                    return v;
        return {};
    }
};

// Global because the log sink is a plain function and cannot capture the test object. The test
// that uses it clears it first.
QStringList g_lines;
void keepLine(const QString &line, void *) { g_lines << line; }

}  // namespace

class TestTvMovie : public QObject {
    Q_OBJECT
    std::unique_ptr<DataDir> m_data;
    std::unique_ptr<SecureStoreSession> m_secure;
    std::unique_ptr<ProviderFixture> m_fixture;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<OmdbStandIn> m_omdb;
    std::shared_ptr<OmdbLookup> m_lookup;
    QList<TvPlayerScreen> m_opened;

    // Needs the running fixture for its address and login. Each call builds an equal profile with
    // the same id, so init can save one and open another.
    Profile profile() const {
        return Profile("tm", "Fixture", m_fixture->baseUrl(), m_fixture->username(), m_fixture->password(),
                       ProfileKind::xtream);
    }
    // Null when the catalog has no such key or the item is not a movie. The catalog must already
    // be loaded.
    MoviePtr movie(qint64 id) const {
        return std::dynamic_pointer_cast<const Movie>(m_state->catalog()->item("movie:" + QString::number(id)));
    }
    // Uses the opened test profile's state unless a test passes another one, as withoutAUserStore
    // does.
    TvMoviePageServices services(AppSession *app = nullptr) {
        TvMoviePageServices s;
        s.app = app ? app : m_state.get();
        s.lookup = m_lookup;
        // Records the screen instead of showing a player and finishes at once, so to the page it
        // looks as if the player had been closed immediately.
        s.opener = [this](QQuickItem *, TvPlayerScreen screen) -> QCoro::Task<> {
            m_opened << screen;
            co_return;
        };
        return s;
    }
    // A started page; waits for its info request to be answered.
    std::unique_ptr<TvMoviePage> page(qint64 id, ItemList list = {}) {
        // The fixture's count runs on through the whole test, so a second page has to wait for
        // more than the earlier total. Without this, its wait would end at once on the first
        // page's request.
        const int before = m_fixture->count("get_vod_info");
        auto p = std::make_unique<TvMoviePage>(movie(id), std::move(list), services());
        p->start();
        waitFor([&] { return m_fixture->count("get_vod_info") > before; });
        // Lets the page take in the answer after the request was counted; the tests read its texts
        // straight afterwards.
        settle(50);
        return p;
    }

private Q_SLOTS:
    // The expected texts are English, so the system's language must not decide them.
    void initTestCase() { UiLanguage::instance()->setLocale(QLocale(QLocale::English)); }

    // Runs before each test and each data row. The data folder and the secure store session come
    // before the app state, and the fixture before profile() reads its address.
    void init() {
        m_data = std::make_unique<DataDir>();
        m_secure = std::make_unique<SecureStoreSession>(QStringLiteral("tv-movie"));
        m_fixture = std::make_unique<ProviderFixture>();
        // The second number is the count of movies that the wait below expects; the tests address
        // them as movie:2001 to movie:2004.
        m_fixture->generateLists(2, 4, 1);
        m_state = std::make_unique<AppState>();
        QVERIFY(await(m_state->init()));
        // The awaited result wraps an optional that is empty when the profile was saved, hence the
        // negation.
        QVERIFY(!await(m_state->profiles().upsert(profile())).value());
        m_state->openProfile(profile());
        // Opening a profile loads in the background. The catalog is null at first, so it is tested
        // before its size, and the idle phase shows that loading has ended and not just that the
        // movies are in.
        QVERIFY(waitFor([&] { return m_state->catalog() && m_state->catalog()->movies().size() == 4 &&
                                     m_state->phase() == LoadPhase::idle; }, kHangMs));
        m_omdb = std::make_unique<OmdbStandIn>();
        m_lookup = std::make_shared<OmdbLookup>(m_omdb->base());
        // Qt Test uses one object for all tests and rows, so screens recorded by an earlier one
        // would still be here.
        m_opened.clear();
    }

    void cleanup() {
        // Goes first, so nothing logged while the state is torn down reaches the collecting list,
        // also when a test stopped halfway.
        setLogSink(nullptr, nullptr);
        // theOwnRatingTexts switches to Turkish; the next test expects English again.
        UiLanguage::instance()->setLocale(QLocale(QLocale::English));
        if (m_state) {
            // A copy of the list, because each removal changes the store's own while the loop
            // runs.
            const QList<Profile> saved = m_state->profiles().profiles();
            for (const Profile &p : saved)
                await(m_state->profiles().remove(p.id()));
        }
        // The state goes before the servers and folders it works with. The short settle lets work
        // still queued run while those exist, and the data folder goes last.
        m_state.reset();
        settle(20);
        m_lookup.reset();
        m_omdb.reset();
        m_fixture.reset();
        m_secure.reset();
        m_data.reset();
    }

    // Below one hour the text is minutes and seconds, both with two digits. From one hour on, the
    // hours come in front without padding.
    void theClockText_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "00:00";
        QTest::newRow("65 s") << qint64(65'000) << "01:05";
        // 3599 seconds, the last value before the hours appear.
        QTest::newRow("59:59") << qint64((59 * 60 + 59) * 1000) << "59:59";
        QTest::newRow("one hour") << qint64(3'600'000) << "1:00:00";
        // 3725 seconds are one hour and 125 seconds, which leaves 2 minutes and 5 seconds; the
        // minutes are now padded behind the hour.
        QTest::newRow("1:02:05") << qint64(3725'000) << "1:02:05";
        QTest::newRow("10 h 5 s") << qint64((10 * 3600 + 5) * 1000LL) << "10:00:05";
    }
    void theClockText() {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(tvClockText(ms), text);
    }

    // A key missing from the map leaves that part unset. Each row gives only the parts its rule
    // needs.
    void theMetaLine_data() {
        QTest::addColumn<QVariantMap>("in");
        QTest::addColumn<QString>("meta");
        QTest::newRow("nothing") << QVariantMap{} << "";
        QTest::newRow("rating 8") << QVariantMap{{"rating", 8.0}} << "★ 8.0/10";
        // One decimal is shown, rounded: 7.46 becomes 7.5.
        QTest::newRow("rating 7.46") << QVariantMap{{"rating", 7.46}} << "★ 7.5/10";
        // The release date stands in for a missing year and is trimmed. The next row shows it
        // dropped once a year is known.
        QTest::newRow("released without year") << QVariantMap{{"released", "  2021-05-04 "}} << "2021-05-04";
        QTest::newRow("year wins over released") << QVariantMap{{"year", 1999}, {"released", "2021-05-04"}} << "1999";
        QTest::newRow("runtime text when nothing parses") << QVariantMap{{"runtimeText", " about two hours "}}
                                                          << "about two hours";
        // Fixes the order of the parts and the separator. The parsed runtime of 5400 seconds gives
        // 1 h 30 min and wins over the raw text "90".
        QTest::newRow("all parts") << QVariantMap{{"year", 2024}, {"runtime", 5400}, {"runtimeText", "90"},
                                                  {"genre", " Drama "}, {"rating", 6.0}, {"imdb", "7.4"}}
                                   << "2024 • 1 h 30 min • Drama • ★ 6.0/10 • IMDb 7.4";
    }
    void theMetaLine() {
        QFETCH(QVariantMap, in);
        QFETCH(QString, meta);
        TvDetailMetaParts p;
        if (in.contains("genre"))
            p.genre = in["genre"].toString();
        if (in.contains("year"))
            p.year = in["year"].toInt();
        // Zero means no rating: the row "nothing" takes this default and expects an empty line.
        p.rating = in.value("rating", 0.0).toDouble();
        if (in.contains("imdb"))
            p.imdb = in["imdb"].toString();
        if (in.contains("released"))
            p.released = in["released"].toString();
        if (in.contains("runtimeText"))
            p.runtimeText = in["runtimeText"].toString();
        if (in.contains("runtime"))
            p.runtime = std::chrono::seconds(in["runtime"].toInt());
        QCOMPARE(tvDetailMeta(UiLanguage::instance()->l10n(), p), meta);
    }

    void theInfoFillsThePage() {
        // Set before the page is made, since the page asks for the info as it starts.
        m_fixture->setVodInfo(2001, {{"info",
                                      {{"movie_image", "http://127.0.0.1:9/big.jpg"},
                                       {"plot", "  A long night.  "},
                                       {"director", "Ann Lee"},
                                       {"actors", "Bo Ray, Cy Dee"},
                                       {"rating", "8.4"},
                                       {"genre", "Drama"},
                                       {"duration_secs", 5400},
                                       {"o_name", "La Nuit"}}}});
        auto p = page(2001);
        QVERIFY(p->infoLoaded());
        // The title stays the catalog's, although the info brings another name in o_name.
        QCOMPARE(p->title(), QString("Movie 1"));
        QCOMPARE(p->picture(), QString("http://127.0.0.1:9/big.jpg"));
        QCOMPARE(p->plot(), QString("A long night."));
        // The info has no year, so 2024 is the catalog's; runtime, genre and rating come from the
        // info. No OMDb key is set, so there is no IMDb part.
        QCOMPARE(p->meta(), QString("2024 • 1 h 30 min • Drama • ★ 8.4/10"));
        const QVariantList facts = p->facts();
        // Director first, then the cast, which is read from "actors" here. The genre is already in
        // the meta line and makes no fact of its own.
        QCOMPARE(facts.size(), 2);
        QCOMPARE(facts[0].toMap()["label"].toString(), QString("Director"));
        QCOMPARE(facts[0].toMap()["value"].toString(), QString("Ann Lee"));
        QCOMPARE(facts[1].toMap()["label"].toString(), QString("Cast"));
        QCOMPARE(facts[1].toMap()["value"].toString(), QString("Bo Ray, Cy Dee"));
        QCOMPARE(m_fixture->count("get_vod_info"), 1);
        QCOMPARE(m_fixture->last("get_vod_info")->queryValue("vod_id"), QString("2001"));
        // "Mark as watched" stores the info's runtime as the duration.
        QCOMPARE(p->watchedText(), QString("Mark as watched"));
        p->toggleWatched();
        QVERIFY(m_state->user()->isWatched("movie:2001"));
        // The info gives 5400 seconds and the store keeps milliseconds, so 5,400,000.
        QCOMPARE(m_state->user()->progress("movie:2001")->duration, qint64(5'400'000));
        // The store changes at once, as the two checks above show, while the page's label is given
        // time to follow.
        QVERIFY(waitFor([&] { return p->markLabel() == "Watched"; }));
        QCOMPARE(p->watchedText(), QString("Mark as unwatched"));
        p->toggleWatched();
        QVERIFY(!m_state->user()->isWatched("movie:2001"));
        QCOMPARE(p->markLabel(), QString());
    }

    // One row fails as a request. The other three are answered, but with a body that holds no
    // usable info map, and must end the same way.
    void whatABadInfoLeaves_data() {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QByteArray>("info");
        QTest::newRow("500") << true << QByteArray();
        QTest::newRow("info not a map") << false << QByteArray(R"({"info":"nothing"})");
        QTest::newRow("no info") << false << QByteArray(R"({"movie_data":{}})");
        QTest::newRow("not json") << false << QByteArray("<html>login</html>");
    }
    void whatABadInfoLeaves() {
        QFETCH(bool, fails);
        QFETCH(QByteArray, info);
        // The fault has to be in place before page(), which sends the request.
        if (fails)
            m_fixture->setFault("get_vod_info", Fault::status_(500));
        else
            m_fixture->setFault("get_vod_info", Fault::raw(info));
        auto p = page(2002);
        QVERIFY(!p->infoLoaded());
        QCOMPARE(p->title(), QString("Movie 2"));
        // The icon is optional in the catalog; without one the picture is empty.
        QCOMPARE(p->picture(), movie(2002)->icon.value_or(QString()));
        QCOMPARE(p->plot(), QString());
        QVERIFY(p->facts().isEmpty());
        // The catalog's year and rating.
        QCOMPARE(p->meta(), QString("2024 • ★ 7.1/10"));
        // Without a runtime the watched mark goes in with none (the store keeps its least).
        p->toggleWatched();
        QVERIFY(m_state->user()->isWatched("movie:2002"));
        // Allows 0 or 1, so the test does not depend on which least duration the store writes.
        QVERIFY(m_state->user()->progress("movie:2002")->duration <= 1);
    }

    // A rating that parses replaces the catalog's 7.1, even a zero, which then hides the part.
    // Text that is no number, or blank, leaves the catalog's value.
    void theInfoRatingAgainstTheCatalogs_data() {
        QTest::addColumn<QString>("rating");
        QTest::addColumn<QString>("meta");
        QTest::newRow("zero drops the part") << "0" << "2024";
        QTest::newRow("not a number") << "n/a" << "2024 • ★ 7.1/10";
        QTest::newRow("blank") << "  " << "2024 • ★ 7.1/10";
        // 6.25 is exact in binary, so this row settles that a half rounds up; rounding halves to
        // even would give 6.2.
        QTest::newRow("its own") << "6.25" << "2024 • ★ 6.3/10";
    }
    void theInfoRatingAgainstTheCatalogs() {
        QFETCH(QString, rating);
        QFETCH(QString, meta);
        // The rating is sent as a JSON string, not a number, so the page has to parse it.
        m_fixture->setVodInfo(2003, {{"info", {{"rating", rating.toStdString()}}}});
        auto p = page(2003);
        QVERIFY(p->infoLoaded());
        QCOMPARE(p->meta(), meta);
    }

    // A position of -1 stands for nothing stored. An empty resume text means that the page must
    // offer no resume.
    void resumeOrPlay_data() {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<QString>("resume");
        QTest::addColumn<QString>("play");
        QTest::newRow("nothing stored") << qint64(-1) << qint64(0) << "" << "Play";
        // The limit itself does not count: at exactly 15 seconds there is still only Play.
        QTest::newRow("exactly 15 s") << qint64(15'000) << qint64(5'400'000) << "" << "Play";
        QTest::newRow("20 s") << qint64(20'000) << qint64(5'400'000) << "Resume (00:20)" << "Play from start";
        QTest::newRow("1:02:05") << qint64(3'725'000) << qint64(7'200'000) << "Resume (1:02:05)" << "Play from start";
        // 50 seconds are left of 90 minutes, about 99 percent played, and that already counts as
        // finished.
        QTest::newRow("finished") << qint64(5'350'000) << qint64(5'400'000) << "" << "Play";
    }
    void resumeOrPlay() {
        QFETCH(qint64, position);
        QFETCH(qint64, duration);
        QFETCH(QString, resume);
        QFETCH(QString, play);
        // Saved before the page is made, so its first texts already reflect it.
        if (position >= 0)
            m_state->user()->saveProgress("movie:2001", position, duration);
        auto p = page(2001);
        QCOMPARE(p->resumable(), !resume.isEmpty());
        QCOMPARE(p->resumeText(), resume);
        QCOMPARE(p->playText(), play);
        // Resume opens the player at the stored position, Play at the start.
        p->play(true);
        p->play(false);
        QVERIFY(waitFor([&] { return m_opened.size() == 2; }));
        // Asking to resume where nothing is resumable starts at 0 and ignores the stored position,
        // as with the 15-second row.
        QCOMPARE(m_opened[0].startMs, resume.isEmpty() ? qint64(0) : position);
        QCOMPARE(m_opened[1].startMs, qint64(0));
        // Compares pointers: the player gets the catalog's own object, not a copy.
        QCOMPARE(m_opened[0].item, ItemPtr(movie(2001)));
        QVERIFY(m_opened[0].playlist.empty() && m_opened[0].channels.empty() && !m_opened[0].channel);
    }

    void theQueueIsTheListsMovies() {
        const CatalogPtr c = m_state->catalog();
        // A series sits between the movies on purpose, to show that the queue leaves it out.
        const ItemList list{c->item("movie:2001"), c->series()[0], c->item("movie:2002"), c->item("movie:2003")};
        auto p = page(2002, list);
        const TvPlayerScreen in = p->playScreen(0);
        QVERIFY(in.queue.has_value());
        QCOMPARE(in.queue->size(), 3);
        // Movie 2002 is at index 2 of the list but at 1 of the queue, because the index counts
        // movies only.
        QCOMPARE(in.queue->index(), 1);
        // Movie 2004 is not in the list, so there is no queue at all rather than one with a wrong
        // start.
        auto outside = page(2004, list);
        QVERIFY(!outside->playScreen(0).queue.has_value());
        // The page redraws after the player closed, so Resume shows what it saved.
        QSignalSpy redrawn(p.get(), &TvMoviePage::changed);
        m_state->user()->saveProgress("movie:2002", 40'000, 5'400'000);
        p->play(false);
        // The spy was made before play(), so a redraw that comes early is not missed.
        QVERIFY(waitFor([&] { return !redrawn.isEmpty(); }));
        QCOMPARE(p->resumeText(), QString("Resume (00:40)"));
    }

    void withoutAUserStore() {
        // An app state with no profile open: no store, no source.
        AppState bare;
        QVERIFY(!bare.user());
        // The movie still comes from the loaded state's catalog; just the app behind the page is
        // bare. The page() helper is not used because without a source there is no info request to
        // wait for.
        auto p = std::make_unique<TvMoviePage>(movie(2001), ItemList{}, services(&bare));
        QSignalSpy redrawn(p.get(), &TvMoviePage::changed);
        p->start();
        QVERIFY(!p->hasUser());
        QVERIFY(!p->resumable());
        QCOMPARE(p->playText(), QString("Play"));
        QVERIFY(!p->watched());
        QVERIFY(!p->rating()->shown());
        QVERIFY(!p->downloadShown());
        QCOMPARE(p->favoriteText(), QString("Add to Favorites"));
        // The favourite button changes nothing and still calls back (a redraw).
        p->toggleFavorite();
        QVERIFY(waitFor([&] { return !redrawn.isEmpty(); }));
        QCOMPARE(p->favoriteText(), QString("Add to Favorites"));
        // Checks the other, opened state too: the press must not land in a store the page was not
        // given.
        QVERIFY(!m_state->user()->isFavorite("movie:2001"));
        p->toggleWatched();
        QVERIFY(!m_state->user()->isWatched("movie:2001"));
        bool called = false;
        // The callback has to run before the call returns, since the flag is read right after it
        // without a wait.
        tvToggleFavorite(nullptr, *movie(2001), [&] { called = true; });
        QVERIFY(called);
    }

    void theFavouriteButton() {
        auto p = page(2001);
        QCOMPARE(p->favoriteText(), QString("Add to Favorites"));
        p->toggleFavorite();
        QVERIFY(m_state->user()->isFavorite("movie:2001"));
        QVERIFY(waitFor([&] { return p->favoriteText() == "Remove from Favorites"; }));
        p->toggleFavorite();
        QVERIFY(!m_state->user()->isFavorite("movie:2001"));
    }

    void theImdbLookup() {
        m_fixture->setVodInfo(2001, {{"info", {{"imdb_id", "tt0133093"}, {"o_name", "The Night (2024)"}}}});
        // No key: never a request.
        auto p = page(2001);
        // That a request does not come cannot be waited for, so this gives a wrong one time to
        // arrive.
        settle(100);
        QVERIFY(m_omdb->seen.isEmpty());
        QVERIFY(!p->imdb());
        // A key: by id, then by the source-language title.
        m_state->settings().setOmdbKey("k-123");
        // Only the title is known here, so the lookup by id finds nothing and must go on by title.
        // "The Night (2024)" has to be split into title and year to match this key.
        m_omdb->byTitle.insert("The Night|2024", R"({"Response":"True","imdbRating":"7.4","imdbVotes":"1,234"})");
        // A fresh page, because the first one started without a key.
        auto q = page(2001);
        QVERIFY(waitFor([&] { return q->imdb().has_value(); }));
        QCOMPARE(*q->imdb(), QString("7.4"));
        QVERIFY(q->meta().endsWith(" • IMDb 7.4"));
        QCOMPARE(m_omdb->titleAsked(), QString("The Night"));
        // The first request must be the one by id, with the id as its second query item. value()
        // gives an empty pair when there are fewer items, so the check fails instead of reading
        // past the end.
        QCOMPARE(m_omdb->seen[0].value(1), (QPair<QString, QString>("i", "tt0133093")));
    }

    void aFailedLookupLogsNoKey() {
        g_lines.clear();
        setLogSink(keepLine, nullptr);
        m_state->settings().setOmdbKey("secret-omdb-key-77");
        m_fixture->setVodInfo(2001, {{"info", {{"imdb_id", "tt0133093"}}}});
        auto p = page(2001);
        QVERIFY(waitFor([&] { return !m_omdb->seen.isEmpty(); }));
        // The request has been seen, but its failure is handled and logged a little later.
        settle(200);
        QVERIFY(!p->imdb());
        QVERIFY(!p->meta().contains("IMDb"));
        for (const QString &line : std::as_const(g_lines))
            QVERIFY2(!line.contains("secret-omdb-key-77"), qPrintable(line));
    }

    void anM3uShapedInfo() {
        m_state->settings().setOmdbKey("k-123");
        // No o_name and no imdb_id: the lookup has to use the plain name as its title.
        m_fixture->setVodInfo(2002, {{"info", {{"name", "Plain Name"}, {"movie_image", "http://127.0.0.1:9/m3u.png"}}}});
        auto p = page(2002);
        QCOMPARE(p->picture(), QString("http://127.0.0.1:9/m3u.png"));
        QCOMPARE(p->plot(), QString());
        QVERIFY(p->facts().isEmpty());
        QVERIFY(waitFor([&] { return !m_omdb->seen.isEmpty(); }));
        QCOMPARE(m_omdb->titleAsked(), QString("Plain Name"));
    }

    void theOwnRatingTexts() {
        UserStore *store = m_state->user();
        // The control is tested alone, without a page, directly on the profile's store.
        TvMyRating r(store, movie(2001));
        QVERIFY(r.shown());
        QCOMPARE(r.statusText(), QString("Not rated yet"));
        r.activate(5);
        QCOMPARE(r.current(), std::optional<int>(5));
        QCOMPARE(r.statusText(), QString("Your rating: 5 of 5"));
        // Focus on star 3 shows three stars and what OK would do.
        r.starFocus(3, true);
        // The stored rating is still 5; the focus only previews 3.
        QCOMPARE(r.shownValue(), 3);
        QCOMPARE(r.statusText(), QString("Rate 3 stars"));
        // The old star loses the focus before the new one gets it.
        r.starFocus(3, false);
        r.starFocus(5, true);
        QCOMPARE(r.statusText(), QString("Clear rating"));
        // OK on the current star clears it.
        r.activate(5);
        QVERIFY(!r.current());
        // The focus is still on star 5, so with the rating gone the text offers to rate again.
        QCOMPARE(r.statusText(), QString("Rate 5 stars"));
        r.starFocus(5, false);
        r.starFocus(1, true);
        QCOMPARE(r.statusText(), QString("Rate 1 star"));
        UiLanguage::instance()->setLocale(QLocale(QLocale::Turkish));
        // The same control answers in the new language, so its text follows the language without
        // being rebuilt.
        QCOMPARE(r.statusText(), QString("1 yıldız verin"));
        r.starFocus(1, false);
        r.activate(2);
        QCOMPARE(r.statusText(), QString("Puanınız: 5 üzerinden 2"));
    }

    // key() returns true when the control keeps the press, so the focus stays put, and false when
    // the press may move on. Its second argument tells a repeat of a held key.
    void theOwnRatingKeysAndClear() {
        TvMyRating r(m_state->user(), movie(2001));
        // No rating: right on star 5 stays, left on star 1 stays; other moves pass.
        r.starFocus(5, true);
        QVERIFY(r.key(Qt::Key_Right, false));
        QVERIFY(!r.key(Qt::Key_Left, false));
        QVERIFY(!r.key(Qt::Key_Up, false));
        r.starFocus(5, false);
        r.starFocus(1, true);
        QVERIFY(r.key(Qt::Key_Left, false));
        QVERIFY(!r.key(Qt::Key_Right, false));
        // A held OK: the first press rates, the repeats are dropped.
        QVERIFY(!r.key(Qt::Key_Return, false));
        QVERIFY(r.key(Qt::Key_Return, true));
        QVERIFY(r.key(Qt::Key_Space, true));
        // Only the confirm keys have their repeats dropped; a held arrow keeps moving the focus.
        QVERIFY(!r.key(Qt::Key_Right, true));
        r.starFocus(1, false);
        // Rated: right from star 5 goes on to Clear, and stays there.
        r.activate(3);
        r.starFocus(5, true);
        // The same press was kept above when nothing was rated, because there was no Clear to go
        // to.
        QVERIFY(!r.key(Qt::Key_Right, false));
        r.starFocus(5, false);
        r.clearFocus(true);
        QVERIFY(r.key(Qt::Key_Right, false));
        // OK on Clear: the focus goes to star 3, then the rating goes.
        QCOMPARE(r.activateClear(), 3);
        // The focus has left Clear before the control goes; the returned 3 is the star that takes
        // it, the rating just removed.
        QVERIFY(!r.clearFocused());
        QVERIFY(!r.current());
        r.starFocus(3, true);
        QCOMPARE(r.statusText(), QString("Rate 3 stars"));
    }

    // A rating is stored together with the IMDb id it was given for, and it counts only while the
    // movie's id matches.
    void anotherImdbIdReadsAsNotRated() {
        m_state->user()->setMyRating("movie:2001", 4, QString("tt1111111"));
        TvMyRating r(m_state->user(), movie(2001));
        // Tells the control which id the movie has now, as a page can once its info is in.
        r.setIdentity(QString("tt1111111"), std::nullopt);
        QCOMPARE(r.current(), std::optional<int>(4));
        r.setIdentity(QString("tt2222222"), std::nullopt);
        QVERIFY(!r.current());
        QCOMPARE(r.statusText(), QString("Not rated yet"));
        // Without a store the control draws nothing and rates nothing.
        TvMyRating none(nullptr, movie(2001));
        QVERIFY(!none.shown());
        // Must do nothing without a store, not even keep the value in the control.
        none.activate(2);
        QVERIFY(!none.current());
    }
};

QTEST_MAIN(TestTvMovie)
#include "tst_tv_movie.moc"
