// Server autodetect: turns what a user typed for a home server (a host, perhaps a URL, a user
// name and password) into a working server entry: the FTP port, the SMB share (or the shares
// to choose from), the WebDAV scheme, port and root; or why nothing worked.
//
// Credentials only ever go to the host the user typed: WebDAV candidates are first asked
// without credentials, and an outside address found on the way is offered, never used.
#pragma once

#include "core/http_client.h"
#include "features/media/media_connection.h"
#include "features/media/webdav/webdav_client.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace vexo {

class SmbException;

enum class AutodetectFailure { unreachable, badLogin, notFound, noShares, chooseShare };

QString autodetectFailureName(AutodetectFailure failure);

struct AutodetectResult {
    std::optional<MediaConnection> connection;
    std::optional<AutodetectFailure> failure;
    QStringList shares;  // only with chooseShare
    // An outside (internet) https address that answers as WebDAV for this server, to offer to
    // the user; it is never put into the connection.
    std::optional<QString> outsideOffer;
    // A check of the typed address held the sign-in back: it would have crossed the internet in
    // clear (plain http outside the home network).
    bool refusedInClear = false;
};

class ServerAutodetect {
public:
    using WebdavProbe = std::function<QCoro::Task<WebdavCheck>(QUrl base, QString path, QString username, QString password)>;
    using FtpProbe = std::function<QCoro::Task<std::optional<AutodetectFailure>>(QString host, int port, QString username,
                                                                                 QString password, QString path)>;
    using SmbProbe = std::function<QCoro::Task<std::optional<AutodetectFailure>>(MediaConnection connection, QString password)>;
    using SmbShares = std::function<QCoro::Task<QStringList>(QString host, int port, QString username, QString password, QString domain)>;
    // An outside address offer for a host (an https URL), or none.
    using OutsideLookup = std::function<QCoro::Task<std::optional<QString>>(QString host)>;
    // Whether a candidate answers as WebDAV at all, asked without credentials.
    using DavReach = std::function<QCoro::Task<WebdavCheck>(QUrl url)>;

    static constexpr qint64 kOutsideWaitMs = 8000;

    struct Settings {
        qint64 timeoutMs = 6000;
        HttpClient *client = nullptr;
        OutsideLookup outside;
        WebdavProbe webdavProbe;
        FtpProbe ftpProbe;
        SmbProbe smbProbe;
        SmbShares smbShares;
        DavReach davReach;
    };

    ServerAutodetect() = default;
    explicit ServerAutodetect(Settings settings) : m_s(std::move(settings)) {}

    QCoro::Task<AutodetectResult> run(MediaConnection connection, std::optional<QString> password) const;

    // A URL typed into the host field becomes host, port, secure flag and base path.
    static MediaConnection fromTypedUrl(const MediaConnection &connection);
    // The WebDAV root URLs to try, in order, without repeats.
    QCoro::Task<QList<QUrl>> webdavCandidates(MediaConnection connection) const;
    static AutodetectFailure smbFailure(const SmbException &error);
    static AutodetectFailure smbFailure(const QString &message);

private:
    QCoro::Task<AutodetectResult> ftp(MediaConnection connection, std::optional<QString> password) const;
    QCoro::Task<std::optional<AutodetectFailure>> checkFtp(QString host, int port, QString username, QString password, QString path,
                                                           bool allowPlainPassword) const;
    QCoro::Task<AutodetectResult> smb(MediaConnection connection, std::optional<QString> password) const;
    QCoro::Task<std::optional<AutodetectFailure>> checkSmb(MediaConnection connection, QString password) const;
    QCoro::Task<QStringList> listShares(QString host, int port, QString username, QString password, QString domain) const;
    QCoro::Task<AutodetectResult> webdav(MediaConnection connection, std::optional<QString> password) const;
    QCoro::Task<WebdavCheck> reach(QUrl url) const;
    QCoro::Task<WebdavCheck> checkWebdav(QUrl url, QString username, QString password) const;

    Settings m_s;
};

}  // namespace vexo
