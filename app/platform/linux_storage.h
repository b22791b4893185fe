// The TV host's storage side on Linux: serves "vexotv/storage" on the host side of a messenger
// from this machine's removable disks, so the TV interface sees a USB stick the user plugs in.
// The disks come from udisks2 when its service answers on the bus, else from the mount table
// (/proc/self/mountinfo), /sys/block and libblkid. Any change of the mounts or the block devices
// sends "volumesChanged" to the App when the disk records changed.
#pragma once

#include <vexo/abi/method_channel.h>

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QFileSystemWatcher;
class QSocketNotifier;

namespace vexo {

// One line of a mountinfo table.
struct MountInfoEntry {
    int major = 0;
    int minor = 0;
    QString mountPoint;
    QString fsType;
    QString source;
    bool readOnly = false;  // by the mount's own or the file system's options
};

// Unescapes the octal escapes ("\040" for a space) and skips lines it cannot read.
QList<MountInfoEntry> parseMountInfo(const QByteArray &text);

struct LinuxStorageOptions {
    // Where udisks2 is asked; none: the system bus.
    std::optional<QDBusConnection> bus;
    QString mountInfoPath = QStringLiteral("/proc/self/mountinfo");
    QString sysBlockPath = QStringLiteral("/sys/block");
    QString devPath = QStringLiteral("/dev");
    QString filesystemsPath = QStringLiteral("/proc/filesystems");
    // Folders searched for mkfs.exfat and gnome-disks; empty: PATH and the sbin folders.
    QStringList toolPaths;
    // Which device nodes ("/dev/sdb1") count as removable; empty: what the kernel or udisks2
    // says. Loop devices always report 0, so tests name their own.
    std::function<bool(const QString &device)> removable;
    // Changes closer together than this make one "volumesChanged".
    int settleMs = 150;
};

class LinuxStorageHost : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kFolderName = "Vexo Player";

    explicit LinuxStorageHost(abi::Messenger *messenger, LinuxStorageOptions options = {}, QObject *parent = nullptr);
    ~LinuxStorageHost() override;

    // Serves the channel for the TV interface on the App's messenger, once, unless the host
    // already serves it. Answers the process's layer, or none without a messenger.
    static LinuxStorageHost *startForTv();

    // The disk records as "volumes" answers them.
    QCoro::Task<QVariantList> volumes();
    QVariantMap formatCaps() const;
    bool usedUdisks() const { return m_usedUdisks; }

Q_SIGNALS:
    // After "volumesChanged" went to the App.
    void announced();

private:
    struct Disk {
        QVariantMap record;
        QString device;
    };

    void onCall(const abi::MethodCall &call, abi::Reply reply);
    QCoro::Task<> answerVolumes(abi::Reply reply);
    QCoro::Task<std::optional<QList<Disk>>> udisksDisks();
    QList<Disk> kernelDisks() const;
    void watch();
    void scheduleCheck();
    QCoro::Task<> check();
    bool isRemovable(const QString &device, bool fallback) const;
    QString findTool(const QString &name) const;
    bool openDiskUtility();

private Q_SLOTS:
    void onUdisksSignal(const QDBusMessage &message);

private:
    QPointer<abi::Messenger> m_messenger;
    LinuxStorageOptions m_options;
    std::optional<QDBusConnection> m_bus;
    bool m_usedUdisks = false;
    QList<Disk> m_seen;  // what the App was last told or asked
    bool m_haveSeen = false;
    int m_mountFd = -1;
    std::unique_ptr<QSocketNotifier> m_mountNotifier;
    int m_ueventFd = -1;
    std::unique_ptr<QSocketNotifier> m_ueventNotifier;
    QFileSystemWatcher *m_devWatch = nullptr;
    QTimer m_settle;
    bool m_checking = false;
    bool m_checkAgain = false;
};

}  // namespace vexo
