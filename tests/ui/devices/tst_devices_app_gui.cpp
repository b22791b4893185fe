// The devices page and the Home banner in the real app, against our stand-in of the maker's
// devices service (HTTPS on 127.0.0.1), with screenshots in the three themes.
#include "features/device_identity.h"
#include "features/device_watch_service.h"
#include "fixtures/maker_fixture.h"
#include "fixtures/tls_front.h"
#include "support/test_support.h"
#include "ui/real_app.h"
#include "ui/shell/page_routes.h"

#include <QtTest>

using namespace vexo;

class TestDevicesApp : public QObject {
    Q_OBJECT
    test::RealApp m_app;
    test::DataDir m_data;
    std::unique_ptr<test::MakerFixture> m_maker;
    std::unique_ptr<test::TlsFront> m_front;

    QQuickItem *pushDevices() {
        auto *page = qobject_cast<QQuickItem *>(PageRoutes::instance().make(PageRoute{QStringLiteral("devices"), {}, {}, std::nullopt, false}));
        if (page)
            m_app.nav()->pushItem(page);
        return page;
    }
    bool shows(const char *name) {
        return test::waitFor([&] { return m_app.find(QString::fromLatin1(name)) != nullptr; }, 20000);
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
        QVERIFY(shows("profileEditScreen"));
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
        identity->setSyncAccount(std::nullopt);
    }
};

QTEST_MAIN(TestDevicesApp)
#include "tst_devices_app_gui.moc"
