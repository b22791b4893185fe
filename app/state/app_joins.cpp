/*
 * Connects two services to an AppState through callbacks they call later. The adult lock gets its
 * settings from a small adapter and the rest from lambdas, which look the state up through a
 * QPointer and give an empty answer once it is gone. The keyring hook listens to signals and reads
 * again what a locked keyring had kept shut. Either join may be called again with another state,
 * as it replaces what the last call set up.
 */
#include "state/app_joins.h"

#include "core/log.h"
#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "features/adult_lock.h"
#include "features/media/media_source_service.h"
#include "platform/lifecycle.h"
#include "platform/secure_store.h"
#include "state/app_state.h"

#include <QPointer>

namespace vexo {

namespace {

// The three settings of the adult lock, over the app state's settings store.
class AppStateAdultSettings : public AdultLockSettings {
public:
    explicit AppStateAdultSettings(AppState *state) : m_state(state) {}
    // Until the settings store exists, or once the state is gone, the getters answer false and the
    // setters drop the value, so settings() is not reached while it would throw.
    bool loaded() const override { return m_state && m_state->hasSettings(); }
    bool showAdult() const override { return loaded() && m_state->settings().showAdult(); }
    void setShowAdult(bool on) override {
        if (loaded())
            m_state->settings().setShowAdult(on);
    }
    bool pinAtLaunch() const override { return loaded() && m_state->settings().adultPinAtLaunch(); }
    void setPinAtLaunch(bool on) override {
        if (loaded())
            m_state->settings().setAdultPinAtLaunch(on);
    }
    bool pinSet() const override { return loaded() && m_state->settings().adultPinSet(); }
    void setPinSet(bool on) override {
        if (loaded())
            m_state->settings().setAdultPinSet(on);
    }

private:
    QPointer<AppState> m_state;
};

}  // namespace

void joinAdultLock(AppState *state) {
    AdultLock *lock = AdultLock::instance();
    static AppStateAdultSettings *settings = nullptr;
    delete settings;
    settings = new AppStateAdultSettings(state);
    lock->setSettings(settings);
    QPointer<AppState> weak(state);
    lock->catalogSource = [weak]() -> CatalogPtr { return weak ? weak->catalog() : Catalog::empty(); };
    lock->activeProfileId = [weak]() -> std::optional<QString> {
        if (!weak || !weak->active())
            return std::nullopt;
        return weak->active()->id();
    };
    lock->supportFolder = [weak]() -> std::optional<QString> {
        if (!weak || weak->root().isEmpty())
            return std::nullopt;
        return weak->root();
    };
    lock->savedProfiles = [weak]() -> QList<Profile> { return weak ? weak->profiles().profiles() : QList<Profile>{}; };
    lock->activeProfile = [weak]() -> std::optional<Profile> { return weak ? weak->active() : std::nullopt; };
    lock->onShowAdultChanged = [weak] {
        if (!weak)
            return;
        // The state is passed as a parameter because a coroutine copies its parameters into its
        // frame, while the captures of this temporary lambda would be gone after the first wait.
        [](QPointer<AppState> s) -> QCoro::Task<> {
            try {
                if (s)
                    co_await s->rebuildFromCache();
            } catch (...) {
                logLine(QString::fromLatin1("adult"), QString::fromLatin1("rebuild after the adult setting failed"));
            }
        }(weak);
    };
}

void joinKeyringUnlock(AppState *state) {
    static QMetaObject::Connection link;
    static QMetaObject::Connection back;
    // Disconnecting an empty handle does nothing; after an earlier join it ends the old link, so
    // one signal does not start two reads.
    QObject::disconnect(link);
    QObject::disconnect(back);
    // Back at the window after the keyring was said locked: it may have been opened elsewhere.
    back = QObject::connect(AppLifecycle::instance(), &AppLifecycle::resumed, state,
                            [] { KeyringStatus::instance()->recheck(); });
    QPointer<AppState> weak(state);
    link = QObject::connect(KeyringStatus::instance(), &KeyringStatus::unlocked, state, [weak] {
        [](QPointer<AppState> s) -> QCoro::Task<> {
            try {
                // The reads run one after another inside one try, so a throw while reading the
                // profiles also skips the PIN record and the servers.
                if (s)
                    co_await s->reloadProfiles();
                co_await AdultLock::instance()->reloadAfterUnlock();
                // The saved servers too, where they were found shut (never before they were asked).
                MediaSourceStore *servers = MediaSourceService::instance()->store();
                if (servers->loadState() == MediaSourceStore::LoadState::failed)
                    co_await servers->load();
            } catch (...) {
                logLine(QString::fromLatin1("start"), QString::fromLatin1("reading the keyring again failed"));
            }
        }(weak);
    });
}

}  // namespace vexo
