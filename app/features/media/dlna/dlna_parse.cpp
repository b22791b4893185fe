// The DLNA client's static side: messages it builds and replies it reads. No network here, so
// the sanitizer build and the fuzz target take this file alone.
#include "features/media/dlna/dlna_client.h"
#include "features/media/dlna/dlna_markup.h"

#include <QRegularExpression>
#include <QUrl>

namespace vexo {

namespace {

// Needs both a scheme and a host, so a relative path such as "/desc.xml" or a file address without
// a host gives none.
std::optional<QUrl> absoluteUrl(const QString &text) {
    const QUrl u(text, QUrl::StrictMode);
    if (!u.isValid() || u.scheme().isEmpty() || u.host().isEmpty())
        return std::nullopt;
    return u;
}

}  // namespace

std::optional<QString> SsdpDevice::udn() const {
    if (!usn)
        return std::nullopt;
    // The single colon in "uuid:1234::urn:x" is not a split point; the result is "uuid:1234".
    const qsizetype at = usn->indexOf(QLatin1String("::"));
    return at < 0 ? *usn : usn->left(at);
}

QByteArray DlnaClient::mSearch(const QString &st, const QString &host, int mx) {
    QByteArray out;
    out += "M-SEARCH * HTTP/1.1\r\n";
    out += "HOST: " + host.toUtf8() + "\r\n";
    // The quotes are part of the header value that SSDP prescribes.
    out += "MAN: \"ssdp:discover\"\r\n";
    // MX is the longest time in seconds a device may wait before it answers, which spreads the
    // replies out.
    out += "MX: " + QByteArray::number(mx) + "\r\n";
    out += "ST: " + st.toUtf8() + "\r\n";
    out += "USER-AGENT: Vexo Player/1.0 UPnP/1.0\r\n";
    out += "\r\n";
    return out;
}

std::optional<SsdpDevice> DlnaClient::parseSsdp(const QString &reply) {
    // CR LF comes first in the pattern, so the pair is taken as one line break and not two.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    QString location;
    std::optional<QString> usn, server;
    for (const QString &raw : reply.split(lineBreak)) {
        QStringView line(raw);
        while (!line.isEmpty() && line.back().isSpace())
            line.chop(1);
        const qsizetype colon = line.indexOf(u':');
        if (colon <= 0)
            continue;
        // Header names are compared in upper case because servers differ in how they write them. A
        // repeated header replaces the earlier value.
        const QString name = line.left(colon).trimmed().toString().toUpper();
        const QString value = line.mid(colon + 1).trimmed().toString();
        if (name == QLatin1String("LOCATION"))
            location = value;
        else if (name == QLatin1String("USN"))
            usn = value;
        else if (name == QLatin1String("SERVER"))
            server = value;
    }
    if (location.isEmpty())
        return std::nullopt;
    // The from field stays unset, as the reply text does not carry the sender's address.
    return SsdpDevice{location, usn, server};
}

std::optional<DlnaServer> DlnaClient::parseDeviceDescription(const QString &text, const QString &location) {
    using namespace dlna_markup;
    QString base = location;
    if (const auto urlBase = tagText(text, QStringLiteral("URLBase"))) {
        const QString b = urlBase->trimmed();
        // A blank or relative URLBase is ignored, and the control address is then resolved against
        // the location of the description.
        if (!b.isEmpty() && absoluteUrl(b))
            base = b;
    }
    std::optional<QString> control;
    // Each service is searched within its own block, so the type and the control address belong to
    // the same service.
    for (const QString &service : blocks(text, QStringLiteral("service"))) {
        const std::optional<QString> type = tagText(service, QStringLiteral("serviceType"));
        // Matching part of the type accepts any version number at its end. The first match settles
        // it: if it has no control address, later services are not tried.
        if (type && type->contains(QLatin1String("ContentDirectory"))) {
            control = tagText(service, QStringLiteral("controlURL"));
            break;
        }
    }
    if (!control || control->trimmed().isEmpty())
        return std::nullopt;
    const QUrl resolved = QUrl(base).resolved(QUrl(control->trimmed()));
    if (!resolved.isValid())
        return std::nullopt;
    DlnaServer server;
    const std::optional<QString> name = tagText(text, QStringLiteral("friendlyName"));
    // The fallback applies only when the element is missing; a blank one gives an empty name.
    server.name = name ? name->trimmed() : QStringLiteral("DLNA");
    server.udn = tagText(text, QStringLiteral("UDN")).value_or(QString()).trimmed();
    server.controlUrl = resolved.toString();
    return server;
}

// The envelope is put together as text. Only the object id and the start index vary between calls.
QByteArray DlnaClient::browseBody(const QString &objectId, qint64 startIndex) {
    QByteArray out;
    out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    out += "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>";
    out += "<u:Browse xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\">";
    // The id comes from the server's own listing or the caller and may hold markup characters:
    // "a&b" has to be sent as "a&amp;b" to keep the envelope well formed.
    out += "<ObjectID>" + esc(objectId).toUtf8() + "</ObjectID>";
    out += "<BrowseFlag>BrowseDirectChildren</BrowseFlag><Filter>*</Filter>";
    // The index counts from zero, so a request for the entries after the first 200 carries 200.
    out += "<StartingIndex>" + QByteArray::number(startIndex) + "</StartingIndex>";
    out += "<RequestedCount>" + QByteArray::number(kPageCount) + "</RequestedCount>";
    out += "<SortCriteria></SortCriteria></u:Browse></s:Body></s:Envelope>";
    return out;
}

QList<DlnaItem> DlnaClient::parseDidl(const QString &didl) {
    using namespace dlna_markup;
    auto trimmed = [](const QString &markup, const QString &tag) -> std::optional<QString> {
        std::optional<QString> t = tagText(markup, tag);
        if (t)
            *t = t->trimmed();
        return t;
    };
    QList<DlnaItem> out;
    // This pass and the one for items both read the whole text, which puts the containers first
    // wherever they stand. An item nested in a container would be listed as well.
    for (const QString &block : blocks(didl, QStringLiteral("container"))) {
        DlnaItem c;
        // The id of the element itself: nested elements (desc, res) may carry their own.
        c.id = openingAttrs(block).value(QStringLiteral("id"));
        c.title = trimmed(block, QStringLiteral("dc:title")).value_or(QString());
        if (c.title.isEmpty())
            c.title = trimmed(block, QStringLiteral("title")).value_or(QString());
        c.upnpClass = trimmed(block, QStringLiteral("upnp:class"));
        c.albumArtUri = trimmed(block, QStringLiteral("upnp:albumArtURI"));
        c.isContainer = true;
        out.append(std::move(c));
    }
    for (const QString &block : blocks(didl, QStringLiteral("item"))) {
        DlnaItem item;
        item.id = openingAttrs(block).value(QStringLiteral("id"));
        // Without a usable resource the item is still listed, with no address, size or duration.
        if (const std::optional<Resource> res = firstRes(block)) {
            item.url = res->url;
            item.size = res->size;
            item.durationMs = res->durationMs;
        }
        // Has to follow the resource step, because the title may fall back on the file name in the
        // address.
        item.title = itemTitle(block, item.url);
        item.albumArtUri = trimmed(block, QStringLiteral("upnp:albumArtURI"));
        // MiniDLNA gives a video's cover as a second, picture resource.
        if (!item.albumArtUri || item.albumArtUri->isEmpty())
            item.albumArtUri = thumbnailRes(block);
        item.upnpClass = trimmed(block, QStringLiteral("upnp:class"));
        // Captions are collected apart from the main resource, so an item without a playable
        // address can still have them.
        item.captionUrls = captionUrls(block);
        out.append(std::move(item));
    }
    return out;
}

QStringList DlnaClient::captionUrlsOf(const QString &itemMarkup) { return dlna_markup::captionUrls(itemMarkup); }

std::optional<QString> DlnaClient::miniDlnaCaptionUrl(const QString &url) {
    // Anchored at both ends and limited to digits, so a longer path or a name such as "42a.mkv"
    // does not match.
    static const QRegularExpression mediaItem(QStringLiteral("^/MediaItems/(\\d+)\\.[A-Za-z0-9]+$"));
    const QUrl u(url);
    if (!u.isValid() || u.scheme().isEmpty())
        return std::nullopt;
    const QRegularExpressionMatch m = mediaItem.match(u.path(QUrl::FullyEncoded));
    if (!m.hasMatch())
        return std::nullopt;
    QUrl out;
    out.setScheme(u.scheme());
    out.setHost(u.host());
    // QUrl reports -1 when the address names no port, and the result then names none either.
    if (u.port() != -1)
        out.setPort(u.port());
    out.setPath(QStringLiteral("/Captions/") + m.captured(1) + QStringLiteral(".srt"));
    return out.toString();
}

QString DlnaClient::esc(const QString &text) { return dlna_markup::esc(text); }

}  // namespace vexo
