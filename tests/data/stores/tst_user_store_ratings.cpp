// Own star ratings in the user store: setting, clearing, the queue and the merge of the service's answers.
#include "core/clock.h"
#include "data/stores/user_store.h"
#include "support/test_support.h"

#include <QFile>
#include <QtTest>

using namespace vexo;

namespace {

// Tests that leave the clock alone get this value, in milliseconds, as the stamp of their changes;
// starsOutsideTheRangeClear repeats it literally in its expected records.
constexpr qint64 kStart = 1767225600000;

Json J(const char *text) { return Json::parse(text); }

// A file that cannot be opened reads as empty, so a missing file and an empty one look the same to
// a comparison.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Members are built in this order and destroyed in reverse: the store takes its path from dir, so
// dir has to come first, and the clock is set before the store exists.
struct Fixture {
    test::DataDir dir;
    ManualClockScope clock{kStart};
    UserStore store{dir.file(QStringLiteral("user_p1.json"))};
    int hooks = 0;
    // The hook keeps a pointer to this fixture, so a Fixture must not be copied or moved once it
    // is built.
    Fixture() { store.onRatingChange = [this] { ++hooks; }; }
    // Both levels are checked with contains first, because operator[] on a const object with a
    // missing key is undefined in nlohmann's library. What is missing reads as null.
    Json at(const char *top, const std::string &key) const {
        const Json &d = store.data();
        return d.contains(top) && d[top].contains(key) ? d[top][key] : Json();
    }
    Json top(const char *key) const { return store.data().contains(key) ? store.data()[key] : Json(); }
};

// One item in the form the merge reads: k is the key, s the stars or null for a cleared rating, t
// the stamp.
Json rating(const std::string &k, Json s, qint64 t) {
    Json i = Json::object();
    i["k"] = k;
    i["s"] = std::move(s);
    i["t"] = t;
    return i;
}

// Pushing the items one by one makes a list of one an array too; brace-initialising a Json from a
// single Json may give a plain copy instead, depending on the compiler.
Json list(std::initializer_list<Json> l) {
    Json out = Json::array();
    for (const Json &i : l)
        out.push_back(i);
    return out;
}

}  // namespace

class TestUserStoreRatings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Both variables are global and outlive a test, so an offset left behind would shift the
    // stamps of the next one. QtTest runs init before each test function and each data row.
    void init() {
        serverClockOffset = 0;
        serverClockMeasured = false;
    }

    void setChangeAndClear() {
        Fixture f;
        f.clock.clock.setNow(1000);
        f.store.setMyRating(QStringLiteral("movie:1"), 4, QStringLiteral("tt0133093"), QStringLiteral("The Matrix"), 1999);
        QCOMPARE(f.store.myRating(QStringLiteral("movie:1")), 4);
        QCOMPARE(f.at("rate", "movie:1"), J(R"({"s":4,"t":1000,"i":"tt0133093","n":"The Matrix","y":1999})"));
        QCOMPARE(f.at("rateQ", "movie:1"), J(R"({"s":4,"t":1000,"i":"tt0133093","n":"The Matrix","y":1999})"));
        QCOMPARE(f.store.ratingsRevision(), 1);
        QCOMPARE(f.hooks, 1);

        // A change in the same millisecond still stamps above the last one.
        f.store.setMyRating(QStringLiteral("movie:1"), 2);
        QCOMPARE(f.at("rate", "movie:1"), J(R"({"s":2,"t":1001})"));
        f.store.setMyRating(QStringLiteral("movie:1"), std::nullopt);
        // A cleared rating keeps a record with just its stamp, while the queue entry spells the
        // clearing out as a null s.
        QCOMPARE(f.at("rate", "movie:1"), J(R"({"t":1002})"));
        QCOMPARE(f.at("rateQ", "movie:1"), J(R"({"s":null,"t":1002})"));
        QVERIFY(!f.store.myRating(QStringLiteral("movie:1")));
        QCOMPARE(f.store.ratingsRevision(), 3);
        QCOMPARE(f.hooks, 3);
    }

    void starsOutsideTheRangeClear_data() {
        QTest::addColumn<int>("stars");
        QTest::newRow("six") << 6;
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -1;
    }
    void starsOutsideTheRangeClear() {
        QFETCH(int, stars);
        Fixture f;
        // The id, title and year are passed here too, yet neither record holds them: stars out of
        // range are treated as a clearing, and a clearing stores no details.
        f.store.setMyRating(QStringLiteral("series:2"), stars, QStringLiteral("tt1"), QStringLiteral("x"), 2000);
        QCOMPARE(f.at("rate", "series:2"), J(R"({"t":1767225600000})"));
        QCOMPARE(f.at("rateQ", "series:2"), J(R"({"s":null,"t":1767225600000})"));
        QVERIFY(!f.store.myRating(QStringLiteral("series:2")));
    }

    void longIdsAndTitlesAreCut() {
        Fixture f;
        f.store.setMyRating(QStringLiteral("movie:1"), 5, QStringLiteral("tt12345678901234567890"), QString(200, QLatin1Char('a')));
        // The id given has 22 characters and is cut to 16: "tt" and the first 14 digits.
        QCOMPARE(f.at("rate", "movie:1")["i"].get<std::string>(), std::string("tt12345678901234"));
        // The title is plain ASCII, so its size in bytes equals its number of characters, here 120
        // of the 200 given.
        QCOMPARE(f.at("rate", "movie:1")["n"].get<std::string>().size(), size_t(120));
    }

    void ratingOfAnotherImdbIdReadsAsNone_data() {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<int>("expected");  // 0: none
        QTest::newRow("same id") << QStringLiteral("tt0133093") << 3;
        QTest::newRow("another id") << QStringLiteral("tt0000001") << 0;
        QTest::newRow("no id asked") << QString() << 3;
    }
    void ratingOfAnotherImdbIdReadsAsNone() {
        QFETCH(QString, asked);
        QFETCH(int, expected);
        Fixture f;
        f.store.setMyRating(QStringLiteral("movie:1"), 3, QStringLiteral("tt0133093"));
        // An empty string in the data row stands for not asking about an id at all, in which case
        // the stored rating is returned whatever its id.
        const auto id = asked.isEmpty() ? std::nullopt : std::optional<QString>(asked);
        QCOMPARE(f.store.myRating(QStringLiteral("movie:1"), id).value_or(0), expected);
    }

    void ratingAfterAWipeStampsAboveIt() {
        Fixture f;
        f.clock.clock.setNow(5000);
        f.store.setMyRating(QStringLiteral("movie:1"), 3);
        f.store.setMyRating(QStringLiteral("movie:1"), 4);  // stamp 5001
        f.store.clearAllMyRatings();
        // The wipe is stamped above the newest rating it removes: the clock still says 5000, the
        // last rating has 5001, so the wipe gets 5002.
        QCOMPARE(f.top("rateWipe").get<qint64>(), 5002);
        QVERIFY(f.store.data()["rate"].empty());
        // The wipe also empties the queue of single ratings; its one stamp in rateWipe is what
        // remains to be sent.
        QVERIFY(f.store.data()["rateQ"].empty());
        QCOMPARE(f.hooks, 3);
        f.clock.clock.setNow(100);  // the device clock went back
        f.store.setMyRating(QStringLiteral("movie:1"), 5);
        // With the old records gone, the wipe's stamp is what holds the new one up: 5002 + 1, not
        // the clock's 100. Stamped 100, the rating would count as older than the wipe.
        QCOMPARE(f.at("rate", "movie:1")["t"].get<qint64>(), 5003);
    }

    void pendingAndAcknowledge() {
        Fixture f;
        f.clock.clock.setNow(1000);
        f.store.setMyRating(QStringLiteral("movie:1"), 4, QStringLiteral("tt0133093"), QStringLiteral("M"), 1999);
        f.store.setMyRating(QStringLiteral("series:2"), 2);
        // The pending list uses the service's names: i, n and y of the queue entry become imdb,
        // title and year, and members without a value are left out.
        const Json sent = f.store.ratePending();
        QCOMPARE(sent, J(R"([{"k":"movie:1","s":4,"t":1000,"imdb":"tt0133093","title":"M","year":1999},
                             {"k":"series:2","s":2,"t":1000}])"));
        f.clock.clock.setNow(2000);
        f.store.setMyRating(QStringLiteral("series:2"), 3);  // changed while the batch was out
        f.store.clearAllMyRatings();
        // The series is now queued with a stamp above the wipe's, which itself lies above 2000,
        // while the batch in sent still carries 1000 for it.
        f.store.setMyRating(QStringLiteral("series:2"), 3);
        const qint64 wipe = *f.store.rateWipePending();
        // Neither part matches what is waiting: the batch has an older stamp for series:2 and the
        // wipe's stamp is one too low, so both stay to be sent.
        f.store.rateAcknowledge(sent, wipe - 1);
        QCOMPARE(f.store.ratePending().size(), size_t(1));
        QVERIFY(f.store.rateWipePending());  // another wipe stamp was acknowledged
        f.store.rateAcknowledge(Json::array(), wipe);
        QVERIFY(!f.store.rateWipePending());
    }

    void queueAllSkipsClearedAndNewerQueued() {
        Fixture f;
        f.clock.clock.setNow(1000);
        f.store.setMyRating(QStringLiteral("movie:1"), 4);
        f.store.setMyRating(QStringLiteral("movie:2"), 5);
        f.store.setMyRating(QStringLiteral("movie:3"), 1);
        f.store.setMyRating(QStringLiteral("movie:3"), std::nullopt);
        // This empties the queue, so whatever rateQueueAll adds later comes from the stored
        // records.
        f.store.rateAcknowledge(f.store.ratePending(), std::nullopt);
        // Rated again in the same millisecond, movie:2 gets stamp 1001 and is the one entry queued
        // when rateQueueAll runs.
        f.store.setMyRating(QStringLiteral("movie:2"), 2);
        const int revision = f.store.ratingsRevision();
        f.store.rateQueueAll();
        // Queueing again changes no rating, so views that watch the revision have nothing to
        // reload.
        QCOMPARE(f.store.ratingsRevision(), revision);
        // movie:2 keeps its place and its entry, movie:1 is added behind it with its old stamp
        // 1000, and movie:3 is left out because its record is a clearing.
        QCOMPARE(f.store.ratePending(), J(R"([{"k":"movie:2","s":2,"t":1001},{"k":"movie:1","s":4,"t":1000}])"));
    }

    void resetAndState() {
        Fixture f;
        f.store.setMyRating(QStringLiteral("movie:1"), 4);
        f.store.clearAllMyRatings();
        UserStore::RateState s;
        s.cursor = 9;
        s.account = QStringLiteral("acc");
        s.scope = QStringLiteral("scope");
        f.store.setRateState(s);
        QCOMPARE(f.store.rateCursor(), 9);
        QCOMPARE(f.store.rateAccount(), QStringLiteral("acc"));
        QCOMPARE(f.store.rateScope(), QStringLiteral("scope"));
        // A wipe that came from the service is remembered under rateWipeT, apart from rateWipe,
        // which holds our own wipe until it is acknowledged.
        f.store.applyRemoteRatings(list({rating("wipe:all", nullptr, 5)}));
        QCOMPARE(f.top("rateWipeT").get<qint64>(), 5);
        UserStore::RateState other;
        other.account = QStringLiteral("acc2");
        f.store.setRateState(other);
        // The remembered wipe belonged to the account "acc"; switching to "acc2" drops it, so it
        // cannot hold back the new account's ratings.
        QVERIFY(f.top("rateWipeT").is_null());
        f.store.resetRatings();
        // The reset removes these keys altogether instead of leaving empty objects, and the
        // account set before it stays.
        for (const char *k : {"rate", "rateQ", "rateWipe", "rateWipeT", "rateCursor"})
            QVERIFY2(!f.store.data().contains(k), k);
        QCOMPARE(f.store.rateAccount(), QStringLiteral("acc2"));
    }

    // ---- the merge of the service's items

    void remoteWipe() {
        Fixture f;
        f.clock.clock.setNow(1000);
        f.store.setMyRating(QStringLiteral("movie:1"), 4);
        f.clock.clock.setNow(1001);
        f.store.setMyRating(QStringLiteral("movie:2"), 5);
        const int revision = f.store.ratingsRevision();
        // The wipe takes ratings up to and including its own stamp: movie:1 at 1000 goes, movie:2
        // at 1001 stays. Their queue entries share their fate.
        QVERIFY(f.store.applyRemoteRatings(list({rating("wipe:all", nullptr, 1000)})));
        QVERIFY(!f.store.myRating(QStringLiteral("movie:1")));
        QCOMPARE(f.store.myRating(QStringLiteral("movie:2")), 5);
        QVERIFY(f.at("rateQ", "movie:1").is_null());
        QVERIFY(f.at("rateQ", "movie:2").is_object());
        QCOMPARE(f.store.ratingsRevision(), revision + 1);
    }

    void remoteRatings_data() {
        QTest::addColumn<QByteArray>("local");  // the file before
        QTest::addColumn<QByteArray>("remote");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<QByteArray>("entry");  // "rate" of movie:1 afterwards
        QTest::newRow("new rating")
            << QByteArray(R"({})") << QByteArray(R"([{"k":"movie:1","s":3,"t":10}])") << true << QByteArray(R"({"s":3,"t":10})");
        // The pending wipe of 500 covers a remote rating stamped 500 as well; it would take 501 to
        // get past it.
        QTest::newRow("at a pending wipe's stamp: ignored")
            << QByteArray(R"({"rateWipe":500})") << QByteArray(R"([{"k":"movie:1","s":3,"t":500}])") << false << QByteArray("null");
        // On equal stamps a change of ours that still waits in the queue wins, so 2 stars stay
        // against the remote 5.
        QTest::newRow("our queued change is as new")
            << QByteArray(R"({"rate":{"movie:1":{"s":2,"t":20}},"rateQ":{"movie:1":{"s":2,"t":20}}})")
            << QByteArray(R"([{"k":"movie:1","s":5,"t":20}])") << false << QByteArray(R"({"s":2,"t":20})");
        // At 21 against 20 the remote stars win and our queued change is dropped. The id, title
        // and year we hold are kept; the remote "tt9" and "B" do not replace them.
        QTest::newRow("newer than ours: replaces it and its queue entry")
            << QByteArray(R"({"rate":{"movie:1":{"s":2,"t":20,"i":"tt1","n":"A","y":1}},"rateQ":{"movie:1":{"s":2,"t":20}}})")
            << QByteArray(R"([{"k":"movie:1","s":5,"t":21,"imdb":"tt9","title":"B"}])") << true
            << QByteArray(R"({"i":"tt1","n":"A","y":1,"s":5,"t":21})");
        QTest::newRow("identical: nothing")
            << QByteArray(R"({"rate":{"movie:1":{"s":4,"t":30}}})") << QByteArray(R"([{"k":"movie:1","s":4,"t":30}])") << false
            << QByteArray(R"({"s":4,"t":30})");
        // The record takes stamp 31, so later comparisons use it, but the merge reports false
        // because the stars shown stay the same.
        QTest::newRow("same stars, newer stamp: rewritten, not visible")
            << QByteArray(R"({"rate":{"movie:1":{"s":4,"t":30}}})") << QByteArray(R"([{"k":"movie:1","s":4,"t":31}])") << false
            << QByteArray(R"({"s":4,"t":31})");
        QTest::newRow("cleared elsewhere")
            << QByteArray(R"({"rate":{"movie:1":{"s":4,"t":30}}})") << QByteArray(R"([{"k":"movie:1","s":null,"t":31}])") << true
            << QByteArray(R"({"t":31})");
        // Nine stars are not refused: the item is merged as a clearing, and its newer stamp
        // removes our rating.
        QTest::newRow("invalid stars read as cleared")
            << QByteArray(R"({"rate":{"movie:1":{"s":4,"t":30}}})") << QByteArray(R"([{"k":"movie:1","s":9,"t":31}])") << true
            << QByteArray(R"({"t":31})");
        // One item has a key of another family, one a NUL character in its key, and one is a bare
        // number. None of them stops the merge or leaves a record.
        QTest::newRow("other kinds of keys are skipped")
            << QByteArray(R"({})") << QByteArray(R"([{"k":"live:1","s":3,"t":10},{"k":"movie:\u0000","s":3,"t":10},5])") << false
            << QByteArray("null");
    }
    void remoteRatings() {
        QFETCH(QByteArray, local);
        QFETCH(QByteArray, remote);
        QFETCH(bool, visible);
        QFETCH(QByteArray, entry);
        Fixture f;
        // The row's content is written to the store's own path and closed before load, so the
        // merge starts from exactly that file.
        QFile file(f.store.path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(local);
        file.close();
        QVERIFY(test::await(f.store.load()));
        const int revision = f.store.ratingsRevision();
        QCOMPARE(f.store.applyRemoteRatings(Json::parse(remote.toStdString())), visible);
        QCOMPARE(f.store.ratingsRevision(), revision + (visible ? 1 : 0));
        // A missing record reads as null through at, which is what the rows with "null" as their
        // entry compare against.
        QCOMPARE(f.at("rate", "movie:1"), Json::parse(entry.toStdString()));
        // The row is found by its name, so renaming it in the data function without changing it
        // here would silently skip this check.
        if (QTest::currentDataTag() == QByteArray("newer than ours: replaces it and its queue entry"))
            QVERIFY(f.at("rateQ", "movie:1").is_null());
    }

    void hostileRatingsLeaveTheFileAsItWas() {
        Fixture f;
        f.store.setMyRating(QStringLiteral("movie:1"), 4);
        QVERIFY(test::await(f.store.flush()));
        const QByteArray before = readAll(f.store.path());
        // Each item breaks one thing: a stamp given as text, a path before the key, a wipe with a
        // text stamp, a key that is an array, no key, and an item that is a bare string.
        const Json hostile = J(R"([{"k":"movie:1","s":1,"t":"99999999999999"},{"k":"../movie:1","s":1,"t":1},
                                   {"k":"wipe:all","t":"x"},{"k":["movie:1"],"s":1},{"s":1,"t":5}, "movie:1"])");
        QVERIFY(!f.store.applyRemoteRatings(hostile));
        // Taken as an item this would wipe the rating, as its stamp is far above the clock's;
        // being an object and not an array, it is refused whole.
        QVERIFY(!f.store.applyRemoteRatings(J(R"({"k":"wipe:all","t":99999999999999})")));  // not a list
        // The second flush writes out anything the merge may have changed. Without it the files
        // could match just because nothing had been saved yet.
        QVERIFY(test::await(f.store.flush()));
        QCOMPARE(readAll(f.store.path()), before);
        QCOMPARE(f.store.myRating(QStringLiteral("movie:1")), 4);
    }
};

// This main creates a QCoreApplication, so the tests run without a display. The .moc include after
// it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestUserStoreRatings)
#include "tst_user_store_ratings.moc"
