/*
 * Finds DLNA media servers on the local network, reads their descriptions and lists their folders.
 * Control normally runs from discover, which gathers SSDP replies over UDP, through describe,
 * which turns a reply's location into a server, to browse, which pages through a folder at that
 * server's control URL. The last two share one HTTP client, while discover opens a socket of its
 * own for each call. Addresses a device hands out are held to the device's own host before they
 * reach the caller. Most network trouble comes back as an empty or shorter result instead of an
 * exception.
 */
#include "features/media/dlna/dlna_client.h"

#include "core/clock.h"
#include "features/media/dlna/dlna_markup.h"

#include <QHash>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QStringDecoder>
#include <QUdpSocket>
#include <QUrl>

#include <limits>

namespace vexo {

namespace {

// A UDP payload over IPv4 is at most 65507 bytes, so a read with this limit cuts no datagram
// short.
constexpr int kDatagramBytes = 65536;
// Datagrams taken per read event: a flood cannot hold the event loop.
constexpr int kDatagramsPerEvent = 64;

// Port 0 lets the system pick a free port, and devices send their replies back to it. A failed
// bind gives null, which discover turns into an empty list.
std::unique_ptr<QUdpSocket> defaultSearchSocket() {
    auto socket = std::make_unique<QUdpSocket>();
    if (!socket->bind(QHostAddress::AnyIPv4, 0, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
        return nullptr;
    return socket;
}

// A device serves its own files: an address it names on another host (a loopback service of
// ours, another machine, the internet) is not followed.
bool onHost(const QString &address, const QUrl &device) {
    // Hosts are compared as text and ports are ignored: another port on the same host passes, but
    // a host name does not match its own IP number.
    const QUrl u(address.trimmed());
    return u.isValid() && HttpClient::isSendable(u) && u.host().compare(device.host(), Qt::CaseInsensitive) == 0;
}

// The item itself stays in the list. Size and duration describe the file behind the URL, so they
// go with it.
void keepOnHost(DlnaItem &item, const QUrl &device) {
    if (item.url && !onHost(*item.url, device)) {
        item.url.reset();
        item.size.reset();
        item.durationMs.reset();
    }
    if (item.albumArtUri && !onHost(*item.albumArtUri, device))
        item.albumArtUri.reset();
    item.captionUrls.removeIf([&device](const QString &c) { return !onHost(c, device); });
}

// The body as text in the charset its Content-Type names, Latin-1 when it names none.
QString decodeBody(const HttpResponse &r) {
    const QByteArray type = r.header("Content-Type");
    // The position is found in a lowercased copy but used on the original, which works because
    // lowercasing bytes keeps the length. For `text/xml; charset="utf-8"; x=1` the steps below
    // leave `"utf-8"`, then utf-8 without its quotes.
    const qsizetype at = type.toLower().indexOf("charset=");
    if (at >= 0) {
        QByteArray name = type.mid(at + 8);
        if (const qsizetype semi = name.indexOf(';'); semi >= 0)
            name.truncate(semi);
        name = name.trimmed();
        if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
            name = name.mid(1, name.size() - 2);
        QStringDecoder decoder(name.constData());
        if (decoder.isValid())
            return decoder.decode(r.body);
    }
    return QString::fromLatin1(r.body);
}

// A missing tag and a text that is no number both give none, so the caller's value_or decides the
// default.
std::optional<qint64> integerTag(const QString &text, const QString &tag) {
    const std::optional<QString> t = dlna_markup::tagText(text, tag);
    if (!t)
        return std::nullopt;
    bool ok = false;
    const qint64 v = t->trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

}  // namespace

// With a null client discover still works, since it needs UDP alone; describe then gives none and
// browse an empty list.
DlnaClient::DlnaClient(HttpClient *http) : bindSearchSocket(defaultSearchSocket), m_http(http) {}

QCoro::Task<QList<SsdpDevice>> DlnaClient::discover(qint64 windowMs) {
    struct Heard {
        QList<SsdpDevice> devices;
        QHash<QString, qsizetype> index;  // location -> place in devices
        bool failed = false;
    };
    // Shared by the socket's handlers and this coroutine, which is suspended in the delays while
    // replies come in.
    auto heard = std::make_shared<Heard>();
    std::unique_ptr<QUdpSocket> socket = bindSearchSocket ? bindSearchSocket() : nullptr;
    if (!socket)
        co_return QList<SsdpDevice>();
    // Home routers may sit a few hops away on segmented networks; a failure here is harmless.
    socket->setSocketOption(QAbstractSocket::MulticastTtlOption, 4);
    QUdpSocket *s = socket.get();
    QObject::connect(s, &QUdpSocket::readyRead, s, [s, heard] {
        for (int taken = 0; taken < kDatagramsPerEvent && s->hasPendingDatagrams(); ++taken) {
            const QNetworkDatagram datagram = s->receiveDatagram(kDatagramBytes);
            std::optional<SsdpDevice> device = parseSsdp(QString::fromUtf8(datagram.data()));
            if (!device)
                continue;
            device->from = QHostAddress(datagram.senderAddress().toIPv4Address()).toString();
            // A device may answer each repeated search. A later reply for a known location
            // replaces the earlier one in its old place, even when the list is full.
            if (const auto it = heard->index.constFind(device->location); it != heard->index.constEnd()) {
                heard->devices[*it] = *device;
            } else if (heard->devices.size() < kMaxDevices) {
                // The size before the append is the new entry's index, so this line must come
                // first.
                heard->index.insert(device->location, heard->devices.size());
                heard->devices.append(*device);
            }
        }
    });
    QObject::connect(s, &QUdpSocket::errorOccurred, s, [heard] { heard->failed = true; });
    const QByteArray message = mSearch(QString::fromLatin1(kContentDirectory));
    const QHostAddress group{QString::fromLatin1(kSsdpGroup)};
    for (int i = 0; i < kSearchSends && !heard->failed; ++i) {
        if (s->writeDatagram(message, group, kSsdpPort) < 0) {
            heard->failed = true;
            break;
        }
        // The event loop runs during this wait, so replies are already collected between sends;
        // the full window starts after the last gap.
        co_await Clock::delay(kSendGapMs);
    }
    if (!heard->failed)
        co_await Clock::delay(windowMs);
    QObject::disconnect(s, nullptr, nullptr, nullptr);
    s->close();
    co_return QList<SsdpDevice>(heard->devices);
}

// Gives none for a bad URL, a failed transfer, a status other than 200, an oversized body or a
// description that cannot be parsed.
QCoro::Task<std::optional<DlnaServer>> DlnaClient::describe(QString location, qint64 timeoutMs) {
    const QUrl url(location, QUrl::StrictMode);
    if (!url.isValid() || !HttpClient::isSendable(url) || !m_http)
        co_return std::nullopt;
    HttpRequestSpec httpRequest;
    httpRequest.url = url;
    httpRequest.connectTimeoutMs = timeoutMs;
    httpRequest.deadlineMs = timeoutMs;
    struct Body {
        QByteArray bytes;
        bool ok = false;
        bool tooBig = false;
    };
    auto body = std::make_shared<Body>();
    try {
        co_await m_http->stream(
            std::move(httpRequest),
            [body](const HttpResponse &head) {
                body->ok = head.status == 200;
                return body->ok;
            },
            [body](const QByteArray &piece) {
                // Checked before appending, so the buffer never grows past the limit; a body of
                // exactly that size is still accepted.
                if (body->bytes.size() + piece.size() > kDescriptionBytes) {
                    body->tooBig = true;
                    return false;
                }
                body->bytes += piece;
                return true;
            });
    } catch (const HttpException &) {
        co_return std::nullopt;
    }
    if (!body->ok || body->tooBig)
        co_return std::nullopt;
    try {
        std::optional<DlnaServer> server = parseDeviceDescription(QString::fromUtf8(body->bytes), location);
        // A device describes itself: a control address on another host is not taken.
        if (server && QUrl(server->controlUrl).host().compare(url.host(), Qt::CaseInsensitive) != 0)
            co_return std::nullopt;
        co_return server;
    } catch (const DlnaException &) {
        co_return std::nullopt;
    }
}

// Failures after the first page end the paging and keep the items gathered so far.
QCoro::Task<QList<DlnaItem>> DlnaClient::browse(QString controlUrl, QString objectId) {
    QList<DlnaItem> out;
    const QUrl url(controlUrl, QUrl::StrictMode);
    if (!url.isValid() || !HttpClient::isSendable(url))
        co_return out;
    qint64 start = 0;
    while (out.size() < kMaxItems && m_http) {
        HttpRequestSpec httpRequest;
        httpRequest.url = url;
        httpRequest.method = "POST";
        httpRequest.headers = {{"Content-Type", "text/xml; charset=\"utf-8\""},
                               {"SOAPACTION", "\"urn:schemas-upnp-org:service:ContentDirectory:1#Browse\""}};
        httpRequest.body = browseBody(objectId, start);
        httpRequest.connectTimeoutMs = kBrowsePageMs;
        httpRequest.deadlineMs = kBrowsePageMs;
        httpRequest.maxBodyBytes = kBrowsePageBytes;
        HttpResponse response;
        try {
            response = co_await m_http->send(std::move(httpRequest));
        } catch (const HttpException &e) {
            // A first answer over the size cap is a folder too big to list, not an empty one.
            if (e.kind() == HttpException::Kind::tooLarge && out.isEmpty())
                throw;
            break;
        }
        if (response.status != 200)
            break;
        const QString text = decodeBody(response);
        const std::optional<QString> result = dlna_markup::tagText(text, QStringLiteral("Result"));
        if (!result)
            break;
        // The result is an XML document carried as escaped text inside the SOAP answer, so it is
        // unescaped once before parsing.
        QList<DlnaItem> page = parseDidl(dlna_markup::unescape(*result));
        for (DlnaItem &item : page)
            keepOnHost(item, url);
        out += page;
        // The server's own count moves the start, not the number of items parsed: with 50 returned
        // and 48 parsed, the next page still begins 50 further on.
        const qint64 returned = integerTag(text, QStringLiteral("NumberReturned")).value_or(page.size());
        // Zero means the total is unknown; paging then goes on until another condition ends it.
        const qint64 total = integerTag(text, QStringLiteral("TotalMatches")).value_or(0);
        // A count of none (or less), or a page that brings nothing, would be asked for again and
        // again: either ends the paging.
        if (returned <= 0 || page.isEmpty())
            break;
        // The cap keeps an absurd count from overflowing the sum. With a total of 120 and pages of
        // 50, start runs 50, 100, 150 and the loop ends after the third page.
        start += qMin<qint64>(returned, std::numeric_limits<qint32>::max());
        if (total > 0 && start >= total)
            break;
    }
    // The loop checks the limit only between pages, so the last page may overshoot it.
    if (out.size() > kMaxItems)
        out.resize(kMaxItems);
    co_return out;
}

void DlnaClient::close() {
    if (m_http)
        m_http->close();
}

}  // namespace vexo
