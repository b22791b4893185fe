// The adult-content PIN and gate: one process-wide lock every screen asks before adult content.
#pragma once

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

namespace vexo {

class AppLifecycle;

// Where the PIN record lives (the secure store in the app; tests bring their own).
class PinRecordStore {
public:
    struct ReadResult {
        bool ok = false;                // false: the store could not be read
        std::optional<QString> value;   // none: no entry
    };
    virtual ~PinRecordStore() = default;
    virtual QCoro::Task<ReadResult> read(QString key) = 0;
    virtual QCoro::Task<bool> write(QString key, QString value) = 0;
    virtual QCoro::Task<bool> remove(QString key) = 0;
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

class AdultLock : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasPin READ hasPin NOTIFY changed)
    Q_PROPERTY(bool unlocked READ unlocked NOTIFY changed)
    Q_PROPERTY(bool showAdult READ showAdult NOTIFY changed)
    Q_PROPERTY(bool guarding READ guarding NOTIFY changed)
    Q_PROPERTY(bool pinAtLaunch READ pinAtLaunch NOTIFY changed)
    Q_PROPERTY(bool gateUp READ gateUp NOTIFY changed)
public:
    static constexpr const char *kRecordKey = "adult_pin_v1";
    static constexpr int kRounds = 10000;
    static constexpr int kMaxWrongTries = 5;
    static constexpr qint64 kBlockMs = 30'000;
    static constexpr qint64 kRelockAfterMs = 300'000;
    static constexpr qint64 kRetryReadMs = 300;

    // The process-wide lock. Until setInstance, it has neither store nor settings: no PIN, nothing shown.
    static AdultLock *instance();
    // The start-up installs the lock built over the real stores.
    static void setInstance(AdultLock *lock);

    AdultLock(PinRecordStore *store, AdultLockSettings *settings, QObject *parent = nullptr);
    ~AdultLock() override;

    // Slow work, replaceable in tests: pbkdf2Hex on a worker thread.
    using Hasher = std::function<QCoro::Task<QString>(QString pin, QString salt, int rounds)>;
    static Hasher hasher;
    static QCoro::Task<QString> defaultHasher(QString pin, QString salt, int rounds);

    // Derived values; cheap, every list asks them.
    bool hasPin() const { return m_record.has_value(); }
    bool unreadable() const { return m_record && m_record->unreadable; }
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

    // PIN management.
    QCoro::Task<> setPin(QString pin);
    QCoro::Task<> removePin();
    QCoro::Task<bool> importPinRecord(QVariantMap record);
    static bool validPinRecord(const QVariantMap &record);
    QCoro::Task<> setShowAdult(bool on);
    void setPinAtLaunch(bool on);

    // Called after setShowAdult changed the setting: the app state rebuilds its catalog.
    std::function<void()> onShowAdultChanged;

Q_SIGNALS:
    void changed();

private:
    struct Record {
        bool unreadable = false;
        QString salt;
        QString hash;
        std::optional<int> rounds;  // a usable integer as stored
        int roundsOr10000() const { return rounds.value_or(kRounds); }
    };
    static std::optional<Record> parseStored(const QString &text);
    PinCheck count(bool right, bool unlock);
    void setGate(bool up);
    void notify() { Q_EMIT changed(); }

    PinRecordStore *m_store;
    AdultLockSettings *m_settings;
    std::optional<Record> m_record;
    bool m_unlockedNow = false;
    int m_wrongTries = 0;
    std::optional<qint64> m_blockedUntil;
    std::optional<qint64> m_hiddenSince;
    bool m_gateUp = false;
    std::shared_ptr<QPromise<void>> m_gateWaiter;
    bool m_watching = false;
    bool m_backLeaves = false;
};

}  // namespace vexo
