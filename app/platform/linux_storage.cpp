/*
 * Lists the removable disks of a Linux desktop, answers the App's storage calls on the messenger
 * channel and tells the App when the list changes. A scan asks UDisks2 over D-Bus first and falls
 * back to sysfs, the mount table and libblkid when the service gives no answer; both ways build
 * records with the same keys. D-Bus signals, mount events, kernel uevents and changes in the
 * device folder all start one settle timer, whose end runs `check`. That compares a new scan with
 * `m_seen`, the last list handed out or announced, and sends `volumesChanged` only when they
 * differ.
 */
#include "platform/linux_storage.h"

#include "core/log.h"
#include "platform/host_link.h"

#include <QCoro/QCoroSignal>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <blkid.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace vexo {

namespace {

const QString kChannel = u"vexotv/storage"_s;
const QString kUdisks = u"org.freedesktop.UDisks2"_s;
const QString kUdisksPath = u"/org/freedesktop/UDisks2"_s;
const QString kObjectManager = u"org.freedesktop.DBus.ObjectManager"_s;
const QString kBlockIface = u"org.freedesktop.UDisks2.Block"_s;
const QString kDriveIface = u"org.freedesktop.UDisks2.Drive"_s;
const QString kFsIface = u"org.freedesktop.UDisks2.Filesystem"_s;
const QString kPartTableIface = u"org.freedesktop.UDisks2.PartitionTable"_s;

using Interfaces = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, Interfaces>;

// A file that cannot be opened reads as empty, which the callers take as "nothing there": no
// mounts, no known file systems, a size of 0.
QByteArray readAll(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QString readLine(const QString &path) { return QString::fromUtf8(readAll(path)).trimmed(); }

// Undoes the octal escapes the kernel puts in mount table fields, where a plain space would end
// the field. `/media/My\040Disk` holds octal 040, which is 32, a space, so the result is
// `/media/My Disk`. A backslash without three octal digits after it is kept as it stands. Bytes
// are collected first and decoded as UTF-8 at the end, since one character may span several
// escapes.
QString unescape(const QByteArray &field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const QByteArray oct = field.mid(i + 1, 3);
            bool ok = false;
            const int c = oct.toInt(&ok, 8);
            if (ok && oct.size() == 3) {
                out.append(char(c));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromUtf8(out);
}

// Compares whole comma-separated entries, so `ro` is not found inside `errors=remount-ro`.
bool hasOption(const QByteArray &options, const char *name) {
    for (const QByteArray &o : options.split(','))
        if (o == name)
            return true;
    return false;
}

// The name is the last word of a line, with or without `nodev` before it: both `nodev tmpfs` and a
// line holding only a tab and `ext4` give the name. The empty piece after the last line break is
// skipped.
QStringList kernelFilesystems(const QString &path) {
    QStringList out;
    for (const QByteArray &line : readAll(path).split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (!parts.isEmpty() && !parts.last().isEmpty())
            out << QString::fromLatin1(parts.last());
    }
    return out;
}

struct Probe {
    QString type, label, uuid, usage, ptType;
};

// Reads the signatures on the device itself, so it also works for a disk that is not mounted. The
// fields stay empty when the device cannot be opened or the probe does not end in one clear
// result.
Probe probeDevice(const QString &device) {
    Probe p;
    const QByteArray path = QFile::encodeName(device);
    blkid_probe pr = blkid_new_probe_from_filename(path.constData());
    if (!pr)
        return p;
    blkid_probe_enable_superblocks(pr, 1);
    blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE |
                                              BLKID_SUBLKS_USAGE);
    blkid_probe_enable_partitions(pr, 1);
    if (blkid_do_safeprobe(pr) == 0) {
        // The value found belongs to the probe, so it is copied into a QString before
        // `blkid_free_probe`. The length may count a closing zero byte; `qstrnlen` stops ahead of
        // it.
        auto tag = [&](const char *name) {
            const char *value = nullptr;
            size_t len = 0;
            if (blkid_probe_lookup_value(pr, name, &value, &len) == 0 && value)
                return QString::fromUtf8(value, qsizetype(qstrnlen(value, len)));
            return QString();
        };
        p.type = tag("TYPE");
        p.label = tag("LABEL");
        p.uuid = tag("UUID");
        p.usage = tag("USAGE");
        p.ptType = tag("PTTYPE");
    }
    blkid_free_probe(pr);
    return p;
}

// UDisks2 sends paths as byte arrays with a closing zero byte. It is cut off here, or `/dev/sdb1`
// would not equal the same path from elsewhere.
QByteArray bytesOf(const QVariant &v) {
    QByteArray b;
    if (v.typeId() == QMetaType::QByteArray)
        b = v.toByteArray();
    else if (v.canConvert<QDBusArgument>())
        v.value<QDBusArgument>() >> b;
    while (b.endsWith('\0'))
        b.chop(1);
    return b;
}

// The same for a list of byte arrays, the form of `MountPoints`. The argument is read through a
// const copy, which picks the reading form of `>>`.
QByteArrayList byteListOf(const QVariant &v) {
    QByteArrayList out;
    if (v.canConvert<QDBusArgument>()) {
        const QDBusArgument arg = v.value<QDBusArgument>();
        arg >> out;
    } else {
        out = v.value<QByteArrayList>();
    }
    for (QByteArray &b : out)
        while (b.endsWith('\0'))
            b.chop(1);
    return out;
}

QString pathOf(const QVariant &v) {
    if (v.canConvert<QDBusObjectPath>())
        return v.value<QDBusObjectPath>().path();
    return v.toString();
}

// The part of a record that only a mounted disk has: `root` is the mount point and `dir` the app's
// folder below it. Both scans use it, so the two agree on these keys.
QVariantMap mountedRecord(const QString &mountPoint, bool readOnly) {
    return {{u"dir"_s, QDir(mountPoint).filePath(QString::fromLatin1(LinuxStorageHost::kFolderName))},
            {u"root"_s, mountPoint},
            {u"state"_s, readOnly ? u"mounted_ro"_s : u"mounted"_s}};
}

}  // namespace

// Reads the kernel's mountinfo format; a line that does not fit is skipped and the rest still
// counts.
QList<MountInfoEntry> parseMountInfo(const QByteArray &text) {
    QList<MountInfoEntry> out;
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        // id parent major:minor root mountpoint options [optional…] - fstype source superoptions
        const qsizetype dash = f.indexOf("-");
        // Six fields stand before the optional ones, so the dash is at index 6 or later, and three
        // more must follow it. The shortest valid line has the dash at 6 and 10 fields in all.
        if (f.size() < 10 || dash < 6 || dash + 3 >= f.size())
            continue;
        const QList<QByteArray> dev = f[2].split(':');
        if (dev.size() != 2)
            continue;
        bool okMajor = false, okMinor = false;
        MountInfoEntry e;
        e.major = dev[0].toInt(&okMajor);
        e.minor = dev[1].toInt(&okMinor);
        if (!okMajor || !okMinor)
            continue;
        e.mountPoint = unescape(f[4]);
        e.fsType = unescape(f[dash + 1]);
        e.source = unescape(f[dash + 2]);
        // Read-only can be set for this one mount (field 5) or for the whole file system (the
        // super options); either one stops writing.
        e.readOnly = hasOption(f[5], "ro") || hasOption(f[dash + 3], "ro");
        out.append(e);
    }
    return out;
}

// The watches are set up before the first `check`, so a change during that scan is noticed and
// leads to another. The first `check` only records the list, without telling the App.
LinuxStorageHost::LinuxStorageHost(abi::Messenger *messenger, LinuxStorageOptions options, QObject *parent)
    : QObject(parent), m_messenger(messenger), m_options(std::move(options)) {
    static const bool registered = [] {
        qDBusRegisterMetaType<Interfaces>();
        qDBusRegisterMetaType<ManagedObjects>();
        return true;
    }();
    Q_UNUSED(registered);
    m_bus = m_options.bus ? m_options.bus : std::optional<QDBusConnection>(QDBusConnection::systemBus());
    if (m_messenger)
        m_messenger->setHandler(abi::Side::Host, kChannel,
                                [this](const abi::MethodCall &call, abi::Reply reply) { onCall(call, reply); });
    m_settle.setSingleShot(true);
    m_settle.setInterval(m_options.settleMs);
    connect(&m_settle, &QTimer::timeout, this, [this] { check(); });
    watch();
    check();  // what the App will be compared against
}

// The handler captures `this`, so it is taken off the channel first. The notifiers must go before
// their descriptors are closed: a notifier left on a closed descriptor could watch an unrelated
// file that gets the same number.
LinuxStorageHost::~LinuxStorageHost() {
    if (m_messenger)
        m_messenger->setHandler(abi::Side::Host, kChannel, {});
    m_mountNotifier.reset();
    m_ueventNotifier.reset();
    if (m_mountFd >= 0)
        ::close(m_mountFd);
    if (m_ueventFd >= 0)
        ::close(m_ueventFd);
}

// Gives one host per messenger. The messenger is the host's parent, so the host dies with it and
// the QPointer turns null, and a later call can start a new one.
LinuxStorageHost *LinuxStorageHost::startForTv() {
    static QPointer<LinuxStorageHost> host;
    abi::Messenger *m = HostLink::messenger();
    if (!m)
        return nullptr;
    // This test has to come before `hasHandler`: the running host has a handler on the channel
    // itself, and would otherwise be taken for a foreign one.
    if (host && host->m_messenger == m)
        return host;
    if (m->hasHandler(abi::Side::Host, kChannel))
        return nullptr;  // the host serves its own disks
    host = new LinuxStorageHost(m, {}, m);
    return host;
}

// Only `volumes` is answered later, as it needs a scan; the other calls get their reply before
// this returns.
void LinuxStorageHost::onCall(const abi::MethodCall &call, abi::Reply reply) {
    const QString &m = call.method;
    if (m == "volumes"_L1) {
        answerVolumes(std::move(reply));
    } else if (m == "formatCaps"_L1) {
        reply(abi::MethodResult::success(formatCaps()));
    } else if (m == "openStorageSettings"_L1) {
        reply(abi::MethodResult::success(openDiskUtility()));
    } else if (m == "adoptedDisk"_L1) {
        reply(abi::MethodResult::success(false));  // a disk here never becomes internal storage
    } else if (m == "hasReadAccess"_L1 || m == "requestReadAccess"_L1) {
        reply(abi::MethodResult::success(true));  // mounted disks are readable by their owner
    } else if (m == "readMode"_L1) {
        reply(abi::MethodResult::success(u"permission"_s));
    } else if (m == "diskTree"_L1) {
        reply(abi::MethodResult::success());
    } else if (m == "pickDiskTree"_L1) {
        reply(abi::MethodResult::success(QVariantMap{{u"error"_s, u"noPicker"_s}}));
    } else if (m == "readDocument"_L1 || m == "listDocuments"_L1) {
        reply(abi::MethodResult::error(u"unsupported"_s, u"No document trees on this system"_s));
    } else {
        reply(abi::MethodResult::notImplemented());
    }
}

// The reply is held by value in the coroutine, so it outlives `onCall`. Nothing of the host is
// touched after the wait: if the host is gone by then, the caller still gets an answer, an empty
// list.
QCoro::Task<> LinuxStorageHost::answerVolumes(abi::Reply reply) {
    QPointer<LinuxStorageHost> self(this);
    const QVariantList records = co_await volumes();
    reply(abi::MethodResult::success(records));
}

// A new scan on each call, not the remembered list. An empty list from UDisks2 is a valid answer;
// only a missing one leads to the kernel's view.
QCoro::Task<QVariantList> LinuxStorageHost::volumes() {
    QPointer<LinuxStorageHost> self(this);
    std::optional<QList<Disk>> disks = co_await udisksDisks();
    if (!self)
        co_return {};
    m_usedUdisks = disks.has_value();
    if (!disks)
        disks = kernelDisks();
    // What the caller is given becomes the list that later checks compare against, so the App is
    // not told of a change it has just read.
    m_seen = *disks;
    m_haveSeen = true;
    QVariantList out;
    for (const Disk &d : *disks)
        out.append(d.record);
    co_return out;
}

// A callback in the options has the last word; without one, what the system reports about the
// drive counts.
bool LinuxStorageHost::isRemovable(const QString &device, bool fallback) const {
    return m_options.removable ? m_options.removable(device) : fallback;
}

// The list without UDisks2. Sysfs gives the disks and their sizes, the mount table tells which are
// mounted, and libblkid names what is on them. Mounts and devices meet on the device number: a
// mount of 8:17 belongs to the node whose `dev` file reads `8:17`.
QList<LinuxStorageHost::Disk> LinuxStorageHost::kernelDisks() const {
    QHash<QString, MountInfoEntry> mounts;  // "major:minor" → the first mount of the device
    for (const MountInfoEntry &e : parseMountInfo(readAll(m_options.mountInfoPath))) {
        const QString key = QString::number(e.major) + u':' + QString::number(e.minor);
        if (!mounts.contains(key))
            mounts.insert(key, e);
    }
    const QStringList known = kernelFilesystems(m_options.filesystemsPath);

    QList<Disk> out;
    const QDir sys(m_options.sysBlockPath);
    QStringList names = sys.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Directory entries are sorted so that two scans of the same disks give the same order;
    // `check` compares the lists in order and would otherwise report a change.
    std::sort(names.begin(), names.end());
    for (const QString &name : names) {
        const QString diskPath = sys.filePath(name);
        const bool kernelRemovable = readLine(diskPath + u"/removable"_s) == "1"_L1;
        // The disk itself, or its partitions when it has any.
        QStringList nodes;
        const QDir diskDir(diskPath);
        QStringList parts = diskDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        std::sort(parts.begin(), parts.end());
        // A partition is a subfolder holding a `partition` file; other subfolders, such as
        // `queue`, have none. A stick `sdb` with one partition thus gives only `sdb1`, while one
        // formatted without a partition table gives `sdb` itself.
        for (const QString &part : parts)
            if (QFile::exists(diskDir.filePath(part + u"/partition"_s)))
                nodes << diskDir.filePath(part);
        if (nodes.isEmpty())
            nodes << diskPath;
        for (const QString &node : nodes) {
            const QString nodeName = QFileInfo(node).fileName();
            const QString device = QDir(m_options.devPath).filePath(nodeName);
            // Partitions take the removable flag of their disk. Fixed disks drop out here, before
            // the probe opens the device.
            if (!isRemovable(device, kernelRemovable))
                continue;
            const qint64 sectors = readLine(node + u"/size"_s).toLongLong();
            if (sectors <= 0)
                continue;  // an empty card reader slot, a loop device with nothing behind it
            const QString devNumber = readLine(node + u"/dev"_s);
            const Probe probe = probeDevice(device);

            QVariantMap record;
            auto it = mounts.constFind(devNumber);
            // A mount settles the state, whatever the probe found. Otherwise no type means `nofs`;
            // a type that is no file system (an encrypted container, say) or that the kernel does
            // not list means `unmountable`; what is left could be mounted and is `unmounted`.
            if (it != mounts.constEnd()) {
                record = mountedRecord(it->mountPoint, it->readOnly);
                record.insert(u"primary"_s, it->mountPoint == "/"_L1);
            } else if (probe.type.isEmpty()) {
                record.insert(u"state"_s, u"nofs"_s);
            } else if (probe.usage != "filesystem"_L1 || !known.contains(probe.type)) {
                record.insert(u"state"_s, u"unmountable"_s);
            } else {
                record.insert(u"state"_s, u"unmounted"_s);
            }
            record.insert(u"removable"_s, true);
            if (!record.contains(u"primary"_s))
                record.insert(u"primary"_s, false);
            if (!probe.uuid.isEmpty())
                record.insert(u"uuid"_s, probe.uuid);
            if (!probe.label.isEmpty())
                record.insert(u"label"_s, probe.label);
            // A FUSE mount names no file system of its own: the probe does.
            const QString fs = !probe.type.isEmpty() ? probe.type : it != mounts.constEnd() ? it->fsType : QString();
            if (!fs.isEmpty())
                record.insert(u"fs"_s, fs);
            // Sysfs counts in units of 512 bytes whatever the sector size of the disk: 2097152
            // units are 1073741824 bytes, 1 GiB.
            record.insert(u"total"_s, sectors * 512);
            record.insert(u"device"_s, device);
            out.append(Disk{record, device});
        }
    }
    return out;
}

// The list as UDisks2 sees it, from a single call that returns all its objects. No value means the
// service could not be asked (no bus, an error, no reply within 5000 ms) and sends the callers to
// `kernelDisks`; an empty list means it answered and found no removable disk.
QCoro::Task<std::optional<QList<LinuxStorageHost::Disk>>> LinuxStorageHost::udisksDisks() {
    if (!m_bus || !m_bus->isConnected())
        co_return std::nullopt;
    QPointer<LinuxStorageHost> self(this);
    const QDBusMessage call = QDBusMessage::createMethodCall(kUdisks, kUdisksPath, kObjectManager, u"GetManagedObjects"_s);
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(m_bus->asyncCall(call, 5000));
    co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    // The host may be destroyed during the wait, so no member is read before this test. The
    // watcher lives in the coroutine and stays valid.
    if (!self)
        co_return std::nullopt;
    const QDBusMessage reply = watcher->reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return std::nullopt;
    ManagedObjects objects;
    reply.arguments().at(0).value<QDBusArgument>() >> objects;

    // UDisks2 names the mount points but not whether each is mounted read-only; that comes from
    // the mount table, looked up by mount point.
    QHash<QString, MountInfoEntry> mountOptions;
    for (const MountInfoEntry &e : parseMountInfo(readAll(m_options.mountInfoPath)))
        if (!mountOptions.contains(e.mountPoint))
            mountOptions.insert(e.mountPoint, e);

    QList<Disk> out;
    // The map is ordered by object path, so the records keep their order from scan to scan, as
    // `check` needs.
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        const Interfaces &ifaces = it.value();
        if (!ifaces.contains(kBlockIface))
            continue;
        const QVariantMap block = ifaces.value(kBlockIface);
        // A disk with a partition table is left out because its partitions are block objects of
        // their own and are listed instead.
        if (block.value(u"HintIgnore"_s).toBool() || ifaces.contains(kPartTableIface))
            continue;
        const QString device = QString::fromUtf8(bytesOf(block.value(u"Device"_s)));
        // The drive is a separate object that the block object points to. If the path leads to no
        // known object, the lookups give empty maps and the device counts as not removable.
        const QVariantMap drive = objects.value(QDBusObjectPath(pathOf(block.value(u"Drive"_s)))).value(kDriveIface);
        // External USB disks often do not report themselves as removable, so the USB bus is enough
        // on its own.
        const bool driveRemovable = drive.value(u"Removable"_s).toBool() || drive.value(u"Ejectable"_s).toBool() ||
                                    drive.value(u"ConnectionBus"_s).toString() == "usb"_L1;
        if (!isRemovable(device, driveRemovable))
            continue;
        const QString usage = block.value(u"IdUsage"_s).toString();
        const QString type = block.value(u"IdType"_s).toString();
        QVariantMap record;
        // UDisks2 gives the Filesystem interface to devices it can mount. With it, the first mount
        // point decides between mounted and `unmounted`; without it, a device with neither usage
        // nor type is `nofs`, and one with either of them, such as an encrypted partition, is
        // `unmountable`.
        if (ifaces.contains(kFsIface)) {
            const QByteArrayList points = byteListOf(ifaces.value(kFsIface).value(u"MountPoints"_s));
            if (!points.isEmpty()) {
                const QString point = QString::fromUtf8(points.first());
                const auto mount = mountOptions.constFind(point);
                const bool ro = mount != mountOptions.constEnd() ? mount->readOnly : block.value(u"ReadOnly"_s).toBool();
                record = mountedRecord(point, ro);
            } else {
                record.insert(u"state"_s, u"unmounted"_s);
            }
        } else {
            record.insert(u"state"_s, usage.isEmpty() && type.isEmpty() ? u"nofs"_s : u"unmountable"_s);
        }
        record.insert(u"removable"_s, true);
        record.insert(u"primary"_s, false);
        if (const QString uuid = block.value(u"IdUUID"_s).toString(); !uuid.isEmpty())
            record.insert(u"uuid"_s, uuid);
        if (const QString label = block.value(u"IdLabel"_s).toString(); !label.isEmpty())
            record.insert(u"label"_s, label);
        if (!type.isEmpty())
            record.insert(u"fs"_s, type);
        if (const qint64 size = block.value(u"Size"_s).toLongLong(); size > 0)
            record.insert(u"total"_s, size);
        record.insert(u"device"_s, device);
        out.append(Disk{record, device});
    }
    co_return out;
}

// Sets up several independent sources, since not all of them work on every system; one that fails
// is left out and the others go on. They only say that something may have changed: each ends in
// `scheduleCheck`, and the scan finds out what.
void LinuxStorageHost::watch() {
    if (m_bus && m_bus->isConnected()) {
        m_bus->connect(kUdisks, kUdisksPath, kObjectManager, u"InterfacesAdded"_s, this,
                       SLOT(onUdisksSignal(QDBusMessage)));
        m_bus->connect(kUdisks, kUdisksPath, kObjectManager, u"InterfacesRemoved"_s, this,
                       SLOT(onUdisksSignal(QDBusMessage)));
        // The empty path matches every UDisks2 object, so a mount or a new label on any device is
        // heard.
        m_bus->connect(kUdisks, QString(), u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s, this,
                       SLOT(onUdisksSignal(QDBusMessage)));
    }
    // The mount table raises POLLPRI on every mount and unmount.
    m_mountFd = ::open(QFile::encodeName(m_options.mountInfoPath).constData(), O_RDONLY | O_CLOEXEC);
    if (m_mountFd >= 0) {
        // The descriptor is kept open only to be woken by it. The table itself is read afresh from
        // its path during the scan.
        m_mountNotifier = std::make_unique<QSocketNotifier>(m_mountFd, QSocketNotifier::Exception);
        connect(m_mountNotifier.get(), &QSocketNotifier::activated, this, [this] { scheduleCheck(); });
    }
    // Block devices coming and going: the kernel's uevents where this namespace receives them,
    // and the device folder.
    m_ueventFd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    if (m_ueventFd >= 0) {
        sockaddr_nl addr{};
        addr.nl_family = AF_NETLINK;
        addr.nl_groups = 1;
        // When the bind is refused, -1 keeps both the notifier below and the destructor away from
        // the closed descriptor.
        if (::bind(m_ueventFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            ::close(m_ueventFd);
            m_ueventFd = -1;
        }
    }
    if (m_ueventFd >= 0) {
        m_ueventNotifier = std::make_unique<QSocketNotifier>(m_ueventFd, QSocketNotifier::Read);
        connect(m_ueventNotifier.get(), &QSocketNotifier::activated, this, [this] {
            char buf[8192];
            bool block = false;
            // Takes all waiting messages at once and asks for one check at most. The socket does
            // not block, so `recv` fails once the queue is empty and ends the loop; on a blocking
            // socket it would freeze the event loop.
            for (;;) {
                const ssize_t n = ::recv(m_ueventFd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                // A uevent is a row of `KEY=value` strings with zero bytes between them, so the
                // search runs over the raw bytes up to `n` and not over a C string.
                if (QByteArray::fromRawData(buf, n).contains("SUBSYSTEM=block"))
                    block = true;
            }
            if (block)
                scheduleCheck();
        });
    }
    m_devWatch = new QFileSystemWatcher(this);
    if (m_devWatch->addPath(m_options.devPath))
        connect(m_devWatch, &QFileSystemWatcher::directoryChanged, this, [this] { scheduleCheck(); });
}

void LinuxStorageHost::onUdisksSignal(const QDBusMessage &) { scheduleCheck(); }

// A running timer is not started again: the wait counts from the first event, and a steady stream
// of events cannot put the check off for ever. Plugging in one disk sets off several sources, and
// those within the interval share one scan.
void LinuxStorageHost::scheduleCheck() {
    if (!m_settle.isActive())
        m_settle.start();
}

// Scans and tells the App if the records differ from the last ones. Only one check runs at a time:
// a call during a scan just sets `m_checkAgain`, and the loop scans once more, as the running scan
// may have read the state before that change.
QCoro::Task<> LinuxStorageHost::check() {
    if (m_checking) {
        m_checkAgain = true;
        co_return;
    }
    QPointer<LinuxStorageHost> self(this);
    m_checking = true;
    do {
        m_checkAgain = false;
        const bool haveSeen = m_haveSeen;
        // Copied before the wait, since `volumes` may replace `m_seen` meanwhile. The comparison
        // is then with the list as it was when this scan began.
        const QList<Disk> before = m_seen;
        std::optional<QList<Disk>> disks = co_await udisksDisks();
        // Returns without resetting `m_checking`, as the object holding it no longer exists.
        if (!self)
            co_return;
        if (!disks)
            disks = kernelDisks();
        QVariantList now, then;
        for (const Disk &d : *disks)
            now.append(d.record);
        for (const Disk &d : before)
            then.append(d.record);
        // The first scan has nothing to be compared with, so it becomes the starting point and no
        // message is sent.
        if (!haveSeen) {
            m_seen = *disks;
            m_haveSeen = true;
        } else if (now != then) {
            // Stored before the message goes out, so whoever reacts to it at once finds the new
            // list in place.
            m_seen = *disks;
            if (m_messenger)
                m_messenger->send(abi::Side::Host, kChannel, abi::MethodCall{u"volumesChanged"_s, {}});
            Q_EMIT announced();
        }
    } while (m_checkAgain);
    m_checking = false;
}

// Folders given in the options replace the search path entirely. Otherwise the system folders are
// tried after PATH, because a desktop user's PATH often lacks the `sbin` folders where tools like
// `mkfs.exfat` are installed.
QString LinuxStorageHost::findTool(const QString &name) const {
    if (!m_options.toolPaths.isEmpty())
        return QStandardPaths::findExecutable(name, m_options.toolPaths);
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(name, {u"/usr/local/sbin"_s, u"/usr/sbin"_s, u"/sbin"_s});
    return found;
}

// Formatting and mounting are told apart because they depend on different things: a tool that is
// installed, and a file system the kernel lists. Each call looks again, so a tool installed while
// the app runs is found.
QVariantMap LinuxStorageHost::formatCaps() const {
    return {{u"exfatFormat"_s, !findTool(u"mkfs.exfat"_s).isEmpty()},
            {u"exfatMount"_s, kernelFilesystems(m_options.filesystemsPath).contains(u"exfat"_s)},
            {u"adoptable"_s, !findTool(u"gnome-disks"_s).isEmpty()}};
}

// Opens the tool on the first disk of the last scan that has a device path, or with no disk chosen
// when there is none. The tool runs detached and outlives the app; true means only that it was
// started.
bool LinuxStorageHost::openDiskUtility() {
    const QString tool = findTool(u"gnome-disks"_s);
    if (tool.isEmpty())
        return false;
    QStringList args;
    for (const Disk &d : m_seen) {
        if (!d.device.isEmpty()) {
            args << u"--block-device"_s << d.device;
            break;
        }
    }
    const bool started = QProcess::startDetached(tool, args);
    if (!started)
        logLine(u"disk"_s, u"the disk utility did not start"_s);
    return started;
}

}  // namespace vexo
