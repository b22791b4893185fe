// The saved IPTV accounts: one JSON list in the secure store under "profiles_v1".
#pragma once

#include "data/stores/profile.h"
#include "platform/secure_store.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>

#include <optional>

namespace vexo {

class ProfileStore : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kKey = "profiles_v1";

    // notLoaded: load() has not finished yet; failed: the saved list could not be read.
    enum class LoadState { notLoaded, loaded, failed };

    explicit ProfileStore(SecureStore secure = SecureStore(), QObject *parent = nullptr);

    // Reads the list. Never fails: a missing entry leaves the list as it is; an entry that
    // cannot be read (store error, bad JSON, one unreadable profile) leaves the list empty and
    // the store in `failed`, where every write is refused so the saved list is never lost.
    QCoro::Task<> load();

    LoadState loadState() const { return m_state; }
    // Why the last load failed (none unless loadState() is failed).
    const std::optional<SecureStoreError> &loadError() const { return m_loadError; }

    const QList<Profile> &profiles() const { return m_profiles; }
    std::optional<Profile> byId(const QString &id) const;

    // Each writes the whole list and then notifies; the error (none on success) reaches the
    // caller. Refused without any change while the list is not loaded ("not_loaded"), after a
    // failed load ("unreadable"), or for an id that is not valid ("invalid_id").
    QCoro::Task<SecureStoreWrite> upsert(Profile profile);
    QCoro::Task<SecureStoreWrite> upsertAll(QList<Profile> profiles);
    // A failed write of `remove` leaves the list as it was.
    QCoro::Task<SecureStoreWrite> remove(QString id);

Q_SIGNALS:
    // The list was written.
    void changed();

private:
    std::optional<SecureStoreError> refusal() const;
    void put(const Profile &profile);
    QCoro::Task<SecureStoreWrite> write();

    SecureStore m_secure;
    QList<Profile> m_profiles;
    LoadState m_state = LoadState::notLoaded;
    std::optional<SecureStoreError> m_loadError;
};

}  // namespace vexo
