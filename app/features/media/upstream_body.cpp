#include "features/media/upstream_body.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace vexo {

namespace {

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

UpstreamBody::UpstreamBody(QNetworkAccessManager *nam, const QUrl &url, Options options, QObject *parent)
    : QObject(parent), m_nam(nam), m_url(url), m_options(std::move(options)) {
    m_connectTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        if (!m_hasHead) {
            dropReply();
            fail(QStringLiteral("no answer in time"));
        }
    });
    start();
}

UpstreamBody::~UpstreamBody() { dropReply(); }

bool UpstreamBody::isWebUrl(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

void UpstreamBody::start() {
    if (m_options.webOnly && !isWebUrl(m_url)) {
        // Reported from the event loop, as every other outcome is.
        QMetaObject::invokeMethod(this, [this] { fail(QStringLiteral("refused upstream scheme")); }, Qt::QueuedConnection);
        return;
    }
    QNetworkRequest req(m_url);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    bool encoding = false;
    for (const auto &[name, value] : m_options.headers) {
        req.setRawHeader(name, value);
        encoding = encoding || name.compare("accept-encoding", Qt::CaseInsensitive) == 0;
    }
    // Without a header of ours the network layer asks for gzip and unpacks it on the way.
    if (!encoding)
        req.setRawHeader("Accept-Encoding", "identity");
    if (m_options.method == "GET")
        m_reply = m_nam->get(req);
    else if (m_options.method == "HEAD")
        m_reply = m_nam->head(req);
    else
        m_reply = m_nam->sendCustomRequest(req, m_options.method);
    m_reply->setReadBufferSize(kReadBufferBytes);
    QNetworkReply *reply = m_reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        if (reply == m_reply)
            onMetaData();
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply == m_reply && m_hasHead)
            Q_EMIT readyRead();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (reply == m_reply)
            onFinished();
    });
    m_connectTimer.start(kConnectMs);
}

void UpstreamBody::onMetaData() {
    if (m_hasHead || m_finished || !m_reply)
        return;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return;
    const int code = status.toInt();
    QList<QByteArray> locations;
    for (const auto &[name, value] : m_reply->rawHeaderPairs())
        if (name.compare("location", Qt::CaseInsensitive) == 0)
            locations << value;
    if (isRedirect(code) && !locations.isEmpty() && m_redirects < m_options.followRedirects) {
        if (locations.size() > 1) {
            dropReply();
            fail(QStringLiteral("a redirect with several locations"));
            return;
        }
        const QUrl target = m_url.resolved(QUrl::fromEncoded(locations.first()));
        if (m_options.webOnly && !isWebUrl(target)) {
            dropReply();
            fail(QStringLiteral("refused redirect target"));
            return;
        }
        if (target.host().compare(m_url.host(), Qt::CaseInsensitive) != 0) {
            // What was meant for one host is not handed to another.
            HttpHeaderList kept;
            for (const auto &h : m_options.headers)
                if (h.first.compare("cookie", Qt::CaseInsensitive) != 0 &&
                    h.first.compare("authorization", Qt::CaseInsensitive) != 0)
                    kept.append(h);
            m_options.headers = kept;
        }
        ++m_redirects;
        dropReply();
        m_url = target;
        start();
        return;
    }
    m_connectTimer.stop();
    m_hasHead = true;
    m_status = code;
    m_headers = m_reply->rawHeaderPairs();
    bool ok = false;
    const qint64 length = m_reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
    if (ok && length >= 0)
        m_length = length;
    Q_EMIT headReady();
    Q_EMIT answered();
    if (m_reply && m_reply->bytesAvailable() > 0)
        Q_EMIT readyRead();
}

void UpstreamBody::onFinished() {
    if (m_finished || !m_reply)
        return;
    const QNetworkReply::NetworkError error = m_reply->error();
    // Errors from 1 to 199 are transport and proxy failures; the rest name an HTTP status,
    // whose answer is relayed as it is.
    const bool transport = error != QNetworkReply::NoError && int(error) < 200;
    if (!m_hasHead) {
        QPointer<QNetworkReply> before = m_reply;
        onMetaData();
        if (m_reply != before || m_finished)
            return;  // redirected, or failed
        if (!m_hasHead || transport) {
            const QString why = m_reply->errorString();
            dropReply();
            fail(why);
            return;
        }
    }
    if (transport) {
        fail(m_reply->errorString());
        return;
    }
    m_finished = true;
    m_connectTimer.stop();
    Q_EMIT finished();
}

void UpstreamBody::fail(const QString &why) {
    if (m_finished)
        return;
    m_error = why.isEmpty() ? QStringLiteral("failed") : why;
    m_finished = true;
    m_connectTimer.stop();
    Q_EMIT finished();
    if (!m_hasHead)
        Q_EMIT answered();
}

bool UpstreamBody::hasHeader(const QByteArray &name) const {
    for (const auto &h : m_headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QByteArray UpstreamBody::header(const QByteArray &name) const {
    for (const auto &h : m_headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

qint64 UpstreamBody::bytesAvailable() const { return m_reply ? m_reply->bytesAvailable() : 0; }

QByteArray UpstreamBody::read(qint64 max) {
    if (!m_reply)
        return {};
    QByteArray out = m_reply->read(max);
    // With a bounded read buffer the network layer reads on only after a read found the buffer
    // empty; one that takes exactly what was there would leave the connection stalled.
    if (m_reply->bytesAvailable() == 0) {
        char more = 0;
        if (m_reply->read(&more, 1) == 1)
            out.append(more);
    }
    return out;
}

void UpstreamBody::cancel() {
    m_cancelled = true;
    m_finished = true;
    m_connectTimer.stop();
    dropReply();
}

void UpstreamBody::dropReply() {
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    // Abort closes the socket now; a finished reply has nothing left to close.
    if (!reply->isFinished())
        reply->abort();
    reply->deleteLater();
}

}  // namespace vexo
