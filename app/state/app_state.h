// The one process-wide state of the app: the stores, the open profile with its IPTV source and
// user data, and what every screen shows about the catalog. Every asynchronous step runs under
// the open-generation counter and drops its result once the generation has moved on.
#pragma once

#include "data/account_info.h"
#include "data/catalog/catalog.h"
#include "data/catalog/lang_hints.h"
#include "data/stores/profile.h"
#include "features/app_session.h"
#include "platform/secure_store.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vexo {

struct OfflineItem;

class IptvSource;
class ProfileStore;
class SettingsStore;
class UserStore;

enum class LoadPhase { idle, loadingCache, refreshing, error };
enum class CatalogStatus { noAccount, loading, empty, error, ready };
enum class RefreshOutcomeKind { ok, superseded, noAccount, failed };

struct RefreshOutcome {
    RefreshOutcomeKind kind = RefreshOutcomeKind::ok;
    std::optional<QString> message;
    QString toString() const;
    bool operator==(const RefreshOutcome &) const = default;
};

enum class AccountIssueKind { expired, disabled, notActive };

struct AccountIssue {
    AccountIssueKind kind = AccountIssueKind::expired;
    std::optional<QDateTime> expiry;
    QString status;  // as the provider sent it, trimmed
    bool operator==(const AccountIssue &) const = default;

    static std::optional<AccountIssue> from(const std::optional<AccountInfo> &info);
};

size_t qHash(const AccountIssue &issue, size_t seed = 0);

class AppLocalizations;

struct AccountIssueL10n {
    static QString title(const AccountIssue &issue, const AppLocalizations &texts);
    static QString body(const AccountIssue &issue, const AppLocalizations &texts);
};

class AppState : public AppSession {
    Q_OBJECT
    Q_PROPERTY(int phase READ phaseValue NOTIFY phaseChanged)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY statusLineChanged)
    Q_PROPERTY(int catalogStatus READ catalogStatusInt NOTIFY catalogStatusChanged)
    Q_PROPERTY(bool hasActiveProfile READ hasActiveProfile NOTIFY stateChanged)
    Q_PROPERTY(QString activeProfileName READ activeProfileName NOTIFY stateChanged)
    Q_PROPERTY(QString staleListReason READ staleListReasonText NOTIFY stateChanged)
    Q_PROPERTY(int catalogItemCount READ catalogItemCount NOTIFY catalogChanged)
public:
    static AppState *instance();
    explicit AppState(QObject *parent = nullptr);
    ~AppState() override;

    // Support folder, settings store, profile store; run once at start.
    QCoro::Task<> init();
    const QString &root() const override { return m_root; }

    bool hasSettings() const override { return bool(m_settings); }
    // Throws std::logic_error while the settings store is absent.
    SettingsStore &settings() const override;
    ProfileStore &profiles() const { return *m_profiles; }

    const std::optional<Profile> &active() const override { return m_active; }
    // The profile a start opens: the last one used while it still exists, else the first.
    // Throws std::logic_error while the settings store is absent.
    std::optional<Profile> startProfile() const;
    std::shared_ptr<IptvSource> source() const override { return m_source; }
    // The stream address of a saved movie or episode, from the active profile's source; none
    // for another profile's item or when the source has no address for it.
    std::optional<QString> offlineUrl(const OfflineItem &item) const;
    UserStore *user() const override { return m_user.get(); }
    QStringList profileIds() const override;

    CatalogPtr catalog() const override { return m_catalog; }
    const std::optional<AccountInfo> &account() const { return m_account; }
    LoadPhase phase() const { return m_phase; }
    const QString &statusLine() const { return m_statusLine; }
    CatalogStatus catalogStatusValue() const { return m_catalogStatusValue; }
    int generation() const { return m_gen; }

    QFuture<void> openProfile(Profile profile);
    QFuture<RefreshOutcome> refresh();
    QCoro::Task<> rebuildFromCache();
    // Removes the profile from the saved list first; only once that list is written are its
    // user file and catalog folder deleted. A failed write stops with the error, keeping all.
    QCoro::Task<std::optional<SecureStoreError>> deleteProfile(Profile profile);
    // Reads the saved profiles again after they could not be read (a locked keyring), and opens
    // the start profile when none is open.
    QCoro::Task<> reloadProfiles();
    // User data, then settings; fails without a settings store.
    QCoro::Task<> flushAll();

    CatalogStatus catalogStatus() const;
    std::optional<QString> staleListReason() const;
    // The last refresh failure of the active profile, whether or not a catalog is shown.
    const std::optional<QString> &lastError() const { return m_lastError; }
    std::optional<AccountIssue> accountIssue() const { return AccountIssue::from(m_account); }

    QString catalogDir(const QString &profileId) const;
    QString userFile(const QString &profileId) const;

    // Language matching of catalog items against the user's preferences, cached per item key
    // until the settings change or the user store learns a language.
    LangPrefs langPrefs();
    void invalidateLang();
    bool langFeatureActive() { return langPrefs().active(); }
    // None for live channels and while no preference is set.
    std::optional<LangMatch> langMatch(const CatalogItem &item);
    // What the user store learnt for the item, else the item's own hint.
    std::optional<LangInfo> langFor(const CatalogItem &item) const;

    // Tests put their own source maker in place of the real one.
    std::function<std::shared_ptr<IptvSource>(const Profile &)> sourceFactory;
    // The catalog build run on the worker thread; tests hold it to change settings meanwhile.
    using CatalogBuilder = std::function<CatalogPtr(const QString &folder, bool merge, bool adult)>;
    CatalogBuilder catalogBuilder;

Q_SIGNALS:
    void phaseChanged();
    void statusLineChanged();
    void accountChanged();
    void catalogStatusChanged();
    void stateChanged();

private:
    QCoro::Task<> open(Profile profile, int gen, std::shared_ptr<QPromise<void>> done);
    QCoro::Task<> runRefresh(std::shared_ptr<IptvSource> source, Profile profile, int gen, int serial,
                             std::shared_ptr<QPromise<RefreshOutcome>> done);
    QCoro::Task<RefreshOutcome> refreshSteps(std::shared_ptr<IptvSource> source, Profile profile, int gen);
    QCoro::Task<> refreshAfterOpen(QFuture<void> open, std::shared_ptr<QPromise<RefreshOutcome>> done);
    QCoro::Task<> refreshAccount(int gen);
    // The catalog of the folder's lists; from its snapshot when that matches them, unless the
    // lists were just written.
    QCoro::Task<CatalogPtr> build(QString folder, bool listsJustWritten = false);
    QCoro::Task<> loadIndexAndNotify(std::shared_ptr<IptvSource> source, QString folder, QString profileId,
                                     int gen, std::shared_ptr<QPromise<bool>> done);
    void loadAccountCache(const QString &folder);
    static void saveAccount(const QString &folder, const AccountInfo &info);
    void closeActive();

    void setPhase(LoadPhase p);
    void setStatusLine(const QString &s);
    void publishCatalog(CatalogPtr c);
    void publishAccount(std::optional<AccountInfo> a);
    void notify();
    void updateCatalogStatus();

    int phaseValue() const { return int(m_phase); }
    int catalogStatusInt() const { return int(m_catalogStatusValue); }
    bool hasActiveProfile() const { return m_active.has_value(); }
    QString activeProfileName() const { return m_active ? m_active->name() : QString(); }
    QString staleListReasonText() const { return staleListReason().value_or(QString()); }
    int catalogItemCount() const;

    QString m_root;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<ProfileStore> m_profiles;
    std::optional<Profile> m_active;
    std::shared_ptr<IptvSource> m_source;
    std::unique_ptr<UserStore> m_user;
    CatalogPtr m_catalog;
    std::optional<AccountInfo> m_account;
    LoadPhase m_phase = LoadPhase::idle;
    QString m_statusLine;
    CatalogStatus m_catalogStatusValue = CatalogStatus::noAccount;
    std::optional<QString> m_lastError;
    int m_gen = 0;
    std::optional<QString> m_opening;
    std::optional<QFuture<void>> m_pendingOpen;
    std::optional<QFuture<RefreshOutcome>> m_refreshing;
    int m_refreshingGen = -1;
    int m_refreshSerial = 0;
    std::optional<LangPrefs> m_langPrefs;
    QHash<QString, LangMatch> m_langMatches;
    int m_langRev = -1;
};

}  // namespace vexo
