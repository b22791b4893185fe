// The network player's rules over fake engines on the manual clock: where the first file
// starts, when resume points are written, the pause check, the sleep timer, the PIN asked
// again, Try again, full screen at the end, the keys and the controls, the up-next card and
// the moves through the queue, and the queue panel's rows.
#include "../../player/player_test_util.h"
#include "features/adult_lock.h"
#include "features/download_service.h"
#include "features/media/tv_media_resume.h"
#include "platform/host_link.h"
#include "platform/screen_wake_lock.h"
#include "platform/window_fullscreen.h"
#include "player/fake_engine.h"
#include "player/net_player_key_map.h"
#include "player/open_playbacks.h"
#include "player/sleep_timer.h"
#include "support/test_support.h"
#include "ui/netplayer/network_player_model.h"
#include "ui/player/player_seeking.h"
#include "ui/widgets/feedback.h"

#include <QCoro/QCoroFuture>
#include <QPromise>
#include <QQuickItem>
#include <QtTest>

using namespace vexo;
using test::pump;

namespace {

int pauses(FakeEngine *e, const QString &value) {
    int n = 0;
    for (const auto &[name, v] : e->propertySets)
        if (name == "pause" && v == value)
            ++n;
    return n;
}

// A queue of files "f0".."fN-1" at `index`; an address of "none" resolves to none (a file gone).
FileQueue fileQueue(const QStringList &addresses, int index, std::shared_ptr<QStringList> opened = {}) {
    auto list = std::make_shared<std::vector<QueuedFile>>();
    for (int i = 0; i < addresses.size(); ++i) {
        QueuedFile f;
        f.id = QStringLiteral("f%1").arg(i);
        f.title = QStringLiteral("File %1.mkv").arg(i);
        f.resumeKey = TvMediaResume::keyFor("srv", "/f" + QString::number(i));
        const QString address = addresses[i];
        f.resolve = [address](std::function<bool()>) -> QCoro::Task<std::optional<QString>> {
            if (address == "fail")
                throw std::runtime_error("gone away");
            co_return address == "none" ? std::nullopt : std::optional<QString>(address);
        };
        if (opened)
            f.opened = [opened](const QString &url) { opened->append(url); };
        list->push_back(std::move(f));
    }
    return FileQueue(std::move(list), index);
}

struct Screen {
    ManualClockScope scope;
    FakeEngineScope fakes;
    test::DataDir data;
    TvMediaResume store;
    QQuickItem view;
    std::unique_ptr<NetworkPlayerModel> model;
    ManualClock &clock() { return scope.clock; }
    FakeEngine *engine() { return fakes.last(); }

    explicit Screen(NetworkPlayerScreen in) {
        view.setSize({1280, 720});
        store.bind(data.file("tv_media_resume.json"));
        NetworkPlayerModel::resumeStore = [this] { return &store; };
        model = std::make_unique<NetworkPlayerModel>();
        model->setInput(std::move(in));
        model->setView(&view);
        model->start();
        pump(clock(), 50);
        // The store's file is read on a worker thread.
        QVERIFY(test::waitFor([&] { return store.loaded() && engine(); }));
        pump(clock(), 20);
    }
    ~Screen() {
        model.reset();
        pump(clock(), 100);
        NetworkPlayerModel::resumeStore = [] { return TvMediaResume::homeMediaResume(); };
    }
    void showPlaying(qint64 atMs = 0, qint64 durationMs = 600000) {
        engine()->setDuration(durationMs);
        engine()->showFirstFrame();
        engine()->setPlayback(true, false, atMs);
        pump(clock(), 50);
    }
};

NetworkPlayerScreen single(const QString &url = "http://127.0.0.1:1/a.mkv", std::optional<QString> key = {},
                           qint64 startMs = 0) {
    NetworkPlayerScreen in;
    in.url = url;
    in.title = "a.mkv";
    in.resumeKey = std::move(key);
    in.startMs = startMs;
    return in;
}

NetworkPlayerScreen queued(const QStringList &addresses, int index, std::shared_ptr<QStringList> opened = {}) {
    NetworkPlayerScreen in;
    in.queue = fileQueue(addresses, index, std::move(opened));
    in.url = addresses[index];
    in.title = in.queue->current()->title;
    return in;
}

// Another open player that held the download queue for itself and hands the hold over.
struct HoldingPlayer : OpenPlayback {
    int closes = 0;
    QObject *playbackRoute() const override { return nullptr; }
    bool closeNow(bool handOver) override {
        ++closes;
        OpenPlaybacks::remove(this);
        return handOver;
    }
};

// A queue entry whose resolve waits until the test lets it go, keeping the gone test it was given.
struct SlowEntry {
    std::shared_ptr<QPromise<void>> gate = std::make_shared<QPromise<void>>();
    std::shared_ptr<std::function<bool()>> gone = std::make_shared<std::function<bool()>>();
    QueuedFile file(const QString &address) const {
        QueuedFile f;
        f.id = QStringLiteral("slow");
        f.title = QStringLiteral("Slow.mkv");
        auto gate = this->gate;
        auto seen = this->gone;
        gate->start();
        f.resolve = [gate, seen, address](std::function<bool()> gone) -> QCoro::Task<std::optional<QString>> {
            *seen = std::move(gone);
            co_await gate->future();
            co_return address;
        };
        return f;
    }
};

}  // namespace

class TestNetworkPlayer : public QObject {
    Q_OBJECT
    abi::Messenger m_messenger;
    QList<bool> m_fullscreenAsks;

private Q_SLOTS:
    void initTestCase() {
        Feedback::instance()->attachToastHost();
        HostLink::attachMessenger(&m_messenger);
        abi::MethodChannel(&m_messenger, "vexotv/video_output", abi::Side::Host)
            .setMethodCallHandler([this](const abi::MethodCall &call, abi::Reply reply) {
                if (call.method == "setFullscreen")
                    m_fullscreenAsks << call.arguments.toMap().value("on").toBool();
                reply(abi::MethodResult::success());
            });
    }

    void opensAtTheStart_data() {
        QTest::addColumn<qint64>("startMs");
        QTest::addColumn<std::optional<qint64>>("opened");
        QTest::newRow("zero: from the beginning") << qint64(0) << std::optional<qint64>();
        QTest::newRow("30 s") << qint64(30000) << std::optional<qint64>(30000);
    }
    void opensAtTheStart() {
        QFETCH(qint64, startMs);
        QFETCH(std::optional<qint64>, opened);
        Screen s(single("http://127.0.0.1:1/a.mkv", std::nullopt, startMs));
        QVERIFY(s.engine());
        QCOMPARE(s.engine()->opened.size(), 1);
        QCOMPARE(s.engine()->opened[0].url, QString("http://127.0.0.1:1/a.mkv"));
        QCOMPARE(s.engine()->opened[0].startMs, opened);
        QVERIFY(!OpenPlaybacks::isEmpty());
        QVERIFY(ScreenWakeLock::instance()->on());
    }

    void otherPlayersCloseAndAHeldDownloadQueueRunsAgain() {
        HoldingPlayer iptv;
        OpenPlaybacks::add(&iptv);
        QVERIFY(test::await(DownloadService::instance()->pauseForPlayback()));
        QVERIFY(DownloadService::instance()->holdingForPlayback());
        Screen s(single());
        QCOMPARE(iptv.closes, 1);
        QVERIFY(test::waitFor([] { return !DownloadService::instance()->holdingForPlayback(); }));
        // This screen never holds downloads: asked to close, it hands nothing over.
        QVERIFY(!s.model->closeNow(true));
    }

    void savesTheResumePointOnlyWithAKey_data() {
        QTest::addColumn<bool>("withKey");
        QTest::newRow("resume key") << true;
        QTest::newRow("no key") << false;
    }
    void savesTheResumePointOnlyWithAKey() {
        QFETCH(bool, withKey);
        const QString key = TvMediaResume::keyFor("srv", "/a.mkv");
        auto s = std::make_unique<Screen>(single("http://127.0.0.1:1/a.mkv", withKey ? std::optional<QString>(key) : std::nullopt));
        s->showPlaying(20000);
        pump(s->clock(), 4800);
        QCOMPARE(s->store.count(), 0);  // not before 5 s
        pump(s->clock(), 300);
        QCOMPARE(s->store.count(), withKey ? 1 : 0);
        if (withKey)
            QCOMPARE(s->store.resumeAt(key), std::optional<qint64>(20000));
        s->engine()->setPlayback(true, false, 40000);
        pump(s->clock(), 20);
        s->model.reset();  // closed: saved once more
        QCOMPARE(s->store.count(), withKey ? 1 : 0);
        if (withKey)
            QCOMPARE(s->store.resumeAt(key), std::optional<qint64>(40000));
    }

    void aLastingPauseBringsTheControlsUp_data() {
        QTest::addColumn<qint64>("pauseMs");
        QTest::addColumn<bool>("firstFrame");
        QTest::addColumn<bool>("shown");
        QTest::newRow("299 ms") << qint64(299) << true << false;
        QTest::newRow("301 ms") << qint64(301) << true << true;
        QTest::newRow("301 ms before the first frame") << qint64(301) << false << false;
    }
    void aLastingPauseBringsTheControlsUp() {
        QFETCH(qint64, pauseMs);
        QFETCH(bool, firstFrame);
        QFETCH(bool, shown);
        Screen s(single());
        if (firstFrame)
            s.engine()->showFirstFrame();
        s.engine()->setDuration(600000);
        s.engine()->setPlayback(true, false, 1000);
        pump(s.clock(), 5000);
        QVERIFY(!s.model->controlsVisible());  // hidden after 4 s of playing
        s.engine()->setPlayback(false, false, 1000);
        pump(s.clock(), pauseMs, 1);
        if (pauseMs < 300)
            s.engine()->setPlayback(true, false, 1000);
        pump(s.clock(), 5);
        QCOMPARE(s.model->controlsVisible(), shown);
        if (shown) {
            pump(s.clock(), 6000);  // no hide timer: they stay
            QVERIFY(s.model->controlsVisible());
        }
    }

    void theSleepTimerPausesAndLetsTheScreenSleep() {
        Screen s(single());
        s.showPlaying(5000);
        pump(s.clock(), 5000);
        QVERIFY(!s.model->controlsVisible());
        const int before = pauses(s.engine(), "yes");
        SleepTimer::instance()->start(60000);
        SleepTimer::instance()->fire();
        pump(s.clock(), 20);
        QCOMPARE(pauses(s.engine(), "yes"), before + 1);
        s.engine()->setPlayback(false, false, 5000);
        pump(s.clock(), 20);
        QVERIFY(s.model->controlsVisible());
        QVERIFY(s.model->slept());
        QVERIFY(!ScreenWakeLock::instance()->on());
        QCOMPARE(Feedback::instance()->toastText(), QString("Sleep timer stopped playback."));
        pump(s.clock(), 6000);
        QVERIFY(s.model->controlsVisible());
        s.model->togglePlay();
        s.engine()->setPlayback(true, false, 5000);
        pump(s.clock(), 20);
        QVERIFY(!s.model->slept());
        QVERIFY(ScreenWakeLock::instance()->on());
    }

    void thePinIsAskedAgain_data() {
        QTest::addColumn<bool>("wasPlaying");
        QTest::addColumn<int>("answer");  // 1 right, 0 wrong or cancelled
        QTest::newRow("playing, right PIN") << true << 1;
        QTest::newRow("paused, right PIN") << false << 1;
        QTest::newRow("playing, wrong or cancelled") << true << 0;
    }
    void thePinIsAskedAgain() {
        QFETCH(bool, wasPlaying);
        QFETCH(int, answer);
        auto asked = std::make_shared<int>(0);
        auto release = std::make_shared<bool>(false);
        const auto previous = NetworkPlayerScreen::askPin;
        NetworkPlayerScreen::askPin = [asked, release, answer](QQuickItem *, QString prompt) -> QCoro::Task<bool> {
            ++*asked;
            if (prompt != QString("Enter the PIN for adult content."))
                co_return false;
            while (!*release)
                co_await Clock::delay(10);
            co_return answer == 1;
        };
        auto guard = qScopeGuard([previous] { NetworkPlayerScreen::askPin = previous; });
        NetworkPlayerScreen in = single();
        in.asksPin = [](const QueuedFile *) { return true; };
        Screen s(std::move(in));
        s.showPlaying(5000);
        if (!wasPlaying) {
            s.model->togglePlay();
            s.engine()->setPlayback(false, false, 5000);
            pump(s.clock(), 20);
        }
        const int before = pauses(s.engine(), "yes");
        Q_EMIT AdultLock::instance()->changed();
        pump(s.clock(), 50);
        QVERIFY(s.model->pinCover());
        QCOMPARE(*asked, 1);
        QCOMPARE(pauses(s.engine(), "yes"), before + (wasPlaying ? 1 : 0));
        s.engine()->setPlayback(false, false, 5000);
        const int plays = pauses(s.engine(), "no");
        *release = true;
        pump(s.clock(), 50);
        if (answer == 1) {
            QVERIFY(!s.model->pinCover());
            QVERIFY(!s.model->closing());
            QCOMPARE(pauses(s.engine(), "no"), plays + (wasPlaying ? 1 : 0));
        } else {
            QVERIFY(s.model->closing());
            QVERIFY(s.model->stopped());
        }
    }

    void tryAgainReopensAtTheLastPosition() {
        Screen s(single());
        s.showPlaying(42000);
        FakeEngine *first = s.engine();
        // The connection broke off well before the end.
        first->fail("http://user:secret@127.0.0.1:1/a.mkv: no such file");
        first->setPlayback(false, false, 42000);
        pump(s.clock(), 20);
        QVERIFY(!s.model->failed());  // an error line alone is no failure
        first->finish();
        pump(s.clock(), 50);
        QVERIFY(s.model->failed());
        QCOMPARE(s.model->errorTitle(), QString("Couldn't open the stream"));
        QCOMPARE(s.model->errorMessage(), QString("a.mkv"));  // the file, never the engine's text
        const QVariantList actions = s.model->errorActions();
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions[0].toMap()["id"].toString(), QString("retry"));
        QVERIFY(actions[0].toMap()["primary"].toBool());
        QCOMPARE(actions[1].toMap()["id"].toString(), QString("back"));
        s.model->errorAction("retry");
        pump(s.clock(), 100);
        QVERIFY(s.engine() != first);
        QCOMPARE(s.engine()->opened.last().startMs, std::optional<qint64>(42000));
        QVERIFY(!s.model->failed());
    }

    // A file that never starts still gets its card: the playing flag starts off.
    void aFileThatNeverStartsShowsTheErrorCard() {
        Screen s(single());
        s.engine()->fail("ao/alsa: Playback open error");  // a log line while it opens
        pump(s.clock(), 50);
        QVERIFY(!s.model->failed());
        s.engine()->fail("Failed to open media: unrecognized file format");
        pump(s.clock(), 50);
        QVERIFY(s.model->failed());
        QVERIFY(!s.model->bufferingForced());
    }

    void fullScreenIsLeftOnlyByTheScreenThatEnteredIt_data() {
        QTest::addColumn<bool>("entered");
        QTest::newRow("entered by the screen") << true;
        QTest::newRow("already full screen") << false;
    }
    void fullScreenIsLeftOnlyByTheScreenThatEnteredIt() {
        QFETCH(bool, entered);
        WindowFullscreen::instance()->setValue(false);
        {
            Screen s(single());
            s.showPlaying();
            if (entered) {
                s.model->toggleFullscreen();
                QVERIFY(test::waitFor([&] { return !m_fullscreenAsks.isEmpty(); }));
            }
            WindowFullscreen::instance()->setValue(true);
            m_fullscreenAsks.clear();
        }
        test::settle(100);
        QCOMPARE(m_fullscreenAsks, entered ? QList<bool>{false} : QList<bool>{});
        WindowFullscreen::instance()->setValue(false);
        m_fullscreenAsks.clear();
    }

    void keys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<bool>("queueOpen");
        QTest::addColumn<bool>("endCard");
        QTest::addColumn<bool>("fullscreen");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<int>("action");
        using A = NetPlayerKeyAction;
        const int none = Qt::NoModifier;
        QTest::newRow("Escape, queue open") << int(Qt::Key_Escape) << none << false << true << false << false << true << int(A::closeQueue);
        QTest::newRow("C, queue open") << int(Qt::Key_C) << none << false << true << false << false << true << int(A::closeQueue);
        QTest::newRow("Space, queue open") << int(Qt::Key_Space) << none << false << true << false << false << false << int(A::none);
        QTest::newRow("Enter, end card") << int(Qt::Key_Return) << none << false << false << true << false << true << int(A::playNext);
        QTest::newRow("Escape, end card") << int(Qt::Key_Escape) << none << false << false << true << false << true << int(A::dismissNextUp);
        QTest::newRow("Right held") << int(Qt::Key_Right) << none << true << false << false << false << true << int(A::seekForward);
        QTest::newRow("J") << int(Qt::Key_J) << none << false << false << false << false << true << int(A::seekBack);
        QTest::newRow("Space held") << int(Qt::Key_Space) << none << true << false << false << false << false << int(A::none);
        QTest::newRow("K") << int(Qt::Key_K) << none << false << false << false << false << true << int(A::playPause);
        QTest::newRow("media next") << int(Qt::Key_MediaNext) << none << false << false << false << false << true << int(A::nextFile);
        QTest::newRow("Escape, full screen") << int(Qt::Key_Escape) << none << false << false << false << true << true << int(A::leaveFullscreen);
        QTest::newRow("Escape") << int(Qt::Key_Escape) << none << false << false << false << false << true << int(A::leave);
        QTest::newRow("Escape held") << int(Qt::Key_Escape) << none << true << false << false << false << true << int(A::none);
        QTest::newRow("Ctrl+F") << int(Qt::Key_F) << int(Qt::ControlModifier) << false << false << false << false << false << int(A::none);
        QTest::newRow("Q") << int(Qt::Key_Q) << none << false << false << false << false << false << int(A::none);
    }
    void keys() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, repeat);
        QFETCH(bool, queueOpen);
        QFETCH(bool, endCard);
        QFETCH(bool, fullscreen);
        QFETCH(bool, handled);
        QFETCH(int, action);
        const NetPlayerKeyAnswer a = netPlayerKeyAnswer({queueOpen, endCard, fullscreen},
                                                        {key, Qt::KeyboardModifiers(modifiers), repeat, false});
        QCOMPARE(a.handled, handled);
        QCOMPARE(int(a.action), action);
    }

    void heldRightChainsSkipsAndShiftTakesTheLongStep() {
        Screen s(single());
        s.showPlaying(100000);
        s.model->key(Qt::Key_Right, Qt::NoModifier, false);
        QCOMPARE(s.model->seeking()->feedbackText(), QString("+5 s"));
        pump(s.clock(), 200);
        s.model->key(Qt::Key_Right, Qt::NoModifier, true);
        pump(s.clock(), 200);
        s.model->key(Qt::Key_Right, Qt::NoModifier, true);
        QCOMPARE(s.model->seeking()->feedbackText(), QString("+15 s"));
        pump(s.clock(), 200);
        s.model->key(Qt::Key_Left, Qt::NoModifier, false);
        QCOMPARE(s.model->seeking()->feedbackText(), QString::fromUtf8("\u22125 s"));
        pump(s.clock(), 2000);
        s.model->key(Qt::Key_Right, Qt::ShiftModifier, false);
        QCOMPARE(s.model->seeking()->feedbackText(), QString("+30 s"));
    }

    void muteRemembersTheVolume() {
        Screen s(single());
        s.showPlaying();
        s.model->setVolume(40);
        s.model->toggleMute();
        QCOMPARE(s.model->volume(), 0.0);
        s.model->toggleMute();
        QCOMPARE(s.model->volume(), 40.0);
    }

    void unmutingAfterADragToZeroGivesFullVolume() {
        Screen s(single());
        s.showPlaying();
        s.model->setVolume(0);
        s.model->toggleMute();
        QCOMPARE(s.model->volume(), 100.0);
    }

    void clicks_data() {
        QTest::addColumn<bool>("controlsShown");
        QTest::addColumn<double>("y");
        QTest::addColumn<bool>("toggles");
        QTest::newRow("hidden, bottom zone: only shows") << false << 700.0 << false;
        QTest::newRow("hidden, middle: toggles") << false << 360.0 << true;
        QTest::newRow("shown, bottom zone: toggles") << true << 700.0 << true;
    }
    void clicks() {
        QFETCH(bool, controlsShown);
        QFETCH(double, y);
        QFETCH(bool, toggles);
        Screen s(single());
        s.showPlaying();
        pump(s.clock(), 5000);
        if (controlsShown)
            s.model->showControls();
        const int before = pauses(s.engine(), "yes");
        s.model->tapDown(true);
        s.model->click(y, 720, true);
        pump(s.clock(), 20);
        QCOMPARE(pauses(s.engine(), "yes"), before + (toggles ? 1 : 0));
        QVERIFY(s.model->controlsVisible());
    }

    void controlsLayoutFollowsTheQueueAndTheWidth_data() {
        QTest::addColumn<int>("files");
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("playlist");
        QTest::addColumn<bool>("aspect");
        QTest::newRow("one file, wide") << 1 << 1280.0 << false << true;
        QTest::newRow("two files, narrow") << 2 << 640.0 << true << false;
    }
    void controlsLayoutFollowsTheQueueAndTheWidth() {
        QFETCH(int, files);
        QFETCH(double, width);
        QFETCH(bool, playlist);
        QFETCH(bool, aspect);
        QStringList addresses;
        for (int i = 0; i < files; ++i)
            addresses << QStringLiteral("http://127.0.0.1:1/f%1.mkv").arg(i);
        Screen s(queued(addresses, 0));
        s.view.setWidth(width);
        s.showPlaying();
        const QVariantMap c = s.model->controls();
        auto names = [&](const char *group) {
            QStringList out;
            for (const QVariant &v : c[group].toList())
                out << v.toMap()["name"].toString();
            return out;
        };
        QCOMPARE(names("main").contains("playerQueue"), playlist);
        QCOMPARE(names("extras").contains("playerAspect"), aspect);
        QCOMPARE(names("centre").contains("netNextVideo"), playlist);
        QVERIFY(names("centre").contains("netBack10"));
        s.model->key(Qt::Key_C, Qt::NoModifier, false);
        QCOMPARE(s.model->queueOpen(), playlist);
    }

    // ---- up next and the queue

    void theEarlyCardComesTenSecondsBeforeTheEnd() {
        auto opened = std::make_shared<QStringList>();
        Screen s(queued({"http://h/0.mkv", "http://h/1.mkv"}, 0, opened));
        s.showPlaying(580000, 600000);
        QVERIFY(!s.model->nextUpShown());
        s.engine()->setPlayback(true, false, 590000);
        pump(s.clock(), 20);
        QVERIFY(s.model->nextUpShown());
        QVERIFY(s.model->nextUpEarly());
        QCOMPARE(s.model->nextUpTitle(), QString("File 1.mkv"));
        QCOMPARE(s.model->nextUpLeft(), 10);
        // Paused: the countdown waits.
        s.engine()->setPlayback(false, false, 590000);
        pump(s.clock(), 3000);
        QCOMPARE(s.model->nextUpLeft(), 10);
        s.engine()->setPlayback(true, false, 590000);
        pump(s.clock(), 3050);
        QCOMPARE(s.model->nextUpLeft(), 7);
        // Back more than 5 s before the trigger: the card goes.
        s.engine()->setPlayback(true, false, 580000);
        pump(s.clock(), 20);
        QVERIFY(!s.model->nextUpShown());
        s.engine()->setPlayback(true, false, 591000);
        pump(s.clock(), 20);
        QVERIFY(s.model->nextUpShown());
        pump(s.clock(), 10500);
        QVERIFY(test::waitFor([&] { return s.model->url() == "http://h/1.mkv"; }, 2000));
        QCOMPARE(s.model->title(), QString("File 1.mkv"));
        QCOMPARE(*opened, QStringList{"http://h/1.mkv"});
        QCOMPARE(s.engine()->opened.last().url, QString("http://h/1.mkv"));
    }

    void aShortFileGetsOnlyAnEndCard() {
        Screen s(queued({"http://h/0.mkv", "http://h/1.mkv"}, 0));
        s.showPlaying(15000, 20000);
        s.engine()->setPlayback(true, false, 19900);
        pump(s.clock(), 20);
        QVERIFY(!s.model->nextUpShown());
        s.engine()->finish();
        pump(s.clock(), 20);
        QVERIFY(s.model->nextUpShown());
        QVERIFY(!s.model->nextUpEarly());
        QVERIFY(s.model->key(Qt::Key_Escape, Qt::NoModifier, false));
        QVERIFY(!s.model->nextUpShown());
        QVERIFY(!s.model->closing());
    }

    void theLastFileEndsWithTheControls() {
        Screen s(queued({"http://h/0.mkv", "http://h/1.mkv"}, 1));
        s.showPlaying(599000, 600000);
        pump(s.clock(), 5000);
        s.engine()->finish();
        s.engine()->setPlayback(false, false, 600000);
        pump(s.clock(), 20);
        QVERIFY(!s.model->nextUpShown());
        QVERIFY(s.model->controlsVisible());
    }

    void goneFilesAreSkipped_data() {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("plays");  // empty: the toast and the current file stays
        QTest::newRow("one gone") << QStringList{"http://h/0", "none", "http://h/2"} << "http://h/2";
        QTest::newRow("all gone") << QStringList{"http://h/0", "none", "none"} << "";
        QTest::newRow("resolve fails") << QStringList{"http://h/0", "fail", "http://h/2"} << "";
    }
    void goneFilesAreSkipped() {
        QFETCH(QStringList, addresses);
        QFETCH(QString, plays);
        Screen s(queued(addresses, 0));
        s.showPlaying(1000, 600000);
        s.model->skipNext();
        pump(s.clock(), 100);
        QVERIFY(!s.model->preparing());
        if (plays.isEmpty()) {
            QCOMPARE(s.model->url(), QString("http://h/0"));
            QCOMPARE(Feedback::instance()->toastText(), QString("Couldn't open the next file."));
            QVERIFY(s.model->controlsVisible());
        } else {
            QCOMPARE(s.model->url(), plays);
            QCOMPARE(s.model->queue()->index(), 2);
        }
    }

    void previous_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<int>("after");  // the index playing afterwards
        QTest::addColumn<bool>("restarted");
        QTest::newRow("after 5 s: restart") << 1 << qint64(6000) << 1 << true;
        QTest::newRow("within 5 s: previous file") << 1 << qint64(3000) << 0 << false;
        QTest::newRow("first file: restart") << 0 << qint64(3000) << 0 << true;
    }
    void previous() {
        QFETCH(int, index);
        QFETCH(qint64, position);
        QFETCH(int, after);
        QFETCH(bool, restarted);
        Screen s(queued({"http://h/0", "http://h/1"}, index));
        s.showPlaying(position, 600000);
        const int opens = int(s.fakes.engines().size());
        s.model->skipPrevious();
        pump(s.clock(), 100);
        QCOMPARE(s.model->queue()->index(), after);
        if (restarted)
            QCOMPARE(int(s.fakes.engines().size()), opens);
        else
            QCOMPARE(s.model->url(), QString("http://h/%1").arg(after));
    }

    void theNextFileStartsAtItsResumePoint() {
        Screen s(queued({"http://h/0", "http://h/1"}, 0));
        s.store.save(TvMediaResume::keyFor("srv", "/f1"), 120000, 600000);
        s.showPlaying(30000, 600000);
        s.model->playFromList(1);
        pump(s.clock(), 100);
        QCOMPARE(s.engine()->opened.last().url, QString("http://h/1"));
        QCOMPARE(s.engine()->opened.last().startMs, std::optional<qint64>(120000));
        // The file left was saved before the move.
        QCOMPARE(s.store.resumeAt(TvMediaResume::keyFor("srv", "/f0")), std::optional<qint64>(30000));
    }

    void theCreditsChapterBringsTheCardForward_data() {
        QTest::addColumn<QString>("chapter");  // the title of a chapter at 9:00 of a 10:00 file
        QTest::addColumn<bool>("shownAt545");
        QTest::newRow("credits") << "End Credits" << true;
        QTest::newRow("no credits") << "Epilogue" << false;
        QTest::newRow("no chapters") << "" << false;
    }
    void theCreditsChapterBringsTheCardForward() {
        QFETCH(QString, chapter);
        QFETCH(bool, shownAt545);
        auto before = NetworkPlayerScreen::readChapters;
        int reads = 0;
        NetworkPlayerScreen::readChapters = [&](QPointer<EnginePlayer>) -> QCoro::Task<QList<MediaChapter>> {
            ++reads;
            QList<MediaChapter> list;
            if (!chapter.isEmpty())
                list = {{"Film", 0}, {chapter, 540'000'000}};
            co_return list;
        };
        {
            Screen s(queued({"http://h/0.mkv", "http://h/1.mkv"}, 0));
            s.showPlaying(530000, 600000);
            pump(s.clock(), 20);
            s.engine()->setPlayback(true, false, 545000);
            pump(s.clock(), 20);
            QCOMPARE(s.model->nextUpShown(), shownAt545);
            // Read once for the file, not on every position.
            s.engine()->setPlayback(true, false, 546000);
            pump(s.clock(), 20);
            QCOMPARE(reads, 1);
            // Without a credits chapter the card still comes 10 s before the end.
            s.engine()->setPlayback(true, false, 591000);
            pump(s.clock(), 20);
            QVERIFY(s.model->nextUpShown());
        }
        NetworkPlayerScreen::readChapters = before;
    }

    void bufferingAndADragHoldTheCountdown() {
        Screen s(queued({"http://h/0.mkv", "http://h/1.mkv"}, 0));
        s.showPlaying(591000, 600000);
        pump(s.clock(), 20);
        QVERIFY(s.model->nextUpShown());
        QCOMPARE(s.model->nextUpLeft(), 10);
        s.engine()->setPlayback(true, true, 591000);
        pump(s.clock(), 3050);
        QCOMPARE(s.model->nextUpLeft(), 10);
        s.engine()->setPlayback(true, false, 591000);
        pump(s.clock(), 1050);
        QCOMPARE(s.model->nextUpLeft(), 9);
        // A drag inside the credits: the card stays and waits.
        s.model->seeking()->scrubStart(592000);
        s.model->seeking()->scrubTo(593000);
        pump(s.clock(), 3050);
        QVERIFY(s.model->nextUpShown());
        QCOMPARE(s.model->nextUpLeft(), 9);
    }

    void afterCancelTheCardWaitsForASeekBack() {
        Screen s(queued({"http://h/0.mkv", "http://h/1.mkv"}, 0));
        s.showPlaying(591000, 600000);
        pump(s.clock(), 20);
        QVERIFY(s.model->nextUpShown());
        QVERIFY(s.model->nextUpEarly());
        // The card's Cancel.
        s.model->dismissNextUp();
        QVERIFY(!s.model->nextUpShown());
        s.engine()->setPlayback(true, false, 593000);
        pump(s.clock(), 20);
        QVERIFY(!s.model->nextUpShown());
        // Back before the trigger by more than 5 s, then past it again: offered once more.
        s.engine()->setPlayback(true, false, 580000);
        pump(s.clock(), 20);
        s.engine()->setPlayback(true, false, 591000);
        pump(s.clock(), 20);
        QVERIFY(s.model->nextUpShown());
    }

    void theSleepTimerAtTheEndOfTheTitleFiresInsteadOfTheNextFile() {
        Screen s(queued({"http://h/0.mkv", "http://h/1.mkv"}, 0));
        SleepTimer::instance()->startEndOfTitle();
        QSignalSpy fired(SleepTimer::instance(), &SleepTimer::fired);
        s.showPlaying(591000, 600000);
        pump(s.clock(), 20);
        QVERIFY(!s.model->nextUpShown());
        s.engine()->setPlayback(true, false, 600000);
        s.engine()->finish();
        pump(s.clock(), 50);
        QVERIFY(!s.model->nextUpShown());
        QCOMPARE(s.model->url(), QString("http://h/0.mkv"));
        QCOMPARE(fired.count(), 1);
        SleepTimer::instance()->cancel();
    }

    void anOvertakenWalkStopsWithoutAToast_data() {
        QTest::addColumn<bool>("dispose");  // else a newer open from the list
        QTest::newRow("a newer open") << false;
        QTest::newRow("dispose") << true;
    }
    void anOvertakenWalkStopsWithoutAToast() {
        QFETCH(bool, dispose);
        SlowEntry slow;
        FileQueue plain = fileQueue({"http://h/0", "x", "http://h/2"}, 0);
        auto list = std::make_shared<std::vector<QueuedFile>>(*plain.items());
        (*list)[1] = slow.file("http://h/slow");
        NetworkPlayerScreen in;
        in.queue = FileQueue(list, 0);
        in.url = "http://h/0";
        in.title = in.queue->current()->title;
        Feedback::instance()->toast(QStringLiteral("before"));
        auto s = std::make_unique<Screen>(std::move(in));
        s->showPlaying(1000, 600000);
        s->model->skipNext();
        pump(s->clock(), 50);
        QVERIFY(s->model->preparing());
        QVERIFY(*slow.gone);
        QVERIFY(!(*slow.gone)());
        if (dispose) {
            s.reset();
        } else {
            s->model->playFromList(2);
            pump(s->clock(), 50);
            QCOMPARE(s->model->url(), QString("http://h/2"));
        }
        QVERIFY((*slow.gone)());
        slow.gate->finish();
        QCoreApplication::processEvents();
        if (s) {
            pump(s->clock(), 50);
            QCOMPARE(s->model->url(), QString("http://h/2"));
            QVERIFY(!s->model->preparing());
        }
        QVERIFY(Feedback::instance()->toastText() != QString("Couldn't open the next file."));
    }

    void theQueuePanelMarksThePlayingAndTheWatched() {
        QStringList addresses;
        for (int i = 0; i < 12; ++i)
            addresses << QStringLiteral("http://h/%1").arg(i);
        Screen s(queued(addresses, 9));
        s.store.save(TvMediaResume::keyFor("srv", "/f3"), 599000, 600000);
        s.showPlaying();
        s.model->openQueue();
        QVERIFY(s.model->queueOpen());
        NetworkQueueModel *rows = s.model->queueModel();
        QCOMPARE(rows->heading(), QString("Playlist (12)"));
        QCOMPARE(rows->initialOffset(), 7.0 * 64);  // the 8th entry at the top
        QVERIFY(rows->data(rows->index(9), NetworkQueueModel::PlayingRole).toBool());
        QVERIFY(!rows->data(rows->index(8), NetworkQueueModel::PlayingRole).toBool());
        QVERIFY(rows->data(rows->index(3), NetworkQueueModel::WatchedRole).toBool());
        QVERIFY(!rows->data(rows->index(4), NetworkQueueModel::WatchedRole).toBool());
        // The playing entry only closes the panel.
        const int engines = int(s.fakes.engines().size());
        s.model->playFromList(9);
        QVERIFY(!s.model->queueOpen());
        pump(s.clock(), 50);
        QCOMPARE(int(s.fakes.engines().size()), engines);
        // Back while open closes the panel, not the screen.
        s.model->openQueue();
        QVERIFY(s.model->key(Qt::Key_Escape, Qt::NoModifier, false));
        QVERIFY(!s.model->queueOpen());
        QVERIFY(!s.model->closing());
    }
};

QTEST_MAIN(TestNetworkPlayer)
#include "tst_network_player.moc"
