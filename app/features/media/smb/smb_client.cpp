/*
 * Speaks SMB2 to one share over one TCP connection. connect() opens the socket, agrees on a
 * dialect, signs in with NTLMv2 wrapped in SPNEGO and joins the share, in that order, since each
 * step stores values that later requests need. post() gives a request a message id and enters it
 * in m_pending; onData() cuts the incoming bytes into frames, and dispatch() finds the request by
 * its id, checks the signature and completes the future that sendRecv() awaits. A request ends
 * once, by its answer, its timer or failAll(). Worker threads only check the signatures of large
 * answers.
 */
#include "features/media/smb/smb_client.h"

#include "core/clock.h"
#include "core/sha256.h"
#include "features/media/wakeup.h"

#include <QCoro/QCoroFuture>
#include <QMessageAuthenticationCode>
#include <QPromise>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QtConcurrent/QtConcurrentRun>

#include <array>

using namespace Qt::StringLiterals;

namespace vexo {

namespace {

// The length is given because the trailing zero byte belongs to the signature, also when
// extractChallenge() searches for it.
const QByteArray kNtlmSignature("NTLMSSP\0", 8);
constexpr quint32 kNtlmFlags = 0xE0088205;
constexpr quint32 kNtlmAnonymous = 0x00000800;
constexpr quint32 kNtlmKeyExchange = 0x40000000;

QByteArray hmacMd5(QByteArrayView key, QByteArrayView data) {
    return QMessageAuthenticationCode::hash(data.toByteArray(), key.toByteArray(), QCryptographicHash::Md5);
}

// Fresh bytes from the platform's secure source.
QByteArray randomBytes(int n) {
    QByteArray out(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        out[i] = char(QRandomGenerator::system()->bounded(256));
    return out;
}

quint32 rotl(quint32 x, int s) { return (x << s) | (x >> (32 - s)); }

// The 8 value bytes of the MsvAvTimestamp pair (AvId 7), when present and whole.
std::optional<QByteArray> timestampOf(QByteArrayView targetInfo) {
    qsizetype at = 0;
    // Each pair is a 2-byte id, a 2-byte length and the value; id 0 ends the list. A length that
    // runs past the end makes size - at negative, which ends the loop.
    while (targetInfo.size() - at >= 4) {
        const quint16 id = smb::u16(targetInfo, at);
        const quint16 len = smb::u16(targetInfo, at + 2);
        if (id == 0)
            break;
        if (id == 7 && len == 8 && at + 4 + 8 <= targetInfo.size())
            return targetInfo.sliced(at + 4, 8).toByteArray();
        at += 4 + len;
    }
    return std::nullopt;
}

}  // namespace

// ---- SmbException

SmbException::SmbException(QString code, QString detail)
    : m_code(std::move(code)), m_detail(std::move(detail)), m_what(text().toUtf8()) {}

QString SmbException::statusCode(quint32 status) { return u"status 0x"_s + QString::number(status, 16); }

// ---- bytes

SmbWriter &SmbWriter::u8(quint8 v) {
    m_data.append(char(v));
    return *this;
}
SmbWriter &SmbWriter::u16(quint16 v) {
    m_data.append(char(v & 0xff)).append(char(v >> 8));
    return *this;
}
SmbWriter &SmbWriter::u32(quint32 v) {
    for (int i = 0; i < 4; ++i)
        m_data.append(char((v >> (8 * i)) & 0xff));
    return *this;
}
SmbWriter &SmbWriter::u64(quint64 v) {
    for (int i = 0; i < 8; ++i)
        m_data.append(char((v >> (8 * i)) & 0xff));
    return *this;
}
SmbWriter &SmbWriter::bytes(QByteArrayView b) {
    m_data.append(b);
    return *this;
}

namespace smb {
namespace {
// The bounds check behind u16(), u32() and u64(): a field outside the answer throws "bad-answer"
// instead of reading past its end, so parsers may read an offset without testing the size first.
// The lowest byte comes first in the data: 10 02 becomes 0x0210.
quint64 le(QByteArrayView b, qsizetype at, int width) {
    if (at < 0 || at + width > b.size())
        throw SmbException(u"bad-answer"_s);
    quint64 v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | quint8(b[at + i]);
    return v;
}
}  // namespace
quint16 u16(QByteArrayView b, qsizetype at) { return quint16(le(b, at, 2)); }
quint32 u32(QByteArrayView b, qsizetype at) { return quint32(le(b, at, 4)); }
quint64 u64(QByteArrayView b, qsizetype at) { return le(b, at, 8); }
}  // namespace smb

// ---- pending requests

struct SmbClient::Pending {
    QPromise<Smb2Message> promise;
    std::unique_ptr<ClockTimer> timer;
    bool signedRequest = false;
    quint16 command = 0;
    qint64 sentAtMs = 0;
    // Set by whichever of complete() and fail() comes first; a later call then does nothing, as a
    // promise can be finished only once.
    bool finished = false;
    bool checking = false;  // its answer's signature is being checked on a worker

    void complete(Smb2Message m) {
        if (finished)
            return;
        finished = true;
        timer->stop();
        promise.addResult(std::move(m));
        promise.finish();
    }
    void fail(const QString &code) {
        if (finished)
            return;
        finished = true;
        timer->stop();
        promise.setException(std::make_exception_ptr(SmbException(code)));
        promise.finish();
    }
};

// ---- client

SmbClient::SmbClient(Options options, QObject *parent) : QObject(parent), m_o(std::move(options)) {}

SmbClient::~SmbClient() {
    // First the waiting requests are failed, then the socket's signals are cut off, so that
    // abort() does not call back into a client being destroyed.
    failAll(u"closed"_s);
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

QCoro::Task<> SmbClient::connect() {
    // The client may be deleted during the wait; self tells so before a member, or the socket it
    // owns, is touched.
    QPointer<SmbClient> self(this);
    auto *socket = new QTcpSocket(this);
    m_socket = socket;
    QObject::connect(socket, &QTcpSocket::readyRead, this, &SmbClient::onData);
    QObject::connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        failAll(e == QAbstractSocket::RemoteHostClosedError ? u"closed"_s : u"socket"_s);
    });
    QObject::connect(socket, &QTcpSocket::disconnected, this, [this] { failAll(u"closed"_s); });
    const TcpConnect opened = co_await connectTcp(socket, m_o.host, quint16(m_o.port), kConnectTimeoutMs);
    if (!self)
        throw SmbException(u"closed"_s);
    if (!opened.ok) {
        socket->abort();
        throw SmbException(opened.timedOut ? u"timeout"_s : u"socket"_s, opened.error);
    }
    co_await negotiateStep();
    co_await sessionSetupStep();
    co_await treeConnectStep();
}

QCoro::Task<> SmbClient::close() {
    failAll(u"closed"_s);
    if (m_socket) {
        QTcpSocket *s = m_socket;
        m_socket = nullptr;
        s->disconnect(this);
        s->abort();
        s->deleteLater();
    }
    m_buffer.clear();
    co_return;
}

// The fixed 64 bytes in front of each request. Flags sit at 16, the message id at 24, the tree id
// at 36, the session id at 40 and the signature at 48; sign(), parseMessage() and dispatch() rely
// on these offsets. The last 16 bytes stay zero in an unsigned request.
QByteArray SmbClient::header(quint16 command, quint64 messageId, quint16 creditCharge, quint16 creditRequest) const {
    SmbWriter w;
    w.bytes(QByteArrayView("\xfeSMB", 4));
    w.u16(64).u16(creditCharge).u32(0).u16(command).u16(creditRequest).u32(0).u32(0).u64(messageId).u32(0).u32(m_treeId);
    w.u64(m_sessionId);
    w.bytes(QByteArray(16, '\0'));
    return w.data();
}

// Needs a whole header and a key that is set. The order matters: the MAC covers the header with
// the signed flag on and the signature field zero, so both are done before it is computed. Of the
// 32 bytes of HMAC-SHA256 the first 16 are kept.
void SmbClient::sign(QByteArray &message) const {
    message[16] = char(quint8(message[16]) | 0x08);
    std::fill(message.begin() + 48, message.begin() + 64, '\0');
    const QByteArray mac = sha256::hmac(*m_signingKey, {QByteArrayView(message)});
    std::copy(mac.begin(), mac.begin() + 16, message.begin() + 48);
}

namespace {

// Uses no member, so that a worker thread can run it. A frame without the signed flag is invalid
// here, whatever its signature bytes hold.
bool validSignature(const QByteArray &key, const QByteArray &frame) {
    if (frame.size() < 64 || (quint8(frame[16]) & 0x08) == 0)
        return false;
    // The frame as it was signed (its signature zeroed), without copying it.
    static const char zeros[16] = {};
    const QByteArrayView all(frame);
    const QByteArray mac = sha256::hmac(key, {all.first(48), QByteArrayView(zeros, 16), all.sliced(64)});
    return QByteArrayView(mac).first(16) == all.sliced(48, 16);
}

// Answers this large (READ data) have their signatures checked on worker threads, several at
// once, while the connection goes on reading.
constexpr qsizetype kCheckElsewhereBytes = 256 * 1024;

}  // namespace

bool SmbClient::signatureValid(const QByteArray &frame) const { return validSignature(*m_signingKey, frame); }

quint32 SmbClient::maxReadSize() const { return m_largeMtu ? std::min<quint32>(m_maxReadSize, 8u << 20) : std::min<quint32>(m_maxReadSize, 65536); }

// For example 0 and 65536 bytes cost 1, 65537 bytes cost 2 and 1 MiB costs 16.
quint16 SmbClient::creditCharge(quint32 payloadBytes) const {
    // One credit per started 64 KiB of payload where the server takes large transfers.
    return m_largeMtu ? quint16(std::max<quint32>(1, (payloadBytes + 65535) / 65536)) : quint16(1);
}

QFuture<Smb2Message> SmbClient::post(quint16 command, QByteArray body, bool signIt, quint32 payloadBytes) {
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        throw SmbException(u"closed"_s);
    // Each credit charged uses up one message id. Asking for a few more keeps reads flowing.
    const quint16 charge = creditCharge(payloadBytes);
    const quint16 request = std::max<quint16>(charge, m_largeMtu ? 32 : 1);
    // With large transfers a read of 1 MiB sent as id 5 uses up ids 5 to 20, so the next request
    // gets 21.
    const quint64 id = m_nextMessageId;
    m_nextMessageId += charge;
    m_credits -= charge;
    QByteArray message = header(command, id, charge, request) + body;
    // The wish to sign has no effect until the sign-in has made a key, nor in guest sessions,
    // which have none.
    const bool signedRequest = signIt && m_signingKey;
    if (signedRequest)
        sign(message);
    auto pending = std::make_shared<Pending>();
    pending->signedRequest = signedRequest;
    pending->command = command;
    pending->sentAtMs = Clock::nowMs();
    pending->promise.start();
    QFuture<Smb2Message> future = pending->promise.future();
    pending->timer = Clock::timer();
    pending->timer->start(kRequestTimeoutMs, [this, id] {
        // The request is abandoned: a late answer finds nobody and is dropped.
        if (std::shared_ptr<Pending> p = m_pending.take(id))
            p->fail(u"timeout"_s);
    });
    m_pending.insert(id, pending);
    const quint32 length = quint32(message.size());
    // The prefix is a zero byte and the message length, high byte first, not counting the prefix
    // itself: 300 bytes give 00 00 01 2C.
    QByteArray frame(4, '\0');
    frame[1] = char((length >> 16) & 0xff);
    frame[2] = char((length >> 8) & 0xff);
    frame[3] = char(length & 0xff);
    m_socket->write(frame + message);
    return future;
}

// A status outside expect becomes an exception named by statusCode(). Nothing of the client is
// read after the wait, so this part also works when the client is gone by then.
QCoro::Task<Smb2Message> SmbClient::sendRecv(quint16 command, QByteArray body, QSet<quint32> expect, bool signIt,
                                             quint32 payloadBytes) {
    QFuture<Smb2Message> future = post(command, std::move(body), signIt, payloadBytes);
    const Smb2Message answer = co_await future;
    if (!expect.contains(answer.status))
        throw SmbException(SmbException::statusCode(answer.status));
    co_return answer;
}

std::optional<QByteArray> SmbClient::takeFrame(QByteArray &buffer) {
    if (buffer.size() < 4)
        return std::nullopt;
    // Byte 0 is not looked at: the length is the 24-bit number after it.
    const qsizetype length = (qsizetype(quint8(buffer[1])) << 16) | (qsizetype(quint8(buffer[2])) << 8) | quint8(buffer[3]);
    if (buffer.size() < 4 + length)
        return std::nullopt;
    QByteArray frame = buffer.mid(4, length);
    buffer.remove(0, 4 + length);
    return frame;
}

std::optional<Smb2Message> SmbClient::parseMessage(QByteArray frame) {
    if (frame.size() < 64)
        return std::nullopt;
    Smb2Message m;
    m.status = smb::u32(frame, 8);
    m.messageId = smb::u64(frame, 24);
    m.treeId = smb::u32(frame, 36);
    m.sessionId = smb::u64(frame, 40);
    m.frame = std::move(frame);
    return m;
}

void SmbClient::onData() {
    // The socket's bytes go straight into the frame they belong to, sized by its prefix: a
    // megabyte READ answer is copied once, not buffered, cut out and moved again.
    while (m_socket) {
        // Only the missing prefix bytes are read, so the start of the message stays in the socket
        // until its size is known.
        if (m_buffer.size() < 4) {
            m_buffer.append(m_socket->read(4 - m_buffer.size()));
            if (m_buffer.size() < 4)
                return;
            // Byte 0 is not looked at: the length is the 24-bit number after it.
            m_buffer.reserve(4 + ((qsizetype(quint8(m_buffer[1])) << 16) | (qsizetype(quint8(m_buffer[2])) << 8) |
                                  quint8(m_buffer[3])));
        }
        const qsizetype whole =
            4 + ((qsizetype(quint8(m_buffer[1])) << 16) | (qsizetype(quint8(m_buffer[2])) << 8) | quint8(m_buffer[3]));
        const qsizetype have = m_buffer.size();
        const qsizetype want = std::min<qsizetype>(whole - have, m_socket->bytesAvailable());
        if (want > 0) {
            m_buffer.resize(have + want);
            const qint64 got = m_socket->read(m_buffer.data() + have, want);
            m_buffer.resize(have + std::max<qint64>(got, 0));
        }
        if (m_buffer.size() < whole)
            return;
        // m_buffer is empty again before the answer is handed on, and the loop tests m_socket anew
        // each round, since close() sets it to null.
        QByteArray frame = std::exchange(m_buffer, QByteArray());
        frame.remove(0, 4);
        if (frame.size() >= 64) {
            dispatch(*parseMessage(std::move(frame)));
            continue;
        }
        // A frame without a whole header fails the request it names; one too short to name a
        // request is dropped (that request ends by its time limit).
        if (frame.size() >= 32)
            if (std::shared_ptr<Pending> p = m_pending.take(smb::u64(frame, 24)))
                p->fail(u"bad-answer"_s);
    }
}

void SmbClient::dispatch(Smb2Message message) {
    // Every answer, interim ones too, may grant credits.
    m_credits += smb::u16(message.frame, 14);
    const auto it = m_pending.find(message.messageId);
    if (it == m_pending.end())
        return;
    if (message.status == kStatusPending) {
        // An interim answer: the final one follows under the same message id. Each one allows
        // another wait, but never past the bound counted from the request, so a server that
        // answers "pending" for ever still ends the request.
        const quint64 id = message.messageId;
        const qint64 left = it.value()->sentAtMs + kPendingBoundMs - Clock::nowMs();
        if (left <= 0) {
            std::shared_ptr<Pending> p = it.value();
            m_pending.erase(it);
            p->fail(u"timeout"_s);
            return;
        }
        it.value()->timer->start(std::min(kPendingTimeoutMs, left), [this, id] {
            if (std::shared_ptr<Pending> p = m_pending.take(id))
                p->fail(u"timeout"_s);
        });
        return;
    }
    std::shared_ptr<Pending> p = it.value();
    if (p->checking)
        return;  // a second final answer to one request is not the server's to give
    // The answer to a signed request must be signed with the session's key. A server signs
    // no failed sign-in, so an unsigned error answer is taken for its status.
    // (The final SESSION_SETUP answer is checked by the sign-in, which knows whether it made
    // a guest session, whose answers carry no signature.)
    if (p->signedRequest && m_signingKey && p->command != sessionSetup) {
        const bool signedAnswer = (quint8(message.frame[16]) & 0x08) != 0;
        // Both top bits set mean an error: 0xC0000022 may come unsigned, a warning such as
        // 0x80000005 may not.
        const bool error = (message.status & 0xC0000000) == 0xC0000000;
        if (!signedAnswer && !error) {
            m_pending.erase(it);
            p->fail(u"bad-signature"_s);
            return;
        }
        if (signedAnswer && message.frame.size() >= kCheckElsewhereBytes) {
            // The request stays pending (a close or its time limit still ends it) until the
            // worker's answer comes back to this thread.
            p->checking = true;
            const quint64 id = message.messageId;
            QPointer<SmbClient> self(this);
            // The worker gets its own handles to key and frame, not this client. run() is
            // evaluated before the arguments of then(), so the frame is taken before message is
            // moved.
            QtConcurrent::run([key = *m_signingKey, frame = message.frame] { return validSignature(key, frame); })
                .then(this, [self, p, id, message = std::move(message)](bool valid) mutable {
                    // A timeout or a close may have removed the request meanwhile; its future has
                    // then already failed and the verdict is ignored.
                    if (!self || self->m_pending.value(id) != p)
                        return;
                    self->m_pending.remove(id);
                    if (valid)
                        p->complete(std::move(message));
                    else
                        p->fail(u"bad-signature"_s);
                });
            return;
        }
        // Smaller answers are checked right here, so they can complete ahead of a large one that
        // is still with a worker; callers must not count on the order of completion.
        if (signedAnswer && !signatureValid(message.frame)) {
            m_pending.erase(it);
            p->fail(u"bad-signature"_s);
            return;
        }
    }
    m_pending.erase(it);
    p->complete(std::move(message));
}

// The map is emptied before the first failure, so a request posted in response lands in the new
// map and is not failed along with the old ones.
void SmbClient::failAll(const QString &code) {
    const auto pending = std::exchange(m_pending, {});
    for (const std::shared_ptr<Pending> &p : pending)
        p->fail(code);
}

QCoro::Task<> SmbClient::negotiateStep() {
    SmbWriter w;
    w.u16(36).u16(2).u16(1).u16(0).u32(0).bytes(randomBytes(16)).u64(0).u16(0x0202).u16(0x0210);
    const Smb2Message m = co_await sendRecv(negotiate, w.data(), {0}, false);
    const NegotiateInfo info = parseNegotiate(m.body());
    m_signingRequired = info.signingRequired;
    m_dialect = info.dialect;
    m_largeMtu = info.largeMtu;
    m_maxTransactSize = info.maxTransactSize;
    m_maxReadSize = info.maxReadSize;
}

SmbClient::NegotiateInfo SmbClient::parseNegotiate(QByteArrayView b) {
    NegotiateInfo info;
    info.signingRequired = (smb::u16(b, 2) & 0x0002) != 0;
    // The limits are read when the answer holds them (a short answer keeps the 64 KiB ones).
    if (b.size() >= 40) {
        info.dialect = smb::u16(b, 4);
        // Large transfers need both the 2.1 dialect and the server's capability bit; one without
        // the other keeps reads at 64 KiB.
        info.largeMtu = info.dialect >= 0x0210 && (smb::u32(b, 24) & 0x00000004) != 0;
        info.maxTransactSize = std::max<quint32>(smb::u32(b, 28), 1);
        info.maxReadSize = std::max<quint32>(smb::u32(b, 32), 1);
    }
    return info;
}

namespace {
QByteArray sessionSetupBody(QByteArrayView token) {
    SmbWriter w;
    // 88 is where the token starts, counted from the header: 64 bytes of header and 24 fixed ones
    // here. Its length travels in 16 bits, so a token must stay below 64 KiB.
    w.u16(25).u8(0).u8(1).u32(0).u32(0).u16(88).u16(quint16(token.size())).u64(0).bytes(token);
    return w.data();
}
}  // namespace

QCoro::Task<> SmbClient::sessionSetupStep() {
    QPointer<SmbClient> self(this);
    const Smb2Message first =
        co_await sendRecv(sessionSetup, sessionSetupBody(spnegoInit(ntlmNegotiate())), {0, kStatusMoreProcessing}, false);
    // Stored before the second request is built, because header() must name the session that the
    // server has just opened.
    m_sessionId = first.sessionId;
    if (first.status == 0)
        co_return;  // signed in at once: no key, nothing more to exchange
    const QByteArray challenge = extractChallenge(first.body());
    if (challenge.isEmpty())
        throw SmbException(u"no-challenge"_s);
    const Type3 t3 = buildType3(challenge, m_o.username, m_o.domain, m_o.password, randomBytes(8), randomBytes(16), nowFiletime());
    // The request itself goes unsigned: the server knows no key for a session that is not set
    // up yet, and Samba drops the connection on a signed one.
    const Smb2Message second = co_await sendRecv(sessionSetup, sessionSetupBody(spnegoResp(t3.message)), {0}, false);
    if (!self)
        throw SmbException(u"closed"_s);
    // Set before the check, as signatureValid() works with m_signingKey; a guest or null session
    // loses it again just below.
    m_signingKey = t3.exportedSessionKey;
    const quint16 flags = smb::u16(second.body(), 2);
    if ((flags & 0x0003) != 0 || m_o.username.isEmpty())
        m_signingKey.reset();  // guest and null sessions have no key
    else if (m_signingRequired && !signatureValid(second.frame))
        throw SmbException(u"bad-signature"_s);  // a server that signs must sign its welcome
    if (m_signingRequired && !m_signingKey)
        throw SmbException(u"signing-required"_s);
}

QCoro::Task<> SmbClient::treeConnectStep() {
    // For host "nas" and share "films" the path is \\nas\films. It starts at offset 72: 64 bytes
    // of header and the 8 written before it.
    const QByteArray path = utf16(u"\\\\"_s + m_o.host + u"\\"_s + m_o.share);
    SmbWriter w;
    w.u16(9).u16(0).u16(72).u16(quint16(path.size())).bytes(path);
    const Smb2Message m = co_await sendRecv(treeConnect, w.data());
    m_treeId = m.treeId;
}

// ---- sign-in messages

QByteArray SmbClient::utf16(const QString &text) {
    QByteArray out;
    out.reserve(text.size() * 2);
    for (QChar c : text)
        out.append(char(c.unicode() & 0xff)).append(char(c.unicode() >> 8));
    return out;
}

QByteArray SmbClient::ntlmNegotiate() {
    SmbWriter w;
    w.bytes(kNtlmSignature).u32(1).u32(kNtlmFlags).u16(0).u16(0).u32(0).u16(0).u16(0).u32(0);
    return w.data();
}

// A tag, a length and the content. Below 128 the length is one byte; from there on a count byte
// comes first and then the length, high byte first: 300 bytes give 82 01 2C.
QByteArray SmbClient::der(quint8 tag, QByteArrayView content) {
    QByteArray out(1, char(tag));
    const qsizetype n = content.size();
    if (n < 128) {
        out.append(char(n));
    } else {
        QByteArray len;
        for (qsizetype v = n; v > 0; v >>= 8)
            len.prepend(char(v & 0xff));
        out.append(char(0x80 | len.size())).append(len);
    }
    return out.append(content);
}

// The nesting is fixed by SPNEGO: inside the outer frame stand the list of mechanisms, with NTLM
// as its one entry, and the first NTLM message. The two constants already carry their own tag and
// length, so they are joined without der().
QByteArray SmbClient::spnegoInit(QByteArrayView ntlm) {
    static const QByteArray spnegoOid("\x06\x06\x2b\x06\x01\x05\x05\x02", 8);
    static const QByteArray ntlmOid("\x06\x0a\x2b\x06\x01\x04\x01\x82\x37\x02\x02\x0a", 12);
    const QByteArray mechTypes = der(0xA0, der(0x30, ntlmOid));
    const QByteArray mechToken = der(0xA2, der(0x04, ntlm));
    return der(0x60, spnegoOid + der(0xA0, der(0x30, mechTypes + mechToken)));
}

QByteArray SmbClient::spnegoResp(QByteArrayView ntlm) { return der(0xA1, der(0x30, der(0xA2, der(0x04, ntlm)))); }

// The offset counts from the start of the header while the body begins at 64, so offset 72 is body
// byte 8. The NTLM message is found by its signature, without parsing the DER around it. An empty
// result makes the sign-in throw "no-challenge".
QByteArray SmbClient::extractChallenge(QByteArrayView body) {
    const quint16 offset = smb::u16(body, 4);
    const quint16 length = smb::u16(body, 6);
    if (offset < 64 || offset - 64 + length > body.size())
        return {};
    const QByteArrayView buffer = body.sliced(offset - 64, length);
    const qsizetype at = buffer.indexOf(kNtlmSignature);
    if (at < 0)
        return {};
    return buffer.sliced(at).toByteArray();
}

// Answers the challenge with NTLMv2. Random bytes and time come in as arguments, so equal input
// gives equal output. An empty user gives an anonymous message and no exported key.
SmbClient::Type3 SmbClient::buildType3(QByteArrayView challenge, const QString &user, const QString &domain,
                                       const QString &password, QByteArrayView clientChallenge, QByteArrayView exportedKey,
                                       quint64 now) {
    if (challenge.size() < 32)
        throw SmbException(u"bad-answer"_s);
    const QByteArrayView serverChallenge = challenge.sliced(24, 8);
    QByteArrayView targetInfo;
    if (challenge.size() >= 48) {
        const quint16 len = smb::u16(challenge, 40);
        const quint32 off = smb::u32(challenge, 44);
        // Sums in 64 bits, so a huge offset cannot wrap round and pass; a range outside the
        // message leaves the target info empty.
        if (len != 0 && qint64(off) + len <= challenge.size())
            targetInfo = challenge.sliced(off, len);
    }
    QByteArray lm, nt, domainBytes, userBytes, workstation, encryptedKey;
    quint32 flags = kNtlmFlags;
    Type3 out;
    if (!user.isEmpty()) {
        const QByteArray key = ntowfv2(user, domain, password);
        SmbWriter blob;
        blob.u8(1).u8(1).bytes(QByteArray(6, '\0'));
        // The server's own time is preferred, so a wrong clock on this device does not spoil the
        // sign-in; the local time is the fallback.
        if (const std::optional<QByteArray> ts = timestampOf(targetInfo))
            blob.bytes(*ts);
        else
            blob.u64(now);
        blob.bytes(clientChallenge).bytes(QByteArray(4, '\0')).bytes(targetInfo).bytes(QByteArray(4, '\0'));
        // The proof covers the server's challenge and the blob, and the blob follows it in nt, so
        // the server can compute the same value.
        const QByteArray ntProof = hmacMd5(key, serverChallenge.toByteArray() + blob.data());
        nt = ntProof + blob.data();
        lm = hmacMd5(key, serverChallenge.toByteArray() + clientChallenge.toByteArray()) + clientChallenge.toByteArray();
        const QByteArray sessionBaseKey = hmacMd5(key, ntProof);
        // The server derives the same base key, decrypts this and gets the exported key, with
        // which both sides then sign.
        encryptedKey = rc4(sessionBaseKey, exportedKey);
        domainBytes = utf16(domain);
        userBytes = utf16(user);
        workstation = utf16(u"VEXOTV"_s);
        out.exportedSessionKey = exportedKey.toByteArray();
    } else {
        // No session key travels, so no key exchange is offered (servers refuse an exchange
        // without a key).
        flags = (flags | kNtlmAnonymous) & ~kNtlmKeyExchange;
        lm = QByteArray(1, '\0');
    }
    // Both loops below run over this array, so the descriptors and the data keep the same order,
    // which is the one NTLM fixes for this message.
    const QByteArray payloads[] = {lm, nt, domainBytes, userBytes, workstation, encryptedKey};
    SmbWriter w;
    w.bytes(kNtlmSignature).u32(3);
    // The data starts behind 8 + 4 + 6 * 8 + 4 = 64 fixed bytes. With a user, lm takes bytes 64 to
    // 87 and nt starts at 88.
    quint32 offset = 64;
    for (const QByteArray &p : payloads) {
        w.u16(quint16(p.size())).u16(quint16(p.size())).u32(offset);
        offset += quint32(p.size());
    }
    w.u32(flags);
    for (const QByteArray &p : payloads)
        w.bytes(p);
    out.message = w.data();
    return out;
}

// Counts steps of 100 ns since 1601: a millisecond is 10000 of them, and the constant is the
// distance from 1601 to 1970.
quint64 SmbClient::nowFiletime() { return quint64(Clock::nowMs()) * 10000ULL + 116444736000000000ULL; }

// Only the user name is put in upper case; the domain goes in as given and must be the one
// buildType3() sends.
QByteArray SmbClient::ntowfv2(const QString &user, const QString &domain, const QString &password) {
    return hmacMd5(md4(utf16(password)), utf16(user.toUpper() + domain));
}

// Encrypts and decrypts alike. The early return for an empty key also keeps i % key.size() from
// dividing by zero.
QByteArray SmbClient::rc4(QByteArrayView key, QByteArrayView data) {
    std::array<quint8, 256> s;
    for (int i = 0; i < 256; ++i)
        s[i] = quint8(i);
    if (key.isEmpty())
        return data.toByteArray();
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + quint8(key[i % key.size()])) & 0xff;
        std::swap(s[i], s[j]);
    }
    QByteArray out(data.size(), Qt::Uninitialized);
    for (qsizetype n = 0, i = 0, j = 0; n < data.size(); ++n) {
        i = (i + 1) & 0xff;
        j = (j + s[i]) & 0xff;
        std::swap(s[i], s[j]);
        out[n] = char(quint8(data[n]) ^ s[(s[i] + s[j]) & 0xff]);
    }
    return out;
}

QByteArray SmbClient::md4(QByteArrayView data) {
    quint32 a0 = 0x67452301, b0 = 0xefcdab89, c0 = 0x98badcfe, d0 = 0x10325476;
    QByteArray msg = data.toByteArray();
    const quint64 bits = quint64(data.size()) * 8;
    msg.append(char(0x80));
    // Padding leaves 8 bytes for the bit length: 16 bytes of data plus the 0x80 mark are filled up
    // to 56, and the length, low byte first, makes 64.
    while (msg.size() % 64 != 56)
        msg.append('\0');
    for (int i = 0; i < 8; ++i)
        msg.append(char((bits >> (8 * i)) & 0xff));
    auto f = [](quint32 x, quint32 y, quint32 z) { return (x & y) | (~x & z); };
    auto g = [](quint32 x, quint32 y, quint32 z) { return (x & y) | (x & z) | (y & z); };
    auto h = [](quint32 x, quint32 y, quint32 z) { return x ^ y ^ z; };
    for (qsizetype chunk = 0; chunk < msg.size(); chunk += 64) {
        quint32 x[16];
        for (int i = 0; i < 16; ++i)
            x[i] = smb::u32(QByteArrayView(msg), chunk + 4 * i);
        quint32 a = a0, b = b0, c = c0, d = d0;
        static const int r1[4] = {3, 7, 11, 19}, r2[4] = {3, 5, 9, 13}, r3[4] = {3, 9, 11, 15};
        for (int i = 0; i < 16; ++i) {
            // t is computed from all four registers before they move on one place; the later
            // rounds do the same with another function, word order and added constant.
            const quint32 t = rotl(a + f(b, c, d) + x[i], r1[i % 4]);
            a = d, d = c, c = b, b = t;
        }
        static const int o2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
        for (int i = 0; i < 16; ++i) {
            const quint32 t = rotl(a + g(b, c, d) + x[o2[i]] + 0x5a827999, r2[i % 4]);
            a = d, d = c, c = b, b = t;
        }
        static const int o3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
        for (int i = 0; i < 16; ++i) {
            const quint32 t = rotl(a + h(b, c, d) + x[o3[i]] + 0x6ed9eba1, r3[i % 4]);
            a = d, d = c, c = b, b = t;
        }
        a0 += a, b0 += b, c0 += c, d0 += d;
    }
    SmbWriter out;
    out.u32(a0).u32(b0).u32(c0).u32(d0);
    return out.data();
}

}  // namespace vexo
