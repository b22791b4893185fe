// The subtitle overlay as a user sees it over a picture.
#include "player/fake_engine.h"
#include "ui_shots.h"

#include <QQuickItem>
#include <QtTest>

using namespace vexo;

class TestSubtitleOverlayGui : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void drawsRepairedLinesInTheStyle()
    {
        test::UiShots shots("subtitle-overlay");
        FakeEngine engine{EngineConfig{}};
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

        overlay->setProperty("subtitleStyle", QVariantMap{{"scale", 1.6}, {"fg", 4294967040.0}, {"bg", 0},
                                                          {"bold", true}});
        overlay->setProperty("bottomInset", 96);
        QTest::qWait(250);
        QVERIFY(!shots.grab("yellow-bold-raised").isEmpty());

        engine.showSubtitle("\n \n");
        QVERIFY(!overlay->property("visible").toBool());
    }
};

QTEST_MAIN(TestSubtitleOverlayGui)
#include "tst_subtitle_overlay_gui.moc"
