// Release and channel titles cleaned for searching online services.
#pragma once

#include <QString>

namespace vexo {

// Drops a leading language tag, bracketed years, quality and release words, dots and
// underscores, and extra blanks. Never fails.
QString cleanTitle(const QString &title);

}  // namespace vexo
