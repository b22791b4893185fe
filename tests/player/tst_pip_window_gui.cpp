// The desktop's picture-in-picture window on Xvfb with real libmpv: entering opens a small
// frameless window on top showing the same engine's picture at the asked ratio, the app hears
// that it opened, and closing it (back to the player) tells the app where the title was and
// hands the picture back to the big window.
#include "platform/host_link.h"
#include "player/pip_window.h"
#include "player/dual_player.h"
#include "player/mpv_engine.h"
#include "player/player_pip.h"
#include "player/video_item.h"
#include "../player/media_fixture.h"
#include "../ui/ui_shots.h"
#include "support/test_support.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

namespace {

// Runs both ends of picture-in-picture in one process: PlayerPip and MpvPip send over a Messenger,
// and PipWindowHost at the other end opens and closes the real window. The clip is one flat
// colour, so a window counts as showing the video when its middle pixel is close to kRed. The
// first test follows one engine's output from the big window to the small one and back. Messages,
// rendering and engine shutdown run asynchronously, so most checks poll with waitFor() instead of
// comparing at once.
const QColor kRed(0xd0, 0x20, 0x20);

// Encoding and colour conversion shift the values a little, so each channel may be off by up to
// 29. Red 208 accepts 179 to 237, which keeps the black background far outside.
bool near(const QColor &a, const QColor &b) {
    return qAbs(a.red() - b.red()) < 30 && qAbs(a.green() - b.green()) < 30 && qAbs(a.blue() - b.blue()) < 30;
}

// The middle is taken from the grabbed image, whose size is in device pixels and can differ from
// the window's. An empty grab counts as "not yet", so callers can keep polling.
bool shows(QQuickWindow *window, const QColor &color) {
    const QImage shot = window->grabWindow();
    return !shot.isNull() && near(shot.pixelColor(shot.width() / 2, shot.height() / 2), color);
}

// MpvPip needs a screen to talk to; this one keeps the base class's behaviour unchanged.
struct NoHost : MpvPipHost {};

}  // namespace

class TestPipWindow : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<test::UiShots> m_shots;

private Q_SLOTS:
    void initTestCase() {
        // Must come before the first Quick window is created, as the graphics API cannot be
        // changed afterwards. That is also why m_shots is built here and not as a member
        // initialiser.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        m_shots = std::make_unique<test::UiShots>("pip");
        // Set before any engine exists. The null audio output lets the test run on machines
        // without a sound device.
        MpvEngine::setGlobalOptions({{"ao", "null"}});
        // The colour is the same as kRed, which shows() is later asked for.
        QVERIFY2(test::makeMedia(m_dir.filePath("red.ts"), 20, "0xd02020"), "ffmpeg could not make the test media");
    }

    void opensShowsFramesAndGivesThePictureBack() {
        abi::Messenger messenger;
        HostLink::attachMessenger(&messenger);
        // Runs on every way out, including the early return of a failed QVERIFY. Declared after
        // the messenger, it detaches before the messenger is destroyed.
        auto detach = qScopeGuard([] { HostLink::detach(); });

        // The big window: the player screen's binding.
        QQmlEngine qml;
        QQmlComponent component(&qml);
        component.setData(R"(
            import QtQuick
            import Vexo.Player
            Window {
                id: win
                width: 640; height: 360
                color: "black"
                property QtObject output
                EngineVideo { anchors.fill: parent; output: win.output }
            }
        )", QUrl());
        // create() hands ownership to the caller. The result is null when the QML does not compile
        // or its root is no window, and the next line then prints the reason.
        std::unique_ptr<QQuickWindow> main(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(main, qPrintable(component.errorString()));
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));

        PipWindowHost host(&messenger, main.get());
        PlayerPip pip;
        pip.listen();
        MpvPip::listen();
        QStringList events;
        connect(&pip, &PlayerPip::pipEvent, this, [&](const PipEvent &e) { events << e.toString(); });
        NoHost screen;
        MpvPip mpv(&screen);

        DualPlayer player(false);
        QVERIFY(test::await(player.open(m_dir.filePath("red.ts"))));
        VideoOutput *output = player.activeFirstFrame();
        QVERIFY(output);
        // Wrapped as a plain QObject pointer to match the QML property's type, QtObject.
        main->setProperty("output", QVariant::fromValue<QObject *>(output));
        QVERIFY(test::waitFor([&] { return output->hasFirstFrame(); }, vexo::test::kHangMs));
        QVERIFY(test::waitFor([&] { return shows(main.get(), kRed); }, vexo::test::kHangMs));

        // Nothing to show yet: entering fails.
        QCOMPARE(*test::await(pip.enter(16, 9)), false);
        // The video already plays in the big window, yet the enter above failed: only an attached
        // output can be shown in the small one.
        QVERIFY(*test::await(mpv.attach(output)));
        QCOMPARE(*test::await(pip.allowed()), std::optional<bool>(true));
        // The big window is 16:9, so asking for 4:3 proves that the size comes from the request.
        // The height expected below is three quarters of the width.
        QVERIFY(*test::await(pip.enter(4, 3)));
        // Both objects must hear of the opening, each over its own channel.
        QVERIFY(test::waitFor([&] { return pip.active() && mpv.active(); }));
        QCOMPARE(events, QStringList{"PipEvent(starting)"});

        QQuickWindow *small = host.window();
        QVERIFY(small);
        QVERIFY(QTest::qWaitForWindowExposed(small));
        QCOMPARE(small->size(), QSize(PipWindowHost::kWidth, PipWindowHost::kWidth * 3 / 4));
        QVERIFY(small->flags() & Qt::FramelessWindowHint);
        QVERIFY(small->flags() & Qt::WindowStaysOnTopHint);
        // The same engine's frames, drawn at the small window's size.
        QVERIFY(test::waitFor([&] { return shows(small, kRed); }, vexo::test::kHangMs));
        // Frames are rendered in device pixels, so the window's size is scaled by its pixel ratio
        // first.
        const QSize pixels = small->size() * small->effectiveDevicePixelRatio();
        QVERIFY(test::waitFor([&] { return output->frame().size() == pixels; }, vexo::test::kHangMs));
        // A still picture would pass the colour check too. A position more than 500 ms further on
        // shows that playback goes on.
        const qint64 before = player.active()->player->position();
        QVERIFY(test::waitFor([&] { return player.active()->player->position() > before + 500; }, vexo::test::kHangMs));
        const QString shot = m_shots->dir() + "/pip-window.png";
        QVERIFY(small->grabWindow().save(shot));
        qInfo() << "screenshot" << shot;

        // Back to the player: the window closes, the app hears where the title was.
        mpv.sync(false, 20'000, false, false, true, player.active()->player->position());
        mpv.backToPlayer();
        // The small window is still asked for its visibility here, so this relies on the host
        // hiding it on close, not deleting it.
        QVERIFY(test::waitFor([&] { return !pip.active() && !mpv.active() && !small->isVisible(); }));
        QVERIFY(test::waitFor([&] { return events.size() == 2; }));
        // Only the beginning is compared, because the position after it differs from run to run.
        QVERIFY2(events[1].startsWith("PipEvent(restore "), qPrintable(events[1]));
        // The big window gets the picture at its own size again.
        const QSize big = main->size() * main->effectiveDevicePixelRatio();
        QVERIFY(test::waitFor([&] { return output->frame().size() == big; }, vexo::test::kHangMs));
        QVERIFY(test::waitFor([&] { return shows(main.get(), kRed); }, vexo::test::kHangMs));

        // Detached, the window cannot open again.
        mpv.dispose();
        // The detach travels over the messenger, so the host has to let go of the output before
        // the next enter can be expected to fail.
        QVERIFY(test::waitFor([&] { return host.output() == nullptr; }));
        QCOMPARE(*test::await(pip.enter(16, 9)), false);
        player.dispose();
        QVERIFY(test::waitFor([] { return MpvEngine::liveInstances() == 0; }, vexo::test::kHangMs));
    }

    // Loads the page alone, without a player or host, to check that it builds and offers the way
    // back, found by its object name.
    void theStageShownInThePlayer() {
        test::UiShots::prepare();
        QQuickItem *page = m_shots->load("ui/player/PipStage.qml", QSize(960, 540), {{"title", "Night Film"}});
        QVERIFY(page);
        QVERIFY(page->findChild<QQuickItem *>("pipBackToPlayer"));
        const QString path = m_shots->grab("pip-stage");
        QVERIFY(!path.isEmpty());
        qInfo() << "screenshot" << path;
    }
};

// Quick windows need a GUI application, which the guiless variant would not create.
QTEST_MAIN(TestPipWindow)
#include "tst_pip_window_gui.moc"
