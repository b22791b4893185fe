// The TV focus frame on a real window: OK, held OK and the menu key on tiles with and without a
// long-press action, the frame's backing colour, the reveal in a list, and screenshots of a tile
// row in the three palettes.
#include "state/theme/app_look.h"
#include "support/test_support.h"
#include "support/test_waits.h"
#include "tv/toolkit/tv_shadow.h"
#include "tv/tv_scene.h"
#include "ui/ui_shots.h"

#include <QtTest>

using namespace vexo;

namespace {

// Two rows of focusable tiles: shot0 to shot3 directly on the page, and card0 and card1 on a card.
// The card hands its colour down through TvSurface.color, so a focused tile there can back its
// frame with the card's colour and not the page's.
const char *kTileRow = R"(
import QtQuick
import Vexo
Item {
    Row {
        x: 64; y: 80
        spacing: 28
        Repeater {
            model: ["Live TV", "Movies", "Series", "Search"]
            TvFocusable {
                objectName: "shot" + index
                width: 220; height: 124
                radius: 12
                focusScale: 1.06
                Rectangle {
                    anchors.fill: parent
                    radius: 12
                    color: Theme.c.surfaceHigher
                    TvText { anchors.centerIn: parent; text: modelData; tvStyle: "tvHeadline" }
                }
            }
        }
    }
    Rectangle {
        x: 64; y: 300; width: 1000; height: 220
        radius: 12
        color: Theme.c.surface
        TvSurface.color: color
        Row {
            x: 24; y: 48
            spacing: 28
            Repeater {
                model: ["On a card", "Focused here"]
                TvFocusable {
                    objectName: "card" + index
                    width: 220; height: 124
                    radius: 12
                    focusScale: 1.06
                    Rectangle {
                        anchors.fill: parent
                        radius: 12
                        color: Theme.c.surfaceHigher
                        TvText { anchors.centerIn: parent; text: modelData; tvStyle: "tvLabel" }
                    }
                }
            }
        }
    }
}
)";

}  // namespace

// Each test gets a new scene from TvTileScene.qml, so its counters start from zero and no key or
// focus is left from the test before. The tests send key events and then read the counters that
// the scene's handlers raise.
class TestTvTile : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TvScene> m_s;

    QQuickItem *root() { return m_s->root(); }
    int count(const char *name) { return m_s->intOf(name); }
    // Grabs the window anew on each call, so a QTRY_COMPARE on it follows the drawing until the
    // colour is right.
    QColor pixel(int x, int y) { return m_s->window()->grabWindow().pixelColor(x, y); }

private Q_SLOTS:
    void initTestCase() { test::UiShots::prepare(); }
    void init() {
        // The look is shared by the whole process and outlives the scene, and the pixel test
        // depends on its palette.
        AppLook::instance()->setVariant(AppThemeVariant::black);
        m_s = std::make_unique<test::TvScene>(QStringLiteral("TvTileScene.qml"));
        QVERIFY(m_s->ready());
    }
    void cleanup() { m_s.reset(); }

    // On key down the tile cannot know yet whether the key will be held, so the select has to wait
    // for the release.
    void aShortOkOnALongPressTileSelectsOnRelease() {
        QVERIFY(m_s->focus("long"));
        m_s->key(QEvent::KeyPress, Qt::Key_Return);
        QCOMPARE(count("selects"), 0);
        m_s->key(QEvent::KeyRelease, Qt::Key_Return);
        QCOMPARE(count("selects"), 1);
        QCOMPARE(count("longPresses"), 0);
    }

    void aHeldOkFiresTheLongPressOnceAndSelectsNothing() {
        QVERIFY(m_s->focus("long"));
        // One repeat is enough for the long press. The last argument leaves the key down, and its
        // release follows further below.
        m_s->hold(Qt::Key_Return, 1, false);
        QCOMPARE(count("longPresses"), 1);
        // Held longer: nothing more.
        for (int i = 0; i < 5; ++i) {
            // A held key arrives as pairs of release and press marked as repeats. Such a release
            // must not be taken for the end of the press.
            m_s->key(QEvent::KeyRelease, Qt::Key_Return, true);
            m_s->key(QEvent::KeyPress, Qt::Key_Return, true);
        }
        QCOMPARE(count("longPresses"), 1);
        // The real release ends a press that has already been used, so it must not select as well.
        m_s->key(QEvent::KeyRelease, Qt::Key_Return);
        QCOMPARE(count("selects"), 0);
        QCOMPARE(count("longPresses"), 1);
        // The next short press is a select again.
        m_s->press(Qt::Key_Return);
        QCOMPARE(count("selects"), 1);
    }

    void aStrayOkReleaseOnAFreshlyFocusedTileDoesNothing() {
        // OK pressed on the plain tile chose it; the focus moved before the key came up.
        QVERIFY(m_s->focus("plain"));
        m_s->key(QEvent::KeyPress, Qt::Key_Return);
        QCOMPARE(count("plainSelects"), 1);
        // The long-press tile sees a release without a press of its own, and must not count it as
        // a short OK.
        QVERIFY(m_s->focus("long"));
        m_s->key(QEvent::KeyRelease, Qt::Key_Return);
        QCOMPARE(count("selects"), 0);
        QCOMPARE(count("longPresses"), 0);
    }

    void aPlainTileSelectsOnPressAndOnEveryRepeat() {
        QVERIFY(m_s->focus("plain"));
        m_s->hold(Qt::Key_Return, 3);
        // One press and three repeats make 4 selects, as a plain tile has no long press to wait
        // for.
        QCOMPARE(count("plainSelects"), 4);
    }

    void theMenuKey() {
        // A plain tile lets it pass on.
        QVERIFY(m_s->focus("plain"));
        m_s->press(Qt::Key_Menu);
        QCOMPARE(count("menuPassed"), 1);
        // A long-press tile fires on key down only, and keeps its repeats.
        QVERIFY(m_s->focus("long"));
        // The press fires once and the three repeats are swallowed: menuPassed stays at the 1 that
        // came from the plain tile.
        m_s->hold(Qt::Key_Menu, 3);
        QCOMPARE(count("longPresses"), 1);
        QCOMPARE(count("menuPassed"), 1);
    }

    void arrowsMoveTheFocusOffALongPressTile() {
        QVERIFY(m_s->focus("long"));
        m_s->press(Qt::Key_Right);
        QCOMPARE(m_s->focused(), QString("plain"));
        m_s->press(Qt::Key_Left);
        QCOMPARE(m_s->focused(), QString("long"));
        m_s->press(Qt::Key_Down);
        QCOMPARE(m_s->focused(), QString("inCard"));
    }

    void theFrameIsBackedByTheSurfaceBelow() {
        const QColor page = AppLook::instance()->palette().bg();
        // The grey is what the unfocused tile shows at the measured point; if the page had the
        // same colour, the backing could not be told from it.
        QVERIFY(page != QColor("#808080"));
        // The frame's backing lies in the 2 px between the content and the ring.
        const int plainX = 240 - 1, plainY = 40 + 45;
        // Both points lie 1 px left of their tile and 45 px below its top, inside the 2 px gap.
        const int cardX = 80 - 1, cardY = 240 + 45;
        QCOMPARE(pixel(plainX, plainY), QColor("#808080"));
        QVERIFY(m_s->focus("plain"));
        // Retried, because the frame need not be there in the first picture after the focus moves.
        QTRY_COMPARE(pixel(plainX, plainY), page);
        // The ring lies outside the backing.
        QTRY_COMPARE(pixel(plainX - 4, plainY), AppLook::instance()->palette().focus());
        QVERIFY(m_s->focus("inCard"));
        // The card's colour and not the page's: the backing follows the surface the tile lies on.
        QTRY_COMPARE(pixel(cardX, cardY), QColor("#2a5caa"));
        // Unfocused, nothing is drawn.
        QTRY_COMPARE(pixel(plainX, plainY), QColor("#808080"));
    }

    void aMovingFocusMakesNoNewShadow() {
        QVERIFY(m_s->focus("plain"));
        QTRY_VERIFY(TvShadow::madePatches() > 0);
        // Lets any patch still on its way be made before the count is taken.
        test::settle(200);
        const int made = TvShadow::madePatches();
        // Goes over both tiles twice. The count must hold on the first visit to the long-press
        // tile too, so the tiles share their patches.
        for (const char *name : {"long", "plain", "long", "plain"}) {
            QVERIFY(m_s->focus(name));
            test::settle(30);
        }
        QCOMPARE(TvShadow::madePatches(), made);
    }

    void aTileFocusedAsItsListOpensIsCentred() {
        // Opening the list moves the focus to row 25 without a key. Its middle is at 1530, and
        // half of the list's height is 200, so contentY must end at 1530 − 200 = 1330, give or
        // take less than 1.
        root()->setProperty("showList", true);
        QTRY_COMPARE(m_s->focused(), QString("row25"));
        auto *list = root()->property("listView").value<QQuickItem *>();
        QVERIFY(list);
        // Row 25's middle (25 × 60 + 30) at the middle of the 400 tall list.
        QTRY_VERIFY(std::abs(list->property("contentY").toDouble() - 1330) < 1);
    }

    void screenshotsOfATileRow() {
        test::UiShots shots(QStringLiteral("tv-tiles"));
        QQuickItem *page = shots.load(QString::fromUtf8(kTileRow));
        QVERIFY(page);
        QQuickWindow *w = shots.window();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // An item gets the active focus only in an active window, so the window has to be active
        // before the tiles are focused.
        w->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(w));
        const struct {
            AppThemeVariant variant;
            const char *name;
        } looks[] = {{AppThemeVariant::black, "black"}, {AppThemeVariant::dark, "graphite"}, {AppThemeVariant::light, "light"}};
        for (const auto &look : looks) {
            shots.setLooks(look.variant);
            QQuickItem *focusTile = test::TvScene::find(w->contentItem(), "shot1");
            QVERIFY(focusTile);
            focusTile->forceActiveFocus();
            // Lets the tile finish growing to its focus scale of 1.06 and the new look be drawn.
            test::settle(300);
            // An empty result means that no picture was made.
            QVERIFY(!shots.grab(QStringLiteral("tiles-") + look.name).isEmpty());
            QQuickItem *cardTile = test::TvScene::find(w->contentItem(), "card1");
            cardTile->forceActiveFocus();
            test::settle(300);
            QVERIFY(!shots.grab(QStringLiteral("tiles-card-") + look.name).isEmpty());
        }
    }
};

QTEST_MAIN(TestTvTile)
#include "tst_tv_tile_gui.moc"
