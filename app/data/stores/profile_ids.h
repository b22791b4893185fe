// New profile ids.
#pragma once

#include "data/stores/profile.h"

#include <QList>
#include <QString>

namespace vexo {

// "p" and the milliseconds since the epoch, moved on to the next free millisecond when a saved
// profile has that id already (a store replaces a profile of the same id; a clock set back
// would otherwise overwrite an account).
QString freeProfileId(const QList<Profile> &saved, qint64 ms);

}  // namespace vexo
