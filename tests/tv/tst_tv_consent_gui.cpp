// The TV's usage-data dialog in the real TV program under Xvfb on a later run (the settings file
// has values, the question is open), on the manual clock: nothing in the first 2 s, nothing while
// a page is on top or the small window holds a video, then once; a tap outside does not close
// it, Back closes it storing nothing; Allow in the dialog stores the record with "dialog".
#include "core/clock.h"
#include "data/stores/settings_store.h"
#include "host_app.h"
#include "player/fake_engine.h"
#include "player/tv_video.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"
#include "support/test_support.h"
#include "tv/shell/tv_analytics_consent.h"
#include "tv/shell/tv_mini_player.h"
#include "tv/shell/tv_root_model.h"
#include "tv/tv_app_start.h"
#include "tv/tv_window_driver.h"
#include "ui/ui_shots.h"

#include <QFile>
#include <QQuickItem>
#include <QSignalSpy>
#include <QtTest>

using namespace vexo;

class TestTvConsentGui : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    ManualClockScope m_clock;
    FakeEngineScope m_fakes;
    test::MemoryPinStore m_pins;
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<host::HostApp> m_app;
    std::unique_ptr<test::TvWindowDriver> m_tv;
    std::unique_ptr<test::UiShots> m_shots;

    QQuickWindow *window() const { return m_app->window(); }
    Navigator *nav() const { return TvRootModel::instance()->navigator(); }
    QQuickItem *find(const QString &name) const { return m_tv->find(name); }
    QObject *gate() const { return TvRootModel::instance()->consentGate(); }
    SettingsStore &settings() const { return AppState::instance()->settings(); }
    // The gate looked at its surroundings (after the delay), and nothing came of it.
    void checkedWithoutDialog(QSignalSpy &checks, int before) {
        QVERIFY(test::waitFor([&] { return checks.count() > before; }));
        test::settle(100);
        QVERIFY(!find("tvAnalyticsConsentDialog"));
    }

private Q_SLOTS:
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        // A later run: the settings file holds values, the question was never answered.
        QFile f(m_data.file("settings.json"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(R"({"showPosterTitles":true})");
        f.close();
        m_lock = test::installTvTestLock(&m_pins);
        QString error;
        m_app = test::startTvApp(&error);
        QVERIFY2(m_app, qPrintable(error));
        m_tv = std::make_unique<test::TvWindowDriver>([this] { return window(); });
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("tv-consent"));
        m_shots->attach(window());
    }

    void theDialogWaitsForAnIdleHome() {
        QVERIFY(test::waitFor([&] { return find("tvHomeScreen") != nullptr; }));
        QVERIFY(!find("tvAnalyticsWelcome"));
        QCOMPARE(settings().usageAnalyticsAsk(), UsageAnalyticsAsk::dialog);
        QVERIFY(gate() && gate()->property("waiting").toBool());
        QSignalSpy checks(gate(), SIGNAL(checkRequested()));

        m_clock.clock.advance(1900);
        test::settle(100);
        QVERIFY(!find("tvAnalyticsConsentDialog"));
        QCOMPARE(checks.count(), 0);

        // A page on top when the 2 s are over.
        auto *page = new QQuickItem;
        page->setObjectName("tvConsentTestPage");
        nav()->push(page);
        QVERIFY(test::waitFor([&] { return find("tvConsentTestPage") != nullptr; }));
        m_clock.clock.advance(200);
        checkedWithoutDialog(checks, 0);

        // Back on the home while the small window holds a video.
        auto video = std::make_shared<MediaKitVideo>();
        TvMiniPlayer::instance()->show(video, "Test card", nullptr, nullptr);
        int seen = int(checks.count());
        nav()->popWith();
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1; }));
        checkedWithoutDialog(checks, seen);

        // The window closes: the question comes, Allow first.
        TvMiniPlayer::instance()->close();
        QVERIFY(test::waitFor([&] { return find("tvAnalyticsConsentDialog") != nullptr; }));
        QVERIFY(test::waitFor([&] { return m_tv->focused() == "tvAnalyticsConsentAllow"; }));
        m_shots->grab("dialog");

        // A tap outside the card leaves it open; Back closes it and stores nothing.
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        test::settle(200);
        QVERIFY(find("tvAnalyticsConsentDialog"));
        m_tv->key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return !find("tvAnalyticsConsentDialog") && nav()->depth() == 1; }));
        QVERIFY(!settings().usageAnalyticsChosen());
        QCOMPARE(settings().usageAnalyticsAsk(), UsageAnalyticsAsk::dialog);  // the next run asks again

        // Once a run.
        seen = int(checks.count());
        TvMiniPlayer::instance()->show(std::make_shared<MediaKitVideo>(), "Test card", nullptr, nullptr);
        TvMiniPlayer::instance()->close();
        test::settle(200);
        QVERIFY(!find("tvAnalyticsConsentDialog"));
    }

    void allowInTheDialogIsStoredWithDialog() {
        QQuickItem *home = find("tvHomeScreen");
        QVERIFY(home);
        bool done = false;
        std::optional<bool> answer;
        [](QQuickItem *ctx, SettingsStore *s, std::optional<bool> &a, bool &d) -> QCoro::Task<> {
            a = co_await showTvAnalyticsConsentDialog(ctx, s);
            d = true;
        }(home, &settings(), answer, done);
        QVERIFY(test::waitFor([&] { return m_tv->focused() == "tvAnalyticsConsentAllow"; }));
        m_tv->key(Qt::Key_Left);
        QCOMPARE(m_tv->focused(), QString("tvAnalyticsConsentDeny"));
        m_tv->key(Qt::Key_Right);
        m_tv->key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return done; }));
        QCOMPARE(answer, std::optional<bool>(true));
        QVERIFY(settings().usageAnalytics());
        const Json record = settings().rawValues().value("usageAnalyticsConsent", Json::object());
        QCOMPARE(QString::fromStdString(record.value("via", std::string())), QString("dialog"));
    }

    void cleanupTestCase() {
        m_tv.reset();
        m_app.reset();
        AdultLock::setInstance(nullptr);
    }
};

QTEST_MAIN(TestTvConsentGui)
#include "tst_tv_consent_gui.moc"
