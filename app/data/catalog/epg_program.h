// Guide entries of a channel's short guide, and the rule for a position lying mid-title.
#pragma once

#include "core/json_file.h"

#include <QDateTime>
#include <QString>

#include <vector>

namespace vexo {

struct EpgProgram {
    QString title;
    QDateTime start;
    QDateTime end;
};

// The listings that have not ended at `now` (one ending exactly then stays), by start.
std::vector<EpgProgram> parseUpcomingEpg(const Json &listings, const QDateTime &now);

// A guide title: padded Base64 of UTF-8 text as short guides send it, else the text itself (also
// when a plain word is valid Base64 of something that does not read as text); trimmed.
QString decodeEpgText(const Json &value);

// Whether a saved position lies in the middle of a title (not at its start or closing tail).
bool rewatchingAt(qint64 positionMs, qint64 durationMs);

}  // namespace vexo
