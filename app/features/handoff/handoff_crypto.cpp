/*
 * Turns payload bytes into a blob for one receiver's X25519 key and back. Sealing goes from
 * payload to box, from box to JSON envelope, and from envelope to base64url text; opening walks
 * the same steps backwards and names the step that failed. Both directions share the base64url
 * routines, which are templates so that they work on UTF-16 text and on raw envelope bytes without
 * a conversion between. Both can also derive the delivery code from the same two public keys and
 * shared secret, so the two screens agree.
 */
#include "features/handoff/handoff_crypto.h"

#include "features/handoff/handoff_codes.h"

#include <QStringDecoder>

#include <simdjson.h>
#include <sodium.h>

#include <type_traits>

namespace vexo {

namespace {

// Can be called from each entry point at no cost: the static runs sodium_init once, even with
// several threads arriving together. A result of 1 means the library was already started
// elsewhere, so only a negative one counts as failure.
void ensureSodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium could not start");
}

[[noreturn]] void fail(const char *message) { throw HandoffCryptoException(QString::fromLatin1(message)); }

QByteArray bytesOf(const unsigned char *p, int n) { return QByteArray(reinterpret_cast<const char *>(p), n); }

}  // namespace

// text() reads m_message, so m_message has to stay declared before m_what; in the other order
// m_what would be built from a string that does not exist yet.
HandoffCryptoException::HandoffCryptoException(QString message)
    : m_message(std::move(message)), m_what(text().toUtf8()) {}

QString HandoffCryptoException::text() const {
    return QStringLiteral("HandoffCryptoException(") + m_message + QLatin1Char(')');
}

// Keeps the `name` pointer without copying the text, so pass a literal or something else that
// outlives the exception. For a 31-byte key the message reads "Invalid argument (devicePub): not
// 32 bytes: 31".
HandoffArgumentError::HandoffArgumentError(const char *name, const char *message, qint64 value)
    : std::invalid_argument(std::string("Invalid argument (") + name + "): " + message + ": " + std::to_string(value)),
      m_name(name), m_value(value) {}

namespace {

constexpr char kB64uAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The exact length without padding: a rest of one byte takes two characters, a rest of two takes
// three. A 32-byte key gives 10 * 4 + 3 = 43, a 24-byte nonce 32. Callers size their buffers with
// this and encodeB64u does no bounds check, so the two must agree.
constexpr qsizetype b64uLength(qsizetype bytes) { return bytes / 3 * 4 + (bytes % 3 ? bytes % 3 + 1 : 0); }

// Base64url without "=" into `out` (b64uLength(size) characters), the same text as
// QByteArray::toBase64(Base64UrlEncoding | OmitTrailingEquals): sealing writes the box's text
// straight into the envelope and the envelope's straight into the blob.
template <typename Char>
void encodeB64u(const char *in, qsizetype size, Char *out) {
    const auto *p = reinterpret_cast<const unsigned char *>(in);
    qsizetype i = 0;
    for (; i + 3 <= size; i += 3) {
        const quint32 n = (quint32(p[i]) << 16) | (quint32(p[i + 1]) << 8) | p[i + 2];
        *out++ = Char(kB64uAlphabet[n >> 18]);
        *out++ = Char(kB64uAlphabet[(n >> 12) & 63]);
        *out++ = Char(kB64uAlphabet[(n >> 6) & 63]);
        *out++ = Char(kB64uAlphabet[n & 63]);
    }
    // The rest is shifted up as if zero bytes followed, and the characters that would hold only
    // those zeros are left out. The single byte 0x41 becomes n = 0x410000, whose top two groups
    // are 16 and 16: "QQ".
    if (size - i == 1) {
        const quint32 n = quint32(p[i]) << 16;
        *out++ = Char(kB64uAlphabet[n >> 18]);
        *out++ = Char(kB64uAlphabet[(n >> 12) & 63]);
    } else if (size - i == 2) {
        const quint32 n = (quint32(p[i]) << 16) | (quint32(p[i + 1]) << 8);
        *out++ = Char(kB64uAlphabet[n >> 18]);
        *out++ = Char(kB64uAlphabet[(n >> 12) & 63]);
        *out++ = Char(kB64uAlphabet[(n >> 6) & 63]);
    }
}

}  // namespace

QString b64uEncode(const QByteArray &bytes) {
    QString out(b64uLength(bytes.size()), Qt::Uninitialized);
    encodeB64u(bytes.constData(), bytes.size(), reinterpret_cast<char16_t *>(out.data()));
    return out;
}

namespace {

// The value of each base64url character, -1 for any other byte.
struct B64uTable {
    signed char value[256];
    // The table is filled with -1 first because 0 is a real value, that of "A". The alphabet has
    // to stay in the same order as kB64uAlphabet, or decoding would not undo encoding.
    constexpr B64uTable() : value() {
        for (int i = 0; i < 256; ++i)
            value[i] = -1;
        const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
        for (int i = 0; i < 64; ++i)
            value[int(alphabet[i])] = static_cast<signed char>(i);
    }
};
constexpr B64uTable kB64u;

// Equal to: the text matches ^[A-Za-z0-9_-]*={0,2}$, the "=" are removed, a rest of one
// character after the last group of four is refused, and the rest is decoded as base64url with
// "=" padding (unused low bits of the last character ignored, as QByteArray::fromBase64 does).
// One pass over the characters: blobs run to 262 144 of them.
template <typename Char>
QByteArray decodeB64u(const Char *text, qsizetype size) {
    qsizetype end = size;
    // Stops after two "=", so a third stays in the text and is refused below as a foreign
    // character: "QQ==" leaves "QQ", while "QQ===" leaves "QQ=" and throws.
    for (int pads = 0; end > 0 && text[end - 1] == Char('=') && pads < 2; ++pads)
        --end;
    // One leftover character carries six bits, too few for a byte.
    if (end % 4 == 1)
        throw Base64UrlFormatError();
    // The exact output size, so the unchecked writes below fill it completely: 43 characters give
    // 10 * 3 + 2 = 32 bytes.
    QByteArray out((end / 4) * 3 + (end % 4 ? end % 4 - 1 : 0), Qt::Uninitialized);
    char *o = out.data();
    auto at = [&](qsizetype i) {
        // The cast matters for both character types: a plain char above 127 may be negative and
        // would index before the table, and a UTF-16 unit of 256 or more has no entry at all.
        const auto u = static_cast<std::make_unsigned_t<Char>>(text[i]);
        const int v = u < 256 ? kB64u.value[u] : -1;
        if (v < 0)
            throw Base64UrlFormatError();
        return quint32(v);
    };
    qsizetype i = 0;
    for (; i + 4 <= end; i += 4) {
        const quint32 n = (at(i) << 18) | (at(i + 1) << 12) | (at(i + 2) << 6) | at(i + 3);
        *o++ = char(n >> 16);
        *o++ = char(n >> 8);
        *o++ = char(n);
    }
    // Two characters hold 12 bits, of which the upper eight are kept. "QQ" and "QR" therefore both
    // decode to 0x41.
    if (end - i == 2) {
        const quint32 n = (at(i) << 18) | (at(i + 1) << 12);
        *o++ = char(n >> 16);
    } else if (end - i == 3) {
        const quint32 n = (at(i) << 18) | (at(i + 1) << 12) | (at(i + 2) << 6);
        *o++ = char(n >> 16);
        *o++ = char(n >> 8);
    }
    return out;
}

}  // namespace

QByteArray b64uDecode(const QString &text) { return decodeB64u(reinterpret_cast<const char16_t *>(text.utf16()), text.size()); }

QByteArray handoffRandomBytes(int size) {
    ensureSodium();
    QByteArray out(size, Qt::Uninitialized);
    randombytes_buf(out.data(), size_t(size));
    return out;
}

std::function<void(const unsigned char *, int)> &HandoffKeyPair::wipeProbe() {
    static std::function<void(const unsigned char *, int)> probe;
    return probe;
}

HandoffKeyPair HandoffKeyPair::generate() {
    ensureSodium();
    Key secret;
    randombytes_buf(secret.data(), secret.size());
    // fromSecretKey copies the secret into the pair, so this local copy has to be wiped
    // separately.
    HandoffKeyPair pair = fromSecretKey(secret);
    sodium_memzero(secret.data(), secret.size());
    return pair;
}

HandoffKeyPair HandoffKeyPair::fromSecretKey(const Key &secret) {
    ensureSodium();
    HandoffKeyPair pair;
    pair.m_secret = secret;
    if (crypto_scalarmult_base(pair.m_public.data(), pair.m_secret.data()) != 0)
        throw std::runtime_error("X25519 base multiplication failed");
    return pair;
}

// The move is a copy followed by a wipe of the source, since an array has nothing to hand over.
// The source keeps its public key but can no longer open a blob sealed for it.
HandoffKeyPair::HandoffKeyPair(HandoffKeyPair &&other) noexcept : m_secret(other.m_secret), m_public(other.m_public) {
    other.wipe();
}

HandoffKeyPair &HandoffKeyPair::operator=(HandoffKeyPair &&other) noexcept {
    // Without this test an assignment to itself would wipe the secret before copying it.
    if (this != &other) {
        wipe();
        m_secret = other.m_secret;
        m_public = other.m_public;
        other.wipe();
    }
    return *this;
}

HandoffKeyPair::~HandoffKeyPair() { wipe(); }

void HandoffKeyPair::wipe() noexcept {
    // sodium_memzero is used because a compiler may drop an ordinary memset on memory that is
    // about to be released. The probe runs after it and so sees the zeros.
    sodium_memzero(m_secret.data(), m_secret.size());
    if (const auto &probe = wipeProbe())
        probe(m_secret.data(), int(m_secret.size()));
}

QString HandoffKeyPair::publicB64u() const { return b64uEncode(bytesOf(m_public.data(), kKeyBytes)); }

QByteArray HandoffKeyPair::open(const QString &blob, QString *deliveryCode) const {
    // Tested before decoding, so an oversized text costs no allocation or parsing.
    if (blob.size() > kHandoffBlobMaxChars)
        fail("too big");
    QByteArray bytes;
    try {
        bytes = b64uDecode(blob);
    } catch (const Base64UrlFormatError &) {
        fail("not a blob");
    }
    // Malformed UTF-8 is an error, never replaced.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    (void)utf8(bytes);
    if (utf8.hasError())
        fail("not a blob");
    // The envelope carries the whole box as one long text: a parser that reads it in one sweep
    // keeps opening near the cost of the box itself. Nesting is bounded by the parser's depth.
    thread_local simdjson::dom::parser parser;
    simdjson::dom::element envelope;
    if (parser.parse(bytes.constData(), size_t(bytes.size())).get(envelope) != simdjson::SUCCESS)
        fail("not a blob");
    simdjson::dom::object object;
    if (envelope.get_object().get(object) != simdjson::SUCCESS)
        fail("unknown format");
    auto member = [&](const char *name) -> std::optional<simdjson::dom::element> {
        simdjson::dom::element e;
        if (object[name].get(e) != simdjson::SUCCESS)
            return std::nullopt;
        return e;
    };
    const auto v = member("v");
    const auto alg = member("alg");
    bool isOne = false;
    // The number may be written as 1 or 1.0, depending on the sender's JSON writer; the text "1"
    // is refused.
    if (v) {
        int64_t i = 0;
        uint64_t u = 0;
        double d = 0;
        if (v->get_int64().get(i) == simdjson::SUCCESS)
            isOne = i == 1;
        else if (v->get_uint64().get(u) == simdjson::SUCCESS)
            isOne = u == 1;
        else if (v->get_double().get(d) == simdjson::SUCCESS)
            isOne = d == 1.0;
    }
    std::string_view algText;
    if (!isOne || !alg || alg->get_string().get(algText) != simdjson::SUCCESS || algText != "nacl-box")
        fail("unknown format");
    auto field = [&](const char *name) {
        std::string_view text;
        const auto e = member(name);
        if (!e || e->get_string().get(text) != simdjson::SUCCESS)
            fail("bad fields");
        try {
            return decodeB64u(text.data(), qsizetype(text.size()));
        } catch (const Base64UrlFormatError &) {
            fail("bad fields");
        }
    };
    const QByteArray epk = field("epk");
    const QByteArray nonce = field("n");
    const QByteArray box = field("c");
    // The sizes are checked before the libsodium calls, which take the key and nonce as bare
    // pointers. A box of exactly the 16 tag bytes is valid and holds an empty payload.
    if (epk.size() != crypto_box_PUBLICKEYBYTES || nonce.size() != crypto_box_NONCEBYTES || box.size() < int(crypto_box_MACBYTES))
        fail("bad sizes");
    QByteArray plain(box.size() - int(crypto_box_MACBYTES), Qt::Uninitialized);
    if (crypto_box_open_easy(reinterpret_cast<unsigned char *>(plain.data()), reinterpret_cast<const unsigned char *>(box.constData()),
                             (unsigned long long)box.size(), reinterpret_cast<const unsigned char *>(nonce.constData()),
                             reinterpret_cast<const unsigned char *>(epk.constData()), m_secret.data()) != 0)
        fail("forged or not for this key");
    // The receiver's secret times the sender's public key equals the product the sender computed
    // from its own secret and the receiver's public key. With the keys passed in the same order,
    // receiver first, both sides get the same code.
    if (deliveryCode) {
        unsigned char shared[crypto_scalarmult_BYTES];
        // The box opened, so the sender key is no low-order point and the product exists.
        if (crypto_scalarmult(shared, m_secret.data(), reinterpret_cast<const unsigned char *>(epk.constData())) != 0)
            fail("forged or not for this key");
        *deliveryCode = handoffDeliveryCode(bytesOf(m_public.data(), kKeyBytes), epk, bytesOf(shared, sizeof shared));
        sodium_memzero(shared, sizeof shared);
    }
    return plain;
}

QString sealHandoffWith(const QByteArray &payload, const QByteArray &receiverPublicKey, HandoffKeyPair::Key ephemeralSecret,
                        const std::array<unsigned char, 24> &nonce, QString *deliveryCode) {
    ensureSodium();
    if (receiverPublicKey.size() != HandoffKeyPair::kKeyBytes) {
        sodium_memzero(ephemeralSecret.data(), ephemeralSecret.size());
        throw HandoffArgumentError("devicePub", "not 32 bytes", receiverPublicKey.size());
    }
    HandoffKeyPair::Key ephemeralPublic{};
    QByteArray box(payload.size() + int(crypto_box_MACBYTES), Qt::Uninitialized);
    const bool sealed =
        crypto_scalarmult_base(ephemeralPublic.data(), ephemeralSecret.data()) == 0 &&
        crypto_box_easy(reinterpret_cast<unsigned char *>(box.data()), reinterpret_cast<const unsigned char *>(payload.constData()),
                        (unsigned long long)payload.size(), nonce.data(),
                        reinterpret_cast<const unsigned char *>(receiverPublicKey.constData()), ephemeralSecret.data()) == 0;
    unsigned char shared[crypto_scalarmult_BYTES];
    // Must run before the ephemeral secret is wiped below. It counts as true when sealing already
    // failed or no code was asked for; `shared` then stays unwritten and is not read.
    const bool coded = !sealed || !deliveryCode ||
                       crypto_scalarmult(shared, ephemeralSecret.data(), reinterpret_cast<const unsigned char *>(receiverPublicKey.constData())) == 0;
    // The ephemeral secret exists only for this one box.
    sodium_memzero(ephemeralSecret.data(), ephemeralSecret.size());
    if (!sealed || !coded) {
        sodium_memzero(shared, sizeof shared);
        throw std::runtime_error("the box could not be sealed");
    }
    if (deliveryCode) {
        *deliveryCode = handoffDeliveryCode(receiverPublicKey, bytesOf(ephemeralPublic.data(), HandoffKeyPair::kKeyBytes),
                                            bytesOf(shared, sizeof shared));
        sodium_memzero(shared, sizeof shared);
    }
    // The envelope's JSON written out directly: base64url text never needs escaping, so this is
    // byte for byte what a JSON writer gives for {v, alg, epk, n, c} in that order.
    QByteArray envelope;
    // The fixed JSON text, the 43-character key and the 32-character nonce take 122 characters, so
    // 160 leaves room to spare. A 100-byte payload makes a 116-byte box, 155 characters of text, a
    // 277-byte envelope and a 370-character blob.
    envelope.reserve(box.size() * 4 / 3 + 160);
    envelope += R"({"v":1,"alg":"nacl-box","epk":")";
    envelope += b64uEncode(bytesOf(ephemeralPublic.data(), HandoffKeyPair::kKeyBytes)).toLatin1();
    envelope += R"(","n":")";
    envelope += b64uEncode(bytesOf(nonce.data(), int(nonce.size()))).toLatin1();
    envelope += R"(","c":")";
    const qsizetype at = envelope.size();
    envelope.resize(at + b64uLength(box.size()));
    encodeB64u(box.constData(), box.size(), envelope.data() + at);
    envelope += R"("})";
    return b64uEncode(envelope);
}

QString sealHandoff(const QByteArray &payload, const QByteArray &receiverPublicKey, QString *deliveryCode) {
    ensureSodium();
    if (receiverPublicKey.size() != HandoffKeyPair::kKeyBytes)
        throw HandoffArgumentError("devicePub", "not 32 bytes", receiverPublicKey.size());
    HandoffKeyPair::Key secret;
    std::array<unsigned char, 24> nonce;
    randombytes_buf(secret.data(), secret.size());
    randombytes_buf(nonce.data(), nonce.size());
    QString blob = sealHandoffWith(payload, receiverPublicKey, secret, nonce, deliveryCode);
    // sealHandoffWith wipes its own copy, as it takes the secret by value; this one is separate.
    sodium_memzero(secret.data(), secret.size());
    return blob;
}

}  // namespace vexo
