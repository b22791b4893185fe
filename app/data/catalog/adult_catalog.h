// Adult categories and the adult view of a catalog: shown behind the others, or removed and
// remembered by key and channel name.
#pragma once

#include "data/catalog/catalog.h"

#include <QSet>
#include <QString>

namespace vexo {

// Whether a category name (any case) names adult content.
bool isAdultCategoryName(const QString &name);

// The catalog to publish: adult categories moved last (shown) or removed with their items
// (hidden). A catalog without adult categories is returned as it is.
CatalogPtr adultView(const CatalogPtr &catalog, bool showAdult);
// The same for a catalog still being built, without copying its parts.
CatalogPtr adultViewOf(Catalog::Parts parts, bool showAdult);

// The ids of the categories whose names are adult.
QSet<QString> adultCategoryIdsOf(const QList<Category> &categories);

// Keys of the adult movies and series of a catalog folder's list files, without building a
// catalog. Blocking; throws ListReadError like the builder.
QSet<QString> adultTitleKeysInDir(const QString &catalogDir);

}  // namespace vexo
