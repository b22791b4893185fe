/*
 * Checks a WebDAV client from three sides: parsing of listing text and bytes, requests answered by
 * in-process HTTP servers, and a full round of operations against a lighttpd instance. A network
 * test starts its server, installs a fallback handler that plays the server's part and records
 * what arrived, then wraps the client's coroutine in an Outcome and waits for it. Only after that
 * wait are the value, the error code and the recorded requests compared. Failures arrive as
 * exceptions, which codeOf turns into short codes, while an address check reports its failures as
 * a value. Two tests replace real time with a manual clock, so long timeouts pass at once.
 */
#include "core/clock.h"
#include "core/http_server.h"
#include "features/media/webdav/webdav_client.h"
#include "features/media/webdav/webdav_multistatus.h"
#include "fixtures/flood_server.h"
#include "fixtures/hostile_server.h"
#include "fixtures/provider_fixture.h"
#include "support/loop_watch.h"
#include "support/server_harness.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>

#include <QtTest>

using namespace vexo;
using vexo::test::writeTree;
using vexo::test::Outcome;

// Lets WebdavCheck be a column type in checksAnAddress_data, since test data is stored and fetched
// through Qt's metatype system.
Q_DECLARE_METATYPE(vexo::WebdavCheck)

namespace {

// Gives a task without a result a value, so that move and remove fit Outcome<bool>. True means
// only that the task ended normally; an exception passes through the co_await and reaches the
// Outcome unchanged.
QCoro::Task<bool> done(QCoro::Task<> task) {
    co_await std::move(task);
    co_return true;
}

// An exception_ptr can be looked into only by throwing it again. The pointer must hold an
// exception, as rethrowing a null one is undefined. The "other: " prefix keeps a foreign exception
// from matching an expected code while still showing its text in the failure message.
QString codeOf(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const WebdavException &e) {
        return e.code();
    } catch (const std::exception &e) {
        return QStringLiteral("other: ") + QString::fromUtf8(e.what());
    }
}

// Builds one listing with four different responses: the folder itself, a file with a size, a
// collection whose href lacks the trailing slash but which states a length, and an absolute href
// without properties. Prefix "d" gives tags like d:href and the declaration xmlns:d; an empty
// prefix gives bare tags and a plain xmlns.
QString multistatus(const QString &prefix, const QString &ns = QStringLiteral("DAV:")) {
    const QString p = prefix.isEmpty() ? QString() : prefix + QLatin1Char(':');
    const QString x = prefix.isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + prefix;
    // The %20 and %26 in the hrefs look like place markers to QString::arg too. The three
    // arguments go to the three lowest numbers, %1 to %3, in a single call, so the escapes stay as
    // they are. Chained one-argument calls would keep that only as long as their number matches
    // the low markers.
    return QStringLiteral("<?xml version=\"1.0\"?>\n<%1multistatus %2=\"%3\">\n"
                          "<%1response><%1href>/dav/Movies/</%1href><%1propstat><%1prop><%1resourcetype><%1collection/>"
                          "</%1resourcetype></%1prop></%1propstat></%1response>\n"
                          "<%1response>\n <%1href>/dav/Movies/A%20B.mkv</%1href>\n <%1propstat><%1prop>"
                          "<%1getcontentlength>1234</%1getcontentlength><%1resourcetype/></%1prop></%1propstat>"
                          "<%1responsedescription>fine</%1responsedescription></%1response>"
                          "<%1response><%1href>/dav/Movies/Sub</%1href><%1propstat><%1prop><%1resourcetype>"
                          "<%1collection/></%1resourcetype><%1getcontentlength>4096</%1getcontentlength></%1prop>"
                          "</%1propstat></%1response>"
                          "<%1response><%1href>http://nas:8080/dav/Movies/Tom%20%26%20Jerry/</%1href></%1response>"
                          "</%1multistatus>")
        .arg(p, x, ns);
}

}  // namespace

class TestWebdavClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The prefix is the sender's free choice in XML, so each row must lead to the very same
    // entries. The last row uses the default namespace, where tags have no prefix or colon at all.
    void readsMultistatusWithAnyPrefix_data() {
        QTest::addColumn<QString>("prefix");
        QTest::newRow("d") << "d";
        QTest::newRow("D") << "D";
        QTest::newRow("lp1") << "lp1";
        QTest::newRow("none") << "";
    }
    void readsMultistatusWithAnyPrefix() {
        QFETCH(QString, prefix);
        const QList<WebdavEntry> e = WebdavClient::parseMultiStatus(multistatus(prefix));
        // All four responses come back, the listed folder included. Parsing does not know which
        // path was asked for; leaving the folder out is the work of list().
        QCOMPARE(e.size(), 4);
        QCOMPARE(e[0].href, QStringLiteral("/dav/Movies/"));
        QCOMPARE(e[0].name, QStringLiteral("Movies"));
        QVERIFY(e[0].isDir);
        // The %20 of the sent href is decoded here, and the name is taken from the decoded path.
        QCOMPARE(e[1].href, QStringLiteral("/dav/Movies/A B.mkv"));
        QCOMPARE(e[1].name, QStringLiteral("A B.mkv"));
        QVERIFY(!e[1].isDir);
        // The size is optional so that an unknown length stays distinct from a file of 0 bytes.
        QCOMPARE(e[1].size, std::optional<qint64>(1234));
        // A collection without a trailing slash is a folder, and folders carry no size.
        QCOMPARE(e[2].name, QStringLiteral("Sub"));
        QVERIFY(e[2].isDir);
        QVERIFY(!e[2].size.has_value());
        // An absolute href gives its path only; no resourcetype but a trailing slash: a folder.
        QCOMPARE(e[3].href, QStringLiteral("/dav/Movies/Tom & Jerry/"));
        QCOMPARE(e[3].name, QStringLiteral("Tom & Jerry"));
        QVERIFY(e[3].isDir);
    }

    // Six responses go in and four entries come out: the self-closing response and the one with an
    // empty href name nothing and are dropped. The lengths here stand directly in the response,
    // outside propstat and prop, and are still read.
    void readsLooseBlocks() {
        const QString text = QStringLiteral(
            "<d:multistatus xmlns:d=\"DAV:\"><d:response/>"
            "<d:response><d:href/><d:href>/a</d:href></d:response>"
            "<d:response><d:href></d:href></d:response>"
            "<d:response><d:href>/root%ZZ</d:href><d:getcontentlength> 12 </d:getcontentlength></d:response>"
            "<d:response><d:href>/</d:href></d:response>"
            "<d:response><d:href>/x.mkv</d:href><d:getcontentlength>big</d:getcontentlength></d:response>"
            "</d:multistatus>");
        const QList<WebdavEntry> e = WebdavClient::parseMultiStatus(text);
        QCOMPARE(e.size(), 4);
        QCOMPARE(e[0].href, QStringLiteral("/a"));   // a self-closing href has no text
        QCOMPARE(e[1].href, QStringLiteral("/root%ZZ"));  // not decodable: kept as sent
        // Blanks around the number are ignored: " 12 " gives 12. In the last response "big" is no
        // number, which costs that entry its size but not its place in the list.
        QCOMPARE(e[1].size, std::optional<qint64>(12));
        // The root path has no last segment to take a name from, so the name is the slash itself.
        // The same slash makes it a folder.
        QCOMPARE(e[2].name, QStringLiteral("/"));
        QVERIFY(e[2].isDir);
        QVERIFY(!e[3].size.has_value());
    }

    // An expected value of "!" marks a row whose text must be refused; the other rows state the
    // resolved text.
    void resolvesCharacterReferences_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("named") << "&lt;a&gt; &quot;b&quot; &apos;c&apos;" << "<a> \"b\" 'c'";
        // References are resolved once only: "&amp;lt;" becomes "&lt;" and must not go on to
        // become "<". Replacing &amp; before the other names would break this.
        QTest::newRow("amp last") << "&amp;lt;" << "&lt;";
        QTest::newRow("hex and decimal") << "&#x15e;ark&#305;" << "Şarkı";
        // This character lies above U+FFFF, so one reference must yield two UTF-16 units.
        QTest::newRow("astral") << "&#x1F600;" << "😀";
        // The value counts, not the number of digits: ten hex digits that come to 0x41 are still
        // "A".
        QTest::newRow("leading zeros") << "&#x0000000041;" << "A";
        QTest::newRow("no amp") << "plain" << "plain";
        QTest::newRow("invalid surrogate") << "&#xD800;" << "!";
        // 1114112 is 0x110000, one past the highest code point U+10FFFF, so this row holds the
        // upper limit exactly.
        QTest::newRow("invalid past max") << "&#1114112;" << "!";
        // More digits than a 64-bit integer can hold. The number must be refused, not wrapped
        // round to some valid character.
        QTest::newRow("invalid huge") << "&#99999999999999999999999;" << "!";
        QTest::newRow("invalid nul") << "&#0;" << "!";
    }
    void resolvesCharacterReferences() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // Valid rows end here; below this point the text is known to be one that must throw.
        if (expected != QLatin1String("!")) {
            QCOMPARE(WebdavClient::unescape(text), expected);
            return;
        }
        try {
            WebdavClient::unescape(text);
            QFAIL("accepted");
        } catch (const WebdavException &e) {
            QCOMPARE(e.code(), QStringLiteral("format"));
        }
        // And a listing holding one fails as a whole.
        try {
            WebdavClient::parseMultiStatus("<d:response><d:href>/a" + text + "</d:href></d:response>");
            QFAIL("accepted");
        } catch (const WebdavException &e) {
            QCOMPARE(e.code(), QStringLiteral("format"));
        }
    }

    // A listing's body is read straight from its bytes; whatever it holds, it must give what
    // reading it as text gives: the same entries in the same order, and broken the same way.
    void theBodyReadsAsItsTextDoes_data() {
        // The rows carry no expected result, because the text reading of the same bytes is the
        // reference. A new row needs only a body, well formed or not.
        QTest::addColumn<QByteArray>("body");
        // Wraps the inner markup in a root that declares the D prefix. The declaration can be
        // swapped or left empty, which lets rows vary the prolog alone.
        auto doc = [](const QByteArray &inner, const QByteArray &decl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n") {
            return decl + "<D:multistatus xmlns:D=\"DAV:\">" + inner + "</D:multistatus>";
        };
        const QByteArray file = "<D:response><D:href>/dav/a%20b.mkv</D:href><D:propstat><D:prop>"
                                "<D:getcontentlength>42</D:getcontentlength><D:resourcetype/></D:prop></D:propstat></D:response>";
        const QByteArray folder = "<D:response><D:href>/dav/Sub/</D:href><D:propstat><D:prop><D:resourcetype>"
                                  "<D:collection/></D:resourcetype></D:prop></D:propstat></D:response>";
        QTest::newRow("plain") << doc(file + "\n  " + folder);
        QTest::newRow("every prefix form") << multistatus("lp1").toUtf8();
        // The declaration with its line break is 22 bytes long, so mid(22) starts exactly at the
        // root tag.
        QTest::newRow("no prefix, no declaration") << multistatus("").toUtf8().mid(22);
        QTest::newRow("references in the href")
            << doc("<D:response><D:href>/Tom &amp; Jerry &#x15e;&#305; &lt;&gt;&quot;&apos;</D:href></D:response>");
        QTest::newRow("UTF-8 names") << doc("<D:response><D:href>/Şarkı 😀.mkv</D:href></D:response>");
        QTest::newRow("attributes, single quotes, blanks in tags")
            << doc("<D:response a='1' b=\"x&amp;y\" ><D:href >/x</D:href\n></D:response>");
        QTest::newRow("self-closing and nested responses")
            << doc("<D:response/><D:response><D:href/><D:response><D:href>/in</D:href></D:response>"
                   "<D:href>/out</D:href></D:response>");
        QTest::newRow("markup inside the href") << doc("<D:response><D:href>/a<b>c</b>d</D:href></D:response>");
        QTest::newRow("CDATA") << doc("<D:response><D:href><![CDATA[/a&b]]></D:href></D:response>");
        QTest::newRow("a comment") << doc("<!-- </D:response> -->" + file);
        QTest::newRow("CR LF line ends") << doc(file + "\r\n" + folder, "<?xml version=\"1.0\"?>\r\n");
        // XML turns a CR LF pair in text into a single LF, so the bytes must be normalized where
        // the text reading does it.
        QTest::newRow("CR inside the href") << doc("<D:response><D:href>/a\r\nb</D:href></D:response>");
        QTest::newRow("a DOCTYPE") << QByteArray("<!DOCTYPE x>") + doc(file, "");
        QTest::newRow("a byte order mark") << QByteArray("\xEF\xBB\xBF") + doc(file);
        // The bytes C3 A9 are one character in UTF-8 but two in Latin-1. The text side is decoded
        // as UTF-8 before it is read, so the declared encoding must not change what the byte side
        // finds.
        QTest::newRow("Latin-1 declared") << doc("<D:response><D:href>/caf\xC3\xA9</D:href></D:response>",
                                                 "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
        // A lone E9 is not valid UTF-8. QString::fromUtf8 puts a replacement character in its
        // place instead of failing, and the byte reading has to end up with the same result.
        QTest::newRow("not UTF-8") << doc("<D:response><D:href>/caf\xE9</D:href></D:response>");
        // The root's end tag takes 16 of the 20 bytes. The other 4 come off the last response's
        // end tag, so the cut falls inside a tag.
        QTest::newRow("cut short") << doc(file + folder).chopped(20);
        QTest::newRow("mismatched end") << doc("<D:response><D:href>/a</D:hre></D:response>" + file);
        QTest::newRow("two roots") << doc(file) + "<D:multistatus/>";
        QTest::newRow("text after the root") << doc(file) + "x";
        QTest::newRow("a duplicate attribute") << doc("<D:response a=\"1\" a=\"2\"><D:href>/a</D:href></D:response>");
        QTest::newRow("< in an attribute") << doc("<D:response a=\"<\"><D:href>/a</D:href></D:response>");
        QTest::newRow("a bare &") << doc("<D:response><D:href>/a & b</D:href></D:response>");
        QTest::newRow("an unknown entity") << doc("<D:response><D:href>/a&nbsp;b</D:href></D:response>");
        QTest::newRow("a reference to no character") << doc("<D:response><D:href>/a&#0;</D:href></D:response>");
        // EF BF BF is well-formed UTF-8 for U+FFFF, a code point that XML does not allow. Decoding
        // succeeds here, so only a check of the characters can notice it.
        QTest::newRow("U+FFFF") << doc("<D:response><D:href>/a\xEF\xBF\xBF</D:href></D:response>");
        QTest::newRow("]]> in text") << doc("<D:response><D:href>/a]]>b</D:href></D:response>");
        QTest::newRow("a control character") << doc("<D:response><D:href>/a\x01</D:href></D:response>");
        QTest::newRow("a name with two colons") << doc("<D:a:response><D:href>/a</D:href></D:a:response>");
        QTest::newRow("a strange declaration") << doc(file, "<?xml version=\"1.1\"?>");
        // A name that only contains "utf-8" is another encoding; the NUL stops the plain scanner.
        QTest::newRow("an encoding named around utf-8")
            << doc(file + QByteArray("<D:response>\0</D:response>", 26), "<?xml version=\"1.0\" encoding=\"Mutf-8\"?>");
        QTest::newRow("a declaration name in capitals") << doc(file, "<?xml veRsion=\"1.0\"?>");
        QTest::newRow("mixed quotes in the declaration") << doc(file, "<?xml version=\"1.0' encoding='utf-8\"?>");
        QTest::newRow("the encoding's name in capitals") << doc(file, "<?xml version='1.0' encoding='UTF-8'?>");
        QTest::newRow("blanks around the encoding's =") << doc(file, "<?xml version=\"1.0\" encoding = 'UTF-8' ?>");
        // These 8 bytes spell <a/> in little-endian UTF-16. A reader that guesses the encoding
        // from the first bytes would see a sound document, while the UTF-8 text is full of NULs.
        // The next row is the big-endian twin.
        QTest::newRow("a NUL after the first <") << QByteArray("<\0a\0/\0>\0", 8);
        QTest::newRow("a NUL before the first <") << QByteArray("\0<\0a\0/\0>", 8);
        QTest::newRow("empty") << QByteArray();
    }
    // Reads the body once through each overload of readMultiStatus and compares the results field
    // by field.
    void theBodyReadsAsItsTextDoes() {
        QFETCH(QByteArray, body);
        const MultiStatus text = readMultiStatus(QString::fromUtf8(body));
        const MultiStatus bytes = readMultiStatus(body);
        // A broken body is no reason to stop comparing: entries gathered before the break must
        // agree as well.
        QCOMPARE(bytes.broken, text.broken);
        // This must come before the loop, which indexes both lists by the length of one.
        QCOMPARE(bytes.entries.size(), text.entries.size());
        for (qsizetype i = 0; i < text.entries.size(); ++i) {
            QCOMPARE(bytes.entries[i].href, text.entries[i].href);
            QCOMPARE(bytes.entries[i].name, text.entries[i].name);
            QCOMPARE(bytes.entries[i].isDir, text.entries[i].isDir);
            QCOMPARE(bytes.entries[i].size, text.entries[i].size);
        }
    }

    void buildsBasicAuthorization() {
        // The password has a letter outside ASCII, so this holds the rule that the credentials are
        // UTF-8 before they are put in base64.
        QCOMPARE(WebdavClient::basicAuth("user", QString("pässword")),
                 QByteArray("Basic ") + QByteArray("user:pässword").toBase64());
        QCOMPARE(WebdavClient::basicAuth("bob", std::nullopt), QByteArray("Basic Ym9iOg=="));
        // A password without a user name gives no authorization at all, not a header with an empty
        // name.
        WebdavClient anonymous(QUrl("http://127.0.0.1:1"), {nullptr, QString(), QString("x")});
        QVERIFY(!anonymous.authorization());
    }

    // The listed folder must be left out however the two sides write its path. The first turn asks
    // for "/dav/Movies" and is answered with a trailing slash; the second asks for "dav/Movies/"
    // and is answered without one.
    void listsAFolderWithoutItself() {
        HttpServer server;
        QVERIFY(server.listen());
        QList<HttpRequest> seen;
        for (const bool slash : {true, false}) {
            // Each turn installs a new handler. It takes slash by value, as that variable ends
            // with the turn, while seen is shared and collects the requests of both turns.
            server.setFallback([&, slash](HttpExchange *ex) {
                seen << ex->request();
                QString body = multistatus("d");
                if (!slash)
                    body.replace("<d:href>/dav/Movies/</d:href>", "<d:href>/dav/Movies</d:href>");
                ex->respond(207, body.toUtf8(), "application/xml");
            });
            WebdavClient client(QUrl(server.baseUrl()), {nullptr, QString("bob"), QString("pw")});
            Outcome<QList<WebdavEntry>> listed(client.list(slash ? "/dav/Movies" : "dav/Movies/"));
            QVERIFY(listed.wait());
            QVERIFY2(listed.ok(), qPrintable(listed.errorText()));
            // Four responses less the folder itself leave three, and the server's order is kept.
            QCOMPARE(listed.value().size(), 3);
            QCOMPARE(listed.value()[0].name, QStringLiteral("A B.mkv"));
        }
        const HttpRequest &r = seen.first();
        QCOMPARE(r.method, QByteArray("PROPFIND"));
        // Depth 1 asks for the folder and its direct members, which is why the folder turns up in
        // its own listing.
        QCOMPARE(r.header("Depth"), QByteArray("1"));
        QCOMPARE(r.header("Content-Type"), QByteArray("application/xml; charset=\"utf-8\""));
        QCOMPARE(r.header("User-Agent"), QByteArray("Vexo Streamer/1.0"));
        QCOMPARE(r.header("Authorization"), WebdavClient::basicAuth("bob", QString("pw")));
        QCOMPARE(r.body, QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\"><d:prop>"
                                    "<d:displayname/><d:getcontentlength/><d:getlastmodified/><d:resourcetype/>"
                                    "<d:getcontenttype/></d:prop></d:propfind>"));
    }

    void listingFailuresHaveCodes_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::newRow("401") << 401 << "auth";
        QTest::newRow("403") << 403 << "status 403";
        QTest::newRow("301 not followed") << 301 << "status 301";
        // Status 0 is no HTTP status but tells the handler to stream an oversized 207 instead.
        QTest::newRow("too big") << 0 << "tooBig";
    }
    void listingFailuresHaveCodes() {
        QFETCH(int, status);
        QFETCH(QString, code);
        HttpServer server;
        QVERIFY(server.listen());
        int requests = 0;
        server.setFallback([&, status](HttpExchange *ex) {
            ++requests;
            if (status == 0) {
                ex->beginStream(207, {});
                // Sends 33 pieces of 1 MiB, which must come to more than the client's cap on a
                // listing. If that cap is raised to 33 MiB or beyond, this count has to grow with
                // it.
                for (int i = 0; i < 33; ++i)
                    ex->write(QByteArray(1024 * 1024, ' '));
                ex->finish();
                return;
            }
            // A Location goes out with each of these statuses, so the redirect row offers a real
            // target and the count of one request below proves that it was not taken.
            ex->respond(status, {}, {}, {{"Location", (server.baseUrl() + "/elsewhere").toUtf8()}});
        });
        WebdavClient client(QUrl(server.baseUrl()));
        Outcome<QList<WebdavEntry>> listed(client.list("/"));
        QVERIFY(listed.wait());
        QCOMPARE(codeOf(listed.error()), code);
        QCOMPARE(requests, 1);
    }

    // A 207 without end, in any framing, ends the listing at its cap as it is read: memory stays
    // near the cap, the event loop keeps turning, and the server is hung up on at once.
    void aFloodedListingEndsAtItsCap_data() {
        // The shapes travel as int and are cast back in the test, which spares the enum a metatype
        // declaration.
        QTest::addColumn<int>("shape");
        QTest::newRow("one 8 GiB chunk") << int(test::FloodServer::Shape::oneHugeChunk);
        QTest::newRow("many chunks") << int(test::FloodServer::Shape::manyChunks);
        QTest::newRow("no length") << int(test::FloodServer::Shape::noLength);
    }
    void aFloodedListingEndsAtItsCap() {
        QFETCH(int, shape);
        test::FloodServer flood(test::FloodServer::Shape(shape), 207);
        WebdavClient client(QUrl(flood.baseUrl()));
        // The peak is reset before the baseline is read and before the listing starts. In another
        // order, memory used by earlier tests could count as growth, or growth here could be
        // missed.
        test::resetPeakResident();
        const qint64 before = test::residentBytes();
        test::LoopWatch loop;
        Outcome<QList<WebdavEntry>> listed(client.list("/"));
        QVERIFY(listed.wait(60000));
        // Read right after the wait, so that the later wait for the hang-up adds nothing to the
        // measured gap.
        const qint64 gapMs = loop.longestGapMs();
        // What the server has sent by now is the base for the check below: once the client has
        // given its answer, fewer than 16 MiB more may leave the server.
        const qint64 sentAtAnswer = flood.bytesSent();
        QCOMPARE(codeOf(listed.error()), QString("tooBig"));
        QVERIFY2(gapMs < 2500, qPrintable(QStringLiteral("the event loop stood still for %1 ms").arg(gapMs)));
        // The client's error comes first and the server notices the closed connection later, so
        // this is waited for instead of being checked once.
        QVERIFY(test::waitFor([&] { return flood.hangUps() == flood.connections(); }, vexo::test::kHangMs));
        QVERIFY2(flood.bytesSent() - sentAtAnswer < 16 * 1024 * 1024, qPrintable(QString::number(flood.bytesSent() - sentAtAnswer)));
        const qint64 grown = test::peakResidentBytes() - before;
        // The listing's cap plus a fixed 96 MiB for everything else in the process. A client that
        // kept the whole flood would go far past it.
        QVERIFY2(grown < WebdavClient::kListBytes + 96 * 1024 * 1024, qPrintable(QStringLiteral("peak grew by %1 bytes").arg(grown)));
    }

    // Markup that a pattern scan would walk again and again (openings that never close, blocks
    // without end) is read in one pass: the answer comes at once, in memory to match, and a
    // large body is read off the UI thread, whose event loop keeps turning.
    void hostileMultistatusIsReadInOnePass_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("code");
        // One opening is 12 bytes, so the division gives 174762 repeats, or 2097144 bytes, just
        // under 2 MiB.
        QTest::newRow("2 MiB of openings without >") << QByteArray("<d:response ").repeated(2 * 1024 * 1024 / 12) << "format";
        QTest::newRow("2 MiB of unclosed responses")
            << ("<d:multistatus xmlns:d=\"DAV:\">" + QByteArray("<d:response><d:href>/a</d:href>").repeated(60000)) << "format";
        QTest::newRow("8 MiB of honest entries")
            << ("<d:multistatus xmlns:d=\"DAV:\">" +
                QByteArray("<d:response><d:href>/dav/f.mkv</d:href><d:propstat><d:prop><d:getcontentlength>7</d:getcontentlength>"
                           "</d:prop></d:propstat></d:response>").repeated(70000) +
                "</d:multistatus>")
            << "";
    }
    // The body size, the answer, the loop's longest pause and the memory peak are judged together,
    // as a correct result that took quadratic time or froze the loop would still be a failure.
    void hostileMultistatusIsReadInOnePass() {
        QFETCH(QByteArray, body);
        QFETCH(QString, code);
        HttpServer server;
        QVERIFY(server.listen());
        server.setFallback([&](HttpExchange *ex) { ex->respond(207, body, "application/xml"); });
        WebdavClient client(QUrl(server.baseUrl()));
        test::resetPeakResident();
        const qint64 before = test::residentBytes();
        test::LoopWatch loop;
        Outcome<QList<WebdavEntry>> listed(client.list("/"));
        QVERIFY(listed.wait(60000));
        const qint64 gapMs = loop.longestGapMs();
        if (code.isEmpty()) {
            QVERIFY2(listed.ok(), qPrintable(listed.errorText()));
            // The request was for "/", and none of the entries has that path, so nothing is left
            // out and all 70000 remain.
            QCOMPARE(listed.value().size(), 70000);
        } else {
            QCOMPARE(codeOf(listed.error()), code);
        }
        QVERIFY2(gapMs < 2500, qPrintable(QStringLiteral("the event loop stood still for %1 ms").arg(gapMs)));
        const qint64 grown = test::peakResidentBytes() - before;
        // The allowance grows linearly with the body: for the first row, 20 times 2097144 bytes is
        // about 40 MiB, plus the fixed 96 MiB. Memory that grew with the square of the input would
        // not fit.
        QVERIFY2(grown < 20 * body.size() + 96 * 1024 * 1024, qPrintable(QStringLiteral("peak grew by %1 bytes").arg(grown)));
    }

    void checksAnAddress_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<WebdavCheck>("result");
        QTest::newRow("207") << 207 << WebdavCheck::ok;
        // Only a 207 proves WebDAV. An ordinary success shows that something answers at the
        // address, but not that it can list folders.
        QTest::newRow("200 plain web server") << 200 << WebdavCheck::notWebdav;
        QTest::newRow("401") << 401 << WebdavCheck::badLogin;
        QTest::newRow("403") << 403 << WebdavCheck::badLogin;
        QTest::newRow("302 not followed") << 302 << WebdavCheck::notWebdav;
        // A negative status makes the test close its server first, so that the connection itself
        // fails.
        QTest::newRow("refused") << -1 << WebdavCheck::unreachable;
    }
    void checksAnAddress() {
        QFETCH(int, status);
        QFETCH(WebdavCheck, result);
        HttpServer server;
        QVERIFY(server.listen());
        QList<HttpRequest> seen;
        server.setFallback([&, status](HttpExchange *ex) {
            seen << ex->request();
            ex->respond(status, "<x/>", "application/xml", {{"Location", "/other"}});
        });
        // The address is taken while the server is still listening, so the client later calls a
        // port that was in use and has just been closed.
        QString base = server.baseUrl();
        if (status < 0) {
            server.close();
        }
        WebdavClient client(QUrl(base), {nullptr, QString("bob"), QString()});
        Outcome<WebdavCheck> checked(client.check(""));
        QVERIFY(checked.wait(vexo::test::kHangMs));
        // Even a refused connection must not throw: check() reports each of these outcomes as its
        // value.
        QVERIFY(checked.ok());
        QCOMPARE(checked.value(), result);
        if (status > 0) {
            QCOMPARE(seen.size(), 1);
            // An empty path is asked for as "/". Depth 0 below limits the question to the address
            // itself, so a large folder costs no listing.
            QCOMPARE(seen[0].path, QStringLiteral("/"));
            QCOMPARE(seen[0].header("Depth"), QByteArray("0"));
        }
    }

    // Starts a check with a limit of 5000 ms and a listing with its own limit side by side, then
    // moves the manual clock past one after the other.
    void aSilentServerIsUnreachable() {
        ManualClockScope scope;
        HttpServer server;
        QVERIFY(server.listen());
        server.setFallback([](HttpExchange *) {});  // never answers
        WebdavClient client(QUrl(server.baseUrl()));
        Outcome<WebdavCheck> checked(client.check("/", 5000));
        Outcome<QList<WebdavEntry>> listed(client.list("/"));
        // Real time, not clock time: it lets both requests get under way before the clock jumps.
        // Advancing too early could miss timers that are not yet set.
        vexo::test::settle(200);
        scope.clock.advance(5100);
        QVERIFY(checked.wait(vexo::test::kHangMs));
        QCOMPARE(checked.value(), WebdavCheck::unreachable);
        // At 5100 ms the check is over and the listing still waits, which shows that the limits
        // are separate. The next step brings the clock to 15100 ms, so the listing's limit lies
        // between the two.
        QVERIFY(!listed.done());
        scope.clock.advance(10000);
        QVERIFY(listed.wait(vexo::test::kHangMs));
        QCOMPARE(codeOf(listed.error()), QStringLiteral("timeout"));
    }

    void movesAndDeletesWithMappedStatuses_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");  // empty: success
        QTest::newRow("move 201") << "move" << 201 << "";
        QTest::newRow("move 204") << "move" << 204 << "";
        QTest::newRow("move 200") << "move" << 200 << "";
        // A 207 is a success for a listing but not for a move: it says that results differ between
        // members, so some may not have moved.
        QTest::newRow("move 207 partial") << "move" << 207 << "status 207";
        QTest::newRow("move 412") << "move" << 412 << "exists";
        QTest::newRow("move 423") << "move" << 423 << "locked";
        QTest::newRow("move 409") << "move" << 409 << "conflict";
        QTest::newRow("move 405") << "move" << 405 << "forbidden";
        QTest::newRow("move 302") << "move" << 302 << "status 302";
        QTest::newRow("delete 204") << "delete" << 204 << "";
        // The aim of a delete is that the item is gone. With 404 it already is, so this counts as
        // success and a repeated delete does no harm.
        QTest::newRow("delete 404") << "delete" << 404 << "";
        QTest::newRow("delete 202") << "delete" << 202 << "";
        QTest::newRow("delete 403") << "delete" << 403 << "forbidden";
        QTest::newRow("delete 401") << "delete" << 401 << "auth";
        QTest::newRow("delete 500") << "delete" << 500 << "status 500";
    }
    void movesAndDeletesWithMappedStatuses() {
        QFETCH(QString, operation);
        QFETCH(int, status);
        QFETCH(QString, code);
        HttpServer server;
        QVERIFY(server.listen());
        QList<HttpRequest> seen;
        server.setFallback([&, status](HttpExchange *ex) {
            seen << ex->request();
            // The 200 KiB body goes with successes and failures alike, so the outcome must follow
            // from the status whatever else the server sends.
            ex->respond(status, QByteArray(200 * 1024, 'x'), "text/plain", {{"Location", "/elsewhere"}});
        });
        // The path and query of the base address must not leak into requests. The targets checked
        // below start at the server's root.
        WebdavClient client(QUrl(server.baseUrl() + "/ignored?q=1"), {nullptr, QString("bob"), QString("pw")});
        // Only the chosen arm is evaluated, so one request is sent. Passing both through done()
        // also gives the two arms the same type.
        Outcome<bool> run(operation == "move" ? done(client.move("/dav/A B", "dav/C#D", true))
                                              : done(client.remove("/dav/x y.mkv", false)));
        QVERIFY(run.wait(vexo::test::kHangMs));
        if (code.isEmpty())
            QVERIFY2(run.ok(), qPrintable(run.errorText()));
        else
            QCOMPARE(codeOf(run.error()), code);
        QCOMPARE(seen.size(), 1);
        if (operation == "move") {
            QCOMPARE(seen[0].method, QByteArray("MOVE"));
            // The last argument of move says that the item is a folder, which adds the trailing
            // slash to both paths: "/dav/A B" becomes "/dav/A%20B/".
            QCOMPARE(seen[0].target, QByteArray("/dav/A%20B/"));
            // The destination is an absolute address. Its # has to be sent as %23, or the rest of
            // the name would be read as a fragment and the item would land at "/dav/C".
            QCOMPARE(seen[0].header("Destination"), (server.baseUrl() + "/dav/C%23D/").toUtf8());
            // F forbids the server to replace an existing target; a 412 then means that the name
            // is taken, hence the code "exists".
            QCOMPARE(seen[0].header("Overwrite"), QByteArray("F"));
        } else {
            QCOMPARE(seen[0].method, QByteArray("DELETE"));
            QCOMPARE(seen[0].target, QByteArray("/dav/x%20y.mkv"));
        }
        QCOMPARE(seen[0].header("Authorization"), WebdavClient::basicAuth("bob", QString("pw")));
    }

    void neverSendsBasicOverPlainHttpOutsideTheHome() {
        // Refused before anything is sent, so nothing reaches that address.
        for (const QString &base : {QStringLiteral("http://203.0.113.9:8080"), QStringLiteral("http://dav.example.com")}) {
            WebdavClient client(QUrl(base), {nullptr, QString("bob"), QString("pw")});
            Outcome<QList<WebdavEntry>> listed(client.list("/"));
            Outcome<WebdavCheck> checked(client.check("/"));
            Outcome<bool> moved(done(client.move("/a", "/b", false)));
            Outcome<bool> removed(done(client.remove("/a", false)));
            // The first wait gets the long limit and the others 500 ms, as a refusal made before
            // any connection has nothing to wait for.
            QVERIFY(listed.wait(vexo::test::kHangMs) && checked.wait(500) && moved.wait(500) && removed.wait(500));
            QCOMPARE(codeOf(listed.error()), QStringLiteral("insecure"));
            QCOMPARE(checked.value(), WebdavCheck::insecure);
            QCOMPARE(codeOf(moved.error()), QStringLiteral("insecure"));
            QCOMPARE(codeOf(removed.error()), QStringLiteral("insecure"));
            try {
                // Building a request is synchronous, so the refusal is thrown here directly and
                // needs no Outcome.
                client.downloadRequest("/a.mkv");
                QFAIL("built");
            } catch (const WebdavException &e) {
                QCOMPARE(e.code(), QStringLiteral("insecure"));
            }
        }
        // Over https, inside the home, or without a sign-in it is allowed.
        QVERIFY(WebdavClient(QUrl("https://dav.example.com"), {nullptr, QString("bob"), QString("pw")})
                    .downloadRequest("/a")
                    .headers.size() == 2);
        // A private network address counts as inside the home, so a sign-in over plain http is
        // accepted for it.
        QVERIFY(WebdavClient(QUrl("http://192.168.1.5"), {nullptr, QString("bob"), QString("pw")})
                    .downloadRequest("/a")
                    .url.isValid());
        // Without a sign-in there are no credentials to expose, so plain http to a public host is
        // allowed.
        QVERIFY(WebdavClient(QUrl("http://dav.example.com")).downloadRequest("/a").url.isValid());
    }

    // With a sign-in the 302 itself is the result: one request and no body. Without one the client
    // goes on to /b.mkv, which makes two requests and gives the body "file". This keeps the
    // credentials from travelling on to wherever a server points.
    void aDownloadWithASignInDoesNotFollowRedirects() {
        HttpServer server;
        QVERIFY(server.listen());
        QStringList paths;
        server.setFallback([&](HttpExchange *ex) {
            paths << ex->request().path;
            if (ex->request().path == "/a.mkv")
                ex->respond(302, {}, {}, {{"Location", "/b.mkv"}});
            else
                ex->respond(200, "file", "video/x-matroska");
        });
        for (const bool signedIn : {true, false}) {
            // The handler shares this list across both turns, so it is emptied before the second
            // count.
            paths.clear();
            WebdavClient client(QUrl(server.baseUrl()),
                                signedIn ? WebdavClient::Config{nullptr, QString("bob"), QString("pw")}
                                         : WebdavClient::Config{});
            QByteArray body;
            Outcome<HttpResponse> read(client.openRead(
                "a.mkv", [](const HttpResponse &) { return true; },
                [&body](const QByteArray &piece) {
                    body += piece;
                    return true;
                }));
            QVERIFY(read.wait());
            QVERIFY2(read.ok(), qPrintable(read.errorText()));
            QCOMPARE(read.value().status, signedIn ? 302 : 200);
            QCOMPARE(paths.size(), signedIn ? 1 : 2);
            QCOMPARE(body, signedIn ? QByteArray() : QByteArray("file"));
        }
    }

    // Steps the manual clock to 19000 ms, where the read must still be waiting, and then to 20500
    // ms, where it must have failed. The limit for the response head therefore lies between these
    // two.
    void aDownloadHeadThatNeverComesTimesOut() {
        ManualClockScope scope;
        HttpServer server;
        QVERIFY(server.listen());
        server.setFallback([](HttpExchange *) {});
        WebdavClient client(QUrl(server.baseUrl()));
        Outcome<HttpResponse> read(client.openRead("/a", {}, {}));
        vexo::test::settle(200);
        scope.clock.advance(19000);
        vexo::test::settle(50);
        QVERIFY(!read.done());
        scope.clock.advance(1500);
        QVERIFY(read.wait(vexo::test::kHangMs));
        // A download fails with the HTTP layer's own exception, not a WebdavException, so codeOf
        // would not give a plain "timeout" here.
        const auto e = read.errorAs<HttpException>();
        QVERIFY(e);
        QCOMPARE(e->kind(), HttpException::Kind::timeout);
    }

    // Runs the operations in an order where each builds on the last: list, refuse a move, move,
    // read the moved file, delete, delete again. Results are checked on disk too, so a server
    // reply alone is not taken as proof.
    void worksAgainstLighttpd() {
        test::WebdavServer dav({.user = "vexo", .password = "pw"});
        QVERIFY2(dav.start(), qPrintable(dav.error()));
        const QByteArray bytes(300000, 'v');
        // The names hold blanks and an ampersand, so escaping in paths and in the XML listing is
        // tried against a server that does its own encoding.
        QVERIFY(writeTree(dav.root(), {{"Movies/A B.mkv", bytes}, {"Movies/Tom & Jerry.srt", "1\n"}, {"Movies/Sub/x.srt", "2\n"}}));
        WebdavClient client(QUrl(dav.url()), {nullptr, QString("vexo"), QString("pw")});

        Outcome<QList<WebdavEntry>> listed(client.list("/Movies"));
        QVERIFY(listed.wait());
        QVERIFY2(listed.ok(), qPrintable(listed.errorText() + dav.logText()));
        QList<WebdavEntry> e = listed.value();
        // The order of a listing is the server's choice, so it is sorted by name before entries
        // are checked by position.
        std::sort(e.begin(), e.end(), [](const WebdavEntry &a, const WebdavEntry &b) { return a.name < b.name; });
        QCOMPARE(e.size(), 3);
        QCOMPARE(e[0].name, QStringLiteral("A B.mkv"));
        QCOMPARE(e[0].href, QStringLiteral("/Movies/A B.mkv"));
        QCOMPARE(e[0].size, std::optional<qint64>(bytes.size()));
        QCOMPARE(e[1].name, QStringLiteral("Sub"));
        QVERIFY(e[1].isDir);
        QCOMPARE(e[2].name, QStringLiteral("Tom & Jerry.srt"));

        Outcome<WebdavCheck> ok(client.check("/"));
        // A second client with a wrong password. The same refusal shows up in two ways: check()
        // returns badLogin and list() throws "auth".
        WebdavClient wrong(QUrl(dav.url()), {nullptr, QString("vexo"), QString("nope")});
        Outcome<WebdavCheck> bad(wrong.check("/"));
        Outcome<QList<WebdavEntry>> badList(wrong.list("/"));
        QVERIFY(ok.wait() && bad.wait() && badList.wait());
        QCOMPARE(ok.value(), WebdavCheck::ok);
        QCOMPARE(bad.value(), WebdavCheck::badLogin);
        QCOMPARE(codeOf(badList.error()), QStringLiteral("auth"));

        // No overwrite: a taken name is "exists" and nothing moves.
        Outcome<bool> taken(done(client.move("/Movies/A B.mkv", "/Movies/Tom & Jerry.srt", false)));
        QVERIFY(taken.wait());
        QCOMPARE(codeOf(taken.error()), QStringLiteral("exists"));
        // The refused move must leave the source in place, as the next move starts from it.
        QVERIFY(QFile::exists(dav.root() + "/Movies/A B.mkv"));
        // The two moves run at the same time and touch different names, so neither depends on
        // which one ends first.
        Outcome<bool> moved(done(client.move("/Movies/A B.mkv", "/Movies/C D.mkv", false)));
        Outcome<bool> movedDir(done(client.move("/Movies/Sub", "/Movies/Sub 2", true)));
        QVERIFY(moved.wait() && movedDir.wait());
        QVERIFY2(moved.ok(), qPrintable(moved.errorText()));
        QVERIFY2(movedDir.ok(), qPrintable(movedDir.errorText()));
        QVERIFY(QFile::exists(dav.root() + "/Movies/C D.mkv"));
        QVERIFY(QFile::exists(dav.root() + "/Movies/Sub 2/x.srt"));

        QByteArray body;
        int status = 0;
        // The first callback sees the head before any of the body, and the second gets the body
        // piece by piece. Both return true to go on; the pieces are joined here because one file
        // may arrive in several.
        Outcome<HttpResponse> got(client.openRead(
            "/Movies/C D.mkv",
            [&status](const HttpResponse &head) {
                status = head.status;
                return true;
            },
            [&body](const QByteArray &piece) {
                body += piece;
                return true;
            }));
        QVERIFY(got.wait());
        QVERIFY2(got.ok(), qPrintable(got.errorText()));
        QCOMPARE(status, 200);
        QVERIFY(body == bytes);

        Outcome<bool> removed(done(client.remove("/Movies/C D.mkv", false)));
        Outcome<bool> removedDir(done(client.remove("/Movies/Sub 2", true)));
        QVERIFY(removed.wait() && removedDir.wait());
        QVERIFY2(removed.ok() && removedDir.ok(), qPrintable(removed.errorText() + removedDir.errorText()));
        QVERIFY(!QFile::exists(dav.root() + "/Movies/C D.mkv"));
        // The folder still held x.srt when it was deleted, so this also shows that a delete takes
        // the contents with it.
        QVERIFY(!QFileInfo::exists(dav.root() + "/Movies/Sub 2"));
        Outcome<bool> again(done(client.remove("/Movies/C D.mkv", false)));  // 404: already gone
        QVERIFY(again.wait());
        QVERIFY2(again.ok(), qPrintable(again.errorText()));
    }
};

// A core application is enough: it supplies the event loop that the network and the coroutines
// need, without a display. The moc include below belongs to it, as the Q_OBJECT class is defined
// in a source file.
QTEST_GUILESS_MAIN(TestWebdavClient)
#include "tst_webdav_client.moc"
