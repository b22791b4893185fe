/*
 * Brings the desktop app up and decides what happens when it is asked to quit. The start loads the
 * app state first, since later steps read its folder, settings and profiles, then joins the
 * services to it through callbacks, opens the start profile and finally hands the root view to the
 * crash reporter to show. Steps run through two wrappers that turn an exception into a log line,
 * so one broken service does not stop the rest. Callbacks that outlive the start hold the state
 * weakly and look up the current source when called. A quit may first ask about running downloads,
 * then saves playback, state and downloads, and ends with a sync of limited length.
 */
#include "desktop_startup.h"

#include "analytics/analytics.h"
#include "analytics/crash_reporting.h"
#include "core/clock.h"
#include "core/failure_text.h"
#include "core/log.h"
#include "core/telemetry.h"
#include "data/iptv_source.h"
#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "features/adult_lock.h"
#include "features/device_identity.h"
#include "features/device_watch_service.h"
#include "features/download_service.h"
#include "features/follow_service.h"
#include "features/media/media_source_service.h"
#include "features/media/tv_media_resume.h"
#include "features/sync_service.h"
#include "l10n/app_localizations.h"
#include "platform/host_link.h"
#include "platform/lifecycle.h"
#include "platform/mpris_service.h"
#include "player/pip_window.h"
#include "platform/secure_store.h"
#include "player/player_media_session.h"
#include "player/open_playbacks.h"
#include "player/player_pip.h"
#include "player/player_slot.h"
#include "state/app_joins.h"
#include "state/app_state.h"
#include "ui/desktop_root_model.h"

#include <vexo/abi/host_bridge.h>

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QPromise>
#include <QQuickWindow>

#include <memory>

namespace vexo {

namespace {

void logStepFailure(const QString &name, std::exception_ptr e) {
    logRaw(QString::fromLatin1("desktop start ") + name + QString::fromLatin1(" failed: ") + startFailureText(e));
}

// Shared by overlapping exit requests: true from just before the question is put until its answer
// is back, which is how a second request knows that one is pending.
bool g_quitPromptOpen = false;
int g_quitPromptId = 0;  // the root's confirmation that asks it

// Waits for `task` at most `ms`; its failure is swallowed.
QCoro::Task<> awaitAtMost(QCoro::Task<> task, qint64 ms) {
    // Held by both coroutines below, because the slower one outlives this frame. Whichever resumes
    // first moves it off 0 and finishes the promise; the other finds it changed and leaves the
    // promise alone.
    auto state = std::make_shared<int>(0);  // 0 waiting, 1 finished, 2 cut off
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    // Captures nothing and takes everything as parameters: a coroutine keeps its parameters in its
    // own frame, while captures would die with the closure when this function returns.
    auto runner = [](QCoro::Task<> t, std::shared_ptr<int> s, std::shared_ptr<QPromise<void>> p) -> QCoro::Task<> {
        try {
            co_await t;
        } catch (...) {
        }
        if (*s == 0) {
            *s = 1;
            p->finish();
        }
    };
    auto timer = [](qint64 wait, std::shared_ptr<int> s, std::shared_ptr<QPromise<void>> p) -> QCoro::Task<> {
        co_await Clock::delay(wait);
        if (*s == 0) {
            *s = 2;
            p->finish();
        }
    };
    // Neither task is awaited; both start at once and the wait is on the promise. With a limit of
    // 3000, work done after 800 ms sets 1 and ends the wait, and the timer later does nothing.
    // Work still going at 3000 ms is not cancelled: the timer sets 2, the caller moves on and the
    // work continues by itself.
    runner(std::move(task), state, promise);
    timer(ms, state, promise);
    co_await done;
}

}  // namespace

// Name and action are taken by value because some callers do not await the task, and the action's
// captures must live as long as it runs. The call itself sits inside the try, so an action that
// throws before it returns a task is caught as well.
QCoro::Task<> DesktopStartup::step(QString name, std::function<QCoro::Task<>()> action) {
    try {
        co_await action();
    } catch (...) {
        logStepFailure(name, std::current_exception());
    }
}

void DesktopStartup::stepSync(const QString &name, const std::function<void()> &action) {
    try {
        action();
    } catch (...) {
        logStepFailure(name, std::current_exception());
    }
}

// Counts only the active profile's items, and only those running or queued. A paused queue gives
// false even with items waiting, as a quit would interrupt nothing.
bool DesktopStartup::downloading() {
    DownloadService *d = DownloadService::instance();
    if (!d->activeProfile() || !d->hasActive() || d->queuePaused())
        return false;
    for (const OfflineItem &i : d->itemsFor(*d->activeProfile()))
        if (i.status == OfflineStatus::running || i.status == OfflineStatus::queued)
            return true;
    return false;
}

// Only a request with mayAsk can be refused, either by the user's answer or because a question is
// already open. All other paths save and end with true; failures in the flushes and the sync are
// swallowed on the way.
QCoro::Task<bool> DesktopStartup::onDesktopExit(AppState *state, bool mayAsk) {
    DesktopRootModel *root = DesktopRootModel::instance();
    if (g_quitPromptOpen) {
        // A repeated user request leaves the decision to the open question. A request that may not
        // ask answers that question with no, so the first call ends with false while this one
        // carries on to quit.
        if (mayAsk)
            co_return false;
        // A signal while the question is open: the question is cancelled and the quit goes on.
        root->answerConfirm(g_quitPromptId, false);
    } else if (mayAsk && downloading() && root->hasView() && !AdultLock::instance()->gateUp()) {
        // Reached only with a view to show the question in and no adult lock gate up; otherwise
        // the quit goes ahead unasked.
        g_quitPromptOpen = true;
        const bool tr = root->turkish();
        // Catches the id of this confirmation while confirm() is being called. It is disconnected
        // before the answer is awaited, so a later confirmation cannot overwrite the id that a
        // forced quit needs.
        const QMetaObject::Connection asked =
            QObject::connect(root, &DesktopRootModel::confirmRequested, root, [](int id) { g_quitPromptId = id; });
        QCoro::Task<bool> question = root->confirm(
            tr ? QString::fromUtf8("İndirmeler Sürüyor") : QString::fromUtf8("Downloads in Progress"),
            tr ? QString::fromUtf8("Vexo Player kapanırsa indirmeler durur ve bir sonraki açılışta kaldıkları yerden "
                                   "devam eder. Yine de çıkılsın mı?")
               : QString::fromUtf8("Closing Vexo Player stops the downloads; next time they go on from where they "
                                   "stopped. Quit anyway?"),
            tr ? QString::fromUtf8("Çık") : QString::fromUtf8("Quit"),
            tr ? QString::fromUtf8("Vazgeç") : QString::fromUtf8("Cancel"), true);
        QObject::disconnect(asked);
        const bool yes = co_await std::move(question);
        // Cleared before the answer is looked at, so that after a no the next request can ask
        // again.
        g_quitPromptOpen = false;
        if (!yes)
            co_return false;
    }
    // The title on screen keeps its last position.
    OpenPlaybacks::saveAll();
    // Each flush has its own try: a failure in one must neither skip the other nor hold up the
    // quit.
    try {
        co_await state->flushAll();
    } catch (...) {
    }
    try {
        co_await DownloadService::instance()->flush();
    } catch (...) {
    }
    // Last and limited in time, because it is the one step whose wait is cut; the local saves
    // above are awaited to their end.
    co_await awaitAtMost(SyncService::instance()->syncNow(), kQuitSyncLimitMs);
    co_return true;
}

// Four steps are awaited, because what follows builds on them: the app state, the adult lock, the
// device identity and the downloads. Other asynchronous steps are started and left running, so
// code after them must not assume that they are done.
QCoro::Task<> DesktopStartup::bootstrap(AppState *state, abi::HostBridge *bridge, std::function<bool()> showRoot) {
    // If this fails, the start still goes on, which is why the code below checks for an empty root
    // folder and for missing settings before using them.
    co_await step(QString::fromLatin1("app.init"), [state] { return state->init(); });
    // Bound before any screen reads it, so a late bind never meets entries stored unbound.
    if (!state->root().isEmpty())
        TvMediaResume::instance()->bindToFolder(state->root());
    joinAdultLock(state);
    joinKeyringUnlock(state);
    co_await step(QString::fromLatin1("adult.load"), [] { return AdultLock::instance()->load(); });

    // Analytics starts alongside, and only with a loaded settings store.
    if (state->hasSettings()) {
        SettingsStore *settings = &state->settings();
        // Not awaited, so a slow analytics start does not delay the app, and with its own catch
        // because it bypasses step(). Consent is passed as a function, so it can be read from the
        // settings whenever it is needed. The store must outlive this coroutine.
        [](SettingsStore *s, QString root) -> QCoro::Task<> {
            try {
                co_await Analytics::instance()->init([s] { return s->usageAnalytics(); }, s,
                                                     AnalyticsContext::detect(true), root);
            } catch (...) {
                logRaw(QString::fromLatin1("analytics init failed: ") + startFailureText(std::current_exception()));
            }
        }(settings, state->root());
    }

    stepSync(QString::fromLatin1("adult.watch"), [] {
        AdultLock *lock = AdultLock::instance();
        // Set before the watching starts, so the lock can already ask whether the
        // picture-in-picture window is showing something; the signal below tells it when that
        // changes.
        lock->keepAlive = [] { return PlayerPip::instance()->active(); };
        lock->watchApp();
        QObject::connect(PlayerPip::instance(), &PlayerPip::activeChanged, lock, [lock] { lock->stillShown(); });
    });

    // The telemetry hooks point at the crash reporter, which drops everything until it starts.
    CrashReporting::instance()->installHooks();

    // The desktop's media controls and the picture-in-picture window answer the player's
    // channels in this process: they show the engine's own picture.
    stepSync(QString::fromLatin1("background.services"), [bridge] {
        // Without a messenger there is no channel to answer on, so the media controls and the
        // picture-in-picture host are left out and the start continues.
        if (!bridge || !bridge->messenger)
            return;
        // The callbacks below can run after the window is destroyed; this pointer then reads null
        // and they do nothing.
        QPointer<QQuickWindow> window = bridge->window;
        auto *mpris = new MprisService(bridge->messenger, QDBusConnection::sessionBus(), qApp);
        mpris->onRaise = [window] {
            if (!window)
                return;
            // Only a minimized or hidden window is restored. Calling showNormal() on a maximized
            // or full-screen one would take it out of that state.
            if (window->visibility() == QWindow::Minimized || !window->isVisible())
                window->showNormal();
            window->raise();
            window->requestActivate();
        };
        // Closing the window goes through the app's own exit question.
        mpris->onQuit = [window] {
            if (window)
                window->close();
        };
        new PipWindowHost(bridge->messenger, window, qApp);
        MpvPip::listen();
        PlayerMediaSession::instance();
    });

    // The lambda is no coroutine, so the throw leaves it directly, and step() logs it under this
    // name. The same holds for the downloads step below.
    co_await step(QString::fromLatin1("identity.init"), [state] {
        if (state->root().isEmpty())
            throw std::runtime_error("no support folder");
        return DeviceIdentity::instance()->init(state->root(), QString::fromLatin1("desktop"));
    });
    co_await step(QString::fromLatin1("downloads.init"), [state] {
        if (state->root().isEmpty())
            throw std::runtime_error("no support folder");
        return DownloadService::instance()->init(state->root());
    });

    // The callbacks below stay in services and static hooks, so each checks this pointer first.
    QPointer<AppState> weak(state);
    // The profile is set before the pump, so that the queue is moved on for the new profile and
    // not the previous one.
    state->onProfileActive = [](const QString &id) {
        DownloadService::instance()->setActiveProfile(id);
        DownloadService::instance()->pump();
    };
    state->onProfileDeleted = [](QString id, QList<qint64> reminders) -> QCoro::Task<> {
        co_await DownloadService::instance()->detachProfile(id);
        QStringList ids;
        for (qint64 r : reminders)
            ids << QString::number(r);
        co_await FollowService::instance()->cancelRemindersOf(id, ids);
    };
    // Asks the source that is open at the time of the call, so the headers follow a change of
    // profile without setting the hook again.
    PlayerSlot::headersFor = [weak](const QString &url) -> std::optional<StreamHeaders> {
        if (!weak || !weak->source())
            return std::nullopt;
        return weak->source()->headersFor(url);
    };
    // Three answers: an address, an empty string when the item's own account is open yet gives
    // none, and nullopt when it cannot be told now, for instance because another profile is
    // active. Keep the last two apart, since only the empty string is final.
    DownloadService::instance()->streamUrlFor = [weak](const OfflineItem &item) -> std::optional<QString> {
        if (!weak)
            return std::nullopt;
        if (std::optional<QString> url = weak->offlineUrl(item))
            return url;
        // The record's account is open and has no address for it: none can be had.
        if (weak->source() && weak->active() && weak->active()->id() == item.profileId)
            return QString();
        return std::nullopt;
    };
    DownloadService::instance()->headersFor = [weak](const OfflineItem &, const QString &url) -> HttpHeaders {
        HttpHeaders out;
        if (weak && weak->source())
            if (const std::optional<StreamHeaders> h = weak->source()->headersFor(url))
                for (auto it = h->cbegin(); it != h->cend(); ++it)
                    out.append({it.key().toUtf8(), it.value().toUtf8()});
        return out;
    };

    // Without this check an empty profile list, such as one left by a failed load, would spare no
    // profile and detach the downloads of all of them.
    if (!state->profiles().profiles().isEmpty()) {
        QStringList ids;
        for (const Profile &p : state->profiles().profiles())
            ids << p.id();
        step(QString::fromLatin1("downloads.detach"),
             [ids] { return DownloadService::instance()->detachProfilesExcept(ids); });
    }

    MediaSourceStore *servers = MediaSourceService::instance()->store();
    // Not awaited. The providers installed next read the store when they are called, so servers
    // that finish loading later are still found.
    step(QString::fromLatin1("servers.load"), [servers]() -> QCoro::Task<> {
        if (!servers->loaded())
            co_await servers->load();
    });
    installServerProviders(servers);

    step(QString::fromLatin1("follow.init"), [] { return FollowService::instance()->init(); });
    stepSync(QString::fromLatin1("sync.init"), [state] { SyncService::instance()->init(&state->settings(), true); });
    stepSync(QString::fromLatin1("rating.init"), [] { RatingService::instance()->init(); });
    step(QString::fromLatin1("devices.init"), [] { return DeviceWatchService::instance()->init(); });

    std::optional<Profile> start;
    // Capturing the local by reference works because stepSync runs the action before it returns.
    // If the action throws, start stays empty and no profile is opened.
    stepSync(QString::fromLatin1("startProfile"), [state, &start] { start = state->startProfile(); });
    // Must come after the hooks above: onProfileActive and the header and address callbacks have
    // to be in place when the profile opens.
    if (start)
        state->openProfile(*start);

    if (bridge && bridge->setExitRequestHandler) {
        // The host gets its answer through done once the coroutine ends, possibly much later if
        // the user is being asked. Only a user's own request may bring up the question. With the
        // state already gone the answer is to quit.
        bridge->setExitRequestHandler([weak](abi::ExitReason reason, std::function<void(bool)> done) {
            [](QPointer<AppState> s, bool mayAsk, std::function<void(bool)> answer) -> QCoro::Task<> {
                bool quit = true;
                if (s)
                    quit = co_await DesktopStartup::onDesktopExit(s.data(), mayAsk);
                answer(quit);
            }(weak, reason == abi::ExitReason::UserRequest, std::move(done));
        });
    }

    Telemetry::setAvailable(true);
    CrashReporting::Config crash;
    if (!state->root().isEmpty())
        crash.folder = QDir(state->root()).filePath(QString::fromLatin1("crash_reports"));
    // Without settings the answer is nullopt, meaning not known, rather than a refusal.
    crash.consent = [weak]() -> std::optional<bool> {
        if (!weak || !weak->hasSettings())
            return std::nullopt;
        return weak->settings().crashReporting();
    };
    crash.settings = state->hasSettings() ? &state->settings() : nullptr;
    crash.isStreamHost = [weak](const QString &host) {
        return weak && weak->source() && weak->source()->isStreamHost(host);
    };
    // showRoot is captured by reference and lives in this coroutine's frame, so the callback is
    // valid only until bootstrap ends.
    CrashReporting::instance()->start(std::move(crash), [&showRoot] { showRoot(); });
    logLine(QString::fromLatin1("start"), QString::fromLatin1("desktop ready"));
}

// Splits the saved servers by type: WebDAV and FTP ones become upload destinations, the rest are
// only listed by name. With one FTP server and one DLNA server called "Den", the first provider
// gives one destination and the second gives the pair (true, "Den"), where true marks DLNA.
void DesktopStartup::installServerProviders(MediaSourceStore *servers) {
    QPointer<MediaSourceStore> store(servers);
    auto uploads = [](const MediaConnection &c) {
        return c.type() == MediaSourceType::webdav || c.type() == MediaSourceType::ftp;
    };
    DownloadService *d = DownloadService::instance();
    d->destinationsProvider = [store, uploads] {
        QList<std::shared_ptr<UploadDestination>> out;
        if (store)
            for (const MediaConnection &c : store->servers())
                if (uploads(c))
                    out << std::make_shared<ConnDestination>(c, store.data());
        return out;
    };
    d->otherServersProvider = [store, uploads] {
        QList<QPair<bool, QString>> out;
        if (store)
            for (const MediaConnection &c : store->servers())
                if (!uploads(c))
                    out << qMakePair(c.type() == MediaSourceType::dlna, c.name());
        return out;
    };
    // Looks the id up again on each call, as the server may have been removed since the id was
    // saved. Null means that the store is gone, the id is unknown or the server is of a type that
    // takes no uploads.
    d->destinationById = [store, uploads](const QString &id) -> std::shared_ptr<UploadDestination> {
        if (!store)
            return nullptr;
        const std::optional<MediaConnection> c = store->byId(id);
        if (!c || !uploads(*c))
            return nullptr;
        return std::make_shared<ConnDestination>(*c, store.data());
    };
}

}  // namespace vexo
