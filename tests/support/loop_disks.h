// Real disks for tests: file images made by mkfs on loop devices, mounted in a private mount
// namespace of the test process (root only), undone whatever happens.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace vexo::test {

inline int runTool(const QString &program, const QStringList &args, QByteArray *out = nullptr) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return -1;
    if (out)
        *out = p.readAllStandardOutput().trimmed();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

struct LoopDisks {
    QTemporaryDir dir;
    QStringList devices;
    QStringList mounts;
    ~LoopDisks() {
        for (auto it = mounts.crbegin(); it != mounts.crend(); ++it)
            runTool("umount", {"-l", *it});
        for (const QString &d : devices)
            runTool("losetup", {"-d", d});
    }
    // An image of `mib` MiB made by `mkfs` (none: left blank), attached to a free loop device.
    QString attach(const QString &name, int mib, const QStringList &mkfs) {
        const QString image = dir.filePath(name + ".img");
        if (runTool("truncate", {"-s", QString::number(mib) + "M", image}) != 0)
            return {};
        if (!mkfs.isEmpty() && runTool(mkfs.first(), mkfs.mid(1) << image) != 0)
            return {};
        QByteArray device;
        if (runTool("losetup", {"-f", "--show", image}, &device) != 0 || device.isEmpty())
            return {};
        devices << QString::fromUtf8(device);
        return devices.last();
    }
    QString mount(const QString &device, const QString &name, bool readOnly) {
        const QString point = dir.filePath("mnt-" + name);
        QDir().mkpath(point);
        if (runTool("mount", {"-o", readOnly ? "ro" : "rw", device, point}) != 0)
            return {};
        mounts << point;
        return point;
    }
    bool unmount(const QString &point) {
        if (runTool("umount", {point}) != 0)
            return false;
        mounts.removeAll(point);
        return true;
    }
};

// Once per process, before any worker thread exists: threads keep the mount namespace they were
// made in. False without root.
inline bool privateMountNamespace() {
    static const bool ok = [] {
        if (::geteuid() != 0)
            return false;
        if (::unshare(CLONE_NEWNS) != 0)
            return false;
        return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }();
    return ok;
}

}  // namespace vexo::test
