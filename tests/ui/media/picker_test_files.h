// Files and saved servers for the home-network subtitle picker's tests.
#pragma once

#include "features/media/media_connection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <functional>

namespace vexo::test {

// Writes `files` under `root` (a name ending in "/" is a folder) readable and writable by the
// servers' own users.
inline void writeTree(const QString &root, const QList<QPair<QString, QByteArray>> &files) {
    for (const auto &f : files) {
        const QString path = root + QLatin1Char('/') + f.first;
        if (f.first.endsWith(QLatin1Char('/'))) {
            QDir().mkpath(path);
            continue;
        }
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(f.second);
    }
    QProcess::execute(QStringLiteral("chmod"), {"-R", "a+rwX", root});
}

inline MediaConnection savedServer(MediaSourceType type, QString name, QString host, int port,
                                   const std::function<void(MediaConnection::Fields &)> &more = {}) {
    MediaConnection::Fields f;
    f.id = MediaConnection::newId();
    f.name = std::move(name);
    f.type = type;
    f.host = std::move(host);
    f.port = port;
    if (more)
        more(f);
    return MediaConnection(std::move(f));
}

}  // namespace vexo::test
