// The app's own SMB2 client (dialects 2.0.2 and 2.1, NTLMv2 in SPNEGO, HMAC-SHA256 signing):
// one share of one server over one TCP connection. connect() opens the connection and signs in;
// the share and file operations (smb_files.cpp) run over sendRecv(); close() drops the
// connection.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <exception>
#include <memory>
#include <optional>

class QTcpSocket;

namespace vexo {

class ClockTimer;

// A failed SMB exchange. Codes: "timeout", "status 0x<hex>", "closed", "socket",
// "no-challenge", "signing-required", "rpc-bind", "rpc-fault", "bad-signature" (an answer to a
// signed request without a valid signature), "bad-answer" (an answer too short for what it
// claims to hold), and "too-deep" / "too-many" (a folder walk or listing past its limits, as a
// server-side link loop makes it).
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

// One listed file or folder.
struct SmbEntry {
    QString name;
    bool isDir = false;
    std::optional<qint64> size;  // none for folders
    std::optional<QDateTime> modified;  // local time
    bool hidden = false;  // hidden or system attribute
};

// One answer of NetrShareEnum: the disk shares it names, and whether the server has more.
struct SmbSharePage {
    QStringList names;
    std::optional<quint32> resumeHandle;
    quint32 result = 0;  // the call's own error code; 234: more data waits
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

class SmbClient;

// The bytes start (inclusive) to end (exclusive) of one file, read in chunks of at most 1 MiB
// (less where the server allows less). Up to kReadsInFlight READs are outstanding at once,
// within the credits the server has granted, so the server's round trip and ours overlap; the
// chunks still come in file order. Nothing is sent before the first next(); the file stays
// open until the stream ends, fails or is cancelled.
class SmbReadStream {
public:
    SmbReadStream(SmbClient *client, QString path, qint64 start, std::optional<qint64> end);
    ~SmbReadStream();
    SmbReadStream(const SmbReadStream &) = delete;
    SmbReadStream &operator=(const SmbReadStream &) = delete;

    // The next chunk; empty once the stream has ended. Throws SmbException after the file is
    // closed.
    QCoro::Task<QByteArray> next();
    // Ends the stream early and closes the file when it is open. Never fails.
    QCoro::Task<> cancel();
    bool atEnd() const { return m_ended; }

    static constexpr int kReadsInFlight = 8;

private:
    struct InFlight {
        quint32 want = 0;
        QFuture<Smb2Message> answer;
    };
    QCoro::Task<> finish();
    // Sends READs ahead of the position while the window and the credits allow. The first one
    // is always sent; the others stay within the file's size as the CREATE answer gave it.
    void fill();

    QPointer<SmbClient> m_client;
    QString m_path;
    qint64 m_position;
    std::optional<qint64> m_end;
    std::optional<QByteArray> m_fileId;
    qint64 m_fileSize = 0;
    qint64 m_sentTo = 0;  // where the next READ asks from
    std::deque<InFlight> m_inFlight;
    bool m_ended = false;
};

class SmbClient : public QObject {
    Q_OBJECT
public:
    enum Command : quint16 {
        negotiate = 0, sessionSetup = 1, treeConnect = 3, create = 5, closeFile = 6, read = 8,
        ioctl = 11, queryDirectory = 14, setInfo = 17,
    };
    static constexpr quint32 kStatusPending = 0x00000103;
    static constexpr quint32 kStatusMoreProcessing = 0xC0000016;
    static constexpr quint32 kStatusEndOfFile = 0xC0000011;
    static constexpr quint32 kStatusNoMoreFiles = 0x80000006;
    static constexpr quint32 kStatusBufferOverflow = 0x80000005;
    static constexpr quint32 kReadChunk = 1u << 20;
    static constexpr quint32 kDirectoryOutput = 65536;
    static constexpr qint64 kConnectTimeoutMs = 10000;
    static constexpr qint64 kRequestTimeoutMs = 20000;
    static constexpr qint64 kPendingTimeoutMs = 30000;
    // However many interim answers come, a request ends within this much of being sent.
    static constexpr qint64 kPendingBoundMs = 60000;

    struct Options {
        QString host;
        int port = 445;
        QString share;
        QString username;  // empty: anonymous
        QString password;
        QString domain;
    };

    // Bounds of the work one operation may ask of a server.
    struct Limits {
        int deleteDepth = 32;           // folder levels below the one deleted
        qint64 deleteEntries = 20000;   // entries one recursive delete may visit
        qint64 listEntries = 200000;    // entries of one folder listing
        int rpcRounds = 64;             // share-list answers and pipe reads of one listing
        qint64 rpcBytes = 16 << 20;     // bytes of one RPC answer
    };

    explicit SmbClient(Options options, QObject *parent = nullptr);
    ~SmbClient() override;

    const Options &options() const { return m_o; }
    const Limits &limits() const { return m_limits; }
    void setLimits(const Limits &limits) { m_limits = limits; }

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
    // The same request without waiting: its final answer, whatever the status, comes through
    // the future (which fails with SmbException as sendRecv does). Throws "closed" at once.
    QFuture<Smb2Message> post(quint16 command, QByteArray body, bool sign = true, quint32 payloadBytes = 0);
    // What a request with that payload is charged, and the credits granted and not yet spent.
    quint16 creditCharge(quint32 payloadBytes) const;
    qint64 credits() const { return m_credits; }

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

    // ---- shares, folders and files; paths are relative to the share, "/" or "\" separated

    // The folder's entries in the server's order, without "." and ".." and without names that
    // could not be one path segment. The empty path is the share's root.
    QCoro::Task<QList<SmbEntry>> list(QString path);
    std::unique_ptr<SmbReadStream> openRead(QString path, qint64 start = 0, std::optional<qint64> end = std::nullopt);
    QCoro::Task<qint64> fileSize(QString path);
    // Fails ("status 0xc0000035") when the target exists.
    QCoro::Task<> rename(QString path, QString newPath, bool isDir);
    // A file, or a folder with everything inside it, depth first ("too-deep", "too-many" past
    // the limits; what was deleted before stays deleted).
    QCoro::Task<> remove(QString path, bool isDir);
    // The server's ordinary disk shares, in its order; the client is connected to "IPC$".
    QCoro::Task<QStringList> listShares();

    // ---- wire forms and parsers, exposed for tests and the fuzz runs

    // Cuts the next whole frame (without its 4-byte prefix) off the front of `buffer`; none
    // while it is not all there.
    static std::optional<QByteArray> takeFrame(QByteArray &buffer);
    // The answer a frame holds; none when the frame is shorter than the 64-byte header.
    static std::optional<Smb2Message> parseMessage(QByteArray frame);
    struct NegotiateInfo {
        bool signingRequired = false;
        quint16 dialect = 0;
        bool largeMtu = false;
        quint32 maxTransactSize = 65536;
        quint32 maxReadSize = 65536;
    };
    static NegotiateInfo parseNegotiate(QByteArrayView body);

    // "/" becomes "\"; leading and trailing separators go.
    static QString smbPath(const QString &path);
    // Whether a name from the server can be one path segment: not empty, not "." or "..",
    // no "/" or "\".
    static bool safeName(const QString &name);
    static QByteArray createRequest(const QString &path, bool isDir, quint32 access);
    // The file id of a CREATE answer.
    static QByteArray createFileId(QByteArrayView body);
    // The EndofFile field of a CREATE answer; 0 when the answer is too short for it.
    static qint64 createEndOfFile(QByteArrayView body);
    static QByteArray readRequest(QByteArrayView fileId, quint64 offset, quint32 length);
    // The data of a READ answer (empty for END_OF_FILE); "bad-answer" when they run past it.
    static QByteArrayView readData(const Smb2Message &answer);
    // The entries of a QUERY_DIRECTORY answer's output buffer: empty when there is none,
    // "bad-answer" when it runs past the answer.
    static QByteArrayView queryDirectoryBuffer(QByteArrayView body);
    static QList<SmbEntry> parseDirectoryInfo(QByteArrayView buffer);
    static std::optional<QDateTime> fromFiletime(qint64 filetime);
    static QByteArray renameInfo(const QString &newPath);
    // The output of an IOCTL answer; "bad-answer" when it runs past it.
    static QByteArrayView ioctlOutput(QByteArrayView body);
    static QByteArray dceBind();
    static QByteArray dceShareEnum(const QString &host, quint32 resumeHandle = 0, quint32 callId = 2);
    // One RPC answer out of the pipe bytes: the packet type of its first fragment and, for a
    // response, the stubs of all its fragments joined.
    struct RpcAnswer {
        enum State { partial, complete, malformed } state = partial;
        quint8 packetType = 0;
        QByteArray stub;
    };
    static RpcAnswer parseRpcAnswer(QByteArrayView bytes);
    // The disk shares of a NetrShareEnum answer stub; empty when it is malformed.
    static QStringList parseShareEnum(QByteArrayView stub);
    static std::optional<SmbSharePage> parseSharePage(QByteArrayView stub);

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
    friend class SmbReadStream;
    struct Pending;
    QCoro::Task<QByteArray> open(QString path, bool isDir, quint32 access);
    // CLOSE; its failures are ignored.
    QCoro::Task<> closeHandle(QByteArray fileId);
    QCoro::Task<> setInfoOn(QByteArray fileId, quint8 infoClass, QByteArray block);
    QCoro::Task<> removeTree(QString path, bool isDir, int depth, qint64 *visited);
    QCoro::Task<RpcAnswer> rpcCall(QByteArray fileId, QByteArray message);
    quint32 readChunk() const;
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
    Limits m_limits;
    QPointer<QTcpSocket> m_socket;
    QByteArray m_buffer;
    QHash<quint64, std::shared_ptr<Pending>> m_pending;
    quint64 m_nextMessageId = 0;
    qint64 m_credits = 1;  // a new connection may send one request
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
