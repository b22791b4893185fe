// The subtitle overlay as a user sees it over a picture.
#include "player/fake_engine.h"
#include "ui_shots.h"

#include <QQuickItem>
#include <QtTest>

using namespace vexo;

// Feeds subtitle text and styles to the overlay in a real window and checks both its properties
// and the pixels it draws. The first test goes from a fake engine through the overlay's player
// property to the displayed text, with later changes of style and text on the same page. The
// second compares two shadows drawn side by side in one screenshot. UiShots loads the pages and
// writes the pictures.
class TestSubtitleOverlayGui : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void drawsRepairedLinesInTheStyle()
    {
        test::UiShots shots("subtitle-overlay");
        FakeEngine engine{EngineConfig{}};
        // Turkish text in a single-byte Turkish code page, wrongly read as Latin-1: byte DE
        // arrives as Þ where Ş was meant. The last literal is split after \xfe because the
        // following "e" is a hex digit and would be taken into the escape. The spaces around the
        // second line must be gone from the overlay's text.
        engine.showSubtitle(QString::fromLatin1("\xdeimdi ne yap\xfdyoruz?\n  Ay\xfe" "e nerede?  "));
        QQuickItem *page = shots.load(QStringLiteral(R"(
import QtQuick
import Vexo
Rectangle {
    property alias overlay: overlay
    color: "#3a5f7a"
    Rectangle { x: 200; y: 150; width: 400; height: 300; color: "#d9b26f" }
    SubtitleOverlay { id: overlay; language: "tr"; bottomInset: 24 }
}
)"),
                                      QSize(960, 540));
        QVERIFY(page);
        QObject *overlay = page->property("overlay").value<QObject *>();
        QVERIFY(overlay);
        overlay->setProperty("player", QVariant::fromValue<QObject *>(&engine));
        QCOMPARE(overlay->property("text").toString(), QStringLiteral("Şimdi ne yapıyoruz?\nAyşe nerede?"));
        QCOMPARE(overlay->property("sizeFactor").toDouble(), 0.5);
        QVERIFY(overlay->property("visible").toBool());
        QVERIFY(!shots.grab("default-960x540").isEmpty());

        // 4294967040 is 0xFFFFFF00, opaque yellow as ARGB. It is above the signed 32-bit range and
        // so is given as a double, the number type QML uses. A bg of 0 has zero alpha, so no box
        // is drawn.
        overlay->setProperty("subtitleStyle", QVariantMap{{"scale", 1.6}, {"fg", 4294967040.0}, {"bg", 0},
                                                          {"bold", true}});
        overlay->setProperty("bottomInset", 96);
        QTest::qWait(250);
        QVERIFY(!shots.grab("yellow-bold-raised").isEmpty());

        // Lines with nothing but white space count as no subtitle. There is no wait here, so the
        // overlay must hide within the call.
        engine.showSubtitle("\n \n");
        QVERIFY(!overlay->property("visible").toBool());
    }

    // The same shadow hard and with the style's blur radius of 1: the blurred one spreads past
    // the letters and has far more half-dark pixels at its edges.
    void shadowBlurSoftensTheOutline()
    {
        test::UiShots shots("subtitle-overlay");
        QQuickItem *page = shots.load(QStringLiteral(R"(
import QtQuick
import Vexo
Rectangle {
    color: "white"
    Text { id: hard; x: 20; y: 20; text: "Blur"; font.pixelSize: 64; font.weight: 800; opacity: 0 }
    SubtitleShadows { source: hard; shadows: [({ x: 0, y: 0, blur: 0, color: "black" })] }
    Text { id: soft; x: 320; y: 20; text: "Blur"; font.pixelSize: 64; font.weight: 800; opacity: 0 }
    SubtitleShadows { source: soft; shadows: [({ x: 0, y: 0, blur: 1, color: "black" })] }
}
)"),
                                      QSize(640, 140));
        QVERIFY(page);
        const QString path = shots.grab("shadow-blur");
        QVERIFY(!path.isEmpty());
        const QImage shot(path);
        QVERIFY(!shot.isNull());
        // Counts the pixels of a 300 pixel wide strip whose grey lies in the range, both ends
        // included. The strips cover x 0 to 299 and 320 to 619, so the picture must be at least
        // 620 pixels wide.
        auto count = [&](int x0, int minGrey, int maxGrey) {
            int n = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = x0; x < x0 + 300; ++x) {
                    const int grey = qGray(shot.pixel(x, y));
                    n += grey >= minGrey && grey <= maxGrey;
                }
            return n;
        };
        // Up to 250 takes in everything darker than the white page (255); 60 to 200 takes only the
        // half-dark pixels at the edges.
        const int hardInked = count(0, 0, 250), softInked = count(320, 0, 250);
        const int hardEdge = count(0, 60, 200), softEdge = count(320, 60, 200);
        // Makes sure the hard text was drawn at all, since the comparisons below mean little
        // against an empty strip.
        QVERIFY2(hardInked > 500, qPrintable(QString::number(hardInked)));
        QVERIFY2(softInked > hardInked, qPrintable(QString::number(softInked) + " vs " + QString::number(hardInked)));
        QVERIFY2(softEdge > hardEdge * 2, qPrintable(QString::number(softEdge) + " vs " + QString::number(hardEdge)));
    }
};

QTEST_MAIN(TestSubtitleOverlayGui)
#include "tst_subtitle_overlay_gui.moc"
