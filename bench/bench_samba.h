// The harness's Samba as the benchmarks use it: the saved server that reaches its share "media"
// as its user, and the Samba command-line client as the yardstick; the big file of random bytes
// the file-server benchmarks read (the load: bench_frames.h).
#pragma once

#include "bench_frames.h"
#include "features/media/media_connection.h"
#include "support/server_harness.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>

#include <cstdio>

namespace vexo::bench {

inline MediaConnection sambaConnection(const test::SambaServer &smb) {
    MediaConnection::Fields fields;
    fields.id = MediaConnection::newId();
    fields.type = MediaSourceType::smb;
    fields.host = smb.host();
    fields.port = smb.port();
    fields.share = QStringLiteral("media");
    fields.username = smb.options().user;
    return MediaConnection(std::move(fields));
}

// `mib` MiB of random bytes (the same each time), readable by the servers' own users.
inline bool writeRandomFile(const QString &path, qint64 mib) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    QRandomGenerator rng(7);
    rng.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
    for (qint64 i = 0; i < mib; ++i)
        if (f.write(block) != block.size())
            return false;
    f.close();
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);
}

// The one-minute load average.
// Seconds of one smbclient run with these arguments, or -1 when it failed.
inline double smbclientSeconds(const QStringList &args, int timeoutMs = 600000) {
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer t;
    t.start();
    client.start(QStringLiteral("smbclient"), args);
    client.waitForFinished(timeoutMs);
    if (client.exitCode() != 0) {
        std::fprintf(stderr, "smbclient: %s\n", client.readAll().constData());
        return -1;
    }
    return double(t.nsecsElapsed()) / 1e9;
}

}  // namespace vexo::bench
