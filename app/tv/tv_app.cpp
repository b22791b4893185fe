#include "tv/tv_app.h"
#include "platform/platform_tag.h"

#include "analytics/analytics.h"
#include "core/failure_text.h"
#include "core/log.h"
#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "features/adult_lock.h"
#include "features/device_identity.h"
#include "features/device_watch_service.h"
#include "features/download_service.h"
#include "features/media/tv_media_adapter.h"
#include "features/media/tv_media_resume.h"
#include "features/recording/tv_recorder.h"
#include "features/storage/tv_storage.h"
#include "features/storage/tv_usb_media_backend.h"
#include "features/sync_service.h"
#include "features/tv_downloads_adapter.h"
#include "platform/linux_storage.h"
#include "platform/tv_autostart.h"
#include "player/tv_video.h"
#include "state/app_joins.h"
#include "state/app_state.h"

#include <QPointer>

#include <optional>
#include <stdexcept>

namespace vexo {

namespace {

constexpr qint64 kQuitRecordingLimitMs = 10000;

void logGuardFailure(const QString &name, std::exception_ptr e) {
    logRaw(QStringLiteral("runTvApp ") + name + QStringLiteral(" failed: ") + startFailureText(e));
}

SettingsStore &settingsOf(AppState *state) {
    if (!state)
        throw std::logic_error("no app state");
    return state->settings();
}

}  // namespace

QCoro::Task<> tvGuard(QString name, std::function<QCoro::Task<>()> action) {
    try {
        co_await action();
    } catch (...) {
        logGuardFailure(name, std::current_exception());
    }
}

void tvGuardSync(const QString &name, const std::function<void()> &action) {
    try {
        action();
    } catch (...) {
        logGuardFailure(name, std::current_exception());
    }
}

QCoro::Task<bool> onTvExit(AppState *state) {
    QPointer<AppState> weak(state);
    // A running recording ends at the quit: its last part closed whole and the list written.
    co_await TvRecorder::instance()->endForQuit(kQuitRecordingLimitMs);
    try {
        if (weak)
            co_await weak->flushAll();
    } catch (...) {
    }
    try {
        co_await DownloadService::instance()->flush();
    } catch (...) {
    }
    co_return true;
}

QCoro::Task<> runTvApp(AppState *state, TvDownloadsAdapter *downloads, std::function<bool()> showRoot) {
    tvVideoFactory = [] { return std::unique_ptr<TvVideo>(new MediaKitVideo); };
    setPlatformTag(QStringLiteral("android-tv"));
    // The one home media backend of the TV screens, before the first of them: the saved servers
    // and the USB disks.
    installTvUsbMediaBackend();
    QPointer<AppState> weak(state);

    co_await tvGuard(QStringLiteral("app.init"), [state] { return state->init(); });
    if (!state->root().isEmpty())
        TvMediaResume::instance()->bindToFolder(state->root());
    joinAdultLock(state);
    joinKeyringUnlock(state);
    co_await tvGuard(QStringLiteral("adult.load"), [] { return AdultLock::instance()->load(); });

    // Analytics starts alongside, and only with a loaded settings store.
    tvGuard(QStringLiteral("analytics.init"), [weak]() -> QCoro::Task<> {
        if (!weak || !weak->hasSettings())
            co_return;
        SettingsStore *s = &weak->settings();
        co_await Analytics::instance()->init([s] { return s->usageAnalytics(); }, s,
                                             AnalyticsContext::detect(false, QStringLiteral("android-tv")),
                                             weak->root());
    });

    // Back while the gate is up leaves the app when the gate's own pages cannot take it.
    tvGuardSync(QStringLiteral("adult.watch"), [] { AdultLock::instance()->watchApp(true); });

    // The platform follows the stored start-on-boot choice at every start.
    if (state->hasSettings()) {
        const bool autostart = state->settings().autostartOnBoot();
        [](bool on) -> QCoro::Task<> {
            try {
                co_await TvAutostart::setEnabled(on);
            } catch (...) {
            }
        }(autostart);
    }

    co_await tvGuard(QStringLiteral("storage.init"), [] {
        // This machine's own disks stand in for the TV host's storage side.
        LinuxStorageHost::startForTv();
        return TvStorage::instance()->init();
    });

    co_await tvGuard(QStringLiteral("downloads.init"), [state, downloads]() -> QCoro::Task<> {
        if (!downloads)
            throw std::runtime_error("no downloads adapter");
        co_await downloads->init(state);
        setTvDownloads(downloads);
    });
    co_await tvGuard(QStringLiteral("identity.init"), [state] {
        if (state->root().isEmpty())
            throw std::runtime_error("no support folder");
        return DeviceIdentity::instance()->init(state->root(), QStringLiteral("android-tv"));
    });
    tvGuardSync(QStringLiteral("sync.init"), [state] { SyncService::instance()->init(&settingsOf(state), false); });
    tvGuardSync(QStringLiteral("rating.init"), [] { RatingService::instance()->init(); });
    co_await tvGuard(QStringLiteral("devices.init"), [] { return DeviceWatchService::instance()->init(); });
    // The recordings list loads alongside: no screen may count on it at its first frame.
    tvGuard(QStringLiteral("recordings.load"), [] { return TvRecorder::instance()->load(); });

    std::optional<Profile> start;
    tvGuardSync(QStringLiteral("start-profile"), [state, &start] {
        if (!state)
            throw std::logic_error("no app state");
        start = state->startProfile();
    });
    if (start)
        state->openProfile(*start);

    if (showRoot)
        showRoot();
}

}  // namespace vexo
