/*
 * Takes a pasted login link apart into server address, user name and password. parseAccountLink
 * first repairs a doubled scheme, then hands back any text without login marks or a usable host as
 * the server, trimmed. Otherwise it rebuilds the server from the parsed URL and lets queryValue
 * pick the credentials out of the still encoded query.
 */
#include "data/xtream/account_links.h"

#include <QRegularExpression>
#include <QUrl>

namespace vexo {

namespace {

// Query values decode as forms do: "+" is a blank, then "%" escapes.
QString decodeQueryPart(QString part) {
    part.replace(QLatin1Char('+'), QLatin1Char(' '));
    return QUrl::fromPercentEncoding(part.toUtf8());
}

// The first pair with the name wins. A name without "=" gives an empty string, a missing name
// nothing.
std::optional<QString> queryValue(const QString &query, const QString &lowerName) {
    if (query.isEmpty())
        return std::nullopt;
    for (const QString &pair : query.split(QLatin1Char('&'))) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        const QString name = decodeQueryPart(eq < 0 ? pair : pair.left(eq));
        if (name.toLower() == lowerName)
            return eq < 0 ? QString() : decodeQueryPart(pair.mid(eq + 1));
    }
    return std::nullopt;
}

}  // namespace

ParsedAccountLink parseAccountLink(const QString &input) {
    static const QRegularExpression doubled(QStringLiteral("^(?:https?://)+(https?://)"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression phpFile(QStringLiteral("(get|player_api)\\.php"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression scheme(QStringLiteral("^https?://"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression phpTail(QStringLiteral("/(get|player_api)\\.php.*$"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::DotMatchesEverythingOption);

    QString text = input.trimmed();
    const auto d = doubled.match(text);
    if (d.hasMatch())
        text = d.captured(1) + text.mid(d.capturedEnd(0));

    ParsedAccountLink result{text, std::nullopt, std::nullopt};
    const bool loginLink = phpFile.match(text).hasMatch() || text.contains(QLatin1String("username="));
    if (!loginLink)
        return result;

    const bool hadScheme = scheme.match(text).hasMatch();
    const QUrl url(hadScheme ? text : QStringLiteral("http://") + text, QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty())
        return result;

    QString path = url.path(QUrl::FullyEncoded);
    path.remove(phpTail);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);

    const QString lowerScheme = url.scheme().toLower();
    QString server;
    if (hadScheme)
        server = lowerScheme + QStringLiteral("://");
    const QString host = url.host().toLower();
    // QUrl::host() gives an IPv6 address without its brackets, and a port behind it would be
    // ambiguous.
    server += host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    const int defaultPort = lowerScheme == QLatin1String("https") ? 443 : 80;
    if (url.port() != -1 && url.port() != defaultPort)
        server += QLatin1Char(':') + QString::number(url.port());
    server += path;

    // Kept encoded until it is split, so the "%26" in "p%26q" does not end the value.
    const QString query = url.query(QUrl::FullyEncoded);
    result.server = server;
    result.username = queryValue(query, QStringLiteral("username"));
    result.password = queryValue(query, QStringLiteral("password"));
    return result;
}

}  // namespace vexo
