// One saved IPTV account: an Xtream Codes server with user name and password, or an M3U link.
#pragma once

#include "core/json_file.h"

#include <QString>

#include <optional>

namespace vexo {

enum class ProfileKind { xtream, m3u };

class Profile {
public:
    Profile() = default;
    Profile(QString id, QString name, QString url, QString username, QString password, ProfileKind kind,
            std::optional<QString> epg = std::nullopt, std::optional<QString> ua = std::nullopt);

    const QString &id() const { return m_id; }
    const QString &name() const { return m_name; }
    const QString &url() const { return m_url; }
    const QString &username() const { return m_username; }
    const QString &password() const { return m_password; }
    ProfileKind kind() const { return m_kind; }
    const std::optional<QString> &epg() const { return m_epg; }
    const std::optional<QString> &ua() const { return m_ua; }

    // Profile ids become parts of file names (the user file, the catalog folder), and they also
    // arrive from other devices: only [A-Za-z0-9_-]{1,64} is accepted.
    static bool isValidId(const QString &id);

    // None when a field has a type the JSON form does not allow or the id is not valid.
    static std::optional<Profile> fromJson(const Json &map);
    Json toJson() const;
    Profile copyWith(QString name) const;

    // The server address the Xtream Codes client builds on.
    QString base() const;
    // The link the M3U source downloads.
    QString playlistUrl() const;

    bool operator==(const Profile &) const = default;

private:
    QString m_id;
    QString m_name;
    QString m_url;
    QString m_username;
    QString m_password;
    ProfileKind m_kind = ProfileKind::xtream;
    std::optional<QString> m_epg;
    std::optional<QString> m_ua;
};

}  // namespace vexo
