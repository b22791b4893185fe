// The stream details as (label, value) lines for the players' stream info views.
#pragma once

#include "player/stream_info.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace vexo {

class AppLocalizations;

// (label, value) rows of the details that are known.
QList<QPair<QString, QString>> streamInfoRows(const AppLocalizations &l10n, const StreamInfo &info,
                                              std::optional<qint64> durationMs = std::nullopt);

}  // namespace vexo
