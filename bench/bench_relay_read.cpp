// relay-read [--mib N]: a file of N MiB (1024 unless told) on a real Samba, read whole through
// the loopback relay by a plain HTTP client, next to smbclient reading the same file.
#include "bench_registry.h"

#include "features/media/media_source_service.h"
#include "support/server_harness.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

#include <cstdio>
#include <cstring>

namespace {

using namespace vexo;

template <typename T>
std::optional<T> run(QCoro::Task<T> task, int ms) {
    std::optional<T> out;
    bool done = false;
    auto runner = [&]() -> QCoro::Task<> {
        out = co_await std::move(task);
        done = true;
    };
    auto t = runner();
    QDeadlineTimer deadline(ms);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return out;
}

// The body bytes of one GET, read as fast as they come.
qint64 httpRead(const QString &url, qint64 expect) {
    const QUrl u(url);
    QTcpSocket s;
    s.connectToHost(u.host(), quint16(u.port()));
    if (!s.waitForConnected(5000))
        return -1;
    s.write("GET " + u.path(QUrl::FullyEncoded).toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray head;
    qint64 body = 0;
    bool inBody = false;
    QDeadlineTimer deadline(600000);
    while (!deadline.hasExpired() && (s.state() == QAbstractSocket::ConnectedState || s.bytesAvailable() > 0)) {
        if (!s.bytesAvailable() && !s.waitForReadyRead(30000))
            break;
        const QByteArray chunk = s.readAll();
        if (inBody) {
            body += chunk.size();
        } else {
            head += chunk;
            const qsizetype end = head.indexOf("\r\n\r\n");
            if (end >= 0) {
                inBody = true;
                body = head.size() - end - 4;
            }
        }
        if (body >= expect)
            break;
    }
    return body;
}

int relayRead(int argc, char **argv) {
    qint64 mib = 1024;
    for (int i = 0; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--mib"))
            mib = QByteArray(argv[i + 1]).toLongLong();
    const qint64 size = mib * 1024 * 1024;

    test::SambaServer smb;
    if (!smb.start()) {
        std::fprintf(stderr, "samba: %s\n", qPrintable(smb.error()));
        return 1;
    }
    {
        QFile f(smb.root() + "/big.bin");
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        QRandomGenerator rng(7);
        rng.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        for (qint64 i = 0; i < mib; ++i)
            f.write(block);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);
    }

    MediaConnection::Fields fields;
    fields.id = MediaConnection::newId();
    fields.type = MediaSourceType::smb;
    fields.host = smb.host();
    fields.port = smb.port();
    fields.share = QStringLiteral("media");
    fields.username = smb.options().user;
    const MediaConnection conn(std::move(fields));
    MediaEntry entry;
    entry.id = entry.name = QStringLiteral("big.bin");
    const std::optional<Playback> p = run(MediaSourceService::instance()->playbackFor(conn, entry, smb.options().password), 20000);
    if (!p || !p->url)
        return 1;

    // smbclient first too, so both read from a warm page cache.
    const QStringList smbArgs{"//" + smb.host() + "/media", "-p", QString::number(smb.port()), "-U",
                              smb.options().user + "%" + smb.options().password, "-c", "get big.bin /dev/null"};
    QProcess::execute(QStringLiteral("smbclient"), smbArgs);

    QElapsedTimer t;
    t.start();
    // The relay runs on this thread's event loop: read from a helper thread's socket.
    qint64 got = -1;
    QThread *reader = QThread::create([&] { got = httpRead(*p->url, size); });
    reader->start();
    while (!reader->isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    reader->wait();
    delete reader;
    const double relaySec = t.elapsed() / 1000.0;

    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    t.restart();
    client.start(QStringLiteral("smbclient"), smbArgs);
    client.waitForFinished(600000);
    const double smbSec = t.elapsed() / 1000.0;
    if (got != size || client.exitCode() != 0) {
        std::fprintf(stderr, "relay read %lld of %lld bytes; smbclient: %s\n", (long long)got, (long long)size,
                     client.readAll().constData());
        return 1;
    }
    const double mb = double(size) / (1024.0 * 1024.0);
    std::printf("{\"bench\":\"relay-read\",\"mib\":%lld,\"relay_s\":%.2f,\"relay_mib_s\":%.1f,\"smbclient_s\":%.2f,"
                "\"smbclient_mib_s\":%.1f,\"ratio\":%.2f,\"peak_rss_mb\":%.1f}\n",
                (long long)mib, relaySec, mb / relaySec, smbSec, mb / smbSec, smbSec / relaySec, bench::peakRssMb());
    return 0;
}

}  // namespace

VEXO_BENCH("relay-read", relayRead);
