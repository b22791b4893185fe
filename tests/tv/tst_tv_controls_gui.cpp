// The TV control kit on a real window: busy, primary and disabled buttons, the text field's two
// modes, pictures that fail or have no address, the banner's two layouts, key hint lines, arrow
// hints and the focus column; and a control sheet in the three palettes.
#include "fixtures/image_fixture.h"
#include "state/theme/app_look.h"
#include "support/test_support.h"
#include "support/test_waits.h"
#include "tv/tv_scene.h"
#include "ui/ui_shots.h"

#include <QFile>
#include <QtTest>

using namespace vexo;


// Drives the controls through a QML scene: items are found by object name, get focus and key
// presses, and are then judged by their properties and by the scene's "selects" and "submits"
// counters. A new scene in the black palette is built before each test and dropped after it, so
// counters and focus do not carry over. The last test drops that scene and loads a separate sheet,
// which it photographs in several looks.
class TestTvControlsGui : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TvScene> m_s;

    QQuickItem *item(const QString &name) { return m_s->item(name); }
    // Searches below one named control, because part names such as "tvButtonPill" repeat from
    // button to button. Gives null when the control or the part is missing, which the tests also
    // use to check that a part is absent.
    QQuickItem *inside(const QString &parent, const QString &name) {
        QQuickItem *p = item(parent);
        return p ? test::TvScene::find(p, name) : nullptr;
    }
    QColor colorOf(QQuickItem *i, const char *property = "color") { return i->property(property).value<QColor>(); }
    // The border is a grouped property, an object with a colour of its own, so it takes two reads.
    QColor borderOf(QQuickItem *i) {
        return i->property("border").value<QObject *>()->property("color").value<QColor>();
    }
    const AppPalette &palette() { return AppLook::instance()->palette(); }

private Q_SLOTS:
    void initTestCase() { test::UiShots::prepare(); }
    void init() {
        // The look is a singleton that outlives the scene, so it is set back here before the QML
        // loads and reads it.
        AppLook::instance()->setVariant(AppThemeVariant::black);
        m_s = std::make_unique<test::TvScene>(QStringLiteral("TvControlsScene.qml"));
        QVERIFY(m_s->ready());
    }
    void cleanup() { m_s.reset(); }

    void aBusyButtonShowsTheRingKeepsItsColoursAndDoesNothing() {
        QQuickItem *ring = inside("busy", "tvButtonBusy");
        QVERIFY(ring && ring->isVisible());
        // The ring takes the icon's place; the idle twin on the next line shows that the icon is
        // there otherwise.
        QVERIFY(!inside("busy", "tvButtonIcon")->isVisible());
        QVERIFY(inside("idle", "tvButtonIcon")->isVisible());
        QCOMPARE(colorOf(inside("busy", "tvButtonPill")), colorOf(inside("idle", "tvButtonPill")));
        QVERIFY(m_s->focus("busy"));
        m_s->press(Qt::Key_Return);
        QCOMPARE(m_s->intOf("selects"), 0);
        // Focused, it turns accent as any focused button.
        QCOMPARE(colorOf(inside("busy", "tvButtonPill")), palette().accent());
        // The same key on the idle button raises the counter to 1, which proves that the 0 above
        // came from being busy and not from a press that went nowhere.
        QVERIFY(m_s->focus("idle"));
        m_s->press(Qt::Key_Return);
        QCOMPARE(m_s->intOf("selects"), 1);
    }

    void aPrimaryButtonLooksSelectedUntilFocused() {
        QQuickItem *pill = inside("primary", "tvButtonPill");
        QCOMPARE(colorOf(pill), palette().selectedFill());
        QCOMPARE(borderOf(pill), palette().accent());
        QVERIFY(m_s->focus("primary"));
        // The same pill item is read again, so its colour has to follow the focus without the
        // button being rebuilt.
        QCOMPARE(colorOf(pill), palette().accent());
        QCOMPARE(colorOf(inside("primary", "tvButtonLabel")), palette().onAccent());
    }

    void aDisabledButtonTakesTheFocusButKeepsItsLookAndCannotBeSelected() {
        QQuickItem *pill = inside("disabled", "tvButtonPill");
        // Kept from before the focus arrives, to compare with afterwards; a disabled button has to
        // stay reachable without turning accent.
        const QColor before = colorOf(pill);
        QCOMPARE(before, palette().surfaceHigher());
        QVERIFY(m_s->focus("disabled"));
        QCOMPARE(colorOf(pill), before);
        m_s->press(Qt::Key_Return);
        QCOMPARE(m_s->intOf("selects"), 0);
    }

    void theTextFieldGoesFromTileToEditAndBack() {
        QQuickItem *field = item("field");
        QQuickItem *input = inside("field", "tvTextFieldInput");
        QVERIFY(m_s->focus("tvTextFieldTile"));
        m_s->press(Qt::Key_Return);
        QVERIFY(field->property("editing").toBool());
        // The editing flag is set at once, but the input may get the focus a little later, and
        // letters typed before that would miss it.
        QTRY_VERIFY(input->hasActiveFocus());
        QTest::keyClick(m_s->window(), 'a');
        QTest::keyClick(m_s->window(), 'b');
        QCOMPARE(field->property("text").toString(), QString("ab"));
        // Up leaves without submitting, the focus back on the tile.
        m_s->press(Qt::Key_Up);
        QVERIFY(!field->property("editing").toBool());
        QCOMPARE(m_s->focused(), QString("tvTextFieldTile"));
        QVERIFY(inside("field", "tvTextFieldTile")->hasActiveFocus());
        // Leaves time for a late submit to show up, since submits are counted after a delay;
        // without the wait the 0 would prove little.
        test::settle(50);
        QCOMPARE(m_s->intOf("submits"), 0);
        // The value shows on the tile.
        QCOMPARE(inside("field", "tvTextFieldValue")->property("text").toString(), QString("ab"));
        // Down the same.
        m_s->press(Qt::Key_Return);
        QTRY_VERIFY(input->hasActiveFocus());
        m_s->press(Qt::Key_Down);
        QVERIFY(!field->property("editing").toBool());
        // Enter in the input submits once, after the frame.
        m_s->press(Qt::Key_Return);
        QTRY_VERIFY(input->hasActiveFocus());
        // Press and release are sent apart here. The press ends the editing at once while the
        // counter is still 0, and the submit follows from the event loop.
        m_s->key(QEvent::KeyPress, Qt::Key_Return);
        QVERIFY(!field->property("editing").toBool());
        QCOMPARE(m_s->intOf("submits"), 0);
        QTRY_COMPARE(m_s->intOf("submits"), 1);
        // The release arrives when the field is back in tile mode and must not count as a second
        // submit.
        m_s->key(QEvent::KeyRelease, Qt::Key_Return);
        test::settle(100);
        QCOMPARE(m_s->intOf("submits"), 1);
        // Text set by code shows at once.
        field->setProperty("text", "tv.example");
        QCOMPARE(inside("field", "tvTextFieldValue")->property("text").toString(), QString("tv.example"));
    }

    void obscuredAndWrongFields() {
        // Six bullets are the whole text on the tile of the obscured field.
        QCOMPARE(inside("secret", "tvTextFieldValue")->property("text").toString(), QString(6, QChar(0x2022)));
        QQuickItem *tile = inside("wrong", "tvTextFieldTile");
        QCOMPARE(tile->property("text").toString(), QString("Server. Required"));
        QVERIFY(inside("wrong", "tvTextFieldError")->isVisible());
        // The counterpart: a field without an error keeps its error line hidden.
        QVERIFY(!inside("field", "tvTextFieldError")->isVisible());
    }

    void picturesShowThePlaceholderWithoutOneOrWhenItFails() {
        test::DataDir data;
        QQuickItem *image = item("image");
        QVERIFY(!image->property("ready").toBool());
        test::ImageFixture fixture;
        m_s->root()->setProperty("imageUrl", fixture.url("/img/missing.png"));
        // Waits for a request to reach the server first, so the error status below comes from the
        // answer and not from an address that was not tried.
        QTRY_VERIFY(fixture.totalRequests() > 0);
        QTRY_COMPARE(image->property("status").toInt(), 3);  // NetPicture::Error
        QVERIFY(!image->property("ready").toBool());
    }

    void theBannerPutsItsActionsBelowWhenNarrow() {
        QQuickItem *below = inside("banner", "tvBannerBelow");
        QQuickItem *beside = inside("banner", "tvBannerBeside");
        // The child counts go from 1 and 0 to 0 and 1, so the actions are neither lost nor shown
        // twice when the layout flips.
        QCOMPARE(below->childItems().size(), 1);
        QCOMPARE(beside->childItems().size(), 0);
        m_s->root()->setProperty("bannerWidth", 640);
        // Read without a wait: the move has to happen as soon as the width is set.
        QCOMPARE(below->childItems().size(), 0);
        QCOMPARE(beside->childItems().size(), 1);
    }

    void keyHintRules() {
        QVERIFY(!inside("hintBar", "tvHintRule0"));
        QVERIFY(!inside("hintBar", "tvHintRule1"));
        m_s->root()->setProperty("hints", QVariantList{QVariantMap{{"key", "OK"}, {"label", "Select"}},
                                                       QVariantMap{{"key", "\u25B2\u25BC"}, {"label", "Move"}},
                                                       QVariantMap{{"key", "Back"}, {"label", "Close"}}});
        // A rule stands before a hint and carries that hint's index. Three hints therefore give
        // rules 1 and 2, and the first hint has none.
        QVERIFY(inside("hintBar", "tvHintRule1"));
        QVERIFY(inside("hintBar", "tvHintRule2"));
        QVERIFY(!inside("hintBar", "tvHintRule0"));
        QCOMPARE(item("hintBar")->property("implicitWidth").toDouble() > 0, true);
    }

    void anArrowHintDrawsTheArrowThenTheWords() {
        QQuickItem *spans = inside("arrowHint", "tvHintSpans");
        QVERIFY(spans && spans->isVisible());
        QList<QQuickItem *> parts;
        // Helper items can sit among the children too, so only those named as hint parts are
        // counted.
        for (QQuickItem *c : spans->childItems())
            if (c->objectName().startsWith("tvHint"))
                parts << c;
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts[0]->objectName(), QString("tvHintArrow"));
        QCOMPARE(parts[1]->objectName(), QString("tvHintRun"));
        // The order of the children says nothing about where they are drawn, so the positions are
        // compared as well.
        QVERIFY(parts[0]->x() < parts[1]->x());
    }

    void theColumnAsksForItsRightTarget() {
        // Without a target: the geometric move.
        QVERIFY(m_s->focus("menu"));
        m_s->press(Qt::Key_Right);
        QCOMPARE(m_s->focused(), QString("near"));
        // With one: that tile, whatever is nearer.
        m_s->root()->setProperty("rightTarget", QVariant::fromValue(item("far")));
        QVERIFY(m_s->focus("menu"));
        m_s->press(Qt::Key_Right);
        QCOMPARE(m_s->focused(), QString("far"));
    }

    void aControlSheetInTheThreePalettes() {
        // The scene's window goes first, so that it does not compete with the sheet for
        // activation.
        m_s.reset();
        test::UiShots shots(QStringLiteral("tv-controls"));
        QFile sheet(test::sourceDir() + QStringLiteral("/tests/tv/TvControlSheet.qml"));
        QVERIFY(sheet.open(QIODevice::ReadOnly));
        QVERIFY(shots.load(QString::fromUtf8(sheet.readAll())));
        QQuickWindow *w = shots.window();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->requestActivate();
        // Active focus needs an active window; without this wait the focused look could be missing
        // from the pictures.
        QVERIFY(QTest::qWaitForWindowActive(w));
        const struct {
            AppThemeVariant variant;
            const char *name;
        } looks[] = {{AppThemeVariant::black, "black"}, {AppThemeVariant::dark, "graphite"}, {AppThemeVariant::light, "light"}};
        // Three looks times three focused tiles give nine pictures, named like
        // "controls-graphite-sheetScrim"; the dark variant goes by "graphite".
        for (const auto &look : looks) {
            shots.setLooks(look.variant);
            for (const char *focused : {"sheetFocused", "sheetCardButton", "sheetScrim"}) {
                QQuickItem *tile = test::TvScene::find(w->contentItem(), focused);
                QVERIFY(tile);
                tile->forceActiveFocus();
                test::settle(300);
                // Checks that a picture was made, not what it shows.
                QVERIFY(!shots.grab(QStringLiteral("controls-%1-%2").arg(look.name, focused)).isEmpty());
            }
        }
    }
};

QTEST_MAIN(TestTvControlsGui)
#include "tst_tv_controls_gui.moc"
