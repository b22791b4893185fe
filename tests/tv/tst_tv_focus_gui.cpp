// The TV's directional focus on a real window: the engine's moves over a grid, a list, a row and
// a group, the ten-row jump, Tab order, and the TV key map's OK and Back.
#include "state/focus/tv_focus_engine.h"
#include "state/nav/navigator.h"
#include "state/theme/app_style.h"
#include "support/test_support.h"
#include "support/test_waits.h"
#include "tv/toolkit/tv_keys.h"
#include "tv/tv_scene.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

using namespace vexo;

// Each test sets focus by name on one part of the QML scene, then moves it either by calling
// TvFocusEngine::move directly or by sending key events to the window, and reads back the name of
// the focused item. Init builds a new scene before every test function and data row, so focus,
// activation counts and pushed pages don't carry over. The engine itself is reached through
// instance() and is not rebuilt here. A part must be shown before its items are focused, because
// items of parts not shown are no candidates.
class TestTvFocus : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TvScene> m_s;
    // Borrowed from m_s and valid only between init and cleanup.
    QQuickItem *m_scene = nullptr;

    TvFocusEngine *engine() { return TvFocusEngine::instance(); }
    QQuickWindow *window() { return m_s->window(); }
    QString focused() { return m_s->focused(); }
    QQuickItem *item(const QString &name) { return m_s->item(name); }
    // The name doubles as the failure message, which tells a slot's several focus calls apart.
    void focus(const QString &name) { QVERIFY2(m_s->focus(name), qPrintable(name)); }
    // Events are processed once after the switch, so work queued by the property change runs
    // before the caller focuses an item.
    void showPart(const char *part) {
        m_scene->setProperty("part", QString::fromLatin1(part));
        QCoreApplication::processEvents();
    }
    void key(QEvent::Type type, int k, bool repeat = false) { m_s->key(type, k, repeat); }
    void press(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) { m_s->press(k, mods); }
    // Yields null when the scene has no such property or it holds another type, hence the QVERIFY
    // in callers before the first use.
    Navigator *navigator(const char *name) { return m_scene->property(name).value<Navigator *>(); }

private Q_SLOTS:
    void initTestCase() { installAppStyle(); }

    void init() {
        m_s = std::make_unique<test::TvScene>(QStringLiteral("TvFocusScene.qml"));
        QVERIFY(m_s->ready());
        m_scene = m_s->root();
        // Retries while events run, so a test starts only once the grid's first tile can be found.
        QTRY_VERIFY(item("g0"));
    }
    void cleanup() {
        // Cleared first, so the borrowed pointer never outlives the scene it points into.
        m_scene = nullptr;
        m_s.reset();
    }

    void gridMovesGeometricallyAndStopsAtEveryEdge_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("arrow");
        QTest::addColumn<QString>("to");  // empty: no target
        // QtTest checks each value's type against its column, so the key must be cast to int. The
        // tiles stand three to a row: up from g4 is g1, three less, and left is g3, one less.
        QTest::newRow("centre up") << "g4" << int(Qt::Key_Up) << "g1";
        QTest::newRow("centre down") << "g4" << int(Qt::Key_Down) << "g7";
        QTest::newRow("centre left") << "g4" << int(Qt::Key_Left) << "g3";
        QTest::newRow("centre right") << "g4" << int(Qt::Key_Right) << "g5";
        // i is a column for the top and bottom edges and a row for the left and right ones: i = 1
        // gives g1 up, g7 down, g3 left and g5 right.
        for (int i = 0; i < 3; ++i) {
            QTest::addRow("top edge g%d", i) << QString("g%1").arg(i) << int(Qt::Key_Up) << "";
            QTest::addRow("bottom edge g%d", 6 + i) << QString("g%1").arg(6 + i) << int(Qt::Key_Down) << "";
            QTest::addRow("left edge g%d", 3 * i) << QString("g%1").arg(3 * i) << int(Qt::Key_Left) << "";
            // Right of the last column lie a hidden, a disabled, an untraversed and an offstage tile.
            QTest::addRow("right edge g%d", 3 * i + 2) << QString("g%1").arg(3 * i + 2) << int(Qt::Key_Right) << "";
        }
    }
    void gridMovesGeometricallyAndStopsAtEveryEdge() {
        QFETCH(QString, from);
        QFETCH(int, arrow);
        QFETCH(QString, to);
        showPart("grid");
        focus(from);
        const int direction = arrow == Qt::Key_Up ? TvFocusEngine::Up : arrow == Qt::Key_Down ? TvFocusEngine::Down
                            : arrow == Qt::Key_Left ? TvFocusEngine::Left : TvFocusEngine::Right;
        // move reports whether there was a target, so at an edge it must return false and, as the
        // next check shows, leave the focus where it was.
        QCOMPARE(engine()->move(window(), TvFocusEngine::Direction(direction)), !to.isEmpty());
        QCOMPARE(focused(), to.isEmpty() ? from : to);
        // The same through the key map on the window.
        focus(from);
        press(arrow);
        QCOMPARE(focused(), to.isEmpty() ? from : to);
    }

    void theOffstageLayerAndHiddenItemsNeverTakeTheFocus() {
        showPart("grid");
        for (const char *name : {"hidden", "disabled", "untraversed", "offstage"})
            QVERIFY2(!engine()->isCandidate(item(name)), name);
        QVERIFY(engine()->isCandidate(item("g0")));
        // A part that is no longer shown drops out: the list's rows are not candidates now.
        QVERIFY(!engine()->isCandidate(item("v0")));
        // A tile taken out of its window (a page made before it is shown, or being torn down)
        // is no candidate, and asking to focus it changes nothing.
        QQuickItem *tile = item("g0");
        // Only the visual parent is removed below, not the QObject owner, so the tile stays alive
        // and can be put back.
        QQuickItem *parent = tile->parentItem();
        tile->setParentItem(nullptr);
        QVERIFY(!engine()->isCandidate(tile));
        QVERIFY(!engine()->focusItem(tile));
        tile->setParentItem(parent);
        QVERIFY(engine()->isCandidate(tile));
    }

    void listAndRowMoveAlongTheirAxis() {
        showPart("list");
        focus("v3");
        press(Qt::Key_Down);
        QCOMPARE(focused(), QString("v4"));
        press(Qt::Key_Up);
        // Two presses from v4 pass v3 and end on v2.
        press(Qt::Key_Up);
        QCOMPARE(focused(), QString("v2"));
        // Moves across a single column find nothing and must not shift the row.
        for (int k : {int(Qt::Key_Left), int(Qt::Key_Right)}) {
            QVERIFY(!engine()->move(window(), k == Qt::Key_Left ? TvFocusEngine::Left : TvFocusEngine::Right));
            QCOMPARE(focused(), QString("v2"));
        }
        focus("v0");
        QVERIFY(!engine()->move(window(), TvFocusEngine::Up));
        focus("v24");
        QVERIFY(!engine()->move(window(), TvFocusEngine::Down));

        showPart("row");
        focus("h0");
        // In the row the roles are swapped: up and down have no target, while left and right stop
        // only at h0 and h5.
        QVERIFY(!engine()->move(window(), TvFocusEngine::Left));
        QVERIFY(!engine()->move(window(), TvFocusEngine::Up));
        QVERIFY(!engine()->move(window(), TvFocusEngine::Down));
        press(Qt::Key_Right);
        press(Qt::Key_Right);
        QCOMPARE(focused(), QString("h2"));
        focus("h5");
        QVERIFY(!engine()->move(window(), TvFocusEngine::Right));
    }

    void theGroupIsSearchedFirst() {
        showPart("group");
        focus("a0");
        // "o" is nearer, but a1 shares the group.
        press(Qt::Key_Right);
        QCOMPARE(focused(), QString("a1"));
        press(Qt::Key_Left);
        QCOMPARE(focused(), QString("a0"));
        // Nothing below inside the group: the page's nearest.
        press(Qt::Key_Down);
        QCOMPARE(focused(), QString("b"));
        // From outside, the group's tiles are plain candidates.
        focus("o");
        press(Qt::Key_Right);
        QCOMPARE(focused(), QString("a1"));
    }

    void jumpMovesTenRowsAndFewerNearTheEnd() {
        showPart("list");
        focus("v0");
        QCOMPARE(tvJumpFocus(m_scene, TvFocusEngine::Down), 10);
        QCOMPARE(focused(), QString("v10"));
        QCOMPARE(tvJumpFocus(m_scene, TvFocusEngine::Down), 10);
        QCOMPARE(focused(), QString("v20"));
        // The return value counts the moves that succeeded: from v20 only v21 to v24 remain, so 4
        // instead of 10.
        QCOMPARE(tvJumpFocus(m_scene, TvFocusEngine::Down), 4);
        QCOMPARE(focused(), QString("v24"));
        // At the last row it stops after the first failed move.
        QCOMPARE(tvJumpFocus(m_scene, TvFocusEngine::Down), 0);
        QCOMPARE(focused(), QString("v24"));
        focus("v6");
        QCOMPARE(tvJumpFocus(m_scene, TvFocusEngine::Up), 6);
        QCOMPARE(focused(), QString("v0"));
    }

    void tabMovesInReadingOrderAndWraps() {
        showPart("grid");
        focus("g0");
        QStringList seen;
        // Nine presses make one full round of the nine tiles. Unlike the right arrow, Tab goes on
        // from g2 to g3, and the hidden, disabled, untraversed and offstage tiles must not turn
        // up.
        for (int i = 0; i < 9; ++i) {
            press(Qt::Key_Tab);
            seen << focused();
        }
        QCOMPARE(seen, (QStringList{"g1", "g2", "g3", "g4", "g5", "g6", "g7", "g8", "g0"}));
        // Qt delivers Shift+Tab as Key_Backtab with the Shift modifier. Starting from g0, the
        // first one also proves the wrap backwards.
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focused(), QString("g8"));
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focused(), QString("g7"));
    }

    void okActivatesOnPressAndOnEveryRepeat_data() {
        QTest::addColumn<int>("okKey");
        QTest::newRow("enter") << int(Qt::Key_Return);
        QTest::newRow("keypad enter") << int(Qt::Key_Enter);
        QTest::newRow("space") << int(Qt::Key_Space);
        QTest::newRow("select") << int(Qt::Key_Select);
    }
    void okActivatesOnPressAndOnEveryRepeat() {
        QFETCH(int, okKey);
        showPart("grid");
        focus("g4");
        // Press and release are sent separately, so the count can be checked while the key is
        // still held.
        key(QEvent::KeyPress, okKey);
        QCOMPARE(m_scene->property("activated").toInt(), 1);
        QCOMPARE(m_scene->property("lastActivated").toString(), QString("g4"));
        // X11's auto-repeat: release and press pairs, both marked as repeats.
        for (int i = 0; i < 3; ++i) {
            key(QEvent::KeyRelease, okKey, true);
            key(QEvent::KeyPress, okKey, true);
        }
        // One first press plus three repeated presses make 4; the releases in between add nothing,
        // nor does the final one below.
        QCOMPARE(m_scene->property("activated").toInt(), 4);
        key(QEvent::KeyRelease, okKey);
        QCOMPARE(m_scene->property("activated").toInt(), 4);
    }

    void escapePopsTheNearestNavigator() {
        Navigator *outer = navigator("navigator");
        QVERIFY(outer);
        outer->pushComponent(m_scene->property("secondPage").value<QQmlComponent *>());
        // The pushed page must exist and be visible before one of its items can take the focus.
        QTRY_VERIFY(item("p2a") && item("p2a")->isVisible());
        focus("p2a");
        // The page below is covered: moves stay on this page.
        QVERIFY(engine()->move(window(), TvFocusEngine::Right));
        QCOMPARE(focused(), QString("p2b"));
        QVERIFY(!engine()->move(window(), TvFocusEngine::Down));
        press(Qt::Key_Escape);
        // Depth counts the first page too, so 1 means that only the pushed page was popped.
        QTRY_COMPARE(outer->depth(), 1);

        // A navigator inside the page: Escape pops that one.
        showPart("nested");
        Navigator *inner = navigator("innerNavigator");
        QVERIFY(inner);
        inner->pushComponent(m_scene->property("innerSecondPage").value<QQmlComponent *>());
        QTRY_VERIFY(item("n1") && item("n1")->isVisible());
        focus("n1");
        press(Qt::Key_Back);
        QTRY_COMPARE(inner->depth(), 1);
        // The outer navigator must be untouched: one key press pops one page, from the innermost
        // navigator around the focus.
        QCOMPARE(outer->depth(), 1);
    }

    void aPageThatRefusesStaysAndIsTold() {
        Navigator *outer = navigator("navigator");
        // Set before the push, so the refusal already holds when the page appears.
        m_scene->setProperty("refuse", true);
        outer->pushComponent(m_scene->property("secondPage").value<QQmlComponent *>());
        QTRY_VERIFY(item("p2a") && item("p2a")->isVisible());
        // Read after the push, because the refusal is signalled on the route of the page on top,
        // not on the one below.
        NavRoute *route = outer->currentRoute();
        QSignalSpy refused(route, &NavRoute::popRefused);
        focus("p2a");
        press(Qt::Key_Escape);
        QCOMPARE(refused.count(), 1);
        // The depth is already 2, so a retrying compare would pass at once. Letting time go by
        // first gives a late pop the chance to show.
        test::settle(100);
        QCOMPARE(outer->depth(), 2);
        QCOMPARE(focused(), QString("p2a"));
    }
};

// Supplies main() with the application object and runs the private slots. The .moc include after
// it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestTvFocus)
#include "tst_tv_focus_gui.moc"
