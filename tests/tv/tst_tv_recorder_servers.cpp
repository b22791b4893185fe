// Recordings to a saved server: the harness's lighttpd WebDAV and ProFTPD on 127.0.0.1. Parts
// gather in the work folder as "<id>-<n>.ts", each goes up under its display name into
// "Vexo Player Kayıtlar/<chan>" and leaves the work folder; a wrong password fails the
// recording, and a retry with the right one stores it.
#include "support/server_harness.h"
#include "tv_recorder_fixture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace vexo;
using namespace vexo::test;

// QSignalSpy keeps signal arguments as QVariants, so the event type must be known to the meta-type
// system before value<TvRecordEvent>() can read it back.
Q_DECLARE_METATYPE(vexo::TvRecordEvent)

class TestTvRecorderServers : public QObject {
    Q_OBJECT
    QTemporaryDir m_media;
    QByteArray m_clip;
    // Bytes fed for one second of stream, set from the clip in initTestCase.
    qint64 m_rate = 0;

    // Waits after each second until the viewer has everything fed so far. A failing QVERIFY
    // returns only from this helper; the calling test still runs on.
    static void feedSeconds(HandUpstream &up, Viewer &viewer, qint64 rate, int seconds) {
        for (int i = 0; i < seconds; ++i) {
            up.feed(rate);
            QVERIFY(viewer.got(up));
        }
    }

private Q_SLOTS:
    void initTestCase() {
        qRegisterMetaType<TvRecordEvent>();
        m_clip = clipBytes(m_media);
        // A skip in initTestCase skips every test of the class, so the tests can rely on a clip
        // being there.
        if (m_clip.isEmpty())
            QSKIP("no ffmpeg here");
        m_rate = m_clip.size() / 4;
    }

    void aRecordingGoesUp_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("webdav") << "webdav";
        QTest::newRow("ftp") << "ftp";
    }
    void aRecordingGoesUp() {
        QFETCH(QString, kind);
        // Declared outside the branches so that the chosen server runs until the test ends, and
        // before the rig so that it is destroyed after it.
        std::unique_ptr<WebdavServer> dav;
        std::unique_ptr<FtpServer> ftp;
        QString root, right;
        MediaConnection::Fields f;
        f.id = "srv";
        f.name = "NAS";
        f.host = "127.0.0.1";
        f.username = QString("vexo");
        if (kind == "webdav") {
            dav = std::make_unique<WebdavServer>(WebdavServer::Options{.user = "vexo", .password = "pw"});
            QVERIFY2(dav->start(), qPrintable(dav->error()));
            root = dav->root();
            right = "pw";
            f.type = MediaSourceType::webdav;
            f.port = dav->port();
        } else {
            ftp = std::make_unique<FtpServer>();
            QVERIFY2(ftp->start(), qPrintable(ftp->error()));
            root = ftp->root();
            right = ftp->options().password;
            f.type = MediaSourceType::ftp;
            f.port = ftp->port();
        }
        // Opens the server's root to any user the server process may run as; the capital X gives
        // search permission to folders without making plain files executable.
        QProcess::execute("chmod", {"-R", "a+rwX", root});

        RecorderRig rig;
        rig.servers = {MediaConnection(f)};
        rig.password = "wrong";
        const TvRecordTarget target = rig.rec->targets()[0];
        QCOMPARE(target, (TvRecordTarget{"srv", "NAS", false, std::nullopt}));
        QSignalSpy events(rig.rec.get(), &TvRecorder::events);
        // The second upstream serves a different clip, so parts that were swapped or mixed would
        // show in the byte comparisons below.
        HandUpstream up(m_clip), other(clipBytes(m_media, "red"));
        MediaKitVideo video;
        const QString relay = *await(rig.rec->start(&video, "News", std::nullopt, target, up.url()));
        // A copy, because its id and start time are needed after the recording has ended.
        const TvRecording started = *rig.rec->currentRecording();
        const QString display = "News " + TvRecorder::stamp(started.started);
        QCOMPARE(started.parts[0].local, std::optional<QString>(rig.recordingsDir() + "/" + started.id + "-1.ts"));
        QCOMPARE(started.parts[0].name, display + ".ts");
        Viewer viewer;
        QVERIFY(viewer.open(relay));
        QVERIFY(waitFor([&] { return up.live; }));
        feedSeconds(up, viewer, m_rate, 3);

        // A second part from another upstream; the first goes up (and fails) meanwhile.
        const QString next = *await(rig.rec->liveUrl(&video, other.url(), false));
        Viewer second;
        QVERIFY(second.open(next));
        QVERIFY(waitFor([&] { return other.live; }));
        feedSeconds(other, second, m_rate, 3);
        QCOMPARE(rig.rec->currentRecording()->parts[1].local,
                 std::optional<QString>(rig.recordingsDir() + "/" + started.id + "-2.ts"));
        QCOMPARE(rig.rec->currentRecording()->parts[1].name, display + " (2).ts");
        // The failure of the first upload is reported while the second part is still being
        // recorded, so currentRecording() must still have a value here.
        QVERIFY(waitFor([&] { return events.count() == 1; }));
        QCOMPARE(events[0][0].value<TvRecordEvent>(), TvRecordEvent::failed);
        QVERIFY(rig.rec->currentRecording()->failed);
        const qint64 kept = other.fed;  // the bytes after the stop's cut go to no file
        // The stop is awaited only after another packet is fed, since the open part is closed when
        // the next bytes arrive. Awaiting it first would leave the stop without the bytes it
        // needs.
        auto stopping = rig.rec->stop();
        other.feed(kTsPacket);
        QVERIFY(await(std::move(stopping)));
        settle(2000);  // the pump after the stop leaves a failed recording alone
        QCOMPARE(events.count(), 1);
        TvRecording failed = *rig.rec->recording(started.id);
        QCOMPARE(failed.state(), TvRecordingState::failed);
        // Paths and contents are taken before the retry, because a successful upload clears local
        // and deletes the files.
        const QString one = *failed.parts[0].local, two = *failed.parts[1].local;
        const QByteArray bytesOne = fileBytes(one), bytesTwo = fileBytes(two);
        QCOMPARE(bytesOne, up.stream(0, up.fed));
        QCOMPARE(bytesTwo, other.stream(0, kept));
        QVERIFY(!QFileInfo::exists(root + "/Vexo Player Kayıtlar/News/" + display + ".ts"));

        // The password has to change before retry(), which uploads with what the rig then gives.
        // Both parts go up, yet only one more event is expected, for the whole recording.
        rig.password = right;
        rig.rec->retry(started.id);
        QVERIFY(waitFor([&] { return events.count() == 2; }));
        QCOMPARE(events[1][0].value<TvRecordEvent>(), TvRecordEvent::saved);
        const TvRecording done = *rig.rec->recording(started.id);
        QCOMPARE(done.state(), TvRecordingState::done);
        for (const TvRecordingPart &p : done.parts)
            QVERIFY(p.up && !p.local);
        QVERIFY(!QFile::exists(one) && !QFile::exists(two));
        const QString folder = root + "/Vexo Player Kayıtlar/News/";
        QCOMPARE(fileBytes(folder + display + ".ts"), bytesOne);
        QCOMPARE(fileBytes(folder + display + " (2).ts"), bytesTwo);
        QCOMPARE(probeStreams(folder + display + ".ts"), QString("aac,h264"));
        // Lets the pending write of the list finish before the file is read.
        await(rig.rec->saved());
        const QByteArray json = fileBytes(rig.recordingsDir() + "/recordings.json");
        // Matches the compact JSON text, so it depends on the two keys being neighbours in this
        // order with no spaces.
        QVERIFY2(json.contains(R"("local":null,"up":true)"), json.constData());

        // The part plays from the server now.
        const std::optional<QString> url = *await(rig.rec->partUrl(started.id, 1));
        // Parts are counted from 0 here, so index 1 is the file with "(2)" in its name.
        QCOMPARE(rig.played.size(), 1);
        QCOMPARE(rig.played[0].second.id, "/Vexo Player Kayıtlar/News/" + display + " (2).ts");
        QCOMPARE(rig.played[0].second.name, display + " (2).ts");
        // WebDAV gives a percent-encoded address, where a space becomes %20 and "ı" becomes
        // %C4%B1, while the id above stays plain text. FTP gives no address, though the file was
        // still asked for through the rig.
        if (kind == "webdav")
            QCOMPARE(url, std::optional<QString>(QUrl(dav->url() + "/Vexo Player Kayıtlar/News/" + display + " (2).ts")
                                                     .toString(QUrl::FullyEncoded)));
        else
            QVERIFY(!url);
    }

    // A server that is no longer saved fails the upload and keeps the part.
    void aServerThatIsGone() {
        RecorderRig rig;
        MediaConnection::Fields f;
        f.id = "srv";
        f.name = "NAS";
        f.type = MediaSourceType::webdav;
        f.host = "127.0.0.1";
        f.port = 9;
        rig.servers = {MediaConnection(f)};
        // Taken while the server is still listed; after the clear the target names an id that no
        // longer matches any saved server, and the recording must start all the same.
        const TvRecordTarget target = rig.rec->targets()[0];
        rig.servers.clear();
        QSignalSpy events(rig.rec.get(), &TvRecorder::events);
        HandUpstream up(m_clip);
        const QString relay = *await(rig.rec->start(nullptr, "News", std::nullopt, target, up.url()));
        Viewer viewer;
        QVERIFY(viewer.open(relay));
        QVERIFY(waitFor([&] { return up.live; }));
        feedSeconds(up, viewer, m_rate, 1);
        auto stopping = rig.rec->stop();
        up.feed(kTsPacket);
        QVERIFY(await(std::move(stopping)));
        QVERIFY(waitFor([&] { return events.count() == 1; }));
        QCOMPARE(events[0][0].value<TvRecordEvent>(), TvRecordEvent::failed);
        QVERIFY(QFile::exists(*rig.rec->recordings()[0].parts[0].local));
        // The recording has a single part, so index 5 is out of range and yields an empty result.
        QVERIFY(!*await(rig.rec->partUrl(rig.rec->recordings()[0].id, 5)));
    }
};

QTEST_MAIN(TestTvRecorderServers)
#include "tst_tv_recorder_servers.moc"
