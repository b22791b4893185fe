// The app's own UPnP/DLNA client: SSDP search for media servers, the device description with its
// ContentDirectory control URL, and paged ContentDirectory Browse turned into plain entries.
// Replies are scanned as text (dlna_markup.h), not parsed as XML, so the loose markup of real
// servers is accepted; every scan is linear in the text and every answer is size-capped.
#pragma once

#include "core/coded_exception.h"
#include "core/http_client.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QUdpSocket;

namespace vexo {

// Codes: "format" (a character reference that names no character).
class DlnaException : public CodedException {
public:
    explicit DlnaException(QString code) : CodedException("DlnaException", std::move(code)) {}
};

// One SSDP reply. Two devices are the same device when their locations are equal.
struct SsdpDevice {
    QString location;  // never empty
    std::optional<QString> usn;
    std::optional<QString> server;
    // The address the answer came from, when known (a search answer read off the socket).
    std::optional<QString> from;

    // The part of the USN before "::" (the whole USN without one); none without a USN.
    std::optional<QString> udn() const;
    bool operator==(const SsdpDevice &other) const { return location == other.location; }
};

struct DlnaServer {
    QString name;        // the friendly name, "DLNA" when the description has none
    QString udn;         // empty when missing
    QString controlUrl;  // absolute ContentDirectory control URL
};

struct DlnaItem {
    QString id;
    QString title;
    bool isContainer = false;
    std::optional<QString> url;  // the chosen resource; none for containers and unusable items
    std::optional<qint64> size;
    std::optional<qint64> durationMs;
    std::optional<QString> albumArtUri;
    std::optional<QString> upnpClass;
    QStringList captionUrls;  // empty for containers
};

class DlnaClient {
public:
    static constexpr const char *kContentDirectory = "urn:schemas-upnp-org:service:ContentDirectory:1";
    static constexpr const char *kMediaServer = "urn:schemas-upnp-org:device:MediaServer:1";
    static constexpr const char *kSsdpGroup = "239.255.255.250";
    static constexpr quint16 kSsdpPort = 1900;
    static constexpr int kSearchSends = 3;
    static constexpr qint64 kSendGapMs = 120;
    // A flood of replies cannot grow the device list past this.
    static constexpr int kMaxDevices = 256;
    static constexpr qint64 kDescribeMs = 8000;
    static constexpr qint64 kDescriptionBytes = 262144;
    static constexpr qint64 kBrowsePageMs = 12000;
    // One Browse page: 200 entries take a few hundred KiB on real servers.
    static constexpr qint64 kBrowsePageBytes = 8LL * 1024 * 1024;
    static constexpr int kPageCount = 200;
    static constexpr int kMaxItems = 2000;

    // The client does not own `http`; close() closes it.
    explicit DlnaClient(HttpClient *http);

    // The search socket; by default bound to any IPv4 address on a free port, address reuse on.
    // Null when it cannot be bound.
    std::function<std::unique_ptr<QUdpSocket>()> bindSearchSocket;

    // The M-SEARCH request for `st` (CR LF lines, an empty line at the end).
    static QByteArray mSearch(const QString &st, const QString &host = QStringLiteral("239.255.255.250:1900"), int mx = 2);
    static std::optional<SsdpDevice> parseSsdp(const QString &reply);
    // Multicast search for ContentDirectory services; listens `windowMs` after the three sends.
    // Never fails: answers what was heard, in first-seen order, one device per location.
    QCoro::Task<QList<SsdpDevice>> discover(qint64 windowMs);

    // Never fails: none for an invalid location, a time-out, a transport error, a status other
    // than 200, a description over 256 KiB or one without a ContentDirectory control URL.
    QCoro::Task<std::optional<DlnaServer>> describe(QString location, qint64 timeoutMs = kDescribeMs);
    static std::optional<DlnaServer> parseDeviceDescription(const QString &text, const QString &location);

    // The direct children of `objectId` ("0" is the root), 200 per request, at most 2000. A
    // failed page ends the paging with what the earlier pages gave. Throws DlnaException
    // ("format") when a page's markup holds a character reference that names no character.
    // Resource, caption and album art addresses on another host than the control address's
    // are dropped (the item stays, without them).
    QCoro::Task<QList<DlnaItem>> browse(QString controlUrl, QString objectId);
    // The SOAP body of one Browse request.
    static QByteArray browseBody(const QString &objectId, qint64 startIndex);
    // Containers first, then items, each group in document order.
    static QList<DlnaItem> parseDidl(const QString &didl);
    static QStringList captionUrlsOf(const QString &itemMarkup);
    // MiniDLNA serves the captions of /MediaItems/<n>.<ext> at /Captions/<n>.srt.
    static std::optional<QString> miniDlnaCaptionUrl(const QString &url);
    // "&", "<" and ">" escaped, for SOAP arguments.
    static QString esc(const QString &text);

    void close();

private:
    QPointer<HttpClient> m_http;
};

}  // namespace vexo
