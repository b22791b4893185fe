// What the keyring banner shows: the keyring is locked (the accounts and the PIN cannot be read)
// or no keyring can store at all (no Secret Service, or one without a default collection), with
// the user's way out. Every answer of the secure store updates it, and so does the host's word
// that the keyring changed under the app (the service's own signals: a collection unlocked,
// locked or made elsewhere): the keyring is then asked again, and what was read while it was
// shut is read again through `KeyringStatus::unlocked`.
#pragma once

#include "platform/secure_store.h"

#include <QCoro/QCoroTask>
#include <QObject>

namespace vexo {

class KeyringState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool locked READ locked NOTIFY changed)
    Q_PROPERTY(bool unavailable READ unavailable NOTIFY changed)
    Q_PROPERTY(bool shut READ shut NOTIFY changed)
    Q_PROPERTY(bool unlocking READ unlocking NOTIFY changed)
public:
    enum class Answer { open, locked, unavailable };

    static KeyringState *instance();

    bool locked() const { return KeyringStatus::instance()->locked(); }
    // No keyring can keep the accounts: what the user adds could not be saved.
    bool unavailable() const { return m_unavailable && !locked(); }
    bool shut() const { return locked() || unavailable(); }
    bool unlocking() const { return KeyringStatus::instance()->unlocking(); }
    void noteAnswer(Answer answer);

    // Serves the host's "keyringChanged" on the current host link.
    void listen();
    // Asks the keyring, whatever it was said to be; the answer updates both states.
    QCoro::Task<> check(SecureStore store = SecureStore());

    Q_INVOKABLE QString text(bool turkish) const;
    Q_INVOKABLE QString unlockText(bool turkish) const;
    // The banner's button: unlock a locked keyring, or look again for one to store in.
    Q_INVOKABLE void unlock();

Q_SIGNALS:
    void changed();

private:
    KeyringState();

    bool m_unavailable = false;
    bool m_checking = false;
    bool m_checkAgain = false;
};

}  // namespace vexo
