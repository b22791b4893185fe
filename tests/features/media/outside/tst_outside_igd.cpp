// Internet gateway queries: descriptions and SOAP texts as tables, Get actions against a
// router fixture on 127.0.0.1, and the gateway search in a namespace LAN.
#include "core/clock.h"
#include "core/http_client.h"
#include "core/http_server.h"
#include "features/media/outside/outside_igd.h"
#include "fixtures/provider_fixture.h"
#include "support/server_harness.h"
#include "support/test_support.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtTest>

using namespace vexo;
using vexo::test::Outcome;

namespace {

// Exercises IgdClient and findIgd against answers built in the test itself. Description and SOAP
// parsing is called directly on strings from the small builders below, while the calls that use
// the network go to a local HttpServer whose handlers wrap the same builders. Handlers record what
// they receive, and the test reads those records only after the matching Outcome has finished. The
// last test moves the server and a UDP responder into another network namespace, so the search
// crosses a real link.
const QString kIp = QStringLiteral("urn:schemas-upnp-org:service:WANIPConnection:1");
const QString kPpp = QStringLiteral("urn:schemas-upnp-org:service:WANPPPConnection:1");

// `urlBase` goes in as a complete element, so an empty string gives a description without URLBase.
// The spaces around the model name are deliberate input for the trimming check.
QString description(const QString &urlBase, const QString &services) {
    return QStringLiteral("<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\">%1<device><modelName> Box 7590 </modelName>"
                          "<serviceList>%2</serviceList></device></root>")
        .arg(urlBase, services);
}

// Nothing is escaped or trimmed here, so a test can pass a control path with spaces, or only
// spaces, and the parser sees it as written.
QString service(const QString &type, const QString &control) {
    return QStringLiteral("<service><serviceType>%1</serviceType><controlURL>%2</controlURL></service>").arg(type, control);
}

// `%1` is used twice, which keeps the opening and closing tag equal. `inner` is inserted as raw
// XML elements, and the namespace is that of kIp whatever the action.
QString soapAnswer(const QString &action, const QString &inner) {
    return QStringLiteral("<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                          "<u:%1Response xmlns:u=\"%2\">%3</u:%1Response></s:Body></s:Envelope>")
        .arg(action, kIp, inner);
}

}  // namespace

// Each test builds its own server, client and records as locals, so no state passes from one test
// to the next.
class TestOutsideIgd : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void descriptions() {
        const QString loc = "http://192.168.1.1:49000/igd.xml";
        // PPP listed first wins; a relative control path resolves against URLBase.
        const auto ppp = IgdClient::parseDescription(
            description("<URLBase>http://192.168.1.1:5000/</URLBase>",
                        service("urn:schemas-upnp-org:service:Layer3Forwarding:1", "/l3") + service(kPpp, "ctl/ppp") + service(kIp, "/ip")),
            loc, QString("Router/1.0"));
        QVERIFY(ppp);
        // Layer3Forwarding stands before PPP in the list but is no WAN connection service, so it
        // is passed over; of the two that qualify, document order decides.
        QCOMPARE(ppp->serviceType, kPpp);
        // Port 5000 comes from URLBase; resolving against `loc` would have given port 49000.
        QCOMPARE(ppp->controlUrl, QString("http://192.168.1.1:5000/ctl/ppp"));
        QCOMPARE(ppp->modelName, std::optional<QString>("Box 7590"));
        QCOMPARE(ppp->server, std::optional<QString>("Router/1.0"));
        QCOMPARE(ppp->host(), QString("192.168.1.1"));
        // Without URLBase: against the description address.
        const auto ip = IgdClient::parseDescription(description("", service(kIp, " upnp/control/ip ")), loc, std::nullopt);
        QVERIFY(ip);
        // The path has no leading slash, so it replaces the last segment of /igd.xml, and its
        // surrounding spaces are trimmed before resolving.
        QCOMPARE(ip->controlUrl, QString("http://192.168.1.1:49000/upnp/control/ip"));
        // No WAN service, or one without a control path.
        QVERIFY(!IgdClient::parseDescription(description("", service("urn:x:service:Other:1", "/o")), loc, std::nullopt));
        // A control path of blanks only counts as missing; otherwise it would resolve to the
        // description address itself.
        QVERIFY(!IgdClient::parseDescription(description("", service(kIp, "  ")), loc, std::nullopt));
        // Here the service is fine, but "/ip" has neither a URLBase nor a usable description
        // address to resolve against.
        QVERIFY(!IgdClient::parseDescription(description("", service(kIp, "/ip")), "not a url", std::nullopt));
    }

    void soapTexts() {
        // The argument holds all three characters that must be escaped in element text. The whole
        // envelope is compared, so a change in attribute order or spacing fails too.
        QCOMPARE(IgdClient::soapBody(kIp, "GetGenericPortMappingEntry", {{"NewPortMappingIndex", "3<&>"}}),
                 QString("<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                         "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:GetGenericPortMappingEntry "
                         "xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\"><NewPortMappingIndex>3&lt;&amp;&gt;</NewPortMappingIndex>"
                         "</u:GetGenericPortMappingEntry></s:Body></s:Envelope>"));
        // The input is a run of elements without envelope or root, so the parser has to work on
        // fragments as well as on whole answers.
        const QMap<QString, QString> out = IgdClient::parseSoapResponse(
            "<NewA> 1 </NewA><NewB>x&amp;lt;y &lt;&quot;&apos;&gt;</NewB><NewC type=\"s\">no</NewC><u:NewD>no</u:NewD><NewA>2</NewA>");
        // When a name occurs twice, the later value replaces the earlier one.
        QCOMPARE(out.value("NewA"), QString("2"));
        // Entities are decoded exactly once: `&amp;lt;` becomes the text `&lt;`. Decoding `&amp;`
        // before the others would turn it into `<`.
        QCOMPARE(out.value("NewB"), QString("x&lt;y <\"'>"));
        // Elements with attributes or with a namespace prefix are left out of the result.
        QVERIFY(!out.contains("NewC"));
        QVERIFY(!out.contains("NewD"));
    }

    void onlyGetActionsAreSent() {
        HttpServer router;
        QVERIFY(router.listen());
        HttpClient http(HttpClient::Options{});
        IgdClient client(&http);
        // The control URL points at the listening server, so a request that slipped through would
        // be counted below.
        const IgdService s{"http://127.0.0.1/igd.xml", router.baseUrl() + "/ctl", kIp, std::nullopt, std::nullopt};
        // The third name differs from a valid action only in its lower-case "g", which shows that
        // the check is case-sensitive.
        for (const char *action : {"AddPortMapping", "DeletePortMapping", "getExternalIPAddress"}) {
            Outcome<std::optional<QMap<QString, QString>>> o(client.get(s, QString::fromLatin1(action), 1000));
            QVERIFY(o.wait(vexo::test::kHangMs));
            QVERIFY(o.errorAs<IgdArgumentError>());
        }
        // Lets the event loop run a little longer, so a request sent despite the error would
        // arrive before the count is read.
        test::settle(50);
        QCOMPARE(router.requestCount(), 0);
    }

    void asksTheRouter() {
        HttpServer router;
        QVERIFY(router.listen());
        QList<QByteArray> actions;
        router.route("/igd.xml", [](HttpExchange *ex) {
            ex->respond(200, description("", service(kIp, "/ctl")).toUtf8(), "text/xml", {{"Server", "Linux UPnP/1.0 Box/1"}});
        });
        router.route("/ctl", [&](HttpExchange *ex) {
            const QByteArray soapAction = ex->request().header("SOAPAction");
            actions << soapAction;
            // On a mismatch QCOMPARE returns from this handler only. The request then gets no
            // answer, and the client's own timeout has to end the wait.
            QCOMPARE(ex->request().header("Content-Type"), QByteArray("text/xml; charset=\"utf-8\""));
            if (soapAction.endsWith("#GetExternalIPAddress\"")) {
                ex->respond(200, soapAnswer("GetExternalIPAddress", "<NewExternalIPAddress>93.184.216.34</NewExternalIPAddress>").toUtf8());
                return;
            }
            const QString body = QString::fromUtf8(ex->request().body);
            // Takes the text after the opening tag up to the next "<":
            // `<NewPortMappingIndex>2</...` gives 2. A missing tag would give an empty string and
            // so index 0.
            const int index = body.section("<NewPortMappingIndex>", 1).section("<", 0, 0).toInt();
            // Index 0 has a lower-case protocol and no NewEnabled, index 1 a port that is not a
            // number, and index 2 is explicitly disabled.
            const QStringList entries{
                "<NewExternalPort>443</NewExternalPort><NewInternalPort>5006</NewInternalPort><NewProtocol>tcp</NewProtocol>"
                "<NewInternalClient>192.168.1.5</NewInternalClient>",
                "<NewExternalPort>x</NewExternalPort><NewInternalPort>1</NewInternalPort>",
                "<NewExternalPort>8080</NewExternalPort><NewInternalPort>80</NewInternalPort><NewProtocol>TCP</NewProtocol>"
                "<NewInternalClient>192.168.1.6</NewInternalClient><NewEnabled>0</NewEnabled><NewRemoteHost></NewRemoteHost>",
            };
            // Index 3 and beyond answer 500, the sign for the client that the table has ended.
            if (index < entries.size())
                ex->respond(200, soapAnswer("GetGenericPortMappingEntry", entries[index]).toUtf8());
            else
                ex->respond(500, "<s:Fault>713</s:Fault>");
        });
        HttpClient http(HttpClient::Options{});
        IgdClient client(&http);
        Outcome<std::optional<IgdService>> described(client.describe(router.baseUrl() + "/igd.xml", std::nullopt, 3000));
        QVERIFY(described.wait(vexo::test::kHangMs));
        QVERIFY(described.value());
        const IgdService s = *described.value();
        // describe() was given no server name, so this value can only come from the Server header
        // of the HTTP answer.
        QCOMPARE(s.server, std::optional<QString>("Linux UPnP/1.0 Box/1"));
        QCOMPARE(s.controlUrl, router.baseUrl() + "/ctl");

        Outcome<std::optional<QString>> ip(client.externalIp(s, 3000));
        QVERIFY(ip.wait(vexo::test::kHangMs));
        QCOMPARE(ip.value(), std::optional<QString>("93.184.216.34"));
        QVERIFY(IgdStatus{ip.value()}.publicAddress());
        QVERIFY(!IgdStatus{QString("100.64.1.2")}.publicAddress());
        QVERIFY(!IgdStatus{QString("203.0.113.7")}.publicAddress());
        QCOMPARE(IgdStatus{}.externalKind(), std::nullopt);

        // mappings() takes a point on the monotonic clock as its deadline, unlike the calls above,
        // which take a duration.
        Outcome<QList<IgdPortMapping>> maps(client.mappings(s, Clock::monotonicMs() + 5000));
        QVERIFY(maps.wait(vexo::test::kHangMs));
        const QList<IgdPortMapping> &m = maps.value();
        // Of three entries answered, the one with port "x" is dropped without ending the walk, so
        // index 2 becomes m[1].
        QCOMPARE(m.size(), 2);
        QCOMPARE(m[0].externalPort, 443);
        QCOMPARE(m[0].protocol, QString("TCP"));
        QCOMPARE(m[0].internalClient, QString("192.168.1.5"));
        // An entry without NewEnabled counts as enabled; only the explicit 0 of the other one
        // turns it off.
        QVERIFY(m[0].enabled);
        QCOMPARE(m[1].externalPort, 8080);
        QVERIFY(!m[1].enabled);
        // GetExternalIPAddress, then indexes 0 to 3 (3 is past the end).
        QCOMPARE(actions.size(), 5);
        // The quotes are part of the header value.
        QCOMPARE(actions[0], ("\"" + kIp + "#GetExternalIPAddress\"").toUtf8());

        // A deadline already passed asks nothing.
        actions.clear();
        Outcome<QList<IgdPortMapping>> late(client.mappings(s, Clock::monotonicMs() - 1));
        QVERIFY(late.wait(vexo::test::kHangMs));
        // Running out of time is no error: the result is a value, an empty list.
        QVERIFY(late.value().isEmpty());
        QVERIFY(actions.isEmpty());
    }

    // A router at 10.77.0.2 in side b answers the search with a foreign location first and its
    // own second; the candidate's own answer is described first.
    void findsTheGatewayInANamespace() {
        QString why;
        // Creating namespaces can fail, depending on the machine's rights; `why` then carries the
        // reason into the skip message.
        auto pair = test::NetnsPair::create(&why);
        if (!pair)
            QSKIP(qPrintable(why));
        const QString gw = pair->addressB();
        HttpServer router;
        QUdpSocket ssdp;
        {
            // A socket belongs to the namespace its thread is in when the socket is created. Both
            // are therefore opened inside this scope and keep serving side b after it ends.
            test::NetnsScope in(pair->b());
            QVERIFY(router.listen(QHostAddress(gw), 0));
            // Binding to any IPv4 address lets the one socket receive both the multicast search
            // and the unicast one sent to `gw`.
            QVERIFY(ssdp.bind(QHostAddress::AnyIPv4, 1900, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
            QVERIFY(ssdp.joinMulticastGroup(QHostAddress("239.255.255.250")));
        }
        QStringList described;
        router.route("/igd.xml", [&](HttpExchange *ex) {
            described << ex->request().path;
            ex->respond(200, description("", service(kIp, "/ctl")).toUtf8());
        });
        QList<QByteArray> searches;
        connect(&ssdp, &QUdpSocket::readyRead, &ssdp, [&] {
            // Must read until nothing is pending, since QUdpSocket does not signal readyRead again
            // while a datagram is left unread.
            while (ssdp.hasPendingDatagrams()) {
                const QNetworkDatagram d = ssdp.receiveDatagram();
                searches << d.data();
                ssdp.writeDatagram("HTTP/1.1 200 OK\r\nLOCATION: http://10.77.0.99:1/other.xml\r\nSERVER: other\r\n\r\n", d.senderAddress(),
                                   d.senderPort());
                ssdp.writeDatagram(QStringLiteral("HTTP/1.1 200 OK\r\nLOCATION: http://%1:%2/igd.xml\r\nSERVER: box\r\nUSN: uuid:gw\r\n\r\n")
                                       .arg(gw)
                                       .arg(router.port())
                                       .toUtf8(),
                                   d.senderAddress(), d.senderPort());
            }
        });
        // Stays in force to the end of the test, so the sockets the client opens belong to side a.
        // It is declared before `http` and so outlives it.
        test::NetnsScope in(pair->a());
        QVERIFY(in.ok());
        HttpClient http(HttpClient::Options{});
        Outcome<std::optional<QPair<std::optional<QString>, IgdService>>> found(findIgd(&http, {gw}, 1500));
        QVERIFY(found.wait(vexo::test::kHangMs));
        QVERIFY(found.ok() && found.value());
        // "box" is the SERVER line of the gateway's own answer; "other" would mean the foreign one
        // had won.
        QCOMPARE(found.value()->first, std::optional<QString>("box"));
        QCOMPARE(found.value()->second.controlUrl, QStringLiteral("http://%1:%2/ctl").arg(gw).arg(router.port()));
        // Several searches were answered with the same location, yet it is fetched once.
        QCOMPARE(described, QStringList{"/igd.xml"});
        // The multicast search and the unicast one to the candidate, in the IGD form.
        QVERIFY(searches.size() >= 2);
        for (const QByteArray &s : std::as_const(searches)) {
            QVERIFY(s.startsWith("M-SEARCH * HTTP/1.1\r\nHOST: "));
            QVERIFY(s.contains("\r\nST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"));
            QVERIFY(s.contains("\r\nMX: 1\r\n"));
            QVERIFY(s.endsWith("\r\nUSER-AGENT: Vexo Player/1.0 UPnP/1.0\r\n\r\n"));
        }
        // The loop checks what the two forms share; this finds the unicast one, whose HOST names
        // the candidate instead of the multicast group.
        QVERIFY(searches.contains(QStringLiteral("M-SEARCH * HTTP/1.1\r\nHOST: %1:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\nST: "
                                                 "urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\nUSER-AGENT: Vexo Player/1.0 UPnP/1.0\r\n\r\n")
                                      .arg(gw)
                                      .toUtf8()));
    }
};

QTEST_GUILESS_MAIN(TestOutsideIgd)
#include "tst_outside_igd.moc"
