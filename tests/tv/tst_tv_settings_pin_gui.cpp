// The adult-content flows of the TV settings page in the real TV program under Xvfb, with the
// real adult lock over the real secure store (a private, unlocked keyring of this test) and the
// PIN pad driven by the remote's number keys: adult content on without a PIN asks nothing and
// offers a PIN ("Not now" leaves it on); a PIN set twice (a mismatch keeps the second pad) is
// stored under "adult_pin_v1"; turning off with the PIN and cancelling leaves it on; turning on
// again asks once and the right PIN also unlocks; changing asks the old PIN, then the new one
// twice; removing through the forgotten-PIN path with the account's password removes it once,
// says "PIN removed" and the record goes.
#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "features/adult_lock.h"
#include "fixtures/provider_fixture.h"
#include "host_app.h"
#include "platform/secure_store.h"
#include "state/app_state.h"
#include "support/private_keyring.h"
#include "support/test_support.h"
#include "tv/settings/tv_settings_screen.h"
#include "tv/tv_app_start.h"
#include "tv/tv_window_driver.h"
#include "ui/ui_shots.h"

#include <QQuickItem>
#include <QtTest>

using namespace vexo;

class TestTvSettingsPinGui : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    test::PrivateKeyring m_keyring;
    std::unique_ptr<test::ProviderFixture> m_provider;
    std::unique_ptr<host::HostApp> m_app;
    std::unique_ptr<test::UiShots> m_shots;
    std::unique_ptr<test::TvWindowDriver> m_tv;

    QQuickWindow *window() const { return m_app->window(); }
    QQuickItem *find(const QString &name) const { return m_tv->find(name); }
    QString focused() const { return m_tv->focused(); }
    bool focusedIs(const QString &name) const { return test::waitFor([&] { return focused() == name; }); }
    void key(int k) { m_tv->key(k); }
    AdultLock *lock() const { return AdultLock::instance(); }
    QString text(const QString &name) const {
        QQuickItem *i = find(name);
        return i ? i->property("text").toString() : QString("<absent>");
    }
    // What the keyring holds under the PIN record's key, read through the app's host.
    std::optional<QString> record() {
        const auto read = test::await(SecureStore(m_app->messenger()).read(AdultLock::kRecordKey));
        return read && read->ok() ? read->value : std::nullopt;
    }
    void focusControl(const QString &name) { QVERIFY2(m_tv->focusSettingsControl(name), qPrintable(focused())); }
    void press(const QString &name) {
        focusControl(name);
        key(Qt::Key_Return);
    }
    bool padShown() { return m_tv->pinPadShown(); }
    bool padGone() { return m_tv->pinPadGone(); }
    void typePin(const QString &pin) { QVERIFY2(m_tv->enterPin(pin), qPrintable(focused())); }
    // The prompt of the pad on screen (the one of a new pad once the old one has gone).
    QString padMessage() const {
        QQuickItem *pad = find("tvPinPad");
        return pad ? pad->property("message").toString() : QString("<no pad>");
    }
    bool adultSwitchOn() {
        QQuickItem *row = find("tvShowAdult");
        return row && row->property("markOn").toBool();
    }

private Q_SLOTS:
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        QString why;
        QVERIFY2(m_keyring.start(&why), qPrintable(why));
        m_keyring.useInThisProcess();
        m_provider = std::make_unique<test::ProviderFixture>();
        m_provider->generateLists(2, 2, 1);
        QString error;
        m_app = test::startTvApp(&error);
        QVERIFY2(m_app, qPrintable(error));
        m_tv = std::make_unique<test::TvWindowDriver>([this] { return window(); });
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("tv-settings-pin"));
        m_shots->attach(window());
        QVERIFY(test::waitFor([&] { return focused() == "tvAnalyticsConsentAllow"; }, test::kHangMs));
        key(Qt::Key_Left);
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvHomeScreen") != nullptr; }));
        AppState *state = AppState::instance();
        const Profile p("pin1", "Den", m_provider->baseUrl(), m_provider->username(), m_provider->password(),
                        ProfileKind::xtream);
        const auto written = test::await(state->profiles().upsert(p));
        QVERIFY(written && !written->has_value());
        state->openProfile(p);
        QVERIFY(test::waitFor([&] { return find("tvHomeReady") != nullptr; }, test::kHangMs));
        QVERIFY(!lock()->hasPin());
        QVERIFY(!record());
        QVERIFY(test::waitFor([&] { return focused().startsWith("menu."); }));
        QVERIFY(m_tv->focusOn("menu.settings"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvSettingsScreen") != nullptr; }));
    }
    void cleanupTestCase() {
        test::TvWindowDriver::removeSavedProfiles();
        if (m_app)
            test::await(SecureStore(m_app->messenger()).remove(AdultLock::kRecordKey));
        m_shots.reset();
        m_app.reset();
    }

    void onWithoutAPinAsksNothingAndOffersOne() {
        press("tvShowAdult");
        QVERIFY(test::waitFor([&] { return find("tvConfirmDialog") != nullptr; }));
        QVERIFY(!find("tvPinPad"));
        QCOMPARE(text("tvConfirmTitle"), QString("Set a PIN?"));
        QVERIFY(test::waitFor([&] { return lock()->showAdult(); }));
        QVERIFY(focusedIs("tvConfirmNo"));
        QCOMPARE(find("tvConfirmNo")->property("text").toString(), QString("Not now"));
        m_shots->grab("set-a-pin-offer");
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvConfirmDialog") == nullptr; }));
        QVERIFY(lock()->showAdult());
        QVERIFY(!lock()->hasPin());
        QVERIFY(test::waitFor([&] { return adultSwitchOn(); }));
    }

    void aPinSetTwice() {
        press("tvAdultPinSet");
        QVERIFY(padShown());
        typePin("1234");
        // The second pad: a mismatch keeps it, with the message.
        QVERIFY(test::waitFor([&] { return padMessage() == "Enter the new PIN once more."; }, test::kHangMs));
        typePin("1243");
        QVERIFY(test::waitFor([&] { return text("tvPinMessage") == "The two PINs don't match"; }));
        QVERIFY(find("tvPinPad"));
        m_shots->grab("pins-dont-match");
        // The pad keeps the focus on OK after a refused PIN; go back to the digits.
        typePin("1234");
        QVERIFY(padGone());
        QVERIFY(test::waitFor([&] { return lock()->hasPin(); }, test::kHangMs));
        QVERIFY(test::waitFor([&] { return text("tvAdultPinButtonsNote") == "PIN saved"; }));
        const std::optional<QString> stored = record();
        QVERIFY(stored);
        QVERIFY2(stored->contains("\"hash\"") && !stored->contains("1234"), qPrintable(*stored));
    }

    void offWithThePinCancelledStaysOn() {
        QVERIFY(lock()->showAdult());
        press("tvShowAdult");
        QVERIFY(padShown());
        key(Qt::Key_Escape);
        QVERIFY(padGone());
        QVERIFY(lock()->showAdult());
        // With the right PIN it goes off; on again asks once, and the PIN also unlocks.
        press("tvShowAdult");
        QVERIFY(padShown());
        typePin("1234");
        QVERIFY(padGone());
        QVERIFY(test::waitFor([&] { return !lock()->showAdult(); }));
        press("tvShowAdult");
        QVERIFY(padShown());
        typePin("1234");
        QVERIFY(padGone());
        QVERIFY(test::waitFor([&] { return lock()->showAdult() && lock()->unlockedNow(); }));
        QVERIFY(!find("tvPinPad"));
        QVERIFY(!find("tvConfirmDialog"));
    }

    void changeAsksTheOldThenTheNewTwice() {
        const std::optional<QString> before = record();
        press("tvAdultPinChange");
        QVERIFY(padShown());
        typePin("1111");
        QVERIFY(test::waitFor([&] { return text("tvPinMessage") == "Wrong PIN"; }));
        typePin("1234");
        QVERIFY(test::waitFor([&] { return padMessage() == "Enter a new 4- or 5-digit PIN."; }, test::kHangMs));
        QCOMPARE(record(), before);  // the old PIN holds until the new one is saved
        typePin("5678");
        QVERIFY(test::waitFor([&] { return padMessage() == "Enter the new PIN once more."; }, test::kHangMs));
        typePin("5678");
        QVERIFY(padGone());
        QVERIFY(test::waitFor([&] { return record() != before; }, test::kHangMs));
        QVERIFY(record());
    }

    void removedThroughTheForgottenPinPath() {
        press("tvAdultPinRemove");
        QVERIFY(padShown());
        QVERIFY(m_tv->focusOn("tvPinForgot"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvForgotDialog") != nullptr; }));
        QCOMPARE(text("tvForgotMessage"), QString("To remove the PIN, enter the password of the IPTV account Den."));
        find("tvForgotField")->setProperty("text", m_provider->password());
        QVERIFY(m_tv->focusOn("tvForgotSend"));
        m_shots->grab("forgot-pin");
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvForgotDialog") == nullptr && find("tvPinPad") == nullptr; }, test::kHangMs));
        QVERIFY(test::waitFor([&] { return !lock()->hasPin(); }));
        QVERIFY(test::waitFor([&] { return !record(); }));
        QVERIFY(test::waitFor([&] { return text("tvAdultPinButtonsNote") == "PIN removed"; }));
        // Removed once: the page offers to set one again and nothing else is asked.
        QVERIFY(test::waitFor([&] { return find("tvAdultPinSet") != nullptr; }));
        QVERIFY(!find("tvConfirmDialog"));
        m_shots->grab("pin-removed");
    }
};

QTEST_MAIN(TestTvSettingsPinGui)
#include "tst_tv_settings_pin_gui.moc"
