#include "core/redact.h"

#include "core/percent_decode.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <functional>
#include <optional>

namespace vexo {

namespace {

using Rx = QRegularExpression;

// The compiled patterns are made once and never destroyed: Qt still logs while the program's
// statics are torn down, and every such line passes through here.

// Replaces every match of `rx` in `text` by what `replace` makes of it.
QString replaceEach(const QString &text, const Rx &rx, const std::function<QString(const QRegularExpressionMatch &)> &replace) {
    QString out;
    qsizetype last = 0;
    auto it = rx.globalMatch(text);
    if (!it.hasNext())
        return text;
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += replace(m);
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

QString tokenMasked(const QString &segment) {
    if (!isTokenLikeSegment(segment))
        return segment;
    const qsizetype dot = segment.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && segment.size() - dot <= 6)
        return QStringLiteral("***") + segment.mid(dot);
    return QStringLiteral("***");
}

// A provider's short stream path: /<user>/<password>/<id>, with an optional extension.
const Rx &numberedPath() {
    static const Rx &numbered = *new Rx(QStringLiteral(R"(^/[^/]+/[^/]+/(\d+(?:\.\w+)?)$)"));
    return numbered;
}

QString maskPath(const QString &path) {
    if (const auto m = numberedPath().match(path); m.hasMatch())
        return QStringLiteral("/***/***/") + m.captured(1);
    static const Rx &playlist = *new Rx(QStringLiteral(R"(/playlist/[^/]+/[^/]+(?=/|$))"), Rx::CaseInsensitiveOption);
    QString out = path;
    out.replace(playlist, QStringLiteral("/playlist/***/***"));
    static const Rx &longRun = *new Rx(QStringLiteral(R"([A-Za-z0-9_\-~=+.]{16,})"));
    if (out.contains(longRun)) {
        QStringList segments = out.split(QLatin1Char('/'));
        for (QString &segment : segments)
            segment = tokenMasked(segment);
        out = segments.join(QLatin1Char('/'));
    }
    return out;
}

// One link found in a text, without its trailing punctuation.
QString cleanLink(const QString &link) {
    const QUrl url(link, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty() && link.contains(QLatin1String("://")) && !url.host().isEmpty()) {
        const QString scheme = url.scheme().toLower();
        QString host = url.host(QUrl::FullyEncoded).toLower();
        if (host.contains(QLatin1Char(':')))
            host = QLatin1Char('[') + host + QLatin1Char(']');
        QString out = scheme + QStringLiteral("://") + host;
        const int port = url.port();
        const bool defaultPort = (scheme == QLatin1String("http") && port == 80) || (scheme == QLatin1String("https") && port == 443);
        if (port >= 0 && !defaultPort)
            out += QLatin1Char(':') + QString::number(port);
        return out + maskPath(url.path(QUrl::FullyEncoded));
    }
    static const Rx &queryOrFragment = *new Rx(QStringLiteral("[?#]"));
    const qsizetype cutAt = link.indexOf(queryOrFragment);
    const QString cut = cutAt >= 0 ? link.left(cutAt) : link;
    const qsizetype sep = cut.indexOf(QLatin1String("://"));
    if (sep < 0)
        return cut;
    const qsizetype authorityStart = sep + 3;
    qsizetype authorityEnd = cut.indexOf(QLatin1Char('/'), authorityStart);
    if (authorityEnd < 0)
        authorityEnd = cut.size();
    const QString authority = cut.mid(authorityStart, authorityEnd - authorityStart);
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    // A link that does not parse (a port out of range, a stray "%") still loses a short
    // stream path's user name and password.
    QString path = cut.mid(authorityEnd);
    if (const auto m = numberedPath().match(path); m.hasMatch())
        path = QStringLiteral("/***/***/") + m.captured(1);
    return cut.left(authorityStart) + (at < 0 ? authority : authority.mid(at + 1)) + path;
}

// Whether the word behind "Basic" or "Bearer" looks like a credential rather than prose: a
// digit, "+", "/" or "=" in it, or a capital past its first letter.
bool looksLikeCredential(QStringView value) {
    if (value.size() < 8)
        return false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t u = value[i].unicode();
        if ((u >= '0' && u <= '9') || u == '+' || u == '/' || u == '=' || (i > 0 && u >= 'A' && u <= 'Z'))
            return true;
    }
    return false;
}

const QString &longNames() {
    static const QString &names = *new QString(QStringLiteral(
        "(?:[A-Za-z0-9]+[_\\-])+(?:secret|password|passwd|token)|username|password|passwd|passwort|pwd|pass|user|login|token|access_token|refresh_token|auth|authorization|"
        "x-api-key|api-key|api_key|apikey|key|secret|sig|signature"));
    return names;
}

QString redactEncodedLink(const QString &match);

QString redactOnce(const QString &text) {
    // Digest credentials whole: the response is as good as the password to a dictionary. A
    // value is quoted, quoted with escaped quotes (inside a JSON string), or bare.
    static const Rx &digest = *new Rx(QStringLiteral(R"((?<![A-Za-z0-9])(Digest)\s+[A-Za-z0-9_\-]+\s*=\s*(?:"(?:[^"\\]|\\.)*"|\\"(?:[^"\\]|\\[^"])*\\"|[^\s,"]*))"
                                          R"((?:\s*,\s*[A-Za-z0-9_\-]+\s*=\s*(?:"(?:[^"\\]|\\.)*"|\\"(?:[^"\\]|\\[^"])*\\"|[^\s,"]*))*)"),
                           Rx::CaseInsensitiveOption);
    QString out = replaceEach(text, digest, [](const QRegularExpressionMatch &m) { return m.captured(1) + QStringLiteral(" ***"); });

    // Links written inside JSON strings, with "/" escaped as "\/" (and "&" as "\u0026"):
    // redacted as the links they stand for.
    static const Rx &escaped = *new Rx(QStringLiteral(R"([A-Za-z][A-Za-z0-9+.\-]*:\\/\\/(?:[^\s'"<>\\]|\\/|\\u0026)+)"),
                            Rx::CaseInsensitiveOption);
    out = replaceEach(out, escaped, [](const QRegularExpressionMatch &m) {
        QString link = m.captured(0);
        link.replace(QLatin1String("\\/"), QLatin1String("/"));
        link.replace(QLatin1String("\\u0026"), QLatin1String("&"), Qt::CaseInsensitive);
        return redactOnce(link);
    });

    // Credential parameters whose value holds spaces ("password=S3cr Pw9&type=m3u"): the value
    // runs to the next parameter, before the link pattern stops at the first space.
    static const Rx &spacedParam = *new Rx(QStringLiteral(R"((?:\?|&|;|%3F|%26)?(?:(?<=%26|%3F)|(?<![A-Za-z0-9]))(?:)") +
                                               longNames() +
                                               QStringLiteral(R"()\s*(?:=|%3D)\s*[^&\s#'",;}\]<>]+(?: +[^&\s#'",;}\]<>=]+){1,3}(?=&[A-Za-z0-9_\-]+=))"),
                                           Rx::CaseInsensitiveOption);
    out.remove(spacedParam);

    // 1. Links whose "://" is percent-encoded, once or several times over.
    static const Rx &encoded = *new Rx(QStringLiteral(R"([A-Za-z][A-Za-z0-9+.\-]*%(?:25)*3A%(?:25)*2F%(?:25)*2F[^\s'"<>&]+)"),
                            Rx::CaseInsensitiveOption);
    out = replaceEach(out, encoded, [](const QRegularExpressionMatch &m) { return redactEncodedLink(m.captured(0)); });

    // 2. Links.
    static const Rx &link = *new Rx(QStringLiteral(R"([A-Za-z][A-Za-z0-9+.\-]*://[^\s'"<>()\[\]{}|\\^`]+)"));
    static const Rx &trailing = *new Rx(QStringLiteral(R"([.,;:!?]+$)"));
    out = replaceEach(out, link, [](const QRegularExpressionMatch &m) {
        QString whole = m.captured(0);
        QString tail;
        if (const auto t = trailing.match(whole); t.hasMatch()) {
            tail = t.captured(0);
            whole.chop(tail.size());
        }
        return cleanLink(whole) + tail;
    });

    // JSON credential pairs inside a JSON string, with their quotes escaped
    // ({\"password\":\"...\"}): the escaped quotes are kept, so the outer string stays whole.
    static const Rx &escapedJson = *new Rx(QStringLiteral(R"(\\"()") + longNames() +
                                               QStringLiteral(R"()\\"\s*:\s*(?:\\"(?:[^\\"]|\\\\\\"|\\\\\\\\|\\\\[^"\\]|\\[^"\\])*\\"|[^,}\]\s\\]*))"),
                                           Rx::CaseInsensitiveOption);
    out = replaceEach(out, escapedJson, [](const QRegularExpressionMatch &m) {
        return QStringLiteral("\\\"") + m.captured(1) + QStringLiteral(R"(\":\"***\")");
    });

    // 3. JSON credential pairs.
    static const Rx &json = *new Rx(QStringLiteral(R"((['"])()") + longNames() +
                             QStringLiteral(R"()\1\s*:\s*(?:"(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'|[^,}\]\s]*))"),
                         Rx::CaseInsensitiveOption);
    out = replaceEach(out, json, [](const QRegularExpressionMatch &m) {
        return m.captured(1) + m.captured(2) + m.captured(1) + QStringLiteral(R"(:"***")");
    });

    // 4. Link parameters.
    static const Rx &param = *new Rx(QStringLiteral(R"((?:\?|&|;|%3F|%26)?(?:(?<=%26|%3F)|(?<![A-Za-z0-9]))(?:)") + longNames() +
                              QStringLiteral(R"()\s*(?:=|%3D)\s*(?:"(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'|[^&\s#'",;}\]<>]*))"),
                          Rx::CaseInsensitiveOption);
    out.remove(param);

    // 5. User information in front of a host.
    static const Rx &userInfo = *new Rx(QStringLiteral(R"([^\s/@:'"=]+:[^\s/@'"]*@(?=[^\s/@]))"));
    out.remove(userInfo);

    // 6. name: value.
    static const Rx &colonPair = *new Rx(QStringLiteral(R"((?<![A-Za-z0-9])(username|password|passwd|passwort|pwd|pass|user|token|secret)\s*:\s*[^\s,;}&]+)"),
                              Rx::CaseInsensitiveOption);
    out.replace(colonPair, QStringLiteral("\\1: ***"));

    // 7. Provider stream paths with a user name and password.
    static const Rx &streamPath = *new Rx(QStringLiteral(R"(/(live|movie|series|timeshift|playlist)/[^/\s]+/[^/\s]+/)"), Rx::CaseInsensitiveOption);
    out.replace(streamPath, QStringLiteral("/\\1/***/***/"));

    // 8. Short stream paths behind a host, also where the link pattern stopped early (at a
    // quote, "|" or a bracket inside the password): /<user>/<password>/<id> to the link's end.
    // The password may hold spaces (where the link pattern stopped), and the host may come
    // without a scheme, as "host:port".
    static const Rx &shortPath = *new Rx(QStringLiteral(R"((://[^\s/]+|(?<![\w.\-/:@])(?:[A-Za-z0-9\-]+\.)*[A-Za-z0-9\-]+:\d{1,5}))"
                                             R"(/[^/\s]+/[^/\s]+(?: +[^/\s]+){0,3}/(\d+(?:\.\w+)?)(?![\w/]))"));
    out.replace(shortPath, QStringLiteral("\\1/***/***/\\2"));
    static const Rx &spacedStreamPath = *new Rx(QStringLiteral(R"(/(live|movie|series|timeshift)/[^/\s]+/[^/\s]+(?: +[^/\s]+){1,3}/(\d+(?:\.\w+)?)(?![\w/]))"),
                                     Rx::CaseInsensitiveOption);
    out.replace(spacedStreamPath, QStringLiteral("/\\1/***/***/\\2"));

    // 9. Credentials of HTTP authorisation: the value of an Authorization header whole, and a
    // Basic or Bearer credential anywhere.
    static const Rx &authHeader = *new Rx(QStringLiteral(R"((?<![A-Za-z0-9\-])((?:proxy-)?authorization\s*:\s*)(?:(basic|bearer|digest|negotiate|token)\s+)?[^\s,;"'}]+)"),
                               Rx::CaseInsensitiveOption);
    out = replaceEach(out, authHeader, [](const QRegularExpressionMatch &m) {
        return m.captured(1) + (m.capturedLength(2) > 0 ? m.captured(2) + QLatin1Char(' ') : QString()) +
               QStringLiteral("***");
    });
    // Cookies: the whole value of a Cookie or Set-Cookie header, every pair of it, also as a
    // member of a JSON dump of headers.
    static const Rx &cookie = *new Rx(QStringLiteral(R"((?<![A-Za-z0-9\-])((?:set-)?cookie(?:\s*:\s*|"\s*:\s*"))[^\s;,"'}]+(?:;\s*[^\s;,"'}]+)*)"),
                                      Rx::CaseInsensitiveOption);
    out = replaceEach(out, cookie, [](const QRegularExpressionMatch &m) { return m.captured(1) + QStringLiteral("***"); });
    // The sync account code (64 hex digits, a hash of the login) names the user's account.
    static const Rx &account = *new Rx(QStringLiteral(R"((?<![A-Za-z0-9_])(account(?:["']?\s*[:=]\s*["']?|\s+))[0-9a-f]{64}(?![0-9a-z]))"),
                                       Rx::CaseInsensitiveOption);
    out = replaceEach(out, account, [](const QRegularExpressionMatch &m) { return m.captured(1) + QStringLiteral("***"); });
    // API keys sent as headers ("Api-Key", "X-API-Key").
    static const Rx &apiKey = *new Rx(QStringLiteral(R"((?<![A-Za-z0-9\-])((?:x-)?api[-_]?key\s*:\s*)[^\s,;"'}]+)"), Rx::CaseInsensitiveOption);
    out = replaceEach(out, apiKey, [](const QRegularExpressionMatch &m) {
        return m.captured(1) + QStringLiteral("***");
    });
    static const Rx &scheme = *new Rx(QStringLiteral(R"((?<![A-Za-z0-9])(Basic|Bearer)\s+([A-Za-z0-9\-._~+/]+=*))"), Rx::CaseInsensitiveOption);
    out = replaceEach(out, scheme, [](const QRegularExpressionMatch &m) {
        if (m.captured(2) == QLatin1String("***") || !looksLikeCredential(m.capturedView(2)))
            return m.captured(0);
        return m.captured(1) + QStringLiteral(" ***");
    });
    return out;
}

QString redactEncodedLink(const QString &match) {
    QString text = match;
    for (int round = 0; round < 4 && text.contains(QLatin1Char('%')); ++round) {
        const std::optional<QString> decoded = percentDecodeUtf8(text, false);
        if (!decoded)
            return QStringLiteral("<url>");
        if (*decoded == text)
            break;
        text = *decoded;
    }
    if (text.contains(QLatin1Char('%')))
        return QStringLiteral("<url>");
    return redactOnce(text);
}

}  // namespace

QString redactUrls(const QString &text) { return redactOnce(text); }

bool isTokenLikeSegment(const QString &segment) {
    QString s = segment;
    const qsizetype dot = s.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0 && !s.startsWith(QLatin1Char('.')))
        s.truncate(dot);
    static const Rx &token = *new Rx(QStringLiteral(R"(^[A-Za-z0-9_\-~=+.]{16,}$)"));
    if (!token.match(s).hasMatch())
        return false;
    bool digit = false;
    bool letter = false;
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        digit = digit || (u >= '0' && u <= '9');
        letter = letter || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
    }
    return digit && letter;
}

}  // namespace vexo
