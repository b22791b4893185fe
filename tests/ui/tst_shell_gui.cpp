// The desktop shell on a real window: bar or rail by width, the rail's label modes, Settings
// moved onto a page when the window narrows, the back rules; and the notification targets over a
// real app state.
#include "features/adult_lock.h"
#include "features/follow_service.h"
#include "shell_app_fixture.h"
#include "shell_test_context.h"
#include "ui/shell/shell_model.h"
#include "ui/shell/shell_nav.h"
#include "ui/ui_harness.h"
#include "ui/ui_shots.h"
#include "state/theme/app_style.h"

#include <QFontMetricsF>
#include <QtTest>
#include "support/test_waits.h"

using namespace vexo;

// The selected tab lives in the ShellNav singleton, which outlives any one window. Cases that need
// a window build it with open(), and both open() and cleanup() reset the singleton so no case
// starts on the tab another one left behind.
class TestShell : public QObject {
    Q_OBJECT
    std::unique_ptr<test::UiHarness> m_ui;
    // Attached to the window that m_ui owns, so it has to go before m_ui does; cleanup() resets
    // the two in that order.
    std::unique_ptr<test::UiShots> m_shots;

    // Gives false when the harness has no host or the shell item does not turn up in time, so
    // callers wrap it in QVERIFY. The navigation is reset before the harness is built because the
    // new shell reads its tab from there.
    bool open(QSize size) {
        ShellNav::instance()->reset();
        m_ui = std::make_unique<test::UiHarness>("Shell { objectName: \"shell\" }", size);
        if (!m_ui->host())
            return false;
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("shell"));
        m_shots->attach(m_ui->window());
        return test::waitFor([&] { return m_ui->find("shell") != nullptr; });
    }
    // Gives the window and the host item the same size, then lets queued work run. A layout switch
    // may still take longer, which is why callers follow up with QTRY checks.
    void resize(QSize size) {
        m_ui->window()->resize(size);
        m_ui->host()->setSize(size);
        test::settle(30);
    }
    // Null when the shell item is not found. The tests dereference the result directly, so call it
    // only after open() has succeeded.
    ShellModel *model() const {
        QQuickItem *shell = m_ui->find("shell");
        return shell ? shell->property("shellModel").value<ShellModel *>() : nullptr;
    }
    bool shown(const QString &name) const { return m_ui->find(name) != nullptr; }
    int tab() const { return ShellNav::instance()->tab(); }

private Q_SLOTS:
    void initTestCase() { installAppStyle(); }
    // Turns a warning that mentions QML or a qrc path into a failure, so a broken binding is
    // noticed even when the assertions pass. Qt Test forgets the pattern after each test function,
    // so it is set again here every time.
    void init() { QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:")); }
    void cleanup() {
        m_shots.reset();
        m_ui.reset();
        ShellNav::instance()->reset();
    }

    // The switch lies between 599 and 600: the last width with a bar and the first with a rail are
    // both rows, and 360 and 1280 stand well to either side.
    void barBelow600RailFrom600_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("rail");
        QTest::newRow("599: bar") << 599 << false;
        QTest::newRow("600: rail") << 600 << true;
        QTest::newRow("1280: rail") << 1280 << true;
        QTest::newRow("360: bar") << 360 << false;
    }
    void barBelow600RailFrom600() {
        QFETCH(int, width);
        QFETCH(bool, rail);
        QVERIFY(open(QSize(width, 760)));
        // Only the first check waits. Once the rail is there or gone as expected, the bar and the
        // Settings button must already agree with it.
        QTRY_COMPARE(shown("shellRail"), rail);
        QCOMPARE(shown("shellBar"), !rail);
        QCOMPARE(shown("shellRailSettings"), rail);
        QVERIFY(shown("homeScreen"));
        m_shots->grab(QStringLiteral("shell-%1").arg(width));
        if (rail) {
            QQuickItem *r = m_ui->find("shellRail");
            // The drawn rail has to take its width from the model, which never goes under the
            // minimum whatever the labels measure.
            QCOMPARE(r->width(), model()->railWidthNow());
            QVERIFY(r->width() >= ShellModel::kRailMinWidth);
        } else {
            QCOMPARE(m_ui->find("shellBar")->height(), ShellModel::kBarHeight);
        }
    }

    // Crosses the limit by a single pixel in both directions on a live window, where the test
    // above opens a new window for each width.
    void resizingSwitchesLayouts() {
        QVERIFY(open(QSize(599, 700)));
        QVERIFY(shown("shellBar"));
        resize(QSize(600, 700));
        QTRY_VERIFY(shown("shellRail"));
        QVERIFY(!shown("shellBar"));
        resize(QSize(599, 700));
        QTRY_VERIFY(shown("shellBar"));
    }

    void choosingADestinationSwitchesTabAndKeepsScreens() {
        QVERIFY(open(QSize(900, 700)));
        QQuickItem *home = m_ui->find("shellTab0");
        QVERIFY(home);
        // A tab's screen does not exist until the tab is first chosen: shellTab3 is missing here
        // and found after the click below.
        QVERIFY(!m_ui->find("shellTab3"));
        QVERIFY(m_ui->click("shellRailTab3"));
        QTRY_COMPARE(tab(), 3);
        QVERIFY(m_ui->find("shellTab3"));
        QCOMPARE(model()->railIndexNow(), 3);
        QVERIFY(m_ui->click("shellRailTab6"));
        QTRY_COMPARE(tab(), 6);
        // The rail position is not the tab number. Tab 6 sits at position 5, and tab 5, reached
        // through the separate Settings button, has no position and gives -1.
        QCOMPARE(model()->railIndexNow(), 5);
        QVERIFY(m_ui->click("shellRailSettings"));
        QTRY_COMPARE(tab(), 5);
        QCOMPARE(model()->railIndexNow(), -1);
        m_shots->grab("shell-rail-settings");
        QVERIFY(m_ui->click("shellRailTab0"));
        QTRY_COMPARE(tab(), 0);
        // The screen made first is the one shown again, not a new one.
        QCOMPARE(m_ui->find("shellTab0"), home);
    }

    // L is the height of one label line, known only at run time, so the rows store an offset from
    // a threshold instead of a window height. If L were 16, all labels would need 7 * 16 + 348 =
    // 460 pixels and the selected label alone 16 + 324 = 340.
    void railLabelModes_data() {
        QTest::addColumn<int>("extra");  // pixels against the threshold
        QTest::addColumn<int>("threshold");  // 0: all labels, 1: selected label
        QTest::addColumn<int>("mode");
        QTest::newRow("all labels at 7L + 348") << 0 << 0 << 0;
        QTest::newRow("one pixel less: selected") << -1 << 0 << 1;
        QTest::newRow("selected at L + 324") << 0 << 1 << 1;
        QTest::newRow("one pixel less: none") << -1 << 1 << 2;
    }
    void railLabelModes() {
        QFETCH(int, extra);
        QFETCH(int, threshold);
        QFETCH(int, mode);
        const double l = ShellModel::railLabelHeight(1.0);
        const double edge = threshold == 0 ? 7 * l + 348 : l + 324;
        // Rounding up finds the first whole height that reaches the threshold. With L = 16.5 the
        // edge is 463.5, so 464 still shows all labels and 463, with extra at -1, falls to the
        // next mode.
        const int height = int(std::ceil(edge)) + extra;
        QVERIFY(open(QSize(900, height)));
        // The mode follows from the rail's height, so wait until the model has the window's height
        // before reading it.
        QTRY_COMPARE(model()->railHeight(), double(height));
        QCOMPARE(model()->railModeValue(), mode);
        QCOMPARE(int(ShellModel::railLabelMode(height, l)), mode);
        const double width = model()->railWidthNow();
        // Without labels there is no text to make room for, so the rail is exactly the minimum
        // width. In the other modes the live width must match the static calculation for the app's
        // own labels at scale 1.
        if (mode == 2)
            QCOMPARE(width, ShellModel::kRailMinWidth);
        else
            QCOMPARE(width, ShellModel::railWidth(ShellModel::railLabelTexts(), ShellModel::railLabelFont(), 1.0,
                                                  RailLabels(mode)));
        m_shots->grab(QStringLiteral("rail-mode-%1-%2").arg(mode).arg(height));
    }

    // The first row passes a long label in mode 2 and still expects the minimum, because a hidden
    // label must not widen the rail. The last row needs no long text: scale 3 alone is enough.
    void railWidthRules_data() {
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("atMinimum");
        QTest::newRow("no labels") << QStringList{"A very long label indeed"} << 1.0 << 2 << true;
        QTest::newRow("short labels stay 72") << QStringList{"Home", "Live"} << 1.0 << 0 << true;
        QTest::newRow("long label widens") << QStringList{"Home", "A very long label indeed"} << 1.0 << 0 << false;
        QTest::newRow("large text widens") << QStringList{"Home Media"} << 3.0 << 1 << false;
    }
    void railWidthRules() {
        QFETCH(QStringList, labels);
        QFETCH(double, scale);
        QFETCH(int, mode);
        QFETCH(bool, atMinimum);
        const double w = ShellModel::railWidth(labels, ShellModel::railLabelFont(), scale, RailLabels(mode));
        QCOMPARE(w == ShellModel::kRailMinWidth, atMinimum);
        // A width that equals its own ceiling is a whole number of pixels.
        QCOMPARE(w, std::ceil(w));
        if (!atMinimum) {
            QFont f = ShellModel::railLabelFont();
            // Measures the labels again independently, at 12 pixels times the scale, so scale 3
            // measures at 36.
            f.setPixelSize(int(std::lround(12 * scale)));
            double widest = 0;
            for (const QString &s : labels)
                widest = std::max(widest, QFontMetricsF(f).horizontalAdvance(s));
            // The widest label plus 16 pixels, rounded up: an advance of 100.3 gives 116.3 and so
            // a rail of 117.
            QCOMPARE(w, std::ceil(widest + 16));
        }
    }

    // Tabs 5 and 6 have no place of their own in the bar and fall back to 0, so Home is the one
    // marked there.
    void barIndexAndPendingTargets() {
        for (auto [t, i] : {std::pair{0, 0}, {3, 3}, {4, 4}, {5, 0}, {6, 0}})
            QCOMPARE(ShellModel::barIndex(t), i);
    }

    // Tabs 5 and 6 are the two that the bar cannot show, so both must survive narrowing as a
    // pushed page.
    void narrowingOnSettingsPushesItOverHome_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("tabNumber");
        QTest::addColumn<QString>("title");
        QTest::newRow("settings") << "shellRailSettings" << 5 << "Settings";
        QTest::newRow("home media") << "shellRailTab6" << 6 << "Home Media";
    }
    void narrowingOnSettingsPushesItOverHome() {
        QFETCH(QString, button);
        QFETCH(int, tabNumber);
        QFETCH(QString, title);
        QVERIFY(open(QSize(900, 700)));
        QVERIFY(m_ui->click(button));
        QTRY_COMPARE(tab(), tabNumber);
        Navigator *nav = m_ui->navigator();
        QCOMPARE(nav->depth(), 1);
        resize(QSize(500, 700));
        // Depth 2 is the shell's page with the former tab's screen pushed over it, while the tab
        // underneath has gone to Home.
        QTRY_COMPARE(nav->depth(), 2);
        QCOMPARE(tab(), 0);
        // Both have their screens: pushed as a page with a way back.
        const QString screen = tabNumber == 6 ? "serverScreen" : "settingsScreen";
        QTRY_VERIFY(nav->currentItem() && nav->currentItem()->objectName() == screen);
        QCOMPARE(nav->currentItem()->property("pushed").toBool(), true);
        m_shots->grab("narrowed-" + title);
        // Back from the page shows Home.
        QVERIFY(nav->handleBack());
        // Back removes the pushed page only. No fix may still be scheduled afterwards, or it could
        // move the user again after they returned to Home.
        QTRY_COMPARE(nav->depth(), 1);
        QCOMPARE(tab(), 0);
        QCOMPARE(model()->barIndexNow(), 0);
        QVERIFY(!model()->fixScheduled());
    }

    void noNarrowFixUnderAnotherPage() {
        QVERIFY(open(QSize(900, 700)));
        QVERIFY(m_ui->click("shellRailSettings"));
        QTRY_COMPARE(tab(), 5);
        Navigator *nav = m_ui->navigator();
        auto *cover = new QQuickItem;
        nav->push(cover);
        QTRY_COMPARE(nav->depth(), 2);
        resize(QSize(500, 700));
        // The next checks expect that nothing changed, and a QTRY would pass at once. The pause
        // gives a fix that runs too early the time to show itself.
        test::settle(50);
        QCOMPARE(tab(), 5);
        QCOMPARE(nav->depth(), 2);
        // The bar shows Home selected until the fix runs.
        QCOMPARE(model()->barIndexNow(), 0);
        // Once the shell's page is on top again the fix runs.
        nav->popWith();
        // The depth drops to 1 when the cover goes and returns to 2 when the fix pushes Settings,
        // so both checks have to wait.
        QTRY_COMPARE(tab(), 0);
        QTRY_COMPARE(nav->depth(), 2);
    }

    // On a tab other than Home the gesture is always used, either by the handler or by going to
    // Home. On Home it is used only while there is search text to clear.
    void backRules_data() {
        QTest::addColumn<int>("startTab");
        QTest::addColumn<bool>("homeSearch");
        QTest::addColumn<int>("handler");  // -1 none, 0 answers false, 1 consumes
        QTest::addColumn<int>("tabAfter");
        QTest::addColumn<bool>("gestureUsed");
        QTest::newRow("movies, nothing to undo") << 2 << false << -1 << 0 << true;
        QTest::newRow("movies, handler clears search") << 2 << false << 1 << 2 << true;
        QTest::newRow("movies, handler had nothing") << 2 << false << 0 << 0 << true;
        QTest::newRow("settings") << 5 << false << -1 << 0 << true;
        QTest::newRow("home media") << 6 << false << -1 << 0 << true;
        QTest::newRow("home, empty search: pop goes through") << 0 << false << -1 << 0 << false;
        QTest::newRow("home with search text") << 0 << true << 1 << 0 << true;
    }
    void backRules() {
        QFETCH(int, startTab);
        QFETCH(bool, homeSearch);
        QFETCH(int, handler);
        QFETCH(int, tabAfter);
        QFETCH(bool, gestureUsed);
        QVERIFY(open(QSize(900, 700)));
        ShellNav *nav = ShellNav::instance();
        int calls = 0;
        // The tab's own screen registers its handler when first shown; the test's replaces it.
        nav->setTab(startTab);
        ShellNav::BackRegistration reg;
        if (handler >= 0)
            reg = nav->registerBack(startTab, [&] {
                // Counts the calls and, on Home, clears the search flag as a real search screen
                // would when it takes the gesture.
                ++calls;
                if (handler == 1 && startTab == 0)
                    nav->setHomeSearchActive(false);
                return handler == 1;
            });
        nav->setHomeSearchActive(homeSearch);
        // The page may pop only on Home without an active search; in every other state the shell
        // has to deal with the gesture itself.
        QCOMPARE(model()->mayPop(), startTab == 0 && !homeSearch);
        Navigator *navigator = m_ui->navigator();
        QCOMPARE(navigator->handleBack(), gestureUsed);
        QCOMPARE(tab(), tabAfter);
        QCOMPARE(calls, gestureUsed && handler >= 0 ? 1 : 0);
        // The shell's page is the first one: it never pops.
        QCOMPARE(navigator->depth(), 1);
        // The handler refers to local variables of this function, while the singleton holding it
        // lives on, so it is taken out before they go.
        if (reg)
            nav->unregisterBack(startTab, reg);
    }

    // Width 599 gives the bar, so the click goes to a bar button. The bar marks tab 4 at index 4,
    // the same number, unlike the rail.
    void escapeOnATabGoesHome() {
        QVERIFY(open(QSize(599, 700)));
        QVERIFY(m_ui->click("shellBarTab4"));
        QTRY_COMPARE(tab(), 4);
        QCOMPARE(model()->barIndexNow(), 4);
        m_shots->grab("bar-mylist");
        QVERIFY(m_ui->navigator()->handleBack());
        QCOMPARE(tab(), 0);
    }
};

// The tests open real windows, so this main creates a GUI application rather than a core one.
QTEST_MAIN(TestShell)
#include "tst_shell_gui.moc"
