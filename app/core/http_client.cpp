#include "core/http_client.h"

#include <QAbstractEventDispatcher>

#include "core/clock.h"
#include "core/gunzip.h"

#include <QCoreApplication>
#include <QFile>
#include <QMultiHash>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QTcpSocket>

#include <coroutine>
#include <deque>
#include <limits>

namespace vexo {

namespace {

constexpr qint64 kErrorBodyBytes = 64 * 1024;
// What we ask for and decode ourselves, piece by piece under the caller's cap.
constexpr const char *kAcceptEncoding = "gzip, deflate";

// Headers that carry nothing of the account and keep their meaning on another server; the
// caller's other headers stay with the server the request was meant for.
bool travelsAcrossOrigins(const QByteArray &name) {
    static const char *const names[] = {"user-agent", "accept", "accept-language", "accept-encoding",
                                        "range", "if-range", "if-none-match", "if-modified-since"};
    for (const char *n : names)
        if (name.compare(n, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool sameOrigin(const QUrl &a, const QUrl &b) {
    const int defaultA = a.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    const int defaultB = b.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultA) == b.port(defaultB);
}

// Unwinds out of the decoder once the exchange has ended inside its sink.
struct ExchangeEnded {};

QString kindName(HttpException::Kind kind) {
    switch (kind) {
    case HttpException::Kind::connection: return QStringLiteral("SocketException");
    case HttpException::Kind::timeout: return QStringLiteral("TimeoutException");
    case HttpException::Kind::tls: return QStringLiteral("TlsException");
    case HttpException::Kind::status: return QStringLiteral("HttpStatusException");
    case HttpException::Kind::format: return QStringLiteral("FormatException");
    case HttpException::Kind::interrupted: return QStringLiteral("HttpException");
    case HttpException::Kind::closed: return QStringLiteral("ClientException");
    case HttpException::Kind::tooLarge: return QStringLiteral("SizeLimitException");
    }
    return QStringLiteral("HttpException");
}

bool equalsNoCase(const QByteArray &a, const QByteArray &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Where the exchange was going, for messages: the host only, never the path or query.
QString where(const QUrl &url) {
    const QString host = url.host();
    return host.isEmpty() ? QString() : QStringLiteral(" (") + host + QLatin1Char(')');
}

struct ExchangeState {
    bool done = false;
    std::exception_ptr error;
    HttpResponse response;
    std::coroutine_handle<> waiter;
};

struct StateAwaiter {
    std::shared_ptr<ExchangeState> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
    void await_resume() const noexcept {}
};

}  // namespace

HttpException::HttpException(Kind kind, QString message, int status)
    : m_kind(kind), m_message(std::move(message)), m_status(status), m_what(text().toUtf8()) {}

QString HttpException::text() const { return kindName(m_kind) + QStringLiteral(": ") + m_message; }

QString HttpException::code(Kind kind) {
    switch (kind) {
    case Kind::connection: return QStringLiteral("connection");
    case Kind::timeout: return QStringLiteral("timeout");
    case Kind::tls: return QStringLiteral("tls");
    case Kind::status: return QStringLiteral("status");
    case Kind::format: return QStringLiteral("format");
    case Kind::interrupted: return QStringLiteral("interrupted");
    case Kind::closed: return QStringLiteral("closed");
    case Kind::tooLarge: return QStringLiteral("too_large");
    }
    return {};
}

QByteArray HttpResponse::header(const QByteArray &name) const {
    for (const auto &h : headers)
        if (equalsNoCase(h.first, name))
            return h.second;
    return {};
}

void HttpResponse::ensureOk() const {
    if (!isOk())
        throw HttpException(HttpException::Kind::status, QStringLiteral("HTTP ") + QString::number(status), status);
}

// The client's own HTTP/1.1 connections. Bytes are read from the socket a slice at a time and
// counted against the caller's cap as they are read, so a body without end (chunked, one
// enormous chunk, or no length at all) costs no more memory than the socket's small buffer,
// and an exchange that ends closes its connection there and then.
struct HttpClient::Pool {
    // Connections kept alive between exchanges, by scheme, host and port.
    QMultiHash<QString, QPointer<QAbstractSocket>> idle;
};

namespace {

constexpr qint64 kSocketReadBytes = 256 * 1024;  // what a socket may hold unread
constexpr qint64 kReadSliceBytes = 64 * 1024;
constexpr qsizetype kMaxHeadBytes = 64 * 1024;
constexpr qsizetype kMaxLineBytes = 4 * 1024;    // a chunk's size line, a trailer line
constexpr qsizetype kMaxTrailerBytes = 16 * 1024;
// Compressed input decoded at a time for a caller that may hold: at most about 1 MiB comes out.
constexpr qsizetype kHeldDecodeStepBytes = 1024;
constexpr int kIdlePerOrigin = 6;
// A streamed request body: read in pieces this big, topped up while less than the backlog waits.
constexpr qint64 kBodyPieceBytes = 1024 * 1024;
constexpr qint64 kBodyBacklogBytes = 2 * 1024 * 1024;

QString originKey(const QUrl &url) {
    const bool tls = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    return (tls ? QStringLiteral("https://") : QStringLiteral("http://")) + url.host().toLower() + QLatin1Char(':') +
           QString::number(url.port(tls ? 443 : 80));
}

bool isTls(const QUrl &url) { return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0; }

void discard(QAbstractSocket *socket) {
    if (!socket)
        return;
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    socket->abort();
    socket->deleteLater();
}

// "Name: value" lines of a response head (after its status line); false when one is broken.
bool parseHeaderLines(const QList<QByteArray> &lines, HttpHeaders &out) {
    for (const QByteArray &raw : lines) {
        const QByteArray line = raw.endsWith('\r') ? raw.chopped(1) : raw;
        if (line.isEmpty())
            continue;
        if ((line.front() == ' ' || line.front() == '\t') && !out.isEmpty()) {
            out.last().second += ' ' + line.trimmed();  // an old-style continued line
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return false;
        out.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return true;
}

bool listHas(const QByteArray &value, const char *token) {
    for (const QByteArray &part : value.split(','))
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Body pieces gathered into large writes: a write per socket read costs more than the copy.
constexpr qsizetype kWriteBatchBytes = 1024 * 1024;

class WriteBatch {
public:
    explicit WriteBatch(QFile *file) : m_file(file) {}
    // The bytes written to the file by this call (0 while they are gathered), -1 on a failure
    // (the batch is kept, nothing of it counted).
    qint64 add(const QByteArray &piece) {
        if (m_pending.isEmpty() && piece.size() >= kWriteBatchBytes)
            return m_file->write(piece) == piece.size() ? piece.size() : -1;
        if (m_pending.capacity() < kWriteBatchBytes)
            m_pending.reserve(kWriteBatchBytes);
        m_pending.append(piece);
        if (m_pending.size() < kWriteBatchBytes)
            return 0;
        const qint64 n = m_pending.size();
        return flush() ? n : -1;
    }
    bool flush() {
        if (m_pending.isEmpty())
            return true;
        if (m_file->write(m_pending) != m_pending.size())
            return false;
        m_pending.resize(0);
        return true;
    }
    qint64 pending() const { return m_pending.size(); }

private:
    QFile *m_file;
    QByteArray m_pending;
};

}  // namespace

// One request from start to end: redirects, time-outs, body delivery. Completes its shared
// state once and resumes the waiting coroutine from the event loop.
class PendingExchange : public QObject {
public:
    PendingExchange(HttpClient *client, HttpRequestSpec reqSpec, HttpClient::HeadHandler onHead,
                    HttpClient::HoldingPieceHandler onPiece, bool mayHold, qint64 maxBody)
        : QObject(client),
          m_client(client),
          m_spec(std::move(reqSpec)),
          m_onHead(std::move(onHead)),
          m_onPiece(std::move(onPiece)),
          m_mayHold(mayHold),
          m_maxBody(maxBody),
          m_redirectsLeft(m_spec.maxRedirects),
          m_connectTimer(Clock::timer()),
          m_headTimer(Clock::timer()),
          m_gapTimer(Clock::timer()),
          m_deadlineTimer(Clock::timer()),
          m_state(std::make_shared<ExchangeState>()) {
        m_client->exchangeStarted();
        connect(client, &HttpClient::closing, this, [this] {
            fail(HttpException::Kind::closed, QStringLiteral("The HTTP client was closed") + where(m_url));
        });
    }

    ~PendingExchange() override {
        dropConnection();
        if (!m_state->done)
            fail(HttpException::Kind::closed, QStringLiteral("The HTTP client was closed") + where(m_url));
        if (!m_ended)
            m_client->exchangeEnded();
    }

    std::shared_ptr<ExchangeState> state() const { return m_state; }

    // The caller's hold is over: the body goes on where it stopped.
    void endHold(std::exception_ptr error) {
        if (m_state->done || !m_held)
            return;
        m_held = false;
        if (error) {
            failWith(std::move(error));
            return;
        }
        armGap();
        auto goesOn = [this] { return !m_state->done && !m_held; };
        // Decoded bytes that came out with the piece that asked for the hold, then encoded
        // bytes not yet decoded.
        while (!m_heldOut.empty() && goesOn()) {
            const QByteArray piece = std::move(m_heldOut.front());
            m_heldOut.pop_front();
            handOn(piece);
        }
        if (goesOn() && !m_heldEncoded.isEmpty())
            deliver(std::exchange(m_heldEncoded, QByteArray()));
        if (!goesOn())
            return;
        // The hold may have come with the body's last bytes.
        if (m_phase == Phase::body && m_framing == Framing::length && m_left == 0) {
            bodyComplete();
            return;
        }
        if (!m_in.isEmpty() && !process())
            return;
        if (!goesOn())
            return;
        onReadyRead();
        if (goesOn() && m_endedWhileHeld) {
            const QAbstractSocket::SocketError why = *std::exchange(m_endedWhileHeld, std::nullopt);
            onConnectionEnded(why);
        }
    }

    void start() {
        if (m_spec.deadlineMs > 0) {
            m_deadlineTimer->start(m_spec.deadlineMs, [this] {
                fail(HttpException::Kind::timeout, QStringLiteral("Timed out: the exchange did not finish within ") +
                                                       QString::number(m_spec.deadlineMs) + QStringLiteral(" ms") +
                                                       where(m_url));
            });
        }
        sendTo(m_spec.url);
    }

private:
    enum class Phase { head, body, done };
    enum class Framing { none, length, chunked, untilClose };
    enum class ChunkPart { size, data, dataEnd, trailers };

    void sendTo(const QUrl &url) {
        m_url = url;
        if (!HttpClient::isSendable(url)) {
            failLater(HttpException::Kind::format,
                      url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty()
                          ? QStringLiteral("Unsupported scheme \"") + url.scheme() + QStringLiteral("\"")
                          : QStringLiteral("Invalid address: no host specified"));
            return;
        }
        m_request = requestBytes(url);
        m_connectMs = m_spec.connectTimeoutMs >= 0 ? m_spec.connectTimeoutMs : m_client->m_options.connectTimeoutMs;
        m_retried = false;
        resetResponse();
        QAbstractSocket *kept = streamsBody() ? nullptr : m_client->takeIdle(originKey(url));
        if (kept) {
            m_reused = true;
            attach(kept);
            writeRequest();
            return;
        }
        openConnection();
    }

    QByteArray requestBytes(const QUrl &url) {
        const QByteArray method = m_method.isEmpty() ? m_spec.method : m_method;
        const QByteArray body = m_method.isEmpty() ? m_spec.body : QByteArray();
        QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
        if (target.isEmpty() || target.front() != '/')
            target.prepend('/');
        QByteArray out = method + ' ' + target + " HTTP/1.1\r\n";
        bool hasHost = false, hasAgent = false, hasEncoding = false;
        QByteArray headers;
        for (const auto &h : m_spec.headers) {
            if (m_crossedOrigin && !travelsAcrossOrigins(h.first))
                continue;
            // A header may not end the head early or start another.
            if (h.first.contains('\r') || h.first.contains('\n') || h.second.contains('\r') || h.second.contains('\n'))
                continue;
            if (equalsNoCase(h.first, "Content-Length") || equalsNoCase(h.first, "Transfer-Encoding"))
                continue;  // the framing is ours
            headers += h.first + ": " + h.second + "\r\n";
            hasHost = hasHost || equalsNoCase(h.first, "Host");
            hasAgent = hasAgent || equalsNoCase(h.first, "User-Agent");
            hasEncoding = hasEncoding || equalsNoCase(h.first, "Accept-Encoding");
        }
        if (!hasHost) {
            QByteArray host = QUrl::toAce(url.host());
            if (host.isEmpty() || url.host().contains(QLatin1Char(':')))
                host = '[' + url.host().toLatin1() + ']';
            const int defaultPort = isTls(url) ? 443 : 80;
            if (url.port(defaultPort) != defaultPort)
                host += ':' + QByteArray::number(url.port());
            out += "Host: " + host + "\r\n";
        }
        out += headers;
        if (!hasAgent && !m_client->m_options.userAgent.isEmpty())
            out += "User-Agent: " + m_client->m_options.userAgent + "\r\n";
        // With a header of ours the body comes as the server encoded it; we decode it.
        if (!hasEncoding)
            out += QByteArray("Accept-Encoding: ") + kAcceptEncoding + "\r\n";
        if (streamsBody())
            out += "Content-Length: " + QByteArray::number(m_spec.bodySource->length) + "\r\n";
        // A plain GET or HEAD goes out without a body, so without a "Content-Length: 0" either.
        else if (!body.isEmpty() || (method != "GET" && method != "HEAD"))
            out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        out += "\r\n";
        m_headRequest = method == "HEAD";
        return out + body;
    }

    void openConnection() {
        m_reused = false;
        QAbstractSocket *socket = nullptr;
        if (isTls(m_url)) {
            auto *ssl = new QSslSocket(this);
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setPeerVerifyMode(QSslSocket::VerifyPeer);
            ssl->setSslConfiguration(config);
            connect(ssl, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
                // Never ignored: the handshake fails and we report why.
                if (!errors.isEmpty() && m_sslError.isEmpty())
                    m_sslError = errors.first().errorString();
            });
            connect(ssl, &QSslSocket::encrypted, this, [this] { onConnected(); });
            socket = ssl;
        } else {
            socket = new QTcpSocket(this);
            connect(socket, &QAbstractSocket::connected, this, [this] { onConnected(); });
        }
        socket->setReadBufferSize(kSocketReadBytes);  // a slow reader holds the sender back
        attach(socket);
        if (m_connectMs > 0) {
            const qint64 ms = m_connectMs;
            m_connectTimer->start(ms, [this, ms] {
                fail(HttpException::Kind::timeout, QStringLiteral("Timed out connecting after ") + QString::number(ms) +
                                                       QStringLiteral(" ms") + where(m_url));
            });
        }
        const quint16 port = quint16(m_url.port(isTls(m_url) ? 443 : 80));
        if (auto *ssl = qobject_cast<QSslSocket *>(socket))
            ssl->connectToHostEncrypted(m_url.host(), port);
        else
            socket->connectToHost(m_url.host(), port);
    }

    void attach(QAbstractSocket *socket) {
        m_socket = socket;
        socket->setParent(this);
        connect(socket, &QAbstractSocket::readyRead, this, [this] { onReadyRead(); });
        connect(socket, &QAbstractSocket::errorOccurred, this,
                [this](QAbstractSocket::SocketError error) { onConnectionEnded(error); });
        connect(socket, &QAbstractSocket::disconnected, this,
                [this] { onConnectionEnded(QAbstractSocket::RemoteHostClosedError); });
    }

    void onConnected() {
        if (m_state->done || !m_socket)
            return;
        m_connectTimer->stop();
        writeRequest();
    }

    void writeRequest() {
        m_socket->write(m_request);
        if (!streamsBody()) {
            armHead();
            return;
        }
        m_headBytesLeft = m_request.size();
        m_bodyQueued = 0;
        m_bodySent = 0;
        if (!bodyUnsent()) {
            armHead();  // an empty body: the head alone is the request
            return;
        }
        QAbstractSocket *socket = m_socket;
        connect(socket, &QAbstractSocket::bytesWritten, this, [this, socket](qint64 n) {
            if (socket == m_socket)
                onBodyTaken(n);
        });
        armBodyGap();
        queueBody();
    }

    bool streamsBody() const { return m_spec.bodySource && m_method.isEmpty(); }
    bool bodyUnsent() const { return streamsBody() && m_bodySent < m_spec.bodySource->length; }

    // Keeps the socket's send buffer topped up from the source, a piece at a time.
    void queueBody() {
        HttpBodySource &source = *m_spec.bodySource;
        while (!m_state->done && m_socket && m_phase == Phase::head && m_bodyQueued < source.length &&
               m_socket->bytesToWrite() < kBodyBacklogBytes) {
            QByteArray piece;
            try {
                piece = source.read(std::min(kBodyPieceBytes, source.length - m_bodyQueued));
            } catch (...) {
                failWith(std::current_exception());
                return;
            }
            if (m_state->done)
                return;
            if (piece.isEmpty()) {
                fail(HttpException::Kind::interrupted, QStringLiteral("The request body ended before its length") + where(m_url));
                return;
            }
            piece.truncate(qsizetype(std::min<qint64>(piece.size(), source.length - m_bodyQueued)));
            m_bodyQueued += piece.size();
            m_socket->write(piece);
        }
    }

    void onBodyTaken(qint64 n) {
        if (m_state->done || m_phase != Phase::head || !bodyUnsent())
            return;
        const qint64 head = std::min(n, m_headBytesLeft);
        m_headBytesLeft -= head;
        if (n == head)
            return;
        m_bodySent = std::min(m_bodySent + (n - head), m_spec.bodySource->length);
        if (const auto &sent = m_spec.bodySource->sent) {
            sent(m_bodySent);
            if (m_state->done)
                return;
        }
        if (!bodyUnsent()) {
            m_gapTimer->stop();
            armHead();
            return;
        }
        armBodyGap();
        queueBody();
    }

    void armBodyGap() {
        if (m_spec.gapTimeoutMs <= 0)
            return;
        m_gapTimer->start(m_spec.gapTimeoutMs, [this] {
            fail(HttpException::Kind::timeout, QStringLiteral("Timed out: the server took no more of the request for ") +
                                                   QString::number(m_spec.gapTimeoutMs) + QStringLiteral(" ms") +
                                                   where(m_url));
        });
    }

    void armHead() {
        if (m_spec.headTimeoutMs <= 0 || m_phase != Phase::head)
            return;
        m_headTimer->start(m_spec.headTimeoutMs, [this] {
            fail(HttpException::Kind::timeout, QStringLiteral("Timed out waiting for the response after ") +
                                                   QString::number(m_spec.headTimeoutMs) + QStringLiteral(" ms") +
                                                   where(m_url));
        });
    }

    void armGap() {
        if (m_spec.gapTimeoutMs <= 0)
            return;
        m_gapTimer->start(m_spec.gapTimeoutMs, [this] {
            fail(HttpException::Kind::timeout, QStringLiteral("Timed out waiting for the next body piece after ") +
                                                   QString::number(m_spec.gapTimeoutMs) + QStringLiteral(" ms") +
                                                   where(m_url));
        });
    }

    void resetResponse() {
        m_phase = Phase::head;
        m_in.clear();
        m_gotBytes = false;
        m_framing = Framing::none;
        m_chunkPart = ChunkPart::size;
        m_left = 0;
        m_trailerBytes = 0;
        m_keepAlive = false;
    }

    // Reads what the socket holds, a slice at a time, until it is empty or the exchange (or
    // this connection's part in it) has ended.
    void onReadyRead() {
        QAbstractSocket *socket = m_socket;
        while (socket && socket == m_socket && !m_state->done && m_phase != Phase::done && !m_held) {
            const QByteArray slice = socket->read(kReadSliceBytes);
            if (slice.isEmpty())
                return;
            m_gotBytes = true;
            m_in += slice;
            if (!process())
                return;
        }
    }

    // Consumes m_in. False once this connection no longer carries the exchange.
    bool process() {
        QAbstractSocket *socket = m_socket;
        auto alive = [&] { return socket == m_socket && !m_state->done && m_phase != Phase::done && !m_held; };
        while (alive()) {
            if (m_phase == Phase::head) {
                qsizetype end = m_in.indexOf("\r\n\r\n");
                qsizetype skip = 4;
                if (const qsizetype lf = m_in.indexOf("\n\n"); lf >= 0 && (end < 0 || lf < end)) {
                    end = lf;
                    skip = 2;
                }
                if (end < 0) {
                    if (m_in.size() > kMaxHeadBytes)
                        return brokenProtocol();
                    return true;
                }
                const QByteArray head = m_in.left(end);
                m_in.remove(0, end + skip);
                if (!takeHead(head))
                    return false;
                continue;
            }
            // The body.
            if (m_in.isEmpty())
                return true;
            switch (m_framing) {
            case Framing::none:
                return true;
            case Framing::untilClose: {
                const QByteArray piece = std::exchange(m_in, QByteArray());
                if (!deliver(piece))
                    return false;
                break;
            }
            case Framing::length: {
                const qsizetype n = qsizetype(std::min<qint64>(m_left, m_in.size()));
                const QByteArray piece = takeIn(n);
                m_left -= n;
                if (!deliver(piece) || !alive())
                    return false;
                if (m_left == 0)
                    return bodyComplete();
                break;
            }
            case Framing::chunked:
                if (!chunkStep())
                    return false;
                if (m_needMore) {
                    m_needMore = false;
                    return true;
                }
                break;
            }
        }
        return false;
    }

    // The first n bytes of m_in, without copying them when they are all of it.
    QByteArray takeIn(qsizetype n) {
        if (n >= m_in.size())
            return std::exchange(m_in, QByteArray());
        QByteArray piece = m_in.left(n);
        m_in.remove(0, n);
        return piece;
    }

    // One step of a chunked body; sets m_needMore when the bytes at hand are not enough.
    bool chunkStep() {
        switch (m_chunkPart) {
        case ChunkPart::size: {
            const qsizetype nl = m_in.indexOf('\n');
            if (nl < 0) {
                if (m_in.size() > kMaxLineBytes)
                    return brokenProtocol();
                m_needMore = true;
                return true;
            }
            QByteArray line = m_in.left(nl).trimmed();
            m_in.remove(0, nl + 1);
            if (const qsizetype semi = line.indexOf(';'); semi >= 0)
                line = line.left(semi).trimmed();
            bool ok = false;
            const qint64 size = line.size() <= 15 ? line.toLongLong(&ok, 16) : -1;
            if (!ok || size < 0)
                return brokenProtocol();
            if (size == 0) {
                m_chunkPart = ChunkPart::trailers;
            } else {
                m_left = size;
                m_chunkPart = ChunkPart::data;
            }
            return true;
        }
        case ChunkPart::data: {
            const qsizetype n = qsizetype(std::min<qint64>(m_left, m_in.size()));
            const QByteArray piece = takeIn(n);
            m_left -= n;
            if (m_left == 0)
                m_chunkPart = ChunkPart::dataEnd;
            return deliver(piece);
        }
        case ChunkPart::dataEnd:
            if (m_in.startsWith("\r\n")) {
                m_in.remove(0, 2);
            } else if (m_in.startsWith('\n')) {
                m_in.remove(0, 1);
            } else if (m_in.size() < 2 && m_in.startsWith('\r')) {
                m_needMore = true;
                return true;
            } else {
                return brokenProtocol();
            }
            m_chunkPart = ChunkPart::size;
            return true;
        case ChunkPart::trailers: {
            const qsizetype nl = m_in.indexOf('\n');
            if (nl < 0) {
                if (m_trailerBytes + m_in.size() > kMaxTrailerBytes)
                    return brokenProtocol();
                m_needMore = true;
                return true;
            }
            const bool last = m_in.left(nl).trimmed().isEmpty();
            m_trailerBytes += nl + 1;
            m_in.remove(0, nl + 1);
            if (m_trailerBytes > kMaxTrailerBytes)
                return brokenProtocol();
            if (last)
                return bodyComplete();
            return true;
        }
        }
        return true;
    }

    // The status line and headers. False once this connection no longer carries the exchange.
    bool takeHead(const QByteArray &head) {
        QList<QByteArray> lines = head.split('\n');
        QByteArray statusLine = lines.takeFirst();
        if (statusLine.endsWith('\r'))
            statusLine.chop(1);
        // "HTTP/1.1 200 OK"
        if (!statusLine.startsWith("HTTP/1.") || statusLine.size() < 12 || statusLine[8] != ' ')
            return brokenProtocol();
        bool ok = false;
        const int status = statusLine.mid(9, 3).toInt(&ok);
        if (!ok || status < 100 || status > 999)
            return brokenProtocol();
        HttpHeaders headers;
        if (!parseHeaderLines(lines, headers))
            return brokenProtocol();
        if (status >= 100 && status < 200) {
            if (status == 101)
                return brokenProtocol();
            return true;  // an interim answer: the real one follows
        }
        const bool http10 = statusLine.startsWith("HTTP/1.0");
        HttpResponse r;
        r.headers = headers;
        const QByteArray connection = r.header("Connection");
        m_keepAlive = http10 ? listHas(connection, "keep-alive") : !listHas(connection, "close");
        // An answer before the whole request body: the rest of it is never sent.
        if (bodyUnsent())
            m_keepAlive = false;
        const QByteArray transfer = r.header("Transfer-Encoding");
        const QByteArray length = r.header("Content-Length").trimmed();
        if (m_headRequest || status == 204 || status == 304) {
            m_framing = Framing::none;
        } else if (!transfer.isEmpty()) {
            if (!listHas(transfer.split(',').last(), "chunked"))
                return brokenProtocol();  // nothing but chunked is spoken here
            m_framing = Framing::chunked;
        } else if (!length.isEmpty()) {
            bool valid = false;
            m_left = length.size() <= 18 ? length.toLongLong(&valid) : -1;
            if (!valid || m_left < 0)
                return brokenProtocol();
            m_framing = m_left == 0 ? Framing::none : Framing::length;
        } else {
            m_framing = Framing::untilClose;
            m_keepAlive = false;
        }
        m_phase = Phase::body;
        QAbstractSocket *socket = m_socket;
        onHead(status, std::move(headers));
        if (socket != m_socket || m_state->done)
            return false;
        if (m_framing == Framing::none)
            return bodyComplete();
        return true;
    }

    void onHead(int status, HttpHeaders headers) {
        m_connectTimer->stop();
        m_headTimer->stop();
        QByteArray location;
        for (const auto &h : headers)
            if (equalsNoCase(h.first, "Location"))
                location = h.second;
        if (m_redirectsLeft > 0 && !location.isEmpty() && !m_spec.bodySource &&
            (status == 301 || status == 302 || status == 303 || status == 307 || status == 308)) {
            --m_redirectsLeft;
            const QUrl next = m_url.resolved(QUrl::fromEncoded(location));
            // Once the answer comes from elsewhere, the caller's own headers stay behind for good.
            m_crossedOrigin = m_crossedOrigin || !sameOrigin(m_url, next);
            if (status == 303 || ((status == 301 || status == 302) && m_spec.method == "POST"))
                m_method = "GET";
            dropConnection();
            sendTo(next);
            return;
        }
        HttpResponse &r = m_state->response;
        r.status = status;
        r.url = m_url;
        r.headers = std::move(headers);
        const QByteArray encoding = r.header("Content-Encoding").trimmed().toLower();
        if (encoding == "gzip" || encoding == "x-gzip") {
            m_decoder = std::make_unique<Inflater>(Inflater::Format::gzip, std::numeric_limits<qint64>::max());
        } else if (encoding == "deflate") {
            m_decoder = std::make_unique<Inflater>(Inflater::Format::deflate, std::numeric_limits<qint64>::max());
        } else {
            // Only a body in it fails: a head, a 304 or an empty answer is as good as any.
            m_unknownEncoding = !encoding.isEmpty() && encoding != "identity";
        }
        if (m_onHead) {
            bool goOn = true;
            try {
                goOn = m_onHead(r);
            } catch (...) {
                failWith(std::current_exception());
                return;
            }
            if (m_state->done)
                return;
            if (!goOn) {
                succeed();
                return;
            }
        }
        armGap();
    }

    // A piece of the body as it came off the wire. False once the exchange has ended.
    bool deliver(const QByteArray &piece) {
        if (piece.isEmpty())
            return !m_state->done;
        if (m_unknownEncoding) {
            fail(HttpException::Kind::interrupted,
                 QStringLiteral("Connection closed: the server sent an encoding that was not asked for") + where(m_url));
            return false;
        }
        if (!m_decoder)
            return handOn(piece);
        // A caller that may hold gets the input decoded a little at a time: what one step
        // decodes after the hold waits in memory.
        const qsizetype step = m_mayHold ? kHeldDecodeStepBytes : piece.size();
        try {
            for (qsizetype at = 0; at < piece.size(); at += step) {
                if (m_held) {
                    m_heldEncoded = piece.mid(at);
                    break;
                }
                const qsizetype n = std::min(step, piece.size() - at);
                m_decoder->push(std::string_view(piece.constData() + at, size_t(n)), [this](std::string_view bytes) {
                    if (!handOn(QByteArray(bytes.data(), qsizetype(bytes.size()))))
                        throw ExchangeEnded{};
                });
            }
        } catch (const ExchangeEnded &) {
            return false;
        } catch (const GunzipError &) {
            fail(HttpException::Kind::interrupted,
                 QStringLiteral("Connection closed: the server sent a broken compressed body") + where(m_url));
            return false;
        }
        return !m_state->done;
    }

    // One piece of the decoded body: counted against the cap and handed to the caller. Returns
    // false once the exchange has ended.
    bool handOn(const QByteArray &piece) {
        if (m_held) {
            m_heldOut.push_back(piece);
            return true;
        }
        m_state->response.bodyBytes += piece.size();
        if (m_maxBody >= 0 && m_state->response.bodyBytes > m_maxBody) {
            fail(HttpException::Kind::tooLarge, QStringLiteral("The response is larger than ") +
                                                     QString::number(m_maxBody) + QStringLiteral(" bytes") +
                                                     where(m_url));
            return false;
        }
        armGap();
        if (m_onPiece) {
            HttpClient::PieceAnswer answer;
            try {
                answer = m_onPiece(piece);
            } catch (...) {
                failWith(std::current_exception());
                return false;
            }
            if (m_state->done)
                return false;
            if (!answer.goOn) {
                succeed();
                return false;
            }
            if (answer.holdUntil)
                hold(std::move(*answer.holdUntil));
        } else {
            m_state->response.body += piece;
        }
        return true;
    }

    // The whole body has arrived: the connection goes back to the client when it can carry
    // another exchange.
    bool bodyComplete() {
        m_phase = Phase::done;
        if (m_decoder) {
            try {
                m_decoder->finish();
            } catch (const GunzipError &) {
                fail(HttpException::Kind::interrupted,
                     QStringLiteral("Connection closed before the full body was received") + where(m_url));
                return false;
            }
        }
        if (m_keepAlive && m_in.isEmpty() && m_socket && m_socket->bytesAvailable() == 0 &&
            m_socket->state() == QAbstractSocket::ConnectedState) {
            QAbstractSocket *socket = m_socket;
            m_socket = nullptr;
            QObject::disconnect(socket, nullptr, this, nullptr);
            m_client->keepIdle(originKey(m_url), socket);
        }
        succeed();
        return false;
    }

    bool brokenProtocol() {
        fail(HttpException::Kind::interrupted, QStringLiteral("Connection closed: the server broke the protocol") + where(m_url));
        return false;
    }

    void onConnectionEnded(QAbstractSocket::SocketError error) {
        if (m_state->done || !m_socket)
            return;
        // The bytes the socket still holds are read after the hold; the end counts after them.
        if (m_held) {
            if (!m_endedWhileHeld)
                m_endedWhileHeld = error;
            return;
        }
        // What arrived before the end is still the server's answer.
        if (m_socket->bytesAvailable() > 0) {
            onReadyRead();
            if (m_state->done || !m_socket)
                return;
        }
        using K = HttpException::Kind;
        const QString at = where(m_url);
        const bool closedByPeer = error == QAbstractSocket::RemoteHostClosedError;
        if (m_phase == Phase::body && m_framing == Framing::untilClose && closedByPeer) {
            bodyComplete();
            return;
        }
        // A kept-alive connection the server had closed meanwhile: the request goes once more
        // over a fresh one.
        if (m_reused && !m_gotBytes && !m_retried && m_phase == Phase::head) {
            dropConnection();
            m_retried = true;
            openConnection();
            return;
        }
        if (m_phase != Phase::head) {
            fail(K::interrupted, QStringLiteral("Connection closed before the full body was received") + at);
            return;
        }
        switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            fail(K::connection, QStringLiteral("Connection refused") + at);
            return;
        case QAbstractSocket::HostNotFoundError:
            fail(K::connection, QStringLiteral("Failed host lookup") + at);
            return;
        case QAbstractSocket::SocketTimeoutError:
            fail(K::timeout, QStringLiteral("Timed out") + at);
            return;
        case QAbstractSocket::RemoteHostClosedError:
            if (!m_sslError.isEmpty())
                break;
            fail(K::connection, QStringLiteral("Connection reset before the response") + at);
            return;
        case QAbstractSocket::SslHandshakeFailedError:
        case QAbstractSocket::SslInternalError:
        case QAbstractSocket::SslInvalidUserDataError:
            break;
        default:
            if (m_sslError.isEmpty()) {
                // The socket's own text would name the address, so only its code is kept.
                fail(K::connection, QStringLiteral("Network error ") + QString::number(int(error)) + at);
                return;
            }
        }
        fail(K::tls, QStringLiteral("Handshake failed") +
                         (m_sslError.isEmpty() ? QString() : QStringLiteral(": certificate error: ") + m_sslError) + at);
    }

    void hold(QCoro::Task<> until) {
        m_held = true;
        m_gapTimer->stop();
        QCoro::Task<> waiting = awaitHold(QPointer<PendingExchange>(this), std::move(until));
    }

    // Off the exchange's stack: the task may be done already, and the exchange may have ended
    // by the time it is.
    static QCoro::Task<> awaitHold(QPointer<PendingExchange> exchange, QCoro::Task<> until) {
        std::exception_ptr error;
        try {
            co_await std::move(until);
        } catch (...) {
            error = std::current_exception();
        }
        if (exchange)
            QMetaObject::invokeMethod(
                exchange, [exchange, error] {
                    if (exchange)
                        exchange->endHold(error);
                },
                Qt::QueuedConnection);
    }

    // Closes the connection now: an abandoned answer is not read on behind the caller's back.
    void dropConnection() {
        QAbstractSocket *socket = m_socket;
        m_socket = nullptr;
        discard(socket);
    }

    void stopTimers() {
        m_connectTimer->stop();
        m_headTimer->stop();
        m_gapTimer->stop();
        m_deadlineTimer->stop();
    }

    void succeed() {
        if (m_state->done)
            return;
        m_state->done = true;
        finishUp();
    }

    void fail(HttpException::Kind kind, const QString &message) {
        failWith(std::make_exception_ptr(HttpException(kind, message)));
    }

    void failLater(HttpException::Kind kind, const QString &message) {
        // Reported after the caller has started waiting, like every other outcome.
        QMetaObject::invokeMethod(this, [this, kind, message] { fail(kind, message); }, Qt::QueuedConnection);
    }

    void failWith(std::exception_ptr error) {
        if (m_state->done)
            return;
        m_state->done = true;
        m_state->error = std::move(error);
        finishUp();
    }

    void finishUp() {
        stopTimers();
        dropConnection();
        if (!m_ended) {
            m_ended = true;
            m_client->exchangeEnded();
        }
        if (m_state->waiter) {
            auto h = m_state->waiter;
            m_state->waiter = {};
            // Resumed from the event loop (the caller may tear things down that are on our stack
            // now), on this exchange's own thread: clients also run on worker threads.
            QObject *loop = QAbstractEventDispatcher::instance();
            QMetaObject::invokeMethod(loop ? loop : QCoreApplication::instance(), [h] { h.resume(); },
                                      Qt::QueuedConnection);
        }
        deleteLater();
    }

    HttpClient *m_client;
    HttpRequestSpec m_spec;
    HttpClient::HeadHandler m_onHead;
    HttpClient::HoldingPieceHandler m_onPiece;
    bool m_mayHold = false;
    qint64 m_maxBody;
    int m_redirectsLeft;
    QByteArray m_method;
    QUrl m_url;
    QByteArray m_request;
    QPointer<QAbstractSocket> m_socket;
    std::unique_ptr<ClockTimer> m_connectTimer, m_headTimer, m_gapTimer, m_deadlineTimer;
    std::shared_ptr<ExchangeState> m_state;
    QString m_sslError;
    std::unique_ptr<Inflater> m_decoder;  // the body's content encoding, when it has one
    qint64 m_connectMs = 0;
    // The answer on the wire.
    Phase m_phase = Phase::head;
    Framing m_framing = Framing::none;
    ChunkPart m_chunkPart = ChunkPart::size;
    QByteArray m_in;       // bytes read and not yet consumed (a head, a chunk line, a slice)
    qint64 m_left = 0;     // of the fixed-length body or of the current chunk
    qsizetype m_trailerBytes = 0;
    bool m_needMore = false;
    bool m_keepAlive = false;
    bool m_headRequest = false;
    bool m_reused = false;
    // A streamed request body: handed to the socket, taken by it, and the head's bytes before it.
    qint64 m_bodyQueued = 0;
    qint64 m_bodySent = 0;
    qint64 m_headBytesLeft = 0;
    bool m_retried = false;
    bool m_gotBytes = false;
    bool m_crossedOrigin = false;
    bool m_unknownEncoding = false;
    bool m_ended = false;
    // The caller holds the body: nothing more is read or handed on until endHold.
    bool m_held = false;
    std::deque<QByteArray> m_heldOut;  // decoded after the hold came
    QByteArray m_heldEncoded;          // read, not yet decoded
    std::optional<QAbstractSocket::SocketError> m_endedWhileHeld;
};

QAbstractSocket *HttpClient::takeIdle(const QString &origin) {
    while (true) {
        auto it = m_pool->idle.find(origin);
        if (it == m_pool->idle.end())
            return nullptr;
        QPointer<QAbstractSocket> socket = it.value();
        m_pool->idle.erase(it);
        if (!socket)
            continue;
        QObject::disconnect(socket, nullptr, this, nullptr);
        if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0)
            return socket;
        discard(socket);
    }
}

void HttpClient::keepIdle(const QString &origin, QAbstractSocket *socket) {
    if (m_closed || m_pool->idle.count(origin) >= kIdlePerOrigin) {
        discard(socket);
        return;
    }
    socket->setParent(this);
    QPointer<QAbstractSocket> guard(socket);
    // Anything from an idle connection (bytes, a close, an error) ends it.
    auto drop = [this, origin, guard] {
        if (!guard)
            return;
        m_pool->idle.remove(origin, guard);
        discard(guard);
    };
    connect(socket, &QAbstractSocket::readyRead, this, drop);
    connect(socket, &QAbstractSocket::disconnected, this, drop);
    connect(socket, &QAbstractSocket::errorOccurred, this, drop);
    m_pool->idle.insert(origin, guard);
}

void HttpClient::dropIdle() {
    const auto idle = std::exchange(m_pool->idle, {});
    for (const QPointer<QAbstractSocket> &s : idle)
        discard(s);
}

HttpClient::HttpClient(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_pool(std::make_unique<Pool>()), m_idleTimer(Clock::timer()) {}

HttpClient::~HttpClient() {
    close();
    m_idleTimer->stop();
}

QUrl HttpClient::withQuery(QUrl url, const QList<QPair<QString, QString>> &query) {
    QByteArray encoded;
    for (const auto &q : query) {
        if (!encoded.isEmpty())
            encoded += '&';
        encoded += QUrl::toPercentEncoding(q.first) + '=' + QUrl::toPercentEncoding(q.second);
    }
    // Already encoded: strict mode keeps every escape as it is.
    url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    return url;
}

bool HttpClient::isSendable(const QUrl &url) {
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QCoro::Task<HttpResponse> HttpClient::stream(HttpRequestSpec reqSpec, HeadHandler onHead, PieceHandler onPiece) {
    HoldingPieceHandler holding;
    if (onPiece)
        holding = [onPiece = std::move(onPiece)](const QByteArray &piece) { return PieceAnswer{onPiece(piece), {}}; };
    co_return co_await startExchange(std::move(reqSpec), std::move(onHead), std::move(holding), false);
}

QCoro::Task<HttpResponse> HttpClient::streamHolding(HttpRequestSpec reqSpec, HeadHandler onHead, HoldingPieceHandler onPiece) {
    co_return co_await startExchange(std::move(reqSpec), std::move(onHead), std::move(onPiece), true);
}

QCoro::Task<HttpResponse> HttpClient::startExchange(HttpRequestSpec reqSpec, HeadHandler onHead, HoldingPieceHandler onPiece,
                                                    bool mayHold) {
    if (m_closed)
        throw HttpException(HttpException::Kind::closed, QStringLiteral("The HTTP client was closed") + where(reqSpec.url));
    const qint64 cap = reqSpec.maxBodyBytes;
    auto *ex = new PendingExchange(this, std::move(reqSpec), std::move(onHead), std::move(onPiece), mayHold, cap);
    std::shared_ptr<ExchangeState> state = ex->state();
    ex->start();
    co_await StateAwaiter{state};
    if (state->error)
        std::rethrow_exception(state->error);
    co_return std::move(state->response);
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequestSpec reqSpec) {
    if (reqSpec.maxBodyBytes < 0)
        reqSpec.maxBodyBytes = m_options.maxInMemoryBodyBytes;
    co_return co_await stream(std::move(reqSpec), {}, {});
}

QCoro::Task<HttpResponse> HttpClient::get(QUrl url, qint64 deadlineMs) {
    HttpRequestSpec reqSpec;
    reqSpec.url = std::move(url);
    reqSpec.deadlineMs = deadlineMs;
    co_return co_await send(std::move(reqSpec));
}

QCoro::Task<HttpResponse> HttpClient::download(HttpRequestSpec reqSpec, QString path, qint64 maxBytes) {
    auto file = std::make_shared<QFile>(path);
    auto batch = std::make_shared<WriteBatch>(file.get());
    auto errorBody = std::make_shared<QByteArray>();
    auto writing = std::make_shared<bool>(false);
    auto written = std::make_shared<qint64>(0);
    reqSpec.maxBodyBytes = -1;
    auto onHead = [file, writing](const HttpResponse &head) {
        if (!head.isOk())
            return true;
        // Unbuffered: the batches are large already.
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            throw std::runtime_error("FileSystemException: cannot write the download file");
        *writing = true;
        return true;
    };
    auto onPiece = [batch, errorBody, writing, written, maxBytes](const QByteArray &piece) {
        if (!*writing) {
            // What a failure says fits in its first 64 KiB; the rest is not read.
            errorBody->append(piece.left(kErrorBodyBytes - errorBody->size()));
            return errorBody->size() < kErrorBodyBytes;
        }
        *written += piece.size();
        if (maxBytes >= 0 && *written > maxBytes)
            throw HttpException(HttpException::Kind::tooLarge,
                                QStringLiteral("The response is larger than ") + QString::number(maxBytes) +
                                    QStringLiteral(" bytes"));
        if (batch->add(piece) < 0)
            throw std::runtime_error("FileSystemException: cannot write the download file");
        return true;
    };
    try {
        HttpResponse r = co_await stream(std::move(reqSpec), onHead, onPiece);
        if (*writing) {
            if (!batch->flush() || !file->flush()) {
                file->close();
                file->remove();
                throw std::runtime_error("FileSystemException: cannot write the download file");
            }
            file->close();
        } else {
            r.body = *errorBody;
        }
        co_return r;
    } catch (...) {
        if (*writing) {
            file->close();
            file->remove();
        }
        throw;
    }
}

QCoro::Task<HttpResponse> HttpClient::download(HttpRequestSpec reqSpec, QString path, Placement placement) {
    auto file = std::make_shared<QFile>(path);
    auto batch = std::make_shared<WriteBatch>(file.get());
    auto errorBody = std::make_shared<QByteArray>();
    auto writing = std::make_shared<bool>(false);
    auto sizeNow = std::make_shared<qint64>(0);
    auto written = std::make_shared<std::function<bool(qint64)>>(std::move(placement.written));
    reqSpec.maxBodyBytes = -1;
    auto onHead = [file, writing, sizeNow, place = std::move(placement.place)](const HttpResponse &head) {
        if (!head.isOk())
            return true;
        const qint64 at = place ? place(head) : 0;
        if (at < 0)
            return false;
        // Unbuffered: a full disk shows at the batch that does not fit, not at a later flush.
        // Cut only when the size differs: ext4 takes any truncation as a rewrite in place and
        // then pushes the whole file to the disk at close, and the next fsync of any file waits
        // for it.
        if (!file->open(QIODevice::ReadWrite | QIODevice::Unbuffered) || (file->size() != at && !file->resize(at)) ||
            !file->seek(at))
            throw std::runtime_error("FileSystemException: cannot write the download file");
        *sizeNow = at;
        *writing = true;
        return true;
    };
    auto onPiece = [batch, errorBody, writing, sizeNow, written](const QByteArray &piece) {
        if (!*writing) {
            errorBody->append(piece.left(kErrorBodyBytes - errorBody->size()));
            return errorBody->size() < kErrorBodyBytes;
        }
        const qint64 wrote = batch->add(piece);
        if (wrote < 0)
            throw std::runtime_error("FileSystemException: cannot write the download file");
        if (wrote == 0)
            return true;
        *sizeNow += wrote;
        return *written ? (*written)(*sizeNow) : true;
    };
    // What was received before the end goes to the file too, so a later exchange goes on after it.
    auto writeRest = [batch, sizeNow, written]() -> bool {
        const qint64 rest = batch->pending();
        if (rest == 0)
            return true;
        if (!batch->flush())
            return false;
        *sizeNow += rest;
        return !*written || (*written)(*sizeNow);
    };
    try {
        HttpResponse r = co_await stream(std::move(reqSpec), onHead, onPiece);
        if (*writing) {
            const bool ok = writeRest();
            file->close();
            if (!ok && batch->pending() > 0)
                throw std::runtime_error("FileSystemException: cannot write the download file");
        } else {
            r.body = *errorBody;
        }
        co_return r;
    } catch (...) {
        if (*writing) {
            try {
                writeRest();
            } catch (...) {
                // The exchange's own failure is the one to report.
            }
            file->close();
        }
        throw;
    }
}

void HttpClient::close() {
    if (m_closed)
        return;
    m_closed = true;
    Q_EMIT closing();
    dropIdle();
}

void HttpClient::exchangeStarted() {
    ++m_inFlight;
    m_idleTimer->stop();
}

void HttpClient::exchangeEnded() {
    --m_inFlight;
    if (m_inFlight == 0 && m_options.idleTimeoutMs > 0 && !m_closed) {
        m_idleTimer->start(m_options.idleTimeoutMs, [this] {
            if (m_inFlight == 0)
                dropIdle();
        });
    }
}

}  // namespace vexo
