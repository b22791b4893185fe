// The watched mark of a catalogue item (state/watch_mark.h) and the labels of the watched filter.
#pragma once

#include "state/watch_mark.h"

namespace vexo {

class AppLocalizations;

QString watchFilterLabel(const AppLocalizations &texts, WatchFilter filter);

}  // namespace vexo
