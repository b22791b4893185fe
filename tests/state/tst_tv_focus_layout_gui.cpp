// The TV's directional focus right after a list is rebuilt: the arrow key handled before the next
// frame lands on the tile the laid-out list puts in that direction, not on where the new or
// moved tiles sat before their positioner or view placed them.
#include "state/focus/tv_focus_engine.h"
#include "state/theme/app_style.h"
#include "support/test_support.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

using namespace vexo;

namespace {

// A Column, a Row and a ListView of the same entries, one shown at a time, each with a fixed
// tile beside its second place. `change(kind)` edits the entries; the next frame lays them out.
const char *kScene = R"QML(
import QtQuick
import Vexo

TvKeyMap {
    id: scene
    width: 1280
    height: 800
    focus: true
    property string part: "column"

    function change(kind) {
        if (kind === "insert")
            entries.insert(1, { name: "n" })
        else if (kind === "remove")
            entries.remove(0)
        else if (kind === "move")
            entries.move(3, 1, 1)
        else if (kind === "reset") {
            entries.clear()
            for (const n of ["w", "x", "y", "z"])
                entries.append({ name: n })
        }
    }

    ListModel {
        id: entries
        ListElement { name: "a" }
        ListElement { name: "b" }
        ListElement { name: "c" }
        ListElement { name: "d" }
    }

    component Tile: Rectangle {
        width: 100
        height: 60
        color: activeFocus ? "white" : "gray"
        TvFocus.focusable: true
    }

    Item {
        anchors.fill: parent
        visible: scene.part === "column"
        Column {
            x: 20; y: 20
            spacing: 10
            Repeater {
                model: scene.part === "column" ? entries : null
                Tile { objectName: model.name }
            }
        }
        Tile { objectName: "side"; x: 140; y: 90 }
    }
    Item {
        anchors.fill: parent
        visible: scene.part === "row"
        Row {
            x: 20; y: 20
            spacing: 10
            Repeater {
                model: scene.part === "row" ? entries : null
                Tile { objectName: model.name }
            }
        }
        Tile { objectName: "side"; x: 130; y: 100 }
    }
    Item {
        anchors.fill: parent
        visible: scene.part === "list"
        ListView {
            x: 20; y: 20
            width: 100; height: 600
            spacing: 10
            model: scene.part === "list" ? entries : null
            delegate: Tile { objectName: model.name }
        }
        Tile { objectName: "side"; x: 140; y: 90 }
    }
}
)QML";

}  // namespace

class TestTvFocusLayout : public QObject {
    Q_OBJECT
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QQuickItem *m_root = nullptr;

    static QQuickItem *find(QQuickItem *root, const QString &name) {
        if (root->objectName() == name && root->isVisible())
            return root;
        for (QQuickItem *c : root->childItems())
            if (QQuickItem *hit = find(c, name))
                return hit;
        return nullptr;
    }
    QQuickItem *item(const QString &name) { return find(m_window->contentItem(), name); }
    QString focused() {
        QQuickItem *t = TvFocusEngine::instance()->focusedTile(m_window.get());
        return t ? t->objectName() : QString();
    }
    void key(QEvent::Type type, int k, bool repeat = false) {
        QKeyEvent e(type, k, Qt::NoModifier, QString(), repeat);
        QGuiApplication::sendEvent(m_window.get(), &e);
    }
    void change(const QString &kind) {
        QVERIFY(QMetaObject::invokeMethod(m_root, "change", Q_ARG(QVariant, kind)));
    }
    // Lets the window lay out and draw.
    void settle() {
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->update();
        QTest::qWait(50);
    }
    void show(const char *part) {
        m_root->setProperty("part", QString::fromLatin1(part));
        settle();
    }

private Q_SLOTS:
    void initTestCase() { installAppStyle(); }

    void init() {
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(1280, 800);
        QQmlComponent c(m_engine.get());
        c.setData(kScene, QUrl::fromLocalFile(test::sourceDir() + QStringLiteral("/tests/state/layout_scene.qml")));
        m_root = qobject_cast<QQuickItem *>(c.create());
        QVERIFY2(m_root, qPrintable(c.errorString()));
        m_root->setParentItem(m_window->contentItem());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        m_root->forceActiveFocus();
    }
    void cleanup() {
        delete m_root;
        m_root = nullptr;
        m_window.reset();
        m_engine.reset();
    }

    // The tile beside the list's second place; after each change the key goes to the window in
    // the same turn of the event loop as the change, before any polish or frame.
    void keyRightAfterARebuildLandsOnTheLaidOutTile_data() {
        QTest::addColumn<QString>("part");
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("arrow");
        QTest::addColumn<QString>("to");  // the entry at the second place after the change
        const struct {
            const char *part;
            int arrow;
        } parts[] = {{"column", Qt::Key_Left}, {"row", Qt::Key_Up}, {"list", Qt::Key_Left}};
        const struct {
            const char *change;
            const char *to;
        } changes[] = {{"insert", "n"}, {"remove", "c"}, {"move", "d"}, {"reset", "x"}};
        for (const auto &p : parts)
            for (const auto &c : changes)
                QTest::addRow("%s %s", p.part, c.change) << p.part << c.change << p.arrow << c.to;
    }
    void keyRightAfterARebuildLandsOnTheLaidOutTile() {
        QFETCH(QString, part);
        QFETCH(QString, change);
        QFETCH(int, arrow);
        QFETCH(QString, to);
        show(qPrintable(part));
        QQuickItem *side = item(QStringLiteral("side"));
        QVERIFY(side);
        QVERIFY(TvFocusEngine::instance()->focusItem(side));
        QCOMPARE(focused(), QStringLiteral("side"));

        this->change(change);
        key(QEvent::KeyPress, arrow);
        key(QEvent::KeyRelease, arrow);
        QCOMPARE(focused(), to);

        // And where the frame then draws it: beside the tile the focus came from.
        settle();
        QQuickItem *tile = item(to);
        QVERIFY(tile);
        const QRectF t = tile->mapRectToScene(QRectF(0, 0, tile->width(), tile->height()));
        const QRectF s = side->mapRectToScene(QRectF(0, 0, side->width(), side->height()));
        if (arrow == Qt::Key_Left) {
            QVERIFY(t.right() <= s.left());
            QVERIFY(t.top() < s.bottom() && s.top() < t.bottom());
        } else {
            QVERIFY(t.bottom() <= s.top());
            QVERIFY(t.left() < s.right() && s.left() < t.right());
        }
    }

    // A held Down across a change walks the laid-out order: each repeat takes the next entry.
    void heldKeyAcrossARebuildWalksTheNewOrder() {
        show("column");
        QVERIFY(TvFocusEngine::instance()->focusItem(item(QStringLiteral("a"))));
        key(QEvent::KeyPress, Qt::Key_Down);
        QCOMPARE(focused(), QStringLiteral("b"));
        change(QStringLiteral("move"));  // a d b c
        key(QEvent::KeyRelease, Qt::Key_Down, true);
        key(QEvent::KeyPress, Qt::Key_Down, true);
        QCOMPARE(focused(), QStringLiteral("c"));
        key(QEvent::KeyRelease, Qt::Key_Down, true);
        key(QEvent::KeyPress, Qt::Key_Down, true);
        QCOMPARE(focused(), QStringLiteral("c"));  // the last entry: no target
        key(QEvent::KeyRelease, Qt::Key_Down);
        change(QStringLiteral("insert"));  // a n d b c
        key(QEvent::KeyPress, Qt::Key_Up);
        key(QEvent::KeyRelease, Qt::Key_Up);
        QCOMPARE(focused(), QStringLiteral("b"));
    }
};

QTEST_MAIN(TestTvFocusLayout)
#include "tst_tv_focus_layout_gui.moc"
