// The disk-format advice on a real disk: a FAT32 image made by mkfs.vfat on a loop device,
// mounted in this process's own mount namespace (root only) and reported by the Linux storage
// layer, is the disk the advice offers, titled "<label> is formatted FAT32"; a TV that cannot
// mount exFAT (the kernel's list read from a file) is never offered it.
#include "features/storage/tv_storage.h"
#include "l10n/app_localizations.h"
#include "platform/host_link.h"
#include "platform/linux_storage.h"
#include "support/loop_disks.h"
#include "support/test_support.h"
#include "tv/downloads/tv_disk_format_host.h"
#include "tv/downloads/tv_disk_format_ui.h"

#include <vexo/abi/method_channel.h>

#include <QDBusConnection>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

// Builds a real FAT32 disk for both data rows and follows it from the block device to the dialog
// title. LinuxStorageHost reports the mounted disk over an in-process messenger, TvStorage
// collects it as a volume, and tvDiskSubject picks what to offer from that storage. The kernel's
// filesystem list is replaced by a temporary file, which is the one input that differs between the
// rows. The host must exist and the messenger be attached before TvStorage::init() runs.
class TestTvDiskOfferDisk : public QObject {
    Q_OBJECT
    bool m_namespace = false;

private Q_SLOTS:
    // The outcome is kept instead of asserted, so that a run without the needed rights skips the
    // rows and does not fail.
    void initTestCase() { m_namespace = test::privateMountNamespace(); }

    void aFat32Disk_data() {
        QTest::addColumn<bool>("exfatMounts");
        QTest::newRow("the kernel mounts exFAT") << true;
        QTest::newRow("the kernel does not") << false;
    }
    void aFat32Disk() {
        if (!m_namespace)
            QSKIP("needs root and a mount namespace of its own");
        // With explicit directories findExecutable does not search PATH, which often lacks the
        // sbin directories for ordinary users.
        const QString mkfs = QStandardPaths::findExecutable("mkfs.vfat", {"/usr/sbin", "/sbin", "/usr/bin"});
        if (mkfs.isEmpty())
            QSKIP("mkfs.vfat is missing (dosfstools)");
        test::LoopDisks disks;
        const QString device = disks.attach("stick", 64, {mkfs, "-F", "32", "-n", "SANDISK", "-i", "1A2B3C4D"});
        if (device.isEmpty())
            QSKIP("no free loop device");
        const QString point = disks.mount(device, "stick", false);
        // A failed mount is excused just when the kernel's list was readable and has no vfat;
        // otherwise the check below fails the row.
        if (point.isEmpty()) {
            QFile known("/proc/filesystems");
            if (known.open(QIODevice::ReadOnly) && !known.readAll().contains("vfat"))
                QSKIP("this kernel cannot mount FAT32 (no vfat in /proc/filesystems)");
        }
        QVERIFY(!point.isEmpty());

        QFETCH(bool, exfatMounts);
        QTemporaryDir dir;
        QFile kernel(dir.filePath("filesystems"));
        QVERIFY(kernel.open(QIODevice::WriteOnly));
        kernel.write(exfatMounts ? "nodev\tproc\n\tvfat\n\texfat\n" : "nodev\tproc\n\tvfat\n");
        kernel.close();

        abi::Messenger messenger;
        LinuxStorageOptions options;
        // No connection of this name was opened here, so the object is a disconnected bus and the
        // result does not depend on a system service.
        options.bus = QDBusConnection(QStringLiteral("vexo-no-bus"));
        // Just the loop device counts as removable, so the machine's own disks cannot disturb the
        // expected count of one volume.
        options.removable = [device](const QString &d) { return d == device; };
        options.settleMs = 20;
        options.filesystemsPath = kernel.fileName();
        LinuxStorageHost host(&messenger, options);
        HostLink::attachMessenger(&messenger);
        TvStorage storage;
        QVERIFY(test::await(storage.init()));
        QCOMPARE(storage.volumes().size(), 1);
        const TvVolume v = storage.volumes().first();
        QCOMPARE(v.label, QString("SANDISK"));
        QCOMPARE(v.format(), TvDiskFormat::fat32);

        const std::optional<TvDiskSubject> subject = tvDiskSubject(storage, {});
        if (!exfatMounts) {
            QVERIFY(!subject);
        } else {
            QVERIFY(subject);
            QCOMPARE(subject->id, v.id);
            QCOMPARE(subject->issue, TvDiskIssue::fat32);
            QCOMPARE(tvDiskOfferDialog(AppLocalizationsEn(), subject->issue, subject->label, storage.caps()).title,
                     QString("SANDISK is formatted FAT32"));
        }
        // The messenger is local to this row and the next row attaches its own, so the link lets
        // go of it before it is destroyed.
        HostLink::detach();
    }
};

QTEST_MAIN(TestTvDiskOfferDisk)
#include "tst_tv_disk_offer_disk.moc"
