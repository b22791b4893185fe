// The saved home media servers: one JSON list in the secure store under "servers_v1", their
// passwords beside it under "server_secret_<id>" and "server_secret_<id>_out".
//
// The saved list is never lost to a failed read: after a load that could not read the list
// (locked keyring, no store, bad JSON) every write is refused and the next write tries the load
// again first; an element that does not read is left out of `servers` but kept, unchanged, in
// every list written back.
#pragma once

#include "features/media/media_connection.h"
#include "platform/secure_store.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>

#include <exception>
#include <optional>

namespace vexo {

// A failed store operation. code: "outside" (an outside address that is not https; value()
// holds it), "unreadable" (the saved list could not be read, so nothing is written over it),
// or the secure store's own code of a failed write ("locked", "denied", ...).
class MediaStoreException : public std::exception {
public:
    MediaStoreException(QString code, QString message, QString value = {});
    const QString &code() const { return m_code; }
    const QString &message() const { return m_message; }
    const QString &value() const { return m_value; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_code;
    QString m_message;
    QString m_value;
    QByteArray m_what;
};

class MediaSourceStore : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kKey = "servers_v1";
    static constexpr const char *kSecretPrefix = "server_secret_";

    // notLoaded: no load has finished; failed: the last load could not read the saved list.
    enum class LoadState { notLoaded, loaded, failed };

    explicit MediaSourceStore(SecureStore secure = SecureStore(), QObject *parent = nullptr);

    const QList<MediaConnection> &servers() const { return m_servers; }
    // Set once the first load has finished, whatever its outcome.
    bool loaded() const { return m_loaded; }
    LoadState loadState() const { return m_state; }
    // Saved elements that could not be read and are kept as they are.
    int unreadableCount() const { return int(m_unreadable.size()); }

    // Reads the list; never fails. A failure keeps the list in memory as it was.
    QCoro::Task<> load();
    std::optional<MediaConnection> byId(const QString &id) const;

    // Stores the passwords that are given (an empty one deletes its key), then adds the server
    // or replaces the one with its id; answers the server as stored. Throws MediaStoreException;
    // after a failed list write the list in memory is as it was.
    QCoro::Task<MediaConnection> upsert(MediaConnection conn, std::optional<QString> password = std::nullopt,
                                        std::optional<QString> outsidePassword = std::nullopt);
    // Drops the server, writes the list, then deletes its passwords. Throws MediaStoreException.
    QCoro::Task<> remove(QString id);

    // The inside password (the outside one for an outside view); none when not stored or unreadable.
    QCoro::Task<std::optional<QString>> password(MediaConnection conn) const;
    QCoro::Task<std::optional<QString>> outsidePassword(MediaConnection conn) const;

    void setServersForTest(QList<MediaConnection> servers);

Q_SIGNALS:
    // After every load and every written list.
    void changed();

private:
    QCoro::Task<> ensureLoaded();
    QCoro::Task<> persist(QList<MediaConnection> servers, QList<Json> unreadable);
    QCoro::Task<std::optional<QString>> readSecret(QString key) const;

    SecureStore m_secure;
    QList<MediaConnection> m_servers;
    QList<Json> m_unreadable;
    LoadState m_state = LoadState::notLoaded;
    bool m_loaded = false;
};

}  // namespace vexo
