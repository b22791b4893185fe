// Outside-access detection: the stages over a scripted network (candidate order, the filters of
// each source, the probe cap, cancel and the time limit on the manual clock), the offer rule as
// a table, and one real run in namespaces: a home device, a router (DNS, SSDP, gateway SOAP, a
// Keenetic front at its fixed address) and an outside address with an https WebDAV server.
#include "core/clock.h"
#include "core/http_client.h"
#include "core/http_server.h"
#include "features/media/dlna/dlna_client.h"
#include "features/media/outside/remote_access.h"
#include "fixtures/provider_fixture.h"
#include "support/server_harness.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QPointer>
#include <QRegularExpression>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <sched.h>
#include <sys/mount.h>

using namespace vexo;
using vexo::test::Outcome;

// QFETCH and addColumn in the offers table need this list type known to the meta-type system. The
// macro has to stand at global scope, ahead of its first use.
Q_DECLARE_METATYPE(QList<vexo::DavProbeResult>)

namespace {

// ---- DNS answers

QByteArray labels(const QString &name) {
    // Writes a name in DNS wire form: "nas.lan" becomes 3 n a s 3 l a n 0, 9 bytes. Empty parts
    // are skipped because an empty label is a zero byte and would end the name early. The length
    // counts characters, so names must be ASCII.
    QByteArray out;
    for (const QString &l : name.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        out.append(char(l.size()));
        out.append(l.toUtf8());
    }
    out.append(char(0));
    return out;
}

// A PTR answer to `query` (the question copied), one record per name.
QByteArray ptrAnswer(const QByteArray &query, const QStringList &names) {
    // The id is copied so that the asker can match the answer, then come the response flags and
    // one question. With the record count and four zero bytes this makes the 12-byte header, after
    // which the question is repeated.
    QByteArray r = query.left(2) + QByteArray::fromHex("8180") + QByteArray::fromHex("0001");
    // The count's high byte is fixed at zero, so the list must stay below 256 names. An empty list
    // gives a valid answer without records.
    r.append(char(0)).append(char(names.size()));
    r += QByteArray::fromHex("00000000") + query.mid(12);
    for (const QString &n : names) {
        const QByteArray data = labels(n);
        // The record's owner is a pointer to offset 12, the question's name, followed by PTR,
        // class 1 and 3600 seconds. The data length again fills just the low byte.
        r += QByteArray::fromHex("c00c000c000100000e10");
        r.append(char(0)).append(char(data.size()));
        r += data;
    }
    return r;
}

// The reverse name asked for in a query: "5.1.168.192.in-addr.arpa" gives "192.168.1.5".
QString askedAddress(const QByteArray &query) {
    // The question's name starts right after the 12-byte header. If it cannot be read the result
    // is an empty string, which matches no scripted entry.
    const auto name = Dns::readName(query, 12);
    if (!name)
        return {};
    QStringList parts = name->first.split(QLatin1Char('.')).mid(0, 4);
    std::reverse(parts.begin(), parts.end());
    return parts.join(QLatin1Char('.'));
}

// ---- a scripted network

class ScriptedNet : public RemoteNet {
public:
    // These fields are the script: a test fills them before the run and the operations below look
    // them up. An operation without a matching entry comes back empty, at once or after its whole
    // duration.
    QStringList addresses;
    QList<SsdpDevice> gateways;
    QHash<QString, QStringList> ptr;      // "gateway|host" -> names
    QHash<QString, QString> reverse;      // host -> name
    QHash<QString, QStringList> certs;    // "host:port" or "host:port sni" -> names
    bool takeWholeTime = false;           // every operation that finds nothing uses its whole duration
    // Mutable because the interface's operations are const. Each operation notes its call before
    // it waits, so one that is cut off later still shows up here.
    mutable QStringList calls;

    QStringList localIPv4() const override { return addresses; }

    // The arguments are taken by value because a coroutine keeps using them after it has been
    // suspended, when a caller's references might be gone.
    QCoro::Task<QList<SsdpDevice>> ssdpSearch(QString, QStringList unicast, qint64 ms) const override {
        calls << "ssdp " + unicast.join(',');
        if (takeWholeTime)
            co_await Clock::delay(ms);
        co_return gateways;
    }
    QCoro::Task<std::optional<QByteArray>> udpRequest(QString host, quint16 port, QByteArray payload, qint64 ms) const override {
        const QString asked = askedAddress(payload);
        calls << QStringLiteral("udp %1:%2 %3").arg(host).arg(port).arg(asked);
        const auto it = ptr.constFind(host + '|' + asked);
        if (it == ptr.constEnd()) {
            if (takeWholeTime)
                co_await Clock::delay(ms);
            co_return std::nullopt;
        }
        co_return ptrAnswer(payload, *it);
    }
    QCoro::Task<QStringList> systemReverse(QString address, qint64 ms) const override {
        calls << "reverse " + address;
        if (reverse.contains(address))
            co_return QStringList{reverse.value(address)};
        if (takeWholeTime)
            co_await Clock::delay(ms);
        co_return QStringList();
    }
    QCoro::Task<std::optional<TlsPeer>> tlsPeer(QString host, quint16 port, qint64 ms, std::optional<QString> sni) const override {
        const QString key = host + ':' + QString::number(port) + (sni ? ' ' + *sni : QString());
        calls << "peek " + key;
        const auto it = certs.constFind(key);
        if (it == certs.constEnd()) {
            if (takeWholeTime)
                co_await Clock::delay(ms);
            co_return std::nullopt;
        }
        co_return TlsPeer{*it};
    }
};

struct Answer {
    int status = 0;
    HttpHeaders headers;
};

// WebDAV probes answered from a table: address -> answer; anything else is unreachable.
struct ScriptedProbes {
    QHash<QString, Answer> answers;
    QStringList asked;
    QList<qint64> limits;
    bool hang = false;

    // The returned function points at this object, which must outlive the detector and every probe
    // still running. The body reads the captured pointer again after its wait, so the function
    // object itself has to live until the probe ends.
    RemoteAccessDetector::ProbeFn fn() {
        return [this](HttpClient *, QUrl url, qint64 limit) -> QCoro::Task<DavProbeResult> {
            // Noted before a possible hang, so that a test can count probes that started and did
            // not finish.
            asked << url.toString();
            limits << limit;
            // Sixty seconds lies far beyond the 4.6 seconds a run may take, so on the manual clock
            // such a probe outlasts the run.
            if (hang)
                co_await Clock::delay(60000);
            const auto it = answers.constFind(url.toString());
            if (it == answers.constEnd()) {
                DavProbeResult r;
                r.url = url;
                r.error = QStringLiteral("network");
                co_return r;
            }
            // The scripted status and headers go through the real classification, so reports and
            // offers rest on the same rules as with a live server.
            co_return classifyDavProbe(url, it->status, it->headers);
        };
    }
};

// Stands in for the plain http request and finds nothing, while noting what was asked. The list is
// held by pointer and must outlive the detector.
RemoteAccessDetector::HeadFn noPlainHttp(QStringList *asked) {
    return [asked](HttpClient *, QUrl url, qint64) -> QCoro::Task<std::optional<HttpResponse>> {
        *asked << url.toString();
        co_return std::nullopt;
    };
}

// 207 is the multi-status reply of WebDAV, read as open access. Of the two sign-in answers below,
// Basic can lead to an offer and Digest alone cannot.
const Answer kOpen{207, {}};
const Answer kBasic{401, {{"WWW-Authenticate", "Basic realm=\"home\""}}};
const Answer kDigest{401, {{"WWW-Authenticate", "Digest realm=\"home\", nonce=\"x\""}}};

// ---- a router on 127.0.0.1: its description and the two Get actions

const QString kIpService = QStringLiteral("urn:schemas-upnp-org:service:WANIPConnection:1");

// The three values are filled in one pass, so a percent sign inside the inner XML is not taken for
// a placeholder.
QByteArray soap(const QString &action, const QString &inner) {
    return QStringLiteral("<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                          "<u:%1Response xmlns:u=\"%2\">%3</u:%1Response></s:Body></s:Envelope>")
        .arg(action, kIpService, inner)
        .toUtf8();
}

// The internal port is fixed at 5006 and differs from the external ports used here, so a candidate
// built from the wrong one would show. Without a value for enabled the element is left out, and
// such a mapping still counts as active.
QString mapping(int external, const QString &protocol, const QString &client, const QString &enabled = {}) {
    QString out = QStringLiteral("<NewExternalPort>%1</NewExternalPort><NewInternalPort>5006</NewInternalPort><NewProtocol>%2</NewProtocol>"
                                 "<NewInternalClient>%3</NewInternalClient>")
                      .arg(external)
                      .arg(protocol, client);
    if (!enabled.isEmpty())
        out += "<NewEnabled>" + enabled + "</NewEnabled>";
    return out;
}

class Router {
public:
    // The handlers read these fields when a request arrives, so a test may still change them after
    // listen.
    QString external = QStringLiteral("93.184.216.34");
    QString model = QStringLiteral("Box 7590");
    QStringList mappings;
    QStringList actions;

    bool listen(const QHostAddress &at = QHostAddress::LocalHost, quint16 port = 0) {
        m_http.route("/igd.xml", [this](HttpExchange *ex) {
            ex->respond(200,
                        ("<?xml version=\"1.0\"?><root><device><modelName>" + model + "</modelName><serviceList><service><serviceType>" +
                         kIpService + "</serviceType><controlURL>/ctl</controlURL></service></serviceList></device></root>")
                            .toUtf8(),
                        "text/xml");
        });
        m_http.route("/ctl", [this](HttpExchange *ex) {
            // The header looks like "urn:...:1#GetExternalIPAddress" in quotes: the part after the
            // hash is kept and the closing quote removed.
            const QString action = QString::fromLatin1(ex->request().header("SOAPAction")).section('#', 1).remove('"');
            actions << action;
            if (action == "GetExternalIPAddress") {
                ex->respond(200, soap(action, "<NewExternalIPAddress>" + external + "</NewExternalIPAddress>"));
                return;
            }
            // Cuts the number out of the request text: "<NewPortMappingIndex>2</..." gives
            // "2</...", then "2". Text without a number counts as index 0.
            const int index = QString::fromUtf8(ex->request().body).section("<NewPortMappingIndex>", 1).section('<', 0, 0).toInt();
            // An index past the end gets a 500, which tells the reader that the list is finished.
            // Four mappings therefore cost five requests.
            if (action == "GetGenericPortMappingEntry" && index < mappings.size())
                ex->respond(200, soap(action, mappings[index]));
            else
                ex->respond(500, "<s:Fault>713</s:Fault>");
        });
        return m_http.listen(at, port);
    }
    // Call it after listen, because the location carries the port the server was bound to.
    SsdpDevice answer() const {
        SsdpDevice d;
        d.location = m_http.baseUrl() + "/igd.xml";
        d.server = QStringLiteral("Linux UPnP/1.0");
        return d;
    }
    quint16 port() const { return m_http.port(); }
    HttpServer &http() { return m_http; }

private:
    HttpServer m_http;
};

QStringList texts(const QList<RemoteCandidate> &candidates) {
    QStringList out;
    for (const RemoteCandidate &c : candidates)
        out << c.text();
    return out;
}

QStringList urls(const QList<DavProbeResult> &probes) {
    QStringList out;
    for (const DavProbeResult &p : probes)
        out << p.url.toString();
    return out;
}

// Table rows are built through the real classification, so they cannot claim a state that the
// status and headers would not give.
DavProbeResult probeOf(const QString &url, const Answer &answer) { return classifyDavProbe(QUrl(url), answer.status, answer.headers); }

// ---- namespaces: certificates, https servers, a private /etc/hosts

bool openssl(const QString &dir, const QStringList &args, QString *why) {
    QProcess p;
    // The callers pass bare file names such as ca.key, which openssl resolves against this
    // directory.
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        *why = QString::fromUtf8(p.readAll());
        return false;
    }
    return true;
}

QByteArray fileBytes(const QString &path) {
    QFile f(path);
    // An unreadable file gives an empty array rather than an error.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Leaf {
    QSslCertificate cert;
    QSslKey key;
};

// A test CA (trusted by this process) and leaves signed by it.
class Certificates {
public:
    // Call this before leaf, which signs with the CA files written here, and before servers or
    // clients take a copy of the default TLS configuration.
    bool make(QString *why) {
        const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        // An issuer has to be marked as a CA and allowed to sign certificates, or chain
        // verification rejects the leaves below it.
        if (!openssl(m_dir.path(), QStringList{"req", "-x509"} + ec +
                                       QStringList{"-keyout", "ca.key", "-out", "ca.crt", "-days", "2", "-subj", "/CN=Home Test CA",
                                                   "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                                                   "keyUsage=critical,keyCertSign,cRLSign"},
                     why))
            return false;
        // defaultConfiguration returns a copy, so the changed copy must be set again. The extra CA
        // then stays trusted until the process ends.
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.addCaCertificate(QSslCertificate(fileBytes(m_dir.filePath("ca.crt"))));
        QSslConfiguration::setDefaultConfiguration(conf);
        return true;
    }
    std::optional<Leaf> leaf(const QString &name, const QString &commonName, const QString &altNames, QString *why) {
        QFile ext(m_dir.filePath(name + ".ext"));
        ext.open(QIODevice::WriteOnly);
        ext.write(("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=" + altNames + "\n").toUtf8());
        // Closing writes the buffered text out before openssl opens the file.
        ext.close();
        const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        if (!openssl(m_dir.path(), QStringList{"req"} + ec + QStringList{"-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + commonName},
                     why) ||
            !openssl(m_dir.path(), {"x509", "-req", "-in", name + ".csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                                    name + ".crt", "-days", "2", "-extfile", name + ".ext"},
                     why))
            return std::nullopt;
        // The algorithm has to match the ec key requested above; read as another kind, the key
        // would come out null.
        return Leaf{QSslCertificate(fileBytes(m_dir.filePath(name + ".crt"))), QSslKey(fileBytes(m_dir.filePath(name + ".key")), QSsl::Ec)};
    }

private:
    QTemporaryDir m_dir;
};

// An https server answering each request by its path from a table (404 otherwise), then closing.
class HttpsTable : public QObject {
public:
    QHash<QString, Answer> answers;
    QStringList asked;

    bool listen(const Leaf &leaf, const QString &address, quint16 port) {
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setLocalCertificate(leaf.cert);
        conf.setPrivateKey(leaf.key);
        // The clients present no certificate, so the server asks for none.
        conf.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(conf);
        connect(&m_server, &QSslServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                // The handler can be called after the socket has been deleted; the guarded pointer
                // is null then and the handler returns.
                QPointer<QTcpSocket> socket(s);
                auto serve = [this, socket] {
                    if (!socket)
                        return;
                    // A request may arrive in several pieces, so the bytes are gathered per socket
                    // until the empty line that ends the headers.
                    m_buffers[socket] += socket->readAll();
                    const QByteArray &b = m_buffers[socket];
                    if (!b.contains("\r\n\r\n"))
                        return;
                    // "PROPFIND /webdav/ HTTP/1.1" splits into method, path and version. value
                    // returns an empty array for a missing word, so a malformed line ends as a 404
                    // instead of an index out of range.
                    const QList<QByteArray> words = b.left(b.indexOf("\r\n")).split(' ');
                    const QString path = QString::fromLatin1(words.value(1));
                    asked << QString::fromLatin1(words.value(0)) + ' ' + path;
                    const Answer a = answers.value(path, Answer{404, {}});
                    QByteArray reply = "HTTP/1.1 " + QByteArray::number(a.status) + " X\r\nContent-Length: 0\r\nConnection: close\r\n";
                    for (const auto &h : a.headers)
                        reply += h.first + ": " + h.second + "\r\n";
                    socket->write(reply + "\r\n");
                    // The close waits until the reply has been written. The entry is removed
                    // afterwards, when the reference b into the table is no longer used.
                    socket->disconnectFromHost();
                    m_buffers.remove(socket);
                };
                connect(s, &QTcpSocket::readyRead, this, serve);
                // Data may have arrived before readyRead was connected, and no signal would follow
                // for it, so the handler is called once by hand.
                if (s->bytesAvailable() > 0)
                    serve();
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        return m_server.listen(QHostAddress(address), port);
    }

private:
    QSslServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// This process gets a mount namespace of its own whose /etc/hosts names the test's outside
// servers and whose resolver asks only 127.0.0.1, so no name lookup leaves the machine.
QString g_privateHosts;

bool privateResolver() {
    // Static, so the directory stays until the process ends: the mounts below keep pointing at its
    // files.
    static QTemporaryDir dir;
    // unshare needs privileges, and without them the function returns false. The recursive private
    // mark keeps the mounts made here from spreading back to the rest of the system.
    if (!dir.isValid() || unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    QFile hosts(dir.filePath("hosts"));
    QFile resolv(dir.filePath("resolv.conf"));
    if (!hosts.open(QIODevice::WriteOnly) || !resolv.open(QIODevice::WriteOnly))
        return false;
    hosts.write("127.0.0.1 localhost\n93.184.216.34 nas.example.net media.example.org\n198.51.100.11 myrouter.keenetic.pro\n"
                "192.168.77.5 nas-box.home\n");
    resolv.write("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
    // Both files are closed first so that their contents are on disk when they are mounted over
    // the system's own.
    hosts.close();
    resolv.close();
    return mount(qPrintable(hosts.fileName()), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0 &&
           mount(qPrintable(resolv.fileName()), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
}

}  // namespace

// The tests move from the pure offer rule to a detector fed by ScriptedNet, ScriptedProbes and a
// Router on the loopback address, and end with a run over real sockets in namespaces. Time limits
// are checked on a manual clock, so seconds of budget cost little real time. The scripted objects
// record what was asked, and the tests check those records as closely as the reports, because what
// must not be asked matters too.
class TestRemoteAccess : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void candidateText() {
        RemoteCandidate c{"nas.example.net", 443, {RemoteSource::ptr, RemoteSource::tls}};
        // Port 443 is the https default and is left out of the text; 5006 below is shown.
        QCOMPARE(c.authority(), QString("nas.example.net"));
        QCOMPARE(c.text(), QString("nas.example.net (ptr+tls)"));
        c.port = 5006;
        c.sources = {RemoteSource::portMapping, RemoteSource::keenetic};
        QCOMPARE(c.text(), QString("nas.example.net:5006 (portMapping+keenetic)"));
    }

    void offers_data() {
        QTest::addColumn<QList<DavProbeResult>>("probes");
        QTest::addColumn<QString>("url");  // empty: no offer
        QTest::addColumn<bool>("signIn");
        const QString a = "https://a.example.net", b = "https://b.example.net:5006";
        // url is the expected offer, with an empty string for none. The candidates are set in
        // offers: a on port 443 first, then b on port 5006.
        QTest::newRow("webdav open before root basic")
            << QList<DavProbeResult>{probeOf(a + "/webdav/", kOpen), probeOf(a + "/", kBasic)} << a + "/webdav/" << false;
        QTest::newRow("digest only") << QList<DavProbeResult>{probeOf(a + "/webdav/", kDigest), probeOf(b + "/", kDigest)} << QString() << false;
        // The root of a needs a sign-in and b is open, yet a wins: candidate order counts before
        // path and before openness.
        QTest::newRow("earlier candidate wins over path")
            << QList<DavProbeResult>{probeOf(a + "/", kBasic), probeOf(b + "/webdav/", kOpen)} << a + "/" << true;
        QTest::newRow("basic and digest offered: basic")
            << QList<DavProbeResult>{probeOf(a + "/dav/", Answer{401, {{"WWW-Authenticate", "Digest realm=\"x\", Basic realm=\"x\""}}})}
            << a + "/dav/" << true;
        QTest::newRow("not webdav, unreachable") << QList<DavProbeResult>{probeOf(a + "/webdav/", Answer{200, {}}), DavProbeResult{}}
                                                 << QString() << false;
        // The answer is open WebDAV on a candidate's host, but over http it is passed over.
        QTest::newRow("plain http never") << QList<DavProbeResult>{probeOf("http://a.example.net/webdav/", kOpen)} << QString() << false;
        // The first probe belongs to neither candidate, so b is offered although it comes later in
        // the list and needs a sign-in.
        QTest::newRow("unknown address last")
            << QList<DavProbeResult>{probeOf("https://other.example.net/", kOpen), probeOf(b + "/dav/", kBasic)} << b + "/dav/" << true;
    }

    void offers() {
        QFETCH(QList<DavProbeResult>, probes);
        QFETCH(QString, url);
        QFETCH(bool, signIn);
        RemoteAccessReport report;
        report.candidates = {RemoteCandidate{"a.example.net", 443, {RemoteSource::ptr}},
                             RemoteCandidate{"b.example.net", 5006, {RemoteSource::tls}}};
        report.probes = probes;
        const std::optional<RemoteOffer> offer = report.offer();
        QCOMPARE(offer.has_value(), !url.isEmpty());
        if (offer) {
            QCOMPARE(offer->url.toString(), url);
            QCOMPARE(offer->needsSignIn, signIn);
        }
    }

    // Every source in its order, the filters of each, one probe per address and at most 18 per host.
    void collectsCandidatesInOrder() {
        Router router;
        QVERIFY(router.listen());
        // Just the first mapping survives: its protocol matches in lower case and it leads to the
        // host. The others are UDP, disabled, or lead to another device.
        router.mappings = {mapping(8443, "tcp", "192.168.1.5"), mapping(9000, "UDP", "192.168.1.5"),
                           mapping(7000, "TCP", "192.168.1.5", "0"), mapping(6000, "TCP", "192.168.1.6")};
        ScriptedNet net;
        net.addresses = {"192.168.1.23", "10.0.0.7", "192.168.1.24"};
        net.gateways = {router.answer()};
        // The third key is the gateway's own host, taken from the location in its SSDP answer.
        // nas.lan is dropped as a local name, and nas.example.net, told by two gateways, becomes
        // one candidate.
        net.ptr = {{"192.168.1.1|192.168.1.5", {"NAS.Example.NET.", "nas.lan"}},
                   {"10.0.0.1|192.168.1.5", {"nas.example.net"}},
                   {"127.0.0.1|192.168.1.5", {"photos.example.org.."}}};
        net.reverse = {{"192.168.1.5", "files.example.org"}};
        // The wildcard and the .local name are dropped, and the two spellings of media.example.org
        // become one. The certificate on port 5001 yields two candidates, the name on 443 and on
        // 5006.
        net.certs = {{"192.168.1.5:443", {"nas.example.net", "*.example.net", "media.example.org", "NAS.local", "Media.Example.Org."}},
                     {"192.168.1.5:5001", {"dsm.example.org"}},
                     {"192.168.1.5:443 nas.example.net", {"nas.example.net"}},
                     {"nas.local:443", {"nas.example.net"}}};
        ScriptedProbes probes;
        probes.answers = {{"https://nas.example.net/webdav/", kDigest},
                          {"https://nas.example.net/dav/", Answer{405, {}}},
                          {"https://nas.example.net/", Answer{200, {}}},
                          {"https://photos.example.org/webdav/", kOpen},
                          {"https://photos.example.org/", kBasic},
                          {"https://93.184.216.34:8443/webdav/", kBasic}};
        QStringList plain;
        RemoteAccessDetector detector({.net = &net, .probe = probes.fn(), .plainHead = noPlainHttp(&plain)});
        // Five entries with one repeated give four reports. The map sorts its keys as text, which
        // is the order compared below.
        const QStringList hosts{"192.168.1.5", "nas.local", "192.168.1.5", "93.184.216.34", "fe80::1"};
        Outcome<QMap<QString, RemoteAccessReport>> run(detector.detectAll(hosts));
        QVERIFY(run.wait(vexo::test::kHangMs));
        const QMap<QString, RemoteAccessReport> &reports = run.value();
        QCOMPARE(reports.keys(), (QStringList{"192.168.1.5", "93.184.216.34", "fe80::1", "nas.local"}));

        const RemoteAccessReport nas = reports["192.168.1.5"];
        QVERIFY(!nas.incomplete);
        QCOMPARE(texts(nas.candidates),
                 (QStringList{"nas.example.net (ptr+tls)", "files.example.org (ptr)", "photos.example.org (ptr)",
                              "93.184.216.34:8443 (portMapping)", "media.example.org (tls)", "dsm.example.org (tls)",
                              "dsm.example.org:5006 (tls)"}));
        // Six candidates fill the 18 probes; the seventh is never probed.
        QCOMPARE(nas.probes.size(), 18);
        // Each candidate is tried at /webdav/, /dav/ and / before the next one starts in the list,
        // so six candidates times three paths make 18.
        QCOMPARE(urls(nas.probes).mid(0, 4), (QStringList{"https://nas.example.net/webdav/", "https://nas.example.net/dav/",
                                                        "https://nas.example.net/", "https://files.example.org/webdav/"}));
        QCOMPARE(urls(nas.probes).last(), QString("https://dsm.example.org/"));
        QVERIFY(!probes.asked.contains("https://dsm.example.org:5006/webdav/"));
        QCOMPARE(nas.probes[0].text(), QString("401 Digest realm=\"home\" (sign-in needed)"));
        QVERIFY(nas.offer());
        // nas.example.net stands first but offers Digest, a 405 and a plain 200, and
        // files.example.org is unreachable. photos.example.org is next, and its open /webdav/
        // comes before its root with sign-in.
        QCOMPARE(nas.offer()->url.toString(), QString("https://photos.example.org/webdav/"));
        QVERIFY(!nas.offer()->needsSignIn);

        // A local name: only certificate names, probes shared with the other host.
        const RemoteAccessReport local = reports["nas.local"];
        QCOMPARE(texts(local.candidates), QStringList{"nas.example.net (tls)"});
        QCOMPARE(local.probes.size(), 3);
        QVERIFY(!local.offer());
        QCOMPARE(probes.asked.count("https://nas.example.net/webdav/"), 1);
        QCOMPARE(probes.asked.size(), 18);
        for (qint64 limit : std::as_const(probes.limits))
            QVERIFY(limit > 0 && limit <= 1600);

        // A public and an IPv6 literal: nothing looked up, nothing peeked.
        QVERIFY(reports["93.184.216.34"].candidates.isEmpty());
        QVERIFY(reports["fe80::1"].candidates.isEmpty());
        QVERIFY(reports["fe80::1"].probes.isEmpty());
        for (const QString &call : std::as_const(net.calls)) {
            QVERIFY2(!call.contains("93.184.216.34") && !call.contains("fe80"), qPrintable(call));
            QVERIFY2(!call.startsWith("udp") || call.endsWith(" 192.168.1.5"), qPrintable(call));
        }
        // PTR at each gateway candidate once, then at the gateway's own host.
        QCOMPARE(net.calls.filter("udp ").size(), 3);
        QVERIFY(net.calls.contains("udp 127.0.0.1:53 192.168.1.5"));
        // One lookup for the whole run: the repeated address is asked once, and nas.local is not
        // an address.
        QCOMPARE(net.calls.filter("reverse ").size(), 1);
        QCOMPARE(net.calls.first(), QString("ssdp 192.168.1.1,10.0.0.1"));
        // The first two public PTR names go out as server names, the third does not.
        QCOMPARE(net.calls.filter(QRegularExpression("^peek 192\\.168\\.1\\.5:443 ")),
                 (QStringList{"peek 192.168.1.5:443 nas.example.net", "peek 192.168.1.5:443 files.example.org"}));
        QCOMPARE(net.calls.filter("peek nas.local").size(), 3);
        // Indexes 0 to 3 return mappings and index 4 fails, which ends the walk.
        QCOMPARE(router.actions.count("GetGenericPortMappingEntry"), 5);
        // A box that says nothing of Keenetic is asked once on port 80; its own answers are not.
        QCOMPARE(plain, QStringList{"http://127.0.0.1:80/"});
    }

    void externalAddressMustBePublic_data() {
        QTest::addColumn<QString>("external");
        QTest::addColumn<bool>("mapped");
        QTest::newRow("public") << "93.184.216.34" << true;
        QTest::newRow("cgnat") << "100.64.1.2" << false;
        QTest::newRow("cgnat top") << "100.127.255.255" << false;
        QTest::newRow("private") << "10.0.0.2" << false;
        QTest::newRow("documentation") << "203.0.113.7" << false;
        QTest::newRow("none") << "" << false;
    }

    void externalAddressMustBePublic() {
        QFETCH(QString, external);
        QFETCH(bool, mapped);
        Router router;
        router.external = external;
        // External port 443 keeps the candidate's text free of a port, so it equals the address
        // plus its source.
        router.mappings = {mapping(443, "TCP", "192.168.1.5")};
        QVERIFY(router.listen());
        ScriptedNet net;
        net.addresses = {"192.168.1.23"};
        net.gateways = {router.answer()};
        ScriptedProbes probes;
        QStringList plain;
        RemoteAccessDetector detector({.net = &net, .probe = probes.fn(), .plainHead = noPlainHttp(&plain)});
        Outcome<RemoteAccessReport> run(detector.detect("192.168.1.5"));
        QVERIFY(run.wait(vexo::test::kHangMs));
        QCOMPARE(texts(run.value().candidates), mapped ? QStringList{external + " (portMapping)"} : QStringList());
        // Mappings are only read behind a public address.
        QCOMPARE(router.actions.contains("GetGenericPortMappingEntry"), mapped);
        QCOMPARE(router.actions.first(), QString("GetExternalIPAddress"));
    }

    // Cancelled from the start: the name and gateway stages, then the reports, marked incomplete.
    void cancelledRunStopsAfterTheNames() {
        Router router;
        router.mappings = {mapping(443, "TCP", "192.168.1.5")};
        QVERIFY(router.listen());
        ScriptedNet net;
        net.addresses = {"192.168.1.23"};
        net.gateways = {router.answer()};
        net.ptr = {{"192.168.1.1|192.168.1.5", {"nas.example.net"}}};
        // This name must not appear in the report: the certificate stage comes after the point
        // where the run stops.
        net.certs = {{"192.168.1.5:443", {"media.example.org"}}};
        ScriptedProbes probes;
        QStringList plain;
        RemoteAccessDetector detector({.net = &net, .probe = probes.fn(), .plainHead = noPlainHttp(&plain)});
        int asked = 0;
        // The second argument is polled during the run and asks for a stop whenever it returns
        // true, here from its first call.
        Outcome<RemoteAccessReport> run(detector.detect("192.168.1.5", [&] {
            ++asked;
            return true;
        }));
        QVERIFY(run.wait(vexo::test::kHangMs));
        const RemoteAccessReport &r = run.value();
        QVERIFY(r.incomplete);
        QCOMPARE(texts(r.candidates), QStringList{"nas.example.net (ptr)"});
        QVERIFY(r.probes.isEmpty());
        QVERIFY(probes.asked.isEmpty());
        QVERIFY(net.calls.filter("peek").isEmpty());
        QVERIFY(!router.actions.contains("GetGenericPortMappingEntry"));
        QVERIFY(asked >= 2);
        // Once the run is over the callback must not be polled any more, since it refers to locals
        // of this test. The count is taken after a pause and must be the same after another.
        test::settle(50);
        const int after = asked;
        test::settle(50);
        QCOMPARE(asked, after);
    }

    // Nothing answers and everything takes its whole time: empty, complete, inside the budget.
    void silentNetworkEndsInTime() {
        ManualClockScope time;
        ScriptedNet net;
        net.takeWholeTime = true;
        net.addresses = {"192.168.1.23"};
        QList<qint64> heads;
        RemoteAccessDetector::HeadFn slowHead = [&heads](HttpClient *, QUrl, qint64 limit) -> QCoro::Task<std::optional<HttpResponse>> {
            heads << limit;
            co_await Clock::delay(limit);
            co_return std::nullopt;
        };
        ScriptedProbes probes;
        RemoteAccessDetector detector({.net = &net, .probe = probes.fn(), .plainHead = slowHead});
        Outcome<QMap<QString, RemoteAccessReport>> run(detector.detectAll({"192.168.1.5", "nas.local"}));
        qint64 elapsed = 0;
        // Each round lets the tasks reach their next wait before time moves by 100 ms; moving
        // first would skip waits not yet set up. The bound of 6000 ends the loop if the run hangs.
        while (!run.done() && elapsed < 6000) {
            test::settle(5);
            time.clock.advance(100);
            elapsed += 100;
        }
        QVERIFY(run.done());
        QVERIFY(elapsed <= 4600);
        for (const RemoteAccessReport &r : run.value()) {
            // Incomplete means cut off or cancelled. A run that asked everything and heard nothing
            // is complete.
            QVERIFY(!r.incomplete);
            QVERIFY(r.candidates.isEmpty());
        }
        // A single plain http request, allowed 1200 ms, serves both hosts.
        QCOMPARE(heads, QList<qint64>{1200});
        // The certificate stage gets what is left after the gateway search and the Keenetic test.
        QVERIFY(net.calls.contains("peek nas.local:8443"));
    }

    // Probes that never end: the run is cut off at 4.6 s with what it holds, marked incomplete.
    void cutOffAtTheLimit() {
        ManualClockScope time;
        ScriptedNet net;
        net.ptr = {{"192.168.1.1|192.168.1.5", {"nas.example.net"}}};
        net.addresses = {"192.168.1.23"};
        ScriptedProbes probes;
        probes.hang = true;
        QStringList plain;
        // Held by pointer so that the test can destroy the detector while probes are still
        // waiting.
        auto detector = std::make_unique<RemoteAccessDetector>(
            RemoteAccessDetector::Settings{.net = &net, .probe = probes.fn(), .plainHead = noPlainHttp(&plain)});
        Outcome<RemoteAccessReport> run(detector->detect("192.168.1.5"));
        // Lets the run get through its instant stages and into the probes while the manual clock
        // still shows its start.
        test::settle(50);
        time.clock.advance(4599);
        test::settle(50);
        // At 4599 ms the run is still going; one more millisecond reaches the limit of 4600.
        QVERIFY(!run.done());
        time.clock.advance(1);
        QVERIFY(run.wait(vexo::test::kHangMs));
        const RemoteAccessReport &r = run.value();
        QVERIFY(r.incomplete);
        QCOMPARE(texts(r.candidates), QStringList{"nas.example.net (ptr)"});
        QVERIFY(r.probes.isEmpty());
        // All three paths were asked although none has ended, so the probes of a candidate run
        // side by side.
        QCOMPARE(probes.asked.size(), 3);
        // The detector may go; the probes still running end on their own.
        detector.reset();
        time.clock.advance(60000);
        test::settle(50);
    }

    // Home 192.168.77.23, router 192.168.77.1 (DNS, SSDP, gateway, port 80), the NAS at
    // 192.168.77.5, the home's outside address 93.184.216.34 and a Keenetic front at its fixed
    // address, all on the far side of one veth pair.
    void homeRouterAndOutside() {
        // The outside names below resolve through the private hosts file; without it they would go
        // to the system's resolver.
        if (g_privateHosts.isEmpty())
            QSKIP("no private mount namespace for /etc/hosts here");
        QString why;
        // Side a is the home device that runs the detector; side b holds the router and every
        // server.
        auto pair = test::NetnsPair::create(&why, "192.168.77.23", "192.168.77.1");
        if (!pair)
            QSKIP(qPrintable(why));
        // Side b takes these addresses in addition to the router's, so each server can bind to the
        // one it plays.
        for (const QString &cidr : {"192.168.77.5/32", "93.184.216.34/32", "198.51.100.11/32"})
            QVERIFY2(pair->addAddress(pair->b(), cidr, &why), qPrintable(why));
        Certificates certs;
        QVERIFY2(certs.make(&why), qPrintable(why));
        // The wildcard, the .local name and the IP entry must be filtered out, which leaves the
        // two public names as certificate candidates.
        const std::optional<Leaf> nasLeaf =
            certs.leaf("nas", "nas.example.net", "DNS:nas.example.net,DNS:*.example.net,DNS:media.example.org,DNS:nas.local,IP:93.184.216.34", &why);
        QVERIFY2(nasLeaf, qPrintable(why));
        const std::optional<Leaf> routerLeaf = certs.leaf("router", "MyRouter.Keenetic.Pro", "DNS:*.keenetic.pro,DNS:my.keenetic.net", &why);
        QVERIFY2(routerLeaf, qPrintable(why));

        Router router;
        router.mappings = {mapping(8443, "TCP", "192.168.77.5"), mapping(9000, "UDP", "192.168.77.5")};
        HttpServer routerFront, keeneticFront;
        QUdpSocket dns, ssdp;
        HttpsTable nasPeek, outside443, outside8443, keenetic443;
        // On port 443 /webdav/ offers Digest alone, and the root is open, so a correct offer has
        // to pass over the first path and take the last.
        outside443.answers = {{"/webdav/", kDigest}, {"/dav/", Answer{405, {}}}, {"/", kOpen}};
        outside8443.answers = {{"/webdav/", kBasic}, {"/", kBasic}};
        keenetic443.answers = {{"/webdav/", kOpen}};
        {
            // The servers are bound inside side b and stay there after the scope closes, although
            // their events are handled on this same thread.
            test::NetnsScope in(pair->b());
            QVERIFY(in.ok());
            QVERIFY(router.listen(QHostAddress("192.168.77.1"), 49000));
            QVERIFY(routerFront.listen(QHostAddress("192.168.77.1"), 80));
            QVERIFY(keeneticFront.listen(QHostAddress("198.51.100.11"), 80));
            QVERIFY(dns.bind(QHostAddress("192.168.77.1"), 53));
            QVERIFY(ssdp.bind(QHostAddress::AnyIPv4, 1900, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
            // The detector's search goes to this SSDP multicast group, and the kernel delivers it
            // to sockets that have joined.
            QVERIFY(ssdp.joinMulticastGroup(QHostAddress("239.255.255.250")));
            QVERIFY(nasPeek.listen(*nasLeaf, "192.168.77.5", 443));
            QVERIFY(outside443.listen(*nasLeaf, "93.184.216.34", 443));
            QVERIFY(outside8443.listen(*nasLeaf, "93.184.216.34", 8443));
            QVERIFY(keenetic443.listen(*routerLeaf, "198.51.100.11", 443));
        }
        // The X-NDM-Realm header is what marks the router as a Keenetic.
        routerFront.route("/", [](HttpExchange *ex) { ex->respond(200, "<html></html>", "text/html", {{"X-NDM-Realm", "Keenetic"}}); });
        // The redirect names the box's outside host in mixed case, with a trailing dot and a path;
        // the candidate must come out as plain myrouter.keenetic.pro.
        keeneticFront.route("/", [](HttpExchange *ex) { ex->respond(302, {}, {}, {{"Location", "https://MyRouter.Keenetic.PRO./login"}}); });
        connect(&dns, &QUdpSocket::readyRead, &dns, [&] {
            while (dns.hasPendingDatagrams()) {
                const QNetworkDatagram d = dns.receiveDatagram();
                const QString asked = askedAddress(d.data());
                // Every address other than the NAS resolves to router.lan, a local name that must
                // not become a candidate.
                const QStringList names = asked == "192.168.77.5" ? QStringList{"NAS.Example.Net.", "nas.lan"} : QStringList{"router.lan"};
                dns.writeDatagram(ptrAnswer(d.data(), names), d.senderAddress(), d.senderPort());
            }
        });
        connect(&ssdp, &QUdpSocket::readyRead, &ssdp, [&] {
            while (ssdp.hasPendingDatagrams()) {
                const QNetworkDatagram d = ssdp.receiveDatagram();
                // Searches for other kinds of device get no reply.
                if (d.data().contains("InternetGatewayDevice"))
                    ssdp.writeDatagram("HTTP/1.1 200 OK\r\nLOCATION: http://192.168.77.1:49000/igd.xml\r\nSERVER: Linux UPnP/1.0\r\nUSN: uuid:gw\r\n\r\n",
                                       d.senderAddress(), d.senderPort());
            }
        });

        // From here to the end of the test this thread is on side a, so the detector's sockets
        // start from the home device.
        test::NetnsScope in(pair->a());
        QVERIFY(in.ok());
        QCOMPARE(IoRemoteNet::instance().localIPv4(), QStringList{"192.168.77.23"});
        // Without settings the detector uses the real network, probes and http requests.
        RemoteAccessDetector detector;
        QElapsedTimer clock;
        clock.start();
        Outcome<QMap<QString, RemoteAccessReport>> run(detector.detectAll({"192.168.77.5", "192.168.77.1"}));
        QVERIFY(run.wait(vexo::test::kHangMs));
        const qint64 took = clock.elapsed();
        // The limit runs on the real clock here, so 400 ms are added for a slow machine.
        QVERIFY2(took <= 4600 + 400, qPrintable(QString::number(took)));

        const RemoteAccessReport nas = run.value()["192.168.77.5"];
        QVERIFY(!nas.incomplete);
        // The name that points at the home first, then the bare mapping, then certificate names.
        QCOMPARE(texts(nas.candidates),
                 (QStringList{"nas.example.net (ptr+tls)", "93.184.216.34:8443 (portMapping)", "media.example.org (tls)"}));
        QStringList results;
        for (const DavProbeResult &p : nas.probes)
            results << p.url.toString() + " " + p.text();
        // The order is by candidate and then by path. The three results left out belong to
        // media.example.org, which the hosts file sends to the same outside server.
        QCOMPARE(results.mid(0, 6), (QStringList{"https://nas.example.net/webdav/ 401 Digest realm=\"home\" (sign-in needed)",
                                                 "https://nas.example.net/dav/ 405 (not WebDAV)",
                                                 "https://nas.example.net/ 207 (open WebDAV)",
                                                 "https://93.184.216.34:8443/webdav/ 401 Basic realm=\"home\" (sign-in needed)",
                                                 "https://93.184.216.34:8443/dav/ 404 (not WebDAV)",
                                                 "https://93.184.216.34:8443/ 401 Basic realm=\"home\" (sign-in needed)"}));
        QCOMPARE(nas.probes.size(), 9);
        QVERIFY(nas.offer());
        // The open root of the first candidate wins over the Basic sign-in on port 8443, which
        // belongs to the second.
        QCOMPARE(nas.offer()->url.toString(), QString("https://nas.example.net/"));
        QVERIFY(!nas.offer()->needsSignIn);
        // Probes carry no credentials and follow nothing.
        for (const QString &a : outside443.asked + outside8443.asked)
            QVERIFY2(a.startsWith("PROPFIND "), qPrintable(a));

        // The router is a Keenetic (its port 80 says so) and one of the hosts: its own names.
        const RemoteAccessReport box = run.value()["192.168.77.1"];
        QVERIFY(!box.incomplete);
        QCOMPARE(texts(box.candidates), QStringList{"myrouter.keenetic.pro (keenetic)"});
        QVERIFY(box.offer());
        QCOMPARE(box.offer()->url.toString(), QString("https://myrouter.keenetic.pro/webdav/"));
        // Only Get actions reached the router.
        for (const QString &a : std::as_const(router.actions))
            QVERIFY(a.startsWith("Get"));
        QVERIFY(router.actions.contains("GetGenericPortMappingEntry"));
    }
};

// Written out instead of using a Qt Test macro, because the mount namespace has to be set up
// before the application object exists. If that fails, homeRouterAndOutside is skipped and the
// other tests still run.
int main(int argc, char **argv) {
    // Before any thread exists, so every thread of the process shares the private files.
    if (privateResolver())
        g_privateHosts = QStringLiteral("/etc/hosts");
    QCoreApplication app(argc, argv);
    TestRemoteAccess test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_remote_access.moc"
