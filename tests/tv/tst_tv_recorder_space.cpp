// Going back in live TV and the watch on disk space, on the manual clock with a hand-fed
// upstream, a free-space function the test sets and a scripted disk list: replay distances and
// the rewind window, the time-shift ring and its limit, notes and stops of recordings and the
// rolling buffer, and a disk that goes away.
#include "features/recording/tee_file.h"
#include "features/recording/tee_kept.h"
#include "tv_recorder_fixture.h"
#include "tv_storage_script.h"

#include <QtTest>

using namespace vexo;
using namespace vexo::test;

namespace {

constexpr qint64 kMiB = 1 << 20;
constexpr qint64 kTwoMB = 2000000 / kTsPacket * kTsPacket;  // whole packets

std::optional<qint64> bytes(qint64 n) { return n; }

}  // namespace

class TestTvRecorderSpace : public QObject {
    Q_OBJECT
    QTemporaryDir m_media;
    QByteArray m_clip;
    qint64 m_rate = 0;

    // One clock second: `rate` bytes that the relay has put on disk (and, without a recording
    // of one part, that the viewer has read).
    static void second(ManualClock &clock, HandUpstream &up, Viewer &viewer, qint64 rate, RecorderRig *rig = nullptr) {
        up.feed(rate);
        const TvRecording *r = rig ? rig->rec->currentRecording() : nullptr;
        const std::shared_ptr<TeeEntry> entry =
            rig && rig->rec->captureRelayUrl() ? rig->tee.entryOf(*rig->rec->captureRelayUrl()) : nullptr;
        if (r && entry && r->parts.size() == 1)
            QVERIFY(waitFor([&] { return entry->written == up.fed; }));  // reading it whole each time is slow
        else
            QVERIFY(viewer.got(up));
        if (entry)
            QVERIFY(waitFor([&] { return !entry->current || QFileInfo(entry->current->path).size() == entry->written; }));
        clock.advance(1000);
    }
    static void run(ManualClock &clock, HandUpstream &up, Viewer &viewer, qint64 rate, int seconds,
                    RecorderRig *rig = nullptr) {
        for (int i = 0; i < seconds; ++i)
            second(clock, up, viewer, rate, rig);
    }

private Q_SLOTS:
    void initTestCase() {
        m_clip = clipBytes(m_media, {}, 8);
        if (m_clip.isEmpty())
            QSKIP("no ffmpeg here");
        m_rate = m_clip.size() / 8;
    }

    // Rewinds on a recorded channel: under 1 s is live (and nothing outside a replay), a rewind
    // longer than the window starts at the oldest moment, and the distance grows only while the
    // replay is paused.
    void replayOfARecording() {
        ManualClockScope clock;
        RecorderRig rig;
        rig.free = [](const QString &) { return std::nullopt; };
        HandUpstream up(m_clip);
        MediaKitVideo video, other;
        const QString relay = *await(rig.rec->start(&video, "News", std::nullopt, rig.tv(), up.url()));
        Viewer viewer;
        QVERIFY(viewer.open(relay));
        QVERIFY(waitFor([&] { return up.live; }));
        QCOMPARE(*await(rig.rec->seekBehind(&video, 500)), std::optional<QString>());  // not replaying
        run(clock.clock, up, viewer, m_rate, 60);
        QCOMPARE(rig.rec->rewindWindow(&video), std::optional<qint64>(60000));
        QCOMPARE(rig.rec->rewindWindow(&other), std::optional<qint64>());
        QVERIFY(!rig.rec->replayBehind(&video));

        QCOMPARE(*await(rig.rec->seekBehind(&video, 15000)), std::optional<QString>(relay));
        QVERIFY(rig.rec->isReplaying(&video));
        const qint64 at = *rig.rec->replayBehind(&video);
        QVERIFY2(at >= 15000 && at < 16500, qPrintable(QString::number(at)));  // the key frame before
        // Paused until the player says it plays.
        clock.clock.advance(2000);
        QCOMPARE(*rig.rec->replayBehind(&video), at + 2000);
        rig.rec->replayPlaying(&video, true);
        clock.clock.advance(3000);
        QCOMPARE(*rig.rec->replayBehind(&video), at + 2000);
        QVERIFY(rig.rec->replayPause(&video));  // a running replay is only marked paused
        clock.clock.advance(1000);
        QCOMPARE(*rig.rec->replayBehind(&video), at + 3000);

        QCOMPARE(*await(rig.rec->seekBehind(&video, 600000)), std::optional<QString>(relay));
        // The oldest moment: the first key frame of the recording.
        QVERIFY(*rig.rec->replayBehind(&video) > *rig.rec->rewindWindow(&video) - 1000);
        QCOMPARE(*await(rig.rec->seekBehind(&video, 500)), std::optional<QString>(relay));
        QVERIFY(!rig.rec->isReplaying(&video));
        QVERIFY(rig.tee.hasHeld(relay));  // the player comes back to the same upstream
        QVERIFY(!rig.rec->takeReopen(&video));

        // The player opens the address again and takes the held upstream over; a stop of the
        // recording then sends a replay back to live and asks the player to reopen once.
        const int connections = up.connections;
        QVERIFY(viewer.open(relay));
        QVERIFY(waitFor([&] { return rig.tee.feedCount(relay) >= 1 && !rig.tee.hasHeld(relay); }));
        QCOMPARE(up.connections, connections);
        QVERIFY(rig.rec->replayPause(&video));
        QVERIFY(rig.rec->isReplaying(&video));
        QCOMPARE(*rig.rec->replayBehind(&video), qint64(0));
        auto stopping = rig.rec->stop();
        clock.clock.advance(600);  // the held upstream ended with the replay: no bytes close the part
        QVERIFY(await(std::move(stopping)));
        QVERIFY(rig.rec->takeReopen(&video));
        QVERIFY(!rig.rec->takeReopen(&video));
        QVERIFY(!rig.rec->replayPause(&video));
    }

    // With a 30 s buffer the window is 30 s, unless a replay is further back.
    void theWindowOfABuffer() {
        ManualClockScope clock;
        RecorderRig rig;
        rig.free = [](const QString &) { return std::nullopt; };
        HandUpstream up(m_clip);
        MediaKitVideo video;
        const QString relay = *await(rig.rec->startBuffer(&video, "News", std::nullopt, 30, rig.tv(), up.url()));
        Viewer viewer;
        QVERIFY(viewer.open(relay));
        QVERIFY(waitFor([&] { return up.live; }));
        run(clock.clock, up, viewer, m_rate, 60);
        QCOMPARE(rig.rec->bufferSeconds(&video), std::optional<int>(30));
        QCOMPARE(rig.rec->rewindWindow(&video), std::optional<qint64>(30000));
        QVERIFY(*await(rig.rec->seekBehind(&video, 45000)));
        const qint64 at = *rig.rec->replayBehind(&video);
        QVERIFY2(at >= 29000 && at < 31500, qPrintable(QString::number(at)));  // the key frame by 30 s back
        for (int i = 0; i < 10; ++i)
            clock.clock.advance(1000);  // paused: the replay falls further back
        QCOMPARE(*rig.rec->replayBehind(&video), at + 10000);
        QCOMPARE(rig.rec->rewindWindow(&video), rig.rec->replayBehind(&video));
        rig.rec->endReplay(&video);
        QVERIFY(!rig.rec->isReplaying(&video));
        QCOMPARE(rig.rec->rewindWindow(&video), std::optional<qint64>(30000));
    }

    void shiftRooms_data() {
        QTest::addColumn<qint64>("free");
        QTest::addColumn<bool>("starts");
        QTest::addColumn<qint64>("ring");
        QTest::newRow("120 MiB") << 120 * kMiB << false << qint64(0);
        QTest::newRow("one byte short") << TvRecorder::kReserveBytes + TvRecorder::kShiftExtraBytes - 1 << false << qint64(0);
        QTest::newRow("148 MiB") << TvRecorder::kReserveBytes + TvRecorder::kShiftExtraBytes << true << 48 * kMiB;
        QTest::newRow("1 GiB") << 1024 * kMiB << true << 924 * kMiB;
        QTest::newRow("10 GiB") << 10240 * kMiB << true << 3072 * kMiB;
        QTest::newRow("unknown") << qint64(-1) << true << 3072 * kMiB;
    }
    // Time shift of a relayed channel that nothing records: refused on too little room, the
    // ring limited by the free bytes, the delay counted while paused, the folder gone after.
    void shiftRooms() {
        QFETCH(qint64, free);
        QFETCH(bool, starts);
        QFETCH(qint64, ring);
        ManualClockScope clock;
        RecorderRig rig;
        rig.free = [free](const QString &) { return free < 0 ? std::nullopt : bytes(free); };
        HandUpstream up(m_clip);
        MediaKitVideo video;
        const QString relay = *await(rig.rec->liveUrl(&video, up.url(), true));
        Viewer viewer;
        QVERIFY(viewer.open(relay));
        QVERIFY(waitFor([&] { return up.live; }));
        second(clock.clock, up, viewer, m_rate);
        QCOMPARE(*await(rig.rec->startShift(&video)), starts);
        QCOMPARE(rig.rec->isShifting(&video), starts);
        QCOMPARE(QFileInfo::exists(rig.recordingsDir() + "/shift"), starts);
        if (!starts) {
            QVERIFY(!rig.rec->watching());
            return;
        }
        QCOMPARE(rig.tee.entryOf(relay)->shift->limitBytes, ring);
        QVERIFY(rig.rec->watching());
        QVERIFY(*await(rig.rec->startShift(&video)));  // already
        QCOMPARE(*rig.rec->shiftBehind(&video), qint64(0));
        clock.clock.advance(2000);
        QCOMPARE(*rig.rec->shiftBehind(&video), qint64(2000));
        rig.rec->shiftPaused(&video, false);
        clock.clock.advance(5000);
        QCOMPARE(*rig.rec->shiftBehind(&video), qint64(2000));
        rig.rec->shiftPaused(&video, true);
        clock.clock.advance(1000);
        QCOMPARE(*rig.rec->shiftBehind(&video), qint64(3000));
        QVERIFY(await(rig.rec->stopShift()));
        QVERIFY(!rig.rec->isShifting(&video) && !rig.rec->shiftBehind(&video));
        QVERIFY(!QFileInfo::exists(rig.recordingsDir() + "/shift"));
        clock.clock.advance(3000);
        QVERIFY(!rig.rec->watching());  // the watch ends itself
    }

    // A captured video is not shifted (replay serves it), nor one the relay never carried.
    void shiftOnlyOfARelayedUncapturedVideo() {
        ManualClockScope clock;
        RecorderRig rig;
        HandUpstream up(m_clip);
        MediaKitVideo video, plain;
        await(rig.rec->start(&video, "News", std::nullopt, rig.tv(), up.url()));
        QCOMPARE(*await(rig.rec->startShift(&video)), false);
        await(rig.rec->liveUrl(&plain, up.url(), false));
        QCOMPARE(*await(rig.rec->startShift(&plain)), false);
        auto stopping = rig.rec->stop();
        clock.clock.advance(600);
        QVERIFY(await(std::move(stopping)));
    }

    // The ring's estimate once per shift, after 15 s: under 1800 s is a note; then too little
    // room ends the shift with its note.
    void shiftLimitedThenEnded() {
        ManualClockScope clock;
        RecorderRig rig;
        qint64 free = 160 * kMiB;
        rig.free = [&free](const QString &) { return bytes(free); };
        HandUpstream up(m_clip);
        MediaKitVideo video;
        const QString relay = *await(rig.rec->liveUrl(&video, up.url(), true));
        Viewer viewer;
        QVERIFY(viewer.open(relay));
        QVERIFY(waitFor([&] { return up.live; }));
        second(clock.clock, up, viewer, m_rate);
        QVERIFY(*await(rig.rec->startShift(&video)));
        free = 110 * kMiB;
        // The paused player reads nothing: a clock second is one that reached the ring.
        const auto run = [&](ManualClock &clock, HandUpstream &up, Viewer &, qint64 rate, int seconds) {
            for (int i = 0; i < seconds; ++i) {
                const qint64 before = rig.tee.shiftReceived(relay);
                up.feed(rate);
                const qint64 fed = rate / kTsPacket * kTsPacket;
                QVERIFY(waitFor([&] { return rig.tee.shiftReceived(relay) >= before + fed || !rig.tee.isShifting(relay); }));
                clock.advance(1000);
            }
        };
        run(clock.clock, up, viewer, m_rate, 14);
        QVERIFY(!rig.rec->takeSpaceNote(&video));  // 14 s: no estimate yet
        run(clock.clock, up, viewer, m_rate, 3);   // the check 15 s after the start
        const std::optional<TvSpaceNoteInfo> note = rig.rec->takeSpaceNote(&video);
        QVERIFY(note);
        QCOMPARE(note->kind, TvSpaceNote::shiftLimited);
        QCOMPARE(note->disk, std::optional<QString>());
        // About the ring's 10 MiB (and what it holds unread) at the clip's rate.
        const double expected = double(10 * kMiB) / double(m_rate);
        QVERIFY2(note->seconds > expected * 0.8 && note->seconds < expected * 1.2 + 2,
                 qPrintable(QString::number(note->seconds) + " / " + QString::number(expected)));
        QVERIFY(note->seconds < 1800);
        run(clock.clock, up, viewer, m_rate, 9);
        QVERIFY(!rig.rec->takeSpaceNote(&video));  // once per shift

        free = 40 * kMiB;
        run(clock.clock, up, viewer, m_rate, 3);
        const std::optional<TvSpaceNoteInfo> ended = rig.rec->takeSpaceNote(&video);
        QVERIFY(ended);
        QCOMPARE(ended->kind, TvSpaceNote::shiftEnded);
        QVERIFY(!ended->diskRemoved);
        QVERIFY(!rig.rec->isShifting(&video));
        QVERIFY(waitFor([&] { return !QFileInfo::exists(rig.recordingsDir() + "/shift"); }));
    }

    // A recording to this TV with 40 MiB free stops at the first check.
    void recordingWithoutRoom() {
        ManualClockScope clock;
        RecorderRig rig;
        rig.free = [](const QString &) { return bytes(40 * kMiB); };
        HandUpstream up(m_clip);
        MediaKitVideo video;
        const QString relay = *await(rig.rec->start(&video, "News", std::nullopt, rig.tv(), up.url()));
        Viewer viewer;
        QVERIFY(viewer.open(relay));
        QVERIFY(waitFor([&] { return up.live; }));
        second(clock.clock, up, viewer, m_rate);
        second(clock.clock, up, viewer, m_rate);
        QVERIFY(rig.rec->currentRecording());
        const QString part = *rig.rec->currentRecording()->parts[0].local;
        second(clock.clock, up, viewer, m_rate);
        QVERIFY(!rig.rec->currentRecording());
        const std::optional<TvSpaceNoteInfo> note = rig.rec->takeSpaceNote(&video);
        QVERIFY(note);
        QCOMPARE(note->kind, TvSpaceNote::recordStopped);
        QVERIFY(!note->diskRemoved);
        QVERIFY(note->keptLocal);
        QCOMPARE(note->disk, std::optional<QString>());
        QVERIFY(!rig.rec->takeSpaceNote(&video));  // once
        up.feed(kTsPacket);
        QVERIFY(waitFor([&] { return rig.rec->recordings()[0].ended.has_value(); }));
        // What was written before the stop stays.
        const qint64 written = 3 * (m_rate / kTsPacket * kTsPacket);
        QVERIFY(waitFor([&] { return QFileInfo(part).size() >= written; }));
    }

    // 2 MB a second with 1 GB above the floor: 500 s left (level 1), then 180 s (level 2),
    // never a third note.
    void recordingLowNotes() {
        ManualClockScope clock;
        RecorderRig rig;
        qint64 above = 1000000000;
        rig.free = [&above](const QString &) { return bytes(TvRecorder::kFloorBytes + above); };
        HandUpstream up(m_clip);
        MediaKitVideo video;
        const QString relay = *await(rig.rec->start(&video, "News", std::nullopt, rig.tv(), up.url()));
        Viewer viewer;
        QVERIFY(viewer.open(relay));
        QVERIFY(waitFor([&] { return up.live; }));
        run(clock.clock, up, viewer, kTwoMB, 20, &rig);
        QVERIFY(!rig.rec->takeSpaceNote(&video));  // no estimate before 20 s
        run(clock.clock, up, viewer, kTwoMB, 1, &rig);
        std::optional<TvSpaceNoteInfo> note = rig.rec->takeSpaceNote(&video);
        QVERIFY(note);
        QCOMPARE(note->kind, TvSpaceNote::recordLow);
        const qint64 left = above / kTwoMB;  // the clip is fed at exactly that rate
        QCOMPARE(note->seconds, int(left));
        QVERIFY(note->keptLocal);
        run(clock.clock, up, viewer, kTwoMB, 6, &rig);
        QVERIFY(!rig.rec->takeSpaceNote(&video));  // level 1 once
        above = 180 * kTwoMB;
        run(clock.clock, up, viewer, kTwoMB, 3, &rig);
        note = rig.rec->takeSpaceNote(&video);
        QVERIFY(note);
        QCOMPARE(note->kind, TvSpaceNote::recordLow);
        QCOMPARE(note->seconds, 180);
        above = 10 * kTwoMB;
        run(clock.clock, up, viewer, kTwoMB, 6, &rig);
        QVERIFY(!rig.rec->takeSpaceNote(&video));
        QVERIFY(rig.rec->currentRecording());
        auto stopping = rig.rec->stop();
        up.feed(kTsPacket);
        QVERIFY(await(std::move(stopping)));
    }

    // A part that holds 3.5 GiB is cut at the next check, and the part timer starts again.
    void aFullPartIsCut() {
        ManualClockScope clock;
        RecorderRig rig;
        rig.free = [](const QString &) { return std::nullopt; };
        HandUpstream up(m_clip);
        MediaKitVideo video;
        const QString relay = *await(rig.rec->start(&video, "News", std::nullopt, rig.tv(), up.url()));
        Viewer viewer;
        QVERIFY(viewer.open(relay));
        QVERIFY(waitFor([&] { return up.live; }));
        second(clock.clock, up, viewer, m_rate);
        rig.tee.entryOf(relay)->written = TvRecorder::kMaxPartBytes;
        run(clock.clock, up, viewer, m_rate, 2);  // the check at 3 s
        QVERIFY(waitFor([&] { return rig.rec->currentRecording()->parts.size() == 2; }));
        // The cut completes once the first part is closed, on the next bytes.
        up.feed(kTsPacket * 4);
        QVERIFY(viewer.got(up));
        const std::shared_ptr<TeeEntry> entry = rig.tee.entryOf(relay);
        QVERIFY(waitFor([&] { return entry->files.size() >= 2 && entry->files.front()->closed; }));
        for (int i = 0; i < 119; ++i) {
            up.feed(kTsPacket * 4);
            QVERIFY(viewer.got(up));
            clock.clock.advance(10000);
        }
        clock.clock.advance(8000);  // 1201 s after the start
        QCOMPARE(rig.rec->currentRecording()->parts.size(), 2);
        // 1200 s after the cut (which completes on the first bytes after the check).
        for (int i = 0; i < 15 && rig.rec->currentRecording()->parts.size() < 3; ++i) {
            up.feed(kTsPacket * 4);
            QVERIFY(viewer.got(up));
            clock.clock.advance(1000);
        }
        QCOMPARE(rig.rec->currentRecording()->parts.size(), 3);
        auto stopping = rig.rec->stop();
        up.feed(kTsPacket);
        QVERIFY(await(std::move(stopping)));
    }

    // A 120 s buffer whose fitting length falls to 65, 60 and 55 s: notes at 65 and 55; at 9 s
    // it stops.
    void bufferShrinks() {
        ManualClockScope clock;
        RecorderRig rig;
        std::optional<int> fits;
        // The free bytes that make the buffer fit `fits` seconds at the rate of its segments.
        rig.free = [&](const QString &) -> std::optional<qint64> {
            const TvRecorder::Buffer *b = rig.rec->rollingBuffer();
            if (!fits || !b)
                return std::nullopt;
            qint64 all = 0, ended = 0, ms = 0;
            for (const TvRecorder::Seg &s : b->segments) {
                const qint64 size = QFileInfo(s.path).size();
                all += size;
                if (s.end) {
                    ended += size;
                    ms += s.start.msecsTo(*s.end);
                }
            }
            if (!ended || !ms)
                return std::nullopt;
            const double rate = double(ended) * 1000.0 / double(ms);
            return qint64(double(TvRecorder::kReserveBytes - all) + (*fits + 0.5) * rate * 2.0);
        };
        HandUpstream up(m_clip);
        MediaKitVideo video;
        const QString relay = *await(rig.rec->startBuffer(&video, "News", std::nullopt, 120, rig.tv(), up.url()));
        Viewer viewer;
        QVERIFY(viewer.open(relay));
        QVERIFY(waitFor([&] { return up.live; }));
        run(clock.clock, up, viewer, m_rate, 33, &rig);
        QCOMPARE(rig.rec->rollingBuffer()->length, 120);
        struct Step {
            int fits;
            std::optional<int> noted;
        };
        for (const Step step : {Step{65, 65}, Step{60, std::nullopt}, Step{55, 55}}) {
            fits = step.fits;
            run(clock.clock, up, viewer, m_rate, 3, &rig);
            QCOMPARE(rig.rec->rollingBuffer()->length, step.fits);
            const std::optional<TvSpaceNoteInfo> note = rig.rec->takeSpaceNote(&video);
            QCOMPARE(note.has_value(), step.noted.has_value());
            if (note) {
                QCOMPARE(note->kind, TvSpaceNote::bufferShort);
                QCOMPARE(note->seconds, *step.noted);
            }
        }
        fits = 9;
        run(clock.clock, up, viewer, m_rate, 3);
        const std::optional<TvSpaceNoteInfo> note = rig.rec->takeSpaceNote(&video);
        QVERIFY(note);
        QCOMPARE(note->kind, TvSpaceNote::bufferStopped);
        QVERIFY(!note->diskRemoved);
        up.feed(kTsPacket);
        QVERIFY(waitFor([&] { return !rig.rec->rollingBuffer(); }));
    }

    void lowSpace_data() {
        QTest::addColumn<qint64>("free");
        QTest::addColumn<bool>("low");
        QTest::newRow("148 MiB") << TvRecorder::kReserveBytes + TvRecorder::kShiftExtraBytes << false;
        QTest::newRow("one byte below") << TvRecorder::kReserveBytes + TvRecorder::kShiftExtraBytes - 1 << true;
        QTest::newRow("unknown") << qint64(-1) << false;
    }
    void lowSpace() {
        QFETCH(qint64, free);
        QFETCH(bool, low);
        RecorderRig rig;
        rig.free = [free](const QString &) { return free < 0 ? std::nullopt : bytes(free); };
        QCOMPARE(rig.rec->lowRoom().has_value(), low);
        if (low) {
            QCOMPARE(rig.rec->lowRoom()->free, free);
            QCOMPARE(rig.rec->lowRoom()->place, std::optional<QString>());
            const TvRecordTarget disk{"usb:a", "Stick", false, QString("/m/a/Vexo Player")};
            QCOMPARE(rig.rec->lowSpace(disk)->place, std::optional<QString>("Stick"));
        }
    }

    // The disk of a running buffer leaves the list: the note comes with the change, before any
    // tick, and the gone disk is not asked for its room.
    void aDiskThatGoes() {
        ManualClockScope clock;
        StorageScript host;
        QTemporaryDir top;
        const QVariantMap disk{{"dir", top.path() + "/Vexo Player"}, {"root", top.path()}, {"state", "mounted"},
                               {"removable", true}, {"primary", false}, {"uuid", "U-1"}, {"label", "Stick"},
                               {"fs", "ext4"}, {"total", qint64(64) << 30}};
        host.answers["volumes"] = QVariantList{disk};
        TvStorage storage;
        storage.setWriteTest([](const QString &) { return true; });
        QVERIFY(await(storage.refresh()));
        QVERIFY(storage.byId("usb:U-1"));
        RecorderRig rig(&storage);
        QStringList asked;
        rig.free = [&asked](const QString &path) {
            asked << path;
            return std::nullopt;
        };
        HandUpstream up(m_clip);
        MediaKitVideo video;
        const QString relay = *await(rig.rec->startBuffer(&video, "News", std::nullopt, 30, rig.rec->targets()[0], up.url()));
        QCOMPARE(rig.rec->rollingBuffer()->diskId, std::optional<QString>("usb:U-1"));
        Viewer viewer;
        QVERIFY(viewer.open(relay));
        QVERIFY(waitFor([&] { return up.live; }));
        run(clock.clock, up, viewer, m_rate, 4);
        QVERIFY(!asked.isEmpty());
        asked.clear();
        host.answers["volumes"] = QVariantList{};
        QVERIFY(await(storage.refresh()));
        const std::optional<TvSpaceNoteInfo> note = rig.rec->takeSpaceNote(&video);
        QVERIFY(note);
        QCOMPARE(note->kind, TvSpaceNote::bufferStopped);
        QVERIFY(note->diskRemoved);
        QCOMPARE(note->disk, std::optional<QString>("Stick"));
        QVERIFY(asked.isEmpty());
        up.feed(kTsPacket);
        QVERIFY(waitFor([&] { return !rig.rec->rollingBuffer(); }));
    }
};

QTEST_MAIN(TestTvRecorderSpace)
#include "tst_tv_recorder_space.moc"
