// The App's client of the host's secure key-value store (channel "vexotv/secure_storage").
// Keys of this app end in "_v1". A store that cannot be reached, is locked or has no plug-in
// gives an error, never an empty value.
#pragma once

#include <vexo/abi/method_channel.h>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace vexo {

struct SecureStoreError {
    QString code;     // "MissingPlugin", "unavailable", "locked", "denied", "failed", "bad_args", ...
    QString message;  // never holds a stored value
    bool operator==(const SecureStoreError &) const = default;
};

struct SecureStoreRead {
    std::optional<QString> value;  // none: no entry under the key (only when there is no error)
    std::optional<SecureStoreError> error;
    bool ok() const { return !error; }
};

// None on success.
using SecureStoreWrite = std::optional<SecureStoreError>;

class SecureStore {
public:
    static constexpr const char *kChannel = "vexotv/secure_storage";

    // Talks to the host attached to HostLink at the time of each call.
    SecureStore() = default;
    // Talks to this messenger only (tests; a null messenger behaves as a host without the plug-in).
    explicit SecureStore(abi::Messenger *messenger) : m_pinned(true), m_messenger(messenger) {}

    QCoro::Task<SecureStoreRead> read(QString key) const;
    QCoro::Task<SecureStoreWrite> write(QString key, QString value) const;
    QCoro::Task<SecureStoreWrite> remove(QString key) const;
    // Asks the keyring to unlock (its own prompt may ask the user): true once it is open.
    QCoro::Task<bool> unlock() const;

private:
    QCoro::Task<abi::MethodResult> call(QString method, QVariantMap args) const;

    bool m_pinned = false;
    QPointer<abi::Messenger> m_messenger;
};

// Whether the keyring answered "locked", and the user's way to open it. Every answer of the
// secure store updates it; loaders that found it locked read again on `unlocked`, which comes
// once per opening: the app's own unlock, or the first answer after it was opened elsewhere.
class KeyringStatus : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool locked READ locked NOTIFY lockedChanged)
    Q_PROPERTY(bool unlocking READ unlocking NOTIFY lockedChanged)
public:
    static KeyringStatus *instance();

    bool locked() const { return m_locked; }
    bool unlocking() const { return m_unlocking; }
    void noteAnswer(bool locked);

    // "Keyring locked" in the screens' language.
    Q_INVOKABLE QString text(bool turkish) const;
    Q_INVOKABLE QString unlockText(bool turkish) const;
    // The user's action: asks the keyring to unlock, then emits `unlocked` when it opened.
    Q_INVOKABLE void unlock();
    QCoro::Task<bool> requestUnlock(SecureStore store = SecureStore());
    // While it is said locked, asks the store once more (the user may have opened it in another
    // program meanwhile); the answer updates the status as any answer does.
    QCoro::Task<> recheck(SecureStore store = SecureStore());

Q_SIGNALS:
    void lockedChanged();
    void unlocked();

private:
    bool m_locked = false;
    bool m_unlocking = false;
    bool m_checking = false;
};

}  // namespace vexo
