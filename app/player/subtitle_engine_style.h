// A subtitle style as the engine's own text drawing takes it, for players that let the engine
// draw subtitles instead of an overlay of ours.
#pragma once

#include "data/stores/subtitle_style.h"

#include <QList>
#include <QPair>
#include <QString>

namespace vexo {

// The engine properties and their text forms; the engine's default size counts as the 100%.
QList<QPair<QString, QString>> subtitleEngineProperties(const SubtitleStyle &style);

}  // namespace vexo
