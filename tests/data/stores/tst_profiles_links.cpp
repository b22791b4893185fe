/*
 * Feeds pasted texts to parseAccountLink and compares the server, username and password it splits
 * out. A text is recognised as an account link by its PHP script name or by username= in its
 * query; anything else comes back trimmed as the server, without a login. Each row of the table is
 * one text with its expected parts.
 */
#include "data/xtream/account_links.h"
#include "support/test_support.h"

#include <QtTest>

using namespace vexo;

class TestAccountLinks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parseAccountLink_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("username");  // "<none>" when absent
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("credentials");
        QTest::newRow("full get.php link")
            << "http://tv.example.com:8080/get.php?username=al&password=s3cret&type=m3u_plus"
            << "http://tv.example.com:8080" << "al" << "s3cret" << true;
        QTest::newRow("doubled scheme keeps the last")
            << "http://https://Host.Example.com/player_api.php?username=a&password=b"
            << "https://host.example.com" << "a" << "b" << true;
        QTest::newRow("no scheme gives no scheme")
            << "host.example.com:2095/get.php?username=a&password=b" << "host.example.com:2095" << "a" << "b" << true;
        QTest::newRow("folder before get.php kept")
            << "http://h.com/iptv/panel/get.php?username=a&password=b" << "http://h.com/iptv/panel" << "a" << "b" << true;
        QTest::newRow("default port dropped")
            << "https://h.com:443/get.php?username=a&password=b" << "https://h.com" << "a" << "b" << true;
        QTest::newRow("query names in capitals")
            << "http://h.com/get.php?USERNAME=a&PassWord=b" << "http://h.com" << "a" << "b" << true;
        // Without a script name only the lower-case username= marks a link. Once a script name has
        // done so, as in the row above, the names are read in any case.
        QTest::newRow("capital USERNAME= without php is no link")
            << "  http://h.com/?USERNAME=a  " << "http://h.com/?USERNAME=a" << "<none>" << "<none>" << false;
        QTest::newRow("username= alone makes a link")
            << "http://h.com:81/x/?username=a&password=b" << "http://h.com:81/x" << "a" << "b" << true;
        // An empty password is kept as an empty value, while the next row has none at all. Neither
        // counts as credentials.
        QTest::newRow("empty password has no credentials")
            << "http://h.com/get.php?username=a&password=" << "http://h.com" << "a" << "" << false;
        QTest::newRow("missing password") << "http://h.com/get.php?username=a" << "http://h.com" << "a" << "<none>" << false;
        // A bare + becomes a blank and %2B becomes a plus, so p%2Bq+r%26s reads as "p+q r&s".
        QTest::newRow("escapes and plus decode")
            << "http://h.com/get.php?username=a%40b&password=p%2Bq+r%26s" << "http://h.com" << "a@b" << "p+q r&s" << true;
        QTest::newRow("PHP file in capitals")
            << "HTTP://H.COM/Player_API.PHP?username=a&password=b" << "http://h.com" << "a" << "b" << true;
        // A text that is no link loses only its outer blanks: capitals in the host and the slash
        // at the end stay.
        QTest::newRow("plain server trimmed") << "  http://Plain.Example.com:8080/  " << "http://Plain.Example.com:8080/"
                                              << "<none>" << "<none>" << false;
        QTest::newRow("no host is returned whole") << "http:///get.php" << "http:///get.php" << "<none>" << "<none>" << false;
        QTest::newRow("first parameter of a name wins")
            << "http://h.com/get.php?username=a&username=z&password=b" << "http://h.com" << "a" << "b" << true;
    }
    void parseAccountLink() {
        QFETCH(QString, text);
        QFETCH(QString, server);
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(bool, credentials);
        // The vexo:: prefix is needed: inside this class the plain name finds the test function,
        // which hides the one being tested.
        const ParsedAccountLink p = vexo::parseAccountLink(text);
        QCOMPARE(p.server, server);
        QCOMPARE(p.username.value_or("<none>"), username);
        QCOMPARE(p.password.value_or("<none>"), password);
        QCOMPARE(p.hasCredentials(), credentials);
    }
};

QTEST_GUILESS_MAIN(TestAccountLinks)
#include "tst_profiles_links.moc"
