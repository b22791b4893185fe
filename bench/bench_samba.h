// The harness's Samba as the benchmarks use it: the saved server that reaches its share "media"
// as its user, and the Samba command-line client as the yardstick.
#pragma once

#include "features/media/media_connection.h"
#include "support/server_harness.h"

#include <QElapsedTimer>
#include <QProcess>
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
