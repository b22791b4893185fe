// The TV recorder on this TV: names and places in tables; a recording of a hand-fed upstream on
// the manual clock, in parts cut by the part timer and by a change of upstream, each part
// decoded by ffprobe and the parts equal to the upstream's bytes; `saved` 1.5 s after the stop;
// what the pump does with missing and empty parts; streams the relay cannot carry; and the
// load with its repairs and its sweep.
#include "tv_recorder_fixture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace vexo;
using namespace vexo::test;

Q_DECLARE_METATYPE(vexo::TvRecordEvent)

class TestTvRecorder : public QObject {
    Q_OBJECT
    QTemporaryDir m_media;
    QByteArray m_clip;
    qint64 m_rate = 0;  // bytes a second of the clip

    // One second of the clip per clock second.
    static void run(ManualClock &clock, HandUpstream &up, Viewer &viewer, qint64 rate, int seconds) {
        for (int i = 0; i < seconds; ++i) {
            up.feed(rate);
            QVERIFY(viewer.got(up));
            clock.advance(1000);
        }
    }

private Q_SLOTS:
    void initTestCase() {
        qRegisterMetaType<TvRecordEvent>();
        m_clip = clipBytes(m_media);
        if (m_clip.isEmpty())
            QSKIP("no ffmpeg here");
        m_rate = m_clip.size() / 4;
    }

    void channelFolders_data() {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << "News 24" << "News 24";
        QTest::newRow("characters files cannot hold") << "a/b:c*d" << "a b c d";
        QTest::newRow("only dots") << ".." << "Kanal";
        QTest::newRow("three dots") << " ... " << "Kanal";
        QTest::newRow("nothing left") << "://*" << "Kanal";
        QTest::newRow("empty") << "" << "Kanal";
        QTest::newRow("dots inside") << "a..b" << "a..b";
    }
    void channelFolders() {
        QFETCH(QString, channel);
        QFETCH(QString, folder);
        QCOMPARE(TvRecorder::channelFileName(channel), folder);
    }

    void uniquePaths() {
        QTemporaryDir dir;
        const QString plain = dir.filePath("A 2026-01-01 00.00.ts");
        QCOMPARE(TvRecorder::uniquePath(plain), plain);
        QVERIFY(putFile(plain, "x"));
        QCOMPARE(TvRecorder::uniquePath(plain), dir.filePath("A 2026-01-01 00.00 (2).ts"));
        QVERIFY(putFile(dir.filePath("A 2026-01-01 00.00 (2).ts"), "x"));
        QCOMPARE(TvRecorder::uniquePath(plain), dir.filePath("A 2026-01-01 00.00 (3).ts"));
        // A dot in a folder name is no extension.
        QVERIFY(putFile(dir.filePath("v.1/name"), "x"));
        QCOMPARE(TvRecorder::uniquePath(dir.filePath("v.1/name")), dir.filePath("v.1/name (2)"));
        QCOMPARE(TvRecorder::stamp(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))), QString("2026-03-04 05.06"));
        QCOMPARE(TvRecorder::stamp(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)), true), QString("2026-03-04 05.06.07"));
    }

    void canRelay_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("relay");
        QTest::newRow("ts") << "http://h/live/1.ts" << true;
        QTest::newRow("hls") << "http://h/live/1.m3u8" << false;
        QTest::newRow("headers") << "http://h/needs-headers/1.ts" << false;
    }
    void canRelay() {
        QFETCH(QString, url);
        QFETCH(bool, relay);
        RecorderRig rig;
        QCOMPARE(rig.rec->canRelay(url), relay);
        QCOMPARE(TvRecorder::canRelay(url, {}), !url.endsWith(".m3u8"));  // no source: no headers
    }

    void targetsOfTheTvAlone() {
        RecorderRig rig;
        MediaConnection::Fields dav;
        dav.id = "dav";
        dav.name = "NAS";
        dav.type = MediaSourceType::webdav;
        dav.host = "127.0.0.1";
        dav.port = 8080;
        MediaConnection::Fields smb = dav;
        smb.id = "smb";
        smb.type = MediaSourceType::smb;
        QCOMPARE(rig.rec->onlyTvToRecord(), true);
        rig.servers = {MediaConnection(smb), MediaConnection(dav)};
        const QList<TvRecordTarget> t = rig.rec->targets();
        QCOMPARE(t.size(), 2);  // SMB takes no uploads and has no outside address
        QCOMPARE(t[0], (TvRecordTarget{"dav", "NAS", false, std::nullopt}));
        QCOMPARE(t[1], (TvRecordTarget{"tv", "", false, rig.data.path()}));
        QVERIFY(t[1].isTv() && !t[1].diskName());
        QCOMPARE(rig.rec->onlyTvToRecord(), false);
        rig.free = [](const QString &) { return std::optional<qint64>(100 << 20); };
        QCOMPARE(rig.rec->roomFor(t[0]).free, std::optional<qint64>(100 << 20));  // the work place's
        QVERIFY(rig.rec->lowSpace(t[1]).has_value());
        rig.free = [](const QString &) { return std::optional<qint64>(TvRecorder::kReserveBytes + TvRecorder::kShiftExtraBytes); };
        QVERIFY(!rig.rec->lowSpace(t[1]).has_value());
    }

    // Parts in "Vexo Player Kayıtlar/<chan>", the second by the part timer, the third by a
    // change of upstream; ffprobe reads each; joined they are the upstream's bytes.
    void aRecordingOnThisTv() {
        ManualClockScope clock;
        RecorderRig rig;
        HandUpstream up(m_clip), other(clipBytes(m_media, "red"));
        MediaKitVideo video;
        QSignalSpy events(rig.rec.get(), &TvRecorder::events);
        const QString relay = *await(rig.rec->start(&video, "News", QString("live:news"), rig.tv(), up.url()));
        QVERIFY(rig.tee.owns(relay));
        QVERIFY(rig.rec->isCapturing(&video));
        QVERIFY(rig.rec->recordingVideo() == &video);
        Viewer viewer;
        QVERIFY(viewer.open(relay));
        QVERIFY(waitFor([&] { return up.live; }));
        const QString folder = rig.data.path() + "/Vexo Player Kayıtlar/News";
        const QString base = folder + "/News " + TvRecorder::stamp(Clock::now());
        const TvRecording *r = rig.rec->currentRecording();
        QVERIFY(r);
        QCOMPARE(r->id, QString::number(Clock::nowMs()));
        QCOMPARE(r->folder, QString("Vexo Player Kayıtlar/News"));
        QCOMPARE(r->parts.size(), 1);
        QCOMPARE(r->parts[0].local, std::optional<QString>(base + ".ts"));
        QCOMPARE(r->parts[0].name, QFileInfo(base + ".ts").fileName());
        QCOMPARE(r->state(), TvRecordingState::recording);

        run(clock.clock, up, viewer, m_rate, 10);
        // The part timer's cut, with the clock going on in steps the upstream keeps up with.
        for (int i = 0; i < 120 && rig.rec->currentRecording()->parts.size() < 2; ++i) {
            up.feed(kTsPacket * 4);
            QVERIFY(viewer.got(up));
            clock.clock.advance(10000);
        }
        QCOMPARE(rig.rec->currentRecording()->parts.size(), 2);
        QCOMPARE(rig.rec->currentRecording()->parts[1].local, std::optional<QString>(base + " (2).ts"));
        run(clock.clock, up, viewer, m_rate, 6);
        QVERIFY(waitFor([&] { return rig.rec->currentRecording()->parts[0].up; }));  // the pump confirmed it

        // Another upstream (a quality variant): a new relay address and a new part, whose plain
        // name is taken.
        QVERIFY(putFile(base + " (3).ts", "taken"));
        const QString next = *await(rig.rec->liveUrl(&video, other.url(), false));
        QVERIFY(next != relay && rig.tee.owns(next));
        QCOMPARE(rig.rec->captureRelayUrl(), std::optional<QString>(next));
        QCOMPARE(rig.rec->relayOf(&video), std::optional<QString>(next));
        QCOMPARE(rig.rec->currentRecording()->parts.size(), 3);
        QCOMPARE(rig.rec->currentRecording()->parts[2].local, std::optional<QString>(base + " (3) (2).ts"));
        QCOMPARE(rig.rec->currentRecording()->parts[2].name, QFileInfo(base + " (3) (2).ts").fileName());
        clock.clock.advance(600);  // the old entry closes its file without waiting for bytes
        Viewer second;
        QVERIFY(second.open(next));
        QVERIFY(waitFor([&] { return other.live; }));
        run(clock.clock, other, second, m_rate, 5);
        viewer.close();

        const QString id = rig.rec->currentRecording()->id;
        const qint64 kept = other.fed;  // the bytes after the stop's cut go to no file
        auto stopping = rig.rec->stop();
        other.feed(kTsPacket);
        QVERIFY(await(std::move(stopping)));
        QVERIFY(!rig.rec->currentRecording() && !rig.rec->isCapturing(&video));
        QCOMPARE(rig.rec->recording(id)->ended, std::optional<QDateTime>(Clock::now()));
        // `saved` once the last part is confirmed, 1.5 s after the stop.
        clock.clock.advance(1499);
        settle(100);
        QCOMPARE(events.count(), 0);
        clock.clock.advance(1);
        QVERIFY(waitFor([&] { return events.count() == 1; }));
        QCOMPARE(events[0][0].value<TvRecordEvent>(), TvRecordEvent::saved);
        const TvRecording done = *rig.rec->recording(id);
        QCOMPARE(done.state(), TvRecordingState::done);

        const QByteArray one = fileBytes(base + ".ts"), two = fileBytes(base + " (2).ts"),
                         three = fileBytes(base + " (3) (2).ts");
        QCOMPARE(one + two, up.stream(0, up.fed));
        QCOMPARE(three, other.stream(0, kept));
        for (const QString &p : {base + ".ts", base + " (2).ts", base + " (3) (2).ts"})
            QVERIFY2(probeStreams(p) == "aac,h264", qPrintable(p));
        // The list on disk has the same recording.
        await(rig.rec->saved());
        const auto file = TvRecordingsFile(rig.recordingsDir() + "/recordings.json").load();
        QCOMPARE(file.recordings.size(), 1);
        QCOMPARE(file.recordings[0].toJson(), done.toJson());
    }

    // "..", "://*": the folder is "Kanal", inside "Vexo Player Kayıtlar".
    void namesOfOnlyDotsRecordUnderKanal_data() {
        QTest::addColumn<QString>("channel");
        QTest::newRow("dots") << "..";
        QTest::newRow("nothing left") << "://*";
    }
    void namesOfOnlyDotsRecordUnderKanal() {
        QFETCH(QString, channel);
        RecorderRig rig;
        HandUpstream up(m_clip);
        const QString relay = *await(rig.rec->start(nullptr, channel, std::nullopt, rig.tv(), up.url()));
        const QString part = *rig.rec->currentRecording()->parts[0].local;
        QVERIFY2(part.startsWith(rig.data.path() + "/Vexo Player Kayıtlar/Kanal/Kanal "), qPrintable(part));
        QCOMPARE(rig.rec->currentRecording()->folder, QString("Vexo Player Kayıtlar/Kanal"));
        QVERIFY(QFileInfo(part).isFile());
        QVERIFY(await(rig.rec->stop()));
    }

    // The pump: an empty part leaves the list with its recording, a missing one too; an adult
    // channel's folder goes to the lock; removing a running recording stops it first.
    void thePumpDropsWhatHoldsNothing() {
        ManualClockScope clock;
        RecorderRig rig;
        HandUpstream up(m_clip);
        QSignalSpy events(rig.rec.get(), &TvRecorder::events);
        // Nothing reaches the file: the part is empty.
        await(rig.rec->start(nullptr, "Night", QString("live:adult"), rig.tv(), up.url()));
        QCOMPARE(rig.adultFolders, QStringList{"Night"});
        QVERIFY(rig.rec->currentRecording()->adult);
        const QString empty = *rig.rec->currentRecording()->parts[0].local;
        clock.clock.advance(1000);
        auto idle = rig.rec->stop();
        clock.clock.advance(600);  // no bytes: the file closes after 600 ms
        QVERIFY(await(std::move(idle)));
        clock.clock.advance(1500);
        QVERIFY(waitFor([&] { return rig.rec->recordings().isEmpty(); }));
        QVERIFY(!QFile::exists(empty));

        // A part deleted before the pump confirmed it.
        clock.clock.advance(1000);
        const QString relay = *await(rig.rec->start(nullptr, "News", std::nullopt, rig.tv(), up.url()));
        Viewer viewer;
        QVERIFY(viewer.open(relay));
        QVERIFY(waitFor([&] { return up.live; }));
        up.feed(m_rate);
        QVERIFY(viewer.got(up));
        auto stopping = rig.rec->stop();
        up.feed(kTsPacket);
        QVERIFY(await(std::move(stopping)));
        QVERIFY(QFile::remove(*rig.rec->recordings()[0].parts[0].local));
        clock.clock.advance(1500);
        QVERIFY(waitFor([&] { return rig.rec->recordings().isEmpty(); }));
        QCOMPARE(events.count(), 0);

        // Removing the running recording stops it and deletes its part.
        clock.clock.advance(1000);
        await(rig.rec->start(nullptr, "News", std::nullopt, rig.tv(), up.url()));
        const TvRecording running = *rig.rec->currentRecording();
        auto removing = rig.rec->remove(running.id);
        clock.clock.advance(600);
        QVERIFY(await(std::move(removing)));
        QVERIFY(!rig.rec->currentRecording());
        QVERIFY(rig.rec->recordings().isEmpty());
        QVERIFY(!QFile::exists(*running.parts[0].local));
    }

    // A stream the relay cannot carry plays directly and ends the recording of its video; a
    // relayed stream of another video stays as asked.
    void streamsTheRelayCannotCarry() {
        RecorderRig rig;
        HandUpstream up(m_clip);
        MediaKitVideo video, other;
        const QString relay = *await(rig.rec->start(&video, "News", std::nullopt, rig.tv(), up.url()));
        QCOMPARE(*await(rig.rec->liveUrl(&video, relay, true)), relay);  // already the relay's
        QCOMPARE(*await(rig.rec->liveUrl(&other, up.url(), false)), up.url());
        const QString own = *await(rig.rec->liveUrl(&other, up.url(), true));
        QVERIFY(rig.tee.owns(own) && own != relay);
        QCOMPARE(rig.rec->relayOf(&other), std::optional<QString>(own));
        QCOMPARE(*await(rig.rec->liveUrl(&video, up.url(), true)), relay);  // the capture's own upstream

        const QString hls = "http://127.0.0.1:9/live/news.m3u8";
        QCOMPARE(*await(rig.rec->liveUrl(&video, hls, true)), hls);
        QVERIFY(waitFor([&] { return !rig.rec->currentRecording(); }));
        QVERIFY(!rig.rec->isCapturing(&video));
        QVERIFY(!rig.rec->relayOf(&video));
        QVERIFY(rig.rec->recordings()[0].ended.has_value());
        QCOMPARE(*await(rig.rec->liveUrl(&other, "http://127.0.0.1:9/needs-headers/1.ts", true)),
                 QString("http://127.0.0.1:9/needs-headers/1.ts"));
        QVERIFY(!rig.rec->relayOf(&other));
    }

    // Load: "ended" null gets the load time, failed flags clear, adult folders register, the
    // sweep deletes unused part files of the work folders and "/shift" goes; a file that does
    // not read whole leaves every part file where it was.
    void loadRepairsAndSweeps() {
        ManualClockScope clock;
        RecorderRig rig;
        const QString work = rig.recordingsDir();
        const QString used = work + "/1767225000000-1.ts", orphan = work + "/1700000000000-1.ts",
                      bufferOrphan = work + "/buffer/3.ts", deeper = work + "/keep/9.ts";
        for (const QString &p : {used, orphan, bufferOrphan, deeper})
            QVERIFY(putFile(p, "bytes"));
        QVERIFY(putFile(work + "/shift/1767225000000/0.ts", "ring"));
        const QByteArray file =
            "[{\"id\":\"1767225000000\",\"channel\":\"Night\",\"channelKey\":\"live:adult\",\"adult\":true,\"started\":1767225000000,"
            "\"ended\":null,\"target\":\"srv\",\"outside\":false,\"folder\":\"Vexo Player Kayıtlar/Night\","
            "\"parts\":[{\"name\":\"Night 2026-01-01 00.50.ts\",\"local\":\"" + used.toUtf8() + "\",\"up\":false}],\"failed\":true}]";
        QVERIFY(putFile(work + "/recordings.json", file));
        QSignalSpy events(rig.rec.get(), &TvRecorder::events);
        QVERIFY(await(rig.rec->load()));
        const TvRecording r = rig.rec->recordings()[0];
        QCOMPARE(r.ended, std::optional<QDateTime>(Clock::now()));
        QCOMPARE(r.targetName, QString());
        QCOMPARE(rig.adultFolders, QStringList{"Night"});
        QVERIFY(QFile::exists(used));
        QVERIFY(!QFile::exists(orphan) && !QFile::exists(bufferOrphan));
        QVERIFY(QFile::exists(deeper));
        QVERIFY(!QFileInfo::exists(work + "/shift"));
        // No such server: the upload fails, the part stays for a retry.
        QVERIFY(waitFor([&] { return events.count() == 1; }));
        QCOMPARE(events[0][0].value<TvRecordEvent>(), TvRecordEvent::failed);
        QCOMPARE(rig.rec->recordings()[0].state(), TvRecordingState::failed);
        QVERIFY(QFile::exists(used));
        QVERIFY(await(rig.rec->load()));  // once per process
    }

    // A quit with nothing recorded in this run writes nothing: a list that never loaded must not
    // replace the file.
    void aQuitWithNothingRecordedLeavesTheFileAlone() {
        RecorderRig rig;
        const QByteArray file = "[{\"id\":\"1\",\"channel\":\"A\",\"started\":1767225000000,\"ended\":1767225060000,\"target\":\"tv\","
                                "\"targetName\":\"\",\"outside\":false,\"folder\":\"Vexo Player Kayıtlar/A\",\"parts\":[],\"failed\":false}]";
        const QString path = rig.recordingsDir() + "/recordings.json";
        QVERIFY(putFile(path, file));
        QVERIFY(!rig.rec->loaded());
        QVERIFY(await(rig.rec->endForQuit(5000)));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), file);
    }

    void aFileThatDoesNotReadWholeSweepsNothing_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("kept");
        const QByteArray good = "{\"id\":\"1\",\"channel\":\"A\",\"started\":1767225000000,\"ended\":1767225060000,\"target\":\"srv\","
                                "\"targetName\":\"NAS\",\"outside\":false,\"folder\":\"Vexo Player Kayıtlar/A\",\"parts\":[],\"failed\":false}";
        QTest::newRow("one broken element") << QByteArray("[" + good + ",{\"id\":7}]") << 1;
        QTest::newRow("not JSON") << QByteArray("[{\"id\":") << 0;
    }
    void aFileThatDoesNotReadWholeSweepsNothing() {
        QFETCH(QByteArray, file);
        QFETCH(int, kept);
        ManualClockScope clock;
        RecorderRig rig;
        const QString work = rig.recordingsDir();
        const QString unread = work + "/1767220000000-1.ts", buffered = work + "/buffer/0.ts";
        QVERIFY(putFile(unread, "bytes"));
        QVERIFY(putFile(buffered, "bytes"));
        QVERIFY(putFile(work + "/recordings.json", file));
        QVERIFY(await(rig.rec->load()));
        QCOMPARE(rig.rec->recordings().size(), kept);
        QVERIFY(QFile::exists(unread) && QFile::exists(buffered));
        const QStringList aside = QDir(work).entryList({"recordings.json.bad-*"});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(fileBytes(work + "/" + aside[0]), file);
        // What did read is written again at once.
        await(rig.rec->saved());
        QCOMPARE(TvRecordingsFile(work + "/recordings.json").load().recordings.size(), kept);
    }
};

QTEST_MAIN(TestTvRecorder)
#include "tst_tv_recorder.moc"
