// SHA-256 and HMAC-SHA256 on the CPU's SHA extensions where it has them (several times the
// speed of the portable code): the SMB signatures of every megabyte read and the PIN
// derivation's rounds run on it.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>
#include <initializer_list>

namespace vexo::sha256 {

using State = std::array<std::uint32_t, 8>;
using Compress = void (*)(State &, const unsigned char *block);

extern const State kInitial;
// One 64-byte block on `state`: the fastest form this CPU runs, and the portable one.
Compress fastest();
void compressPortable(State &state, const unsigned char *block);
// The 32 digest bytes of a state.
void putDigest(const State &state, unsigned char *out);

// A running hash.
class Hasher {
public:
    explicit Hasher(Compress compress = fastest()) : m_compress(compress) {}
    // Goes on from a state that has `done` bytes (a whole number of blocks) behind it.
    Hasher(const State &state, quint64 done, Compress compress = fastest()) : m_state(state), m_done(done), m_compress(compress) {}
    void add(QByteArrayView bytes);
    std::array<unsigned char, 32> finish();

private:
    State m_state = kInitial;
    quint64 m_done = 0;
    unsigned char m_tail[64] = {};
    size_t m_tailSize = 0;
    Compress m_compress;
};

QByteArray hash(QByteArrayView bytes);
// HMAC-SHA256 (RFC 2104) of the parts, one after another, under `key`.
QByteArray hmac(QByteArrayView key, std::initializer_list<QByteArrayView> parts);

}  // namespace vexo::sha256
