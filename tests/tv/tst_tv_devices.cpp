// The TV devices page and new-device notice without a window: the body by profile and watch
// state, the texts (English and Turkish), the route counter, and the page's model against our
// stand-in of the maker's devices service over HTTPS on 127.0.0.1 (this device badged, a
// device removed after the question, the alerts dismissed, a refused device and a failed
// request with the lists kept).
#include "features/device_identity.h"
#include "features/device_watch_service.h"
#include "features/device_watch_texts.h"
#include "fixtures/maker_fixture.h"
#include "fixtures/tls_front.h"
#include "l10n/app_localizations.h"
#include "platform/lifecycle.h"
#include "platform/secure_store.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"
#include "support/test_support.h"
#include "tv/devices/tv_device_alert_host.h"
#include "tv/devices/tv_devices_screen.h"
#include "tv/shell/tv_route_observer.h"

#include <QQuickItem>
#include <QTimeZone>
#include <QtTest>

using namespace vexo;

namespace {

// Tests the devices page in two layers. The first tests call the text and body functions directly
// with hand-made values, in both languages. The later ones run a page model against a local
// service: setUp() checks this device in through the TLS front, adds other devices and alerts to
// the account, and hands the model a watch service and a question that answers itself. What the
// page lists therefore has come over HTTPS, and changes are checked both on the page and in the
// request bodies the service received.
Json parse(const char *text) { return Json::parse(text); }

// Reduces the rows to their keys in list order, so one comparison covers both membership and
// order.
QStringList keysOf(const QVariantList &rows) {
    QStringList out;
    for (const QVariant &r : rows)
        out << r.toMap().value("key").toString();
    return out;
}

}  // namespace

class TestTvDevices : public QObject {
    Q_OBJECT
    AppLocalizationsEn m_en;
    // Both languages are created directly, so the expected texts do not hang on the language of
    // the machine.
    AppLocalizationsTr m_tr;

    std::unique_ptr<test::DataDir> m_dir;
    std::unique_ptr<test::MakerFixture> m_maker;
    std::unique_ptr<test::TlsFront> m_front;
    std::unique_ptr<DeviceIdentity> m_identity;
    std::unique_ptr<DeviceWatchService> m_watch;
    // The identity gets a pointer to this in setUp(); cleanup() destroys the identity while this
    // object still lives.
    AppLifecycle m_life;
    // The questions put to the user, each as "message | no | yes". An empty list proves that
    // nothing was asked.
    QStringList m_asked;
    bool m_yes = false;

    // This device checked in under "acc" beside two others, with two alerts; a page model over
    // them (not started).
    std::unique_ptr<TvDevicesScreenModel> setUp() {
        m_identity = std::make_unique<DeviceIdentity>();
        m_identity->secureStore = SecureStore(nullptr);
        // A fixed model name, so that this device's label is known: "Android TV · Living TV".
        m_identity->modelSource = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("Living TV"); };
        // The address stays empty until init() has finished. The address and the sync account are
        // then both set before the check-in, which needs them to enter this device under "acc".
        m_identity->apiBase = QUrl();
        if (!test::await(m_identity->init(m_dir->path(), QStringLiteral("android-tv"), &m_life)))
            return nullptr;
        m_identity->apiBase = QUrl(m_front->baseUrl());
        m_identity->setSyncAccount(QStringLiteral("acc"));
        // An await that brings no value counts as a failed check-in too.
        if (!test::await(m_identity->checkIn(true)).value_or(false))
            return nullptr;
        // Taken after the check-in, so this device is already in the account and the two below are
        // added behind it. The order test relies on that.
        auto &account = m_maker->devicesOf("acc");
        account.devices.push_back({"phone-1", parse(R"({"key":"k-phone","ref":"AB12","platform":"ios","model":"iPhone 15",
            "first_seen_at":"2026-01-02T09:00:00","last_seen_at":"2026-03-07T15:05:00"})")});
        // No reference and no times, so this row's detail line has to come out empty.
        account.devices.push_back({"pc-1", parse(R"({"key":"k-pc","ref":"","platform":"windows"})")});
        // The alerts are listed with id 4 before 9, while the page is expected to show 9 first. Id
        // 4 has neither model nor time, so its line is the platform name alone.
        account.alerts = parse(R"([{"id":4,"platform":"android"},{"id":9,"platform":"ios","model":"iPhone 15","at":"2026-03-07T15:05:00"}])");
        m_watch = std::make_unique<DeviceWatchService>(m_identity.get());
        m_watch->apiBase = QUrl(m_front->baseUrl());
        auto model = std::make_unique<TvDevicesScreenModel>();
        TvDevicesScreenServices s;
        s.app = AppState::instance();
        s.watch = m_watch.get();
        s.identity = m_identity.get();
        // Answers without a window. The question is taken by value, so it lives in the coroutine's
        // own frame.
        s.confirm = [this](QQuickItem *, TvConfirm ask) -> QCoro::Task<bool> {
            m_asked << ask.message + " | " + ask.no + " | " + ask.yes;
            co_return m_yes;
        };
        model->setServices(std::move(s));
        return model;
    }
    // True once the watch service has stopped running and being busy and no check-in is under way;
    // false if that takes too long. Tests call it before they count requests or change the
    // service's answers, so a late request from the start cannot blur the result.
    bool idle() {
        return test::waitFor([this] { return !m_watch->running() && !m_watch->busy() && !m_identity->checkingIn(); });
    }

private Q_SLOTS:
    // The front's certificate comes from a test authority; unless the process trusts it, the HTTPS
    // requests fail.
    void initTestCase() { QVERIFY(test::TestCa::trustInProcess()); }
    void init() {
        m_dir = std::make_unique<test::DataDir>();
        m_maker = std::make_unique<test::MakerFixture>();
        // The front takes the HTTPS requests and needs the port of the plain service behind it, so
        // that service is created first.
        m_front = std::make_unique<test::TlsFront>(m_maker->port());
        QVERIFY(m_front->listen());
        m_asked.clear();
        m_yes = false;
    }
    void cleanup() {
        // The tests that work on texts alone create no watch service, so there may be nothing to
        // wait for.
        if (m_watch)
            idle();
        // Torn down from user to used: the watch service holds a plain pointer to the identity,
        // and both talk to the servers that go after them.
        m_watch.reset();
        m_identity.reset();
        m_front.reset();
        m_maker.reset();
        m_dir.reset();
    }

    void body_data() {
        QTest::addColumn<int>("profile");  // 0 none, 1 public M3U, 2 M3U with a login, 3 Xtream
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("account");
        QTest::addColumn<QString>("body");
        // With no profile, either the error or a missing sync account is enough for the no-account
        // card; other errors leave the list in place.
        QTest::newRow("no profile, noAccount") << 0 << "noAccount" << true << "noAccount";
        QTest::newRow("no profile, no sync account") << 0 << "" << false << "noAccount";
        QTest::newRow("no profile, an account") << 0 << "" << true << "list";
        QTest::newRow("no profile, an account, network") << 0 << "network" << true << "list";
        // A public list has no login to tie devices to, so its body is the same whatever the error
        // and the sync account say.
        QTest::newRow("public M3U") << 1 << "" << true << "publicList";
        QTest::newRow("public M3U, noAccount") << 1 << "noAccount" << false << "publicList";
        // The user name and password in the address make this M3U profile count as an account, so
        // it gets the list like an Xtream one.
        QTest::newRow("M3U with a login") << 2 << "" << true << "list";
        // The profile has a login although the error says there is no account, so the page shows
        // that it is preparing and does not ask for an account.
        QTest::newRow("Xtream, noAccount") << 3 << "noAccount" << false << "preparing";
        QTest::newRow("Xtream") << 3 << "" << true << "list";
        QTest::newRow("Xtream, verify") << 3 << "verify" << true << "list";
    }
    void body() {
        QFETCH(int, profile);
        QFETCH(QString, error);
        QFETCH(bool, account);
        std::optional<Profile> active;
        if (profile == 1)
            active = Profile("m", "List", "http://lists.test/tr.m3u", QString(), QString(), ProfileKind::m3u);
        else if (profile == 2)
            active = Profile("m", "List", "http://lists.test/get.php?username=u&password=p", QString(), QString(), ProfileKind::m3u);
        else if (profile == 3)
            active = Profile("x", "Home", "http://provider.test", "u", "p", ProfileKind::xtream);
        // QTEST compares with the "body" column of the current row. An account of false is passed
        // as no value, not as an empty name.
        QTEST(tvDevicesBodyName(tvDevicesBody(active, error, account ? std::optional<QString>("acc") : std::nullopt)), "body");
    }

    void errorTexts_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("turkish");
        QTest::newRow("none") << "" << "" << "";
        QTest::newRow("noAccount") << "noAccount" << "Add an IPTV account to see the devices using it."
                                   << QString::fromUtf8("Kullanan cihazları görmek için bir IPTV hesabı ekleyin.");
        QTest::newRow("verify") << "verify" << "This device could not be verified. Contact support with your device ID."
                                << QString::fromUtf8("Bu cihaz doğrulanamadı. Cihaz kimliğinizle destekle iletişime geçin.");
        QTest::newRow("network") << "network" << "Couldn't reach the server, please try again later"
                                 << QString::fromUtf8("Sunucuya ulaşılamadı, daha sonra tekrar deneyin");
        // An unknown code falls back to the text for a network failure.
        QTest::newRow("other") << "teapot" << "Couldn't reach the server, please try again later"
                               << QString::fromUtf8("Sunucuya ulaşılamadı, daha sonra tekrar deneyin");
    }
    void errorTexts() {
        QFETCH(QString, code);
        QTEST(devicesErrorText(m_en, code), "english");
        QTEST(devicesErrorText(m_tr, code), "turkish");
    }

    void lines_data() {
        QTest::addColumn<bool>("times");
        QTest::addColumn<QString>("ref");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("turkish");
        // Up to three parts joined by a middle dot. 7 March 15:05 reads "3/7 3:05 PM" in English
        // and "07.03 15:05" in Turkish, and the reference follows an ellipsis.
        QTest::newRow("times and ref") << true << "AB12" << QString::fromUtf8("Last seen 3/7 3:05 PM · Added 1/2 9:00 AM · …AB12")
                                       << QString::fromUtf8("Son görülme 07.03 15:05 · Eklenme 02.01 09:00 · …AB12");
        QTest::newRow("times only") << true << "" << QString::fromUtf8("Last seen 3/7 3:05 PM · Added 1/2 9:00 AM")
                                    << QString::fromUtf8("Son görülme 07.03 15:05 · Eklenme 02.01 09:00");
        // A missing part takes its separator with it, so no stray dot is left.
        QTest::newRow("ref only") << false << "AB12" << QString::fromUtf8("…AB12") << QString::fromUtf8("…AB12");
        QTest::newRow("nothing") << false << "" << "" << "";
    }
    void lines() {
        QFETCH(bool, times);
        AccountDevice d;
        QFETCH(QString, ref);
        d.ref = ref;
        if (times) {
            // Without a time zone these are local times, so the expected clock times hold on
            // machines in different zones.
            d.lastSeen = QDateTime(QDate(2026, 3, 7), QTime(15, 5));
            d.firstSeen = QDateTime(QDate(2026, 1, 2), QTime(9, 0));
        }
        QTEST(deviceRowSubtitle(m_en, d), "english");
        QTEST(deviceRowSubtitle(m_tr, d), "turkish");
    }

    void alertLines() {
        DeviceAlert bare;
        bare.id = 3;
        bare.platform = "android-tv";
        QCOMPARE(tvDeviceAlertLine(m_en, bare), QString("Android TV"));
        // A blank model counts as none.
        bare.model = "   ";
        QCOMPARE(tvDeviceAlertLine(m_en, bare), QString("Android TV"));
        QCOMPARE(tvNewDeviceLine(m_en, {bare}), QString("A new device opened your account: Android TV"));
        DeviceAlert full;
        full.platform = "linux";
        full.model = " Desk ";
        full.at = QDateTime(QDate(2026, 3, 7), QTime(15, 5));
        // "linux" is shown as a computer, the blanks around the model are trimmed, and the time
        // comes last.
        QCOMPARE(tvDeviceAlertLine(m_en, full), QString::fromUtf8("Computer · Desk · 3/7 3:05 PM"));
        QCOMPARE(tvDeviceAlertLine(m_tr, full), QString::fromUtf8("Bilgisayar · Desk · 07.03 15:05"));
        // With several alerts the notice names the first in the list; the others are covered by
        // the count tested below.
        QCOMPARE(tvNewDeviceLine(m_tr, {full, bare}), QString::fromUtf8("Hesabınızı yeni bir cihaz açtı: Bilgisayar · Desk · 07.03 15:05"));
        // No alerts give an empty line rather than a sentence without a device.
        QCOMPARE(tvNewDeviceLine(m_en, {}), QString());
    }

    void countLines_data() {
        QTest::addColumn<int>("alerts");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("turkish");
        // The first alert has its own line, so the count is one less than the number of alerts: 1
        // gives no text, 3 gives "+2 more".
        QTest::newRow("one") << 1 << "" << "";
        QTest::newRow("two") << 2 << "+1 more" << "+1 tane daha";
        QTest::newRow("three") << 3 << "+2 more" << "+2 tane daha";
    }
    void countLines() {
        QFETCH(int, alerts);
        QTEST(tvNewDeviceMore(m_en, alerts), "english");
        QTEST(tvNewDeviceMore(m_tr, alerts), "turkish");
    }

    // Push, pop and a replacement each count once; a transition that settles counts nothing.
    void theRouteCounter() {
        Navigator nav;
        TvRouteObserver routes(&nav);
        QSignalSpy bumps(&routes, &TvRouteObserver::changed);
        nav.push(new QQuickItem);
        QCOMPARE(routes.changes(), 1);
        // Held through a QPointer because the navigator drops this route further down, and a plain
        // pointer would dangle.
        QPointer<NavRoute> page = nav.push(new QQuickItem);  // animates in
        QCOMPARE(routes.changes(), 2);
        // Lets the entry animation end; the count has to stay at 2 although the route's status
        // changed.
        QVERIFY(test::waitFor([&] { return page->status() == NavRoute::Status::completed; }));
        QCOMPARE(routes.changes(), 2);
        nav.push(new QQuickItem, NavRoute::Kind::dialog);
        QCOMPARE(routes.changes(), 3);
        nav.removeBelow(nav.currentRoute());  // the page under the dialog goes: a replacement
        QCOMPARE(routes.changes(), 4);
        nav.popWith();
        QCOMPARE(routes.changes(), 5);
        // The pop leaves the first page alone on the stack. The signal count is awaited as well,
        // so it has to match the counter's 5.
        QVERIFY(test::waitFor([&] { return nav.routes().size() == 1 && bumps.size() == 5; }));
        // Extra time for a late change, such as a closing animation that ends, to show up as an
        // unwanted sixth.
        test::settle(50);
        QCOMPARE(routes.changes(), 5);
    }

    // --- against the devices service -------------------------------------------------------

    void theListFromTheService() {
        auto page = setUp();
        QVERIFY(page);
        page->start();
        // Starting the page asks for one refresh; the rows arrive later with the answer, so they
        // are awaited separately.
        QVERIFY(test::waitFor([&] { return page->refreshes() == 1; }));
        QVERIFY(test::waitFor([&] { return page->devices().size() == 3; }));
        QVERIFY(idle());
        QCOMPARE(page->bodyName(), QString("list"));
        QCOMPARE(page->errorText(), QString());
        const QVariantList devices = page->devices();
        // This device is badged and has no remove; the service's order is kept.
        int mine = 0;
        for (const QVariant &v : devices) {
            const QVariantMap d = v.toMap();
            if (d.value("isThis").toBool()) {
                ++mine;
                QCOMPARE(d.value("label").toString(), QString::fromUtf8("Android TV · Living TV"));
            }
        }
        // Exactly one row is this device: a badge on none or on two would both be wrong.
        QCOMPARE(mine, 1);
        const QStringList keys = keysOf(devices);
        // This device's key is not known to the test, so the first entry is left out and the other
        // two are compared in order.
        QCOMPARE(keys.mid(1), (QStringList{"k-phone", "k-pc"}));  // this device first, as the service answered
        QCOMPARE(devices[1].toMap().value("label").toString(), QString::fromUtf8("iPhone / iPad · iPhone 15"));
        QCOMPARE(devices[1].toMap().value("detail").toString(), QString::fromUtf8("Last seen 3/7 3:05 PM · Added 1/2 9:00 AM · …AB12"));
        QCOMPARE(devices[2].toMap().value("label").toString(), QString("Computer"));
        QCOMPARE(devices[2].toMap().value("detail").toString(), QString());
        QCOMPARE(page->alerts().size(), 2);
        // The newer id 9 comes first although the service listed it second.
        QCOMPARE(page->alerts()[0].toMap().value("text").toString(), QString::fromUtf8("iPhone / iPad · iPhone 15 · 3/7 3:05 PM"));
        QCOMPARE(page->alerts()[1].toMap().value("text").toString(), QString("Android"));
        // This device cannot be removed, even when asked.
        const QString thisKey = [&] {
            // The key is looked up through the badge, since the test did not choose it.
            for (const QVariant &v : devices)
                if (v.toMap().value("isThis").toBool())
                    return v.toMap().value("key").toString();
            return QString();
        }();
        // The task has to finish and give false; the empty list of questions then shows that the
        // refusal came before the user was asked.
        QVERIFY(!*test::await(page->removeDevice(thisKey)));
        QVERIFY(m_asked.isEmpty());
    }

    void removeAsksThenForgets() {
        auto page = setUp();
        QVERIFY(page);
        page->start();
        QVERIFY(test::waitFor([&] { return page->devices().size() == 3; }));
        QVERIFY(idle());
        // Counted once the start-up traffic is over, so that an unchanged number really means that
        // the refusal sent nothing.
        const int sent = m_maker->devicesBodies.size();
        // No: nothing is sent.
        QVERIFY(!*test::await(page->removeDevice("k-phone")));
        // The question names the device by its row label and puts the two button texts after it,
        // the refusing one first.
        QCOMPARE(m_asked, QStringList{QString::fromUtf8("Remove iPhone / iPad · iPhone 15 from the list? If it opens the app with this "
                                                        "account again, it will show up as a new device. | Cancel | Remove from list")});
        QCOMPARE(m_maker->devicesBodies.size(), sent);
        m_yes = true;
        QVERIFY(*test::await(page->removeDevice("k-phone")));
        // The request carries the key of the row that was removed, as its last field.
        QVERIFY(QString::fromUtf8(m_maker->devicesBodies.last()).endsWith(R"(,"forget":"k-phone"})"));
        // The row goes once the answer is in, so its absence is awaited; this device and the
        // computer remain.
        QVERIFY(test::waitFor([&] { return !keysOf(page->devices()).contains("k-phone"); }));
        QCOMPARE(page->devices().size(), 2);
    }

    void dismissAllEmptiesTheAlerts() {
        auto page = setUp();
        QVERIFY(page);
        page->start();
        QVERIFY(test::waitFor([&] { return page->alerts().size() == 2; }));
        QVERIFY(idle());
        // Not awaited here; the emptied list below is the sign that it went through.
        page->dismissAll();
        QVERIFY(test::waitFor([&] { return page->alerts().isEmpty(); }));
        // One number covers both alerts: of the ids 4 and 9 the highest is sent.
        QVERIFY(QString::fromUtf8(m_maker->devicesBodies.last()).endsWith(R"(,"ack":9})"));
        // Dismissing alerts leaves the devices as they were.
        QCOMPARE(page->devices().size(), 3);
    }

    void failuresKeepTheLists_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        // A 403 means the service refused this device and gets the text about verification; a 500
        // is treated like an unreachable server.
        QTest::newRow("refused") << 403 << "This device could not be verified. Contact support with your device ID.";
        QTest::newRow("failed") << 500 << "Couldn't reach the server, please try again later";
    }
    void failuresKeepTheLists() {
        auto page = setUp();
        QVERIFY(page);
        page->start();
        QVERIFY(test::waitFor([&] { return page->devices().size() == 3; }));
        QVERIFY(idle());
        QFETCH(int, status);
        // Changed after the first load is complete, so there are lists to keep when the next
        // refresh fails.
        m_maker->devicesStatus = status;
        page->refresh();
        QFETCH(QString, text);
        // On a timeout this prints the error text that was there instead.
        QVERIFY2(test::waitFor([&] { return page->errorText() == text; }), qPrintable(page->errorText()));
        QVERIFY(idle());
        // The failure shows as a text above lists that stay: three devices and two alerts, as
        // before the refresh.
        QCOMPARE(page->bodyName(), QString("list"));
        QCOMPARE(page->devices().size(), 3);
        QCOMPARE(page->alerts().size(), 2);
    }

    // Adding an account from the no-account card refreshes once the form has closed.
    void addingAnAccountRefreshes() {
        auto page = setUp();
        QVERIFY(page);
        // Takes the account away on this side alone; the service still holds the three devices
        // under "acc" for later.
        m_identity->setSyncAccount(std::nullopt);
        TvDevicesScreenServices s;
        s.app = AppState::instance();
        s.watch = m_watch.get();
        s.identity = m_identity.get();
        int forms = 0;
        // Plays the form: it counts the call and sets the account, as a filled-in form would,
        // before it returns.
        s.addAccount = [&](QQuickItem *) -> QCoro::Task<> {
            ++forms;
            m_identity->setSyncAccount(QStringLiteral("acc"));
            co_return;
        };
        // Replaces the services given in setUp(). This has to come before the start, so that the
        // first refresh already uses them.
        page->setServices(std::move(s));
        page->start();
        // The first refresh counts even without an account, and ends on the no-account card with
        // no devices.
        QVERIFY(test::waitFor([&] { return page->refreshes() == 1; }));
        QVERIFY(idle());
        QCOMPARE(page->bodyName(), QString("noAccount"));
        QVERIFY(page->devices().isEmpty());
        QVERIFY(test::await(page->addAccountFlow()));
        QCOMPARE(forms, 1);
        // One refresh from the start and one after the form: the flow asks again by itself, with
        // the account now set.
        QCOMPARE(page->refreshes(), 2);
        QVERIFY(test::waitFor([&] { return page->devices().size() == 3; }));
        QCOMPARE(page->bodyName(), QString("list"));
    }
};

QTEST_MAIN(TestTvDevices)
#include "tst_tv_devices.moc"
