// What a player screen passes on when another screen takes its place (a live channel replaced by
// a title on demand, or the playback handed to the multiview): the window's full screen and the
// held download queue go with it instead of being released.
#pragma once

#include "data/catalog/catalog.h"

#include <QVariantMap>

#include <optional>

namespace vexo {

struct PlayerHandoff {
    bool wasFullscreen = false;
    bool holdsDownloads = false;

    QVariantMap toMap() const {
        return {{QStringLiteral("wasFullscreen"), wasFullscreen}, {QStringLiteral("holdsDownloads"), holdsDownloads}};
    }
    static PlayerHandoff fromMap(const QVariantMap &map) {
        return PlayerHandoff{map.value(QStringLiteral("wasFullscreen")).toBool(),
                             map.value(QStringLiteral("holdsDownloads")).toBool()};
    }
};

// The first content of a multiview opened from the player: a channel alone, or a title on demand
// with its episode, position and address.
struct MultiviewInitial {
    ItemPtr item;
    std::optional<Episode> episode = {};
    std::optional<qint64> positionMs = {};
    QString source = {};
};

}  // namespace vexo
