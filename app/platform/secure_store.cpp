#include "platform/secure_store.h"

#include "platform/host_link.h"
#include "platform/keyring_state.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>

#include <memory>

using namespace Qt::StringLiterals;

namespace vexo {

namespace {

SecureStoreError errorOf(const abi::MethodResult &r) {
    if (r.isNotImplemented())
        return {u"not_implemented"_s, u"The secure store does not know this call"_s};
    return {r.errorCode, r.errorMessage};
}

// `stores`: whether a success shows that the keyring can store (a write, a removal, or a read
// that found nothing, which the host answers only once it found the default collection); a read
// that found its entry may have found it in another collection.
void noteResult(const abi::MethodResult &r, bool stores = true) {
    if (r.isValue()) {
        KeyringStatus::instance()->noteAnswer(false);
        if (stores)
            KeyringState::instance()->noteAnswer(KeyringState::Answer::open);
    } else if (r.errorCode == QLatin1String("locked")) {
        KeyringStatus::instance()->noteAnswer(true);
        KeyringState::instance()->noteAnswer(KeyringState::Answer::locked);
    } else if (r.errorCode == QLatin1String("unavailable")) {
        KeyringState::instance()->noteAnswer(KeyringState::Answer::unavailable);
    }
}

}  // namespace

QCoro::Task<abi::MethodResult> SecureStore::call(QString method, QVariantMap args) const {
    if (!m_pinned)
        co_return co_await callHost(QString::fromLatin1(kChannel), method, args);
    abi::Messenger *m = m_messenger.data();
    if (!m)
        co_return abi::MethodResult::error(abi::MethodResult::missingPluginCode(), u"No host"_s);
    auto promise = std::make_shared<QPromise<abi::MethodResult>>();
    QFuture<abi::MethodResult> future = promise->future();
    promise->start();
    abi::MethodChannel(m, QString::fromLatin1(kChannel), abi::Side::App)
        .invokeMethod(method, args, [promise](abi::MethodResult r) {
            promise->addResult(std::move(r));
            promise->finish();
        });
    co_return co_await future;
}

QCoro::Task<bool> SecureStore::unlock() const {
    const abi::MethodResult r = co_await call(u"unlock"_s, {});
    co_return r.isValue() && r.value.toBool();
}

KeyringStatus *KeyringStatus::instance() {
    static KeyringStatus *s = new KeyringStatus;
    return s;
}

void KeyringStatus::noteAnswer(bool locked) {
    if (locked == m_locked)
        return;
    m_locked = locked;
    Q_EMIT lockedChanged();
    // Opened outside the app (the desktop's own prompt, another program): what was read while
    // it was shut is read again, as after the app's own unlock.
    if (!locked)
        Q_EMIT unlocked();
}

QString KeyringStatus::text(bool turkish) const {
    return turkish ? QString::fromUtf8("Anahtarlık kilitli") : QStringLiteral("Keyring locked");
}

QString KeyringStatus::unlockText(bool turkish) const {
    return turkish ? QString::fromUtf8("Kilidi aç") : QStringLiteral("Unlock");
}

void KeyringStatus::unlock() { requestUnlock(); }

QCoro::Task<bool> KeyringStatus::requestUnlock(SecureStore store) {
    if (m_unlocking)
        co_return false;
    m_unlocking = true;
    Q_EMIT lockedChanged();
    QPointer<KeyringStatus> self(this);
    const bool open = co_await store.unlock();
    if (!self)
        co_return open;
    m_unlocking = false;
    // An answer that came in meanwhile may have seen it open and said so already.
    const bool reopened = open && m_locked;
    if (reopened)
        m_locked = false;
    Q_EMIT lockedChanged();
    if (reopened)
        Q_EMIT unlocked();
    co_return open;
}

QCoro::Task<> KeyringStatus::recheck(SecureStore store) {
    if (!m_locked || m_checking || m_unlocking)
        co_return;
    m_checking = true;
    QPointer<KeyringStatus> self(this);
    // A key that is never written: only whether the keyring answers matters.
    co_await store.read(u"keyring_check_v1"_s);
    if (self)
        m_checking = false;
}

QCoro::Task<SecureStoreRead> SecureStore::read(QString key) const {
    const abi::MethodResult r = co_await call(u"read"_s, {{u"key"_s, key}});
    noteResult(r, r.value.isNull());
    SecureStoreRead out;
    if (!r.isValue()) {
        out.error = errorOf(r);
    } else if (r.value.isNull()) {
        out.value = std::nullopt;
    } else if (r.value.typeId() == QMetaType::QString) {
        out.value = r.value.toString();
    } else {
        out.error = SecureStoreError{u"failed"_s, u"The secure store answered no text"_s};
    }
    co_return out;
}

QCoro::Task<SecureStoreWrite> SecureStore::write(QString key, QString value) const {
    const abi::MethodResult r = co_await call(u"write"_s, {{u"key"_s, key}, {u"value"_s, value}});
    noteResult(r);
    if (r.isValue())
        co_return std::nullopt;
    co_return errorOf(r);
}

QCoro::Task<SecureStoreWrite> SecureStore::remove(QString key) const {
    const abi::MethodResult r = co_await call(u"delete"_s, {{u"key"_s, key}});
    noteResult(r);
    if (r.isValue())
        co_return std::nullopt;
    co_return errorOf(r);
}

}  // namespace vexo
