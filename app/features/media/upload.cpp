/*
 * Uploads one local file to a WebDAV or FTP server. Each uploader passes its transfer coroutine to
 * uploadOffThread, which checks the names, loads the password on the caller's thread and starts a
 * TransferThread. The transfer runs there and talks back through a Relay: fractions, the outcome
 * and the done flag come out, the cancel flag goes in. The caller's coroutine polls that Relay,
 * runs the progress and cancel callbacks itself and rethrows a failure once done is set. A
 * transfer that breaks off while sending tries to delete the partial file, and a global list lets
 * quitting stop the transfers still running.
 */
#include "features/media/upload.h"

#include "core/clock.h"
#include "core/http_client.h"
#include "features/media/host_rules.h"
#include "features/media/media_source_store.h"
#include "features/media/wakeup.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

namespace vexo {

// Members are initialised in the order the class declares them, not in the order written here, so
// m_what has to stay declared after whatever members text() reads.
UploadException::UploadException(QString code, QString cause)
    : m_code(std::move(code)), m_cause(std::move(cause)), m_what(text().toUtf8()) {}

ConnDestination::ConnDestination(MediaConnection connection, MediaSourceStore *store)
    : m_connection(std::move(connection)), m_store(store) {}

UploadProtocol ConnDestination::protocol() const {
    switch (m_connection.type()) {
    case MediaSourceType::ftp:
        return UploadProtocol::ftp;
    case MediaSourceType::smb:
        return UploadProtocol::smb;
    // Every type other than ftp and smb lands here, so a new source type is uploaded over WebDAV
    // until it gets a case of its own.
    default:
        return UploadProtocol::webdav;
    }
}

QCoro::Task<std::optional<QString>> ConnDestination::loadSecret() const {
    // The password as the store holds it now.
    QPointer<MediaSourceStore> store = m_store;
    if (!store)
        co_return std::nullopt;
    try {
        co_return co_await store->password(m_connection);
    } catch (...) {
        // A missing store and a failed lookup both give nullopt. The upload still goes on: the
        // transfers put an empty password in its place, and a server that refuses it ends the
        // upload with "auth".
        co_return std::nullopt;
    }
}

// Splits every part at slashes and drops the empty pieces, so the result has no leading, trailing
// or doubled slash: {"/dav/", "films//new", "a.mkv"} gives "dav/films/new/a.mkv", and parts that
// are all empty give "". Pieces such as ".." pass through; checkNames has to refuse them
// beforehand.
QString joinUploadPath(const QStringList &parts) {
    QStringList pieces;
    for (const QString &part : parts)
        for (const QString &piece : part.split(QLatin1Char('/'), Qt::SkipEmptyParts))
            pieces << piece;
    return pieces.join(QLatin1Char('/'));
}

// True when the name can stand as a single path segment and inside a one-line FTP command.
// Separators would add a level, "." and ".." would point elsewhere, and a line break would end the
// command early.
bool isUploadName(const QString &name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
            return false;
    return true;
}

namespace {

// FTP data goes out in pieces this big, the next one written while two wait to be sent: on a
// thread that sleeps between socket events, fewer and larger writes keep the link full.
constexpr qint64 kChunk = 1024 * 1024;

// The name and every folder level must each stay one segment under the base path.
void checkNames(const QString &name, const QString &folder) {
    if (!isUploadName(name))
        throw UploadException(QStringLiteral("failed"), QStringLiteral("the file name cannot be used on the server"));
    // Each level is tested by itself, so "films/../x" fails at its second level while "films//x"
    // passes, its empty level being skipped. An empty folder has no levels and is accepted: the
    // file then goes straight under the base path.
    for (const QString &level : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (!isUploadName(level))
            throw UploadException(QStringLiteral("failed"), QStringLiteral("the folder name cannot be used on the server"));
}

void progress(const UploadProgress &onProgress, double fraction) {
    if (onProgress)
        onProgress(fraction);
}

bool cancelledNow(const UploadCancelled &isCancelled) { return isCancelled && isCancelled(); }

// Turns a cancel request into the "cancelled" exception, so that it leaves a transfer by the same
// clean-up path as a failure.
void pollCancel(const UploadCancelled &isCancelled) {
    if (cancelledNow(isCancelled))
        throw UploadException(QStringLiteral("cancelled"));
}

// ---- WebDAV

QUrl davUrl(const MediaConnection &server, const QString &relative) {
    QUrl url;
    url.setScheme(server.secure() ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(server.host());
    url.setPort(server.port());
    // DecodedMode takes the path literally, so a name holding "%", "?" or "#" stays in the path
    // and is escaped by QUrl instead of starting a query or being read as an escape. The slash is
    // added here, so `relative` must come without one.
    url.setPath(QLatin1Char('/') + relative, QUrl::DecodedMode);
    return url;
}

// PUT bodies go out in pieces this big, as curl sends them: lighttpd, given the body a
// mebibyte per write, spent about an eighth more CPU taking it in, and on a fast link the
// server is the slowest stage of an upload.
constexpr qint64 kPutPiece = 64 * 1024;

// The file goes out as it is read, a piece at a time; the cancel test is asked before each.
QCoro::Task<int> putFile(HttpClient *http, QUrl url, std::optional<QByteArray> authorization, QString path, qint64 length,
                         UploadProgress onProgress, UploadCancelled isCancelled) {
    // Shared with the read callback below, so the open file lives as long as the body source can
    // still ask for data.
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        throw UploadException(QStringLiteral("failed"), QStringLiteral("the file cannot be read"));
    auto source = std::make_shared<HttpBodySource>();
    source->length = length;
    source->read = [file, isCancelled](qint64 max) {
        if (cancelledNow(isCancelled))
            throw UploadException(QStringLiteral("cancelled"));
        // Takes the smaller of what the client asks for and kPutPiece: a request for 200000 bytes
        // yields 65536, one for 1000 yields 1000.
        QByteArray piece = file->read(std::min(max, kPutPiece));
        // The body's length was fixed before sending began, so running dry here means that the
        // file shrank or a read failed. Throwing ends the upload instead of leaving the request
        // short of its announced length.
        if (piece.isEmpty())
            throw UploadException(QStringLiteral("failed"), QStringLiteral("the file cannot be read"));
        return piece;
    };
    source->sent = [onProgress, length](qint64 sent) {
        // An empty file reports nothing here, which also avoids dividing by zero; webdavTransfer
        // sends the closing 1.0 itself.
        if (length > 0)
            progress(onProgress, double(std::min(sent, length)) / double(length));
    };
    HttpRequestSpec put;
    put.url = url;
    put.method = "PUT";
    put.bodySource = source;
    put.headers.append({QByteArray("Content-Type"), QByteArray("application/octet-stream")});
    if (authorization)
        put.headers.append({QByteArray("Authorization"), *authorization});
    // A server that takes no more of the body, or gives no answer, for this long is given up.
    put.gapTimeoutMs = WebDavUploader::kStallMs;
    put.headTimeoutMs = WebDavUploader::kStallMs;
    // The cancel test is also asked while the server takes nothing.
    std::unique_ptr<ClockTimer> poll = Clock::timer();
    std::function<void()> check;
    // Re-arms itself every 250 ms until the request ends. Closing the client makes the waiting
    // send() fail, and the handler below turns that into "cancelled". It refers to locals of this
    // coroutine, so the timer is stopped as soon as send() returns or fails with an HttpException.
    check = [&] {
        if (cancelledNow(isCancelled))
            http->close();
        else
            poll->start(250, check);
    };
    poll->start(250, check);
    try {
        const int status = (co_await http->send(std::move(put))).status;
        poll->stop();
        co_return status;
    } catch (const HttpException &e) {
        poll->stop();
        // A closed client counts as a cancel only if the caller asked for one; any other
        // HttpException is reported as "unreachable".
        if (e.kind() == HttpException::Kind::closed && cancelledNow(isCancelled))
            throw UploadException(QStringLiteral("cancelled"));
        throw UploadException(QStringLiteral("unreachable"),
                              e.kind() == HttpException::Kind::timeout ? QStringLiteral("the server stopped answering") : e.message());
    }
}

// Best effort: every error is swallowed, because the caller already has a failure to report and
// this must not replace it. The deadline bounds the whole request, so a slow server cannot hold
// that report back for long.
QCoro::Task<> tryDelete(HttpClient *http, QUrl url, std::optional<QByteArray> authorization) {
    HttpRequestSpec httpRequest;
    httpRequest.url = url;
    httpRequest.method = "DELETE";
    if (authorization)
        httpRequest.headers.append({"Authorization", *authorization});
    httpRequest.headTimeoutMs = WebDavUploader::kStallMs;
    httpRequest.deadlineMs = WebDavUploader::kStallMs;
    try {
        co_await http->send(std::move(httpRequest));
    } catch (...) {
    }
}

QCoro::Task<> webdavTransfer(MediaConnection server, std::optional<QString> password, QString file, QString name, QString folder,
                             UploadProgress onProgress, UploadCancelled isCancelled) {
    std::optional<QByteArray> authorization;
    const QString user = server.username().value_or(QString());
    if (!user.isEmpty()) {
        // Basic credentials are readable on the wire: never over plain http outside the home.
        if (!server.secure() && !isLocalHost(server.host()))
            throw UploadException(QStringLiteral("failed"), QStringLiteral("insecure: a sign-in over plain http outside the home network"));
        // A user without a stored password still signs in, with nothing after the colon. Without a
        // user name the header is left out altogether.
        authorization = "Basic " + (user + QLatin1Char(':') + password.value_or(QString())).toUtf8().toBase64();
    }
    HttpClient http(HttpClient::Options{.connectTimeoutMs = WebDavUploader::kConnectMs, .userAgent = "Vexo Streamer/1.0"});
    const QString base = server.basePath().value_or(QString());
    QUrl target;
    try {
        const QStringList levels = joinUploadPath({base, folder}).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // Creates the folders from the top down, since MKCOL does not create missing parents. Base
        // "dav" and folder "films/new" ask for /dav, /dav/films and /dav/films/new in turn.
        for (qsizetype i = 0; i < levels.size(); ++i) {
            HttpRequestSpec mkcol;
            mkcol.url = davUrl(server, levels.mid(0, i + 1).join(QLatin1Char('/')));
            mkcol.method = "MKCOL";
            if (authorization)
                mkcol.headers.append({"Authorization", *authorization});
            mkcol.headTimeoutMs = WebDavUploader::kStallMs;
            mkcol.deadlineMs = WebDavUploader::kStallMs;
            int status = 0;
            try {
                status = (co_await http.send(std::move(mkcol))).status;
            } catch (...) {
                // 405 (there already), refusals and transport errors alike: the PUT will tell.
            }
            // Only 401 stops the walk, as the same credentials would fail for the PUT too. A 403
            // may merely mean that this upper level cannot be created, while the target folder
            // below it is writable.
            if (status == 401)
                throw UploadException(QStringLiteral("auth"), QStringLiteral("the server refused the sign-in"));
            pollCancel(isCancelled);
        }
        target = davUrl(server, joinUploadPath({base, folder, name}));
        const qint64 length = QFileInfo(file).size();
        pollCancel(isCancelled);
        int status = 0;
        // C++ does not allow co_await inside a catch block, so the exception is carried out of it
        // and the DELETE is awaited afterwards.
        std::exception_ptr failure;
        try {
            status = co_await putFile(&http, target, authorization, file, length, onProgress, isCancelled);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // Nothing half-written stays behind.
            HttpClient cleanup(HttpClient::Options{.connectTimeoutMs = WebDavUploader::kConnectMs, .userAgent = "Vexo Streamer/1.0"});
            // Sent through a client of its own, because a cancel has closed `http` in putFile and
            // nothing more can go out on it.
            co_await tryDelete(&cleanup, target, authorization);
            cleanup.close();
            std::rethrow_exception(failure);
        }
        // Tested before the general case, so a refused write ends here without a DELETE: the
        // server took nothing, and a file already there under that name is left alone.
        if (status == 401 || status == 403)
            throw UploadException(QStringLiteral("auth"), QStringLiteral("the server refused the write"));
        if (status < 200 || status > 299) {
            co_await tryDelete(&http, target, authorization);
            throw UploadException(QStringLiteral("http-") + QString::number(status));
        }
        // Callers can rely on a closing 1.0 after success, also for an empty file, for which
        // putFile reports no progress.
        progress(onProgress, 1.0);
    } catch (const UploadException &) {
        // UploadException is caught first so that its code reaches the caller unchanged; other
        // standard exceptions become "failed" below. Both paths close the client before leaving.
        http.close();
        throw;
    } catch (const std::exception &e) {
        http.close();
        throw UploadException(QStringLiteral("failed"), QString::fromUtf8(e.what()));
    }
    http.close();
}

// ---- FTP

// Reply lines of the control connection, in order; a socket error waits for the next reader.
class StreamQueue {
public:
    void pushLine(QString line) {
        m_lines.push_back(std::move(line));
        m_wake.wake();
    }
    void pushError(QString error) {
        m_error = std::move(error);
        m_wake.wake();
    }
    void close() { m_closed = true; }
    // Fails with "unreachable" on a socket error or when nothing comes within `ms`.
    QCoro::Task<QString> next(qint64 ms) {
        // The deadline is fixed once, so a wake-up that brings no line does not extend the wait.
        const qint64 deadline = Clock::monotonicMs() + ms;
        while (true) {
            // Lines go out before a waiting error: a server that answers and then hangs up still
            // has its last answer read. The error is raised by the first call that finds no line
            // left, and only once.
            if (!m_lines.empty()) {
                QString line = std::move(m_lines.front());
                m_lines.pop_front();
                co_return line;
            }
            if (m_error) {
                const QString error = *m_error;
                m_error.reset();
                throw UploadException(QStringLiteral("unreachable"), error);
            }
            const qint64 left = deadline - Clock::monotonicMs();
            if (m_closed || left <= 0 || !co_await m_wake.wait(left))
                throw UploadException(QStringLiteral("unreachable"), QStringLiteral("the server did not answer in time"));
        }
    }

private:
    std::deque<QString> m_lines;
    std::optional<QString> m_error;
    bool m_closed = false;
    Wakeup m_wake;
};

// Opens a TCP connection within `ms`; "unreachable" otherwise.
QCoro::Task<> connectWithin(QTcpSocket *socket, QString host, quint16 port, qint64 ms) {
    Wakeup wake;
    bool done = false;
    QString error;
    // Both handlers write to locals of this coroutine, so they are disconnected below before it
    // returns or throws. The flags, not the wake-up itself, decide the loop, so a signal that
    // comes before the first wait is not missed.
    auto c1 = QObject::connect(socket, &QTcpSocket::connected, socket, [&] {
        done = true;
        wake.wake();
    });
    auto c2 = QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [&] {
        if (error.isEmpty())
            error = socket->errorString();
        wake.wake();
    });
    socket->connectToHost(host, port);
    const qint64 deadline = Clock::monotonicMs() + ms;
    while (!done && error.isEmpty()) {
        const qint64 left = deadline - Clock::monotonicMs();
        if (left <= 0 || !co_await wake.wait(left))
            break;
    }
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    // The state is checked as well, since the connection may have dropped between the signal and
    // this coroutine resuming.
    if (done && socket->state() == QAbstractSocket::ConnectedState)
        co_return;
    // Ends an attempt that is still under way; without it a connection could come up after the
    // caller was told that it failed.
    socket->abort();
    throw UploadException(QStringLiteral("unreachable"), error.isEmpty() ? QStringLiteral("connecting took too long") : error);
}

// One FTP control connection: onData cuts the bytes into lines for m_queue, and reply() takes them
// from there. Replies carry no mark of their command, so each one expected must be read before the
// next command goes out, or every later answer is matched to the wrong command.
class FtpControl {
public:
    FtpControl() {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket, [this] { onData(); });
        QObject::connect(&m_socket, &QTcpSocket::errorOccurred, &m_socket, [this] { m_queue.pushError(m_socket.errorString()); });
    }
    ~FtpControl() { destroy(); }

    QCoro::Task<> open(QString host, quint16 port) { co_await connectWithin(&m_socket, host, port, FtpUploader::kConnectMs); }
    QHostAddress peer() const { return m_socket.peerAddress(); }

    struct Reply {
        int code = 0;
        QString line;
    };
    // Skips lines until one starts with three digits and a space: "230-Welcome" is passed over and
    // "230 Logged in" gives code 230. The time limit applies to each line anew, not to the reply
    // as a whole.
    QCoro::Task<Reply> reply(qint64 ms = FtpUploader::kReplyMs) {
        static const QRegularExpression last(QStringLiteral("^\\d{3} "));
        while (true) {
            const QString line = co_await m_queue.next(ms);
            if (!last.match(line).hasMatch())
                continue;  // a leading line of a multi-line reply
            bool ok = false;
            const int code = line.left(3).toInt(&ok);
            co_return Reply{ok ? code : 0, line};
        }
    }
    QCoro::Task<Reply> command(QString text, qint64 ms = FtpUploader::kReplyMs) {
        // A line break inside a file or folder name would end this command and make the server
        // read the rest as another one, so nothing is sent at all.
        for (QChar c : text)
            if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
                throw UploadException(QStringLiteral("failed"), QStringLiteral("a line break in a command"));
        m_socket.write(text.toUtf8() + "\r\n");
        m_socket.flush();
        co_return co_await reply(ms);
    }
    // May be called again, as the destructor does after an explicit call. The signals are cut
    // before abort(), so that closing the socket cannot call back into this object while it is
    // being torn down.
    void destroy() {
        m_queue.close();
        QObject::disconnect(&m_socket, nullptr, nullptr, nullptr);
        m_socket.abort();
    }

private:
    void onData() {
        m_buffer += m_socket.readAll();
        qsizetype at;
        // A read may hold several lines or part of one; an unfinished line stays in the buffer for
        // the next call. Only whole lines are decoded, so a UTF-8 character split between two
        // reads survives.
        while ((at = m_buffer.indexOf('\n')) >= 0) {
            QStringDecoder utf8(QStringDecoder::Utf8);
            QString line = utf8.decode(m_buffer.left(at));
            m_buffer.remove(0, at + 1);
            // Takes off the "\r" of the line ending along with other trailing white space.
            while (!line.isEmpty() && line.back().isSpace())
                line.chop(1);
            m_queue.pushLine(std::move(line));
        }
        // A server that never ends a line is not buffered without bound.
        if (m_buffer.size() > 64 * 1024) {
            m_queue.pushError(QStringLiteral("a reply line is too long"));
            m_buffer.clear();
        }
    }

    QTcpSocket m_socket;
    QByteArray m_buffer;
    StreamQueue m_queue;
};

QCoro::Task<> sendFile(QTcpSocket *data, QString path, qint64 length, UploadProgress onProgress, UploadCancelled isCancelled) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UploadException(QStringLiteral("failed"), QStringLiteral("the file cannot be read"));
    Wakeup wake;
    QString error;
    bool gone = false;
    auto c1 = QObject::connect(data, &QTcpSocket::bytesWritten, data, [&] { wake.wake(); });
    auto c2 = QObject::connect(data, &QTcpSocket::errorOccurred, data, [&] {
        if (error.isEmpty())
            error = data->errorString();
        wake.wake();
    });
    auto c3 = QObject::connect(data, &QTcpSocket::disconnected, data, [&] {
        gone = true;
        wake.wake();
    });
    // The three handlers refer to locals of this coroutine, so both ways out call this before the
    // locals go.
    auto done = [&] {
        QObject::disconnect(c1);
        QObject::disconnect(c2);
        QObject::disconnect(c3);
    };
    // Waits until at most `backlog` bytes wait to be sent; fails on an error or a stall.
    auto drain = [&](qint64 backlog) -> QCoro::Task<> {
        // The socket buffers without limit by itself; this wait is what bounds the memory used.
        // The stall time starts again with every wake-up, so a slow server is fine as long as some
        // bytes keep leaving.
        while (data->bytesToWrite() > backlog) {
            if (!error.isEmpty() || gone)
                throw UploadException(QStringLiteral("unreachable"), error.isEmpty() ? QStringLiteral("the data connection closed") : error);
            if (!co_await wake.wait(FtpUploader::kStallMs))
                throw UploadException(QStringLiteral("unreachable"), QStringLiteral("the server stopped taking data"));
        }
    };
    try {
        qint64 sent = 0;
        while (true) {
            pollCancel(isCancelled);
            const QByteArray chunk = file.read(kChunk);
            if (chunk.isEmpty())
                break;
            if (!error.isEmpty() || gone)
                throw UploadException(QStringLiteral("unreachable"), error.isEmpty() ? QStringLiteral("the data connection closed") : error);
            data->write(chunk);
            // With kChunk at 1 MiB, up to 3 MiB wait right after a write, and the next piece is
            // read once no more than 2 MiB are left.
            co_await drain(2 * kChunk);
            // Counts what was handed to the socket, so the reported fraction can run up to 2 MiB
            // ahead of what has been sent. A file that grows meanwhile is capped at 1.0 by the min
            // below.
            sent += chunk.size();
            if (length > 0)
                progress(onProgress, double(std::min(sent, length)) / double(length));
        }
        co_await drain(0);
        // Closing the data connection is how the server learns that the file is complete, so it
        // has to come after everything was sent.
        data->disconnectFromHost();
        // An error or a close ends this wait without failing; ftpTransfer then judges the upload
        // by the server's final reply.
        while (data->state() != QAbstractSocket::UnconnectedState && error.isEmpty() && !gone)
            if (!co_await wake.wait(FtpUploader::kStallMs))
                throw UploadException(QStringLiteral("unreachable"), QStringLiteral("the data connection did not close"));
    } catch (...) {
        done();
        throw;
    }
    done();
}

QCoro::Task<> ftpTransfer(MediaConnection server, std::optional<QString> password, QString file, QString name, QString folder,
                          UploadProgress onProgress, UploadCancelled isCancelled) {
    const QString user = server.username().value_or(QString()).isEmpty() ? QStringLiteral("anonymous") : *server.username();
    const bool anonymous = user.compare(QLatin1String("anonymous"), Qt::CaseInsensitive) == 0;
    // Plain FTP carries the password in the clear: to a host outside the home network only
    // with the user's consent.
    if (!anonymous && password && !password->isEmpty() && !isLocalHost(server.host()) && !server.allowPlainPassword())
        throw UploadException(QStringLiteral("failed"), QStringLiteral("insecure: a password over plain FTP outside the home network"));
    FtpControl control;
    std::unique_ptr<QTcpSocket> data;
    try {
        co_await control.open(server.host(), quint16(server.port()));
        // Read even though its content is ignored: left in the queue, it would be taken for the
        // answer to USER.
        co_await control.reply();  // the greeting, whatever it says
        pollCancel(isCancelled);
        FtpControl::Reply r = co_await control.command(QStringLiteral("USER ") + user);
        // PASS is sent only when the server asks with 331. A server that answers 230 at once has
        // signed the user in without a password.
        if (r.code == 331)
            r = co_await control.command(QStringLiteral("PASS ") + password.value_or(QString()));
        if (r.code != 230 && r.code != 202)
            throw UploadException(QStringLiteral("auth"), r.line);
        // Binary mode; in text mode a server may convert line endings and damage the file.
        co_await control.command(QStringLiteral("TYPE I"));
        pollCancel(isCancelled);
        const QStringList levels = joinUploadPath({server.basePath().value_or(QString()), folder}).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // Goes down one level at a time, so each MKD names a folder in the current one and STOR
        // later needs only the bare file name. Base "/media" and folder "films/new" visit media,
        // films and new, starting from the directory the sign-in leads to.
        for (const QString &level : levels) {
            r = co_await control.command(QStringLiteral("MKD ") + level);
            // 550 is let through because servers give it for a folder that exists already. If it
            // meant a real refusal, the CWD that follows fails and ends the upload.
            if (r.code != 257 && r.code != 550)
                throw UploadException(QStringLiteral("failed"), r.line);
            r = co_await control.command(QStringLiteral("CWD ") + level);
            if (r.code != 250)
                throw UploadException(QStringLiteral("failed"), r.line);
            pollCancel(isCancelled);
        }
        r = co_await control.command(QStringLiteral("PASV"));
        if (r.code != 227)
            throw UploadException(QStringLiteral("failed"), r.line);
        static const QRegularExpression six(QStringLiteral("\\((\\d+),(\\d+),(\\d+),(\\d+),(\\d+),(\\d+)\\)"));
        const QRegularExpressionMatch m = six.match(r.line);
        if (!m.hasMatch())
            throw UploadException(QStringLiteral("failed"), r.line);
        // The last two numbers are the high and low byte of the port: 195 and 80 give 195 * 256 +
        // 80 = 50000. The digits are not limited to a byte, so 300 and 0 would give 76800, which
        // the range check refuses.
        const int port = m.captured(5).toInt() * 256 + m.captured(6).toInt();
        if (port <= 0 || port > 65535)
            throw UploadException(QStringLiteral("failed"), r.line);
        // The data goes to the host we are signed in to, never to an address a server names.
        data = std::make_unique<QTcpSocket>();
        co_await connectWithin(data.get(), control.peer().toString(), quint16(port), FtpUploader::kConnectMs);
        r = co_await control.command(QStringLiteral("STOR ") + name);
        // 150 and 125 both mean that the server is ready for the data. A refusal is thrown outside
        // the inner try below, so no DELE is sent for a file this upload never began.
        if (r.code != 150 && r.code != 125) {
            data->abort();
            throw UploadException(r.code == 550 ? QStringLiteral("auth") : QStringLiteral("failed"), r.line);
        }
        // Kept for use outside the catch block, where the DELE can be awaited.
        std::exception_ptr failure;
        try {
            const qint64 length = QFileInfo(file).size();
            co_await sendFile(data.get(), file, length, onProgress, isCancelled);
            data->abort();
            // STOR is answered twice: the first reply opened the transfer, and this one, sent
            // after the data connection has closed, says whether the file was stored.
            r = co_await control.reply();
            if (r.code != 226 && r.code != 250)
                throw UploadException(QStringLiteral("failed"), r.line);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            data->abort();
            // Nothing half-written stays behind; this clean-up never hides the first failure.
            try {
                co_await control.command(QStringLiteral("DELE ") + name, FtpUploader::kDeleteMs);
            } catch (...) {
            }
            std::rethrow_exception(failure);
        }
        progress(onProgress, 1.0);
        // The server has already confirmed the file, so trouble while saying goodbye must not turn
        // the upload into a failure.
        try {
            co_await control.command(QStringLiteral("QUIT"));
        } catch (...) {
        }
    } catch (const UploadException &) {
        if (data)
            data->abort();
        control.destroy();
        throw;
    } catch (const std::exception &e) {
        if (data)
            data->abort();
        control.destroy();
        throw UploadException(QStringLiteral("failed"), QString::fromUtf8(e.what()));
    }
    control.destroy();
}

// ---- the transfer's own thread

using Transfer = QCoro::Task<> (*)(MediaConnection, std::optional<QString>, QString, QString, QString, UploadProgress,
                                   UploadCancelled);

// What the transfer's thread and the caller's share: the caller's callbacks stay on its thread.
struct Relay {
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    // Setting `done` publishes this: the caller reads it only after seeing the flag, so it needs
    // no lock.
    std::exception_ptr failure;  // written before done
    // Progress at each new whole percent (and the end), in order, until the caller takes it.
    std::mutex mutex;
    std::vector<double> fractions;
    // Starts at -1 so that the first report at 0 % counts as new.
    int percent = -1;  // the transfer's thread's own

    // False when nothing new is worth telling.
    bool push(double f) {
        // With 1000 bytes, 255 sent gives 25 and is kept, while 259 gives 25 again and is dropped.
        // A fraction of 1 is always kept, even when it repeats.
        const int now = int(f * 100);
        if (now == percent && f < 1)
            return false;
        percent = now;
        std::lock_guard lock(mutex);
        fractions.push_back(f);
        // True only when the list was empty before. With fractions still waiting, the caller has
        // been woken already and will take them all together.
        return fractions.size() == 1;
    }
    std::vector<double> take() {
        std::lock_guard lock(mutex);
        return std::exchange(fractions, {});
    }
};

class TransferThread;

// Transfers in flight: at quit each is called off, given a moment to clean up after itself, and
// its thread ended, so none outlives the application object.
std::mutex g_liveMutex;
std::vector<TransferThread *> g_live;
constexpr int kQuitGraceMs = 2000;

void stopAllTransfers();

// A thread with an event loop for one transfer. Dropped before the transfer has ended (its
// caller gone), it calls the transfer off and unwinds it there.
class TransferThread {
public:
    TransferThread() {
        m_thread.setObjectName(QStringLiteral("vexo-upload"));
        m_thread.start();
        m_context.moveToThread(&m_thread);
        // Runs once, with the first transfer of the process. Both hooks may fire in one run; the
        // second finds m_stopped set on threads already stopped.
        static const bool hooked = [] {
            if (QCoreApplication *app = QCoreApplication::instance())
                QObject::connect(app, &QCoreApplication::aboutToQuit, app, &stopAllTransfers);
            // Tests end without aboutToQuit.
            qAddPostRoutine(&stopAllTransfers);
            return true;
        }();
        Q_UNUSED(hooked);
        std::lock_guard lock(g_liveMutex);
        g_live.push_back(this);
    }
    ~TransferThread() {
        // Stops before taking the lock, since stop() can block for seconds and other transfers
        // need the list meanwhile.
        stop();
        std::lock_guard lock(g_liveMutex);
        g_live.erase(std::remove(g_live.begin(), g_live.end(), this), g_live.end());
    }
    void start(Transfer transfer, MediaConnection server, std::optional<QString> password, QString file, QString name,
               QString folder) {
        // Queued to m_context, which lives on the new thread, so the transfer and the sockets and
        // timers it creates belong to that thread and its event loop.
        QMetaObject::invokeMethod(
            &m_context,
            [this, transfer, server, password, file, name, folder] {
                m_task.emplace(run(relay, &wake, transfer, server, password, file, name, folder));
            },
            Qt::QueuedConnection);
    }
    // Calls the transfer off (a no-op once it has ended) and ends the thread; again: nothing.
    void stop() {
        if (m_stopped)
            return;
        m_stopped = true;
        relay->cancel = true;
        // The calling thread blocks here for at most 2 s, looking every 5 ms, while the transfer
        // notices the flag and deletes its partial file.
        QDeadlineTimer grace(kQuitGraceMs);
        while (!relay->done && !grace.hasExpired())
            QThread::msleep(5);
        // Unwound on its own thread while its loop runs; a loop that has ended already leaves
        // a finished transfer, dropped here.
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                m_task.reset();
                QThread::currentThread()->quit();
            },
            Qt::QueuedConnection);
        // After this nothing runs on the thread any more, so m_task and the Relay can be changed
        // from here without a race.
        m_thread.wait();
        m_task.reset();
        // A transfer cut off in mid-flight never set `done` itself. It is set here with a
        // "cancelled" failure, so a caller still waiting in uploadOffThread gets an end.
        if (!relay->done) {
            relay->failure = std::make_exception_ptr(UploadException(QStringLiteral("cancelled")));
            relay->done = true;
            wake.wake();
        }
    }

    // Once the transfer has ended: goes when its thread has, without the caller waiting for it.
    void dropWhenEnded() {
        QObject::connect(&m_thread, &QThread::finished, QCoreApplication::instance(), [this] { dropOnce(); },
                         Qt::QueuedConnection);
        if (m_thread.isFinished())
            dropOnce();
    }

    const std::shared_ptr<Relay> relay = std::make_shared<Relay>();
    Wakeup wake;  // the caller's: woken from the transfer's thread

private:
    void dropOnce() {
        if (m_dropping)
            return;
        m_dropping = true;
        delete this;
    }

    // Static and with parameters taken by value, so the coroutine frame holds its own copies and
    // does not depend on the lambda that started it. `wake` is a plain pointer, so the
    // TransferThread must outlive this coroutine.
    static QCoro::Task<> run(std::shared_ptr<Relay> relay, Wakeup *wake, Transfer transfer, MediaConnection server,
                             std::optional<QString> password, QString file, QString name, QString folder) {
        try {
            co_await transfer(
                std::move(server), std::move(password), std::move(file), std::move(name), std::move(folder),
                [relay, wake](double f) {
                    if (relay->push(f))
                        wake->wake();
                },
                [relay] { return relay->cancel.load(); });
        } catch (...) {
            // No exception may be lost on this thread: each one is kept here and thrown again on
            // the caller's side.
            relay->failure = std::current_exception();
        }
        relay->done = true;
        wake->wake();
        // Its loop ends here: the caller never waits on the thread.
        QThread::currentThread()->quit();
    }

    QThread m_thread;
    QObject m_context;
    std::optional<QCoro::Task<>> m_task;
    bool m_stopped = false;
    bool m_dropping = false;
};

void stopAllTransfers() {
    // Works on a copy so that the lock is not held while stop() blocks. The threads are stopped
    // one after another, so three that do not react can take about 6 s of grace together.
    std::vector<TransferThread *> live;
    {
        std::lock_guard lock(g_liveMutex);
        live = g_live;
    }
    for (TransferThread *t : live)
        t->stop();
}

// Loads what the destination holds on the caller's thread, then moves the bytes on a thread of
// their own; the caller only hears of the progress and is asked for the cancel test.
QCoro::Task<> uploadOffThread(Transfer transfer, std::shared_ptr<const UploadDestination> destination, QString file,
                              QString name, QString folder, UploadProgress onProgress, UploadCancelled isCancelled) {
    checkNames(name, folder);
    std::optional<QString> password = co_await destination->loadSecret();
    // Loading the password may take a while, so a cancel made meanwhile ends the upload before a
    // thread is started.
    pollCancel(isCancelled);
    auto worker = std::make_unique<TransferThread>();
    const std::shared_ptr<Relay> relay = worker->relay;
    worker->start(transfer, destination->server(), std::move(password), std::move(file), std::move(name), std::move(folder));
    auto report = [&] {
        for (double f : relay->take())
            progress(onProgress, f);
    };
    // Wakes on new progress and at least every 100 ms, so a cancel is noticed even while no data
    // moves. If this coroutine is destroyed during the wait, the unique_ptr's destructor stops the
    // transfer.
    while (!relay->done) {
        co_await worker->wake.wait(100);
        report();
        // Only sets the flag and keeps waiting, so the clean-up on the server is over before the
        // caller hears the result. A transfer already past its last cancel test still ends as a
        // success.
        if (cancelledNow(isCancelled))
            relay->cancel = true;
    }
    // Fractions may have been added between the last take and `done`; without this call the
    // closing 1.0 could be lost.
    report();
    // From here the worker owns itself and may be deleted within this very call, so it must not be
    // touched again. The failure is read through the local `relay`, which keeps the shared state
    // alive.
    worker.release()->dropWhenEnded();
    if (relay->failure)
        std::rethrow_exception(relay->failure);
}

}  // namespace

const WebDavUploader &WebDavUploader::instance() {
    static const WebDavUploader uploader;
    return uploader;
}

QCoro::Task<> WebDavUploader::upload(std::shared_ptr<const UploadDestination> destination, QString file, QString name, QString folder,
                                     UploadProgress onProgress, UploadCancelled isCancelled) const {
    co_await uploadOffThread(&webdavTransfer, std::move(destination), std::move(file), std::move(name), std::move(folder),
                             std::move(onProgress), std::move(isCancelled));
}

const FtpUploader &FtpUploader::instance() {
    static const FtpUploader uploader;
    return uploader;
}

QCoro::Task<> FtpUploader::upload(std::shared_ptr<const UploadDestination> destination, QString file, QString name, QString folder,
                                  UploadProgress onProgress, UploadCancelled isCancelled) const {
    co_await uploadOffThread(&ftpTransfer, std::move(destination), std::move(file), std::move(name), std::move(folder),
                             std::move(onProgress), std::move(isCancelled));
}

const DefaultNetworkUploader &DefaultNetworkUploader::instance() {
    static const DefaultNetworkUploader uploader;
    return uploader;
}

QCoro::Task<> DefaultNetworkUploader::upload(std::shared_ptr<const UploadDestination> destination, QString file, QString name,
                                             QString folder, UploadProgress onProgress, UploadCancelled isCancelled) const {
    // The protocol is read before `destination` is moved into the chosen uploader. SMB is refused
    // here, before a password is loaded or a thread started.
    switch (destination->protocol()) {
    case UploadProtocol::smb:
        throw UploadException(QStringLiteral("smb-unsupported"));
    case UploadProtocol::ftp:
        co_await FtpUploader::instance().upload(std::move(destination), std::move(file), std::move(name), std::move(folder),
                                                std::move(onProgress), std::move(isCancelled));
        co_return;
    case UploadProtocol::webdav:
        break;
    }
    co_await WebDavUploader::instance().upload(std::move(destination), std::move(file), std::move(name), std::move(folder),
                                               std::move(onProgress), std::move(isCancelled));
}

}  // namespace vexo
