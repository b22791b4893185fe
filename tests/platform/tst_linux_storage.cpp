// The Linux side of the TV's storage channel, read by the TV's disk list: a stand-in UDisks2 on
// a private bus of the test's own, and real ext4 and ext2 images on loop devices mounted in a
// private mount namespace of this process (root only), watched through the mount table.
#include "features/storage/tv_storage.h"
#include "platform/host_link.h"
#include "platform/linux_storage.h"
#include "support/loop_disks.h"
#include "support/test_support.h"

#include <vexo/abi/method_channel.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;
using test::LoopDisks;
using test::privateMountNamespace;

namespace {

using Interfaces = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, Interfaces>;

const QString kUdisks = QStringLiteral("org.freedesktop.UDisks2");
const QString kRoot = QStringLiteral("/org/freedesktop/UDisks2");
const QString kOm = QStringLiteral("org.freedesktop.DBus.ObjectManager");

// A dbus-daemon of the test's own.
struct PrivateBus {
    QProcess daemon;
    // Stays empty when the daemon did not start or printed no address in time; the test takes that
    // as its sign to skip.
    QString address;
    // The daemon prints its address on standard output, where QProcess can read it. Without
    // --nofork it could leave this process's control, and the destructor's terminate would then
    // miss it.
    PrivateBus() {
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!daemon.waitForStarted(5000))
            return;
        QDeadlineTimer deadline(10000);
        // Waits in slices of 200 ms for up to 10 s. readLine gives an empty array while nothing
        // has arrived, so the loop goes on until the first line with text; trimming takes off its
        // newline.
        while (address.isEmpty() && !deadline.hasExpired()) {
            daemon.waitForReadyRead(200);
            address = QString::fromUtf8(daemon.readLine()).trimmed();
        }
    }
    ~PrivateBus() {
        // Asks the daemon to end and gives it 3 s, so that it is normally gone before the QProcess
        // member is destroyed.
        daemon.terminate();
        daemon.waitForFinished(3000);
    }
    // The name is a key in Qt's process-wide list of connections. Service and layer need different
    // names to be two peers on the bus; a name already in use would give back the existing
    // connection.
    QDBusConnection connect(const QString &name) { return QDBusConnection::connectToBus(address, name); }
};

// The part of udisks2 the layer reads: the object manager's objects and its signals.
class UdisksStandIn : public QDBusVirtualObject {
public:
    explicit UdisksStandIn(QDBusConnection bus) : m_bus(std::move(bus)) {}
    // Filled directly before the layer starts, which sends no signal. Later changes go through the
    // methods below, which update this map and tell the bus.
    ManagedObjects objects;

    QString introspect(const QString &) const override { return {}; }
    // Answers just the one call that lists all objects, from the map as it stands at that moment.
    // Returning false tells Qt that the message was not handled here.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        if (message.interface() == kOm && message.member() == "GetManagedObjects") {
            ++asked;
            QDBusMessage reply = message.createReply();
            reply << QVariant::fromValue(objects);
            connection.send(reply);
            return true;
        }
        return false;
    }
    // The map is updated before the signal goes out, so a listener that answers the signal by
    // asking for all objects again already finds the new one.
    void add(const QString &path, const Interfaces &ifaces) {
        objects.insert(QDBusObjectPath(path), ifaces);
        QDBusMessage s = QDBusMessage::createSignal(kRoot, kOm, "InterfacesAdded");
        s << QVariant::fromValue(QDBusObjectPath(path)) << QVariant::fromValue(ifaces);
        m_bus.send(s);
    }
    void remove(const QString &path) {
        // The interface names are read before the object is dropped, because the signal has to
        // list what went away.
        const QStringList names = objects.value(QDBusObjectPath(path)).keys();
        objects.remove(QDBusObjectPath(path));
        QDBusMessage s = QDBusMessage::createSignal(kRoot, kOm, "InterfacesRemoved");
        s << QVariant::fromValue(QDBusObjectPath(path)) << names;
        m_bus.send(s);
    }
    // An empty list stands for an unmounted file system: the Filesystem interface stays on the
    // object and only its mount points go. The points are sent exactly as given, whereas block()
    // adds a closing zero byte to each.
    void setMountPoints(const QString &path, const QByteArrayList &points) {
        objects[QDBusObjectPath(path)]["org.freedesktop.UDisks2.Filesystem"]["MountPoints"] =
            QVariant::fromValue(points);
        // This signal comes from the block device's own path, unlike the added and removed
        // signals, which come from the object manager's root. The last argument, the names of
        // properties invalidated without a value, is empty.
        QDBusMessage s = QDBusMessage::createSignal(path, "org.freedesktop.DBus.Properties", "PropertiesChanged");
        s << QString("org.freedesktop.UDisks2.Filesystem")
          << QVariantMap{{"MountPoints", QVariant::fromValue(points)}} << QStringList();
        m_bus.send(s);
    }
    int asked = 0;

private:
    QDBusConnection m_bus;
};

QString drivePath(const QString &name) { return kRoot + "/drives/" + name; }
QString blockPath(const QString &name) { return kRoot + "/block_devices/" + name; }

// Removable and the bus are given separately so that a USB device with fixed media can be told
// from an internal disk.
Interfaces drive(bool removable, const QString &bus = "usb") {
    return {{"org.freedesktop.UDisks2.Drive",
             QVariantMap{{"Removable", removable}, {"Ejectable", false}, {"ConnectionBus", bus}}}};
}

// Builds the interfaces of one block device. Paths are byte arrays that end in a zero byte, as
// udisks2 sends them, so the layer has to strip it. An empty drive name becomes the path "/",
// which means that no drive is behind the device.
Interfaces block(const QString &device, const QString &driveName, QVariantMap extra, const QByteArrayList *mounts) {
    QVariantMap b{{"Device", QByteArray(device.toUtf8() + '\0')},
                  {"Drive", QVariant::fromValue(QDBusObjectPath(driveName.isEmpty() ? "/" : drivePath(driveName)))},
                  {"IdUsage", "filesystem"}, {"ReadOnly", false}, {"HintIgnore", false}};
    // Runs after the defaults are set, so an entry in extra replaces one: {"IdUsage", ""} turns
    // the default file system into a blank disk.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        b.insert(it.key(), it.value());
    Interfaces out{{"org.freedesktop.UDisks2.Block", b}};
    // Null and empty differ: a null pointer leaves out the Filesystem interface, as for a blank
    // disk, while an empty list makes a file system that is mounted nowhere.
    if (mounts) {
        QByteArrayList points;
        for (const QByteArray &p : *mounts)
            points << p + '\0';
        out.insert("org.freedesktop.UDisks2.Filesystem", QVariantMap{{"MountPoints", QVariant::fromValue(points)}});
    }
    return out;
}


}  // namespace

class TestLinuxStorage : public QObject {
    Q_OBJECT
    bool m_namespace = false;

private Q_SLOTS:
    void initTestCase() {
        // Before any worker thread exists: threads keep the mount namespace they were made in.
        m_namespace = privateMountNamespace();
        // QtDBus can marshal these types inside a QVariant only once they are registered, so this
        // comes before any test sends an object list or a signal.
        qDBusRegisterMetaType<QByteArrayList>();
        qDBusRegisterMetaType<Interfaces>();
        qDBusRegisterMetaType<ManagedObjects>();
    }

    // Each row is one line of the mount table with the values expected from it. The number of
    // fields before the lone dash varies: counted from zero the dash is field 7 in the first row,
    // 6 in the second and 8 in the third. File system type and source therefore have to be found
    // from the dash, not by a fixed index.
    void theMountTable_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("point");  // empty: the line is skipped
        QTest::addColumn<QString>("fs");
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("minor");
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("plain") << QByteArray("36 35 8:17 / /media/usb rw,nosuid shared:1 - vfat /dev/sdb1 rw,fmask=0022")
                               << "/media/usb" << "vfat" << "/dev/sdb1" << 17 << false;
        // The C++ text \\040 is \040 in the line, the octal code of a space. A real space would
        // end the field, so the mount point has to be split off first and decoded afterwards. The
        // ro before the dash alone makes it read-only.
        QTest::newRow("escaped space, no optional fields")
            << QByteArray("36 35 8:1 / /media/My\\040Disk ro - exfat /dev/sda1 rw") << "/media/My Disk" << "exfat"
            << "/dev/sda1" << 1 << true;
        // Here the mount options say rw and the file system's own options say ro; either one is
        // enough for read-only.
        QTest::newRow("read-only file system under a rw mount")
            << QByteArray("40 35 7:2 / /mnt/x rw,relatime master:3 shared:7 - ext4 /dev/loop2 ro,errors=continue")
            << "/mnt/x" << "ext4" << "/dev/loop2" << 2 << true;
        // Options have to be compared whole between commas. A test for the prefix "ro" would take
        // rootcontext=x for read-only.
        QTest::newRow("an option that merely starts with ro")
            << QByteArray("41 35 7:3 / /mnt/y rw,rootcontext=x - ext4 /dev/loop3 rw") << "/mnt/y" << "ext4"
            << "/dev/loop3" << 3 << false;
        // Without the dash there is no telling where the type begins, so the line gives no entry.
        // The next two rows are dropped as well, for a device number without major and minor and
        // for missing fields.
        QTest::newRow("no separator") << QByteArray("41 35 7:3 / /mnt/y rw shared:1 ext4 /dev/loop3 rw") << "" << ""
                                      << "" << 0 << false;
        QTest::newRow("bad device number") << QByteArray("41 35 x / /mnt/y rw - ext4 /dev/loop3 rw") << "" << "" << ""
                                           << 0 << false;
        QTest::newRow("cut short") << QByteArray("41 35 7:3 / /mnt/y") << "" << "" << "" << 0 << false;
    }
    void theMountTable() {
        QFETCH(QByteArray, line);
        QFETCH(QString, point);
        // A bad line before and empty lines after the tested one show that they are skipped
        // without ending the parse or adding entries.
        const QList<MountInfoEntry> got = parseMountInfo("garbage\n" + line + "\n\n");
        if (point.isEmpty()) {
            QVERIFY(got.isEmpty());
            return;
        }
        QCOMPARE(got.size(), 1);
        QFETCH(QString, fs);
        QFETCH(QString, source);
        QFETCH(int, minor);
        QFETCH(bool, readOnly);
        QCOMPARE(got[0].mountPoint, point);
        QCOMPARE(got[0].fsType, fs);
        QCOMPARE(got[0].source, source);
        QCOMPARE(got[0].minor, minor);
        QCOMPARE(got[0].readOnly, readOnly);
    }

    // The stand-in udisks2: removable drives only, partitioned disks skipped, read-only and
    // blank disks, and the disk list following its signals.
    void udisksOnThePrivateBus() {
        // Declared first and so destroyed last: the daemon outlives the service, the layer and the
        // storage that use its bus.
        PrivateBus bus;
        if (bus.address.isEmpty())
            QSKIP("dbus-daemon did not start");
        QDBusConnection service = bus.connect("udisks-standin");
        UdisksStandIn udisks(service);
        QVERIFY(service.registerService(kUdisks));
        QVERIFY(service.registerVirtualObject(kRoot, &udisks, QDBusConnection::SingleNode));
        // Real folders serve as mount points because the storage creates its own folder on a
        // writable disk, and the test looks for it there.
        QTemporaryDir stick, second, third, internal;
        const QByteArrayList stickMounts{stick.path().toUtf8()};
        const QByteArrayList secondMounts{second.path().toUtf8()};
        const QByteArrayList rootMounts{"/"};
        const QByteArrayList none;
        // The objects are in place before the layer is built, so its first query finds them all.
        udisks.objects = {
            {QDBusObjectPath(drivePath("Stick")), drive(true)},
            {QDBusObjectPath(drivePath("Card")), drive(false, "usb")},  // a USB reader of fixed media
            {QDBusObjectPath(drivePath("Blank")), drive(true)},
            {QDBusObjectPath(drivePath("Blank2")), drive(true)},
            {QDBusObjectPath(drivePath("Internal")), drive(false, "sata")},
            {QDBusObjectPath(blockPath("sdb")),
             [] {
                 Interfaces i = block("/dev/sdb", "Stick", {{"IdUsage", ""}}, nullptr);
                 // The partition table tells this disk from the blank ones below, which have an
                 // empty IdUsage too. The disk itself must not be listed; its partition sdb1 is.
                 i.insert("org.freedesktop.UDisks2.PartitionTable", QVariantMap{{"Type", "dos"}});
                 return i;
             }()},
            {QDBusObjectPath(blockPath("sdb1")),
             block("/dev/sdb1", "Stick",
                   {{"IdUUID", "1234-ABCD"}, {"IdLabel", "KINGSTON"}, {"IdType", "vfat"}, {"Size", qulonglong(16) << 30}},
                   &stickMounts)},
            {QDBusObjectPath(blockPath("sdc1")),
             block("/dev/sdc1", "Card",
                   {{"IdUUID", "C-1"}, {"IdType", "exfat"}, {"ReadOnly", true}, {"Size", qulonglong(1) << 30}},
                   &secondMounts)},
            {QDBusObjectPath(blockPath("sdd")),
             block("/dev/sdd", "Blank", {{"IdUsage", ""}, {"IdType", ""}, {"Size", qulonglong(8) << 30}}, nullptr)},
            {QDBusObjectPath(blockPath("sdf")),
             block("/dev/sdf", "Blank2", {{"IdUsage", ""}, {"IdType", ""}, {"Size", qulonglong(4) << 30}}, nullptr)},
            {QDBusObjectPath(blockPath("sda2")),
             block("/dev/sda2", "Internal", {{"IdUUID", "SYS"}, {"IdType", "ext4"}}, &rootMounts)},
            {QDBusObjectPath(blockPath("loop0")),
             block("/dev/loop0", "", {{"IdUUID", "LOOP"}, {"IdType", "ext4"}}, &none)},
        };

        abi::Messenger messenger;
        LinuxStorageOptions options;
        options.bus = bus.connect("storage-layer");
        // A new disk comes as its drive, then its block: on a busy machine the two signals can
        // arrive further apart than a short settle, which would show the drive alone first.
        options.settleMs = 250;
        LinuxStorageHost host(&messenger, options);
        // The TV side reaches the layer through this link, so it has to be set before init, and
        // the test detaches it again before the local messenger goes away.
        HostLink::attachMessenger(&messenger);
        TvStorage storage;
        QVERIFY(test::await(storage.init()));
        QVERIFY(host.usedUdisks());

        // Of the seven block devices two remain as volumes: sdb1 on a removable drive and sdc1,
        // whose drive is not removable but sits on USB. The SATA partition and the loop device
        // without a drive drop out, and sdd and sdf go to the unreadable list.
        QCOMPARE(storage.volumes().size(), 2);
        const TvVolume kingston = storage.volumes()[0];
        QCOMPARE(kingston.id, QString("usb:1234-ABCD"));
        QCOMPARE(kingston.label, QString("KINGSTON"));
        QCOMPARE(kingston.root, std::optional<QString>(stick.path()));
        QCOMPARE(kingston.dir, stick.path() + "/Vexo Player");
        QCOMPARE(kingston.fs, std::optional<QString>("vfat"));
        // 16 << 30 is 17179869184 bytes, taken over from the Size property unchanged.
        QCOMPARE(kingston.total, std::optional<qint64>(qint64(16) << 30));
        QVERIFY(!kingston.readOnly);
        QVERIFY(QFileInfo(kingston.dir).isDir());  // the first refresh made the app's folder
        QCOMPARE(storage.volumes()[1].id, QString("usb:C-1"));
        QVERIFY(storage.volumes()[1].readOnly);
        QVERIFY(!QFileInfo(storage.volumes()[1].dir).exists());  // read-only: no write test
        // Two blank disks, neither with a label nor a uuid, are two disks.
        QCOMPARE(storage.unreadable(), (QList<TvUnreadableDisk>{{"usb:/dev/sdd", "USB"}, {"usb:/dev/sdf", "USB"}}));

        // The first refresh tells of the disks it found once the lists are in place, queued; on a
        // busy machine that can come after init returned. Those are not the changes below.
        QCoreApplication::sendPostedEvents(&storage, QEvent::MetaCall);
        QSignalSpy changes(&storage, &TvStorage::changes);
        const QByteArrayList thirdMounts{third.path().toUtf8()};
        udisks.add(drivePath("New"), drive(true));
        udisks.add(blockPath("sde1"), block("/dev/sde1", "New", {{"IdUUID", "NEW"}, {"IdType", "ntfs"}}, &thirdMounts));
        QVERIFY(test::waitFor([&] { return changes.count() >= 1; }));
        // 400 ms is longer than the settle time of 250 ms, so a second change made from the same
        // pair of signals would have shown up before the count.
        test::settle(400);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes[0][0].toBool(), true);
        QCOMPARE(changes[0][1].value<TvVolume>().id, QString("usb:NEW"));

        udisks.setMountPoints(blockPath("sdb1"), {});  // unmounted: it goes
        QVERIFY(test::waitFor([&] { return changes.count() >= 2; }));
        QCOMPARE(changes[1][0].toBool(), false);
        // A removal carries the volume as it was last known, equal in every compared field,
        // although its mount point is already gone.
        QCOMPARE(changes[1][1].value<TvVolume>(), kingston);

        // Only the block device goes and its drive stays behind, which must be enough to remove
        // the volume. The card is then the one that is left.
        udisks.remove(blockPath("sde1"));
        QVERIFY(test::waitFor([&] { return changes.count() >= 3; }));
        QCOMPARE(changes[2][0].toBool(), false);
        QCOMPARE(changes[2][1].value<TvVolume>().id, QString("usb:NEW"));
        QCOMPARE(storage.volumes().size(), 1);
        HostLink::detach();
    }

    // The calls besides the disk list, read back by the TV's storage.
    void theOtherCalls() {
        // One folder takes the place of the tool directories, the kernel's file system list and
        // the block device directory, so nothing installed on the machine can change the answers.
        QTemporaryDir tools;
        const QString argsFile = tools.filePath("args");
        // Writes a small shell script and makes it executable for its owner; without that bit it
        // could not be started as a program.
        auto tool = [&](const QString &name, const QString &body) {
            QFile f(tools.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(("#!/bin/sh\n" + body + "\n").toUtf8());
            f.close();
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        };
        QFile filesystems(tools.filePath("filesystems"));
        QVERIFY(filesystems.open(QIODevice::WriteOnly));
        // In this format a line for a file system on a block device starts with a tab, and one
        // without a device starts with "nodev". ext4 is listed and exfat is not, which matters for
        // the first check of the format abilities.
        filesystems.write("nodev\tsysfs\n\text4\nnodev\tfuse\n");
        filesystems.close();

        abi::Messenger messenger;
        LinuxStorageOptions options;
        // No connection of this name was ever opened, so the object is a disconnected one and the
        // layer has to work without udisks2.
        options.bus = QDBusConnection(QStringLiteral("vexo-no-bus"));
        options.toolPaths = {tools.path()};
        options.filesystemsPath = filesystems.fileName();
        // This path does not exist, so no disk is found through it.
        options.sysBlockPath = tools.filePath("no-sys");
        // Held by pointer because the test destroys the layer halfway and builds another on the
        // same messenger.
        auto host = std::make_unique<LinuxStorageHost>(&messenger, options);
        HostLink::attachMessenger(&messenger);
        {
            TvStorage storage;
            QVERIFY(test::await(storage.init()));
            // With neither a mkfs tool nor exfat in the list all three abilities are off. The
            // second half adds both and expects all three on.
            QCOMPARE(storage.caps(), (TvFormatCaps{false, false, false}));
            QVERIFY(!storage.tvCanFormat());
            QCOMPARE(*test::await(storage.openStorageSettings()), false);  // no disk utility
            QCOMPARE(*test::await(storage.readMode()), TvReadMode::permission);
            QCOMPARE(*test::await(storage.hasReadAccess()), true);
            QCOMPARE(*test::await(storage.requestReadAccess()), true);
            QCOMPARE(*test::await(storage.adoptedDisk()), false);
            const TvVolume v{"usb:1", "USB", "/d", std::nullopt, false, std::nullopt, std::nullopt};
            // The star takes off the optional of the wait itself; the empty optional compared here
            // is the answer, meaning that there is no tree.
            QCOMPARE(*test::await(storage.diskTree(v)), std::optional<QString>());
            QCOMPARE(test::await(storage.pickDiskTree(v))->failure, std::optional(TvPickFailure::noPicker));
            QCOMPARE(*test::await(storage.readDocument("content://x")), std::optional<QByteArray>());
            bool threw = false;
            // The exception is caught inside the coroutine, so the wait ends normally and the flag
            // tells what happened. The lambda has a name because its captures live in the lambda
            // object, which must outlast the suspended coroutine.
            auto list = [&]() -> QCoro::Task<> {
                try {
                    co_await storage.listDocuments("content://x");
                } catch (const TvChannelException &) {
                    threw = true;
                }
            };
            QVERIFY(test::await(list()));
            QVERIFY(threw);
        }

        // The script does nothing, as no disk is formatted here; it only has to be found.
        tool("mkfs.exfat", "exit 0");
        // Notes its arguments in a file, whose existence later proves that the tool was really
        // started.
        tool("gnome-disks", "echo \"$@\" > '" + argsFile + "'");
        QVERIFY(filesystems.open(QIODevice::Append));
        filesystems.write("\texfat\n");
        filesystems.close();
        // Reset before the new one is made: assigning directly would build the new layer first and
        // destroy the old one after it, so the old one's clean-up would come last on the shared
        // messenger.
        host.reset();  // its handler goes with it
        host = std::make_unique<LinuxStorageHost>(&messenger, options);
        TvStorage storage;
        QVERIFY(test::await(storage.init()));
        QCOMPARE(storage.caps(), (TvFormatCaps{true, true, true}));
        QCOMPARE(*test::await(storage.openStorageSettings()), true);
        // The call can answer before the started script has written anything, so the file is
        // waited for.
        QVERIFY(test::waitFor([&] { return QFile::exists(argsFile); }));
        HostLink::detach();
    }

    // Real disks: ext4 and ext2 images with labels and uuids on loop devices, mounted in this
    // process's own mount namespace; the layer follows the mount table.
    void realDisksThroughTheMountTable() {
        if (!m_namespace)
            QSKIP("needs root and a mount namespace of its own");
        LoopDisks disks;
        // The fixed uuids make the volume ids predictable. The sizes matter too: 32 comes back as
        // the first disk's total, and 64 makes the second disk the roomier one.
        const QString one = disks.attach("one", 32, {"mkfs.ext4", "-q", "-F", "-L", "DiskOne", "-U",
                                                     "0b7c3f5e-1111-4c2a-9d1e-000000000001"});
        const QString two = disks.attach("two", 64, {"mkfs.ext2", "-q", "-F", "-L", "DiskTwo", "-U",
                                                     "0b7c3f5e-2222-4c2a-9d1e-000000000002"});
        const QString three = disks.attach("three", 16, {"mkfs.ext4", "-q", "-F", "-L", "Archive", "-U",
                                                         "0b7c3f5e-3333-4c2a-9d1e-000000000003"});
        // An empty command leaves the image without a file system.
        const QString blank = disks.attach("blank", 8, {});
        if (one.isEmpty() || two.isEmpty() || three.isEmpty() || blank.isEmpty())
            QSKIP("no free loop device");
        const QSet<QString> ours{one, two, three, blank};

        abi::Messenger messenger;
        LinuxStorageOptions options;
        options.bus = QDBusConnection(QStringLiteral("vexo-no-bus"));
        // This rule replaces the question whether a device is removable. It admits the four loop
        // devices made here and keeps the machine's own disks out of the list. The set is captured
        // by value, so the function does not depend on the local variable.
        options.removable = [ours](const QString &device) { return ours.contains(device); };
        options.settleMs = 20;
        LinuxStorageHost host(&messenger, options);
        HostLink::attachMessenger(&messenger);
        TvStorage storage;
        QHash<QString, int> writeTests;
        QMutex lock;
        // Counts the write tests for each folder and still runs the real one, so the result is not
        // altered. The lock is there because the storage may call this from a worker thread.
        storage.setWriteTest([&](const QString &dir) {
            QMutexLocker l(&lock);
            ++writeTests[dir];
            return TvStorage::canWrite(dir);
        });
        QVERIFY(test::await(storage.init()));
        QVERIFY(!host.usedUdisks());
        QVERIFY(storage.volumes().isEmpty());  // attached, not mounted
        // The three formatted disks are in neither list while unmounted: they are readable but
        // have no folder to use yet.
        QCOMPARE(storage.unreadable(), (QList<TvUnreadableDisk>{{"usb:" + blank, "USB"}}));  // the blank one, by its device

        QList<std::pair<bool, TvVolume>> events;
        // Connected after init, so the list holds only what the mounts and the unmount below bring
        // about.
        connect(&storage, &TvStorage::changes, this, [&](bool added, const TvVolume &v) { events.append({added, v}); });
        QSignalSpy announced(&host, &LinuxStorageHost::announced);

        const QString mountOne = disks.mount(one, "one", false);
        QVERIFY(!mountOne.isEmpty());
        QVERIFY(test::waitFor([&] { return events.size() == 1; }));
        QCOMPARE(events[0].first, true);
        const TvVolume first = events[0].second;
        QCOMPARE(first.id, QString("usb:0b7c3f5e-1111-4c2a-9d1e-000000000001"));
        QCOMPARE(first.label, QString("DiskOne"));
        QCOMPARE(first.fs, std::optional<QString>("ext4"));
        // 32 << 20 is 33554432 bytes, the size of the whole device. The file system's own capacity
        // would be smaller because of its metadata.
        QCOMPARE(first.total, std::optional<qint64>(qint64(32) << 20));
        QCOMPARE(first.root, std::optional<QString>(mountOne));
        QCOMPARE(first.dir, mountOne + "/Vexo Player");
        QVERIFY(!first.readOnly);
        QVERIFY(QFileInfo(first.dir).isDir());
        QCOMPARE(storage.workDisk()->id, first.id);

        const QString mountThree = disks.mount(three, "three", true);
        QVERIFY(!mountThree.isEmpty());
        QVERIFY(test::waitFor([&] { return events.size() == 2; }));
        QCOMPARE(events[1].second.label, QString("Archive"));
        QVERIFY(events[1].second.readOnly);
        // A missing key reads as 0, so this proves that no write test ran for that folder.
        QCOMPARE(writeTests.value(mountThree + "/Vexo Player"), 0);  // read-only by its mount

        const QString mountTwo = disks.mount(two, "two", false);
        QVERIFY(!mountTwo.isEmpty());
        QVERIFY(test::waitFor([&] { return events.size() == 3; }));
        QCOMPARE(events[2].second.fs, std::optional<QString>("ext2"));
        // The work disk moves from DiskOne to DiskTwo as soon as the larger one is there; the
        // choice follows free space, not the order of arrival.
        QCOMPARE(storage.workDisk()->label, QString("DiskTwo"));  // more free space

        QVERIFY(disks.unmount(mountOne));
        QVERIFY(test::waitFor([&] { return events.size() == 4; }));
        QCOMPARE(events[3].first, false);
        QCOMPARE(events[3].second, first);  // the volume as it was
        // 200 ms is ten times the settle time, enough for a repeated event from the same unmount
        // to show.
        test::settle(200);
        QCOMPARE(events.size(), 4);  // one event per change
        QCOMPARE(ids(storage), (QStringList{"usb:0b7c3f5e-2222-4c2a-9d1e-000000000002",
                                            "usb:0b7c3f5e-3333-4c2a-9d1e-000000000003"}));
        HostLink::detach();
    }

private:
    // Sorted, so the comparison does not depend on the order in which the storage lists its
    // volumes.
    static QStringList ids(const TvStorage &storage) {
        QStringList out;
        for (const TvVolume &v : storage.volumes())
            out << v.id;
        std::sort(out.begin(), out.end());
        return out;
    }
};

// The bus, the timers and the coroutines need an event loop but no display.
QTEST_GUILESS_MAIN(TestLinuxStorage)
#include "tst_linux_storage.moc"
