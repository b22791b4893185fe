// outside-check [--runs N]: the TV backend's check of an outside login (one PROPFIND over https)
// against the harness's lighttpd WebDAV behind the TLS front on 127.0.0.1 (the test CA trusted
// in-process), next to `curl -X PROPFIND -H "Depth: 0" -u` on the same address. Median of the
// runs (20 unless told).
//
// tv-sign-in [--runs N]: the TV's sign-in to a found Samba (the backend finds port and share
// and saves the server) in a private network namespace, on a keyring of the bench's own, next
// to `smbclient -L` with the same login. Median of the runs (10 unless told). Root only.
#include "bench_registry.h"

#include "features/media/media_source_service.h"
#include "features/media/media_source_store.h"
#include "features/media/tv_media_adapter.h"
#include "fixtures/tls_front.h"
#include "platform/host_link.h"
#include "plugins/secure_storage_plugin.h"
#include "support/private_keyring.h"
#include "support/server_harness.h"

#include <vexo/abi/method_channel.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace vexo;

// Drives a coroutine from plain synchronous code: the wrapper awaits the task and the loop pumps
// events until it ends or `ms` has passed. An empty result means the task did not finish in time,
// so callers must test for that as well as for a bad value.
template <typename T>
std::optional<T> run(QCoro::Task<T> task, int ms = 60000) {
    std::optional<T> out;
    bool done = false;
    auto body = [&]() -> QCoro::Task<> {
        out = co_await std::move(task);
        done = true;
    };
    // The closure has to be a named local, because the coroutine reaches its captures through that
    // object after each suspension. The body starts running at this call, so a task that never
    // suspends is done before the loop is entered.
    auto runner = body();
    QDeadlineTimer deadline(ms);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return out;
}

// Counterpart for tasks without a value, since an optional cannot hold void: true means finished,
// false means the time ran out.
bool run(QCoro::Task<> task, int ms = 60000) {
    bool done = false;
    auto body = [&]() -> QCoro::Task<> {
        co_await std::move(task);
        done = true;
    };
    auto runner = body();
    QDeadlineTimer deadline(ms);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return done;
}

struct Figures {
    double best = 0, median = 0;
};

// Takes the samples by copy, so sorting leaves the caller's run order alone. With an even count
// the median is the upper of the two middle values: for 20 runs it is v[10], the eleventh
// smallest. No samples give zeros.
Figures figures(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? Figures{} : Figures{v.front(), v[v.size() / 2]};
}

// The first `--runs` that has a value after it wins; as the last argument it is ignored and the
// fallback holds. atoi turns text that is no number into 0, which is raised to 1, so at least one
// run is made.
int runsOf(int argc, char **argv, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            return std::max(1, std::atoi(argv[i + 1]));
    return fallback;
}

double msSince(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

// A program's wall time, or -1 when it failed. The event loop runs meanwhile: the TLS front the
// program talks to lives in this process.
double timeProgram(const QString &program, const QStringList &args) {
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    QDeadlineTimer deadline(60000);
    while (p.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // Blocks for up to 1 ms waiting on the child, which keeps the loop from spinning; the
        // measured time is therefore only about as fine as one turn of this loop.
        p.waitForFinished(1);
    }
    if (p.state() != QProcess::NotRunning || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return -1;
    return msSince(t);
}

int outsideCheck(int argc, char **argv) {
    const int runs = runsOf(argc, argv, 20);
    if (!test::TestCa::trustInProcess()) {
        std::fprintf(stderr, "no test CA\n");
        return 1;
    }
    test::WebdavServer dav({.user = QStringLiteral("vexo"), .password = QStringLiteral("vexo-pass")});
    if (!dav.start()) {
        std::fprintf(stderr, "webdav: %s\n", qPrintable(dav.error()));
        return 1;
    }
    // The front is given the WebDAV server's port, so that server has to be running first.
    test::TlsFront front(dav.port());
    if (!front.listen())
        return 1;
    QTemporaryDir dir;
    // curl is a separate process and does not see the trust set up in this one, so it gets the CA
    // as a PEM file.
    QFile ca(dir.filePath(QStringLiteral("ca.pem")));
    if (!ca.open(QIODevice::WriteOnly) || ca.write(test::TestCa::instance().ca.toPem()) <= 0)
        return 1;
    // Closing flushes QFile's buffer; curl could otherwise read an incomplete certificate.
    ca.close();
    MediaSourceService service;
    TvMediaAdapter adapter(&service);
    const QString address = front.baseUrl() + QStringLiteral("/");
    const TvOutsideLogin login{address, QStringLiteral("vexo"), QStringLiteral("vexo-pass")};
    std::vector<double> ours, curl;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        const std::optional<TvOutsideCheck> check = run(adapter.checkOutside(login));
        ours.push_back(msSince(t));
        // An empty optional also compares unequal to `ok`, so a check that timed out ends the
        // bench just as a refused one does.
        if (check != TvOutsideCheck::ok) {
            std::fprintf(stderr, "check failed\n");
            return 1;
        }
        // Run in turn with our own check, so both meet similar machine load. `-f` turns an HTTP
        // error status into a non-zero exit, which timeProgram reports as -1.
        const double c = timeProgram(QStringLiteral("curl"),
                                     {QStringLiteral("-sf"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                      QStringLiteral("-X"), QStringLiteral("PROPFIND"), QStringLiteral("-H"),
                                      QStringLiteral("Depth: 0"), QStringLiteral("-u"), QStringLiteral("vexo:vexo-pass"),
                                      QStringLiteral("--cacert"), ca.fileName(), address});
        if (c < 0) {
            std::fprintf(stderr, "curl failed\n");
            return 1;
        }
        curl.push_back(c);
    }
    const Figures o = figures(ours), c = figures(curl);
    // Reached only when every run succeeded, so the figures never cover a partial set. A ratio
    // above 1 means our check is slower: medians of 12 ms and 8 ms print 1.50.
    std::printf("{\"bench\":\"outside-check\",\"runs\":%d,\"checkMs\":{\"best\":%.2f,\"median\":%.2f},"
                "\"curlMs\":{\"best\":%.2f,\"median\":%.2f},\"ratio\":%.2f}\n",
                runs, o.best, o.median, c.best, c.median, c.median > 0 ? o.median / c.median : 0.0);
    return 0;
}

int tvSignIn(int argc, char **argv) {
    const int runs = runsOf(argc, argv, 10);
    QString why;
    auto pair = test::NetnsPair::create(&why);
    if (!pair) {
        std::fprintf(stderr, "namespace: %s\n", qPrintable(why));
        return 1;
    }
    test::PrivateKeyring keyring;
    if (!keyring.start(&why)) {
        std::fprintf(stderr, "keyring: %s\n", qPrintable(why));
        return 1;
    }
    // Done before the storage plugin is created and served, so that the bench's sign-ins are kept
    // in its own keyring.
    keyring.useInThisProcess();
    abi::Messenger messenger;
    host::SecureStoragePlugin plugin(QStringLiteral("vexo-bench-tv-sign-in"));
    plugin.serve(&messenger);
    HostLink::attachMessenger(&messenger);
    test::SambaServer smb({.place = {.ns = &pair->b(), .address = pair->addressB()}});
    if (!smb.start()) {
        std::fprintf(stderr, "samba: %s\n", qPrintable(smb.error()));
        return 1;
    }
    MediaSourceService service;
    if (!run(service.store()->load()))
        return 1;
    // Samba sits at the pair's other end, `b`; from here until the function returns this thread
    // works from end `a`, so both the sign-in and smbclient reach the server across the pair.
    test::NetnsScope in(pair->a());
    if (!in.ok())
        return 1;
    TvMediaAdapter adapter(&service);
    const TvDiscoveredServer found{QStringLiteral("Samba"), smb.host(), TvServerKind::smb, QStringLiteral("found")};
    std::vector<double> ours, smbclient;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        const std::optional<TvSignInResult> result =
            run(adapter.addDiscoveredSignIn(found, smb.options().user, smb.options().password, std::nullopt));
        ours.push_back(msSince(t));
        // Two failures end here: no answer within the time limit, and an answer that carries no
        // saved connection.
        if (!result || !result->connection) {
            std::fprintf(stderr, "sign-in failed\n");
            return 1;
        }
        // Takes the saved server away again, outside the timed part, so that each run signs in to
        // a server not yet saved.
        run(adapter.remove(*result->connection));
        // Started from this thread, the client lives in the same namespace.
        const double c = timeProgram(QStringLiteral("smbclient"),
                                     {QStringLiteral("-L"), smb.host(), QStringLiteral("-U"),
                                      smb.options().user + QLatin1Char('%') + smb.options().password});
        if (c < 0) {
            std::fprintf(stderr, "smbclient failed\n");
            return 1;
        }
        smbclient.push_back(c);
    }
    // The messenger is a local of this function, so the link is dropped while it still exists.
    HostLink::detach();
    const Figures o = figures(ours), c = figures(smbclient);
    std::printf("{\"bench\":\"tv-sign-in\",\"runs\":%d,\"signInMs\":{\"best\":%.2f,\"median\":%.2f},"
                "\"smbclientMs\":{\"best\":%.2f,\"median\":%.2f},\"ratio\":%.2f}\n",
                runs, o.best, o.median, c.best, c.median, c.median > 0 ? o.median / c.median : 0.0);
    return 0;
}

}  // namespace

VEXO_BENCH("outside-check", outsideCheck);
VEXO_BENCH("tv-sign-in", tvSignIn);
