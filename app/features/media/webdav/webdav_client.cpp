#include "features/media/webdav/webdav_client.h"
#include "features/media/xml_text.h"

#include "core/clock.h"
#include "core/percent_decode.h"
#include "features/media/host_rules.h"

#include <QRegularExpression>
#include <QStringDecoder>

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

QString normalize(const QString &path) {
    if (path.isEmpty())
        return QStringLiteral("/");
    return path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
}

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

// The inner text of the first element of that name; a self-closing element has none. Equal to
// the first match of "<(?:\w+:)?NAME\b[^>]*>(.*?)</(?:\w+:)?NAME>" over openings that are not
// self-closing, found in one pass: when the first opening has no closing after it, no later one has.
struct TagPattern {
    QRegularExpression open;
    QRegularExpression close;
    explicit TagPattern(const QString &name)
        : open(QStringLiteral("<(?:\\w+:)?") + name + QStringLiteral("\\b(?:[^>]*[^>/])?>"),
               QRegularExpression::CaseInsensitiveOption),
          close(QStringLiteral("</(?:\\w+:)?") + name + QStringLiteral(">"), QRegularExpression::CaseInsensitiveOption) {}
};

std::optional<QString> tagText(const QString &block, const TagPattern &tag) {
    const QRegularExpressionMatch open = tag.open.match(block);
    if (!open.hasMatch())
        return std::nullopt;
    const QRegularExpressionMatch close = tag.close.match(block, open.capturedEnd());
    if (!close.hasMatch())
        return std::nullopt;
    return WebdavClient::unescape(block.mid(open.capturedEnd(), close.capturedStart() - open.capturedEnd()));
}

QStringList blocks(const QString &text) {
    static const QRegularExpression tag(QStringLiteral("<(/?)(?:\\w+:)?response\\b[^>]*?(/?)>"),
                                        QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    int depth = 0;
    qsizetype start = -1;
    auto it = tag.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const bool closing = !m.capturedView(1).isEmpty();
        if (!closing) {
            if (!m.capturedView(2).isEmpty())
                continue;
            if (depth == 0)
                start = m.capturedStart();
            ++depth;
            continue;
        }
        if (depth == 0)
            continue;
        if (depth == 1 && start >= 0) {
            out.append(text.mid(start, m.capturedEnd() - start));
            start = -1;
        }
        --depth;
    }
    return out;
}

QString hrefPath(const QString &href) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*:"));
    QString path = href.trimmed();
    if (scheme.match(path).hasMatch()) {
        const QUrl url = QUrl::fromEncoded(path.toUtf8(), QUrl::TolerantMode);
        if (url.isValid() && !url.scheme().isEmpty())
            path = url.path(QUrl::FullyEncoded);
    }
    const std::optional<QString> decoded = percentDecodeUtf8(path, false);
    return decoded ? *decoded : path;
}

QString trimOneSlash(const QString &path) {
    return path.size() > 1 && path.endsWith(QLatin1Char('/')) ? path.left(path.size() - 1) : path;
}

QString lastSegment(const QString &path) {
    const QString p = path.endsWith(QLatin1Char('/')) ? path.left(path.size() - 1) : path;
    const QString last = p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
    return last.isEmpty() ? QStringLiteral("/") : last;
}

std::optional<qint64> parseDecimal(const QString &text) {
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    return text.toLongLong();
}


}  // namespace

WebdavClient::WebdavClient(QUrl base, Config config, QObject *parent) : QObject(parent), m_base(std::move(base)) {
    m_base.setQuery(QString());
    m_base.setFragment(QString());
    m_base.setUserInfo(QString());
    if (config.client) {
        m_client = config.client;
    } else {
        m_client = new HttpClient(HttpClient::Options{}, this);
        m_ownsClient = true;
    }
    if (config.username && !config.username->isEmpty())
        m_authorization = basicAuth(*config.username, config.password);
}

WebdavClient::~WebdavClient() = default;

QByteArray WebdavClient::basicAuth(const QString &username, const std::optional<QString> &password) {
    return QByteArrayLiteral("Basic ") + (username + QLatin1Char(':') + password.value_or(QString())).toUtf8().toBase64();
}

QUrl WebdavClient::urlFor(const QString &path) const {
    QUrl url = m_base;
    url.setPath(path, QUrl::DecodedMode);
    return url;
}

HttpHeaders WebdavClient::headers() const {
    HttpHeaders h{{QByteArrayLiteral("User-Agent"), kUserAgent}};
    if (m_authorization)
        h.append({QByteArrayLiteral("Authorization"), *m_authorization});
    return h;
}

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
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QList<WebdavEntry> all = parseMultiStatus(decoder.decode(r.body));
    const QString self = trimOneSlash(hrefPath(requestUrl.path(QUrl::FullyEncoded)));
    QList<WebdavEntry> out;
    out.reserve(all.size());
    for (const WebdavEntry &e : all)
        if (trimOneSlash(e.href) != self)
            out.append(e);
    co_return out;
}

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
        if (r.status == 207)
            co_return WebdavCheck::ok;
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
    auto headAt = std::make_shared<qint64>(0);
    auto got = std::make_shared<qint64>(0);
    auto onHead = [headAt](const HttpResponse &) {
        *headAt = Clock::nowMs();
        return true;
    };
    auto onPiece = [headAt, got](const QByteArray &piece) {
        if (Clock::nowMs() - *headAt > kSendMs)
            throw HttpException(HttpException::Kind::timeout, QStringLiteral("the answer took too long"));
        *got += piece.size();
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
    httpRequest.headers.append({QByteArrayLiteral("Destination"), urlFor(collection(newPath, isDir)).toEncoded()});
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
    if (r.status == 404 || r.status == 200 || r.status == 202 || r.status == 204)
        co_return;
    throw forStatus(r.status);
}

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

QCoro::Task<HttpResponse> WebdavClient::openRead(QString path, HttpClient::HeadHandler onHead,
                                                 HttpClient::PieceHandler onPiece) {
    HttpRequestSpec httpRequest = downloadRequest(path);
    if (!m_client)
        throw WebdavException(QStringLiteral("network"));
    co_return co_await m_client->stream(std::move(httpRequest), std::move(onHead), std::move(onPiece));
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

QList<WebdavEntry> WebdavClient::parseMultiStatus(const QString &text) {
    static const TagPattern href(QStringLiteral("href"));
    static const TagPattern resourcetype(QStringLiteral("resourcetype"));
    static const TagPattern contentLength(QStringLiteral("getcontentlength"));
    static const QRegularExpression collectionTag(QStringLiteral("<(?:\\w+:)?collection\\b"),
                                                  QRegularExpression::CaseInsensitiveOption);
    QList<WebdavEntry> out;
    for (const QString &block : blocks(text)) {
        const std::optional<QString> h = tagText(block, href);
        if (!h || h->isEmpty())
            continue;
        WebdavEntry e;
        e.href = hrefPath(*h);
        const std::optional<QString> type = tagText(block, resourcetype);
        e.isDir = (type && collectionTag.match(*type).hasMatch()) || e.href.endsWith(QLatin1Char('/'));
        if (!e.isDir) {
            const std::optional<QString> length = tagText(block, contentLength);
            if (length)
                e.size = parseDecimal(length->trimmed());
        }
        e.name = lastSegment(e.href);
        out.append(e);
    }
    return out;
}

}  // namespace vexo
