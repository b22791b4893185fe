// The rating service against our stand-in of the maker's ratings service, the identity rules of
// a rating, the star bars' access, and the online (OMDb) ratings against a stand-in of OMDb.
#include "core/clock.h"
#include "core/http_client.h"
#include "data/stores/user_store.h"
#include "features/online_ratings.h"
#include "features/rating_service.h"
#include "features/sync_service.h"
#include "fixtures/hostile_server.h"
#include "fixtures/maker_fixture.h"
#include "platform/lifecycle.h"
#include "support/test_support.h"
#include "ui/cards/item_card.h"
#include "ui/cards/your_rating.h"
#include "ui/shell_catalog_fixture.h"

#include <QPointer>
#include <QtTest>

using namespace vexo;

namespace {

// Runs RatingService against a local server and fetchImdbRating against another, and checks both
// what is sent and what the stores hold afterwards. A Device joins one store, lifecycle and
// service under a profile, so two Devices with equal profiles act as two machines on one account.
// Attaching starts a first pass; later ones come from flush, pull or a changed rating, and their
// requests collect in maker.ratingRequests for the tests to count and read. Tests that need a
// failing or odd server set interceptRatings and answer themselves. Where waiting matters, a
// manual clock replaces the real one.
Profile xtream(const QString &user = QStringLiteral("alice"), const QString &password = QStringLiteral("pw")) {
    return Profile(QStringLiteral("p1"), QStringLiteral("Home"), QStringLiteral("http://provider.test:8080"), user, password,
                   ProfileKind::xtream);
}

// The awaited result is optional at two levels, so value_or is applied twice; an absence at either
// level gives an empty string.
QString accountOf(const Profile &p) { return test::await(SyncService::accountFor(p)).value_or(std::nullopt).value_or(QString()); }

// Members are destroyed in reverse order, so the service goes before the lifecycle and the store
// it was given pointers to. Keep those two declared ahead of it.
struct Device {
    Device(const test::DataDir &dir, const QString &name, const QString &base, const Profile &profile)
        : store(dir.file(QStringLiteral("user_") + name + QStringLiteral(".json"))), profile(profile) {
        // The address is set before init and attach, so the first request already goes to the
        // local server.
        service.apiBase = QUrl(base);
        service.init(&lifecycle);
    }
    // The detach runs while the store still exists, since members are destroyed after this body.
    ~Device() { service.detach(); }
    // Attaching starts a pass; wait until it is over.
    void attach() {
        service.attach(profile, &store);
        // On failure QVERIFY leaves with a plain return, so attach has to stay void.
        QVERIFY(test::waitFor([this] { return !service.busy(); }, vexo::test::kHangMs));
    }
    // True does not mean that the server took the ratings: the tests with a 422 and with a
    // malformed answer get true as well.
    bool flush() { return test::await(service.flush()); }
    UserStore store;
    AppLifecycle lifecycle;
    RatingService service;
    Profile profile;
};

// A stand-in of the OMDb API: answers from a table by the query, counts requests, can hold one.
struct OmdbFixture {
    OmdbFixture() {
        server.listen();
        // The handler captures this, so the fixture has to stay where it was built.
        server.setFallback([this](HttpExchange *e) {
            queries.append(e->request().queryItems);
            // The query is recorded before this check, so a held request counts too. Returning
            // without respond leaves the client waiting.
            if (hold) {
                held = e;
                return;
            }
            // A request with an id is looked up as i=tt0113277, one without as t=Heat. Whatever
            // the table lacks gets a not-found answer, which still has status 200.
            const QString id = e->request().queryValue(QStringLiteral("i"));
            const QString title = e->request().queryValue(QStringLiteral("t"));
            e->respond(200, answers.value(id.isEmpty() ? QStringLiteral("t=") + title : QStringLiteral("i=") + id,
                                          R"({"Response":"False","Error":"Movie not found!"})"),
                       "application/json");
        });
    }
    HttpServer server;
    QHash<QString, QByteArray> answers;
    // One list of pairs per request, in the order sent, because a test checks that apikey comes
    // first.
    QList<QList<QPair<QString, QString>>> queries;
    bool hold = false;
    // The QPointer turns null if the exchange is deleted, so a test can poll it without touching
    // freed memory.
    QPointer<HttpExchange> held;
};

}  // namespace

class TestRatingService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls init before each test and each data row. These two are shared globals, so no
    // test starts with a clock offset left by an earlier one.
    void init() {
        serverClockOffset = 0;
        serverClockMeasured = false;
    }

    // ---- the identity of a rating

    void imdbIds_data() {
        // Accepted text comes out as lower-case tt with at least seven digits, zeros filling in
        // from the left: 133093 gives tt0133093 and tt123 gives tt0000123.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("id");  // empty: none
        QTest::newRow("with tt") << QStringLiteral("tt0133093") << QStringLiteral("tt0133093");
        QTest::newRow("without tt") << QStringLiteral("133093") << QStringLiteral("tt0133093");
        QTest::newRow("upper case and blanks") << QStringLiteral("  TT0133093 ") << QStringLiteral("tt0133093");
        QTest::newRow("three digits padded") << QStringLiteral("tt123") << QStringLiteral("tt0000123");
        // A number of nothing but zeros counts as no id, with or without the tt.
        QTest::newRow("all zeros") << QStringLiteral("tt0000000") << QString();
        QTest::newRow("zero") << QStringLiteral("0") << QString();
        QTest::newRow("inside other words") << QStringLiteral("imdb: tt1234567 (film)") << QStringLiteral("tt1234567");
        // Too many bare digits give no id at all; they are not cut down to one that fits.
        QTest::newRow("eleven bare digits") << QStringLiteral("12345678901") << QString();
        QTest::newRow("no digits") << QStringLiteral("n/a") << QString();
    }
    void imdbIds() {
        QFETCH(QString, text);
        QFETCH(QString, id);
        QCOMPARE(RatingService::normalizeImdbId(text).value_or(QString()), id);
    }

    // imdb_id goes before imdbid when both are present. A JSON number is accepted too and padded
    // like text, so 133093 gives tt0133093.
    void imdbIdFromInfo() {
        QCOMPARE(RatingService::imdbIdFromInfo(Json::parse(R"({"imdb_id":"tt0133093","imdbid":"tt1"})")), QStringLiteral("tt0133093"));
        QCOMPARE(RatingService::imdbIdFromInfo(Json::parse(R"({"imdbid":133093})")), QStringLiteral("tt0133093"));
        QVERIFY(!RatingService::imdbIdFromInfo(Json::parse(R"({"name":"x"})")));
    }

    void cleanTitles_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("clean");
        // The dots turn into blanks, and the year, the release tags and the bracketed part go.
        QTest::newRow("release name") << QStringLiteral("The.Matrix.1999.1080p.WEB-DL [TR]") << QStringLiteral("The Matrix");
        QTest::newRow("language words") << QStringLiteral("Kurtlar Vadisi (2006) Türkçe Dublaj HD") << QStringLiteral("Kurtlar Vadisi");
        QTest::newRow("plain") << QStringLiteral("  Up  ") << QStringLiteral("Up");
        // A name made of tags alone cleans to an empty string and not back to the raw text.
        QTest::newRow("only tags") << QStringLiteral("4K HDR") << QString();
    }
    void cleanTitles() {
        QFETCH(QString, text);
        QFETCH(QString, clean);
        QCOMPARE(RatingService::cleanTitle(text), clean);
    }

    void rateItemSendsIdentityOnlyWhenAllowed() {
        test::DataDir dir;
        test::ShellCatalog c;
        UserStore store(dir.file(QStringLiteral("user_p1.json")));
        // The release name passed as the title is cleaned before it is stored, so n becomes Heat.
        RatingService::rateItem(store, *c.heat, 4, c.catalog.get(), QStringLiteral("tt0113277"), QStringLiteral("Heat.1995.720p"));
        const Json heat = store.data()["rate"]["movie:1"];
        QCOMPARE(heat["i"].get<std::string>(), std::string("tt0113277"));
        QCOMPARE(heat["n"].get<std::string>(), std::string("Heat"));
        // An adult movie, and one whose category the catalog does not list: stars only.
        RatingService::rateItem(store, *c.night, 5, c.catalog.get(), QStringLiteral("tt1"), QStringLiteral("Night"));
        // Two keys, the stars and the time, are what remains when no identity is stored; i or n
        // would raise the count.
        QCOMPARE(store.data()["rate"]["movie:3"].size(), size_t(2));
        auto stray = test::shellMovie(77, QStringLiteral("Stray"), QStringLiteral("99"));
        // Category 99 is not in the catalog, so nothing there says whether the movie is adult, and
        // it is handled as if it were.
        RatingService::rateItem(store, *stray, 3, c.catalog.get(), QStringLiteral("tt2"), std::nullopt);
        QCOMPARE(store.data()["rate"]["movie:77"].size(), size_t(2));
        // No categories at all: the identity goes, titled from the item.
        auto loose = test::shellMovie(78, QStringLiteral("Loose.2001.HD"), QString());
        loose->catIds.clear();
        // The title passed in is blank, so n comes from the item's own Loose.2001.HD, cleaned to
        // Loose. No id was given, so none is stored.
        RatingService::rateItem(store, *loose, 2, nullptr, std::nullopt, QStringLiteral("   "));
        QCOMPARE(store.data()["rate"]["movie:78"]["n"].get<std::string>(), std::string("Loose"));
        QVERIFY(!store.data()["rate"]["movie:78"].contains("i"));
    }

    // The scope follows the login and not the password: alice keeps hers with a new password,
    // while bob has another. It decides whether stored ratings survive a change of account.
    void scopes() {
        QCOMPARE(RatingService::ratingScopeOf(xtream()), RatingService::ratingScopeOf(xtream(QStringLiteral("alice"), QStringLiteral("new"))));
        QVERIFY(RatingService::ratingScopeOf(xtream()) != RatingService::ratingScopeOf(xtream(QStringLiteral("bob"))));
        QCOMPARE(RatingService::ratingScopeOf(xtream()).size(), 64);
        // A blank user name or an empty password leaves a profile that cannot sync.
        QVERIFY(!RatingService::ratingSyncable(xtream(QStringLiteral(" "))));
        QVERIFY(!RatingService::ratingSyncable(xtream(QStringLiteral("alice"), QString())));
        QVERIFY(RatingService::ratingSyncable(xtream()));
    }

    // ---- the exchange

    void twoDevicesShareRatingsAndWipes() {
        test::DataDir dir;
        test::MakerFixture maker;
        // Both devices have the same profile but separate stores, so a rating can get from one to
        // the other only through the server.
        Device a(dir, QStringLiteral("a"), maker.baseUrl(), xtream());
        Device b(dir, QStringLiteral("b"), maker.baseUrl(), xtream());
        a.attach();
        b.attach();
        QVERIFY(a.flush());
        a.store.setMyRating(QStringLiteral("movie:1"), 4, QStringLiteral("tt0113277"), QStringLiteral("Heat"), 1995);
        QVERIFY(a.flush());
        const Json sent = maker.ratingRequests.last()["items"];
        // The time is read from the store because it is set when the rating is made. The store's i
        // and n are sent under the names imdb and title.
        QCOMPARE(sent, Json::parse(R"([{"k":"movie:1","s":4,"t":)" + std::to_string(a.store.data()["rate"]["movie:1"]["t"].get<qint64>()) +
                                   R"(,"imdb":"tt0113277","title":"Heat","year":1995}])"));
        QVERIFY(a.store.ratePending().empty());
        QCOMPARE(maker.ratingRequests.last()["account"].get<std::string>(), accountOf(xtream()).toStdString());
        // b has rated nothing itself; this pass brings in what a sent.
        QVERIFY(b.flush());
        QCOMPARE(b.store.myRating(QStringLiteral("movie:1")), 4);
        a.store.clearAllMyRatings();
        QVERIFY(a.flush());
        // A wipe travels in a field of its own and is pending until the server accepts it. b loses
        // its copy of the rating in its next pass.
        QVERIFY(maker.ratingRequests.last().contains("wipe"));
        QVERIFY(!a.store.rateWipePending());
        QVERIFY(b.flush());
        QVERIFY(!b.store.myRating(QStringLiteral("movie:1")));
    }

    void longQueuesGoInRequestsOf200() {
        test::DataDir dir;
        test::MakerFixture maker;
        Device d(dir, QStringLiteral("a"), maker.baseUrl(), xtream());
        // The queue is filled before attach, so one pass has to send all of it. 1 + i % 5 keeps
        // the stars between 1 and 5.
        for (int i = 0; i < 450; ++i)
            d.store.setMyRating(QStringLiteral("movie:") + QString::number(i), 1 + i % 5);
        d.attach();
        QList<size_t> sizes;
        for (const Json &r : maker.ratingRequests)
            sizes << r["items"].size();
        QCOMPARE(sizes, (QList<size_t>{200, 200, 50}));
        // The batches add up to 450 and the server holds 450 different keys, so no rating was
        // skipped or sent twice.
        QCOMPARE(maker.ratingsOf(accountOf(xtream())).size(), size_t(450));
    }

    // A 422 is taken as final, and the queue is given up in two steps. The first request carries
    // the ratings and the wipe; once it is refused the ratings leave the queue and the wipe is
    // tried alone, and a second refusal drops the wipe as well.
    void rejectedBatchesAndWipesAreDropped() {
        test::DataDir dir;
        test::MakerFixture maker;
        Device d(dir, QStringLiteral("a"), maker.baseUrl(), xtream());
        d.attach();
        for (int i = 0; i < 3; ++i)
            d.store.setMyRating(QStringLiteral("movie:") + QString::number(i), 3);
        // The wipe takes the three movie ratings out of the queue, so the ten series ratings made
        // after it are the ones sent along.
        d.store.clearAllMyRatings();
        for (int i = 0; i < 10; ++i)
            d.store.setMyRating(QStringLiteral("series:") + QString::number(i), 2);
        // Forgets the request made by attach, so the indexes below count from the flush.
        maker.ratingRequests.clear();
        maker.interceptRatings = [](HttpExchange *e, const Json &) {
            e->respond(422);
            return true;
        };
        QVERIFY(d.flush());
        QCOMPARE(maker.ratingRequests.size(), 2);
        QCOMPARE(maker.ratingRequests.at(0)["items"].size(), size_t(10));
        QVERIFY(maker.ratingRequests.at(0).contains("wipe"));
        QCOMPARE(maker.ratingRequests.at(1)["items"].size(), size_t(0));  // the wipe alone
        QVERIFY(maker.ratingRequests.at(1).contains("wipe"));
        QVERIFY(d.store.ratePending().empty());
        QVERIFY(!d.store.rateWipePending());
        // Being dropped from the queue affects the sending alone, not what the user sees on this
        // device.
        QCOMPARE(d.store.myRating(QStringLiteral("series:1")), 2);  // the rating itself stays
    }

    // Unlike a 422, a 503 may pass, so the rating stays queued for a later try.
    void otherStatusesKeepTheQueue() {
        test::DataDir dir;
        test::MakerFixture maker;
        Device d(dir, QStringLiteral("a"), maker.baseUrl(), xtream());
        d.store.setMyRating(QStringLiteral("movie:1"), 3);
        maker.interceptRatings = [](HttpExchange *e, const Json &) {
            e->respond(503);
            return true;
        };
        d.attach();
        QCOMPARE(d.store.ratePending().size(), size_t(1));
        maker.interceptRatings = [](HttpExchange *e, const Json &) {
            // items is an object where a list is expected. The wipe inside it, with a time far in
            // the future, must not be obeyed either, as the last check shows.
            e->respond(200, R"({"items":{"k":"wipe:all","t":99999999999999}})", "application/json");
            return true;
        };
        QVERIFY(d.flush());
        QCOMPARE(d.store.ratePending().size(), size_t(1));  // a malformed answer acknowledges nothing
        QCOMPARE(d.store.myRating(QStringLiteral("movie:1")), 3);
    }

    // A reset makes the client queue its stored ratings again. This server answers every request
    // with one, so without the limit of once per pass the exchange would never end.
    void resetQueuesAgainOncePerPass() {
        test::DataDir dir;
        test::MakerFixture maker;
        Device d(dir, QStringLiteral("a"), maker.baseUrl(), xtream());
        d.store.setMyRating(QStringLiteral("movie:1"), 3);
        // This pass sends the rating, so the queue is empty when the flush below starts and its
        // first request has no items.
        d.attach();
        maker.ratingRequests.clear();
        maker.interceptRatings = [](HttpExchange *e, const Json &) {
            e->respond(200, R"({"reset":true,"cursor":0})", "application/json");
            return true;
        };
        QVERIFY(d.flush());
        QCOMPARE(maker.ratingRequests.size(), 2);
        QCOMPARE(maker.ratingRequests.at(0)["items"].size(), size_t(0));
        QCOMPARE(maker.ratingRequests.at(1)["items"].size(), size_t(1));  // queued again once
    }

    void anotherAccountQueuesOrResetsByScope_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("kept");
        QTest::newRow("new password, same login") << QStringLiteral("alice") << true;
        QTest::newRow("another login") << QStringLiteral("bob") << false;
    }
    // Both rows change the password. With alice the scope stays the same, so the rating is kept
    // and sent to the changed account; with bob the scope differs, so the rating leaves the store
    // and never reaches the new account.
    void anotherAccountQueuesOrResetsByScope() {
        QFETCH(QString, user);
        QFETCH(bool, kept);
        test::DataDir dir;
        test::MakerFixture maker;
        Device d(dir, QStringLiteral("a"), maker.baseUrl(), xtream());
        d.store.setMyRating(QStringLiteral("movie:1"), 3);
        d.attach();
        const Profile changed = xtream(user, QStringLiteral("new password"));
        // The service is attached directly because Device::attach would use the old profile. There
        // is no detach in between, so attach itself has to deal with the change.
        d.service.attach(changed, &d.store);
        QVERIFY(d.flush());
        QCOMPARE(d.store.rateAccount(), accountOf(changed));
        QCOMPARE(d.store.myRating(QStringLiteral("movie:1")).has_value(), kept);
        QCOMPARE(maker.ratingsOf(accountOf(changed)).contains("movie:1"), kept);
    }

    // A server that answers "more" without end cannot hold a pass; a later pass starts.
    void aServerThatNeverStopsSayingMoreEndsThePass() {
        test::DataDir dir;
        test::MakerFixture maker;
        qint64 answered = 0;
        maker.interceptRatings = [&](HttpExchange *e, const Json &) {
            ++answered;
            // The cursor rises with each answer, so the server seems to make progress and only the
            // client's own limit on rounds can end the pass.
            const Json reply = {{"cursor", answered}, {"more", true}, {"items", Json::array()}};
            e->respond(200, QByteArray::fromStdString(reply.dump()), "application/json");
            return true;
        };
        Device d(dir, QStringLiteral("a"), maker.baseUrl(), xtream());
        // Attached directly so that the many rounds can have a waiting limit of their own in place
        // of kHangMs.
        d.service.attach(d.profile, &d.store);
        QVERIFY(test::waitFor([&] { return !d.service.busy(); }, 60000));
        QCOMPARE(maker.ratingRequests.size(), RatingService::kMaxRounds);
        // The cursor is saved although the pass was cut short, so the rounds already done are not
        // repeated.
        QCOMPARE(d.store.rateCursor(), qint64(RatingService::kMaxRounds));

        QVERIFY(test::await(d.service.flush(), 60000));
        QCOMPARE(maker.ratingRequests.size(), 2 * RatingService::kMaxRounds);
        // This index is the first request of the second pass, which goes on from the saved cursor.
        QCOMPARE(maker.ratingRequests[RatingService::kMaxRounds]["since"], Json(RatingService::kMaxRounds));
    }

    // Brackets nested to the answer cap: the pass ends in bounded memory and the UI thread
    // keeps turning.
    void aDeeplyNestedAnswerEndsThePassInBoundedMemory() {
        test::DataDir dir;
        test::MakerFixture maker;
        maker.interceptRatings = [](HttpExchange *e, const Json &) {
            // Stopping 64 bytes short of 4 MiB leaves room for the opening text, so the answer is
            // not refused for its size alone.
            test::streamBrackets(e, "{\"items\":", 4 * 1024 * 1024 - 64);
            return true;
        };
        Device d(dir, QStringLiteral("a"), maker.baseUrl(), xtream());
        d.store.setMyRating(QStringLiteral("movie:1"), 4, std::nullopt, std::nullopt, std::nullopt);
        // The peak is reset after the set-up and just before the pass, so that memory used earlier
        // does not count as growth.
        test::resetPeakResident();
        const qint64 before = test::residentBytes();
        d.service.attach(d.profile, &d.store);
        // The wait can also end by running out of time, which is why busy is checked again
        // afterwards.
        const qint64 stall = test::longestStallUntil([&] { return !d.service.busy(); }, 60000);
        QVERIFY(!d.service.busy());
        // The unreadable answer is not asked for again within the same pass.
        QCOMPARE(maker.ratingRequests.size(), 1);
        QVERIFY(!d.store.ratePending().empty());  // nothing was taken as acknowledged
        const qint64 grown = test::peakResidentBytes() - before;
        QVERIFY2(grown < 64 * 1024 * 1024, qPrintable(QStringLiteral("peak grew by %1 bytes").arg(grown)));
        QVERIFY2(stall < test::kStallLimitMs, qPrintable(QStringLiteral("the UI thread stood still for %1 ms").arg(stall)));
    }

    void theHookAndPullsStartPasses() {
        // Declared first, so the timers of the Device run on this clock and the clock outlives
        // them.
        ManualClockScope clock;
        test::DataDir dir;
        test::MakerFixture maker;
        Device d(dir, QStringLiteral("a"), maker.baseUrl(), xtream());
        d.attach();
        QCOMPARE(maker.ratingRequests.size(), 1);
        d.store.setMyRating(QStringLiteral("movie:1"), 3);
        clock.clock.advance(2000);
        d.store.setMyRating(QStringLiteral("movie:1"), 4);
        // This is 4999 ms after the first rating but 2999 ms after the second. No request yet
        // means that the second rating restarted the wait of 3000 ms; one more millisecond starts
        // the pass.
        clock.clock.advance(2999);
        // Lets waiting events run, so a request started too early would arrive before the count is
        // checked.
        test::settle();
        QCOMPARE(maker.ratingRequests.size(), 1);
        clock.clock.advance(1);
        QVERIFY(test::waitFor([&] { return maker.ratingRequests.size() == 2; }));
        // A request that has arrived is not yet a finished pass. Until its answer is handled the
        // rating is still pending, and pull would have something to send.
        QVERIFY(test::waitFor([&] { return !d.service.busy(); }));
        // A page opening within a minute of the last pass, with nothing pending, asks nothing.
        QVERIFY(test::await(d.service.pull()));
        QCOMPARE(maker.ratingRequests.size(), 2);
        // Once the quiet time is over, pull asks the server even with nothing to send.
        clock.clock.advance(RatingService::kPullQuietMs);
        QVERIFY(test::await(d.service.pull()));
        QCOMPARE(maker.ratingRequests.size(), 3);
        // Detached: the hook is gone.
        d.service.detach();
        d.store.setMyRating(QStringLiteral("movie:2"), 1);
        // A full wait passes, so a hook that was still in place would have caused a fourth
        // request.
        clock.clock.advance(RatingService::kDebounceMs);
        test::settle();
        QCOMPARE(maker.ratingRequests.size(), 3);
    }

    // ---- the star bars

    void starBarsRateThroughTheService() {
        test::DataDir dir;
        test::MakerFixture maker;
        test::ShellCatalog c;
        Device d(dir, QStringLiteral("a"), maker.baseUrl(), xtream());
        // The function refers to c, so c has to outlive the service; d is declared after it and
        // goes first.
        d.service.catalogSource = [&] { return c.catalog; };
        d.attach();
        // The bar is never handed a service. It finds the attached one through RatingAccess, which
        // is why this has to be set before the bar is used.
        QVERIFY(RatingAccess::current());
        YourRatingModel bar;
        bar.setItem(QVariant::fromValue(CardItem{c.heat}));
        bar.setImdbId(QStringLiteral("tt0113277"));
        QVERIFY(bar.available());
        // Created after the bar is set up, so the signals counted come from the tap.
        QSignalSpy changed(&bar, &YourRatingModel::changed);
        bar.tap(4);
        QCOMPARE(d.store.myRating(QStringLiteral("movie:1")), 4);
        QCOMPARE(bar.current(), 4);
        QVERIFY(changed.count() >= 1);
        bar.tap(4);  // the rated star again clears
        QVERIFY(!d.store.myRating(QStringLiteral("movie:1")));
        // Detaching withdraws the access, and a bar that is still alive turns unavailable at once.
        d.service.detach();
        QVERIFY(!bar.available());
    }

    // ---- online ratings

    void onlineRatings_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("byId");
        QTest::addColumn<QByteArray>("byTitle");
        QTest::addColumn<QString>("rating");  // empty: none
        QTest::addColumn<QString>("votes");
        QTest::addColumn<int>("requests");
        const QByteArray found = R"({"imdbRating":"8.3","imdbVotes":"700,000"})";
        // Without a key no request goes out, although both lookups would have an answer.
        QTest::newRow("empty key") << QString() << QStringLiteral("tt0113277") << found << found << QString() << QString() << 0;
        QTest::newRow("by id") << QStringLiteral("k") << QStringLiteral("tt0113277") << found << QByteArray() << QStringLiteral("8.3")
                               << QStringLiteral("700,000") << 1;
        // The id is normalized before it is sent, so 113277 asks for tt0113277, the one the table
        // holds. A rating of N/A counts as none and leads to the title search.
        QTest::newRow("id without a rating, then the title")
            << QStringLiteral("k") << QStringLiteral("113277") << QByteArray(R"({"imdbRating":"N/A"})")
            << QByteArray(R"({"imdbRating":"7.1"})") << QStringLiteral("7.1") << QString() << 2;
        QTest::newRow("votes N/A") << QStringLiteral("k") << QStringLiteral("tt0113277")
                                   << QByteArray(R"({"imdbRating":"6.0","imdbVotes":"N/A"})") << QByteArray() << QStringLiteral("6.0")
                                   << QString() << 1;
        // 0 is not a valid id, so the lookup by id is skipped and the one request is by title.
        QTest::newRow("no id: the title only") << QStringLiteral("k") << QStringLiteral("0") << found << found << QStringLiteral("8.3")
                                               << QStringLiteral("700,000") << 1;
        // A broken answer ends the lookup, unlike a readable one without a rating: the title would
        // have given 8.3 but is not asked for.
        QTest::newRow("not JSON: none, no title search") << QStringLiteral("k") << QStringLiteral("tt0113277") << QByteArray("oops")
                                                         << found << QString() << QString() << 1;
        QTest::newRow("nothing found") << QStringLiteral("k") << QString() << QByteArray() << QByteArray() << QString() << QString() << 1;
    }
    void onlineRatings() {
        QFETCH(QString, key);
        QFETCH(QString, id);
        QFETCH(QByteArray, byId);
        QFETCH(QByteArray, byTitle);
        QFETCH(QString, rating);
        QFETCH(QString, votes);
        QFETCH(int, requests);
        OmdbFixture omdb;
        if (!byId.isEmpty())
            omdb.answers.insert(QStringLiteral("i=tt0113277"), byId);
        if (!byTitle.isEmpty())
            omdb.answers.insert(QStringLiteral("t=Heat"), byTitle);
        HttpClient http(HttpClient::Options{});
        const auto result = test::await(fetchImdbRating(&http, QUrl(omdb.server.baseUrl()), key,
                                                        id.isEmpty() ? std::nullopt : std::optional<QString>(id),
                                                        QStringLiteral("Heat"), 1995));
        // The outer optional has to be there even when nothing is found; the inner one says
        // whether there is a rating.
        QVERIFY(result.has_value());
        QCOMPARE(result->has_value() ? (*result)->rating : QString(), rating);
        QCOMPARE(result->has_value() ? (*result)->votes.value_or(QString()) : QString(), votes);
        QCOMPARE(omdb.queries.size(), requests);
        if (requests > 0)
            QCOMPARE(omdb.queries.first().first(), (QPair<QString, QString>(QStringLiteral("apikey"), key)));
        // The year is checked on title searches: the second of two requests, or the single one of
        // the row whose id is 0.
        if (omdb.queries.size() == 2 || (requests == 1 && id == QLatin1String("0")))
            QVERIFY(omdb.queries.last().contains(QPair<QString, QString>(QStringLiteral("y"), QStringLiteral("1995"))));
    }

    void aTimedOutLookupEndsWithNone() {
        ManualClockScope clock;
        OmdbFixture omdb;
        omdb.hold = true;
        HttpClient http(HttpClient::Options{});
        auto task = fetchImdbRating(&http, QUrl(omdb.server.baseUrl()), QStringLiteral("k"), QStringLiteral("tt0113277"),
                                    QStringLiteral("Heat"), std::nullopt);
        // The clock may move only once the server holds the request; moved earlier, it could run
        // ahead before the request's time limit has started.
        QVERIFY(test::waitFor([&] { return bool(omdb.held); }));
        clock.clock.advance(kOmdbRequestLimitMs);
        const auto result = test::await(std::move(task));
        QVERIFY(result.has_value());
        QVERIFY(!result->has_value());
        // A timeout ends the whole lookup, so no title search follows.
        QCOMPARE(omdb.queries.size(), 1);
    }
};

// The star bar is tested through its model without a window, so an application without a display
// is enough here too.
QTEST_GUILESS_MAIN(TestRatingService)
#include "tst_rating_service.moc"
