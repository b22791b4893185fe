// One saved home media server (SMB, FTP, WebDAV, UPnP/DLNA), its optional outside (internet)
// address, and their JSON form: an element of the saved list and the "conn" object of a handoff.
#pragma once

#include "core/json_file.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace vexo {

enum class MediaSourceType { dlna, webdav, smb, ftp };

struct MediaSourceTypeX {
    static int defaultPort(MediaSourceType type);
    // "dlna", "webdav", "smb", "ftp".
    static QString wireName(MediaSourceType type);
    static std::optional<MediaSourceType> fromWire(const QString &name);
};

// Which address of a server is used: the home one, the outside one, or the home one while it
// can be reached and else the outside one.
enum class MediaReach { inside, outside, both };

QString mediaReachName(MediaReach reach);

// The outside address of a home WebDAV server; always https.
class RemoteEndpoint {
public:
    RemoteEndpoint() = default;
    RemoteEndpoint(QString url, std::optional<QString> username, QString secretRef)
        : m_url(std::move(url)), m_username(std::move(username)), m_secretRef(std::move(secretRef)) {}

    const QString &url() const { return m_url; }
    const std::optional<QString> &username() const { return m_username; }
    // The secure-store key of the outside password; empty when none is stored.
    const QString &secretRef() const { return m_secretRef; }

    // None unless `json` is an object whose "url" is text naming an https address with a host.
    static std::optional<RemoteEndpoint> fromJson(const Json &json);
    Json toJson() const;

    // Present, scheme "https" and a host.
    static bool isSecureUrl(const std::optional<QUrl> &url);
    static bool isSecureUrl(const QString &url);
    bool secure() const { return isSecureUrl(m_url); }
    // Host, ":port" only when it is not the scheme's own, then the path ("/" when empty).
    QString display() const;
    RemoteEndpoint withSecret(QString secretRef) const { return RemoteEndpoint(m_url, m_username, std::move(secretRef)); }

    bool operator==(const RemoteEndpoint &) const = default;

private:
    QString m_url;
    std::optional<QString> m_username;
    QString m_secretRef;
};

class MediaConnection {
public:
    struct Fields {
        QString id;
        QString name;
        MediaSourceType type = MediaSourceType::dlna;
        QString host;
        int port = 0;
        std::optional<QString> basePath;
        std::optional<QString> share;
        std::optional<QString> username;
        std::optional<QString> domain;
        bool secure = false;
        QString secretRef;
        std::optional<QString> descUrl;
        std::optional<QString> udn;
        std::optional<RemoteEndpoint> outside;
        MediaReach reach = MediaReach::inside;
        bool isOutsideView = false;
        // The user agreed that plain FTP may carry the password to a host outside the home.
        bool allowPlainPassword = false;
    };

    // What copyWith may replace; a value left out keeps the old one.
    struct Changes {
        std::optional<QString> name;
        std::optional<QString> host;
        std::optional<int> port;
        std::optional<QString> basePath;
        std::optional<QString> share;
        std::optional<QString> username;
        std::optional<bool> secure;
        std::optional<QString> secretRef;
        std::optional<bool> allowPlainPassword;
    };

    MediaConnection() = default;
    // The reach is forced to inside when there is no outside address.
    explicit MediaConnection(Fields fields);

    const QString &id() const { return m_f.id; }
    const QString &name() const { return m_f.name; }
    MediaSourceType type() const { return m_f.type; }
    const QString &host() const { return m_f.host; }
    int port() const { return m_f.port; }
    const std::optional<QString> &basePath() const { return m_f.basePath; }
    const std::optional<QString> &share() const { return m_f.share; }
    const std::optional<QString> &username() const { return m_f.username; }
    const std::optional<QString> &domain() const { return m_f.domain; }
    bool secure() const { return m_f.secure; }
    const QString &secretRef() const { return m_f.secretRef; }
    const std::optional<QString> &descUrl() const { return m_f.descUrl; }
    const std::optional<QString> &udn() const { return m_f.udn; }
    const std::optional<RemoteEndpoint> &outside() const { return m_f.outside; }
    MediaReach reach() const { return m_f.reach; }
    bool isOutsideView() const { return m_f.isOutsideView; }
    bool allowPlainPassword() const { return m_f.allowPlainPassword; }
    const Fields &fields() const { return m_f; }

    // None when a member has a kind the JSON form does not allow (e.g. "port" as text).
    static std::optional<MediaConnection> fromJson(const Json &json);
    Json toJson() const;

    MediaConnection copyWith(const Changes &changes) const;
    MediaConnection withReach(MediaReach reach, std::optional<RemoteEndpoint> outside) const;
    // The WebDAV server at the outside address, for signing in there; none without a secure one.
    std::optional<MediaConnection> outsideView() const;
    // Files can go to the player as plain URLs: DLNA always, WebDAV and FTP without a user.
    bool streamsDirectly() const;
    bool hasPassword() const { return !m_f.secretRef.isEmpty(); }

    bool operator==(const MediaConnection &other) const;

    // "srv" + microseconds since the epoch in base 36 + a two-digit base-36 sequence number.
    static QString newId();

private:
    Fields m_f;
};

}  // namespace vexo
