#include "features/handoff/handoff_crypto.h"

#include "core/bounded_json.h"
#include "core/json_file.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <sodium.h>

namespace vexo {

namespace {

void ensureSodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium could not start");
}

[[noreturn]] void fail(const char *message) { throw HandoffCryptoException(QString::fromLatin1(message)); }

QByteArray bytesOf(const unsigned char *p, int n) { return QByteArray(reinterpret_cast<const char *>(p), n); }

}  // namespace

HandoffCryptoException::HandoffCryptoException(QString message)
    : m_message(std::move(message)), m_what(text().toUtf8()) {}

QString HandoffCryptoException::text() const {
    return QStringLiteral("HandoffCryptoException(") + m_message + QLatin1Char(')');
}

HandoffArgumentError::HandoffArgumentError(const char *name, const char *message, qint64 value)
    : std::invalid_argument(std::string("Invalid argument (") + name + "): " + message + ": " + std::to_string(value)),
      m_name(name), m_value(value) {}

QString b64uEncode(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray b64uDecode(const QString &text) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]*={0,2}$"));
    if (!pattern.match(text).hasMatch())
        throw Base64UrlFormatError();
    QByteArray bare = text.toLatin1();
    bare.replace('=', QByteArray());
    if (bare.size() % 4 == 1)
        throw Base64UrlFormatError();
    while (bare.size() % 4 != 0)
        bare.append('=');
    auto decoded = QByteArray::fromBase64Encoding(bare, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw Base64UrlFormatError();
    return std::move(decoded.decoded);
}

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

HandoffKeyPair::HandoffKeyPair(HandoffKeyPair &&other) noexcept : m_secret(other.m_secret), m_public(other.m_public) {
    other.wipe();
}

HandoffKeyPair &HandoffKeyPair::operator=(HandoffKeyPair &&other) noexcept {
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
    sodium_memzero(m_secret.data(), m_secret.size());
    if (const auto &probe = wipeProbe())
        probe(m_secret.data(), int(m_secret.size()));
}

QString HandoffKeyPair::publicB64u() const { return b64uEncode(bytesOf(m_public.data(), kKeyBytes)); }

QByteArray HandoffKeyPair::open(const QString &blob) const {
    if (blob.size() > kHandoffBlobMaxChars)
        fail("too big");
    Json envelope;
    try {
        const QByteArray bytes = b64uDecode(blob);
        // Malformed UTF-8 is an error, never replaced.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        const QString decoded = utf8(bytes);
        if (utf8.hasError())
            fail("not a blob");
        envelope = readBoundedJson<Json>(bytes);
    } catch (const Base64UrlFormatError &) {
        fail("not a blob");
    }
    if (envelope.is_discarded())
        fail("not a blob");
    if (!envelope.is_object())
        fail("unknown format");
    const auto v = envelope.find("v");
    const auto alg = envelope.find("alg");
    if (v == envelope.end() || !v->is_number() || *v != 1 || alg == envelope.end() || *alg != "nacl-box")
        fail("unknown format");
    auto field = [&](const char *name) {
        const auto it = envelope.find(name);
        if (it == envelope.end() || !it->is_string())
            fail("bad fields");
        try {
            return b64uDecode(QString::fromStdString(it->get<std::string>()));
        } catch (const Base64UrlFormatError &) {
            fail("bad fields");
        }
    };
    const QByteArray epk = field("epk");
    const QByteArray nonce = field("n");
    const QByteArray box = field("c");
    if (epk.size() != crypto_box_PUBLICKEYBYTES || nonce.size() != crypto_box_NONCEBYTES || box.size() < int(crypto_box_MACBYTES))
        fail("bad sizes");
    QByteArray plain(box.size() - int(crypto_box_MACBYTES), Qt::Uninitialized);
    if (crypto_box_open_easy(reinterpret_cast<unsigned char *>(plain.data()), reinterpret_cast<const unsigned char *>(box.constData()),
                             (unsigned long long)box.size(), reinterpret_cast<const unsigned char *>(nonce.constData()),
                             reinterpret_cast<const unsigned char *>(epk.constData()), m_secret.data()) != 0)
        fail("forged or not for this key");
    return plain;
}

QString sealHandoffWith(const QByteArray &payload, const QByteArray &receiverPublicKey, HandoffKeyPair::Key ephemeralSecret,
                        const std::array<unsigned char, 24> &nonce) {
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
    // The ephemeral secret exists only for this one box.
    sodium_memzero(ephemeralSecret.data(), ephemeralSecret.size());
    if (!sealed)
        throw std::runtime_error("the box could not be sealed");
    Json envelope = Json::object();
    envelope["v"] = 1;
    envelope["alg"] = "nacl-box";
    envelope["epk"] = b64uEncode(bytesOf(ephemeralPublic.data(), HandoffKeyPair::kKeyBytes)).toStdString();
    envelope["n"] = b64uEncode(bytesOf(nonce.data(), int(nonce.size()))).toStdString();
    envelope["c"] = b64uEncode(box).toStdString();
    return b64uEncode(QByteArray::fromStdString(envelope.dump()));
}

QString sealHandoff(const QByteArray &payload, const QByteArray &receiverPublicKey) {
    ensureSodium();
    if (receiverPublicKey.size() != HandoffKeyPair::kKeyBytes)
        throw HandoffArgumentError("devicePub", "not 32 bytes", receiverPublicKey.size());
    HandoffKeyPair::Key secret;
    std::array<unsigned char, 24> nonce;
    randombytes_buf(secret.data(), secret.size());
    randombytes_buf(nonce.data(), nonce.size());
    QString blob = sealHandoffWith(payload, receiverPublicKey, secret, nonce);
    sodium_memzero(secret.data(), secret.size());
    return blob;
}

}  // namespace vexo
