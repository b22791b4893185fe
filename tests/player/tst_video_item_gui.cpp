// The video item draws the engine's picture through the OpenGL render API and reports its
// first frame (Xvfb, Mesa's software OpenGL).
#include "player/dual_player.h"
#include "player/mpv_engine.h"
#include "player/video_item.h"
#include "media_fixture.h"
#include "support/test_support.h"

#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

class TestVideoItem : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase() {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        MpvEngine::setGlobalOptions({{"ao", "null"}});
    }

    void showsThePictureAndReportsTheFirstFrame() {
        const QString file = m_dir.filePath("blue.mp4");
        QVERIFY(test::makeMedia(file, 6, "0x2050d0"));
        QQuickWindow window;
        window.resize(320, 240);
        auto *item = new VideoItem(window.contentItem());
        item->setSize(QSizeF(320, 240));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        {
            DualPlayer player(false);
            QObject::connect(&player, &DualPlayer::changed, item, [&] { item->setOutput(player.activeOutput()); });
            QVERIFY(test::await(player.open(file)));
            VideoOutput *output = player.activeFirstFrame();
            QVERIFY(output);
            QVERIFY(test::waitFor([&] { return output->hasFirstFrame(); }, 15000));
            // The picture is the media's colour, not the black of an empty item.
            QVERIFY(test::waitFor([&] {
                const QImage shot = window.grabWindow();
                const QColor c = shot.pixelColor(shot.width() / 2, shot.height() / 2);
                return qAbs(c.red() - 0x20) < 30 && qAbs(c.green() - 0x50) < 30 && qAbs(c.blue() - 0xd0) < 30;
            }, 5000));
            player.dispose();
        }
        // The renderer lets go of the engine, which then ends.
        QVERIFY(test::waitFor([] { return MpvEngine::liveInstances() == 0; }, 10000));
    }
};

QTEST_MAIN(TestVideoItem)
#include "tst_video_item_gui.moc"
