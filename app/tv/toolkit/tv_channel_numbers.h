// The numbers shown beside live channels and typed on the remote. A channel that merges several
// streams makes its provider number ambiguous, so a list holding any such channel numbers every
// channel by its position instead; that numbering is computed once per list object and dropped
// with the list's owner (a catalog rebuild makes new lists, and so new numbers).
#pragma once

#include "data/catalog/catalog.h"

#include <QHash>
#include <QString>

#include <memory>

namespace vexo {

// The number shown for `channel` at row `index` (from 0) of `list`; `owner` keeps `list` alive
// (the catalog it belongs to).
qint64 tvChannelNumber(const Channel &channel, int index, const ItemList &list, const std::shared_ptr<const void> &owner);
// The first row of `rows` that is a live channel shown with `number`, or -1. Positions count
// every row; channels are numbered against `list`.
int tvIndexOfChannelNumber(const ItemList &rows, qint64 number, const ItemList &list,
                           const std::shared_ptr<const void> &owner);

// The merged numbering ("live:<id>" to its position + 1) of a list, empty when no channel of it
// merges streams. Computed once per list object while its owner lives.
class TvChannelNumbers {
public:
    static TvChannelNumbers &instance();

    const QHash<QString, qint64> &mergedNumbers(const ItemList &list, const std::shared_ptr<const void> &owner);
    // Lists numbered and still cached (for tests and the benchmark).
    int cachedLists() const;

private:
    struct Entry {
        std::weak_ptr<const void> owner;
        const void *ownerAddress = nullptr;
        QHash<QString, qint64> numbers;
    };
    static QHash<QString, qint64> compute(const ItemList &list);
    void prune();

    QHash<const ItemList *, Entry> m_entries;
    const ItemList *m_lastList = nullptr;
    const Entry *m_last = nullptr;
};

}  // namespace vexo
