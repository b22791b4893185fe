// relay-read [--mib N] [--runs R] [--into DIR]: a file of N MiB (1024 unless told) on a real
// Samba, read whole through the loopback relay by a plain HTTP client, by the SMB client's read stream and by the
// media source service's download to a file, next to smbclient reading the same file to
// /dev/null and to a file, both as it likes (unsigned, newest dialect) and held to what our
// client does once a named sign-in gives a key (SMB 2.1, every message signed); R runs (3
// unless told) of each, MiB/s of the best and the median run, ratios of the medians against
// the signed runs (the like-for-like ones) and the unsigned ones. The copies go to a folder made
// in DIR (the system's temporary folder unless told): on a disk, both writers run at the speed
// its write-back allows them; on a tmpfs such as /dev/shm the writers themselves are measured.
#include "bench_registry.h"
#include "bench_samba.h"

#include "features/media/media_source_service.h"
#include "features/media/smb/smb_client.h"
#include "support/server_harness.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>
#include <cstring>
#include <ctime>

namespace {

using namespace vexo;

using bench::loadAverage;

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
    // The loop sleeps between events: a spinning one would take a core from the servers.
    QEventLoop loop;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            out = co_await std::move(task);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "failed: %s\n", e.what());
        }
        done = true;
        loop.quit();
    };
    auto t = runner();
    if (!done) {
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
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
    int runs = 3;
    QString into = QDir::tempPath();
    for (int i = 0; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--into"))
            into = QString::fromLocal8Bit(argv[i + 1]);
        if (!std::strcmp(argv[i], "--mib"))
            mib = QByteArray(argv[i + 1]).toLongLong();
        if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    const qint64 size = mib * 1024 * 1024;
    const double loadStart = loadAverage();

    test::SambaServer smb;
    if (!smb.start()) {
        std::fprintf(stderr, "samba: %s\n", qPrintable(smb.error()));
        return 1;
    }
    if (!bench::writeRandomFile(smb.root() + "/big.bin", mib))
        return 1;

    const MediaConnection conn = bench::sambaConnection(smb);
    MediaEntry entry;
    entry.id = entry.name = QStringLiteral("big.bin");
    const std::optional<Playback> p = run(MediaSourceService::instance()->playbackFor(conn, entry, smb.options().password), 20000);
    if (!p || !p->url)
        return 1;

    const QStringList smbArgs{"//" + smb.host() + "/media", "-p", QString::number(smb.port()), "-U",
                              smb.options().user + "%" + smb.options().password, "-c", "get big.bin /dev/null"};
    // smbclient held to what this client speaks: SMB 2.1, every message signed.
    const auto signed21 = [](QStringList args) {
        return args << "-m" << "SMB2_10" << "--option=clientsigning=required" << "--option=clientmaxprotocol=SMB2_10";
    };
    QTemporaryDir dir(into + QStringLiteral("/relay-read-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "no folder for the copies in %s\n", qPrintable(into));
        return 1;
    }
    const QString target = dir.filePath(QStringLiteral("copy.bin"));
    QStringList toFile = smbArgs;
    toFile.last() = QStringLiteral("get big.bin ") + dir.filePath(QStringLiteral("smbclient.bin"));
    const QStringList signedArgs = signed21(smbArgs), signedToFile = signed21(toFile);
    // smbclient first too, so both read from a warm page cache.
    QProcess::execute(QStringLiteral("smbclient"), smbArgs);

    // Seconds of each way of reading, one of each per run.
    std::map<std::string, std::vector<double>> secs;
    double streamCpu = 0;

    auto relayOnce = [&]() -> bool {
        QElapsedTimer t;
        t.start();
        // The relay runs on this thread's event loop: read from a helper thread's socket.
        qint64 got = -1;
        QThread *reader = QThread::create([&] { got = httpRead(*p->url, size); });
        QEventLoop loop;
        QObject::connect(reader, &QThread::finished, &loop, &QEventLoop::quit);
        reader->start();
        loop.exec();
        reader->wait();
        delete reader;
        secs["relay"].push_back(t.elapsed() / 1000.0);
        if (got != size)
            std::fprintf(stderr, "relay read %lld of %lld bytes\n", (long long)got, (long long)size);
        return got == size;
    };
    // The SMB client's own read stream, chunk by chunk, as openRead hands them out.
    SmbClient::Options o;
    o.host = smb.host();
    o.port = smb.port();
    o.share = QStringLiteral("media");
    o.username = smb.options().user;
    o.password = smb.options().password;
    auto streamOnce = [&]() -> bool {
        qint64 streamed = 0;
        QElapsedTimer t;
        t.start();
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
            return false;
        }
        secs["stream"].push_back(t.elapsed() / 1000.0);
        const double cpu = threadCpuSeconds() - cpuBefore;
        streamCpu = streamCpu > 0 ? std::min(streamCpu, cpu) : cpu;
        return true;
    };
    // A download to a file, against smbclient writing the same file.
    auto downloadOnce = [&]() -> bool {
        QElapsedTimer t;
        t.start();
        auto downloading = [&]() -> QCoro::Task<bool> {
            co_await MediaSourceService::instance()->downloadTo(conn, entry, target, [] { return false; }, {}, smb.options().password);
            co_return true;
        };
        if (!run(downloading(), 600000) || QFileInfo(target).size() != size) {
            std::fprintf(stderr, "the download wrote %lld of %lld bytes\n", (long long)QFileInfo(target).size(), (long long)size);
            return false;
        }
        secs["download"].push_back(t.elapsed() / 1000.0);
        QFile::remove(target);
        return true;
    };
    auto toolOnce = [&](const char *name, const QStringList &args) {
        const double sec = smbclientSeconds(args);
        if (sec > 0)
            secs[name].push_back(sec);
        QFile::remove(dir.filePath(QStringLiteral("smbclient.bin")));
        return sec > 0;
    };
    // Ours and smbclient take turns at going first: a file written later finds the pages a
    // removed one left, which is faster on this kind of machine.
    for (int r = 0; r < runs; ++r) {
        const bool oursFirst = r % 2 == 0;
        bool ok = true;
        auto ours = [&] { ok = relayOnce() && streamOnce() && downloadOnce() && ok; };
        auto theirs = [&] {
            ok = toolOnce("smbclient_signed", signedArgs) && toolOnce("smbclient_signed_file", signedToFile) && ok;
            toolOnce("smbclient", smbArgs);
            toolOnce("smbclient_file", toFile);
        };
        if (oursFirst) {
            ours();
            theirs();
        } else {
            theirs();
            ours();
        }
        if (!ok)
            return 1;
    }

    const double mb = double(size) / (1024.0 * 1024.0);
    // MiB/s of the best and the median run.
    auto best = [&](const char *name) {
        const auto &v = secs[name];
        return v.empty() ? -1.0 : mb / *std::min_element(v.begin(), v.end());
    };
    auto median = [&](const char *name) {
        std::vector<double> v = secs[name];
        if (v.empty())
            return -1.0;
        std::sort(v.begin(), v.end());
        return mb / v[v.size() / 2];
    };
    std::string figures;
    for (const char *name : {"relay", "stream", "download", "smbclient_signed", "smbclient_signed_file", "smbclient", "smbclient_file"})
        figures += QStringLiteral("\"%1_mib_s\":[%2,%3],").arg(QLatin1String(name)).arg(best(name), 0, 'f', 1).arg(median(name), 0, 'f', 1).toStdString();
    // Ours over the tool's, medians; "signed" is like for like.
    auto ratio = [&](const char *ours, const char *theirs) { return median(ours) / median(theirs); };
    std::printf("{\"bench\":\"relay-read\",\"mib\":%lld,\"runs\":%d,\"into\":\"%s\",%s\"relay_ratio_signed\":%.2f,\"stream_ratio_signed\":%.2f,"
                "\"download_ratio_signed\":%.2f,\"relay_ratio\":%.2f,\"stream_ratio\":%.2f,\"download_ratio\":%.2f,\"stream_cpu_s\":%.2f,"
                "\"peak_rss_mb\":%.1f,\"load_start\":%.1f,\"load_end\":%.1f}\n",
                (long long)mib, runs, qPrintable(into), figures.c_str(), ratio("relay", "smbclient_signed"), ratio("stream", "smbclient_signed"),
                ratio("download", "smbclient_signed_file"), ratio("relay", "smbclient"), ratio("stream", "smbclient"),
                ratio("download", "smbclient_file"), streamCpu, bench::peakRssMb(), loadStart, loadAverage());
    return 0;
}

}  // namespace

VEXO_BENCH("relay-read", relayRead);
