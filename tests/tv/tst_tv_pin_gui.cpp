// The TV's PIN pad and its asks on a real window under Xvfb with real key events, against the
// real adult lock keeping its PIN record in the real secure store.
#include "core/clock.h"
#include "data/stores/profile.h"
#include "features/adult_lock.h"
#include "state/nav/navigator.h"
#include "support/adult_lock_fakes.h"
#include "support/secure_store_session.h"
#include "support/test_support.h"
#include "tv/toolkit/tv_adult_pin.h"
#include "tv/toolkit/tv_notices.h"
#include "tv/toolkit/tv_pin_pad.h"
#include "tv_scene.h"
#include "ui/ui_shots.h"

#include <QtTest>

using namespace vexo;

class TestTvPin : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    std::unique_ptr<test::SecureStoreSession> m_secure;
    SecurePinRecordStore m_records;
    test::MemoryLockSettings m_settings{true, false, false};
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<test::TvScene> m_scene;
    QList<Profile> m_saved;
    std::optional<Profile> m_active;

    QQuickItem *context() const { return m_scene->root()->property("poster").value<QQuickItem *>(); }
    Navigator *nav() const {
        QQuickItem *host = m_scene->item("sceneNavigator");
        return host ? host->property("navigator").value<Navigator *>() : nullptr;
    }
    QString message() const {
        QQuickItem *m = m_scene->item("tvPinMessage");
        return m ? m->property("text").toString() : QString("<no pad>");
    }
    int count() const {
        QQuickItem *pad = m_scene->item("tvPinPad");
        QObject *state = pad ? pad->property("pinState").value<QObject *>() : nullptr;
        return state ? state->property("count").toInt() : -1;
    }
    void digits(const QString &s) {
        for (QChar c : s)
            m_scene->press(Qt::Key_0 + c.digitValue());
    }
    bool padShown() const {
        return test::waitFor([&] {
            return m_scene->item("tvPinPad") && nav()->currentRoute()->status() == NavRoute::Status::completed &&
                   m_scene->focused() == "tvPinKey.1";
        });
    }
    void ask(std::optional<bool> &out, bool unlock = true) {
        out.reset();
        [](std::optional<bool> &o, QQuickItem *c, bool u) -> QCoro::Task<> {
            o = co_await tvAskAdultPin(c, QStringLiteral("Enter the PIN for adult content."), u);
        }(out, context(), unlock);
    }
    bool shown(const QString &name) const {
        QQuickItem *i = m_scene->item(name);
        return i && i->isVisible();
    }
    bool gone() const { return test::waitFor([&] { return !m_scene->item("tvPinPad") && nav()->depth() == 1; }); }

private Q_SLOTS:
    void initTestCase() {
        m_secure = std::make_unique<test::SecureStoreSession>(QStringLiteral("tvpin"));
        m_lock = std::make_unique<AdultLock>(&m_records, &m_settings);
        m_lock->savedProfiles = [this] { return m_saved; };
        m_lock->activeProfile = [this] { return m_active; };
        AdultLock::setInstance(m_lock.get());
        QVERIFY(test::await(m_lock->load()));
        test::UiShots::prepare();
        m_scene = std::make_unique<test::TvScene>(QStringLiteral("TvOptionsScene.qml"));
        QVERIFY(m_scene->ready());
        nav()->setPopupTransitionMs(0);
    }
    void init() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        if (!m_lock->hasPin())
            QVERIFY(test::await(m_lock->setPin("2468")));
        QVERIFY(m_scene->focus("poster"));
    }

    void noPinStoredAnswersTrueWithoutADialog() {
        QVERIFY(test::await(m_lock->removePin()));
        std::optional<bool> answer;
        ask(answer);
        QVERIFY(test::waitFor([&] { return answer.has_value(); }));
        QCOMPARE(*answer, true);
        QCOMPARE(nav()->depth(), 1);
    }

    void typingAndSubmitting() {
        std::optional<bool> answer;
        ask(answer);
        QVERIFY(padShown());
        // Three digits and OK: the length text, the digits stay.
        digits("246");
        QCOMPARE(count(), 3);
        QCOMPARE(m_scene->focused(), QString("tvPinKey.1"));
        QVERIFY(m_scene->item("tvPinDot.2.on"));
        QVERIFY(m_scene->item("tvPinDot.3.off"));
        QVERIFY(m_scene->focus("tvPinKey.ok"));
        m_scene->press(Qt::Key_Return);
        QCOMPARE(message(), QString("The PIN must be 4 or 5 digits"));
        QCOMPARE(count(), 3);
        // A fifth digit submits at once: wrong, emptied, the text stays until the next digit.
        digits("13");
        QVERIFY(test::waitFor([&] { return message() == "Wrong PIN"; }));
        QCOMPARE(count(), 0);
        QVERIFY(m_scene->item("tvPinDot.3.off"));
        QVERIFY(!m_scene->item("tvPinDot.4.off"));
        digits("2");
        QCOMPARE(message(), QString());
        // A held digit types once.
        m_scene->hold(Qt::Key_4, 6);
        QCOMPARE(count(), 2);
        // The fourth digit picked on the grid keeps the focus where it was.
        QVERIFY(m_scene->focus("tvPinKey.6"));
        m_scene->press(Qt::Key_Return);
        QCOMPARE(count(), 3);
        QVERIFY(m_scene->focus("tvPinKey.8"));
        m_scene->press(Qt::Key_Return);
        QCOMPARE(count(), 4);
        QCOMPARE(m_scene->focused(), QString("tvPinKey.8"));
        QVERIFY(m_scene->focus("tvPinKey.ok"));
        m_scene->press(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return answer.has_value(); }));
        QCOMPARE(*answer, true);
        QVERIFY(gone());
        QVERIFY(m_lock->unlockedNow());
        QVERIFY(test::await(m_lock->removePin()));  // locked again with the next PIN
    }

    void theFourthTypedDigitMovesTheFocusToOk() {
        std::optional<bool> answer;
        ask(answer, false);
        QVERIFY(padShown());
        digits("2468");
        QCOMPARE(m_scene->focused(), QString("tvPinKey.ok"));
        QCOMPARE(count(), 4);
        m_scene->press(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return answer.has_value(); }));
        QCOMPARE(*answer, true);
        // Only authorised: adult content stays closed.
        QVERIFY(!m_lock->unlockedNow());
        QVERIFY(gone());
    }

    void cancelAnswersFalse() {
        std::optional<bool> answer;
        ask(answer);
        QVERIFY(padShown());
        QVERIFY(shown("tvPinForgot"));
        QVERIFY(m_scene->focus("tvPinCancel"));
        m_scene->press(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return answer.has_value(); }));
        QCOMPARE(*answer, false);
        QVERIFY(gone());
    }

    void theFifthWrongTryWaitsThirtySeconds() {
        ManualClockScope clock;
        std::optional<bool> answer;
        ask(answer);
        QVERIFY(padShown());
        for (int i = 0; i < 4; ++i) {
            digits("11111");
            QVERIFY(test::waitFor([&] { return message() == "Wrong PIN"; }));
        }
        digits("11111");
        QVERIFY(test::waitFor([&] { return message() == "Too many wrong tries. Try again in 30 s."; }));
        test::UiShots shots(QStringLiteral("tv-pin"));
        shots.attach(m_scene->window());
        for (auto v : {AppThemeVariant::black, AppThemeVariant::dark, AppThemeVariant::light}) {
            shots.setLooks(v);
            shots.grab(QStringLiteral("pad-wait-") + appThemeVariantName(v));
        }
        shots.setLooks(AppThemeVariant::black);
        clock.clock.advance(1000);
        QCOMPARE(message(), QString("Too many wrong tries. Try again in 29 s."));
        digits("2468");
        QCOMPARE(count(), 0);
        clock.clock.advance(500);
        QCOMPARE(message(), QString("Too many wrong tries. Try again in 29 s."));
        clock.clock.advance(500);
        QCOMPARE(message(), QString("Too many wrong tries. Try again in 28 s."));
        clock.clock.advance(28000);
        QVERIFY(test::waitFor([&] { return message() == ""; }));
        digits("2468");
        QCOMPARE(count(), 4);
        m_scene->press(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return answer.has_value(); }));
        QCOMPARE(*answer, true);
        QVERIFY(gone());
        QVERIFY(test::await(m_lock->removePin()));  // locked again with the next PIN
    }

    void forgotWithTheRightPasswordRemovesThePin() {
        ManualClockScope clock;
        m_saved = {Profile("x1", "Home", "http://127.0.0.1:1", "user", "right-pass", ProfileKind::xtream)};
        m_active = m_saved.first();
        std::optional<bool> answer;
        ask(answer);
        QVERIFY(padShown());
        QVERIFY(m_scene->focus("tvPinForgot"));
        m_scene->press(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return m_scene->item("tvForgotDialog") != nullptr; }));
        QCOMPARE(m_scene->item("tvForgotMessage")->property("text").toString(),
                 QString("To remove the PIN, enter the password of the IPTV account Home."));
        QQuickItem *field = m_scene->item("tvForgotField");
        QVERIFY(field->property("obscure").toBool());
        field->setProperty("text", "wrong-pass");
        QVERIFY(m_scene->focus("tvForgotSend"));
        m_scene->press(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return field->property("error").toString() == "Wrong password"; }));
        test::UiShots shots(QStringLiteral("tv-pin"));
        shots.attach(m_scene->window());
        for (auto v : {AppThemeVariant::black, AppThemeVariant::dark, AppThemeVariant::light}) {
            shots.setLooks(v);
            shots.grab(QStringLiteral("forgot-") + appThemeVariantName(v));
        }
        shots.setLooks(AppThemeVariant::black);
        field->setProperty("text", "right-pass");
        m_scene->press(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return answer.has_value(); }));
        QCOMPARE(*answer, true);
        QVERIFY(!m_lock->hasPin());
        QVERIFY(gone());
        QCOMPARE(TvNotices::instance()->text(), QString("PIN removed"));
        QVERIFY(TvNotices::instance()->shown());
        clock.clock.advance(TvNotices::kShortMs);
        QVERIFY(!TvNotices::instance()->shown());
        m_saved.clear();
        m_active.reset();
    }

    void forgotWithoutAnyProfileResetsAndAnswersFalse() {
        m_settings.show = true;
        std::optional<bool> answer;
        ask(answer);
        QVERIFY(padShown());
        QVERIFY(m_scene->focus("tvPinForgot"));
        m_scene->press(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return m_scene->focused() == "tvForgotCancel"; }));
        QVERIFY(shown("tvForgotReset"));
        QVERIFY(!shown("tvForgotField"));
        QVERIFY(m_scene->focus("tvForgotReset"));
        m_scene->press(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return answer.has_value(); }));
        QCOMPARE(*answer, false);
        QVERIFY(!m_lock->hasPin());
        QVERIFY(!m_settings.show);
        QCOMPARE(TvNotices::instance()->text(), QString("PIN removed"));
        QVERIFY(gone());
    }

    void profilesWithoutASecretOnlyExplain() {
        m_saved = {Profile("m0", "Empty", "", "", "", ProfileKind::xtream)};
        std::optional<bool> answer;
        ask(answer);
        QVERIFY(padShown());
        QVERIFY(m_scene->focus("tvPinForgot"));
        m_scene->press(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return m_scene->focused() == "tvForgotOk"; }));
        QVERIFY(!shown("tvForgotReset"));
        QVERIFY(!shown("tvForgotCancel"));
        m_scene->press(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return m_scene->item("tvForgotDialog") == nullptr; }));
        QVERIFY(m_lock->hasPin());
        QVERIFY(m_scene->focus("tvPinCancel"));
        m_scene->press(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return answer.has_value(); }));
        QCOMPARE(*answer, false);
        m_saved.clear();
    }

    void aLinkShowsOnceTyped() {
        m_saved = {Profile("x2", "Xtream", "http://127.0.0.1:1", "user", "pw", ProfileKind::xtream),
                   Profile("m2", "List", "http://127.0.0.1:1/list.m3u", "", "", ProfileKind::m3u)};
        QCOMPARE(tvForgotAsk().acceptsLink, true);
        QCOMPARE(tvForgotAsk().switchObscure, true);
        std::optional<bool> answer;
        ask(answer);
        QVERIFY(padShown());
        QVERIFY(m_scene->focus("tvPinForgot"));
        m_scene->press(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return m_scene->item("tvForgotField") != nullptr; }));
        QQuickItem *field = m_scene->item("tvForgotField");
        QCOMPARE(field->property("label").toString(), QString("Password or M3U link"));
        field->setProperty("text", "http");
        QVERIFY(field->property("obscure").toBool());
        field->setProperty("text", "http://127.0.0.1:1/list.m3u");
        QVERIFY(!field->property("obscure").toBool());
        field->setProperty("text", "http:/");
        QVERIFY(field->property("obscure").toBool());
        QVERIFY(m_scene->focus("tvForgotCancel"));
        m_scene->press(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return m_scene->item("tvForgotDialog") == nullptr; }));
        QVERIFY(m_scene->focus("tvPinCancel"));
        m_scene->press(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return answer.has_value(); }));
        m_saved.clear();
    }

    void aNewPinIsAskedTwice() {
        std::optional<std::optional<QString>> pin;
        [](std::optional<std::optional<QString>> &o, QQuickItem *c) -> QCoro::Task<> {
            o = co_await tvAskNewAdultPin(c);
        }(pin, context());
        QVERIFY(padShown());
        QVERIFY(!shown("tvPinForgot"));
        digits("13579");
        QVERIFY(test::waitFor([&] { return m_scene->item("tvPinPad") && count() == 0 && m_scene->focused() == "tvPinKey.1"; }));
        digits("1357");
        m_scene->press(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return message() == "The two PINs don't match"; }));
        QCOMPARE(count(), 0);
        digits("13579");
        QVERIFY(test::waitFor([&] { return pin.has_value(); }));
        QCOMPARE(*pin, std::optional<QString>("13579"));
        QVERIFY(gone());
    }

    void cleanupTestCase() {
        m_scene.reset();
        if (m_lock->hasPin())
            test::await(m_lock->removePin());
        AdultLock::setInstance(nullptr);
    }
};

QTEST_MAIN(TestTvPin)
#include "tst_tv_pin_gui.moc"
