/*
 * Finds a UPnP internet gateway on the local network and reads its external address and port
 * mappings over SOAP. An SSDP search collects the locations of answering devices, a location's
 * description is fetched, and the WAN connection service found in it supplies the control URL and
 * service type that later queries are sent with. The external address and the mapping list are
 * both read through the one SOAP call, which accepts only actions starting with "Get". XML is
 * picked apart with regular expressions instead of a parser. Network failures and bad replies end
 * as an empty optional or a shorter list, not as exceptions.
 */
#include "features/media/outside/outside_igd.h"

#include "core/clock.h"

#include <QHash>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QUdpSocket>
#include <QUrl>

#include <memory>

namespace vexo {

// Host of the description address; controlUrl may name another one, since URLBase or an absolute
// control URL can move it.
QString IgdService::host() const { return QUrl(location).host(); }

std::optional<Ipv4Kind> IgdStatus::externalKind() const {
    if (!externalIp)
        return std::nullopt;
    return ipv4Kind(*externalIp);
}

// An unknown address gives an empty optional, which compares unequal to the enumerator, so it
// counts as not public.
bool IgdStatus::publicAddress() const { return externalKind() == Ipv4Kind::public_; }

namespace {

constexpr auto kOptions = QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption;

// Returns the raw text of the first matching element, with or without a namespace prefix; it is
// neither trimmed nor unescaped. A present but empty element gives an empty string, a missing one
// gives nullopt. The tag goes into the pattern as it is, so it must be a plain name without regex
// characters.
std::optional<QString> element(const QString &text, const QString &tag) {
    const QRegularExpression re(QStringLiteral("<(?:\\w+:)?") + tag + QStringLiteral("\\b[^>]*>(.*?)</(?:\\w+:)?") + tag + QStringLiteral(">"),
                                kOptions);
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1);
}

QString escape(const QString &text) {
    QString out = text;
    // The ampersand has to go first: after the others it would turn the "&lt;" made from "<" into
    // "&amp;lt;".
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return out;
}

QString unescape(QString text) {
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&apos;"), QLatin1String("'"));
    // The ampersand comes last, so that "&amp;lt;" ends as the text "&lt;" and is not decoded a
    // second time to "<".
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

std::optional<int> integer(const QString &text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

}  // namespace

std::optional<IgdService> IgdClient::parseDescription(const QString &text, const QString &location, const std::optional<QString> &server) {
    QUrl base(location, QUrl::StrictMode);
    if (!base.isValid() || base.scheme().isEmpty())
        return std::nullopt;
    // URLBase replaces the location as the base only when it is a valid URL with a scheme; a blank
    // or relative one is ignored.
    if (const std::optional<QString> urlBase = element(text, QStringLiteral("URLBase"))) {
        const QUrl parsed(urlBase->trimmed(), QUrl::StrictMode);
        if (!urlBase->trimmed().isEmpty() && parsed.isValid() && !parsed.scheme().isEmpty())
            base = parsed;
    }
    // The word boundary keeps this from starting at "<serviceList>" or "<serviceType>", where more
    // letters follow "service".
    static const QRegularExpression service(QStringLiteral("<service\\b[^>]*>(.*?)</service>"), kOptions);
    static const QRegularExpression type(QStringLiteral("<(?:\\w+:)?serviceType\\b[^>]*>(.*?)</(?:\\w+:)?serviceType>"), kOptions);
    static const QRegularExpression control(QStringLiteral("<(?:\\w+:)?controlURL\\b[^>]*>(.*?)</(?:\\w+:)?controlURL>"), kOptions);
    auto blocks = service.globalMatch(text);
    while (blocks.hasNext()) {
        const QString block = blocks.next().captured(1);
        const QRegularExpressionMatch t = type.match(block);
        const QString serviceType = t.hasMatch() ? t.captured(1).trimmed() : QString();
        // Matching on a part of the type accepts any version suffix. The first such service with a
        // non-empty control URL wins, in document order.
        if (!serviceType.contains(QLatin1String("WANIPConnection")) && !serviceType.contains(QLatin1String("WANPPPConnection")))
            continue;
        const QRegularExpressionMatch c = control.match(block);
        const QString path = c.hasMatch() ? c.captured(1).trimmed() : QString();
        if (path.isEmpty())
            continue;
        IgdService s;
        s.location = location;
        s.controlUrl = base.resolved(QUrl(path)).toString();
        s.serviceType = serviceType;
        s.server = server;
        // Searched in the whole description, not in the service block, so this is the first model
        // name in the document.
        if (const std::optional<QString> model = element(text, QStringLiteral("modelName")))
            s.modelName = model->trimmed();
        return s;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<IgdService>> IgdClient::describe(QString location, std::optional<QString> server, qint64 limitMs) const {
    const QUrl url(location, QUrl::StrictMode);
    if (!url.isValid() || !HttpClient::isSendable(url) || !m_http || limitMs <= 0)
        co_return std::nullopt;
    try {
        HttpRequestSpec httpRequest;
        httpRequest.url = url;
        httpRequest.connectTimeoutMs = limitMs;
        httpRequest.deadlineMs = limitMs;
        httpRequest.maxBodyBytes = 256 * 1024;
        const HttpResponse r = co_await m_http->send(std::move(httpRequest));
        if (r.status != 200)
            co_return std::nullopt;
        // A server text passed in by the caller wins; the HTTP header only fills the gap.
        if (!server) {
            const QByteArray header = r.header("server");
            if (!header.isEmpty())
                server = QString::fromLatin1(header);
        }
        co_return parseDescription(QString::fromUtf8(r.body), location, server);
    } catch (...) {
        co_return std::nullopt;
    }
}

// Only argument values are escaped. The action and the argument names become element names
// unchanged, so they must be valid XML names.
QString IgdClient::soapBody(const QString &serviceType, const QString &action, const IgdArguments &arguments) {
    QString out = QStringLiteral("<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                 "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:") +
                  action + QStringLiteral(" xmlns:u=\"") + serviceType + QStringLiteral("\">");
    for (const auto &[name, value] : arguments)
        out += QLatin1Char('<') + name + QLatin1Char('>') + escape(value) + QStringLiteral("</") + name + QLatin1Char('>');
    return out + QStringLiteral("</u:") + action + QStringLiteral("></s:Body></s:Envelope>");
}

QMap<QString, QString> IgdClient::parseSoapResponse(const QString &text) {
    // The back-reference demands a closing tag of the same name, so
    // "<NewExternalPort>8080</NewExternalPort>" gives the pair NewExternalPort and 8080. Matching
    // is case-sensitive here, and a name that occurs twice keeps its last value. Text without such
    // elements gives an empty map.
    static const QRegularExpression re(QStringLiteral("<(New\\w+)\\s*>(.*?)</\\1\\s*>"), QRegularExpression::DotMatchesEverythingOption);
    QMap<QString, QString> out;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out.insert(m.captured(1), unescape(m.captured(2).trimmed()));
    }
    return out;
}

QCoro::Task<std::optional<QMap<QString, QString>>> IgdClient::get(IgdService service, QString action, qint64 limitMs,
                                                                 IgdArguments arguments) const {
    // Refused before anything is sent: the router is only ever asked, never changed.
    if (!action.startsWith(QLatin1String("Get")))
        throw IgdArgumentError(action);
    // The action check above stands before this guard and outside the try block, so a wrong action
    // throws even without a client and is not turned into nullopt.
    if (!m_http || limitMs <= 0)
        co_return std::nullopt;
    try {
        HttpRequestSpec httpRequest;
        httpRequest.url = QUrl(service.controlUrl);
        httpRequest.method = "POST";
        httpRequest.headers = {{"Content-Type", "text/xml; charset=\"utf-8\""},
                               {"SOAPAction", ("\"" + service.serviceType + QLatin1Char('#') + action + "\"").toUtf8()}};
        httpRequest.body = soapBody(service.serviceType, action, arguments).toUtf8();
        httpRequest.connectTimeoutMs = limitMs;
        httpRequest.deadlineMs = limitMs;
        httpRequest.maxBodyBytes = 256 * 1024;
        const HttpResponse r = co_await m_http->send(std::move(httpRequest));
        // UPnP devices report a SOAP error with HTTP status 500, so a refused action also ends
        // here. mappings() relies on this to notice the end of the table.
        if (r.status != 200)
            co_return std::nullopt;
        co_return parseSoapResponse(QString::fromUtf8(r.body));
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> IgdClient::externalIp(IgdService service, qint64 limitMs) const {
    const std::optional<QMap<QString, QString>> out = co_await get(std::move(service), QStringLiteral("GetExternalIPAddress"), limitMs);
    if (!out || !out->contains(QStringLiteral("NewExternalIPAddress")))
        co_return std::nullopt;
    co_return out->value(QStringLiteral("NewExternalIPAddress"));
}

// Unlike the limits elsewhere, deadlineMs is a point in time on the Clock::monotonicMs() scale. It
// is checked only before each request, so one already started may still run for its own
// kMappingMs.
QCoro::Task<QList<IgdPortMapping>> IgdClient::mappings(IgdService service, qint64 deadlineMs) const {
    QList<IgdPortMapping> out;
    for (int index = 0; index < kMaxMappings && Clock::monotonicMs() <= deadlineMs; ++index) {
        const std::optional<QMap<QString, QString>> entry =
            co_await get(service, QStringLiteral("GetGenericPortMappingEntry"), kMappingMs,
                         {{QStringLiteral("NewPortMappingIndex"), QString::number(index)}});
        // An index past the last entry and a failed request look the same; what was read so far is
        // returned.
        if (!entry)
            break;
        const std::optional<int> external = integer(entry->value(QStringLiteral("NewExternalPort")));
        const std::optional<int> internal = integer(entry->value(QStringLiteral("NewInternalPort")));
        // An entry without readable port numbers is skipped, and the loop still moves on to the
        // next index.
        if (!external || !internal)
            continue;
        IgdPortMapping m;
        m.externalPort = *external;
        m.protocol = entry->value(QStringLiteral("NewProtocol")).toUpper();
        m.internalClient = entry->value(QStringLiteral("NewInternalClient"));
        // Only "0" means disabled; an entry that lacks the element counts as enabled.
        m.enabled = entry->value(QStringLiteral("NewEnabled"), QStringLiteral("1")) != QLatin1String("0");
        out.append(m);
    }
    co_return out;
}

namespace {

QByteArray igdSearch(const QString &target, const QString &host) {
    return (QStringLiteral("M-SEARCH * HTTP/1.1\r\nHOST: ") + host + QStringLiteral("\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\nST: ") + target +
            QStringLiteral("\r\nUSER-AGENT: Vexo Player/1.0 UPnP/1.0\r\n\r\n"))
        .toUtf8();
}

}  // namespace

QCoro::Task<QList<SsdpDevice>> igdSsdpSearch(QString searchTarget, QStringList unicastTargets, qint64 ms) {
    struct Heard {
        // Keeps the order in which locations were first heard, which the hash alone would lose.
        QStringList order;
        QHash<QString, SsdpDevice> devices;
    };
    auto heard = std::make_shared<Heard>();
    QUdpSocket socket;
    // Port 0 lets the system pick a free port. Search answers come back to that port by unicast,
    // so no multicast group is joined.
    if (!socket.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint))
        co_return QList<SsdpDevice>();
    // A TTL of 1 keeps the multicast search from being routed beyond the local network.
    socket.setSocketOption(QAbstractSocket::MulticastTtlOption, 1);
    QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [&socket, heard] {
        while (socket.hasPendingDatagrams()) {
            const QNetworkDatagram d = socket.receiveDatagram(64 * 1024);
            const std::optional<SsdpDevice> device = DlnaClient::parseSsdp(QString::fromUtf8(d.data()));
            if (!device)
                continue;
            if (!heard->devices.contains(device->location)) {
                // A flood of answers cannot grow the list without bound.
                if (heard->order.size() >= DlnaClient::kMaxDevices)
                    continue;
                heard->order << device->location;
            }
            // A repeated answer from a known location replaces its details but keeps its place in
            // the order, even once the list is full.
            heard->devices.insert(device->location, *device);
        }
    });
    auto sendPass = [&] {
        socket.writeDatagram(igdSearch(searchTarget, QStringLiteral("239.255.255.250:1900")), QHostAddress(QStringLiteral("239.255.255.250")),
                             1900);
        for (const QString &t : std::as_const(unicastTargets)) {
            // Targets must be literal IP addresses; a host name gives a null address and is
            // skipped.
            const QHostAddress to(t);
            if (!to.isNull())
                socket.writeDatagram(igdSearch(searchTarget, t + QStringLiteral(":1900")), to, 1900);
        }
    };
    sendPass();
    // With ms = 1000 the first wait is 333 and the second 667, so the rounding loses nothing. The
    // search is repeated only if nobody has answered after the first third.
    co_await Clock::delay(ms / 3);
    if (heard->order.isEmpty())
        sendPass();
    co_await Clock::delay(ms - ms / 3);
    QObject::disconnect(&socket, nullptr, nullptr, nullptr);
    socket.close();
    QList<SsdpDevice> out;
    for (const QString &location : std::as_const(heard->order))
        out << heard->devices.value(location);
    co_return out;
}

// The client and net must outlive the returned task, because both are held by pointer or reference
// across suspensions.
QCoro::Task<std::optional<QPair<std::optional<QString>, IgdService>>> findIgd(HttpClient *http, QStringList gatewayCandidates,
                                                                               qint64 limitMs, const RemoteNet &net) {
    if (limitMs <= 0)
        co_return std::nullopt;
    // Of a limit of 3000 ms, the search gets 2000 and the remaining 1000 is granted to each
    // description fetch separately.
    const qint64 searchMs = limitMs * 2 / 3;
    QList<SsdpDevice> answers;
    try {
        answers = co_await net.ssdpSearch(QString::fromLatin1(IgdClient::kGatewayType), gatewayCandidates, searchMs);
    } catch (...) {
    }
    // Two passes put devices at a gateway candidate's address first, and each group keeps the
    // order of its answers. This matters because only the first three are tried below.
    QList<SsdpDevice> ordered;
    for (const SsdpDevice &d : std::as_const(answers))
        if (gatewayCandidates.contains(QUrl(d.location).host()))
            ordered << d;
    for (const SsdpDevice &d : std::as_const(answers))
        if (!gatewayCandidates.contains(QUrl(d.location).host()))
            ordered << d;
    const qint64 rest = limitMs - searchMs;
    IgdClient client(http);
    for (qsizetype i = 0; i < ordered.size() && i < 3; ++i) {
        // The first element of the pair is the server text from the search answer; the service's
        // own server field may instead come from the HTTP header.
        if (std::optional<IgdService> s = co_await client.describe(ordered[i].location, ordered[i].server, rest))
            co_return QPair<std::optional<QString>, IgdService>(ordered[i].server, *s);
    }
    co_return std::nullopt;
}

}  // namespace vexo
