// The devices page and the Home banner in the real app, against our stand-in of the maker's
// devices service (HTTPS on 127.0.0.1), with screenshots in the three themes.
#include "data/stores/profile_store.h"
#include "features/device_identity.h"
#include "features/device_watch_service.h"
#include "features/follow_service.h"
#include "features/sync_service.h"
#include "fixtures/maker_fixture.h"
#include "fixtures/provider_fixture.h"
#include "fixtures/tls_front.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "ui/devices/devices_screen_model.h"
#include "support/test_support.h"
#include "ui/real_app.h"
#include "ui/shell/page_routes.h"

#include <QtTest>

#include <algorithm>

using namespace vexo;

class TestDevicesApp : public QObject {
    Q_OBJECT
    test::RealApp m_app;
    test::DataDir m_data;
    std::unique_ptr<test::MakerFixture> m_maker;
    std::unique_ptr<test::TlsFront> m_front;
    std::unique_ptr<test::ProviderFixture> m_provider;
    // A public list (its link carries no login or key) and an Xtream login of the provider fixture.
    const Profile m_public{QStringLiteral("ppublic"), QStringLiteral("Free list"), QStringLiteral("http://127.0.0.1:9/free.m3u"),
                           QString(), QString(), ProfileKind::m3u};
    Profile m_xtream;

    QQuickItem *pushDevices() {
        auto *page = qobject_cast<QQuickItem *>(PageRoutes::instance().make(PageRoute{QStringLiteral("devices"), {}, {}, std::nullopt, false}));
        if (!page)
            return nullptr;
        m_app.nav()->pushItem(page);
        // A click lands only once the page has come in, which a loaded machine draws late.
        return m_app.settledOn(QStringLiteral("devicesScreen")) ? page : nullptr;
    }
    bool shows(const char *name) {
        return test::waitFor([&] { return m_app.find(QString::fromLatin1(name)) != nullptr; }, 20000);
    }
    bool gone(const char *name) {
        return test::waitFor([&] { return m_app.find(QString::fromLatin1(name)) == nullptr; }, 20000);
    }
    QString textOf(const char *name, const char *property = "text") {
        QQuickItem *item = m_app.find(QString::fromLatin1(name));
        return item ? item->property(property).toString() : QString();
    }
    bool enabled(const char *name) {
        QQuickItem *item = m_app.find(QString::fromLatin1(name));
        return item && item->isEnabled();
    }
    void popToHome() {
        m_app.nav()->popUntil(m_app.nav()->routeAt(0));
        QVERIFY(test::waitFor([&] { return m_app.nav()->depth() == 1; }));
        // The page leaves with a transition; later checks look for it by name.
        QVERIFY(gone("devicesScreen"));
    }
    // Opens a saved profile and waits until it is the active one (a public list's catalog may
    // never load: its server is not there).
    bool activate(const Profile &profile) {
        const auto written = test::await(m_app.state()->profiles().upsert(profile));
        if (!written || written->has_value())
            return false;
        m_app.state()->openProfile(profile);
        return test::waitFor([&] { return m_app.state()->active() && m_app.state()->active()->id() == profile.id(); }, 20000);
    }
    // The devices list of any account asked for: one other device and one alert. The account code
    // is not worked out here beforehand (the app keeps codes it derived for the rest of the run).
    void fillEveryAccount() {
        m_maker->interceptDevices = [this](HttpExchange *, const Json &body) {
            test::MakerFixture::DeviceAccount &account = m_maker->devicesOf(QString::fromStdString(body.value("account", std::string())));
            const bool filled = std::any_of(account.devices.begin(), account.devices.end(),
                                            [](const test::MakerFixture::DeviceEntry &d) { return d.deviceId == "TABLET"; });
            if (!filled) {
                account.devices.insert(account.devices.begin(), {"TABLET", Json::parse(R"({"key":"t1","ref":"AB34","platform":"ios",
                    "model":"iPad","first_seen_at":"2026-02-01T08:00:00Z","last_seen_at":"2026-03-05T21:30:00Z"})")});
                account.alerts = Json::parse(R"([{"id":9,"platform":"ios","model":"iPad","at":"2026-03-05T21:30:00Z"}])");
            }
            return false;
        };
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(test::TestCa::trustInProcess());
        m_maker = std::make_unique<test::MakerFixture>();
        m_front = std::make_unique<test::TlsFront>(m_maker->port());
        QVERIFY(m_front->listen());
        DeviceIdentity::instance()->apiBase = QUrl(m_front->baseUrl());
        DeviceWatchService::instance()->apiBase = QUrl(m_front->baseUrl());
        QString error;
        QVERIFY2(m_app.start(QStringLiteral("devices"), &error), qPrintable(error));
        m_provider = std::make_unique<test::ProviderFixture>(QStringLiteral("dora"), QStringLiteral("dev1ces-pass"));
        m_provider->generateLists(5, 5, 2);
        m_xtream = Profile(QStringLiteral("pxtream"), QStringLiteral("Living room"), m_provider->baseUrl(), QStringLiteral("dora"),
                           QStringLiteral("dev1ces-pass"), ProfileKind::xtream);
    }
    void cleanupTestCase() {
        UiLanguage::instance()->setLocale(QLocale(QLocale::English));
        m_app.removeProfiles();
    }

    void withoutAnAccountTheEmptyStateShows() {
        QVERIFY(pushDevices());
        QVERIFY(shows("devicesNoAccount"));
        QVERIFY(!m_app.find(QStringLiteral("devicesRefresh")));
        QVERIFY(!m_app.find(QStringLiteral("devicesList")));
        m_app.shots().settle();
        QVERIFY(!m_app.shots().grab(QStringLiteral("devices-no-account")).isEmpty());
        // "Add IPTV account" opens the editor for a new account.
        QVERIFY(m_app.click(QStringLiteral("emptyStatePrimary")));
        QVERIFY(m_app.settledOn(QStringLiteral("profileEditScreen")));
        QVERIFY(m_app.click(QStringLiteral("profileEditBack")));
        QVERIFY(shows("devicesScreen"));
        m_app.nav()->maybePop();
        QVERIFY(test::waitFor([&] { return !m_app.find(QStringLiteral("devicesScreen")); }));
    }

    void alertsShowOnHomeAndOnThePage() {
        DeviceIdentity *identity = DeviceIdentity::instance();
        test::MakerFixture::DeviceAccount &account = m_maker->devicesOf(QStringLiteral("acc"));
        account.devices.push_back({"OTHER1", Json::parse(R"({"key":"k1","ref":"XY12","platform":"android","model":"Pixel 8",
            "first_seen_at":"2026-01-02T09:00:00Z","last_seen_at":"2026-03-07T15:05:00Z"})")});
        account.devices.push_back({"OTHER2", Json::parse(R"({"key":"k2","platform":"tizen","model":"QE55Q80",
            "last_seen_at":"2026-03-06T20:00:00+03:00"})")});
        account.alerts = Json::parse(R"([{"id":3,"platform":"android","model":"Pixel 8","at":"2026-03-07T15:05:00Z"},
            {"id":2,"platform":"tizen","model":"QE55Q80"},{"id":1,"platform":"ios"}])");
        identity->setSyncAccount(QStringLiteral("acc"));
        QCOMPARE(*test::await(identity->checkIn(true)), true);
        QVERIFY(test::waitFor([] { return DeviceWatchService::instance()->alerts().size() == 3; }, 20000));
        QVERIFY(shows("newDeviceBanner"));
        QVERIFY(shows("newDeviceReview"));
        m_app.shots().settle();
        QVERIFY(m_app.shots().grabAllLooks(QStringLiteral("home-banner"), AppBackdrop::plain).size() >= 3);

        QVERIFY(pushDevices());
        QVERIFY(shows("devicesList"));
        QVERIFY(shows("devicesDismissAll"));
        QVERIFY(shows("deviceAlert_0"));
        QVERIFY(!m_app.find(QStringLiteral("deviceAlert_0_this")));
        // The list holds the two other devices, then this one (it checked in last).
        QVERIFY(shows("device_2_this"));
        QVERIFY(!m_app.find(QStringLiteral("device_2_menu")));
        QVERIFY(shows("device_0_menu"));
        QVERIFY(shows("device_1_menu"));
        QTest::mouseMove(m_app.window(), QPoint(640, 760));  // no tooltip in the shots
        m_app.shots().settle();
        QVERIFY(m_app.shots().grabAllLooks(QStringLiteral("devices-list"), AppBackdrop::plain).size() >= 3);
        m_app.nav()->maybePop();
    }

    // While a dismissal is on its way, neither the page nor the banner offers another one; the
    // banner still opens the page.
    void dismissingIsOfferedOnceAtATime() {
        QVERIFY(pushDevices());
        QVERIFY(shows("devicesDismissAll"));
        QVERIFY(test::waitFor([&] { return enabled("devicesDismissAll"); }));
        QList<QPointer<HttpExchange>> held;
        m_maker->interceptDevices = [&held](HttpExchange *e, const Json &body) {
            if (!body.contains("ack"))
                return false;
            held << QPointer<HttpExchange>(e);
            return true;
        };
        QVERIFY(m_app.click(QStringLiteral("devicesDismissAll")));
        QVERIFY(test::waitFor([&] { return held.size() == 1; }));
        QVERIFY(!enabled("devicesDismissAll"));
        QVERIFY(!enabled("devicesRefresh"));
        QVERIFY(shows("devicesProgress"));
        m_app.nav()->maybePop();
        QVERIFY(gone("devicesScreen"));
        QVERIFY(shows("newDeviceDismiss"));
        QVERIFY(!enabled("newDeviceDismiss"));
        QVERIFY(enabled("newDeviceReview"));
        m_maker->interceptDevices = nullptr;
        QVERIFY(held[0]);
        held[0]->respond(200, R"({"devices":[],"alerts":[]})", "application/json");
        QVERIFY(gone("newDeviceBanner"));
        DeviceIdentity::instance()->setSyncAccount(std::nullopt);
    }

    // A public M3U list has no account: the page shows only its message and asks nobody.
    void aPublicListShowsOnlyItsMessage() {
        const qsizetype asked = m_maker->devicesBodies.size();
        const qsizetype checkins = m_maker->checkinBodies.size();
        QVERIFY(activate(m_public));
        QVERIFY(pushDevices());
        QVERIFY(shows("devicesPublicList"));
        QVERIFY(textOf("devicesPublicList", "message").startsWith(QStringLiteral("This M3U list is public")));
        QVERIFY(!m_app.find(QStringLiteral("devicesRefresh")));
        QVERIFY(!m_app.find(QStringLiteral("devicesList")));
        m_app.shots().settle();
        QVERIFY(!m_app.shots().grab(QStringLiteral("devices-public-list")).isEmpty());
        test::settle(500);
        QCOMPARE(m_maker->devicesBodies.size(), asked);
        QCOMPARE(m_maker->checkinBodies.size(), checkins);
    }

    // Opening an account while the page is up: until its code is derived the page shows the
    // progress bar and never the error row (the watch says "noAccount" meanwhile), then the lists.
    void anAccountOpenedUnderThePageFillsItWithoutAnError() {
        QVERIFY(m_app.find(QStringLiteral("devicesPublicList")));
        fillEveryAccount();
        bool sawPreparing = false, progressWhilePreparing = true, sawError = false;
        QQuickItem *screen = m_app.find(QStringLiteral("devicesScreen"));
        QVERIFY(screen);
        auto *model = screen->property("devicesModel").value<QObject *>();
        QVERIFY(model);
        auto look = [&] {
            if (m_app.find(QStringLiteral("devicesError")))
                sawError = true;
            const std::optional<Profile> active = m_app.state()->active();
            if (active && active->id() == m_xtream.id() && model->property("preparing").toBool() &&
                !DeviceIdentity::instance()->syncAccount()) {
                sawPreparing = true;
                if (!m_app.find(QStringLiteral("devicesProgress")))
                    progressWhilePreparing = false;
            }
        };
        // Looked at on every change of the page's model (its bindings were connected first, so
        // this sees the page as drawn).
        auto *page = qobject_cast<DevicesScreenModel *>(model);
        QVERIFY(page);
        const QList<QMetaObject::Connection> links{QObject::connect(page, &DevicesScreenModel::changed, this, look)};
        auto unlink = qScopeGuard([&] {
            for (const QMetaObject::Connection &c : links)
                disconnect(c);
        });
        QVERIFY(activate(m_xtream));
        QVERIFY(shows("devicesScreen"));
        QVERIFY(shows("device_0"));
        QVERIFY(shows("deviceAlert_0"));
        QVERIFY(test::waitFor([&] { return !m_app.find(QStringLiteral("devicesProgress")); }));
        unlink.dismiss();
        for (const QMetaObject::Connection &c : links)
            disconnect(c);
        QVERIFY(sawPreparing);
        QVERIFY(progressWhilePreparing);
        QVERIFY(!sawError);
        QCOMPARE(textOf("device_0", "subtitle").endsWith(QStringLiteral(" · …AB34")), true);
    }

    // In Turkish the headings carry the dotted capital I, and times read "dd.MM HH:mm".
    void theTurkishPage() {
        UiLanguage::instance()->setLocale(QLocale(QLocale::Turkish));
        QVERIFY(test::waitFor([&] { return textOf("devicesAlertsHeader") == QString::fromUtf8("HESABINIZDA YENİ CİHAZ"); }));
        QCOMPARE(textOf("devicesListHeader"), QString::fromUtf8("BU IPTV HESABINI KULLANAN CİHAZLAR"));
        // The page's fixed texts follow the language too, not only its rows.
        QCOMPARE(textOf("devicesTitle"), QString::fromUtf8("Cihazlarım"));
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d \\d\\d:\\d\\d$")).match(textOf("deviceAlert_0", "subtitle")).hasMatch(),
                 qPrintable(textOf("deviceAlert_0", "subtitle")));
        QVERIFY(textOf("device_0", "subtitle").startsWith(QString::fromUtf8("Son görülme ")));
        QCOMPARE(textOf("devicesDismissAll").endsWith(QString::fromUtf8("Tümünü kapat")), true);
        QTest::mouseMove(m_app.window(), QPoint(640, 760));
        m_app.shots().settle();
        QVERIFY(!m_app.shots().grab(QStringLiteral("devices-list-turkish")).isEmpty());
        UiLanguage::instance()->setLocale(QLocale(QLocale::English));
        QVERIFY(test::waitFor([&] { return textOf("devicesAlertsHeader") == QStringLiteral("NEW DEVICE ON YOUR ACCOUNT"); }));
        QCOMPARE(textOf("devicesTitle"), QStringLiteral("My Devices"));
        popToHome();
    }

    // A notification of the devices of another saved account offers to switch to it first, then
    // opens the page on that account.
    void aNotificationOfAnotherAccountSwitchesFirst() {
        QCOMPARE(m_app.state()->active()->id(), m_xtream.id());
        FollowService::instance()->onTap(QStringLiteral("devices@") + m_public.id());
        QVERIFY(shows("confirmYes"));
        QVERIFY(textOf("confirmMessage").contains(QString::fromUtf8("“Free list”")));
        QVERIFY(m_app.click(QStringLiteral("confirmNo")));
        QVERIFY(gone("confirmYes"));
        test::settle(300);
        QCOMPARE(m_app.state()->active()->id(), m_xtream.id());
        QVERIFY(!m_app.find(QStringLiteral("devicesScreen")));

        FollowService::instance()->onTap(QStringLiteral("devices@") + m_public.id());
        QVERIFY(shows("confirmYes"));
        QVERIFY(m_app.click(QStringLiteral("confirmYes")));
        QVERIFY(shows("devicesPublicList"));
        QCOMPARE(m_app.state()->active()->id(), m_public.id());

        // Its own account's notification opens the page without asking.
        popToHome();
        QVERIFY(activate(m_xtream));
        FollowService::instance()->onTap(QStringLiteral("devices@") + m_xtream.id());
        QVERIFY(shows("device_0"));
        QVERIFY(!m_app.find(QStringLiteral("confirmYes")));
        popToHome();
    }
};

QTEST_MAIN(TestDevicesApp)
#include "tst_devices_app_gui.moc"
