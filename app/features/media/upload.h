// Uploads of one finished local file to a folder of a saved WebDAV or FTP server, with
// progress, cancellation, creation of missing folders and removal of a half-written file when
// the transfer fails or is cancelled. SMB servers take no uploads.
#pragma once

#include "features/media/media_connection.h"
#include "features/media/media_source_store.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vexo {

enum class UploadProtocol { webdav, ftp, smb };

// Codes: "auth", "cancelled", "unreachable", "failed", "smb-unsupported", "http-<status>".
class UploadException : public std::exception {
public:
    explicit UploadException(QString code, QString cause = {});
    const QString &code() const { return m_code; }
    // The underlying failure in words, empty when there is none.
    const QString &cause() const { return m_cause; }
    // "UploadException: <code>"
    QString text() const { return QStringLiteral("UploadException: ") + m_code; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_code;
    QString m_cause;
    QByteArray m_what;
};

class UploadDestination {
public:
    virtual ~UploadDestination() = default;
    virtual QString name() const = 0;
    virtual UploadProtocol protocol() const = 0;
    // The password to sign in with, or none.
    virtual QCoro::Task<std::optional<QString>> loadSecret() const = 0;
    // Host, port, base path, user name and the secure flag, read when the upload starts.
    virtual MediaConnection server() const = 0;
};

// A saved server with the store that holds its password.
class ConnDestination : public UploadDestination {
public:
    ConnDestination(MediaConnection connection, MediaSourceStore *store);
    const MediaConnection &connection() const { return m_connection; }
    MediaSourceStore *store() const { return m_store; }
    QString serverId() const { return m_connection.id(); }

    QString name() const override { return m_connection.name(); }
    UploadProtocol protocol() const override;
    QCoro::Task<std::optional<QString>> loadSecret() const override;
    MediaConnection server() const override { return m_connection; }

private:
    MediaConnection m_connection;
    QPointer<MediaSourceStore> m_store;
};

using UploadProgress = std::function<void(double fraction)>;
using UploadCancelled = std::function<bool()>;

class NetworkUploader {
public:
    virtual ~NetworkUploader() = default;
    // Writes `file` as `name` under `folder` (levels separated by "/", "" for the base path
    // itself). Fails with UploadException only. The destination must outlive the upload.
    virtual QCoro::Task<> upload(std::shared_ptr<const UploadDestination> destination, QString file, QString name, QString folder,
                                 UploadProgress onProgress = {}, UploadCancelled isCancelled = {}) const = 0;
};

class WebDavUploader : public NetworkUploader {
public:
    static constexpr qint64 kConnectMs = 15000;
    // A server that takes no more of the body, or gives no answer, for this long is given up.
    static constexpr qint64 kStallMs = 60000;
    static const WebDavUploader &instance();
    QCoro::Task<> upload(std::shared_ptr<const UploadDestination> destination, QString file, QString name, QString folder,
                         UploadProgress onProgress = {}, UploadCancelled isCancelled = {}) const override;
};

class FtpUploader : public NetworkUploader {
public:
    static constexpr qint64 kConnectMs = 15000;
    static constexpr qint64 kReplyMs = 20000;
    static constexpr qint64 kDeleteMs = 5000;
    static constexpr qint64 kStallMs = 60000;
    static const FtpUploader &instance();
    QCoro::Task<> upload(std::shared_ptr<const UploadDestination> destination, QString file, QString name, QString folder,
                         UploadProgress onProgress = {}, UploadCancelled isCancelled = {}) const override;
};

class DefaultNetworkUploader : public NetworkUploader {
public:
    static const DefaultNetworkUploader &instance();
    QCoro::Task<> upload(std::shared_ptr<const UploadDestination> destination, QString file, QString name, QString folder,
                         UploadProgress onProgress = {}, UploadCancelled isCancelled = {}) const override;
};

// Every part split at "/", empty pieces dropped, joined with "/" (no leading or trailing one).
QString joinUploadPath(const QStringList &parts);
// A name that can be one path segment on a server: not empty, not "." or "..", no "/", "\",
// CR, LF or NUL.
bool isUploadName(const QString &name);

}  // namespace vexo
