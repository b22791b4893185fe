// The app's own SMB2 client (dialects 2.0.2 and 2.1, NTLMv2 in SPNEGO, HMAC-SHA256 signing):
// one share of one server over one TCP connection. connect() opens the connection and signs in;
// the share and file operations run over sendRecv(); close() drops the connection.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

class QTcpSocket;

namespace vexo {

class ClockTimer;

// A failed SMB exchange. Codes: "timeout", "status 0x<hex>", "closed", "socket",
// "no-challenge", "signing-required", "rpc-bind", "rpc-fault", "bad-signature" (an answer to a
// signed request without a valid signature) and "bad-answer" (an answer too short for what it
// claims to hold).
class SmbException : public std::exception {
public:
    explicit SmbException(QString code, QString detail = {});
    const QString &code() const { return m_code; }
    // The operating system's words for a connection failure; never shown as the code.
    const QString &detail() const { return m_detail; }
    // "SmbException(<code>)".
    QString text() const { return QStringLiteral("SmbException(") + m_code + QStringLiteral(")"); }
    const char *what() const noexcept override { return m_what.constData(); }

    static QString statusCode(quint32 status);

private:
    QString m_code;
    QString m_detail;
    QByteArray m_what;
};

// One parsed answer; the body is a view on the kept frame.
struct Smb2Message {
    quint32 status = 0;
    quint64 messageId = 0;
    quint32 treeId = 0;
    quint64 sessionId = 0;
    QByteArray frame;
    QByteArrayView body() const { return QByteArrayView(frame).sliced(64); }
};

// Little-endian byte builder for request bodies.
class SmbWriter {
public:
    SmbWriter &u8(quint8 v);
    SmbWriter &u16(quint16 v);
    SmbWriter &u32(quint32 v);
    SmbWriter &u64(quint64 v);
    SmbWriter &bytes(QByteArrayView b);
    const QByteArray &data() const { return m_data; }
    qsizetype size() const { return m_data.size(); }

private:
    QByteArray m_data;
};

namespace smb {
// Little-endian reads; throw SmbException("bad-answer") past the end.
quint16 u16(QByteArrayView b, qsizetype at);
quint32 u32(QByteArrayView b, qsizetype at);
quint64 u64(QByteArrayView b, qsizetype at);
}  // namespace smb

class SmbClient : public QObject {
    Q_OBJECT
public:
    enum Command : quint16 {
        negotiate = 0, sessionSetup = 1, treeConnect = 3, create = 5, closeFile = 6, read = 8,
        ioctl = 11, queryDirectory = 14, setInfo = 17,
    };
    static constexpr quint32 kStatusPending = 0x00000103;
    static constexpr quint32 kStatusMoreProcessing = 0xC0000016;
    static constexpr qint64 kConnectTimeoutMs = 10000;
    static constexpr qint64 kRequestTimeoutMs = 20000;
    static constexpr qint64 kPendingTimeoutMs = 30000;

    struct Options {
        QString host;
        int port = 445;
        QString share;
        QString username;  // empty: anonymous
        QString password;
        QString domain;
    };

    explicit SmbClient(Options options, QObject *parent = nullptr);
    ~SmbClient() override;

    const Options &options() const { return m_o; }

    // TCP (10 s), NEGOTIATE, SESSION_SETUP, TREE_CONNECT. Throws SmbException.
    QCoro::Task<> connect();
    // Drops the connection; sends nothing and never fails. Waiting requests fail with "closed".
    QCoro::Task<> close();

    // One request: waits up to 20 s for its answer (30 s more after each interim "pending"
    // answer) and throws unless the final status is in `expect`. While a signing key exists
    // the answer to a signed request must carry a valid signature. `payloadBytes` (a READ's or
    // WRITE's length) sets the request's credit charge on a connection with large transfers.
    QCoro::Task<Smb2Message> sendRecv(quint16 command, QByteArray body, QSet<quint32> expect = {0}, bool sign = true,
                                      quint32 payloadBytes = 0);

    // From the NEGOTIATE answer: the largest read one request may ask for (64 KiB unless the
    // server offers large transfers on 2.1), and the server's transaction limit.
    quint32 maxReadSize() const;
    quint32 maxTransactSize() const { return m_maxTransactSize; }
    quint16 dialect() const { return m_dialect; }
    bool largeTransfers() const { return m_largeMtu; }

    quint64 sessionId() const { return m_sessionId; }
    quint32 treeId() const { return m_treeId; }
    bool hasSigningKey() const { return m_signingKey.has_value(); }
    bool signingRequired() const { return m_signingRequired; }

    // MD4 of RFC 1320.
    static QByteArray md4(QByteArrayView data);
    // RC4 stream cipher.
    static QByteArray rc4(QByteArrayView key, QByteArrayView data);
    // NTOWFv2: HMAC-MD5(MD4(UTF-16LE password), UTF-16LE(upper-case user + domain)).
    static QByteArray ntowfv2(const QString &user, const QString &domain, const QString &password);
    static QByteArray utf16(const QString &text);

    // The sign-in messages, exposed for tests of the wire form.
    static QByteArray ntlmNegotiate();
    static QByteArray spnegoInit(QByteArrayView ntlm);
    static QByteArray spnegoResp(QByteArrayView ntlm);
    // The CHALLENGE message inside a SESSION_SETUP answer body; empty when there is none.
    static QByteArray extractChallenge(QByteArrayView sessionSetupBody);
    struct Type3 {
        QByteArray message;
        std::optional<QByteArray> exportedSessionKey;
    };
    // The AUTHENTICATE message for a CHALLENGE message. The random parts and the clock come in
    // as arguments so that known answers can be checked.
    static Type3 buildType3(QByteArrayView challenge, const QString &user, const QString &domain, const QString &password,
                            QByteArrayView clientChallenge, QByteArrayView exportedKey, quint64 nowFiletime);
    static quint64 nowFiletime();
    static QByteArray der(quint8 tag, QByteArrayView content);

private:
    struct Pending;
    QByteArray header(quint16 command, quint64 messageId, quint16 creditCharge, quint16 creditRequest) const;
    void sign(QByteArray &message) const;
    bool signatureValid(const QByteArray &frame) const;
    void onData();
    void dispatch(Smb2Message message);
    void failAll(const QString &code);
    QCoro::Task<> negotiateStep();
    QCoro::Task<> sessionSetupStep();
    QCoro::Task<> treeConnectStep();

    Options m_o;
    QPointer<QTcpSocket> m_socket;
    QByteArray m_buffer;
    QHash<quint64, std::shared_ptr<Pending>> m_pending;
    quint64 m_nextMessageId = 0;
    quint64 m_sessionId = 0;
    quint32 m_treeId = 0;
    std::optional<QByteArray> m_signingKey;
    bool m_signingRequired = false;
    quint16 m_dialect = 0;
    bool m_largeMtu = false;
    quint32 m_maxReadSize = 65536;
    quint32 m_maxTransactSize = 65536;
};

}  // namespace vexo
