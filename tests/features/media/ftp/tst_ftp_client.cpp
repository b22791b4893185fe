/*
 * Checks an FTP client on three levels: its static parsers and URL builder on fixed text, its
 * sessions against a scripted fixture on loopback, and its behaviour against a server started by
 * the test harness. Client calls are coroutines, so a test hands the task to an Outcome, waits on
 * it, and then reads a value or an exception from it. The fixture is set up before the client
 * connects, and its log of received commands is what proves which commands went out and in what
 * order. Timeout cases replace real time with a manual clock, which has to exist before the client
 * does. Clients are borrowed by pointer inside the tasks, so each is declared ahead of the Outcome
 * that uses it.
 */
#include "core/clock.h"
#include "features/media/ftp/ftp_client.h"
#include "fixtures/ftp_fixture.h"
#include "fixtures/provider_fixture.h"
#include "support/server_harness.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>

#include <QTcpServer>
#include <QtTest>

#include <time.h>

using namespace vexo;
using vexo::test::writeTree;
using vexo::test::FtpFixture;
using vexo::test::Outcome;

namespace {

// Gives a task without a result a bool, so that it fits an Outcome<bool>. True means the inner
// task finished; if it threw, the co_await rethrows here and the Outcome holds the exception
// instead.
QCoro::Task<bool> done(QCoro::Task<> task) {
    co_await std::move(task);
    co_return true;
}

// Turns a stored exception into a string a test can compare. Rethrowing is the way to get at the
// type inside an exception_ptr, and the pointer must not be null. The FtpException handler stands
// first so that its code wins; another standard exception gets the prefix "other: " and so cannot
// pass for an FTP code.
QString codeOf(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const FtpException &e) {
        return e.code();
    } catch (const std::exception &e) {
        return QStringLiteral("other: ") + QString::fromUtf8(e.what());
    }
}

// Points a client at the fixture on loopback. The port is read at the time of the call, so the
// server must be listening already. The last field stays false, the setting under which a password
// for an outside host is refused with "insecure".
FtpClient::Config configFor(const FtpFixture &server, QString user = QStringLiteral("anonymous"),
                            QString password = QStringLiteral("anonymous@")) {
    return FtpClient::Config{QStringLiteral("127.0.0.1"), server.port(), std::move(user), std::move(password), false};
}

// The client is borrowed and must outlive the task, while the path is taken by value so that it
// lives in the coroutine's frame across suspensions. A failure in either step ends the task with
// that step's exception.
QCoro::Task<QList<FtpEntry>> connectAndList(FtpClient *client, QString path) {
    co_await client->connect();
    co_return co_await client->list(path);
}

// One client for one read from an offset, as the relay does it.
QCoro::Task<QByteArray> readFrom(QString host, quint16 port, QString path, qint64 start) {
    // The client lives in the coroutine's frame, so it stays valid over each suspension below and
    // goes away with the task. Host and path are value parameters for the same reason.
    FtpClient client(FtpClient::Config{host, port, "vexo", "vexo-pass", false});
    co_await client.connect();
    FtpDataConnection *data = co_await client.openRead(path, start);
    QByteArray got;
    while (true) {
        // 64 KiB is the most asked for at once, not a promised size: pieces may be shorter, and
        // they are joined until an empty one marks the end of the data.
        const QByteArray piece = co_await data->read(64 * 1024);
        if (piece.isEmpty())
            break;
        got += piece;
    }
    // The transfer is finished on the control side once the data is drained and before the client
    // closes; a failure here makes the whole read fail rather than return bytes as if all went
    // well.
    co_await client.finishRead();
    client.close();
    co_return got;
}

// Ends each command with a bar, the last one included, so a whole session compares as one string:
// a login reads "USER bob|PASS pw|TYPE I|". Expected values need that final bar too.
QByteArray commandsOf(const FtpFixture &server) {
    QByteArray out;
    for (const QByteArray &l : server.lines)
        out += l + '|';
    return out;
}

// Runs a task on the manual clock: real sockets get time to talk between steps of fake time.
template <typename T>
bool driveClock(ManualClock &clock, Outcome<T> &outcome, qint64 stepMs, int maxSteps) {
    for (int i = 0; i < maxSteps && !outcome.done(); ++i) {
        vexo::test::settle(20);
        clock.advance(stepMs);
    }
    return outcome.wait(vexo::test::kHangMs);
}

}  // namespace

// Each private slot is a test that QtTest finds by name through the meta-object. A slot ending in
// _data fills a table first, and its partner then runs once per row, fetching the columns by the
// same names and types.
class TestFtpClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Ten lines go in and five entries come out. Dropped are the cdir and pdir lines, the line
    // without a space, the name "." and the blank line; a bad fact alone does not cost an entry
    // its place.
    void parsesMlsdLines() {
        const QString text = QStringLiteral(
            "type=cdir;modify=20260101120000; /Movies\r\n"
            "type=pdir; /\r\n"
            "Type=DIR;Modify=20260102030405; Sub Folder\r\n"
            "type=file;size=1234;modify=20260102030405.123; A B.mkv\r\n"
            "type=file;size=12;modify=20260102030405; plain.txt\r\n"
            "type=OS.unix=symlink;size=x; link\r\n"
            "type=file;modify=2026; short\r\n"
            "no-space-here\r\n"
            "type=file; .\r\n"
            "\r\n");
        const QList<FtpEntry> entries = FtpClient::parseMlsd(text);
        QCOMPARE(entries.size(), 5);
        // Fact names and values match in any case, as "Type=DIR" shows, and the name starts after
        // the first space, so the blank inside "Sub Folder" survives.
        QCOMPARE(entries[0].name, QStringLiteral("Sub Folder"));
        QVERIFY(entries[0].isDir);
        QCOMPARE(entries[1].name, QStringLiteral("A B.mkv"));
        QVERIFY(!entries[1].isDir);
        QCOMPARE(entries[1].size, std::optional<qint64>(1234));
        // Fractional seconds are ignored: the same moment as without them.
        QVERIFY(entries[1].modified.has_value());
        QCOMPARE(*entries[1].modified, *entries[2].modified);
        QCOMPARE(entries[1].modified->toUTC(), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc()));
        QCOMPARE(entries[3].name, QStringLiteral("link"));  // links are files
        QVERIFY(!entries[3].isDir);
        // "size=x" is no number, so the size is absent rather than 0, which would read as an empty
        // file.
        QVERIFY(!entries[3].size.has_value());
        // "modify=2026" is too short for a full timestamp. The entry is kept and just its time is
        // left empty.
        QVERIFY(!entries[4].modified.has_value());
    }

    // MLSD times are UTC; an entry carries the local wall time of that moment, also at and
    // around the changes of a zone's offset (whole-hour ones in Berlin, a half-hour one at
    // Lord Howe Island), whichever hours of one listing come first.
    void mlsdTimesAreLocalAcrossOffsetChanges_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("Berlin") << QByteArray("Europe/Berlin");
        QTest::newRow("Lord Howe") << QByteArray("Australia/Lord_Howe");
        QTest::newRow("UTC") << QByteArray("UTC");
    }
    // Parses one listing under the row's zone and compares each time with Qt's own conversion. The
    // zone is process-wide state, so it is set before anything is converted and put back at the
    // end for the tests that follow.
    void mlsdTimesAreLocalAcrossOffsetChanges() {
        QFETCH(QByteArray, zone);
        const QByteArray before = qgetenv("TZ");
        qputenv("TZ", zone);
        // Makes the C library read the changed TZ again; without it, conversions could go on using
        // the zone loaded earlier.
        tzset();
        // The stamps sit just before, on and after each change. Berlin changes at 01:00 UTC on 29
        // March and 25 October, Lord Howe at 15:00 UTC on 4 April and 15:30 UTC on 3 October. The
        // last stamp jumps back from October to March, so an offset remembered from the line
        // before would give a wrong result.
        const QStringList stamps{"20260329005959", "20260329010000", "20260329013000", "20261025003000", "20261025005959",
                                 "20261025010000", "20261025013000", "20260404145959", "20260404150000", "20260404151500",
                                 "20260404153000", "20261003152959", "20261003153000", "20261003154500", "20260329005958"};
        QString text;
        for (int i = 0; i < stamps.size(); ++i)
            text += QStringLiteral("type=file;size=1;modify=%1; f%2\r\n").arg(stamps[i]).arg(i);
        const QList<FtpEntry> entries = FtpClient::parseMlsd(text);
        QCOMPARE(entries.size(), stamps.size());
        for (int i = 0; i < stamps.size(); ++i) {
            const QDateTime utc = QDateTime::fromString(stamps[i], "yyyyMMddHHmmss");
            // Takes the parsed digits as UTC and then converts them. In Berlin, 20260329005959
            // becomes 01:59:59 at +1 hour, and one second later 20260329010000 becomes 03:00:00 at
            // +2 hours.
            const QDateTime want = QDateTime(utc.date(), utc.time(), QTimeZone::utc()).toLocalTime();
            QVERIFY2(entries[i].modified, qPrintable(stamps[i]));
            QCOMPARE(entries[i].modified->toUTC(), want.toUTC());
            // The wall time alone cannot tell the repeated hour apart: in Berlin, 00:30 UTC and
            // 01:30 UTC on 25 October both read 02:30, the first at +2 hours and the second at +1.
            QVERIFY2(entries[i].modified->offsetFromUtc() == want.offsetFromUtc(), qPrintable(stamps[i]));
            QCOMPARE(entries[i].modified->time(), want.time());
        }
        // A null value means TZ was not set at all, which differs from set but empty, so the
        // variable is removed instead of being written back as an empty string.
        if (before.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", before);
        tzset();
    }

    // Eight lines give three entries. The "total" line, "." and ".." are skipped, and so are the
    // two lines in DOS style, which this parser does not take for entries.
    void parsesUnixListLines() {
        const QString text = QStringLiteral(
            "total 12\n"
            "drwxr-xr-x    2 1000     1000         4096 Dec 15 17:00 Movies\n"
            "-rw-r--r--    1 1000     1000      7340032 Dec 15  2025 My Film (2020).mkv   \n"
            "lrwxrwxrwx    1 1000     1000           11 Dec 15 17:00 latest -> Movies/a.mkv\n"
            "drwxr-xr-x    2 1000     1000         4096 Dec 15 17:00 .\n"
            "drwxr-xr-x    2 1000     1000         4096 Dec 15 17:00 ..\n"
            "12-15-25  05:00PM       <DIR>          Windows\n"
            "12-15-25  05:00PM                 1234 windows.txt\n");
        const QList<FtpEntry> entries = FtpClient::parseList(text);
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[0].name, QStringLiteral("Movies"));
        QVERIFY(entries[0].isDir);
        // The 4096 in a folder's line is the size of the directory itself, not of its contents, so
        // it is not reported.
        QVERIFY(!entries[0].size.has_value());
        // The name keeps its inner blanks and brackets but loses the three blanks at the end of
        // the line.
        QCOMPARE(entries[1].name, QStringLiteral("My Film (2020).mkv"));
        QCOMPARE(entries[1].size, std::optional<qint64>(7340032));
        // The line does carry a date, yet the parser leaves the time empty; a caller must not
        // expect one from LIST.
        QVERIFY(!entries[1].modified.has_value());
        // For a link the name ends before " -> ". The target is dropped, and the entry counts as a
        // file.
        QCOMPARE(entries[2].name, QStringLiteral("latest"));
        QVERIFY(!entries[2].isDir);
    }

    void buildsAnonymousUrls_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("url");
        // Two rules in one row: a path without a leading slash gets one, and port 21, the default
        // for ftp, is left out of the URL.
        QTest::newRow("blank") << "nas" << 21 << "Movies/A B.mkv" << "ftp://nas/Movies/A%20B.mkv";
        QTest::newRow("port") << "10.0.0.2" << 2121 << "/a/b" << "ftp://10.0.0.2:2121/a/b";
        // "#", "?" and "%" would start a fragment, a query or an escape, so they become %23, %3F
        // and %25. The marks before them may stand in a path and stay as they are.
        QTest::newRow("marks") << "nas" << 21 << "/x!~*'()#?%.mkv" << "ftp://nas/x!~*'()%23%3F%25.mkv";
        QTest::newRow("utf8") << "nas" << 21 << "/Şarkı" << "ftp://nas/%C5%9Eark%C4%B1";
        // An IPv6 address needs brackets, or its colons could not be told from the one before a
        // port.
        QTest::newRow("ipv6") << "fd00::5" << 21 << "/a" << "ftp://[fd00::5]/a";
    }
    void buildsAnonymousUrls() {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, path);
        QFETCH(QString, url);
        QCOMPARE(FtpClient::anonymousUrl(host, port, path), url);
    }

    void signsInAsEachKindOfUser_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("userReply");
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<QByteArray>("commands");
        QTest::newRow("anonymous") << "anonymous" << "anonymous@" << QByteArray("331 ok\r\n")
                                   << QByteArray("220 hi\r\n") << QByteArray("USER anonymous|PASS anonymous@|TYPE I|");
        QTest::newRow("anonymous, other case, any password")
            << "AnonYmous" << "me@home" << QByteArray("331 ok\r\n") << QByteArray("220 hi\r\n")
            << QByteArray("USER anonymous|PASS anonymous@|TYPE I|");
        // An empty user name signs in as anonymous. Here the 230 to USER ends the login with no
        // PASS sent, unlike the named user in the next row.
        QTest::newRow("anonymous without password") << "" << "" << QByteArray("230 in\r\n") << QByteArray("220 hi\r\n")
                                                    << QByteArray("USER anonymous|TYPE I|");
        // PASS follows a 230 to USER as well; the multi-line greeting is one reply.
        QTest::newRow("named after 230, multi-line greeting")
            << "bob" << "pw" << QByteArray("230 already in\r\n")
            << QByteArray("220-Welcome\r\n220-to the fixture\r\nsome free text\r\n220 ready\r\n")
            << QByteArray("USER bob|PASS pw|TYPE I|");
        QTest::newRow("multi-line reply to USER")
            << "bob" << "pw" << QByteArray("331-first\r\n331-second\r\n331 password\r\n") << QByteArray("220 hi\r\n")
            << QByteArray("USER bob|PASS pw|TYPE I|");
    }
    // Compares the complete list of commands, so a missing, extra or reordered one fails the row.
    // A successful sign-in ends with TYPE I, which sets binary transfers.
    void signsInAsEachKindOfUser() {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QByteArray, userReply);
        QFETCH(QByteArray, greeting);
        QFETCH(QByteArray, commands);
        FtpFixture server;
        QVERIFY(server.listen());
        server.userReply = userReply;
        server.greeting = greeting;
        // For an anonymous user in whatever case the client sends "anonymous@" in place of the
        // given password, so the fixture has to expect that one: the row with "me@home" would be
        // refused otherwise.
        server.password = password.isEmpty() || user.compare("anonymous", Qt::CaseInsensitive) == 0 ? "anonymous@" : password;
        FtpClient client(configFor(server, user, password));
        Outcome<bool> connected(done(client.connect()));
        QVERIFY(connected.wait());
        QVERIFY2(connected.ok(), qPrintable(connected.errorText()));
        QCOMPARE(commandsOf(server), commands);
        client.close();
    }

    void refusesAWrongLoginWith530() {
        FtpFixture server;
        QVERIFY(server.listen());
        FtpClient client(configFor(server, "bob", "wrong"));
        // Set before connect() is called, because the fixture checks PASS against this value
        // during the sign-in.
        server.password = "right";
        Outcome<bool> connected(done(client.connect()));
        QVERIFY(connected.wait());
        QVERIFY(!connected.ok());
        // The code joins the number with the server's reply text, so tests compare its beginning.
        // The exception's own text wraps the same code in "FtpException(...)".
        QVERIFY(codeOf(connected.error()).startsWith("unexpected 530: 530 Login incorrect."));
        QVERIFY(connected.errorText().startsWith("FtpException(unexpected 530"));
    }

    // Tries an address literal and a host name, since the two could be judged in different ways.
    // Both must end with "insecure" for a named user, while the same kind of login to loopback
    // goes through.
    void keepsAPasswordForAHostOutsideTheHomeUnlessAllowed() {
        // Refused before any connection is attempted, so no address outside is ever dialled.
        for (const QString &host : {QStringLiteral("203.0.113.5"), QStringLiteral("ftp.example.com")}) {
            FtpClient client(FtpClient::Config{host, 21, QStringLiteral("bob"), QStringLiteral("pw"), false});
            Outcome<bool> connected(done(client.connect()));
            QVERIFY(connected.wait(vexo::test::kHangMs));
            QCOMPARE(codeOf(connected.error()), QStringLiteral("insecure"));
        }
        // Inside the home the password goes as usual.
        FtpFixture server;
        QVERIFY(server.listen());
        server.password = "pw";
        FtpClient client(configFor(server, "bob", "pw"));
        Outcome<bool> connected(done(client.connect()));
        QVERIFY(connected.wait());
        QVERIFY2(connected.ok(), qPrintable(connected.errorText()));
        QVERIFY(server.sawCommand("PASS"));
    }

    void sendsDataToTheControlPeerWhateverPasvNames_data() {
        QTest::addColumn<QString>("named");
        QTest::newRow("other host") << "127.0.0.2";
        QTest::newRow("zero") << "0.0.0.0";
        QTest::newRow("same") << "127.0.0.1";
    }
    // A PASV reply names a host and a port, but the client should take just the port and dial the
    // host of its control connection. The fixture counts data connections per address: one on the
    // primary and none on the other, even when the reply names 127.0.0.2.
    void sendsDataToTheControlPeerWhateverPasvNames() {
        QFETCH(QString, named);
        FtpFixture server;
        QVERIFY(server.listen());
        server.pasvHost = named;
        server.files.insert("/Movies/a.mkv", "abc");
        server.dirs << "/Movies";
        FtpClient client(configFor(server));
        Outcome<QList<FtpEntry>> listed(connectAndList(&client, "/Movies"));
        QVERIFY(listed.wait());
        QVERIFY2(listed.ok(), qPrintable(listed.errorText()));
        QCOMPARE(listed.value().size(), 1);
        QCOMPARE(server.dataOnOther, 0);
        QCOMPARE(server.dataOnPrimary, 1);
    }

    void listsWithMlsdOrFallsBackToList() {
        FtpFixture server;
        QVERIFY(server.listen());
        server.dirs << "/Movies" << "/Movies/Sub";
        server.files.insert("/Movies/A B.mkv", QByteArray(100, 'a'));
        for (const bool mlsd : {true, false}) {
            // Switching MLSD off on the same server forces the fallback in the second pass. The
            // command log is emptied as well, so that each pass is judged by its own commands.
            server.mlsd = mlsd;
            server.lines.clear();
            FtpClient client(configFor(server));
                Outcome<QList<FtpEntry>> listed(connectAndList(&client, "/Movies"));
            QVERIFY(listed.wait());
            QVERIFY2(listed.ok(), qPrintable(listed.errorText()));
            const QList<FtpEntry> &e = listed.value();
            QCOMPARE(e.size(), 2);
            QCOMPARE(e[0].name, QStringLiteral("Sub"));
            QVERIFY(e[0].isDir);
            QCOMPARE(e[1].name, QStringLiteral("A B.mkv"));
            QCOMPARE(e[1].size, std::optional<qint64>(100));
            QCOMPARE(e[1].modified.has_value(), mlsd);  // LIST carries no time
            // LIST is a fallback and not an extra request: it must be absent while MLSD works and
            // present once MLSD is refused.
            QCOMPARE(server.sawCommand("LIST"), !mlsd);
        }
    }

    // The third column is the first command the operation would send to the server. Its absence
    // from the log shows that the argument was checked before anything of that operation was
    // written.
    void refusesLineBreaksAndNulInEveryArgument_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("verb");
        QTest::newRow("delete CR LF") << "delete" << "a.mkv\r\nDELE b.mkv" << QByteArray("DELE");
        QTest::newRow("delete LF") << "delete" << "a.mkv\nRMD /" << QByteArray("DELE");
        // The NUL is added as a QChar because a plain string literal would be read as ending
        // there, which would leave an ordinary name to test.
        QTest::newRow("delete NUL") << "delete" << QString("a.mkv") + QChar(0) + "x" << QByteArray("DELE");
        // Deleting a folder starts with listing it, so the command to look for is MLSD and not
        // RMD.
        QTest::newRow("folder delete CR") << "deleteDir" << "/Movies\rRMD /" << QByteArray("MLSD");
        // The source name in this row is valid. RNFR must still not go out, so both names have to
        // be checked before the first half of the rename is sent.
        QTest::newRow("rename target") << "rename" << "b\r\nDELE x" << QByteArray("RNFR");
        QTest::newRow("list") << "list" << "/a\r\nDELE x" << QByteArray("MLSD");
        QTest::newRow("read") << "read" << "/a\r\nDELE x" << QByteArray("SIZE");
    }
    void refusesLineBreaksAndNulInEveryArgument() {
        QFETCH(QString, operation);
        QFETCH(QString, name);
        QFETCH(QByteArray, verb);
        FtpFixture server;
        QVERIFY(server.listen());
        server.files.insert("/a.mkv", "x");
        server.files.insert("/b.mkv", "x");
        FtpClient client(configFor(server));
        // The lambda captures nothing on purpose. It is a temporary that dies at the end of this
        // statement while its coroutine may still be suspended; parameters are copied into the
        // coroutine's frame, captures are not.
        Outcome<bool> run([](FtpClient *client, QString operation, QString name) -> QCoro::Task<bool> {
            co_await client->connect();
            if (operation == "delete")
                co_await client->remove(name, false);
            else if (operation == "deleteDir")
                co_await client->remove(name, true);
            else if (operation == "rename")
                co_await client->rename("/a.mkv", name);
            else if (operation == "list")
                co_await client->list(name);
            else
                co_await client->openRead(name, 0);
            co_return true;
        }(&client, operation, name));
        QVERIFY(run.wait());
        QCOMPARE(codeOf(run.error()), QStringLiteral("argument"));
        QVERIFY2(!server.sawCommand(verb), commandsOf(server).constData());
        QVERIFY(!server.sawCommand("DELE"));
        QVERIFY(!server.sawCommand("RMD"));
        // Both files are still there, so neither the command itself nor the one hidden after the
        // line break was carried out.
        QCOMPARE(server.files.size(), 2);
        // A refused sign-in never reaches the server either.
        FtpClient bad(configFor(server, "bob\r\nDELE /a.mkv", "pw"));
        Outcome<bool> signIn(done(bad.connect()));
        QVERIFY(signIn.wait());
        QCOMPARE(codeOf(signIn.error()), QStringLiteral("argument"));
    }

    void readsFromAnOffsetAndAsksTheSize() {
        FtpFixture server;
        QVERIFY(server.listen());
        QByteArray bytes;
        // 300000 bytes take several reads of at most 64 KiB. Neighbouring bytes differ by 7, so a
        // start that is off by one shows up in the comparison.
        for (int i = 0; i < 300000; ++i)
            bytes.append(char(i * 7));
        server.files.insert("/Movies/film.mkv", bytes);
        for (const qint64 start : {qint64(0), qint64(123457)}) {
            server.lines.clear();
            FtpClient client(configFor(server));
            Outcome<QByteArray> read([](FtpClient *client, qint64 start) -> QCoro::Task<QByteArray> {
                co_await client->connect();
                FtpDataConnection *data = co_await client->openRead("/Movies/film.mkv", start);
                QByteArray got;
                while (true) {
                    const QByteArray piece = co_await data->read(64 * 1024);
                    if (piece.isEmpty())
                        break;
                    got += piece;
                }
                co_await client->finishRead();
                client->close();
                co_return got;
            }(&client, start));
            QVERIFY(read.wait());
            QVERIFY2(read.ok(), qPrintable(read.errorText()));
            // From offset 123457 this expects 300000 - 123457 = 176543 bytes.
            QCOMPARE(read.value().size(), bytes.size() - start);
            QVERIFY(read.value() == bytes.mid(start));
            // The size kept from the read is that of the whole file, 300000, whatever the offset.
            QCOMPARE(client.readSize(), std::optional<qint64>(bytes.size()));
            // REST goes out just for a real offset; a read from 0 does without it.
            QCOMPARE(server.sawCommand("REST"), start > 0);
            // The goodbye is written as the client closes; the fixture reads it on a later turn.
            QVERIFY(test::waitFor([&] { return server.sawCommand("QUIT"); }));
        }
    }

    // A size is optional information, so size() answers nullopt where other calls throw. The four
    // results are 5 for the real file, then nothing for a missing one, for a name with a line
    // break and for a closed client.
    void sizeIsNoneOnAnyFailure() {
        FtpFixture server;
        QVERIFY(server.listen());
        server.files.insert("/a", "12345");
        FtpClient client(configFor(server));
        Outcome<QList<std::optional<qint64>>> sizes([](FtpClient *client) -> QCoro::Task<QList<std::optional<qint64>>> {
            co_await client->connect();
            QList<std::optional<qint64>> out;
            out << co_await client->size("/a");
            out << co_await client->size("/missing");
            out << co_await client->size("/a\r\n");
            client->close();
            out << co_await client->size("/a");
            co_return out;
        }(&client));
        QVERIFY(sizes.wait());
        QVERIFY2(sizes.ok(), qPrintable(sizes.errorText()));
        QCOMPARE(sizes.value(), (QList<std::optional<qint64>>{5, std::nullopt, std::nullopt, std::nullopt}));
    }

    // RMD needs an empty folder, so remove() goes down into each folder before deleting it. Here
    // /A/B is emptied and removed first, then /A/x.mkv goes, then /A itself.
    void renamesAndDeletesFoldersDepthFirst() {
        FtpFixture server;
        QVERIFY(server.listen());
        server.dirs << "/A" << "/A/B";
        server.files.insert("/A/x.mkv", "x");
        server.files.insert("/A/B/y.mkv", "y");
        server.files.insert("/old.mkv", "o");
        FtpClient client(configFor(server));
        Outcome<bool> run([](FtpClient *client) -> QCoro::Task<bool> {
            co_await client->connect();
            co_await client->rename("/old.mkv", "/new.mkv");
            co_await client->remove("/A", true);
            co_return true;
        }(&client));
        QVERIFY(run.wait());
        QVERIFY2(run.ok(), qPrintable(run.errorText()));
        QCOMPARE(server.files.keys(), QStringList{"/new.mkv"});
        QVERIFY(server.dirs.isEmpty());
        QStringList actions;
        // Keeps the commands that change something. Sign-in and the listings needed for the walk
        // are left out, as their number is not the point here.
        for (const QByteArray &l : server.lines)
            if (l.startsWith("DELE") || l.startsWith("RMD") || l.startsWith("RN"))
                actions << QString::fromUtf8(l);
        QCOMPARE(actions, (QStringList{"RNFR /old.mkv", "RNTO /new.mkv", "DELE /A/B/y.mkv", "RMD /A/B",
                                       "DELE /A/x.mkv", "RMD /A"}));
        // A refused delete carries the server's code.
        Outcome<bool> missing(done(client.remove("/gone.mkv", false)));
        QVERIFY(missing.wait());
        QVERIFY(codeOf(missing.error()).startsWith("unexpected 550"));
    }

    // The deadline is bracketed on the manual clock: at 59 s the listing must still be waiting,
    // and at 61 s it must have failed.
    void aListingThatNeverEndsTimesOut() {
        // Stands first so that the timers of the client made below run on this clock.
        ManualClockScope scope;
        FtpFixture server;
        QVERIFY(server.listen());
        server.listing = FtpFixture::Listing::silentForever;
        FtpClient client(configFor(server));
        Outcome<QList<FtpEntry>> listed(connectAndList(&client, "/"));
        // Waits for MLSD before any fake time passes, so that the time is charged to the listing
        // and not to the sign-in. The settle() after it lets the wait for data begin.
        QVERIFY(vexo::test::waitFor([&] { return server.sawCommand("MLSD"); }));
        vexo::test::settle(50);
        scope.clock.advance(59000);
        vexo::test::settle(50);
        QVERIFY(!listed.done());
        QVERIFY(!server.sawCommand("LIST"));
        scope.clock.advance(2000);
        // MLSD and the LIST fallback share that one deadline: nothing is left for LIST, and the
        // listing ends now instead of after another wait.
        QVERIFY(listed.wait(vexo::test::kHangMs));
        QCOMPARE(codeOf(listed.error()), QStringLiteral("timeout"));
        QVERIFY(!server.sawCommand("LIST"));
    }

    // The server keeps sending, so silence cannot end the listing; a limit on its size does. LIST
    // in the log shows that the fallback was tried too and met the same end.
    void aListingThatNeverStopsFloodingHitsItsCap() {
        FtpFixture server;
        QVERIFY(server.listen());
        server.listing = FtpFixture::Listing::floodForever;
        FtpClient client(configFor(server));
        Outcome<QList<FtpEntry>> listed(connectAndList(&client, "/"));
        QVERIFY(listed.wait(vexo::test::kHangMs));
        QCOMPARE(codeOf(listed.error()), QStringLiteral("tooBig"));
        QVERIFY(server.sawCommand("LIST"));
    }

    // Three ways a connection can fail, each with a code of its own: "timeout" for silence, the
    // server's number for a refusal, "socket" when nothing listens.
    void aSilentServerTimesOutAndAClosedOneIsClosed() {
        {
            ManualClockScope scope;
            FtpFixture server;
            QVERIFY(server.listen());
            // With an empty greeting the connection opens but no 220 follows. The client must
            // still be waiting at 14 s and have given up by 15.5 s.
            server.greeting.clear();
            FtpClient client(configFor(server));
            Outcome<bool> connected(done(client.connect()));
            vexo::test::settle(100);
            scope.clock.advance(14000);
            vexo::test::settle(50);
            QVERIFY(!connected.done());
            scope.clock.advance(1500);
            QVERIFY(connected.wait(vexo::test::kHangMs));
            QCOMPARE(codeOf(connected.error()), QStringLiteral("timeout"));
        }
        {
            FtpFixture server;
            QVERIFY(server.listen());
            server.userReply = "421 going away\r\n";
            FtpClient client(configFor(server));
            Outcome<bool> connected(done(client.connect()));
            QVERIFY(connected.wait());
            QVERIFY(codeOf(connected.error()).startsWith("unexpected 421"));
            // Without a connection every command is "closed".
            client.close();
            Outcome<bool> renamed(done(client.rename("/a", "/b")));
            QVERIFY(renamed.wait());
            QCOMPARE(codeOf(renamed.error()), QStringLiteral("closed"));
        }
        {
            // Listening and closing again yields a port number that was free a moment ago, so the
            // connection is refused at once instead of running into a timeout.
            QTcpServer refusing;
            QVERIFY(refusing.listen(QHostAddress::LocalHost));
            const quint16 port = refusing.serverPort();
            refusing.close();
            FtpClient client(FtpClient::Config{"127.0.0.1", port, "anonymous", "", false});
            Outcome<bool> connected(done(client.connect()));
            QVERIFY(connected.wait());
            QCOMPARE(codeOf(connected.error()), QStringLiteral("socket"));
        }
    }
    void worksAgainstProftpd() {
        test::FtpServer ftp;
        QVERIFY2(ftp.start(), qPrintable(ftp.error()));
        QByteArray bytes;
        // The shifted part changes every 256 bytes. Without it the pattern would repeat at that
        // distance, and data shifted by a whole block could look right.
        for (int i = 0; i < 400000; ++i)
            bytes.append(char((i * 13) ^ (i >> 8)));
        QVERIFY(writeTree(ftp.root(), {{"Movies/A B.mkv", bytes}, {"Movies/Sub/x.srt", "1\n"}, {"Movies/Sub/Deeper/y.srt", "2\n"}}));
        FtpClient client(FtpClient::Config{ftp.host(), ftp.port(), "vexo", "vexo-pass", false});
        Outcome<QList<FtpEntry>> listed(connectAndList(&client, "/Movies"));
        QVERIFY(listed.wait());
        QVERIFY2(listed.ok(), qPrintable(listed.errorText() + ftp.logText()));
        QList<FtpEntry> entries = listed.value();
        // A server may list in any order, so the entries are sorted by name before they are
        // checked by index.
        std::sort(entries.begin(), entries.end(), [](const FtpEntry &a, const FtpEntry &b) { return a.name < b.name; });
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].name, QStringLiteral("A B.mkv"));
        QCOMPARE(entries[0].size, std::optional<qint64>(bytes.size()));
        QVERIFY(entries[0].modified.has_value());  // MLSD
        QCOMPARE(entries[1].name, QStringLiteral("Sub"));
        QVERIFY(entries[1].isDir);

        Outcome<QList<std::optional<qint64>>> sizes([](FtpClient *c) -> QCoro::Task<QList<std::optional<qint64>>> {
            QList<std::optional<qint64>> out;
            out << co_await c->size("/Movies/A B.mkv");
            out << co_await c->size("/Movies/missing.mkv");
            co_return out;
        }(&client));
        QVERIFY(sizes.wait());
        QCOMPARE(sizes.value(), (QList<std::optional<qint64>>{qint64(bytes.size()), std::nullopt}));
        client.close();

        // Each operation on a client of its own, as the callers do.
        Outcome<QByteArray> read(readFrom(ftp.host(), ftp.port(), "/Movies/A B.mkv", 123457));
        QVERIFY(read.wait());
        QVERIFY2(read.ok(), qPrintable(read.errorText()));
        QVERIFY(read.value() == bytes.mid(123457));

        // Host and port are passed by value for the same reason as above: the coroutine outlives
        // the statement's temporaries.
        Outcome<bool> changed([](QString host, quint16 port) -> QCoro::Task<bool> {
            FtpClient c(FtpClient::Config{host, port, "vexo", "vexo-pass", false});
            co_await c.connect();
            co_await c.rename("/Movies/A B.mkv", "/Movies/C D.mkv");
            // Sub holds a file and a deeper folder, so this runs the depth-first delete on a real
            // tree; the checks below look at the disk and not at the client's word.
            co_await c.remove("/Movies/Sub", true);
            c.close();
            co_return true;
        }(ftp.host(), ftp.port()));
        QVERIFY(changed.wait());
        QVERIFY2(changed.ok(), qPrintable(changed.errorText() + ftp.logText()));
        QVERIFY(QFile::exists(ftp.root() + "/Movies/C D.mkv"));
        QVERIFY(!QFile::exists(ftp.root() + "/Movies/A B.mkv"));
        QVERIFY(!QFileInfo::exists(ftp.root() + "/Movies/Sub"));

        // The second delete throws, so this task never reaches its co_return. That the first one
        // worked is seen from the file missing on disk, and the 550 must belong to the second.
        Outcome<bool> deleted([](QString host, quint16 port) -> QCoro::Task<bool> {
            FtpClient c(FtpClient::Config{host, port, "vexo", "vexo-pass", false});
            co_await c.connect();
            co_await c.remove("/Movies/C D.mkv", false);
            co_await c.remove("/Movies/C D.mkv", false);  // gone: refused
            co_return true;
        }(ftp.host(), ftp.port()));
        QVERIFY(deleted.wait());
        QVERIFY(!QFile::exists(ftp.root() + "/Movies/C D.mkv"));
        QVERIFY2(codeOf(deleted.error()).startsWith("unexpected 550"), qPrintable(codeOf(deleted.error())));

        FtpClient wrong(FtpClient::Config{ftp.host(), ftp.port(), "vexo", "not-it", false});
        Outcome<bool> refused(done(wrong.connect()));
        QVERIFY(refused.wait(vexo::test::kHangMs));
        QVERIFY2(codeOf(refused.error()).startsWith("unexpected 530"), qPrintable(codeOf(refused.error())));
    }

    // Runs a server without MLSD and with anonymous access, so that both logins list through LIST.
    void listsProftpdWithListAndAnonymously() {
        test::FtpServer ftp({.anonymous = true, .mlsd = false});
        QVERIFY2(ftp.start(), qPrintable(ftp.error()));
        QVERIFY(writeTree(ftp.root(), {{"Shows/E 01.mkv", "12345"}}));
        // Named and anonymous users have separate roots. /Public is written to the anonymous one
        // alone, so finding free.mkv there shows which root the login landed in.
        QVERIFY(writeTree(ftp.anonymousRoot(), {{"Public/free.mkv", "123"}}));
        FtpClient named(FtpClient::Config{ftp.host(), ftp.port(), "vexo", "vexo-pass", false});
        Outcome<QList<FtpEntry>> listed(connectAndList(&named, "/Shows"));
        QVERIFY(listed.wait());
        QVERIFY2(listed.ok(), qPrintable(listed.errorText()));
        QCOMPARE(listed.value().size(), 1);
        QCOMPARE(listed.value()[0].name, QStringLiteral("E 01.mkv"));
        QCOMPARE(listed.value()[0].size, std::optional<qint64>(5));
        QVERIFY(!listed.value()[0].modified.has_value());  // LIST
        FtpClient anonymous(FtpClient::Config{ftp.host(), ftp.port(), "anonymous", "anonymous@", false});
        Outcome<QList<FtpEntry>> open(connectAndList(&anonymous, "/Public"));
        QVERIFY(open.wait());
        QVERIFY2(open.ok(), qPrintable(open.errorText()));
        QCOMPARE(open.value().size(), 1);
        QCOMPARE(open.value()[0].name, QStringLiteral("free.mkv"));
    }
};

// Supplies a main() with a QCoreApplication: sockets and timers need its event loop, but no
// display is required. The moc file is included below because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestFtpClient)
#include "tst_ftp_client.moc"
