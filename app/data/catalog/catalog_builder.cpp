#include "data/catalog/catalog_builder.h"

#include "core/clock.h"
#include "core/run_jobs.h"
#include "core/text_helpers.h"
#include "data/catalog/adult_catalog.h"
#include "data/catalog/lang_hint_join.h"
#include "platform/heap_steps.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QThreadPool>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <thread>


namespace vexo {

namespace {

// Shares the data of repeated short texts (category ids, extensions) across items.
class Interner {
public:
    QString operator()(const QString &s) {
        if (s.isEmpty())
            return QString();
        // Texts that come again with the same data (the quality labels, the ids a reader
        // shares) are found by it without hashing. A slot holds its text, so that the data
        // cannot be freed and its address taken by another text meanwhile.
        Seen &seen = m_seen[(quintptr(s.constData()) >> 4) % m_seen.size()];
        if (seen.in.constData() == s.constData() && seen.in.size() == s.size())
            return seen.out;
        auto it = m_set.constFind(s);
        if (it == m_set.constEnd())
            it = m_set.insert(s);
        seen = {s, *it};
        return *it;
    }
    // Items of the same categories share one list.
    QStringList list(QStringList l) {
        if (l.isEmpty())
            return QStringList();
        // The reader hands out shared lists for repeated ids: known data gives the known list.
        // Neighbours mostly share theirs, so the last one found is looked at first.
        if (l.constData() == m_lastData)
            return m_shared[m_lastIndex].second;
        const auto known = m_byData.constFind(l.constData());
        if (known != m_byData.constEnd()) {
            m_lastData = l.constData();
            m_lastIndex = *known;
            return m_shared[*known].second;
        }
        const QStringList in = l;
        auto it = m_lists.constFind(l);
        if (it == m_lists.constEnd()) {
            for (QString &s : l)
                s = (*this)(s);
            it = m_lists.insert(l, l);
        }
        if (!in.isDetached()) {  // shared by the reader: more items with the same data follow
            // `in` keeps the data alive, so its address stays unique.
            m_byData.insert(in.constData(), m_shared.size());
            m_shared.emplace_back(in, *it);
        }
        return *it;
    }

private:
    struct Seen {
        QString in, out;
    };
    std::array<Seen, 64> m_seen;
    QSet<QString> m_set;
    QHash<QStringList, QStringList> m_lists;
    std::vector<std::pair<QStringList, QStringList>> m_shared;  // the reader's list, the interned one
    QHash<const QString *, size_t> m_byData;                    // into m_shared
    const QString *m_lastData = nullptr;
    size_t m_lastIndex = 0;
};

// Below these sizes a build runs on the calling thread alone: starting threads costs more than
// they save on small providers.
constexpr qint64 kThreadedListBytes = qint64(2) << 20;
constexpr size_t kThreadedItems = 10000;
constexpr size_t kSplitListBytes = size_t(16) << 20;
// The parts of a big movie list that the two threads of a build share.
constexpr size_t kMoviePartBytes = size_t(4) << 20;

std::optional<QString> nonEmpty(const QString &s) {
    if (s.isEmpty())
        return std::nullopt;
    return s;
}

// "movie:12": the key in one allocation.
QString idKey(QLatin1StringView prefix, qint64 id) {
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, id);
    const qsizetype len = qsizetype(r.ptr - digits);
    QString key(prefix.size() + len, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(key.data());
    for (qsizetype k = 0; k < prefix.size(); ++k)
        *out++ = char16_t(uchar(prefix.data()[k]));
    for (qsizetype k = 0; k < len; ++k)
        *out++ = char16_t(digits[k]);
    return key;
}

// normalizeForSearch, with plain ASCII names lower-cased here: a name that is already folded
// is shared instead of copied.
QString searchNameOf(const QString &name) {
    const char16_t *p = reinterpret_cast<const char16_t *>(name.constData());
    const qsizetype n = name.size();
    bool upper = false;
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] >= 128)
            return normalizeForSearch(name);
        upper |= p[i] >= u'A' && p[i] <= u'Z';
    }
    if (!upper)
        return name;
    QString out(n, Qt::Uninitialized);
    char16_t *o = reinterpret_cast<char16_t *>(out.data());
    for (qsizetype i = 0; i < n; ++i)
        o[i] = p[i] >= u'A' && p[i] <= u'Z' ? char16_t(p[i] + 32) : p[i];
    return out;
}

// Separator lines: a run of four or more of = - _ * # ~.
bool hasSeparatorRun(const QString &name) {
    int run = 0;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (u == u'=' || u == u'-' || u == u'_' || u == u'*' || u == u'#' || u == u'~') {
            if (++run >= 4)
                return true;
        } else {
            run = 0;
        }
    }
    return false;
}

bool hasLetter(const QString &name) {
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t cp = name.at(i).unicode();
        if (QChar::isHighSurrogate(cp) && i + 1 < n && name.at(i + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(name.at(i).unicode(), name.at(i + 1).unicode());
            ++i;
        }
        if (QChar::isLetter(cp))
            return true;
    }
    return false;
}

// "^[a-z]{2,3}:"
bool startsWithLanguageColon(const QString &base) {
    int k = 0;
    while (k < base.size() && k < 4 && base.at(k) >= u'a' && base.at(k) <= u'z')
        ++k;
    return (k == 2 || k == 3) && k < base.size() && base.at(k) == u':';
}

std::optional<QString> languagePrefix(const QString &categoryName) {
    static const QRegularExpression re = [] {
        const QString ws = QLatin1Char('[') + QLatin1String(kNameSpaceClass) + QLatin1String("]*");
        return QRegularExpression(QLatin1Char('^') + ws + QLatin1String("([A-Za-z]{2,3})") + ws +
                                  QString::fromUtf8("[\u2022:|\\-]"));
    }();
    const QRegularExpressionMatch m = re.match(categoryName);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toLower();
}

// Title cut before the trailing year, and the year of the title.
struct TitleYear {
    QString title;
    std::optional<int> year;
};

// trailingYearPattern(), "[\(\[\s\-](19[2-9]\d|20[0-3]\d)[\)\]]?\s*$" with \s any name white
// space, by hand: anchored at the end, it has one possible start. Gives the start of the match, or -1.
qsizetype trailingYearAt(const QString &name, int &year) {
    const char16_t *p = reinterpret_cast<const char16_t *>(name.constData());
    qsizetype e = name.size();
    while (e > 0 && isNameSpace(p[e - 1]))
        --e;
    if (e > 0 && (p[e - 1] == u')' || p[e - 1] == u']'))
        --e;
    if (e < 5)
        return -1;
    const char16_t *d = p + e - 4;
    for (int k = 0; k < 4; ++k) {
        if (d[k] < u'0' || d[k] > u'9')
            return -1;
    }
    const bool nineteen = d[0] == u'1' && d[1] == u'9' && d[2] >= u'2';
    const bool twenty = d[0] == u'2' && d[1] == u'0' && d[2] <= u'3';
    if (!nineteen && !twenty)
        return -1;
    const char16_t before = p[e - 5];
    if (before != u'(' && before != u'[' && before != u'-' && !isNameSpace(before))
        return -1;
    year = (d[0] - u'0') * 1000 + (d[1] - u'0') * 100 + (d[2] - u'0') * 10 + (d[3] - u'0');
    return e - 5;
}

// The second pattern of extractYear, "\((19[2-9]\d|20[0-3]\d)\)", by hand: the leftmost match.
// Where the trailing pattern finds nothing, this is extractYear.
std::optional<int> yearInParens(const QString &name) {
    const char16_t *p = reinterpret_cast<const char16_t *>(name.constData());
    const qsizetype n = name.size();
    for (qsizetype i = 0; i + 6 <= n; ++i) {
        if (p[i] != u'(' || p[i + 5] != u')')
            continue;
        const char16_t *d = p + i + 1;
        bool digits = true;
        for (int k = 0; k < 4; ++k)
            digits = digits && d[k] >= u'0' && d[k] <= u'9';
        if (!digits)
            continue;
        const bool nineteen = d[0] == u'1' && d[1] == u'9' && d[2] >= u'2';
        const bool twenty = d[0] == u'2' && d[1] == u'0' && d[2] <= u'3';
        if (nineteen || twenty)
            return (d[0] - u'0') * 1000 + (d[1] - u'0') * 100 + (d[2] - u'0') * 10 + (d[3] - u'0');
    }
    return std::nullopt;
}

// A year field from the lists: anything else (0, "3000000000") is no year.
bool plausibleYear(qint64 year) { return year > 1900 && year <= 2100; }

TitleYear titleAndYear(const QString &name) {
    TitleYear r{name, std::nullopt};
    int year = 0;
    const qsizetype at = trailingYearAt(name, year);
    if (at >= 0) {
        // A name that is only a year, "(2019)", stays its own title.
        const QString title = name.left(at).trimmed();
        if (!title.isEmpty())
            r.title = title;
        r.year = year;
        return r;
    }
    r.year = yearInParens(name);
    return r;
}

bool listsAnyOf(const QStringList &catIds, const QSet<QString> &ids) {
    for (const QString &id : catIds) {
        if (ids.contains(id))
            return true;
    }
    return false;
}

// Movies or series that left their list: their keys, each with its place in the list as it was
// before they left, places ascending. Nothing but the key of a hidden item is ever read.
struct HiddenKeys {
    std::vector<QString> keys;
    std::vector<size_t> at;

    size_t size() const { return keys.size(); }
    void add(QString key, size_t place) {
        keys.push_back(std::move(key));
        at.push_back(place);
    }
    void truncate(size_t n) {
        keys.resize(n);
        at.resize(n);
    }
    void reserve(size_t n) {
        keys.reserve(n);
        at.reserve(n);
    }
    // Appends those of a list read after this one, whose places count from `offset`.
    void append(HiddenKeys &&later, size_t offset) {
        for (size_t r = 0; r < later.size(); ++r)
            add(std::move(later.keys[r]), later.at[r] + offset);
    }
};

struct ChannelGroup {
    QString key;
    QString name;
    std::vector<LiveVariant> variants;
    QStringList catIds;
    PictureAddress icon;
    qint64 added = 0;
    qint64 number = 0;
};

// foldForSort, with its ASCII part written out: most units of most names are ASCII.
inline char16_t foldUnit(char16_t c) {
    if (c >= 128)
        return foldForSort(c);
    if (c == u'.' || c == u'_')
        return u' ';
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// The sort key of a name: the units naturalCompare compares, written so that comparing two keys
// unit by unit gives naturalCompare's order wherever they differ. A unit is folded (foldForSort),
// a combining mark left out, and a run of digits becomes u'0', the run's length without leading
// zeros, then those digits: against any other unit the run counts as "0", against another run
// its value decides. Equal keys leave the order to naturalCompare (leading zeros, then the raw
// units). A run too long to write its length ends the key there: the key is then cut. Writes at
// most two units per name unit and one more (a lone digit takes three); gives the key's end.
char16_t *writeSortKey(const QString &name, char16_t *out, bool &cut) {
    cut = false;
    const char16_t *p = reinterpret_cast<const char16_t *>(name.constData());
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n;) {
        const char16_t c = p[i];
        if (c >= u'0' && c <= u'9') {
            qsizetype z = i;
            while (z < n && p[z] == u'0')
                ++z;
            qsizetype e = z;
            while (e < n && p[e] >= u'0' && p[e] <= u'9')
                ++e;
            *out++ = u'0';
            if (e - z >= 0xFFFF) {
                cut = true;
                return out;
            }
            *out++ = char16_t(e - z);
            out = std::copy(p + z, p + e, out);
            i = e;
            continue;
        }
        if (c < 0x0300 || c > 0x036F)
            *out++ = foldUnit(c);
        ++i;
    }
    return out;
}

// A distinct name in the az sort: its first eight key units packed for two comparisons (provider
// names share prefixes such as "NL: " or "4K-NF - "), the rest of its key, and an item of this name.
struct NameKey {
    uint64_t head[2];
    const char16_t *tail;  // key units 8 and on
    uint32_t len;          // of the whole key
    uint32_t index : 31;
    uint32_t cut : 1;
};

// The sort keys of the distinct names, written as each name is first met into blocks that never
// move: a growing array would copy them and touch fresh memory twice, and room never written in
// a block is never touched. The first eight units of a key live in its NameKey and are not kept.
class SortKeyStore {
public:
    NameKey add(const QString &name, uint32_t index) {
        const size_t room = 2 * size_t(name.size()) + 1;
        if (m_room < room) {
            const size_t size = std::max(room, kBlockUnits);
            m_blocks.emplace_back(new char16_t[size]);
            m_next = m_blocks.back().get();
            m_room = size;
        }
        NameKey k;
        bool cut = false;
        char16_t *start = m_next;
        char16_t *end = writeSortKey(name, start, cut);
        k.len = uint32_t(end - start);
        k.cut = cut ? 1 : 0;
        k.index = index;
        k.head[0] = k.head[1] = 0;
        const uint32_t inHead = std::min<uint32_t>(k.len, 8);
        for (uint32_t u = 0; u < inHead; ++u)
            k.head[u / 4] |= uint64_t(start[u]) << (48 - 16 * (u % 4));
        std::copy(start + inHead, end, start);
        k.tail = start;
        m_next = start + (k.len - inHead);
        m_room -= k.len - inHead;
        return k;
    }

private:
    static constexpr size_t kBlockUnits = size_t(1) << 19;
    std::vector<std::unique_ptr<char16_t[]>> m_blocks;
    char16_t *m_next = nullptr;
    size_t m_room = 0;
};

// How far ahead a pass over scattered items fetches them.
constexpr size_t kItemsAhead = 8;

// Positions of the provider list in compareByName order. Items of one name differ only by key,
// so the distinct names are sorted once and each name's items then by key. The names are read in
// one pass: a pass over items scattered in memory costs a cache miss per item.
// `threaded`: the names' hashes, their tables and their sort are made in two halves at once.
template <typename List>
std::vector<uint32_t> azOrder(const List &provider, bool threaded = false) {
    const size_t n = provider.size();
    std::vector<uint32_t> groupOf(n);  // the number of the item's name
    std::vector<NameKey> names;
    names.reserve(n);  // at most one name per item; room not written is not touched
    SortKeyStore keys[2];
    {
        // Open addressing over name numbers + 1, at most two thirds full. The slot keeps more bits
        // of the hash, so that only a likely equal name is read to compare.
        struct Slot {
            uint32_t name;
            uint32_t hash;
        };
        // Each item, its name and the name's slot are a cache miss of their own: the hashes are
        // made in a pass of their own, fetching the items and names a few ahead, and the slots
        // are then fetched ahead the same way.
        std::vector<size_t> hashes(n);
        auto hashRange = [&](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i) {
                if (i + 2 * kItemsAhead < to)
                    __builtin_prefetch(&provider[i + 2 * kItemsAhead]->name);
                if (i + kItemsAhead < to)
                    __builtin_prefetch(provider[i + kItemsAhead]->name.constData());
                hashes[i] = size_t(qHash(provider[i]->name));
            }
        };
        runJobs({[&] { hashRange(0, n / 2); }, [&] { hashRange(n / 2, n); }}, threaded, 1);
        // The names are found in two tables, one per value of the hash's top bit, at once: all
        // items of a name fall in one of them, and each table sees its items in provider order,
        // so that a name's first item is the one a single table would find first.
        auto sideOf = [](size_t hash) { return unsigned(uint64_t(hash) >> 63); };
        std::vector<uint32_t> itemsOf[2];
        {
            size_t count1 = 0;
            for (size_t i = 0; i < n; ++i)
                count1 += sideOf(hashes[i]);
            itemsOf[0].reserve(n - count1);
            itemsOf[1].reserve(count1);
            for (size_t i = 0; i < n; ++i)
                itemsOf[sideOf(hashes[i])].push_back(uint32_t(i));
        }
        std::vector<NameKey> namesOf1;
        auto findNames = [&](unsigned side) {
            const std::vector<uint32_t> &items = itemsOf[side];
            std::vector<NameKey> &found = side == 0 ? names : namesOf1;
            if (side == 1)
                found.reserve(items.size());
            SortKeyStore &store = keys[side];
            const size_t m = items.size();
            size_t cap = 16;
            while (cap < m + m / 2)
                cap *= 2;
            std::vector<Slot> slots(cap, Slot{0, 0});
            for (size_t k = 0; k < m; ++k) {
                if (k + kItemsAhead < m)
                    __builtin_prefetch(&slots[hashes[items[k + kItemsAhead]] & (cap - 1)]);
                if (k + 2 * kItemsAhead < m)
                    __builtin_prefetch(&provider[items[k + 2 * kItemsAhead]]->name);
                if (k + kItemsAhead < m)
                    __builtin_prefetch(provider[items[k + kItemsAhead]]->name.constData());
                const uint32_t i = items[k];
                const QString &name = provider[i]->name;
                const size_t hash = hashes[i];
                const uint32_t tag = uint32_t(uint64_t(hash) >> 32);
                size_t h = hash & (cap - 1);
                for (;;) {
                    const Slot s = slots[h];
                    if (s.name == 0) {
                        slots[h] = Slot{uint32_t(found.size()) + 1, tag};
                        groupOf[i] = uint32_t(found.size());
                        found.push_back(store.add(name, i));
                        break;
                    }
                    if (s.hash == tag && provider[found[s.name - 1].index]->name == name) {
                        groupOf[i] = s.name - 1;
                        break;
                    }
                    h = (h + 1) & (cap - 1);
                }
            }
        };
        runJobs({[&] { findNames(0); }, [&] { findNames(1); }}, threaded, 1);
        // The second table's names follow the first's.
        const uint32_t offset = uint32_t(names.size());
        for (const uint32_t i : itemsOf[1])
            groupOf[i] += offset;
        names.insert(names.end(), namesOf1.begin(), namesOf1.end());
    }
    // Distinct names never compare equal (naturalCompare tells any two apart), so that the
    // halves sorted apart and merged give the one order.
    auto less = [&provider](const NameKey &a, const NameKey &b) {
        if (a.head[0] != b.head[0])
            return a.head[0] < b.head[0];
        if (a.head[1] != b.head[1])
            return a.head[1] < b.head[1];
        const uint32_t m = std::min(a.len, b.len);
        for (uint32_t i = 8; i < m; ++i) {
            const char16_t x = a.tail[i - 8], y = b.tail[i - 8];
            if (x != y)
                return x < y;
        }
        // One key runs out: the shorter name comes first, unless a cut key leaves it open.
        if (a.len != b.len && !a.cut && !b.cut)
            return a.len < b.len;
        return naturalCompare(provider[a.index]->name, provider[b.index]->name) < 0;
    };
    const auto middle = names.begin() + std::ptrdiff_t(names.size() / 2);
    runJobs({[&] { std::sort(names.begin(), middle, less); }, [&] { std::sort(middle, names.end(), less); }},
            threaded, 1);
    std::inplace_merge(names.begin(), middle, names.end(), less);
    keys[0] = SortKeyStore();
    keys[1] = SortKeyStore();
    // Counting sort of the items by the rank of their name, then keys within a name.
    const size_t count = names.size();
    std::vector<uint32_t> start(count + 1, 0);
    {
        std::vector<uint32_t> rankOf(count);
        for (size_t r = 0; r < count; ++r)
            rankOf[groupOf[names[r].index]] = uint32_t(r);
        std::vector<NameKey>().swap(names);
        for (size_t i = 0; i < n; ++i) {
            groupOf[i] = rankOf[groupOf[i]];
            ++start[groupOf[i] + 1];
        }
    }
    for (size_t r = 0; r < count; ++r)
        start[r + 1] += start[r];
    std::vector<uint32_t> order(n);
    {
        std::vector<uint32_t> fill(start.begin(), start.end() - 1);
        for (size_t i = 0; i < n; ++i)
            order[fill[groupOf[i]]++] = uint32_t(i);
    }
    // Within a name, by key: the first twelve units of each key side by side, the full key on ties.
    struct KeyHead {
        uint64_t part[3];
        uint32_t index;
    };
    std::vector<KeyHead> heads;
    for (size_t r = 0; r < count; ++r) {
        const uint32_t from = start[r], to = start[r + 1];
        if (to - from < 2)
            continue;
        heads.clear();
        for (uint32_t k = from; k < to; ++k) {
            if (k + kItemsAhead < to)
                __builtin_prefetch(&provider[order[k + kItemsAhead]]->key);
            const QString &key = provider[order[k]]->key;
            const char16_t *p = reinterpret_cast<const char16_t *>(key.constData());
            const qsizetype len = key.size();
            KeyHead h{{0, 0, 0}, order[k]};
            for (qsizetype u = 0; u < 12 && u < len; ++u)
                h.part[u / 4] |= uint64_t(p[u]) << (48 - 16 * (u % 4));
            heads.push_back(h);
        }
        std::stable_sort(heads.begin(), heads.end(), [&provider](const KeyHead &a, const KeyHead &b) {
            for (int i = 0; i < 3; ++i) {
                if (a.part[i] != b.part[i])
                    return a.part[i] < b.part[i];
            }
            return QString::compare(provider[a.index]->key, provider[b.index]->key, Qt::CaseSensitive) < 0;
        });
        for (uint32_t k = from; k < to; ++k)
            order[k] = heads[k - from].index;
    }
    return order;
}

// A copy of an item pointer writes the item's use count, which make_shared puts just before the
// item. In any order but the provider's each copy misses the cache, and since the count changes
// atomically those misses come one after the other: the counts a few copies ahead are fetched
// meanwhile, and the list's entries further ahead. Only a hint: a wrong address costs nothing.
constexpr size_t kCountsAhead = 16;
template <typename T>
inline void prefetchCount(const std::shared_ptr<T> &item) {
    __builtin_prefetch(reinterpret_cast<const char *>(item.get()) - sizeof(long), 1);
}

// The items at `positions`, in that order, or in the reverse order when `backwards`.
template <typename List>
ItemList pick(const List &provider, const std::vector<uint32_t> &positions, bool backwards = false) {
    const size_t n = positions.size();
    auto at = [&](size_t k) { return positions[backwards ? n - 1 - k : k]; };
    ItemList out;
    out.reserve(n);
    for (size_t k = 0; k < n; ++k) {
        if (k + 2 * kCountsAhead < n)
            __builtin_prefetch(&provider[at(k + 2 * kCountsAhead)]);
        if (k + kCountsAhead < n)
            prefetchCount(provider[at(k + kCountsAhead)]);
        out.push_back(provider[at(k)]);
    }
    return out;
}

// The rating order of `ranks`, which stand in recent order: the same as sorting them by rating,
// highest first, then by their position. Ratings take a few distinct values, so the ranks are
// dealt out to one run per value instead of sorted. False, with `out` untouched, for more values
// than that (or a NaN): the caller sorts then.
template <typename Rank>
bool ratingOrderByValue(const std::vector<Rank> &ranks, std::vector<uint32_t> &out) {
    constexpr size_t kMaxValues = 256;
    std::map<double, uint8_t> valueIds;  // -0.0 and 0.0 are one value, as they compare equal
    std::vector<uint8_t> idOf(ranks.size());
    std::vector<size_t> count;
    for (size_t i = 0; i < ranks.size(); ++i) {
        const double r = ranks[i].rating;
        if (std::isnan(r))
            return false;
        auto it = valueIds.find(r);
        if (it == valueIds.end()) {
            if (valueIds.size() == kMaxValues)
                return false;
            it = valueIds.emplace(r, uint8_t(valueIds.size())).first;
            count.push_back(0);
        }
        idOf[i] = it->second;
        ++count[it->second];
    }
    std::vector<size_t> start(count.size());
    size_t at = 0;
    for (auto it = valueIds.rbegin(); it != valueIds.rend(); ++it) {
        start[it->second] = at;
        at += count[it->second];
    }
    for (size_t i = 0; i < ranks.size(); ++i)
        out[start[idOf[i]]++] = ranks[i].index;
    return true;
}

// Sorts `v` by `key` (a 64-bit unsigned number), lowest first, keeping the order of equal keys:
// four counting passes of 16 bits, each skipped when all keys share its digit.
template <typename T, typename Key>
void stableRadixSort(std::vector<T> &v, Key key) {
    if (v.size() < 2)
        return;
    std::vector<T> out(v.size());
    std::vector<uint32_t> start(size_t(1) << 16);
    for (int shift = 0; shift < 64; shift += 16) {
        std::fill(start.begin(), start.end(), 0);
        for (const T &x : v)
            ++start[(key(x) >> shift) & 0xFFFF];
        if (start[(key(v.front()) >> shift) & 0xFFFF] == v.size())
            continue;
        uint32_t sum = 0;
        for (uint32_t &c : start)
            sum += std::exchange(c, sum);
        for (const T &x : v)
            out[start[(key(x) >> shift) & 0xFFFF]++] = x;
        v.swap(out);
    }
}

// An item's place in the time orders.
struct TimeRank {
    qint64 added;
    double rating;
    uint32_t az;     // position in the az order, then in the recent order
    uint32_t index;  // position in the provider order
};

// The items newest first, equal times in provider order: the recent order before the az order
// breaks its ties, so that it is made while the az order is.
template <typename List>
std::vector<TimeRank> byTime(const List &provider) {
    const size_t n = provider.size();
    std::vector<TimeRank> ranks(n);
    // Values read in provider order, the order the items lie in memory.
    for (size_t i = 0; i < n; ++i) {
        if (i + 2 * kItemsAhead < n)
            __builtin_prefetch(&provider[i + 2 * kItemsAhead]->added);
        ranks[i] = {provider[i]->added, provider[i]->rating, 0, uint32_t(i)};
    }
    stableRadixSort(ranks, [](const TimeRank &r) { return ~(uint64_t(r.added) ^ (uint64_t(1) << 63)); });
    return ranks;
}

// Newest first, the az order within one time (`ranks` from byTime): the recent order as
// positions of the provider list. The ranks are left in that order, `az` their place in it.
std::vector<uint32_t> recentOrder(std::vector<TimeRank> &ranks, const std::vector<uint32_t> &azIndex) {
    const size_t n = ranks.size();
    std::vector<uint32_t> azPlace(n);
    for (size_t i = 0; i < n; ++i)
        azPlace[azIndex[i]] = uint32_t(i);
    for (size_t from = 0; from < n;) {
        size_t to = from + 1;
        while (to < n && ranks[to].added == ranks[from].added)
            ++to;
        if (to - from > 1) {
            for (size_t k = from; k < to; ++k)
                ranks[k].az = azPlace[ranks[k].index];
            std::sort(ranks.begin() + std::ptrdiff_t(from), ranks.begin() + std::ptrdiff_t(to),
                      [](const TimeRank &a, const TimeRank &b) { return a.az < b.az; });
        }
        from = to;
    }
    std::vector<uint32_t> recentIndex(n);
    for (size_t i = 0; i < n; ++i) {
        recentIndex[i] = ranks[i].index;
        ranks[i].az = uint32_t(i);
    }
    return recentIndex;
}

// Highest rating first, the recent order within one rating (`ranks` from recentOrder).
std::vector<uint32_t> ratingOrder(std::vector<TimeRank> &ranks) {
    const size_t n = ranks.size();
    std::vector<uint32_t> ratingIndex(n);
    if (!ratingOrderByValue(ranks, ratingIndex)) {
        std::sort(ranks.begin(), ranks.end(), [](const TimeRank &a, const TimeRank &b) {
            if (a.rating != b.rating)
                return a.rating > b.rating;
            return a.az < b.az;
        });
        for (size_t i = 0; i < n; ++i)
            ratingIndex[i] = ranks[i].index;
    }
    return ratingIndex;
}

// `threaded`: the time orders and the provider list are made while the az order is, and the
// four sorted lists then at once. Each list copies every item pointer, a use count written in a
// cache line of its own.
template <typename List>
void fillOrders(std::array<std::optional<ItemList>, kSortModeCount> &orders, const List &provider,
                bool threaded = false) {
    std::vector<uint32_t> azIndex;
    std::vector<TimeRank> ranks;
    ItemList inOrder;
    runJobs({[&] { azIndex = azOrder(provider, threaded); },
             [&] { ranks = byTime(provider); },
             [&] { inOrder = ItemList(provider.begin(), provider.end()); }},
            threaded);
    ItemList az, za, recent, rating;
    runJobs({[&] { az = pick(provider, azIndex); },
             [&] { za = pick(provider, azIndex, true); },
             [&] {
                 const std::vector<uint32_t> recentIndex = recentOrder(ranks, azIndex);
                 runJobs({[&] { recent = pick(provider, recentIndex); },
                          [&] {
                              const std::vector<uint32_t> ratingIndex = ratingOrder(ranks);
                              rating = pick(provider, ratingIndex);
                          }},
                         threaded);
             }},
            threaded);

    orders[size_t(SortMode::provider)] = std::move(inOrder);
    orders[size_t(SortMode::az)] = std::move(az);
    orders[size_t(SortMode::za)] = std::move(za);
    orders[size_t(SortMode::recent)] = std::move(recent);
    orders[size_t(SortMode::rating)] = std::move(rating);
}

template <typename T>
CategoryIndex indexByCategory(const std::vector<std::shared_ptr<const T>> &items) {
    // Each id is looked up once per item, as a slot number, and the lists are then filled from
    // the slots without hashing again; each list is made once at its size, since growing and
    // shrinking would copy every list twice into fresh memory. Items mostly share their id texts
    // with their neighbours, so the text of the last id found is tried first.
    QHash<QString, uint32_t> slotOf;
    QHash<const QChar *, uint32_t> slotOfData;
    std::vector<const QString *> ids;  // by slot: the first text of each id
    std::vector<size_t> counts;
    std::vector<uint32_t> slots;  // one per id of each item, in item order
    const QChar *lastData = nullptr;
    qsizetype lastSize = -1;
    uint32_t lastSlot = 0;
    // Each item and its id list are a cache miss of their own: both are fetched a few items ahead.
    const size_t n = items.size();
    for (size_t i = 0; i < n; ++i) {
        if (i + 2 * kItemsAhead < n)
            __builtin_prefetch(&items[i + 2 * kItemsAhead]->catIds);
        if (i + kItemsAhead < n)
            __builtin_prefetch(items[i + kItemsAhead]->catIds.constData());
        for (const QString &id : items[i]->catIds) {
            if (id.constData() != lastData || id.size() != lastSize) {
                // The readers share one text per id: its data, alive as long as the items, is
                // found without hashing the text.
                const auto known = slotOfData.constFind(id.constData());
                if (known != slotOfData.constEnd() && ids[*known]->size() == id.size()) {
                    lastSlot = *known;
                } else {
                    auto it = slotOf.constFind(id);
                    if (it == slotOf.constEnd()) {
                        it = slotOf.insert(id, uint32_t(ids.size()));
                        ids.push_back(&id);
                        counts.push_back(0);
                    }
                    lastSlot = *it;
                    slotOfData.insert(id.constData(), lastSlot);
                }
                lastData = id.constData();
                lastSize = id.size();
            }
            slots.push_back(lastSlot);
            ++counts[lastSlot];
        }
    }
    slotOf = {};
    slotOfData = {};
    std::vector<ItemList> lists(ids.size());
    for (size_t k = 0; k < lists.size(); ++k)
        lists[k].reserve(counts[k]);
    size_t at = 0;
    for (size_t i = 0; i < n; ++i) {
        if (i + 2 * kItemsAhead < n)
            __builtin_prefetch(&items[i + 2 * kItemsAhead]->catIds);
        if (i + kItemsAhead < n)
            prefetchCount(items[i + kItemsAhead]);
        const auto &item = items[i];
        for (qsizetype k = 0; k < item->catIds.size(); ++k)
            lists[slots[at++]].push_back(item);
    }
    CategoryIndex index;
    index.reserve(qsizetype(ids.size()));
    for (size_t k = 0; k < lists.size(); ++k)
        index.insert(*ids[k], std::move(lists[k]));
    return index;
}

void setCounts(QList<Category> &categories, const CategoryIndex &index) {
    for (Category &c : categories) {
        const auto it = index.constFind(c.id);
        c.count = it == index.constEnd() ? 0 : int(it->size());
    }
}

}  // namespace

struct CatalogAssembler::State {
    bool merge = true;
    BuildThreads threads = BuildThreads::bySize;
    // One per section: the sections' lists are added at the same time, on threads of their own.
    Interner liveIntern, movieIntern, seriesIntern;
    Catalog::Parts parts;
    QHash<QString, QString> liveLanguage;  // category id -> prefix
    // Category id -> its search name and that name's hint flags.
    struct CategoryText {
        QString searchName;
        unsigned flags = 0;
    };
    QHash<QString, CategoryText> movieCatSearch, seriesCatSearch;
    // What the hints of the items' categories need, one per job that makes hints. The items
    // hold their lists and id texts, so that an address stays unique while the job runs.
    struct HintCache {
        // The flags of the categories' texts, which depend only on the item's category ids, by
        // list data: the reader and the interner share one list per distinct ids.
        QHash<const QString *, unsigned> byList;
        // The category of an id, by the data of the id's text: a reader and the interner share
        // one text per id.
        QHash<const QChar *, const CategoryText *> byId;
    };
    std::vector<ChannelGroup> groups;
    QHash<QString, size_t> groupIndex;
    // After hideAdultItems: movies and series of the adult categories are kept as keys only.
    bool hideAdult = false;
    QSet<QString> adultMovieIds, adultSeriesIds;
    HiddenKeys hiddenMovies, hiddenSeries;

    bool useThreads(bool bigEnough) const {
        switch (threads) {
        case BuildThreads::always:
            return true;
        case BuildThreads::never:
            return false;
        case BuildThreads::bySize:
            break;
        }
        return bigEnough && std::thread::hardware_concurrency() > 1;
    }
    size_t itemCount() const { return parts.channels.size() + parts.movies.size() + parts.series.size(); }

    void addLiveStream(LiveStreamEntry &s);
    void commitChannels();
    // The interner and category hint cache are the caller's: two readers of one list use two.
    MoviePtr makeMovie(MovieEntry &e, Interner &intern);
    SeriesPtr makeSeries(SeriesEntry &e);
    // Adds the movie to `out`, or only its key to `hidden` when it is hidden. `out` and `hidden`
    // belong to one reader: the places of hidden keys count over both. `filtered`: the entry
    // comes from a reader given hiddenFilter, whose verdict it carries.
    void addMovieEntry(MovieEntry &e, std::vector<MoviePtr> &out, HiddenKeys &hidden, Interner &intern,
                       bool filtered) {
        if (e.streamId == 0)
            return;
        if (hideAdult && (filtered ? e.idsOnly : listsAnyOf(e.catIds, adultMovieIds)))
            hidden.add(idKey(QLatin1StringView("movie:"), e.streamId), out.size() + hidden.size());
        else
            out.push_back(makeMovie(e, intern));
    }
    void addSeriesEntry(SeriesEntry &e, bool filtered) {
        if (e.seriesId == 0)
            return;
        if (hideAdult && (filtered ? e.idsOnly : listsAnyOf(e.catIds, adultSeriesIds)))
            hiddenSeries.add(idKey(QLatin1StringView("series:"), e.seriesId), parts.series.size() + hiddenSeries.size());
        else
            parts.series.push_back(makeSeries(e));
    }

    // The entries that addMovieEntry and addSeriesEntry keep as keys alone; none before
    // hideAdultItems. Reads only the sets, so readers on two threads may share it.
    IdsOnlyFilter hiddenFilter(const QSet<QString> &adultIds) const {
        if (!hideAdult || adultIds.isEmpty())
            return {};
        return [&adultIds](const QStringList &catIds) { return listsAnyOf(catIds, adultIds); };
    }

    // The search names and language hints of items [from, to): made beside the indexes once
    // every list is read, not by the reading threads, which allocate at every entry and so
    // cannot be more than the C heap's arenas. These allocate only the search names.
    template <typename T>
    static void fillSearchNames(const std::vector<std::shared_ptr<const T>> &items, size_t from, size_t to,
                                const QHash<QString, CategoryText> &catSearch) {
        HintCache cache;
        for (size_t i = from; i < to; ++i) {
            if (i + kItemsAhead < to)
                __builtin_prefetch(items[i + kItemsAhead]->name.constData());
            // Made by this builder and held by no one else yet.
            T &item = const_cast<T &>(*items[i]);
            item.searchName = searchNameOf(item.name);
            item.langInfo = hintFor(item.searchName, item.catIds, catSearch, cache);
        }
    }
    // The jobs that make them for the movies and series, the movies in two halves when threaded.
    std::vector<std::function<void()>> searchNameJobs(bool threaded) {
        const std::vector<MoviePtr> &movies = parts.movies;
        const std::vector<SeriesPtr> &series = parts.series;
        const size_t half = threaded ? movies.size() / 2 : movies.size();
        return {[this, &movies, half] { fillSearchNames(movies, 0, half, movieCatSearch); },
                [this, &movies, half] { fillSearchNames(movies, half, movies.size(), movieCatSearch); },
                [this, &series] { fillSearchNames(series, 0, series.size(), seriesCatSearch); }};
    }

    // A list that only the item holds comes with no other item, so its flags are not kept: in
    // a list whose items sit in categories of their own that would be an entry per item.
    static LangHint hintFor(const QString &searchName, const QStringList &catIds,
                            const QHash<QString, CategoryText> &catSearch, HintCache &cache) {
        if (catIds.isDetached())
            return langHintOfFlags(langHintFlags(searchName) | categoryFlags(catIds, catSearch, cache));
        auto it = cache.byList.constFind(catIds.constData());
        if (it == cache.byList.constEnd())
            it = cache.byList.insert(catIds.constData(), categoryFlags(catIds, catSearch, cache));
        return langHintOfFlags(langHintFlags(searchName) | *it);
    }
    // langHintFlags of the categories' search names joined by single spaces (an id without a
    // category joins an empty text): the union of each name's flags, and of the two names joined
    // where a pattern may reach over the space between them.
    static unsigned categoryFlags(const QStringList &catIds, const QHash<QString, CategoryText> &catSearch,
                                  HintCache &cache) {
        static const QString none;
        unsigned flags = 0;
        const QString *before = nullptr;
        for (const QString &id : catIds) {
            const CategoryText *c = categoryOf(id, catSearch, cache);
            const QString &text = c ? c->searchName : none;
            if (c)
                flags |= c->flags;
            if (before && langHintsMayJoin(*before, text))
                flags |= langHintFlags(*before + QLatin1Char(' ') + text);
            before = &text;
        }
        return flags;
    }
    static const CategoryText *categoryOf(const QString &id, const QHash<QString, CategoryText> &catSearch,
                                          HintCache &cache) {
        auto find = [&]() -> const CategoryText * {
            const auto it = catSearch.constFind(id);
            return it == catSearch.constEnd() ? nullptr : &*it;
        };
        // A text that only this list holds may be freed, and its address taken again, within the call.
        if (id.isDetached())
            return find();
        auto it = cache.byId.constFind(id.constData());
        if (it == cache.byId.constEnd())
            it = cache.byId.insert(id.constData(), find());
        return *it;
    }
};

CatalogAssembler::CatalogAssembler(bool mergeChannels, BuildThreads threads) : d(std::make_unique<State>()) {
    d->merge = mergeChannels;
    d->threads = threads;
}
CatalogAssembler::~CatalogAssembler() = default;

void CatalogAssembler::addLiveCategories(std::vector<Category> categories) {
    for (Category &c : categories) {
        c.id = d->liveIntern(c.id);
        if (const auto prefix = languagePrefix(c.name))
            d->liveLanguage.insert(c.id, *prefix);
        else
            d->liveLanguage.remove(c.id);
        d->parts.liveCategories.append(std::move(c));
    }
}

void CatalogAssembler::addMovieCategories(std::vector<Category> categories) {
    Q_ASSERT(!d->hideAdult);
    for (Category &c : categories) {
        c.id = d->movieIntern(c.id);
        d->movieCatSearch.insert(c.id, {c.searchName, langHintFlags(c.searchName)});
        d->parts.movieCategories.append(std::move(c));
    }
}

void CatalogAssembler::addSeriesCategories(std::vector<Category> categories) {
    Q_ASSERT(!d->hideAdult);
    for (Category &c : categories) {
        c.id = d->seriesIntern(c.id);
        d->seriesCatSearch.insert(c.id, {c.searchName, langHintFlags(c.searchName)});
        d->parts.seriesCategories.append(std::move(c));
    }
}

void CatalogAssembler::State::addLiveStream(LiveStreamEntry &s) {
    if (s.streamId == 0 || s.name.isEmpty() || hasSeparatorRun(s.name) || !hasLetter(s.name))
        return;
    QualityInfo q = parseQuality(s.name);
    QString key;
    if (!merge || q.base.isEmpty()) {
        // Merging off, or a name of quality tokens and symbols only: nothing to group by.
        key = QStringLiteral("id#") + QString::number(s.streamId);
    } else {
        key = q.base;
        if (!s.catIds.isEmpty()) {
            const auto it = liveLanguage.constFind(s.catIds.constFirst());
            if (it != liveLanguage.constEnd() && !startsWithLanguageColon(key))
                key = *it + QLatin1Char('#') + key;
        }
    }
    auto found = groupIndex.constFind(key);
    size_t index;
    if (found == groupIndex.constEnd()) {
        index = groups.size();
        groupIndex.insert(key, index);
        ChannelGroup g;
        g.key = key;
        g.name = merge ? q.displayName : s.name;
        groups.push_back(std::move(g));
    } else {
        index = *found;
    }
    ChannelGroup &g = groups[index];
    LiveVariant v;
    v.streamId = s.streamId;
    v.name = std::move(s.name);
    v.label = liveIntern(q.label);
    v.rank = q.rank;
    v.epgChannelId = nonEmpty(liveIntern(s.epgChannelId));
    g.variants.push_back(std::move(v));
    for (const QString &id : std::as_const(s.catIds)) {
        if (!g.catIds.contains(id))
            g.catIds.append(liveIntern(id));
    }
    if (!g.icon && s.icon)
        g.icon = std::move(s.icon);
    g.added = std::max(g.added, s.added);
    if (s.num >= 1 && (g.number == 0 || g.number > s.num))
        g.number = s.num;
}

namespace {

// The second and later variants with one label get a counter: "HD", "HD 2", "HD 3".
void numberRepeatedLabels(std::vector<LiveVariant> &variants) {
    auto mark = [](LiveVariant &v, int n) {
        if (n > 1)
            v.label += QLatin1Char(' ') + QString::number(n);
    };
    // A channel has a handful of variants: they are counted by looking back, without a table.
    constexpr size_t kLookBack = 16;
    if (variants.size() <= kLookBack) {
        int n[kLookBack];  // counted on the labels as they were, before any is marked
        for (size_t i = 0; i < variants.size(); ++i) {
            n[i] = 1;
            for (size_t j = 0; j < i; ++j)
                n[i] += variants[j].label == variants[i].label ? 1 : 0;
        }
        for (size_t i = 0; i < variants.size(); ++i)
            mark(variants[i], n[i]);
        return;
    }
    QHash<QString, int> seen;
    for (LiveVariant &v : variants)
        mark(v, ++seen[v.label]);
}

}  // namespace

void CatalogAssembler::State::commitChannels() {
    auto &channels = parts.channels;
    channels.reserve(channels.size() + groups.size());
    size_t variants = 0;
    for (const ChannelGroup &g : groups)
        variants += g.variants.size();
    parts.channelByStreamId.reserve(qsizetype(parts.channelByStreamId.size() + variants));
    for (ChannelGroup &g : groups) {
        if (g.variants.size() > 1) {
            std::stable_sort(g.variants.begin(), g.variants.end(),
                             [](const LiveVariant &a, const LiveVariant &b) { return a.rank < b.rank; });
            numberRepeatedLabels(g.variants);
        }
        auto c = std::make_shared<Channel>();
        c->groupKey = g.key;
        c->key = QStringLiteral("live:") + g.key;
        c->name = g.name;
        c->searchName = searchNameOf(g.name);
        c->icon = std::move(g.icon);
        c->added = g.added;
        c->catIds = liveIntern.list(std::move(g.catIds));
        c->variants = std::move(g.variants);
        c->number = g.number;
        ChannelPtr cp = std::move(c);
        for (const LiveVariant &v : cp->variants)
            parts.channelByStreamId.insert(v.streamId, cp);
        channels.push_back(std::move(cp));
    }
    groups.clear();
    groups.shrink_to_fit();
    groupIndex.clear();
    groupIndex.squeeze();
}

MoviePtr CatalogAssembler::State::makeMovie(MovieEntry &e, Interner &intern) {
    auto m = std::make_shared<Movie>();
    m->streamId = e.streamId;
    m->key = idKey(QLatin1StringView("movie:"), e.streamId);
    TitleYear ty = titleAndYear(e.name);
    m->title = std::move(ty.title);
    m->year = plausibleYear(e.year) ? std::optional<int>(int(e.year)) : ty.year;
    m->name = std::move(e.name);
    m->catIds = std::move(e.catIds);
    m->icon = std::move(e.icon);
    m->rating = e.rating;
    m->added = e.added;
    m->containerExtension = intern(e.containerExtension);
    return m;
}

SeriesPtr CatalogAssembler::State::makeSeries(SeriesEntry &e) {
    auto s = std::make_shared<Series>();
    s->seriesId = e.seriesId;
    s->key = idKey(QLatin1StringView("series:"), e.seriesId);
    TitleYear ty = titleAndYear(e.name);
    s->title = std::move(ty.title);
    qint64 year = e.year;
    if (!plausibleYear(year)) {
        const qsizetype dash = e.releaseDate.indexOf(QLatin1Char('-'));
        year = listIntegerFromText(QStringView(e.releaseDate).left(dash < 0 ? e.releaseDate.size() : dash));
    }
    s->year = plausibleYear(year) ? std::optional<int>(int(year)) : ty.year;
    s->name = std::move(e.name);
    s->catIds = std::move(e.catIds);
    s->cover = std::move(e.cover);
    s->plot = nonEmpty(e.plot);
    s->genre = nonEmpty(e.genre);
    s->cast = nonEmpty(e.cast);
    s->rating = e.rating;
    s->added = e.lastModified;
    return s;
}

void CatalogAssembler::addLiveStreams(std::vector<LiveStreamEntry> streams) {
    for (LiveStreamEntry &s : streams)
        d->addLiveStream(s);
    d->commitChannels();
}

void CatalogAssembler::addLiveStreams(const ListText &text) {
    if (!readLiveStreams(text, [this](LiveStreamEntry &s) { d->addLiveStream(s); })) {
        d->groups.clear();
        d->groupIndex.clear();
    }
    d->commitChannels();
}

void CatalogAssembler::addMovies(std::vector<MovieEntry> movies) {
    d->parts.movies.reserve(d->parts.movies.size() + movies.size());
    for (MovieEntry &e : movies) {
        e.catIds = d->movieIntern.list(std::move(e.catIds));
        d->addMovieEntry(e, d->parts.movies, d->hiddenMovies, d->movieIntern, false);
        e = MovieEntry();
    }
}

// The reader's lists need no interning: it hands out one shared list per distinct id values.
void CatalogAssembler::addMovies(const ListText &text) {
    auto &movies = d->parts.movies;
    const size_t before = movies.size(), hiddenBefore = d->hiddenMovies.size();
    auto into = [this](std::vector<MoviePtr> &out, HiddenKeys &hidden, Interner &intern) {
        return [&, this](MovieEntry &e) { d->addMovieEntry(e, out, hidden, intern, true); };
    };
    // Hidden movies keep their keys alone: the reader need not convert the rest.
    const IdsOnlyFilter idsOnly = d->hiddenFilter(d->adultMovieIds);
    // The longest list of most providers: read as two halves at once when it is big.
    const size_t cut = d->useThreads(text.size() >= kSplitListBytes) ? listCutNearMiddle(text) : 0;
    bool ok = false;
    if (cut == 0) {
        ok = readMovies(text, 0, ListHalf::beforeCut, into(movies, d->hiddenMovies, d->movieIntern),
                        idsOnly);
    } else {
        std::vector<MoviePtr> second;
        HiddenKeys secondHidden;
        Interner secondIntern = d->movieIntern;
        bool firstOk = false, secondOk = false;
        runJobs({[&] {
                     firstOk = readMovies(text, cut, ListHalf::beforeCut,
                                          into(movies, d->hiddenMovies, d->movieIntern), idsOnly);
                 },
                 [&] {
                     secondOk = readMovies(text, cut, ListHalf::afterCut,
                                           into(second, secondHidden, secondIntern), idsOnly);
                 }},
                true);
        ok = firstOk && secondOk;
        if (ok) {
            d->hiddenMovies.append(std::move(secondHidden), movies.size() + d->hiddenMovies.size());
            movies.insert(movies.end(), std::make_move_iterator(second.begin()), std::make_move_iterator(second.end()));
        }
    }
    if (!ok) {
        movies.resize(before);
        d->hiddenMovies.truncate(hiddenBefore);
    }
}

void CatalogAssembler::addSeries(std::vector<SeriesEntry> series) {
    d->parts.series.reserve(d->parts.series.size() + series.size());
    for (SeriesEntry &e : series) {
        e.catIds = d->seriesIntern.list(std::move(e.catIds));
        d->addSeriesEntry(e, false);
        e = SeriesEntry();
    }
}

void CatalogAssembler::addSeries(const ListText &text) {
    auto &series = d->parts.series;
    const size_t before = series.size(), hiddenBefore = d->hiddenSeries.size();
    if (!readSeries(text, [this](SeriesEntry &e) { d->addSeriesEntry(e, true); }, d->hiddenFilter(d->adultSeriesIds))) {
        series.resize(before);
        d->hiddenSeries.truncate(hiddenBefore);
    }
}

void CatalogAssembler::hideAdultItems() {
    d->hideAdult = true;
    d->adultMovieIds = adultCategoryIdsOf(d->parts.movieCategories);
    d->adultSeriesIds = adultCategoryIdsOf(d->parts.seriesCategories);
}

void CatalogAssembler::addStreamLists(const std::function<ListText(ListFile)> &read, const StreamListBytes &bytes) {
    // Each list fills its own part of the state (its interner, caches and items), so they need
    // no locks, and each item gets the place it gets in a sequential build. Two threads, not
    // one per list: the program's C heap has two arenas, and a third thread allocating at the
    // same time waits for an arena's lock at nearly every allocation. The movies, mostly the
    // biggest list, are cut into parts: this thread reads the series and then the parts from the
    // first one on, the other reads the live streams and then the parts from the last one back,
    // until the two meet. How long a byte takes differs from list to list and provider to provider, so
    // the two threads share the work as it goes instead of by a fixed share of the bytes.
    const bool threaded = d->useThreads(bytes.total() >= kThreadedListBytes);
    std::exception_ptr failed[3];  // in reading order
    auto guarded = [](std::exception_ptr &failure, const std::function<void()> &add) {
        try {
            add();
        } catch (...) {
            failure = std::current_exception();
        }
    };
    auto rethrowFirst = [&failed] {
        for (const std::exception_ptr &f : failed)
            if (f)
                std::rethrow_exception(f);
    };
    if (!threaded) {
        guarded(failed[0], [&] { addLiveStreams(read(ListFile::liveStreams)); });
        guarded(failed[1], [&] { addMovies(read(ListFile::vodStreams)); });
        guarded(failed[2], [&] { addSeries(read(ListFile::series)); });
        rethrowFirst();
        return;
    }
    ListText movieText;
    guarded(failed[1], [&] { movieText = read(ListFile::vodStreams); });
    auto &movies = d->parts.movies;
    const IdsOnlyFilter idsOnly = d->hiddenFilter(d->adultMovieIds);

    // The parts end at the first comma between elements at or after each of these bytes.
    // With threads always, a small list is cut into parts too, as a big one is.
    const size_t partCount = failed[1] ? 1
                             : std::clamp<size_t>(movieText.size() / kMoviePartBytes,
                                                  d->threads == BuildThreads::always ? 8 : 1, 64);
    std::vector<size_t> ends(partCount - 1);
    for (size_t k = 0; k + 1 < partCount; ++k)
        ends[k] = movieText.size() * (k + 1) / partCount;
    struct Part {
        std::vector<MoviePtr> items;
        HiddenKeys hidden;
        bool read = false, ok = false;
    };
    std::vector<Part> parts(partCount);
    // Parts are taken from the front by this thread and from the back by the other.
    std::mutex taking;
    size_t front = 0, back = partCount;
    auto take = [&](bool fromFront) -> std::optional<size_t> {
        std::lock_guard lock(taking);
        if (front >= back)
            return std::nullopt;
        return fromFront ? front++ : --back;
    };
    auto readPart = [&](size_t k, const ListRange &range, Interner &intern, size_t *stoppedAt) {
        Part &part = parts[k];
        part.read = true;
        part.ok = readMovies(
            movieText, range,
            [&](MovieEntry &e) { d->addMovieEntry(e, part.items, part.hidden, intern, true); }, idsOnly, stoppedAt);
    };
    // The cuts the other thread starts and ends its parts at, looked for on a third thread that
    // allocates nothing, while this one already reads: it finds its own cuts as it reaches them.
    std::vector<size_t> at(ends.size());
    std::promise<void> cutsFound;
    std::future<void> cuts = cutsFound.get_future();
    Interner otherIntern = d->movieIntern;
    std::exception_ptr thisFailed, otherFailed;
    // The scan comes first, so that the jobs may also run one after the other.
    runJobs({[&] {
                 listCutsFrom(movieText, ends, at);
                 cutsFound.set_value();
             },
             [&] {
                 guarded(failed[0], [&] { addLiveStreams(read(ListFile::liveStreams)); });
                 if (failed[1])
                     return;
                 guarded(otherFailed, [&] {
                     cuts.get();
                     for (std::optional<size_t> k; (k = take(false));) {
                         // A part past the end of a list shorter than its cuts has nothing to read.
                         if (*k > 0 && at[*k - 1] == 0)
                             continue;
                         const ListRange range{*k > 0 ? at[*k - 1] : 0, *k + 1 < partCount ? at[*k] : 0, false};
                         readPart(*k, range, otherIntern, nullptr);
                     }
                 });
             },
             [&] {
                 guarded(failed[2], [&] { addSeries(read(ListFile::series)); });
                 if (failed[1])
                     return;
                 guarded(thisFailed, [&] {
                     size_t after = 0;
                     for (std::optional<size_t> k; (k = take(true));) {
                         const bool last = *k + 1 == partCount;
                         size_t stoppedAt = 0;
                         readPart(*k, ListRange{after, last ? 0 : ends[*k], true}, d->movieIntern, &stoppedAt);
                         // The list ended before this part's cut: no part after it has entries.
                         if (last || stoppedAt == 0 || !parts[*k].ok)
                             break;
                         after = stoppedAt;
                     }
                 });
             }},
            true, 2);
    if (!failed[1])
        failed[1] = thisFailed ? thisFailed : otherFailed;
    if (!failed[1]) {
        // Every part read, and read as valid, or the list has no entries. A part this thread did
        // not come to after the list ended is empty.
        bool ok = true;
        for (const Part &part : parts)
            ok = ok && (part.ok || !part.read);
        ok = ok && parts.front().read;
        if (ok) {
            size_t items = 0, hidden = 0;
            for (const Part &part : parts) {
                items += part.items.size();
                hidden += part.hidden.size();
            }
            movies.reserve(movies.size() + items);
            d->hiddenMovies.reserve(d->hiddenMovies.size() + hidden);
            for (Part &part : parts) {
                d->hiddenMovies.append(std::move(part.hidden), movies.size() + d->hiddenMovies.size());
                movies.insert(movies.end(), std::make_move_iterator(part.items.begin()),
                              std::make_move_iterator(part.items.end()));
            }
        }
    }
    rethrowFirst();
}

CatalogPtr CatalogAssembler::finish(const QDateTime &loadedAt) {
    return std::make_shared<const Catalog>(finishParts(loadedAt));
}

namespace {

// The items takeAdult moved out of a list, with their positions in the list as it was.
template <typename T>
struct Taken {
    std::vector<std::shared_ptr<const T>> items;
    std::vector<size_t> at;
};

// The items of a list as they were before some left it (at `takenAt`, ascending), in that
// order: `onKept` gets a kept item, `onTaken` the number of a taken one. The key index hashes
// and copies each kept item: its item, key text and use count are fetched a few items ahead.
template <typename T, typename Kept, typename OnTaken>
void forEachBefore(const std::vector<std::shared_ptr<const T>> &kept, const std::vector<size_t> &takenAt,
                   Kept &&onKept, OnTaken &&onTaken) {
    size_t k = 0, r = 0;
    const size_t n = kept.size() + takenAt.size();
    for (size_t i = 0; i < n; ++i) {
        if (r < takenAt.size() && takenAt[r] == i) {
            onTaken(r++);
            continue;
        }
        if (k + 2 * kItemsAhead < kept.size())
            __builtin_prefetch(&kept[k + 2 * kItemsAhead]->key);
        if (k + kItemsAhead < kept.size()) {
            __builtin_prefetch(kept[k + kItemsAhead]->key.constData());
            prefetchCount(kept[k + kItemsAhead]);
        }
        onKept(kept[k++]);
    }
}

struct TakenItems {
    Taken<Channel> channels;
    HiddenKeys movies, series;
};

// Moves the items listed under an adult id out of `items` (order kept). `threaded`: the items
// are tested in four parts at once, the start of the build's last phase waits for it.
template <typename T>
Taken<T> takeAdult(std::vector<std::shared_ptr<const T>> &items, const QSet<QString> &adultIds, bool threaded = false) {
    Taken<T> taken;
    if (adultIds.isEmpty())
        return taken;
    const size_t n = items.size();
    std::vector<uint8_t> adult(n);
    std::vector<std::function<void()>> tests;
    constexpr size_t kParts = 4;
    for (size_t k = 0; k < kParts; ++k) {
        tests.push_back([&, from = n * k / kParts, to = n * (k + 1) / kParts] {
            for (size_t i = from; i < to; ++i)
                adult[i] = listsAnyOf(items[i]->catIds, adultIds) ? 1 : 0;
        });
    }
    runJobs(tests, threaded);
    size_t out = 0;
    for (size_t i = 0; i < n; ++i) {
        if (adult[i]) {
            taken.items.push_back(std::move(items[i]));
            taken.at.push_back(i);
        } else if (out != i) {
            items[out++] = std::move(items[i]);
        } else {
            ++out;
        }
    }
    items.resize(out);
    return taken;
}

// The same, keeping only the keys of the taken items.
template <typename T>
HiddenKeys takeAdultKeys(std::vector<std::shared_ptr<const T>> &items, const QSet<QString> &adultIds) {
    Taken<T> taken = takeAdult(items, adultIds);
    HiddenKeys keys;
    for (size_t r = 0; r < taken.items.size(); ++r)
        keys.add(taken.items[r]->key, taken.at[r]);
    return keys;
}

void dropAdultCategories(QList<Category> &categories, const QSet<QString> &adultIds) {
    if (adultIds.isEmpty())
        return;
    categories.removeIf([&](const Category &c) { return adultIds.contains(c.id); });
}

// The key maps are made over every item, taken ones included, so that a taken item that shadowed
// another with the same key leaves no entry behind, exactly as removing it afterwards would. For
// a taken movie or series, whose key alone is left, that is removing its key where it stood: the
// entry an earlier item made is the one it would have replaced, and a later item makes a new one.
void fillKeyIndex(Catalog::Parts &p, const TakenItems &taken) {
    p.byKey.reserve(qsizetype(p.channels.size() + p.movies.size() + p.series.size() + taken.channels.items.size()));
    auto add = [&p](const auto &item) { p.byKey.insert(item->key, item); };
    forEachBefore(p.channels, taken.channels.at, add, [&](size_t r) { add(taken.channels.items[r]); });
    auto hide = [&p](const HiddenKeys &hidden) {
        return [&p, &hidden](size_t r) { p.byKey.remove(hidden.keys[r]); };
    };
    forEachBefore(p.movies, taken.movies.at, add, hide(taken.movies));
    forEachBefore(p.series, taken.series.at, add, hide(taken.series));
    for (const ChannelPtr &c : taken.channels.items) {
        const auto it = p.byKey.constFind(c->key);
        if (it != p.byKey.constEnd() && it->get() == c.get())
            p.byKey.erase(it);
    }
}

// The keys and channel names of the taken items, and the stream ids of taken channels gone from
// their index: apart from the key index, so that the two are made at the same time.
void fillHidden(Catalog::Parts &p, const TakenItems &taken) {
    p.hiddenKeys.reserve(qsizetype(taken.channels.items.size() + taken.movies.size() + taken.series.size()));
    for (const HiddenKeys *hidden : {&taken.movies, &taken.series}) {
        for (const QString &key : hidden->keys)
            p.hiddenKeys.insert(key);
    }
    for (const ChannelPtr &c : taken.channels.items) {
        p.hiddenKeys.insert(c->key);
        p.hiddenChannelNames.insert(c->searchName);
        for (const LiveVariant &v : c->variants) {
            const auto it = p.channelByStreamId.constFind(v.streamId);
            if (it != p.channelByStreamId.constEnd() && it->get() == c.get())
                p.channelByStreamId.erase(it);
        }
    }
}

// The key index, the category indexes and the orders of the items left, beside `jobs`. The jobs
// fill different parts and only read the items; they allocate little, in big blocks, so that
// more of them than the C heap's arenas run at once.
void fillIndexesAndOrders(Catalog::Parts &p, const TakenItems &taken, bool threaded,
                          std::vector<std::function<void()>> jobs) {
    jobs.insert(jobs.end(), {[&] { fillOrders(p.orders[size_t(Section::movies)], p.movies, threaded); },
             [&] { fillKeyIndex(p, taken); },
             [&] {
                 p.moviesByCategory = indexByCategory(p.movies);
                 setCounts(p.movieCategories, p.moviesByCategory);
             },
             [&] {
                 fillHidden(p, taken);
                 p.liveByCategory = indexByCategory(p.channels);
                 p.seriesByCategory = indexByCategory(p.series);
                 setCounts(p.liveCategories, p.liveByCategory);
                 setCounts(p.seriesCategories, p.seriesByCategory);
             },
             [&] {
                 fillOrders(p.orders[size_t(Section::live)], p.channels);
                 fillOrders(p.orders[size_t(Section::series)], p.series);
             }});
    runJobs(jobs, threaded, jobs.size() - 5);
}

}  // namespace

Catalog::Parts CatalogAssembler::finishParts(const QDateTime &loadedAt) {
    Catalog::Parts &p = d->parts;
    p.loadedAt = loadedAt;
    const bool threaded = d->useThreads(d->itemCount() >= kThreadedItems);
    fillIndexesAndOrders(p, TakenItems(), threaded, d->searchNameJobs(threaded));
    return std::move(p);
}

CatalogPtr CatalogAssembler::finishWithAdultView(const QDateTime &loadedAt, bool showAdult) {
    Catalog::Parts &p = d->parts;
    const std::array<QSet<QString>, kSectionCount> ids = {adultCategoryIdsOf(p.liveCategories),
                                                           adultCategoryIdsOf(p.movieCategories),
                                                           adultCategoryIdsOf(p.seriesCategories)};
    Q_ASSERT(!(showAdult && d->hideAdult));
    if (showAdult || (ids[0].isEmpty() && ids[1].isEmpty() && ids[2].isEmpty()))
        return adultViewOf(finishParts(loadedAt), showAdult);

    p.loadedAt = loadedAt;
    const bool threaded = d->useThreads(d->itemCount() >= kThreadedItems);
    TakenItems taken;
    // Hidden as they were read, or taken out now.
    runJobs({[&] { taken.movies = d->hideAdult ? std::move(d->hiddenMovies) : takeAdultKeys(p.movies, ids[1]); },
             [&] { taken.channels = takeAdult(p.channels, ids[0], threaded); },
             [&] { taken.series = d->hideAdult ? std::move(d->hiddenSeries) : takeAdultKeys(p.series, ids[2]); }},
            threaded);
    dropAdultCategories(p.liveCategories, ids[0]);
    dropAdultCategories(p.movieCategories, ids[1]);
    dropAdultCategories(p.seriesCategories, ids[2]);
    fillIndexesAndOrders(p, taken, threaded, d->searchNameJobs(threaded));
    // The taken items are let go on a pool thread: on providers with many adult channels and
    // titles that is tens of thousands of small blocks freed one by one, which the build's caller
    // would wait for.
    if (threaded)
        QThreadPool::globalInstance()->start([gone = std::move(taken)]() mutable { gone = TakenItems(); });
    p.adultIds = ids;
    return std::make_shared<const Catalog>(std::move(p));
}

CatalogPtr buildCatalog(const CatalogListTexts &texts, const QDateTime &loadedAt, bool mergeChannels,
                        BuildThreads threads) {
    const HeapInBigSteps bigSteps;
    CatalogAssembler a(mergeChannels, threads);
    a.addLiveCategories(readCategories(ListText::fromBytes(texts.liveCategories)));
    a.addMovieCategories(readCategories(ListText::fromBytes(texts.vodCategories)));
    a.addSeriesCategories(readCategories(ListText::fromBytes(texts.seriesCategories)));
    a.addStreamLists(
        [&texts](ListFile file) {
            return ListText::fromBytes(file == ListFile::liveStreams  ? texts.liveStreams
                                       : file == ListFile::vodStreams ? texts.vodStreams
                                                                      : texts.series);
        },
        {texts.liveStreams.size(), texts.vodStreams.size(), texts.series.size()});
    return a.finish(loadedAt);
}

CatalogPtr buildCatalogFromDir(const QString &dir, bool mergeChannels, bool showAdult, BuildThreads threads) {
    const HeapInBigSteps bigSteps;
    CatalogAssembler a(mergeChannels, threads);
    a.addLiveCategories(readCategories(ListText::readFile(listFilePath(dir, ListFile::liveCategories))));
    a.addMovieCategories(readCategories(ListText::readFile(listFilePath(dir, ListFile::vodCategories))));
    a.addSeriesCategories(readCategories(ListText::readFile(listFilePath(dir, ListFile::seriesCategories))));
    if (!showAdult)
        a.hideAdultItems();
    auto bytesOf = [&dir](ListFile file) { return QFileInfo(listFilePath(dir, file)).size(); };
    a.addStreamLists([&dir](ListFile file) { return ListText::readFile(listFilePath(dir, file)); },
                     {bytesOf(ListFile::liveStreams), bytesOf(ListFile::vodStreams), bytesOf(ListFile::series)});
    const QFileInfo live(listFilePath(dir, ListFile::liveStreams));
    const QDateTime loadedAt = live.exists() ? live.lastModified() : Clock::now();
    return a.finishWithAdultView(loadedAt, showAdult);
}

}  // namespace vexo
