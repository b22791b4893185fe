// The handoff's heavy paths, on real stores over a private keyring (its own D-Bus session and
// gnome-keyring-daemon, as the tests use):
//   handoff-payload [--runs N]: build and encode from the stores with 200 accounts and 30
//     servers; decode of a payload as large as one blob can carry.
//   handoff-apply [--runs N]: 200 accounts and 30 servers applied to the keyring.
//   handoff-receive [--runs N]: the UI-thread work from the poll answer with the largest blob to
//     stage received (open, decode, notify), alone and through the real receiver.
// Milliseconds, best and median of the runs.
#include "bench_registry.h"

#include "core/clock.h"
#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "features/adult_lock.h"
#include "features/handoff/handoff_apply.h"
#include "features/handoff/handoff_crypto.h"
#include "features/handoff/handoff_payload.h"
#include "features/handoff/handoff_receiver.h"
#include "features/media/media_source_store.h"
#include "fixtures/maker_fixture.h"
#include "plugins/secure_storage_plugin.h"
#include "support/private_keyring.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace vexo;

struct Figures {
    double best = 0, median = 0;
};

// Takes the vector by value, so sorting leaves the caller's order alone. With an even count the
// median is the upper of the two middle values: ten runs give index 5, the sixth smallest. An
// empty vector gives zeros.
Figures figures(std::vector<double> ms) {
    if (ms.empty())
        return {};
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2]};
}

// The floor of 5 applies to a number given on the command line, not to the fallback: "--runs 2"
// and "--runs abc" both give 5, "--runs 30" gives 30. The first "--runs" that has a value after it
// wins.
int runsOf(int argc, char **argv, int fallback) {
    for (int i = 0; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            return std::max(5, std::atoi(argv[i + 1]));
    return fallback;
}

// Lets plain sequential code wait for a coroutine: the task is started and the event loop turned
// until it has finished or the time is up. The result is empty after a timeout, so callers that
// need the value must check it.
template <typename T>
std::optional<T> run(QCoro::Task<T> task, int ms = 120000) {
    std::optional<T> out;
    bool done = false;
    // The closure has a name because a suspended coroutine reads its captures through the closure
    // object; a temporary one would be gone by the time the task resumes.
    auto runner = [&]() -> QCoro::Task<> {
        out = co_await std::move(task);
        done = true;
    };
    auto t = runner();
    QDeadlineTimer deadline(ms);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return out;
}

// A task without a result cannot fill a std::optional, so it is wrapped into one that yields true.
// A timeout then comes out as false. The inner task travels as a parameter, which the coroutine
// frame keeps, so this lambda needs no captures.
bool run(QCoro::Task<> task, int ms = 120000) {
    auto wrapped = [](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    };
    return run(wrapped(std::move(task)), ms).value_or(false);
}

// Goes through nanoseconds to keep fractions of a millisecond: 1,500,000 ns gives 1.5.
double msSince(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

// A keyring of the bench's own.
struct Keyring {
    // Members are destroyed in reverse order: the plugin goes before the messenger it serves, and
    // the keyring goes last. Keep this order when adding fields.
    test::PrivateKeyring keyring;
    abi::Messenger messenger;
    std::unique_ptr<host::SecureStoragePlugin> plugin;
    // The private keyring has to run and be selected for this process before the plugin is made,
    // so that the plugin works on it. On failure the plugin stays null and the caller has to give
    // up.
    bool start(const QString &service) {
        QString error;
        if (!keyring.start(&error)) {
            std::fprintf(stderr, "keyring: %s\n", qPrintable(error));
            return false;
        }
        keyring.useInThisProcess();
        plugin = std::make_unique<host::SecureStoragePlugin>(service);
        plugin->serve(&messenger);
        return true;
    }
    SecureStore store() { return SecureStore(&messenger); }
};

// The data depends on the index alone, so every run gets the same list. Each third account is a
// playlist one: of 200, indexes 0, 3 and so on to 198 make 67 m3u and 133 xtream. The xtream
// accounts share 17 panel hosts through i % 17.
QList<Profile> accounts(int n) {
    QList<Profile> out;
    for (int i = 0; i < n; ++i) {
        if (i % 3 == 0)
            out.append(Profile(QStringLiteral("p%1").arg(i), QStringLiteral("List %1").arg(i),
                               QStringLiteral("http://lists%1.example/get.php?username=user%1&password=pass%1&type=m3u_plus").arg(i), QString(),
                               QString(), ProfileKind::m3u, QStringLiteral("http://guide%1.example/xmltv.php").arg(i), std::nullopt));
        else
            out.append(Profile(QStringLiteral("p%1").arg(i), QStringLiteral("TR: Provider %1 | 4K").arg(i),
                               QStringLiteral("http://panel%1.example:8080").arg(i % 17), QStringLiteral("user%1").arg(i),
                               QStringLiteral("pw-%1-secret").arg(i), ProfileKind::xtream));
    }
    return out;
}

// Types rotate by i % 4, so 30 servers are 8 smb, 8 ftp, 7 webdav and 7 dlna. The last part of the
// host runs from 2 to 201, and the third part goes up by one every 200 servers, which keeps the
// hosts distinct.
QList<MediaConnection> serversOf(int n) {
    QList<MediaConnection> out;
    for (int i = 0; i < n; ++i) {
        MediaConnection::Fields f;
        f.id = QStringLiteral("srv%1").arg(i);
        f.name = QStringLiteral("Server %1").arg(i);
        f.type = std::array{MediaSourceType::smb, MediaSourceType::ftp, MediaSourceType::webdav, MediaSourceType::dlna}[i % 4];
        f.host = QStringLiteral("10.0.%1.%2").arg(i / 200).arg(i % 200 + 2);
        f.port = MediaSourceTypeX::defaultPort(f.type);
        if (f.type != MediaSourceType::dlna)
            f.username = QStringLiteral("user%1").arg(i);
        // Only webdav servers get an outside endpoint, and with it a second password where the
        // benchmarks store or send one.
        if (f.type == MediaSourceType::webdav) {
            f.outside = RemoteEndpoint(QStringLiteral("https://dav%1.example/").arg(i), QStringLiteral("o%1").arg(i), QString());
            f.reach = MediaReach::both;
        }
        out.append(MediaConnection(f));
    }
    return out;
}

// The largest payload one blob carries: accounts until the sealed text reaches the limit.
HandoffPayload blobSizedPayload(const QByteArray &pub, QString *blob) {
    // Everything but the accounts is fixed here, since these fields take up room in the blob too.
    // The expiry is in seconds, ten minutes ahead of the clock.
    HandoffPayload p;
    p.sid = QStringLiteral("AbCdEfGhIjKlMn_-");
    p.exp = Clock::nowMs() / 1000 + 600;
    p.platform = QStringLiteral("ios");
    p.app = QStringLiteral("1.0.1+28");
    p.settings = Json::parse(R"({"theme":"dark","mergeChannels":false,"sort_live":2})");
    const QList<Profile> many = accounts(4000);
    // Binary search for the largest count that fits. Every count that lo moves to has been sealed
    // and found to fit, and every count above hi is ruled out. This relies on the sealed text
    // growing with the number of accounts. 4000 is the ceiling of the search, reached within 12
    // rounds.
    int lo = 0, hi = int(many.size());
    auto sized = [&](int n) {
        HandoffPayload q = p;
        for (int i = 0; i < n; ++i)
            q.accounts.append(HandoffAccount::fromProfile(many[i]));
        return q;
    };
    while (lo < hi) {
        // Rounds up on purpose: with lo 3 and hi 4 the middle is 4, and either outcome ends the
        // search. Rounding down would give 3, and lo = mid would then repeat for ever.
        const int mid = (lo + hi + 1) / 2;
        // The limit is on the sealed text, not on the encoded payload, so each probe has to seal.
        if (sealHandoff(sized(mid).encode(), pub).size() <= kHandoffBlobMaxChars)
            lo = mid;
        else
            hi = mid - 1;
    }
    // The probes keep no text, so the chosen size is built and sealed once more for the caller.
    HandoffPayload out = sized(lo);
    *blob = sealHandoff(out.encode(), pub);
    return out;
}

// Fills real stores first, then times three things apart: building with encoding, one password
// read, and decoding a payload of the largest size. Seeding, sealing and removal stay outside the
// timers.
int handoffPayload(int argc, char **argv) {
    const int runs = runsOf(argc, argv, 5);
    Keyring k;
    if (!k.start(QStringLiteral("vexo-bench-handoff-payload")))
        return 1;
    QTemporaryDir dir;
    SettingsStore settings(dir.filePath(QStringLiteral("settings.json")), k.store());
    run(settings.load());
    MediaSourceStore media(k.store());
    run(media.load());
    // Every server gets a password, and those with an outside endpoint a second one, so the build
    // has secrets to read from the keyring.
    for (const MediaConnection &c : serversOf(30))
        run(media.upsert(c, QStringLiteral("pass-") + c.id(), c.outside() ? std::optional<QString>(QStringLiteral("out-") + c.id()) : std::nullopt));
    SecurePinRecordStore pins(k.store());
    AdultLock lock(&pins, nullptr);
    run(lock.load());
    const QList<Profile> list = accounts(200);
    HandoffSources sources{&settings, &lock, &media, QStringLiteral("desktop")};
    std::vector<double> build, reads;
    qint64 bytes = 0;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        const auto p = run(buildHandoffPayload(list, list[5], true, std::nullopt, true, true, QStringLiteral("AbCdEfGhIjKlMn_-"), sources));
        // The encoding is part of the build figure, because the timer is read after it. A build
        // that gave nothing shows as -1 bytes in the output.
        bytes = p ? p->encode().size() : -1;
        build.push_back(msSince(t));
        // One password read alone, for the per-read figure.
        t.restart();
        run(media.password(media.servers().first()));
        reads.push_back(msSince(t));
    }
    const HandoffKeyPair keys = HandoffKeyPair::generate();
    QString blob;
    // The key is handed over as its 32 raw bytes.
    const HandoffPayload big = blobSizedPayload(QByteArray(reinterpret_cast<const char *>(keys.publicKey().data()), 32), &blob);
    const QByteArray encoded = big.encode();
    std::vector<double> decode;
    // A decode is repeated at least 20 times whatever "--runs" says; the "runs" printed is the
    // count of builds.
    for (int r = 0; r < std::max(runs, 20); ++r) {
        QElapsedTimer t;
        t.start();
        const HandoffPayload back = HandoffPayload::decode(encoded, Clock::nowMs(), big.sid);
        decode.push_back(msSince(t));
        // Compared after the time was taken, so the check costs the figure nothing. A decode that
        // loses accounts ends the benchmark without a result.
        if (back.accounts.size() != big.accounts.size())
            return 1;
    }
    // The list is held here while the store shrinks, so the removals do not disturb the loop.
    const QList<MediaConnection> saved = media.servers();
    for (const MediaConnection &c : saved)
        run(media.remove(c.id()));
    const Figures b = figures(build), rd = figures(reads), d = figures(decode);
    std::printf("{\"bench\":\"handoff-payload\",\"runs\":%d,\"accounts\":200,\"servers\":30,\"payloadBytes\":%lld,"
                "\"buildMs\":{\"best\":%.2f,\"median\":%.2f},\"keyringReadMs\":{\"best\":%.3f,\"median\":%.3f},"
                "\"blobAccounts\":%d,\"blobChars\":%lld,\"decodeBytes\":%lld,\"decodeMs\":{\"best\":%.3f,\"median\":%.3f}}\n",
                runs, (long long)bytes, b.best, b.median, rd.best, rd.median, int(big.accounts.size()), (long long)blob.size(),
                (long long)encoded.size(), d.best, d.median);
    return 0;
}

// Builds the payload once and applies it to empty stores in each run, then repeats the profile
// write and the server import alone to show their share of the whole.
int handoffApply(int argc, char **argv) {
    const int runs = runsOf(argc, argv, 5);
    Keyring k;
    if (!k.start(QStringLiteral("vexo-bench-handoff-apply")))
        return 1;
    HandoffPayload p;
    p.sid = QStringLiteral("AbCdEfGhIjKlMn_-");
    p.exp = Clock::nowMs() / 1000 + 600;
    for (const Profile &a : accounts(200))
        p.accounts.append(HandoffAccount::fromProfile(a));
    QList<HandoffMedia> servers;
    for (const MediaConnection &c : serversOf(30)) {
        HandoffMedia m;
        // The connection's JSON and its passwords go in separate fields, and the outside password
        // is set only where there is an outside endpoint.
        m.conn = c.toJson();
        m.password = QStringLiteral("pass-") + c.id();
        if (c.outside())
            m.outsidePassword = QStringLiteral("out-") + c.id();
        servers.append(m);
    }
    p.media = servers;
    std::vector<double> whole, profileWrite, perServer;
    for (int r = 0; r < runs; ++r) {
        // A fresh device every run: nothing to match, everything written.
        const QString service = QStringLiteral("vexo-bench-handoff-apply-%1").arg(r);
        // Each run makes its own plugin, messenger and service name; the keyring started above is
        // what they all write to.
        host::SecureStoragePlugin plugin(service);
        abi::Messenger messenger;
        plugin.serve(&messenger);
        QTemporaryDir dir;
        ProfileStore profiles{SecureStore(&messenger)};
        run(profiles.load());
        SettingsStore settings(dir.filePath(QStringLiteral("settings.json")), SecureStore(&messenger));
        run(settings.load());
        MediaSourceStore media{SecureStore(&messenger)};
        run(media.load());
        // The context holds plain pointers to this run's stores, which therefore have to outlive
        // the apply.
        HandoffApplyContext ctx;
        ctx.profiles = &profiles;
        ctx.settings = &settings;
        ctx.media = &media;
        QElapsedTimer t;
        t.start();
        run(applyHandoff(p, ctx, false));
        whole.push_back(msSince(t));
        // A partly written set would look fast, so anything other than 200 profiles and 30 servers
        // stops the benchmark.
        if (profiles.profiles().size() != 200 || media.servers().size() != 30) {
            std::fprintf(stderr, "apply wrote %d profiles and %d servers\n", int(profiles.profiles().size()), int(media.servers().size()));
            return 1;
        }
        // The parts, measured alone on the same stores.
        t.restart();
        // Writes back the profiles that the apply has just stored, so this is the cost of saving
        // over existing entries.
        run(profiles.upsertAll(profiles.profiles()));
        profileWrite.push_back(msSince(t));
        t.restart();
        run(handoff_apply::importServers(servers, &media));
        // The whole import divided by the 30 servers: 90 ms gives 3 ms each. They are already in
        // the store from the apply.
        perServer.push_back(msSince(t) / 30.0);
        // Takes the entries out again so that they do not pile up in the shared keyring from run
        // to run. Both lists are held apart from the stores while these change.
        const QList<MediaConnection> left = media.servers();
        for (const MediaConnection &c : left)
            run(media.remove(c.id()));
        const QList<Profile> written = profiles.profiles();
        for (const Profile &pr : written)
            run(profiles.remove(pr.id()));
    }
    const Figures w = figures(whole), pw = figures(profileWrite), ps = figures(perServer);
    std::printf("{\"bench\":\"handoff-apply\",\"runs\":%d,\"accounts\":200,\"servers\":30,\"applyMs\":{\"best\":%.1f,\"median\":%.1f},"
                "\"profileWriteMs\":{\"best\":%.2f,\"median\":%.2f},\"perServerMs\":{\"best\":%.2f,\"median\":%.2f}}\n",
                runs, w.best, w.median, pw.best, pw.median, ps.best, ps.median);
    return 0;
}

// Measures the same work twice: first as bare calls on one blob, then as the time a real receiver
// takes from the poll request to the received stage.
int handoffReceive(int argc, char **argv) {
    const int runs = runsOf(argc, argv, 20);
    // Alone: what the receiver does on the UI thread with the blob of a poll answer.
    const HandoffKeyPair keys = HandoffKeyPair::generate();
    QString blob;
    const HandoffPayload big = blobSizedPayload(QByteArray(reinterpret_cast<const char *>(keys.publicKey().data()), 32), &blob);
    std::vector<double> alone;
    QObject notifier;
    int notified = 0;
    // A change of object name serves as the notification: it emits a signal, and the slot counts
    // it. QObject emits only when the name differs, so the run number is used as the name and each
    // run notifies once.
    QObject::connect(&notifier, &QObject::objectNameChanged, [&] { ++notified; });
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        const QByteArray bytes = keys.open(blob);
        const HandoffPayload p = HandoffPayload::decode(bytes, Clock::nowMs(), big.sid);
        notifier.setObjectName(QString::number(r));
        alone.push_back(msSince(t));
        if (p.accounts.size() != big.accounts.size())
            return 1;
    }
    // Through the real receiver and the mailbox stand-in on 127.0.0.1 (plain HTTP, same thread:
    // the stand-in's own work is in the figure too, so it is an upper bound).
    std::vector<double> road;
    // Each of these runs sets up a mailbox and a receiver of its own, so there are at most 10 even
    // when more are asked for.
    for (int r = 0; r < std::min(runs, 10); ++r) {
        // Time is moved by hand from here on, so the poll comes when the clock is advanced and not
        // after a real wait.
        ManualClockScope clock;
        test::MakerFixture maker;
        // The id and secret registered here have to match those the collaborators return below,
        // since the receiver identifies itself with them.
        maker.mailbox.registerDevice(QStringLiteral("ABCDEFGHJKLM"), QStringLiteral("0123456789abcdef0123456789abcdef"));
        HandoffReceiver::Collaborators c;
        c.base = QUrl(maker.baseUrl());
        c.device.id = [] { return std::optional<QString>(QStringLiteral("ABCDEFGHJKLM")); };
        c.device.secret = [] { return std::optional<QString>(QStringLiteral("0123456789abcdef0123456789abcdef")); };
        HandoffReceiver receiver(c);
        run(receiver.start());
        if (receiver.stage() != HandoffStage::waiting || !maker.mailbox.lastSession())
            return 1;
        const auto *s = maker.mailbox.lastSession();
        // The session has its own id and key, so the big payload is copied, given that id and
        // sealed anew. The blob from above was sealed for another key.
        HandoffPayload p = big;
        p.sid = s->sid;
        maker.mailbox.drop(s->sid, sealHandoff(p.encode(), b64uDecode(s->pub)));
        QElapsedTimer t;
        qint64 answeredAt = -1;
        // Notes when a request reaches the mailbox; should several come, the last one counts. The
        // timer is started before the clock moves, so it is already running when the poll arrives.
        maker.mailbox.intercept = [&](HttpExchange *, const test::MakerMailbox::Request &) {
            answeredAt = t.nsecsElapsed();
            return false;
        };
        t.start();
        clock.clock.advance(HandoffReceiver::kPollMs);
        // This limit is in real time and is not affected by the manual clock.
        QDeadlineTimer deadline(20000);
        while (receiver.stage() == HandoffStage::waiting && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (receiver.stage() != HandoffStage::received)
            return 1;
        // Counts from the request's arrival. If 9 ms had passed in all and the request came at 2
        // ms, the figure is 7 ms. Without a noted request the -1 becomes 0 and the whole span
        // counts.
        road.push_back(double(t.nsecsElapsed() - std::max<qint64>(answeredAt, 0)) / 1e6);
    }
    const Figures a = figures(alone), rd = figures(road);
    std::printf("{\"bench\":\"handoff-receive\",\"runs\":%d,\"blobChars\":%lld,\"accounts\":%d,\"notified\":%d,"
                "\"openDecodeNotifyMs\":{\"best\":%.3f,\"median\":%.3f},\"pollAnswerToReceivedMs\":{\"best\":%.2f,\"median\":%.2f}}\n",
                runs, (long long)blob.size(), int(big.accounts.size()), notified, a.best, a.median, rd.best, rd.median);
    return 0;
}

VEXO_BENCH("handoff-payload", handoffPayload);
VEXO_BENCH("handoff-apply", handoffApply);
VEXO_BENCH("handoff-receive", handoffReceive);

}  // namespace
