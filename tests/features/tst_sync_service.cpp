// The sync service against our loopback stand-in of the maker's sync service.
#include "core/clock.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "features/sync_service.h"
#include "fixtures/hostile_server.h"
#include "fixtures/maker_fixture.h"
#include "platform/lifecycle.h"
#include "support/test_support.h"

#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QtTest>

using namespace vexo;

namespace {

// The defaults give two profiles with the same address the same login, so a test can change one
// argument and see what that alone does to the account.
Profile xtream(const QString &url, const QString &user = QStringLiteral("alice"), const QString &password = QStringLiteral("pw")) {
    return Profile(QStringLiteral("p1"), QStringLiteral("Home"), url, user, password, ProfileKind::xtream);
}

// Carries no user or password of its own, so a login can come just from the query part of the
// link. A link without one stands for a profile that has no account.
Profile m3u(const QString &url) {
    return Profile(QStringLiteral("p2"), QStringLiteral("List"), url, QString(), QString(), ProfileKind::m3u);
}

// Unwraps two layers: whether the wait gave a result, and whether the profile has an account. Both
// misses come out as an empty string, so two failed lookups would compare equal; accountCodes()
// therefore checks the length and form of its reference code first.
QString code(const Profile &p) { return test::await(SyncService::accountFor(p)).value_or(std::nullopt).value_or(QString()); }

// A file that cannot be opened reads as empty, the same as a file with no content.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One device: its settings, its user store and its own sync service, pointed at the stand-in.
struct Device {
    // The name goes into both file names, so devices "a" and "b" can share one data folder without
    // touching each other's state. What they share is the server at `base` and, given the same
    // profile, the account.
    Device(const test::DataDir &dir, const QString &name, const QString &base, const Profile &profile)
        : settings(dir.file(name + QStringLiteral("_settings.json"))),
          store(dir.file(QStringLiteral("user_") + name + QStringLiteral(".json"))),
          lifecycle(QWindow::Windowed, Qt::ApplicationActive) {
        // The address is set before init() and no profile is handed over yet, so a test can fill
        // the store first and choose with attach() when the first pass runs.
        service.apiBase = QUrl(base);
        service.init(&settings, true, &lifecycle);
        this->profile = profile;
    }
    // Runs before the members are destroyed, so the service lets go of the store and stops its
    // timers while everything it points to still exists.
    ~Device() { service.detach(); }
    // Attaching starts a pass; by default wait until it is over.
    void attach(bool settle = true) {
        service.attach(profile, &store);
        // A failed QVERIFY returns from this helper, not from the calling test: the failure is
        // recorded, but the test's next lines still run.
        if (settle)
            QVERIFY(idle());
    }
    // Also true when no pass was started, so it does not prove that one ran. Tests that need that
    // look at maker.syncRequests or the store as well.
    bool idle() { return test::waitFor([this] { return !service.busy(); }, 20000); }
    // True means the pass came to an end, not that the exchange worked:
    // failedExchangesChangeNothing() gets true after a 500 answer too.
    bool sync() { return test::await(service.syncNow()); }
    // The declaration order matters. The service holds pointers to the settings, the store and the
    // lifecycle; declared after them, it is destroyed before them.
    SettingsStore settings;
    UserStore store;
    AppLifecycle lifecycle;
    SyncService service;
    Profile profile;
};

// Devices built with this profile land in the same account. The port is not the default one for
// http, so it counts as part of the host.
const Profile kHome = xtream(QStringLiteral("http://provider.test:8080"));

}  // namespace

// Most tests let MakerFixture answer as a working server and read what was sent from its
// syncRequests. To forge or hold an answer they set interceptSync: returning true means the test
// takes the exchange over, returning false leaves it to the fixture.
class TestSyncService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. The clock values are
    // globals, so an offset measured in one test would otherwise reach the next and upset checks
    // such as !serverClockMeasured.
    void init() {
        serverClockOffset = 0;
        serverClockMeasured = false;
    }

    void hostKeys_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::newRow("host only") << QStringLiteral("http://Example.COM/path") << QStringLiteral("example.com");
        QTest::newRow("default http port") << QStringLiteral("http://example.com:80/") << QStringLiteral("example.com");
        QTest::newRow("default https port") << QStringLiteral("https://example.com:443") << QStringLiteral("example.com");
        // A port is dropped only when it is the default of its own scheme: 80 goes with http but
        // stays with https.
        QTest::newRow("port 80 on https counts") << QStringLiteral("https://example.com:80") << QStringLiteral("example.com:80");
        QTest::newRow("other port") << QStringLiteral("http://example.com:8080") << QStringLiteral("example.com:8080");
        // Text with no host in it is not refused; the key is then the text itself in lower case.
        QTest::newRow("no address") << QStringLiteral("Not A URL") << QStringLiteral("not a url");
    }
    void hostKeys() {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QCOMPARE(SyncService::hostKey(text), key);
    }

    void accountCodes() {
        const QString plain = code(xtream(QStringLiteral("http://provider.test")));
        QCOMPARE(plain.size(), 64);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(plain).hasMatch());
        // Letter case, the default port and a trailing slash do not change the account, so the
        // same provider typed in two ways still meets itself.
        QCOMPARE(code(xtream(QStringLiteral("HTTP://PROVIDER.TEST:80/"))), plain);
        // Spaces around the user name are trimmed. The password is taken as it is: "pw " further
        // down gives a different account from "pw".
        QCOMPARE(code(xtream(QStringLiteral("http://provider.test"), QStringLiteral("  alice "))), plain);
        QVERIFY(code(xtream(QStringLiteral("http://provider.test:8080"))) != plain);
        QVERIFY(code(xtream(QStringLiteral("http://provider.test"), QStringLiteral("alice"), QStringLiteral("pw "))) != plain);
        QVERIFY(code(xtream(QStringLiteral("http://provider.test"), QStringLiteral("bob"))) != plain);
        // A playlist link carrying the same Xtream login shares the account.
        QCOMPARE(code(m3u(QStringLiteral("http://provider.test/get.php?username=alice&password=pw&type=m3u_plus"))), plain);
        const Profile publicList = m3u(QStringLiteral("http://lists.test/public/tr.m3u"));
        QVERIFY(!SyncService::hasAccount(publicList));
        // value() opens the outer layer, so the lookup must have finished; the inner one must be
        // empty. "No account" is thus a proper answer and not a timeout.
        QVERIFY(!test::await(SyncService::accountFor(publicList)).value());
    }

    // The quit path can run a pass after the app state (and its settings) went: it reads nothing.
    void aPassAfterTheSettingsWentDoesNothing() {
        test::DataDir dir;
        test::MakerFixture maker;
        // The lifecycle and the service sit outside the inner block, so the settings are destroyed
        // first while the service still holds on to them.
        AppLifecycle lifecycle(QWindow::Windowed, Qt::ApplicationActive);
        SyncService service;
        service.apiBase = QUrl(maker.baseUrl());
        {
            SettingsStore settings(dir.file(QStringLiteral("gone_settings.json")));
            service.init(&settings, true, &lifecycle);
            QVERIFY(service.initialized());
        }
        QVERIFY(!service.initialized());
        QVERIFY(!service.enabled());
        // The call still has to finish: a caller on the quit path that waits for it must not hang.
        QVERIFY(test::await(service.syncNow()));
        QVERIFY(maker.syncRequests.isEmpty());
    }

    void publicListSendsNothing() {
        test::DataDir dir;
        test::MakerFixture maker;
        Device d(dir, QStringLiteral("a"), maker.baseUrl(), m3u(QStringLiteral("http://lists.test/public/tr.m3u")));
        d.attach();
        // Gives the store something to send, so the empty request list comes from the missing
        // account and not from an empty queue.
        d.store.saveProgress(QStringLiteral("movie:1"), 60000, 3600000);
        QVERIFY(d.sync());
        QVERIFY(maker.syncRequests.isEmpty());
        QVERIFY(!d.store.syncedAt());
    }

    void noAddressSendsNothing() {
        test::DataDir dir;
        // kHome does have an account, so the missing server address is the one thing that stops
        // the pass. The store is then not tied to the account either.
        Device d(dir, QStringLiteral("a"), QString(), kHome);
        d.attach();
        QVERIFY(!d.store.syncedAt());
        QVERIFY(!d.store.syncAccount());
    }

    void twoDevicesMeetThroughTheService() {
        test::DataDir dir;
        test::MakerFixture maker;
        Device a(dir, QStringLiteral("a"), maker.baseUrl(), kHome);
        Device b(dir, QStringLiteral("b"), maker.baseUrl(), kHome);
        // These changes are made before attach(), so the store has to queue them while no account
        // is attached.
        a.store.saveProgress(QStringLiteral("movie:1"), 120000, 3600000);
        a.store.toggleFavorite(QStringLiteral("movie:1"));
        const QString kids = a.store.createFolder(QStringLiteral("Kids"));
        a.store.addToFolder(kids, {QStringLiteral("movie:1")});
        b.store.toggleFavorite(QStringLiteral("movie:9"));  // made on B before it joined the account
        // Waits for A's pass to end before B joins. B then finds A's records on the server, and
        // the order of the requests checked below is fixed.
        a.attach();
        QCOMPARE(a.store.syncAccount(), code(kHome));
        QVERIFY(a.store.syncedAt());
        QVERIFY(a.service.lastSynced().isValid());
        QVERIFY(a.store.syncPending().empty());

        b.attach();
        QCOMPARE(b.store.progress(QStringLiteral("movie:1"))->position, 120000);
        // The first merge keeps B's own favourite after the account's list, and sends the union.
        QCOMPARE(b.store.favorites(), (QStringList{QStringLiteral("movie:1"), QStringLiteral("movie:9")}));
        QCOMPARE(b.store.folders(), a.store.folders());
        QVERIFY(b.store.syncPending().empty());

        // A has nothing new to send; this pass fetches the joined favourites that B sent.
        QVERIFY(a.sync());
        QCOMPARE(a.store.favorites(), b.store.favorites());
        // A: its records, then its lists once settled; B: nothing, then the union; A: nothing.
        QList<QStringList> sent;
        // Turns each request into the list of its item keys, so that both the content and the
        // split into exchanges are compared.
        for (const Json &r : maker.syncRequests) {
            QStringList keys;
            for (const Json &i : r["items"])
                keys << QString::fromStdString(i["k"].get<std::string>());
            sent << keys;
        }
        // Two exchanges for A's attach, two for B's, one for A's last pass. B's second one holds
        // list:fav alone: it had no folders of its own, so after the merge its folders already
        // equal the account's.
        QCOMPARE(sent, (QList<QStringList>{{QStringLiteral("prog:movie:1")},
                                           {QStringLiteral("list:fav"), QStringLiteral("list:folders")},
                                           {},
                                           {QStringLiteral("list:fav")},
                                           {}}));
    }

    void longQueuesGoInBatchesOf500() {
        test::DataDir dir;
        test::MakerFixture maker;
        Device d(dir, QStringLiteral("a"), maker.baseUrl(), kHome);
        // The ids differ, so the queue holds 1234 separate entries; saves under one id would share
        // a single key.
        for (int i = 0; i < 1234; ++i)
            d.store.saveProgress(QStringLiteral("movie:") + QString::number(i), 60000, 3600000);
        d.attach();
        QList<size_t> sizes;
        for (const Json &r : maker.syncRequests)
            sizes << r["items"].size();
        // 1234 = 500 + 500 + 234: the pass goes on until the queue is empty, and the last batch
        // takes what is left.
        QCOMPARE(sizes, (QList<size_t>{500, 500, 234}));
        QVERIFY(d.store.syncPending().empty());
        // A store that has not synced before asks from cursor 0, which means the whole account.
        QCOMPARE(maker.syncRequests.at(0)["since"].get<qint64>(), 0);
    }

    void moreKeepsThePassGoing() {
        test::DataDir dir;
        test::MakerFixture maker;
        Device a(dir, QStringLiteral("a"), maker.baseUrl(), kHome);
        for (int i = 0; i < 30; ++i)
            a.store.saveProgress(QStringLiteral("movie:") + QString::number(i), 60000, 3600000);
        a.attach();
        // Lowered after A has uploaded, so the small pages apply to B's download. Clearing the
        // requests keeps A's out of the count.
        maker.pageSize = 10;
        maker.syncRequests.clear();
        Device b(dir, QStringLiteral("b"), maker.baseUrl(), kHome);
        b.attach();
        QCOMPARE(maker.syncRequests.size(), 3);  // 10 + 10 + 10, nothing to send after the first
        QCOMPARE(maker.syncRequests.at(1)["items"].size(), size_t(0));
        QVERIFY(b.store.progress(QStringLiteral("movie:29")));
        // The 30 records moved the server's cursor to 30, so B has reached the end of the third
        // page and not stopped at 10 or 20.
        QCOMPARE(b.store.syncCursor(), 30);
    }

    void resets_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("reset flag") << QStringLiteral("flag");
        QTest::newRow("cursor below since") << QStringLiteral("cursor");
        QTest::newRow("another epoch") << QStringLiteral("epoch");
    }
    void resets() {
        QFETCH(QString, how);
        test::DataDir dir;
        test::MakerFixture maker;
        maker.epoch = QStringLiteral("e1");
        Device d(dir, QStringLiteral("a"), maker.baseUrl(), kHome);
        d.store.saveProgress(QStringLiteral("movie:1"), 60000, 3600000);
        // Queues a clear time next to the progress record. The progress itself stays, which is why
        // both keys are expected again after the reset.
        d.store.clearRecent();
        d.attach();
        QCOMPARE(d.store.syncEpoch(), QStringLiteral("e1"));  // stored: none was before, no reset
        QCOMPARE(maker.syncRequests.size(), 1);
        const qint64 cursor = d.store.syncCursor();
        // Needed for the rest of the test: with a cursor of 0, "since is 0 again" would prove
        // nothing and cursor - 1 would be negative.
        QVERIFY(cursor > 0);
        maker.syncRequests.clear();
        int answers = 0;
        maker.interceptSync = [&](HttpExchange *e, const Json &) {
            // Forges the first two answers with the same signal. A third request would get the
            // fixture's normal answer, and the count below would show it.
            if (answers++ >= 2)
                return false;
            Json reply = Json::object();
            // Repeats the cursor the store already has, so the flag and epoch rows carry one
            // signal each. In the cursor row it is lowered by one: with a stored 2, the answer 1
            // is below the "since" of 2.
            reply["cursor"] = cursor;
            if (how == QLatin1String("flag"))
                reply["reset"] = true;
            else if (how == QLatin1String("cursor"))
                reply["cursor"] = cursor - 1;
            else
                reply["epoch"] = "e2";
            e->respond(200, QByteArray::fromStdString(reply.dump()), "application/json");
            return true;
        };
        QVERIFY(d.sync());
        // The first answer resets: everything and the clear time go again from cursor 0; the
        // same signal in the second answer of the pass is not honoured again.
        QCOMPARE(maker.syncRequests.size(), 2);
        const Json &again = maker.syncRequests.at(1);
        QCOMPARE(again["since"].get<qint64>(), 0);
        QStringList keys;
        for (const Json &i : again["items"])
            keys << QString::fromStdString(i["k"].get<std::string>());
        QVERIFY(keys.contains(QStringLiteral("prog:movie:1")));
        QVERIFY(keys.contains(QStringLiteral("clear:rec")));
    }

    void failedExchangesChangeNothing_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("server error") << 500 << QByteArray("{}");
        QTest::newRow("not JSON") << 200 << QByteArray("<html>");
        QTest::newRow("a list") << 200 << QByteArray("[]");
        QTest::newRow("text cursor") << 200 << QByteArray(R"({"cursor":"9","items":[]})");
        QTest::newRow("items as an object") << 200 << QByteArray(R"({"items":{"k":"prog:movie:1"}})");
        QTest::newRow("reset as text") << 200 << QByteArray(R"({"reset":"yes"})");
        QTest::newRow("epoch as a number") << 200 << QByteArray(R"({"epoch":2})");
        QTest::newRow("real server time") << 200 << QByteArray(R"({"server_time":1.5})");
        // The text starts with a plausible item. Nothing of it may be applied, because the answer
        // as a whole does not parse.
        QTest::newRow("cut off") << 200 << QByteArray(R"({"items":[{"k":"prog:movie:1","v":{"p":1,)");
    }
    void failedExchangesChangeNothing() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        test::DataDir dir;
        test::MakerFixture maker;
        Device d(dir, QStringLiteral("a"), maker.baseUrl(), kHome);
        d.store.saveProgress(QStringLiteral("movie:1"), 60000, 3600000);
        d.attach();
        // Leaves one unsent change in the queue, so the test can tell whether a failed exchange
        // loses it.
        d.store.saveProgress(QStringLiteral("movie:2"), 60000, 3600000);
        // The store must be on disk before it is read; otherwise a late write of movie:2 would
        // look like a change made by the failed pass.
        QVERIFY(test::await(d.store.flush()));
        const QByteArray before = readAll(d.store.path());
        const auto lastSync = d.store.syncedAt();
        maker.interceptSync = [&](HttpExchange *e, const Json &) {
            e->respond(status, body, "application/json");
            return true;
        };
        QVERIFY(d.sync());
        QVERIFY(test::await(d.store.flush()));
        // Comparing the bytes covers the whole stored state at once, including the cursor and the
        // queue, without naming the fields.
        QCOMPARE(readAll(d.store.path()), before);
        QCOMPARE(d.store.syncedAt(), lastSync);
        QVERIFY(!serverClockMeasured);
        // The next pass sends the change again.
        maker.interceptSync = {};
        maker.syncRequests.clear();
        QVERIFY(d.sync());
        // Just movie:2 is left: movie:1 went out with the attach, before the answers were made to
        // fail.
        QCOMPARE(maker.syncRequests.at(0)["items"].size(), size_t(1));
    }

    void callsDuringAPassFoldIntoOneMore() {
        test::DataDir dir;
        test::MakerFixture maker;
        Device d(dir, QStringLiteral("a"), maker.baseUrl(), kHome);
        // The exchange is not owned by the test. The guarded pointer turns null if it is
        // destroyed, instead of dangling.
        QPointer<HttpExchange> held;
        maker.interceptSync = [&](HttpExchange *e, const Json &) {
            // Holds the first request alone. The size check lets later ones through even if the
            // held exchange is gone and the pointer is null again.
            if (held || maker.syncRequests.size() > 1)
                return false;
            held = e;
            return true;
        };
        d.attach(false);  // starts a pass, held by the stand-in
        QVERIFY(test::waitFor([&] { return bool(held); }));
        // All three calls arrive while the first pass is held, so none of them can be served by a
        // pass of its own.
        auto one = d.service.syncNow();
        auto two = d.service.syncNow();
        auto three = d.service.syncNow();
        maker.interceptSync = {};
        held->respond(200, "{}", "application/json");
        // Awaited out of order on purpose: the calls share one follow-up pass, so each must finish
        // whichever is waited for first.
        QVERIFY(test::await(std::move(three)));
        QVERIFY(test::await(std::move(one)));
        QVERIFY(test::await(std::move(two)));
        // The held pass and one more. A pass for each call would have made four requests.
        QCOMPARE(maker.syncRequests.size(), 2);
    }

    void anAnswerForAReplacedStoreIsDropped() {
        test::DataDir dir;
        test::MakerFixture maker;
        Device a(dir, QStringLiteral("a"), maker.baseUrl(), kHome);
        a.attach();
        // Another device put a change on the server.
        Device other(dir, QStringLiteral("o"), maker.baseUrl(), kHome);
        other.store.saveProgress(QStringLiteral("movie:5"), 60000, 3600000);
        other.attach();
        QPointer<HttpExchange> held;
        // Holds the pass of the first account. Requests after it, such as the one for the new
        // profile, go to the fixture.
        maker.interceptSync = [&](HttpExchange *e, const Json &) {
            if (held)
                return false;
            held = e;
            return true;
        };
        auto pass = a.service.syncNow();
        QVERIFY(test::waitFor([&] { return bool(held); }));
        UserStore next(dir.file(QStringLiteral("user_next.json")));
        // Swaps profile and store while the old request is still open, so its answer arrives when
        // neither belongs to the service any more.
        a.service.attach(xtream(QStringLiteral("http://other.test"), QStringLiteral("zed")), &next);
        maker.interceptSync = {};
        // The cursor 99 and the movie:5 record are easy to spot, so a trace of this answer in
        // either store shows that it was applied.
        held->respond(200, R"({"cursor":99,"items":[{"k":"prog:movie:5","v":{"p":1,"d":2},"t":1}]})", "application/json");
        // The caller of the dropped pass still gets its result; dropping the answer must not leave
        // it waiting.
        QVERIFY(test::await(std::move(pass)));
        QVERIFY(!a.store.progress(QStringLiteral("movie:5")));
        QVERIFY(a.store.syncCursor() != 99);
        QVERIFY(!next.progress(QStringLiteral("movie:5")));
        // `next` is declared after `a` and so destroyed first. Detaching here keeps the service
        // from holding a pointer to a dead store.
        a.service.detach();
    }

    void clockOffsetIsMeasuredAroundTheRequest() {
        ManualClockScope clock(999000);
        test::DataDir dir;
        test::MakerFixture maker;
        // Called while the server makes its answer, so the clock moves between sending and
        // receiving.
        maker.serverTime = [&] {
            clock.clock.advance(400);  // the request took 400 ms
            return qint64(1000000);
        };
        Device d(dir, QStringLiteral("a"), maker.baseUrl(), kHome);
        d.attach();
        QVERIFY(serverClockMeasured);
        // Sent at 999000 and answered at 999400, so the middle is 999200; 1000000 - 999200 = 800.
        // Measuring from the start would give 1000, from the end 600.
        QCOMPARE(serverClockOffset, 800);
        // The offset is also kept in the store's data, not just in the global.
        QCOMPARE(d.store.data()["clockOff"].get<qint64>(), 800);
    }

    void timersStartPasses() {
        ManualClockScope clock;
        test::DataDir dir;
        test::MakerFixture maker;
        Device d(dir, QStringLiteral("a"), maker.baseUrl(), kHome);
        d.attach();
        QCOMPARE(maker.syncRequests.size(), 1);
        // A burst of changes syncs once, 15 s after the last.
        d.store.saveProgress(QStringLiteral("movie:1"), 60000, 3600000);
        // The second change comes 10 s after the first and starts the 15 s again. At 24 s in all,
        // the last change is 14 s old and nothing may be sent yet; one more second makes it due.
        clock.clock.advance(10000);
        d.store.saveProgress(QStringLiteral("movie:2"), 60000, 3600000);
        clock.clock.advance(14000);
        // Gives the event loop time to send a request that should not be there; without it the
        // count could be read too early.
        test::settle();
        QCOMPARE(maker.syncRequests.size(), 1);
        clock.clock.advance(1000);
        QVERIFY(test::waitFor([&] { return maker.syncRequests.size() == 2; }));
        QCOMPARE(maker.syncRequests.at(1)["items"].size(), size_t(2));
        QVERIFY(d.idle());
        // The periodic pass, and none with the setting off.
        // (To the tick exactly: a longer step would also run out the exchange's own time limit.)
        clock.clock.advance(SyncService::kPeriodMs - 25000);
        // The 25000 taken off is the 10000 + 14000 + 1000 already advanced, so the clock now
        // stands one full period after the attach.
        QVERIFY(test::waitFor([&] { return maker.syncRequests.size() >= 3; }));
        QVERIFY(d.idle());
        const int count = maker.syncRequests.size();
        d.settings.setSyncHistory(false);
        d.store.saveProgress(QStringLiteral("movie:3"), 60000, 3600000);
        // Long enough for both the periodic and the change timer to run out, so the setting is
        // what keeps them quiet.
        clock.clock.advance(SyncService::kPeriodMs + SyncService::kDebounceMs);
        test::settle();
        QCOMPARE(maker.syncRequests.size(), count);
        // Detached: no timer runs.
        d.settings.setSyncHistory(true);
        // The setting is on again and movie:3 is still unsent, so the silence after this can come
        // only from detaching.
        d.service.detach();
        clock.clock.advance(SyncService::kPeriodMs * 2);
        test::settle();
        QCOMPARE(maker.syncRequests.size(), count);
    }

    void resumeOnTheDesktopWaitsAMinute() {
        ManualClockScope clock;
        test::DataDir dir;
        test::MakerFixture maker;
        Device d(dir, QStringLiteral("a"), maker.baseUrl(), kHome);
        d.attach();
        QCOMPARE(maker.syncRequests.size(), 1);
        clock.clock.advance(30000);
        // Hiding and showing the window counts as a resume. No change is queued in this test, so a
        // new request cannot come from the change timer.
        d.lifecycle.setWindowVisibility(QWindow::Hidden);
        d.lifecycle.setWindowVisibility(QWindow::Windowed);
        test::settle();
        QCOMPARE(maker.syncRequests.size(), 1);
        // 30 s + 31 s = 61 s since the attach pass, just over the minute.
        clock.clock.advance(31000);
        d.lifecycle.setWindowVisibility(QWindow::Hidden);
        d.lifecycle.setWindowVisibility(QWindow::Windowed);
        QVERIFY(test::waitFor([&] { return maker.syncRequests.size() == 2; }));
    }

    // A server that answers "more" without end cannot hold a pass: it ends after its exchanges,
    // keeps the cursor it got, and a later pass starts and goes on from there.
    void aServerThatNeverStopsSayingMoreEndsThePass() {
        test::DataDir dir;
        test::MakerFixture maker;
        qint64 answered = 0;
        maker.interceptSync = [&](HttpExchange *e, const Json &) {
            // The cursor goes up by one with each answer, so the stored cursor later tells how
            // many answers were taken in.
            ++answered;
            const Json reply = {{"cursor", answered}, {"more", true}, {"items", Json::array()}};
            e->respond(200, QByteArray::fromStdString(reply.dump()), "application/json");
            return true;
        };
        Device d(dir, QStringLiteral("a"), maker.baseUrl(), kHome);
        // Does not settle here, because idle() gives up after 20 s and this many exchanges may
        // take longer.
        d.attach(false);
        QVERIFY(test::waitFor([&] { return !d.service.busy(); }, 60000));
        QCOMPARE(maker.syncRequests.size(), SyncService::kMaxRounds);
        QCOMPARE(d.store.syncCursor(), qint64(SyncService::kMaxRounds));
        QVERIFY(!d.store.syncedAt());  // the pass did not get to its end

        QVERIFY(test::await(d.service.syncNow(), 60000));
        QCOMPARE(maker.syncRequests.size(), 2 * SyncService::kMaxRounds);
        // Index kMaxRounds is the first request of the second pass. Its "since" equals the cursor
        // the first pass stopped at, so the work done was not thrown away.
        QCOMPARE(maker.syncRequests[SyncService::kMaxRounds]["since"], Json(SyncService::kMaxRounds));
    }

    // An answer of brackets nested 8 MiB deep is a bad answer found before any value is
    // built: the pass ends, memory stays near the answer's size, the UI thread keeps turning.
    void aDeeplyNestedAnswerEndsThePassInBoundedMemory() {
        test::DataDir dir;
        test::MakerFixture maker;
        maker.interceptSync = [](HttpExchange *e, const Json &) {
            test::streamBrackets(e, "{\"items\":", 8 * 1024 * 1024 - 64);
            return true;
        };
        Device d(dir, QStringLiteral("a"), maker.baseUrl(), kHome);
        // Clears the earlier peak before the base value is read, so the growth measured below
        // belongs to this pass and not to an earlier test.
        test::resetPeakResident();
        const qint64 before = test::residentBytes();
        d.attach(false);
        // Starts watching right after an attach that does not wait. A settling attach would have
        // finished the pass before a stall could be measured.
        const qint64 stall = test::longestStallUntil([&] { return !d.service.busy(); }, 60000);
        QVERIFY(!d.service.busy());
        // The bad answer is not asked for again within the same pass.
        QCOMPARE(maker.syncRequests.size(), 1);
        QVERIFY(!d.store.syncedAt());
        const qint64 grown = test::peakResidentBytes() - before;
        // The limit is eight times the 8 MiB answer: room for the buffers, but not for a value
        // built for each bracket.
        QVERIFY2(grown < 64 * 1024 * 1024, qPrintable(QStringLiteral("peak grew by %1 bytes").arg(grown)));
        QVERIFY2(stall < test::kStallLimitMs, qPrintable(QStringLiteral("the UI thread stood still for %1 ms").arg(stall)));
    }
};

// Runs on a QCoreApplication, so no display is needed. That is why Device gives its lifecycle a
// window state and an application state by hand.
QTEST_GUILESS_MAIN(TestSyncService)
#include "tst_sync_service.moc"
