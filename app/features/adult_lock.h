// The adult-content PIN and gate: one process-wide lock every screen asks before adult content.
#pragma once

#include "data/catalog/catalog.h"
#include "data/catalog/content_guard.h"
#include "data/stores/profile.h"
#include "platform/secure_store.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace vexo {

class AppLifecycle;

// Where the PIN record lives (the secure store in the app; tests bring their own).
class PinRecordStore {
public:
    struct ReadResult {
        bool ok = false;                // false: the store could not be read
        std::optional<QString> value;   // none: no entry
        bool locked = false;            // the store could not be read because the keyring is locked
    };
    virtual ~PinRecordStore() = default;
    virtual QCoro::Task<ReadResult> read(QString key) = 0;
    virtual QCoro::Task<bool> write(QString key, QString value) = 0;
    virtual QCoro::Task<bool> remove(QString key) = 0;
};

// The PIN record in the secure key store.
class SecurePinRecordStore : public PinRecordStore {
public:
    explicit SecurePinRecordStore(SecureStore secure = SecureStore()) : m_secure(std::move(secure)) {}
    QCoro::Task<ReadResult> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;

private:
    SecureStore m_secure;
};

// The three settings the lock reads and writes.
class AdultLockSettings {
public:
    virtual ~AdultLockSettings() = default;
    virtual bool loaded() const = 0;
    virtual bool showAdult() const = 0;
    virtual void setShowAdult(bool on) = 0;
    virtual bool pinAtLaunch() const = 0;  // "adultPinAtLaunch"
    virtual void setPinAtLaunch(bool on) = 0;
    virtual bool pinSet() const = 0;  // "adultPinSet"
    virtual void setPinSet(bool on) = 0;
};

enum class PinCheck { ok, wrong, wait };
QString pinCheckText(PinCheck c);  // "PinCheck.ok", ...

// The invalid-argument error of setPin.
class InvalidPinError : public std::invalid_argument {
public:
    InvalidPinError() : std::invalid_argument("pin: not 4 or 5 digits") {}
    const char *name() const { return "pin"; }
};

// A failed write of the PIN record.
class PinStoreError : public std::runtime_error {
public:
    PinStoreError() : std::runtime_error("adult pin record could not be written") {}
};

class AdultLock : public QObject, public ContentGuard {
    Q_OBJECT
    Q_PROPERTY(bool hasPin READ hasPin NOTIFY changed)
    Q_PROPERTY(bool unlocked READ unlocked NOTIFY changed)
    Q_PROPERTY(bool showAdult READ showAdult NOTIFY changed)
    Q_PROPERTY(bool guarding READ guarding NOTIFY changed)
    Q_PROPERTY(bool pinAtLaunch READ pinAtLaunch NOTIFY changed)
    Q_PROPERTY(bool gateUp READ gateUp NOTIFY changed)
public:
    static constexpr const char *kRecordKey = "adult_pin_v1";
    // Beside the record: the wrong entries and the block, so a restart neither ends nor resets them.
    static constexpr const char *kTriesKey = "adult_pin_tries_v1";
    static constexpr int kRounds = 10000;
    static constexpr int kMaxWrongTries = 5;
    static constexpr qint64 kBlockMs = 30'000;
    static constexpr qint64 kRelockAfterMs = 300'000;
    static constexpr qint64 kRetryReadMs = 300;

    // The process-wide lock over the secure store; it reads no settings until setSettings.
    static AdultLock *instance();
    // Tests (or another start-up) install their own lock; nullptr drops back to the default.
    static void setInstance(AdultLock *lock);
    void setSettings(AdultLockSettings *settings) { m_settings = settings; }

    AdultLock(PinRecordStore *store, AdultLockSettings *settings, QObject *parent = nullptr);
    ~AdultLock() override;

    // Slow work, replaceable in tests: pbkdf2Hex on a worker thread.
    using Hasher = std::function<QCoro::Task<QString>(QString pin, QString salt, int rounds)>;
    static Hasher hasher;
    static QCoro::Task<QString> defaultHasher(QString pin, QString salt, int rounds);

    // Derived values; cheap, every list asks them.
    bool hasPin() const { return m_record.has_value(); }
    bool unreadable() const { return m_record && m_record->unreadable; }
    // The record could not be read because the keyring is locked (a kind of unreadable).
    bool keyringLocked() const { return m_record && m_record->locked; }
    bool unlocked() const { return m_unlockedNow || !hasPin(); }
    bool showAdult() const;
    bool guarding() const { return showAdult() && !unlocked(); }
    bool pinAtLaunch() const;
    bool gateUp() const { return m_gateUp; }
    bool unlockedNow() const { return m_unlockedNow; }
    int wrongTries() const { return m_wrongTries; }
    // Time left of the wrong-entry block; a finished block clears the count.
    std::optional<qint64> waitLeft();
    // The record for another device; none without a readable record.
    std::optional<QVariantMap> pinRecord() const;

    // Start and app events.
    QCoro::Task<> load();
    // Reads the record again once the keyring was unlocked; only while it was locked.
    QCoro::Task<> reloadAfterUnlock();
    void watchApp(bool backLeaves = false, AppLifecycle *lifecycle = nullptr);
    std::optional<qint64> appHidden();
    void appShown();
    void stillShown();
    QCoro::Task<> gatePassed();
    // True while the app, though hidden, still plays to the user (picture-in-picture).
    std::function<bool()> keepAlive;
    bool backLeaves() const { return m_backLeaves; }
    // System back while the gate is up: consumed (true) or not (false).
    bool handleBack(const std::function<bool()> &popGatePage, const std::function<void()> &closeApp);

    // PIN entry.
    static bool validPin(const QString &text);
    QCoro::Task<PinCheck> check(QString pin, bool unlock = false);

    // Forgotten PIN: the password or the link of a recovery account removes it.
    QCoro::Task<PinCheck> recover(QString text);
    QList<Profile> recoveryAccounts() const;
    static bool hasRecoverySecret(const Profile &profile);
    bool accountsWithoutPassword() const;
    QCoro::Task<bool> resetWithoutAccounts();
    static bool opensWith(const Profile &profile, const QString &text);
    // Whether a guide address would give away the secret of an M3U profile's link.
    static bool showsSecretOf(const Profile &profile, const QString &text);
    static bool looksLikeLink(const QString &text) { return text.contains(QStringLiteral("://")); }
    // The saved profiles in their order, and the active one (set by the app state).
    std::function<QList<Profile>()> savedProfiles;
    std::function<std::optional<Profile>()> activeProfile;

    // PIN management.
    QCoro::Task<> setPin(QString pin);
    QCoro::Task<> removePin();
    QCoro::Task<bool> importPinRecord(QVariantMap record);
    static bool validPinRecord(const QVariantMap &record);
    QCoro::Task<> setShowAdult(bool on);
    void setPinAtLaunch(bool on);

    // Called after setShowAdult changed the setting: the app state rebuilds its catalog.
    std::function<void()> onShowAdultChanged;

    // --- Guard queries (adult_guards.cpp). Synchronous and cheap: every list and tile asks them.
    // What the app state provides: the active catalog, the active profile and its support folder
    // (none while it is not initialised).
    std::function<CatalogPtr()> catalogSource;
    std::function<std::optional<QString>()> activeProfileId;
    std::function<std::optional<QString>()> supportFolder;
    // The adult movie and series keys of a profile's list folder, read on a worker thread.
    using KeysReader = std::function<QCoro::Task<QSet<QString>>(QString folder)>;
    static KeysReader adultKeysIn;
    static QCoro::Task<QSet<QString>> defaultAdultKeysIn(QString folder);

    bool guards(const CatalogItem &item) const override;
    bool guardsCategory(Section section, const QString &categoryId) const override;
    // Without the adult channels, movies and series while guarding; other elements stay.
    template <typename T>
    std::vector<T> visible(const std::vector<T> &list) const;
    template <typename T>
    std::vector<T> unguarded(const std::vector<T> &items) const { return visible(items); }
    ItemList visibleItems(const ItemList &list) const override { return visible(list); }
    // Without adult channels while adult content is off, but always with the current channel.
    std::vector<ChannelPtr> shownChannels(const std::vector<ChannelPtr> &channels, const ChannelPtr &current) const;
    // Where a zap of `step` places lands; the current channel when there is nowhere to go.
    ChannelPtr zapTarget(const std::vector<ChannelPtr> &channels, const ChannelPtr &current, int step,
                         bool skipGuarded = false) const override;

    // Offline copies (adult: the copy's own flag, none when unknown).
    bool guardsCopy(const QString &profileId, const QString &itemKey, std::optional<bool> adult);
    bool listsCopy(const QString &profileId, const QString &itemKey, std::optional<bool> adult);
    // Live recordings.
    bool guardsRecording(const QString &channelName, bool adult, const std::optional<QString> &channelKey) const;
    bool listsRecording(const QString &channelName, bool adult, const std::optional<QString> &channelKey) const;
    // Recorded files and folders on disks and servers.
    bool guardsRecordingFile(const QString &path, const QString &name, bool isDir = false) const;
    bool hidesRecordingFile(const QString &path, const QString &name, bool isDir) const;
    // Folder names of recordings made from adult channels (the TV recorder adds them).
    void addAdultFolder(const QString &name) { m_adultFolders.insert(name); }
    const QSet<QString> &adultFolders() const { return m_adultFolders; }

Q_SIGNALS:
    void changed();

private:
    struct Record {
        bool unreadable = false;
        bool locked = false;
        QString salt;
        QString hash;
        std::optional<int> rounds;  // a usable integer as stored
        int roundsOr10000() const { return rounds.value_or(kRounds); }
    };
    static std::optional<Record> parseStored(const QString &text);
    PinCheck count(bool right, bool unlock);
    // Keeps the wrong-entry count and the block in the store (cleared when there is none).
    void storeTries();
    QCoro::Task<> writeTries(QString value);
    void restoreTries(const QString &stored);
    CatalogPtr catalog() const { return catalogSource ? catalogSource() : nullptr; }
    bool isAdultItem(const CatalogItem &item) const;
    bool adultCopy(const QString &profileId, const QString &itemKey, std::optional<bool> adult);
    // None while the keys are being read.
    std::optional<QSet<QString>> savedAdultKeys(const QString &profileId);
    QCoro::Task<> readAdultKeys(QString profileId, QString folder);
    bool adultRecording(const QString &channelName, const std::optional<QString> &channelKey, bool adult) const;
    bool adultRecordingFile(const QString &path, const QString &name, bool isDir) const;
    bool adultFolder(const QString &name) const;
    void setGate(bool up);
    void notify() { Q_EMIT changed(); }

    PinRecordStore *m_store;
    AdultLockSettings *m_settings;
    std::optional<Record> m_record;
    bool m_unlockedNow = false;
    int m_wrongTries = 0;
    // Monotonic times (Clock::monotonicMs): a step of the wall clock moves neither.
    std::optional<qint64> m_blockedUntil;
    std::optional<qint64> m_hiddenSince;
    bool m_triesStored = false;
    bool m_gateUp = false;
    std::shared_ptr<QPromise<void>> m_gateWaiter;
    bool m_watching = false;
    bool m_backLeaves = false;
    QSet<QString> m_adultFolders;
    // Another profile's adult keys; none while they are being read.
    QHash<QString, std::optional<QSet<QString>>> m_adultKeysByProfile;
};

template <typename T>
std::vector<T> AdultLock::visible(const std::vector<T> &list) const {
    if (!guarding())
        return list;
    const CatalogPtr c = catalog();
    if (!c)
        return list;
    std::vector<T> kept;
    kept.reserve(list.size());
    for (const T &e : list) {
        if constexpr (std::is_convertible_v<T, ItemPtr>) {
            const ItemPtr item = e;
            if (item && c->isAdult(*item))
                continue;
        }
        kept.push_back(e);
    }
    return kept;
}

}  // namespace vexo
