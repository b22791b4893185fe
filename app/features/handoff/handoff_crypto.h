// Sealing a handoff for exactly one receiving device: the NaCl public-key box (X25519,
// XSalsa20, Poly1305) of an ephemeral sender key and the receiver's session key, carried as
// base64url text of a small JSON envelope {"v", "alg", "epk", "n", "c"}.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <exception>
#include <functional>
#include <stdexcept>

namespace vexo {

// The longest blob that is opened (and sent).
inline constexpr qsizetype kHandoffBlobMaxChars = 262144;

// A blob that cannot be opened. The message is one of "too big", "not a blob", "unknown
// format", "bad fields", "bad sizes", "forged or not for this key".
class HandoffCryptoException : public std::exception {
public:
    explicit HandoffCryptoException(QString message);
    const QString &message() const { return m_message; }
    QString text() const;  // "HandoffCryptoException(<message>)"
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

// A text that is not base64url ("not base64url").
class Base64UrlFormatError : public std::runtime_error {
public:
    Base64UrlFormatError() : std::runtime_error("not base64url") {}
};

// A wrong argument: its name, the message and the wrong value ("devicePub", "not 32 bytes", 31).
class HandoffArgumentError : public std::invalid_argument {
public:
    HandoffArgumentError(const char *name, const char *message, qint64 value);
    const char *name() const { return m_name; }
    qint64 value() const { return m_value; }

private:
    const char *m_name;
    qint64 m_value;
};

// The base64url alphabet without any "=".
QString b64uEncode(const QByteArray &bytes);
// Accepts base64url with at most two trailing "="; a rest of one character after the last
// group of four is refused. Unused low bits of the last character are ignored, as common
// decoders do. Throws Base64UrlFormatError.
QByteArray b64uDecode(const QString &text);

// A receiving session's X25519 key pair. It lives in memory only; the secret key is wiped
// when the pair is replaced (assigned over, moved from) or destroyed.
class HandoffKeyPair {
public:
    static constexpr int kKeyBytes = 32;
    using Key = std::array<unsigned char, kKeyBytes>;

    static HandoffKeyPair generate();
    // A pair of a given secret key (known-answer tests).
    static HandoffKeyPair fromSecretKey(const Key &secret);

    HandoffKeyPair(HandoffKeyPair &&other) noexcept;
    HandoffKeyPair &operator=(HandoffKeyPair &&other) noexcept;
    HandoffKeyPair(const HandoffKeyPair &) = delete;
    HandoffKeyPair &operator=(const HandoffKeyPair &) = delete;
    ~HandoffKeyPair();

    const Key &publicKey() const { return m_public; }
    QString publicB64u() const;  // 43 characters

    // The payload bytes of a blob sealed for this key. Throws HandoffCryptoException. With
    // `deliveryCode`, also the code of this delivery (handoffDeliveryCode) for the blob's sender key.
    QByteArray open(const QString &blob, QString *deliveryCode = nullptr) const;

    // Test seam: sees the secret key's bytes right after they were wiped, before the memory
    // goes back (so a test can prove they are zero). Unset in the app.
    static std::function<void(const unsigned char *bytes, int size)> &wipeProbe();

private:
    HandoffKeyPair() = default;
    void wipe() noexcept;

    Key m_secret{};
    Key m_public{};
};

// Seals `payload` for the receiver's 32-byte public key with a fresh ephemeral key and
// nonce. Throws HandoffArgumentError("devicePub", "not 32 bytes", length) for any other key.
// With `deliveryCode`, also the code the receiver will show for this blob (handoffDeliveryCode).
QString sealHandoff(const QByteArray &payload, const QByteArray &receiverPublicKey, QString *deliveryCode = nullptr);
// The same with the ephemeral secret key and nonce given (known-answer tests and benches);
// `ephemeralSecret` is wiped when it returns.
QString sealHandoffWith(const QByteArray &payload, const QByteArray &receiverPublicKey,
                        HandoffKeyPair::Key ephemeralSecret, const std::array<unsigned char, 24> &nonce,
                        QString *deliveryCode = nullptr);

// `size` bytes from the platform's secure random source.
QByteArray handoffRandomBytes(int size);

}  // namespace vexo
