// The app's own WebDAV client for home servers, inside the home and from outside: PROPFIND
// listings, an address and sign-in check, MOVE, DELETE and the GET of a file. The multistatus
// answer is read in one streaming pass (off the UI thread when large), and any element prefix
// (or none) is accepted.
#pragma once

#include "core/coded_exception.h"
#include "core/http_client.h"
#include "features/media/webdav/webdav_multistatus.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <exception>
#include <optional>

namespace vexo {

// Codes: "timeout", "network", "auth" (401), "forbidden" (403, 405), "conflict" (409), "exists"
// (412), "locked" (423), "status NNN" (any other unaccepted status), and "insecure" (a sign-in
// that would go over plain http to a host outside the home network: never sent), "tooBig" (a
// listing over its size cap), "format" (a listing that is not well-formed XML, such as a
// character reference that names no character).
class WebdavException : public CodedException {
public:
    explicit WebdavException(QString code) : CodedException("WebdavException", std::move(code)) {}
};

enum class WebdavCheck { ok, badLogin, notWebdav, unreachable, insecure };

struct WebdavConfig {
    HttpClient *client = nullptr;  // none: the client makes and owns its own
    std::optional<QString> username;
    std::optional<QString> password;
};

class WebdavClient : public QObject {
    Q_OBJECT
public:
    using Config = WebdavConfig;

    // Listing time limits: the head, and the whole exchange with its body (bounded in size).
    static constexpr qint64 kListHeadMs = 15000;
    static constexpr qint64 kListMs = 60000;
    static constexpr qint64 kListBytes = 32LL * 1024 * 1024;
    static constexpr qint64 kCheckMs = 12000;
    static constexpr qint64 kSendMs = 30000;
    static constexpr qint64 kDownloadHeadMs = 20000;

    explicit WebdavClient(QUrl base, Config config = {}, QObject *parent = nullptr);
    ~WebdavClient() override;

    const QUrl &base() const { return m_base; }
    // "Basic ..." when a user name is set, sent with every request.
    const std::optional<QByteArray> &authorization() const { return m_authorization; }

    // The folder's entries without the folder itself; the empty path is "/".
    QCoro::Task<QList<WebdavEntry>> list(QString path);
    // PROPFIND of depth 0; never fails.
    QCoro::Task<WebdavCheck> check(QString path, qint64 timeoutMs = kCheckMs);
    // Fails with "exists" when the target is there already (no overwrite).
    QCoro::Task<> move(QString path, QString newPath, bool isDir);
    // A 404 counts as done: the entry is gone either way.
    QCoro::Task<> remove(QString path, bool isDir);
    // Sends downloadRequest and streams the answer through the handlers; the caller checks the
    // status. A head that takes too long fails with the HTTP layer's time-out.
    QCoro::Task<HttpResponse> openRead(QString path, HttpClient::HeadHandler onHead, HttpClient::PieceHandler onPiece);
    // The form whose piece handler may hold the exchange while it catches up (see
    // HttpClient::streamHolding).
    QCoro::Task<HttpResponse> openReadHolding(QString path, HttpClient::HeadHandler onHead,
                                              HttpClient::HoldingPieceHandler onPiece);
    // The GET of a file, not sent. Redirects are followed only when no sign-in travels with it.
    HttpRequestSpec downloadRequest(const QString &path) const;
    // Closes the HTTP client, also one that was given.
    void close();

    static QByteArray basicAuth(const QString &username, const std::optional<QString> &password);
    // Throws WebdavException("format") for a body that is not well-formed XML (a character
    // reference that names no character included).
    static QList<WebdavEntry> parseMultiStatus(const QString &text);
    // The XML character references of a text resolved ("&amp;" last).
    static QString unescape(const QString &text);

private:
    QUrl urlFor(const QString &path) const;
    HttpHeaders headers() const;
    // Basic credentials are readable on the wire: never over plain http outside the home.
    bool credentialsInClear() const;
    QCoro::Task<HttpResponse> sendSmall(HttpRequestSpec httpRequest);

    QUrl m_base;
    QPointer<HttpClient> m_client;
    bool m_ownsClient = false;
    std::optional<QByteArray> m_authorization;
};

}  // namespace vexo
