// The video item shows what real engines draw, bound in QML as the player screen binds it
// (`EngineVideo { output: player.activeOutput }`), on Xvfb with real libmpv.
#include "core/http_server.h"
#include "player/dual_player.h"
#include "player/mpv_engine.h"
#include "player/video_item.h"
#include "media_fixture.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace vexo;

namespace {

const QColor kBlue(0x20, 0x50, 0xd0);
const QColor kRed(0xd0, 0x20, 0x20);

bool near(const QColor &a, const QColor &b) {
    return qAbs(a.red() - b.red()) < 30 && qAbs(a.green() - b.green()) < 30 && qAbs(a.blue() - b.blue()) < 30;
}

// The picture at the window's centre is `color`.
bool shows(QQuickWindow *window, const QColor &color) {
    const QImage shot = window->grabWindow();
    return !shot.isNull() && near(shot.pixelColor(shot.width() / 2, shot.height() / 2), color);
}

bool waitNoEngines() {
    return test::waitFor([] { return MpvEngine::liveInstances() == 0; }, 30000);
}

// Counts first-frame signals of every slot's output other than the one given.
struct FirstFrames {
    QSet<VideoOutput *> watched;
    int count = 0;
    void watch(DualPlayer &player, QObject *context) {
        QObject::connect(&player, &DualPlayer::changed, context, [this, &player, context] {
            for (const SlotPtr &slot : {player.pending(), player.active()}) {
                VideoOutput *output = slot ? slot->controller.get() : nullptr;
                if (!output || watched.contains(output))
                    continue;
                watched.insert(output);
                QObject::connect(output, &VideoOutput::firstFrameRendered, context, [this] { ++count; });
            }
        });
    }
};

}  // namespace

class TestVideoItem : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    HttpServer m_server;
    QQmlEngine m_qml;

    QString url(const QString &name) const { return m_server.baseUrl() + "/" + name; }

    // The player screen's binding, in a window of its own.
    std::unique_ptr<QQuickWindow> makeWindow(DualPlayer *player) {
        QQmlComponent component(&m_qml);
        component.setData(R"(
            import QtQuick
            import Vexo.Player
            Window {
                width: 320; height: 240
                color: "black"
                property QtObject player
                EngineVideo { anchors.fill: parent; output: player ? player.activeOutput : null }
            }
        )", QUrl());
        QObject *root = component.create();
        if (!root)
            qWarning() << component.errorString();
        auto *window = qobject_cast<QQuickWindow *>(root);
        if (window)
            window->setProperty("player", QVariant::fromValue<QObject *>(player));
        return std::unique_ptr<QQuickWindow>(window);
    }

private Q_SLOTS:
    void initTestCase() {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        MpvEngine::setGlobalOptions({{"ao", "null"}});
        for (const auto &[name, color] : {std::pair{"blue.ts", "0x2050d0"}, std::pair{"red.ts", "0xd02020"},
                                          std::pair{"blue2.ts", "0x2050d0"}})
            QVERIFY2(test::makeMedia(m_dir.filePath(name), 10, color), "ffmpeg could not make the test media");
        QVERIFY(m_server.listen());
        m_server.route("/", [this](HttpExchange *ex) {
            const QString name = ex->request().path.mid(1);
            if (QFile::exists(m_dir.filePath(name)) && !name.contains('/'))
                ex->respondFile(m_dir.filePath(name), "video/mp2t");
            else
                ex->respond(404);
        });
    }

    void cleanup() {
        DualPlayer::sequentialOnly = false;
        QVERIFY(waitNoEngines());
    }

    void showsThePictureAndReportsTheFirstFrame() {
        {
            DualPlayer player(false);
            auto window = makeWindow(&player);
            QVERIFY(window);
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            QVERIFY(test::await(player.open(m_dir.filePath("blue.ts"))));
            VideoOutput *output = player.activeFirstFrame();
            QVERIFY(output);
            QVERIFY(test::waitFor([&] { return output->hasFirstFrame(); }, vexo::test::kHangMs));
            // The media's colour, not the black of an empty item.
            QVERIFY(test::waitFor([&] { return shows(window.get(), kBlue); }, vexo::test::kHangMs));
            // Drawn at the item's size.
            const QSize pixels = QSize(320, 240) * window->effectiveDevicePixelRatio();
            QVERIFY(test::waitFor([&] { return output->frame().size() == pixels; }, vexo::test::kHangMs));
            player.dispose();
        }
        QVERIFY(waitNoEngines());
    }

    void switchShowsTheNewChannel_data() {
        QTest::addColumn<bool>("sequential");
        QTest::newRow("parallel") << false;
        QTest::newRow("sequential only") << true;
    }
    void switchShowsTheNewChannel() {
        QFETCH(bool, sequential);
        DualPlayer::sequentialOnly = sequential;
        {
            DualPlayer player(true);
            auto window = makeWindow(&player);
            QVERIFY(window);
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            QVERIFY(test::await(player.open(url("blue.ts"))));
            QVERIFY(test::waitFor([&] { return shows(window.get(), kBlue); }, vexo::test::kHangMs));
            VideoOutput *first = player.activeFirstFrame();
            FirstFrames frames;
            frames.watch(player, this);
            auto switched = test::await(player.switchTo(url("red.ts")), 25000);
            QVERIFY(switched && *switched);
            QVERIFY(player.activeFirstFrame() != first);
            QVERIFY(player.activeFirstFrame()->hasFirstFrame());
            QCOMPARE(frames.count, 1);
            QVERIFY(test::waitFor([&] { return shows(window.get(), kRed); }, vexo::test::kHangMs));
            QVERIFY(!player.switching());
            QCOMPARE(DualPlayer::sequentialOnly, sequential);  // no fallback was needed
            player.dispose();
        }
        QVERIFY(waitNoEngines());
    }

    // A hidden window draws nothing, yet switching and opening go on, and engines end with
    // their player.
    void hiddenWindowStallsNothing_data() { switchShowsTheNewChannel_data(); }
    void hiddenWindowStallsNothing() {
        QFETCH(bool, sequential);
        DualPlayer::sequentialOnly = sequential;
        auto player = std::make_unique<DualPlayer>(true);
        auto window = makeWindow(player.get());
        QVERIFY(window);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(test::await(player->open(url("blue.ts"))));
        QVERIFY(test::waitFor([&] { return shows(window.get(), kBlue); }, vexo::test::kHangMs));
        window->hide();
        test::settle(100);
        auto switched = test::await(player->switchTo(url("red.ts")), 25000);
        QVERIFY(switched && *switched);
        QVERIFY(test::waitFor([] { return MpvEngine::liveInstances() == 1; }, vexo::test::kHangMs));
        QElapsedTimer opening;
        opening.start();
        QVERIFY(test::await(player->open(url("blue2.ts")), 8000));
        QVERIFY2(opening.elapsed() < 8000, "open waited for the hidden window");
        QVERIFY(test::waitFor([] { return MpvEngine::liveInstances() == 1; }, vexo::test::kHangMs));
        VideoOutput *output = player->activeFirstFrame();
        QVERIFY(test::waitFor([&] { return output->hasFirstFrame(); }, vexo::test::kHangMs));
        // The owner goes while the window is still hidden: so do its engines.
        player.reset();
        QVERIFY(waitNoEngines());
        window.reset();
    }
};

QTEST_MAIN(TestVideoItem)
#include "tst_video_item_gui.moc"
