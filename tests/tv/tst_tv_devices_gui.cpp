// The new-device notice and the TV devices page in the real TV program under Xvfb, against our
// stand-in of the maker's devices service: an alert that arrives while a page lies above home
// waits for home and shows once; Back closes it for good in the run; a higher id brings it back;
// "Review" opens the devices page (rows, badge, remove with its question); a burst of route
// changes and watch notifications gives one check; Settings' "My Devices" opens the same page;
// and the yes/no question answers no for an OK at once and for Back. Shots of the dialog, the
// page with alerts and the question in the three theme variants.
#include "data/stores/app_theme_variant.h"
#include "features/device_identity.h"
#include "features/device_watch_service.h"
#include "fixtures/maker_fixture.h"
#include "fixtures/tls_front.h"
#include "host_app.h"
#include "state/nav/navigator.h"
#include "support/adult_lock_fakes.h"
#include "support/test_support.h"
#include "tv/devices/tv_device_alert_host.h"
#include "tv/shell/tv_root_model.h"
#include "tv/toolkit/tv_confirm.h"
#include "tv/tv_app_start.h"
#include "tv/tv_window_driver.h"
#include "ui/ui_shots.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QtTest>

using namespace vexo;

class TestTvDevicesGui : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    test::MemoryPinStore m_pins;
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<test::MakerFixture> m_maker;
    std::unique_ptr<test::TlsFront> m_front;
    std::unique_ptr<host::HostApp> m_app;
    std::unique_ptr<test::UiShots> m_shots;
    test::TvWindowDriver m_tv{[this] { return m_app->window(); }};

    QQuickWindow *window() const { return m_app->window(); }
    Navigator *nav() const { return TvRootModel::instance()->navigator(); }
    QQuickItem *find(const QString &name) const { return m_tv.find(name); }
    QString focused() const { return m_tv.focused(); }
    QString textOf(const QString &name) const {
        QQuickItem *i = find(name);
        return i ? i->property("text").toString() : QString();
    }
    void key(int k) { m_tv.key(k); }
    bool settled() const { return nav()->currentRoute() && nav()->currentRoute()->status() == NavRoute::Status::completed; }
    TvDeviceAlertHostModel *alerts() const {
        QQuickItem *host = find("tvDeviceAlertHost");
        return host ? qobject_cast<TvDeviceAlertHostModel *>(host->property("model").value<QObject *>()) : nullptr;
    }
    DeviceWatchService *watch() const { return DeviceWatchService::instance(); }
    void shots(const QString &name) {
        for (auto v : {AppThemeVariant::black, AppThemeVariant::dark, AppThemeVariant::light}) {
            m_shots->setLooks(v);
            m_shots->grab(name + "-" + appThemeVariantName(v));
        }
        m_shots->setLooks(AppThemeVariant::black);
    }
    // The host's checks once everything that asked for one has run.
    bool checkedSince(int checks) const {
        return test::waitFor([&] { return alerts()->checks() > checks && !alerts()->scheduled(); });
    }
    bool refreshed() {
        return test::await(watch()->refresh()).has_value() &&
               test::waitFor([&] { return !watch()->busy() && !watch()->running(); });
    }
    void addAlert(int id) {
        m_maker->devicesOf("acc").alerts.push_back(
            Json{{"id", id}, {"platform", "ios"}, {"model", "iPhone 15"}, {"at", "2026-03-07T15:05:00"}});
    }
    void openSettings() {
        QVERIFY(m_tv.focusOn("menu.settings"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvSettingsScreen") != nullptr && settled(); }));
    }
    void backHome() {
        while (nav()->depth() > 1) {
            const int depth = nav()->depth();
            key(Qt::Key_Escape);
            QVERIFY(test::waitFor([&] { return nav()->depth() < depth && settled(); }));
        }
    }

private Q_SLOTS:
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        QVERIFY(test::TestCa::trustInProcess());
        m_maker = std::make_unique<test::MakerFixture>();
        m_front = std::make_unique<test::TlsFront>(m_maker->port());
        QVERIFY(m_front->listen());
        m_lock = test::installTvTestLock(&m_pins);
        QString error;
        m_app = test::startTvApp(&error);
        QVERIFY2(m_app, qPrintable(error));
        QVERIFY(test::waitFor([&] { return find("tvAnalyticsWelcome") || find("tvHomeScreen"); }, test::kHangMs));
        if (find("tvAnalyticsWelcome")) {
            key(Qt::Key_Left);
            key(Qt::Key_Return);
        }
        QVERIFY(test::waitFor([&] { return find("tvHomeScreen") != nullptr && nav()->depth() == 1; }, test::kHangMs));
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("tv-devices"));
        m_shots->attach(window());
        // This TV checks in under an account that two other devices use.
        DeviceIdentity *identity = DeviceIdentity::instance();
        QVERIFY(test::waitFor([&] { return identity->deviceId().has_value() && watch()->initialized(); }, test::kHangMs));
        identity->apiBase = QUrl(m_front->baseUrl());
        watch()->apiBase = QUrl(m_front->baseUrl());
        auto &account = m_maker->devicesOf("acc");
        account.devices.push_back({"phone-1", Json::parse(R"({"key":"k-phone","ref":"AB12","platform":"ios","model":"iPhone 15",
            "first_seen_at":"2026-01-02T09:00:00","last_seen_at":"2026-03-07T15:05:00"})")});
        account.devices.push_back({"pc-1", Json::parse(R"({"key":"k-pc","ref":"7F3C","platform":"windows","model":"Study PC"})")});
        identity->setSyncAccount(QStringLiteral("acc"));
        QVERIFY(test::await(identity->checkIn(true)).value_or(false));
        QVERIFY(refreshed());
        QVERIFY(alerts());
    }
    void cleanupTestCase() {
        DeviceIdentity::instance()->setSyncAccount(std::nullopt);
        m_shots.reset();
        m_app.reset();
    }

    // An alert while Settings is open shows nothing until home, then once; Back ends it.
    void anAlertWaitsForHome() {
        openSettings();
        addAlert(5);
        const int before = alerts()->checks();
        QVERIFY(refreshed());
        QCOMPARE(watch()->alerts().size(), 1);
        QVERIFY(checkedSince(before));
        QVERIFY(!find("tvNewDeviceDialog"));
        QCOMPARE(watch()->shownAlertId, 0);

        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return find("tvNewDeviceDialog") != nullptr && settled(); }));
        QCOMPARE(watch()->shownAlertId, 5);
        QCOMPARE(textOf("tvNewDeviceLine"), QString::fromUtf8("A new device opened your account: iPhone / iPad · iPhone 15 · 3/7 3:05 PM"));
        QVERIFY(!find("tvNewDeviceMore"));
        QVERIFY(test::waitFor([&] { return focused() == "tvNewDeviceReview"; }));
        test::settle(150);
        shots("new-device");

        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return !find("tvNewDeviceDialog") && nav()->depth() == 1 && settled(); }));
        const int after = alerts()->checks();
        alerts()->schedule();
        QVERIFY(checkedSince(after));
        QVERIFY(!find("tvNewDeviceDialog"));
        QCOMPARE(watch()->alerts().size(), 1);  // Back keeps the alert
        // A page and back again: still nothing for that id.
        openSettings();
        backHome();
        QVERIFY(checkedSince(after + 1));
        QVERIFY(!find("tvNewDeviceDialog"));
    }

    // A newer alert brings the notice back; "Review" opens the page and coming back shows nothing.
    void aHigherIdAndReview() {
        addAlert(7);
        QVERIFY(refreshed());
        QVERIFY(test::waitFor([&] { return find("tvNewDeviceDialog") != nullptr && settled(); }));
        QCOMPARE(textOf("tvNewDeviceMore"), QString("+1 more"));
        QVERIFY(test::waitFor([&] { return focused() == "tvNewDeviceReview"; }));
        shots("new-device-two");
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvDevicesScreen") != nullptr && settled(); }));
        QVERIFY(test::waitFor([&] { return find("tvDevice-k-phone") && find("tvDevicesAlerts"); }));
        QVERIFY(test::waitFor([&] { return focused() == "tvDevicesRefresh"; }));
        // This device: the badge and no remove; the others: remove.
        QVERIFY(find("tvDeviceThis"));
        QVERIFY(find("tvDeviceRemove-k-phone") && find("tvDeviceRemove-k-pc"));
        QVERIFY(test::waitFor([&] { return !watch()->busy(); }));
        test::settle(200);
        shots("devices-list");

        // Remove asks first, starting on Cancel.
        QVERIFY(m_tv.focusOn("tvDeviceRemove-k-pc"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvConfirmDialog") != nullptr && settled(); }));
        QVERIFY(test::waitFor([&] { return focused() == "tvConfirmNo"; }));
        QCOMPARE(textOf("tvConfirmMessage"),
                 QString::fromUtf8("Remove Computer · Study PC from the list? If it opens the app with this account again, it will show up as a new device."));
        shots("remove-question");
        QVERIFY(m_tv.focusOn("tvConfirmYes"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return !find("tvConfirmDialog") && !find("tvDevice-k-pc"); }));
        QVERIFY(QString::fromUtf8(m_maker->devicesBodies.last()).contains(R"("forget":"k-pc")"));
        // The removed row's focus goes to the row that took its place: this device has no
        // button, so the one above.
        QVERIFY2(test::waitFor([&] { return focused() == "tvDeviceRemove-k-phone"; }), qPrintable(focused()));

        const int before = alerts()->checks();
        backHome();
        QVERIFY(checkedSince(before));
        QVERIFY(!find("tvNewDeviceDialog"));
        QCOMPARE(watch()->shownAlertId, 7);
    }

    // "Dismiss" has the service acknowledge every alert up to the newest.
    void dismissAcknowledgesEveryAlert() {
        addAlert(9);
        QVERIFY(refreshed());
        QVERIFY(test::waitFor([&] { return find("tvNewDeviceDialog") != nullptr && settled(); }));
        QCOMPARE(textOf("tvNewDeviceMore"), QString("+2 more"));
        QVERIFY(m_tv.focusOn("tvNewDeviceDismiss"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return !find("tvNewDeviceDialog") && watch()->alerts().isEmpty() && !watch()->busy(); }));
        QVERIFY(QString::fromUtf8(m_maker->devicesBodies.last()).endsWith(R"(,"ack":9})"));
        QVERIFY(m_maker->devicesOf("acc").alerts.empty());
    }

    // Many route changes and watch notifications before a frame: one check.
    void aBurstGivesOneCheck() {
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1 && settled() && !alerts()->scheduled(); }));
        const int before = alerts()->checks();
        const int changes = TvRootModel::instance()->routes()->changes();
        for (int i = 0; i < 4; ++i) {
            nav()->pushUrl(QUrl("qrc:/qt/qml/Vexo/tv/toolkit/TvConfirmDialog.qml"), {}, int(NavRoute::Kind::dialog));
            nav()->popWith();
            Q_EMIT watch()->changed();
        }
        QCOMPARE(TvRootModel::instance()->routes()->changes(), changes + 8);
        QVERIFY(alerts()->scheduled());
        QVERIFY(checkedSince(before));
        QCOMPARE(alerts()->checks(), before + 1);
        // A drawn frame later, still one.
        QSignalSpy frames(window(), &QQuickWindow::frameSwapped);
        window()->update();
        QVERIFY(frames.wait(test::kHangMs));
        QCOMPARE(alerts()->checks(), before + 1);
    }

    void settingsOpensTheDevicesPage() {
        openSettings();
        QVERIFY(m_tv.focusOn("tvDevices"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvDevicesScreen") != nullptr && settled(); }));
        QVERIFY(test::waitFor([&] { return find("tvDevice-k-phone") != nullptr; }));
        backHome();
    }

    // The yes/no question: OK at once and Back both answer no; only the yes-button answers yes.
    void theQuestionAnswersPlainly() {
        for (const int how : {0, 1, 2}) {
            std::optional<bool> answer;
            TvConfirm ask;
            ask.title = "Delete all?";
            ask.message = "Everything goes.";
            ask.no = "Cancel";
            ask.yes = "Delete";
            [](std::optional<bool> &out, QQuickItem *context, TvConfirm a) -> QCoro::Task<> {
                out = co_await showTvConfirm(context, a);
            }(answer, find("tvHomeScreen"), ask);
            QVERIFY(test::waitFor([&] { return find("tvConfirmDialog") && settled() && focused() == "tvConfirmNo"; }));
            QCOMPARE(textOf("tvConfirmTitle"), QString("Delete all?"));
            if (how == 0) {
                key(Qt::Key_Return);
            } else if (how == 1) {
                key(Qt::Key_Escape);
            } else {
                QVERIFY(m_tv.focusOn("tvConfirmYes"));
                key(Qt::Key_Return);
            }
            QVERIFY(test::waitFor([&] { return answer.has_value(); }));
            QCOMPARE(*answer, how == 2);
            QVERIFY(test::waitFor([&] { return !find("tvConfirmDialog") && settled(); }));
        }
    }
};

QTEST_MAIN(TestTvDevicesGui)
#include "tst_tv_devices_gui.moc"
