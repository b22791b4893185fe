/*
 * Turns bytes into SHA-256 digests: Hasher cuts its input into 64-byte blocks and hands each to a
 * compress function that updates the eight-word state, and `hash` and `hmac` are built on it. Both
 * compress functions leave the same state for the same block, so fastest() may pick either one by
 * CPU. finish() pads and compresses on the running state itself, so it is called once, after the
 * last add().
 */
#include "core/sha256.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace vexo::sha256 {

const State kInitial = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

namespace {

// The 16-byte alignment is needed by _mm_load_si128 in compressShaNi, which faults on an unaligned
// address.
alignas(16) constexpr std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01,
    0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc,
    0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147,
    0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08,
    0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
    0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// `n` must be 1 to 31: with 0 the left shift would be by 32, which is undefined.
inline std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

}  // namespace

// One SHA-256 block (FIPS 180-4, 6.2.2) on `state`.
void compressPortable(State &state, const unsigned char *block) {
    std::uint32_t w[64];
    // Words are read high byte first whatever the CPU's own order: bytes 61 62 63 80 become
    // 0x61626380.
    for (int i = 0; i < 16; ++i)
        w[i] = std::uint32_t(block[4 * i]) << 24 | std::uint32_t(block[4 * i + 1]) << 16 | std::uint32_t(block[4 * i + 2]) << 8 |
               std::uint32_t(block[4 * i + 3]);
    // Each further word mixes four earlier ones, so the order matters: w[16] comes from w[0],
    // w[1], w[9] and w[14].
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
    // Adding the state from before the rounds keeps the block step from being run backwards.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

namespace {

#if defined(__x86_64__) || defined(__i386__)
// The same block with the CPU's SHA extensions: four rounds per step, the message schedule
// with sha256msg1/msg2.
__attribute__((target("sha,sse4.1,ssse3"))) void compressShaNi(State &state, const unsigned char *block) {
    // Reverses the bytes inside each 32-bit lane, as result byte 0 is taken from source byte 3, so
    // lanes hold the big-endian words of the block.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    // The round instruction wants the words as ABEF and CDGH, not as a..d and e..h, so they are
    // regrouped here and put back after the rounds.
    __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&state[0]));
    __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&state[4]));
    tmp = _mm_shuffle_epi32(tmp, 0xB1);                 // CDAB
    state1 = _mm_shuffle_epi32(state1, 0x1B);           // EFGH
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);   // ABEF
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);        // CDGH
    const __m128i abefSaved = state0;
    const __m128i cdghSaved = state1;

    // A ring of the last 16 schedule words, four per entry. Step i overwrites the oldest entry: at
    // i = 4, w[0] gives way to words 16..19, made from words 0..15.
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
        // Each instruction does two rounds with the low two lanes of `k`; the shuffle by 0x0E
        // brings down the upper two. The result is the new ABEF, while the old ABEF serves as the
        // new CDGH, so the two variables swap roles and are back in place after four rounds.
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

// All three features must be there, since compressShaNi is built with them and would hit an
// illegal instruction otherwise. A CPU without leaf 7 cannot report the SHA extensions, so it
// counts as having none.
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

}  // namespace

Compress fastest() {
#if defined(__x86_64__) || defined(__i386__)
    // The CPU is asked once, on the first call; later calls reuse the answer.
    static const bool fast = hasShaNi();
    if (fast)
        return compressShaNi;
#endif
    return compressPortable;
}

void putDigest(const State &s, unsigned char *out) {
    for (int i = 0; i < 8; ++i) {
        out[4 * i] = (unsigned char)(s[i] >> 24);
        out[4 * i + 1] = (unsigned char)(s[i] >> 16);
        out[4 * i + 2] = (unsigned char)(s[i] >> 8);
        out[4 * i + 3] = (unsigned char)(s[i]);
    }
}

// Between calls the tail holds fewer than 64 bytes and m_done counts only compressed ones. With 10
// bytes in the tail, adding 200 takes 54 to fill the block, compresses two more straight from the
// input and keeps 18.
void Hasher::add(QByteArrayView bytes) {
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    size_t size = size_t(bytes.size());
    if (m_tailSize > 0) {
        const size_t take = std::min(size, 64 - m_tailSize);
        std::memcpy(m_tail + m_tailSize, data, take);
        m_tailSize += take;
        data += take;
        size -= take;
        // The input is used up here. Going on would reach the last lines with size 0 and reset
        // m_tailSize, losing the bytes gathered so far.
        if (m_tailSize < 64)
            return;
        m_compress(m_state, m_tail);
        m_done += 64;
        m_tailSize = 0;
    }
    while (size >= 64) {
        m_compress(m_state, data);
        data += 64;
        size -= 64;
        m_done += 64;
    }
    std::memcpy(m_tail, data, size);
    m_tailSize = size;
}

std::array<unsigned char, 32> Hasher::finish() {
    unsigned char last[128] = {};
    std::memcpy(last, m_tail, m_tailSize);
    last[m_tailSize] = 0x80;
    // The padding needs 9 bytes, the 0x80 mark and an 8-byte length: a tail of 55 still fits one
    // block, a tail of 56 needs two.
    const size_t blocks = m_tailSize + 9 > 64 ? 2 : 1;
    // The length covers the whole message in bits, including the `done` bytes a resumed Hasher was
    // given, and is stored high byte last-to-first from the end: 3 bytes in all put 24 in the
    // final byte.
    const quint64 bits = (m_done + m_tailSize) * 8;
    for (int i = 0; i < 8; ++i)
        last[blocks * 64 - 1 - i] = (unsigned char)(bits >> (8 * i));
    for (size_t i = 0; i < blocks; ++i)
        m_compress(m_state, last + 64 * i);
    std::array<unsigned char, 32> out;
    putDigest(m_state, out.data());
    return out;
}

QByteArray hash(QByteArrayView bytes) {
    Hasher h;
    h.add(bytes);
    const auto d = h.finish();
    return QByteArray(reinterpret_cast<const char *>(d.data()), 32);
}

QByteArray hmac(QByteArrayView key, std::initializer_list<QByteArrayView> parts) {
    unsigned char k[64] = {};
    // The key must fill exactly one block: a longer one is replaced by its 32-byte digest, a
    // shorter one keeps the zeros behind it.
    if (key.size() > 64) {
        const QByteArray d = hash(key);
        std::memcpy(k, d.constData(), 32);
    } else {
        std::memcpy(k, key.data(), size_t(key.size()));
    }
    unsigned char pad[64];
    for (int i = 0; i < 64; ++i)
        pad[i] = k[i] ^ 0x36;
    Hasher inner;
    inner.add(QByteArrayView(reinterpret_cast<const char *>(pad), 64));
    // Nothing separates the parts, so "ab" and "c" give the same result as "abc".
    for (QByteArrayView p : parts)
        inner.add(p);
    const auto innerDigest = inner.finish();
    // Built from `k` again, as `pad` still holds the inner mask.
    for (int i = 0; i < 64; ++i)
        pad[i] = k[i] ^ 0x5c;
    Hasher outer;
    outer.add(QByteArrayView(reinterpret_cast<const char *>(pad), 64));
    outer.add(QByteArrayView(reinterpret_cast<const char *>(innerDigest.data()), 32));
    const auto d = outer.finish();
    return QByteArray(reinterpret_cast<const char *>(d.data()), 32);
}

}  // namespace vexo::sha256
