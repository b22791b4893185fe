/*
 * Does the network work that the LAN scan asks for: lists interface addresses, tries TCP ports,
 * opens UDP sockets and sends PROPFIND requests. A failed TCP attempt is sorted into closed,
 * silent or unreachable, by the socket error where that is enough and otherwise by its text, first
 * turned into the wording the rules search for. Incoming datagrams are passed on as a signal with
 * the sender's address as text.
 */
#include "features/media/discovery/lan_net.h"

#include "core/http_client.h"
#include "features/media/wakeup.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUdpSocket>

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>

namespace vexo {

// Matches the scheme as a word of its own, so the joined value "Negotiate, Basic realm=x" counts
// and "Bearer" alone does not. Another status is refused even with such a header.
bool LanHttpReply::asksSignIn() const {
    static const QRegularExpression challenge(QStringLiteral("(^|[\\s,])(basic|digest)(\\s|$)"));
    return status == 401 && challenge.match(headers.value(QStringLiteral("www-authenticate")).toLower()).hasMatch();
}

bool isConnectionRefused(std::optional<int> osCode, const QString &text) {
    if (osCode && (*osCode == 61 || *osCode == 111 || *osCode == 10061))
        return true;
    return text.toLower().contains(QLatin1String("refused"));
}

bool isHostUnreachable(std::optional<int> osCode, const QString &text) {
    if (osCode && (*osCode == 64 || *osCode == 65 || *osCode == 51))
        return true;
    const QString t = text.toLower();
    for (const char *words : {"no route to host", "host is down", "host is unreachable", "network is unreachable"})
        if (t.contains(QLatin1String(words)))
            return true;
    return false;
}

// A refusal is tested first: it means something answered for the address, so it becomes closed,
// which the scan counts as a host that is up. A text that fits neither rule, such as "Permission
// denied", becomes silent.
TcpProbe classifyTcpFailure(std::optional<int> osCode, const QString &text) {
    if (isConnectionRefused(osCode, text))
        return TcpProbe::closed;
    if (isHostUnreachable(osCode, text))
        return TcpProbe::unreachable;
    return TcpProbe::silent;
}

namespace {

// Qt names a few system failures in words of its own; the system's words are what the rules read.
QString systemText(const QTcpSocket &socket) {
    const QString qt = socket.errorString();
    // Qt's "Host unreachable" lacks the "is" that isHostUnreachable() looks for; passed on as it
    // stands it would be classified as silent.
    if (socket.error() == QAbstractSocket::NetworkError) {
        if (qt.contains(QLatin1String("Host unreachable"), Qt::CaseInsensitive))
            return QStringLiteral("No route to host");
        if (qt.contains(QLatin1String("Network unreachable"), Qt::CaseInsensitive))
            return QStringLiteral("Network is unreachable");
    }
    return qt;
}

class IoUdpSocket : public LanUdpSocket {
public:
    explicit IoUdpSocket(std::unique_ptr<QUdpSocket> socket) : m_socket(std::move(socket)) {
        QObject::connect(m_socket.get(), &QUdpSocket::readyRead, this, [this] { readAll(); });
        QObject::connect(m_socket.get(), &QUdpSocket::errorOccurred, this, [this] { m_open = false; });
        QObject::connect(m_socket.get(), &QUdpSocket::disconnected, this, [this] { m_open = false; });
    }
    ~IoUdpSocket() override { close(); }

    bool send(const QByteArray &payload, const QString &address, quint16 port) override {
        if (!m_open)
            return false;
        // Takes a numeric address; a host name gives a null QHostAddress and so false, as nothing
        // is looked up here.
        const QHostAddress to(address);
        if (to.isNull())
            return false;
        return m_socket->writeDatagram(payload, to, port) > 0;
    }
    bool isOpen() const override { return m_open; }
    void close() override {
        m_open = false;
        if (m_socket) {
            // Cut the signals first, so that closing the QUdpSocket cannot call back into this
            // object, which may be in its destructor.
            QObject::disconnect(m_socket.get(), nullptr, this, nullptr);
            m_socket->close();
        }
    }

private:
    void readAll() {
        // Reads until the queue is empty: QUdpSocket does not signal readyRead again while an
        // earlier datagram is left unread.
        while (m_socket->hasPendingDatagrams()) {
            const QNetworkDatagram d = m_socket->receiveDatagram(64 * 1024);
            if (!d.isValid())
                break;
            QHostAddress from = d.senderAddress();
            bool mapped = false;
            const quint32 v4 = from.toIPv4Address(&mapped);
            if (mapped)
                from = QHostAddress(v4);
            Q_EMIT datagram(LanDatagram{QString::fromUtf8(d.data()), from.toString()});
        }
    }

    std::unique_ptr<QUdpSocket> m_socket;
    bool m_open = true;
};

}  // namespace

IoLanNet &IoLanNet::instance() {
    static IoLanNet net;
    return net;
}

QList<LanAddress> IoLanNet::localAddresses() {
    QList<LanAddress> out;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &i : interfaces) {
        if (!(i.flags() & QNetworkInterface::IsUp) || (i.flags() & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &e : i.addressEntries()) {
            const QHostAddress &a = e.ip();
            if (a.isNull() || a.isLoopback() || a.isLinkLocal())
                continue;
            out.append(LanAddress{i.name(), a});
        }
    }
    return out;
}

QCoro::Task<TcpProbe> IoLanNet::probeTcp(QString address, quint16 port, qint64 limitMs) {
    QTcpSocket socket;
    // The first signal decides; a later one finds the outcome set and leaves it alone. None by the
    // end of the wait means silent.
    std::optional<TcpProbe> outcome;
    Wakeup wake;
    QObject::connect(&socket, &QTcpSocket::connected, &socket, [&] {
        if (!outcome)
            outcome = TcpProbe::open;
        wake.wake();
    });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &socket, [&](QAbstractSocket::SocketError error) {
        if (!outcome) {
            if (error == QAbstractSocket::ConnectionRefusedError)
                outcome = TcpProbe::closed;
            else if (error == QAbstractSocket::SocketTimeoutError)
                outcome = TcpProbe::silent;
            else
                outcome = classifyTcpFailure(std::nullopt, systemText(socket));
        }
        wake.wake();
    });
    socket.connectToHost(address, port);
    // The attempt may already have failed inside connectToHost, and then there is nothing to wait
    // for.
    if (!outcome)
        co_await wake.wait(limitMs);
    // The handlers hold references to locals of this coroutine, so they are cut before abort() can
    // raise further signals.
    QObject::disconnect(&socket, nullptr, nullptr, nullptr);
    socket.abort();
    co_return outcome.value_or(TcpProbe::silent);
}

std::shared_ptr<LanUdpSocket> IoLanNet::bindUdp() {
    auto socket = std::make_unique<QUdpSocket>();
    if (!socket->bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint))
        throw std::runtime_error("udp bind failed");
    // Unicast searches stay on the local network.
    const int ttl = 1;
    ::setsockopt(int(socket->socketDescriptor()), IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
    socket->setSocketOption(QAbstractSocket::MulticastTtlOption, 1);
    return std::make_shared<IoUdpSocket>(std::move(socket));
}

QCoro::Task<std::optional<LanHttpReply>> IoLanNet::propfind(QUrl url, qint64 limitMs) {
    HttpClient client(HttpClient::Options{.connectTimeoutMs = limitMs, .userAgent = "Vexo Player/1.0"});
    HttpRequestSpec httpRequest;
    httpRequest.url = url;
    httpRequest.method = "PROPFIND";
    httpRequest.headers = {{"Depth", "0"}, {"Content-Length", "0"}};
    httpRequest.connectTimeoutMs = limitMs;
    httpRequest.deadlineMs = limitMs;
    std::optional<LanHttpReply> reply;
    try {
        co_await client.stream(
            std::move(httpRequest),
            [&reply](const HttpResponse &head) {
                LanHttpReply r;
                r.status = head.status;
                for (const auto &[name, value] : head.headers) {
                    const QString key = QString::fromLatin1(name).toLower();
                    const QString v = QString::fromLatin1(value);
                    // A server may send www-authenticate twice, "Negotiate" and "Basic realm=x";
                    // joined into one value, both stay visible to asksSignIn().
                    const auto it = r.headers.find(key);
                    if (it == r.headers.end())
                        r.headers.insert(key, v);
                    else
                        *it += QStringLiteral(", ") + v;
                }
                reply = std::move(r);
                return false;
            },
            [](const QByteArray &) { return false; });
    } catch (...) {
        // A failure after the head has arrived drops it too, so the caller gets a whole result or
        // none.
        reply.reset();
    }
    client.close();
    co_return reply;
}

}  // namespace vexo
