/*
 * Checks the navigation state of the shell without a window: the current tab, the back handlers by
 * tab, the pending query and category, and the change signals. Each test makes its own ShellNav,
 * so nothing carries over between them. The back tests register a handler, select a tab and then
 * call handleBack(), which asks the handler of that tab first and otherwise goes to Home. The
 * section tests listen to tabChanged to learn what was already set at the moment the tab moved.
 */
#include "ui/shell/shell_nav.h"

#include <QSignalSpy>
#include <QtTest>

using namespace vexo;

class TestShellNav : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Back goes unused only on Home with nothing to undo. Elsewhere a handler that answers false,
    // or no handler at all, leads to tab 0 and still counts as used.
    void backRule_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("handler");  // -1: none, 0: answers false, 1: answers true
        QTest::addColumn<bool>("consumed");
        QTest::addColumn<int>("tabAfter");
        QTest::newRow("home, no handler") << 0 << -1 << false << 0;
        QTest::newRow("home, handler with nothing to undo") << 0 << 0 << false << 0;
        QTest::newRow("home, handler clears its search") << 0 << 1 << true << 0;
        QTest::newRow("movies, nothing to undo") << 2 << 0 << true << 0;
        QTest::newRow("movies, search cleared") << 2 << 1 << true << 2;
        QTest::newRow("settings") << 5 << -1 << true << 0;
        QTest::newRow("home media") << 6 << -1 << true << 0;
    }
    void backRule() {
        QFETCH(int, tab);
        QFETCH(int, handler);
        QFETCH(bool, consumed);
        QFETCH(int, tabAfter);
        ShellNav nav;
        int calls = 0;
        if (handler >= 0)
            nav.registerBack(tab, [&] {
                ++calls;
                return handler == 1;
            });
        nav.setTab(tab);
        QCOMPARE(nav.handleBack(), consumed);
        QCOMPARE(nav.tab(), tabAfter);
        // The handler is asked exactly once for each back, also when it answers false and the tab
        // changes because of that.
        QCOMPARE(calls, handler >= 0 ? 1 : 0);
    }

    // A browser with search text takes the first back; the second goes Home.
    void secondBackGoesHome() {
        ShellNav nav;
        QString search = "heat";
        nav.registerBack(2, [&] {
            if (search.isEmpty())
                return false;
            // The first back finds "heat", clears it and answers true, so the tab stays at 2. The
            // second finds an empty text, answers false and lets the navigation go to Home.
            search.clear();
            return true;
        });
        nav.setTab(2);
        QVERIFY(nav.handleBack());
        QCOMPARE(nav.tab(), 2);
        QVERIFY(search.isEmpty());
        QVERIFY(nav.handleBack());
        QCOMPARE(nav.tab(), 0);
    }

    // Only the current tab's handler is asked.
    void otherTabsHandlersAreNotAsked() {
        ShellNav nav;
        int calls = 0;
        // The comma expression counts the call and then answers true. If this handler were asked
        // by mistake, it would use up the gesture and the tab would stay at 3.
        nav.registerBack(1, [&] { return ++calls, true; });
        nav.setTab(3);
        QVERIFY(nav.handleBack());
        QCOMPARE(calls, 0);
        QCOMPARE(nav.tab(), 0);
    }

    // A second registration for the same tab takes the place of the first. The returned handle
    // tells the two apart, so a screen that goes away late cannot remove the handler of its
    // successor.
    void registrationIdentity() {
        ShellNav nav;
        int first = 0, second = 0;
        auto a = nav.registerBack(4, [&] { return ++first, true; });
        auto b = nav.registerBack(4, [&] { return ++second, true; });
        nav.unregisterBack(4, a);  // the first screen goes away after the second registered
        nav.setTab(4);
        // Proves both halves at once: the old handler was replaced, and removing it with its own
        // handle left the new one working.
        QVERIFY(nav.handleBack());
        QCOMPARE(first, 0);
        QCOMPARE(second, 1);
        nav.unregisterBack(4, b);
        QVERIFY(!nav.hasBackHandler(4));
        // Unregistering from another tab leaves the entry alone.
        auto c = nav.registerBack(1, [] { return true; });
        // The handle belongs to tab 1, so naming tab 2 must not remove it. Tab and handle both
        // have to match.
        nav.unregisterBack(2, c);
        QVERIFY(nav.hasBackHandler(1));
    }

    // The pending query is set before the tab moves, so a browser created by the switch sees it.
    void openSectionSetsTheQueryFirst() {
        ShellNav nav;
        std::optional<PendingPair> seenAtSwitch;
        // Runs directly inside the tab change, as sender and receiver share a thread, so it
        // records the state a newly created browser would find. If the signal never came, the
        // optional would stay empty and the test would fail.
        connect(&nav, &ShellNav::tabChanged, this, [&] { seenAtSwitch = nav.pendingQuery(); });
        nav.openSection(Section::movies, QStringLiteral("matrix"));
        QCOMPARE(nav.tab(), 2);
        QVERIFY(seenAtSwitch);
        QCOMPARE(seenAtSwitch->first, Section::movies);
        QCOMPARE(seenAtSwitch->second, QStringLiteral("matrix"));
    }

    // The series query waits for the series screen to collect it. Opening Live without a query
    // must not wipe it on the way.
    void openSectionWithoutQueryKeepsAnotherPending() {
        ShellNav nav;
        nav.openSection(Section::series, QStringLiteral("lost"));
        nav.openSection(Section::live);
        QCOMPARE(nav.tab(), 1);
        QCOMPARE(nav.pendingQuery(), std::optional<PendingPair>(PendingPair{Section::series, "lost"}));
    }

    // The same order rule holds for categories: the pair is in place before the tab moves to 1,
    // and its section is always Live.
    void openCategoryGoesLive() {
        ShellNav nav;
        std::optional<PendingPair> seenAtSwitch;
        connect(&nav, &ShellNav::tabChanged, this, [&] { seenAtSwitch = nav.pendingCategory(); });
        nav.openCategory(QStringLiteral("42"));
        QCOMPARE(nav.tab(), 1);
        QCOMPARE(seenAtSwitch, std::optional<PendingPair>(PendingPair{Section::live, "42"}));
    }

    void sameValueNotifiesNobody() {
        ShellNav nav;
        QSignalSpy tab(&nav, &ShellNav::tabChanged);
        QSignalSpy query(&nav, &ShellNav::pendingQueryChanged);
        QSignalSpy search(&nav, &ShellNav::homeSearchActiveChanged);
        // These three are the values a new object starts with, so setting them changes nothing and
        // no signal may follow.
        nav.setTab(0);
        nav.setHomeSearchActive(false);
        nav.setPendingQuery(std::nullopt);
        QCOMPARE(tab.count() + query.count() + search.count(), 0);
        nav.setTab(3);
        nav.setTab(3);
        QCOMPARE(tab.count(), 1);
        nav.setPendingQuery(PendingPair{Section::movies, "a"});
        nav.setPendingQuery(PendingPair{Section::movies, "a"});
        QCOMPARE(query.count(), 1);
        // Pairs compare field by field.
        nav.setPendingQuery(PendingPair{Section::series, "a"});
        // The text is still "a" and only the section differs, which is enough to count as a
        // change.
        QCOMPARE(query.count(), 2);
        nav.setHomeSearchActive(true);
        nav.setHomeSearchActive(true);
        QCOMPARE(search.count(), 1);
    }

    // A handler that unregisters itself while it runs does not pull the ground from under it.
    void handlerMayUnregisterItself() {
        ShellNav nav;
        ShellNav::BackRegistration self;
        // The lambda holds self by reference because the handle is assigned only after
        // registerBack() returns. By the time back calls the handler, it is filled in.
        self = nav.registerBack(1, [&] {
            nav.unregisterBack(1, self);
            return true;
        });
        nav.setTab(1);
        QVERIFY(nav.handleBack());
        QVERIFY(!nav.hasBackHandler(1));
        self.reset();
    }
};

// Nothing here draws, so a core application is enough and the tests need no display.
QTEST_GUILESS_MAIN(TestShellNav)
#include "tst_shell_nav.moc"
