// Pausing and going back in live TV on the TV player page, over the scriptable engine on the
// manual clock and a recorder the test scripts (window, replay distance, shift, notes): rewind
// presses and their applied point, held keys, the way back to live, pause with time shift or
// too little room, the catch-up question, the note times, every space note in both languages,
// the record labels and the live states.
#include "core/text_helpers.h"
#include "l10n/ui_language.h"
#include "tv_player_fixture.h"

#include <QPromise>
#include <QtTest>

#include <QCoro/QCoroFuture>

using namespace vexo;
using namespace vexo::test;

namespace {

// A recorder whose answers the test sets; every call it gets is logged.
class ScriptRecorder : public TvNoCaptureRecorder {
public:
    // The flags are independent, so a test can script a state piece by piece. capturing, recording
    // and a set buffer each make isCapturing() true; shifting and replaying do not.
    bool capturing = false;
    bool recording = false;
    std::optional<int> buffer;
    bool shifting = false;
    bool replaying = false;
    bool relayable = true;
    std::optional<qint64> window;
    std::optional<qint64> behind;
    std::optional<TvLowRoom> low;
    bool shiftStarts = true;
    // What seekBehind() hands back. Without a value the seek gives nothing, and the fake then
    // leaves its replay state as it was.
    std::optional<QString> seekAnswer = QString("http://127.0.0.1:9/relay/live.ts");
    std::optional<TvSpaceNoteInfo> note;
    bool reopen = false;
    QStringList calls;
    // The video of the last liveUrl() call, not owned here. recordingVideo() gives it back while
    // recording is set, and that is why a channel has to be opened before a recording can be tied
    // to a video.
    mutable const TvVideo *video = nullptr;

    // Set the answers first and call this afterwards: a listener asks the recorder again when the
    // signal comes, as backToLiveNotes() does with reopen.
    void change() { Q_EMIT changed(); }

    // The address comes back unchanged even when a relay is asked for. Whether the relay was
    // wanted can be told only from the log entry.
    QCoro::Task<QString> liveUrl(const TvVideo *v, QString url, bool relay) override {
        video = v;
        calls << (relay ? "liveUrl relay" : "liveUrl");
        co_return url;
    }
    const TvVideo *recordingVideo() const override { return recording ? video : nullptr; }
    // A buffer counts by having a value, whatever the number of seconds in it.
    bool isCapturing(const TvVideo *) const override { return capturing || recording || buffer; }
    bool isBuffering(const TvVideo *) const override { return buffer.has_value(); }
    bool isShifting(const TvVideo *) const override { return shifting; }
    bool isReplaying(const TvVideo *) const override { return replaying; }
    bool canRelay(const QString &) const override { return relayable; }
    std::optional<int> bufferSeconds(const TvVideo *) const override { return buffer; }
    void bufferChannel(const QString &channel, const std::optional<QString> &) override { calls << "bufferChannel " + channel; }
    // The call is logged before the check, so a refused attempt shows up in calls too. With
    // nothing captured there is nothing to replay and the state stays untouched.
    bool replayPause(const TvVideo *) override {
        calls << "replayPause";
        if (!isCapturing(nullptr))
            return false;
        replaying = true;
        return true;
    }
    // The scripted distance counts only during a replay. It stays in behind after the replay ends,
    // but is no longer reported.
    std::optional<qint64> replayBehind(const TvVideo *) const override { return replaying ? behind : std::nullopt; }
    // A window set without capturing, recording or buffer is never seen by the page; tests that
    // want a timeline have to set both.
    std::optional<qint64> rewindWindow(const TvVideo *) const override { return isCapturing(nullptr) ? window : std::nullopt; }
    // A point less than 1 s behind counts as live: 15000 starts a replay, 0 ends one. Without an
    // answer replaying keeps its value, as the seek did not happen.
    QCoro::Task<std::optional<QString>> seekBehind(const TvVideo *, qint64 ms) override {
        calls << "seek " + QString::number(ms);
        if (seekAnswer)
            replaying = ms >= 1000;
        co_return std::optional<QString>(seekAnswer);  // a copy: the answer stays for the next call
    }
    // Logged only when a replay was really running, so an entry in calls means a replay ended and
    // not merely that the page asked.
    void endReplay(const TvVideo *) override {
        if (replaying)
            calls << "endReplay";
        replaying = false;
    }
    // With shiftStarts off this reports failure and shifting stays false, which gives a pause
    // without time shift although the page tried to start one.
    QCoro::Task<bool> startShift(const TvVideo *) override {
        calls << "startShift";
        shifting = shiftStarts;
        co_return shiftStarts;
    }
    QCoro::Task<> stopShift() override {
        calls << "stopShift";
        shifting = false;
        co_return;
    }
    void shiftPaused(const TvVideo *, bool paused) override { calls << QString("shiftPaused ") + (paused ? "1" : "0"); }
    std::optional<TvLowRoom> lowRoom() const override { return low; }
    QCoro::Task<> stopRecording() override {
        calls << "stopRecording";
        recording = false;
        co_return;
    }
    // The request is cleared as it is read, so one request leads to one reopening however often
    // the page asks. takeSpaceNote() works the same way.
    bool takeReopen(const TvVideo *) override { return std::exchange(reopen, false); }
    std::optional<TvSpaceNoteInfo> takeSpaceNote(const TvVideo *) override { return std::exchange(note, std::nullopt); }
};

// One live page with its recorder and its confirm question. The order of the members matters: page
// is declared last and so destroyed first, while the recorder, the list and the answer it points
// to are still there.
struct Rig {
    ScriptRecorder rec;
    QList<TvConfirmAsk> asked;
    // The reply to a confirm question, yes unless a test replaces it. It is a coroutine, so a test
    // can also hold the reply back.
    std::function<QCoro::Task<bool>()> answer = []() -> QCoro::Task<bool> { co_return true; };
    std::unique_ptr<Page> page;

    // `before` runs ahead of the page's creation, so the page finds the scripted recorder state
    // from its first moment. The page is still null then: `before` may set rec and answer, but
    // must not call p() or s().
    explicit Rig(const std::function<void(Rig &)> &before = {}) {
        if (before)
            before(*this);
        page = std::make_unique<Page>(liveScreen(), [this](Page &p) {
            p.recorder = &rec;
            p.tweak = [this](TvPlayerServices &s) {
                // The question is noted before the wait for its answer, so asked already holds it
                // while the answer is still pending.
                s.confirm = [this](QQuickItem *, TvConfirmAsk ask) -> QCoro::Task<bool> {
                    asked << ask;
                    co_return co_await answer();
                };
            };
        });
        page->open();
        // The engine is scripted, so the test itself puts it into playback. The spin then lets
        // waiting work finish before the first key of a test.
        page->engine()->setPlayback(true, false, 1000);
        test::spin();
    }
    Page &p() { return *page; }
    TvPlayerState &s() { return page->s(); }
    QString note() { return s().recordNote.value_or(QString()); }
    // Counts the first opening of the page as well, so tests take the number beforehand and
    // compare the difference.
    int opens() { return int(page->engine()->opened.size()); }
    // Each hint becomes its key sign, a space and its text, for example "OK Done", so a test can
    // compare key and text in one string.
    QStringList hints() {
        QStringList out;
        for (const QVariant &h : page->c->liveHint())
            out << h.toMap().value("key").toString() + " " + h.toMap().value("text").toString();
        return out;
    }
};

}  // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// one of the same name. Every test builds its own Rig, so recorder, page and logged calls start
// fresh.
class TestTvPlayerShift : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test and each data row. It is needed because spaceNotes() leaves the
    // language at Turkish, while the other tests compare English texts.
    void init() { UiLanguage::instance()->setLocale(QLocale("en_US")); }

    // Three presses with 60 s recorded show 5, 10, 15 s behind live at once; 450 ms after the
    // last one the replay starts 15 s behind and the relay address opens.
    void threeRewindPresses() {
        Rig r([](Rig &r) {
            r.rec.capturing = true;
            r.rec.window = 60000;
        });
        QVERIFY(r.p().c->timelineShown());
        QCOMPARE(r.p().c->timelineValue(), QString("Live"));
        QCOMPARE(r.p().c->timelineWindow(), QString("Can go back 01:00"));
        const int opened = r.opens();
        // The presses are 200 ms apart, less than the 450 ms wait, so each one must start the wait
        // anew. If the first press alone set the time, the seek would come 50 ms after the third
        // press.
        for (const qint64 expected : {5000, 10000, 15000}) {
            QVERIFY(r.p().key(Qt::Key_AudioRewind));
            QCOMPARE(r.s().rewindTo, std::optional<qint64>(expected));
            r.p().advance(200);
        }
        QCOMPARE(r.p().c->timelineValue(), QString("00:15 behind live"));
        // The place on the line counts from the start of the window: 15 of 60 s behind live leaves
        // 45 / 60 = 0.75.
        QCOMPARE(r.p().c->timelineFraction(), 0.75);
        QVERIFY(!r.rec.calls.contains("seek 15000"));
        // 200 ms have passed since the last press inside the loop. With 249 it is 449 ms and still
        // too early; the next 1 ms reaches 450.
        r.p().advance(249);
        QVERIFY(!r.rec.calls.join(',').contains("seek"));
        r.p().advance(1);
        QVERIFY(r.rec.calls.contains("seek 15000"));
        // Three presses make one seek: only the last point is applied, the two before it are just
        // shown.
        QCOMPARE(r.rec.calls.filter("seek").size(), 1);
        QCOMPARE(r.opens(), opened + 1);
        QCOMPARE(r.p().engine()->opened.last().url, *r.rec.seekAnswer);
        // Once the seek is applied the chosen point is cleared; from then on the recorder tells
        // how far behind live the picture is.
        QVERIFY(!r.s().rewindTo);
    }

    // Held: steps of 10 s (or `single` when larger), at most one per 160 ms.
    void holdingRewind() {
        Rig r([](Rig &r) {
            r.rec.capturing = true;
            r.rec.window = 120000;
        });
        QVERIFY(r.p().key(Qt::Key_AudioRewind));
        QCOMPARE(*r.s().rewindTo, qint64(5000));
        struct Step {
            qint64 afterMs;
            qint64 point;
        };
        // The first press stands at 5000. A repeat after 160 ms gives 15000; 100 ms later it is
        // ignored; 60 ms more make 160 since the last step, so 25000. An ignored repeat therefore
        // does not restart the 160 ms. The last two steps check the edge, 159 and then 160. No gap
        // reaches 450 ms, so no seek interferes.
        for (const Step step : {Step{160, 15000}, Step{100, 15000}, Step{60, 25000}, Step{159, 25000}, Step{1, 35000}}) {
            r.p().advance(step.afterMs);
            QVERIFY(r.p().key(Qt::Key_AudioRewind, Phase::repeat));
            QCOMPARE(*r.s().rewindTo, step.point);
        }
    }

    // No point is chosen yet, so the 5 s step starts from the recorder's distance: 3000 - 5000 is
    // below zero and becomes 0, 5500 - 5000 = 500 is under 1 s and becomes 0, 20000 - 5000 stays
    // 15000.
    void towardLive_data() {
        QTest::addColumn<qint64>("behind");
        QTest::addColumn<qint64>("point");
        QTest::newRow("forward past live is live") << qint64(3000) << qint64(0);
        QTest::newRow("under 1 s is live") << qint64(5500) << qint64(0);
        QTest::newRow("one step") << qint64(20000) << qint64(15000);
    }
    void towardLive() {
        QFETCH(qint64, behind);
        QFETCH(qint64, point);
        Rig r([behind](Rig &r) {
            r.rec.capturing = r.rec.replaying = true;
            r.rec.window = 60000;
            r.rec.behind = behind;
        });
        QVERIFY(r.p().key(Qt::Key_AudioForward));
        // Live is the point 0, not an empty one. It waits its 450 ms like any other point and
        // reaches the recorder as "seek 0".
        QCOMPARE(r.s().rewindTo, std::optional<qint64>(point));
        r.p().advance(450);
        QVERIFY(r.rec.calls.contains("seek " + QString::number(point)));
    }

    // A rewind further back than the window stops at its start.
    void backNoFurtherThanTheWindow() {
        Rig r([](Rig &r) {
            r.rec.capturing = true;
            r.rec.window = 7000;
        });
        QVERIFY(r.p().key(Qt::Key_AudioRewind));
        QVERIFY(r.p().key(Qt::Key_AudioRewind));
        // Two steps would be 10000; the window ends at 7000, and that limited value is also the
        // one sent to the recorder.
        QCOMPARE(*r.s().rewindTo, qint64(7000));
        r.p().advance(450);
        QVERIFY(r.rec.calls.contains("seek 7000"));
    }

    // Less than 3 s recorded: a note on key down only, and nothing is chosen.
    void notEnoughRecorded() {
        Rig r([](Rig &r) {
            r.rec.capturing = true;
            // One millisecond under the 3 s limit, so the edge itself is tested.
            r.rec.window = 2999;
        });
        QVERIFY(!r.p().c->timelineShown());
        QVERIFY(r.p().key(Qt::Key_AudioRewind));
        QCOMPARE(r.note(), QString("Not enough recorded yet to go back."));
        // The note is removed by hand, so a new one from the held key would be noticed. The 200 ms
        // that follow are longer than the 160 ms between held steps, so the repeat is not skipped
        // merely for coming too soon.
        r.s().recordNote.reset();
        r.p().advance(200);
        QVERIFY(r.p().key(Qt::Key_AudioRewind, Phase::repeat));
        QCOMPARE(r.note(), QString());
        QVERIFY(!r.s().rewindTo);
    }

    // Nothing from the recorder: the point stays shown and nothing reopens.
    void aSeekThatGivesNothing() {
        Rig r([](Rig &r) {
            r.rec.capturing = true;
            r.rec.window = 60000;
            r.rec.seekAnswer.reset();
        });
        const int opened = r.opens();
        QVERIFY(r.p().key(Qt::Key_AudioRewind));
        r.p().advance(450);
        QVERIFY(r.rec.calls.contains("seek 5000"));
        QCOMPARE(r.s().rewindTo, std::optional<qint64>(5000));
        QCOMPARE(r.p().c->timelineValue(), QString("00:05 behind live"));
        QCOMPARE(r.opens(), opened);
    }

    // A zap while a point waits drops it: the seek belongs to the old channel.
    void aChannelChangeDropsTheChosenPoint() {
        Rig r([](Rig &r) {
            r.rec.capturing = true;
            r.rec.window = 60000;
        });
        QVERIFY(r.p().key(Qt::Key_AudioRewind));
        QVERIFY(r.p().key(Qt::Key_ChannelUp));
        // The full wait has to pass here: without it the missing seek would prove nothing, since
        // it could still be on its way.
        r.p().advance(450);
        QVERIFY(!r.rec.calls.join(',').contains("seek"));
        QVERIFY(!r.s().rewindTo);
    }

    // Timeline mode: down enters it, left and right step, OK leaves it.
    void timelineMode() {
        Rig r([](Rig &r) {
            r.rec.capturing = true;
            r.rec.window = 60000;
        });
        // The overlay is brought up first, so that Down is pressed with the controls on screen.
        r.p().c->overlay().showOverlay();
        QVERIFY(r.p().key(Qt::Key_Down));
        QVERIFY(r.s().lineMode);
        QCOMPARE(r.hints(), (QStringList{"◄ ► ±5 s", "OK Done"}));
        QVERIFY(r.p().key(Qt::Key_Left));
        QVERIFY(r.p().key(Qt::Key_Left));
        // Two steps left make 10 s and one right takes 5 s back. The clock does not move between
        // them, so the point is still waiting and each key changes the same one.
        QCOMPARE(*r.s().rewindTo, qint64(10000));
        QVERIFY(r.p().key(Qt::Key_Right));
        QCOMPARE(*r.s().rewindTo, qint64(5000));
        QVERIFY(r.p().key(Qt::Key_Return));
        QVERIFY(!r.s().lineMode);
        QVERIFY(!r.hints().contains("OK Done"));
    }

    // Pausing a relayed channel with room starts time shift with its note; play goes on behind
    // live and offers the way back.
    void pauseWithTimeShift() {
        // The recorder's defaults are what this needs: nothing captured, an address the relay can
        // take, enough room and a shift that starts.
        Rig r;
        QVERIFY(r.p().key(Qt::Key_MediaTogglePlayPause));
        QVERIFY(r.s().livePaused);
        QVERIFY(r.p().pausedEngine());
        QVERIFY(r.rec.calls.contains("startShift"));
        QCOMPARE(r.note(), QString("Paused: the channel is being kept — ▶ goes on from here"));
        QVERIFY(r.hints().contains("⏩ Back to Live"));
        QVERIFY(r.p().key(Qt::Key_MediaTogglePlayPause));
        QVERIFY(!r.s().livePaused && r.s().behindLive);
        QVERIFY(!r.p().pausedEngine());
        QVERIFY(r.rec.calls.contains("shiftPaused 0"));
        QVERIFY(r.hints().contains("⏩ Back to Live"));
        // A second pause only counts the paused time.
        r.p().engine()->setPlayback(true, false, 5000);
        // The shift is still running after play, so this pause must reach it as shiftPaused and
        // not start a second one; the count of startShift stays at 1.
        QVERIFY(r.p().key(Qt::Key_MediaPause));
        QVERIFY(r.rec.calls.contains("shiftPaused 1"));
        QCOMPARE(r.rec.calls.count("startShift"), 1);
    }

    void pauseWithoutTimeShift_data() {
        QTest::addColumn<bool>("timeShiftSetting");
        QTest::addColumn<bool>("relayable");
        QTest::newRow("setting off") << false << true;
        QTest::newRow("an address the relay cannot take") << true << false;
    }
    void pauseWithoutTimeShift() {
        QFETCH(bool, timeShiftSetting);
        QFETCH(bool, relayable);
        Rig r([&](Rig &r) { r.rec.relayable = relayable; });
        // The setting changes after the page has opened, and relayLive() must follow it at once.
        // canCapture() depends on the address alone, so it stays true with the setting off.
        r.p().settings->setTvTimeShift(timeShiftSetting);
        QCOMPARE(r.p().c->livePart().relayLive(), timeShiftSetting && relayable);
        QCOMPARE(r.p().c->livePart().canCapture(), relayable);
        QVERIFY(r.p().key(Qt::Key_MediaPause));
        QVERIFY(r.s().livePaused);
        QVERIFY(!r.rec.calls.contains("startShift"));
        QCOMPARE(r.note(), QString());
    }

    // Too little room: the pause happens plainly and says so once per page.
    void pauseOnLowSpace() {
        // 100 << 20 is 100 MiB in bytes. The expected text below uses formatBytes() too, so the
        // test does not depend on how sizes are written.
        Rig r([](Rig &r) { r.rec.low = TvLowRoom{100 << 20, std::nullopt}; });
        QVERIFY(r.p().key(Qt::Key_MediaPause));
        QVERIFY(r.s().livePaused);
        QVERIFY(!r.rec.calls.contains("startShift"));
        QCOMPARE(r.note(), "Paused, but there is very little space left on the TV (" + formatBytes(100 << 20) +
                               " free): what you miss can't be kept. With a USB disk it lasts much longer.");
        // Cleared by hand, so the empty note after the second pause shows that the warning was not
        // given again.
        r.s().recordNote.reset();
        QVERIFY(r.p().key(Qt::Key_MediaPlay));
        QVERIFY(r.p().key(Qt::Key_MediaPause));
        QCOMPARE(r.note(), QString());
    }

    // Paused on a captured channel: a replay at the paused point with its note.
    void pauseOnARecordedChannel() {
        // recording makes isCapturing() true, so replayPause() accepts the pause and the replay
        // takes the place of a time shift.
        Rig r([](Rig &r) { r.rec.recording = true; });
        QVERIFY(r.p().key(Qt::Key_MediaPause));
        QVERIFY(r.rec.calls.contains("replayPause"));
        QCOMPARE(r.note(), QString("Paused; the recording goes on — ▶ continues from here"));
        QVERIFY(r.p().key(Qt::Key_MediaPlay));
        QVERIFY(!r.s().behindLive);  // replaying: the timeline tells where
    }

    // The setting decides only when no shift is running. With a shift the question comes even with
    // the setting off, because going back to live deletes what was kept.
    void catchUp_data() {
        QTest::addColumn<bool>("askSetting");
        QTest::addColumn<bool>("shifting");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<int>("asks");
        QTest::addColumn<bool>("reopens");
        QTest::newRow("not asked") << false << false << true << 0 << true;
        QTest::newRow("asked and confirmed") << true << false << true << 1 << true;
        QTest::newRow("asked and cancelled") << true << false << false << 1 << false;
        QTest::newRow("shifting always asks") << false << true << true << 1 << true;
        QTest::newRow("shifting, kept watching") << false << true << false << 1 << false;
    }
    void catchUp() {
        QFETCH(bool, askSetting);
        QFETCH(bool, shifting);
        QFETCH(bool, confirm);
        QFETCH(int, asks);
        QFETCH(bool, reopens);
        Rig r([&](Rig &r) {
            // When the shift does not start, the pause is a plain one. Play still leaves the page
            // behind live, so both cases can go back to live.
            r.rec.shiftStarts = shifting;
            r.answer = [confirm]() -> QCoro::Task<bool> { co_return confirm; };
        });
        r.p().settings->setTvLiveCatchUpConfirm(askSetting);
        QVERIFY(r.p().key(Qt::Key_MediaPause));
        QVERIFY(r.p().key(Qt::Key_MediaPlay));
        QVERIFY(r.s().behindLive);
        // Counted after pause and play, so the difference below belongs to the way back alone.
        const int opened = r.opens();
        QVERIFY(r.p().key(Qt::Key_AudioForward));
        test::spin();
        QCOMPARE(r.asked.size(), asks);
        if (asks) {
            QCOMPARE(r.asked[0].title, QString("Back to Live"));
            QCOMPARE(r.asked[0].confirm, QString("Back to Live"));
            QCOMPARE(r.asked[0].cancel, shifting ? QString("Keep Watching") : QString("Cancel"));
            QVERIFY(r.asked[0].text.startsWith(shifting ? "Going back to live deletes" : "The channel will reconnect"));
        }
        QCOMPARE(r.opens(), opened + (reopens ? 1 : 0));
        // Confirming ends the shift as well as reopening the channel. After a cancel both are left
        // alone and the page stays behind live.
        QCOMPARE(r.rec.calls.contains("stopShift"), reopens && shifting);
        QCOMPARE(r.s().behindLive, !reopens);
    }

    // A channel change while the question is open leaves playback alone.
    void aChannelChangeDuringTheQuestion() {
        // Holds the answer open: the question waits on this promise until the test finishes it. It
        // is shared because the Rig's answer and the test both use it, and it must be started
        // before a future can deliver from it.
        auto gate = std::make_shared<QPromise<bool>>();
        gate->start();
        Rig r([gate](Rig &r) {
            r.answer = [gate]() -> QCoro::Task<bool> { co_return co_await gate->future(); };
        });
        QVERIFY(r.p().key(Qt::Key_MediaPause));
        QVERIFY(r.p().key(Qt::Key_MediaPlay));
        QVERIFY(r.p().key(Qt::Key_AudioForward));
        test::spin();
        QCOMPARE(r.asked.size(), 1);
        // Given straight to the live part and not through the page's key(), while the question is
        // still waiting.
        QVERIFY(r.p().c->livePart().onLiveKey(Qt::Key_ChannelUp, Phase::down));
        test::spin();
        // Taken after the channel change has opened its own address, so a further opening could
        // only come from the late yes.
        const int opened = r.opens();
        gate->addResult(true);
        gate->finish();
        test::spin();
        QCOMPARE(r.opens(), opened);
    }

    // The limit lies between 90 and 91 characters: up to 90 a note stays 4 s, a longer one 7 s.
    void noteTimes_data() {
        QTest::addColumn<int>("chars");
        QTest::addColumn<qint64>("ms");
        QTest::newRow("90 characters") << 90 << qint64(4000);
        QTest::newRow("91 characters") << 91 << qint64(7000);
    }
    void noteTimes() {
        QFETCH(int, chars);
        QFETCH(qint64, ms);
        Rig r;
        r.p().c->livePart().noteRecord(QString(chars, 'x'));
        // One millisecond before its time the note is still there, and at the exact time it is
        // gone.
        r.p().advance(ms - 1);
        QVERIFY(r.s().recordNote);
        r.p().advance(1);
        QVERIFY(!r.s().recordNote);
    }

    // " Back to live." within 2 s of a return the recorder asked for; never on replayEnded.
    void backToLiveNotes() {
        Rig r([](Rig &r) { r.rec.capturing = r.rec.replaying = true; });
        const int opened = r.opens();
        // The request must be set before the signal, as the page takes it when it hears of the
        // change.
        r.rec.reopen = true;
        r.rec.change();
        test::spin();
        QCOMPARE(r.opens(), opened + 1);  // at live again
        r.p().advance(1999);
        r.p().c->livePart().noteRecord("Recording stopped.");
        QCOMPARE(r.note(), QString("Recording stopped. Back to live."));
        // The addition is used up by the first note, so this second one, still within the 2 s,
        // stays as written.
        r.p().c->livePart().noteRecord("Again.");
        QCOMPARE(r.note(), QString("Again."));  // once
        r.rec.reopen = true;
        r.rec.change();
        test::spin();
        // At exactly 2000 ms the addition is no longer made; 1999 above was the last moment for
        // it.
        r.p().advance(2000);
        r.p().c->livePart().noteRecord("Later.");
        QCOMPARE(r.note(), QString("Later."));
        r.rec.reopen = true;
        r.rec.change();
        test::spin();
        // This note says "back to live" in its own sentence, in small letters. The check looks for
        // the added sentence with its capital letter, so the note's own words do not match.
        r.p().c->livePart().onSpaceNote(TvSpaceNoteInfo{TvSpaceNote::replayEnded, std::nullopt, false, false, 0, std::nullopt});
        QVERIFY(!r.note().contains("Back to live."));
    }

    void spaceNotes_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("disk");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<bool>("local");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("tr");
        // The advice about a USB disk belongs to some notes about the TV's own storage. Notes that
        // name a disk do without it, and so do the sent recording and the ended shift.
        const QString advice = " With a USB disk it lasts much longer.", tip = " USB disk takarsanız çok daha uzun sürer.";
        QTest::newRow("bufferShort") << int(TvSpaceNote::bufferShort) << "" << false << false << 40
            << "Low space on the TV: rolling recording can keep only the last 40 s for now." + advice
            << "TV'de yer az: takipli kayıt şimdilik son 40 sn'yi tutabiliyor." + tip;
        QTest::newRow("bufferStopped unplugged") << int(TvSpaceNote::bufferStopped) << "Stick" << true << false << 0
            << "Stick was unplugged: rolling recording turned off." << "Stick çıkarıldı: takipli kayıt kapandı.";
        QTest::newRow("bufferStopped full") << int(TvSpaceNote::bufferStopped) << "Stick" << false << false << 0
            << "No space left on Stick: rolling recording turned off." << "Stick diskinde yer kalmadı: takipli kayıt kapandı.";
        // The disk name and the removed flag select the wording; local decides whether the
        // recorded part is said to be kept or to be on its way to NAS, as the next two rows show.
        QTest::newRow("recordStopped unplugged") << int(TvSpaceNote::recordStopped) << "Stick" << true << true << 0
            << "Stick was unplugged: the recording stopped; what was recorded so far is on the disk."
            << "Stick çıkarıldı: kayıt durdu; o ana kadarki kısım diskte.";
        QTest::newRow("recordStopped kept") << int(TvSpaceNote::recordStopped) << "" << false << true << 0
            << "No space left on the TV: the recording stopped; what was recorded so far is saved." + advice
            << "TV'de yer kalmadı: kayıt durdu; o ana kadarki kısım kaydedildi." + tip;
        QTest::newRow("recordStopped sent") << int(TvSpaceNote::recordStopped) << "" << false << false << 0
            << "No space left on the TV: the recording stopped. What was recorded is being sent to NAS."
            << "TV'de yer kalmadı: kayıt durdu. Kaydedilen kısım NAS hedefine gönderiliyor.";
        QTest::newRow("shiftEnded unplugged") << int(TvSpaceNote::shiftEnded) << "Stick" << true << false << 0
            << "Stick was unplugged: back to live." << "Stick çıkarıldı: canlı yayına dönüldü.";
        QTest::newRow("shiftEnded full") << int(TvSpaceNote::shiftEnded) << "" << false << false << 0
            << "No space left on the TV: back to live; what was kept while paused is deleted."
            << "TV'de yer kalmadı: canlı yayına dönüldü, duraklatılan kısım silindi.";
        // 500 s are 8.33 minutes and are shown as 8. In the row below, 7500 s are 125 minutes,
        // shown as 2 h 5 min.
        QTest::newRow("recordLow") << int(TvSpaceNote::recordLow) << "Stick" << false << true << 500
            << "About 8 min of recording space left on Stick." << "Stick diskinde yaklaşık 8 dk kayıt yeri kaldı.";
        QTest::newRow("shiftLimited") << int(TvSpaceNote::shiftLimited) << "" << false << false << 7500
            << "Low space on the TV: a pause can be kept for about 2 h 5 min at most." + advice
            << "TV'de yer az: duraklatma en çok ~2 sa 5 dk tutulabilir." + tip;
        QTest::newRow("replayEnded") << int(TvSpaceNote::replayEnded) << "Stick" << false << false << 0
            << "Low space on Stick: back to live; the recording goes on."
            << "Stick diskinde yer azaldı: canlı yayına dönüldü, kayıt sürüyor.";
    }
    // Each note comes through the tick; a shiftEnded note also reopens the channel at live.
    void spaceNotes() {
        QFETCH(int, kind);
        QFETCH(QString, disk);
        QFETCH(bool, removed);
        QFETCH(bool, local);
        QFETCH(int, seconds);
        QFETCH(QString, en);
        QFETCH(QString, tr);
        for (const bool turkish : {false, true}) {
            // The language is set before the Rig is made, so the page is built in it.
            UiLanguage::instance()->setLocale(QLocale(turkish ? "tr_TR" : "en_US"));
            Rig r;
            const int opened = r.opens();
            // An empty disk name in the table stands for none, and the texts then speak of the TV.
            // NAS is passed for each row, but only the "sent" row expects it in the text.
            r.rec.note = TvSpaceNoteInfo{TvSpaceNote(kind), disk.isEmpty() ? std::nullopt : std::optional<QString>(disk),
                                         removed, local, seconds, QString("NAS")};
            // No change signal is sent: one second on the manual clock is enough for the tick to
            // fetch the note.
            r.p().advance(1000);
            QCOMPARE(r.note(), turkish ? tr : en);
            QCOMPARE(r.opens(), opened + (TvSpaceNote(kind) == TvSpaceNote::shiftEnded ? 1 : 0));
        }
    }

    void labels_data() {
        QTest::addColumn<int>("state");  // 0 nothing, 1 recording, 2 rolling 30 s
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("buffer");
        QTest::addColumn<QString>("hint");
        QTest::newRow("nothing") << 0 << "Record" << "Rolling Recording…" << "";
        QTest::newRow("recording") << 1 << "Stop Recording" << "Rolling Recording…" << "⏺ Stop Recording";
        QTest::newRow("rolling") << 2 << "Save the Last 30 s" << "Turn Off Rolling Recording (30 s)" << "⏺ Save the Last 30 s";
    }
    void labels() {
        QFETCH(int, state);
        QFETCH(QString, record);
        QFETCH(QString, buffer);
        QFETCH(QString, hint);
        Rig r([state](Rig &r) {
            r.rec.recording = state == 1;
            if (state == 2)
                r.rec.buffer = 30;
        });
        QCOMPARE(r.p().c->livePart().recordLabel(), record);
        QCOMPARE(r.p().c->livePart().bufferLabel(), buffer);
        // Keeps only the hints with the record sign. With none the join gives an empty string,
        // which is what the first row expects.
        QCOMPARE(r.hints().filter("⏺").join(","), hint);
    }

    // A zap during time shift stops it with its note; during a recording it stops that.
    void aChannelChangeStopsTheShift() {
        Rig r;
        QVERIFY(r.p().key(Qt::Key_MediaPause));
        QVERIFY(r.rec.shifting);
        // The channel change has to end the shift and clear both the paused and the behind-live
        // state, or the new channel would start with the old one's.
        QVERIFY(r.p().key(Qt::Key_ChannelUp));
        QVERIFY(r.rec.calls.contains("stopShift"));
        QCOMPARE(r.note(), QString("Time shift ended; what was kept is deleted."));
        QVERIFY(!r.s().livePaused && !r.s().behindLive);

        Rig rec([](Rig &r) { r.rec.recording = true; });
        QVERIFY(rec.p().key(Qt::Key_ChannelUp));
        QVERIFY(rec.rec.calls.contains("stopRecording"));
        QCOMPARE(rec.note(), QString("The channel changed, so the recording stopped."));
    }

    // `road` lists the steps that lead to a state, separated by commas. The way back is offered
    // when paused or behind live without a replay; during a replay the timeline takes its place.
    void liveStates_data() {
        QTest::addColumn<QString>("road");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("behind");
        QTest::addColumn<bool>("back");  // "⏩ Back to Live" offered
        QTest::addColumn<bool>("line");  // the timeline shown
        QTest::newRow("at live") << "" << false << false << false << false;
        QTest::newRow("paused, time shift") << "pause" << true << false << true << false;
        QTest::newRow("paused, plain") << "pause-plain" << true << false << true << false;
        QTest::newRow("paused, replay") << "pause-captured" << true << false << false << true;
        QTest::newRow("behind live") << "pause,play" << false << true << true << false;
        QTest::newRow("replaying") << "rewind" << false << false << false << true;
    }
    void liveStates() {
        QFETCH(QString, road);
        QFETCH(bool, paused);
        QFETCH(bool, behind);
        QFETCH(bool, back);
        QFETCH(bool, line);
        Rig r([&](Rig &r) {
            r.rec.relayable = road != "pause-plain";
            if (road == "pause-captured" || road == "rewind") {
                r.rec.capturing = true;
                // 1000 ms is too little for a timeline at live, where 3 s are needed. That the
                // line still shows after this pause is therefore due to the replay and not to the
                // window.
                r.rec.window = road == "rewind" ? 60000 : 1000;
            }
        });
        for (const QString &step : road.split(',', Qt::SkipEmptyParts)) {
            if (step.startsWith("pause"))
                QVERIFY(r.p().key(Qt::Key_MediaPause));
            else if (step == "play")
                QVERIFY(r.p().key(Qt::Key_MediaPlay));
            else if (step == "rewind") {
                QVERIFY(r.p().key(Qt::Key_AudioRewind));
                // Lets the chosen point be applied: the recorder gets 5000, which is at least 1 s,
                // and so begins to replay.
                r.p().advance(450);
            }
        }
        QCOMPARE(r.s().livePaused, paused);
        QCOMPARE(r.s().behindLive, behind);
        QCOMPARE(r.hints().contains("⏩ Back to Live"), back);
        QCOMPARE(r.p().c->timelineShown(), line);
    }
};

// Makes the main function that runs the slots. The include after it is needed because a class with
// Q_OBJECT is defined in this .cpp and its generated code has to be compiled along with it.
QTEST_MAIN(TestTvPlayerShift)
#include "tst_tv_player_shift.moc"
