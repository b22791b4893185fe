// The player screen away from sight: after more than 300 s hidden the adult lock closes again and
// a guarded channel on screen is covered and stopped until the PIN is given; a refusal closes the
// player. A picture-in-picture window closing while the app is hidden stops the stream until the
// app is shown again. The lock, the lifecycle and the clock are real; the screen is scripted.
#include "core/clock.h"
#include "features/adult_lock.h"
#include "platform/lifecycle.h"
#include "player/player_pip.h"
#include "support/adult_lock_fakes.h"
#include "support/test_support.h"
#include "ui/player/player_background.h"

#include <QtTest>

using namespace vexo;

namespace {

struct Screen {
    bool live = true;
    bool guarded = true;
    bool playing = true;
    bool stopped = false;
    bool leaving = false;
    bool answer = false;
    QStringList log;

    PlayerBackground::Hooks hooks() {
        PlayerBackground::Hooks h;
        h.live = [this] { return live; };
        h.asksPin = [this] { return guarded; };
        h.playing = [this] { return playing; };
        h.stopped = [this] { return stopped; };
        h.leaving = [this] { return leaving; };
        h.stopPlayer = [this] {
            log << "stop";
            playing = false;
            stopped = true;
        };
        h.pause = [this] {
            log << "pause";
            playing = false;
        };
        h.play = [this] {
            log << "play";
            playing = true;
        };
        h.restartLive = [this] {
            log << "restart";
            playing = true;
            stopped = false;
        };
        h.askPin = [this]() -> QCoro::Task<bool> {
            log << "ask";
            co_return answer;
        };
        h.leave = [this] {
            log << "leave";
            leaving = true;
        };
        h.releaseSession = [this] { log << "release"; };
        return h;
    }
};

// A lock whose PIN is set and entered, watching its own lifecycle.
struct Fixture {
    ManualClockScope clock;
    test::MemoryPinStore store;
    test::MemoryLockSettings settings{true, false, false};
    AppLifecycle lifecycle;
    AdultLock lock{&store, &settings};
    PlayerPip pip;
    Screen screen;
    std::unique_ptr<PlayerBackground> bg;

    Fixture() {
        AdultLock::hasher = [](QString pin, QString salt, int) -> QCoro::Task<QString> { co_return pin + salt; };
        QVERIFY(test::await(lock.load()));
        QVERIFY(test::await(lock.setPin("1234")));
        QCOMPARE(*test::await(lock.check("1234", true)), PinCheck::ok);
        QVERIFY(lock.unlocked());
        lock.watchApp(false, &lifecycle);
        bg = std::make_unique<PlayerBackground>(screen.hooks(), &lock, &lifecycle, &pip);
    }
    ~Fixture() { AdultLock::hasher = &AdultLock::defaultHasher; }
    void away(qint64 ms) {
        lifecycle.setWindowVisibility(QWindow::Minimized);
        clock.clock.advance(ms);
        lifecycle.setWindowVisibility(QWindow::Windowed);
        test::settle(20);
    }
};

}  // namespace

class TestPlayerBackground : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pinAskedAgainAfterTimeAway_data() {
        QTest::addColumn<qint64>("awayMs");
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("guarded");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("300 s: still open") << 300'000LL << true << true << true << QStringList{};
        QTest::newRow("live, right PIN: the same channel again")
            << 301'000LL << true << true << true << QStringList{"stop", "ask", "restart"};
        QTest::newRow("live, refused: the player closes")
            << 301'000LL << true << true << false << QStringList{"stop", "ask", "leave"};
        QTest::newRow("title, right PIN: plays on")
            << 301'000LL << false << true << true << QStringList{"pause", "ask", "play"};
        QTest::newRow("not guarded: nothing")
            << 301'000LL << true << false << true << QStringList{};
    }
    void pinAskedAgainAfterTimeAway() {
        QFETCH(qint64, awayMs);
        QFETCH(bool, live);
        QFETCH(bool, guarded);
        QFETCH(bool, answer);
        QFETCH(QStringList, log);
        Fixture f;
        f.screen.live = live;
        f.screen.guarded = guarded;
        f.screen.answer = answer;
        bool coveredWhileAsking = false;
        auto ask = f.bg.get();
        connect(ask, &PlayerBackground::changed, this, [&] { coveredWhileAsking |= ask->askingPin(); });
        f.away(awayMs);
        QCOMPARE(f.screen.log, log);
        QCOMPARE(coveredWhileAsking, !log.isEmpty());
        QCOMPARE(f.bg->askingPin(), !answer && !log.isEmpty());
        QCOMPARE(f.lock.unlocked(), awayMs <= 300'000);
    }

    void askingTwiceAsksOnce() {
        Fixture f;
        // A dialog that stays open: the second ask finds the first under way.
        PlayerBackground::Hooks h = f.screen.hooks();
        int asked = 0;
        h.askPin = [&asked]() -> QCoro::Task<bool> {
            ++asked;
            co_await Clock::delay(60'000);
            co_return true;
        };
        PlayerBackground bg(h, nullptr, nullptr, nullptr);
        bg.askPinAgain();
        bg.askPinAgain();
        bg.onAdultLock();
        QCOMPARE(asked, 1);
        QVERIFY(bg.askingPin());
        f.clock.clock.advance(60'000);
        test::settle(20);
        QVERIFY(!bg.askingPin());
        QCOMPARE(f.screen.log, (QStringList{"stop", "restart"}));
    }

    void pipClosedWhileHiddenStopsUntilShown() {
        Fixture f;
        f.screen.guarded = false;
        f.pip.setActive(true);
        f.lifecycle.setWindowVisibility(QWindow::Minimized);
        // Closed and opened again within 600 ms: nothing.
        f.pip.setActive(false);
        f.clock.clock.advance(500);
        f.pip.setActive(true);
        f.clock.clock.advance(1000);
        QVERIFY(f.screen.log.isEmpty());
        f.pip.setActive(false);
        f.clock.clock.advance(600);
        QVERIFY(f.bg->inBackground());
        QCOMPARE(f.screen.log, (QStringList{"stop", "release"}));
        f.lifecycle.setWindowVisibility(QWindow::Windowed);
        test::settle(20);
        QVERIFY(!f.bg->inBackground());
        QCOMPARE(f.screen.log, (QStringList{"stop", "release", "restart"}));
    }

    void pipClosedWhileShownChangesNothing() {
        Fixture f;
        f.screen.live = false;
        f.pip.setActive(true);
        f.pip.setActive(false);
        f.clock.clock.advance(1000);
        QVERIFY(!f.bg->inBackground());
        QVERIFY(f.screen.log.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPlayerBackground)
#include "tst_player_background.moc"
