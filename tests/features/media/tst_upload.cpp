// Uploads to real lighttpd WebDAV and ProFTPD servers on 127.0.0.1 (folders, progress, cancel,
// refusals), and to scripted fakes for what real servers rarely do: 507 to a PUT, 230 to USER,
// multi-line replies, silence.
#include "core/clock.h"
#include "core/http_server.h"
#include "features/media/upload.h"
#include "fixtures/provider_fixture.h"
#include "support/server_harness.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;
using vexo::test::Outcome;

namespace {

// Runs the uploader against servers on loopback and checks what the caller sees: a result code,
// the progress reports and the bytes or commands that reached the other end. A test starts its
// server, builds a destination from plain values, wraps `uploaded` in an `Outcome` and waits on
// it; `codeOf` then turns the result into one comparable string. Callbacks capture test locals by
// reference, so those locals are declared before the `Outcome` that uses them. The scripted FTP
// server lives on the test's own event loop, so it answers only while the test is waiting.
class FakeDestination : public UploadDestination {
public:
    FakeDestination(MediaConnection server, std::optional<QString> secret, UploadProtocol protocol)
        : m_server(std::move(server)), m_secret(std::move(secret)), m_protocol(protocol) {}
    QString name() const override { return m_server.name(); }
    UploadProtocol protocol() const override { return m_protocol; }
    // Finishes without suspending and returns a copy, so repeated calls give the same answer. A
    // destination built without a secret yields nullopt.
    QCoro::Task<std::optional<QString>> loadSecret() const override { co_return std::optional<QString>(m_secret); }
    MediaConnection server() const override { return m_server; }

private:
    MediaConnection m_server;
    std::optional<QString> m_secret;
    UploadProtocol m_protocol;
};

// The defaults describe a server on loopback with no base path. User and secret have no default:
// passing `{}` for them means a destination without a sign-in.
std::shared_ptr<const UploadDestination> destination(MediaSourceType type, quint16 port, std::optional<QString> user,
                                                     std::optional<QString> secret, std::optional<QString> basePath = std::nullopt,
                                                     QString host = QStringLiteral("127.0.0.1")) {
    MediaConnection::Fields f;
    f.id = "srv1";
    f.name = "Home";
    f.type = type;
    f.host = host;
    f.port = port;
    f.username = user;
    f.basePath = basePath;
    // Whatever is neither FTP nor SMB becomes WebDAV. This choice is made by hand for the fake;
    // the mapping of the real `ConnDestination` is checked in `destinationProtocols`.
    const UploadProtocol protocol =
        type == MediaSourceType::ftp ? UploadProtocol::ftp : type == MediaSourceType::smb ? UploadProtocol::smb : UploadProtocol::webdav;
    return std::make_shared<FakeDestination>(MediaConnection(f), secret, protocol);
}

// Bytes that depend on their position: index 0 gives 7, index 1 gives 138, index 2 gives 269 % 251
// = 18. The sequence repeats every 251 bytes, which does not divide a power of two, so a 64 KiB
// block that is lost or written twice shifts what follows by 25 places in the cycle and the
// comparison fails.
QByteArray pattern(qint64 size) {
    QByteArray b(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        b[i] = char((i * 131 + 7) % 251);
    return b;
}

// The file is closed, and so flushed, when `f` goes out of scope before the caller can use the
// path. `dir` must outlive the upload, because its destructor removes the file.
QString writeTemp(QTemporaryDir &dir, const QString &name, const QByteArray &bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// The marker for a file that cannot be opened keeps a missing upload from comparing equal to an
// expected empty one.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Parameters are taken by value because a coroutine's frame keeps its own copies across
// suspensions, where references to a caller's temporaries would dangle. They can then be moved on
// into the upload.
QCoro::Task<bool> uploaded(std::shared_ptr<const UploadDestination> d, QString file, QString name, QString folder,
                           UploadProgress progress = {}, UploadCancelled cancel = {}) {
    co_await DefaultNetworkUploader::instance().upload(std::move(d), std::move(file), std::move(name), std::move(folder),
                                                       std::move(progress), std::move(cancel));
    // Reached only when the upload did not throw, so the value carries no information; a failure
    // travels as the exception that `codeOf` reads.
    co_return true;
}

// An `UploadException` gives its own code. Other errors get the prefix "other: " and their text,
// so they cannot match an expected code and the failed comparison shows what happened.
QString codeOf(const Outcome<bool> &o) {
    if (auto e = o.errorAs<UploadException>())
        return e->code();
    return o.ok() ? QStringLiteral("ok") : QStringLiteral("other: ") + o.errorText();
}

// Opens the tree to other accounts, in case the server process runs under one. The capital X adds
// the search right to folders without making plain files executable. It waits for chmod to end,
// and must come after the test has made its folders, since later ones are not covered.
void openUp(const QString &root) {
    QProcess::execute(QStringLiteral("chmod"), {"-R", "a+rwX", root});
}

// A scripted FTP server on 127.0.0.1: replies per verb, a passive data port that collects
// what a STOR sends, and every command line recorded.
class ScriptedFtp : public QObject {
public:
    QByteArray greeting = "220 hi\r\n";
    // Tests replace entries before the upload starts. PASV is not looked up here, because its
    // reply has to carry the data port; a verb without an entry gets a 500.
    QMap<QByteArray, QByteArray> replies{
        {"USER", "331 pw\r\n"}, {"PASS", "230 in\r\n"}, {"TYPE", "200 ok\r\n"}, {"MKD", "257 made\r\n"}, {"CWD", "250 ok\r\n"},
        {"STOR", "150 go\r\n"}, {"DELE", "250 gone\r\n"}, {"QUIT", "221 bye\r\n"},
    };
    // Sent once the data connection has closed. Empty means that no completion reply is sent at
    // all.
    QByteArray afterStor = "226 done\r\n";
    bool silent = false;  // greets, then never answers
    QList<QByteArray> lines;
    QByteArray stored;
    bool dataClosed = false;

    // Must succeed before `port()` is of use: both listeners take a free port chosen by the
    // system.
    bool listen() {
        connect(&m_control, &QTcpServer::newConnection, this, [this] {
            m_socket = m_control.nextPendingConnection();
            m_socket->write(greeting);
            connect(m_socket, &QTcpSocket::readyRead, this, [this] { onLine(); });
        });
        connect(&m_data, &QTcpServer::newConnection, this, [this] {
            m_dataSocket = m_data.nextPendingConnection();
            connect(m_dataSocket, &QTcpSocket::readyRead, this, [this] { stored += m_dataSocket->readAll(); });
            // In FTP's stream mode the closing of the data connection marks the end of the file,
            // so the completion reply has to wait for it.
            connect(m_dataSocket, &QTcpSocket::disconnected, this, [this] {
                // Picks up bytes that are still in the socket's buffer when the close is reported.
                stored += m_dataSocket->readAll();
                dataClosed = true;
                if (m_socket && !afterStor.isEmpty())
                    m_socket->write(afterStor);
            });
        });
        return m_control.listen(QHostAddress::LocalHost) && m_data.listen(QHostAddress::LocalHost);
    }
    quint16 port() const { return m_control.serverPort(); }
    // Joins the verbs with a bar after each, leaving out arguments: "USER bob" and "PASS pw" give
    // "USER|PASS|". A test can thus compare the whole order of commands in one string.
    QByteArray commands() const {
        QByteArray out;
        for (const QByteArray &l : lines)
            out += l.split(' ').first() + '|';
        return out;
    }

private:
    // One read may bring part of a line or several lines, so the rest is kept for the next call:
    // from "USER bob\r\nPA" the line "USER bob" is handled and "PA" stays in the buffer.
    void onLine() {
        m_buffer += m_socket->readAll();
        qsizetype at;
        while ((at = m_buffer.indexOf("\r\n")) >= 0) {
            const QByteArray line = m_buffer.left(at);
            m_buffer.remove(0, at + 2);
            // Recorded before the check for silence, so a test can see what the client sent even
            // when no answer goes out.
            lines << line;
            if (silent)
                continue;
            const QByteArray verb = line.split(' ').first();
            if (verb == "PASV") {
                // PASV carries the port as two decimal bytes, high one first: port 50000 is sent
                // as 195,80, since 195 * 256 + 80 = 50000.
                const quint16 p = m_data.serverPort();
                // Names another host: the client must still dial the one it is signed in to.
                m_socket->write("227 Entering Passive Mode (10,9,8,7," + QByteArray::number(p / 256) + "," +
                                QByteArray::number(p % 256) + ")\r\n");
                continue;
            }
            m_socket->write(replies.value(verb, "500 what\r\n"));
        }
    }

    QTcpServer m_control;
    QTcpServer m_data;
    QPointer<QTcpSocket> m_socket;
    QPointer<QTcpSocket> m_dataSocket;
    QByteArray m_buffer;
};

}  // namespace

class TestUpload : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void joinsPaths() {
        // Empty segments vanish and the result has no slash at either end, so pieces can be joined
        // without regard to how each was typed.
        QCOMPARE(joinUploadPath({"/dav/", "Movies//Kids"}), QString("dav/Movies/Kids"));
        QCOMPARE(joinUploadPath({"", ""}), QString());
        QCOMPARE(joinUploadPath({"/", "a", "b.mkv"}), QString("a/b.mkv"));
        QVERIFY(isUploadName("Film 1.mkv"));
        // Line breaks are among the refused names because an FTP command ends at one: the text
        // after it would be read as a command of its own.
        for (const char *bad : {"", ".", "..", "a/b", "a\\b", "a\r\nDELE x", "x\n"})
            QVERIFY2(!isUploadName(QString::fromLatin1(bad)), bad);
    }

    void destinationProtocols() {
        MediaConnection::Fields f;
        // DLNA stands for the types without a protocol of their own here and is expected to fall
        // back to WebDAV. The null second argument is enough because only `protocol()` is called.
        for (auto [type, protocol] : {std::pair{MediaSourceType::ftp, UploadProtocol::ftp}, std::pair{MediaSourceType::smb, UploadProtocol::smb},
                                      std::pair{MediaSourceType::webdav, UploadProtocol::webdav},
                                      std::pair{MediaSourceType::dlna, UploadProtocol::webdav}}) {
            f.type = type;
            QCOMPARE(ConnDestination(MediaConnection(f), nullptr).protocol(), protocol);
        }
        const UploadException e("http-507");
        QCOMPARE(QString::fromUtf8(e.what()), QString("UploadException: http-507"));
    }

    // Neither the file nor a server on that port is provided, yet the code names the protocol. The
    // refusal therefore has to come before the file or the network can fail the upload.
    void smbIsRefusedBeforeAnyTraffic() {
        Outcome<bool> o(uploaded(destination(MediaSourceType::smb, 1, {}, {}), "/nonexistent", "a.mkv", ""));
        QVERIFY(o.wait());
        QCOMPARE(codeOf(o), QString("smb-unsupported"));
    }

    void badNamesAreRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        QTest::newRow("line break") << "a.mkv\r\nDELE other" << "";
        QTest::newRow("path in the name") << "../a.mkv" << "";
        QTest::newRow("dot-dot folder") << "a.mkv" << "Movies/../../etc";
    }
    // Both protocols are pointed at the same scripted server. It records every line that ends in
    // CRLF, so an HTTP request would show up in `lines` just as an FTP command does.
    void badNamesAreRefused() {
        QFETCH(QString, name);
        QFETCH(QString, folder);
        ScriptedFtp ftp;
        QVERIFY(ftp.listen());
        QTemporaryDir dir;
        // The file really exists, so "failed" cannot stem from a missing source.
        const QString file = writeTemp(dir, "f", "x");
        for (MediaSourceType type : {MediaSourceType::ftp, MediaSourceType::webdav}) {
            Outcome<bool> o(uploaded(destination(type, ftp.port(), {}, {}), file, name, folder));
            QVERIFY(o.wait());
            QCOMPARE(codeOf(o), QString("failed"));
        }
        QVERIFY(ftp.lines.isEmpty());
    }

    void webdavUploadsIntoNewFolders() {
        test::WebdavServer dav({.user = "vexo", .password = "pw"});
        QVERIFY2(dav.start(), qPrintable(dav.error()));
        QDir(dav.root()).mkpath("dav/Movies");  // one level there already: its MKCOL gets 405
        openUp(dav.root());
        QTemporaryDir dir;
        // The odd 17 bytes make the last block a partial one, so a tail that is dropped or padded
        // shows in the comparison.
        const QByteArray bytes = pattern(3 * 1024 * 1024 + 17);
        const QString file = writeTemp(dir, "f.bin", bytes);
        QList<double> seen;
        Outcome<bool> o(uploaded(destination(MediaSourceType::webdav, dav.port(), QString("vexo"), QString("pw"), QString("/dav/")), file,
                                 "Film 1.mkv", "Movies//Kids", [&](double f) { seen << f; }));
        QVERIFY(o.wait(vexo::test::kHangMs));
        QVERIFY2(o.ok(), qPrintable(o.errorText() + " " + codeOf(o)));
        QCOMPARE(readAll(dav.root() + "/dav/Movies/Kids/Film 1.mkv"), bytes);
        // At least two reports are asked for, so that a lone 1.0 at the end does not pass as
        // progress. The loop below allows equal neighbours but no step back.
        QVERIFY(seen.size() >= 2);
        QCOMPARE(seen.last(), 1.0);
        for (qsizetype i = 1; i < seen.size(); ++i)
            QVERIFY(seen[i] >= seen[i - 1]);
    }

    void webdavEmptyFileIntoTheRoot() {
        test::WebdavServer dav;
        QVERIFY2(dav.start(), qPrintable(dav.error()));
        openUp(dav.root());
        QTemporaryDir dir;
        const QString file = writeTemp(dir, "e", {});
        QList<double> seen;
        Outcome<bool> o(uploaded(destination(MediaSourceType::webdav, dav.port(), {}, {}), file, "empty.txt", "", [&](double f) { seen << f; }));
        QVERIFY(o.wait(vexo::test::kHangMs));
        QVERIFY2(o.ok(), qPrintable(o.errorText()));
        // Checked apart from the size, because `QFileInfo::size()` is also 0 for a file that does
        // not exist.
        QVERIFY(QFileInfo::exists(dav.root() + "/empty.txt"));
        QCOMPARE(QFileInfo(dav.root() + "/empty.txt").size(), 0);
        // With a total of zero there is no fraction to work out, yet the caller must still hear
        // once, and only once, that the upload is complete.
        QCOMPARE(seen, QList<double>{1.0});
    }

    // The folder decides which request meets the refusal. "Movies" makes an MKCOL come first,
    // while an empty folder with no base path leaves nothing to create, so the PUT is the first to
    // be refused.
    void webdavRefusals_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("code");
        QTest::newRow("wrong password stops at the first MKCOL") << "nope" << false << "Movies" << "auth";
        QTest::newRow("read-only server refuses the PUT") << "pw" << true << "" << "auth";
    }
    void webdavRefusals() {
        QFETCH(QString, password);
        QFETCH(bool, readOnly);
        QFETCH(QString, folder);
        QFETCH(QString, code);
        test::WebdavServer dav({.user = "vexo", .password = "pw", .readOnly = readOnly});
        QVERIFY2(dav.start(), qPrintable(dav.error()));
        openUp(dav.root());
        QTemporaryDir dir;
        const QString file = writeTemp(dir, "f", "abc");
        Outcome<bool> o(uploaded(destination(MediaSourceType::webdav, dav.port(), QString("vexo"), password), file, "a.mkv", folder));
        QVERIFY(o.wait(vexo::test::kHangMs));
        QCOMPARE(codeOf(o), code);
        QVERIFY(!QFileInfo::exists(dav.root() + "/a.mkv"));
        QVERIFY(!QFileInfo::exists(dav.root() + "/Movies"));
    }

    void webdavCancelLeavesNothing() {
        test::WebdavServer dav;
        QVERIFY2(dav.start(), qPrintable(dav.error()));
        openUp(dav.root());
        QTemporaryDir dir;
        // Big enough that the cancel, asked for a tenth of the way in, lands before the end even
        // when the UI thread is slow to hear of the progress (the bytes go out on a thread of
        // their own at loopback speed).
        const QString file = writeTemp(dir, "big", pattern(1024 * 1024).repeated(256));
        // The progress callback sets this flag and the second callback reports it to the uploader,
        // so cancelling takes effect when the uploader next asks.
        bool cancel = false;
        Outcome<bool> o(uploaded(destination(MediaSourceType::webdav, dav.port(), {}, {}), file, "big.mkv", "", [&](double f) {
            if (f > 0.1)
                cancel = true;
        }, [&] { return cancel; }));
        QVERIFY(o.wait(vexo::test::kHangMs));
        QCOMPARE(codeOf(o), QString("cancelled"));
        // Polled, because the partial file may still be there for a moment after the upload has
        // reported its end.
        QVERIFY(test::waitFor([&] { return !QFileInfo::exists(dav.root() + "/big.mkv"); }, vexo::test::kHangMs));
    }

    void webdavInsufficientStorageDeletesTheTarget() {
        HttpServer server;
        QVERIFY(server.listen());
        QList<QByteArray> methods;
        server.setFallback([&](HttpExchange *ex) {
            methods << ex->request().method + " " + ex->request().target;
            if (ex->request().method == "PUT") {
                // A failing QCOMPARE returns from this lambda only, not from the test, and skips
                // the `respond` call below it.
                QCOMPARE(ex->request().header("Content-Length"), QByteArray("5"));
                QCOMPARE(ex->request().header("Content-Type"), QByteArray("application/octet-stream"));
                ex->respond(507);
            } else {
                // The 405 to MKCOL means that the folder is already there, which must not stop the
                // upload; the 204 answers the DELETE.
                ex->respond(ex->request().method == "MKCOL" ? 405 : 204);
            }
        });
        QTemporaryDir dir;
        const QString file = writeTemp(dir, "f", "12345");
        Outcome<bool> o(uploaded(destination(MediaSourceType::webdav, server.port(), {}, {}, QString("/dav")), file, "a b.mkv", "x"));
        QVERIFY(o.wait(vexo::test::kHangMs));
        QCOMPARE(codeOf(o), QString("http-507"));
        // The base path is created before the folder below it, the space in the name is sent as
        // %20, and the DELETE must name exactly the target of the PUT.
        QCOMPARE(methods, (QList<QByteArray>{"MKCOL /dav", "MKCOL /dav/x", "PUT /dav/x/a%20b.mkv", "DELETE /dav/x/a%20b.mkv"}));
    }

    void webdavRefusedConnectionIsUnreachable() {
        QTemporaryDir dir;
        const QString file = writeTemp(dir, "f", "12345");
        Outcome<bool> o(uploaded(destination(MediaSourceType::webdav, test::freeTcpPort(), {}, {}), file, "a.mkv", ""));
        QVERIFY(o.wait(vexo::test::kHangMs));
        QCOMPARE(codeOf(o), QString("unreachable"));
    }

    // The host lies in a range reserved for documentation, so it is neither loopback nor a home
    // address. With a user and password set, both unencrypted protocols must refuse it.
    void signInsStayInsideTheHomeOverPlainLinks() {
        QTemporaryDir dir;
        const QString file = writeTemp(dir, "f", "1");
        for (MediaSourceType type : {MediaSourceType::webdav, MediaSourceType::ftp}) {
            Outcome<bool> o(uploaded(destination(type, 21, QString("bob"), QString("pw"), {}, "203.0.113.9"), file, "a.mkv", ""));
            QVERIFY(o.wait(vexo::test::kHangMs));
            QCOMPARE(codeOf(o), QString("failed"));
            // "failed" is also the code for a bad name, so the cause is what ties this refusal to
            // the unencrypted link.
            QVERIFY(o.errorAs<UploadException>()->cause().startsWith("insecure"));
        }
    }

    void ftpUploadsIntoNewFolders() {
        test::FtpServer ftp;
        QVERIFY2(ftp.start(), qPrintable(ftp.error()));
        QDir(ftp.root()).mkpath("Movies");  // MKD answers 550 for it
        openUp(ftp.root());
        QTemporaryDir dir;
        const QByteArray bytes = pattern(2 * 1024 * 1024 + 5);
        const QString file = writeTemp(dir, "f.bin", bytes);
        QList<double> seen;
        Outcome<bool> o(uploaded(destination(MediaSourceType::ftp, ftp.port(), QString("vexo"), QString("vexo-pass")), file, "Film.mkv",
                                 "/Movies/Kids/", [&](double f) { seen << f; }));
        QVERIFY(o.wait(vexo::test::kHangMs));
        // `value_or` supplies an empty exception, so the message can be built even when the error
        // is of another type.
        QVERIFY2(o.ok(), qPrintable(o.errorText() + " " + codeOf(o) + " " + o.errorAs<UploadException>().value_or(UploadException("")).cause()));
        QCOMPARE(readAll(ftp.root() + "/Movies/Kids/Film.mkv"), bytes);
        QVERIFY(seen.size() >= 2);
        QCOMPARE(seen.last(), 1.0);
    }

    void ftpWrongPasswordIsAuth() {
        test::FtpServer ftp;
        QVERIFY2(ftp.start(), qPrintable(ftp.error()));
        QTemporaryDir dir;
        const QString file = writeTemp(dir, "f", "1");
        Outcome<bool> o(uploaded(destination(MediaSourceType::ftp, ftp.port(), QString("vexo"), QString("wrong")), file, "a.mkv", ""));
        QVERIFY(o.wait(vexo::test::kHangMs));
        QCOMPARE(codeOf(o), QString("auth"));
    }

    // Each row gives the replies to USER and STOR and the one after the data, then the expected
    // code and the verbs in order. In these rows QUIT ends only the uploads that succeed.
    void ftpScriptedServers_data() {
        QTest::addColumn<QByteArray>("userReply");
        QTest::addColumn<QByteArray>("storReply");
        QTest::addColumn<QByteArray>("afterStor");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QByteArray>("commands");
        QTest::newRow("230 to USER: no PASS") << QByteArray("230 come in\r\n") << QByteArray("150 go\r\n") << QByteArray("226 done\r\n")
                                               << "ok" << QByteArray("USER|TYPE|MKD|CWD|PASV|STOR|QUIT|");
        // A reply goes on until a line with the code followed by a space. A client that took
        // "331-one" for the whole reply would read "331-two" as the answer to its next command and
        // fall out of step.
        QTest::newRow("multi-line replies") << QByteArray("331-one\r\n331-two\r\n331 three\r\n") << QByteArray("125-a\r\n125 b\r\n")
                                            << QByteArray("226-x\r\n226 done\r\n") << "ok"
                                            << QByteArray("USER|PASS|TYPE|MKD|CWD|PASV|STOR|QUIT|");
        // A refused STOR has created nothing, so no DELE may follow: it could remove a file that
        // was there before. The empty third reply keeps the server from adding a completion when
        // the data connection closes.
        QTest::newRow("550 to STOR: auth, no DELE") << QByteArray("331 pw\r\n") << QByteArray("550 denied\r\n") << QByteArray()
                                                    << "auth" << QByteArray("USER|PASS|TYPE|MKD|CWD|PASV|STOR|");
        // Here the data has been sent before the 451 arrives, so a partial file may exist and has
        // to be deleted.
        QTest::newRow("failed completion deletes") << QByteArray("331 pw\r\n") << QByteArray("150 go\r\n")
                                                   << QByteArray("451 disk error\r\n") << "failed"
                                                   << QByteArray("USER|PASS|TYPE|MKD|CWD|PASV|STOR|DELE|");
    }
    void ftpScriptedServers() {
        QFETCH(QByteArray, userReply);
        QFETCH(QByteArray, storReply);
        QFETCH(QByteArray, afterStor);
        QFETCH(QString, code);
        QFETCH(QByteArray, commands);
        ScriptedFtp ftp;
        QVERIFY(ftp.listen());
        ftp.replies["USER"] = userReply;
        ftp.replies["STOR"] = storReply;
        ftp.afterStor = afterStor;
        QTemporaryDir dir;
        const QString file = writeTemp(dir, "f", "hello");
        Outcome<bool> o(uploaded(destination(MediaSourceType::ftp, ftp.port(), QString("bob"), QString("pw")), file, "a.mkv", "Movies"));
        QVERIFY(o.wait(vexo::test::kHangMs));
        QCOMPARE(codeOf(o), code);
        // The last command may reach the server after the upload has reported its result, so the
        // list is polled until it matches.
        QVERIFY(test::waitFor([&] { return ftp.commands() == commands; }, vexo::test::kHangMs));
        QCOMPARE(ftp.commands(), commands);
        if (code == "ok")
            QCOMPARE(ftp.stored, QByteArray("hello"));
    }

    // The server still answers 226 when the data connection drops, so the DELE has to follow from
    // the cancel itself and not from a failed reply.
    void ftpCancelDuringTheTransferDeletes() {
        ScriptedFtp ftp;
        QVERIFY(ftp.listen());
        QTemporaryDir dir;
        const QString file = writeTemp(dir, "f", pattern(8 * 1024 * 1024));
        bool cancel = false;
        Outcome<bool> o(uploaded(destination(MediaSourceType::ftp, ftp.port(), {}, {}), file, "a.mkv", "", [&](double f) {
            if (f > 0.05)
                cancel = true;
        }, [&] { return cancel; }));
        QVERIFY(o.wait(vexo::test::kHangMs));
        QCOMPARE(codeOf(o), QString("cancelled"));
        // The ending also shows that no QUIT was recorded after the DELE at that point.
        QVERIFY(test::waitFor([&] { return ftp.commands().endsWith("STOR|DELE|"); }, vexo::test::kHangMs));
        QVERIFY(ftp.lines.contains("DELE a.mkv"));
        // Without a user name the client signs in as "anonymous".
        QVERIFY(ftp.lines.contains("USER anonymous"));
    }

    void ftpSilentServerIsUnreachable() {
        // Must exist before the upload begins, so that the wait for a reply is measured on the
        // clock that the test moves by hand.
        ManualClockScope time;
        ScriptedFtp ftp;
        QVERIFY(ftp.listen());
        ftp.silent = true;
        QTemporaryDir dir;
        const QString file = writeTemp(dir, "f", "1");
        Outcome<bool> o(uploaded(destination(MediaSourceType::ftp, ftp.port(), {}, {}), file, "a.mkv", ""));
        // The clock may only be moved once USER has arrived and the client is waiting for its
        // answer; time advanced earlier would not count towards that wait.
        QVERIFY(test::waitFor([&] { return !ftp.lines.isEmpty(); }, vexo::test::kHangMs));
        test::settle(50);
        // The two steps fall on either side of the limit: 100 ms before `kReplyMs` the upload must
        // still be pending, and 100 ms after it the upload must end.
        time.clock.advance(FtpUploader::kReplyMs - 100);
        test::settle(50);
        QVERIFY(!o.done());
        time.clock.advance(200);
        QVERIFY(o.wait(vexo::test::kHangMs));
        QCOMPARE(codeOf(o), QString("unreachable"));
        QCOMPARE(ftp.commands(), QByteArray("USER|"));
    }
};

// Runs the tests on a QCoreApplication, which gives the sockets an event loop without needing a
// display. The moc include below is required because the class with Q_OBJECT is defined in a
// source file.
QTEST_GUILESS_MAIN(TestUpload)
#include "tst_upload.moc"
