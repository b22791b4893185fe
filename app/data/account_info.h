// The IPTV account status as the login reports it; cached as "account.json" in the catalog folder.
#pragma once

#include "core/json_file.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace vexo {

struct AccountInfo {
    QString status;                         // "" when not given
    std::optional<QDateTime> expiry;        // none: no end date
    std::optional<int> maxConnections;
    std::optional<int> activeConnections;
    bool trial = false;
    std::optional<QStringList> formats;     // e.g. "m3u8", "ts"

    Json toJson() const;
    // None when a value has a type the file does not allow.
    static std::optional<AccountInfo> fromJson(const Json &json);

    bool operator==(const AccountInfo &) const = default;
};

// The account's maximum of simultaneous connections; 0 when it reports none, or 0 or less
// (which providers send for "no limit").
int maxConnectionsOf(const std::optional<AccountInfo> &info);
// The one single-connection rule of every playback screen: the account allows exactly one.
bool singleConnectionAccount(const std::optional<AccountInfo> &info);

}  // namespace vexo
