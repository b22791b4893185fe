/*
 * Accepts TCP connections, cuts their incoming bytes into HTTP requests and writes the answers. A
 * connection gathers bytes until the parser yields a whole request, wraps it in an exchange and
 * passes it to the server, which picks a handler by path. The handler's answer writes a head first
 * and then queues body bytes, which one pump loop moves to the socket as room, pacing and stalling
 * allow. A connection has one exchange at a time; when it completes, the connection either closes
 * or turns to the next buffered request.
 */
#include "core/http_server.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace vexo {

namespace {

// Largest single read from a file, and the fill level below which pump() reads more. Together they
// keep a file answer's queue under 128 KiB: at most 64 KiB less one byte waiting, plus one read.
constexpr qint64 kPieceMax = 64 * 1024;

bool equalsNoCase(const QByteArray &a, const QByteArray &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Blanks are restored before percent-decoding so that an encoded plus survives: "a+b%2Bc" becomes
// "a b+c". In the other order both would turn into blanks.
QString formDecode(QByteArray part) {
    part.replace('+', ' ');
    return QUrl::fromPercentEncoding(part);
}

// Accepts plain digits only, so signs and inner blanks are refused. The cap of 18 digits keeps the
// value below the qint64 maximum, which has 19, so the conversion cannot overflow. On failure *out
// is left as it was.
bool parseLength(const QByteArray &text, qint64 *out) {
    const QByteArray t = text.trimmed();
    if (t.isEmpty() || t.size() > 18)
        return false;
    for (char c : t)
        if (c < '0' || c > '9')
            return false;
    *out = t.toLongLong();
    return true;
}

QPair<QByteArray, QByteArray> header(const QByteArray &name, const QByteArray &value) { return {name, value}; }

// 1xx, 204 and 304 answers have no body by the rules of HTTP. sendHead() also leaves out their
// framing headers.
bool bodyAllowed(int status) { return status >= 200 && status != 204 && status != 304; }

}  // namespace

// Serves both the status line and the small text body of HttpConnection::fail(). A code outside
// the table still gets a non-empty phrase.
QByteArray httpReasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    default: return "Status";
    }
}

// Keeps no state between calls: the connection passes its whole buffer again whenever bytes
// arrive, and parsing restarts from the front. Until the request is complete the result stays
// `more` with consumed at 0, so nothing is removed from the buffer early.
HttpRequestParse parseHttpRequest(const QByteArray &input, const HttpServer::Limits &limits) {
    HttpRequestParse out;
    auto fail = [&out](int status) {
        out.kind = HttpRequestParse::Kind::failure;
        out.status = status;
        return out;
    };
    const int end = int(input.indexOf("\r\n\r\n"));
    const int firstLine = input.indexOf('\n');
    // Only the request line is scanned or, while no newline has arrived, everything received so
    // far. The headers after it are not covered by this check.
    for (int i = 0, n = firstLine < 0 ? int(input.size()) : firstLine; i < n; ++i) {
        // The unsigned cast matters where char is signed: bytes from 0x80 up would otherwise be
        // negative and count as control characters.
        const auto c = static_cast<unsigned char>(input[i]);
        if (c < 0x20 && c != '\r' && c != '\t')
            return fail(400);  // not HTTP at all (a TLS hello, binary noise): say so at once
    }
    if (end < 0) {
        // Without this check a head that never reaches its blank line would make the buffer grow
        // without end. The same limit is tested again below for a head whose end arrived in the
        // same read that took it past the limit.
        if (input.size() > limits.maxHeadBytes)
            return fail(431);
        return out;
    }
    if (end > limits.maxHeadBytes)
        return fail(431);
    // Set before the head is validated and while the body may still be missing; the connection
    // uses it to stop its idle timer.
    out.headDone = true;
    // Splitting at '\n' leaves a '\r' on the lines except the last, whose line ending is already
    // outside left(end). That is why the '\r' is removed conditionally below.
    const QList<QByteArray> lines = input.left(end).split('\n');
    HttpRequest req;
    // Exactly three parts are required. Two blanks in a row produce an empty fourth part and so a
    // 400.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    if (first.size() != 3 || first[0].isEmpty() || first[1].isEmpty())
        return fail(400);
    req.method = first[0];
    req.target = first[1];
    req.version = first[2];
    // A well-formed protocol name with another version gets 505; anything else in that place is a
    // malformed request and gets 400.
    if (req.version != "HTTP/1.1" && req.version != "HTTP/1.0")
        return fail(req.version.startsWith("HTTP/") ? 505 : 400);
    // The request line is the first entry of the list, hence the minus one.
    if (lines.size() - 1 > limits.maxHeaderCount)
        return fail(431);
    for (int i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(' ') || line.startsWith('\t'))
            return fail(400);  // folded header lines are not allowed
        const int colon = line.indexOf(':');
        // Refuses both a line without a colon (-1) and one with an empty name (0). Later colons
        // belong to the value, as in "Host: localhost:8080".
        if (colon <= 0)
            return fail(400);
        req.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    if (req.hasHeader("Transfer-Encoding"))
        return fail(501);  // request bodies must come with a length
    // Stays 0 without a Content-Length header, so the request ends at its blank line and whatever
    // follows is taken as the next request.
    qint64 length = 0;
    if (req.hasHeader("Content-Length") && !parseLength(req.header("Content-Length"), &length))
        return fail(400);
    // Judged by the announced length, so an oversized body is refused before it is collected.
    if (length > limits.maxBodyBytes)
        return fail(413);
    // The 4 is the blank line's "\r\n\r\n". With end at 30 and a length of 5, the body starts at
    // 34 and the request takes 39 bytes.
    const qint64 total = end + 4 + length;
    if (input.size() < total)
        return out;  // the rest of the body is still on its way
    req.body = input.mid(end + 4, length);
    out.consumed = total;

    // The query is cut off before decoding, so a "%3F" in the path becomes a question mark there
    // instead of starting a query.
    const int q = req.target.indexOf('?');
    const QByteArray rawPath = q < 0 ? req.target : req.target.left(q);
    req.path = QUrl::fromPercentEncoding(rawPath);
    if (q >= 0) {
        // "a=1&&b" yields ("a", "1") and ("b", ""): empty parts are skipped, and a name without
        // '=' gets an empty value. Splitting comes before decoding so that encoded '&' and '='
        // stay inside their item.
        for (const QByteArray &part : req.target.mid(q + 1).split('&')) {
            if (part.isEmpty())
                continue;
            const int eq = part.indexOf('=');
            req.queryItems.append(eq < 0 ? qMakePair(formDecode(part), QString())
                                         : qMakePair(formDecode(part.left(eq)), formDecode(part.mid(eq + 1))));
        }
    }
    out.kind = HttpRequestParse::Kind::request;
    out.request = std::move(req);
    return out;
}

QByteArray HttpRequest::header(const QByteArray &name) const {
    for (const auto &h : headers)
        if (equalsNoCase(h.first, name))
            return h.second;
    return {};
}

// Tells a header that is present but empty from one that is absent, which header() alone cannot.
bool HttpRequest::hasHeader(const QByteArray &name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto &h) { return equalsNoCase(h.first, name); });
}

QString HttpRequest::queryValue(const QString &key) const {
    for (const auto &q : queryItems)
        if (q.first == key)
            return q.second;
    return {};
}

bool HttpRequest::hasQueryItem(const QString &key) const {
    return std::any_of(queryItems.begin(), queryItems.end(), [&](const auto &q) { return q.first == key; });
}

// One accepted socket: reads request heads one at a time and hands each to an exchange.
class HttpConnection : public QObject {
public:
    HttpConnection(HttpServer *server, QTcpSocket *socket) : QObject(server), m_server(server), m_socket(socket) {
        m_socket->setParent(this);
        // Bounded reads: a peer that floods us waits in its own send buffer.
        m_socket->setReadBufferSize(server->limits().maxHeadBytes + 64 * 1024);
        // Idle connections are closed in wall-clock time: peers do not follow a test's manual clock.
        m_idle = new QTimer(this);
        m_idle->setSingleShot(true);
        // An exchange may take longer than the idle limit to answer, so the timeout closes the
        // connection only when no exchange is open.
        connect(m_idle, &QTimer::timeout, this, [this] {
            if (!m_current)
                m_socket->disconnectFromHost();
        });
        connect(m_socket, &QTcpSocket::readyRead, this, [this] { processInput(); });
        connect(m_socket, &QTcpSocket::disconnected, this, [this] { onDisconnected(); });
        // Bytes leaving the socket make room below the drain mark, which is what a pump() stopped
        // by a full socket waits for.
        connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
            if (m_current)
                m_current->pump();
        });
        m_idle->start(server->limits().keepAliveIdleMs);
    }

    // The socket's signals are cut first, so its own destruction cannot call back into this
    // half-destroyed object. The exchange is marked as without a peer and deleted directly;
    // peerClosed is not emitted on this path.
    ~HttpConnection() override {
        m_socket->disconnect(this);
        if (m_current) {
            m_current->m_peerGone = true;
            delete m_current;
        }
    }

    QTcpSocket *socket() const { return m_socket; }

    void abort() { m_socket->abort(); }

    // Reached from HttpExchange::complete(), with pump() still on the stack, so the exchange is
    // deleted later rather than here. An exchange that is no longer the current one is ignored.
    void exchangeDone(HttpExchange *exchange) {
        if (exchange != m_current)
            return;
        m_current = nullptr;
        exchange->deleteLater();
        if (!exchange->m_keepAlive) {
            m_closing = true;
            // Closes only after the bytes already written to the socket have gone out, so the end
            // of the answer is not lost.
            m_socket->disconnectFromHost();
            return;
        }
        m_idle->start(m_server->limits().keepAliveIdleMs);
        // The next pipelined request, if any, after this turn of the event loop.
        QTimer::singleShot(0, this, [this] { processInput(); });
    }

private:
    // m_current is cleared before peerClosed goes out, so slots run when the connection has
    // already let go of the exchange. The connection leaves the server's list at once but is
    // deleted later, because this runs inside a signal of its own child socket.
    void onDisconnected() {
        m_closing = true;
        if (m_current) {
            HttpExchange *ex = m_current;
            m_current = nullptr;
            ex->onPeerGone();
            ex->deleteLater();
        }
        m_server->m_connections.removeAll(QPointer<HttpConnection>(this));
        deleteLater();
    }

    // Answers a request that could not be parsed, without an exchange or handler. The buffer is
    // dropped and the connection closed because the start of a next request can no longer be found
    // in the stream.
    void fail(int status) {
        QByteArray body = QByteArray::number(status) + " " + httpReasonPhrase(status) + "\n";
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " " + httpReasonPhrase(status) +
                          "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
                          "\r\nConnection: close\r\n\r\n";
        m_socket->write(head + body);
        m_closing = true;
        m_in.clear();
        m_socket->disconnectFromHost();
    }

    // Does nothing while an exchange is open. Later requests then wait in m_in or in the socket's
    // bounded read buffer, which keeps the answers in the order of the requests.
    void processInput() {
        if (m_current || m_closing)
            return;
        m_in += m_socket->readAll();
        // Tests the gathered buffer rather than the latest read: after a pipelined request, m_in
        // can hold a whole next one although the socket has nothing new.
        if (m_in.isEmpty())
            return;
        HttpRequestParse parsed = parseHttpRequest(m_in, m_server->limits());
        if (parsed.kind == HttpRequestParse::Kind::failure) {
            fail(parsed.status);
            return;
        }
        // The idle timer keeps running while the head is incomplete, and partial bytes do not
        // restart it. A head must therefore be whole within keepAliveIdleMs of the connection's
        // start or of the previous answer's end.
        if (parsed.headDone)
            m_idle->stop();
        if (parsed.kind == HttpRequestParse::Kind::more)
            return;  // the rest of the head or body is still on its way
        m_in.remove(0, parsed.consumed);
        HttpRequest req = std::move(parsed.request);
        req.peer = m_socket->peerAddress();

        auto *ex = new HttpExchange(this, std::move(req));
        // Must be set before dispatch(): a handler may answer on the spot, and exchangeDone()
        // ignores an exchange that is not the current one.
        m_current = ex;
        m_server->dispatch(ex);
    }

    HttpServer *m_server;
    QTcpSocket *m_socket;
    QTimer *m_idle;
    QByteArray m_in;
    HttpExchange *m_current = nullptr;
    // Once true it is not reset; processInput() then ignores whatever else arrives.
    bool m_closing = false;
};

HttpExchange::HttpExchange(HttpConnection *connection, HttpRequest request)
    : QObject(connection), m_connection(connection), m_request(std::move(request)), m_socket(connection->socket()) {
    // HTTP/1.1 connections persist unless the peer asks for "close"; HTTP/1.0 ones close unless it
    // asks for "keep-alive".
    const QByteArray conn = m_request.header("Connection").toLower();
    if (m_request.version == "HTTP/1.0")
        m_keepAlive = conn.contains("keep-alive");
    else
        m_keepAlive = !conn.contains("close");
}

HttpExchange::~HttpExchange() = default;

// Adds the socket's own write buffer to the queue, so head and chunk framing bytes still waiting
// there count too.
qint64 HttpExchange::bufferedBytes() const {
    return m_pendingBytes + (m_peerGone ? 0 : m_socket->bytesToWrite());
}

// Bytes moved past the queue get no chunk framing, pacing or stall accounting, so an answer
// needing one of these is ruled out, as is one fed from a file.
bool HttpExchange::canMoveBody() const {
    return m_headSent && !m_finishing && !m_done && !m_peerGone && !isHead() && !m_chunked && !m_closeDelimited &&
           m_length >= 0 && !m_file && m_pieceBytes == 0 && m_stallAfter < 0;
}

qintptr HttpExchange::bodyDescriptor() {
    if (!canMoveBody())
        return -1;
    // Bytes written straight to the descriptor would overtake those still queued. Raising the flag
    // here, though the mark may not have been reached, makes pump() emit drained so that the
    // caller knows when to ask again.
    if (!m_pending.empty()) {
        m_wasAboveMark = true;
        return -1;
    }
    if (m_socket->bytesToWrite() > 0)
        m_socket->flush();
    if (m_socket->bytesToWrite() > 0) {
        // The caller asks again on drained, which comes with the next bytes that go out.
        m_wasAboveMark = true;
        return -1;
    }
    return m_socket->socketDescriptor();
}

// Keeps the totals as if the bytes had passed through write(), so finish() does not take a
// complete body for a short one.
void HttpExchange::bodyMoved(qint64 bytes) {
    m_written += bytes;
    m_sent += bytes;
}

void HttpExchange::queue(QByteArray piece) {
    // An empty piece must not enter the queue: in a chunked body it would be sent as a chunk of
    // size 0, which marks the end of the body.
    if (piece.isEmpty())
        return;
    m_pendingBytes += piece.size();
    m_pending.push_back(std::move(piece));
}

void HttpExchange::setPace(qint64 pieceBytes, int intervalMs) {
    // 0 means that pieces are not cut; negative values are treated the same way.
    m_pieceBytes = std::max<qint64>(pieceBytes, 0);
    m_intervalMs = std::max(intervalMs, 0);
}

// A negative value turns stalling off. With 0 the head still goes out, since it bypasses the
// queue, but no body byte follows.
void HttpExchange::stallAfter(qint64 bytes) { m_stallAfter = bytes; }

void HttpExchange::abortConnection() {
    if (!m_peerGone)
        m_connection->abort();
}

// Fills *from and *to, both inclusive, only when it returns true. For a size of 1000, "bytes=0-99"
// gives 0 to 99, "bytes=-200" gives 800 to 999 and "bytes=990-2000" is clipped to 990 to 999.
// "bytes=1000-" sets *unsatisfiable, and a malformed range returns false without it, so the whole
// body is sent.
bool HttpExchange::rangeFor(qint64 size, qint64 *from, qint64 *to, bool *unsatisfiable) const {
    *unsatisfiable = false;
    const QByteArray range = m_request.header("Range").trimmed();
    if (!range.startsWith("bytes=") || range.contains(','))
        return false;  // absent, another unit or several ranges: the whole body
    const QByteArray reqSpec = range.mid(6).trimmed();
    const int dash = reqSpec.indexOf('-');
    if (dash < 0)
        return false;
    const QByteArray a = reqSpec.left(dash).trimmed(), b = reqSpec.mid(dash + 1).trimmed();
    qint64 first = 0, last = 0;
    if (a.isEmpty()) {
        qint64 suffix = 0;
        if (!parseLength(b, &suffix))
            return false;
        if (suffix == 0 || size == 0) {
            *unsatisfiable = true;
            return false;
        }
        // A suffix longer than the body means the whole body, hence the floor at 0.
        first = std::max<qint64>(0, size - suffix);
        last = size - 1;
    } else {
        if (!parseLength(a, &first))
            return false;
        if (b.isEmpty())
            last = size - 1;
        else if (!parseLength(b, &last) || last < first)
            return false;
        if (first >= size) {
            *unsatisfiable = true;
            return false;
        }
        last = std::min(last, size - 1);
    }
    *from = first;
    *to = last;
    return true;
}

void HttpExchange::respond(int status, const QByteArray &body, const QByteArray &contentType,
                           const HttpHeaderList &headers) {
    if (m_headSent || m_peerGone)
        return;
    HttpHeaderList h = headers;
    if (!contentType.isEmpty())
        h.prepend(header("Content-Type", contentType));
    // The length is announced for HEAD as well, though the body is then not queued: the peer
    // learns what a GET would have sent.
    sendHead(status, h, bodyAllowed(status) ? body.size() : -1);
    if (!isHead() && bodyAllowed(status))
        queue(body);
    m_finishing = true;
    pump();
}

void HttpExchange::respondBytes(const QByteArray &body, const QByteArray &contentType, const HttpHeaderList &headers) {
    if (m_headSent || m_peerGone)
        return;
    HttpHeaderList h = headers;
    h.append(header("Accept-Ranges", "bytes"));
    qint64 from = 0, to = 0;
    bool bad = false;
    if (rangeFor(body.size(), &from, &to, &bad)) {
        h.append(header("Content-Range", "bytes " + QByteArray::number(from) + "-" + QByteArray::number(to) + "/" +
                                       QByteArray::number(body.size())));
        // Both ends are inclusive, hence the plus one: 0 to 99 is 100 bytes.
        respond(206, body.mid(from, to - from + 1), contentType, h);
    } else if (bad) {
        h.append(header("Content-Range", "bytes */" + QByteArray::number(body.size())));
        respond(416, {}, {}, h);
    } else {
        respond(200, body, contentType, h);
    }
}

// The file is not loaded whole: it is handed to m_file, and pump() reads it piece by piece as the
// socket drains.
void HttpExchange::respondFile(const QString &path, const QByteArray &contentType, const HttpHeaderList &headers) {
    if (m_headSent || m_peerGone)
        return;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        respond(404, "not found\n", "text/plain");
        return;
    }
    const qint64 size = file->size();
    HttpHeaderList h = headers;
    if (!contentType.isEmpty())
        h.prepend(header("Content-Type", contentType));
    h.append(header("Accept-Ranges", "bytes"));
    qint64 from = 0, to = size - 1;
    bool bad = false;
    int status = 200;
    if (rangeFor(size, &from, &to, &bad)) {
        status = 206;
        h.append(header("Content-Range", "bytes " + QByteArray::number(from) + "-" + QByteArray::number(to) + "/" +
                                       QByteArray::number(size)));
    } else if (bad) {
        h.append(header("Content-Range", "bytes */" + QByteArray::number(size)));
        respond(416, {}, {}, h);
        return;
    } else {
        from = 0;
        to = size - 1;
    }
    const qint64 length = size == 0 ? 0 : to - from + 1;
    sendHead(status, h, length);
    if (!isHead() && length > 0 && file->seek(from)) {
        m_file = std::move(file);
        // Counts down from the announced length, so a file that grows meanwhile cannot send more
        // than the head promised.
        m_fileLeft = length;
    }
    m_finishing = true;
    pump();
}

void HttpExchange::beginStream(int status, const HttpHeaderList &headers, qint64 length) {
    if (m_headSent || m_peerGone)
        return;
    sendHead(status, headers, length);
}

// Bytes given before the head, after finish(), for a HEAD request or after the peer has left are
// dropped silently. Nothing is refused above the drain mark; holding back until drained is up to
// the writer.
void HttpExchange::write(const QByteArray &bytes) {
    if (!m_headSent || m_finishing || m_peerGone || isHead() || bytes.isEmpty())
        return;
    queue(bytes);
    m_written += bytes.size();
    if (bufferedBytes() >= kDrainMark)
        m_wasAboveMark = true;
    pump();
}

void HttpExchange::finish() {
    if (!m_headSent || m_finishing)
        return;
    m_finishing = true;
    // With 1000 bytes announced and 400 written, a kept-alive peer would read the next answer as
    // the missing 600. HEAD is exempt because it has no body bytes to count.
    if (!m_file && m_length >= 0 && !isHead() && m_written < m_length)
        m_keepAlive = false;
    pump();
}

// Decides how the peer finds the end of the body: a known length, chunks for HTTP/1.1, or the
// closing of the connection for HTTP/1.0. The Connection header is added after that, since the
// last case turns keep-alive off.
void HttpExchange::sendHead(int status, HttpHeaderList headers, qint64 length) {
    m_headSent = true;
    // The framing headers are ours: a caller's copy would contradict the body we send.
    headers.erase(std::remove_if(headers.begin(), headers.end(),
                                 [](const auto &h) {
                                     return equalsNoCase(h.first, "Content-Length") ||
                                            equalsNoCase(h.first, "Transfer-Encoding") ||
                                            equalsNoCase(h.first, "Connection");
                                 }),
                  headers.end());
    if (bodyAllowed(status)) {
        if (length >= 0) {
            m_length = length;
            headers.append(header("Content-Length", QByteArray::number(length)));
        } else if (m_request.version == "HTTP/1.1") {
            m_chunked = true;
            headers.append(header("Transfer-Encoding", "chunked"));
        } else {
            m_closeDelimited = true;
            m_keepAlive = false;
        }
    }
    headers.append(header("Connection", m_keepAlive ? "keep-alive" : "close"));
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " " + httpReasonPhrase(status) + "\r\n";
    for (const auto &h : headers)
        head += h.first + ": " + h.second + "\r\n";
    head += "\r\n";
    // A HEAD answer still announces chunked encoding, but with the flag left on complete() would
    // send the closing chunk as a body.
    if (isHead() || !bodyAllowed(status))
        m_chunked = false;
    // Written directly to the socket, so the head is neither paced nor counted in m_sent.
    m_socket->write(head);
}

// The only place that moves queued body bytes to the socket. It runs after each accepted write, on
// bytesWritten and on the pace timer, and returns whenever something must be waited for. Slots of
// drained may call write() or finish() and so re-enter it; state is therefore updated before the
// signal and checked again after it.
void HttpExchange::pump() {
    if (m_done || m_peerGone || !m_headSent)
        return;
    for (;;) {
        if (m_stallAfter >= 0 && m_sent >= m_stallAfter)
            return;  // held open without another byte until the peer gives up
        if (m_paceWait)
            return;
        if (m_socket->bytesToWrite() >= kDrainMark)
            return;  // resumed from bytesWritten
        if (m_file && m_fileLeft > 0 && m_pendingBytes < kPieceMax) {
            const QByteArray more = m_file->read(std::min(kPieceMax, m_fileLeft));
            if (more.isEmpty()) {
                m_fileLeft = 0;  // the file shrank under us: end the body short
                m_keepAlive = false;
            } else {
                m_fileLeft -= more.size();
                queue(more);
            }
        }
        if (m_pending.empty()) {
            if (m_wasAboveMark) {
                // Lowered before the signal, so a nested pump() does not announce the same drain
                // twice and a slot's write() can raise it again.
                m_wasAboveMark = false;
                // A slot may cause this exchange to be deleted; the guarded pointer shows that
                // before another member is touched.
                QPointer<HttpExchange> self(this);
                Q_EMIT drained();
                if (!self)
                    return;
                if (!m_pending.empty())
                    continue;
            }
            if (m_finishing && (!m_file || m_fileLeft == 0))
                complete();
            return;
        }
        // A piece goes to the socket whole, by reference; only shaping cuts one.
        QByteArray &front = m_pending.front();
        // The smallest limit wins. A piece of 1000 bytes with a pace of 300 and a stall after 700
        // goes out as 300, 300 and 100, and then the first check in the loop stops it. That check
        // also keeps n above 0 here.
        qint64 n = front.size();
        if (m_pieceBytes > 0)
            n = std::min(n, m_pieceBytes);
        if (m_stallAfter >= 0)
            n = std::min(n, m_stallAfter - m_sent);
        // The chunk size is written in hexadecimal, so 300 bytes are announced as "12c". Framing
        // is not counted in m_sent.
        if (m_chunked)
            m_socket->write(QByteArray::number(n, 16) + "\r\n");
        if (n == front.size()) {
            m_socket->write(front);
            m_pending.pop_front();
        } else {
            m_socket->write(front.constData(), n);
            front.remove(0, n);
        }
        if (m_chunked)
            m_socket->write("\r\n", 2);
        m_pendingBytes -= n;
        m_sent += n;
        // Fires once per fall below the mark, because only another write() over the mark or a
        // refused bodyDescriptor() raises the flag again.
        if (m_wasAboveMark && bufferedBytes() < kDrainMark) {
            m_wasAboveMark = false;
            QPointer<HttpExchange> self(this);
            Q_EMIT drained();
            if (!self || m_done)
                return;
        }
        if (m_pieceBytes > 0 && m_intervalMs > 0) {
            if (!m_paceTimer) {
                // Pacing is wall-clock time: it shapes what a peer sees, not what our clock says.
                m_paceTimer = new QTimer(this);
                m_paceTimer->setSingleShot(true);
                connect(m_paceTimer, &QTimer::timeout, this, [this] {
                    m_paceWait = false;
                    pump();
                });
            }
            // Holds back pump() calls from other sources, such as bytesWritten, until the interval
            // is over. The last piece is followed by a wait too, so the answer completes one
            // interval after it.
            m_paceWait = true;
            m_paceTimer->start(m_intervalMs);
            return;
        }
    }
}

void HttpExchange::complete() {
    // A slot of drained may finish the body in a nested pump(); the outer one then arrives here a
    // second time.
    if (m_done)
        return;
    if (m_chunked)
        m_socket->write("0\r\n\r\n");
    m_done = true;
    m_file.reset();
    m_connection->exchangeDone(this);
}

// The flag is set before the signal, so a slot that still calls write() or respond() has no
// effect.
void HttpExchange::onPeerGone() {
    if (m_peerGone)
        return;
    m_peerGone = true;
    if (m_paceTimer)
        m_paceTimer->stop();
    Q_EMIT peerClosed();
}

HttpServer::HttpServer(QObject *parent) : QObject(parent), m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, &HttpServer::onNewConnection);
    m_fallback = [](HttpExchange *ex) { ex->respond(404, "not found\n", "text/plain"); };
}

HttpServer::~HttpServer() {
    // Connections are deleted here, while the server's members still exist, instead of being left
    // to the QObject base as children. Their destructor cuts the socket signals first, so
    // onDisconnected() does not change the list during the loop.
    for (const auto &c : m_connections)
        delete c.data();
    m_connections.clear();
}

bool HttpServer::listen(const QHostAddress &address, quint16 port) { return m_server->listen(address, port); }

void HttpServer::close() {
    m_server->close();
    // Iterates over a copy because abort() can lead to onDisconnected(), which removes the
    // connection from m_connections.
    const auto connections = m_connections;
    for (const auto &c : connections)
        if (c)
            c->abort();
}

bool HttpServer::isListening() const { return m_server->isListening(); }
quint16 HttpServer::port() const { return m_server->serverPort(); }
QHostAddress HttpServer::address() const { return m_server->serverAddress(); }

QString HttpServer::baseUrl() const {
    QHostAddress a = address();
    QString host = a.toString();
    // An IPv6 address contains colons itself; the brackets keep the port apart from it.
    if (a.protocol() == QAbstractSocket::IPv6Protocol)
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return QStringLiteral("http://") + host + QLatin1Char(':') + QString::number(port());
}

// Registering a prefix again replaces its handler, so prefixes stay unique and dispatch() cannot
// meet a tie.
void HttpServer::route(const QString &prefix, Handler handler) {
    for (auto &r : m_routes)
        if (r.first == prefix) {
            r.second = std::move(handler);
            return;
        }
    m_routes.emplace_back(prefix, std::move(handler));
}

void HttpServer::setFallback(Handler handler) { m_fallback = std::move(handler); }

int HttpServer::connectionCount() const {
    return int(std::count_if(m_connections.begin(), m_connections.end(), [](const auto &c) { return !c.isNull(); }));
}

void HttpServer::onNewConnection() {
    // One newConnection signal may stand for several waiting sockets, so the queue is emptied
    // here.
    while (QTcpSocket *socket = m_server->nextPendingConnection())
        m_connections.append(QPointer<HttpConnection>(new HttpConnection(this, socket)));
}

void HttpServer::dispatch(HttpExchange *exchange) {
    ++m_requestCount;
    const HttpRequest &req = exchange->request();
    // A slot of requestReceived may bring the exchange down, and `req` refers into it.
    QPointer<HttpExchange> guard(exchange);
    Q_EMIT requestReceived(req.method, req.target);
    if (!guard)
        return;
    const Handler *best = nullptr;
    // Starts at -1 so that an empty prefix, of length 0, can match every path. For "/a/b/c",
    // "/a/b" beats "/a". This is plain text matching, so "/a" also takes "/abc".
    int bestLength = -1;
    for (const auto &r : m_routes)
        if (req.path.startsWith(r.first) && r.first.size() > bestLength) {
            best = &r.second;
            bestLength = int(r.first.size());
        }
    const Handler &h = best ? *best : m_fallback;
    if (h)
        h(exchange);
}

}  // namespace vexo
