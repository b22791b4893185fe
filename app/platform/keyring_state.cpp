#include "platform/keyring_state.h"

#include "platform/host_link.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace vexo {

KeyringState::KeyringState() {
    // The locked half is KeyringStatus's: the banner follows it.
    connect(KeyringStatus::instance(), &KeyringStatus::lockedChanged, this, &KeyringState::changed);
}

KeyringState *KeyringState::instance() {
    static KeyringState *s = new KeyringState;
    return s;
}

void KeyringState::noteAnswer(Answer answer) {
    const bool unavailable = answer == Answer::unavailable;
    if (unavailable == m_unavailable)
        return;
    m_unavailable = unavailable;
    Q_EMIT changed();
    // A keyring made (or a service started) while the app runs: what could not be read is read
    // now, as after an unlock.
    if (answer == Answer::open)
        Q_EMIT KeyringStatus::instance()->unlocked();
}

void KeyringState::listen() {
    QPointer<KeyringState> self(this);
    serveChannel(QString::fromLatin1(SecureStore::kChannel), [self](const abi::MethodCall &call, abi::Reply reply) {
        if (call.method != QLatin1String("keyringChanged")) {
            if (reply)
                reply(abi::MethodResult::notImplemented());
            return;
        }
        if (self)
            self->check();
        if (reply)
            reply(abi::MethodResult::success());
    });
}

QCoro::Task<> KeyringState::check(SecureStore store) {
    if (m_checking) {
        // A change told while a check is on its way may come after the keyring answered it.
        m_checkAgain = true;
        co_return;
    }
    m_checking = true;
    QPointer<KeyringState> self(this);
    do {
        m_checkAgain = false;
        // A key that is never written: only how the keyring answers matters.
        co_await store.read(u"keyring_check_v1"_s);
    } while (self && m_checkAgain);
    if (self)
        m_checking = false;
}

QString KeyringState::text(bool turkish) const {
    if (unavailable())
        return turkish ? QString::fromUtf8("Hesapları saklayacak bir anahtarlık yok: eklenen hesaplar kaydedilemez. "
                                           "Sistemde varsayılan bir anahtarlık oluşturun; hemen okunur.")
                       : QStringLiteral("No keyring can keep your accounts: accounts you add cannot be saved. "
                                        "Create a default keyring on your system; it is read at once.");
    return KeyringStatus::instance()->text(turkish);
}

QString KeyringState::unlockText(bool turkish) const {
    if (unavailable())
        return turkish ? QStringLiteral("Yeniden dene") : QStringLiteral("Try again");
    return KeyringStatus::instance()->unlockText(turkish);
}

void KeyringState::unlock() {
    if (unavailable())
        check();
    else
        KeyringStatus::instance()->unlock();
}

}  // namespace vexo
