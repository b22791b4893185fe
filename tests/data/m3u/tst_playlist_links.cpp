// Judging and normalising pasted playlist links.
#include "data/m3u/playlist_links.h"

#include <QTest>

using namespace vexo;

Q_DECLARE_METATYPE(std::optional<bool>)

class TstPlaylistLinks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void accountKind_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("expected");  // 1 yes (M3U), 0 no (Xtream), -1 none
        // With both username and password present the answer is 0, even though type=m3u_plus asks
        // for a playlist.
        QTest::newRow("get.php with login") << "http://h:8080/get.php?username=a&password=b&type=m3u_plus" << 0;
        QTest::newRow("login names in any case") << "h/get.php?UserName=a&PASSWORD=b" << 0;
        QTest::newRow("get.php without login") << "http://h/get.php?type=m3u_plus" << 1;
        // The type parameter settles the matter for get.php only: the same query on player_api.php
        // leaves the kind open.
        QTest::newRow("player_api without login") << "http://h/player_api.php?type=m3u_plus" << -1;
        QTest::newRow("player_api with login") << "http://h/player_api.php?username=a&password=b" << 0;
        // Half a login gives no answer. The row after this one adds type=m3u to a lone password
        // and still expects -1, so the type does not make up for the missing half.
        QTest::newRow("only username") << "http://h/get.php?username=a" << -1;
        QTest::newRow("only password") << "http://h/get.php?password=a&type=m3u" << -1;
        // A script name is not taken for a playlist file: get.php has an extension, yet gives -1,
        // while b.txt below gives 1.
        QTest::newRow("get.php bare") << "http://h/get.php" << -1;
        QTest::newRow("m3u8 file") << "http://h/list.m3u8" << 1;
        QTest::newRow("M3U upper") << "http://h/LIST.M3U" << 1;
        QTest::newRow("any query") << "http://h/list?x=1" << 1;
        QTest::newRow("pipe headers ignored") << "http://h/list.m3u|User-Agent=x" << 1;
        QTest::newRow("file with extension") << "http://h/a/b.txt" << 1;
        QTest::newRow("playlist path") << "http://h/playlist/user/pass/m3u_plus" << 1;
        // The last segment has 18 characters that switch between letters and digits, which marks
        // it as a token. The word "mine" in the next row does not, so that link stays undecided.
        QTest::newRow("token segment") << "http://h/lists/a1b2c3d4e5f6g7h8i9" << 1;
        QTest::newRow("plain folder") << "http://h/lists/mine" << -1;
        QTest::newRow("root") << "http://h/" << -1;
        QTest::newRow("empty") << "  " << -1;
    }
    void accountKind() {
        QFETCH(QString, link);
        QFETCH(int, expected);
        // The optional is folded into one int for the table: no value becomes -1, true becomes 1
        // and false becomes 0.
        const std::optional<bool> kind = isM3uAccountLink(link);
        QCOMPARE(kind.has_value() ? int(*kind) : -1, expected);
    }

    void xtreamLogin_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("server");  // empty: none
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::newRow("no scheme, port") << "h:8080/get.php?username=u1&password=p1" << "http://h:8080" << "u1" << "p1";
        QTest::newRow("base path, names in any case") << "https://h/base/get.php?Username=u1&PASSWORD=p1&type=m3u"
                                                      << "https://h/base" << "u1" << "p1";
        QTest::newRow("default port dropped") << "http://H:80/get.php?username=u&password=p" << "http://h" << "u" << "p";
        QTest::newRow("encoded password") << "http://h/get.php?username=u&password=a%2Bb%26c%2F" << "http://h" << "u" << "a+b&c/";
        // Two rules meet here. The same spelling twice gives the last value, so
        // username=a&username=b yields b. Spellings that differ in case give the first one, so
        // USERNAME=a&username=b in the next row yields a.
        QTest::newRow("repeated name keeps last") << "http://h/get.php?username=a&username=b&password=p" << "http://h" << "b" << "p";
        QTest::newRow("first of case variants") << "http://h/get.php?USERNAME=a&username=b&password=p" << "http://h" << "a" << "p";
        // A playlist file takes its folder with it: /dir/list.m3u leaves only the host, whereas
        // /base/get.php above keeps /base.
        QTest::newRow("file path dropped") << "http://h/dir/list.m3u?username=u&password=p" << "http://h" << "u" << "p";
        QTest::newRow("playlist path") << "http://h/playlist/u2/p2/m3u_plus" << "http://h" << "u2" << "p2";
        QTest::newRow("playlist path needs two") << "http://h/playlist/u2" << "" << "" << "";
        // A password that is present but empty counts as no login at all, so nothing is returned
        // rather than a login with a blank field.
        QTest::newRow("empty password") << "http://h/get.php?username=u&password=" << "" << "" << "";
        QTest::newRow("no login") << "http://h/list.m3u" << "" << "" << "";
    }
    void xtreamLogin() {
        QFETCH(QString, link);
        QFETCH(QString, server);
        QFETCH(QString, username);
        QFETCH(QString, password);
        const auto login = xtreamLoginOfM3uLink(link);
        // An empty expected server stands for "no login". The return is needed because the
        // comparisons below dereference the optional.
        if (server.isEmpty()) {
            QVERIFY(!login);
            return;
        }
        QVERIFY(login);
        QCOMPARE(login->server, server);
        QCOMPARE(login->username, username);
        QCOMPARE(login->password, password);
    }

    void canonical_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("expected");
        // Blanks are trimmed, scheme and host go to lower case, port 80 is dropped as the default
        // for http, b=2&a=1 is sorted to a=1&b=2, and the fragment #x is removed.
        QTest::newRow("example") << " HTTP://H:80/a?b=2&a=1#x " << "http://h/a?a=1&b=2";
        QTest::newRow("scheme added") << "h.example/list.m3u" << "http://h.example/list.m3u";
        QTest::newRow("https default port") << "https://H.example:443/x" << "https://h.example/x";
        QTest::newRow("other port kept") << "http://h:8080/x" << "http://h:8080/x";
        QTest::newRow("user info kept") << "http://u:p@h/x" << "http://u:p@h/x";
        QTest::newRow("dot segments") << "http://h/a/./b/../c" << "http://h/a/c";
        QTest::newRow("case of path kept") << "http://h/A/List.M3U" << "http://h/A/List.M3U";
        // Port 99999 lies above 65535, so the address does not parse and the text comes back with
        // only its outer blanks removed.
        QTest::newRow("unparsable") << " http://h:99999/x " << "http://h:99999/x";
    }
    void canonical() {
        QFETCH(QString, link);
        QFETCH(QString, expected);
        QCOMPARE(canonicalM3uLink(link), expected);
    }

    void secrets_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("secret");
        QTest::newRow("user info") << "http://u:p@h/list.m3u" << true;
        // The short names count only as a pair, as the next row with u alone shows.
        QTest::newRow("u and p") << "http://h/list.m3u?u=a&p=b" << true;
        QTest::newRow("only u") << "http://h/list.m3u?u=a" << false;
        QTest::newRow("public") << "http://h/list.m3u?type=m3u" << false;
        QTest::newRow("Access_Token") << "http://h/list?Access_Token=x" << true;
        QTest::newRow("name part") << "http://h/list?my_secret_value=1" << true;
        QTest::newRow("mac") << "http://h/list?mac=00:1A" << true;
        QTest::newRow("key-like value") << "http://h/list?id=ab12cd34ef56gh78ij90" << true;
        QTest::newRow("uuid value") << "http://h/list?id=123e4567-e89b-12d3-a456-426614174000" << true;
        QTest::newRow("key-like segment") << "http://h/ab12cd34ef56gh78ij90.m3u8" << true;
        // Length alone is not enough. This segment has 22 characters but a single change from
        // letters to digits, while ab12cd34ef56gh78ij90 above has 20 characters and nine changes.
        // The row after this one is the reverse: many changes, but only six characters.
        QTest::newRow("few changes") << "http://h/abcdefghijklmnopqrst12.m3u8" << false;
        QTest::newRow("short segment") << "http://h/a1b2c3.m3u8" << false;
        QTest::newRow("xtream login") << "h/get.php?username=a&password=b" << true;
    }
    void secrets() {
        QFETCH(QString, link);
        QFETCH(bool, secret);
        QCOMPARE(m3uLinkHasSecret(link), secret);
    }
};

QTEST_GUILESS_MAIN(TstPlaylistLinks)
#include "tst_playlist_links.moc"
