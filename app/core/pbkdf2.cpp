#include "core/pbkdf2.h"

#include <sodium.h>

#include <array>
#include <cstring>

namespace vexo {

QString pbkdf2Hex(const QString &password, const QString &salt, int rounds) {
    const QByteArray key = password.toUtf8();
    QByteArray saltBlock = salt.toUtf8();
    saltBlock.append(char(0)).append(char(0)).append(char(0)).append(char(1));  // block index 1

    // The keyed state is set up once; each round copies it instead of hashing the key again.
    crypto_auth_hmacsha256_state keyed;
    crypto_auth_hmacsha256_init(&keyed, reinterpret_cast<const unsigned char *>(key.constData()),
                                size_t(key.size()));

    std::array<unsigned char, crypto_auth_hmacsha256_BYTES> u{};
    std::array<unsigned char, crypto_auth_hmacsha256_BYTES> t{};
    crypto_auth_hmacsha256_state st = keyed;
    crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char *>(saltBlock.constData()),
                                  size_t(saltBlock.size()));
    crypto_auth_hmacsha256_final(&st, u.data());
    t = u;
    for (int i = 1; i < rounds; ++i) {
        st = keyed;
        crypto_auth_hmacsha256_update(&st, u.data(), u.size());
        crypto_auth_hmacsha256_final(&st, u.data());
        for (size_t j = 0; j < t.size(); ++j)
            t[j] ^= u[j];
    }
    sodium_memzero(&keyed, sizeof keyed);
    sodium_memzero(&st, sizeof st);
    sodium_memzero(u.data(), u.size());
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(t.data()), int(t.size())).toHex());
}

}  // namespace vexo
