/*
 * Picks the number a live channel is shown with and finds the row that answers to a typed number.
 * A row lookup calls the numbering per live row, which asks the singleton cache for the list's
 * position map and falls back to the channel's own number when that map is empty. Cache entries
 * are keyed by the list's address and hold a weak reference to the owner, so they never keep a
 * catalog alive.
 */
#include "tv/toolkit/tv_channel_numbers.h"

namespace vexo {

TvChannelNumbers &TvChannelNumbers::instance() {
    static TvChannelNumbers s;
    return s;
}

// Null and non-live rows still take up a position, so for a live channel, a film and a merging
// live channel the numbers are 1 and 3. A key that occurs twice keeps its first position. An empty
// result means no live channel has more than one variant.
QHash<QString, qint64> TvChannelNumbers::compute(const ItemList &list) {
    bool merged = false;
    for (const ItemPtr &item : list)
        if (item && item->section == Section::live)
            if (const auto *ch = static_cast<const Channel *>(item.get()); ch->variants.size() > 1) {
                merged = true;
                break;
            }
    QHash<QString, qint64> numbers;
    if (!merged)
        return numbers;
    numbers.reserve(qsizetype(list.size()));
    qint64 position = 0;
    for (const ItemPtr &item : list) {
        ++position;
        if (item && item->section == Section::live)
            if (!numbers.contains(item->key))
                numbers.insert(item->key, position);
    }
    return numbers;
}

void TvChannelNumbers::prune() {
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = it->owner.expired() ? m_entries.erase(it) : std::next(it);
    // The shortcut points into the hash, and erasing or a following insert can move entries, so it
    // must be cleared along with them.
    m_lastList = nullptr;
    m_last = nullptr;
}

// The returned reference points into the cache or the shared scratch map, so use it before the
// next call, which may replace or move what it refers to.
const QHash<QString, qint64> &TvChannelNumbers::mergedNumbers(const ItemList &list,
                                                              const std::shared_ptr<const void> &owner) {
    static const QHash<QString, qint64> none;
    if (!owner) {
        // Nothing to tie a cache entry to: numbered anew each time.
        static QHash<QString, qint64> scratch;
        scratch = compute(list);
        return scratch;
    }
    // Rows of one list are asked one after another: the last entry answers without a lookup.
    if (m_lastList == &list && m_last && m_last->ownerAddress == owner.get() && !m_last->owner.expired())
        return m_last->numbers;
    auto it = m_entries.find(&list);
    // A list at an address whose owner has gone is another list.
    if (it != m_entries.end() && (it->owner.expired() || it->ownerAddress != owner.get())) {
        prune();
        it = m_entries.find(&list);
    }
    if (it == m_entries.end()) {
        prune();
        it = m_entries.insert(&list, Entry{owner, owner.get(), compute(list)});
    }
    m_lastList = &list;
    m_last = &*it;
    return it == m_entries.end() ? none : it->numbers;
}

int TvChannelNumbers::cachedLists() const {
    int n = 0;
    for (const Entry &e : m_entries)
        n += e.owner.expired() ? 0 : 1;
    return n;
}

qint64 tvChannelNumber(const Channel &channel, int index, const ItemList &list, const std::shared_ptr<const void> &owner) {
    const QHash<QString, qint64> &merged = TvChannelNumbers::instance().mergedNumbers(list, owner);
    if (!merged.isEmpty())
        if (auto it = merged.constFind(channel.key); it != merged.constEnd())
            return *it;
    // Without a merged map a provider number counts only from 1 up; a channel with number 0 at
    // index 4 shows 5.
    if (channel.number >= 1)
        return channel.number;
    return qint64(index) + 1;
}

int tvIndexOfChannelNumber(const ItemList &rows, qint64 number, const ItemList &list,
                           const std::shared_ptr<const void> &owner) {
    for (size_t p = 0; p < rows.size(); ++p) {
        const ItemPtr &row = rows[p];
        if (!row || row->section != Section::live)
            continue;
        if (tvChannelNumber(*static_cast<const Channel *>(row.get()), int(p), list, owner) == number)
            return int(p);
    }
    return -1;
}

}  // namespace vexo
