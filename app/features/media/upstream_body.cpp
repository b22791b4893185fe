#include "features/media/upstream_body.h"

#include <QSslSocket>
#include <QTcpSocket>

namespace vexo {

namespace {

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isTls(const QUrl &url) { return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0; }

bool sameName(const QByteArray &a, const char *b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

constexpr qint64 kPiece = 64 * 1024;
// Body bytes are taken off the socket in pieces up to this size (within the room left).
constexpr qint64 kBodyPiece = 1024 * 1024;
constexpr qsizetype kMaxLine = 4096;

}  // namespace

UpstreamBody::UpstreamBody(const QUrl &url, Options options, QObject *parent)
    : QObject(parent), m_url(url), m_options(std::move(options)) {
    m_connectTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        if (!m_hasHead) {
            dropSocket();
            fail(QStringLiteral("no answer in time"));
        }
    });
    start();
}

UpstreamBody::~UpstreamBody() { dropSocket(); }

bool UpstreamBody::isWebUrl(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

void UpstreamBody::start() {
    if (!isWebUrl(m_url)) {
        // Reported from the event loop, as every other outcome is.
        QMetaObject::invokeMethod(this, [this] { fail(QStringLiteral("refused upstream scheme")); }, Qt::QueuedConnection);
        return;
    }
    m_in.clear();
    m_remoteClosed = false;
    m_closeError.clear();
    const bool tls = isTls(m_url);
    const quint16 port = quint16(m_url.port(tls ? 443 : 80));
    QAbstractSocket *socket = nullptr;
    if (tls) {
        auto *ssl = new QSslSocket(this);
        socket = ssl;
        connect(ssl, &QSslSocket::encrypted, this, [this, ssl] {
            if (ssl == m_socket)
                onConnected();
        });
        m_socket = socket;
        // Bounded before the first byte: a full buffer stops reading from the kernel.
        socket->setReadBufferSize(m_options.readBufferBytes);
        ssl->connectToHostEncrypted(m_url.host(), port);
    } else {
        socket = new QTcpSocket(this);
        connect(socket, &QAbstractSocket::connected, this, [this, socket] {
            if (socket == m_socket)
                onConnected();
        });
        m_socket = socket;
        // Unbuffered: the body goes from the kernel straight into our pieces, and what we do
        // not take stays in the kernel, which holds the upstream back.
        socket->connectToHost(m_url.host(), port, QIODevice::ReadWrite | QIODevice::Unbuffered);
    }
    connect(socket, &QAbstractSocket::readyRead, this, [this, socket] {
        if (socket == m_socket)
            onReadyRead();
    });
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
        if (socket == m_socket)
            onClosed();
    });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
        if (socket != m_socket || m_handedOff)
            return;
        if (error == QAbstractSocket::RemoteHostClosedError)
            onClosed();
        else if (!m_finished)
            fail(socket->errorString());
    });
    m_connectTimer.start(kConnectMs);
}

void UpstreamBody::onConnected() {
    QByteArray host = m_url.host(QUrl::FullyEncoded).toUtf8();
    if (host.contains(':'))
        host = '[' + host + ']';
    const bool tls = isTls(m_url);
    if (m_url.port() > 0 && m_url.port() != (tls ? 443 : 80))
        host += ':' + QByteArray::number(m_url.port());
    QByteArray target = m_url.path(QUrl::FullyEncoded).toUtf8();
    if (target.isEmpty())
        target = "/";
    if (m_url.hasQuery())
        target += '?' + m_url.query(QUrl::FullyEncoded).toUtf8();
    QByteArray req = m_options.method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    bool encoding = false, connection = false;
    for (const auto &[name, value] : m_options.headers) {
        if (sameName(name, "host"))
            continue;
        encoding = encoding || sameName(name, "accept-encoding");
        connection = connection || sameName(name, "connection");
        req += name + ": " + value + "\r\n";
    }
    // Bodies are passed on as they come: nothing asks for an encoding the consumer did not.
    if (!encoding)
        req += "Accept-Encoding: identity\r\n";
    if (!connection)
        req += "Connection: close\r\n";
    req += "\r\n";
    m_socket->write(req);
}

void UpstreamBody::onReadyRead() {
    if (m_finished || m_handedOff)
        return;
    const qint64 before = m_bodyBytes;
    if (!decode())
        return;
    if (m_bodyBytes > before)
        Q_EMIT readyRead();
    if (m_finished)
        signalFinished();
}

void UpstreamBody::signalFinished() {
    if (m_finishSignalled || m_cancelled)
        return;
    if (m_inRead) {
        // Not from inside the consumer's own read: it sees isFinished() when it looks next.
        QMetaObject::invokeMethod(this, &UpstreamBody::signalFinished, Qt::QueuedConnection);
        return;
    }
    m_finishSignalled = true;
    Q_EMIT finished();
}

void UpstreamBody::onClosed() {
    if (m_remoteClosed || m_handedOff)
        return;
    m_remoteClosed = true;
    onReadyRead();
}

qint64 UpstreamBody::pull(qint64 max) {
    if (!m_socket || max <= 0 || m_handedOff || (m_holdReads && m_hasHead))
        return 0;
    if (m_socket->openMode() & QIODevice::Unbuffered) {
        // As much as the kernel holds, so a piece is not allocated larger than it is.
        const qint64 ready = m_socket->bytesAvailable();
        max = std::min(max, ready > 0 ? ready : kPiece);
    }
    const QByteArray more = m_socket->read(max);
    if (more.isEmpty() && m_socket->state() != QAbstractSocket::ConnectedState) {
        // An unbuffered socket reports the end of the stream (or a reset) to the read alone.
        m_remoteClosed = true;
        if (m_socket->error() != QAbstractSocket::RemoteHostClosedError &&
            m_socket->error() != QAbstractSocket::UnknownSocketError)
            m_closeError = m_socket->errorString();
        return 0;
    }
    m_in += more;
    return more.size();
}

bool UpstreamBody::decode() {
    if (!m_hasHead && !takeHead())
        return false;
    // A consumer may take the body over from inside headReady: what follows is its own then,
    // and a byte read here would be missing from what it moves.
    if (!m_hasHead || m_finished || m_handedOff)
        return true;
    return takeBody();
}

bool UpstreamBody::takeHead() {
    for (;;) {
        const qsizetype end = m_in.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_in.size() > kMaxHeadBytes)
                return broken(QStringLiteral("the upstream's head is too large"));
            if (pull(kPiece) > 0)
                continue;
            if (m_remoteClosed)
                return broken(QStringLiteral("the upstream closed before its head"));
            return true;
        }
        const QList<QByteArray> lines = m_in.first(end).split('\n');
        m_in.remove(0, end + 4);
        const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
        bool ok = false;
        const int code = statusLine.size() >= 2 && statusLine[0].startsWith("HTTP/1.") ? statusLine[1].toInt(&ok) : 0;
        if (!ok || code < 100 || code > 999)
            return broken(QStringLiteral("not an HTTP answer"));
        if (code >= 100 && code < 200 && code != 101)
            continue;  // an interim answer; the real one follows
        HttpHeaderList headers;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            headers.append({line.first(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        QList<QByteArray> locations;
        for (const auto &h : headers)
            if (sameName(h.first, "location"))
                locations << h.second;
        if (isRedirect(code) && !locations.isEmpty() && m_redirects < m_options.followRedirects) {
            if (locations.size() > 1)
                return broken(QStringLiteral("a redirect with several locations"));
            const QUrl target = m_url.resolved(QUrl::fromEncoded(locations.first()));
            if (!isWebUrl(target))
                return broken(QStringLiteral("refused redirect target"));
            if (target.host().compare(m_url.host(), Qt::CaseInsensitive) != 0) {
                // What was meant for one host is not handed to another.
                HttpHeaderList kept;
                for (const auto &h : m_options.headers)
                    if (!sameName(h.first, "cookie") && !sameName(h.first, "authorization"))
                        kept.append(h);
                m_options.headers = kept;
            }
            ++m_redirects;
            dropSocket();
            m_url = target;
            start();
            return false;
        }
        bool chunked = false;
        std::optional<qint64> length;
        bool badLength = false;
        for (const auto &[name, value] : headers) {
            if (sameName(name, "transfer-encoding"))
                chunked = chunked || value.toLower().contains("chunked");
            else if (sameName(name, "content-length")) {
                bool valid = false;
                const qint64 n = value.toLongLong(&valid);
                if (!valid || n < 0 || (length && *length != n))
                    badLength = true;
                else
                    length = n;
            }
        }
        if (badLength && !chunked)
            return broken(QStringLiteral("a bad content length"));
        m_connectTimer.stop();
        m_hasHead = true;
        m_status = code;
        m_headers = headers;
        const bool noBody = m_options.method == "HEAD" || code == 204 || code == 304 || code < 200;
        if (!chunked)
            m_length = length;
        if (noBody)
            m_framing = Framing::none;
        else if (chunked)
            m_framing = Framing::chunked;
        else if (length)
            m_framing = Framing::length;
        else
            m_framing = Framing::untilClose;
        m_left = m_framing == Framing::length ? *length : 0;
        m_chunk = Chunk::size;
        Q_EMIT headReady();
        Q_EMIT answered();
        if (m_framing == Framing::none || (m_framing == Framing::length && m_left == 0))
            bodyDone();
        return true;
    }
}

bool UpstreamBody::takeBody() {
    while (!m_finished && m_bodyBytes < m_options.readBufferBytes) {
        if (m_framing == Framing::chunked && m_chunk != Chunk::data) {
            const qsizetype eol = m_in.indexOf('\n');
            if (eol < 0) {
                if (m_in.size() > kMaxLine)
                    return broken(QStringLiteral("a broken chunk"));
                if (pull(kPiece) > 0)
                    continue;
                if (m_remoteClosed)
                    return broken(QStringLiteral("the upstream closed early"));
                break;
            }
            const QByteArray line = m_in.first(eol).trimmed();
            m_in.remove(0, eol + 1);
            if (m_chunk == Chunk::dataEnd) {
                m_chunk = Chunk::size;
                if (!line.isEmpty())
                    return broken(QStringLiteral("a broken chunk"));
                continue;
            }
            if (m_chunk == Chunk::trailer) {
                if (line.isEmpty())
                    bodyDone();
                continue;
            }
            const qsizetype semicolon = line.indexOf(';');
            bool ok = false;
            const qint64 size = (semicolon < 0 ? line : line.first(semicolon)).trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0)
                return broken(QStringLiteral("a broken chunk"));
            if (size == 0)
                m_chunk = Chunk::trailer;
            else {
                m_chunk = Chunk::data;
                m_left = size;
            }
            continue;
        }
        // Body bytes: what is in m_in first, then straight from the socket.
        qint64 room = m_options.readBufferBytes - m_bodyBytes;
        if (m_framing != Framing::untilClose)
            room = std::min(room, m_left);
        if (m_in.isEmpty() && m_holdReads)
            break;  // the rest waits in the kernel for whoever takes the body over
        if (m_in.isEmpty() && pull(std::min(room, kBodyPiece)) == 0) {
            if (!m_remoteClosed)
                break;
            if (!m_closeError.isEmpty())
                return broken(m_closeError);
            if (m_framing == Framing::untilClose) {
                bodyDone();
                break;
            }
            return broken(QStringLiteral("the upstream closed early"));
        }
        const qsizetype n = qsizetype(std::min<qint64>(room, m_in.size()));
        if (n == m_in.size()) {
            addBody(std::move(m_in));
            m_in.clear();
        } else {
            addBody(m_in.first(n));
            m_in.remove(0, n);
        }
        if (m_framing == Framing::untilClose)
            continue;
        m_left -= n;
        if (m_left > 0)
            continue;
        if (m_framing == Framing::length)
            bodyDone();
        else
            m_chunk = Chunk::dataEnd;
    }
    return true;
}

bool UpstreamBody::broken(const QString &why) {
    dropSocket();
    fail(why);
    return false;
}

void UpstreamBody::bodyDone() {
    m_finished = true;
    m_connectTimer.stop();
    // Nothing more is read: the connection is not kept for another answer.
    dropSocket();
}

void UpstreamBody::fail(const QString &why) {
    if (m_finished)
        return;
    m_error = why.isEmpty() ? QStringLiteral("failed") : why;
    m_finished = true;
    m_connectTimer.stop();
    // Before any head there is no read to be inside of.
    signalFinished();
    if (!m_hasHead)
        Q_EMIT answered();
}

bool UpstreamBody::hasHeader(const QByteArray &name) const { return headerCount(name) > 0; }

QByteArray UpstreamBody::header(const QByteArray &name) const {
    for (const auto &h : m_headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

int UpstreamBody::headerCount(const QByteArray &name) const {
    int n = 0;
    for (const auto &h : m_headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            ++n;
    return n;
}

void UpstreamBody::addBody(QByteArray piece) {
    if (piece.isEmpty())
        return;
    m_bodyBytes += piece.size();
    m_body.push_back(std::move(piece));
}

QByteArray UpstreamBody::read(qint64 max) {
    QByteArray out;
    if (!m_body.empty() && max > 0) {
        QByteArray &front = m_body.front();
        if (max >= front.size()) {
            out = std::move(front);
            m_body.pop_front();
        } else {
            out = front.first(max);
            front.remove(0, max);  // the front moves on; nothing is copied
        }
        m_bodyBytes -= out.size();
    }
    // Room again: take more off the socket (which reads on from the kernel once it has room).
    // Signals wait for the socket's next word; the consumer is reading now anyway.
    if (!m_finished && !m_handedOff && m_hasHead && m_bodyBytes < m_options.readBufferBytes) {
        // `finished` is queued while m_inRead holds: a consumer that reads on from its handler
        // would take later pieces before the caller has passed this one on.
        m_inRead = true;
        decode();
        if (m_finished)
            signalFinished();
        m_inRead = false;
    }
    return out;
}

bool UpstreamBody::canHandOff() const {
    return m_socket && !m_handedOff && m_hasHead && !m_finished && m_framing == Framing::length && m_left > 0 &&
           (m_socket->openMode() & QIODevice::Unbuffered) && m_socket->state() == QAbstractSocket::ConnectedState;
}

qintptr UpstreamBody::handOffBody(qint64 *left) {
    if (!canHandOff() || !m_in.isEmpty() || !m_body.empty())
        return -1;
    m_handedOff = true;
    *left = m_left;
    return m_socket->socketDescriptor();
}

void UpstreamBody::cancel() {
    m_cancelled = true;
    m_finished = true;
    m_connectTimer.stop();
    dropSocket();
}

void UpstreamBody::dropSocket() {
    if (!m_socket)
        return;
    QAbstractSocket *socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    // Abort closes the connection now instead of draining it.
    socket->abort();
    socket->deleteLater();
}

}  // namespace vexo
