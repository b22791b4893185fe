// The watched filter's rule: it needs the user store, which the catalog vocabulary must not pull in.
#include "data/catalog/catalog_types.h"
#include "data/stores/user_store.h"

namespace vexo {

bool WatchFilter::keeps(const UserStore *store, const QString &itemKey) const {
    switch (m_value) {
    case all:
        return true;
    case unwatched:
        return !store || !store->hasWatched(itemKey);
    case watched:
        return store && store->hasWatched(itemKey);
    }
    return true;
}

}  // namespace vexo
