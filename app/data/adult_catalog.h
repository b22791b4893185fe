// Adult categories and the adult view of a catalog: shown behind the others, or removed and
// remembered by key and channel name.
#pragma once

#include "data/catalog.h"

#include <QSet>
#include <QString>

namespace vexo {

// Whether a category name (any case) names adult content.
bool isAdultCategoryName(const QString &name);

}  // namespace vexo
