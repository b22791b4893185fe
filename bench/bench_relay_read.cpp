// relay-read [--mib N]: a file of N MiB (1024 unless told) on a real Samba, read whole through
// the loopback relay by a plain HTTP client, by the SMB client's read stream and by the media
// source service's download to a file, next to smbclient reading the same file (to /dev/null,
// and to a file for the download).
#include "bench_registry.h"
#include "bench_samba.h"

#include "features/media/media_source_service.h"
#include "features/media/smb/smb_client.h"
#include "support/server_harness.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

using namespace vexo;

double loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).toDouble() : 0;
}

// CPU seconds of this thread so far.
double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

using bench::smbclientSeconds;

template <typename T>
std::optional<T> run(QCoro::Task<T> task, int ms) {
    std::optional<T> out;
    bool done = false;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            out = co_await std::move(task);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "failed: %s\n", e.what());
        }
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
    const double loadStart = loadAverage();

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

    const MediaConnection conn = bench::sambaConnection(smb);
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

    const double smbSec = smbclientSeconds(smbArgs);
    if (got != size || smbSec < 0) {
        std::fprintf(stderr, "relay read %lld of %lld bytes\n", (long long)got, (long long)size);
        return 1;
    }

    // The SMB client's own read stream, chunk by chunk, as openRead hands them out.
    SmbClient::Options o;
    o.host = smb.host();
    o.port = smb.port();
    o.share = QStringLiteral("media");
    o.username = smb.options().user;
    o.password = smb.options().password;
    qint64 streamed = 0;
    t.restart();
    const double cpuBefore = threadCpuSeconds();
    auto reading = [&]() -> QCoro::Task<bool> {
        SmbClient client(o);
        co_await client.connect();
        auto stream = client.openRead(QStringLiteral("big.bin"));
        while (true) {
            const QByteArray chunk = co_await stream->next();
            if (chunk.isEmpty())
                break;
            streamed += chunk.size();
        }
        co_await client.close();
        co_return true;
    };
    if (!run(reading(), 600000) || streamed != size) {
        std::fprintf(stderr, "the read stream gave %lld of %lld bytes\n", (long long)streamed, (long long)size);
        return 1;
    }
    const double streamSec = t.elapsed() / 1000.0;
    const double streamCpu = threadCpuSeconds() - cpuBefore;

    // A download to a file, against smbclient writing the same file.
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("copy.bin"));
    t.restart();
    auto downloading = [&]() -> QCoro::Task<bool> {
        co_await MediaSourceService::instance()->downloadTo(conn, entry, target, [] { return false; }, {}, smb.options().password);
        co_return true;
    };
    if (!run(downloading(), 600000) || QFileInfo(target).size() != size) {
        std::fprintf(stderr, "the download wrote %lld of %lld bytes\n", (long long)QFileInfo(target).size(), (long long)size);
        return 1;
    }
    const double downloadSec = t.elapsed() / 1000.0;
    QFile::remove(target);
    QStringList toFile = smbArgs;
    toFile.last() = QStringLiteral("get big.bin ") + dir.filePath(QStringLiteral("smbclient.bin"));
    const double smbFileSec = smbclientSeconds(toFile);
    if (smbFileSec < 0)
        return 1;

    // smbclient held to what this client speaks: SMB 2.1, every message signed.
    QStringList signed21 = smbArgs;
    signed21 << "-m" << "SMB2_10" << "--option=clientsigning=required" << "--option=clientmaxprotocol=SMB2_10";
    const double smbSignedSec = smbclientSeconds(signed21);

    const double mb = double(size) / (1024.0 * 1024.0);
    std::printf("{\"bench\":\"relay-read\",\"mib\":%lld,\"relay_mib_s\":%.1f,\"stream_mib_s\":%.1f,\"download_mib_s\":%.1f,"
                "\"smbclient_mib_s\":%.1f,\"smbclient_file_mib_s\":%.1f,\"smbclient_smb21_signed_mib_s\":%.1f,\"relay_ratio\":%.2f,\"stream_ratio\":%.2f,"
                "\"download_ratio\":%.2f,\"stream_cpu_s\":%.2f,\"stream_s\":%.2f,\"peak_rss_mb\":%.1f,\"load_start\":%.1f,\"load_end\":%.1f}\n",
                (long long)mib, mb / relaySec, mb / streamSec, mb / downloadSec, mb / smbSec, mb / smbFileSec,
                smbSignedSec > 0 ? mb / smbSignedSec : -1.0, smbSec / relaySec,
                smbSec / streamSec, smbFileSec / downloadSec, streamCpu, streamSec, bench::peakRssMb(), loadStart, loadAverage());
    return 0;
}

}  // namespace

VEXO_BENCH("relay-read", relayRead);
