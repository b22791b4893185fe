#pragma once
// The names of this process's system threads, to see a worker thread come and go.

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

namespace vexo::test {

inline QStringList threadNames() {
    QStringList out;
    for (const QString &t : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(QStringLiteral("/proc/self/task/") + t + QStringLiteral("/comm"));
        if (f.open(QIODevice::ReadOnly))
            out << QString::fromUtf8(f.readAll()).trimmed();
    }
    return out;
}

}  // namespace vexo::test
