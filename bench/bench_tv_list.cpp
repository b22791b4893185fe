// tv-list [--runs R] [--files N]: one folder of N files (5000 unless told) on real Samba,
// ProFTPD and lighttpd WebDAV servers (no sign-in), listed through the TV media adapter, next to
// the home media service's browse alone and to `smbclient -c ls` / `curl` on the same folder;
// best and median of R runs (9 unless told), the adapter's share over browse and the tool's
// median over the adapter's. Needs no display.
#include "bench_frames.h"
#include "bench_registry.h"

#include "features/media/media_source_service.h"
#include "features/media/media_source_store.h"
#include "features/media/tv_media_adapter.h"
#include "support/server_harness.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace vexo;

// Returns 0 for an empty set, since dereferencing min_element of an empty range is undefined.
double best(const std::vector<double> &v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
// Takes its own copy to sort, so the caller's measurements keep their order. With an even count it
// picks the upper of the two middle values: 1, 2, 3, 4 gives v[2] = 3, while 9 runs give the fifth
// smallest.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Drives a coroutine to its end from plain code by turning the Qt event loop here, in up to 2 ms
// of events per pass. The result is empty when the task threw or had not finished after 300 s, and
// the caller treats both as a failed listing.
template <typename T>
std::optional<T> run(QCoro::Task<T> task) {
    std::optional<T> out;
    bool done = false;
    // The coroutine reads task, out and done through this closure's references, so the closure has
    // to stay a named local that lives as long as the wait loop.
    auto runner = [&]() -> QCoro::Task<> {
        try {
            out = co_await std::move(task);
        } catch (...) {
        }
        // Set outside the try, so a task that threw also ends the loop instead of holding it until
        // the deadline.
        done = true;
    };
    auto t = runner();
    QDeadlineTimer deadline(300000);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    return out;
}

struct Figures {
    std::vector<double> adapter, browse, tool;
};

// Milliseconds for one run of an outside program, or -1 when it did not finish in 120 s or ended
// with a nonzero code. The clock starts before the process does, so launching and connecting count
// towards the tool's time.
double timeTool(const QString &program, const QStringList &args) {
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return -1;
    }
    return double(t.nsecsElapsed()) / 1e6;
}

int tvList(int argc, char **argv) {
    int runs = 9;
    int files = 5000;
    // Stops one short of argc because a flag needs a value after it; a flag standing last is
    // ignored and the default stays.
    for (int i = 0; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs"))
            runs = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--files"))
            files = std::atoi(argv[i + 1]);
    }
    QList<QPair<QString, QByteArray>> tree{{QStringLiteral("Big/"), {}}};
    // The number is padded to five digits, so 7 becomes "Episode 00007.mkv". One byte of content
    // is enough because only the listing is timed.
    for (int i = 0; i < files; ++i)
        tree.append({QStringLiteral("Big/Episode %1.mkv").arg(i, 5, 10, QLatin1Char('0')), "v"});

    test::SambaServer smb({.shares = {{.name = QStringLiteral("media"), .guestOk = true}}});
    test::FtpServer ftp({.anonymous = true});
    test::WebdavServer dav;
    for (test::ServerProcess *s : std::initializer_list<test::ServerProcess *>{&smb, &ftp, &dav})
        if (!s->start()) {
            std::fprintf(stderr, "server: %s\n", qPrintable(s->error()));
            return 1;
        }
    // The same tree goes to all three servers, so their figures compare like with like.
    if (!test::writeTree(smb.root(), tree) || !test::writeTree(ftp.anonymousRoot(), tree) || !test::writeTree(dav.root(), tree))
        return 1;

    // Builds a connection from a running server's host and port. User and share stay unset where
    // the protocol has no use for them here: SMB gets a share, FTP the anonymous user, WebDAV
    // neither.
    auto conn = [](QString id, MediaSourceType type, const test::ServerProcess &s, std::optional<QString> user,
                   std::optional<QString> share) {
        MediaConnection::Fields f;
        f.id = std::move(id);
        f.type = type;
        f.host = s.host();
        f.port = s.port();
        f.username = std::move(user);
        f.share = std::move(share);
        return MediaConnection(std::move(f));
    };
    const MediaConnection cSmb = conn("b-smb", MediaSourceType::smb, smb, std::nullopt, QStringLiteral("media"));
    const MediaConnection cFtp = conn("b-ftp", MediaSourceType::ftp, ftp, QStringLiteral("anonymous"), std::nullopt);
    const MediaConnection cDav = conn("b-dav", MediaSourceType::webdav, dav, std::nullopt, std::nullopt);
    MediaSourceService service;
    service.store()->setServersForTest({cSmb, cFtp, cDav});
    TvMediaAdapter adapter(&service);

    // One protocol to measure. The folder is written as that protocol's browse is given it: "Big"
    // within the SMB share, "/Big" for FTP and "/Big/" for WebDAV.
    struct Kind {
        const char *name;
        MediaConnection conn;
        QString folder;
        QString program;
        QStringList args;
    };
    // Each tool is asked for the same single level: ls in the start folder set by -D, a plain FTP
    // directory fetch, and a PROPFIND whose Depth: 1 limits the answer to the folder and its
    // direct children.
    const QList<Kind> kinds{
        {"smb", cSmb, QStringLiteral("Big"), QStringLiteral("smbclient"),
         {QStringLiteral("//%1/media").arg(smb.host()), "-p", QString::number(smb.port()), "-N", "-D", "Big", "-c", "ls"}},
        {"ftp", cFtp, QStringLiteral("/Big"), QStringLiteral("curl"),
         {"-s", "-o", "/dev/null", QStringLiteral("%1/Big/").arg(ftp.url())}},
        {"webdav", cDav, QStringLiteral("/Big/"), QStringLiteral("curl"),
         {"-s", "-o", "/dev/null", "-X", "PROPFIND", "-H", "Depth: 1", QStringLiteral("%1/Big/").arg(dav.url())}},
    };
    // Opens one JSON object that the loop below extends with a member per protocol, each starting
    // with its own comma; the closing brace comes with the load figure.
    std::printf("{\"bench\":\"tv-list\",\"files\":%d,\"runs\":%d", files, runs);
    for (const Kind &k : kinds) {
        Figures f;
        for (int r = 0; r < runs; ++r) {
            // Taken in turns, so neither gets the warmer server every time.
            std::optional<QList<TvServerEntry>> listed;
            std::optional<QList<MediaEntry>> browsed;
            double a = 0, b = 0;
            for (int step = 0; step < 2; ++step) {
                QElapsedTimer t;
                t.start();
                // Run 0 has true == true at step 0, so the adapter goes first and browse second.
                // Run 1 has true == false at step 0, so browse goes first and the adapter second.
                if ((step == 0) == (r % 2 == 0)) {
                    listed = run(adapter.list(TvMediaAdapter::toConn(k.conn), k.folder));
                    a = double(t.nsecsElapsed()) / 1e6;
                } else {
                    browsed = run(service.browse(k.conn, k.folder));
                    b = double(t.nsecsElapsed()) / 1e6;
                }
            }
            // A failed or short listing would look fast, so both counts must equal the number of
            // files written before the times are kept. In the message -1 stands for a call that
            // gave no result.
            if (!listed || !browsed || listed->size() != files || browsed->size() != files) {
                std::fprintf(stderr, "%s: listed %lld, browsed %lld of %d\n", k.name, listed ? (long long)listed->size() : -1LL,
                             browsed ? (long long)browsed->size() : -1LL, files);
                return 1;
            }
            const double c = timeTool(k.program, k.args);
            if (c < 0)
                return 1;
            // Stored after all three measurements succeeded, so the three sets keep the same
            // length.
            f.adapter.push_back(a);
            f.browse.push_back(b);
            f.tool.push_back(c);
        }
        // Worked from medians: adapter 110 ms and browse 100 ms give an adapter share of 10.0
        // percent, and a tool median of 220 ms gives a ratio of 2.00, so above 1 the adapter was
        // faster. The tool's key carries the program name, such as curl_ms.
        std::printf(",\"%s\":{\"adapter_ms\":{\"best\":%.1f,\"median\":%.1f},\"browse_ms\":{\"best\":%.1f,\"median\":%.1f},"
                    "\"%s_ms\":{\"best\":%.1f,\"median\":%.1f},\"adapter_over_browse_pct\":%.1f,\"ratio_adapter\":%.2f}",
                    k.name, best(f.adapter), median(f.adapter), best(f.browse), median(f.browse), qPrintable(k.program),
                    best(f.tool), median(f.tool), (median(f.adapter) / median(f.browse) - 1.0) * 100.0,
                    median(f.tool) / median(f.adapter));
    }
    std::printf(",\"load\":%.1f}\n", bench::loadAverage());
    return 0;
}

VEXO_BENCH("tv-list", tvList);

}  // namespace
