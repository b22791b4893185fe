// The recorder on real disks, in this process's own mount namespace (root only): a recording
// and a clip on an ext4 image on a loop device, seen through the Linux storage layer, then the
// disk unplugged; and a clip refused on a full tmpfs, which writes nothing.
#include "platform/host_link.h"
#include "platform/linux_storage.h"
#include "support/loop_disks.h"
#include "tv_recorder_fixture.h"

#include <vexo/abi/method_channel.h>

#include <QDBusConnection>
#include <QSignalSpy>
#include <QtTest>

#include <sys/mount.h>

using namespace vexo;
using namespace vexo::test;

// Runs the recorder's real file writing against mounts that the tests make themselves. Bytes go
// from HandUpstream through the recorder's relay to a Viewer, and the files on the mount are then
// read back and compared or probed. Stops and clip presses finish on the next bytes or after an
// idle wait, so the tests mostly start the call, feed a few packets and only then await it. The
// ext4 tests put a storage host and messenger in place before TvStorage starts and detach the link
// when they finish; the tmpfs tests hand the recorder a target built by hand. Apart from the
// unplugged buffer, everything runs on the real clock.
Q_DECLARE_METATYPE(vexo::TvRecordEvent)

namespace {

// mkfs.ext4 writes this id into the image, so the tests know in advance that storage will list the
// disk as "usb:" plus this value.
const QString kUuid = QStringLiteral("0b7c3f5e-4444-4c2a-9d1e-000000000108");

}  // namespace

class TestTvRecorderDisk : public QObject {
    Q_OBJECT
    bool m_namespace = false;
    QTemporaryDir m_media;
    QByteArray m_clip;
    qint64 m_rate = 0;

    // Feeds one clip second at a time and waits until the viewer has it before feeding the next.
    // No clock is moved, so the seconds fed say nothing about the time that passes for the
    // recorder.
    static void feedSeconds(HandUpstream &up, Viewer &viewer, qint64 rate, int seconds) {
        for (int i = 0; i < seconds; ++i) {
            up.feed(rate);
            QVERIFY(viewer.got(up));
        }
    }

private Q_SLOTS:
    // A skip in here skips the whole test class, so only the lack of a clip does that. The result
    // of the namespace call is just stored, and each test checks it for itself before it mounts
    // anything.
    void initTestCase() {
        qRegisterMetaType<TvRecordEvent>();
        m_namespace = privateMountNamespace();
        m_clip = clipBytes(m_media);
        if (m_clip.isEmpty())
            QSKIP("no ffmpeg here");
        // The clip counts as four seconds long, so feeding four seconds goes through it about
        // once; the integer division drops up to three bytes.
        m_rate = m_clip.size() / 4;
    }

    // Takes one disk through its whole life: listed, recorded to, used for a buffer and a clip,
    // then unmounted. The steps build on each other, as the event counts and the order of the
    // recordings list carry over from the recording to the clip.
    void aRecordingAndAClipOnAnExt4Disk() {
        if (!m_namespace)
            QSKIP("needs root and a mount namespace of its own");
        LoopDisks disks;
        const QString device = disks.attach("stick", 256, {"mkfs.ext4", "-q", "-F", "-L", "DiskOne", "-U", kUuid});
        if (device.isEmpty())
            QSKIP("no free loop device");
        abi::Messenger messenger;
        LinuxStorageOptions options;
        // No connection was opened under this name, so the host gets a bus object that is not
        // connected and has to find the disk without D-Bus.
        options.bus = QDBusConnection(QStringLiteral("vexo-no-bus"));
        // Only the loop device passes as removable, which keeps the machine's own disks out and
        // lets the test take the first target as its disk.
        options.removable = [device](const QString &d) { return d == device; };
        options.settleMs = 20;
        LinuxStorageHost host(&messenger, options);
        HostLink::attachMessenger(&messenger);
        TvStorage storage;
        QVERIFY(await(storage.init()));
        // Mounted after init(), so the disk has to arrive as a change to a running storage layer;
        // hence the wait for its id below.
        const QString point = disks.mount(device, "stick", false);
        QVERIFY(!point.isEmpty());
        const QString id = "usb:" + kUuid;
        QVERIFY(waitFor([&] { return storage.byId(id).has_value(); }));

        RecorderRig rig(&storage);
        const TvRecordTarget target = rig.rec->targets()[0];
        QCOMPARE(target.id, id);
        QCOMPARE(target.diskName(), std::optional<QString>("DiskOne"));
        const QString app = point + "/Vexo Player";
        QCOMPARE(target.dir, std::optional<QString>(app));
        const TvRecorder::Room room = rig.rec->roomFor(target);
        // The shift binds before the comparison: 256 << 20 is 268435456 bytes, the size of the
        // image. Free space at or above that would have been measured on another file system.
        QVERIFY(room.free && *room.free < qint64(256) << 20);  // the disk's, not this machine's
        QCOMPARE(room.place, std::optional<QString>("DiskOne"));
        QCOMPARE(rig.rec->workPlace().folder, app + "/.work");
        QCOMPARE(rig.rec->workPlace().diskId, std::optional<QString>(id));

        QSignalSpy events(rig.rec.get(), &TvRecorder::events);
        HandUpstream up(m_clip);
        const QString relay = *await(rig.rec->start(nullptr, "News", std::nullopt, target, up.url()));
        Viewer viewer;
        QVERIFY(viewer.open(relay));
        QVERIFY(waitFor([&] { return up.live; }));
        feedSeconds(up, viewer, m_rate, 4);
        const TvRecording running = *rig.rec->currentRecording();
        const QString part = app + "/Vexo Player Kayıtlar/News/News " + TvRecorder::stamp(running.started) + ".ts";
        QCOMPARE(running.parts[0].local, std::optional<QString>(part));
        QCOMPARE(running.target, id);
        QCOMPARE(running.targetName, QString("DiskOne"));
        const qint64 kept = up.fed;  // the bytes after the stop's cut go to no file
        // The stop is started but not awaited yet, because it closes the file on the packet fed
        // next. That packet lies past the cut: the file must equal the stream up to kept, without
        // it.
        auto stopping = rig.rec->stop();
        up.feed(kTsPacket);
        QVERIFY(await(std::move(stopping)));
        QVERIFY(waitFor([&] { return events.count() == 1; }));
        QCOMPARE(events[0][0].value<TvRecordEvent>(), TvRecordEvent::saved);
        QCOMPARE(fileBytes(part), up.stream(0, kept));
        QCOMPARE(probeStreams(part), QString("aac,h264"));

        // A clip of the buffer onto the same disk, listed with its seconds.
        viewer.close();
        // Counted before the buffer starts, so that the wait below sees a new upstream connection
        // and not the one the recording used.
        const int before = up.connections;
        const QString bufferRelay = *await(rig.rec->startBuffer(nullptr, "News", std::nullopt, 30, target, up.url()));
        QVERIFY(rig.rec->rollingBuffer()->folder == app + "/.work");
        QVERIFY(viewer.open(bufferRelay));
        QVERIFY(waitFor([&] { return up.connections > before; }));
        feedSeconds(up, viewer, m_rate, 3);
        settle(1500);  // real seconds for the clip to span
        up.feed(m_rate);
        QVERIFY(viewer.got(up));
        auto pressed = rig.rec->saveClip();
        up.feed(kTsPacket * 8);  // the switch the press makes completes on these bytes
        const TvClipAnswer answer = *await(std::move(pressed));
        QCOMPARE(answer.result, TvClipResult::saving);
        // The length follows the real clock, not the bytes fed, so the exact number is not known
        // here. The checks below reuse the answered value: an answer of 2 needs a name ending in "
        // (-2s).ts" and "clip":2 in the list.
        QVERIFY(answer.seconds >= 1);
        QVERIFY(waitFor([&] { return events.count() == 2; }));
        QCOMPARE(events[1][0].value<TvRecordEvent>(), TvRecordEvent::saved);
        // The newest entry comes first, so the clip is at index 0 although the recording was saved
        // before it.
        const TvRecording clip = rig.rec->recordings()[0];
        QCOMPARE(clip.clipSeconds, std::optional<int>(answer.seconds));
        QVERIFY(clip.id.startsWith("clip-"));
        const QString clipPath = *clip.parts[0].local;
        QVERIFY2(clipPath.startsWith(app + "/Vexo Player Kayıtlar/News/News "), qPrintable(clipPath));
        QVERIFY(clipPath.endsWith(" (-" + QString::number(answer.seconds) + "s).ts"));
        QCOMPARE(probeStreams(clipPath), QString("aac,h264"));
        // The list is written asynchronously, so it is read only after this wait. It lies in the
        // recorder's own folder, not on the disk.
        await(rig.rec->saved());
        QVERIFY(fileBytes(rig.recordingsDir() + "/recordings.json").contains(",\"clip\":" + QByteArray::number(answer.seconds) + "}"));
        // No bytes are fed for this stop: on the real clock the idle wait runs out by itself and
        // the open segment is closed.
        QVERIFY(await(rig.rec->stopBuffer()));
        QVERIFY(QDir(app + "/.work/buffer").entryList({"*.ts"}).isEmpty());

        // Unplugged: the recordings stay done and name their disk.
        viewer.close();
        QVERIFY(disks.unmount(point));
        QVERIFY(waitFor([&] { return !storage.byId(id).has_value(); }));
        // Covers both the recording and the clip. Storage no longer knows the disk, so the name
        // has to come from what the recorder kept.
        for (const TvRecording &r : rig.rec->recordings()) {
            QCOMPARE(rig.rec->diskMissing(r), std::optional<QString>("DiskOne"));
            QCOMPARE(r.state(), TvRecordingState::done);
        }
        // The link is static while the messenger is local to this test, so it is detached before
        // the messenger is destroyed.
        HostLink::detach();
    }

    // The disk of a running buffer is unplugged: the change of the disk list stops the buffer
    // with a note that names the disk, before the watch's next tick.
    void aBufferWhoseDiskGoes() {
        if (!m_namespace)
            QSKIP("needs root and a mount namespace of its own");
        LoopDisks disks;
        const QString device = disks.attach("gone", 256, {"mkfs.ext4", "-q", "-F", "-L", "DiskTwo", "-U", kUuid});
        if (device.isEmpty())
            QSKIP("no free loop device");
        abi::Messenger messenger;
        LinuxStorageOptions options;
        options.bus = QDBusConnection(QStringLiteral("vexo-no-bus"));
        options.removable = [device](const QString &d) { return d == device; };
        options.settleMs = 20;
        LinuxStorageHost host(&messenger, options);
        HostLink::attachMessenger(&messenger);
        TvStorage storage;
        QVERIFY(await(storage.init()));
        const QString point = disks.mount(device, "gone", false);
        QVERIFY(!point.isEmpty());
        const QString id = "usb:" + kUuid;
        QVERIFY(waitFor([&] { return storage.byId(id).has_value(); }));
        ManualClockScope clock;  // no tick comes unless the test moves the clock
        RecorderRig rig(&storage);
        HandUpstream up(m_clip);
        MediaKitVideo video;
        // The buffer is started for a video because the note is later taken for that same video.
        const QString relay = *await(rig.rec->startBuffer(&video, "News", std::nullopt, 30, rig.rec->targets()[0], up.url()));
        QCOMPARE(rig.rec->rollingBuffer()->diskId, std::optional<QString>(id));
        Viewer viewer;
        QVERIFY(viewer.open(relay));
        QVERIFY(waitFor([&] { return up.live; }));
        feedSeconds(up, viewer, m_rate, 2);
        viewer.close();
        // Pulled out while a segment is open: the mount goes at once, as with a yanked stick.
        QVERIFY(::umount2(QFile::encodeName(point).constData(), MNT_DETACH) == 0);
        // The note is waited for first, since the optional returned by takeSpaceNote() is
        // dereferenced without a check.
        QVERIFY(waitFor([&] { return rig.rec->pendingNote().has_value(); }));
        const TvSpaceNoteInfo note = *rig.rec->takeSpaceNote(&video);
        QCOMPARE(note.kind, TvSpaceNote::bufferStopped);
        QVERIFY(note.diskRemoved);
        QCOMPARE(note.disk, std::optional<QString>("DiskTwo"));
        clock.clock.advance(600);  // the stop closes the segment without waiting for bytes
        QVERIFY(waitFor([&] { return !rig.rec->rollingBuffer(); }));
        HostLink::detach();
    }

    // A recording on a small tmpfs stops at the first check; its part keeps what was written.
    void aRecordingOnAFullDisk() {
        if (!m_namespace)
            QSKIP("needs root and a mount namespace of its own");
        // The tmpfs is mounted over this folder and detached at the end of the test, before the
        // destructor removes the folder; a mount point in use could not be removed.
        QTemporaryDir small;
        QVERIFY(::mount("tmpfs", QFile::encodeName(small.path()).constData(), "tmpfs", 0, "size=8m") == 0);
        RecorderRig rig;
        // This TV's own storage, full.
        const TvRecordTarget target{"tv", "", false, small.path()};
        HandUpstream up(m_clip);
        MediaKitVideo video;
        // The start is accepted although the mount holds only 8 MiB; it is the later check that
        // ends the recording.
        const QString relay = *await(rig.rec->start(&video, "News", std::nullopt, target, up.url()));
        Viewer viewer;
        QVERIFY(viewer.open(relay));
        QVERIFY(waitFor([&] { return up.live; }));
        feedSeconds(up, viewer, m_rate, 2);
        const QString part = *rig.rec->currentRecording()->parts[0].local;
        QVERIFY(part.startsWith(small.path()));
        // The watch's first pass, 3 s after the start.
        QVERIFY(waitFor([&] { return rig.rec->pendingNote().has_value(); }));
        const TvSpaceNoteInfo note = *rig.rec->takeSpaceNote(&video);
        QCOMPARE(note.kind, TvSpaceNote::recordStopped);
        QVERIFY(!note.diskRemoved);
        QVERIFY(note.keptLocal);
        // The target is this TV's own storage with an empty name, so the note carries no disk
        // name, unlike the note for an unplugged disk.
        QCOMPARE(note.disk, std::optional<QString>());
        up.feed(kTsPacket);
        // The stop finishes only once the packet above has arrived. The check for an empty list
        // comes first because it guards the index.
        QVERIFY(waitFor([&] { return !rig.rec->recordings().isEmpty() && rig.rec->recordings()[0].ended; }));
        // All but the last packet must be on disk. With a rate of 50000, two seconds and one
        // packet make 100188 bytes fed, so the part needs at least 100000.
        QVERIFY(QFileInfo(part).size() >= up.fed - kTsPacket);
        ::umount2(QFile::encodeName(small.path()).constData(), MNT_DETACH);
    }

    // A small tmpfs: the clip answers noSpace, names the disk and writes nothing.
    void aClipOnAFullDisk() {
        if (!m_namespace)
            QSKIP("needs root and a mount namespace of its own");
        QTemporaryDir small;
        QVERIFY(::mount("tmpfs", QFile::encodeName(small.path()).constData(), "tmpfs", 0, "size=8m") == 0);
        RecorderRig rig;
        const TvRecordTarget target{"usb:small", "Small", false, small.path()};
        HandUpstream up(m_clip);
        Viewer viewer;
        const QString relay = *await(rig.rec->startBuffer(nullptr, "News", std::nullopt, 30, target, up.url()));
        QVERIFY(viewer.open(relay));
        QVERIFY(waitFor([&] { return up.live; }));
        feedSeconds(up, viewer, m_rate, 2);
        // Real time for the clip to span: a press too soon after the start would answer empty and
        // never get as far as the space check.
        settle(1200);
        auto pressed = rig.rec->saveClip();
        up.feed(kTsPacket * 8);
        const TvClipAnswer answer = *await(std::move(pressed));
        QCOMPARE(answer.result, TvClipResult::noSpace);
        QCOMPARE(rig.rec->noSpacePlace(), std::optional<QString>("Small"));
        QVERIFY(!rig.rec->savingClip());
        // The buffer is still running here, so an empty folder also shows that its segments are
        // kept somewhere other than the target.
        QVERIFY(QDir(small.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
        QVERIFY(rig.rec->recordings().isEmpty());
        QVERIFY(await(rig.rec->stopBuffer()));
        ::umount2(QFile::encodeName(small.path()).constData(), MNT_DETACH);
    }
};

QTEST_MAIN(TestTvRecorderDisk)
#include "tst_tv_recorder_disk.moc"
