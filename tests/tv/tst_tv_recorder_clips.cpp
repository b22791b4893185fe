// The rolling buffer and its clips on the manual clock, with a hand-fed upstream (one second of
// the clip per clock second) and a replaceable free-space function: segment lengths and buffer
// lengths in tables, the answers of the record key, a clip that starts at a key frame after the
// proportional point with the program tables in front, segments too short to hold a packet, and
// a channel change.
#include "tv_recorder_fixture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace vexo;
using namespace vexo::test;

Q_DECLARE_METATYPE(vexo::TvRecordEvent)

namespace {

// Uploads that wait until the test opens the gate, then land in a folder.
class GatedUploader : public NetworkUploader {
public:
    QString folder;
    bool open = false;
    mutable int started = 0;
    QCoro::Task<> upload(std::shared_ptr<const UploadDestination>, QString file, QString name, QString into,
                         UploadProgress, UploadCancelled) const override {
        ++started;
        const bool *gate = &open;
        while (!*gate)
            co_await Clock::delay(100);
        QDir().mkpath(folder + "/" + into);
        QFile::copy(file, folder + "/" + into + "/" + name);
    }
};

}  // namespace

class TestTvRecorderClips : public QObject {
    Q_OBJECT
    QTemporaryDir m_media;
    QByteArray m_clip;
    qint64 m_rate = 0;

    static void run(ManualClock &clock, HandUpstream &up, Viewer &viewer, qint64 rate, int seconds) {
        for (int i = 0; i < seconds; ++i) {
            up.feed(rate);
            QVERIFY(viewer.got(up));
            clock.advance(1000);
        }
    }
    // The record key: the switch it makes completes on the next bytes.
    static TvClipAnswer press(TvRecorder &rec, HandUpstream &up) {
        auto t = rec.saveClip();
        // Switches queue one behind the other: each waits for bytes of its own.
        for (int i = 0; i < 500 && !t.isReady(); ++i) {
            up.feed(kTsPacket * 4);
            settle(10);
        }
        return await(std::move(t)).value_or(TvClipAnswer{TvClipResult::busy, -1});
    }
    // A stop closes the segment on the next bytes.
    static bool stopOn(TvRecorder &rec, HandUpstream &up) {
        auto t = rec.stopBuffer();
        for (int i = 0; i < 500 && !t.isReady(); ++i) {
            up.feed(kTsPacket);
            settle(10);
        }
        return await(std::move(t));
    }
    static QString startOn(RecorderRig &rig, HandUpstream &up, Viewer &viewer, int seconds, const TvRecordTarget &target,
                           const TvVideo *video = nullptr) {
        const QString relay = *await(rig.rec->startBuffer(video, "News", QString("live:news"), seconds, target, up.url()));
        const int before = up.connections;
        if (!viewer.open(relay) || !waitFor([&] { return up.connections > before; }))
            return {};
        return relay;
    }

private Q_SLOTS:
    void initTestCase() {
        qRegisterMetaType<TvRecordEvent>();
        m_clip = clipBytes(m_media);
        if (m_clip.isEmpty())
            QSKIP("no ffmpeg here");
        m_rate = m_clip.size() / 4;
    }

    void bufferSegment_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("segment");
        QTest::newRow("120") << 120 << 15;
        QTest::newRow("90") << 90 << 11;
        QTest::newRow("60: 7.5 rounds up") << 60 << 8;
        QTest::newRow("30") << 30 << 5;
        QTest::newRow("15") << 15 << 5;
        QTest::newRow("1") << 1 << 5;
    }
    void bufferSegment() {
        QFETCH(int, seconds);
        QFETCH(int, segment);
        QCOMPARE(TvRecorder::bufferSegment(seconds), segment);
    }

    void bufferLengths_data() {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("length");
        QTest::addColumn<qint64>("period");
        QTest::newRow("0") << 0 << 1 << qint64(5000);
        QTest::newRow("500") << 500 << 120 << qint64(15000);
        QTest::newRow("60") << 60 << 60 << qint64(8000);
    }
    void bufferLengths() {
        QFETCH(int, asked);
        QFETCH(int, length);
        QFETCH(qint64, period);
        ManualClockScope clock;
        RecorderRig rig;
        HandUpstream up(m_clip);
        await(rig.rec->startBuffer(nullptr, "News", std::nullopt, asked, rig.tv(), up.url()));
        const TvRecorder::Buffer *b = rig.rec->rollingBuffer();
        QVERIFY(b);
        QCOMPARE(b->asked, length);
        QCOMPARE(b->length, length);
        QCOMPARE(b->folder, rig.recordingsDir());
        QCOMPARE(b->segments.size(), 1);
        QCOMPARE(b->segments[0].path, rig.recordingsDir() + "/buffer/0.ts");
        clock.clock.advance(period - 1);
        QCOMPARE(rig.rec->rollingBuffer()->segments.size(), 1);
        clock.clock.advance(1);
        QCOMPARE(rig.rec->rollingBuffer()->segments.size(), 2);
        QVERIFY(rig.rec->rollingBuffer()->segments[0].end.has_value());
        clock.clock.advance(600);  // the idle switch
        auto stopping = rig.rec->stopBuffer();
        clock.clock.advance(600);
        QVERIFY(await(std::move(stopping)));
        QVERIFY(!rig.rec->rollingBuffer());
        QVERIFY(QDir(rig.recordingsDir() + "/buffer").entryList({"*.ts"}).isEmpty());
    }

    void aBufferWhileRecordingIsRefused() {
        ManualClockScope clock;
        RecorderRig rig;
        HandUpstream up(m_clip);
        await(rig.rec->start(nullptr, "News", std::nullopt, rig.tv(), up.url()));
        QString error;
        auto attempt = [&]() -> QCoro::Task<> {
            try {
                co_await rig.rec->startBuffer(nullptr, "News", std::nullopt, 30, rig.tv(), up.url());
            } catch (const TvRecorderStateException &e) {
                error = QString::fromUtf8(e.what());
            }
        };
        QVERIFY(await(attempt()));
        QCOMPARE(error, QString("a recording runs"));
        QVERIFY(!rig.rec->rollingBuffer());
        // A recording's start ends a running buffer.
        auto stopping = rig.rec->stop();
        clock.clock.advance(600);
        QVERIFY(await(std::move(stopping)));
        await(rig.rec->startBuffer(nullptr, "News", std::nullopt, 30, rig.tv(), up.url()));
        QVERIFY(rig.rec->rollingBuffer());
        auto recording = rig.rec->start(nullptr, "News", std::nullopt, rig.tv(), up.url());
        clock.clock.advance(600);
        QVERIFY(await(std::move(recording)));
        QVERIFY(!rig.rec->rollingBuffer() && rig.rec->currentRecording());
    }

    // Empty at first, then saving, busy 3 s later, saved; busy while a clip uploads; noSpace
    // with too little room, naming the place.
    void theRecordKeysAnswers() {
        ManualClockScope clock;
        GatedUploader uploader;
        QTemporaryDir server;
        uploader.folder = server.path();
        RecorderRig rig(nullptr, &uploader);
        QSignalSpy events(rig.rec.get(), &TvRecorder::events);
        QCOMPARE(rig.rec->saveClip().isReady(), true);  // no buffer: empty at once
        HandUpstream up(m_clip);
        Viewer viewer;
        QVERIFY(!startOn(rig, up, viewer, 30, rig.tv()).isEmpty());
        up.feed(m_rate / 4);
        QVERIFY(viewer.got(up));
        clock.clock.advance(300);
        QCOMPARE(press(*rig.rec, up).result, TvClipResult::empty);

        run(clock.clock, up, viewer, m_rate, 8);
        const TvClipAnswer first = press(*rig.rec, up);
        QCOMPARE(first.result, TvClipResult::saving);
        QCOMPARE(first.seconds, 8);
        run(clock.clock, up, viewer, m_rate, 3);
        QCOMPARE(press(*rig.rec, up).result, TvClipResult::busy);
        QVERIFY(waitFor([&] { return events.count() == 1; }));
        QCOMPARE(events[0][0].value<TvRecordEvent>(), TvRecordEvent::saved);
        QVERIFY(!rig.rec->savingClip());
        QCOMPARE(rig.rec->recordings().size(), 1);
        QCOMPARE(rig.rec->recordings()[0].clipSeconds, std::optional<int>(8));
        QCOMPARE(rig.rec->recordings()[0].parts[0].up, true);
        QVERIFY(QFileInfo(*rig.rec->recordings()[0].parts[0].local).size() > 0);
        QCOMPARE(press(*rig.rec, up).result, TvClipResult::busy);  // 3 s after the last clip
        run(clock.clock, up, viewer, m_rate, 2);

        // Too little room on a disk: noSpace, the disk named, nothing written.
        QTemporaryDir stick;
        const TvRecordTarget disk{"usb:stick", "Stick", false, stick.path()};
        QVERIFY(stopOn(*rig.rec, up));
        QVERIFY(!startOn(rig, up, viewer, 30, disk).isEmpty());
        run(clock.clock, up, viewer, m_rate, 3);
        rig.free = [](const QString &) { return std::optional<qint64>(TvRecorder::kFloorBytes + 1000); };
        const TvClipAnswer refused = press(*rig.rec, up);
        QCOMPARE(refused.result, TvClipResult::noSpace);
        QCOMPARE(refused.seconds, 3);
        QCOMPARE(rig.rec->noSpacePlace(), std::optional<QString>("Stick"));
        QVERIFY(QDir(stick.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
        rig.free = {};
        QCOMPARE(press(*rig.rec, up).result, TvClipResult::saving);  // a refusal is not a clip
        QVERIFY(waitFor([&] { return events.count() == 2; }));
        run(clock.clock, up, viewer, m_rate, 6);

        // A server clip that is still uploading keeps the key busy past the 5 s.
        MediaConnection::Fields f;
        f.id = "srv";
        f.name = "NAS";
        f.type = MediaSourceType::webdav;
        f.host = "127.0.0.1";
        f.port = 9;
        rig.servers = {MediaConnection(f)};
        QVERIFY(stopOn(*rig.rec, up));
        QVERIFY(!startOn(rig, up, viewer, 30, rig.rec->targets()[0]).isEmpty());
        run(clock.clock, up, viewer, m_rate, 4);
        const TvClipAnswer sent = press(*rig.rec, up);
        QCOMPARE(sent.result, TvClipResult::saving);
        const QString id = rig.rec->savingClip()->id;
        QCOMPARE(*rig.rec->savingClip()->parts[0].local, rig.recordingsDir() + "/" + id + ".ts");
        QVERIFY(waitFor([&] { return uploader.started == 1; }));
        run(clock.clock, up, viewer, m_rate, 6);
        QCOMPARE(press(*rig.rec, up).result, TvClipResult::busy);
        uploader.open = true;
        clock.clock.advance(100);
        QVERIFY(waitFor([&] { return events.count() == 3; }));
        QCOMPARE(events[2][0].value<TvRecordEvent>(), TvRecordEvent::saved);
        const TvRecording uploaded = *rig.rec->recording(id);
        QVERIFY(!uploaded.parts[0].local && uploaded.parts[0].up);
        QVERIFY(QFileInfo(server.path() + "/" + uploaded.folder + "/" + uploaded.parts[0].name).size() > 0);
        QVERIFY(uploaded.parts[0].name.endsWith(" (-4s).ts"));
        QCOMPARE(press(*rig.rec, up).result, TvClipResult::saving);
        QVERIFY(stopOn(*rig.rec, up));
    }

    // A 30 s buffer, its oldest kept segment begun before the window: the clip starts with the
    // program tables and the first key frame after the proportional point; ffprobe decodes it
    // and its length is within one segment of the seconds answered.
    void aClipStartsAtAKeyFrame() {
        ManualClockScope clock;
        RecorderRig rig;
        QSignalSpy events(rig.rec.get(), &TvRecorder::events);
        // Long enough that the clip's time stamps run on without looping.
        const QByteArray longClip = clipBytes(m_media, {}, 50);
        HandUpstream up(longClip);
        Viewer viewer;
        QVERIFY(!startOn(rig, up, viewer, 30, rig.tv()).isEmpty());
        run(clock.clock, up, viewer, longClip.size() / 50, 42);
        clock.clock.advance(500);  // now 42.5 s: the window starts at 12.5 s, inside the 10–15 s segment
        const qint64 from = Clock::nowMs() - 30000;
        const TvClipAnswer answer = press(*rig.rec, up);
        QCOMPARE(answer.result, TvClipResult::saving);
        QCOMPARE(answer.seconds, 30);
        const TvRecorder::Seg first = rig.rec->rollingBuffer()->segments[0];
        QVERIFY(first.start.toMSecsSinceEpoch() < from && first.end->toMSecsSinceEpoch() > from);
        const QByteArray segment = fileBytes(first.path);
        QVERIFY(waitFor([&] { return events.count() == 1; }));
        const QString path = *rig.rec->recordings()[0].parts[0].local;
        QCOMPARE(QFileInfo(path).fileName(),
                 "News " + TvRecorder::stamp(QDateTime::fromMSecsSinceEpoch(from + 30000), true) + " (-30s).ts");
        const QByteArray clip = fileBytes(path);
        const std::optional<TsKeyframeStart> key = tsKeyframeStart(clip);
        QVERIFY(key);
        QCOMPARE(key->offset, qsizetype(376));
        QCOMPARE(clip.left(376), key->head);
        const qint64 length = segment.size() / kTsPacket * kTsPacket;
        const double fraction = double(from - first.start.toMSecsSinceEpoch()) /
                                double(first.end->toMSecsSinceEpoch() - first.start.toMSecsSinceEpoch());
        const qint64 proportional = qint64(std::floor(length * fraction)) / kTsPacket * kTsPacket;
        const std::optional<TsKeyframeStart> inSegment = tsKeyframeStart(QByteArrayView(segment).sliced(proportional));
        QVERIFY(inSegment);
        const qint64 at = proportional + inSegment->offset;
        QVERIFY(at > proportional);
        QCOMPARE(clip.mid(376, length - at), segment.mid(at, length - at));
        const double seconds = probeSeconds(path);
        QVERIFY2(qAbs(seconds - answer.seconds) <= 5, qPrintable(QString::number(seconds)));
        QCOMPARE(probeStreams(path), QString("aac,h264"));
    }

    // A segment of fewer than 188 bytes is left out.
    void aSegmentShorterThanAPacketIsLeftOut() {
        ManualClockScope clock;
        RecorderRig rig;
        QSignalSpy events(rig.rec.get(), &TvRecorder::events);
        HandUpstream up(m_clip);
        Viewer viewer;
        QVERIFY(!startOn(rig, up, viewer, 30, rig.tv()).isEmpty());
        run(clock.clock, up, viewer, m_rate, 10);  // segments 0 and 1; the switch to 2 waits
        // A switch starts once the one before it has closed its old file, which the disk thread
        // may report after the clock moved on: the idle wait of the switch to 2 must have begun
        // before the clock passes it.
        QVERIFY(waitFor([&] { return rig.rec->rollingBuffer()->segments.size() == 3; }));
        clock.clock.advance(600);                 // ...and starts 2 without bytes
        clock.clock.advance(4400);                // the switch to 3, waiting for bytes
        // The switch to 3 queues behind the one to 2, which ends once the relay has let go of 1.
        QVERIFY(waitFor([&] { return rig.rec->rollingBuffer()->segments.size() == 4; }));
        const QString short_ = rig.rec->rollingBuffer()->segments[2].path;
        run(clock.clock, up, viewer, m_rate, 4);
        QVERIFY(putFile(short_, QByteArray(100, 'x')));
        const TvClipAnswer answer = press(*rig.rec, up);
        QCOMPARE(answer.result, TvClipResult::saving);
        QVERIFY(waitFor([&] { return events.count() == 1; }));
        QCOMPARE(events[0][0].value<TvRecordEvent>(), TvRecordEvent::saved);
        QCOMPARE(rig.rec->recordings().size(), 1);
        const QByteArray clip = fileBytes(*rig.rec->recordings()[0].parts[0].local);
        QVERIFY(!clip.contains(QByteArray(100, 'x')));
        QVERIFY(clip.size() % kTsPacket == 0);
    }

    // A channel change: a press at once answers empty, a later one holds only the new channel.
    void aChannelChangeDropsTheOldSeconds() {
        ManualClockScope clock;
        RecorderRig rig;
        QSignalSpy events(rig.rec.get(), &TvRecorder::events);
        HandUpstream up(m_clip), other(clipBytes(m_media, "red"));
        MediaKitVideo video;
        Viewer viewer;
        QVERIFY(!startOn(rig, up, viewer, 30, rig.tv(), &video).isEmpty());
        QVERIFY(rig.rec->isBuffering(&video) && rig.rec->isCapturing(&video));
        run(clock.clock, up, viewer, m_rate, 8);
        rig.rec->bufferChannel("Sport", QString("live:adult"));
        QVERIFY(rig.rec->rollingBuffer()->relabel);
        QVERIFY(rig.rec->rollingBuffer()->adult);
        const QString next = *await(rig.rec->liveUrl(&video, other.url(), false));
        QVERIFY(rig.tee.owns(next));
        QVERIFY(!rig.rec->rollingBuffer()->relabel);
        QCOMPARE(rig.rec->rollingBuffer()->segments.size(), 1);  // the old channel's are gone
        viewer.close();
        Viewer second;
        QVERIFY(second.open(next));
        QVERIFY(waitFor([&] { return other.live; }));
        QCOMPARE(press(*rig.rec, other).result, TvClipResult::empty);
        run(clock.clock, other, second, m_rate, 4);
        const TvClipAnswer answer = press(*rig.rec, other);
        QCOMPARE(answer.result, TvClipResult::saving);
        QVERIFY(waitFor([&] { return events.count() == 1; }));
        const TvRecording clip = rig.rec->recordings()[0];
        QCOMPARE(clip.channel, QString("Sport"));
        QVERIFY(clip.adult);
        QCOMPARE(rig.adultFolders.last(), QString("Sport"));
        const QByteArray bytes = fileBytes(*clip.parts[0].local);
        const QByteArray twice = other.clip + other.clip;
        QVERIFY(bytes.size() > 376 + 188 * 20);
        QVERIFY(twice.contains(bytes.mid(376, 188 * 20)));
        QVERIFY(!(m_clip + m_clip).contains(bytes.mid(376, 188 * 20)));
        // The video's capture ends with it.
        rig.rec->stopIf(&video);
        QVERIFY(waitFor([&] { return !rig.rec->rollingBuffer(); }));
        QVERIFY(!rig.rec->isCapturing(&video));
    }
};

QTEST_MAIN(TestTvRecorderClips)
#include "tst_tv_recorder_clips.moc"
