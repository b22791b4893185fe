// The device watch against our stand-in of the maker's devices service over HTTPS on 127.0.0.1.
#include "core/clock.h"
#include "features/device_identity.h"
#include "features/device_watch_service.h"
#include "fixtures/maker_fixture.h"
#include "fixtures/tls_front.h"
#include "l10n/app_localizations.h"
#include "platform/lifecycle.h"
#include "platform/secure_store.h"
#include "support/test_support.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimeZone>
#include <QtTest>

using namespace vexo;

namespace {

// Runs a refresh to its end; a failure gives its text in `error` and no result.
std::optional<bool> settle(QCoro::Task<bool> &&task, QString *error = nullptr) {
    std::optional<bool> result;
    bool done = false;
    // The captures live in the lambda object, not in the coroutine's frame, so the lambda keeps a
    // name here and stays in scope while the task runs.
    auto runner = [&]() -> QCoro::Task<> {
        try {
            result = co_await std::move(task);
        } catch (const std::exception &e) {
            if (error)
                *error = QString::fromUtf8(e.what());
        }
        // Set on both paths: the catch swallows the failure, so the wait below ends after a throw
        // as well.
        done = true;
    };
    auto t = runner();
    test::waitFor([&] { return done; });
    // Three outcomes come back: true, false for a run that ended without success, and empty when
    // the task threw. Tests that expect a throw compare with an empty optional, not with false.
    return result;
}

Json parse(const char *text) { return Json::parse(text); }

// Keeps the order of the list, so one comparison checks both which alerts are there and how they
// are sorted.
QList<qint64> idsOf(const QList<DeviceAlert> &alerts) {
    QList<qint64> out;
    for (const DeviceAlert &a : alerts)
        out << a.id;
    return out;
}

}  // namespace

// QtTest calls init() and cleanup() round each test function, so the fixture, the TLS front and
// the folder are new each time. The identity and the watch are made by setUp(), which a test calls
// itself: the parsing tests need neither, one test wants another account, and one has to replace
// the clock beforehand.
class TestDeviceWatch : public QObject {
    Q_OBJECT
    std::unique_ptr<test::MakerFixture> m_maker;
    std::unique_ptr<test::TlsFront> m_front;
    std::unique_ptr<DeviceIdentity> m_identity;
    // Is built with a plain pointer to m_identity, so it has to be destroyed before it.
    std::unique_ptr<DeviceWatchService> m_watch;
    std::unique_ptr<test::DataDir> m_dir;

    // The device, checked in under `account`, and a watch over it (not started).
    void setUp(const QString &account = QStringLiteral("acc")) {
        m_identity = std::make_unique<DeviceIdentity>();
        m_identity->secureStore = SecureStore(nullptr);  // an id and secret for this run only
        m_identity->modelSource = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("Test PC"); };
        // The address stays empty through init() and is set afterwards together with the account.
        // The one check-in made here is then the forced one below, and tests that count check-ins
        // start from 1.
        m_identity->apiBase = QUrl();
        QVERIFY(test::await(m_identity->init(m_dir->path(), QStringLiteral("desktop"), &m_life)));
        m_identity->apiBase = QUrl(m_front->baseUrl());
        m_identity->setSyncAccount(account);
        QCOMPARE(*test::await(m_identity->checkIn(true)), true);
        m_watch = std::make_unique<DeviceWatchService>(m_identity.get());
        // The watch has an address of its own, apart from the identity's.
        // aDeadNetworkRetriesAnActionOnce() uses this to cut off the watch alone.
        m_watch->apiBase = QUrl(m_front->baseUrl());
    }
    // QList::value() gives an empty array for an index out of range, so this also works before the
    // first request (index -1).
    QByteArray lastBody() const { return m_maker->devicesBodies.value(m_maker->devicesBodies.size() - 1); }
    // Waits for the watch's run and for a check-in of the identity, as either can lead to the
    // other. Needs both objects, so setUp() must have run. Tests call it before they count
    // requests, so that a run still going is not mistaken for a new one.
    bool idle() {
        return test::waitFor([this] { return !m_watch->running() && !m_watch->busy() && !m_identity->checkingIn(); }, 20000);
    }
    AppLifecycle m_life;

private Q_SLOTS:
    // Done once, ahead of the first HTTPS connection to a front.
    void initTestCase() { QVERIFY(test::TestCa::trustInProcess()); }

    void init() {
        m_dir = std::make_unique<test::DataDir>();
        m_maker = std::make_unique<test::MakerFixture>();
        // The front is given the fixture's port, so the fixture has to exist first.
        m_front = std::make_unique<test::TlsFront>(m_maker->port());
        QVERIFY(m_front->listen());
    }

    void cleanup() {
        // The parsing tests never call setUp() and leave this empty, and idle() would then
        // dereference null.
        if (m_watch)
            idle();
        // Users go before what they use: the watch points to the identity, both talk to the front,
        // and the front passes on to the fixture's port.
        m_watch.reset();
        m_identity.reset();
        m_front.reset();
        m_maker.reset();
        m_dir.reset();
    }

    // --- Parsing and labels --------------------------------------------------------------------

    void alertsAreKeptOncePerIdNewestFirst() {
        // Ten entries go in and five come out. Dropped are the second 5, the id given as text, the
        // fraction 4.5, the entry without an id and the one that is not an object. A null platform
        // does not cost an entry its place.
        const QList<DeviceAlert> alerts = DeviceWatchService::parseDeviceAlerts(parse(R"([
            {"id":7,"platform":"ios"}, {"id":12,"platform":"android","model":"  Pixel 8 "},
            {"id":5,"model":"first"}, {"id":9}, {"id":5,"model":"second"},
            {"id":"13"}, {"id":4.5}, {"platform":"ios"}, "not an object", {"id":3,"platform":null}])"));
        // Sorted by id downwards, whatever the order of the answer, which began with 7, 12, 5.
        QCOMPARE(idsOf(alerts), (QList<qint64>{12, 9, 7, 5, 3}));
        QCOMPARE(alerts[0].model, QStringLiteral("Pixel 8"));
        // Index 3 is id 5, which came twice: the earlier entry wins.
        QCOMPARE(alerts[3].model, QStringLiteral("first"));
        QCOMPARE(alerts[4].platform, QString());
        // An object where a list is expected gives an empty list and does not throw.
        QVERIFY(DeviceWatchService::parseDeviceAlerts(parse(R"({"id":1})")).isEmpty());
    }

    void devicesKeepTheAnswersOrder() {
        // Looser than the alerts: an empty object still counts as a device, with empty fields, and
        // just the bare number 3 is dropped, so four entries give three devices.
        const QList<AccountDevice> devices = DeviceWatchService::parseAccountDevices(parse(R"([
            {"key":"k1","ref":"AB12","platform":"desktop","model":"   ","this":true},
            {"key":7,"platform":"tizen","model":"QE55","this":"true"},
            {}, 3])"));
        QCOMPARE(devices.size(), 3);
        QCOMPARE(devices[0].key, QStringLiteral("k1"));
        QCOMPARE(devices[0].ref, QStringLiteral("AB12"));
        // A model of blanks is trimmed to nothing, so the label further down is the platform's
        // name alone, without the separator.
        QCOMPARE(devices[0].model, QString());
        QVERIFY(devices[0].isThis);
        // A key that came as a number is kept as its text.
        QCOMPARE(devices[1].key, QStringLiteral("7"));
        // Just a JSON true marks this device; the text "true" does not.
        QVERIFY(!devices[1].isThis);
        QCOMPARE(devices[2].key, QString());
        QCOMPARE(devices[2].platform, QString());
        AppLocalizationsEn en;
        QCOMPARE(DeviceWatchService::deviceLabel(en, devices[0].platform, devices[0].model), QStringLiteral("Computer"));
        QCOMPARE(DeviceWatchService::deviceLabel(en, devices[1].platform, devices[1].model),
                 QString::fromUtf8("Samsung TV · QE55"));
    }

    void aPlatformThatIsNotTextFailsTheParse() {
        // A numeric key is turned into text, but a platform of the wrong type throws and takes the
        // whole list with it. aPlatformThatIsNotTextFailsOnlyThatRun() shows what the service
        // makes of that.
        QVERIFY_THROWS_EXCEPTION(DeviceListError, DeviceWatchService::parseAccountDevices(parse(R"([{"platform":7}])")));
        QVERIFY_THROWS_EXCEPTION(DeviceListError, DeviceWatchService::parseDeviceAlerts(parse(R"([{"id":1,"platform":[]}])")));
    }

    void times() {
        const QDateTime withOffset = DeviceWatchService::parseTime(Json("2026-03-01T10:00:00+03:00"));
        QVERIFY(withOffset.isValid());
        // QDateTime compares instants whatever their time spec, so the comparisons below would
        // also pass for a UTC value. The conversion to local time needs this check of its own.
        QCOMPARE(withOffset.timeSpec(), Qt::LocalTime);
        // 10:00 at +03:00 is 07:00 UTC.
        QCOMPARE(withOffset, QDateTime(QDate(2026, 3, 1), QTime(7, 0), Qt::UTC));
        QCOMPARE(withOffset, QDateTime(QDate(2026, 3, 1), QTime(7, 0), Qt::UTC).toLocalTime());
        // The remainder by 1000 leaves the milliseconds, which shows that the fraction .250 is not
        // cut off.
        QCOMPARE(DeviceWatchService::parseTime(Json("2026-03-01T07:00:00.250Z")).toMSecsSinceEpoch() % 1000, 250);
        QVERIFY(!DeviceWatchService::parseTime(Json("yesterday")).isValid());
        // A number is refused even though it could be read as a time, and so is a null below; both
        // give an invalid time, not an exception.
        QVERIFY(!DeviceWatchService::parseTime(Json(1767225600)).isValid());
        QVERIFY(!DeviceWatchService::parseTime(Json()).isValid());
    }

    void platformNames_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("turkish");
        QTest::addColumn<QString>("icon");
        // The cells go through fromLatin1(), so a text outside Latin-1 would need another
        // conversion here.
        auto row = [](const char *name, const char *platform, const char *english, const char *turkish, const char *icon) {
            QTest::newRow(name) << QString::fromLatin1(platform) << QString::fromLatin1(english) << QString::fromLatin1(turkish)
                                << QString::fromLatin1(icon);
        };
        row("ios", "ios", "iPhone / iPad", "iPhone / iPad", "phone");
        row("android", "android", "Android", "Android", "phone");
        row("android-tv", "android-tv", "Android TV", "Android TV", "tv");
        row("tizen", "tizen", "Samsung TV", "Samsung TV", "tv");
        // Five platforms share one label and icon; the platform doubles as the name of the row.
        for (const char *p : {"desktop", "tv-preview", "macos", "windows", "linux"})
            row(p, p, "Computer", "Bilgisayar", "computer");
        row("other", "webos", "Unknown device", "Bilinmeyen cihaz", "devices_other");
        row("none", "", "Unknown device", "Bilinmeyen cihaz", "devices_other");
        // Matching is case-sensitive: "IOS" falls through to the unknown device.
        row("case counts", "IOS", "Unknown device", "Bilinmeyen cihaz", "devices_other");
    }
    void platformNames() {
        QFETCH(QString, platform);
        QFETCH(QString, english);
        QFETCH(QString, turkish);
        QFETCH(QString, icon);
        AppLocalizationsEn en;
        AppLocalizationsTr tr;
        QCOMPARE(DeviceWatchService::platformLabel(en, platform), english);
        QCOMPARE(DeviceWatchService::platformLabel(tr, platform), turkish);
        QCOMPARE(DeviceWatchService::platformIcon(platform), icon);
        // The model is trimmed before it is joined, so "desktop" with " M1 " gives "Bilgisayar ·
        // M1". Unknown and empty platforms get the model appended too.
        QCOMPARE(DeviceWatchService::deviceLabel(tr, platform, QStringLiteral(" M1 ")), turkish + QString::fromUtf8(" · M1"));
    }

    // --- Runs against the stand-in ---------------------------------------------------------------

    void theListsComeFromTheAnswer() {
        setUp();
        // Set after the check-in in setUp(), so the count of 3 checked below can only come from
        // the refresh.
        m_maker->devicesOf("acc").alerts = parse(R"([{"id":7,"platform":"ios"},{"id":12},{"id":9,"at":"2026-03-01T10:00:00+03:00"}])");
        QSignalSpy changes(m_watch.get(), &DeviceWatchService::changed);
        QCOMPARE(settle(m_watch->refresh()), std::optional<bool>(true));
        QCOMPARE(idsOf(m_watch->alerts()), (QList<qint64>{12, 9, 7}));
        // The one device is this one, entered by the check-in in setUp() with the model from
        // modelSource.
        QCOMPARE(m_watch->devices().size(), 1);
        QVERIFY(m_watch->devices()[0].isThis);
        QCOMPARE(m_watch->devices()[0].model, QStringLiteral("Test PC"));
        QVERIFY(m_watch->loaded());
        QCOMPARE(m_watch->error(), QString());
        QCOMPARE(m_identity->newDeviceCount(), 3);
        QVERIFY(changes.size() >= 2);  // the start and the end
        // The whole body is compared, order of fields included. An action's field is appended
        // after the secret, which is why the tests of "ack" and "forget" look at the end of the
        // body.
        QCOMPARE(QString::fromUtf8(lastBody()), QStringLiteral(R"({"device_id":"%1","account":"acc","device_secret":"%2"})")
                                                    .arg(*m_identity->deviceId(), *m_identity->deviceSecret()));

        // One acknowledgement of the highest id, 12, covers 9 and 7 as well.
        QCOMPARE(settle(m_watch->dismissAll()), std::optional<bool>(true));
        QVERIFY(lastBody().endsWith(R"(,"ack":12})"));
        QVERIFY(m_watch->alerts().isEmpty());
        QCOMPARE(m_identity->newDeviceCount(), 0);
        // No alerts: nothing is sent.
        const int sent = m_maker->devicesBodies.size();
        // With an empty list the call still counts as a success, without a request.
        QCOMPARE(settle(m_watch->dismissAll()), std::optional<bool>(true));
        QCOMPARE(m_maker->devicesBodies.size(), sent);
    }

    void withoutAnAccountNothingIsAsked() {
        setUp();
        m_identity->setSyncAccount(std::nullopt);
        // The refresh ends before any request: the result is false and the reason is left in
        // error().
        QCOMPARE(settle(m_watch->refresh()), std::optional<bool>(false));
        QCOMPARE(m_watch->error(), QStringLiteral("noAccount"));
        QVERIFY(m_maker->devicesBodies.isEmpty());
    }

    void forgettingAnUnknownKeyFetchesTheListsWithoutIt() {
        setUp();
        QCOMPARE(settle(m_watch->refresh()), std::optional<bool>(true));
        // Taken after setUp() and the refresh, so the difference below belongs to forget() alone.
        const int checkins = m_maker->checkinBodies.size();
        AccountDevice ghost;
        ghost.key = QStringLiteral("no-such-key");
        QCOMPARE(settle(m_watch->forget(ghost)), std::optional<bool>(true));
        QCOMPARE(m_maker->checkinBodies.size(), checkins + 1);
        // Skips the body of the refresh above. The three left are the forget, the same forget
        // again after a check-in, and a request for the lists without it. The action then counts
        // as done, since the key is not on the list.
        const QList<QByteArray> bodies = m_maker->devicesBodies.mid(1);
        QCOMPARE(bodies.size(), 3);
        QVERIFY(bodies[0].endsWith(R"(,"forget":"no-such-key"})"));
        QVERIFY(bodies[1].endsWith(R"(,"forget":"no-such-key"})"));
        QVERIFY(!bodies[2].contains("forget"));
        QCOMPARE(m_watch->error(), QString());

        // A known key goes.
        test::MakerFixture::DeviceEntry other{"OTHERDEVICE1", parse(R"({"key":"k-other","platform":"ios"})")};
        m_maker->devicesOf("acc").devices.push_back(other);
        // The entry was added on the fixture's side, so the watch learns of it through this
        // refresh; index 1 below is the added device, as the answer's order is kept.
        QCOMPARE(settle(m_watch->refresh()), std::optional<bool>(true));
        QCOMPARE(m_watch->devices().size(), 2);
        QCOMPARE(settle(m_watch->forget(m_watch->devices()[1])), std::optional<bool>(true));
        QCOMPARE(m_watch->devices().size(), 1);
    }

    void anUnknownDeviceChecksInAndAsksAgain() {
        setUp();
        // The fixture forgets the check-in made by setUp(), so the next request comes from a
        // device it does not know.
        m_maker->registered.clear();
        QCOMPARE(settle(m_watch->refresh()), std::optional<bool>(true));
        // Ask, check in, ask again: two requests, and two check-ins counting the one in setUp().
        QCOMPARE(m_maker->devicesBodies.size(), 2);
        QCOMPARE(m_maker->checkinBodies.size(), 2);
        // Still unknown after the check-in: "network".
        m_maker->devicesStatus = 404;
        QCOMPARE(settle(m_watch->refresh()), std::optional<bool>(false));
        QCOMPARE(m_watch->error(), QStringLiteral("network"));
        // Two more, not an endless series: the request is repeated once after the check-in, and a
        // second refusal ends the run.
        QCOMPARE(m_maker->devicesBodies.size(), 4);
        // A failed run leaves the earlier lists and the loaded state in place.
        QVERIFY(m_watch->loaded());
        QCOMPARE(m_watch->devices().size(), 1);
    }

    void aRefusedDeviceStopsAskingByItself() {
        setUp();
        m_watch->init();
        // The run started by init() has to end before the status changes, or it could be the one
        // that is refused.
        QVERIFY(idle());
        m_maker->devicesStatus = 403;
        QCOMPARE(settle(m_watch->refresh()), std::optional<bool>(false));
        QCOMPARE(m_watch->error(), QStringLiteral("verify"));
        const int sent = m_maker->devicesBodies.size();
        // A changed count normally makes the service refresh by itself; after the refusal it must
        // not.
        m_identity->setNewDeviceCount(4);
        // Not the settle() at the top of the file: this one just gives time to pass. The absence
        // of a request cannot be waited for, so a fixed pause stands in.
        test::settle(300);
        QCOMPARE(m_maker->devicesBodies.size(), sent);
        // The user's refresh still asks.
        m_maker->devicesStatus.reset();
        QCOMPARE(settle(m_watch->refresh()), std::optional<bool>(true));
        QCOMPARE(m_watch->error(), QString());
    }

    void anAccountChangedDuringARequestDropsTheAnswer() {
        setUp(QStringLiteral("a"));
        m_maker->devicesOf("a").alerts = parse(R"([{"id":1}])");
        m_watch->init();
        QVERIFY(idle());
        QCOMPARE(m_watch->alerts().size(), 1);
        QList<QPointer<HttpExchange>> held;
        // Returning true means the exchange is taken over and stays unanswered until respond();
        // false lets the fixture answer. Holding just account "a" lets the refresh for "b" get
        // through.
        m_maker->interceptDevices = [&held](HttpExchange *e, const Json &body) {
            if (body.value("account", std::string()) != "a")
                return false;
            held << QPointer<HttpExchange>(e);
            return true;
        };
        std::optional<bool> result;
        // The pointers are parameters, not captures: parameters are copied into the coroutine's
        // frame and outlive the temporary lambda. The target of `out` must stay alive until the
        // result arrives, which is what the wait further down is for.
        [](DeviceWatchService *w, std::optional<bool> *out) -> QCoro::Task<> { *out = co_await w->refresh(); }(m_watch.get(),
                                                                                                            &result);
        QVERIFY(test::waitFor([&] { return held.size() == 1; }));
        // Counts the held request as well, so what comes after it in the list was sent after the
        // change of account.
        const int before = m_maker->devicesBodies.size();
        m_identity->setSyncAccount(QStringLiteral("b"));
        // Checked without letting the event loop run in between: the lists of "a" are gone as soon
        // as the account changes, not when the next answer comes.
        QVERIFY(m_watch->alerts().isEmpty());
        QVERIFY(m_watch->devices().isEmpty());
        QVERIFY(!m_watch->loaded());
        // The late answer for "a" carries two alerts; none of them may show under "b".
        held[0]->respond(200, R"({"devices":[],"alerts":[{"id":1},{"id":2}]})", "application/json");
        QVERIFY(test::waitFor([&] { return result.has_value(); }));
        QCOMPARE(*result, false);
        QVERIFY(idle());
        // One refresh for the new code followed (the check-in of "b" is not part of the watch).
        const QList<QByteArray> after = m_maker->devicesBodies.mid(before);
        QCOMPARE(after.size(), 1);
        QVERIFY(after[0].contains(R"("account":"b")"));
        QCOMPARE(m_watch->account(), std::optional<QString>("b"));
        QVERIFY(m_watch->alerts().isEmpty());
    }

    void moreNewDevicesDuringARunBringOneMoreRefresh() {
        setUp();
        m_maker->devicesOf("acc").alerts = parse(R"([{"id":1}])");
        m_watch->init();
        QVERIFY(idle());
        const int before = m_maker->devicesBodies.size();
        QList<QPointer<HttpExchange>> held;
        m_maker->interceptDevices = [&held](HttpExchange *e, const Json &) {
            // Holds the first request and lets later ones pass, or the follow-up refresh would
            // hang as well.
            if (!held.isEmpty())
                return false;
            held << QPointer<HttpExchange>(e);
            return true;
        };
        std::optional<bool> result;
        [](DeviceWatchService *w, std::optional<bool> *out) -> QCoro::Task<> { *out = co_await w->refresh(); }(m_watch.get(),
                                                                                                            &result);
        QVERIFY(test::waitFor([&] { return held.size() == 1; }));
        // The run in flight may have been answered before these devices appeared, so the change is
        // remembered and one more refresh follows it.
        m_identity->setNewDeviceCount(3);
        held[0]->respond(200, R"({"devices":[],"alerts":[{"id":1}]})", "application/json");
        QVERIFY(test::waitFor([&] { return result.has_value(); }));
        QVERIFY(idle());
        test::settle(200);
        // The held request and the follow-up. The run itself then brings the count from 3 down to
        // 1, the length of the list, and that change must not start a third.
        QCOMPARE(m_maker->devicesBodies.size(), before + 2);
        QCOMPARE(m_identity->newDeviceCount(), 1);
    }

    void aDeadNetworkRetriesAnActionOnce() {
        // Made before setUp(), so the service is built and run under the manual clock and its
        // retry waits for advance().
        ManualClockScope clock;
        setUp();
        m_maker->devicesOf("acc").alerts = parse(R"([{"id":4}])");
        // The watch has to know an alert first, since dismissAll() sends nothing for an empty
        // list.
        QCOMPARE(settle(m_watch->refresh()), std::optional<bool>(true));
        // A peer that drops every connection at once.
        QTcpServer dead;
        QVERIFY(dead.listen(QHostAddress::LocalHost));
        int connections = 0;
        connect(&dead, &QTcpServer::newConnection, &dead, [&] {
            // One signal may stand for several waiting connections, so the queue is emptied, and
            // each is counted.
            while (QTcpSocket *s = dead.nextPendingConnection()) {
                ++connections;
                s->abort();
                s->deleteLater();
            }
        });
        m_watch->apiBase = QUrl(QStringLiteral("https://127.0.0.1:%1").arg(dead.serverPort()));
        std::optional<bool> result;
        [](DeviceWatchService *w, std::optional<bool> *out) -> QCoro::Task<> { *out = co_await w->dismissAll(); }(m_watch.get(),
                                                                                                                &result);
        QVERIFY(test::waitFor([&] { return connections == 1; }));
        // Real time passes here while the manual clock stands still, so a retry bound to real time
        // would show up as a second connection.
        test::settle(300);
        QVERIFY(!result);
        // The edge of the delay: at 1999 nothing has happened, and 1 more makes 2000 and starts
        // the second attempt.
        clock.clock.advance(1999);
        test::settle(300);
        QCOMPARE(connections, 1);
        QVERIFY(!result);
        clock.clock.advance(1);
        QVERIFY(test::waitFor([&] { return result.has_value(); }));
        QCOMPARE(*result, false);
        QCOMPARE(connections, 2);
        QCOMPARE(m_watch->error(), QStringLiteral("network"));
        // The dismissal did not get through, so the alert stays.
        QCOMPARE(m_watch->alerts().size(), 1);
        // A plain refresh does not retry.
        QCOMPARE(settle(m_watch->refresh()), std::optional<bool>(false));
        // 2 from the action and 1 from this refresh.
        QCOMPARE(connections, 3);
    }

    void actionsQueueBehindARunAndPlainRefreshesJoinIt() {
        setUp();
        m_maker->devicesOf("acc").alerts = parse(R"([{"id":4}])");
        QList<QPointer<HttpExchange>> held;
        m_maker->interceptDevices = [&held](HttpExchange *e, const Json &) {
            if (!held.isEmpty())
                return false;
            held << QPointer<HttpExchange>(e);
            return true;
        };
        std::optional<bool> first, joined, action;
        // The task is a parameter by value, so it moves into the coroutine's frame and lives as
        // long as the run. Nothing is captured.
        auto run = [](QCoro::Task<bool> t, std::optional<bool> *out) -> QCoro::Task<> { *out = co_await std::move(t); };
        run(m_watch->refresh(), &first);
        QVERIFY(test::waitFor([&] { return held.size() == 1; }));
        run(m_watch->refresh(), &joined);
        run(m_watch->refresh(4), &action);
        test::settle(200);
        // Three calls so far and one request: the second refresh shares the running one, and the
        // acknowledgement waits its turn.
        QCOMPARE(m_maker->devicesBodies.size(), 1);
        held[0]->respond(200, R"({"devices":[],"alerts":[{"id":4}]})", "application/json");
        QVERIFY(test::waitFor([&] { return first && joined && action; }));
        QCOMPARE(*first, true);
        QCOMPARE(*joined, true);
        QCOMPARE(*action, true);
        // The joined refresh takes the answer of the first and adds no request; an action cannot
        // join, as its body differs.
        QCOMPARE(m_maker->devicesBodies.size(), 2);
        QVERIFY(m_maker->devicesBodies[1].endsWith(R"(,"ack":4})"));
        QVERIFY(m_watch->alerts().isEmpty());
    }

    void aSecondInitSubscribesNothing() {
        setUp();
        m_watch->init();
        m_watch->init();
        QVERIFY(idle());
        const int before = m_maker->devicesBodies.size();
        // The single request is the refresh init() starts; the second call adds none.
        QCOMPARE(before, 1);
        // Followed twice, the second would see the run and ask for one more.
        m_maker->devicesOf("acc").alerts = parse(R"([{"id":1},{"id":2}])");
        m_identity->setNewDeviceCount(3);
        // Waits for the request to start before idle(), which would otherwise return at once on a
        // service that has not begun yet.
        QVERIFY(test::waitFor([&] { return m_maker->devicesBodies.size() > before; }));
        QVERIFY(idle());
        test::settle(200);
        QCOMPARE(m_maker->devicesBodies.size(), before + 1);
        QCOMPARE(m_watch->alerts().size(), 2);
    }

    void aForcedCheckInThatFindsAlertsRefreshes() {
        setUp();
        m_watch->init();
        QVERIFY(idle());
        const int before = m_maker->devicesBodies.size();
        // Changed on the fixture's side alone. The check-in below is how the identity hears of it,
        // and its new count is what sets off the watch.
        m_maker->devicesOf("acc").alerts = parse(R"([{"id":3}])");
        QCOMPARE(*test::await(m_identity->checkIn(true)), true);
        QVERIFY(test::waitFor([&] { return m_watch->alerts().size() == 1; }));
        QVERIFY(idle());
        QCOMPARE(m_maker->devicesBodies.size(), before + 1);
    }

    // --- A hostile peer ------------------------------------------------------------------------

    void aHugeAnswerCountsAsNone() {
        setUp();
        QCOMPARE(settle(m_watch->refresh()), std::optional<bool>(true));
        QByteArray huge = R"({"devices":[)";
        for (int i = 0; i < 100000; ++i) {
            if (i)
                huge += ',';
            huge += "{\"key\":\"k" + QByteArray::number(i) + "\",\"ref\":\"R\",\"platform\":\"android\",\"model\":\"Galaxy A\"}";
        }
        huge += R"(],"alerts":[]})";
        // The list is well-formed JSON of about 6.7 million bytes, so it is the size that gets it
        // refused and not its content.
        QVERIFY(huge.size() > 5 * 1000 * 1000);
        // Captured by value, because the interceptor stays in the fixture after this function's
        // locals are gone.
        m_maker->interceptDevices = [huge](HttpExchange *e, const Json &) {
            e->respond(200, huge, "application/json");
            return true;
        };
        QCOMPARE(settle(m_watch->refresh()), std::optional<bool>(false));
        QCOMPARE(m_watch->error(), QStringLiteral("network"));
        // The list from the first refresh is still there; none of the 100000 entries got in.
        QCOMPARE(m_watch->devices().size(), 1);
        QVERIFY(m_watch->loaded());
    }

    void aPlatformThatIsNotTextFailsOnlyThatRun() {
        setUp();
        m_watch->init();
        QVERIFY(idle());
        test::LogCapture log;
        m_maker->interceptDevices = [](HttpExchange *e, const Json &) {
            // The alert is in order, but one bad platform fails the whole run, so neither list is
            // taken over.
            e->respond(200, R"({"devices":[{"key":"x","platform":7}],"alerts":[{"id":1}]})", "application/json");
            return true;
        };
        // Started by the service itself: caught and logged.
        const int before = m_maker->devicesBodies.size();
        m_identity->setNewDeviceCount(1);
        QVERIFY(test::waitFor([&] { return m_maker->devicesBodies.size() > before; }));
        QVERIFY(idle());
        QVERIFY(log.contains(QStringLiteral("refresh failed")));
        QCOMPARE(m_watch->devices().size(), 1);
        // A throw in a run the service started ends in the log; unlike a failed request it sets no
        // error text.
        QCOMPARE(m_watch->error(), QString());
        // Asked for directly: the caller's task fails.
        QString error;
        // Here the exception passes through to the caller, so the result is empty and not false.
        QCOMPARE(settle(m_watch->refresh(), &error), std::optional<bool>());
        QVERIFY(error.contains(QStringLiteral("platform")));
        // The run's state is cleared on a throw too; otherwise later refreshes would join or queue
        // behind a run that is over.
        QVERIFY(!m_watch->busy());
        m_maker->interceptDevices = nullptr;
        QCOMPARE(settle(m_watch->refresh()), std::optional<bool>(true));
        for (const QString &line : log.lines()) {
            QVERIFY2(!line.contains(*m_identity->deviceSecret()), qPrintable(line));
            // The quotes matter: a bare acc would also match the word "account".
            QVERIFY2(!line.contains(QStringLiteral("\"acc\"")), qPrintable(line));
        }
    }
};

QTEST_GUILESS_MAIN(TestDeviceWatch)
#include "tst_device_watch.moc"
