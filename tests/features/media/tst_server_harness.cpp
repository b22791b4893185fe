// The real servers and private networks the home-media tests run against: each server starts
// from its temporary configuration, serves what a client asks, refuses a wrong sign-in and is
// gone after stop; a namespace pair carries TCP and multicast and nothing else reaches it.
#include "support/server_harness.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

using namespace vexo;

namespace {

// Opens for writing, which truncates an existing file, and counts a short write as a failure. The
// file is closed when f goes out of scope, so the buffered bytes have been handed to the system
// before a test asks a server for them.
bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// smbclient's answer to one command on a share.
QString smbclient(const test::SambaServer &s, const QString &share, const QString &login, const QString &command,
                  int *rc = nullptr) {
    // The login has smbclient's user%password form, so a bare "%" means an empty name and an empty
    // password. The channels are merged because callers search one string for file names and
    // NT_STATUS errors alike.
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("smbclient", {"//" + s.host() + "/" + share, "-p", QString::number(s.port()), "-U", login, "-m", "SMB3",
                          "-c", command});
    if (!p.waitForFinished(15000))
        p.kill();
    if (rc)
        *rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAll());
}

// One line-based FTP exchange on a connected socket: sends `command` (unless empty) and
// answers the reply's three-digit code.
int ftpSay(QTcpSocket &s, const QByteArray &command) {
    // An empty command sends nothing and just reads the next reply, as needed for the greeting
    // after connecting and for the closing reply after a transfer.
    if (!command.isEmpty())
        s.write(command + "\r\n");
    QByteArray line;
    // With a silent server this gives up after 50 waits of 200 ms, about 10 seconds, and answers
    // -1. The buffer is checked first because a line that has already arrived need not signal
    // readyRead again. A line such as "220-Welcome" has a dash at index 3 and is skipped, while
    // "220 Ready" answers 220.
    for (int i = 0; i < 50; ++i) {
        if (!s.canReadLine() && !s.waitForReadyRead(200))
            continue;
        line = s.readLine();
        // Multi-line replies end with "NNN " on their last line.
        if (line.size() >= 4 && line[3] == ' ')
            return line.left(3).toInt();
    }
    return -1;
}

// Signs in on a connection of its own, so a refused attempt can't affect the next one. The USER
// reply is ignored because the PASS reply decides: 230 lets the user in, 530 refuses. No
// connection or no 220 greeting gives -1, which can't be mistaken for a reply code.
int ftpLogin(const test::FtpServer &f, const QByteArray &user, const QByteArray &password) {
    QTcpSocket s;
    s.connectToHost(f.host(), f.port());
    if (!s.waitForConnected(3000) || ftpSay(s, {}) != 220)
        return -1;
    ftpSay(s, "USER " + user);
    return ftpSay(s, "PASS " + password);
}

// The status of one HTTP exchange (0 when none came back), with the body in *body.
int http(const QByteArray &verb, const QString &url, const QByteArray &auth = {}, QByteArray *body = nullptr,
         const QByteArray &payload = {}) {
    // PROPFIND and MKCOL have no method of their own in QNetworkAccessManager, so the verb goes
    // through sendCustomRequest. Depth 1 asks PROPFIND for the folder and its direct children; it
    // is sent with the other verbs too.
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(url)};
    req.setRawHeader("Depth", "1");
    // The caller passes plain "user:password" and the encoding is done here. An empty value leaves
    // the header out, which is how the tests ask without signing in.
    if (!auth.isEmpty())
        req.setRawHeader("Authorization", "Basic " + auth.toBase64());
    QNetworkReply *reply = nam.sendCustomRequest(req, verb, payload);
    // Without this handler a certificate the client doesn't trust would abort the TLS handshake,
    // and the https test would see status 0.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply] { reply->ignoreSslErrors(); });
    // The outcome of the wait is not checked: a reply that has not come by then has no status
    // attribute, and toInt() turns that into 0.
    test::waitFor([reply] { return reply->isFinished(); }, 10000);
    if (body)
        *body = reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

}  // namespace

// Each test slot builds its servers and namespaces as locals, so a failing QVERIFY, which returns
// from the slot, still runs their destructors. The one thing the slots share is m_hostLinks.
class TestServerHarness : public QObject {
    Q_OBJECT
    QByteArray m_hostLinks;

    // The host namespace's links and addresses (no traffic).
    static QByteArray hostLinks() {
        // The -o form prints one line per record and "addr show" has no packet counters, so two
        // snapshots can be compared byte for byte even when traffic has passed between them.
        QProcess p;
        p.start("ip", {"-o", "addr", "show"});
        p.waitForFinished(5000);
        return p.readAllStandardOutput();
    }

private Q_SLOTS:
    // Qt Test runs this before the other slots, so the baseline is taken before a test has made a
    // namespace pair.
    void initTestCase() { m_hostLinks = hostLinks(); }
    void sambaServesItsShareToItsUserOnly() {
        test::SambaServer smb({.shares = {{.name = "media"}, {.name = "public", .readOnly = true, .guestOk = true}}});
        QVERIFY2(smb.start(), qPrintable(smb.error()));
        // 445 is the standard SMB port, which the host may be using itself, so a server in the
        // host's network has to come up on another one.
        QVERIFY(smb.port() != 0 && smb.port() != 445);
        QVERIFY(writeFile(smb.root() + "/movie.mkv", "0123456789"));
        QVERIFY(writeFile(smb.sharePath("public") + "/open.txt", "hi"));

        int rc = 0;
        const QString listing = smbclient(smb, "media", "vexo%vexo-pass", "ls", &rc);
        QVERIFY2(rc == 0 && listing.contains("movie.mkv"), qPrintable(listing));
        // Writes land in the served folder.
        smbclient(smb, "media", "vexo%vexo-pass", "mkdir \"New Folder\"", &rc);
        // The folder on disk is the proof here; rc from mkdir is not looked at.
        QVERIFY(QFileInfo(smb.root() + "/New Folder").isDir());
        // A wrong password is refused, the guest share is open to anyone.
        QVERIFY(smbclient(smb, "media", "vexo%wrong", "ls").contains("NT_STATUS_LOGON_FAILURE"));
        QVERIFY(smbclient(smb, "public", "%", "ls", &rc).contains("open.txt"));
        // The share list comes from the RPC helpers Samba starts on demand.
        QProcess list;
        list.setProcessChannelMode(QProcess::MergedChannels);
        list.start("smbclient", {"-L", smb.host(), "-p", QString::number(smb.port()), "-U", "vexo%vexo-pass"});
        QVERIFY(list.waitForFinished(15000));
        const QString shares = QString::fromUtf8(list.readAll());
        QVERIFY2(shares.contains("media") && shares.contains("public"), qPrintable(shares));

        // Read before stop(), so the last check doesn't depend on what port() answers for a
        // stopped server.
        const quint16 port = smb.port();
        smb.stop();
        QVERIFY(!smb.running());
        QVERIFY(!test::canConnect("127.0.0.1", port, 300));
    }

    void ftpLetsItsUserAndAnonymousInAndListsWithMlsd() {
        test::FtpServer ftp({.anonymous = true});
        QVERIFY2(ftp.start(), qPrintable(ftp.error()));
        QVERIFY(ftp.url().startsWith("ftp://127.0.0.1:"));
        QCOMPARE(ftpLogin(ftp, "vexo", "vexo-pass"), 230);
        QCOMPARE(ftpLogin(ftp, "vexo", "wrong"), 530);
        QCOMPARE(ftpLogin(ftp, "anonymous", "guest@"), 230);

        // MLSD over a passive data connection.
        QVERIFY(writeFile(ftp.root() + "/clip.mp4", QByteArray(1234, 'x')));
        // The transfer needs a control connection that stays signed in, so ftpLogin, whose socket
        // is gone when it returns, can't be used here.
        QTcpSocket s;
        s.connectToHost(ftp.host(), ftp.port());
        QVERIFY(s.waitForConnected(3000));
        QCOMPARE(ftpSay(s, {}), 220);
        ftpSay(s, "USER vexo");
        QCOMPARE(ftpSay(s, "PASS vexo-pass"), 230);
        // Sent by hand because ftpSay answers just the code, and the data port is in the text of
        // the reply.
        s.write("EPSV\r\n");
        QVERIFY(s.waitForReadyRead(3000));
        const QByteArray epsv = s.readLine();
        QVERIFY2(epsv.startsWith("229"), epsv.constData());
        // The port stands between "(|||" and the next bar. In "229 x (|||40123|)" open is 6, the
        // digits start at 10 and the bar is at 15, so 15 - 6 - 4 = 5 characters are taken: 40123.
        const int open = epsv.indexOf("(|||");
        const quint16 dataPort = quint16(epsv.mid(open + 4, epsv.indexOf('|', open + 4) - open - 4).toUInt());
        QTcpSocket data;
        // The client opens the data connection before MLSD, so the server has somewhere to send
        // the listing when it answers 150.
        data.connectToHost(ftp.host(), dataPort);
        QVERIFY(data.waitForConnected(3000));
        QCOMPARE(ftpSay(s, "MLSD"), 150);
        QByteArray listing;
        // The server closes the data connection after the listing.
        QVERIFY(test::waitFor([&] {
            listing += data.readAll();
            return data.state() == QAbstractSocket::UnconnectedState;
        }, vexo::test::kHangMs));
        // Picks up bytes that arrived between the last readAll() in the loop and the state check
        // that ended it.
        listing += data.readAll();
        // The 226 may have arrived together with the 150. It is still in the buffer then, because
        // ftpSay reads one line at a time and stops at the first final one.
        QCOMPARE(ftpSay(s, {}), 226);
        QVERIFY2(listing.contains("size=1234;") && listing.contains("clip.mp4"), listing.constData());
        const quint16 port = ftp.port();
        ftp.stop();
        QVERIFY(!test::canConnect("127.0.0.1", port, 300));
    }

    void ftpWithoutMlsdRefusesIt() {
        test::FtpServer ftp({.mlsd = false});
        QVERIFY2(ftp.start(), qPrintable(ftp.error()));
        QTcpSocket s;
        s.connectToHost(ftp.host(), ftp.port());
        QVERIFY(s.waitForConnected(3000));
        QCOMPARE(ftpSay(s, {}), 220);
        ftpSay(s, "USER vexo");
        QCOMPARE(ftpSay(s, "PASS vexo-pass"), 230);
        // The sign-in has succeeded by now, so the 550 is about the command and not about the
        // user.
        QCOMPARE(ftpSay(s, "MLSD"), 550);
    }

    void webdavAsksForItsSignInAndStoresUploads() {
        test::WebdavServer dav({.user = "vexo", .password = "pw"});
        QVERIFY2(dav.start(), qPrintable(dav.error()));
        QVERIFY(writeFile(dav.root() + "/a b.mkv", "abc"));
        QCOMPARE(http("PROPFIND", dav.url() + "/"), 401);
        QCOMPARE(http("PROPFIND", dav.url() + "/", "vexo:bad"), 401);
        QByteArray body;
        QCOMPARE(http("PROPFIND", dav.url() + "/", "vexo:pw", &body), 207);
        // Names in the reply are percent-encoded paths, so the space in "a b.mkv" comes back as
        // %20.
        QVERIFY2(body.contains("a%20b.mkv"), body.constData());
        QCOMPARE(http("PUT", dav.url() + "/up.txt", "vexo:pw", nullptr, "uploaded"), 201);
        // Reads the served folder directly: the 201 alone would show that the upload was accepted,
        // not that its bytes were stored.
        QFile up(dav.root() + "/up.txt");
        QVERIFY(up.open(QIODevice::ReadOnly));
        QCOMPARE(up.readAll(), QByteArray("uploaded"));
        QCOMPARE(http("MKCOL", dav.url() + "/Films", "vexo:pw"), 201);
        QVERIFY(QFileInfo(dav.root() + "/Films").isDir());
    }

    void webdavOverTlsAndReadOnly() {
        test::WebdavServer dav({.readOnly = true, .tls = true});
        QVERIFY2(dav.start(), qPrintable(dav.error()));
        QVERIFY(dav.url().startsWith("https://127.0.0.1:"));
        // No user is configured, so a listing without credentials succeeds, and the 403 below
        // comes from readOnly and not from a missing sign-in.
        QCOMPARE(http("PROPFIND", dav.url() + "/"), 207);
        QCOMPARE(http("PUT", dav.url() + "/x.txt", {}, nullptr, "x"), 403);
    }

    void aServerThatCannotStartSaysWhyAndDoesNotHang() {
        // MiniDLNA never runs in the host's network.
        test::DlnaServer outside({});
        QVERIFY(!outside.start());
        QVERIFY(outside.error().contains("namespace"));
        // A port someone already holds: the server exits and start() reports it.
        QTcpServer holder;
        // Port 0 lets the system choose a free port. holder keeps it until the end of the test, so
        // the WebDAV server is sure to find it taken.
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        test::WebdavServer dav({.place = {.port = holder.serverPort()}});
        QElapsedTimer t;
        t.start();
        QVERIFY(!dav.start());
        QVERIFY(t.elapsed() < 20000);
        QVERIFY(!dav.error().isEmpty());
    }

    void aNamespacePairCarriesTcpAndMulticastAndNothingElse() {
        QString why;
        auto pair = test::NetnsPair::create(&why);
        QVERIFY2(pair, qPrintable(why));
        QVERIFY(pair->a().name() != pair->b().name());
        QByteArray out;
        QCOMPARE(pair->a().run("ip", {"-o", "link", "show"}, &out), 0);
        // With -o each link is one line, so two newlines mean loopback and eth0 and nothing more.
        // The "@" is how ip prints a link that has a peer, here the other end of the pair.
        QVERIFY2(out.contains(": eth0@") && out.contains(": lo:") && out.count('\n') == 2, out.constData());

        // TCP from a to b.
        QTcpServer server;
        {
            // On Linux a socket stays in the network namespace it was created in, and Qt creates
            // it in listen(), bind() or connectToHost(). The scope therefore has to cover those
            // calls, while later reads, writes and waits can run outside it.
            test::NetnsScope in(pair->b());
            QVERIFY(in.ok());
            QVERIFY(server.listen(QHostAddress(pair->addressB()), 4000));
        }
        QTcpSocket client;
        {
            test::NetnsScope in(pair->a());
            client.connectToHost(pair->addressB(), 4000);
        }
        QVERIFY(client.waitForConnected(3000));
        QVERIFY(test::waitFor([&] { return server.hasPendingConnections(); }, vexo::test::kHangMs));
        QTcpSocket *accepted = server.nextPendingConnection();
        // Seeing a's own address shows that the connection came straight from a, with no address
        // translation between.
        QCOMPARE(accepted->peerAddress().toString(), pair->addressA());
        client.write("ping");
        QVERIFY(test::waitFor([&] { return accepted->bytesAvailable() >= 4; }, vexo::test::kHangMs));
        QCOMPARE(accepted->readAll(), QByteArray("ping"));
        // The host namespace has no way there: none of its links or addresses is the pair's.
        QVERIFY(!hostLinks().contains("10.77.0."));
        QVERIFY(hostLinks() == m_hostLinks);
        // And the harness never lets a host-side check leave the loopback.
        QVERIFY(!test::canConnect(pair->addressB(), 4000, 300));

        // Multicast (the SSDP group) from a to b.
        QUdpSocket receiver, sender;
        {
            test::NetnsScope in(pair->b());
            // The bind has to come before joinMulticastGroup, which needs a bound socket. No
            // interface is named, so the system picks one from b's own network.
            QVERIFY(receiver.bind(QHostAddress::AnyIPv4, 1900, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
            QVERIFY(receiver.joinMulticastGroup(QHostAddress("239.255.255.250")));
        }
        {
            test::NetnsScope in(pair->a());
            QVERIFY(sender.bind(QHostAddress(pair->addressA()), 0));
        }
        // The request line is 19 bytes and the two line ends add 4, hence 23. The datagram leaves
        // through a although the scope has ended, because bind() created the socket there.
        QCOMPARE(sender.writeDatagram("M-SEARCH * HTTP/1.1\r\n\r\n", QHostAddress("239.255.255.250"), 1900), qint64(23));
        QVERIFY(test::waitFor([&] { return receiver.hasPendingDatagrams(); }, vexo::test::kHangMs));
        QHostAddress from;
        QByteArray datagram(512, '\0');
        // readDatagram answers the datagram's real size, and the resize cuts the zero padding off
        // the 512-byte buffer.
        datagram.resize(receiver.readDatagram(datagram.data(), datagram.size(), &from));
        QVERIFY(datagram.startsWith("M-SEARCH"));
        QCOMPARE(from.toString(), pair->addressA());

        // A "remote" address added on b is reachable from a.
        QVERIFY2(pair->addAddress(pair->b(), "203.0.113.7/32", &why), qPrintable(why));
        QTcpServer remote;
        {
            test::NetnsScope in(pair->b());
            QVERIFY(remote.listen(QHostAddress("203.0.113.7"), 443));
        }
        // Passing a namespace makes canConnect try from inside it; the call further up without one
        // is refused even though b is listening.
        QVERIFY(test::canConnect("203.0.113.7", 443, 2000, &pair->a()));
    }

    void serversRunInsideANamespaceOnTheirOwnPorts() {
        QString why;
        auto pair = test::NetnsPair::create(&why);
        QVERIFY2(pair, qPrintable(why));
        // Holds a pointer to b, so the pair must outlive the servers. It is declared before them
        // and is therefore destroyed after them.
        const test::ServerPlace inB{.ns = &pair->b(), .address = pair->addressB()};
        test::SambaServer smb({.place = inB});
        QVERIFY2(smb.start(), qPrintable(smb.error()));
        // No port is given, and inside a namespace the servers take their usual ones: 445, 21, 80
        // and 8200. A namespace has its own port space, so these can't clash with services on the
        // host.
        QCOMPARE(smb.port(), quint16(445));
        test::FtpServer ftp({.place = inB});
        QVERIFY2(ftp.start(), qPrintable(ftp.error()));
        QCOMPARE(ftp.port(), quint16(21));
        test::WebdavServer dav({.place = inB});
        QVERIFY2(dav.start(), qPrintable(dav.error()));
        QCOMPARE(dav.port(), quint16(80));
        QVERIFY(writeFile(dav.root() + "/clip.mp4", QByteArray(100, 'v')));
        test::DlnaServer dlna({.friendlyName = "Shelf", .place = inB});
        QVERIFY2(dlna.start(), qPrintable(dlna.error()));
        QCOMPARE(dlna.port(), quint16(8200));

        for (quint16 port : {445, 21, 80, 8200})
            QVERIFY2(test::canConnect(pair->addressB(), port, 1000, &pair->a()), qPrintable(QString::number(port)));

        // The DLNA server answers its device description and announces itself on b's eth0.
        QByteArray desc;
        {
            test::NetnsScope in(pair->a());
            QTcpSocket s;
            s.connectToHost(pair->addressB(), dlna.port());
            QVERIFY(s.waitForConnected(3000));
            // HTTP/1.0 without keep-alive lets the server close the connection after its answer.
            // The loop below ends on that close or on the closing root tag, whichever it sees
            // first.
            s.write("GET /rootDesc.xml HTTP/1.0\r\nHost: " + pair->addressB().toLatin1() + "\r\n\r\n");
            QVERIFY(test::waitFor([&] {
                desc += s.readAll();
                return s.state() == QAbstractSocket::UnconnectedState || desc.contains("</root>");
            }, vexo::test::kHangMs));
        }
        QVERIFY2(desc.contains("<friendlyName>Shelf</friendlyName>"), desc.constData());
        QVERIFY(desc.contains(dlna.options().uuid.toLatin1()));

        QUdpSocket search;
        {
            test::NetnsScope in(pair->a());
            // Search answers come back by unicast to the address and port the request was sent
            // from, so this socket is bound on a first and doesn't join the group.
            QVERIFY(search.bind(QHostAddress(pair->addressA()), 0));
        }
        search.writeDatagram("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\n"
                             "ST: urn:schemas-upnp-org:device:MediaServer:1\r\n\r\n",
                             QHostAddress("239.255.255.250"), 1900);
        QVERIFY(test::waitFor([&] { return search.hasPendingDatagrams(); }, vexo::test::kHangMs));
        QByteArray reply(2048, '\0');
        reply.resize(search.readDatagram(reply.data(), reply.size()));
        // The answer has to point to b's address and port, since a client on a would fetch the
        // description from there.
        QVERIFY2(reply.contains("http://" + pair->addressB().toLatin1() + ":8200/rootDesc.xml"), reply.constData());
    }
};

// Runs the slots under a QCoreApplication, which supplies the event handling the sockets need
// without requiring a display.
QTEST_GUILESS_MAIN(TestServerHarness)
#include "tst_server_harness.moc"
