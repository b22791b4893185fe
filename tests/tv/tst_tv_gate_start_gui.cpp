// The TV interface started with a PIN record and "adultPinAtLaunch" already stored: it opens on the
// launch gate without building the app below, a forgotten PIN removed with the account's password
// lowers the gate without a notice, and Back at the gate closes the gate's own dialog first and
// then leaves the app through the host's exit request.
#include "core/pbkdf2.h"
#include "data/stores/profile.h"
#include "features/adult_lock.h"
#include "host_app.h"
#include "state/focus/tv_focus_engine.h"
#include "support/adult_lock_fakes.h"
#include "support/test_support.h"
#include "tv/toolkit/tv_notices.h"
#include "tv/tv_app_start.h"
#include "tv/tv_window_driver.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QtTest>

using namespace vexo;

class TestTvGateStart : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    test::MemoryPinStore m_pins;
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<host::HostApp> m_app;
    int m_quits = 0;

    QQuickWindow *window() const { return m_app->window(); }
    test::TvWindowDriver m_tv{[this] { return window(); }};
    QQuickItem *find(const QString &name) const { return m_tv.find(name); }
    QString focused() const { return m_tv.focused(); }
    void key(int k) { m_tv.key(k); }
    bool focusOn(const QString &name) { return m_tv.focusOn(name); }
    void openForgot() {
        QVERIFY(test::waitFor([&] { return focused() == "tvPinKey.1"; }));
        QVERIFY(focusOn("tvPinForgot"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvForgotDialog") != nullptr; }));
    }

private Q_SLOTS:
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        m_lock = test::installTvTestLock(&m_pins);
        // What an earlier run left: the PIN record in the secure store, the launch switch in the settings.
        QVERIFY(test::await(m_lock->setPin("2468")));
        QFile settings(m_data.file("settings.json"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(R"({"adultPinSet": true, "adultPinAtLaunch": true})");
        settings.close();

        QString error;
        m_app = test::startTvApp(&error, [this] { ++m_quits; });
        QVERIFY2(m_app, qPrintable(error));
    }

    void theAppOpensOnTheGate() {
        QVERIFY(test::waitFor([&] { return find("tvAdultGate") != nullptr; }, test::kHangMs));
        QVERIFY(m_lock->gateUp());
        QVERIFY(test::waitFor([&] { return focused() == "tvPinKey.1"; }));
        // Nothing of the app is built below the gate before it has been passed once.
        QQuickItem *layer = find("tvAdultGateLayer");
        QVERIFY(layer);
        QVERIFY(!layer->property("built").toBool());
        QVERIFY(!find("tvHomeScreen"));
    }

    void aForgottenPinRemovedAtTheGateLowersItQuietly() {
        // The start joined the lock to the app's (empty) profile list: an account of ours instead.
        const Profile home("x1", "Home", "http://127.0.0.1:1", "user", "right-pass", ProfileKind::xtream);
        m_lock->savedProfiles = [home] { return QList<Profile>{home}; };
        openForgot();
        QQuickItem *field = find("tvForgotField");
        QVERIFY(field);
        field->setProperty("text", "right-pass");
        QVERIFY(focusOn("tvForgotSend"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return !m_lock->gateUp(); }));
        QVERIFY(!m_lock->hasPin());
        QVERIFY(test::waitFor([&] { return find("tvHomeScreen") != nullptr && !find("tvAdultGate"); }));
        // At the gate the removal is its own answer: no "PIN removed" notice.
        QVERIFY(!TvNotices::instance()->shown());
        QCOMPARE(m_quits, 0);
    }

    void backAtTheGateClosesItsDialogThenLeavesTheApp() {
        QVERIFY(test::await(m_lock->setPin("2468")));
        m_lock->setPinAtLaunch(true);
        QVERIFY(test::await(m_lock->load()));
        QVERIFY(m_lock->gateUp());
        QVERIFY(test::waitFor([&] { return find("tvAdultGate") != nullptr; }));
        openForgot();

        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return find("tvForgotDialog") == nullptr; }));
        QVERIFY(m_lock->gateUp());
        QCOMPARE(m_quits, 0);
        QVERIFY(test::waitFor([&] { return focused().startsWith("tvPin"); }));

        // Nothing more of the gate's own to close: the app goes, the gate stays until then.
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return m_quits == 1; }));
        QVERIFY(m_lock->gateUp());
    }

    void cleanupTestCase() {
        AdultLock::setInstance(nullptr);
        m_app.reset();
    }
};

QTEST_MAIN(TestTvGateStart)
#include "tst_tv_gate_start_gui.moc"
