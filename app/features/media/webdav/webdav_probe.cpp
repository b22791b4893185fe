#include "features/media/webdav/webdav_probe.h"

#include "core/clock.h"

#include <QRegularExpression>

#include <memory>

namespace vexo {

namespace {

constexpr qsizetype kHeadBytes = 2048;

const QByteArray kProbeBody = QByteArrayLiteral(
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/></d:prop>"
    "</d:propfind>");

DavProbeResult unreachable(const QUrl &url, const QString &error) {
    DavProbeResult r;
    r.url = url;
    r.kind = DavProbeKind::unreachable;
    r.error = error;
    return r;
}

// Every "WWW-Authenticate" field of the answer, joined as one list of challenges.
QString authenticateText(const HttpHeaders &headers) {
    QStringList parts;
    for (const auto &h : headers)
        if (h.first.compare("www-authenticate", Qt::CaseInsensitive) == 0)
            parts << QString::fromLatin1(h.second).replace(QLatin1Char('\n'), QStringLiteral(", "));
    return parts.join(QStringLiteral(", "));
}

}  // namespace

QString DavProbeResult::text() const {
    const QString code = status ? QString::number(*status) : QStringLiteral("-");
    switch (kind) {
    case DavProbeKind::open: return code + QStringLiteral(" (open WebDAV)");
    case DavProbeKind::needsSignIn:
        return code + QLatin1Char(' ') + scheme.value_or(QString()) +
               (realm ? QStringLiteral(" realm=\"") + *realm + QLatin1Char('"') : QString()) +
               QStringLiteral(" (sign-in needed)");
    case DavProbeKind::notDav: return code + QStringLiteral(" (not WebDAV)");
    case DavProbeKind::unreachable:
        return QStringLiteral("unreachable (") + error.value_or(QStringLiteral("network")) + QLatin1Char(')');
    }
    return {};
}

QSet<QString> parseAuthSchemes(const QString &header) {
    static const QRegularExpression quoted(QStringLiteral("\"(?:[^\"\\\\]|\\\\.)*\""),
                                           QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression scheme(
        QStringLiteral("(?:^|,)\\s*([A-Za-z][A-Za-z0-9_-]*)(?=\\s+[^=,]|\\s*$|\\s*,)"));
    QString text = header;
    text.replace(quoted, QStringLiteral("\"\""));
    QSet<QString> out;
    auto it = scheme.globalMatch(text);
    while (it.hasNext())
        out.insert(it.next().captured(1).toLower());
    return out;
}

DavProbeResult classifyDavProbe(const QUrl &url, int status, const HttpHeaders &headers) {
    DavProbeResult r;
    r.url = url;
    r.status = status;
    if (status == 207) {
        r.kind = DavProbeKind::open;
        return r;
    }
    r.kind = DavProbeKind::notDav;
    if (status != 401)
        return r;
    const QString header = authenticateText(headers);
    const QSet<QString> schemes = parseAuthSchemes(header);
    if (schemes.contains(QStringLiteral("basic")))
        r.scheme = QStringLiteral("Basic");
    else if (schemes.contains(QStringLiteral("digest")))
        r.scheme = QStringLiteral("Digest");
    else
        return r;
    r.kind = DavProbeKind::needsSignIn;
    static const QRegularExpression realm(QStringLiteral("realm=\"([^\"]*)\""), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = realm.match(header);
    if (m.hasMatch())
        r.realm = m.captured(1);
    return r;
}

QCoro::Task<DavProbeResult> probeWebdav(HttpClient *client, QUrl url, qint64 limitMs) {
    if (!client)
        co_return unreachable(url, QStringLiteral("network"));
    HttpRequestSpec httpRequest;
    httpRequest.url = url;
    httpRequest.method = "PROPFIND";
    httpRequest.headers = {{QByteArrayLiteral("Depth"), QByteArrayLiteral("0")},
                    {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/xml; charset=\"utf-8\"")},
                    {QByteArrayLiteral("User-Agent"), QByteArrayLiteral("Vexo Streamer/1.0")}};
    httpRequest.body = kProbeBody;
    httpRequest.connectTimeoutMs = limitMs;
    httpRequest.headTimeoutMs = limitMs;
    httpRequest.gapTimeoutMs = limitMs;
    httpRequest.maxRedirects = 0;
    struct Seen {
        bool head = false;
        int status = 0;
        HttpHeaders headers;
        qint64 headAt = 0;
        qint64 bodyBytes = 0;
    };
    auto seen = std::make_shared<Seen>();
    auto onHead = [seen](const HttpResponse &head) {
        seen->head = true;
        seen->status = head.status;
        seen->headers = head.headers;
        seen->headAt = Clock::nowMs();
        return true;
    };
    // The body start only lets the exchange finish; it plays no part in the outcome.
    auto onPiece = [seen, limitMs](const QByteArray &piece) {
        seen->bodyBytes += piece.size();
        return seen->bodyBytes < kHeadBytes && Clock::nowMs() - seen->headAt < limitMs;
    };
    try {
        co_await client->stream(std::move(httpRequest), onHead, onPiece);
    } catch (const HttpException &e) {
        if (!seen->head) {
            if (e.kind() == HttpException::Kind::timeout)
                co_return unreachable(url, QStringLiteral("timeout"));
            const QString lower = e.text().toLower();
            if (e.kind() == HttpException::Kind::tls || lower.contains(QLatin1String("handshake")) ||
                lower.contains(QLatin1String("certificate")))
                co_return unreachable(url, QStringLiteral("tls"));
            co_return unreachable(url, QStringLiteral("network"));
        }
        // A body that is slow or breaks off after the head: the head decides.
    } catch (const std::exception &e) {
        if (!seen->head)
            co_return unreachable(url, QStringLiteral("network"));
    }
    co_return classifyDavProbe(url, seen->status, seen->headers);
}

}  // namespace vexo
