// Preview pacing on the manual clock with a scripted hidden engine: the first grab of a drag,
// the spacing, yielding to the visible player's seek, the linger after a drag, another address.
#include "player/fake_engine.h"
#include "player/player_slot.h"
#include "player/seek_thumbnailer.h"
#include "player_test_util.h"

#include <QtTest>

using namespace vexo;
using test::pump;
using test::spin;

namespace {

struct Log {
    int opened = 0;
    int disposed = 0;
    QList<QPair<qint64, qint64>> grabs;  // (when, position)
};

class ScriptedEngine : public ThumbnailEngine {
public:
    ScriptedEngine(std::shared_ptr<Log> log, qint64 grabMs) : m_log(std::move(log)), m_grabMs(grabMs) {}
    QCoro::Task<bool> open(QString) override {
        ++m_log->opened;
        co_await Clock::delay(50);
        co_return true;
    }
    QCoro::Task<QByteArray> grab(qint64 positionMs) override {
        auto log = m_log;
        log->grabs.append({Clock::monotonicMs(), positionMs});
        co_await Clock::delay(m_grabMs);
        co_return QByteArray("jpeg@") + QByteArray::number(positionMs);
    }
    void dispose() override { ++m_log->disposed; }

private:
    std::shared_ptr<Log> m_log;
    qint64 m_grabMs;
};

struct Rig {
    std::shared_ptr<Log> log = std::make_shared<Log>();
    QList<QByteArray> frames;
    bool busy = false;
    qint64 grabMs = 30;
    std::unique_ptr<SeekThumbnailer> thumbs;
    qint64 t0 = 0;
    Rig() {
        SeekThumbnailer::Hooks hooks;
        hooks.onFrame = [this](const QByteArray &jpeg) { frames << jpeg; };
        hooks.busy = [this] { return busy; };
        hooks.makeEngine = [this] { return std::make_shared<ScriptedEngine>(log, grabMs); };
        thumbs = std::make_unique<SeekThumbnailer>(std::move(hooks));
        t0 = Clock::monotonicMs();
    }
    QList<qint64> grabTimes() const {
        QList<qint64> out;
        for (const auto &g : log->grabs)
            out << g.first - t0;
        return out;
    }
};

}  // namespace

class TestSeekThumbnailer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Requests 20 ms apart for 80 ms: one grab, of the last position, once the pointer rested
    // 150 ms (the opening's 50 ms come after it).
    void burstGrabsOnce() {
        ManualClockScope clock;
        Rig rig;
        for (int i = 0; i < 5; ++i) {
            rig.thumbs->request("http://127.0.0.1/a.mp4", 10000 + i * 1000);
            pump(clock.clock, 20);
        }
        pump(clock.clock, 600);
        QCOMPARE(rig.log->opened, 1);
        QCOMPARE(rig.log->grabs.size(), 1);
        QCOMPARE(rig.log->grabs[0].second, qint64(14000));
        QCOMPARE(rig.grabTimes()[0], qint64(80 + 150 + 50));
        QCOMPARE(rig.frames, QList<QByteArray>{"jpeg@14000"});
    }

    // A pointer that never rests: the first grab 334 ms after the drag began, then one every
    // 334 ms, each for the newest position.
    void longDragIsPaced() {
        ManualClockScope clock;
        Rig rig;
        qint64 position = 0;
        for (int i = 0; i < 24; ++i) {  // 1.2 s of moves every 50 ms
            rig.thumbs->request("http://127.0.0.1/a.mp4", position += 1000);
            pump(clock.clock, 50, 2);
        }
        const QList<qint64> times = rig.grabTimes();
        QVERIFY2(times.size() >= 3, qPrintable(QString::number(times.size())));
        // The first grab started at 334 ms and waited 50 ms for the opening; it took the
        // position of the 7th move.
        QCOMPARE(times[0], qint64(334 + 50));
        QCOMPARE(rig.log->grabs[0].second, qint64(7000));
        QCOMPARE(times[1], qint64(2 * 334));  // spaced from the start of the first
        for (int i = 2; i < times.size(); ++i)
            QVERIFY2(times[i] - times[i - 1] >= 334, qPrintable(QString::number(times[i] - times[i - 1])));
        for (int i = 1; i < times.size(); ++i)
            QCOMPARE(rig.log->grabs[i].second, (times[i] / 50 + 1) * 1000);  // the newest position
    }

    void yieldsWhileTheVisiblePlayerSeeks() {
        ManualClockScope clock;
        Rig rig;
        rig.busy = true;
        rig.thumbs->request("http://127.0.0.1/a.mp4", 5000);
        pump(clock.clock, 500, 5);
        QVERIFY(rig.log->grabs.isEmpty());
        rig.busy = false;
        pump(clock.clock, 200, 5);
        QCOMPARE(rig.log->grabs.size(), 1);
        const qint64 at = rig.grabTimes()[0] - 50;  // the grab began after the 50 ms opening
        QVERIFY2(at > 500 && at <= 600, qPrintable(QString::number(at)));  // the next 100 ms retry
    }

    void lingerAfterTheDrag() {
        ManualClockScope clock;
        Rig rig;
        rig.thumbs->request("http://127.0.0.1/a.mp4", 5000);
        pump(clock.clock, 400);
        rig.thumbs->endScrub();
        pump(clock.clock, 1000);
        rig.thumbs->request("http://127.0.0.1/a.mp4", 6000);  // 1 s later: the engine is kept
        pump(clock.clock, 400);
        QCOMPARE(rig.log->opened, 1);
        QCOMPARE(rig.log->grabs.size(), 2);
        rig.thumbs->endScrub();
        pump(clock.clock, 2000);
        QCOMPARE(rig.log->disposed, 1);
        QVERIFY(!rig.thumbs->hasEngine() && !rig.thumbs->url());
        rig.thumbs->request("http://127.0.0.1/a.mp4", 7000);  // 2 s later: a new engine
        pump(clock.clock, 400);
        QCOMPARE(rig.log->opened, 2);
    }

    // A grab of the old address still running when another address is asked for: its picture
    // is dropped, and the new address gets its own engine.
    void anotherAddressDropsTheOldPicture() {
        ManualClockScope clock;
        Rig rig;
        rig.grabMs = 300;
        rig.thumbs->request("http://127.0.0.1/a.mp4", 5000);
        pump(clock.clock, 220);  // 150 rest + 50 opening: the grab of a runs
        QCOMPARE(rig.log->grabs.size(), 1);
        rig.thumbs->request("http://127.0.0.1/b.mp4", 9000);
        pump(clock.clock, 1200);
        QCOMPARE(rig.log->opened, 2);
        QCOMPARE(rig.log->disposed, 1);
        QCOMPARE(rig.frames, QList<QByteArray>{"jpeg@9000"});
    }

    void nothingAfterDispose() {
        ManualClockScope clock;
        Rig rig;
        rig.thumbs->request("http://127.0.0.1/a.mp4", 5000);
        pump(clock.clock, 220);
        rig.thumbs->dispose();
        pump(clock.clock, 1000);
        QVERIFY(rig.frames.isEmpty());
        QCOMPARE(rig.log->disposed, 1);
        rig.thumbs->request("http://127.0.0.1/a.mp4", 6000);
        pump(clock.clock, 1000);
        QCOMPARE(rig.log->grabs.size(), 1);
    }

    // The hidden engine on the engine layer: tuned, muted, paused, and asking with the headers
    // of the player on screen.
    void hiddenEngineOpens() {
        ManualClockScope clock;
        FakeEngineScope engines;
        const auto saved = PlayerSlot::headersFor;
        PlayerSlot::headersFor = [](const QString &) { return std::optional<HeaderMap>(HeaderMap{{"Referer", "http://p/"}}); };
        MpvThumbnailEngine hidden;
        auto opened = test::start(hidden.open("http://127.0.0.1/a.mp4"));
        spin();
        FakeEngine *e = engines.last();
        QVERIFY(e);
        QVERIFY(e->config.muted);
        QCOMPARE(e->config.bufferSize, qint64(8388608));
        QCOMPARE(e->opened.size(), 1);
        QCOMPARE(e->opened[0].headers->value("Referer"), QString("http://p/"));
        QVERIFY(!e->opened[0].startMs);
        QCOMPARE(e->value("pause"), QString());  // opened without starting playback
        QStringList names;
        for (const auto &[name, value] : e->propertySets)
            names << name + "=" + value;
        QCOMPARE(names, (QStringList{"volume=0.0", "hr-seek=yes", "hr-seek-framedrop=yes", "cache=no",
                                     "network-timeout=10", "user-agent=Vexo Streamer/1.0", "hwdec=no"}));
        QVERIFY(!opened->done);  // waits for a duration, at most 8 s
        pump(clock.clock, 8000, 100);
        QVERIFY(opened->done && *opened->value);
        PlayerSlot::headersFor = saved;

        // A grab whose still never comes gives nothing after 3 s.
        e->refused.insert("seeking");
        e->screenshotDelayMs = 10000;
        auto grab = test::start(hidden.grab(4000));
        pump(clock.clock, 3200, 20);
        QVERIFY(grab->done && grab->value->isEmpty());
        QCOMPARE(e->commands.value(0), QString("seek 4.000 absolute"));
    }
};

QTEST_GUILESS_MAIN(TestSeekThumbnailer)
#include "tst_seek_thumbnailer.moc"
