#include "core/pbkdf2.h"

#include "core/sha256.h"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace vexo {

namespace {

using sha256::Compress;
using sha256::kInitial;
using sha256::putDigest;
using sha256::State;

// SHA-256 of a whole message from `state` (which has `done` bytes behind it already).
State hashFrom(State state, quint64 done, const unsigned char *data, size_t size, Compress compress) {
    while (size >= 64) {
        compress(state, data);
        data += 64;
        size -= 64;
        done += 64;
    }
    unsigned char tail[128] = {};
    std::memcpy(tail, data, size);
    tail[size] = 0x80;
    const size_t blocks = size + 9 > 64 ? 2 : 1;
    const quint64 bits = (done + size) * 8;
    for (int i = 0; i < 8; ++i)
        tail[blocks * 64 - 1 - i] = (unsigned char)(bits >> (8 * i));
    for (size_t i = 0; i < blocks; ++i)
        compress(state, tail + 64 * i);
    return state;
}

// A block that holds a 32-byte digest behind one block of key pad: the digest, 0x80, zeros
// and the length of 96 bytes in bits.
void digestBlock(unsigned char *block) {
    std::memset(block + 32, 0, 32);
    block[32] = 0x80;
    block[62] = 0x03;  // 768 bits
    block[63] = 0x00;
}

QString pbkdf2Fast(const QByteArray &password, const QByteArray &salt, int rounds, Compress compress) {
    unsigned char key[64] = {};
    if (password.size() > 64)
        putDigest(hashFrom(kInitial, 0, reinterpret_cast<const unsigned char *>(password.constData()), size_t(password.size()), compress),
                  key);
    else
        std::memcpy(key, password.constData(), size_t(password.size()));
    unsigned char pad[64];
    for (int i = 0; i < 64; ++i)
        pad[i] = key[i] ^ 0x36;
    State inner = kInitial;
    compress(inner, pad);
    for (int i = 0; i < 64; ++i)
        pad[i] = key[i] ^ 0x5c;
    State outer = kInitial;
    compress(outer, pad);

    // U1 = HMAC(salt || 00 00 00 01)
    QByteArray first = salt;
    first.append(char(0)).append(char(0)).append(char(0)).append(char(1));
    unsigned char block[64];
    digestBlock(block);
    putDigest(hashFrom(inner, 64, reinterpret_cast<const unsigned char *>(first.constData()), size_t(first.size()), compress), block);
    State s = outer;
    compress(s, block);
    State t = s;
    // Each further U = HMAC(previous U): one block under the inner pad, one under the outer.
    for (int i = 1; i < rounds; ++i) {
        putDigest(s, block);
        s = inner;
        compress(s, block);
        putDigest(s, block);
        s = outer;
        compress(s, block);
        for (int j = 0; j < 8; ++j)
            t[j] ^= s[j];
    }
    unsigned char out[32];
    putDigest(t, out);
    sodium_memzero(key, sizeof key);
    sodium_memzero(pad, sizeof pad);
    sodium_memzero(block, sizeof block);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), 32).toHex());
}

}  // namespace

QString pbkdf2Hex(const QString &password, const QString &salt, int rounds) {
    // Equal to pbkdf2HexReference: the HMAC key pads are hashed once, and each round is the two
    // blocks its two hashes take, on the CPU's SHA extensions where it has them.
    return pbkdf2Fast(password.toUtf8(), salt.toUtf8(), rounds, sha256::fastest());
}

QString pbkdf2HexPortable(const QString &password, const QString &salt, int rounds) {
    return pbkdf2Fast(password.toUtf8(), salt.toUtf8(), rounds, sha256::compressPortable);
}

}  // namespace vexo
