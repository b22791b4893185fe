// upload [--mib N] [--rounds R]: a file of N MiB (1024 unless told) sent to a real lighttpd
// WebDAV server and a real ProFTPD through the uploader, next to `curl -T` of the same file:
// MB/s of each, best and median of R rounds (5 unless told).
#include "bench_registry.h"

#include "features/media/upload.h"
#include "support/server_harness.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace vexo;

class Destination : public UploadDestination {
public:
    Destination(MediaConnection server, std::optional<QString> secret, UploadProtocol protocol)
        : m_server(std::move(server)), m_secret(std::move(secret)), m_protocol(protocol) {}
    QString name() const override { return m_server.name(); }
    UploadProtocol protocol() const override { return m_protocol; }
    QCoro::Task<std::optional<QString>> loadSecret() const override { co_return m_secret; }
    MediaConnection server() const override { return m_server; }

private:
    MediaConnection m_server;
    std::optional<QString> m_secret;
    UploadProtocol m_protocol;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
double best(const std::vector<double> &v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

QCoro::Task<bool> sent(std::shared_ptr<const UploadDestination> d, QString file, QString name) {
    co_await DefaultNetworkUploader::instance().upload(std::move(d), std::move(file), std::move(name), QString());
    co_return true;
}

int upload(int argc, char **argv) {
    qint64 mib = 1024;
    int rounds = 5;
    for (int i = 0; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--mib"))
            mib = QByteArray(argv[i + 1]).toLongLong();
        if (!std::strcmp(argv[i], "--rounds"))
            rounds = QByteArray(argv[i + 1]).toInt();
    }
    const qint64 size = mib * 1024 * 1024;
    QTemporaryDir tmp;
    const QString file = tmp.filePath("big.bin");
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        QRandomGenerator rng(11);
        rng.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        for (qint64 i = 0; i < mib; ++i)
            f.write(block);
    }
    test::WebdavServer dav;
    test::FtpServer ftp;
    if (!dav.start() || !ftp.start()) {
        std::fprintf(stderr, "servers: %s %s\n", qPrintable(dav.error()), qPrintable(ftp.error()));
        return 1;
    }
    QProcess::execute(QStringLiteral("chmod"), {"-R", "a+rwX", dav.root(), ftp.root()});
    const auto dest = [&](bool isDav) {
        MediaConnection::Fields f;
        f.id = isDav ? "dav" : "ftp";
        f.name = f.id;
        f.type = isDav ? MediaSourceType::webdav : MediaSourceType::ftp;
        f.host = "127.0.0.1";
        f.port = isDav ? dav.port() : ftp.port();
        if (!isDav)
            f.username = ftp.options().user;
        return std::make_shared<Destination>(MediaConnection(f), isDav ? std::nullopt : std::optional<QString>(ftp.options().password),
                                             isDav ? UploadProtocol::webdav : UploadProtocol::ftp);
    };
    const double mb = double(size) / (1024.0 * 1024.0);
    struct Row {
        const char *name;
        bool dav;
        std::vector<double> ours, curl;
    } rows[] = {{"webdav", true, {}, {}}, {"ftp", false, {}, {}}};
    for (Row &row : rows) {
        const QString root = row.dav ? dav.root() : ftp.root();
        const QString curlUrl = row.dav ? dav.url() + "/curl.bin"
                                        : QStringLiteral("ftp://%1:%2@127.0.0.1:%3/curl.bin")
                                              .arg(ftp.options().user, ftp.options().password)
                                              .arg(ftp.port());
        for (int r = -1; r < rounds; ++r) {
            QFile::remove(root + "/ours.bin");
            QFile::remove(root + "/curl.bin");
            QElapsedTimer t;
            t.start();
            if (!test::await(sent(dest(row.dav), file, "ours.bin"), 600000).value_or(false) ||
                QFileInfo(root + "/ours.bin").size() != size) {
                std::fprintf(stderr, "%s: the uploader failed\n", row.name);
                return 1;
            }
            const double ours = t.elapsed() / 1000.0;
            t.restart();
            QProcess curl;
            curl.start(QStringLiteral("curl"), {"-s", "-S", "-T", file, curlUrl});
            if (!curl.waitForFinished(600000) || curl.exitCode() != 0 || QFileInfo(root + "/curl.bin").size() != size) {
                std::fprintf(stderr, "%s: curl failed: %s\n", row.name, curl.readAllStandardError().constData());
                return 1;
            }
            const double theirs = t.elapsed() / 1000.0;
            if (r < 0)
                continue;  // warm-up
            row.ours.push_back(mb / ours);
            row.curl.push_back(mb / theirs);
            std::fprintf(stderr, "%s round %d: ours %.1f MiB/s, curl %.1f MiB/s\n", row.name, r + 1, mb / ours, mb / theirs);
        }
    }
    std::printf("{\"bench\":\"upload\",\"mib\":%lld,\"rounds\":%d", (long long)mib, rounds);
    for (const Row &row : rows)
        std::printf(",\"%s_ours_mib_s_best\":%.1f,\"%s_ours_mib_s_median\":%.1f,\"%s_curl_mib_s_best\":%.1f,"
                    "\"%s_curl_mib_s_median\":%.1f",
                    row.name, best(row.ours), row.name, median(row.ours), row.name, best(row.curl), row.name, median(row.curl));
    std::printf(",\"peak_rss_mb\":%.1f}\n", bench::peakRssMb());
    return 0;
}

}  // namespace

VEXO_BENCH("upload", upload);
