// The devices page and the new-device banner: their rules and texts, and the remove and dismiss
// flows against our stand-in of the maker's devices service (HTTPS on 127.0.0.1).
#include "features/device_identity.h"
#include "features/device_watch_service.h"
#include "fixtures/maker_fixture.h"
#include "fixtures/tls_front.h"
#include "l10n/app_localizations.h"
#include "l10n/ui_language.h"
#include "platform/lifecycle.h"
#include "support/test_support.h"
#include "ui/devices/devices_screen_model.h"
#include "ui/shell_test_context.h"

#include <QtTest>

using namespace vexo;

namespace {

// With `at` left out the alert carries an invalid QDateTime. That is how the tests say "no time
// known", and alertRowSubtitle() must then give an empty text.
DeviceAlert alert(qint64 id, const QString &platform, const QString &model, const QDateTime &at = {}) {
    DeviceAlert a;
    a.id = id;
    a.platform = platform;
    a.model = model;
    a.at = at;
    return a;
}

// Local time, so the expected texts show this same wall clock. 15:05 tells the 12-hour form from
// the 24-hour one (3:05 PM, 15:05), and month 3 with day 7 shows which comes first (3/7, 07.03).
const QDateTime kAt(QDate(2026, 3, 7), QTime(15, 5));

}  // namespace

class TestDevicesScreen : public QObject {
    Q_OBJECT
    AppLifecycle m_life;

private Q_SLOTS:
    void initTestCase() { QVERIFY(test::TestCa::trustInProcess()); }
    // Runs after each test, also after one that stopped at a failed check. UiLanguage is shared by
    // the process, so a Turkish test that broke off would otherwise change the English texts later
    // tests compare.
    void cleanup() { UiLanguage::instance()->setLocale(QLocale(QStringLiteral("en"))); }

    void pageStates() {
        const Profile xtream(QStringLiteral("p1"), QStringLiteral("Home"), QStringLiteral("http://provider.test"),
                             QStringLiteral("u"), QStringLiteral("p"), ProfileKind::xtream);
        const Profile open(QStringLiteral("p2"), QStringLiteral("List"), QStringLiteral("http://lists.test/tr.m3u"), QString(),
                           QString(), ProfileKind::m3u);
        // Without a profile the second argument decides: absent gives noAccount, present gives the
        // list. An m3u profile gets publicList and an xtream one the list, both without it.
        QCOMPARE(devicesPageState(std::nullopt, std::nullopt), DevicesPageState::noAccount);
        QCOMPARE(devicesPageState(std::nullopt, QStringLiteral("code")), DevicesPageState::list);
        QCOMPARE(devicesPageState(open, std::nullopt), DevicesPageState::publicList);
        QCOMPARE(devicesPageState(xtream, std::nullopt), DevicesPageState::list);
        // Both halves are needed: an xtream profile and the code "noAccount". The code without a
        // profile, or the profile with "network", is not preparing.
        QVERIFY(devicesPreparing(xtream, QStringLiteral("noAccount")));
        QVERIFY(!devicesPreparing(std::nullopt, QStringLiteral("noAccount")));
        QVERIFY(!devicesPreparing(xtream, QStringLiteral("network")));
    }

    void errorTexts() {
        AppLocalizationsEn en;
        AppLocalizationsTr tr;
        // An empty code means no error and gives no text. A code without its own text, "anything"
        // below, falls back to the network message, so a failure is not shown as a blank line.
        QCOMPARE(devicesErrorText(en, QString()), QString());
        QCOMPARE(devicesErrorText(en, "verify"), QStringLiteral("This device could not be verified. Contact support with your device ID."));
        QCOMPARE(devicesErrorText(tr, "verify"), QString::fromUtf8("Bu cihaz doğrulanamadı. Cihaz kimliğinizle destekle iletişime geçin."));
        QCOMPARE(devicesErrorText(en, "network"), QStringLiteral("Couldn't reach the server, please try again later"));
        QCOMPARE(devicesErrorText(en, "anything"), QStringLiteral("Couldn't reach the server, please try again later"));
        QCOMPARE(devicesErrorText(en, "noAccount"), QStringLiteral("Add an IPTV account to see the devices using it."));
    }

    void rowSubtitles() {
        AppLocalizationsEn en;
        AppLocalizationsTr tr;
        AccountDevice d;
        d.ref = QStringLiteral("AB12");
        d.lastSeen = kAt;
        d.firstSeen = QDateTime(QDate(2026, 1, 2), QTime(9, 0));
        QCOMPARE(deviceRowSubtitle(en, d), QString::fromUtf8("Last seen 3/7 3:05 PM · Added 1/2 9:00 AM · …AB12"));
        QCOMPARE(deviceRowSubtitle(tr, d), QString::fromUtf8("Son görülme 07.03 15:05 · Eklenme 02.01 09:00 · …AB12"));
        // A part that is missing takes its separator along: without the first-seen time and the
        // ref just "Last seen 3/7 3:05 PM" is left, with no " · " at the end.
        d.firstSeen = QDateTime();
        d.ref.clear();
        QCOMPARE(deviceRowSubtitle(en, d), QStringLiteral("Last seen 3/7 3:05 PM"));
        QCOMPARE(alertRowSubtitle(en, alert(1, "ios", "", kAt)), QStringLiteral("3/7 3:05 PM"));
        QCOMPARE(alertRowSubtitle(en, alert(1, "ios", "")), QString());
    }

    void bannerMessages() {
        AppLocalizationsEn en;
        AppLocalizationsTr tr;
        // The first alert is the one described, the rest are counted: three give "+2 more", two
        // give "+1 more", one gives no suffix. An empty model is left out, so the second alert
        // reads as its platform label alone.
        const QList<DeviceAlert> three{alert(9, "android", "Pixel 8", kAt), alert(7, "ios", ""), alert(3, "tizen", "")};
        const QString start = QString::fromUtf8("A new device opened your account: Android · Pixel 8 · 3/7 3:05 PM");
        QCOMPARE(newDeviceBannerMessage(en, three), start + QStringLiteral("  +2 more"));
        QCOMPARE(newDeviceBannerMessage(tr, three),
                 QString::fromUtf8("Hesabınızı yeni bir cihaz açtı: Android · Pixel 8 · 07.03 15:05  +2 tane daha"));
        QCOMPARE(newDeviceBannerMessage(en, three.mid(0, 2)), start + QStringLiteral("  +1 more"));
        QVERIFY(newDeviceBannerMessage(tr, three.mid(0, 2)).endsWith(QStringLiteral("  +1 tane daha")));
        QCOMPARE(newDeviceBannerMessage(en, three.mid(0, 1)), start);
        // Without a time the message ends with the separator.
        QCOMPARE(newDeviceBannerMessage(en, three.mid(1, 1)), QString::fromUtf8("A new device opened your account: iPhone / iPad · "));
        QCOMPARE(newDeviceBannerMessage(en, {}), QString());
        QCOMPARE(removeDeviceQuestion(en, "Android"),
                 QStringLiteral("Remove Android from the list? If it opens the app with this account again, it will show up as a new device."));
    }

    // Turkish capitalises i as İ, while locale-independent upper-casing gives I. "Cihazlar" must
    // become "CİHAZLAR". The same model is read again after the switch back to English, so its
    // headings have to follow a later change of language.
    void turkishHeadingsHaveTheDottedCapital() {
        UiLanguage::instance()->setLocale(QLocale(QStringLiteral("tr")));
        DevicesScreenModel model;
        QCOMPARE(model.devicesHeader(), QString::fromUtf8("BU IPTV HESABINI KULLANAN CİHAZLAR"));
        QCOMPARE(model.alertsHeader(), QString::fromUtf8("HESABINIZDA YENİ CİHAZ"));
        UiLanguage::instance()->setLocale(QLocale(QStringLiteral("en")));
        QCOMPARE(model.devicesHeader(), QStringLiteral("DEVICES USING THIS IPTV ACCOUNT"));
    }

    void theSwitchReadsThePermissionOnReturn() {
        DeviceAlertNotifications *n = DeviceAlertNotifications::instance();
        // The notifications object is a singleton that outlives this test, so its own check is
        // kept here and put back at the end.
        auto saved = n->check;
        int asks = 0;
        n->check = [&asks]() -> QCoro::Task<std::optional<bool>> {
            ++asks;
            co_return true;
        };
        // A lifecycle of its own, so the visibility changes below don't reach the one
        // removeAndDismissFlows() uses.
        AppLifecycle life;
        DeviceAlertNotifySwitchModel sw;
        sw.setLifecycle(&life);
        // Minimized and then Windowed plays the user leaving for the system settings and coming
        // back.
        life.setWindowVisibility(QWindow::Minimized);
        life.setWindowVisibility(QWindow::Windowed);
        QCOMPARE(asks, 0);  // not shown: nothing
        sw.setShown(true);
        life.setWindowVisibility(QWindow::Minimized);
        life.setWindowVisibility(QWindow::Windowed);
        QVERIFY(test::waitFor([&] { return asks == 1; }));
        QCOMPARE(n->enabled(), std::optional<bool>(true));
        sw.setShown(false);
        life.setWindowVisibility(QWindow::Minimized);
        life.setWindowVisibility(QWindow::Windowed);
        // Nothing will signal that no query came, so the test gives a wrong one time to show up
        // before it counts. The count must still be 1.
        test::settle(100);
        QCOMPARE(asks, 1);
        // The desktop's own query has no answer.
        n->check = saved;
        // After this refresh enabled() must be empty again: the earlier answer, true, is not kept
        // when the query has none.
        QVERIFY(test::await(n->refresh()));
        QCOMPARE(n->enabled(), std::optional<bool>());
    }

    void removeAndDismissFlows() {
        test::DataDir dir;
        test::MakerFixture maker;
        test::TlsFront front(maker.port());
        QVERIFY(front.listen());
        DeviceIdentity identity;
        identity.secureStore = SecureStore(nullptr);
        identity.modelSource = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("Test PC"); };
        // The address stays empty through init() and is set afterwards, which makes the check-in
        // below the first call that can reach the front.
        identity.apiBase = QUrl();
        QVERIFY(test::await(identity.init(dir.path(), QStringLiteral("desktop"), &m_life)));
        identity.apiBase = QUrl(front.baseUrl());
        identity.setSyncAccount(QStringLiteral("acc"));
        // The check-in registers this PC under "acc". That is why the page lists two devices below
        // although the test adds just one by hand.
        QCOMPARE(*test::await(identity.checkIn(true)), true);
        maker.devicesOf("acc").devices.push_back({"OTHER", Json::parse(R"({"key":"k-o","platform":"android","model":"Pixel 8",
            "ref":"XY12","first_seen_at":"2026-01-02T09:00:00Z","last_seen_at":"2026-03-07T15:05:00Z"})")});
        // The second alert has nothing but an id and must still count as one of the two.
        maker.devicesOf("acc").alerts = Json::parse(R"([{"id":4,"platform":"android","model":"Pixel 8"},{"id":2}])");
        DeviceWatchService watch(&identity);
        watch.apiBase = QUrl(front.baseUrl());

        auto ctx = std::make_shared<test::ShellTestContext>();
        DevicesScreenModel model;
        model.setServices(nullptr, &watch, &identity);
        model.setContext(ctx);
        QCOMPARE(model.pageState(), QStringLiteral("list"));
        model.setShown(true);
        // Waits for both: loaded data, and no request still running that could change the rows
        // during the checks.
        QVERIFY(test::waitFor([&] { return watch.loaded() && !watch.busy(); }));
        QCOMPARE(model.alerts().size(), 2);
        QCOMPARE(model.alerts()[0].toMap()[QStringLiteral("title")].toString(), QString::fromUtf8("Android · Pixel 8"));
        QCOMPARE(model.devices().size(), 2);
        QVERIFY(model.devices()[0].toMap()[QStringLiteral("isThis")].toBool());
        QVERIFY(!model.devices()[1].toMap()[QStringLiteral("isThis")].toBool());

        // This device is never removed.
        QCOMPARE(*test::await(model.removeDevice(0)), false);
        // Refusing to remove this device is silent, unlike a refusal by the server further down,
        // which raises an error toast.
        QVERIFY(ctx->toasts.empty());
        // Asked first; "Cancel" removes nothing.
        model.removeAt(1);
        QVERIFY(test::waitFor([&] { return ctx->confirms == 1; }));
        QCOMPARE(ctx->asked[0].title, QStringLiteral("Remove from list"));
        QCOMPARE(ctx->asked[0].yes, QStringLiteral("Remove from list"));
        QVERIFY(ctx->asked[0].destructive);
        // confirmAnswer has not been set yet, so the question is answered with no. The pause gives
        // a wrong removal time to happen.
        test::settle(200);
        QCOMPARE(model.devices().size(), 2);
        ctx->confirmAnswer = true;
        model.removeAt(1);
        QVERIFY(test::waitFor([&] { return !ctx->toasts.empty(); }));
        QCOMPARE(ctx->toasts.back(), (test::ShellTestContext::Toast{QStringLiteral("Removed from the list"), false}));
        QCOMPARE(model.devices().size(), 1);

        // A failed removal says why.
        maker.devicesOf("acc").devices.push_back({"OTHER2", Json::parse(R"({"key":"k-2","platform":"ios"})")});
        // The device was added straight to the server's list, so row 1 exists in the model only
        // after this refresh.
        QCOMPARE(*test::await(watch.refresh()), true);
        maker.devicesStatus = 403;
        // removeDevice() goes ahead without the question that removeAt() asks. Status 403 must
        // come out as the "verify" text in an error toast.
        QCOMPARE(*test::await(model.removeDevice(1)), false);
        QCOMPARE(ctx->toasts.back(),
                 (test::ShellTestContext::Toast{QStringLiteral("This device could not be verified. Contact support with your device ID."), true}));
        maker.devicesStatus.reset();

        // Dismissing: the banner and the page.
        NewDeviceBannerModel banner;
        banner.setServices(&watch, &identity);
        banner.setContext(ctx);
        QVERIFY(banner.visible());
        maker.devicesStatus = 500;
        // Toasts pile up in the shared context, so the count is taken first to show that the
        // failed dismissal adds exactly one.
        const size_t toasts = ctx->toasts.size();
        QCOMPARE(*test::await(banner.dismissAlerts()), false);
        QCOMPARE(ctx->toasts.size(), toasts + 1);
        QCOMPARE(ctx->toasts.back().text, QStringLiteral("Couldn't reach the server, please try again later"));
        maker.devicesStatus.reset();
        // Page and banner share one watch service, so dismissing on the page hides the banner too.
        // The failed try before it must have left the alerts in place.
        QCOMPARE(*test::await(model.dismissAlerts()), true);
        QVERIFY(!banner.visible());
        // One number acknowledges both alerts: of the ids 4 and 2 the request carries 4.
        QVERIFY(maker.devicesBodies.back().endsWith(R"(,"ack":4})"));
        banner.review();
        QCOMPARE(ctx->pushed.back().route.name, QStringLiteral("devices"));
    }
};

QTEST_MAIN(TestDevicesScreen)
#include "tst_devices_screen.moc"
