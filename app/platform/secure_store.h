// The App's client of the host's secure key-value store (channel "vexotv/secure_storage").
// Keys of this app end in "_v1". A store that cannot be reached, is locked or has no plug-in
// gives an error, never an empty value.
#pragma once

#include <vexo/abi/method_channel.h>

#include <QCoro/QCoroTask>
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

private:
    QCoro::Task<abi::MethodResult> call(QString method, QVariantMap args) const;

    bool m_pinned = false;
    QPointer<abi::Messenger> m_messenger;
};

}  // namespace vexo
