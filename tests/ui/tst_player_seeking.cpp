// The seek bar, skips, previews and Play/Pause of the player screen, on a scripted engine and
// the manual clock.
#include "player/fake_engine.h"
#include "../player/player_test_util.h"
#include "ui/player/player_seeking.h"

#include <QtTest>

using namespace vexo;
using test::pump;
using test::spin;

namespace {

// A hidden engine that hands back the position it was asked for.
class EchoEngine : public ThumbnailEngine {
public:
    explicit EchoEngine(int *opens) : m_opens(opens) {}
    // Counts the calls in the rig's previewOpens, so a test can tell one reused preview engine
    // from several.
    QCoro::Task<bool> open(QString) override {
        ++*m_opens;
        co_return true;
    }
    // The position comes back as decimal text in place of a picture; a preview of "42000" thus
    // proves which moment was asked for.
    QCoro::Task<QByteArray> grab(qint64 ms) override { co_return QByteArray::number(ms); }
    void dispose() override {}

private:
    int *m_opens;
};

// The hooks read these fields at the time of each call, so a test can change them on a running
// rig. They capture this, so a rig must not be copied or moved. seeking is declared last and is
// destroyed first, before the engine and the counters it reaches through the hooks.
struct Rig {
    ManualClockScope clock;
    FakeEngine engine{EngineConfig{}};
    bool onDemand = true;
    bool secondConnection = true;
    bool turkish = false;
    bool controls = true;
    PlayerShortcuts shortcuts = PlayerShortcuts::defaults();
    int hides = 0, cancels = 0, nextUps = 0, previewOpens = 0;
    std::unique_ptr<PlayerSeeking> seeking;
    Rig() {
        engine.refused.insert("seeking");  // each engine seek counts as over once sent
        engine.setDuration(600000);
        PlayerSeeking::Hooks h;
        h.player = [this] { return &engine; };
        h.onDemand = [this] { return onDemand; };
        h.vodUrl = [] { return QStringLiteral("http://127.0.0.1/movie.mp4"); };
        h.secondConnectionAllowed = [this] { return secondConnection; };
        h.shortcuts = [this] { return shortcuts; };
        h.turkish = [this] { return turkish; };
        h.controlsVisible = [this] { return controls; };
        h.scheduleHide = [this] { ++hides; };
        h.cancelHide = [this] { ++cancels; };
        h.cancelNextUp = [this] { ++nextUps; };
        h.makeThumbnailEngine = [this] { return std::make_shared<EchoEngine>(&previewOpens); };
        seeking = std::make_unique<PlayerSeeking>(std::move(h));
        seeking->attach(&engine);
    }
    // Cuts the target out of each logged command: the text between "seek " and the next space, in
    // seconds with three decimals. A skip to 65000 ms is listed as 65.000.
    QStringList seeks() const {
        QStringList out;
        for (const QString &c : engine.commands)
            if (c.startsWith("seek "))
                out << c.mid(5, c.indexOf(' ', 5) - 5);
        return out;
    }
};

}  // namespace

class TestPlayerSeeking : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Presses less than 900 ms apart build on each other's target, not on the engine's position.
    // The fake stays at 60 s through the chain, so three skips of 5 reach 65, 70 and 75, and the
    // reversal goes from 75 back to 70.
    void skipChains() {
        Rig r;
        r.engine.setPlayback(true, false, 60000);
        r.seeking->seekBy(5);
        pump(r.clock.clock, 200);
        r.seeking->seekBy(5);
        pump(r.clock.clock, 200);
        r.seeking->seekBy(5);
        // The text adds up presses in one direction; the reversal below starts again at 5 instead
        // of showing 10.
        QCOMPARE(r.seeking->feedbackText(), QString("+15 s"));
        QVERIFY(!r.seeking->feedbackBack());
        QCOMPARE(r.seeking->feedbackAlign(), 0.62);
        pump(r.clock.clock, 300);
        r.seeking->seekBy(-5);  // a reversal from the chained 1:15
        spin();
        QCOMPARE(r.seeks(), (QStringList{"65.000", "70.000", "75.000", "70.000"}));
        QCOMPARE(r.seeking->feedbackText(), QString::fromUtf8("−5 s"));
        QCOMPARE(r.seeking->feedbackAlign(), -0.62);
        QCOMPARE(r.nextUps, 4);
        QCOMPARE(r.hides, 4);  // the controls were shown
        // Checked at 840 ms and again at 860 ms, either side of the limit.
        pump(r.clock.clock, 840);
        QVERIFY(r.seeking->feedbackVisible());
        pump(r.clock.clock, 20);
        QVERIFY(!r.seeking->feedbackVisible());  // 850 ms after the last press
        pump(r.clock.clock, 100);

        // Apart by more than 900 ms: each from the present position.
        r.engine.setPlayback(true, false, 3000);
        r.turkish = true;
        r.controls = false;
        r.seeking->seekBy(-5);
        spin();
        QCOMPARE(r.seeks().last(), QString("0.000"));  // not below zero
        QCOMPARE(r.seeking->feedbackText(), QString::fromUtf8("−5 sn"));
        QCOMPARE(r.hides, 4);  // hidden controls stay hidden
        pump(r.clock.clock, 1000);
        r.engine.setPlayback(true, false, 598000);
        r.seeking->seekBy(5);
        spin();
        // 598 + 5 would be 603 s, beyond the duration of 600.
        QCOMPARE(r.seeks().last(), QString("600.000"));  // not past the end
    }

    // A skip while a seek is still queued starts from that seek's target.
    void skipFromTheQueuedTarget() {
        Rig r;
        // Without the refusal a seek stays in progress until the engine reports "seeking" as over,
        // which is how this test keeps one running and one queued.
        r.engine.refused.remove("seeking");
        r.engine.setPlayback(true, false, 10000);
        r.seeking->scrubStart(100000);
        r.seeking->scrubEnd(100000);  // running, held by its wait for "seeking"
        r.seeking->scrubStart(200000);
        r.seeking->scrubEnd(200000);  // queued behind it
        pump(r.clock.clock, 1000);    // the chain of the drags is long gone
        r.seeking->seekBy(10);
        // 200 s from the queue plus 10. The engine still reports 10 s, so starting from there
        // would give 20000 and undo the second drag.
        QCOMPARE(r.seeking->seeks()->queuedTarget(), std::optional<qint64>(210000));
    }

    // Releasing a drag holds its target on the bar until the seek lands, even while the player
    // still reports the old position.
    void scrubTargetHeld() {
        Rig r;
        r.engine.refused.remove("seeking");
        r.engine.setPlayback(true, false, 5000);
        r.seeking->scrubStart(2400000 / 2);
        QVERIFY(r.seeking->previewing());
        QCOMPARE(r.cancels, 1);
        r.seeking->scrubTo(2400000);
        r.seeking->scrubEnd(2400000);
        spin();
        QVERIFY(!r.seeking->previewing());
        QCOMPARE(r.hides, 1);
        // A late report close to the old position; were it followed, the bar would jump back to
        // the start before going to the target.
        r.engine.setPlayback(true, false, 5040);
        QCOMPARE(r.seeking->displayMs(), qint64(2400000));
        QVERIFY(r.seeking->scrubbing());
        // The order a seek goes through: begun, position changed, finished. The target is let go
        // once all three have been reported.
        r.engine.report("seeking", "yes");
        r.engine.setPlayback(true, false, 2400000);
        r.engine.report("seeking", "no");
        spin();
        QVERIFY(!r.seeking->scrubbing());
        QCOMPARE(r.seeking->displayMs(), qint64(2400000));
        r.engine.setPlayback(true, false, 2401000);
        QCOMPARE(r.seeking->displayMs(), qint64(2401000));  // the player's again
    }

    // previewing is the display of the time under the drag, frames the picture that goes with it.
    // An account with one connection gets the first without the second, as fetching frames would
    // open another stream beside the one playing.
    void previews_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("secondConnection");
        QTest::addColumn<bool>("onDemand");
        QTest::addColumn<bool>("previewing");
        QTest::addColumn<bool>("frames");
        QTest::newRow("on") << true << true << true << true << true;
        QTest::newRow("off in the settings") << false << true << true << false << false;
        QTest::newRow("one-connection account: the time only") << true << false << true << true << false;
        QTest::newRow("live") << true << true << false << false << false;
    }
    void previews() {
        QFETCH(bool, enabled);
        QFETCH(bool, secondConnection);
        QFETCH(bool, onDemand);
        QFETCH(bool, previewing);
        QFETCH(bool, frames);
        Rig r;
        PlayerShortcuts::Changes c;
        c.seekPreviewEnabled = enabled;
        r.shortcuts = r.shortcuts.copyWith(c);
        r.secondConnection = secondConnection;
        r.onDemand = onDemand;
        // Two positions in one drag: the check for one open shows that a single hidden engine is
        // enough, and the text 42000 that the last position wins.
        r.seeking->scrubStart(30000);
        pump(r.clock.clock, 100);
        r.seeking->scrubTo(42000);
        pump(r.clock.clock, 400);
        QCOMPARE(r.seeking->previewing(), previewing);
        QCOMPARE(r.seeking->previewAtMs(), previewing ? qint64(42000) : qint64(0));
        QCOMPARE(r.previewOpens, frames ? 1 : 0);
        QCOMPARE(r.seeking->previewJpeg(), frames ? QByteArray("42000") : QByteArray());
        r.seeking->scrubEnd(42000);
        QVERIFY(!r.seeking->previewing() && r.seeking->previewJpeg().isEmpty());
    }

    void playPause() {
        Rig r;
        r.engine.setPlayback(true, false, 1000);
        r.seeking->playPause();
        spin();
        QCOMPARE(r.engine.value("pause"), QString("yes"));
        r.seeking->playPause();
        spin();
        QCOMPARE(r.engine.value("pause"), QString("no"));

        // Paused at the end: replay from the start.
        r.engine.properties.insert("pause", "yes");
        // 400 ms short of the end still counts as the end.
        r.engine.setPlayback(false, false, 599600);
        const int seeksBefore = r.seeks().size();
        r.seeking->playPause();
        spin();
        QCOMPARE(r.seeks().mid(seeksBefore), QStringList{"0.000"});
        QCOMPARE(r.engine.value("pause"), QString("no"));

        // A stopped player resumes; a title that ended early is retried.
        bool released = true, early = false;
        int resumed = 0, retried = 0;
        PlayerSeeking::Hooks h;
        h.player = [&] { return &r.engine; };
        h.onDemand = [] { return true; };
        h.released = [&] { return released; };
        h.resumeStopped = [&] { ++resumed; };
        h.endedEarly = [&] { return early; };
        h.retry = [&] { ++retried; };
        // Built with only the hooks this part needs. They capture the local variables by
        // reference, so flipping the flags below changes what the same object sees.
        PlayerSeeking other(h);
        other.playPause();
        released = false;
        early = true;
        other.playPause();
        // One each, so neither press took both ways.
        QCOMPARE(resumed, 1);
        QCOMPARE(retried, 1);
    }
};

QTEST_GUILESS_MAIN(TestPlayerSeeking)
#include "tst_player_seeking.moc"
