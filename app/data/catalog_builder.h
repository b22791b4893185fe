// Turns a profile's six list files into a Catalog: merges the quality variants of live channels,
// normalises titles, years, ratings and pictures, indexes by key and category, precomputes orders.
#pragma once

#include "data/catalog.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace vexo {

// The quality of one stream name. `base` keys channel groups and guide-channel matching.
struct QualityInfo {
    QString base;         // grouping name: lower case, folded
    QString displayName;  // the name without quality, codec and bitrate tokens
    QString label;        // "FHD", "Standart HEVC", "RAW", ...
    qint64 rank = 0;      // higher is better
};

// Input: a trimmed stream name. The same name always gives the same base.
QualityInfo parseQuality(const QString &name);

}  // namespace vexo
