// The real TV interface in a window under Xvfb: the host's TV start over a fresh data folder,
// the root with its layers, the theme following the settings with the routes kept, Back on a
// page that refuses, the notice line, the keyring notice and the adult gate over the app.
#include "core/clock.h"
#include "core/pbkdf2.h"
#include "data/stores/app_theme_variant.h"
#include "data/stores/settings_store.h"
#include "features/adult_lock.h"
#include "features/recording/tv_recorder.h"
#include "features/storage/tv_storage.h"
#include "host_app.h"
#include "l10n/ui_language.h"
#include "platform/platform_tag.h"
#include "platform/keyring_state.h"
#include "platform/secure_store.h"
#include "state/app_state.h"
#include "state/focus/tv_focus_engine.h"
#include "state/nav/navigator.h"
#include "support/adult_lock_fakes.h"
#include "support/test_support.h"
#include "tv/shell/tv_root_model.h"
#include "tv/toolkit/tv_notices.h"
#include "tv/tv_app_start.h"
#include "tv/tv_window_driver.h"
#include "ui/ui_shots.h"

#include <QKeyEvent>
#include <QQmlComponent>
#include <QQuickItem>
#include <QSignalSpy>
#include <QtTest>

using namespace vexo;

namespace {

// The page itself refuses nothing: the test adds the refusing guard to its route later. The button
// takes the focus by itself, which shows the test that the page is live.
const char *kRefusingPage = R"(
import QtQuick
import Vexo
FocusScope {
    objectName: "refusingPage"
    TvButton { objectName: "refusingButton"; x: 100; y: 100; text: "Stay"; autofocus: true }
}
)";

}  // namespace

// One app serves all the tests, which run in the order they are declared and build on each other.
// The first answers the consent question, without which no home page shows; the theme test ends on
// black, which the later black pictures rely on; and the keyring test leaves the focus on
// tvHomeAddAccount, where the adult gate test expects it back. Moving a test or running one alone
// changes its starting state.
class TestTvApp : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    // The lock gets a pointer to this store, so the store is declared before it and destroyed
    // after it.
    test::MemoryPinStore m_pins;
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<host::HostApp> m_app;
    std::unique_ptr<test::UiShots> m_shots;
    // Found once at the start and kept: the theme test reads its property across theme changes, so
    // this item has to outlive them.
    QQuickItem *m_root = nullptr;

    QQuickWindow *window() const { return m_app->window(); }
    Navigator *nav() const { return TvRootModel::instance()->navigator(); }
    // Takes a function and not a window, because m_app is still null when this member is built.
    test::TvWindowDriver m_tv{[this] { return window(); }};
    QQuickItem *find(const QString &name) const { return m_tv.find(name); }
    QString focused() const { return m_tv.focused(); }
    void key(int k) { m_tv.key(k); }
    void typeDigits(const QString &digits) { m_tv.typeDigits(digits); }
    // Reads one pixel near the bottom left corner, (5, 715) in a window 720 high. It gives the
    // background only while nothing else is drawn there, which is why the refusing page keeps its
    // button at 100, 100.
    QColor canvas() const { return window()->grabWindow().pixelColor(5, window()->height() - 5); }

private Q_SLOTS:
    // Qt Test forgets the pattern when a test function ends, so it is set again before each one.
    // initTestCase runs before the first init and therefore sets its own.
    void init() { QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:")); }

    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        m_lock = test::installTvTestLock(&m_pins);
        QString error;
        m_app = test::startTvApp(&error);
        QVERIFY2(m_app, qPrintable(error));
        // The assignment inside the condition is meant: the wait ends on the first item found and
        // leaves it in m_root.
        QVERIFY(test::waitFor([&] { return (m_root = find(QStringLiteral("tvApp"))) != nullptr; }, test::kHangMs));
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("tv-app"));
        m_shots->attach(window());
    }

    void aFreshFolderReachesTheRootWithoutAProfile() {
        QCOMPARE(platformTag(), QString("android-tv"));
        QVERIFY(!AppState::instance()->active());
        QCOMPARE(window()->title(), QString("Vexo Player"));
        // A first run: the consent question stands in for the home page, Allow focused.
        QVERIFY(test::waitFor([&] { return find("tvAnalyticsWelcome") != nullptr; }));
        // The focus arrives some time after the page does. A key sent before that would not start
        // from Allow, and Left would not lead to Deny.
        QVERIFY(test::waitFor([&] { return focused() == "tvAnalyticsConsentAllow"; }));
        m_shots->grab("welcome-black");
        key(Qt::Key_Left);
        QCOMPARE(focused(), QString("tvAnalyticsConsentDeny"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvHomeScreen") != nullptr; }));
        SettingsStore &settings = AppState::instance()->settings();
        // Two settings are needed to tell a refusal from a question not yet answered: after Deny,
        // chosen is true while the analytics themselves stay off.
        QVERIFY(settings.usageAnalyticsChosen());
        QVERIFY(!settings.usageAnalytics());
        QVERIFY(test::waitFor([&] { return focused() == "tvHomeSetupWithPhone"; }));
        QCOMPARE(nav()->depth(), 1);
        QVERIFY(!AppState::instance()->active());
    }

    void theThemeRebuildsTheRootAndKeepsTheRoutes() {
        QQmlComponent c(m_app->engine());
        // The address gives the page a qrc: name, so a QML warning from it matches the
        // failOnWarning pattern and fails the test.
        c.setData(kRefusingPage, QUrl("qrc:/test/Refusing.qml"));
        auto *page = qobject_cast<QQuickItem *>(c.create());
        QVERIFY2(page, qPrintable(c.errorString()));
        NavRoute *route = nav()->push(page);
        QVERIFY(route);
        // Waits for the push to complete, so that the theme changes meet a settled page.
        QVERIFY(test::waitFor([&] { return route->status() == NavRoute::Status::completed; }));
        QVERIFY(test::waitFor([&] { return focused() == "refusingButton"; }));

        // The app starts in black, so black comes last: each step is then a real change, and the
        // app ends as it began.
        const struct {
            AppThemeVariant variant;
            QColor bg;
            const char *shot;
        } looks[] = {{AppThemeVariant::dark, QColor(0x18, 0x18, 0x1B), "home-graphite"},
                     {AppThemeVariant::light, QColor(0xFB, 0xFB, 0xFC), "home-light"},
                     {AppThemeVariant::black, QColor(0, 0, 0), "home-black"}};
        SettingsStore &settings = AppState::instance()->settings();
        for (const auto &look : looks) {
            settings.setThemeVariant(look.variant);
            QVERIFY(test::waitFor([&] { return m_root->property("themeVariant").toInt() == int(look.variant); }));
            // The property changes before the new colour is painted, so the pixel is polled as
            // well.
            QVERIFY(test::waitFor([&] { return canvas() == look.bg; }, 5000));
            QCOMPARE(nav()->depth(), 2);
            // Compares the pointer, not the name: the same page object must survive, since a page
            // built anew would have lost its state.
            QCOMPARE(nav()->currentItem(), page);
        }

        // Escape on a page whose route refuses leaves it open and tells it.
        route->addPopGuard([] { return false; });
        // The spy has to exist before the key is sent, or the refusal would go uncounted.
        QSignalSpy refused(route, &NavRoute::popRefused);
        key(Qt::Key_Escape);
        // Gives a late pop or a second signal time to show up, so the exact count and depth below
        // mean something.
        test::settle();
        QCOMPARE(refused.count(), 1);
        QCOMPARE(nav()->depth(), 2);
        // Closes the page although its guard still returns false: popWith does not ask the guard,
        // as Escape does.
        nav()->popWith();
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1; }));
        QVERIFY(test::waitFor([&] { return find("refusingPage") == nullptr; }));

        // A second loop, because the pictures are to show the home page and the refusing page
        // covered it during the first.
        for (const auto &look : looks) {
            m_shots->setLooks(look.variant);
            m_shots->grab(look.shot);
        }
    }

    void theNoticeLineShowsTheLastEvent() {
        // Time stands still until advance() is called, so a slow machine can't let the notice run
        // out during the waits.
        ManualClockScope clock;
        TvVolume usb{QStringLiteral("usb:1"), QStringLiteral("USB DISK"), m_data.path(), std::nullopt, false, QStringLiteral("exfat"), std::nullopt};
        QVERIFY(TvNotices::instance()->hasHost());
        TvStorage::instance()->announce(true, usb);
        QVERIFY(TvNotices::instance()->shown());
        QVERIFY(test::waitFor([&] { return find("tvNotice") && TvNotices::instance()->shown(); }));
        QVERIFY(TvNotices::instance()->text().startsWith("USB DISK plugged in ("));
        // Announced while the first notice is still up: the new text replaces it at once and does
        // not queue behind it.
        TvStorage::instance()->announce(false, usb);
        QCOMPARE(TvNotices::instance()->text(), QString("USB DISK unplugged."));
        QVERIFY(find("tvNoticeText"));
        QCOMPARE(find("tvNoticeText")->property("text").toString(), QString("USB DISK unplugged."));
        m_shots->grab("notice-black");
        // The clock has not moved since the announcements, so this pins the limit exactly: at 5999
        // ms the notice is still up, and one more makes 6000 and takes it down.
        clock.clock.advance(5999);
        QVERIFY(TvNotices::instance()->shown());
        clock.clock.advance(1);
        QVERIFY(!TvNotices::instance()->shown());
        TvNotices::instance()->hide();
    }

    void theKeyringNoticeOffersToOpenIt() {
        // True raises the notice and false, at the end of the test, takes it down.
        KeyringStatus::instance()->noteAnswer(true);
        QVERIFY(test::waitFor([&] { return find("tvKeyringNotice") != nullptr; }));
        QVERIFY(find("tvKeyringUnlock"));
        QVERIFY(!find("tvKeyringText")->property("text").toString().isEmpty());
        // Up from the top of the home page (its menu's first entry) reaches its button.
        QVERIFY(test::waitFor([&] { return focused() == "tvHomeSetupWithPhone"; }));
        QVERIFY(m_tv.focusOn("menu.search"));
        key(Qt::Key_Up);
        QCOMPARE(focused(), QString("tvKeyringUnlock"));
        const struct {
            AppThemeVariant variant;
            const char *shot;
        } looks[] = {{AppThemeVariant::black, "keyring-black"},
                     {AppThemeVariant::dark, "keyring-graphite"},
                     {AppThemeVariant::light, "keyring-light"}};
        for (const auto &look : looks) {
            m_shots->setLooks(look.variant);
            m_shots->grab(look.shot);
        }
        // The next tests take pictures named black, so the look goes back before the test goes on.
        m_shots->setLooks(AppThemeVariant::black);
        key(Qt::Key_Down);
        // Either the menu or the page's own buttons may take the focus here; what counts is that
        // Down leaves the notice.
        QVERIFY2(focused().startsWith("menu.") || focused().startsWith("tvHome"), qPrintable(focused()));
        // Moves the focus to a known button that stays when the notice goes. The adult gate test
        // later expects to find it there.
        QVERIFY(m_tv.focusOn("tvHomeAddAccount"));
        KeyringStatus::instance()->noteAnswer(false);
        QVERIFY(test::waitFor([&] { return find("tvKeyringNotice") == nullptr; }));
    }

    // No keyring can store: the same notice says so and offers to look again.
    void theKeyringNoticeSaysWhenNothingCanBeSaved() {
        // This answer goes to KeyringState, not to the KeyringStatus of the test before, yet it
        // raises the same notice item with another text and button label.
        KeyringState::instance()->noteAnswer(KeyringState::Answer::unavailable);
        QVERIFY(test::waitFor([&] { return find("tvKeyringNotice") != nullptr; }));
        QVERIFY(find("tvKeyringText")->property("text").toString().startsWith("No keyring can keep your accounts"));
        QCOMPARE(find("tvKeyringUnlock")->property("text").toString(), QString("Try again"));
        m_shots->grab("keyring-unavailable-black");
        // The longer text wraps beside the button, both inside the window.
        QQuickItem *text = find("tvKeyringText");
        QQuickItem *button = find("tvKeyringUnlock");
        // Each item's own coordinates start at its corner, so both are mapped to the scene to be
        // compared. In a window 1280 wide, text at 40..900 and a button at 940..1100 pass; text
        // reaching 950 would run under the button and fail.
        const QRectF t = text->mapRectToScene(QRectF(0, 0, text->width(), text->height()));
        const QRectF b = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
        QVERIFY2(t.left() >= 0 && b.right() <= window()->width() && t.right() <= b.left(),
                 qPrintable(QString("text %1..%2, button %3..%4, window %5")
                                .arg(t.left()).arg(t.right()).arg(b.left()).arg(b.right()).arg(window()->width())));
        // Takes the notice down again, so that the next test starts from the plain home page.
        KeyringState::instance()->noteAnswer(KeyringState::Answer::open);
        QVERIFY(test::waitFor([&] { return find("tvKeyringNotice") == nullptr; }));
    }

    void theAdultGateCoversTheAppUntilThePinIsRight() {
        QVERIFY(test::await(m_lock->setPin("2468")));
        m_lock->setPinAtLaunch(true);
        // Loading stands in for a new launch: with a PIN set and asked for at launch, the gate is
        // up as soon as load() has ended.
        QVERIFY(test::await(m_lock->load()));
        QVERIFY(m_lock->gateUp());
        QVERIFY(test::waitFor([&] { return find("tvAdultGate") != nullptr; }));
        // The home page must be gone from the item tree, not merely hidden behind the gate.
        QVERIFY(!find("tvHomeScreen"));
        QVERIFY(test::waitFor([&] { return focused() == "tvPinKey.1"; }));
        m_shots->grab("gate-black");

        typeDigits("1357");
        // After the fourth digit the focus moves to OK by itself, so Return confirms the entry.
        // Pressed earlier, it would act on whichever key still had the focus.
        QVERIFY(test::waitFor([&] { return focused() == "tvPinKey.ok"; }));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvPinMessage")->property("text").toString() == "Wrong PIN"; }));
        // The message alone is not enough: the wrong PIN must also leave the lock closed.
        QVERIFY(m_lock->gateUp());

        // Nothing is deleted first: after a wrong PIN the entry starts afresh, so these four
        // digits count alone and not as 13572468.
        typeDigits("2468");
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return !m_lock->gateUp(); }));
        QVERIFY(test::waitFor([&] { return find("tvHomeScreen") != nullptr && !find("tvAdultGate"); }));
        // The button that had the focus before the gate rose gets it back.
        QVERIFY(test::waitFor([&] { return focused() == "tvHomeAddAccount"; }));
        QVERIFY(test::await(m_lock->removePin()));
    }

    void cleanupTestCase() {
        // The picture taker is attached to the app's window and so goes before the app. The global
        // lock pointer is cleared next, while m_lock itself lives until the test object is
        // destroyed.
        m_shots.reset();
        AdultLock::setInstance(nullptr);
        m_app.reset();
    }
};

// Creates the application and runs the private slots in order. The moc include after it is needed
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestTvApp)
#include "tst_tv_app_gui.moc"
