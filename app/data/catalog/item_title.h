// The title a movie or series is shown and stored under: its own title, else its name.
#pragma once

#include "data/catalog/catalog.h"

namespace vexo {

inline QString itemTitle(const CatalogItem &item) {
    if (auto *m = dynamic_cast<const Movie *>(&item))
        return m->title.isEmpty() ? m->name : m->title;
    if (auto *s = dynamic_cast<const Series *>(&item))
        return s->title.isEmpty() ? s->name : s->title;
    return item.name;
}

}  // namespace vexo
