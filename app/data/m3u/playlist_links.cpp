/*
 * Works on playlist links as plain text: tells a playlist link from an Xtream login link, extracts
 * a server and login, builds a canonical form, detects secrets and cleans the header part after
 * "|". Four of the five public functions trim the text, add a scheme if there is none and read the
 * result into a Link, whose raw query and path they then inspect. Text that can't be read as a
 * link gives nullopt, the trimmed text or false, depending on the function. Nothing is kept
 * between calls except constant patterns and name lists, so call order doesn't matter.
 */
#include "data/m3u/playlist_links.h"

#include "core/percent_decode.h"
#include "data/m3u/m3u_parser.h"

#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace vexo {

namespace {

using Rx = QRegularExpression;

// Drops the Unicode control category, which includes tab, CR, LF and DEL; ordinary spaces stay.
QString stripControls(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (c.category() != QChar::Other_Control)
            out.append(c);
    return out;
}

QString withScheme(const QString &text) {
    static const Rx scheme(QStringLiteral(R"(^[a-z][a-z0-9+.\-]*://)"), Rx::CaseInsensitiveOption);
    return scheme.match(text).hasMatch() ? text : QStringLiteral("http://") + text;
}

// A link read as a URI, with the pieces these functions need.
struct Link {
    QUrl url;
    QString scheme;  // lower case
    QString host;    // lower case, brackets around IPv6
    QString path;    // as parsed, dot segments removed
    QString query;   // raw
    bool hasQuery = false;
    // -1 when the link names no port.
    int port = -1;

    bool namesPort() const {
        if (port < 0)
            return false;
        return !((scheme == QLatin1String("http") && port == 80) || (scheme == QLatin1String("https") && port == 443));
    }
    QString server() const {
        return scheme + QStringLiteral("://") + host + (namesPort() ? QLatin1Char(':') + QString::number(port) : QString());
    }
    // Percent-decoded pieces between "/" ("/" alone has none).
    QStringList segments() const {
        QStringList out;
        if (path.isEmpty() || path == QLatin1String("/"))
            return out;
        const QString body = path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
        // Splits before decoding, so an encoded slash stays inside its piece: "/a%2Fb/c" gives
        // "a/b" and "c". Doubled or trailing slashes give empty pieces, which callers have to
        // expect.
        for (const QString &raw : body.split(QLatin1Char('/')))
            out.append(QUrl::fromPercentEncoding(raw.toUtf8()));
        return out;
    }
    // Form data: name and value decoded, "+" read as a space.
    QList<QPair<QString, QString>> parameters() const {
        QList<QPair<QString, QString>> out;
        if (query.isEmpty())
            return out;
        for (const QString &part : query.split(QLatin1Char('&'))) {
            if (part.isEmpty())
                continue;
            // Only the first "=" separates, so "a=b=c" is the name "a" with the value "b=c". A
            // part without "=" is a name with an empty value.
            const qsizetype eq = part.indexOf(QLatin1Char('='));
            const QString name = eq < 0 ? part : part.left(eq);
            const QString value = eq < 0 ? QString() : part.mid(eq + 1);
            // Text that can't be decoded is kept raw rather than dropped, so the parameter still
            // counts.
            out.append({percentDecodeUtf8(name, true).value_or(name), percentDecodeUtf8(value, true).value_or(value)});
        }
        return out;
    }
};

// RFC 3986 section 5.2.4.
QString removeDotSegments(const QString &path) {
    QString in = path;
    QString out;
    while (!in.isEmpty()) {
        if (in.startsWith(QLatin1String("../")))
            in.remove(0, 3);
        else if (in.startsWith(QLatin1String("./")))
            in.remove(0, 2);
        else if (in.startsWith(QLatin1String("/./")))
            in.remove(0, 2);
        else if (in == QLatin1String("/."))
            in = QStringLiteral("/");
        else if (in.startsWith(QLatin1String("/../")) || in == QLatin1String("/..")) {
            in = QLatin1Char('/') + in.mid(in.size() == 3 ? 3 : 4);
            // ".." also takes back the last piece already written. For "/a/b/../c", out is "/a/b"
            // when in is "/../c"; in becomes "/c", out becomes "/a", and the result is "/a/c".
            // With nothing left to take back, out stays empty.
            const qsizetype cut = out.lastIndexOf(QLatin1Char('/'));
            out.truncate(cut < 0 ? 0 : cut);
        } else if (in == QLatin1String(".") || in == QLatin1String("..")) {
            in.clear();
        } else {
            // The search skips a leading "/", which belongs to the piece being moved. Starting at
            // 0 would find that slash, take nothing and loop forever.
            const qsizetype next = in.indexOf(QLatin1Char('/'), in.startsWith(QLatin1Char('/')) ? 1 : 0);
            const qsizetype take = next < 0 ? in.size() : next;
            out += in.left(take);
            in.remove(0, take);
        }
    }
    return out;
}

// Expects text that already went through withScheme, since a link without a scheme is refused. The
// host may still be empty, so callers that need one check it themselves.
std::optional<Link> parseLink(const QString &text) {
    QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    url.setPath(removeDotSegments(url.path(QUrl::FullyEncoded)), QUrl::TolerantMode);
    Link link;
    link.url = url;
    link.scheme = url.scheme().toLower();
    link.host = url.host(QUrl::FullyEncoded).toLower();
    // QUrl returns an IPv6 host without brackets; they are put back so that a port can be appended
    // unambiguously.
    if (link.host.contains(QLatin1Char(':')))
        link.host = QLatin1Char('[') + link.host + QLatin1Char(']');
    link.path = url.path(QUrl::FullyEncoded);
    link.hasQuery = url.hasQuery();
    link.query = url.query(QUrl::FullyEncoded);
    link.port = url.port();
    return link;
}

// Guesses whether text is a generated key: a UUID, or at least 20 letters, digits, "+" or "=" that
// switch between digit and non-digit four times or more. "ab12cd34ef56gh78ij90" switches nine
// times and passes; "abcdefghij1234567890" switches once and doesn't, which keeps long words with
// a number at the end out.
bool looksLikeKey(const QString &text) {
    static const Rx uuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"), Rx::CaseInsensitiveOption);
    if (uuid.match(text).hasMatch())
        return true;
    static const Rx keyChars(QStringLiteral("^[A-Za-z0-9+=]{20,}$"));
    if (!keyChars.match(text).hasMatch())
        return false;
    int changes = 0;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const bool a = text[i - 1].isDigit();
        const bool b = text[i].isDigit();
        if (a != b)
            ++changes;
    }
    return changes >= 4;
}

}  // namespace

// True means a playlist link, false an Xtream login link, and nullopt that the text doesn't settle
// it. The tests run from the most specific to the loosest, so their order decides the answer.
std::optional<bool> isM3uAccountLink(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Only the part before the pipe headers is judged, so a dot or "?" inside a header value can't
    // influence the result.
    const auto link = parseLink(withScheme(splitPipeHeaders(trimmed).first));
    if (!link || link->host.isEmpty())
        return std::nullopt;
    const QString path = link->path.toLower();
    static const Rx script(QStringLiteral(R"(/(get|player_api)\.php$)"));
    if (const auto m = script.match(path); m.hasMatch()) {
        QStringList names;
        for (const auto &[name, value] : link->parameters())
            names.append(name.toLower());
        const bool user = names.contains(QLatin1String("username"));
        const bool pass = names.contains(QLatin1String("password"));
        // Must come before the query test below, which would call the same link a playlist. Only
        // the names are checked here; empty values count too.
        if (user && pass)
            return false;
        if (m.captured(1) == QLatin1String("player_api"))
            return std::nullopt;
        // Half a login or no parameters at all leaves get.php undecided, while other parameters
        // alone, as in "get.php?id=5", make it a playlist.
        if (user || pass || names.isEmpty())
            return std::nullopt;
        return true;
    }
    if (path.endsWith(QLatin1String(".m3u")) || path.endsWith(QLatin1String(".m3u8")) || link->hasQuery)
        return true;
    QStringList segments = link->segments();
    // A null QString equals an empty one, so this removes the pieces left by doubled and trailing
    // slashes.
    segments.removeAll(QString());
    if (segments.isEmpty())
        return std::nullopt;
    // Searching from index 1 ignores a leading dot: "list.txt" counts as a file name, ".list"
    // doesn't.
    if (segments.last().indexOf(QLatin1Char('.'), 1) > 0)
        return true;
    // Links with a query have returned by now, so only the "/playlist/name/password" form can
    // match here.
    if (xtreamLoginOfM3uLink(trimmed))
        return true;
    for (const QString &segment : segments) {
        if (isTokenLikeSegment(segment))
            return true;
    }
    return std::nullopt;
}

// Finds a login in the query or, failing that, in a "/playlist/name/password" path. Both parts
// must be non-empty; otherwise the result is nullopt.
std::optional<M3uXtreamLogin> xtreamLoginOfM3uLink(const QString &text) {
    const auto link = parseLink(withScheme(text.trimmed()));
    if (!link || link->host.isEmpty())
        return std::nullopt;
    const QString server = link->server();

    // Like a map of the query: the last value of an exactly repeated name, names in the order
    // they first appear.
    QStringList order;
    QHash<QString, QString> values;
    for (const auto &[name, value] : link->parameters()) {
        if (!values.contains(name))
            order.append(name);
        values.insert(name, value);
    }
    // Ignores case, and the spelling that appeared first wins. With
    // "username=a&Username=b&username=c" the order is "username", "Username", and the result is
    // "c", the last value under the first spelling.
    auto find = [&](QLatin1String wanted) -> std::optional<QString> {
        for (const QString &name : order) {
            if (name.compare(wanted, Qt::CaseInsensitive) == 0)
                return values.value(name);
        }
        return std::nullopt;
    };
    const auto username = find(QLatin1String("username"));
    const auto password = find(QLatin1String("password"));
    if (username && password && !username->isEmpty() && !password->isEmpty()) {
        static const Rx script(QStringLiteral(R"(/(get|player_api)\.php.*$)"), Rx::CaseInsensitiveOption);
        QString base = link->path;
        base.remove(script);
        // What remains after cutting the script is kept as a base folder: "/panel/get.php" gives
        // "/panel". A remaining dot, as in "/tv/list.m3u", is taken as a file name and leaves just
        // the server.
        if (base.contains(QLatin1Char('.')))
            base.clear();
        while (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        return M3uXtreamLogin{server + base, *username, *password};
    }
    const QStringList segments = link->segments();
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (segments[i].compare(QLatin1String("playlist"), Qt::CaseInsensitive) != 0)
            continue;
        if (i + 2 < segments.size() && !segments[i + 1].isEmpty() && !segments[i + 2].isEmpty())
            return M3uXtreamLogin{server, segments[i + 1], segments[i + 2]};
        // Only the first "playlist" piece is considered, even if a later one is followed by two
        // usable pieces.
        break;
    }
    return std::nullopt;
}

QString canonicalM3uLink(const QString &text) {
    const QString trimmed = text.trimmed();
    const auto link = parseLink(withScheme(trimmed));
    if (!link)
        return trimmed;
    QString out = link->scheme + QStringLiteral("://");
    const QString userInfo = link->url.userInfo(QUrl::FullyEncoded);
    if (!userInfo.isEmpty())
        out += userInfo + QLatin1Char('@');
    out += link->host;
    if (link->namesPort())
        out += QLatin1Char(':') + QString::number(link->port);
    out += link->path;
    if (!link->query.isEmpty()) {
        QStringList parts = link->query.split(QLatin1Char('&'));
        std::sort(parts.begin(), parts.end());  // code-unit order
        out += QLatin1Char('?') + parts.join(QLatin1Char('&'));
    }
    return out;
}

// Looks in turn at the user info, the query names and values, and the path pieces; the first hit
// ends the search.
bool m3uLinkHasSecret(const QString &text) {
    const auto link = parseLink(withScheme(text.trimmed()));
    if (!link)
        return false;
    if (!link->url.userInfo().isEmpty())
        return true;
    static const QStringList secretNames = {
        "user", "username", "usr", "login", "uid", "userid", "pass", "password", "passwd", "pwd", "pw", "token", "accesstoken",
        "authtoken", "auth", "authkey", "key", "apikey", "sig", "signature", "secret", "sid", "sessionid", "jwt", "mac"};
    static const Rx secretPart(QStringLiteral("token|secret|passw|apikey|signature"));
    QStringList names;
    if (!link->query.isEmpty()) {
        for (const QString &part : link->query.split(QLatin1Char('&'))) {
            const qsizetype eq = part.indexOf(QLatin1Char('='));
            QString name;
            // Names are reduced to lower-case letters and digits, so "access_token" and
            // "Access-Token" both match "accesstoken".
            for (const QChar c : (eq < 0 ? part : part.left(eq)).toLower()) {
                if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
                    name += c;
            }
            if (name.isEmpty())
                continue;
            names.append(name);
            if (secretNames.contains(name) || name.contains(secretPart))
                return true;
            const QString raw = eq < 0 ? QString() : part.mid(eq + 1);
            if (looksLikeKey(percentDecodeUtf8(raw, true).value_or(raw)))
                return true;
        }
    }
    // Single letters are too common to count alone, so "u" and "p" must both be present, which is
    // known only after the whole query is read.
    if (names.contains(QLatin1String("u")) && names.contains(QLatin1String("p")))
        return true;
    for (QString segment : link->segments()) {
        const qsizetype dot = segment.lastIndexOf(QLatin1Char('.'));
        // Removes an extension of up to five characters, such as ".m3u8", because a dot would make
        // looksLikeKey reject the key before it.
        if (dot > 0 && segment.size() - dot <= 6)
            segment.truncate(dot);
        if (looksLikeKey(segment))
            return true;
    }
    return false;
}

// Rewrites the "name=value" parts after the first "|" and leaves the link before it untouched.
// Text without a "|" comes back unchanged.
QString withCleanPipeValues(const QString &link) {
    const qsizetype bar = link.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return link;
    QStringList parts;
    for (const QString &part : link.mid(bar + 1).split(QLatin1Char('&'))) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq <= 0) {
            parts << stripControls(part);
            continue;
        }
        const QString raw = part.mid(eq + 1);
        // Decoding comes before stripping, since a line break can be written as "%0D%0A":
        // "A%0D%0AB" ends as "AB". Encoding again afterwards keeps "&" and "=" in a value from
        // splitting it, and "A%20B" comes out the same instead of being encoded twice. "+" is not
        // read as a space here.
        const QString value =
            stripControls(percentDecodeUtf8(raw, false).value_or(QUrl::fromPercentEncoding(raw.toUtf8())));
        parts << stripControls(part.left(eq)) + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    return link.left(bar + 1) + parts.join(QLatin1Char('&'));
}

}  // namespace vexo
