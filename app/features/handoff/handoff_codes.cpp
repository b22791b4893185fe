#include "features/handoff/handoff_codes.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent>

#include <sodium.h>

#include <stdexcept>

namespace vexo {

namespace {

// Domain texts: each code hashes only what is meant for it, and neither can stand for the other.
constexpr char kKeyCodeDomain[] = "vexo/handoff/key-code/v1";
constexpr char kDeliveryCodeDomain[] = "vexo/handoff/delivery-code/v1";

void ensureSodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium could not start");
}

quint64 littleEndian64(const unsigned char *p) {
    quint64 v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

quint64 powerOfTen(int digits) {
    quint64 m = 1;
    for (int i = 0; i < digits; ++i)
        m *= 10;
    return m;
}

}  // namespace

QString handoffGroupedDigits(quint64 value, int digits) {
    const QString text = QStringLiteral("%1").arg(value % powerOfTen(digits), digits, 10, QLatin1Char('0'));
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        if (i > 0 && i % 3 == 0)
            out += QLatin1Char(' ');
        out += text[i];
    }
    return out;
}

QString handoffKeyCode(const QByteArray &receiverPublicKey) {
    if (receiverPublicKey.size() != crypto_box_PUBLICKEYBYTES)
        return {};
    ensureSodium();
    unsigned char salt[crypto_pwhash_SALTBYTES];
    crypto_generichash(salt, sizeof salt, reinterpret_cast<const unsigned char *>(kKeyCodeDomain), sizeof kKeyCodeDomain - 1,
                       nullptr, 0);
    const QByteArray input = QByteArray(kKeyCodeDomain) + receiverPublicKey;
    unsigned char out[16];
    // The interactive cost: about a tenth of a second on a desktop core, and it needs its 64 MiB
    // each time, so many cores or a graphics card buy a searcher little.
    if (crypto_pwhash(out, sizeof out, input.constData(), (unsigned long long)input.size(), salt,
                      crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("the key code could not be derived");
    // 64 bits reduced to 12 digits: the bias is below one in 10^7.
    return handoffGroupedDigits(littleEndian64(out), kHandoffKeyCodeDigits);
}

QCoro::Task<QString> handoffKeyCodeOffThread(QByteArray receiverPublicKey) {
    co_return co_await QtConcurrent::run([key = std::move(receiverPublicKey)] { return handoffKeyCode(key); });
}

QString handoffDeliveryCode(const QByteArray &receiverPublicKey, const QByteArray &senderPublicKey,
                            const QByteArray &sharedSecret) {
    ensureSodium();
    crypto_generichash_state state;
    unsigned char out[32];
    crypto_generichash_init(&state, nullptr, 0, sizeof out);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(kDeliveryCodeDomain), sizeof kDeliveryCodeDomain - 1);
    for (const QByteArray *part : {&receiverPublicKey, &senderPublicKey, &sharedSecret})
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(part->constData()), (unsigned long long)part->size());
    crypto_generichash_final(&state, out, sizeof out);
    const QString code = handoffGroupedDigits(littleEndian64(out), kHandoffDeliveryCodeDigits);
    sodium_memzero(out, sizeof out);
    return code;
}

}  // namespace vexo
