// Every item, category, order and index of a catalog as text, one line each, so that two
// catalogs can be compared item for item (diff or cmp).
#pragma once

#include "data/catalog/catalog.h"

#include <QByteArray>

namespace vexo::test {

QByteArray catalogDumpText(const Catalog &c);

}  // namespace vexo::test
