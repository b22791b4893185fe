// The readers of what DNS servers and TLS servers send for the outside-address detection: PTR
// queries and answers, the first TLS flight, certificate names; tables of hand-made messages
// and a short fuzz run (also built with the sanitizers).
#include "features/media/outside/outside_probes.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace vexo;

namespace {

// Feeds hand-made bytes to the DNS, TLS and X.509 readers and checks what they return or refuse.
// Small builders are nested to form a message: names and answers make a DNS response, handshake
// messages are wrapped in records, and DER elements are stacked into a certificate. Since the
// builders write each length from the content given, a broken message has to be made on purpose,
// by cutting, patching or spelling out bytes. The fuzz run at the end starts from the same
// builders.
QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// High byte first, as DNS and TLS both send their numbers: 300 becomes 01 2c.
QByteArray u16(int v) {
    QByteArray b;
    b.append(char((v >> 8) & 0xff)).append(char(v & 0xff));
    return b;
}

QByteArray u24(int v) { return QByteArray(1, char((v >> 16) & 0xff)) + u16(v & 0xffff); }

// Writes each part behind its length and ends with a zero byte: "nas.home" becomes 03 nas 04 home
// 00. No limit is enforced, so over-long names can be built too.
QByteArray label(const QByteArray &name) {
    QByteArray out;
    for (const QByteArray &l : name.split('.'))
        out += char(l.size()) + l;
    return out + '\0';
}

// A response to a PTR question for 20.1.168.192.in-addr.arpa with the given answers.
QByteArray response(quint16 id, int rcode, const QList<QByteArray> &answers, int flags2 = 0x80) {
    // The twelve header bytes: id, two flag bytes, then the counts for questions, answers and two
    // empty sections. With the default `flags2` the first flag byte is 0x81, whose top bit marks a
    // response; passing 0 clears that bit.
    QByteArray m = u16(id) + QByteArray(1, char(flags2 | 0x01)) + QByteArray(1, char(rcode)) + u16(1) + u16(int(answers.size())) +
                   u16(0) + u16(0);
    // The question name takes 27 bytes from offset 12, and type and class four more, so the first
    // answer starts at offset 43.
    m += label("20.1.168.192.in-addr.arpa") + u16(12) + u16(1);
    for (const QByteArray &a : answers)
        m += a;
    return m;
}

// An answer whose owner points back at the question name (offset 12).
QByteArray answer(int type, const QByteArray &data) { return hex("c00c") + u16(type) + u16(1) + hex("00000e10") + u16(int(data.size())) + data; }

// The length field has 16 bits, so a payload must stay below 65536 bytes.
QByteArray tlsRecord(const QByteArray &payload, char type = 22) { return QByteArray(1, type) + hex("0303") + u16(int(payload.size())) + payload; }
// Unlike the record around it, a handshake message carries a 24-bit length, and it may be spread
// over several records.
QByteArray handshake(int type, const QByteArray &body) { return QByteArray(1, char(type)) + u24(int(body.size())) + body; }
// The body is the version, 32 random bytes, an empty session id, one cipher suite and no
// compression. Only the version varies between tests.
QByteArray serverHello(const char *version = "0303") { return handshake(2, hex(version) + QByteArray(32, 'r') + hex("00c02f00")); }
// A second, three-byte entry follows the real one, so a reader that returns anything but the first
// certificate is noticed.
QByteArray certificateMsg(const QByteArray &der) {
    const QByteArray entry = u24(int(der.size())) + der;
    return handshake(11, u24(int(entry.size())) + entry + u24(3) + "xyz");
}

// Picks the shortest DER length form: 5 is written 05, 200 becomes 81 c8 and 300 becomes 82 01 2c.
// Content of 65536 bytes or more does not fit.
QByteArray der(quint8 tag, const QByteArray &content) {
    QByteArray out(1, char(tag));
    if (content.size() < 128)
        out += char(content.size());
    else if (content.size() < 256)
        out += char(0x81) + QByteArray(1, char(content.size()));
    else
        out += char(0x82) + u16(int(content.size()));
    return out + content;
}

QByteArray cnAttr(quint8 tag, const QByteArray &name) { return hex("0603550403") + der(tag, name); }
QByteArray san(const QList<QPair<quint8, QByteArray>> &names, bool critical) {
    QByteArray seq;
    for (const auto &n : names)
        seq += der(n.first, n.second);
    return hex("0603551d11") + (critical ? hex("0101ff") : QByteArray()) + der(0x04, der(0x30, seq));
}

// Returns at the first certificate, leaving later chunks unread. An empty result means either that
// the data ran out or that the reader threw; only the second sets `error`.
std::optional<QByteArray> feed(const QList<QByteArray> &chunks, QString *error = nullptr) {
    // One reader takes all chunks, because a record or message may begin in one and end in
    // another.
    TlsFlightReader reader;
    try {
        for (const QByteArray &c : chunks)
            if (const auto cert = reader.add(c))
                return cert;
    } catch (const TlsFormatError &e) {
        if (error)
            *error = QString::fromLatin1(e.what());
    }
    return std::nullopt;
}

}  // namespace

class TestOutsideParsers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void queryBytes() {
        QCOMPARE(Dns::reverseName(" 192.168.1.20 "), QString("20.1.168.192.in-addr.arpa"));
        const QByteArray q = Dns::query(0x1234, "NAS.Example.");
        // The name is sent in lower case and without its trailing dot; the last four bytes are
        // type 12 (PTR) and class 1.
        QCOMPARE(q, hex("123401000001000000000000") + label("nas.example") + hex("000c0001"));
        QVERIFY_THROWS_EXCEPTION(DnsArgumentError, Dns::query(1, QString(64, 'a') + ".example"));
        // 63 bytes is the longest label allowed, which the 64 above exceeds. The sum is header,
        // length byte, label, end byte, type and class.
        QCOMPARE(Dns::query(1, QString(63, 'a')).size(), 12 + 1 + 63 + 1 + 4);
    }

    void parsesAnswers() {
        // A PTR name that ends in a pointer into the question ("in-addr.arpa" is not repeated).
        const QByteArray withPointer = hex("036e6173") + hex("c019");  // "nas" + pointer to "in-addr.arpa" (offset 25)
        const QByteArray m = response(7, 0, {answer(12, label("nas.home")), answer(12, withPointer), answer(1, hex("c0a80114")),
                                             answer(16, "\x04text")});
        const auto r = Dns::parse(m, 7);
        QVERIFY(r);
        QCOMPARE(r->size(), 4);
        QCOMPARE((*r)[0], (DnsRecord{"20.1.168.192.in-addr.arpa", 12, QString("nas.home")}));
        // Offset 25 is the header's 12 bytes plus the 13 bytes of the labels 20, 1, 168 and 192.
        QCOMPARE((*r)[1].value, std::optional<QString>("nas.in-addr.arpa"));
        QCOMPARE((*r)[2].value, std::optional<QString>("192.168.1.20"));
        // A record of a type without a reader stays in the list with its type but no value, so it
        // is not mistaken for a missing answer.
        QCOMPARE((*r)[3].value, std::nullopt);
        QCOMPARE((*r)[3].type, 16);
    }

    void rejectsAnswers_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("records");  // -1: none
        // Response code 3 gives an empty list even though an answer is attached. That differs from
        // no result, which stands for a message that cannot be used.
        QTest::newRow("no such name") << response(9, 3, {answer(12, label("x"))}) << 9 << 0;
        QTest::newRow("another id") << response(9, 0, {answer(12, label("x"))}) << 10 << -1;
        QTest::newRow("a query, not a response") << response(9, 0, {answer(12, label("x"))}, 0x00) << 9 << -1;
        QTest::newRow("short") << hex("0009") << 9 << -1;
        // The answer announces three bytes of data, but only two are left.
        QTest::newRow("data past the end") << response(9, 0, {answer(12, label("x")).chopped(1)}) << 9 << -1;
        QByteArray longName;
        // Five labels of 60 bytes are each legal, but with their length bytes and the end byte
        // they add up to 306.
        for (int i = 0; i < 5; ++i)
            longName += char(60) + QByteArray(60, 'a');
        QTest::newRow("owner over 255 bytes") << response(9, 0, {longName + QByteArray(1, '\0') + u16(12) + u16(1) + hex("00000000") + u16(0)}) << 9
                                              << -1;
        // An owner that points at itself.
        QByteArray loop = response(9, 0, {});
        // response() wrote an answer count of 0 for the empty list. This sets its low byte to 1,
        // or the reader would never look at the owner appended below.
        loop[7] = 1;
        const int self = int(loop.size());
        // The owner starts at offset 43, so the pointer bytes are c0 2b and lead back to
        // themselves.
        loop += char(0xC0 | (self >> 8)) + QByteArray(1, char(self & 0xff)) + u16(12) + u16(1) + hex("00000000") + u16(0);
        QTest::newRow("pointer loop") << loop << 9 << -1;
        // The top two bits of 0x40 are 01, which is neither a plain label (00) nor a pointer (11).
        QTest::newRow("bad label kind") << response(9, 0, {hex("40") + u16(12) + u16(1) + hex("00000000") + u16(0)}) << 9 << -1;
    }
    void rejectsAnswers() {
        QFETCH(QByteArray, message);
        QFETCH(int, id);
        QFETCH(int, records);
        const auto r = Dns::parse(message, quint16(id));
        QCOMPARE(r ? int(r->size()) : -1, records);
    }

    void readsNames() {
        // "a.b" fills offsets 1 to 5; at offset 6 comes the label "c" followed by a pointer back
        // to offset 1.
        const QByteArray m = hex("00") + label("a.b") + hex("01") + QByteArray("c") + hex("c001");
        const auto plain = Dns::readName(m, 1);
        QVERIFY(plain);
        QCOMPARE(plain->first, QString("a.b"));
        QCOMPARE(plain->second, 6);
        const auto jumped = Dns::readName(m, 6);
        QVERIFY(jumped);
        QCOMPARE(jumped->first, QString("c.a.b"));
        // After a jump the end is the byte behind the pointer, not the end of the name jumped to;
        // a caller goes on reading the record from there.
        QCOMPARE(jumped->second, 10);
        QVERIFY(!Dns::readName(m, 99));
        QVERIFY(!Dns::readName(hex("c0"), 0));
        // 64 jumps are allowed, the 65th is not.
        QByteArray chain;
        // The pointer at offset 2i leads to 2i + 2, up to the zero byte at 130. Starting at 2
        // takes 64 jumps, starting at 0 takes 65.
        for (int i = 0; i < 65; ++i)
            chain += hex("c0") + QByteArray(1, char(2 * (i + 1)));
        chain += hex("00");
        QVERIFY(Dns::readName(chain, 2));
        QVERIFY(!Dns::readName(chain, 0));
    }

    void readsTheCertificateOfAFlight() {
        // 300 bytes need more than the lowest length byte, so the upper ones are tested too.
        const QByteArray cert = QByteArray(300, 'C');
        const QByteArray flight = serverHello() + certificateMsg(cert) + handshake(14, {});
        // One record; the handshake spread over many records; bytes one at a time.
        QCOMPARE(feed({tlsRecord(flight)}), std::optional<QByteArray>(cert));
        QByteArray spread;
        // The 362 bytes become 52 records, well under the number refused below.
        for (qsizetype i = 0; i < flight.size(); i += 7)
            spread += tlsRecord(flight.mid(i, 7));
        QCOMPARE(feed({spread}), std::optional<QByteArray>(cert));
        QList<QByteArray> bytes;
        // Single bytes also split the five-byte record headers, not just the messages inside.
        for (char c : spread)
            bytes << QByteArray(1, c);
        QCOMPARE(feed(bytes), std::optional<QByteArray>(cert));
    }

    void refusesBadFlights_data() {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QString>("error");
        QTest::newRow("alert") << QList<QByteArray>{tlsRecord(hex("0246"), 21)} << "alert";
        QTest::newRow("not TLS") << QList<QByteArray>{QByteArray("HTTP/1.1 400 Bad\r\n")} << "not a TLS handshake";
        QTest::newRow("TLS 1.3 hello") << QList<QByteArray>{tlsRecord(serverHello("0304"))} << "not TLS 1.2";
        QTest::newRow("no certificate") << QList<QByteArray>{tlsRecord(serverHello() + handshake(14, {}))} << "no certificate";
        QTest::newRow("empty list") << QList<QByteArray>{tlsRecord(handshake(11, u24(0)))} << "empty certificate list";
        // The entry claims 200 bytes and only four follow.
        QTest::newRow("bad certificate") << QList<QByteArray>{tlsRecord(handshake(11, u24(10) + u24(200) + "abcd"))} << "bad certificate";
        QList<QByteArray> many;
        // Four zero bytes read as one empty message of type 0, so nothing in the content is
        // refused and the number of records has to end it.
        for (int i = 0; i < 257; ++i)
            many << tlsRecord(hex("00"));
        QTest::newRow("too many records") << many << "too many records";
        QList<QByteArray> huge;
        // The bytes read as a message of 0x070707 = 460551 bytes. The 300000 sent never complete
        // it, so only the size limit can stop the reader from collecting more.
        for (int i = 0; i < 5; ++i)
            huge << tlsRecord(QByteArray(60000, '\x07'));
        QTest::newRow("flight too long") << huge << "first flight too long";
    }
    void refusesBadFlights() {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QString, error);
        QString got;
        QVERIFY(!feed(chunks, &got));
        QCOMPARE(got, error);
    }

    void certificateNames() {
        const QByteArray issuer = der(0x30, der(0x31, der(0x30, cnAttr(0x13, "Home CA"))));
        const QByteArray subject = der(0x30, der(0x31, der(0x30, cnAttr(0x0C, "nas.example.net"))));
        const QByteArray ext = san({{0x82, "nas.example.net"}, {0x87, hex("0a000005")}, {0x82, "nas.local"}}, true);
        // Holds only what the name readers look for; serial number, validity and key are left out.
        // The issuer stands before the subject, so returning the first common name found would
        // give "Home CA".
        const QByteArray cert = der(0x30, der(0x30, hex("a003020102") + issuer + subject + der(0xa3, der(0x30, der(0x30, ext)))));
        QCOMPARE(X509Names::commonNameFromDer(cert), std::optional<QString>("nas.example.net"));
        // The IP address between the two names is skipped and the order is kept.
        QCOMPARE(X509Names::subjectAltNames(cert), (QStringList{"nas.example.net", "nas.local"}));
        // Not critical; IP addresses only; none at all.
        QCOMPARE(X509Names::subjectAltNames(san({{0x82, "a.example"}}, false)), QStringList{"a.example"});
        QCOMPARE(X509Names::subjectAltNames(san({{0x87, hex("0a000005")}}, false)), QStringList{});
        QCOMPARE(X509Names::subjectAltNames(issuer), QStringList{});
        // The identifier is there, but the data ends before its value.
        QCOMPARE(X509Names::commonNameFromDer(hex("0603550403")), std::nullopt);
        // A critical flag whose length cannot be read ends the search.
        QCOMPARE(X509Names::subjectAltNames(hex("0603551d110184")), QStringList{});
    }

    void derLengths_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("length");  // -1: none
        QTest::addColumn<qint64>("content");
        QTest::newRow("short") << hex("05") << qint64(5) << qint64(1);
        QTest::newRow("one byte") << hex("81c8") << qint64(200) << qint64(2);
        QTest::newRow("three bytes") << hex("83010000") << qint64(65536) << qint64(4);
        QTest::newRow("cut") << hex("8201") << qint64(-1) << qint64(0);
        QTest::newRow("indefinite") << hex("80") << qint64(-1) << qint64(0);
        // Lengths of four bytes are refused whatever their value, here just 1.
        QTest::newRow("four bytes") << hex("8400000001") << qint64(-1) << qint64(0);
        QTest::newRow("empty") << QByteArray() << qint64(-1) << qint64(0);
    }
    void derLengths() {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, length);
        QFETCH(qint64, content);
        const auto l = X509Names::len(bytes, 0);
        QCOMPARE(l ? l->first : -1, length);
        // Rows without a length carry 0 as a filler, so the content offset is compared only when
        // there is one.
        if (l)
            QCOMPARE(l->second, content);
    }

    void subjectTexts() {
        QCOMPARE(X509Names::commonName("/C=DE/O=Home/CN= nas.example.net "), std::optional<QString>("nas.example.net"));
        QCOMPARE(X509Names::commonName("C=DE, CN=NAS, O=x"), std::optional<QString>("NAS"));
        // "CN=" inside another value must not match; it counts only at the start of an attribute.
        QCOMPARE(X509Names::commonName("O=ACN=x"), std::nullopt);
    }

    void clientHelloShape() {
        const QByteArray hello = TlsCertPeek::clientHello(QString("NAS.Example."));
        QCOMPARE(hello.left(3), hex("160301"));
        // Bytes 3 and 4 hold the record length, which leaves out the five header bytes.
        QCOMPARE(hello.size(), 5 + ((quint8(hello[3]) << 8) | quint8(hello[4])));
        QCOMPARE(hello[5], char(1));
        // Offset 9 follows five bytes of record header and four of handshake header.
        QCOMPARE(hello.mid(9, 2), hex("0303"));
        // The lengths nest: 11 for the name, 14 with its type and length bytes, 16 with the list
        // length.
        QVERIFY(hello.contains(hex("0000") + u16(16) + u16(14) + hex("00") + u16(11) + QByteArray("nas.example")));
        QVERIFY(hello.contains(hex("000a00080006001d00170018")));
        QVERIFY(hello.contains(hex("ff01000100")));
        const QByteArray bare = TlsCertPeek::clientHello(std::nullopt);
        // Without a host the whole server name extension disappears: four bytes of type and
        // length, five of inner fields and the 11-byte name.
        QCOMPARE(bare.size(), hello.size() - (4 + 5 + 11));
        QVERIFY(TlsCertPeek::clientHello(QString("nas")) != TlsCertPeek::clientHello(QString("nas")));  // fresh random
        QVERIFY_THROWS_EXCEPTION(TlsFormatError, TlsCertPeek::clientHello(QString::fromUtf8("nás.example")));
    }

    // Random and mutated messages: every reader ends without reading out of bounds.
    void fuzz() {
        // The fixed seed repeats the same messages on each run, so a failing round can be
        // reproduced.
        QRandomGenerator rng(20261216);
        const QList<QByteArray> seeds{
            response(7, 0, {answer(12, label("nas.home")), answer(1, hex("c0a80114"))}),
            tlsRecord(serverHello() + certificateMsg(QByteArray(64, 'C')) + handshake(14, {})),
            der(0x30, san({{0x82, "a.example"}}, true) + cnAttr(0x0C, "x")),
        };
        for (int round = 0; round < 3000; ++round) {
            QByteArray b = seeds[round % seeds.size()];
            const int edits = 1 + int(rng.bounded(8));
            // A cut at position 0 empties the message; the loop then stops, as there is no
            // position left to draw.
            for (int e = 0; e < edits && !b.isEmpty(); ++e) {
                const int at = int(rng.bounded(int(b.size())));
                switch (rng.bounded(3)) {
                case 0:
                    b[at] = char(rng.bounded(256));
                    break;
                case 1:
                    b.truncate(at);
                    break;
                default:
                    b.insert(at, char(rng.bounded(256)));
                }
            }
            // Every fifth round drops the mutated seed for up to 199 random bytes. The loop writes
            // every byte, since resize() leaves added ones undefined.
            if (round % 5 == 0) {
                b.resize(int(rng.bounded(200)));
                for (char &c : b)
                    c = char(rng.bounded(256));
            }
            // Id 7 is the id of the DNS seed, so messages whose id survived get past that check
            // and into the records. Results are ignored here and below: the readers only have to
            // return.
            Dns::parse(b, 7);
            for (int o = 0; o < b.size(); o += 13)
                Dns::readName(b, o);
            // feed() catches TlsFormatError, the expected refusal; an exception of an unrelated
            // type would leave this test.
            feed({b});
            X509Names::subjectAltNames(b);
            X509Names::commonNameFromDer(b);
            X509Names::len(b, 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestOutsideParsers)
#include "tst_outside_parsers.moc"
