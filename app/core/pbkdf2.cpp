#include "core/pbkdf2.h"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace vexo {

namespace {

using State = std::array<std::uint32_t, 8>;

constexpr State kInitial = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

alignas(16) constexpr std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01,
    0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc,
    0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147,
    0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08,
    0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
    0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

inline std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// One SHA-256 block (FIPS 180-4, 6.2.2) on `state`.
void compressPortable(State &state, const unsigned char *block) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = std::uint32_t(block[4 * i]) << 24 | std::uint32_t(block[4 * i + 1]) << 16 | std::uint32_t(block[4 * i + 2]) << 8 |
               std::uint32_t(block[4 * i + 3]);
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRoundConstants[i] + w[i];
        const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

#if defined(__x86_64__) || defined(__i386__)
// The same block with the CPU's SHA extensions: four rounds per step, the message schedule
// with sha256msg1/msg2.
__attribute__((target("sha,sse4.1,ssse3"))) void compressShaNi(State &state, const unsigned char *block) {
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&state[0]));
    __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&state[4]));
    tmp = _mm_shuffle_epi32(tmp, 0xB1);                 // CDAB
    state1 = _mm_shuffle_epi32(state1, 0x1B);           // EFGH
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);   // ABEF
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);        // CDGH
    const __m128i abefSaved = state0;
    const __m128i cdghSaved = state1;

    __m128i w[4];
    for (int i = 0; i < 16; ++i) {
        __m128i m;
        if (i < 4) {
            m = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 16 * i)), byteSwap);
        } else {
            // w[t..t+3] from w[t-16..t-1]: msg1 adds sigma0, the middle term w[t-7..t-4], msg2 sigma1.
            m = _mm_sha256msg1_epu32(w[i % 4], w[(i + 1) % 4]);
            m = _mm_add_epi32(m, _mm_alignr_epi8(w[(i + 3) % 4], w[(i + 2) % 4], 4));
            m = _mm_sha256msg2_epu32(m, w[(i + 3) % 4]);
        }
        w[i % 4] = m;
        __m128i k = _mm_add_epi32(m, _mm_load_si128(reinterpret_cast<const __m128i *>(&kRoundConstants[4 * i])));
        state1 = _mm_sha256rnds2_epu32(state1, state0, k);
        k = _mm_shuffle_epi32(k, 0x0E);
        state0 = _mm_sha256rnds2_epu32(state0, state1, k);
    }
    state0 = _mm_add_epi32(state0, abefSaved);
    state1 = _mm_add_epi32(state1, cdghSaved);
    tmp = _mm_shuffle_epi32(state0, 0x1B);              // FEBA
    state1 = _mm_shuffle_epi32(state1, 0xB1);           // DCHG
    state0 = _mm_blend_epi16(tmp, state1, 0xF0);        // DCBA
    state1 = _mm_alignr_epi8(state1, tmp, 8);           // ABEF
    _mm_storeu_si128(reinterpret_cast<__m128i *>(&state[0]), state0);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(&state[4]), state1);
}

bool hasShaNi() {
    unsigned int a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return false;
    const bool sha = b & (1u << 29);
    __get_cpuid(1, &a, &b, &c, &d);
    const bool sse41 = c & (1u << 19), ssse3 = c & (1u << 9);
    return sha && sse41 && ssse3;
}
#endif

using Compress = void (*)(State &, const unsigned char *);

Compress pickCompress() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool fast = hasShaNi();
    if (fast)
        return compressShaNi;
#endif
    return compressPortable;
}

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

void putDigest(const State &s, unsigned char *out) {
    for (int i = 0; i < 8; ++i) {
        out[4 * i] = (unsigned char)(s[i] >> 24);
        out[4 * i + 1] = (unsigned char)(s[i] >> 16);
        out[4 * i + 2] = (unsigned char)(s[i] >> 8);
        out[4 * i + 3] = (unsigned char)(s[i]);
    }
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
    return pbkdf2Fast(password.toUtf8(), salt.toUtf8(), rounds, pickCompress());
}

QString pbkdf2HexPortable(const QString &password, const QString &salt, int rounds) {
    return pbkdf2Fast(password.toUtf8(), salt.toUtf8(), rounds, compressPortable);
}

}  // namespace vexo
