// What the lists and the zapping below the features ask about guarded (adult) content. The
// adult lock answers; the engine layer only gets it handed in.
#pragma once

#include "data/catalog/catalog.h"

#include <QString>

#include <vector>

namespace vexo {

class ContentGuard {
public:
    virtual ~ContentGuard() = default;

    virtual bool guards(const CatalogItem &item) const = 0;
    bool shows(const CatalogItem &item) const { return !guards(item); }
    virtual bool guardsCategory(Section section, const QString &categoryId) const = 0;
    // The list without what is guarded; other elements stay.
    virtual ItemList visibleItems(const ItemList &list) const = 0;
    // Where a zap of `step` places lands; the current channel when there is nowhere to go.
    virtual ChannelPtr zapTarget(const std::vector<ChannelPtr> &channels, const ChannelPtr &current, int step,
                                 bool skipGuarded = false) const = 0;
};

}  // namespace vexo
