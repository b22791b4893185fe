// Address and host-name rules: private and public addresses, names usable on the internet, and
// which hosts may receive a sign-in over plain http.
#include "features/media/host_rules.h"
#include "features/media/media_source_service.h"

#include <QtTest>

using namespace vexo;

// Lets the enum travel in a QVariant, which is how addColumn and QFETCH carry the values of a row.
Q_DECLARE_METATYPE(vexo::Ipv4Kind)

class TestHostRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows sit on both sides of the range edges: 172.16 to 172.31 is private with 172.15 and
    // 172.32 public, 100.64 to 100.127 is cgnat, and 198.18 to 198.19 is reserved with 198.20
    // public again. Blanks around an address are ignored; text without exactly four parts from 0
    // to 255 is invalid.
    void ipv4Kinds_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Ipv4Kind>("kind");
        const struct {
            const char *text;
            Ipv4Kind kind;
        } rows[] = {
            {"10.0.0.1", Ipv4Kind::private_},      {"172.16.0.1", Ipv4Kind::private_},    {"172.31.255.255", Ipv4Kind::private_},
            {"172.15.0.1", Ipv4Kind::public_},     {"172.32.0.1", Ipv4Kind::public_},     {"192.168.1.1", Ipv4Kind::private_},
            {" 192.168.1.1 ", Ipv4Kind::private_}, {"100.63.0.1", Ipv4Kind::public_},     {"100.64.0.1", Ipv4Kind::cgnat},
            {"100.127.255.255", Ipv4Kind::cgnat},  {"100.128.0.1", Ipv4Kind::public_},    {"127.0.0.1", Ipv4Kind::loopback},
            {"169.254.3.4", Ipv4Kind::linkLocal},  {"0.1.2.3", Ipv4Kind::reserved},       {"224.0.0.1", Ipv4Kind::reserved},
            {"255.255.255.255", Ipv4Kind::reserved}, {"192.0.2.1", Ipv4Kind::reserved},   {"198.51.100.11", Ipv4Kind::reserved},
            {"203.0.113.5", Ipv4Kind::reserved},   {"198.18.0.1", Ipv4Kind::reserved},    {"198.19.255.1", Ipv4Kind::reserved},
            {"198.20.0.1", Ipv4Kind::public_},     {"192.0.0.8", Ipv4Kind::reserved},     {"8.8.8.8", Ipv4Kind::public_},
            {"10.0.0", Ipv4Kind::invalid},         {"10.0.0.256", Ipv4Kind::invalid},     {"10.0.0.1.2", Ipv4Kind::invalid},
            {"10..0.1", Ipv4Kind::invalid},        {"10.0.0.-1", Ipv4Kind::invalid},      {"nas.local", Ipv4Kind::invalid},
            {"", Ipv4Kind::invalid},
        };
        // The text serves as row name and as input, so a failing row shows the address it was
        // given.
        for (const auto &r : rows)
            QTest::newRow(r.text) << QString(r.text) << r.kind;
    }
    void ipv4Kinds() {
        QFETCH(QString, text);
        QFETCH(Ipv4Kind, kind);
        QCOMPARE(ipv4Kind(text), kind);
    }

    void publicNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isPublic");
        const QString label63(63, 'a');
        const QString label64(64, 'a');
        // 253 characters: four labels of 61 plus ".com" make 61*4 + 3 + 4 = 251; pad to 253.
        const QString name253 = QString(61, 'a') + "." + QString(61, 'b') + "." + QString(61, 'c') + "." + QString(63, 'd') + ".com";
        // Guards the test data: 61 * 3 + 63 is 246, three dots and ".com" make 253. The next
        // length row relies on this being exactly the limit.
        QCOMPARE(name253.size(), 253);
        QTest::newRow("plain") << "media.example.com" << true;
        QTest::newRow("upper case, blanks, one trailing dot") << "  Media.Example.COM. " << true;
        QTest::newRow("two trailing dots") << "media.example.com.." << false;
        QTest::newRow("253 characters") << name253 << true;
        // The extra letter makes the first label 62 long, still within 63, so the total length is
        // the sole reason to refuse it.
        QTest::newRow("254 characters") << "x" + name253 << false;
        QTest::newRow("label of 63") << label63 + ".com" << true;
        QTest::newRow("label of 64") << label64 + ".com" << false;
        QTest::newRow("label starts with -") << "-a.example.com" << false;
        QTest::newRow("label ends with -") << "a-.example.com" << false;
        QTest::newRow("empty label") << "a..example.com" << false;
        QTest::newRow("underscore first") << "_dav.example.com" << true;
        QTest::newRow("single label") << "nas" << false;
        QTest::newRow("empty") << "" << false;
        // A public address is still no public name; addresses are refused here whatever their
        // range.
        QTest::newRow("ipv4") << "8.8.8.8" << false;
        QTest::newRow("ipv6") << "2001:db8::1" << false;
        QTest::newRow("suffix arpa") << "1.168.192.in-addr.arpa" << false;
        QTest::newRow("suffix lan") << "nas.lan" << false;
        QTest::newRow("suffix box") << "fritz.box" << false;
        QTest::newRow("suffix home.arpa") << "nas.home.arpa" << false;
        QTest::newRow("last two labels private") << "nas.local.lan" << false;
        // The last label needs at least two characters and no digits, except in the xn-- form of
        // an international name, which may hold them.
        QTest::newRow("digit in last label") << "host.c0m" << false;
        QTest::newRow("numeric last label") << "host.123" << false;
        QTest::newRow("idn top label") << "host.xn--p1ai" << true;
        QTest::newRow("one-letter top label") << "host.c" << false;
        // Well-formed names that routers answer to themselves are refused by a list of whole
        // names, compared without regard to case. The vendor's other names stay usable, as
        // home.keenetic.pro shows.
        QTest::newRow("router name") << "my.keenetic.net" << false;
        QTest::newRow("router name, capitals") << "RouterLogin.NET" << false;
        QTest::newRow("router name under local") << "router.local" << false;
        QTest::newRow("ordinary keenetic name") << "home.keenetic.pro" << true;
    }
    void publicNames() {
        QFETCH(QString, name);
        QFETCH(bool, isPublic);
        QCOMPARE(isPublicName(name), isPublic);
    }

    void namesAndDisplay() {
        // Drops all three trailing dots, where isPublicName accepts one and refuses two;
        // normalizing a name first would hide that difference.
        QCOMPARE(normalizeName("  NAS.Example.com... "), QString("nas.example.com"));
        QVERIFY(isIpLiteral(" 10.0.0.1 "));
        QVERIFY(isIpLiteral("fe80::1"));
        // Three parts are no literal, and neither is an address in brackets, though isLocalHost
        // takes the bracketed form.
        QVERIFY(!isIpLiteral("10.0.0"));
        QVERIFY(!isIpLiteral("[::1]"));
        // Names are compared after normalizing, so the first two become one, and the order of the
        // rest is kept. Wildcards are dropped, whole or partial, since they name no single host to
        // connect to, and so are private names and addresses.
        QCOMPARE(usableCertNames({"Media.Example.com", "media.example.com.", "*.example.com", "a*.example.com", "nas.local",
                                  "192.168.1.5", "second.example.org"}),
                 QStringList({"media.example.com", "second.example.org"}));
        QCOMPARE(usableCertNames({"*.example.com"}), QStringList());
        // The shown form leaves out scheme, user, password, query and fragment, and an empty path
        // becomes "/". A port is hidden only when it is the default of its own scheme: 443
        // disappears for https but stays for http.
        QCOMPARE(displayRemoteUrl("https://h.example.com:443"), QString("h.example.com/"));
        QCOMPARE(displayRemoteUrl("https://u:p@h.example.com:8443/dav?x=1#y"), QString("h.example.com:8443/dav"));
        QCOMPARE(displayRemoteUrl("http://h.example.com:80/a"), QString("h.example.com/a"));
        QCOMPARE(displayRemoteUrl("http://h.example.com:443/a"), QString("h.example.com:443/a"));
    }

    // The one rule for sending a sign-in over plain http.
    void localHosts_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("local");
        for (const char *h : {"NAS.local", "localhost", "nas", "10.0.0.2", "172.16.5.5", "172.31.0.1", "192.168.1.5", "[fe80::1]",
                              "fd00::5", "127.0.0.1", "169.254.0.9", "::1", "[::ffff:192.168.1.5]"})
            QTest::newRow(h) << QString(h) << true;
        // The numeric spellings matter because 134744072 has no dots and would pass as a plain
        // local name, yet it is 8.8.8.8. Likewise 8.8.2056 ends in 8 * 256 + 8, and the leading
        // zero makes 010 octal, so 8.0.0.1. The .local suffix counts only at the very end.
        for (const char *h : {"172.15.0.1", "172.32.0.1", "8.8.8.8", "2001:db8::1", "nas.lan", "media.example.com",
                              "nas.local.example.com", "", "::ffff:8.8.8.8",
                              // Other spellings of public addresses the resolver accepts.
                              "134744072", "0x08080808", "010.0.0.1", "8.8.2056", "0x7f.1.2.3.4"})
            QTest::newRow(h[0] ? h : "empty") << QString(h) << false;
        // Other spellings of private addresses stay private.
        QTest::newRow("127.1") << "127.1" << true;
        // 0xc0 is 192 and 0xa8 is 168, so this is 192.168.1.5.
        QTest::newRow("hex private") << "0xc0.0xa8.1.5" << true;
    }
    void localHosts() {
        QFETCH(QString, host);
        QFETCH(bool, local);
        QCOMPARE(isLocalHost(host), local);
    }

    // isLanHost answers "looks like home" (every name does): it never decides about sign-ins.
    void lanHosts_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("lan");
        QTest::addColumn<bool>("local");
        QTest::newRow("nas.local") << "nas.local" << true << true;
        QTest::newRow("10.1.2.3") << "10.1.2.3" << true << true;
        QTest::newRow("172.20.0.1") << "172.20.0.1" << true << true;
        QTest::newRow("169.254.1.1") << "169.254.1.1" << true << true;
        QTest::newRow("fe80::1") << "fe80::1" << true << true;
        QTest::newRow("8.8.8.8") << "8.8.8.8" << false << false;
        QTest::newRow("172.32.0.1") << "172.32.0.1" << false << false;
        QTest::newRow("2001:db8::1") << "2001:db8::1" << false << false;
        // The two rules part here: a name passes as lan but not as local. Using isLanHost for
        // sign-ins would send them in the clear to this host.
        QTest::newRow("public name") << "media.example.com" << true << false;
        // 300 is out of range, so the text is no address and is treated as a name: lan, but not
        // local.
        QTest::newRow("bad four-part text") << "10.0.0.300" << true << false;
        QTest::newRow("empty") << "  " << false << false;
    }
    void lanHosts() {
        QFETCH(QString, host);
        QFETCH(bool, lan);
        QFETCH(bool, local);
        QCOMPARE(MediaSourceService::isLanHost(host), lan);
        QCOMPARE(isLocalHost(host), local);
    }

    void canHaveOutsideHosts() {
        QVERIFY(MediaSourceService::canHaveOutside("192.168.1.5"));
        QVERIFY(MediaSourceService::canHaveOutside(" nas.local "));
        QVERIFY(MediaSourceService::canHaveOutside("nas"));
        QVERIFY(!MediaSourceService::canHaveOutside("8.8.8.8"));
        QVERIFY(!MediaSourceService::canHaveOutside("100.64.0.1"));
        QVERIFY(!MediaSourceService::canHaveOutside("fd00::1"));
        QVERIFY(!MediaSourceService::canHaveOutside("media.example.com"));
        QVERIFY(!MediaSourceService::canHaveOutside(""));
    }
};

QTEST_GUILESS_MAIN(TestHostRules)
#include "tst_host_rules.moc"
