// A small HTTP/1.1 server on QTcpServer for our own loopback peers: the player's relays and the
// fixture servers of the tests. Keep-alive, single byte ranges, fixed-length, chunked or
// close-delimited bodies, back-pressure on the socket, bounded request heads and bodies.
// Everything runs on the thread that owns the server.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QFile;
class QTimer;

namespace vexo {

using HttpHeaderList = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method;   // "GET", "HEAD", ...
    QByteArray target;   // the request target as sent ("/a/b?c=d")
    QString path;        // the target's path, percent-decoded
    // The query's items, decoded as a form would be ("+" is a blank), as common servers do.
    QList<QPair<QString, QString>> queryItems;
    QByteArray version;  // "HTTP/1.1" or "HTTP/1.0"
    HttpHeaderList headers;
    QByteArray body;
    QHostAddress peer;

    // The first header of that name (compared without letter case), or empty.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    // The decoded value of the first query item of that name, or empty.
    QString queryValue(const QString &key) const;
    bool hasQueryItem(const QString &key) const;
};

class HttpConnection;

// One request and its answer. The handler answers at once or later; the exchange lives until
// its answer is written or the peer goes away (hold it in a QPointer across event-loop turns).
class HttpExchange : public QObject {
    Q_OBJECT
public:
    const HttpRequest &request() const { return m_request; }
    bool isHead() const { return m_request.method == "HEAD"; }

    // Whole answers. Bytes and file bodies honour a single "Range: bytes=" request (206/416).
    void respond(int status, const QByteArray &body = {}, const QByteArray &contentType = {},
                 const HttpHeaderList &headers = {});
    void respondBytes(const QByteArray &body, const QByteArray &contentType, const HttpHeaderList &headers = {});
    // 404 when the file cannot be opened.
    void respondFile(const QString &path, const QByteArray &contentType, const HttpHeaderList &headers = {});

    // A streamed answer: the head now, the body through write() and finish(). With a length of
    // -1 the body is chunked for HTTP/1.1 peers and close-delimited for HTTP/1.0 peers.
    void beginStream(int status, const HttpHeaderList &headers, qint64 length = -1);
    void write(const QByteArray &bytes);
    // Ends the body. A body shorter than the length its head announced closes the connection
    // once the bytes written have gone out, so the peer sees the end at once instead of
    // waiting for bytes that will never come.
    void finish();
    // For a writer that moves the body into the socket itself (splice): the socket's
    // descriptor once everything queued has gone out, for a body of a known length that is
    // not shaped; -1 otherwise (write() as usual). bodyMoved() counts what it moved.
    qintptr bodyDescriptor();
    // Whether this answer's body could be moved that way once what is queued has gone out.
    bool canMoveBody() const;
    void bodyMoved(qint64 bytes);
    // Bytes queued but not yet handed to the peer; writers pause while this is above their
    // mark and continue on drained().
    qint64 bufferedBytes() const;
    static constexpr qint64 kDrainMark = 256 * 1024;

    // Shaping for tests and peers: send the body in pieces of `pieceBytes` with `intervalMs`
    // between them (real time), and/or stop sending after `bytes` body bytes and hold the
    // connection open without a word. Call before answering.
    void setPace(qint64 pieceBytes, int intervalMs);
    void stallAfter(qint64 bytes);

    bool isAnswered() const { return m_headSent; }
    bool isFinished() const { return m_done; }
    bool peerGone() const { return m_peerGone; }

    // Drops the connection at once (a reset as far as the peer can tell).
    void abortConnection();

Q_SIGNALS:
    void drained();
    void peerClosed();

private:
    friend class HttpConnection;
    HttpExchange(HttpConnection *connection, HttpRequest request);
    ~HttpExchange() override;

    void sendHead(int status, HttpHeaderList headers, qint64 length);
    void pump();
    void complete();
    void onPeerGone();
    bool rangeFor(qint64 size, qint64 *from, qint64 *to, bool *unsatisfiable) const;

    HttpConnection *m_connection;
    HttpRequest m_request;
    QTcpSocket *m_socket;
    bool m_headSent = false;
    bool m_chunked = false;
    bool m_closeDelimited = false;
    bool m_finishing = false;
    bool m_done = false;
    bool m_peerGone = false;
    bool m_keepAlive = true;
    // Body bytes not yet handed to the socket, as the pieces they came in: a whole piece goes
    // to the socket without a copy (it keeps a reference), so a relayed film is copied only by
    // the kernel on its way out.
    std::deque<QByteArray> m_pending;
    qint64 m_pendingBytes = 0;
    void queue(QByteArray piece);
    std::unique_ptr<QFile> m_file;
    qint64 m_fileLeft = 0;
    qint64 m_sent = 0;
    qint64 m_length = -1;   // the body length the head announced, -1 for none
    qint64 m_written = 0;   // body bytes handed to write()
    qint64 m_stallAfter = -1;
    qint64 m_pieceBytes = 0;
    int m_intervalMs = 0;
    QTimer *m_paceTimer = nullptr;
    bool m_paceWait = false;
    bool m_wasAboveMark = false;
};

class HttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(HttpExchange *)>;

    struct Limits {
        int maxHeadBytes = 16 * 1024;      // request line and headers together
        int maxHeaderCount = 100;
        qint64 maxBodyBytes = 1024 * 1024;  // request bodies
        int keepAliveIdleMs = 30000;        // an idle kept-alive connection is closed after this
    };

    explicit HttpServer(QObject *parent = nullptr);
    ~HttpServer() override;

    // Port 0 picks a free port; read it back with port().
    bool listen(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    void close();  // stops listening and drops every connection
    bool isListening() const;
    quint16 port() const;
    QHostAddress address() const;
    QString baseUrl() const;  // "http://127.0.0.1:<port>"

    // Requests whose path starts with `prefix` go to `handler` (the longest prefix wins);
    // the rest go to the fallback, which answers 404 unless replaced.
    void route(const QString &prefix, Handler handler);
    void setFallback(Handler handler);

    void setLimits(const Limits &limits) { m_limits = limits; }
    const Limits &limits() const { return m_limits; }

    int connectionCount() const;
    int requestCount() const { return m_requestCount; }

Q_SIGNALS:
    void requestReceived(const QByteArray &method, const QByteArray &target);

private:
    friend class HttpConnection;
    void onNewConnection();
    void dispatch(HttpExchange *exchange);

    QTcpServer *m_server;
    Limits m_limits;
    std::vector<std::pair<QString, Handler>> m_routes;
    Handler m_fallback;
    QList<QPointer<HttpConnection>> m_connections;
    int m_requestCount = 0;
};

QByteArray httpReasonPhrase(int status);

// What the bytes a connection received so far make: a whole request (of `consumed` bytes), a
// failure status to answer before closing, or a wish for more (the head may be whole already).
struct HttpRequestParse {
    enum class Kind { more, request, failure };
    Kind kind = Kind::more;
    int status = 0;
    bool headDone = false;
    qint64 consumed = 0;
    HttpRequest request;  // without its peer
};
HttpRequestParse parseHttpRequest(const QByteArray &input, const HttpServer::Limits &limits);

}  // namespace vexo
