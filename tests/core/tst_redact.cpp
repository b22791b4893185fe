// Credentials and secret link parts never survive redaction.
#include "core/log.h"
#include "core/redact.h"
#include "support/test_support.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

using namespace vexo;

class TstRedact : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cases_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");

        QTest::newRow("plain text") << "Nothing to see here: 42 items, user count 3."
                                    << "Nothing to see here: 42 items, user count 3.";
        QTest::newRow("user info, port, query, full stop")
            << "failed: http://bob:s3cret@Example.COM:8080/get.php?username=bob&password=s3cret."
            << "failed: http://example.com:8080/get.php.";
        QTest::newRow("default port dropped") << "see https://h.example:443/a/b" << "see https://h.example/a/b";
        QTest::newRow("numbered stream file") << "open http://h:8080/bob/s3cret/12345.ts now"
                                              << "open http://h:8080/***/***/12345.ts now";
        QTest::newRow("numbered without extension") << "http://h/bob/s3cret/77" << "http://h/***/***/77";
        QTest::newRow("live path") << "http://h/live/bob/s3cret/123.m3u8" << "http://h/live/***/***/123.m3u8";
        QTest::newRow("playlist path") << "http://h/playlist/bob/s3cret/m3u_plus" << "http://h/playlist/***/***/m3u_plus";
        QTest::newRow("playlist path at end") << "http://h/playlist/bob/s3cret" << "http://h/playlist/***/***";
        QTest::newRow("token segment") << "http://cdn.h/hls/abcDEF1234567890xyz/index.m3u8"
                                       << "http://cdn.h/hls/***/index.m3u8";
        QTest::newRow("token with extension") << "http://cdn.h/a/abcDEF1234567890xyz.m3u8"
                                              << "http://cdn.h/a/***.m3u8";
        QTest::newRow("fragment dropped") << "http://h/x#frag" << "http://h/x";
        QTest::newRow("link in parentheses") << "(http://h/x?token=1)" << "(http://h/x)";
        QTest::newRow("unparsable link keeps path, loses user info")
            << "http://bob:pw@h:99999/p?x=1" << "http://h:99999/p";
        QTest::newRow("colon pair with semicolon") << "login failed; password: hunter2; retry"
                                                   << "login failed; password: ***; retry";
        QTest::newRow("colon pair keeps name as written") << "Token:abc123" << "Token: ***";
        QTest::newRow("json escaped quote") << "{\"password\":\"a\\\"b,c\",\"x\":1}" << "{\"password\":\"***\",\"x\":1}";
        QTest::newRow("json single quotes and bare value") << "{'Api_Key': 12345, \"ok\": true}"
                                                            << "{'Api_Key':\"***\", \"ok\": true}";
        QTest::newRow("query outside a link") << "query was username=bob&password=pw&type=m3u"
                                              << "query was &type=m3u";
        QTest::newRow("encoded separator param") << "a%3Fpassword%3Dpw" << "a";
        QTest::newRow("no match inside a word") << "monkey=banana" << "monkey=banana";
        QTest::newRow("bare user info") << "connect bob:pw@host.example failed" << "connect host.example failed";
        QTest::newRow("stream path without scheme") << "GET /movie/bob/pw/55.mkv" << "GET /movie/***/***/55.mkv";
        QTest::newRow("encoded link with credentials")
            << "next=http%3A%2F%2Fbob%3Apw%40h%2Fget.php%3Fusername%3Dbob end"
            << "next=http://h/get.php end";
        QTest::newRow("doubly encoded link") << "u=https%253A%252F%252Fh%252Flive%252Fbob%252Fpw%252F1.ts"
                                             << "u=https://h/live/***/***/1.ts";
        QTest::newRow("malformed escape") << "x https%3A%2F%2Fh%2Fa%zz y" << "x <url> y";
        QTest::newRow("not utf-8") << "x http%3A%2F%2Fh%2F%FF y" << "x <url> y";
        QTest::newRow("several links") << "a http://u:p@a.example/x, b https://b.example/y?key=z!"
                                       << "a http://a.example/x, b https://b.example/y!";

        // Short stream links whose password stops the link pattern or the link parser.
        QTest::newRow("password with brackets") << "open http://h.example:8080/bob/pa(ss)/123.ts now"
                                                << "open http://h.example:8080/***/***/123.ts now";
        QTest::newRow("password with an apostrophe") << "http://h.example:8080/bob/it's/123.ts"
                                                     << "http://h.example:8080/***/***/123.ts";
        QTest::newRow("password with a percent sign") << "http://h.example:8080/bob/50%off/123.ts"
                                                      << "http://h.example:8080/***/***/123.ts";
        QTest::newRow("password with a pipe") << "http://h.example:8080/bob/p|ss/123.ts"
                                              << "http://h.example:8080/***/***/123.ts";
        QTest::newRow("port out of range") << "http://h.example:99999/bob/secret/123.ts"
                                           << "http://h.example:99999/***/***/123.ts";
        QTest::newRow("short path in brackets") << "(http://h.example/bob/pa(ss)/7.mkv)."
                                                << "(http://h.example/***/***/7.mkv).";
        QTest::newRow("longer path is no stream path") << "http://h.example/a/b/2024/x" << "http://h.example/a/b/2024/x";
        QTest::newRow("password with a space") << "open http://h.example:8080/bob/pa ss/123.ts now"
                                               << "open http://h.example:8080/***/***/123.ts now";
        QTest::newRow("live password with spaces") << "http://h/live/bob/my pa ss/9.ts"
                                                   << "http://h/live/***/***/9.ts";
        QTest::newRow("host and port without a scheme") << "GET h.example:8080/bob/s3cret/123.ts failed"
                                                        << "GET h.example:8080/***/***/123.ts failed";
        QTest::newRow("prose with a time is no stream path") << "at 10:30/2 of 3/4 done" << "at 10:30/2 of 3/4 done";

        // Links inside JSON strings, with their slashes escaped.
        QTest::newRow("escaped stream link") << "{\"url\":\"http:\\/\\/h.example:8080\\/live\\/bob\\/s3cret\\/1.ts\"}"
                                             << "{\"url\":\"http://h.example:8080/live/***/***/1.ts\"}";
        QTest::newRow("escaped short link") << "\"http:\\/\\/h:8080\\/bob\\/s3cret\\/7.mkv\""
                                            << "\"http://h:8080/***/***/7.mkv\"";
        QTest::newRow("escaped link with escaped ampersands")
            << "\"https:\\/\\/h\\/get.php?username=bob\\u0026password=pw\\u0026type=m3u\""
            << "\"https://h/get.php\"";

        // HTTP authorisation.
        QTest::newRow("basic header") << "Authorization: Basic Ym9iOnNlY3JldA==" << "Authorization: Basic ***";
        QTest::newRow("bearer header, lower case") << "authorization: bearer abc.def-ghi" << "authorization: bearer ***";
        QTest::newRow("header without scheme") << "Authorization:s3cr3t-token; next" << "Authorization:***; next";
        QTest::newRow("proxy header") << "Proxy-Authorization: Basic dXNlcjpwYXNz" << "Proxy-Authorization: Basic ***";
        QTest::newRow("bearer in prose") << "sent Bearer eyJhbGciOiJIUzI1NiJ9.e30.x1 to h" << "sent Bearer *** to h";
        QTest::newRow("basic in quotes") << "'Basic Ym9iOnB3Pw==' was refused" << "'Basic ***' was refused";
        QTest::newRow("the word basic") << "Basic information is missing, Bearer bonds too"
                                        << "Basic information is missing, Bearer bonds too";
        QTest::newRow("digest header")
            << "Authorization: Digest username=\"bob\", realm=\"tv\", nonce=\"n0nce\", uri=\"/live/1.ts\", "
               "response=\"6629fae49393a05397450978507c4ef1\"; retry"
            << "Authorization: Digest ***; retry";
        QTest::newRow("digest credential in prose, lower case") << "sent digest response=6629fae49393a053, qop=auth"
                                                                << "sent digest ***";
        QTest::newRow("the word digest") << "Digest of the day: 3 items" << "Digest of the day: 3 items";
        QTest::newRow("digest credential alone") << "Digest response=\"6629fae4\", nc=00000001 refused"
                                                 << "Digest *** refused";
        QTest::newRow("api key header") << "Api-Key: Zk3uT9pQ2wX7 sent" << "Api-Key: *** sent";
        QTest::newRow("api key header in a JSON dump of headers")
            << "{\"Api-Key\":\"Zk3uT9pQ2wX7\",\"X-Api-Key\": \"abc123\",\"Accept\":\"*/*\"}"
            << "{\"Api-Key\":\"***\",\"X-Api-Key\":\"***\",\"Accept\":\"*/*\"}";
        QTest::newRow("api key link parameter") << "GET /v1?api-key=Zk3uT9pQ2wX7&q=x" << "GET /v1&q=x";
        QTest::newRow("digest inside a JSON string")
            << "{\"auth\":\"x\",\"sent\":\"Digest username=\\\"bob\\\", response=\\\"6629fae49393\\\"\"}"
            << "{\"auth\":\"***\",\"sent\":\"Digest ***\"}";
        QTest::newRow("address and port without a scheme, short path")
            << "from 10.0.0.5:8080/bob/s3cret/55.mkv" << "from 10.0.0.5:8080/***/***/55.mkv";
        QTest::newRow("host without a scheme, live path") << "h.example/live/bob/s3cret/1.ts"
                                                          << "h.example/live/***/***/1.ts";
        QTest::newRow("escaped link with a spaced password")
            << "{\"u\":\"http:\\/\\/h:8080\\/live\\/bob\\/my pa ss\\/9.ts\"}"
            << "{\"u\":\"http://h:8080/live/***/***/9.ts\"}";
        QTest::newRow("x api key header") << "X-API-Key:abc123def; next" << "X-API-Key:***; next";

        // Cookies, JSON inside a JSON string, spaced query values, device secrets, sync accounts.
        QTest::newRow("cookie header") << "Cookie: session=Zk3uT9pQ2wX7; theme=dark sent" << "Cookie: *** sent";
        QTest::newRow("set-cookie header") << "Set-Cookie: sid=abc123XYZ; Path=/; HttpOnly" << "Set-Cookie: ***";
        QTest::newRow("cookie header in a JSON dump of headers")
            << "{\"Cookie\":\"session=Zk3uT9pQ2wX7\",\"Accept\":\"*/*\"}" << "{\"Cookie\":\"***\",\"Accept\":\"*/*\"}";
        QTest::newRow("escaped JSON inside a string")
            << "{\"body\":\"{\\\"password\\\":\\\"hunter2\\\",\\\"x\\\":1}\"}"
            << "{\"body\":\"{\\\"password\\\":\\\"***\\\",\\\"x\\\":1}\"}";
        QTest::newRow("escaped JSON with an escaped quote in the value")
            << "\"{\\\"token\\\":\\\"a\\\\\\\"b\\\"}\"" << "\"{\\\"token\\\":\\\"***\\\"}\"";
        QTest::newRow("query password with a space") << "query was username=bob&password=S3cr Pw9&type=m3u"
                                                     << "query was &type=m3u";
        QTest::newRow("link password with a space")
            << "GET http://h.example/get.php?username=bob&password=S3cr Pw9&type=m3u failed"
            << "GET http://h.example/get.php failed";
        QTest::newRow("device secret member") << "{\"device_id\":\"d1\",\"device_secret\":\"q8Zk3uT9pQ2wX7\"}"
                                              << "{\"device_id\":\"d1\",\"device_secret\":\"***\"}";
        QTest::newRow("device secret pair") << "device_secret=q8Zk3uT9pQ2wX7 sent" << " sent";
        QTest::newRow("sync account member")
            << "{\"account\":\"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08\",\"since\":0}"
            << "{\"account\":\"***\",\"since\":0}";
        QTest::newRow("sync account in prose")
            << "devices of account 9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08 refused"
            << "devices of account *** refused";
        QTest::newRow("account that is no sync account") << "{\"account\":\"Main\"}" << "{\"account\":\"Main\"}";
    }
    void cases() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(redactUrls(input), expected);
    }

    // Stream links as the client builds them (each part percent-encoded as a URI component),
    // with hostile passwords, in the places logs put links: the password never survives.
    void streamLinksNeverKeepTheirPassword() {
        QRandomGenerator rng(1912);
        const QString alphabet = QStringLiteral("abcXYZ019-_.!~*'()|%@:;,+=$&/?# \\\"<>[]{}^`\u00e9\u015f");
        const QStringList kinds{"", "/live", "/movie", "/series", "/timeshift"};
        const QStringList before{"", "open ", "(", "\"url\":\"", "GET ", "<a href='", "failed: "};
        const QStringList after{"", " now", ")", "\",", ".", "!", "'>", ";"};
        for (int round = 0; round < 3000; ++round) {
            QString password = QStringLiteral("Pw");
            for (int n = int(rng.bounded(1, 12)); n > 0; --n)
                password += alphabet[int(rng.bounded(alphabet.size()))];
            const bool encoded = rng.bounded(4) != 0;
            const QString part = encoded ? QString::fromLatin1(QUrl::toPercentEncoding(password, "!*'()")) : password;
            if (!encoded && (part.contains(QRegularExpression(QStringLiteral("[\\s/?#\"<>]")))))
                continue;  // not one path segment any more: nothing a link could carry
            const QString port = rng.bounded(3) == 0 ? QString() : QStringLiteral(":%1").arg(rng.bounded(1, 120000));
            const QString link = QStringLiteral("http://h.example") + port + kinds[int(rng.bounded(kinds.size()))] +
                                 QStringLiteral("/bob/") + part + QLatin1Char('/') +
                                 QString::number(rng.bounded(1, 100000)) + QStringLiteral(".ts");
            const QString text = before[int(rng.bounded(before.size()))] + link + after[int(rng.bounded(after.size()))];
            const QString out = redactUrls(text);
            QVERIFY2(!out.contains(part), qPrintable(text + QStringLiteral(" -> ") + out));
            QVERIFY2(!out.contains(QStringLiteral("/bob/")), qPrintable(text + QStringLiteral(" -> ") + out));
        }
    }

    // Random characters and link fragments: redaction takes any text.
    void anyTextIsTaken() {
        QRandomGenerator rng(20261215);
        const QStringList pieces{"http://", "https%3A%2F%2F", "%25", "%", "@", ":", "/", "?", "&", "=", "#", "(", ")",
                                 "'", "\"", "|", "password", "token", "Basic ", "Bearer ", "Authorization: ", "live/",
                                 "/playlist/", ":99999", "[::1]", "\u00e9", " ", ".ts", "123", "{\"pass\":"};
        for (int round = 0; round < 2000; ++round) {
            QString text;
            for (int n = int(rng.bounded(1, 40)); n > 0; --n) {
                if (rng.bounded(3) == 0)
                    text += QChar(char16_t(rng.bounded(1, 0xD7FF)));
                else
                    text += pieces[int(rng.bounded(pieces.size()))];
            }
            const QString once = redactUrls(text);
            QVERIFY2(!once.isNull() || text.isEmpty(), qPrintable(text));
        }
    }

    void tokenSegments_data() {
        QTest::addColumn<QString>("segment");
        QTest::addColumn<bool>("token");
        QTest::newRow("letters and digits with .ts") << "a1b2c3d4e5f6g7h8.ts" << true;
        QTest::newRow("no digit") << "abcdefghijklmnop" << false;
        QTest::newRow("no letter") << "1234567890123456" << false;
        QTest::newRow("15 characters") << "a1b2c3d4e5f6g7h" << false;
        QTest::newRow("16 characters") << "a1b2c3d4e5f6g7h8" << true;
        QTest::newRow("leading dot kept") << ".a1b2c3d4e5f6g7h8" << true;
        QTest::newRow("other characters") << "a1b2c3d4e5f6g7h8!" << false;
    }
    void tokenSegments() {
        QFETCH(QString, segment);
        QFETCH(bool, token);
        QCOMPARE(isTokenLikeSegment(segment), token);
    }

    void logLinesAreRedacted() {
        test::LogCapture capture;
        logLine(QStringLiteral("m3u"), QStringLiteral("GET http://bob:s3cret@h/get.php?username=bob&password=s3cret"));
        QCOMPARE(capture.lines().size(), 1);
        QVERIFY(!capture.contains(QStringLiteral("s3cret")));
        QCOMPARE(capture.lines().first(), QStringLiteral("[Vexo][m3u] GET http://h/get.php"));
    }
};

QTEST_GUILESS_MAIN(TstRedact)
#include "tst_redact.moc"
