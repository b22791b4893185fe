/*
 * Turns file operations on a WebDAV server into HTTP requests and their answers into entries,
 * check results or coded exceptions. Requests share the base address and the sign-in header, and
 * credentialsInClear is asked before anything is sent. Listings and checks build a PROPFIND
 * themselves, move and remove go through sendSmall, and both ways of reading a file start from
 * downloadRequest. The HTTP client may belong to someone else and disappear, so its pointer is
 * tested before each use.
 */
#include "features/media/webdav/webdav_client.h"
#include "features/media/xml_text.h"

#include "core/clock.h"
#include "features/media/host_rules.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent>

namespace vexo {

namespace {

const QByteArray kUserAgent = QByteArrayLiteral("Vexo Streamer/1.0");
const QByteArray kContentType = QByteArrayLiteral("application/xml; charset=\"utf-8\"");
const QByteArray kPropfindBody = QByteArrayLiteral(
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\"><d:prop><d:displayname/>"
    "<d:getcontentlength/><d:getlastmodified/><d:resourcetype/><d:getcontenttype/></d:prop></d:propfind>");
// Only the start of the answer to a move or delete is read; the rest is not needed.
constexpr qint64 kSmallBodyBytes = 64 * 1024;
constexpr int kAnonymousRedirects = 5;
// A listing body this large is read on a worker thread, so the UI thread keeps drawing.
constexpr qsizetype kReadOnWorkerBytes = 256 * 1024;

QString normalize(const QString &path) {
    if (path.isEmpty())
        return QStringLiteral("/");
    return path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
}

// A folder's address ends in a slash and a file's is left as given: "a/b" becomes "/a/b/" for a
// folder and "/a/b" for a file.
QString collection(const QString &path, bool isDir) {
    QString p = normalize(path);
    if (isDir && !p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p;
}

WebdavException fromHttp(const HttpException &e) {
    switch (e.kind()) {
    case HttpException::Kind::timeout: return WebdavException(QStringLiteral("timeout"));
    case HttpException::Kind::tooLarge: return WebdavException(QStringLiteral("tooBig"));
    default: return WebdavException(QStringLiteral("network"));
    }
}

// Callers take out the statuses they accept first, so whatever arrives here is a failure; one
// without its own code keeps its number, as in "status 507".
WebdavException forStatus(int status) {
    switch (status) {
    case 401: return WebdavException(QStringLiteral("auth"));
    case 403:
    case 405: return WebdavException(QStringLiteral("forbidden"));
    case 409: return WebdavException(QStringLiteral("conflict"));
    case 412: return WebdavException(QStringLiteral("exists"));
    case 423: return WebdavException(QStringLiteral("locked"));
    default: return WebdavException(QStringLiteral("status ") + QString::number(status));
    }
}

// The size test keeps the root "/" from becoming empty.
QString trimOneSlash(const QString &path) {
    return path.size() > 1 && path.endsWith(QLatin1Char('/')) ? path.left(path.size() - 1) : path;
}

}  // namespace

WebdavClient::WebdavClient(QUrl base, Config config, QObject *parent) : QObject(parent), m_base(std::move(base)) {
    m_base.setQuery(QString());
    m_base.setFragment(QString());
    // A sign-in comes from the config alone; one written into the address is dropped.
    m_base.setUserInfo(QString());
    if (config.client) {
        m_client = config.client;
    } else {
        // Made as a child of this object, so Qt deletes it along with the WebdavClient.
        m_client = new HttpClient(HttpClient::Options{}, this);
        m_ownsClient = true;
    }
    if (config.username && !config.username->isEmpty())
        m_authorization = basicAuth(*config.username, config.password);
}

WebdavClient::~WebdavClient() = default;

QByteArray WebdavClient::basicAuth(const QString &username, const std::optional<QString> &password) {
    // A missing password counts as an empty one, but the colon stays: "user" alone encodes "user:"
    // and gives "Basic dXNlcjo=".
    return QByteArrayLiteral("Basic ") + (username + QLatin1Char(':') + password.value_or(QString())).toUtf8().toBase64();
}

QUrl WebdavClient::urlFor(const QString &path) const {
    QUrl url = m_base;
    // Replaces the base's own path, so callers pass the whole path from the server's root. Decoded
    // mode takes a percent sign literally: "/50%.mkv" is sent as "/50%25.mkv", and a path that is
    // already encoded would be encoded twice.
    url.setPath(path, QUrl::DecodedMode);
    return url;
}

HttpHeaders WebdavClient::headers() const {
    HttpHeaders h{{QByteArrayLiteral("User-Agent"), kUserAgent}};
    if (m_authorization)
        h.append({QByteArrayLiteral("Authorization"), *m_authorization});
    return h;
}

// False without a sign-in, since there is nothing to expose; otherwise true only when the scheme
// is not https and the host is not local.
bool WebdavClient::credentialsInClear() const {
    return m_authorization && m_base.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 &&
           !isLocalHost(m_base.host());
}

QCoro::Task<QList<WebdavEntry>> WebdavClient::list(QString path) {
    if (credentialsInClear())
        throw WebdavException(QStringLiteral("insecure"));
    if (!m_client)
        throw WebdavException(QStringLiteral("network"));
    HttpRequestSpec httpRequest;
    httpRequest.url = urlFor(normalize(path));
    httpRequest.method = "PROPFIND";
    httpRequest.headers = headers();
    httpRequest.headers.append({QByteArrayLiteral("Depth"), QByteArrayLiteral("1")});
    httpRequest.headers.append({QByteArrayLiteral("Content-Type"), kContentType});
    httpRequest.body = kPropfindBody;
    httpRequest.connectTimeoutMs = kListHeadMs;
    httpRequest.headTimeoutMs = kListHeadMs;
    httpRequest.deadlineMs = kListMs;
    httpRequest.maxBodyBytes = kListBytes;
    // Copied before the request is moved away, because the folder's own entry is recognised by
    // this address further down.
    const QUrl requestUrl = httpRequest.url;
    HttpResponse r;
    try {
        r = co_await m_client->send(std::move(httpRequest));
    } catch (const HttpException &e) {
        throw fromHttp(e);
    }
    if (r.status == 401)
        throw WebdavException(QStringLiteral("auth"));
    if (r.status != 200 && r.status != 207)
        throw WebdavException(QStringLiteral("status ") + QString::number(r.status));
    const QByteArray body = std::move(r.body);
    // Captures the body by value, so a worker thread has its own hold on the data; QByteArray
    // shares the bytes rather than duplicating them.
    auto read = [body] { return readMultiStatus(body); };
    const MultiStatus status = body.size() > kReadOnWorkerBytes ? co_await QtConcurrent::run(read) : read();
    if (status.broken)
        throw WebdavException(QStringLiteral("format"));
    const QList<WebdavEntry> &all = status.entries;
    // A depth 1 answer also lists the folder itself. Its address goes through the same decoding as
    // the entries' hrefs, and both sides lose one trailing slash, so a request for "/My%20Films/"
    // matches an entry "/My Films" as well as "/My Films/".
    const QString self = trimOneSlash(webdavHrefPath(requestUrl.path(QUrl::FullyEncoded)));
    QList<WebdavEntry> out;
    out.reserve(all.size());
    for (const WebdavEntry &e : all)
        if (trimOneSlash(e.href) != self)
            out.append(e);
    co_return out;
}

// Depth 0 asks about the path alone, so a big folder costs no more than a small one. Failures of
// the exchange become unreachable instead of reaching the caller.
QCoro::Task<WebdavCheck> WebdavClient::check(QString path, qint64 timeoutMs) {
    if (credentialsInClear())
        co_return WebdavCheck::insecure;
    if (!m_client)
        co_return WebdavCheck::unreachable;
    HttpRequestSpec httpRequest;
    httpRequest.url = urlFor(normalize(path));
    httpRequest.method = "PROPFIND";
    httpRequest.headers = headers();
    httpRequest.headers.append({QByteArrayLiteral("Depth"), QByteArrayLiteral("0")});
    httpRequest.headers.append({QByteArrayLiteral("Content-Type"), kContentType});
    httpRequest.body = kPropfindBody;
    httpRequest.connectTimeoutMs = timeoutMs;
    httpRequest.headTimeoutMs = timeoutMs;
    httpRequest.gapTimeoutMs = timeoutMs;
    try {
        // The status decides; the body is not needed.
        const HttpResponse r = co_await m_client->stream(std::move(httpRequest), [](const HttpResponse &) { return false; }, {});
        // Stricter than list, which also reads a 200: a plain web server may answer 200 to
        // anything, while 207 is WebDAV's own status.
        if (r.status == 207)
            co_return WebdavCheck::ok;
        // Here 403 counts as a bad sign-in, unlike in forStatus, where it means forbidden.
        if (r.status == 401 || r.status == 403)
            co_return WebdavCheck::badLogin;
        co_return WebdavCheck::notWebdav;
    } catch (const std::exception &) {
        co_return WebdavCheck::unreachable;
    }
}

QCoro::Task<HttpResponse> WebdavClient::sendSmall(HttpRequestSpec httpRequest) {
    if (credentialsInClear())
        throw WebdavException(QStringLiteral("insecure"));
    if (!m_client)
        throw WebdavException(QStringLiteral("network"));
    httpRequest.connectTimeoutMs = kSendMs;
    httpRequest.headTimeoutMs = kSendMs;
    httpRequest.gapTimeoutMs = kSendMs;
    // Shared by the two handlers: the head's arrival time, from which onPiece measures, and the
    // bytes received so far.
    auto headAt = std::make_shared<qint64>(0);
    auto got = std::make_shared<qint64>(0);
    auto onHead = [headAt](const HttpResponse &) {
        *headAt = Clock::nowMs();
        return true;
    };
    auto onPiece = [headAt, got](const QByteArray &piece) {
        // The gap limit restarts with each piece, so a slow trickle would pass it. With pieces 20
        // and 40 seconds after the head, each gap is within 30 seconds, but the second piece is
        // over the total and throws.
        if (Clock::nowMs() - *headAt > kSendMs)
            throw HttpException(HttpException::Kind::timeout, QStringLiteral("the answer took too long"));
        *got += piece.size();
        // Reading goes on at 65535 bytes and stops at 65536; the callers look only at the status.
        return *got < kSmallBodyBytes;
    };
    try {
        co_return co_await m_client->stream(std::move(httpRequest), onHead, onPiece);
    } catch (const HttpException &e) {
        throw fromHttp(e);
    }
}

QCoro::Task<> WebdavClient::move(QString path, QString newPath, bool isDir) {
    HttpRequestSpec httpRequest;
    httpRequest.url = urlFor(collection(path, isDir));
    httpRequest.method = "MOVE";
    httpRequest.headers = headers();
    // The target is a full encoded URL built the same way as the source, so both have the folder
    // slash or neither does.
    httpRequest.headers.append({QByteArrayLiteral("Destination"), urlFor(collection(newPath, isDir)).toEncoded()});
    // Without this header WebDAV servers overwrite by default; with "F" an existing target gives
    // 412, which forStatus turns into "exists".
    httpRequest.headers.append({QByteArrayLiteral("Overwrite"), QByteArrayLiteral("F")});
    const HttpResponse r = co_await sendSmall(std::move(httpRequest));
    // lighttpd answers a finished move of a folder with 200; 207 would list failures inside.
    if (r.status == 200 || r.status == 201 || r.status == 204)
        co_return;
    throw forStatus(r.status);
}

QCoro::Task<> WebdavClient::remove(QString path, bool isDir) {
    HttpRequestSpec httpRequest;
    httpRequest.url = urlFor(collection(path, isDir));
    httpRequest.method = "DELETE";
    httpRequest.headers = headers();
    const HttpResponse r = co_await sendSmall(std::move(httpRequest));
    // 202 means the server accepted the delete and may finish it later. A 207, which lists entries
    // that could not be deleted, is not accepted and fails as "status 207".
    if (r.status == 404 || r.status == 200 || r.status == 202 || r.status == 204)
        co_return;
    throw forStatus(r.status);
}

// Limits the connection and the head but sets no deadline for the whole exchange, since a large
// file may take long to arrive.
HttpRequestSpec WebdavClient::downloadRequest(const QString &path) const {
    if (credentialsInClear())
        throw WebdavException(QStringLiteral("insecure"));
    HttpRequestSpec httpRequest;
    httpRequest.url = urlFor(normalize(path));
    httpRequest.headers = headers();
    httpRequest.connectTimeoutMs = kDownloadHeadMs;
    httpRequest.headTimeoutMs = kDownloadHeadMs;
    // A redirect could carry the sign-in to another host; without one it is harmless.
    httpRequest.maxRedirects = m_authorization ? 0 : kAnonymousRedirects;
    return httpRequest;
}

// Unlike list and sendSmall, this does not translate HttpException, so a caller has to expect it
// beside WebdavException. An insecure sign-in or a vanished client surfaces when the task is
// awaited.
QCoro::Task<HttpResponse> WebdavClient::openRead(QString path, HttpClient::HeadHandler onHead,
                                                 HttpClient::PieceHandler onPiece) {
    HttpRequestSpec httpRequest = downloadRequest(path);
    if (!m_client)
        throw WebdavException(QStringLiteral("network"));
    co_return co_await m_client->stream(std::move(httpRequest), std::move(onHead), std::move(onPiece));
}

// Makes the same checks as openRead and also passes HttpException on unchanged.
QCoro::Task<HttpResponse> WebdavClient::openReadHolding(QString path, HttpClient::HeadHandler onHead,
                                                        HttpClient::HoldingPieceHandler onPiece) {
    HttpRequestSpec httpRequest = downloadRequest(path);
    if (!m_client)
        throw WebdavException(QStringLiteral("network"));
    co_return co_await m_client->streamHolding(std::move(httpRequest), std::move(onHead), std::move(onPiece));
}

void WebdavClient::close() {
    if (m_client)
        m_client->close();
}

QString WebdavClient::unescape(const QString &text) {
    if (std::optional<QString> s = unescapeXmlText(text))
        return *s;
    throw WebdavException(QStringLiteral("format"));
}

// Keeps every entry read, the folder's own included; only list filters that one out.
QList<WebdavEntry> WebdavClient::parseMultiStatus(const QString &text) {
    MultiStatus status = readMultiStatus(text);
    if (status.broken)
        throw WebdavException(QStringLiteral("format"));
    return std::move(status.entries);
}

}  // namespace vexo
