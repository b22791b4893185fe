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

MpvEngine *engineOf(VideoOutput *output) { return output ? qobject_cast<MpvEngine *>(output->player()) : nullptr; }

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

    // The player screen's binding, in a window of its own (`gpu`: as the screen's shown player).
    std::unique_ptr<QQuickWindow> makeWindow(DualPlayer *player, bool gpu = false) {
        QQmlComponent component(&m_qml);
        component.setData(QByteArray(R"(
            import QtQuick
            import Vexo.Player
            Window {
                width: 320; height: 240
                color: "black"
                property QtObject player
                property alias gpu: video.gpu
                EngineVideo { id: video; anchors.fill: parent; output: player ? player.activeOutput : null }
            }
        )"), QUrl());
        QObject *root = component.create();
        if (!root)
            qWarning() << component.errorString();
        auto *window = qobject_cast<QQuickWindow *>(root);
        if (window) {
            window->setProperty("player", QVariant::fromValue<QObject *>(player));
            window->setProperty("gpu", gpu);
        }
        return std::unique_ptr<QQuickWindow>(window);
    }

private Q_SLOTS:
    void initTestCase() {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        MpvEngine::setGlobalOptions({{"ao", "null"}});
        for (const auto &[name, color] : {std::pair{"blue.ts", "0x2050d0"}, std::pair{"red.ts", "0xd02020"},
                                          std::pair{"blue2.ts", "0x2050d0"}})
            QVERIFY2(test::makeMedia(m_dir.filePath(name), 10, color), "ffmpeg could not make the test media");
        // Red above blue, moving on: which way up the picture is, and that it goes on.
        QVERIFY(test::makeMediaFrom(m_dir.filePath("halves.ts"), 30,
                                    "color=c=0xd02020:size=320x240:rate=25,"
                                    "drawbox=x=0:y=120:w=320:h=120:color=0x2050d0:t=fill"));
        // Red, its lower half blue every other second: a drawn picture tells itself from a kept one.
        QVERIFY(test::makeMediaFrom(m_dir.filePath("blink.ts"), 30,
                                    "color=c=0xd02020:size=320x240:rate=25,"
                                    "drawbox=x=0:y=120:w=320:h=120:color=0x2050d0:t=fill:enable='lt(mod(t,2),1)'"));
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
        QTest::addColumn<bool>("gpu");
        QTest::newRow("parallel") << false << false;
        QTest::newRow("sequential only") << true << false;
        QTest::newRow("parallel, GPU") << false << true;
        QTest::newRow("sequential only, GPU") << true << true;
    }
    void switchShowsTheNewChannel() {
        QFETCH(bool, sequential);
        QFETCH(bool, gpu);
        DualPlayer::sequentialOnly = sequential;
        {
            DualPlayer player(true);
            auto window = makeWindow(&player, gpu);
            QVERIFY(window);
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            QVERIFY(test::await(player.open(url("blue.ts"))));
            // The GPU path shows its first picture in the frame that draws it, before the
            // engine's report of it has reached this thread: that one is not the switch's.
            QVERIFY(test::waitFor([&] {
                return shows(window.get(), kBlue) && player.activeFirstFrame()->hasFirstFrame();
            }, vexo::test::kHangMs));
            VideoOutput *first = player.activeFirstFrame();
            FirstFrames frames;
            frames.watch(player, this);
            auto switched = test::await(player.switchTo(url("red.ts")), 25000);
            QVERIFY(switched && *switched);
            QVERIFY(player.activeFirstFrame() != first);
            QVERIFY(player.activeFirstFrame()->hasFirstFrame());
            QCOMPARE(frames.count, 1);
            QVERIFY(test::waitFor([&] { return shows(window.get(), kRed); }, vexo::test::kHangMs));
            // The new shown player goes to the GPU too (the pending one drew in software).
            if (gpu)
                QVERIFY(test::waitFor([&] { return engineOf(player.activeFirstFrame())->drawsOnGpu(); }));
            QVERIFY(shows(window.get(), kRed));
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
        QFETCH(bool, gpu);
        DualPlayer::sequentialOnly = sequential;
        auto player = std::make_unique<DualPlayer>(true);
        auto window = makeWindow(player.get(), gpu);
        QVERIFY(window);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(test::await(player->open(url("blue.ts"))));
        QVERIFY(test::waitFor([&] { return shows(window.get(), kBlue); }, vexo::test::kHangMs));
        if (gpu)
            QVERIFY(test::waitFor([&] { return engineOf(player->activeFirstFrame())->drawsOnGpu(); }));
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

    // The shown player moves to the GPU path and back while it plays: every picture on the way
    // is the media's (no black frame), upright, the video goes on, and nothing of it reaches
    // the error path.
    void changingPathShowsNoBlackFrame() {
        {
            DualPlayer player(false);
            auto window = makeWindow(&player, false);
            QVERIFY(window);
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            QVERIFY(test::await(player.open(url("halves.ts"))));
            VideoOutput *output = player.activeFirstFrame();
            MpvEngine *engine = engineOf(output);
            QVERIFY(engine);
            QStringList errors;
            connect(engine, &EnginePlayer::errorOccurred, this, [&](const QString &e) { errors << e; });
            const auto upright = [&](const QImage &shot) {
                return !shot.isNull() && near(shot.pixelColor(shot.width() / 2, shot.height() / 4), kRed) &&
                       near(shot.pixelColor(shot.width() / 2, shot.height() * 3 / 4), kBlue);
            };
            QVERIFY(test::waitFor([&] { return upright(window->grabWindow()); }));
            // What the software renderer's start probed is not counted.
            errors.clear();
            for (const bool gpu : {true, false, true}) {
                window->setProperty("gpu", gpu);
                int shots = 0;
                // Sampled until the path changed and the new one has drawn a few pictures.
                int after = 0;
                QElapsedTimer hang;
                hang.start();
                while (after < 5 && hang.elapsed() < test::kHangMs) {
                    const QImage shot = window->grabWindow();
                    QVERIFY2(upright(shot), qPrintable(QStringLiteral("picture %1 while going to %2 was not the media's")
                                                           .arg(shots)
                                                           .arg(gpu ? "GPU" : "software")));
                    ++shots;
                    if (engine->drawsOnGpu() == gpu && !engine->gpuSwitching())
                        ++after;
                    QCoreApplication::processEvents();
                }
                QCOMPARE(engine->drawsOnGpu(), gpu);
                // Playing on: the position moves after the change.
                const qint64 at = engine->position();
                QVERIFY(test::waitFor([&] { return engine->position() > at + 200; }));
            }
            QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
            player.dispose();
        }
        QVERIFY(waitNoEngines());
    }

    // Two items of one window show the same engine and the last to ask draws it (the TV page and
    // its small window): the renderer passes from one to the other and back with the video left
    // as it plays (its track never off), whether the new item comes while the old one still shows
    // or in the same turn as the old one goes. The item it leaves keeps its last picture; the one
    // that takes it draws the moving picture at once, upright, and never black.
    void gpuPassesBetweenItemsOfOneWindow_data() {
        QTest::addColumn<bool>("overlap");
        QTest::newRow("the new item while the old one shows") << true;
        QTest::newRow("the new item as the old one goes") << false;
    }
    void gpuPassesBetweenItemsOfOneWindow() {
        QFETCH(bool, overlap);
        {
            DualPlayer player(false);
            QQmlComponent component(&m_qml);
            component.setData(QByteArray(R"(
                import QtQuick
                import Vexo.Player
                Window {
                    width: 320; height: 240
                    color: "black"
                    property QtObject player
                    EngineVideo { objectName: "big"; width: 200; height: 150; gpu: true
                                  output: player ? player.activeOutput : null }
                    EngineVideo { objectName: "small"; x: 220; width: 96; height: 72; gpu: true; visible: false
                                  output: player ? player.activeOutput : null }
                }
            )"), QUrl());
            std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
            QVERIFY2(window, qPrintable(component.errorString()));
            window->setProperty("player", QVariant::fromValue<QObject *>(&player));
            QQuickItem *big = window->findChild<QQuickItem *>("big");
            QQuickItem *small = window->findChild<QQuickItem *>("small");
            QVERIFY(big && small);
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            QVERIFY(test::await(player.open(url("blink.ts"))));
            MpvEngine *engine = engineOf(player.activeFirstFrame());
            QVERIFY(engine);
            QStringList errors;
            connect(engine, &EnginePlayer::errorOccurred, this, [&](const QString &e) { errors << e; });
            // Upper quarter red, lower quarter blue or red, in the item's part of the window.
            enum class Looks { Other, Halves, Red };
            const auto looks = [&](const QImage &shot, QQuickItem *item) {
                const QRectF r = item->mapRectToScene(item->boundingRect());
                const qreal ratio = shot.devicePixelRatio();
                const QPoint top = (QPointF(r.center().x(), r.top() + r.height() / 4) * ratio).toPoint();
                const QPoint bottom = (QPointF(r.center().x(), r.top() + r.height() * 3 / 4) * ratio).toPoint();
                if (!near(shot.pixelColor(top), kRed))
                    return Looks::Other;
                return near(shot.pixelColor(bottom), kBlue) ? Looks::Halves
                       : near(shot.pixelColor(bottom), kRed) ? Looks::Red : Looks::Other;
            };
            QVERIFY(test::waitFor([&] { return engine->drawsOnGpu() && !engine->gpuSwitching(); }));
            QVERIFY(test::waitFor([&] { return looks(window->grabWindow(), big) != Looks::Other; }));
            QStringList tracks;
            connect(engine, &EnginePlayer::enginePropertyChanged, this, [&](const QString &name, const QString &value) {
                if (name == "vid")
                    tracks << value;
            });
            QVERIFY(engine->observeEngineProperty("vid"));
            errors.clear();

            // To the small item and back to the big one.
            for (auto [from, to] : {std::pair{big, small}, std::pair{small, big}}) {
                if (overlap) {
                    // Shown again, the big item asks anew.
                    to->setVisible(false);
                    to->setVisible(true);
                } else {
                    from->setVisible(false);
                    to->setVisible(true);
                }
                const qint64 at = engine->position();
                QSet<Looks> seen;
                QElapsedTimer watched;
                watched.start();
                int shot = 0;
                while (watched.elapsed() < 2500) {
                    const QImage image = window->grabWindow();
                    const Looks drawn = looks(image, to);
                    QVERIFY2(drawn != Looks::Other, qPrintable(QString("shot %1 of the item taking the video").arg(shot)));
                    if (overlap)
                        QVERIFY2(looks(image, from) != Looks::Other, qPrintable(QString("shot %1 of the item letting go").arg(shot)));
                    seen.insert(drawn);
                    QVERIFY(engine->drawsOnGpu());
                    QVERIFY(!engine->gpuSwitching());
                    ++shot;
                    QCoreApplication::processEvents();
                }
                // The picture goes on in the item that took it.
                QCOMPARE(seen.size(), 2);
                QVERIFY(engine->position() > at + 1000);
                if (overlap)
                    from->setVisible(false);
            }
            QVERIFY2(!tracks.contains("no"), qPrintable(tracks.join(' ')));
            QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
            player.dispose();
        }
        QVERIFY(waitNoEngines());
    }

    // A player disposed while the GPU draws it ends like any other, and a hidden item hands its
    // engine back to software, which then goes on reporting frames.
    // A minimised window draws nothing: its item keeps the software path, so a first open there
    // waits for no frame of the window; once the window is back the picture goes over to the GPU.
    void aMinimisedWindowKeepsTheSoftwarePath() {
        {
            DualPlayer player(false);
            auto window = makeWindow(&player, true);
            QVERIFY(window);
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            window->showMinimized();
            QVERIFY(test::waitFor([&] { return window->visibility() == QWindow::Minimized; }));
            QElapsedTimer opening;
            opening.start();
            QVERIFY(test::await(player.open(url("halves.ts")), 8000));
            QVERIFY2(opening.elapsed() < 8000, "open waited for the minimised window");
            MpvEngine *engine = engineOf(player.activeFirstFrame());
            QVERIFY(engine);
            int frames = 0;
            connect(engine, &EnginePlayer::frameRendered, this, [&] { ++frames; });
            QVERIFY(test::waitFor([&] { return frames > 3 && !engine->videoFrame().isNull(); }, vexo::test::kHangMs));
            QVERIFY(!engine->drawsOnGpu());
            window->showNormal();
            QVERIFY(test::waitFor([&] { return engine->drawsOnGpu() && !engine->gpuSwitching(); }, vexo::test::kHangMs));
            player.dispose();
        }
        QVERIFY(waitNoEngines());
    }

    void gpuPlayerEndsAndHidesCleanly() {
        {
            DualPlayer player(false);
            auto window = makeWindow(&player, true);
            QVERIFY(window);
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            QVERIFY(test::await(player.open(url("halves.ts"))));
            MpvEngine *engine = engineOf(player.activeFirstFrame());
            QVERIFY(test::waitFor([&] { return engine->drawsOnGpu(); }));
            QQuickItem *video = window->contentItem()->childItems().value(0);
            QVERIFY(video);
            video->setVisible(false);
            QVERIFY(test::waitFor([&] { return !engine->drawsOnGpu() && !engine->gpuSwitching(); }));
            int frames = 0;
            connect(engine, &EnginePlayer::frameRendered, this, [&] { ++frames; });
            QVERIFY(test::waitFor([&] { return frames > 3 && !engine->videoFrame().isNull(); }));
            video->setVisible(true);
            QVERIFY(test::waitFor([&] { return engine->drawsOnGpu(); }));
            player.dispose();
        }
        QVERIFY(waitNoEngines());
    }
};

QTEST_MAIN(TestVideoItem)
#include "tst_video_item_gui.moc"
