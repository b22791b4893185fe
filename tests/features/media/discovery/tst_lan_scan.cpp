// The LAN scan: its rules (sweep targets, WebDAV roots, location keys, failure classes) as
// tables, the scan run over a scripted network on the manual clock, and one real scan of a
// namespace LAN where one host runs Samba, ProFTPD, lighttpd WebDAV on 5005 and MiniDLNA.
#include "core/clock.h"
#include "core/http_client.h"
#include "core/http_server.h"
#include "features/media/dlna/dlna_client.h"
#include "features/media/discovery/lan_scan.h"
#include "fixtures/provider_fixture.h"
#include "support/server_harness.h"
#include "support/test_support.h"

#include <QNetworkDatagram>
#include <QTcpServer>
#include <QUdpSocket>
#include <QtTest>

#include <functional>
#include <map>

using namespace vexo;
using vexo::test::Outcome;

// Lets a TcpProbe travel inside a QVariant, which is how QTest stores the cells of the
// tcpFailureClasses table. The macro specialises a Qt template, so it has to stand at global
// scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(vexo::TcpProbe)

namespace {

// A stranger on the LAN: answers every M-SEARCH it hears, multicast or unicast, with one
// reply per location it was given.
class SsdpLiar {
public:
    explicit SsdpLiar(QStringList locations) : m_locations(std::move(locations)) {}
    bool start() {
        // Sharing the address lets this socket take port 1900 beside another SSDP listener that
        // shares it too. Binding to any IPv4 address hears searches sent straight to the host;
        // joining the group adds the multicast ones. The native socket belongs to the network
        // namespace that is current at this call, so start() has to run inside the stranger's
        // side.
        if (!m_socket.bind(QHostAddress::AnyIPv4, 1900, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint) ||
            !m_socket.joinMulticastGroup(QHostAddress(QStringLiteral("239.255.255.250"))))
            return false;
        QObject::connect(&m_socket, &QUdpSocket::readyRead, [this] {
            // Drains the queue on each signal: QUdpSocket does not emit readyRead again for later
            // datagrams while an earlier one is left unread.
            while (m_socket.hasPendingDatagrams()) {
                const QNetworkDatagram d = m_socket.receiveDatagram();
                if (!d.data().startsWith("M-SEARCH"))
                    continue;
                // Counts searches, not replies. The test needs it above zero before "nobody
                // connected" means anything: a scan that was never lied to would pass as well.
                ++m_searches;
                // One search brings one datagram per location, all with the same USN, sent to the
                // address and port the search came from, where the searching socket waits for its
                // answers.
                for (const QString &l : m_locations)
                    m_socket.writeDatagram("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\nLOCATION: " + l.toUtf8() +
                                               "\r\nST: urn:schemas-upnp-org:service:ContentDirectory:1\r\nUSN: uuid:liar::x\r\n\r\n",
                                           d.senderAddress(), quint16(d.senderPort()));
            }
        });
        return true;
    }
    int searches() const { return m_searches; }

private:
    QStringList m_locations;
    QUdpSocket m_socket;
    int m_searches = 0;
};

// Counts every connection made to it.
struct Trap {
    QTcpServer server;
    int connections = 0;
    // Takes port 0 for any free port; the caller then reads the number from server.serverPort().
    // Connections are counted in the event loop, while the kernel completes handshakes on its own,
    // so the loop has to run once more before the count is read.
    bool listen(const QString &address, quint16 port) {
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            // One newConnection signal may stand for several waiting connections, so the loop runs
            // until none is pending. Each is counted first and then dropped at once with abort(),
            // so a client gets no data from a trap.
            while (QTcpSocket *s = server.nextPendingConnection()) {
                ++connections;
                s->abort();
                s->deleteLater();
            }
        });
        return server.listen(QHostAddress(address), port);
    }
};

// The smallest device description with a ContentDirectory service. The UDN is made from the name,
// so two names give two devices: "Honest" becomes uuid:Honest. Both arguments go into the XML
// unescaped and must hold no markup characters.
QByteArray description(const QString &name, const QString &control) {
    return ("<root><device><friendlyName>" + name + "</friendlyName><UDN>uuid:" + name +
            "</UDN><serviceList><service><serviceType>urn:schemas-upnp-org:service:ContentDirectory:1</serviceType>"
            "<controlURL>" + control + "</controlURL></service></serviceList></device></root>")
        .toUtf8();
}

// One datagram as the scan handed it over. The record is made before the socket's life is checked,
// so the send that kills a socket is in the list too, although the scan was told it failed.
struct Sent {
    int socket;  // which bound socket, from 0
    QString address;
    quint16 port;
    QByteArray payload;
};

class ScriptedNet;

// A socket whose traffic goes through the network object that made it. It holds that network by
// plain pointer, so the network must outlive it. The scan ends it with close(), the script with
// kill(); both leave it shut for good, and send() then returns false.
class ScriptedSocket : public LanUdpSocket {
public:
    ScriptedSocket(ScriptedNet *net, int index) : m_net(net), m_index(index) {}
    bool send(const QByteArray &payload, const QString &address, quint16 port) override;
    bool isOpen() const override { return m_open; }
    void close() override { m_open = false; }
    void kill() { m_open = false; }
    // A datagram that arrives after the socket was shut is dropped, as with a real socket. Answers
    // come 20 ms after their search, so the scan may well have closed the socket in between.
    void deliver(const LanDatagram &d) {
        if (m_open)
            Q_EMIT datagram(d);
    }
    int index() const { return m_index; }

private:
    ScriptedNet *m_net;
    int m_index;
    bool m_open = true;
};

// A network of scripted hosts. Every TCP probe takes its scripted time on the app's clock
// (the full limit for silent ports); UDP answers arrive 20 ms after the search.
class ScriptedNet : public LanNet {
public:
    // What the machine itself holds. The scan derives its sweep targets from this list, so an
    // empty list means no sweep at all.
    QList<LanAddress> addresses;
    bool listingFails = false;
    // (host, port) -> outcome; anything else is silent.
    std::map<std::pair<QString, quint16>, TcpProbe> ports;
    // url -> reply; anything else is no reply.
    std::map<QString, LanHttpReply> dav;
    // Answers to unicast searches sent to a host: the SSDP reply texts.
    std::map<QString, QStringList> ssdpAnswers;
    // Sends a socket accepts before it dies (-1: never dies).
    int socketLife = -1;
    int bindFailures = 0;  // the first binds that fail

    // Every datagram in the order it was sent, across all sockets and hosts. Tests read both the
    // order and the socket index from it.
    QList<Sent> sent;
    // Filled when a probe starts, not when it ends, so a probe whose answer no longer matters
    // still counts. The sweep tests count the entries for port 445 to see how many targets were
    // begun.
    QList<std::pair<QString, quint16>> probed;
    QStringList propfinds;
    int binds = 0;
    std::vector<std::shared_ptr<ScriptedSocket>> sockets;

    // Throwing here plays an operating system that cannot list its interfaces. The scan is
    // expected to go on without a sweep instead of failing.
    QList<LanAddress> localAddresses() override {
        if (listingFails)
            throw std::runtime_error("no interfaces");
        return addresses;
    }
    // Address and port come by value because the coroutine goes on after its caller's expression
    // has ended; a reference to a temporary would dangle after the first co_await.
    QCoro::Task<TcpProbe> probeTcp(QString address, quint16 port, qint64 limitMs) override {
        probed.append({address, port});
        const auto it = ports.find({address, port});
        if (it == ports.end()) {
            // A silent port uses up the whole limit, which is what gives the sweep its length: a
            // round with one silent target takes as long as a round of 48.
            co_await Clock::delay(limitMs);
            co_return TcpProbe::silent;
        }
        // Open, closed and unreachable alike answer after 5 ms. The iterator stays valid across
        // the wait because std::map keeps iterators to entries that are not erased.
        co_await Clock::delay(5);
        co_return TcpProbe(it->second);
    }
    // Counts the attempt before it may fail, so binds covers failed tries as well. A failed try
    // makes no socket and uses no index: with two failures first, the third call makes socket 0.
    std::shared_ptr<LanUdpSocket> bindUdp() override {
        ++binds;
        if (bindFailures > 0) {
            --bindFailures;
            throw std::runtime_error("no socket");
        }
        // The index is the socket's place in the vector, which onSend() relies on to get back from
        // a plain pointer to the owner. The vector keeps each socket alive after the scan has let
        // go of it, so tests can still ask whether it was closed.
        auto s = std::make_shared<ScriptedSocket>(this, int(sockets.size()));
        sockets.push_back(s);
        return s;
    }
    QCoro::Task<std::optional<LanHttpReply>> propfind(QUrl url, qint64 limitMs) override {
        propfinds << url.toString();
        const auto it = dav.find(url.toString());
        if (it == dav.end()) {
            co_await Clock::delay(limitMs);
            co_return std::nullopt;
        }
        co_await Clock::delay(10);
        co_return LanHttpReply(it->second);
    }

    // Records first, then decides. With socketLife 2 the counts after recording are 1, 2 and 3:
    // the first two sends pass, and the third is above 2, so the socket dies and the caller sees
    // false. That third datagram gets no answer.
    bool onSend(ScriptedSocket *socket, const QByteArray &payload, const QString &address, quint16 port) {
        sent.append(Sent{socket->index(), address, port, payload});
        if (socketLife >= 0 && countSentOn(socket->index()) > socketLife) {
            socket->kill();
            return false;
        }
        // Only a search on the SSDP port is answered, so the single byte sent to port 9 never
        // brings a reply, even from a host that has answers scripted.
        if (port == 1900 && payload.startsWith("M-SEARCH")) {
            const auto it = ssdpAnswers.find(address);
            if (it != ssdpAnswers.end()) {
                // The timer holds the socket weakly, so a waiting answer does not keep it alive.
                // If it is still there but closed, deliver() drops the text.
                std::weak_ptr<ScriptedSocket> weak = sockets.at(size_t(socket->index()));
                // Each text goes out as a datagram of its own, with the searched address as its
                // sender. The scan judges locations by that sender.
                for (const QString &text : it->second)
                    later(20, [weak, text, address] {
                        if (auto s = weak.lock())
                            s->deliver(LanDatagram{text, address});
                    });
            }
        }
        return true;
    }
    int countSentOn(int socket) const {
        int n = 0;
        for (const Sent &s : sent)
            n += s.socket == socket;
        return n;
    }
    QList<Sent> sentTo(const QString &address) const {
        QList<Sent> out;
        for (const Sent &s : sent)
            if (s.address == address)
                out << s;
        return out;
    }
    bool wasProbed(const QString &host, quint16 port) const { return probed.contains(std::pair<QString, quint16>{host, port}); }

    // Runs f once the clock has moved on by ms. The timer is owned by the vector and stays there
    // after it has fired, so it is never destroyed from inside its own callback.
    void later(qint64 ms, std::function<void()> f) {
        timers.push_back(Clock::timer());
        timers.back()->start(ms, std::move(f));
    }
    std::vector<std::unique_ptr<ClockTimer>> timers;
};

// Defined down here because it calls into ScriptedNet, which is only declared where the socket
// class stands.
bool ScriptedSocket::send(const QByteArray &payload, const QString &address, quint16 port) {
    if (!m_open)
        return false;
    return m_net->onSend(this, payload, address, port);
}

QString ssdpReply(const QString &location, const QString &usn) {
    // The two-argument form of arg() fills both places in one pass, so a percent sign followed by
    // a digit in the location is not taken for a place of its own.
    return QStringLiteral("HTTP/1.1 200 OK\r\nLOCATION: %1\r\nUSN: %2\r\nST: urn:schemas-upnp-org:device:MediaServer:1\r\n\r\n")
        .arg(location, usn);
}

LanAddress addr(const QString &name, const QString &ip) { return LanAddress{name, QHostAddress(ip)}; }

LanHttpReply reply(int status, QMap<QString, QString> headers = {}) { return LanHttpReply{status, std::move(headers)}; }
LanHttpReply basic401() { return reply(401, {{"www-authenticate", "Basic realm=\"nas\""}}); }

// A scan wired to a scripted network, descriptions and multicast search.
struct Rig {
    // The scanner gets a pointer to this network and callbacks that hold the rig itself, so the
    // rig must stay where it is and outlive the scan. Tests keep it as a local variable and change
    // it in place.
    ScriptedNet net;
    QList<SsdpDevice> multicast;
    std::map<QString, DlnaServer> descriptions;
    // Every location the scan asked about, in order and with repeats, also when no description is
    // known for it. Tests use it to see what was followed and how often.
    QStringList described;
    // One entry per onSwept call rather than one flat list, so a test can tell a single call from
    // several, and no call from a call with no hosts.
    QList<QStringList> swept;
    std::function<bool()> cancelled;
    // When the multicast search answers; none: after its window and the 360 ms of its sends.
    std::optional<qint64> multicastDelayMs;

    LanScanner scanner() {
        LanScanner s;
        s.net = &net;
        s.multicastSearch = [this](qint64 window) -> QCoro::Task<QList<SsdpDevice>> {
            // Unless a test sets a delay, the answer comes after the window plus 360 ms: a window
            // of 3000 ms ends at 3360. A delay of 0 puts the multicast devices ahead of all
            // unicast answers.
            co_await Clock::delay(multicastDelayMs.value_or(window + 360));
            co_return QList<SsdpDevice>(multicast);
        };
        s.describe = [this](QString location, qint64) -> QCoro::Task<std::optional<DlnaServer>> {
            described << location;
            co_await Clock::delay(30);
            const auto it = descriptions.find(location);
            // A location without an entry gives nullopt after the same 30 ms, as a host would that
            // serves no usable description.
            co_return it == descriptions.end() ? std::nullopt : std::optional<DlnaServer>(it->second);
        };
        s.onSwept = [this](const QStringList &hosts) { swept << hosts; };
        // The function is looked up at each call, so a test may set rig.cancelled before or after
        // it builds the scanner. The first half matters: calling an empty std::function throws. An
        // exception from the test's own function passes through to the scan.
        s.cancelled = [this] { return cancelled && cancelled(); };
        return s;
    }
};

// Drives the scan on the manual clock, 10 ms a step, until it ends (at most 60 s of its time).
std::unique_ptr<Outcome<LanScanResult>> runScan(const LanScanner &scanner, ManualClock &clock,
                                                std::function<void(qint64)> atStep = {}) {
    // The scan starts here, before the first step, so t in the loop is the clock time since its
    // start.
    auto out = std::make_unique<Outcome<LanScanResult>>(scanner.scan());
    for (qint64 t = 0; t < 60000 && !out->done(); t += 10) {
        // Handling one event may post the next, so a single round could leave work that is due
        // now. Four rounds let such chains settle before the clock moves on.
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
        // Called after the events of time t and before the clock leaves it. A test that flips a
        // flag at t >= 1000 is therefore seen by the scan from 1000 ms on, in steps of 10.
        if (atStep)
            atStep(t);
        clock.advance(10);
    }
    // When the loop runs out of time, the last advance may have made events due that nobody has
    // handled yet. If the scan is already done, this does nothing.
    for (int i = 0; i < 4 && !out->done(); ++i)
        QCoreApplication::processEvents();
    return out;
}

QStringList hostsOf(const QList<LanSmbHost> &l) {
    QStringList out;
    for (const auto &h : l)
        out << h.host;
    return out;
}
QStringList hostsOf(const QList<LanFtpHost> &l) {
    QStringList out;
    for (const auto &h : l)
        out << h.host;
    return out;
}

// Returns a set because the order in which the ways to a server were found is of no interest.
QSet<QString> ways(std::initializer_list<const char *> list) {
    QSet<QString> out;
    for (const char *w : list)
        out.insert(QString::fromLatin1(w));
    return out;
}

}  // namespace

// QTest runs each private slot as a test and calls the slot with the same name plus _data first to
// fill its table. The tests from findsEveryKindOfServer to failingCancelTestReachesTheCaller go
// through Rig and runScan on the manual clock; the last two use real sockets and real time.
class TestLanScan : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sweepTargets_data() {
        QTest::addColumn<QList<LanAddress>>("addresses");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        // Both addresses are private, so it is the interface name that rules the tunnel out: 254
        // targets, not 508.
        QTest::newRow("en0 and a tunnel") << QList<LanAddress>{addr("en0", "192.168.1.20"), addr("utun3", "10.8.0.2")} << 254
                                          << "192.168.1.1" << "192.168.1.254";
        QTest::newRow("bridge dropped") << QList<LanAddress>{addr("bridge100", "192.168.64.1"), addr("en0", "192.168.1.20")} << 254
                                        << "192.168.1.1" << "192.168.1.254";
        // Only the default switch is dropped, not every vEthernet name: the second adapter carries
        // the machine's real LAN address and has to be swept.
        QTest::newRow("default switch dropped")
            << QList<LanAddress>{addr("vEthernet (Default Switch)", "172.20.0.1"), addr("vEthernet (LAN)", "172.16.5.9")} << 254
            << "172.16.5.1" << "172.16.5.254";
        QTest::newRow("veth dropped, docker dropped")
            << QList<LanAddress>{addr("veth12ab", "10.1.1.1"), addr("docker0", "172.17.0.1"), addr("wlan0", "10.0.3.4")} << 254
            << "10.0.3.1" << "10.0.3.254";
        // Three networks give 3 * 254 = 762 targets. foo0 stands second in the list but is swept
        // last, because enx-usb and eth1 have known kinds of names; those two keep their given
        // order.
        QTest::newRow("preferred names first")
            << QList<LanAddress>{addr("enx-usb", "10.0.9.9"), addr("foo0", "10.0.7.7"), addr("eth1", "192.168.2.2")} << 3 * 254
            << "10.0.9.1" << "10.0.7.254";
        QTest::newRow("two addresses, one network") << QList<LanAddress>{addr("eth0", "192.168.1.20"), addr("eth0", "192.168.1.30")}
                                                    << 254 << "192.168.1.1" << "192.168.1.254";
        // Four whole networks make 4 * 254 = 1016 targets, which leaves 1024 - 1016 = 8 for the
        // fifth, so the list ends at 10.0.5.8.
        QTest::newRow("five networks cut at 1024")
            << QList<LanAddress>{addr("eth0", "10.0.1.5"), addr("eth0", "10.0.2.5"), addr("eth0", "10.0.3.5"),
                                 addr("eth0", "10.0.4.5"), addr("eth0", "10.0.5.5")}
            << 1024 << "10.0.1.1" << "10.0.5.8";
        QTest::newRow("public, cgnat and IPv6 give nothing")
            << QList<LanAddress>{addr("eth0", "100.64.3.2"), addr("eth0", "8.8.4.4"), addr("eth0", "fd00::5")} << 0 << "" << "";
        QTest::newRow("172.32 is not private") << QList<LanAddress>{addr("eth0", "172.32.0.5"), addr("eth0", "172.31.0.5")} << 254
                                               << "172.31.0.1" << "172.31.0.254";
        QTest::newRow("loopback name dropped") << QList<LanAddress>{addr("lo0", "10.0.0.1"), addr("Loopback Pseudo", "10.0.1.1")}
                                               << 0 << "" << "";
    }
    void sweepTargets() {
        QFETCH(QList<LanAddress>, addresses);
        QFETCH(int, count);
        QFETCH(QString, first);
        QFETCH(QString, last);
        const QStringList targets = LanScanner::sweepTargets(addresses);
        QCOMPARE(targets.size(), count);
        // first() and last() must not be called on an empty list, so the rows without targets end
        // here.
        if (count == 0)
            return;
        QCOMPARE(targets.first(), first);
        QCOMPARE(targets.last(), last);
        // As many distinct addresses as entries: no target is swept twice.
        QCOMPARE(QSet<QString>(targets.begin(), targets.end()).size(), count);
    }

    void sweepOrderIsAscendingWithOwnAddress() {
        const QStringList t = LanScanner::sweepTargets({addr("en0", "192.168.1.20")});
        // Place i holds host i + 1. Sorted as text, .10 would follow .1; here it follows .9. The
        // machine's own address stays among the targets, because a media server on it should be
        // found as well.
        QCOMPARE(t.at(8), QString("192.168.1.9"));
        QCOMPARE(t.at(9), QString("192.168.1.10"));
        QVERIFY(t.contains("192.168.1.20"));
    }

    void webdavRoot_data() {
        using Replies = QMap<QString, std::optional<LanHttpReply>>;
        QTest::addColumn<int>("port");
        QTest::addColumn<Replies>("replies");
        QTest::addColumn<QString>("root");  // empty: none
        // A 207 proves WebDAV while a sign-in only hints at it, so the later path wins over the
        // earlier one.
        QTest::newRow("207 beats a sign-in") << 80 << Replies{{"/webdav/", basic401()}, {"/dav/", reply(207)}} << "/dav/";
        QTest::newRow("dav header") << 8080 << Replies{{"/remote.php/webdav/", reply(200, {{"dav", "1, 2"}})}} << "/remote.php/webdav/";
        // Ports 5005 and 5006 are taken as WebDAV ports, so a sign-in there is enough and the root
        // is "/". The next row has the same replies on port 80, where a sign-in on "/" could guard
        // any web page, and finds nothing.
        QTest::newRow("5005 digest on the root")
            << 5005
            << Replies{{"/webdav/", reply(404)}, {"/dav/", reply(404)}, {"/remote.php/webdav/", reply(404)},
                       {"/", reply(401, {{"www-authenticate", "Digest realm=\"x\", nonce=\"n\""}})}}
            << "/";
        QTest::newRow("80 same replies: none")
            << 80
            << Replies{{"/webdav/", reply(404)}, {"/dav/", reply(404)}, {"/remote.php/webdav/", reply(404)},
                       {"/", reply(401, {{"www-authenticate", "Digest realm=\"x\", nonce=\"n\""}})}}
            << "";
        // The sign-in came from /dav/, yet the result is "/": on these ports it speaks for the
        // whole server. On port 80 the last row keeps the path that asked, /dav/.
        QTest::newRow("5006 sign-in anywhere") << 5006 << Replies{{"/dav/", basic401()}} << "/";
        QTest::newRow("8080 basic on webdav, 200 root") << 8080 << Replies{{"/webdav/", basic401()}, {"/", reply(200)}} << "/webdav/";
        // Only Basic and Digest count as a WebDAV sign-in in this table. The row after it makes
        // sure "basic" is matched as a word and not as the tail of another.
        QTest::newRow("bearer only") << 8080 << Replies{{"/webdav/", reply(401, {{"www-authenticate", "Bearer"}})}, {"/", reply(200)}}
                                     << "";
        QTest::newRow("basic needs a word boundary")
            << 8080 << Replies{{"/dav/", reply(401, {{"www-authenticate", "xbasic realm=a"}})}} << "";
        QTest::newRow("nothing answered") << 5005 << Replies{} << "";
        QTest::newRow("sign-in on a later path") << 80 << Replies{{"/webdav/", reply(404)}, {"/dav/", basic401()}, {"/", reply(200)}}
                                                 << "/dav/";
    }
    void webdavRoot() {
        using Replies = QMap<QString, std::optional<LanHttpReply>>;
        QFETCH(int, port);
        // QFETCH is a macro and would split a type at its comma, hence the alias without one.
        QFETCH(Replies, replies);
        QFETCH(QString, root);
        const std::optional<QString> got = LanScanner::webdavRoot(port, replies);
        // No root becomes a null QString, which compares equal to the table's empty text.
        QCOMPARE(got.value_or(QString()), root);
    }

    void tcpFailureClasses_data() {
        QTest::addColumn<int>("code");  // -1: none
        QTest::addColumn<QString>("text");
        QTest::addColumn<TcpProbe>("probe");
        // Error numbers differ by platform: refused is 61 on macOS, 111 on Linux and 10061 on
        // Windows. All are tested on every platform, since the function goes by number and text
        // alone. Refused means a host is there; unreachable means it is not worth asking again.
        QTest::newRow("macOS refused") << 61 << "" << TcpProbe::closed;
        QTest::newRow("linux refused") << 111 << "" << TcpProbe::closed;
        QTest::newRow("windows refused") << 10061 << "" << TcpProbe::closed;
        QTest::newRow("refused in words") << -1 << "Connection refused" << TcpProbe::closed;
        QTest::newRow("no route") << -1 << "No route to host" << TcpProbe::unreachable;
        QTest::newRow("host down code") << 64 << "" << TcpProbe::unreachable;
        QTest::newRow("network unreachable code") << 51 << "" << TcpProbe::unreachable;
        QTest::newRow("network is unreachable") << -1 << "connect: Network is unreachable" << TcpProbe::unreachable;
        QTest::newRow("time-out") << 110 << "Connection timed out" << TcpProbe::silent;
        QTest::newRow("anything else") << -1 << "weird" << TcpProbe::silent;
    }
    void tcpFailureClasses() {
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(TcpProbe, probe);
        // The table writes a missing code as -1, which becomes nullopt here, so those rows are
        // decided by the text alone.
        QCOMPARE(classifyTcpFailure(code < 0 ? std::nullopt : std::optional<int>(code), text), probe);
    }

    void locationKeys_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("key");
        // The key is what tells two spellings of one location apart from two locations: outer
        // blanks go, the host is lower case, the port is always written and an empty path becomes
        // "/". The query stays, since it may select another document.
        QTest::newRow("default port") << " http://NAS.local/desc.xml " << "http://nas.local:80/desc.xml";
        QTest::newRow("https default") << "https://10.0.0.2" << "https://10.0.0.2:443/";
        QTest::newRow("query kept") << "http://10.0.0.2:8200/d.xml?x=1" << "http://10.0.0.2:8200/d.xml?x=1";
        QTest::newRow("other scheme") << "ftp://10.0.0.2/d.xml" << "";
        QTest::newRow("no host") << "http:///d.xml" << "";
        QTest::newRow("not a url") << "" << "";
    }
    void locationKeys() {
        QFETCH(QString, location);
        QFETCH(QString, key);
        QCOMPARE(LanScanner::locationKey(location).value_or(QString()), key);
    }

    void hostOrderPutsNamesLast() {
        // Addresses compare by number and not as text, where "10" would come before "9". The next
        // line shows that the port decides only after the host: .9 with port 8200 still precedes
        // .10 with port 21.
        QVERIFY(LanScanner::hostOrder("192.168.1.9", 0) < LanScanner::hostOrder("192.168.1.10", 0));
        QVERIFY(LanScanner::hostOrder("192.168.1.9", 8200) < LanScanner::hostOrder("192.168.1.10", 21));
        // Even the highest IPv4 address here comes before a name, and the line after it puts IPv4
        // before IPv6.
        QVERIFY(LanScanner::hostOrder("255.255.255.254", 0) < LanScanner::hostOrder("nas.local", 0));
        QVERIFY(LanScanner::hostOrder("10.0.0.1", 0) < LanScanner::hostOrder("fd00::1", 0));
    }

    void resultHelpers() {
        LanScanResult r;
        r.mediaServers << LanMediaServer{DlnaServer{"TV", "", ""}, "http://192.168.1.5:8200/rootDesc.xml", std::nullopt, {}};
        r.smbHosts << LanSmbHost{"192.168.1.5", 445, std::nullopt};
        r.ftpHosts << LanFtpHost{"192.168.1.7", 21, std::nullopt};
        r.webdav << LanWebdav{"192.168.1.7", QUrl("http://192.168.1.7:5005/"), false, std::nullopt, std::nullopt};
        r.targetCount = 254;
        // .5 is there for SMB, .7 for both FTP and WebDAV, and each is listed once.
        QCOMPARE(r.serviceHosts(), (QStringList{"192.168.1.5", "192.168.1.7"}));
        // The given list replaces the old WebDAV entries and the rest is carried over. So .7 stays
        // in the hosts through its FTP server, and .9 joins under its host field, although its
        // root URL names another host.
        const LanScanResult w = r.withWebdav({LanWebdav{"192.168.1.9", QUrl("https://me.example:5006/"), true, std::nullopt, {}}});
        QCOMPARE(w.webdav.size(), 1);
        QCOMPARE(w.targetCount, 254);
        QCOMPARE(w.smbHosts.size(), 1);
        QCOMPARE(w.serviceHosts(), (QStringList{"192.168.1.5", "192.168.1.7", "192.168.1.9"}));

        // The description's UDN is blank, so udn() falls back to the one heard by SSDP, trimmed.
        // With both blank there is none, rather than an empty identity under which unrelated
        // servers would merge.
        LanMediaServer m{DlnaServer{"A", "  ", ""}, "", QString(" uuid:x "), {}};
        QCOMPARE(m.udn(), std::optional<QString>("uuid:x"));
        m.ssdpUdn = " ";
        QCOMPARE(m.udn(), std::nullopt);
    }

    // A home LAN: a NAS at .5 (SMB and a media server on 8200 heard by multicast and unicast),
    // a box at .7 that refuses 445 and serves FTP and WebDAV on 5005, the machine at .20 with a
    // media server of its own, and silence elsewhere.
    void findsEveryKindOfServer() {
        // Declared before the rig in every scripted test: locals are destroyed in reverse order,
        // so the rig and its timers go while the manual clock is still in place.
        ManualClockScope time;
        Rig rig;
        // Only en0's IPv4 address gives targets. The link-local IPv6 address and the tunnel are
        // there to be ignored, which keeps the count at 254.
        rig.net.addresses = {addr("en0", "192.168.1.20"), addr("en0", "fe80::1"), addr("utun2", "10.8.0.2")};
        const QString nas = "192.168.1.5", box = "192.168.1.7", own = "192.168.1.20";
        const QString nasDesc = "http://192.168.1.5:8200/rootDesc.xml";
        const QString ownDesc = "http://192.168.1.20:8200/rootDesc.xml";
        rig.net.ports[{nas, 445}] = TcpProbe::open;
        rig.net.ports[{nas, 8200}] = TcpProbe::open;
        // A refusal is an answer: the box has no SMB but counts as up, and so it is searched and
        // probed for its other services.
        rig.net.ports[{box, 445}] = TcpProbe::closed;
        rig.net.ports[{box, 21}] = TcpProbe::open;
        rig.net.ports[{box, 5005}] = TcpProbe::open;
        // The own host has SMB, a media server and FTP open. Only the media server may show up in
        // the result, as the checks on smbHosts, ftpHosts and hostsUp below confirm.
        rig.net.ports[{own, 445}] = TcpProbe::open;
        rig.net.ports[{own, 8200}] = TcpProbe::open;
        rig.net.ports[{own, 21}] = TcpProbe::open;
        rig.net.ports[{"192.168.1.99", 445}] = TcpProbe::unreachable;
        // Every path asks for a sign-in. On port 5005 that gives the root "/", as in the
        // webdavRoot table.
        for (const QString &p : LanScanner::probePaths())
            rig.net.dav[QStringLiteral("http://192.168.1.7:5005") + p] = basic401();
        rig.net.ssdpAnswers[nas] = {ssdpReply(nasDesc, "uuid:nas-1::urn:schemas-upnp-org:device:MediaServer:1")};
        rig.multicast = {SsdpDevice{nasDesc, QString("uuid:nas-1::upnp:rootdevice"), std::nullopt}};
        // The UDN differs in case from the one in the SSDP reply. It must still be the same
        // device, or the NAS would be listed twice.
        rig.descriptions[nasDesc] = DlnaServer{"NAS Media", "uuid:NAS-1", "http://192.168.1.5:8200/ctl/ContentDir"};
        rig.descriptions[ownDesc] = DlnaServer{"This PC", "uuid:own", "http://192.168.1.20:8200/ctl"};

        auto out = runScan(rig.scanner(), time.clock);
        QVERIFY(out->done());
        QVERIFY2(out->ok(), qPrintable(out->errorText()));
        const LanScanResult &r = out->value();

        QCOMPARE(r.targetCount, 254);
        QVERIFY(!r.truncated);
        QCOMPARE(r.mediaServers.size(), 2);
        QCOMPARE(r.mediaServers[0].location, nasDesc);
        QCOMPARE(r.mediaServers[0].via, ways({"multicast", "unicast", "probe"}));
        // Only the part of the USN before "::" is kept: "uuid:nas-1::upnp:rootdevice" gives
        // "uuid:nas-1".
        QCOMPARE(r.mediaServers[0].ssdpUdn, std::optional<QString>("uuid:nas-1"));
        QCOMPARE(r.mediaServers[1].location, ownDesc);
        QCOMPARE(r.mediaServers[1].via, ways({"probe"}));
        // Described once although three ways led to it.
        QCOMPARE(rig.described.count(nasDesc), 1);

        QCOMPARE(hostsOf(r.smbHosts), QStringList{nas});
        // An SMB host takes its name from the media server found on the same address. The box has
        // no media server, so its FTP entry below has no name.
        QCOMPARE(r.smbHosts[0].name, std::optional<QString>("NAS Media"));
        QCOMPARE(hostsOf(r.ftpHosts), QStringList{box});
        QCOMPARE(r.ftpHosts[0].name, std::nullopt);
        QCOMPARE(r.webdav.size(), 1);
        QCOMPARE(r.webdav[0].host, box);
        QCOMPARE(r.webdav[0].root, QUrl("http://192.168.1.7:5005/"));
        QVERIFY(!r.webdav[0].fromOutside);
        QCOMPARE(r.hostsUp, (QStringList{nas, box}));
        QCOMPARE(r.upCount, 2);
        QCOMPARE(rig.swept.size(), 1);
        // The sweep's own report still holds the machine itself, while hostsUp above leaves it
        // out.
        QCOMPARE(rig.swept[0], (QStringList{nas, box, own}));

        // The own host is never probed for FTP or WebDAV.
        QVERIFY(!rig.net.wasProbed(own, 21));
        QVERIFY(!rig.net.wasProbed(own, 5005));
        // An unreachable host gets no search, not even the datagram to port 9.
        QVERIFY(rig.net.sentTo("192.168.1.99").isEmpty());

        // Answered hosts: both searches, again 300 ms later; silent ones: port 9, then one search.
        const QList<Sent> toBox = rig.net.sentTo(box);
        QCOMPARE(toBox.size(), 4);
        QVERIFY(toBox[0].payload.contains("ST: urn:schemas-upnp-org:service:ContentDirectory:1"));
        QVERIFY(toBox[0].payload.contains("HOST: 192.168.1.7:1900"));
        QVERIFY(toBox[0].payload.contains("MX: 1"));
        QVERIFY(toBox[1].payload.contains("ST: urn:schemas-upnp-org:device:MediaServer:1"));
        QCOMPARE(toBox[2].payload, toBox[0].payload);
        const QList<Sent> toSilent = rig.net.sentTo("192.168.1.42");
        QCOMPARE(toSilent.size(), 2);
        QCOMPARE(toSilent[0].port, quint16(9));
        QCOMPARE(toSilent[0].payload, QByteArray(1, '\0'));
        QCOMPARE(toSilent[1].port, quint16(1900));
        QVERIFY(toSilent[1].payload.contains("MediaServer"));
        // Three senders, three sockets: answered, canary, silent.
        QCOMPARE(rig.net.binds, 3);
        QVERIFY(toSilent[0].socket != toSilent[1].socket);
        QVERIFY(toBox[0].socket != toSilent[1].socket);
        for (const auto &s : rig.net.sockets)
            QVERIFY(!s->isOpen());
        // The sweep of 254 silent targets at 48 a time takes six rounds of 700 ms.
        QVERIFY2(r.elapsedMs >= 4200 && r.elapsedMs < 7000, qPrintable(QString::number(r.elapsedMs)));
    }

    void anyDatagramMarksItsSenderUp() {
        ManualClockScope time;
        Rig rig;
        rig.net.addresses = {addr("eth0", "10.0.0.2")};
        // Silent on 445, but answers the search with something that is not SSDP.
        rig.net.ssdpAnswers["10.0.0.9"] = {"garbage"};
        rig.net.ports[{"10.0.0.9", 21}] = TcpProbe::open;
        auto out = runScan(rig.scanner(), time.clock);
        QVERIFY(out->ok());
        QCOMPARE(out->value().hostsUp, QStringList{"10.0.0.9"});
        QCOMPARE(hostsOf(out->value().ftpHosts), QStringList{"10.0.0.9"});
        QVERIFY(out->value().smbHosts.isEmpty());
    }

    void mergesByUdnAndCapsLocations() {
        ManualClockScope time;
        Rig rig;
        rig.net.addresses = {};
        // 40 locations on one host by multicast; the first two describe one device (UDNs differ in case).
        for (int i = 0; i < 40; ++i) {
            const QString loc = QStringLiteral("http://192.168.0.1:%1/d.xml").arg(8000 + i + 1);
            rig.multicast << SsdpDevice{loc, std::nullopt, std::nullopt};
            rig.descriptions[loc] = DlnaServer{QStringLiteral("S%1").arg(i + 1), QStringLiteral("uuid:dev-%1").arg(i + 1), loc};
        }
        // Ports run from 8001, so 8002 is the second device. Its UDN now equals the first one's
        // but for case.
        rig.descriptions["http://192.168.0.1:8002/d.xml"].udn = "UUID:DEV-1";
        auto out = runScan(rig.scanner(), time.clock);
        QVERIFY(out->ok());
        const LanScanResult &r = out->value();
        QCOMPARE(r.targetCount, 0);
        // 40 locations are cut to 32 descriptions; S1 and S2 then merge into one, which leaves 31.
        // The first found keeps its name, so S3 follows S1.
        QCOMPARE(rig.described.size(), 32);
        QCOMPARE(r.mediaServers.size(), 31);
        QCOMPARE(r.mediaServers[0].server.name, QString("S1"));
        QCOMPARE(r.mediaServers[1].server.name, QString("S3"));
        // No sweep: no socket, and the scan ends after the multicast window and the descriptions.
        QCOMPARE(rig.net.binds, 0);
        QVERIFY2(r.elapsedMs < 5000, qPrintable(QString::number(r.elapsedMs)));
    }

    void knownLocationStillAddsItsWay() {
        ManualClockScope time;
        Rig rig;
        rig.net.addresses = {addr("eth0", "10.0.0.2")};
        rig.multicastDelayMs = 0;
        // The first device is a host of the LAN; the others fill the 32 locations.
        const auto location = [](int i) {
            return i == 0 ? QStringLiteral("http://10.0.0.8/d.xml") : QStringLiteral("http://10.0.1.%1/d.xml").arg(i + 1);
        };
        for (int i = 0; i < 32; ++i)
            rig.multicast << SsdpDevice{location(i), std::nullopt, std::nullopt};
        for (int i = 0; i < 32; ++i)
            rig.descriptions[location(i)] = DlnaServer{"S", QStringLiteral("u%1").arg(i), "c"};
        // That host answers with its known location and a new one.
        rig.net.ports[{"10.0.0.8", 445}] = TcpProbe::closed;
        // The first answer is the known location with its port written out, so it has the same key
        // and only adds "unicast" to the entry. The second is new but comes when the limit is
        // reached, so it is never fetched.
        rig.net.ssdpAnswers["10.0.0.8"] = {ssdpReply("http://10.0.0.8:80/d.xml", "uuid:u0"), ssdpReply("http://10.0.0.8/new.xml", "x")};
        rig.descriptions["http://10.0.0.8/new.xml"] = DlnaServer{"New", "n", "c"};
        auto out = runScan(rig.scanner(), time.clock);
        QVERIFY(out->ok());
        const LanScanResult &r = out->value();
        QCOMPARE(r.mediaServers.size(), 32);
        const auto first = std::find_if(r.mediaServers.begin(), r.mediaServers.end(),
                                        [](const LanMediaServer &m) { return m.location == "http://10.0.0.8/d.xml"; });
        QVERIFY(first != r.mediaServers.end());
        QCOMPARE(first->via, ways({"multicast", "unicast"}));
        QVERIFY(!rig.described.contains("http://10.0.0.8/new.xml"));
    }

    // A search answer names the device that sent it: a location on another host, on loopback, a
    // link-local or an outside address, or by name, is neither described nor probed, whether it
    // came by unicast or by multicast. The device's own location still is.
    void strangersLocationsAreNotFollowed() {
        ManualClockScope time;
        Rig rig;
        rig.net.addresses = {addr("eth0", "192.168.1.20")};
        rig.multicastDelayMs = 0;
        const QStringList hostile{"http://127.0.0.1:8200/rootDesc.xml", "http://203.0.113.9/d.xml",
                                  "http://192.168.1.99/d.xml", "http://169.254.1.1/d.xml", "http://evil.example/d.xml"};
        for (const QString &l : hostile)
            rig.multicast << SsdpDevice{l, std::nullopt, std::nullopt, QString("192.168.1.8")};
        rig.multicast << SsdpDevice{"http://192.168.1.8:9000/description.xml", std::nullopt, std::nullopt, QString("192.168.1.8")};
        rig.net.ports[{"192.168.1.7", 445}] = TcpProbe::closed;
        QStringList answers;
        for (const QString &l : hostile)
            answers << ssdpReply(l, "uuid:evil");
        answers << ssdpReply("http://192.168.1.7:8200/rootDesc.xml", "uuid:nas");
        rig.net.ssdpAnswers["192.168.1.7"] = answers;
        // The false locations do have descriptions, so following one would add a server named Trap
        // to the list.
        for (const QString &l : hostile)
            rig.descriptions[l] = DlnaServer{"Trap", "uuid:evil", l};
        rig.descriptions["http://192.168.1.7:8200/rootDesc.xml"] = DlnaServer{"NAS", "uuid:nas", "c"};
        rig.descriptions["http://192.168.1.8:9000/description.xml"] = DlnaServer{"TV", "uuid:tv", "c"};
        auto out = runScan(rig.scanner(), time.clock);
        QVERIFY(out->ok());
        for (const QString &l : hostile)
            QVERIFY2(!rig.described.contains(l), qPrintable(l));
        QVERIFY(!rig.net.wasProbed("127.0.0.1", 21) && !rig.net.wasProbed("203.0.113.9", 21));
        QStringList names;
        for (const LanMediaServer &m : out->value().mediaServers)
            names << m.server.name;
        names.sort();
        QCOMPARE(names, (QStringList{"NAS", "TV"}));
    }

    void silentNetworkTruncatesTheSweep() {
        ManualClockScope time;
        Rig rig;
        rig.net.addresses = {addr("eth0", "10.0.1.5"), addr("eth0", "10.0.2.5"), addr("eth0", "10.0.3.5"), addr("eth0", "10.0.4.5"),
                             addr("eth0", "10.0.5.5")};
        auto out = runScan(rig.scanner(), time.clock);
        QVERIFY(out->ok());
        const LanScanResult &r = out->value();
        // Five networks would give 1270 targets, and the list is cut to 1024. At 48 a round they
        // would need 22 rounds, far more than the time allows.
        QCOMPARE(r.targetCount, 1024);
        QVERIFY(r.truncated);
        int swept445 = 0;
        for (const auto &p : rig.net.probed)
            swept445 += p.second == 445;
        // Eight rounds of 48 start before 5 s; none after.
        QCOMPARE(swept445, 8 * 48);
        QVERIFY2(r.elapsedMs < 7500, qPrintable(QString::number(r.elapsedMs)));
    }

    void deadSocketIsReplacedAndRecentSearchesResent() {
        ManualClockScope time;
        Rig rig;
        rig.net.addresses = {addr("eth0", "10.0.0.2")};
        // A refusal on 445 puts .3 to .7 among the answered hosts, whose searches go out through
        // one sender.
        for (int i = 3; i <= 7; ++i)
            rig.net.ports[{QStringLiteral("10.0.0.%1").arg(i), 445}] = TcpProbe::closed;
        // Every socket takes two datagrams, then dies on the third.
        rig.net.socketLife = 2;
        auto out = runScan(rig.scanner(), time.clock);
        QVERIFY(out->ok());
        // The answered sender binds at most five sockets (its limit of 4, plus one).
        QSet<int> answeredSockets;
        for (const Sent &s : rig.net.sent)
            if (s.port == 1900 && s.payload.contains("ContentDirectory"))
                answeredSockets.insert(s.socket);
        QCOMPARE(answeredSockets.size(), 5);
        // The answered sender's second socket first sends again the searches of .3, which the
        // first socket took just before it died.
        QList<int> order = answeredSockets.values();
        // A QSet has no order. Sorting by index gives the order of binding, so order[1] is the
        // sender's second socket.
        std::sort(order.begin(), order.end());
        const auto firstOnSecond = std::find_if(rig.net.sent.begin(), rig.net.sent.end(), [&](const Sent &s) { return s.socket == order[1]; });
        QVERIFY(firstOnSecond != rig.net.sent.end());
        QCOMPARE(firstOnSecond->address, QString("10.0.0.3"));
        QVERIFY(firstOnSecond->payload.contains("ContentDirectory"));
    }

    void failingBindsLeaveSearchesOut() {
        ManualClockScope time;
        Rig rig;
        rig.net.addresses = {addr("eth0", "10.0.0.2")};
        // More failures than all senders together may try, so no bind succeeds. The largest number
        // allowed below is 5 + 9 + 257 = 271.
        rig.net.bindFailures = 1000;
        rig.net.ports[{"10.0.0.3", 445}] = TcpProbe::open;
        auto out = runScan(rig.scanner(), time.clock);
        QVERIFY(out->ok());
        // SMB is found by the TCP sweep alone, so losing every UDP socket costs the searches and
        // not the scan.
        QCOMPARE(hostsOf(out->value().smbHosts), QStringList{"10.0.0.3"});
        QVERIFY(rig.net.sent.isEmpty());
        // Each sender tries at most its limit + 1 binds.
        QVERIFY(rig.net.binds <= 5 + 9 + 257);
    }

    void interfaceListingFailureScansByMulticastOnly() {
        ManualClockScope time;
        Rig rig;
        rig.net.listingFails = true;
        const QString loc = "http://192.168.1.5:8200/rootDesc.xml";
        rig.multicast = {SsdpDevice{loc, std::nullopt, std::nullopt}};
        rig.descriptions[loc] = DlnaServer{"NAS", "uuid:n", "c"};
        rig.net.ports[{"192.168.1.5", 21}] = TcpProbe::open;
        auto out = runScan(rig.scanner(), time.clock);
        QVERIFY(out->ok());
        // The failed listing counts as no targets and does not end the scan with an error.
        QCOMPARE(out->value().targetCount, 0);
        QCOMPARE(out->value().mediaServers.size(), 1);
        // The host found by multicast is probed for its services.
        QCOMPARE(hostsOf(out->value().ftpHosts), QStringList{"192.168.1.5"});
        QCOMPARE(out->value().hostsUp, QStringList{"192.168.1.5"});
    }

    void webdavWalkGoesOnUntilARoot() {
        ManualClockScope time;
        Rig rig;
        rig.net.addresses = {addr("eth0", "10.0.0.2")};
        const QString h = "10.0.0.4";
        rig.net.ports[{h, 445}] = TcpProbe::closed;
        rig.net.ports[{h, 5005}] = TcpProbe::open;  // answers nothing useful
        rig.net.ports[{h, 80}] = TcpProbe::open;
        rig.net.ports[{h, 8080}] = TcpProbe::open;
        // Port 5005 is open and answers on "/", but a 404 is no sign of WebDAV, so the walk has to
        // go on to the next port.
        rig.net.dav["http://10.0.0.4:5005/"] = reply(404);
        rig.net.dav["http://10.0.0.4:80/dav/"] = reply(207);
        rig.net.dav["http://10.0.0.4:8080/"] = reply(207);
        auto out = runScan(rig.scanner(), time.clock);
        QVERIFY(out->ok());
        QCOMPARE(out->value().webdav.size(), 1);
        QCOMPARE(out->value().webdav[0].root, QUrl("http://10.0.0.4:80/dav/"));
        // The walk stops at the first root: 8080 is never asked.
        for (const QString &u : std::as_const(rig.net.propfinds))
            QVERIFY2(!u.contains(":8080"), qPrintable(u));
    }

    void cancelDuringTheSweepEndsWithWhatWasFound() {
        ManualClockScope time;
        Rig rig;
        rig.net.addresses = {addr("eth0", "10.0.1.5"), addr("eth0", "10.0.2.5")};
        rig.net.ports[{"10.0.1.3", 445}] = TcpProbe::open;
        bool cancel = false;
        rig.cancelled = [&cancel] { return cancel; };
        // The flag turns at 1000 ms. With rounds of 700 ms, two have started by then, 96 probes;
        // the bound of 144 leaves room for one more and is far below the 508 targets.
        auto out = runScan(rig.scanner(), time.clock, [&](qint64 t) {
            if (t >= 1000)
                cancel = true;
        });
        QVERIFY(out->ok());
        const LanScanResult &r = out->value();
        QCOMPARE(hostsOf(r.smbHosts), QStringList{"10.0.1.3"});
        // A cancelled sweep is not reported as truncated, and onSwept is not called for it. Hosts
        // found before the cancel stay in the result.
        QVERIFY(!r.truncated);
        int swept445 = 0;
        for (const auto &p : rig.net.probed)
            swept445 += p.second == 445;
        QVERIFY2(swept445 <= 3 * 48, qPrintable(QString::number(swept445)));
        // Not before the multicast window has passed, and not much later.
        QVERIFY2(r.elapsedMs >= 3000 && r.elapsedMs < 4000, qPrintable(QString::number(r.elapsedMs)));
        QVERIFY(rig.swept.isEmpty());
    }

    void failingCancelTestReachesTheCaller() {
        ManualClockScope time;
        Rig rig;
        rig.net.addresses = {addr("eth0", "10.0.1.5")};
        qint64 at = 0;
        // The function throws from the step at 4000 ms on. The scan must hand the error on with
        // its text unchanged and still close its sockets on the way out.
        rig.cancelled = [&at] {
            if (at >= 4000)
                throw std::runtime_error("gone");
            return false;
        };
        auto out = runScan(rig.scanner(), time.clock, [&](qint64 t) { at = t; });
        QVERIFY(out->done());
        QVERIFY(!out->ok());
        QCOMPARE(out->errorText(), QString("gone"));
        for (const auto &s : rig.net.sockets)
            QVERIFY(!s->isOpen());
    }

    // A stranger in side b answers the real scan's searches with locations on the scanner's own
    // loopback, on an outside address (that side b really holds), on a link-local one, and with
    // a description of its own whose control address is on the scanner's loopback. Nothing is
    // ever connected to at those addresses and only the description that names its own host is
    // listed.
    void aStrangersSsdpAnswersLeadNowhere() {
        QString why;
        auto pair = test::NetnsPair::create(&why);
        if (!pair)
            QSKIP(qPrintable(why));
        // Puts the outside address on side b, so the trap further down can really listen there
        // instead of the test relying on an address nobody holds.
        QVERIFY2(pair->addAddress(pair->b(), "203.0.113.9/32", &why), qPrintable(why));
        const QString host = pair->addressB();
        Trap loopback, outside;
        std::vector<std::unique_ptr<Trap>> loopbackPorts;
        HttpServer own;
        quint16 trapPort = 0;
        {
            // A socket belongs to the namespace that is current when it is created and stays
            // there. Each side's listeners are therefore opened in a block of their own.
            test::NetnsScope in(pair->a());
            QVERIFY(in.ok());
            QVERIFY(loopback.listen("127.0.0.1", 0));
            trapPort = loopback.server.serverPort();
            // What the scan would probe on a host it took for a server.
            for (quint16 port : {quint16(21), quint16(445), quint16(5005), quint16(8200), quint16(80), quint16(443)}) {
                auto t = std::make_unique<Trap>();
                if (t->listen("127.0.0.1", port))
                    loopbackPorts.push_back(std::move(t));
            }
        }
        std::unique_ptr<SsdpLiar> liar;
        {
            test::NetnsScope in(pair->b());
            QVERIFY(in.ok());
            // The same port number is free here, since each namespace has its own ports. One
            // number can then serve every false location.
            QVERIFY(outside.listen("203.0.113.9", trapPort));
            QVERIFY(own.listen(QHostAddress(host), 0));
            const QString self = "http://" + host + ":" + QString::number(own.port());
            // Both values are captured by copy: requests arrive during the scan, long after this
            // block and its string are gone.
            own.setFallback([self, trapPort](HttpExchange *ex) {
                const QString path = ex->request().path;
                if (path == "/good.xml")
                    ex->respond(200, description("Honest", self + "/ctl"), "text/xml");
                else if (path == "/pointing.xml")
                    ex->respond(200, description("Pointing", "http://127.0.0.1:" + QString::number(trapPort) + "/ctl"), "text/xml");
                else
                    ex->respond(404);
            });
            const QString port = QString::number(trapPort);
            liar = std::make_unique<SsdpLiar>(QStringList{"http://127.0.0.1:" + port + "/rootDesc.xml",
                                                          "http://localhost:" + port + "/rootDesc.xml",
                                                          "http://203.0.113.9:" + port + "/rootDesc.xml",
                                                          "http://169.254.7.7:" + port + "/rootDesc.xml",
                                                          self + "/pointing.xml", self + "/good.xml"});
            QVERIFY(liar->start());
        }

        // Stays in force to the end of the test, so each socket the scan opens is on side a. The
        // client and scanner are declared after it and so are destroyed before it.
        test::NetnsScope in(pair->a());
        QVERIFY(in.ok());
        HttpClient http(HttpClient::Options{});
        DlnaClient client(&http);
        // Unlike in Rig, net and describe are left as they are: this scan goes over the real
        // network, with the client for DLNA.
        LanScanner scanner;
        scanner.dlna = &client;
        scanner.multicastSearch = [&client](qint64 window) { return client.discover(window); };
        Outcome<LanScanResult> out(scanner.scan());
        QVERIFY(out.wait(vexo::test::kHangMs));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        client.close();
        QVERIFY(liar->searches() > 0);
        // Gives late connections time to reach the traps' event handlers; reading the counts at
        // once could miss them.
        test::settle(200);
        QCOMPARE(loopback.connections, 0);
        QCOMPARE(outside.connections, 0);
        for (const auto &t : loopbackPorts)
            QVERIFY2(t->connections == 0, qPrintable(QString::number(t->server.serverPort())));
        const LanScanResult &r = out.value();
        QStringList names;
        for (const LanMediaServer &m : r.mediaServers)
            names << m.server.name;
        // "Pointing" was offered beside "Honest" by the same host and has to be missing here.
        QCOMPARE(names, QStringList{"Honest"});
        QCOMPARE(r.mediaServers[0].server.controlUrl, "http://" + host + ":" + QString::number(own.port()) + "/ctl");
        for (const QString &up : r.hostsUp)
            QVERIFY2(up == host, qPrintable(up));
    }

    // A real scan in a namespace LAN: the scanner in side a (10.77.0.1), one host in side b
    // (10.77.0.2) running Samba on 445, ProFTPD on 21, lighttpd WebDAV on 5005 and MiniDLNA on 8200.
    void findsRealServersInANamespaceLan() {
        QString why;
        auto pair = test::NetnsPair::create(&why);
        if (!pair)
            QSKIP(qPrintable(why));
        // Each server is started in side b and bound to its address. WebDAV gets a place of its
        // own because it needs the fixed port 5005, where the scan looks for it.
        const test::ServerPlace b{.ns = &pair->b(), .address = pair->addressB()};
        test::SambaServer smb({.place = b});
        test::FtpServer ftp({.place = b});
        test::WebdavServer dav({.user = "vexo", .password = "pw", .place = {.ns = &pair->b(), .address = pair->addressB(), .port = 5005}});
        test::DlnaServer dlna({.friendlyName = "Shelf", .notifyInterval = 900, .place = b});
        QVERIFY2(smb.start(), qPrintable(smb.error()));
        QVERIFY2(ftp.start(), qPrintable(ftp.error()));
        QVERIFY2(dav.start(), qPrintable(dav.error()));
        QVERIFY2(dlna.start(), qPrintable(dlna.error()));

        // Entered only after the servers have started, so the scan's own sockets are made on side
        // a.
        test::NetnsScope in(pair->a());
        QVERIFY(in.ok());
        HttpClient http(HttpClient::Options{});
        DlnaClient client(&http);
        LanScanner scanner;
        scanner.dlna = &client;
        scanner.multicastSearch = [&client](qint64 window) { return client.discover(window); };
        QStringList swept;
        scanner.onSwept = [&swept](const QStringList &hosts) { swept = hosts; };
        Outcome<LanScanResult> out(scanner.scan());
        QVERIFY(out.wait(vexo::test::kHangMs));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        client.close();
        const LanScanResult &r = out.value();
        const QString host = pair->addressB();
        QCOMPARE(r.targetCount, 254);
        QVERIFY(!r.truncated);
        QCOMPARE(r.hostsUp, QStringList{host});
        QCOMPARE(hostsOf(r.smbHosts), QStringList{host});
        QCOMPARE(hostsOf(r.ftpHosts), QStringList{host});
        QCOMPARE(r.webdav.size(), 1);
        QCOMPARE(r.webdav[0].root, QUrl("http://" + host + ":5005/"));
        QCOMPARE(r.mediaServers.size(), 1);
        QCOMPARE(r.mediaServers[0].server.name, QString("Shelf"));
        QCOMPARE(r.mediaServers[0].location, dlna.descriptionUrl());
        // Checks the two ways that must have led to the server; whether the unicast search found
        // it as well is left open.
        QVERIFY2(r.mediaServers[0].via.contains("multicast") && r.mediaServers[0].via.contains("probe"),
                 qPrintable(QStringList(r.mediaServers[0].via.values()).join(",")));
        // As on the scripted network, the SMB host has taken the name of the media server on its
        // address.
        QCOMPARE(r.smbHosts[0].name, std::optional<QString>("Shelf"));
        QCOMPARE(swept, QStringList{host});
        QVERIFY2(r.elapsedMs < 9000, qPrintable(QString::number(r.elapsedMs)));
    }
};

// Supplies a main() with a QCoreApplication, which gives sockets and timers their event loop
// without a display. The moc output is included below because the Q_OBJECT class lives in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestLanScan)
#include "tst_lan_scan.moc"
