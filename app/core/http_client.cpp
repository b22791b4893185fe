#include "core/http_client.h"

#include <QAbstractEventDispatcher>

#include "core/clock.h"
#include "core/gunzip.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>
#include <QTcpSocket>
#include <QTimer>

#include <coroutine>
#include <limits>

namespace vexo {

namespace {

constexpr qint64 kErrorBodyBytes = 64 * 1024;
constexpr qint64 kReadBufferBytes = 4 * 1024 * 1024;
// What we ask for and decode ourselves, piece by piece under the caller's cap: Qt would inflate
// each socket read whole before any cap could look at it.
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

// One request from start to end: redirects, time-outs, body delivery. Completes its shared
// state once and resumes the waiting coroutine from the event loop.
class PendingExchange : public QObject {
public:
    PendingExchange(HttpClient *client, HttpRequestSpec reqSpec, HttpClient::HeadHandler onHead,
                    HttpClient::PieceHandler onPiece, qint64 maxBody)
        : QObject(client),
          m_client(client),
          m_spec(std::move(reqSpec)),
          m_onHead(std::move(onHead)),
          m_onPiece(std::move(onPiece)),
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
        dropReply();
        if (!m_state->done)
            fail(HttpException::Kind::closed, QStringLiteral("The HTTP client was closed") + where(m_url));
        if (!m_ended)
            m_client->exchangeEnded();
    }

    std::shared_ptr<ExchangeState> state() const { return m_state; }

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
    void sendTo(const QUrl &url) {
        m_url = url;
        if (!HttpClient::isSendable(url)) {
            failLater(HttpException::Kind::format,
                      url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty()
                          ? QStringLiteral("Unsupported scheme \"") + url.scheme() + QStringLiteral("\"")
                          : QStringLiteral("Invalid address: no host specified"));
            return;
        }
        QNetworkRequest req(url);
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        req.setTransferTimeout(0);  // our own timers decide
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
        req.setSslConfiguration(ssl);
        bool hasAgent = false;
        bool hasEncoding = false;
        for (const auto &h : m_spec.headers) {
            if (m_crossedOrigin && !travelsAcrossOrigins(h.first))
                continue;
            req.setRawHeader(h.first, h.second);
            hasAgent = hasAgent || equalsNoCase(h.first, "User-Agent");
            hasEncoding = hasEncoding || equalsNoCase(h.first, "Accept-Encoding");
        }
        if (!hasAgent && !m_client->m_options.userAgent.isEmpty())
            req.setRawHeader("User-Agent", m_client->m_options.userAgent);
        // With a header of ours Qt hands the body on as it came; we decode it.
        if (!hasEncoding)
            req.setRawHeader("Accept-Encoding", kAcceptEncoding);

        m_connectMs = m_spec.connectTimeoutMs >= 0 ? m_spec.connectTimeoutMs : m_client->m_options.connectTimeoutMs;
        const QByteArray method = m_method.isEmpty() ? m_spec.method : m_method;
        const QByteArray body = m_method.isEmpty() ? m_spec.body : QByteArray();
        // A plain GET or HEAD goes out without a body, so without a "Content-Length: 0" either.
        if (method == "GET" && body.isEmpty())
            m_reply = m_client->m_nam->get(req);
        else if (method == "HEAD" && body.isEmpty())
            m_reply = m_client->m_nam->head(req);
        else
            m_reply = m_client->m_nam->sendCustomRequest(req, method, body);
        QNetworkReply *reply = m_reply;
        reply->setReadBufferSize(kReadBufferBytes);  // a slow reader holds the sender back
        // A kept-alive connection goes straight to waiting for the head; a new one first has
        // to connect, and the head's clock starts once it has.
        armHead();
        connect(reply, &QNetworkReply::socketStartedConnecting, this, [this] { onConnecting(); });
        connect(reply, &QNetworkReply::encrypted, this, [this] { onConnected(); });
        connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError> &errors) {
            // Never ignored: the handshake fails and we report why.
            if (!errors.isEmpty() && m_sslError.isEmpty())
                m_sslError = errors.first().errorString();
        });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] { onHead(); });
        connect(reply, &QNetworkReply::readyRead, this, [this] { onReadyRead(); });
        connect(reply, &QNetworkReply::finished, this, [this] { onFinished(); });
    }

    void armHead() {
        if (m_spec.headTimeoutMs <= 0 || m_headSeen)
            return;
        m_headTimer->start(m_spec.headTimeoutMs, [this] {
            fail(HttpException::Kind::timeout, QStringLiteral("Timed out waiting for the response after ") +
                                                   QString::number(m_spec.headTimeoutMs) + QStringLiteral(" ms") +
                                                   where(m_url));
        });
    }

    void onConnecting() {
        if (m_state->done || m_headSeen)
            return;
        m_headTimer->stop();
        m_connecting = true;
        if (m_connectMs > 0) {
            const qint64 ms = m_connectMs;
            m_connectTimer->start(ms, [this, ms] {
                fail(HttpException::Kind::timeout, QStringLiteral("Timed out connecting after ") + QString::number(ms) +
                                                       QStringLiteral(" ms") + where(m_url));
            });
        }
        if (m_url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
            return;  // the handshake's end (encrypted) tells us
        if (m_connectMs <= 0 && m_spec.headTimeoutMs <= 0)
            return;  // nobody is timing this phase
        // Qt says when it starts connecting but not when a plain connection is up, so a probe
        // to the same host and port stands in for that moment.
        delete m_probe;
        m_probe = new QTcpSocket(this);
        connect(m_probe, &QTcpSocket::connected, this, [this] {
            m_probe->abort();
            m_probe->deleteLater();
            m_probe = nullptr;
            onConnected();
        });
        connect(m_probe, &QTcpSocket::errorOccurred, this, [this] {
            // The request itself reports the failure; only the time-out is the probe's business.
            m_probe->deleteLater();
            m_probe = nullptr;
        });
        m_probe->connectToHost(m_url.host(), quint16(m_url.port(80)));
    }

    void onConnected() {
        if (!m_connecting || m_state->done)
            return;
        m_connecting = false;
        m_connectTimer->stop();
        armHead();
    }

    void onHead() {
        if (m_state->done || m_headSeen || !m_reply)
            return;
        const QVariant statusAttr = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusAttr.isValid())
            return;
        m_connecting = false;
        m_connectTimer->stop();
        m_headTimer->stop();
        if (m_probe) {
            m_probe->abort();
            m_probe->deleteLater();
            m_probe = nullptr;
        }
        const int status = statusAttr.toInt();
        const QByteArray location = m_reply->rawHeader("Location");
        if (m_redirectsLeft > 0 && !location.isEmpty() &&
            (status == 301 || status == 302 || status == 303 || status == 307 || status == 308)) {
            --m_redirectsLeft;
            const QUrl next = m_url.resolved(QUrl::fromEncoded(location));
            // Once the answer comes from elsewhere, the caller's own headers stay behind for good.
            m_crossedOrigin = m_crossedOrigin || !sameOrigin(m_url, next);
            if (status == 303 || ((status == 301 || status == 302) && m_spec.method == "POST"))
                m_method = "GET";
            dropReply();
            sendTo(next);
            return;
        }
        m_headSeen = true;
        HttpResponse &r = m_state->response;
        r.status = status;
        r.url = m_url;
        for (const auto &pair : m_reply->rawHeaderPairs())
            r.headers.append(pair);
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
            if (!goOn) {
                succeed();
                return;
            }
        }
        armGap();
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

    // Returns false once the exchange has ended.
    bool takeBody() {
        if (!m_reply || m_state->done)
            return false;
        if (!m_headSeen) {
            onHead();
            if (!m_headSeen || m_state->done || !m_reply)
                return !m_state->done;
        }
        const QByteArray piece = m_reply->readAll();
        if (piece.isEmpty())
            return true;
        if (m_unknownEncoding) {
            fail(HttpException::Kind::interrupted,
                 QStringLiteral("Connection closed: the server sent an encoding that was not asked for") + where(m_url));
            return false;
        }
        if (!m_decoder)
            return handOn(piece);
        try {
            m_decoder->push(std::string_view(piece.constData(), size_t(piece.size())), [this](std::string_view bytes) {
                if (!handOn(QByteArray(bytes.data(), qsizetype(bytes.size()))))
                    throw ExchangeEnded{};
            });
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
        m_state->response.bodyBytes += piece.size();
        if (m_maxBody >= 0 && m_state->response.bodyBytes > m_maxBody) {
            fail(HttpException::Kind::tooLarge, QStringLiteral("The response is larger than ") +
                                                     QString::number(m_maxBody) + QStringLiteral(" bytes") +
                                                     where(m_url));
            return false;
        }
        armGap();
        if (m_onPiece) {
            bool goOn = true;
            try {
                goOn = m_onPiece(piece);
            } catch (...) {
                failWith(std::current_exception());
                return false;
            }
            if (m_state->done)
                return false;
            if (!goOn) {
                succeed();
                return false;
            }
        } else {
            m_state->response.body += piece;
        }
        return true;
    }

    void onReadyRead() { takeBody(); }

    void onFinished() {
        if (m_state->done || !m_reply)
            return;
        if (!takeBody())
            return;
        const QNetworkReply::NetworkError err = m_reply->error();
        const bool fromStatus = (err >= 201 && err <= 299) || (err >= 401 && err <= 499);
        if (err == QNetworkReply::NoError || (fromStatus && m_headSeen)) {
            if (m_decoder) {
                try {
                    m_decoder->finish();
                } catch (const GunzipError &) {
                    fail(HttpException::Kind::interrupted,
                         QStringLiteral("Connection closed before the full body was received") + where(m_url));
                    return;
                }
            }
            succeed();
            return;
        }
        mapError(err);
    }

    void mapError(QNetworkReply::NetworkError err) {
        using K = HttpException::Kind;
        const QString at = where(m_url);
        switch (err) {
        case QNetworkReply::ConnectionRefusedError:
            fail(K::connection, QStringLiteral("Connection refused") + at);
            return;
        case QNetworkReply::HostNotFoundError:
            fail(K::connection, QStringLiteral("Failed host lookup") + at);
            return;
        case QNetworkReply::TimeoutError:
            fail(K::timeout, QStringLiteral("Timed out") + at);
            return;
        case QNetworkReply::RemoteHostClosedError:
            fail(m_headSeen ? K::interrupted : K::connection,
                 m_headSeen ? QStringLiteral("Connection closed before the full body was received") + at
                            : QStringLiteral("Connection reset before the response") + at);
            return;
        case QNetworkReply::SslHandshakeFailedError:
            fail(K::tls, QStringLiteral("Handshake failed") +
                             (m_sslError.isEmpty() ? QString() : QStringLiteral(": certificate error: ") + m_sslError) +
                             at);
            return;
        case QNetworkReply::OperationCanceledError:
            fail(K::closed, QStringLiteral("The request was aborted") + at);
            return;
        case QNetworkReply::ProtocolUnknownError:
        case QNetworkReply::ProtocolInvalidOperationError:
            fail(K::format, QStringLiteral("Unsupported request") + at);
            return;
        case QNetworkReply::ProtocolFailure:
        case QNetworkReply::UnknownContentError:
        case QNetworkReply::UnknownServerError:
        case QNetworkReply::TooManyRedirectsError:
        case QNetworkReply::InsecureRedirectError:
            fail(K::interrupted, QStringLiteral("Connection closed: the server broke the protocol") + at);
            return;
        default:
            if (!m_sslError.isEmpty()) {
                fail(K::tls, QStringLiteral("Handshake failed: certificate error: ") + m_sslError + at);
                return;
            }
            // Connection-level failures (network down, proxy trouble): the reply's own text would
            // name the address, so only its code is kept.
            fail(K::connection, QStringLiteral("Network error ") + QString::number(int(err)) + at);
            return;
        }
    }

    void dropReply() {
        if (!m_reply)
            return;
        QNetworkReply *r = m_reply;
        m_reply = nullptr;
        disconnect(r, nullptr, this, nullptr);
        if (r->isFinished()) {
            r->deleteLater();
            return;
        }
        // A reply that already carries an error (a failure status) finishes by itself; aborting
        // it as well makes Qt report the error twice.
        if (r->error() == QNetworkReply::NoError)
            QMetaObject::invokeMethod(r, &QNetworkReply::abort, Qt::QueuedConnection);
        else
            QTimer::singleShot(1000, r, [r] { r->abort(); });  // a long error body is not read to its end
        connect(r, &QNetworkReply::finished, r, &QObject::deleteLater);
    }

    void stopTimers() {
        if (m_probe) {
            m_probe->abort();
            m_probe->deleteLater();
            m_probe = nullptr;
        }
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
        dropReply();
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
    HttpClient::PieceHandler m_onPiece;
    qint64 m_maxBody;
    int m_redirectsLeft;
    QByteArray m_method;
    QUrl m_url;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<ClockTimer> m_connectTimer, m_headTimer, m_gapTimer, m_deadlineTimer;
    std::shared_ptr<ExchangeState> m_state;
    QString m_sslError;
    QTcpSocket *m_probe = nullptr;
    std::unique_ptr<Inflater> m_decoder;  // the body's content encoding, when it has one
    qint64 m_connectMs = 0;
    bool m_crossedOrigin = false;
    bool m_unknownEncoding = false;
    bool m_connecting = false;
    bool m_headSeen = false;
    bool m_ended = false;
};

HttpClient::HttpClient(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_nam(new QNetworkAccessManager(this)),
      m_idleTimer(Clock::timer()) {
    m_nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_nam->setAutoDeleteReplies(false);
}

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
    if (m_closed)
        throw HttpException(HttpException::Kind::closed, QStringLiteral("The HTTP client was closed") + where(reqSpec.url));
    const qint64 cap = reqSpec.maxBodyBytes;
    auto *ex = new PendingExchange(this, std::move(reqSpec), std::move(onHead), std::move(onPiece), cap);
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
    auto errorBody = std::make_shared<QByteArray>();
    auto writing = std::make_shared<bool>(false);
    auto written = std::make_shared<qint64>(0);
    reqSpec.maxBodyBytes = -1;
    auto onHead = [file, writing](const HttpResponse &head) {
        if (!head.isOk())
            return true;
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("FileSystemException: cannot write the download file");
        *writing = true;
        return true;
    };
    auto onPiece = [file, errorBody, writing, written, maxBytes](const QByteArray &piece) {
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
        if (file->write(piece) != piece.size())
            throw std::runtime_error("FileSystemException: cannot write the download file");
        return true;
    };
    try {
        HttpResponse r = co_await stream(std::move(reqSpec), onHead, onPiece);
        if (*writing) {
            if (!file->flush()) {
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

void HttpClient::close() {
    if (m_closed)
        return;
    m_closed = true;
    Q_EMIT closing();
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
                m_nam->clearConnectionCache();
        });
    }
}

}  // namespace vexo
