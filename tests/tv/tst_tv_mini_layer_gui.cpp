// The small-window layer's keys in a real window (tests/tv/TvMiniPlayerScene.qml): an arrow past
// a page's edge enters the window in every direction, inside it the arrows move between Full
// Screen and Close and its edge or Back gives the focus back; a scrollable that can still move
// that way keeps the arrow; a dialog never hands over; the media keys close or resume; without a
// video every key passes. The scroll test's table of extents and axes.
#include "state/nav/navigator.h"
#include "tv/shell/tv_mini_player.h"
#include "tv/shell/tv_mini_player_layer.h"
#include "tv/tv_scene.h"
#include "tv/tv_stub_video.h"

#include <QQmlComponent>
#include <QtTest>

using namespace vexo;

using StillVideo = test::StubTvVideo;

// Presses real keys in one QML scene and checks where the focus lands and what becomes of the stub
// video held by the small window. The scene is built once in initTestCase, and cleanup brings it
// back to no video, the grid part and a navigator depth of 1, so a test can start from there. Most
// tests call showVideo, focus an item by its object name, press keys, then compare the focused
// name with mini()->focused(). theScrollTest sends no keys: it puts small inline QML trees into
// the scene's window and asks tvCanScrollToward about them directly.
class TestTvMiniLayerGui : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TvScene> m_s;
    // Counts how often the page builder from showVideo ran. Neither cleanup nor a test resets it,
    // so mediaKeys, which expects exactly 1, depends on no earlier test resuming a video.
    int m_pages = 0;

    TvMiniPlayer *mini() const { return TvMiniPlayer::instance(); }
    Navigator *nav() const { return qobject_cast<Navigator *>(m_s->root()->property("navigator").value<QObject *>()); }
    // The page builder ignores the video it is given and pushes a bare item, so the returned
    // pointer is what lets a test still ask disposed() after the window has let go.
    std::shared_ptr<StillVideo> showVideo() {
        auto v = std::make_shared<StillVideo>();
        mini()->show(v, "Scene", nullptr, [this](Navigator *n, std::shared_ptr<TvVideo>) -> NavRoute * {
            ++m_pages;
            return n->push(new QQuickItem);
        });
        return v;
    }
    void part(const char *name) {
        m_s->root()->setProperty("part", QString::fromLatin1(name));
        test::settle(20);
    }

private Q_SLOTS:
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        // Only the size is supplied; the other services stay empty functions, so these tests run
        // without a wake lock, capture handling or a lifecycle.
        TvMiniPlayer::Services quiet;
        quiet.sizePercent = [] { return 33; };
        mini()->setServices(quiet);
        m_s = std::make_unique<test::TvScene>(QStringLiteral("TvMiniPlayerScene.qml"), QSize(1280, 720));
        QVERIFY(m_s->ready());
    }
    // Runs after each data row. The loop body only pops, so it ends only because popWith itself
    // brings the depth down.
    void cleanup() {
        mini()->close();
        part("grid");
        while (nav()->depth() > 1)
            nav()->popWith();
        test::waitFor([&] { return nav()->depth() == 1; });
    }

    // The numbers fit rows of three counted from g0: g1 is in the top row, g3 and g5 end the
    // middle row and g7 lies below it. Each key therefore points where the page has no further
    // tile.
    void anArrowPastThePageEdgeEntersTheWindow_data() {
        QTest::addColumn<QString>("tile");
        QTest::addColumn<int>("key");
        QTest::newRow("up from the top row") << "g1" << int(Qt::Key_Up);
        QTest::newRow("left from the left column") << "g3" << int(Qt::Key_Left);
        QTest::newRow("down from the bottom row") << "g7" << int(Qt::Key_Down);
        QTest::newRow("right from the right column") << "g5" << int(Qt::Key_Right);
    }
    void anArrowPastThePageEdgeEntersTheWindow() {
        QFETCH(QString, tile);
        QFETCH(int, key);
        showVideo();
        QVERIFY(m_s->focus(tile));
        m_s->press(key);
        QVERIFY(mini()->focused());
        // The window reports focus right after the key press, but the button's own focus is waited
        // for, as it may arrive later.
        QVERIFY(test::waitFor([&] { return m_s->focused() == "tvMiniFull"; }));
        // Inside: Full Screen and Close, then out past the window's edge, back where it was.
        m_s->press(Qt::Key_Right);
        QCOMPARE(m_s->focused(), QString("tvMiniX"));
        m_s->press(Qt::Key_Left);
        QCOMPARE(m_s->focused(), QString("tvMiniFull"));
        // Up leaves from Full Screen whichever side the focus came in from; the way out need not
        // mirror the way in.
        m_s->press(Qt::Key_Up);
        QVERIFY(!mini()->focused());
        QVERIFY(test::waitFor([&] { return m_s->focused() == tile; }));
        // Back inside the window gives it back too, and pops nothing.
        m_s->press(key);
        QVERIFY(test::waitFor([&] { return m_s->focused() == "tvMiniFull"; }));
        m_s->press(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return m_s->focused() == tile; }));
        QVERIFY(!mini()->focused());
        QCOMPARE(nav()->depth(), 1);
        // Back gave up only the focus: the video is still held and the route is still there.
        QVERIFY(mini()->holdsVideo());
    }

    void movesOnThePageStayOnThePage() {
        showVideo();
        // g4 has a neighbour on its right, so the page uses up the arrow before the window is
        // considered.
        QVERIFY(m_s->focus("g4"));
        m_s->press(Qt::Key_Right);
        QCOMPARE(m_s->focused(), QString("g5"));
        QVERIFY(!mini()->focused());
        // Without a video the page's edge is only an edge.
        mini()->close();
        QVERIFY(m_s->focus("g2"));
        m_s->press(Qt::Key_Right);
        QCOMPARE(m_s->focused(), QString("g2"));
    }

    void aScrollableThatCanMoveKeepsTheArrow_data() {
        QTest::addColumn<QString>("which");
        QTest::newRow("vertical") << "scroll";
        QTest::newRow("horizontal row") << "row";
    }
    // Each row presses the same arrow twice: first with room left to scroll, when the window must
    // not take it, then at the end, when it must.
    void aScrollableThatCanMoveKeepsTheArrow() {
        QFETCH(QString, which);
        const bool vertical = which == "scroll";
        part(vertical ? "scroll" : "row");
        showVideo();
        auto *f = m_s->root()->property(vertical ? "flick" : "row").value<QQuickItem *>();
        QVERIFY(f);
        const QString tile = vertical ? "s0" : "r0";
        QVERIFY(m_s->focus(tile));
        const int toward = vertical ? Qt::Key_Down : Qt::Key_Right;
        // The vertical end is set by hand as 1000 minus the view's height, the largest contentY
        // for content 1000 high. The row is moved by its own view method instead.
        if (vertical) {
            m_s->press(toward);
            QVERIFY(!mini()->focused());  // the list scrolls first (or the arrow is the list's)
            // At its end the window takes the arrow.
            f->setProperty("contentY", 1000 - f->height());
        } else {
            m_s->press(toward);
            QCOMPARE(m_s->focused(), QString("r1"));
            QVERIFY(!mini()->focused());
            // A ListView creates delegates only around its visible part, so r11 can be focused
            // only after the view has moved to the end.
            QMetaObject::invokeMethod(f, "positionViewAtEnd");
            test::settle(20);
            QVERIFY(m_s->focus("r11"));
        }
        test::settle(20);
        // Asks the predicate before the key, so a wrong extent shows up here and not as a focus
        // failure. s0 may be scrolled out of sight by now; what counts is the scrollable around
        // it.
        QVERIFY(!tvCanScrollToward(m_s->item(vertical ? "s0" : "r11"), TvFocusEngine::Direction(vertical ? TvFocusEngine::Down : TvFocusEngine::Right)));
        m_s->press(toward);
        QVERIFY(mini()->focused());
    }

    void aDialogNeverHandsOver() {
        showVideo();
        auto *dialog = m_s->root()->property("dialog").value<QQmlComponent *>();
        QVERIFY(nav()->pushComponent(dialog, {}, int(NavRoute::Kind::dialog)));
        // Finding and focusing are retried together, because d0 exists only once the dialog has
        // been built.
        QVERIFY(test::waitFor([&] { return m_s->item("d0") && m_s->focus("d0"); }));
        for (int k : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right})
            m_s->press(k);
        QVERIFY(!mini()->focused());
        QCOMPARE(m_s->focused(), QString("d0"));
    }

    void mediaKeys() {
        auto v = showVideo();
        QVERIFY(m_s->focus("g4"));
        m_s->press(Qt::Key_MediaPlay);
        QCOMPARE(m_pages, 1);
        // Play hands the video on: the window is empty, yet the video is not disposed, unlike with
        // the three keys below.
        QVERIFY(!mini()->holdsVideo() && !v->disposed());
        QVERIFY(test::waitFor([&] { return nav()->depth() == 2; }));
        nav()->popWith();
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1; }));
        for (int k : {Qt::Key_MediaPause, Qt::Key_MediaTogglePlayPause, Qt::Key_MediaStop}) {
            // A fresh video for each key, since the one before it has been disposed.
            auto w = showVideo();
            QVERIFY(m_s->focus("g4"));
            m_s->press(k);
            QVERIFY(!mini()->holdsVideo());
            QVERIFY(w->disposed());
        }
        // Nothing held: media Play pushes nothing.
        m_s->press(Qt::Key_MediaPlay);
        QCOMPARE(m_pages, 1);
    }

    void theScrollTest_data() {
        QTest::addColumn<QString>("qml");
        QTest::addColumn<int>("direction");
        QTest::addColumn<bool>("can");
        // Content of 300 in a view of 100 gives a largest contentY of 200. At 199.6 there is 0.4
        // left and the answer is no, at 199.4 there is 0.6 left and it is yes, so the rows pin the
        // threshold between those two.
        const QString v = "Flickable { width: 100; height: 100; contentHeight: 300; flickableDirection: Flickable.VerticalFlick; contentY: %1; Item { objectName: 'n' } }";
        QTest::newRow("down at the top") << v.arg(0) << int(TvFocusEngine::Down) << true;
        QTest::newRow("down 0.4 before the end") << v.arg(199.6) << int(TvFocusEngine::Down) << false;
        QTest::newRow("down 0.6 before the end") << v.arg(199.4) << int(TvFocusEngine::Down) << true;
        QTest::newRow("up at the top") << v.arg(0) << int(TvFocusEngine::Up) << false;
        QTest::newRow("up 0.6 down") << v.arg(0.6) << int(TvFocusEngine::Up) << true;
        QTest::newRow("left on a vertical one") << v.arg(100) << int(TvFocusEngine::Left) << false;
        // Ten delegates of 50 make 500 in a view of 100, so the row can move right, while down is
        // the wrong axis for it.
        const QString h = "ListView { width: 100; height: 50; orientation: ListView.Horizontal; model: 10; delegate: Item { width: 50; height: 50 }\n Item { objectName: 'n' } }";
        QTest::newRow("right on a row") << h << int(TvFocusEngine::Right) << true;
        QTest::newRow("down on a row") << h << int(TvFocusEngine::Down) << false;
        const QString none = "Item { width: 100; height: 100; Item { objectName: 'n' } }";
        QTest::newRow("no scrollable") << none << int(TvFocusEngine::Down) << false;
        const QString empty = "Flickable { width: 100; height: 100; contentHeight: 0; Item { objectName: 'n' } }";
        QTest::newRow("no extents yet") << empty << int(TvFocusEngine::Down) << false;
    }
    void theScrollTest() {
        QFETCH(QString, qml);
        QFETCH(int, direction);
        QFETCH(bool, can);
        QQmlEngine engine;
        QQmlComponent c(&engine);
        c.setData(("import QtQuick\n" + qml).toUtf8(), QUrl());
        // root is declared after the engine and so is destroyed before it. A failed create or a
        // root that is no item gives null, and the next line prints the reason.
        std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem *>(c.create()));
        QVERIFY2(root, qPrintable(c.errorString()));
        // This sets the visual parent only; the unique_ptr still owns the item.
        root->setParentItem(m_s->window()->contentItem());
        QQuickItem *node = root->findChild<QQuickItem *>("n");
        QVERIFY(node);
        QCOMPARE(tvCanScrollToward(node, TvFocusEngine::Direction(direction)), can);
        // Only the link to the window is cut, the inner tree stays whole. Even the rows that
        // answered true must now answer false.
        root->setParentItem(nullptr);
        QVERIFY(!tvCanScrollToward(node, TvFocusEngine::Direction(direction)));  // not attached
    }

    // The window model is a singleton that outlives the scene, so it lets go of its video while
    // the scene still exists.
    void cleanupTestCase() {
        mini()->close();
        m_s.reset();
    }
};

QTEST_MAIN(TestTvMiniLayerGui)
#include "tst_tv_mini_layer_gui.moc"
