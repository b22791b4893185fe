/*
 * Starts the desktop interface once inside a real window and drives it as a user would, with
 * clicks and Escape, checking what the QML scene, the settings store and the adult lock show
 * afterwards. The tests share one running app, so each depends on the state the previous ones
 * left: the first answers the welcome page, and those after it need the home page that this
 * reveals. Most checks poll with waitFor, since loaders and transitions finish later in the event
 * loop. The navigator's depth is the common measure, with 1 meaning that only the first page is
 * there.
 */
#include "core/pbkdf2.h"
#include "data/stores/settings_store.h"
#include "features/adult_lock.h"
#include "host_app.h"
#include "state/app_state.h"
#include "support/test_support.h"
#include "ui/analytics_consent_gate_model.h"
#include "data/stores/app_theme_variant.h"
#include "ui/desktop_root_model.h"
#include "ui/shell/page_actions_bridge.h"
#include "ui/shell/shell_nav.h"
#include "support/adult_lock_fakes.h"
#include "l10n/ui_language.h"
#include "ui/ui_shots.h"
#include "ui/widgets/feedback.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QtTest>

using namespace vexo;

namespace {

// The aliases let a test reach the field and the dialog through property() on the page. With
// CloseOnEscape as its only close policy, the dialog ignores a click outside it.
const char *kPage = R"(
import QtQuick
import QtQuick.Controls
Item {
    property alias field: tf
    property alias dialog: dlg
    TextField { id: tf; objectName: "field"; width: 200 }
    Dialog { id: dlg; objectName: "dialog"; modal: true; closePolicy: Popup.CloseOnEscape; width: 200; height: 100 }
}
)";

// The PIN record in memory, so the test leaves the real key store alone.
}  // namespace

class TestDesktopRoot : public QObject {
    Q_OBJECT
    std::unique_ptr<host::HostApp> m_app;
    // Found in initTestCase and owned elsewhere; not valid once m_app is reset.
    QQuickItem *m_root = nullptr;
    QObject *m_nav = nullptr;
    test::DataDir m_data;
    // Declared before m_lock, which keeps a pointer to it, so the store outlives the lock.
    test::MemoryPinStore m_pins;
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<test::UiShots> m_shots;

    // Only items on screen: a page a loader let go may wait for its deletion a while.
    QQuickItem *find(const QString &name) const { return findIn(m_app->window()->contentItem(), name); }
    // Depth-first, the item itself before its children. A hidden item with the right name doesn't
    // end the search, and isVisible is also false under a hidden parent, so null means "not on
    // screen" rather than "doesn't exist".
    static QQuickItem *findIn(QQuickItem *item, const QString &name) {
        if (item->objectName() == name && item->isVisible())
            return item;
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *hit = findIn(child, name))
                return hit;
        return nullptr;
    }

    // Fires the clicked signal by name, with no mouse event, so neither position nor anything
    // lying on top matters. A missing item fails the test but returns only from here; the caller
    // runs on.
    void click(const QString &name) {
        QQuickItem *b = find(name);
        QVERIFY2(b, qPrintable(name));
        QMetaObject::invokeMethod(b, "clicked");
    }

    // A real click in the middle of the item, where a user clicks it.
    void clickOn(QQuickItem *item) {
        // Mouse events take window coordinates, hence the mapping to the scene. For the test
        // page's field, 200 wide, the x offset is 100.
        const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseMove(m_app->window(), centre);
        QTest::mouseClick(m_app->window(), Qt::LeftButton, {}, centre);
    }

    int depth() const { return m_nav->property("depth").toInt(); }

    // Builds the page in the app's own engine and hands it to the root's push function. The URL
    // only names the inline source; a QML error quotes it, so the warning printed here matches the
    // "qrc:" filter and fails the test. The result is null if creation failed.
    QQuickItem *pushTestPage() {
        QQmlComponent c(m_app->engine());
        c.setData(kPage, QUrl("qrc:/test/Page.qml"));
        auto *page = qobject_cast<QQuickItem *>(c.create());
        if (!page)
            qWarning() << c.errorString();
        QVariant ret;
        // Functions written in QML take and return QVariant, so both arguments must be declared as
        // such for the call to be found.
        QMetaObject::invokeMethod(m_root, "push", Q_RETURN_ARG(QVariant, ret), Q_ARG(QVariant, QVariant::fromValue(page)));
        return page;
    }

    void escape() { QTest::keyClick(m_app->window(), Qt::Key_Escape); }

private Q_SLOTS:
    // Qt Test drops the warning patterns after each test function, so they are set again before
    // every one. initTestCase runs ahead of the first init and sets its own.
    void init() { QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:")); }

    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        // Replaces the hasher with one that computes in place and never suspends. It must be set
        // before any PIN is stored or checked.
        AdultLock::hasher = [](QString pin, QString salt, int rounds) -> QCoro::Task<QString> {
            co_return pbkdf2Hex(pin, salt, rounds);
        };
        m_lock = std::make_unique<AdultLock>(&m_pins, nullptr);
        // Installed before the app is made, so start-up code asking for the instance gets the lock
        // with the PINs in memory.
        AdultLock::setInstance(m_lock.get());
        m_app = std::make_unique<host::HostApp>();
        m_app->setUp();
        // With an empty quit function, a quit request through the window leaves the test process
        // running.
        m_app->window()->setQuitFunction([] {});
        QString error;
        QVERIFY2(m_app->startApp(host::HostApp::Interface::Desktop, &error, vexo::test::binaryDir() + QStringLiteral("/libApp.so")),
                 qPrintable(error));
        m_app->window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_app->window()));
        // Key presses and active focus depend on the window being active, and later tests check
        // both.
        m_app->window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_app->window()));
        // The root view appears once the start-up sequence has run.
        QVERIFY(test::waitFor([&] {
            // The root is recognised by having a title property; other children give an invalid
            // QVariant. The assignment in the return stores it and ends the wait in one step.
            for (QQuickItem *i : m_app->window()->contentItem()->childItems())
                if (i->property("title").isValid())
                    return (m_root = i) != nullptr;
            return false;
        }, vexo::test::kHangMs));
        m_nav = m_root->findChild<QObject *>("rootNavigator");
        QVERIFY(m_nav);
        QCOMPARE(depth(), 1);
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("root"));
        m_shots->attach(m_app->window());
    }

    // Has to stay first: it needs the unanswered consent, and its answer brings up the home page
    // the other tests use.
    void aFirstRunShowsTheWelcomePageBeforeHome() {
        // The data folder started empty: the welcome page stands in for the home page.
        QVERIFY(test::waitFor([&] { return find("analyticsWelcome") != nullptr; }));
        QVERIFY(!find("homePage"));
        m_shots->grab("welcome-black");
        m_shots->setLooks(AppThemeVariant::light, AppBackdrop::glow);
        m_shots->grab("welcome-light-glow");
        // Back to the black, plain look before the shell is grabbed.
        m_shots->setLooks(AppThemeVariant::black, AppBackdrop::plain);
        click("analyticsConsentDeny");
        QVERIFY(test::waitFor([&] { return find("homePage") != nullptr; }));
        QVERIFY(!find("analyticsWelcome"));
        // The shell with its rail on the wide window.
        QVERIFY(test::waitFor([&] { return find("shellRail") != nullptr; }));
        m_shots->grab("shell-after-welcome");
        SettingsStore &settings = AppState::instance()->settings();
        // Two separate facts: the question was answered, and the answer was no.
        QVERIFY(settings.usageAnalyticsChosen());
        QVERIFY(!settings.usageAnalytics());
        // Still 1, so the home page took the welcome page's place and wasn't pushed over it.
        QCOMPARE(depth(), 1);
    }

    void theThemeFollowsTheSettings() {
        SettingsStore &settings = AppState::instance()->settings();
        settings.setThemeVariant(AppThemeVariant::light);
        // The root exposes the variant as a number: light arrives as 2 and black as 0.
        QVERIFY(test::waitFor([&] { return m_root->property("themeVariant").toInt() == 2; }));
        settings.setThemeVariant(AppThemeVariant::black);
        QVERIFY(test::waitFor([&] { return m_root->property("themeVariant").toInt() == 0; }));
    }

    void theConsentDialogStoresTheChoice() {
        SettingsStore &settings = AppState::instance()->settings();
        // When the gate decides to ask, the dialog opens over the home page.
        Q_EMIT DesktopRootModel::instance()->consentGate()->askRequested();
        QVERIFY(test::waitFor([&] { return find("analyticsConsentAllow") != nullptr; }));
        click("analyticsConsentAllow");
        // The welcome test left this false, so true can only come from the click.
        QVERIFY(test::waitFor([&] { return settings.usageAnalytics(); }));
        const Json record = settings.rawValues()["usageAnalyticsConsent"];
        // A record without "via" gives an empty string here and fails the comparison.
        QCOMPARE(QString::fromStdString(record.value("via", "")), QString("dialog"));
        QVERIFY(test::waitFor([&] { return !find("analyticsConsentAllow"); }));
        // Returns to the refused state the test began with.
        settings.setUsageAnalytics(false, "settings");
        QCOMPARE(depth(), 1);
    }

    void pageFunctionsOpenRoutesInTheWindow() {
        QQuickItem *home = find("homePage");
        QVERIFY(home);
        ShellNav *nav = ShellNav::instance();
        // Starts from the Home tab, so that tab 5 below is a real change.
        nav->setTab(0);
        PageActionsBridge pages;
        // Wide: Settings is a tab of the shell.
        pages.openSettings(home);
        QVERIFY(test::waitFor([&] { return nav->tab() == 5; }));
        // Back on a tab goes Home; the shell's page stays.
        test::settle(20);  // the root takes the focus back once the page function let go of it
        escape();
        QVERIFY(test::waitFor([&] { return nav->tab() == 0; }));
        // Switching tabs doesn't touch the navigator's stack; only pushed pages count in depth.
        QCOMPARE(depth(), 1);
        // A page function pushes its page over the shell, and Back leaves it.
        pages.openDownloads(home);
        QVERIFY(test::waitFor([&] { return depth() == 2; }));
        // Once the page is in, the shell beneath is covered.
        QVERIFY(test::waitFor([&] { return find("downloadsScreen") != nullptr; }));
        m_shots->grab("page-downloads");
        escape();
        QVERIFY(test::waitFor([&] { return depth() == 1; }));
    }

    // Each Escape takes away one layer: first the field's focus, then the dialog, then the page.
    // The depth goes 2, 2, 1 and then stays at 1.
    void escapeInATextFieldOnlyTakesTheFocus() {
        QQuickItem *page = pushTestPage();
        QVERIFY(page);
        QVERIFY(test::waitFor([&] { return depth() == 2; }));
        auto *field = page->property("field").value<QQuickItem *>();
        clickOn(field);
        QVERIFY(test::waitFor([&] { return field->hasActiveFocus(); }));
        escape();
        // Checked without waiting, because keyClick delivers the key before it returns.
        QVERIFY(!field->hasActiveFocus());
        QCOMPARE(depth(), 2);

        // A dialog closes on Escape and the page below it stays.
        QObject *dialog = page->property("dialog").value<QObject *>();
        QMetaObject::invokeMethod(dialog, "open");
        // "opened" turns true only after the enter transition, while "visible" below turns false
        // only after the exit one.
        QVERIFY(test::waitFor([&] { return dialog->property("opened").toBool(); }));
        escape();
        QVERIFY(test::waitFor([&] { return !dialog->property("visible").toBool(); }));
        QCOMPARE(depth(), 2);

        // With nothing left to dismiss, Escape pops the page.
        escape();
        QVERIFY(test::waitFor([&] { return depth() == 1; }));
        escape();  // the first page is never popped
        test::settle();
        QCOMPARE(depth(), 1);
    }

    void mouseBackButtonPops() {
        pushTestPage();
        QVERIFY(test::waitFor([&] { return depth() == 2; }));
        // Well to the right of the 200-wide text field, so the page gets the button and not the
        // field.
        QTest::mouseClick(m_app->window(), Qt::BackButton, {}, QPoint(600, 400));
        QVERIFY(test::waitFor([&] { return depth() == 1; }));
    }

    // An empty button means the Escape key and "outside" a click beside the dialog; other values
    // are the object name of the button to press. Every way out but "yes" must answer false.
    void confirmAnswersTheChosenButton_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("expected");
        QTest::newRow("yes") << "confirmYes" << true;
        QTest::newRow("no") << "confirmNo" << false;
        QTest::newRow("escape") << "" << false;
        QTest::newRow("tap outside") << "outside" << false;
    }
    void confirmAnswersTheChosenButton() {
        QFETCH(QString, button);
        QFETCH(bool, expected);
        // Empty until the dialog answers, which keeps "no answer yet" apart from "no".
        std::optional<bool> answer;
        // The captures live in the lambda object and not in the coroutine, so run and answer must
        // both outlive the task.
        auto run = [&]() -> QCoro::Task<> {
            answer = co_await DesktopRootModel::instance()->confirm("Title", "Message", "Quit", "Cancel", true);
        };
        // A QCoro task starts at once and runs to its first suspension, so the dialog has been
        // asked for when this returns.
        auto task = run();
        // A dialog is a QObject but not an item, so find(), which walks visible items, can't reach
        // it.
        QObject *dialog = m_root->findChild<QObject *>("confirmDialog");
        QVERIFY(dialog);
        QVERIFY(test::waitFor([&] { return dialog->property("opened").toBool(); }));
        if (button.isEmpty()) {
            escape();
        } else if (button == "outside") {
            QTest::mouseClick(m_app->window(), Qt::LeftButton, {}, QPoint(8, 8));
        } else {
            auto *b = m_app->window()->contentItem()->window()->findChild<QQuickItem *>(button);
            if (!b) {
                // Dialog buttons live in the overlay.
                for (QObject *o : m_app->window()->contentItem()->parentItem()->findChildren<QObject *>(button))
                    b = qobject_cast<QQuickItem *>(o);
            }
            QVERIFY(b);
            QMetaObject::invokeMethod(b, "clicked");
        }
        QVERIFY(test::waitFor([&] { return answer.has_value(); }));
        QCOMPARE(*answer, expected);
        QCOMPARE(depth(), 1);
    }

    void confirmLabelsDefaultToTheScreensLanguage() {
        for (const char *locale : {"en_US", "tr_TR"}) {
            // Set before the dialog is asked for, since the missing labels are filled in from the
            // current language.
            UiLanguage::instance()->setLocale(QLocale(locale));
            const bool tr = QByteArray(locale) == "tr_TR";
            std::optional<bool> answer;
            auto run = [&]() -> QCoro::Task<> {
                answer = co_await vexo::confirm("Remove the playlist?", "Its lists on this device are removed.",
                                                std::nullopt, std::nullopt, true);
            };
            auto task = run();
            QObject *dialog = m_root->findChild<QObject *>("confirmDialog");
            QVERIFY(test::waitFor([&] { return dialog->property("opened").toBool(); }));
            QQuickItem *yes = nullptr, *no = nullptr;
            // Walks the whole object tree, hidden items included; if a name occurs twice, the last
            // one wins.
            for (QObject *o : m_app->window()->contentItem()->findChildren<QObject *>()) {
                if (o->objectName() == "confirmYes")
                    yes = qobject_cast<QQuickItem *>(o);
                if (o->objectName() == "confirmNo")
                    no = qobject_cast<QQuickItem *>(o);
            }
            QVERIFY(yes && no);
            QCOMPARE(yes->property("text").toString(), tr ? QString("Evet") : QString("Yes"));
            QCOMPARE(no->property("text").toString(), tr ? QString::fromUtf8("Hayır") : QString("No"));
            // Destructive: the yes button takes the scheme's error colour.
            auto *fill = yes->property("background").value<QQuickItem *>();
            // Red 248, green 113, blue 113: the error colour of the black scheme. The light one is
            // checked below, on the English pass only.
            QCOMPARE(fill->property("color").value<QColor>(), QColor(0xFFF87171));
            m_shots->grab(tr ? "confirm-black-tr" : "confirm-black");
            if (!tr) {
                m_shots->setLooks(AppThemeVariant::light);
                QCOMPARE(fill->property("color").value<QColor>(), QColor(0xFFB91C1C));
                m_shots->grab("confirm-light");
                // The Turkish pass expects the black scheme's colour again.
                m_shots->setLooks(AppThemeVariant::black);
            }
            // Escape answers no, and waiting for that lets the coroutine finish before run and
            // answer leave scope at the end of the pass.
            escape();
            QVERIFY(test::waitFor([&] { return answer.has_value(); }));
            QCOMPARE(*answer, false);
        }
        // The adult gate test compares an English error text, so the language must be put back.
        UiLanguage::instance()->setLocale(QLocale("en_US"));
    }

    // Goes through setting a PIN, raising the gate, a wrong PIN and the right one. It ends with
    // its page still pushed, at depth 2, so a test added after it wouldn't start from depth 1.
    void theAdultGateCoversTheAppUntilThePinIsRight() {
        QQuickItem *page = pushTestPage();
        QVERIFY(test::waitFor([&] { return depth() == 2; }));
        auto *field = page->property("field").value<QQuickItem *>();
        clickOn(field);
        QVERIFY(test::waitFor([&] { return field->hasActiveFocus(); }));

        QVERIFY(test::await(m_lock->setPin("2468")));
        m_lock->setPinAtLaunch(true);
        // Loading stands in for a launch: with a PIN stored and asked for at launch, it raises the
        // gate.
        QVERIFY(test::await(m_lock->load()));
        QVERIFY(m_lock->gateUp());
        QVERIFY(test::waitFor([&] { return find("adultGate") != nullptr; }));
        auto *nav = qobject_cast<QQuickItem *>(m_nav);
        // The pages are hidden while the gate is up, not merely covered.
        QVERIFY(!nav->isVisible());
        QVERIFY(!field->hasActiveFocus());

        // Back does nothing to the pages below while the gate is up.
        escape();
        escape();
        // Nothing is expected to happen, so there is no condition to wait for; this gives a wrong
        // pop time to show.
        test::settle();
        QCOMPARE(depth(), 2);
        QVERIFY(m_lock->gateUp());

        QQuickItem *pin = find("adultPinField");
        QVERIFY(pin);
        pin->setProperty("text", "1357");
        click("adultPinOk");
        // The error item appears only after the check, so it is tested for null before its text is
        // read.
        QVERIFY(test::waitFor([&] { return find("adultPinFieldError") && find("adultPinFieldError")->property("text") == "Wrong PIN"; }));
        QVERIFY(m_lock->gateUp());
        m_shots->grab("adult-pin-black");
        m_shots->setLooks(AppThemeVariant::light);
        m_shots->grab("adult-pin-light");
        m_shots->setLooks(AppThemeVariant::black);

        // Setting the property replaces the wrong digits, where typing would add to them.
        pin->setProperty("text", "2468");
        click("adultPinOk");
        QVERIFY(test::waitFor([&] { return !m_lock->gateUp(); }));
        QVERIFY(test::waitFor([&] { return nav->isVisible() && !find("adultGate"); }));
        // The field that had the focus before the gate rose gets it back.
        QVERIFY(test::waitFor([&] { return field->hasActiveFocus(); }));
        QCOMPARE(depth(), 2);
        QVERIFY(test::await(m_lock->removePin()));
    }

    // The order matters: the shots are attached to the app's window and go first, then the app,
    // which may use the lock. The instance pointer is cleared before the lock it points to is
    // freed.
    void cleanupTestCase() {
        m_shots.reset();
        m_app.reset();
        AdultLock::setInstance(nullptr);
        m_lock.reset();
    }
};

// The class has Q_OBJECT in a .cpp file, so the .moc include below is needed for its meta-object
// code.
QTEST_MAIN(TestDesktopRoot)
#include "tst_desktop_root_gui.moc"
