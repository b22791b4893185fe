// vexo-bench handoff-accept [--runs N]: the TV's "Set up with your phone" with 20 IPTV accounts
// waiting for the answer; milliseconds from Accept (OK on the focused button) to the first frame
// swapped with the TV home back in place of the stack, the accounts applied to a private
// keyring (its own D-Bus session and gnome-keyring-daemon) and the first one opened against the
// provider stand-in. Each run is a new TV process over a fresh data folder, with the maker's
// mailbox stand-in behind its TLS front inside it. Prints best and median. Needs a display.
// vexo-bench handoff-accept --child URL USER PASS: one such run (what the runs spawn).
#include "bench_registry.h"

#include "data/stores/profile_store.h"
#include "features/device_identity.h"
#include "features/handoff/handoff_receiver.h"
#include "fixtures/maker_fixture.h"
#include "fixtures/provider_fixture.h"
#include "fixtures/tls_front.h"
#include "host_app.h"
#include "main_window.h"
#include "state/app_state.h"
#include "state/handoff_receive_model.h"
#include "state/nav/navigator.h"
#include "support/private_keyring.h"
#include "tv/setup/tv_phone_setup_screen.h"
#include "tv/shell/tv_root_model.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace vexo;

// Asks once more after the loop, so a condition met by the last round of events still counts as
// met.
bool spinUntil(const std::function<bool()> &done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    return done();
}

// Depth first, and a hidden item ends the search below it. A hit therefore means that the item and
// its ancestors up to the start are visible, which lets the waits below use it as a test for what
// is on screen. The starting item must not be null.
QQuickItem *findShown(QQuickItem *item, const QString &name) {
    if (!item->isVisible())
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *hit = findShown(child, name))
            return hit;
    return nullptr;
}

// Both events are delivered directly, so the window has handled press and release when this
// returns. Return carries its text as a real key press would.
void sendKey(QWindow *w, int key) {
    const QString text = key == Qt::Key_Return ? QStringLiteral("\r") : QString();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QGuiApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QGuiApplication::sendEvent(w, &release);
}

int acceptChild(const QString &url, const QString &user, const QString &pass) {
    // Flushes by hand because quick_exit need not do so. The return after it is not reached; it
    // gives the lambda the int type that lets callers write return fail(...).
    const auto fail = [](const char *why) {
        std::fprintf(stderr, "handoff-accept: %s\n", why);
        std::fflush(stderr);
        std::quick_exit(1);
        return 1;
    };
    if (!test::TestCa::trustInProcess())
        return fail("no test CA (openssl)");
    test::MakerFixture maker;
    test::TlsFront front(maker.port());
    if (!front.listen())
        return fail("no TLS front");
    handoffAddresses() = {QUrl(front.baseUrl()), QStringLiteral("https://vexo.example")};
    DeviceIdentity::instance()->apiBase = QUrl(front.baseUrl());

    host::HostApp host;
    host.setUp();
    QString error;
    if (!host.startApp(host::HostApp::Interface::Tv, &error, QCoreApplication::applicationDirPath() + QStringLiteral("/libApp.so")))
        return fail(qPrintable(error));
    QQuickWindow *w = host.window();
    w->resize(1280, 720);
    w->show();
    int swaps = 0;
    QObject::connect(w, &QQuickWindow::frameSwapped, w, [&] { ++swaps; }, Qt::DirectConnection);
    const auto find = [&](const char *name) { return findShown(w->contentItem(), QString::fromLatin1(name)); };
    if (!spinUntil([&] { return find("tvAnalyticsWelcome") || find("tvHomeScreen"); }, 60000))
        return fail("no first page");
    // The welcome page may come before the home. Right and Return answer it, and the wait that
    // follows confirms that the home was reached.
    if (find("tvAnalyticsWelcome")) {
        sendKey(w, Qt::Key_Right);
        sendKey(w, Qt::Key_Return);
    }
    if (!spinUntil([&] { return find("tvHomeScreen") != nullptr; }, 60000))
        return fail("no home");
    Navigator *nav = TvRootModel::instance()->navigator();
    // Without page transitions the figure does not include the length of an animation.
    nav->setPageTransitionMs(0);
    // The home item is passed as a parameter and not captured: the closure is a temporary that is
    // gone after this statement, while parameters live on in the coroutine frame. The coroutines
    // below are written the same way.
    [](QQuickItem *home) -> QCoro::Task<> { co_await tvOpenPhoneSetup(home); }(find("tvHomeScreen"));
    HandoffReceiveModel *page = nullptr;
    // The page is looked up again on each pass, and its model is used only once it reports
    // waiting, the stage in which its code can be read.
    if (!spinUntil([&] {
            QQuickItem *p = find("tvPhoneSetupScreen");
            page = p ? p->property("model").value<HandoffReceiveModel *>() : nullptr;
            return page && page->stageName() == QLatin1String("waiting");
        }, 30000))
        return fail("no code");

    // The phone: 20 accounts sealed for the key the mailbox gives.
    HandoffClient sender(QUrl(front.baseUrl()));
    std::optional<HandoffInfo> info;
    bool sent = false;
    [](HandoffClient *c, QString code, std::optional<HandoffInfo> *out) -> QCoro::Task<> {
        *out = co_await c->info(DeviceCode::normalize(code), std::nullopt);
    }(&sender, page->code(), &info);
    // The key and the session id are both optional in the answer, and the payload can be neither
    // sealed nor sent without them.
    if (!spinUntil([&] { return info.has_value(); }, 20000) || !info->pub || !info->sid)
        return fail("the mailbox knows no session");
    HandoffPayload p;
    p.sid = *info->sid;
    p.exp = QDateTime::currentSecsSinceEpoch() + 600;
    p.platform = QStringLiteral("ios");
    p.device = QStringLiteral("phone");
    p.accounts << HandoffAccount{ProfileKind::xtream, QStringLiteral("From the phone"), url, user, pass, std::nullopt, std::nullopt};
    for (int i = 1; i < 20; ++i)
        p.accounts << HandoffAccount{ProfileKind::xtream, QStringLiteral("TR: Provider %1 | 4K").arg(i),
                                     QStringLiteral("http://panel%1.example:8080").arg(i), QStringLiteral("user%1").arg(i),
                                     QStringLiteral("pw-%1-secret").arg(i), std::nullopt, std::nullopt};
    p.active = 0;
    [](HandoffClient *c, QString blob, QString sid, bool *done) -> QCoro::Task<> {
        co_await c->send(blob, sid);
        *done = true;
    }(&sender, sealHandoff(p.encode(), b64uDecode(*info->pub)), *info->sid, &sent);
    // The two sides finish independently, so both the sender's completion and the page's stage are
    // awaited.
    if (!spinUntil([&] { return sent && page->stageName() == QLatin1String("received"); }, 30000))
        return fail("nothing arrived");
    // Return goes to the item with focus, so pressing it earlier could miss the button.
    if (!spinUntil([&] {
            QQuickItem *accept = find("tvPhoneSetupAccept");
            return accept && accept->hasActiveFocus();
        }, 10000))
        return fail("Accept has no focus");
    // Lets three more frames pass so that the page's own drawing is not counted. If it is already
    // still, no frames come and the wait ends after 3 seconds, which is why the result is ignored.
    const int before = swaps;
    spinUntil([&] { return swaps > before + 2; }, 3000);

    QElapsedTimer clock;
    clock.start();
    sendKey(w, Qt::Key_Return);
    int homeAt = -1;
    if (!spinUntil([&] {
            // Holds once the stack is back to one page, the setup screen is gone and the home
            // shows without its add-account item. The swap count is noted at that moment and a new
            // frame requested; with 40 noted, the wait ends at 41, the first frame swapped after
            // the home was in place.
            if (homeAt < 0 && nav->depth() == 1 && !find("tvPhoneSetupScreen") && find("tvHomeScreen") && !find("tvHomeAddAccount")) {
                homeAt = swaps;
                w->update();
            }
            return homeAt >= 0 && swaps > homeAt;
        }, 120000))
        return fail("the home never came back");
    // Read before the checks and the removals, which are not part of the figure.
    const qint64 ms = clock.elapsed();
    AppState *state = AppState::instance();
    if (state->profiles().profiles().size() != 20)
        return fail("not every account was saved");
    // Runs share the keyring that the parent started, so the accounts are removed before the next
    // one. Each removal counts down when it completes, and the loop waits up to 20 seconds for
    // zero.
    int left = int(state->profiles().profiles().size());
    const QList<Profile> saved = state->profiles().profiles();
    for (const Profile &pr : saved)
        [](AppState *s, QString id, int *left) -> QCoro::Task<> {
            co_await s->profiles().remove(id);
            --*left;
        }(state, pr.id(), &left);
    spinUntil([&] { return left == 0; }, 20000);
    // The parent looks for this prefix and the line end. The flush is needed because quick_exit
    // need not write out buffered output.
    std::printf("ACCEPTED %lld\n", static_cast<long long>(ms));
    std::fflush(stdout);
    std::quick_exit(0);
}

// With "--child" and three values this is a single run; otherwise it is the parent, which owns the
// keyring and the provider and starts one child after another.
int handoffAccept(int argc, char **argv) {
    if (argc >= 4 && std::strcmp(argv[0], "--child") == 0)
        return acceptChild(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    int runs = 5;
    for (int i = 0; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(5, std::atoi(argv[i + 1]));
    test::PrivateKeyring keyring;
    QString error;
    if (!keyring.start(&error)) {
        std::fprintf(stderr, "handoff-accept: no keyring: %s\n", qPrintable(error));
        return 1;
    }
    // Comes before the environment is copied for the children, so that they inherit the private
    // keyring.
    keyring.useInThisProcess();
    test::ProviderFixture provider;
    provider.generateLists(200, 200, 50);
    std::vector<qint64> times;
    for (int r = 0; r < runs; ++r) {
        QTemporaryDir data;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VEXO_DATA_DIR"), data.path());
        p.setProcessEnvironment(env);
        // The child's errors pass straight through, while its standard output is kept for the
        // result line.
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("handoff-accept"), QStringLiteral("--child"), provider.baseUrl(),
                                                           provider.username(), provider.password()});
        // The provider stand-in answers on this thread: the loop runs while the child works.
        QByteArray out;
        QDeadlineTimer deadline(180000);
        while (!deadline.hasExpired() && p.state() != QProcess::NotRunning && !out.contains('\n')) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            out += p.readAllStandardOutput();
        }
        // After the result line the child has 20 seconds to exit before it is killed. The second
        // wait collects a killed process, and the read after it picks up output that came after
        // the loop's last read.
        if (p.state() != QProcess::NotRunning && !p.waitForFinished(20000))
            p.kill();
        p.waitForFinished(5000);
        out += p.readAllStandardOutput();
        // One failed run ends the benchmark, so the best and median always cover the full number
        // of runs.
        if (!out.startsWith("ACCEPTED ")) {
            std::fprintf(stderr, "handoff-accept: run %d gave no figure\n", r + 1);
            return 1;
        }
        // The prefix with its space is nine characters: "ACCEPTED 812" gives 812.
        times.push_back(out.mid(9).trimmed().toLongLong());
    }
    std::sort(times.begin(), times.end());
    std::printf("{\"bench\":\"handoff-accept\",\"runs\":%d,\"accounts\":20,\"best_ms\":%lld,\"median_ms\":%lld}\n", runs,
                static_cast<long long>(times.front()), static_cast<long long>(times[times.size() / 2]));
    return 0;
}

}  // namespace

// The parent passes this same name when it starts its own executable as the child, so the two have
// to change together.
VEXO_BENCH("handoff-accept", handoffAccept);
