// What one device hands to another: IPTV accounts, the settings that make sense anywhere, the
// adult PIN record and the saved home media servers. The sender builds it from its stores; the
// receiver decodes it and keeps only what passes its checks, member by member.
//
// The payload holds passwords and the PIN record in the clear: it lives in memory only, is
// never logged or written to a file, and its errors carry no content.
#pragma once

#include "core/json_file.h"
#include "data/stores/profile.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <exception>
#include <optional>

namespace vexo {

class AdultLock;
class MediaSourceStore;
class SettingsStore;

struct HandoffAccount {
    ProfileKind kind = ProfileKind::xtream;
    QString name;
    QString url;
    QString username;  // Xtream only
    QString password;  // Xtream only
    std::optional<QString> epg;  // M3U only
    std::optional<QString> ua;   // M3U only

    static HandoffAccount fromProfile(const Profile &profile);
    // None for an unusable account (checks and limits in the .cpp).
    static std::optional<HandoffAccount> fromJson(const Json &value);
    Json toJson() const;
    bool operator==(const HandoffAccount &) const = default;
};

struct HandoffAdult {
    std::optional<Json> pin;  // {"salt", "hash", "rounds"}
    bool hideWatched = true;

    static std::optional<HandoffAdult> fromJson(const Json &value);
    Json toJson() const;
};

struct HandoffMedia {
    Json conn;  // the server's record without any "secretRef", also none inside "outside"
    std::optional<QString> password;
    std::optional<QString> outsidePassword;

    static std::optional<HandoffMedia> fromJson(const Json &value);
    Json toJson() const;
};

// A receiver to send to.
struct HandoffTarget {
    QString sid;
    QString pub;
    bool operator==(const HandoffTarget &) const = default;
    QString text() const { return QStringLiteral("HandoffTarget(") + sid + QLatin1Char(')'); }
};

enum class HandoffPayloadError { invalid, wrongSession, expired };

class HandoffPayloadException : public std::exception {
public:
    explicit HandoffPayloadException(HandoffPayloadError error);
    HandoffPayloadError error() const { return m_error; }
    QString text() const;  // "HandoffPayloadException(invalid)"
    const char *what() const noexcept override { return m_what.constData(); }

private:
    HandoffPayloadError m_error;
    QByteArray m_what;
};

struct HandoffPayload {
    // A payload older than this (by its "exp") is refused.
    static constexpr qint64 kExpiryGraceS = 60;
    static constexpr qint64 kLifetimeS = 600;

    QString sid;
    qint64 exp = 0;  // seconds since the epoch
    QString platform;
    QString app;
    std::optional<QString> device;  // "phone" or "tablet"
    QList<HandoffAccount> accounts;
    std::optional<int> active;
    Json settings = Json::object();
    std::optional<HandoffAdult> adult;
    std::optional<QList<HandoffMedia>> media;

    Json toJson() const;
    QByteArray encode() const;
    // Throws HandoffPayloadException: invalid, wrongSession (another sid) or expired.
    static HandoffPayload decode(const QByteArray &bytes, qint64 nowMs, const QString &expectedSid);
};

// The whitelisted members of a settings object, checked and normalised; empty for anything else.
Json portableSettings(const Json &value);
// This device's portable settings (the OMDb key read from the store, which keeps it in the
// secure store).
Json exportPortableSettings(SettingsStore &settings);

// Where the sender's payload comes from. The settings store is the app state's; without one no
// settings are sent and the adult history flag reads as on.
struct HandoffSources {
    SettingsStore *settings = nullptr;
    AdultLock *adult = nullptr;        // default: the process-wide lock
    MediaSourceStore *media = nullptr;  // default: the media source service's store
    std::optional<QString> platform;   // default: the device identity's, "macos" without one
};

QCoro::Task<HandoffPayload> buildHandoffPayload(QList<Profile> accounts, std::optional<Profile> active, bool includeAdult,
                                                std::optional<QString> device, bool includeServers, bool includeSettings,
                                                QString sid, HandoffSources sources);

bool validHandoffSid(const std::optional<QString> &sid);
bool validHandoffPub(const std::optional<QString> &pub);

// The QR link of a waiting receiver: <maker web page>/tv#1.<sid>.<pub>; empty while the build
// names no web page.
QString handoffLink(const QString &sid, const QString &pub);
QString handoffLink(const QString &sid, const QString &pub, const QString &webBase);
// The receiver a QR link names, with the key it commits to; none for any other text. Only the
// part after "/tv#" counts: the key is checked against what the mailbox says, not the host.
std::optional<HandoffTarget> parseHandoffLink(const QString &text);
// The maker's web page (build setting VEXO_MAKER_WEB_URL; empty by default).
QString makerWebBase();

}  // namespace vexo
