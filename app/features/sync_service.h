// The sync of user data with the maker's service. First form: the binding to the settings and the
// open profile's store, and the pass the quit handler waits for. Exchanges come later.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace vexo {

class SettingsStore;
class UserStore;

class SyncService : public QObject {
    Q_OBJECT
public:
    static SyncService *instance();
    void init(SettingsStore *settings, bool desktop);
    bool initialized() const { return m_settings != nullptr; }
    void attach(QString profileId, UserStore *store);
    void detach();
    std::optional<QString> attachedProfile() const { return m_profileId; }
    // One sync pass; returns at once while there is nothing to exchange with.
    QCoro::Task<> syncNow();
    // Tests replace the pass to make it hang or fail.
    std::function<QCoro::Task<>()> passOverride;

private:
    SettingsStore *m_settings = nullptr;
    bool m_desktop = false;
    std::optional<QString> m_profileId;
    UserStore *m_store = nullptr;
};

class RatingService : public QObject {
    Q_OBJECT
public:
    static RatingService *instance();
    void init() { m_initialized = true; }
    bool initialized() const { return m_initialized; }
    void attach(QString profileId, UserStore *store) {
        m_profileId = std::move(profileId);
        m_store = store;
    }
    void detach() {
        m_profileId.reset();
        m_store = nullptr;
    }
    std::optional<QString> attachedProfile() const { return m_profileId; }

private:
    bool m_initialized = false;
    std::optional<QString> m_profileId;
    UserStore *m_store = nullptr;
};

}  // namespace vexo
