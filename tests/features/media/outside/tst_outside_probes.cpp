// The name probes on the wire: certificate peeks at `openssl s_server` on 127.0.0.1 (TLS 1.2,
// and TLS 1.3 only with the handshake fallback), the UDP exchange with its resend, and PTR
// lookups against a DNS responder of ours on port 53 of a namespace.
#include "core/clock.h"
#include "features/media/outside/outside_probes.h"
#include "fixtures/provider_fixture.h"
#include "support/server_harness.h"
#include "support/test_support.h"

#include <QNetworkDatagram>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

using namespace vexo;
using vexo::test::Outcome;

namespace {

// Runs openssl to its end within 30 seconds. On a timeout, a failed start or a non-zero exit code
// it returns false and puts the collected output into why; on success why keeps its old text.
bool openssl(const QStringList &args, QString *why) {
    QProcess p;
    // openssl reports its errors on stderr, so the channels are merged for readAll to include them
    // in why.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        *why = QString::fromUtf8(p.readAll());
        return false;
    }
    return true;
}

// A CA "Home CA" and a leaf for nas.example.net signed by it, with the given alternative names.
bool makeLeaf(const QTemporaryDir &dir, const QString &altNames, QString *why) {
    const QString d = dir.path() + QLatin1Char('/');
    // The -nodes option leaves the key unencrypted; otherwise openssl would ask for a passphrase
    // and block until the timeout.
    if (!openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "ca.key", "-out", d + "ca.pem", "-subj", "/CN=Home CA",
                  "-days", "2"},
                 why))
        return false;
    // The organisation stands before the common name, so a reader that took the first subject
    // attribute would return "Home" instead of nas.example.net.
    if (!openssl({"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "leaf.key", "-out", d + "leaf.csr", "-subj",
                  "/O=Home/CN=nas.example.net"},
                 why))
        return false;
    // The alternative names go through an extension file read at signing time. Marking them
    // critical puts an extra boolean field before the extension's value, which a certificate
    // parser has to step over.
    QFile ext(d + "ext.cnf");
    ext.open(QIODevice::WriteOnly);
    ext.write(("subjectAltName=critical," + altNames + "\n").toUtf8());
    ext.close();
    return openssl({"x509", "-req", "-in", d + "leaf.csr", "-CA", d + "ca.pem", "-CAkey", d + "ca.key", "-CAcreateserial", "-out",
                    d + "leaf.pem", "-days", "2", "-extfile", d + "ext.cnf"},
                   why);
}

// openssl s_server on 127.0.0.1 with the leaf; stops with the object.
class TlsServer {
public:
    // Needs the files that makeLeaf wrote into the same directory. version is an openssl flag such
    // as -tls1_2 that pins the server to one protocol version, and why receives the server's
    // output when it does not come up.
    bool start(const QTemporaryDir &dir, const QString &version, QString *why) {
        m_port = test::freeTcpPort();
        const QString d = dir.path() + QLatin1Char('/');
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // The CA certificate is given as the chain of the leaf, so a peek that mixed up leaf and
        // issuer would report "Home CA", which kNames does not hold.
        m_process.start(QStringLiteral("openssl"), {"s_server", "-accept", QStringLiteral("127.0.0.1:%1").arg(m_port), "-cert", d + "leaf.pem",
                                                    "-key", d + "leaf.key", "-cert_chain", d + "ca.pem", version, "-quiet"});
        // A started process is not yet a listening one, so the port is polled for up to 10 seconds
        // before a test may connect.
        if (!m_process.waitForStarted(5000) || !test::waitFor([&] { return test::canConnect("127.0.0.1", m_port, 200); }, 10000)) {
            *why = QString::fromUtf8(m_process.readAll());
            return false;
        }
        return true;
    }
    ~TlsServer() {
        // The tests declare the temporary directory before the server, so the process is stopped
        // here before its key and certificate files are removed.
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    quint16 port() const { return m_port; }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

const QStringList kNames{"nas.example.net", "nas.example.net", "nas.local"};

}  // namespace

// The probes run as tasks held in an Outcome: a test starts one, waits with kHangMs as the guard
// against a hang, then looks at the value. Finding nothing is an empty optional or list, not an
// error. The Qt responders live on the test's own thread, so their lambdas run while the test
// waits and may use its locals without locks.
class TestOutsideProbes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void peeksTls12Certificate() {
        QTemporaryDir dir;
        QString why;
        QVERIFY2(makeLeaf(dir, "DNS:nas.example.net,IP:10.0.0.5,DNS:nas.local", &why), qPrintable(why));
        TlsServer server;
        QVERIFY2(server.start(dir, "-tls1_2", &why), qPrintable(why));
        // A server name in mixed case with a trailing dot, and no server name at all, must both
        // lead to the same list.
        for (const std::optional<QString> &sni : {std::optional<QString>("NAS.Example.Net."), std::optional<QString>()}) {
            Outcome<std::optional<TlsPeer>> peek(TlsCertPeek::read("127.0.0.1", server.port(), sni, 5000));
            QVERIFY(peek.wait(vexo::test::kHangMs));
            QVERIFY(peek.ok() && peek.value());
            // The subject's common name, not the issuer's, then the DNS names.
            QCOMPARE(peek.value()->names, kNames);
        }
    }

    void tls13OnlyServerNeedsTheHandshake() {
        QTemporaryDir dir;
        QString why;
        QVERIFY2(makeLeaf(dir, "DNS:nas.example.net,DNS:nas.local", &why), qPrintable(why));
        TlsServer server;
        QVERIFY2(server.start(dir, "-tls1_3", &why), qPrintable(why));
        Outcome<std::optional<TlsPeer>> peek(TlsCertPeek::read("127.0.0.1", server.port(), QString("nas.example.net"), 5000));
        QVERIFY(peek.wait(vexo::test::kHangMs));
        // TLS 1.3 encrypts the server's certificate, so reading the first messages yields no
        // names. That counts as an ordinary empty result, which is why ok() still holds.
        QVERIFY(peek.ok());
        QVERIFY(!peek.value());
        Outcome<std::optional<TlsPeer>> noName(IoRemoteNet::instance().tlsPeer("127.0.0.1", server.port(), 5000, std::nullopt));
        QVERIFY(noName.wait(vexo::test::kHangMs));
        QVERIFY(!noName.value());
        // Only the server name differs from the call before, and with it the names are found. The
        // CA is not added to this process's trust, so the chain need not verify for the names to
        // come back.
        Outcome<std::optional<TlsPeer>> fallback(IoRemoteNet::instance().tlsPeer("127.0.0.1", server.port(), 5000, QString("nas.example.net")));
        QVERIFY(fallback.wait(vexo::test::kHangMs));
        QVERIFY(fallback.ok() && fallback.value());
        QCOMPARE(fallback.value()->names, kNames);
    }

    void peekOfSomethingElseGivesNothing() {
        // A port nobody listens on, and a server that answers in plain text.
        Outcome<std::optional<TlsPeer>> closed(IoRemoteNet::instance().tlsPeer("127.0.0.1", test::freeTcpPort(), 2000, QString("x.example")));
        QVERIFY(closed.wait(vexo::test::kHangMs));
        QVERIFY(!closed.value());
        QTcpServer plain;
        QVERIFY(plain.listen(QHostAddress::LocalHost));
        connect(&plain, &QTcpServer::newConnection, &plain, [&] {
            QTcpSocket *s = plain.nextPendingConnection();
            // This text starts with H, byte 0x48, where a TLS handshake record starts with 0x16,
            // so the peek has to give up on it without a value.
            s->write("HTTP/1.1 400 Bad Request\r\n\r\n");
        });
        Outcome<std::optional<TlsPeer>> http(TlsCertPeek::read("127.0.0.1", plain.serverPort(), std::nullopt, 3000));
        QVERIFY(http.wait(vexo::test::kHangMs));
        QVERIFY(!http.value());
    }

    void udpRequestResendsAndIgnoresStrangers() {
        QUdpSocket responder, stranger;
        QVERIFY(responder.bind(QHostAddress::LocalHost, 0));
        QVERIFY(stranger.bind(QHostAddress::LocalHost, 0));
        int heard = 0;
        connect(&responder, &QUdpSocket::readyRead, &responder, [&] {
            while (responder.hasPendingDatagrams()) {
                const QNetworkDatagram d = responder.receiveDatagram();
                ++heard;
                // The stranger answers first and from another port. An exchange that accepted a
                // datagram from any sender would return "from elsewhere".
                stranger.writeDatagram("from elsewhere", d.senderAddress(), d.senderPort());
                if (heard == 2)  // the first send is "lost"
                    responder.writeDatagram("answer to " + d.data(), d.senderAddress(), d.senderPort());
            }
        });
        Outcome<std::optional<QByteArray>> got(IoRemoteNet::instance().udpRequest("127.0.0.1", responder.localPort(), "q", 600));
        QVERIFY(got.wait(vexo::test::kHangMs));
        QCOMPARE(got.value(), std::optional<QByteArray>("answer to q"));
        // Two requests mean exactly one resend: the first got no answer from the responder, the
        // second did.
        QCOMPARE(heard, 2);

        Outcome<std::optional<QByteArray>> named(IoRemoteNet::instance().udpRequest("localhost", responder.localPort(), "q", 600));
        QVERIFY(named.wait(vexo::test::kHangMs));
        QVERIFY(!named.value());
    }

    void udpRequestGivesUpAfterItsTime() {
        ManualClockScope time;
        QUdpSocket silent;
        QVERIFY(silent.bind(QHostAddress::LocalHost, 0));
        int heard = 0;
        connect(&silent, &QUdpSocket::readyRead, &silent, [&] {
            while (silent.hasPendingDatagrams()) {
                silent.receiveDatagram();
                ++heard;
            }
        });
        Outcome<std::optional<QByteArray>> got(IoRemoteNet::instance().udpRequest("127.0.0.1", silent.localPort(), "q", 2000));
        // The first datagram has to leave and the timers have to start before the manual clock
        // moves, or the steps below would be counted from the wrong moment.
        test::settle(30);
        time.clock.advance(1000);
        // Of the 2000 ms, 1000 have passed and the request is sent a second time. The wait is in
        // real time, since the datagram still travels through the kernel while the manual clock
        // stands still.
        QVERIFY(test::waitFor([&] { return heard == 2; }));
        time.clock.advance(999);
        test::settle(30);
        // At 1999 ms the request is still open; the next millisecond completes it with an empty
        // value.
        QVERIFY(!got.done());
        time.clock.advance(1);
        QVERIFY(got.wait(vexo::test::kHangMs));
        QVERIFY(!got.value());
    }

    void systemReverseOfLiteralsOnly() {
        Outcome<QStringList> name(IoRemoteNet::instance().systemReverse("not an address", 1000));
        QVERIFY(name.wait(vexo::test::kHangMs));
        QVERIFY(name.value().isEmpty());
        Outcome<QStringList> local(IoRemoteNet::instance().systemReverse("127.0.0.1", 3000));
        QVERIFY(local.wait(vexo::test::kHangMs));
        QVERIFY(local.value().size() <= 1);
        QVERIFY(!local.value().contains("127.0.0.1"));
    }

    // The home router's DNS server: a responder of ours on 10.77.0.2:53 in side b.
    void ptrLookupAtTheGateway() {
        QString why;
        auto pair = test::NetnsPair::create(&why);
        if (!pair)
            QSKIP(qPrintable(why));
        QUdpSocket dns;
        {
            // bind creates the descriptor, and a Linux socket stays in the network namespace it
            // was created in. dns therefore keeps serving side b after this scope ends.
            test::NetnsScope in(pair->b());
            QVERIFY(dns.bind(QHostAddress(pair->addressB()), 53));
        }
        QList<QByteArray> questions;
        connect(&dns, &QUdpSocket::readyRead, &dns, [&] {
            while (dns.hasPendingDatagrams()) {
                const QNetworkDatagram d = dns.receiveDatagram();
                const QByteArray q = d.data();
                questions << q;
                // The question echoed, one PTR answer pointing at it and one CNAME.
                QByteArray r = q.left(2) + QByteArray::fromHex("81800001000200000000") + q.mid(12);
                // Labels carry a length byte: 1+3 for nas and 1+4 for home make 9 bytes, and the
                // closing zero makes 10, the record's data length.
                const QByteArray ptr = QByteArray("\x03nas\x04home", 9) + QByteArray(1, '\0');
                // c00c points back to offset 12, the question's name. Then come type 12 (PTR),
                // class 1 and a lifetime of 0x0e10, 3600 seconds.
                r += QByteArray::fromHex("c00c000c000100000e10") + QByteArray(1, '\0') + QByteArray(1, char(ptr.size())) + ptr;
                // Type 5 is a CNAME whose two data bytes point at the question's name again. A
                // reader that ignored the record type would add the reverse name to the result.
                r += QByteArray::fromHex("c00c0005000100000e10") + QByteArray::fromHex("0002") + QByteArray::fromHex("c00c");
                dns.writeDatagram(r, d.senderAddress(), d.senderPort());
            }
        });
        test::NetnsScope in(pair->a());
        QVERIFY(in.ok());
        Outcome<QStringList> names(ptrNames(IoRemoteNet::instance(), pair->addressB(), "10.77.0.9", 2000));
        QVERIFY(names.wait(vexo::test::kHangMs));
        QCOMPARE(names.value(), QStringList{"nas.home"});
        QCOMPARE(questions.size(), 1);
        // The address is asked in reverse, 9.0.77.10.in-addr.arpa. The literals are split because
        // a hex escape takes every hex digit after it, so \x01 followed directly by 9 would become
        // one escape.
        QVERIFY(questions[0].contains(QByteArray("\x01" "9\x01" "0\x02" "77\x02" "10\x07in-addr\x04" "arpa")));
        // With no time left the lookup ends with an empty list.
        Outcome<QStringList> none(ptrNames(IoRemoteNet::instance(), pair->addressB(), "10.77.0.9", 0));
        QVERIFY(none.wait(vexo::test::kHangMs));
        QVERIFY(none.value().isEmpty());
    }
};

// The sockets need an event loop but no display, so a core application is enough.
QTEST_GUILESS_MAIN(TestOutsideProbes)
#include "tst_outside_probes.moc"
