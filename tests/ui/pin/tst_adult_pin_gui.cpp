// The adult PIN dialogs in a real window against the real AdultLock (its PIN record in memory):
// format errors, the wait after five misses, the forgotten-PIN variants and the new-PIN question.
#include "core/clock.h"
#include "core/pbkdf2.h"
#include "features/adult_lock.h"
#include "support/adult_lock_fakes.h"
#include "support/test_support.h"
#include "state/nav/app_messenger.h"
#include "ui/ui_harness.h"
#include "ui/pin/adult_pin.h"

#include <QtTest>

using namespace vexo;

// Lets Profile travel in a QVariant, which the QList<Profile> column of
// forgotWithRecoveryAccounts_data needs.
Q_DECLARE_METATYPE(vexo::Profile)

namespace {

const char *kHome = R"(Item {
    objectName: "home"
    TextField { objectName: "homeField"; x: 20; y: 20; width: 200 }
})";

// An Xtream account keeps its secret in the password field. A null password gives an account with
// nothing to check against, as forgotWithAccountsWithoutSecretsKeepsThePin needs.
Profile xtream(const QString &id, const QString &name, const QString &password) {
    return Profile(id, name, "http://tv.example.test:8080", "user", password, ProfileKind::xtream);
}
// User and password stay empty here, so the link is the only secret such an account has.
Profile m3u(const QString &id, const QString &name, const QString &link) {
    return Profile(id, name, link, QString(), QString(), ProfileKind::m3u);
}

// Carries a password of its own, s3cret, which the log check of forgotWithRecoveryAccounts looks
// for.
const QString kLink = "http://tv.example.test/get.php?username=ann&password=s3cret&type=m3u";

}  // namespace

// Each test builds a lock with makeLock, starts a question as a coroutine without waiting for it,
// then drives the dialog by item names until the answer lands in a local optional. An optional
// that is still empty means the dialog is still asking. init gives every test and data row a fresh
// window and no accounts; makeLock must run before the question, since the dialog is handed no
// lock and works on the one set as instance.
class TestAdultPin : public QObject {
    Q_OBJECT
    std::unique_ptr<test::UiHarness> m_ui;
    // The lock holds raw pointers to this store and to the settings. Both are declared before
    // m_lock, so they are destroyed after it.
    std::unique_ptr<test::MemoryPinStore> m_store;
    std::unique_ptr<test::MemoryLockSettings> m_settings;
    std::unique_ptr<AdultLock> m_lock;
    // Read by the lock through callbacks at the moment it asks, not copied in makeLock. The same
    // holds for m_active.
    QList<Profile> m_profiles;
    std::optional<Profile> m_active;

    // Call it once per test: it replaces the store and settings before the lock, which works
    // because cleanup has already dropped the previous lock. With `withPin` false the store stays
    // empty, as for a user who never set a PIN.
    void makeLock(bool withPin = true) {
        m_store = std::make_unique<test::MemoryPinStore>();
        m_settings = std::make_unique<test::MemoryLockSettings>(true, false, false);
        m_lock = std::make_unique<AdultLock>(m_store.get(), m_settings.get());
        m_lock->savedProfiles = [this] { return m_profiles; };
        m_lock->activeProfile = [this] { return m_active; };
        AdultLock::setInstance(m_lock.get());
        if (withPin)
            QVERIFY(test::await(m_lock->setPin("2468")));
        QVERIFY(test::await(m_lock->load()));
    }

    // Asks the PIN from the home page; the answer lands in `answer`.
    QCoro::Task<> ask(std::optional<bool> *answer) {
        *answer = co_await askAdultPin(m_ui->home(), "Enter the PIN for adult content.");
    }

private Q_SLOTS:
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        // Hashes in place, without ever suspending, so a PIN check does not wait on other work for
        // its hash. The hasher is static and stays set for all tests of this class.
        AdultLock::hasher = [](QString pin, QString salt, int rounds) -> QCoro::Task<QString> {
            co_return pbkdf2Hex(pin, salt, rounds);
        };
    }
    void init() {
        // Qt Test forgets these patterns when a test function ends, so they are set again for each
        // one.
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        m_profiles.clear();
        m_active.reset();
        m_ui = std::make_unique<test::UiHarness>(kHome);
        QVERIFY(m_ui->host());
        // The questions are asked from the home page, so it has to be on screen before a test
        // starts.
        QVERIFY(m_ui->waitShown("home"));
    }
    // The window goes first, since a test may end with its dialog still open over the lock. The
    // instance is cleared before the lock is deleted, so it never points at a dead object. The
    // messenger outlives the test, and a "PIN removed" left showing would reach the next one.
    void cleanup() {
        m_ui.reset();
        AdultLock::setInstance(nullptr);
        m_lock.reset();
        AppMessenger::instance()->hide();
    }

    void withoutAPinNothingIsAsked() {
        makeLock(false);
        std::optional<bool> answer;
        auto t = ask(&answer);
        // Checked without waiting: with no PIN the coroutine runs to its end inside ask().
        QVERIFY(answer.has_value() && *answer);
        // Only the home page is on the stack, so no dialog was pushed.
        QCOMPARE(m_ui->navigator()->depth(), 1);
    }

    void formatErrorsWrongTriesAndTheCountdown() {
        // Time moves only by advance() from here on, so the 30 s wait takes no real time and the
        // countdown texts are exact.
        ManualClockScope clock;
        makeLock();
        std::optional<bool> answer;
        auto t = ask(&answer);
        QVERIFY(m_ui->waitShown("pinDialog"));
        QVERIFY(m_ui->find("adultPinCancel"));  // a plain dialog can be cancelled
        m_ui->shoot("pin_dialog");

        // Letters and a sixth digit do not get in.
        QVERIFY(m_ui->type("adultPinField", "12a3456"));
        // The "a" is dropped and the field is full after the 5, so 6 is lost.
        QCOMPARE(m_ui->text("adultPinField"), QString("12345"));
        // Typing replaces what the field held: 12345 becomes 123, which is one digit too short.
        QVERIFY(m_ui->type("adultPinField", "123"));
        QVERIFY(m_ui->click("adultPinOk"));
        QCOMPARE(m_ui->text("adultPinFieldError"), QString("The PIN must be 4 or 5 digits"));
        QCOMPARE(m_lock->wrongTries(), 0);  // not counted
        m_ui->shoot("pin_dialog_format_error");

        // Four misses, one short of the limit, sent with Enter. The fifth below uses the button,
        // so both ways to submit are covered.
        for (int i = 1; i <= 4; ++i) {
            QVERIFY(m_ui->type("adultPinField", "1111"));
            QTest::keyClick(m_ui->window(), Qt::Key_Return);
            QVERIFY(test::waitFor([&] { return m_ui->text("adultPinFieldError") == "Wrong PIN"; }));
            QCOMPARE(m_ui->text("adultPinField"), QString());  // cleared
        }
        QVERIFY(m_ui->type("adultPinField", "1111"));
        QVERIFY(m_ui->click("adultPinOk"));
        // The fifth miss starts the wait, and its text takes the place of "Wrong PIN".
        QVERIFY(test::waitFor([&] { return m_ui->text("adultPinFieldError") == "Too many wrong tries. Try again in 30 s."; }));
        QVERIFY(!m_ui->enabled("adultPinOk"));
        QVERIFY(!m_ui->find("adultPinField")->isEnabled());
        m_ui->shoot("pin_dialog_wait");
        clock.clock.advance(1000);
        // The dialog picks up the new time in the event loop, hence the wait: 30 s less 1 s leaves
        // 29 s.
        QVERIFY(test::waitFor([&] { return m_ui->text("adultPinFieldError") == "Too many wrong tries. Try again in 29 s."; }));
        // 1 s and 29 s make up the full 30 s, so the field and button come back and the message
        // goes.
        clock.clock.advance(29000);
        QVERIFY(test::waitFor([&] { return m_ui->enabled("adultPinOk"); }));
        QCOMPARE(m_ui->text("adultPinFieldError"), QString());

        QVERIFY(m_ui->type("adultPinField", "2468"));
        QVERIFY(m_ui->click("adultPinOk"));
        QVERIFY(test::waitFor([&] { return answer.has_value(); }));
        QVERIFY(*answer);
        QVERIFY(m_lock->unlocked());
        QVERIFY(m_ui->waitGone("pinDialog"));
    }

    void aDialogOpenedDuringAWaitCountsDownAtOnce() {
        ManualClockScope clock;
        makeLock();
        // The misses go straight to the lock, so the wait is already running before any dialog
        // exists.
        for (int i = 0; i < 5; ++i)
            test::await(m_lock->check("1111"));
        clock.clock.advance(4500);
        std::optional<bool> answer;
        auto t = ask(&answer);
        QVERIFY(m_ui->waitShown("pinDialog"));
        // 30 s less 4.5 s leaves 25.5 s, shown rounded up as 26. It is compared without waiting,
        // as the text must be there when the dialog appears, not one tick later.
        QCOMPARE(m_ui->text("adultPinFieldError"), QString("Too many wrong tries. Try again in 26 s."));
        QVERIFY(!m_ui->enabled("adultPinOk"));
    }

    void aDismissalAnswersNo_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("tap outside") << "outside";
        QTest::newRow("escape") << "escape";
        QTest::newRow("cancel") << "cancel";
    }
    void aDismissalAnswersNo() {
        QFETCH(QString, how);
        makeLock();
        std::optional<bool> answer;
        auto t = ask(&answer);
        QVERIFY(m_ui->waitShown("adultPinOk"));
        // A point near the window's corner, clear of the dialog.
        if (how == "outside")
            m_ui->clickAt(QPoint(8, 8));
        else if (how == "escape")
            m_ui->navigator()->handleBack();  // what the root view's Escape does
        else
            QVERIFY(m_ui->click("adultPinCancel"));
        QVERIFY(test::waitFor([&] { return answer.has_value(); }));
        // A dismissal is a real answer of no, not a question left open.
        QVERIFY(!*answer);
        QVERIFY(!m_lock->unlocked());
        QVERIFY(m_ui->waitGone("pinDialog"));
    }

    // The rows cover two choices. An active account is named in the prompt, otherwise it speaks of
    // "one of your saved IPTV accounts"; and one M3U account in the list is enough for the label
    // and the error to mention a link.
    void forgotWithRecoveryAccounts_data() {
        QTest::addColumn<QList<Profile>>("profiles");
        QTest::addColumn<int>("active");  // index, or -1
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("wrongText");
        QTest::addColumn<QString>("secret");
        const QList<Profile> onlyM3u{m3u("a1", "Home TV", kLink)};
        const QList<Profile> both{m3u("a1", "Home TV", kLink), xtream("b2", "Sports", "hunter2")};
        const QList<Profile> onlyXtream{xtream("b2", "Sports", "hunter2")};
        QTest::newRow("only the active M3U account")
            << onlyM3u << 0 << "To remove the PIN, enter the M3U link of the IPTV account Home TV."
            << "Password or M3U link" << "Wrong password or link" << kLink;
        // The M3U account comes first in the list, yet the password of the second one is accepted:
        // any saved account will do.
        QTest::newRow("an M3U and an Xtream account")
            << both << -1 << "To remove the PIN, enter the password or the M3U link of one of your saved IPTV accounts."
            << "Password or M3U link" << "Wrong password or link" << "hunter2";
        QTest::newRow("the active Xtream account")
            << onlyXtream << 0 << "To remove the PIN, enter the password of the IPTV account Sports."
            << "IPTV account password" << "Wrong password" << "hunter2";
        QTest::newRow("Xtream accounts, none active")
            << onlyXtream << -1 << "To remove the PIN, enter the password of one of your saved IPTV accounts."
            << "IPTV account password" << "Wrong password" << "hunter2";
    }
    void forgotWithRecoveryAccounts() {
        QFETCH(QList<Profile>, profiles);
        QFETCH(int, active);
        QFETCH(QString, prompt);
        QFETCH(QString, label);
        QFETCH(QString, wrongText);
        QFETCH(QString, secret);
        m_profiles = profiles;
        if (active >= 0)
            m_active = profiles[active];
        makeLock();
        // Capturing starts before the dialog opens, so the wrong entry and the right one both fall
        // under the log check at the end.
        test::LogCapture log;
        std::optional<bool> answer;
        auto t = ask(&answer);
        QVERIFY(m_ui->waitShown("adultPinForgot"));
        QVERIFY(m_ui->click("adultPinForgot"));
        QVERIFY(m_ui->waitShown("forgotDialog"));
        QCOMPARE(m_ui->text("adultForgotPrompt"), prompt);
        QQuickItem *field = m_ui->find("adultForgotField");
        // Obscured whatever is typed: a link carries the account's password.
        QCOMPARE(field->property("echoMode").toInt(), 2 /* TextInput.Password */);
        QVERIFY(m_ui->type("adultForgotField", "http://wrong.example.test/x"));
        // Checked again after typing, since text that looks like a link must not switch the field
        // to plain.
        QCOMPARE(field->property("echoMode").toInt(), 2);
        QVERIFY(m_ui->click("adultForgotOk"));
        QVERIFY(test::waitFor([&] { return m_ui->text("adultForgotError") == wrongText; }));
        // Unlike the PIN field, which is cleared after a miss: a long link can be corrected
        // instead of typed again.
        QCOMPARE(m_ui->text("adultForgotField"), QString("http://wrong.example.test/x"));  // kept
        // The row's tag becomes part of the file name, with underscores for spaces, so the rows
        // don't overwrite each other's shots.
        m_ui->shoot(QString("forgot_dialog_%1").arg(QTest::currentDataTag()).replace(' ', '_'));
        // displayText is what the field draws, while text still holds the real entry.
        QVERIFY(!m_ui->find("adultForgotField")->property("displayText").toString().contains("wrong"));
        // The label sits above the field.
        bool labelled = false;
        // The label is looked up by its text among the visible items of the dialog.
        for (QQuickItem *i : m_ui->find("forgotDialog")->findChildren<QQuickItem *>())
            labelled = labelled || (i->isVisible() && i->property("text").toString() == label);
        QVERIFY(labelled);

        QVERIFY(m_ui->type("adultForgotField", secret));
        QTest::keyClick(m_ui->window(), Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return answer.has_value(); }));
        QVERIFY(*answer);  // recovered: the PIN dialog closes with yes
        QVERIFY(!m_lock->hasPin());
        QCOMPARE(AppMessenger::instance()->text(), QString("PIN removed"));
        QVERIFY(m_ui->waitGone("forgotDialog"));
        QVERIFY(m_ui->waitGone("pinDialog"));
        // Nothing typed reaches the log.
        for (const QString &line : log.lines()) {
            // Covers the password inside the link, the Xtream password and the rejected entry.
            QVERIFY2(!line.contains("s3cret") && !line.contains("hunter2") && !line.contains("wrong.example"),
                     qPrintable(line));
        }
    }

    void forgotWithAccountsWithoutSecretsKeepsThePin() {
        // There is an account, but it has no password to compare with. The user gets a notice and
        // no way to reset, unlike with no accounts at all.
        m_profiles = {xtream("c3", "Empty", QString())};
        makeLock();
        std::optional<bool> answer;
        auto t = ask(&answer);
        QVERIFY(m_ui->waitShown("adultPinForgot"));
        QVERIFY(m_ui->click("adultPinForgot"));
        QVERIFY(m_ui->waitShown("noticeDialog"));
        m_ui->shoot("forgot_no_secret");
        QVERIFY(m_ui->clickText("noticeDialog", "OK"));
        QVERIFY(m_ui->waitGone("noticeDialog"));
        QVERIFY(m_ui->find("pinDialog"));  // still asking
        QVERIFY(m_lock->hasPin());
        QVERIFY(!answer.has_value());
    }

    void forgotWithoutAnyAccount_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("remove") << true;
        QTest::newRow("cancel") << false;
    }
    void forgotWithoutAnyAccount() {
        QFETCH(bool, confirm);
        makeLock();
        // Turned on first, so that finding it off after the reset shows the reset did it.
        QVERIFY(test::await(m_lock->setShowAdult(true)));
        std::optional<bool> answer;
        auto t = ask(&answer);
        QVERIFY(m_ui->waitShown("adultPinForgot"));
        QVERIFY(m_ui->click("adultPinForgot"));
        QVERIFY(m_ui->waitShown("adultForgotReset"));
        if (confirm)
            m_ui->shoot("forgot_no_account");
        if (confirm) {
            QVERIFY(m_ui->click("adultForgotReset"));
            QVERIFY(test::waitFor([&] { return answer.has_value(); }));
            // Unlike a recovery with an account's secret, which answers yes: here nobody proved
            // anything, so the PIN goes but adult content is switched off too.
            QVERIFY(!*answer);  // reset: the PIN dialog closes with no
            QVERIFY(!m_lock->hasPin());
            QVERIFY(!m_lock->showAdult());
            QCOMPARE(AppMessenger::instance()->text(), QString("PIN removed"));
        } else {
            QVERIFY(m_ui->clickText("noticeDialog", "Cancel"));
            QVERIFY(m_ui->waitGone("noticeDialog"));
            QVERIFY(m_ui->find("pinDialog"));
            QVERIFY(m_lock->hasPin());
            QVERIFY(!answer.has_value());
        }
    }

    void theNewPinIsAskedTwice() {
        makeLock(false);
        // The outer optional tells whether the dialog has answered, the inner one whether it gave
        // a PIN. A cancel sets the outer and leaves the inner empty.
        std::optional<std::optional<QString>> answer;
        // The captures live in the lambda object, not in the coroutine, so the lambda is kept in a
        // variable that lasts while the dialog is open.
        auto asking = [&]() -> QCoro::Task<> { answer = co_await askNewAdultPin(m_ui->home()); };
        auto t = asking();
        QVERIFY(m_ui->waitShown("newPinDialog"));
        m_ui->shoot("new_pin_dialog");

        // Two different valid PINs: only the repeat shows an error.
        QVERIFY(m_ui->type("adultPinNew", "1234"));
        QVERIFY(m_ui->type("adultPinRepeat", "4321"));
        QVERIFY(m_ui->click("adultPinSave"));
        QCOMPARE(m_ui->text("adultPinNewError"), QString());
        QCOMPARE(m_ui->text("adultPinRepeatError"), QString("The two PINs don't match"));
        // The same two digits in both: only the format error of the first.
        QVERIFY(m_ui->type("adultPinNew", "12"));
        QVERIFY(m_ui->type("adultPinRepeat", "12"));
        QVERIFY(m_ui->click("adultPinSave"));
        QCOMPARE(m_ui->text("adultPinNewError"), QString("The PIN must be 4 or 5 digits"));
        // The two entries match now, so the mismatch error of the previous try must be gone as
        // well.
        QCOMPARE(m_ui->text("adultPinRepeatError"), QString());
        m_ui->shoot("new_pin_dialog_errors");
        QVERIFY(!answer.has_value());

        // Five digits, the longest PIN allowed; both fields must keep the last one.
        QVERIFY(m_ui->type("adultPinNew", "97531"));
        QVERIFY(m_ui->type("adultPinRepeat", "97531"));
        QCOMPARE(m_ui->text("adultPinNew"), QString("97531"));
        QCOMPARE(m_ui->text("adultPinRepeat"), QString("97531"));
        // Enter goes to the item with focus, so this makes sure the repeat field is the one that
        // submits.
        QVERIFY(m_ui->find("adultPinRepeat")->hasActiveFocus());
        QTest::keyClick(m_ui->window(), Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return answer.has_value(); }));
        QCOMPARE(answer->value_or(QString()), QString("97531"));

        // Cancelled: no PIN.
        answer.reset();
        auto askAgain = [&]() -> QCoro::Task<> { answer = co_await askNewAdultPin(m_ui->home()); };
        auto t2 = askAgain();
        QVERIFY(m_ui->waitShown("adultPinNewCancel"));
        // The first dialog has only just been accepted, so the window has to come to rest before
        // the click.
        QVERIFY(m_ui->waitSettled());
        QVERIFY(m_ui->click("adultPinNewCancel"));
        QVERIFY(test::waitFor([&] { return answer.has_value(); }));
        QVERIFY(!answer->has_value());
    }
};

// The class with Q_OBJECT is declared in this .cpp, so its moc output has to be included below.
QTEST_MAIN(TestAdultPin)
#include "tst_adult_pin_gui.moc"
