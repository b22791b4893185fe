// The TV small window in the real TV program under Xvfb with real libmpv and a testsrc clip made
// by ffmpeg: the first run's welcome stores Allow with "first_run"; a playing video handed to the
// window goes on drawing new frames there with no engine opened; an arrow past the home menu's
// edge enters the window, its arrows and Back give the focus back; Full Screen pushes the page
// its builder makes with the same video, Close and media Pause stop it; Back on home offers the
// choices, and each answer does what it says.
#include "../player/media_fixture.h"
#include "data/stores/settings_store.h"
#include "host_app.h"
#include "player/mpv_engine.h"
#include "player/tv_video.h"
#include "state/app_state.h"
#include "state/focus/tv_focus_engine.h"
#include "state/nav/navigator.h"
#include "support/test_support.h"
#include "tv/home/tv_mini_player_choices.h"
#include "tv/shell/tv_mini_player.h"
#include "tv/shell/tv_root_model.h"
#include "tv/tv_app_start.h"
#include "tv/tv_window_driver.h"
#include "ui/ui_shots.h"

#include <QQuickItem>
#include <QtTest>

using namespace vexo;

// Runs the whole TV app once, with real players on a generated clip, and drives it by keys while
// checking focus, routes and the life of each video. The order of the tests matters: the first
// answers the welcome page, which brings up the home the others start from. Each later test opens
// a video with playingVideo and hands it to mini()->show. There is no cleanup between tests, so
// each must itself leave the window empty and the navigator at depth 1.
class TestTvMiniPlayerGui : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    // Declared before the lock that is made with its address, so it is destroyed after it.
    test::MemoryPinStore m_pins;
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<host::HostApp> m_app;
    std::unique_ptr<test::TvWindowDriver> m_tv;
    std::unique_ptr<test::UiShots> m_shots;
    // Holds the clip; the directory and its contents are removed when the test object goes.
    QTemporaryDir m_media;
    QString m_clip;

    QQuickWindow *window() const { return m_app->window(); }
    TvMiniPlayer *mini() const { return TvMiniPlayer::instance(); }
    Navigator *nav() const { return TvRootModel::instance()->navigator(); }
    QQuickItem *find(const QString &name) const { return m_tv->find(name); }
    QString focused() const { return m_tv->focused(); }
    void key(int k) const { m_tv->key(k); }

    // A real video playing the clip, past its first frame.
    std::shared_ptr<TvVideo> playingVideo() {
        // Returns only when a first frame has arrived and the video reports playing, so callers
        // can count frames or press keys at once. An output of another type or a timeout gives
        // null.
        auto video = std::make_shared<MediaKitVideo>();
        test::await(video->open(m_clip, false));
        auto *out = qobject_cast<VideoOutput *>(video->output());
        if (!out || !test::waitFor([&] { return out->hasFirstFrame() && video->playing(); }))
            return nullptr;
        return video;
    }
    // New frames reaching the window's picture.
    int framesDrawn(VideoOutput *out, int wanted) {
        // Frames are counted while waitFor runs the event loop. On a timeout the result is below
        // `wanted`, which is why a caller compares it.
        int frames = 0;
        QMetaObject::Connection c = connect(out, &VideoOutput::frameChanged, this, [&] { ++frames; });
        test::waitFor([&] { return frames >= wanted; });
        // The slot writes to a local by reference, so the connection must be gone before this
        // returns.
        disconnect(c);
        return frames;
    }
    // Arrows to the right across the home until one finds nothing further and enters the window.
    bool arrowIntoWindow() {
        // Ten presses bound the walk, and it stops at the press that enters the window, because
        // one more would move on from Full Screen to Close. If the window already has the focus,
        // no key is sent.
        for (int i = 0; i < 10 && !mini()->focused(); ++i)
            key(Qt::Key_Right);
        return test::waitFor([&] { return focused() == "tvMiniFull"; });
    }
    QImage windowPicture() {
        QQuickItem *w = find("tvMiniVideo");
        // toAlignedRect rounds outwards, so a frame with fractional edges is cut out whole: 793.6
        // to 1216 becomes 793 to 1216. Scene units are used as image pixels, which agree at a
        // device pixel ratio of 1.
        const QRectF r = w->mapRectToScene(QRectF(0, 0, w->width(), w->height()));
        return window()->grabWindow().copy(r.toAlignedRect());
    }

private Q_SLOTS:
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        m_clip = m_media.filePath("testsrc.mp4");
        QVERIFY(test::makeMedia(m_clip, 60, {}, "320x180"));
        // The lock is installed before the app starts, and cleanupTestCase takes it out only after
        // the app is gone.
        m_lock = test::installTvTestLock(&m_pins);
        QString error;
        m_app = test::startTvApp(&error);
        QVERIFY2(m_app, qPrintable(error));
        // The driver asks for the window on each use through m_app, so it must not be used after
        // m_app is reset.
        m_tv = std::make_unique<test::TvWindowDriver>([this] { return window(); });
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("tv-mini"));
        m_shots->attach(window());
    }

    void firstRunAllowIsStoredWithWhereItWasAsked() {
        QVERIFY(test::waitFor([&] { return find("tvAnalyticsWelcome") != nullptr; }));
        // Return below acts on whatever has the focus, so Allow must have it first.
        QVERIFY(test::waitFor([&] { return focused() == "tvAnalyticsConsentAllow"; }));
        m_shots->grab("welcome");
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvHomeScreen") != nullptr; }));
        SettingsStore &settings = AppState::instance()->settings();
        QVERIFY(settings.usageAnalyticsChosen() && settings.usageAnalytics());
        // The defaults turn an absent record or key into an empty string, so the comparisons fail
        // with a readable message and nothing throws.
        const Json record = settings.rawValues().value("usageAnalyticsConsent", Json::object());
        QCOMPARE(QString::fromStdString(record.value("via", std::string())), QString("first_run"));
        QCOMPARE(QString::fromStdString(record.value("version", std::string())), QString("v3-2026-10-10"));
        // No dialog follows in this run.
        auto *gate = qobject_cast<QObject *>(TvRootModel::instance()->consentGate());
        QVERIFY(gate && !gate->property("waiting").toBool());
        // Waits until something on the home has the focus; the arrows of the following tests need
        // a place to start from.
        QVERIFY(test::waitFor([&] { return !focused().isEmpty() && focused() != "tvAnalyticsConsentAllow"; }));
    }

    void aPlayingVideoGoesOnInTheWindow() {
        std::shared_ptr<TvVideo> video = playingVideo();
        QVERIFY(video);
        // Taken after the video was opened, so its own engine is already counted. An equal count
        // later means that showing and drawing it started no second one.
        const int engines = MpvEngine::liveInstances();
        int saved = 0;
        mini()->show(video, "Test card", [&](TvVideo &) { ++saved; }, nullptr);
        QVERIFY(test::waitFor([&] { return find("tvMiniPlayer") != nullptr; }));
        QQuickItem *frame = find("tvMiniPlayer");
        // At 1280 wide this is 422.4, so with the 64 margin checked below the frame runs from
        // 793.6 to 1216. Dividing by 100.0 keeps the fraction.
        QCOMPARE(frame->width(), window()->width() * 33 / 100.0);
        QCOMPARE(frame->height(), window()->height() * 33 / 100.0);
        const QRectF r = frame->mapRectToScene(QRectF(0, 0, frame->width(), frame->height()));
        QCOMPARE(window()->width() - r.right(), 64.0);  // design pixels at 1280 wide
        QCOMPARE(window()->height() - r.bottom(), 36.0);
        QVERIFY(find("tvMiniHint"));
        // Read from the window model and not from `video`, so the frames counted are those of the
        // output the window shows.
        auto *out = qobject_cast<VideoOutput *>(mini()->output());
        QVERIFY(out);
        QVERIFY(framesDrawn(out, 12) >= 12);
        const QImage first = windowPicture();
        framesDrawn(out, 12);
        // The frame signal alone does not prove that anything reached the screen. Two differing
        // grabs do, and the grab is repeated until the picture has changed.
        QVERIFY(test::waitFor([&] { return windowPicture() != first; }));
        QCOMPARE(MpvEngine::liveInstances(), engines);
        m_shots->grab("shown");

        // Into the window past the page's right edge: Full Screen first, the hint hidden.
        QVERIFY(arrowIntoWindow());
        QVERIFY(!find("tvMiniHint"));
        m_shots->grab("focused");
        key(Qt::Key_Right);
        QCOMPARE(focused(), QString("tvMiniX"));
        mini()->close();
        // close() runs the save callback before returning, so the count is checked without
        // waiting.
        QCOMPARE(saved, 1);
        QVERIFY(video->disposed());
        QVERIFY(test::waitFor([&] { return !find("tvMiniPlayer"); }));
    }

    void theEdgeAndBackGiveTheFocusBack() {
        mini()->show(playingVideo(), "Test card", nullptr, nullptr);
        QVERIFY(test::waitFor([&] { return find("tvMiniPlayer") != nullptr; }));
        const QString before = focused();
        QVERIFY(!before.isEmpty());
        QVERIFY(arrowIntoWindow());
        // Past the window's left edge.
        key(Qt::Key_Left);
        QVERIFY(test::waitFor([&] { return !mini()->focused() && !focused().startsWith("tvMini"); }));
        // arrowIntoWindow may cross several home items before it enters, so the item that regains
        // the focus need not be `before`. The name is read here, after the first way out, and the
        // second round must return to it.
        const QString lastOnPage = focused();
        QVERIFY(arrowIntoWindow());
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return focused() == lastOnPage; }));
        QVERIFY(!mini()->focused());
        QCOMPARE(nav()->depth(), 1);  // Back stayed in the window: nothing popped
        QVERIFY(mini()->holdsVideo());
        // Media Pause closes the window from the page.
        key(Qt::Key_MediaPause);
        QVERIFY(!mini()->holdsVideo());
        QVERIFY(test::waitFor([&] { return !find("tvMiniPlayer"); }));
    }

    void fullScreenPushesTheAdoptingPage() {
        std::shared_ptr<TvVideo> video = playingVideo();
        QVERIFY(video);
        std::shared_ptr<TvVideo> adopted;
        mini()->show(video, "Test card", nullptr, [&](Navigator *n, std::shared_ptr<TvVideo> v) -> NavRoute * {
            // The builder keeps the video in `adopted`, as a real page would, so the test can
            // check that it is the same object and still playing.
            adopted = std::move(v);
            auto *page = new QQuickItem;
            page->setObjectName("tvMiniTestPage");
            return n->push(page);
        });
        QVERIFY(arrowIntoWindow());
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvMiniTestPage") != nullptr; }));
        QCOMPARE(adopted.get(), video.get());
        QVERIFY(!mini()->holdsVideo() && !video->disposed() && video->playing());
        QCOMPARE(nav()->depth(), 2);
        nav()->popWith();
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1; }));
        // The window gave the video away and no longer disposes it, so the adopter has to.
        adopted->dispose();

        // The Close button stops it.
        mini()->show(playingVideo(), "Test card", nullptr, nullptr);
        QVERIFY(arrowIntoWindow());
        key(Qt::Key_Right);
        QCOMPARE(focused(), QString("tvMiniX"));
        key(Qt::Key_Return);
        QVERIFY(!mini()->holdsVideo());
        QVERIFY(test::waitFor([&] { return !find("tvMiniPlayer"); }));
    }

    void backOnHomeOffersTheChoices() {
        mini()->show(playingVideo(), "Test card", nullptr, nullptr);
        QVERIFY(test::waitFor([&] { return find("tvMiniPlayer") != nullptr; }));
        // Back walks up to the menu and then asks.
        for (int i = 0; i < 4 && !find("tvOptionsDialog"); ++i) {
            key(Qt::Key_Escape);
            // The result is ignored on purpose: an early Back may only move the focus towards the
            // menu, and the loop then presses again, four times at most.
            test::waitFor([&] { return find("tvOptionsDialog") != nullptr; }, 500);
        }
        QVERIFY(find("tvOptionsDialog"));
        QCOMPARE(find("tvOptionsTitle")->property("text").toString(), QString("Small Window"));
        QCOMPARE(find("tvOptionsNote")->property("text").toString(), QString("Test card"));
        QCOMPARE(focused(), QString("tvOption.full"));
        m_shots->grab("choices");
        key(Qt::Key_Down);
        QCOMPARE(focused(), QString("tvOption.close"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return !find("tvOptionsDialog"); }));
        QVERIFY(!mini()->holdsVideo());
    }

    // The empty choice stands for leaving the dialog with Back; the other two are the endings of
    // the option names.
    void theChoicesAnswers_data() {
        QTest::addColumn<QString>("choice");
        QTest::newRow("dismissed") << "";
        QTest::newRow("exit") << "exit";
        QTest::newRow("full") << "full";
    }
    void theChoicesAnswers() {
        QFETCH(QString, choice);
        std::shared_ptr<TvVideo> video = playingVideo();
        QVERIFY(video);
        int left = 0, pages = 0;
        mini()->show(video, "Test card", nullptr, [&](Navigator *n, std::shared_ptr<TvVideo>) -> NavRoute * {
            ++pages;
            return n->push(new QQuickItem);
        });
        bool done = false;
        // The values come in as parameters because a coroutine keeps its parameters in its frame,
        // while captures would die with this temporary lambda. The references point to locals of
        // the test, so the coroutine has to finish before the test returns.
        [](QQuickItem *ctx, int &l, bool &d) -> QCoro::Task<> {
            co_await showTvMiniChoices(ctx, [&l] { ++l; });
            d = true;
        }(find("tvHomeScreen"), left, done);
        QVERIFY(test::waitFor([&] { return focused() == "tvOption.full"; }));
        if (choice.isEmpty()) {
            key(Qt::Key_Escape);
        } else {
            QVERIFY(m_tv->focusOn("tvOption." + choice));
            key(Qt::Key_Return);
        }
        // For "full" the dialog call finishes only after the pushed page is popped, so waiting for
        // `done` alone would time out; a built page counts as the answer too.
        QVERIFY(test::waitFor([&] { return done || pages > 0; }));
        QCOMPARE(left, choice == "exit" ? 1 : 0);
        QCOMPARE(pages, choice == "full" ? 1 : 0);
        // Dismissed keeps the video in the window, exit disposes it and runs the leave callback
        // once, and full hands it on undisposed to one page.
        QCOMPARE(mini()->holdsVideo(), choice.isEmpty());
        QCOMPARE(video->disposed(), choice == "exit");
        // Matters for the dismissed row, where the video is still held; after the other answers
        // the window is already empty.
        mini()->close();
        if (choice == "full") {
            nav()->popWith();
            QVERIFY(test::waitFor([&] { return done; }));
            // The builder dropped its pointer without disposing, so the test ends the video
            // itself.
            video->dispose();
        }
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1; }));
    }

    void cleanupTestCase() {
        mini()->close();
        // The driver goes before the app whose window it looks up, and the lock instance is
        // cleared last, when no app is left to ask for it.
        m_tv.reset();
        m_app.reset();
        AdultLock::setInstance(nullptr);
    }
};

QTEST_MAIN(TestTvMiniPlayerGui)
#include "tst_tv_mini_player_gui.moc"
