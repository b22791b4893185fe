// The app's HTTP/1.1 client, on sockets of its own. Every exchange is bounded by time-outs the
// caller picks (opening the connection, the response head, the gap between body pieces, the
// whole exchange) and by the caller's size cap, counted as the body is read off the wire, with
// or without a length; follows redirects only when asked; and sends the caller's headers and
// nothing else but Host, Accept-Encoding, Content-Length for a body, and the client's user
// agent when it has one. Failures are HttpException values whose texts never carry the
// request's address.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QAbstractSocket;

namespace vexo {

class ClockTimer;

class HttpException : public std::exception {
public:
    enum class Kind {
        connection,   // refused, unreachable, host not found, reset
        timeout,      // one of the exchange's time-outs passed
        tls,          // handshake or certificate failure
        status,       // an HTTP status the caller treats as failure (see HttpResponse::ensureOk)
        format,       // an address that does not parse or has another scheme than http(s)
        interrupted,  // the peer closed the connection or broke the protocol mid-exchange
        closed,       // the client was closed
        tooLarge,     // the body went over the caller's size cap
    };

    HttpException(Kind kind, QString message, int status = 0);
    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    // The message without the kind's name, e.g. "Connection refused (example.com)".
    const QString &message() const { return m_message; }
    // "<Kind>Exception: <message>", so the kind can also be read from the text alone.
    QString text() const;
    const char *what() const noexcept override { return m_what.constData(); }

    // "connection", "timeout", "tls", "status", "format", "interrupted", "closed", "too_large".
    static QString code(Kind kind);

private:
    Kind m_kind;
    QString m_message;
    int m_status;
    QByteArray m_what;
};

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;     // empty for streamed and downloaded bodies
    qint64 bodyBytes = 0;  // bytes of body received (after transfer and content decoding)
    QUrl url;            // the address that answered (after redirects)

    QByteArray header(const QByteArray &name) const;  // first of that name, letter case ignored
    bool isOk() const { return status >= 200 && status < 300; }
    // Throws HttpException(status) unless the status is 2xx.
    void ensureOk() const;
};

// A request body read piece by piece as the socket takes it, so a large file is never whole in
// memory.
struct HttpBodySource {
    qint64 length = 0;  // sent as Content-Length; a source that ends short fails the exchange
    // The next bytes, at most `max` of them. Throwing fails the exchange with the exception.
    std::function<QByteArray(qint64 max)> read;
    // Body bytes the connection has taken so far (may be empty).
    std::function<void(qint64 sent)> sent;
};

struct HttpRequestSpec {
    QUrl url;
    QByteArray method = "GET";
    QByteArray body;
    // In place of `body`. Such a request goes over a connection of its own and is neither sent
    // again on a stale kept-alive one nor after a redirect (the redirect is the answer). While
    // the body goes out, the gap time-out bounds each wait for the server to take more of it;
    // the head time-out starts once the body is all sent. A server may answer before taking it
    // all: that answer ends the exchange and its connection.
    std::shared_ptr<HttpBodySource> bodySource;
    // Sent as given, in this order; the client's user agent is added only when none is here.
    // The client adds Host and "Accept-Encoding: gzip, deflate" unless they are here, and
    // decodes those bodies itself,
    // piece by piece, so the size cap counts decoded bytes. After a redirect to another origin
    // only headers that carry nothing of the account (user agent, Accept*, Range, validators)
    // are sent.
    HttpHeaders headers;

    // Milliseconds; 0 means no limit. The connect time-out defaults to the client's.
    qint64 connectTimeoutMs = -1;  // from the start until the request is on the wire (TLS included)
    qint64 headTimeoutMs = 0;      // from the request on the wire until the response head
    qint64 gapTimeoutMs = 0;       // between body pieces (from the head to the first piece too)
    qint64 deadlineMs = 0;         // the whole exchange, from the start to the last body byte

    int maxRedirects = 0;          // redirects are followed only when this is above 0
    // Decoded body bytes; over it the exchange fails with Kind::tooLarge. -1: the client's
    // default for in-memory bodies (send), no cap (stream).
    qint64 maxBodyBytes = -1;
};

class HttpClient : public QObject {
    Q_OBJECT
public:
    struct Options {
        qint64 connectTimeoutMs = 0;
        qint64 idleTimeoutMs = 0;     // kept-alive connections are dropped after this much quiet
        QByteArray userAgent;         // empty: the caller's headers decide
        qint64 maxInMemoryBodyBytes = 64 * 1024 * 1024;
    };

    explicit HttpClient(Options options, QObject *parent = nullptr);
    ~HttpClient() override;

    // Percent-encodes every key and value as a URI component ("+", "&", "/", "=" and blanks
    // included) and puts them on the address as its whole query.
    static QUrl withQuery(QUrl url, const QList<QPair<QString, QString>> &query);
    // Only http and https addresses with a host are sent; others fail with Kind::format.
    static bool isSendable(const QUrl &url);

    // The whole body in memory (bounded by maxBodyBytes).
    QCoro::Task<HttpResponse> send(HttpRequestSpec reqSpec);
    QCoro::Task<HttpResponse> get(QUrl url, qint64 deadlineMs);

    // The body piece by piece. `onHead` sees the status and headers first; `onPiece` gets each
    // piece. Either answers false to stop early (the rest is not read and the exchange ends
    // successfully). An exception thrown by a callback fails the exchange with it.
    using HeadHandler = std::function<bool(const HttpResponse &head)>;
    using PieceHandler = std::function<bool(const QByteArray &piece)>;
    QCoro::Task<HttpResponse> stream(HttpRequestSpec reqSpec, HeadHandler onHead, PieceHandler onPiece);

    // The form for a caller that cannot always keep up (a slow disk): its piece handler may
    // answer a task to hold the exchange until that task is done. Meanwhile nothing more is
    // read from the socket, so its small buffer fills and TCP holds the server back; the gap
    // time-out does not run (the deadline does: it bounds the whole exchange); a close of the
    // client ends the exchange at once. A failure of the task fails the exchange with it.
    struct PieceAnswer {
        bool goOn = true;
        std::optional<QCoro::Task<>> holdUntil;
    };
    using HoldingPieceHandler = std::function<PieceAnswer(const QByteArray &piece)>;
    QCoro::Task<HttpResponse> streamHolding(HttpRequestSpec reqSpec, HeadHandler onHead, HoldingPieceHandler onPiece);

    // Streams a 2xx body into `path` (replaced), failing with Kind::tooLarge (the file removed)
    // past `maxBytes` (-1: no cap). Other statuses write nothing; their body (at most 64 KiB)
    // comes back in the response.
    QCoro::Task<HttpResponse> download(HttpRequestSpec reqSpec, QString path, qint64 maxBytes);

    // The form that goes on from bytes already in `path`. `place` sees a 2xx head and answers
    // where its body starts in the file (the file is cut there and the body written after it),
    // or -1 to refuse the body (nothing written; the exchange ends). `written` sees the file's
    // size after each piece; false from it stops the exchange (it ends successfully). Unlike the
    // plain form, a failure keeps the bytes written so far, so a later exchange can go on from
    // them. Other statuses write nothing; their body (at most 64 KiB) comes back.
    struct Placement {
        std::function<qint64(const HttpResponse &head)> place;
        std::function<bool(qint64 fileBytes)> written;
    };
    QCoro::Task<HttpResponse> download(HttpRequestSpec reqSpec, QString path, Placement placement);

    // Aborts every exchange in flight; every later request fails at once. Not reversible.
    void close();
    bool isClosed() const { return m_closed; }
    int inFlight() const { return m_inFlight; }

Q_SIGNALS:
    void closing();

private:
    friend class PendingExchange;
    struct Pool;
    QCoro::Task<HttpResponse> startExchange(HttpRequestSpec reqSpec, HeadHandler onHead, HoldingPieceHandler onPiece,
                                            bool mayHold);
    void exchangeStarted();
    void exchangeEnded();
    // Kept-alive connections: one is taken for an exchange to the same origin, given back when
    // its answer has been read whole, and dropped on any sign of life while idle.
    QAbstractSocket *takeIdle(const QString &origin);
    void keepIdle(const QString &origin, QAbstractSocket *socket);
    void dropIdle();

    Options m_options;
    std::unique_ptr<Pool> m_pool;
    std::unique_ptr<ClockTimer> m_idleTimer;
    bool m_closed = false;
    int m_inFlight = 0;
};

}  // namespace vexo
