// Where the app keeps its files.
#pragma once

#include <QString>

namespace vexo {

// The application-support folder; VEXO_DATA_DIR overrides it (tests, portable runs).
QString appDataDir();
// A path below the application-support folder.
QString appDataPath(const QString &relative);

}  // namespace vexo
