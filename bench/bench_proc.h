// What another process has used, read from /proc.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>
#include <unistd.h>

namespace vexo::bench {

// utime + stime of a process, in seconds; -1 when it cannot be read.
inline double processCpuSeconds(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = f.readAll();
    // The name may hold spaces; the fields after it are counted from its closing bracket.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// Time on a CPU of this process's threads of that name, in seconds (the scheduler's count, in
// nanoseconds: finer than the ticks of utime and stime); -1 when there is none.
inline double threadsCpuSeconds(const QByteArray &name) {
    double sum = -1;
    for (const QString &tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name)
            continue;
        QFile f(QStringLiteral("/proc/self/task/%1/schedstat").arg(tid));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        bool ok = false;
        const qint64 ns = f.readAll().split(' ').value(0).toLongLong(&ok);
        if (ok)
            sum = std::max(sum, 0.0) + double(ns) / 1e9;
    }
    return sum;
}

}  // namespace vexo::bench
