// The sync of the open profile's user data with the maker's sync service, under an anonymous
// account code derived on this device (the IPTV user name and password never leave it). The
// queue and the merge belong to the user store; this owns the exchange, its loop and timers.
#pragma once

#include "data/stores/profile.h"
#include "data/stores/settings_store.h"
#include "features/rating_service.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace vexo {

class AppLifecycle;
class ClockTimer;
class HttpClient;
class UserStore;

class SyncService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QDateTime lastSynced READ lastSynced NOTIFY lastSyncedChanged)
public:
    static constexpr int kBatch = 500;
    // Exchanges in one pass at most: 50 000 changes up, and at 5 000 items an answer 500 000
    // down, far over what a user store holds; a server that never stops saying "more" ends the
    // pass there.
    static constexpr int kMaxRounds = 100;
    static constexpr qint64 kRequestLimitMs = 20000;
    static constexpr qint64 kDebounceMs = 15000;
    static constexpr qint64 kPeriodMs = 120000;
    static constexpr qint64 kResumeQuietMs = 60000;
    static constexpr int kDerivationRounds = 60000;

    static SyncService *instance();
    explicit SyncService(QObject *parent = nullptr);
    ~SyncService() override;

    // Binds the settings; the first call also follows the app's lifecycle (tests hand in
    // their own). Later calls only rebind the settings.
    void init(SettingsStore *settings, bool desktop, AppLifecycle *lifecycle = nullptr);
    bool initialized() const { return m_settings != nullptr; }
    // The setting "syncHistory"; off while no settings are bound.
    bool enabled() const;

    void attach(const Profile &profile, UserStore *store);
    void detach();
    std::optional<QString> attachedProfile() const;

    // Runs passes until none is asked for; joins the running one. Never fails.
    QCoro::Task<> syncNow();
    // The store's change hook: a pass 15 s after the last local change.
    void schedule();
    // Whether passes are running now.
    bool busy() const { return m_running; }

    // The attached store's last completed sync, none when detached or never synced.
    std::optional<QDateTime> lastSyncAt() const;
    // When the last pass of this run completed (invalid before).
    QDateTime lastSynced() const { return m_lastSynced; }

    static bool hasAccount(const Profile &profile);
    // The anonymous account code (64 hex digits), none for a public playlist.
    static QCoro::Task<std::optional<QString>> accountFor(Profile profile);
    static QString hostKey(const QString &text);

    // The service's address; empty sends nothing. Tests point it at their stand-in.
    QUrl apiBase;
    // Tests replace the pass to make it hang or fail.
    std::function<QCoro::Task<>()> passOverride;

Q_SIGNALS:
    void lastSyncedChanged();
    void loopEnded();

private:
    QCoro::Task<> runLoop();
    QCoro::Task<> once();
    void armPeriodic();
    void onResumed();
    static QCoro::Task<QString> derive(QString password, QString salt);

    // The app state owns the store: a pass that wakes after it went reads nothing.
    QPointer<SettingsStore> m_settings;
    bool m_desktop = false;
    bool m_listening = false;
    std::optional<Profile> m_profile;
    QPointer<UserStore> m_store;
    std::unique_ptr<ClockTimer> m_debounce;
    std::unique_ptr<ClockTimer> m_periodic;
    HttpClient *m_http = nullptr;
    bool m_running = false;
    bool m_again = false;
    std::optional<qint64> m_lastStartMs;
    QDateTime m_lastSynced;
};

}  // namespace vexo
