// vexo-bench handoff-send [--runs N]: the send page from "Send" to the step "sent" with 50 IPTV
// accounts, the settings and 20 Home Media servers whose passwords are read from a private
// keyring (its own D-Bus session and gnome-keyring-daemon), through the maker's mailbox
// stand-in behind its TLS front, to a real receiver waiting with a fresh session each run.
// Milliseconds, best and median.
#include "bench_registry.h"

#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "features/handoff/handoff_receiver.h"
#include "features/media/media_source_store.h"
#include "fixtures/maker_fixture.h"
#include "fixtures/tls_front.h"
#include "plugins/secure_storage_plugin.h"
#include "support/private_keyring.h"
#include "ui/transfer/send_to_tv_screen.h"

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

// Runs the event loop in slices of up to 2 ms until the condition holds or the time is up. The
// condition is asked once more at the end, so one that came true in the last slice still counts as
// met.
bool spin(const std::function<bool()> &done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    return done();
}

// Lets plain code wait for a coroutine: a small wrapper awaits the task and sets a flag while
// spin() keeps events flowing. The result is empty when the time runs out first. The captures live
// in the lambda object, not in the coroutine, so runner has to stay in scope while the wrapper
// runs.
template <typename T>
std::optional<T> run(QCoro::Task<T> task, int ms = 60000) {
    std::optional<T> out;
    bool finished = false;
    auto runner = [&]() -> QCoro::Task<> {
        out = co_await std::move(task);
        finished = true;
    };
    auto t = runner();
    spin([&] { return finished; }, ms);
    return out;
}

// The same wait for a task without a value, so the return tells whether it finished in time.
bool runVoid(QCoro::Task<> task, int ms = 60000) {
    bool finished = false;
    auto runner = [&]() -> QCoro::Task<> {
        co_await std::move(task);
        finished = true;
    };
    auto t = runner();
    return spin([&] { return finished; }, ms);
}

int handoffSend(int argc, char **argv) {
    int runs = 5;
    // The loop ends one short of argc, so argv[i + 1] exists and a trailing --runs without a
    // number is ignored. A word that atoi can't read gives 0, which the floor turns into 5.
    for (int i = 0; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(5, std::atoi(argv[i + 1]));
    if (!test::TestCa::trustInProcess()) {
        std::fprintf(stderr, "handoff-send: no test CA (openssl)\n");
        return 1;
    }
    test::PrivateKeyring keyring;
    QString error;
    if (!keyring.start(&error)) {
        std::fprintf(stderr, "handoff-send: keyring: %s\n", qPrintable(error));
        return 1;
    }
    // Comes before the plugin and the stores are created, so that their first access already meets
    // the private keyring.
    keyring.useInThisProcess();
    host::SecureStoragePlugin plugin(QStringLiteral("vexo-bench-handoff-send"));
    abi::Messenger messenger;
    // The plugin answers on this messenger, and the three stores below get the same one, which is
    // how their secrets reach it.
    plugin.serve(&messenger);
    QTemporaryDir dir;
    ProfileStore profiles{SecureStore(&messenger)};
    runVoid(profiles.load());
    SettingsStore settings(dir.filePath(QStringLiteral("settings.json")), SecureStore(&messenger));
    runVoid(settings.load());
    MediaSourceStore media{SecureStore(&messenger)};
    runVoid(media.load());
    QList<Profile> accounts;
    // Fifty distinct accounts share 17 hosts: p0, p17 and p34 all point to panel0.
    for (int i = 0; i < 50; ++i)
        accounts << Profile(QStringLiteral("p%1").arg(i), QStringLiteral("TR: Provider %1 | 4K").arg(i),
                            QStringLiteral("http://panel%1.example:8080").arg(i % 17), QStringLiteral("user%1").arg(i),
                            QStringLiteral("pw-%1-secret").arg(i), ProfileKind::xtream);
    run(profiles.upsertAll(accounts));
    for (int i = 0; i < 20; ++i) {
        MediaConnection::Fields f;
        f.id = QStringLiteral("srv%1").arg(i);
        f.name = QStringLiteral("Server %1").arg(i);
        f.type = i % 2 ? MediaSourceType::webdav : MediaSourceType::smb;
        f.host = QStringLiteral("10.0.0.%1").arg(i + 2);
        f.port = i % 2 ? 8080 : 445;
        f.username = QStringLiteral("user%1").arg(i);
        if (f.type == MediaSourceType::smb)
            f.share = QStringLiteral("media");
        // The password is handed over beside the connection, not as one of its fields.
        run(media.upsert(MediaConnection(f), QStringLiteral("pass-%1").arg(i)));
    }
    // The results of the upserts above are dropped, so this count is what catches one that failed
    // or timed out. With fewer entries the figure would describe a smaller transfer than the
    // output claims.
    if (profiles.profiles().size() != 50 || media.servers().size() != 20) {
        std::fprintf(stderr, "handoff-send: the stores hold %d accounts and %d servers\n", int(profiles.profiles().size()),
                     int(media.servers().size()));
        return 1;
    }

    test::MakerFixture maker;
    test::TlsFront front(maker.port());
    if (!front.listen())
        return 1;
    const QString id = QStringLiteral("BENCHRECEIVE");
    const QString secret = QStringLiteral("0123456789abcdef0123456789abcdef");
    // The mailbox has to know the same id and secret that each receiver below presents.
    maker.mailbox.registerDevice(id, secret);
    // Set before the first screen is created. The lambda refers to the stores and the front by
    // reference, so they must outlive the screens made in the loop.
    SendToTvScreen::servicesFactory() = [&](SendToTvScreen *) {
        SendToTvScreen::Services s;
        s.profiles = &profiles;
        s.settings = &settings;
        s.media = &media;
        s.api = QUrl(front.baseUrl());
        // The user says at once that the receiver shows the same code.
        s.askSameCode = [](QString, QString, QString, QString) -> QCoro::Task<bool> { co_return true; };
        return s;
    };

    std::vector<double> times;
    qsizetype blobChars = 0;
    for (int r = 0; r < runs; ++r) {
        HandoffReceiver::Collaborators c;
        c.base = QUrl(front.baseUrl());
        c.device.id = [id] { return std::optional<QString>(id); };
        c.device.secret = [secret] { return std::optional<QString>(secret); };
        c.device.platform = [] { return QStringLiteral("android-tv"); };
        // Answers with an empty result and stores nothing, so no store writes on the receiving
        // side weigh on the figure.
        c.apply = [](HandoffPayload, bool) -> QCoro::Task<HandoffApplied> { co_return HandoffApplied{}; };
        HandoffReceiver receiver(c);
        receiver.start();
        // The receiver's code is read only after this stage is reached, since the screen below
        // needs it to find the session.
        if (!spin([&] { return receiver.stage() == HandoffStage::waiting; }, 20000)) {
            std::fprintf(stderr, "handoff-send: no session\n");
            return 1;
        }
        SendToTvScreen screen;
        screen.open();
        screen.editCode(receiver.codeText());
        // The outcome of the wait is ignored because the step check below also covers a timeout.
        runVoid(screen.submitCodeNow());
        if (screen.step() != SendToTvScreen::Step::form) {
            std::fprintf(stderr, "handoff-send: the code was not found\n");
            return 1;
        }
        screen.setSendServers(true);
        QElapsedTimer t;
        // The clock starts after the session, the code lookup and the choice of servers, so only
        // the sending counts.
        t.start();
        screen.send();
        // A failed step ends the wait at once instead of after 60 s; the second test then tells
        // failure or timeout from success.
        if (!spin([&] { return screen.step() == SendToTvScreen::Step::sent || screen.step() == SendToTvScreen::Step::failed; }, 60000) ||
            screen.step() != SendToTvScreen::Step::sent) {
            std::fprintf(stderr, "handoff-send: not sent (%s)\n", qPrintable(screen.errorText()));
            return 1;
        }
        times.push_back(double(t.nsecsElapsed()) / 1e6);
        // Looked up after the time is taken, so parsing the request costs the figure nothing. The
        // last request belongs to this run, and each run overwrites blobChars, so the output shows
        // the final run's size.
        const auto sends = maker.mailbox.requestsOf(QStringLiteral("send"));
        blobChars = qsizetype(sends.last().json()["blob"].get<std::string>().size());
        screen.close();
        receiver.dispose();
    }
    // Sorting puts the best time first; with 5 runs the median is index 2, the third smallest.
    std::sort(times.begin(), times.end());
    std::printf("{\"bench\":\"handoff-send\",\"runs\":%d,\"accounts\":50,\"servers\":20,\"blobChars\":%lld,"
                "\"sendMs\":{\"best\":%.1f,\"median\":%.1f}}\n",
                runs, static_cast<long long>(blobChars), times.front(), times[times.size() / 2]);
    return 0;
}

}  // namespace

VEXO_BENCH("handoff-send", handoffSend);
