#include "features/media/upload.h"

#include "core/clock.h"
#include "core/http_client.h"
#include "features/media/host_rules.h"
#include "features/media/media_source_store.h"
#include "features/media/wakeup.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTcpSocket>

#include <deque>

namespace vexo {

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
        co_return std::nullopt;
    }
}

QString joinUploadPath(const QStringList &parts) {
    QStringList pieces;
    for (const QString &part : parts)
        for (const QString &piece : part.split(QLatin1Char('/'), Qt::SkipEmptyParts))
            pieces << piece;
    return pieces.join(QLatin1Char('/'));
}

bool isUploadName(const QString &name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
            return false;
    return true;
}

namespace {

constexpr qint64 kChunk = 256 * 1024;

// The name and every folder level must each stay one segment under the base path.
void checkNames(const QString &name, const QString &folder) {
    if (!isUploadName(name))
        throw UploadException(QStringLiteral("failed"), QStringLiteral("the file name cannot be used on the server"));
    for (const QString &level : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (!isUploadName(level))
            throw UploadException(QStringLiteral("failed"), QStringLiteral("the folder name cannot be used on the server"));
}

void progress(const UploadProgress &onProgress, double fraction) {
    if (onProgress)
        onProgress(fraction);
}

bool cancelledNow(const UploadCancelled &isCancelled) { return isCancelled && isCancelled(); }

void pollCancel(const UploadCancelled &isCancelled) {
    if (cancelledNow(isCancelled))
        throw UploadException(QStringLiteral("cancelled"));
}

// ---- WebDAV

// The file as a request body; the cancel test is asked before every chunk is read.
class CancellableFile : public QIODevice {
public:
    CancellableFile(const QString &path, UploadCancelled isCancelled) : m_file(path), m_isCancelled(std::move(isCancelled)) {}
    bool openFile() {
        if (!m_file.open(QIODevice::ReadOnly))
            return false;
        return QIODevice::open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_file.size(); }
    bool seek(qint64 pos) override { return QIODevice::seek(pos) && m_file.seek(pos); }
    bool cancelled() const { return m_cancelled; }
    void cancel() { m_cancelled = true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override {
        if (m_cancelled || cancelledNow(m_isCancelled)) {
            m_cancelled = true;
            return -1;
        }
        return m_file.read(data, std::min(maxSize, kChunk));
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QFile m_file;
    UploadCancelled m_isCancelled;
    bool m_cancelled = false;
};

struct PutOutcome {
    enum Kind { status, cancelled, socketError } kind = socketError;
    int code = 0;
    QString error;
};

QUrl davUrl(const MediaConnection &server, const QString &relative) {
    QUrl url;
    url.setScheme(server.secure() ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(server.host());
    url.setPort(server.port());
    url.setPath(QLatin1Char('/') + relative, QUrl::DecodedMode);
    return url;
}

QCoro::Task<PutOutcome> putFile(QNetworkAccessManager *nam, QUrl url, std::optional<QByteArray> authorization, QString path,
                                qint64 length, UploadProgress onProgress, UploadCancelled isCancelled) {
    CancellableFile body(path, isCancelled);
    if (!body.openFile())
        throw UploadException(QStringLiteral("failed"), QStringLiteral("the file cannot be read"));
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", "Vexo Streamer/1.0");
    request.setRawHeader("Content-Type", "application/octet-stream");
    request.setRawHeader("Content-Length", QByteArray::number(length));
    if (authorization)
        request.setRawHeader("Authorization", *authorization);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QNetworkReply *reply = nam->sendCustomRequest(request, "PUT", &body);
    Wakeup wake;
    bool finished = false;
    bool sentAny = false;
    QObject::connect(reply, &QNetworkReply::finished, reply, [&] {
        finished = true;
        wake.wake();
    });
    qint64 lastActivity = Clock::monotonicMs();
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [&](qint64 sent, qint64) {
        lastActivity = Clock::monotonicMs();
        if (sent > 0) {
            sentAny = true;
            if (length > 0)
                progress(onProgress, double(std::min(sent, length)) / double(length));
        }
        if (cancelledNow(isCancelled)) {
            body.cancel();
            reply->abort();
        }
        wake.wake();
    });
    bool timedOut = false;
    // The cancel test is also asked while the server takes nothing.
    while (!finished) {
        co_await wake.wait(250);
        if (finished)
            break;
        if (cancelledNow(isCancelled)) {
            body.cancel();
            reply->abort();
            break;
        }
        if (Clock::monotonicMs() - lastActivity >= (sentAny ? WebDavUploader::kStallMs : WebDavUploader::kConnectMs)) {
            timedOut = true;
            reply->abort();
            break;
        }
    }
    PutOutcome out;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (body.cancelled()) {
        out.kind = PutOutcome::cancelled;
    } else if (!timedOut && status.isValid()) {
        out.kind = PutOutcome::status;
        out.code = status.toInt();
    } else {
        out.kind = PutOutcome::socketError;
        out.error = timedOut ? QStringLiteral("the server stopped answering") : reply->errorString();
    }
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    delete reply;
    co_return out;
}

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

QCoro::Task<> webdavUpload(std::shared_ptr<const UploadDestination> destination, QString file, QString name, QString folder,
                           UploadProgress onProgress, UploadCancelled isCancelled) {
    checkNames(name, folder);
    const std::optional<QString> password = co_await destination->loadSecret();
    const MediaConnection server = destination->server();
    std::optional<QByteArray> authorization;
    const QString user = server.username().value_or(QString());
    if (!user.isEmpty()) {
        // Basic credentials are readable on the wire: never over plain http outside the home.
        if (!server.secure() && !isLocalHost(server.host()))
            throw UploadException(QStringLiteral("failed"), QStringLiteral("insecure: a sign-in over plain http outside the home network"));
        authorization = "Basic " + (user + QLatin1Char(':') + password.value_or(QString())).toUtf8().toBase64();
    }
    HttpClient http(HttpClient::Options{.connectTimeoutMs = WebDavUploader::kConnectMs, .userAgent = "Vexo Streamer/1.0"});
    QNetworkAccessManager nam;
    nam.setTransferTimeout(0);
    const QString base = server.basePath().value_or(QString());
    QUrl target;
    try {
        const QStringList levels = joinUploadPath({base, folder}).split(QLatin1Char('/'), Qt::SkipEmptyParts);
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
            if (status == 401)
                throw UploadException(QStringLiteral("auth"), QStringLiteral("the server refused the sign-in"));
            pollCancel(isCancelled);
        }
        target = davUrl(server, joinUploadPath({base, folder, name}));
        const qint64 length = QFileInfo(file).size();
        pollCancel(isCancelled);
        const PutOutcome put = co_await putFile(&nam, target, authorization, file, length, onProgress, isCancelled);
        if (put.kind == PutOutcome::cancelled) {
            // Nothing half-written stays behind.
            co_await tryDelete(&http, target, authorization);
            throw UploadException(QStringLiteral("cancelled"));
        }
        if (put.kind == PutOutcome::socketError) {
            co_await tryDelete(&http, target, authorization);
            throw UploadException(QStringLiteral("unreachable"), put.error);
        }
        if (put.code == 401 || put.code == 403)
            throw UploadException(QStringLiteral("auth"), QStringLiteral("the server refused the write"));
        if (put.code < 200 || put.code > 299) {
            co_await tryDelete(&http, target, authorization);
            throw UploadException(QStringLiteral("http-") + QString::number(put.code));
        }
        progress(onProgress, 1.0);
    } catch (const UploadException &) {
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
        const qint64 deadline = Clock::monotonicMs() + ms;
        while (true) {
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
    if (done && socket->state() == QAbstractSocket::ConnectedState)
        co_return;
    socket->abort();
    throw UploadException(QStringLiteral("unreachable"), error.isEmpty() ? QStringLiteral("connecting took too long") : error);
}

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
        for (QChar c : text)
            if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
                throw UploadException(QStringLiteral("failed"), QStringLiteral("a line break in a command"));
        m_socket.write(text.toUtf8() + "\r\n");
        m_socket.flush();
        co_return co_await reply(ms);
    }
    void destroy() {
        m_queue.close();
        QObject::disconnect(&m_socket, nullptr, nullptr, nullptr);
        m_socket.abort();
    }

private:
    void onData() {
        m_buffer += m_socket.readAll();
        qsizetype at;
        while ((at = m_buffer.indexOf('\n')) >= 0) {
            QStringDecoder utf8(QStringDecoder::Utf8);
            QString line = utf8.decode(m_buffer.left(at));
            m_buffer.remove(0, at + 1);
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
    auto done = [&] {
        QObject::disconnect(c1);
        QObject::disconnect(c2);
        QObject::disconnect(c3);
    };
    // Waits until at most `backlog` bytes wait to be sent; fails on an error or a stall.
    auto drain = [&](qint64 backlog) -> QCoro::Task<> {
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
            co_await drain(2 * kChunk);
            sent += chunk.size();
            if (length > 0)
                progress(onProgress, double(std::min(sent, length)) / double(length));
        }
        co_await drain(0);
        data->disconnectFromHost();
        while (data->state() != QAbstractSocket::UnconnectedState && error.isEmpty() && !gone)
            if (!co_await wake.wait(FtpUploader::kStallMs))
                throw UploadException(QStringLiteral("unreachable"), QStringLiteral("the data connection did not close"));
    } catch (...) {
        done();
        throw;
    }
    done();
}

QCoro::Task<> ftpUpload(std::shared_ptr<const UploadDestination> destination, QString file, QString name, QString folder,
                        UploadProgress onProgress, UploadCancelled isCancelled) {
    checkNames(name, folder);
    const std::optional<QString> password = co_await destination->loadSecret();
    const MediaConnection server = destination->server();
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
        co_await control.reply();  // the greeting, whatever it says
        pollCancel(isCancelled);
        FtpControl::Reply r = co_await control.command(QStringLiteral("USER ") + user);
        if (r.code == 331)
            r = co_await control.command(QStringLiteral("PASS ") + password.value_or(QString()));
        if (r.code != 230 && r.code != 202)
            throw UploadException(QStringLiteral("auth"), r.line);
        co_await control.command(QStringLiteral("TYPE I"));
        pollCancel(isCancelled);
        const QStringList levels = joinUploadPath({server.basePath().value_or(QString()), folder}).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (const QString &level : levels) {
            r = co_await control.command(QStringLiteral("MKD ") + level);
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
        const int port = m.captured(5).toInt() * 256 + m.captured(6).toInt();
        if (port <= 0 || port > 65535)
            throw UploadException(QStringLiteral("failed"), r.line);
        // The data goes to the host we are signed in to, never to an address a server names.
        data = std::make_unique<QTcpSocket>();
        co_await connectWithin(data.get(), control.peer().toString(), quint16(port), FtpUploader::kConnectMs);
        r = co_await control.command(QStringLiteral("STOR ") + name);
        if (r.code != 150 && r.code != 125) {
            data->abort();
            throw UploadException(r.code == 550 ? QStringLiteral("auth") : QStringLiteral("failed"), r.line);
        }
        std::exception_ptr failure;
        try {
            const qint64 length = QFileInfo(file).size();
            co_await sendFile(data.get(), file, length, onProgress, isCancelled);
            data->abort();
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

}  // namespace

const WebDavUploader &WebDavUploader::instance() {
    static const WebDavUploader uploader;
    return uploader;
}

QCoro::Task<> WebDavUploader::upload(std::shared_ptr<const UploadDestination> destination, QString file, QString name, QString folder,
                                     UploadProgress onProgress, UploadCancelled isCancelled) const {
    co_await webdavUpload(std::move(destination), std::move(file), std::move(name), std::move(folder), std::move(onProgress),
                          std::move(isCancelled));
}

const FtpUploader &FtpUploader::instance() {
    static const FtpUploader uploader;
    return uploader;
}

QCoro::Task<> FtpUploader::upload(std::shared_ptr<const UploadDestination> destination, QString file, QString name, QString folder,
                                  UploadProgress onProgress, UploadCancelled isCancelled) const {
    co_await ftpUpload(std::move(destination), std::move(file), std::move(name), std::move(folder), std::move(onProgress),
                       std::move(isCancelled));
}

const DefaultNetworkUploader &DefaultNetworkUploader::instance() {
    static const DefaultNetworkUploader uploader;
    return uploader;
}

QCoro::Task<> DefaultNetworkUploader::upload(std::shared_ptr<const UploadDestination> destination, QString file, QString name,
                                             QString folder, UploadProgress onProgress, UploadCancelled isCancelled) const {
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
