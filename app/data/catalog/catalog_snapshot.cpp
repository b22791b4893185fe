#include "data/catalog/catalog_snapshot.h"

#include "core/app_version.h"
#include "core/clock.h"
#include "data/catalog/catalog_builder.h"
#include "data/catalog/list_cache.h"
#include "platform/heap_steps.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <future>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vexo {

namespace {

// Raise when what the builder makes of the same lists changes, or the layout below does: older
// snapshots are then rebuilt instead of read.
constexpr quint32 kFormat = 3;
constexpr char kMagic[8] = {'V', 'X', 'C', 'A', 'T', 'S', 'N', 'P'};
constexpr quint32 kNull = 0xFFFFFFFF;   // a null QString
constexpr quint32 kNone = 0xFFFFFFFE;   // an empty optional
constexpr quint32 kEnd = 0x21444E45;    // "END!"
// The items are written in ranges of this many, each a part of its own: they are read side by
// side, as many ranges at once as the read has threads.
constexpr size_t kRangeItems = 16384;

// The program version and the shapes of the records, so that a snapshot of another build is
// never taken for this one's.
quint64 versionTag() {
    const QByteArray text = QStringLiteral("%1|%2|%3,%4,%5,%6,%7,%8")
                                .arg(appVersionText())
                                .arg(kFormat)
                                .arg(sizeof(Channel))
                                .arg(sizeof(Movie))
                                .arg(sizeof(Series))
                                .arg(sizeof(LiveVariant))
                                .arg(sizeof(Category))
                                .arg(sizeof(LangInfo))
                                .toUtf8();
    quint64 h = 14695981039346656037ull;
    for (const char c : text)
        h = (h ^ quint8(c)) * 1099511628211ull;
    return h;
}

struct Header {
    char magic[8];
    quint64 version;
    qint64 files[6][4];  // exists, size, modified, changed
    qint64 mergeChannels, showAdult;
    quint64 tableBytes, bodyBytes;
    quint64 hash;
};
static_assert(sizeof(Header) % 8 == 0);

void keyInto(Header &h, const CatalogSnapshotKey &key) {
    for (size_t i = 0; i < key.files.size(); ++i) {
        const auto &f = key.files[i];
        h.files[i][0] = f.exists;
        h.files[i][1] = f.size;
        h.files[i][2] = f.modifiedMs;
        h.files[i][3] = f.changedMs;
    }
    h.mergeChannels = key.mergeChannels;
    h.showAdult = key.showAdult;
}

// A streaming 64-bit hash in four lanes: cheap next to reading the file, and enough to tell a
// damaged snapshot from a whole one.
class Hasher {
public:
    void add(const char *p, size_t n) {
        if (m_pending) {
            const size_t take = std::min(n, sizeof(m_block) - m_pending);
            std::memcpy(m_block + m_pending, p, take);
            m_pending += take;
            p += take;
            n -= take;
            if (m_pending < sizeof(m_block))
                return;
            block(m_block);
            m_pending = 0;
        }
        for (; n >= sizeof(m_block); p += sizeof(m_block), n -= sizeof(m_block))
            block(p);
        std::memcpy(m_block, p, n);
        m_pending = n;
    }
    quint64 result() {
        std::memset(m_block + m_pending, 0, sizeof(m_block) - m_pending);
        block(m_block);
        quint64 h = m_bytes + m_pending;
        for (quint64 l : m_lane)
            h = mix(h ^ l);
        return h;
    }

private:
    static quint64 mix(quint64 x) {
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdull;
        x ^= x >> 33;
        x *= 0xc4ceb9fe1a85ec53ull;
        x ^= x >> 33;
        return x;
    }
    void block(const char *p) {
        for (int i = 0; i < 4; ++i) {
            quint64 w;
            std::memcpy(&w, p + 8 * i, 8);
            m_lane[i] = (m_lane[i] ^ w) * 0x9E3779B97F4A7C15ull;
            m_lane[i] ^= m_lane[i] >> 29;
        }
        m_bytes += sizeof(m_block);
    }
    quint64 m_lane[4] = {1, 2, 3, 4};
    char m_block[32];
    size_t m_pending = 0;
    quint64 m_bytes = 0;
};

// ---- writing ----

class Body {
public:
    void u32(quint32 v) { put(&v, 4); }
    void i64(qint64 v) { put(&v, 8); }
    void f64(double v) { put(&v, 8); }
    void str(const QString &s) { u32(s.isNull() ? kNull : index(s)); }
    void optStr(const std::optional<QString> &s) {
        if (s)
            str(*s);
        else
            u32(kNone);
    }
    // A list the catalog holds once for many items (category ids): in full where it first
    // comes, after that by its number, so that the items read back share it again.
    void sharedStrs(const QStringList &l) {
        const qsizetype before = m_lists.size();
        quint32 &slot = m_lists[{l.constData(), l.size()}];
        if (m_lists.size() != before) {
            slot = quint32(before);
            u32(kNone);
            strs(l);
        } else {
            u32(slot);
        }
    }
    void strs(const QStringList &l) {
        u32(quint32(l.size()));
        for (const QString &s : l)
            str(s);
    }
    template <typename Set>
    void strSet(const Set &set) {
        u32(quint32(set.size()));
        for (const QString &s : set)
            str(s);
    }
    // UTF-16 in place, padded to four bytes: read back without a copy.
    void inlineText(const std::optional<QString> &s) {
        if (!s) {
            u32(kNone);
            return;
        }
        u32(quint32(s->size()));
        put(s->constData(), size_t(s->size()) * 2);
        if (s->size() % 2)
            put("\0\0", 2);
    }
    // A new part begins here: parts are read back side by side, so none refers to another's lists.
    void part() {
        m_parts.push_back(quint64(m_bytes.size()));
        m_lists.clear();
    }
    const std::vector<quint64> &parts() const { return m_parts; }
    const std::vector<char> &bytes() const { return m_bytes; }
    const std::vector<QString> &table() const { return m_table; }
    void reserve(size_t bytes, qsizetype strings) {
        m_bytes.reserve(bytes);
        m_index.reserve(strings);
        m_table.reserve(size_t(strings));
    }

private:
    void put(const void *p, size_t n) {
        const size_t at = m_bytes.size();
        m_bytes.resize(at + n);
        std::memcpy(m_bytes.data() + at, p, n);
    }
    quint32 index(const QString &s) {
        // The catalog's own sharing, kept: one entry per text buffer, found without hashing texts.
        const qsizetype before = m_index.size();
        quint32 &slot = m_index[{s.constData(), s.size()}];
        if (m_index.size() != before) {
            slot = quint32(m_table.size());
            m_table.push_back(s);
        }
        return slot;
    }
    std::vector<char> m_bytes;
    std::vector<quint64> m_parts;
    QHash<std::pair<const void *, qsizetype>, quint32> m_index;
    QHash<std::pair<const void *, qsizetype>, quint32> m_lists;
    std::vector<QString> m_table;
};

// Position of each item in its section's list.
using Positions = QHash<const CatalogItem *, quint32>;

bool itemRefs(Body &b, const ItemList &items, const Positions &at) {
    b.u32(quint32(items.size()));
    for (const ItemPtr &i : items) {
        const auto it = at.constFind(i.get());
        if (it == at.cend())
            return false;
        b.u32(*it);
    }
    return true;
}

bool writeBody(Body &b, const Catalog &c) {
    const Catalog::Parts &p = c.parts();
    const size_t items = p.channels.size() + p.movies.size() + p.series.size();
    b.reserve(items * 160, qsizetype(items * 4));
    b.part();
    for (const QList<Category> *list : {&p.liveCategories, &p.movieCategories, &p.seriesCategories}) {
        b.u32(quint32(list->size()));
        for (const Category &k : *list) {
            b.str(k.id);
            b.str(k.name);
            b.str(k.searchName);
            b.i64(k.count);
        }
    }
    // The language hints once each, as the items share them.
    std::unordered_map<const LangInfo *, quint32> hints;
    std::vector<const LangInfo *> hintList;
    auto noteHint = [&](const CatalogItem &i) {
        if (i.langInfo && hints.try_emplace(&*i.langInfo, quint32(hintList.size())).second)
            hintList.push_back(&*i.langInfo);
    };
    for (const auto &m : p.channels)
        noteHint(*m);
    for (const auto &m : p.movies)
        noteHint(*m);
    for (const auto &m : p.series)
        noteHint(*m);
    b.u32(quint32(hintList.size()));
    for (const LangInfo *h : hintList) {
        b.strs(h->audio);
        b.strs(h->audioAbsent);
        b.strs(h->subtitles);
        b.u32(quint32(h->native) | quint32(h->fromTracks) << 1);
    }
    auto common = [&](const CatalogItem &i) {
        b.str(i.key);
        b.str(i.name);
        b.sharedStrs(i.catIds);
        b.i64(i.added);
        b.f64(i.rating);
        b.u32(i.langInfo ? hints.at(&*i.langInfo) : kNone);
    };
    auto year = [&](const std::optional<int> &y) { b.i64(y ? qint64(*y) : std::numeric_limits<qint64>::min()); };

    std::array<Positions, kSectionCount> at;
    at[0].reserve(qsizetype(p.channels.size()));
    at[1].reserve(qsizetype(p.movies.size()));
    at[2].reserve(qsizetype(p.series.size()));
    // A new range begins at every kRangeItems-th item of a section: its section, its first
    // position and how many it holds.
    auto range = [&](Section s, size_t k, size_t size) {
        if (k % kRangeItems)
            return;
        b.part();
        b.u32(quint32(s));
        b.u32(quint32(k));
        b.u32(quint32(std::min(kRangeItems, size - k)));
    };
    for (const ChannelPtr &ch : p.channels) {
        range(Section::live, size_t(at[0].size()), p.channels.size());
        at[0].emplace(ch.get(), quint32(at[0].size()));
        common(*ch);
        b.str(ch->groupKey);
        b.str(ch->searchName);
        b.inlineText(ch->icon);
        b.i64(ch->number);
        b.u32(quint32(ch->variants.size()));
        for (const LiveVariant &v : ch->variants) {
            b.i64(v.streamId);
            b.str(v.name);
            b.str(v.label);
            b.i64(v.rank);
            b.optStr(v.epgChannelId);
        }
    }
    for (const MoviePtr &m : p.movies) {
        range(Section::movies, size_t(at[1].size()), p.movies.size());
        at[1].emplace(m.get(), quint32(at[1].size()));
        common(*m);
        b.i64(m->streamId);
        b.str(m->title);
        year(m->year);
        b.str(m->searchName);
        b.inlineText(m->icon);
        b.str(m->containerExtension);
    }
    for (const SeriesPtr &s : p.series) {
        range(Section::series, size_t(at[2].size()), p.series.size());
        at[2].emplace(s.get(), quint32(at[2].size()));
        common(*s);
        b.i64(s->seriesId);
        b.str(s->title);
        year(s->year);
        b.str(s->searchName);
        b.inlineText(s->cover);
        b.optStr(s->plot);
        b.optStr(s->genre);
        b.optStr(s->cast);
    }
    // An item listed twice in a section would have one position only: not carried.
    if (size_t(at[0].size()) != p.channels.size() || size_t(at[1].size()) != p.movies.size() ||
        size_t(at[2].size()) != p.series.size())
        return false;

    // Then the parts read side by side once the items are there: each section's orders, the
    // category lists, the key index, the stream index and the hidden sets.
    for (int s = 0; s < kSectionCount; ++s) {
        b.part();
        for (int mode = 0; mode < kSortModeCount; ++mode) {
            const auto &order = p.orders[size_t(s)][size_t(mode)];
            b.u32(order ? 1 : 0);
            if (order && !itemRefs(b, *order, at[size_t(s)]))
                return false;
        }
    }
    b.part();
    const CategoryIndex *indexes[] = {&p.liveByCategory, &p.moviesByCategory, &p.seriesByCategory};
    for (int s = 0; s < kSectionCount; ++s) {
        b.u32(quint32(indexes[s]->size()));
        for (auto it = indexes[s]->cbegin(); it != indexes[s]->cend(); ++it) {
            b.str(it.key());
            if (!itemRefs(b, it.value(), at[size_t(s)]))
                return false;
        }
    }
    // In the items' order, so that the key index is made while the items are read.
    std::vector<std::pair<quint32, quint32>> keyed;
    keyed.reserve(size_t(p.byKey.size()));
    for (auto it = p.byKey.cbegin(); it != p.byKey.cend(); ++it) {
        const CatalogItem *item = it.value().get();
        const auto &positions = at[size_t(item->section)];
        const auto pos = positions.constFind(item);
        // The index is rebuilt from the items' own keys.
        if (pos == positions.cend() || it.key() != item->key)
            return false;
        keyed.emplace_back(quint32(item->section), *pos);
    }
    std::sort(keyed.begin(), keyed.end());
    b.part();
    b.u32(quint32(keyed.size()));
    for (const auto &[section, pos] : keyed) {
        b.u32(section);
        b.u32(pos);
    }
    b.part();
    b.u32(quint32(p.channelByStreamId.size()));
    for (auto it = p.channelByStreamId.cbegin(); it != p.channelByStreamId.cend(); ++it) {
        const auto pos = at[0].constFind(it.value().get());
        if (pos == at[0].cend())
            return false;
        b.i64(it.key());
        b.u32(*pos);
    }
    b.part();
    b.strSet(p.hiddenKeys);
    b.strSet(p.hiddenChannelNames);
    b.u32(p.adultIds ? 1 : 0);
    if (p.adultIds)
        for (const QSet<QString> &ids : *p.adultIds)
            b.strSet(ids);
    b.u32(kEnd);
    return true;
}

// ---- reading ----

class In {
public:
    In(const char *p, const char *end) : m_p(p), m_end(end) {}
    bool ok() const { return m_ok; }
    bool atEnd() const { return m_p == m_end; }
    const char *here() const { return m_p; }

    quint32 u32() { return get<quint32>(); }
    qint64 i64() { return get<qint64>(); }
    double f64() { return get<double>(); }
    // A count of records of at least `each` bytes that the rest of the input can hold.
    quint32 count(size_t each) {
        const quint32 n = u32();
        if (size_t(m_end - m_p) / each < n)
            fail();
        return m_ok ? n : 0;
    }
    const char *take(size_t n) {
        if (size_t(m_end - m_p) < n) {
            fail();
            return nullptr;
        }
        const char *at = m_p;
        m_p += n;
        return at;
    }
    void fail() {
        m_ok = false;
        m_p = m_end;
    }

private:
    template <typename T>
    T get() {
        T v{};
        if (const char *at = take(sizeof(T)))
            std::memcpy(&v, at, sizeof(T));
        return v;
    }
    const char *m_p;
    const char *m_end;
    bool m_ok = true;
};

// Copying an item pointer writes the item's use count, which make_shared puts just before the
// item. Out of the file's order each copy misses the cache, and since the count changes
// atomically those misses come one after the other: the counts a few copies ahead are fetched
// meanwhile, and the pointers further ahead. Only hints: a wrong address costs nothing, and
// positions out of range are left to the checked read.
constexpr quint32 kAhead = 16;

quint32 peekU32(const char *at, size_t k) {
    quint32 v;
    std::memcpy(&v, at + 4 * k, 4);
    return v;
}

template <typename Ptr>
void prefetchEntry(const std::vector<Ptr> &items, quint32 i) {
    if (i < items.size())
        __builtin_prefetch(&items[i]);
}

template <typename Ptr>
void prefetchCount(const std::vector<Ptr> &items, quint32 i) {
    if (i < items.size())
        __builtin_prefetch(reinterpret_cast<const char *>(items[i].get()) - sizeof(long), 1);
}

// The texts of a snapshot, copied into blocks of about 64 KiB: each text read is a QString over
// its part of a block, so the read makes no allocation per text and touches no use count per
// text, and a text kept after its catalog keeps its own block only. A block holds the texts that
// begin in its stretch of the table. Each block's count is held high while the parts are read
// side by side; once every reader is done it becomes the number of texts made of it, in one step.
class Texts {
public:
    // A block's stretch of the table, in UTF-16 units.
    static constexpr int kBlockShift = 15;

    Texts() = default;
    Texts(const Texts &) = delete;
    Texts &operator=(const Texts &) = delete;
    ~Texts() {
        ready();
        settle();
    }

    // The table as written: a count, then each text's length and UTF-16, padded to four bytes.
    bool read(In in, size_t bytes) {
        const quint32 n = in.count(4);
        if (!in.ok() || bytes % 2)
            return false;
        const char *start = in.here() - 4;
        m_blocks.resize((bytes / 2 >> kBlockShift) + 1);
        m_entries.resize(n);
        for (quint32 k = 0; k < n; ++k) {
            const quint32 len = in.u32();
            const char *at = in.take((size_t(len) * 2 + 3) / 4 * 4);
            if (!at)
                return false;
            const quint32 unit = quint32(size_t(at - start) / 2);
            Block &b = m_blocks[unit >> kBlockShift];
            if (b.begin == kNoText) {
                b.begin = unit;
                b.firstText = k;
            }
            b.end = unit + len;
            m_entries[k] = {unit, len};
        }
        if (!in.atEnd())
            return false;
        // Each text ends on a zero written over what follows it (the next one's length or the
        // padding), so each block has one unit more than its texts.
        for (Block &b : m_blocks) {
            if (b.begin == kNoText)
                continue;
            auto [d, chars] = Data::allocate(qsizetype(b.end - b.begin + 1));
            if (!d)
                return false;
            d->ref_.storeRelaxed(kHeld);
            b.d = d;
            b.chars = chars;
        }
        // The items only need where each text is, not what it says: the copy runs beside them,
        // in two halves (mostly page faults of the new blocks).
        m_copy = std::async(std::launch::async, [this, start] {
            const size_t half = m_blocks.size() / 2;
            auto second = std::async(std::launch::async, [&] { copy(start, half, m_blocks.size()); });
            copy(start, 0, half);
            second.get();
        });
        return true;
    }
    // The texts' content is there; before this only their places are.
    void ready() {
        if (m_copy.valid())
            m_copy.get();
    }
    // The same, for another thread to wait on.
    std::shared_future<void> copied() const { return m_copy; }
    size_t size() const { return m_entries.size(); }
    size_t blocks() const { return m_blocks.size(); }
    // Text `i` (< size()); `made[block]` counts the ones that share each block.
    QString at(quint32 i, std::vector<quint32> &made) const {
        const Entry e = m_entries[i];
        if (e.size == 0)
            return QString(reinterpret_cast<const QChar *>(u""), 0);
        const size_t block = e.at >> kBlockShift;
        const Block &b = m_blocks[block];
        ++made[block];
        return QString(QString::DataPointer(b.d, b.chars + (e.at - b.begin), e.size));
    }
    void add(const std::vector<quint32> &made) const {
        std::lock_guard lock(m_mutex);
        for (size_t k = 0; k < made.size(); ++k)
            m_blocks[k].made += made[k];
    }

private:
    using Data = QTypedArrayData<char16_t>;
    // Above what the copies and releases of a read can take a count to, below what it holds
    // after the texts made are added.
    static constexpr int kHeld = 1 << 30;
    static constexpr quint32 kNoText = 0xFFFFFFFF;
    struct Entry {
        quint32 at;  // in the table, in UTF-16 units
        quint32 size;
    };
    struct Block {
        Data *d = nullptr;
        char16_t *chars = nullptr;
        quint32 begin = kNoText;  // where its first text begins in the table
        quint32 end = 0;          // where its last text ends
        quint32 firstText = 0;
        mutable quint64 made = 0;
    };
    // The texts of blocks [from, to) and the zero after each.
    void copy(const char *start, size_t from, size_t to) const {
        // The texts of a block follow those of the blocks before it.
        auto firstText = [this](size_t block) {
            for (; block < m_blocks.size(); ++block)
                if (m_blocks[block].d)
                    return size_t(m_blocks[block].firstText);
            return m_entries.size();
        };
        for (size_t k = from; k < to; ++k) {
            const Block &b = m_blocks[k];
            if (b.d)
                std::memcpy(b.chars, start + size_t(b.begin) * 2, size_t(b.end - b.begin) * 2);
        }
        for (size_t i = firstText(from), end = firstText(to); i < end; ++i) {
            const Entry e = m_entries[i];
            const Block &b = m_blocks[e.at >> kBlockShift];
            b.chars[e.at - b.begin + e.size] = 0;
        }
    }
    // Every reader has added its counts: each block is then held by exactly its texts alive.
    void settle() {
        for (Block &b : m_blocks) {
            if (!b.d)
                continue;
            b.d->ref_.fetchAndAddOrdered(int(b.made) + 1 - kHeld);
            // Our own hold goes the ordinary way, which frees the block when nothing else has it.
            const QString last(QString::DataPointer(std::exchange(b.d, nullptr), b.chars, 0));
        }
    }
    std::vector<Block> m_blocks;
    std::vector<Entry> m_entries;
    mutable std::mutex m_mutex;
    std::shared_future<void> m_copy;
};

class Reader {
public:
    Reader(In in, const Texts &texts) : in(in), m_texts(texts), m_made(texts.blocks()) {}
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;
    ~Reader() { m_texts.add(m_made); }

    In in;

    QString str() {
        const quint32 i = in.u32();
        if (i == kNull)
            return QString();
        if (i >= m_texts.size()) {
            in.fail();
            return QString();
        }
        return m_texts.at(i, m_made);
    }
    std::optional<QString> optStr() {
        const quint32 i = in.u32();
        if (i == kNone)
            return std::nullopt;
        if (i == kNull)
            return QString();
        if (i >= m_texts.size()) {
            in.fail();
            return std::nullopt;
        }
        return m_texts.at(i, m_made);
    }
    QStringList sharedStrs() {
        const quint32 i = in.u32();
        if (i == kNone) {
            m_lists.push_back(strs());
            return m_lists.back();
        }
        if (i >= m_lists.size()) {
            in.fail();
            return {};
        }
        return m_lists[i];
    }
    QStringList strs() {
        const quint32 n = in.count(4);
        QStringList l;
        l.reserve(n);
        for (quint32 k = 0; k < n; ++k)
            l.append(str());
        return l;
    }
    QSet<QString> strSet() {
        const quint32 n = in.count(4);
        QSet<QString> s;
        s.reserve(n);
        for (quint32 k = 0; k < n; ++k)
            s.insert(str());
        return s;
    }
    PictureAddress picture() {
        const quint32 n = in.u32();
        if (n == kNone)
            return std::nullopt;
        const char *at = in.take((size_t(n) * 2 + 3) / 4 * 4);
        if (!at)
            return std::nullopt;
        return PictureAddress(QString::fromRawData(reinterpret_cast<const QChar *>(at), n));
    }
    std::optional<int> year() {
        const qint64 y = in.i64();
        if (y == std::numeric_limits<qint64>::min())
            return std::nullopt;
        return int(y);
    }
    quint32 position(size_t size) {
        const quint32 i = in.u32();
        if (i >= size)
            in.fail();
        return in.ok() ? i : 0;
    }
    template <typename Ptr>
    ItemList refs(const std::vector<Ptr> &items) {
        const quint32 n = in.count(4);
        // The positions follow (the count says they fit): the items further on are fetched early.
        const char *positions = in.here();
        ItemList out;
        out.reserve(n);
        for (quint32 k = 0; k < n; ++k) {
            if (k + 2 * kAhead < n)
                prefetchEntry(items, peekU32(positions, k + 2 * kAhead));
            if (k + kAhead < n)
                prefetchCount(items, peekU32(positions, k + kAhead));
            const quint32 i = position(items.size());
            if (!in.ok())
                break;
            out.push_back(items[i]);
        }
        return out;
    }
    // Whole and nothing left over.
    bool done() { return in.ok() && in.atEnd(); }

private:
    const Texts &m_texts;
    std::vector<quint32> m_made;
    std::vector<QStringList> m_lists;
};

struct Shared {
    std::vector<LangHint> hints;
};

bool readHead(Reader &r, Catalog::Parts &p, Shared &shared) {
    In &in = r.in;
    for (QList<Category> *list : {&p.liveCategories, &p.movieCategories, &p.seriesCategories}) {
        const quint32 n = in.count(20);
        list->reserve(n);
        for (quint32 k = 0; k < n; ++k) {
            Category c;
            c.id = r.str();
            c.name = r.str();
            c.searchName = r.str();
            c.count = int(in.i64());
            list->append(std::move(c));
        }
    }
    shared.hints.resize(in.count(16));
    for (LangHint &h : shared.hints) {
        LangInfo info;
        info.audio = r.strs();
        info.audioAbsent = r.strs();
        info.subtitles = r.strs();
        const quint32 flags = in.u32();
        info.native = flags & 1;
        info.fromTracks = flags & 2;
        h = LangHint(std::move(info));
    }
    return r.done();
}

void readCommon(Reader &r, const Shared &shared, CatalogItem &i) {
    In &in = r.in;
    i.key = r.str();
    i.name = r.str();
    i.catIds = r.sharedStrs();
    i.added = in.i64();
    i.rating = in.f64();
    const quint32 h = in.u32();
    if (h != kNone) {
        if (h < shared.hints.size())
            i.langInfo = shared.hints[h];
        else
            in.fail();
    }
}

// The items of a range go to their places in `out`, which the ranges' counts sized.
bool readChannels(Reader &r, const Shared &shared, ChannelPtr *out, quint32 channels) {
    In &in = r.in;
    for (quint32 k = 0; k < channels && in.ok(); ++k) {
        auto ch = std::make_shared<Channel>();
        readCommon(r, shared, *ch);
        ch->groupKey = r.str();
        ch->searchName = r.str();
        ch->icon = r.picture();
        ch->number = in.i64();
        const quint32 n = in.count(28);
        ch->variants.reserve(n);
        for (quint32 v = 0; v < n; ++v) {
            LiveVariant lv;
            lv.streamId = in.i64();
            lv.name = r.str();
            lv.label = r.str();
            lv.rank = in.i64();
            lv.epgChannelId = r.optStr();
            ch->variants.push_back(std::move(lv));
        }
        out[k] = std::move(ch);
    }
    return r.done();
}

bool readMovies(Reader &r, const Shared &shared, MoviePtr *out, quint32 movies) {
    In &in = r.in;
    for (quint32 k = 0; k < movies && in.ok(); ++k) {
        auto m = std::make_shared<Movie>();
        readCommon(r, shared, *m);
        m->streamId = in.i64();
        m->title = r.str();
        m->year = r.year();
        m->searchName = r.str();
        m->icon = r.picture();
        m->containerExtension = r.str();
        out[k] = std::move(m);
    }
    return r.done();
}

bool readSeries(Reader &r, const Shared &shared, SeriesPtr *out, quint32 series) {
    In &in = r.in;
    for (quint32 k = 0; k < series && in.ok(); ++k) {
        auto s = std::make_shared<Series>();
        readCommon(r, shared, *s);
        s->seriesId = in.i64();
        s->title = r.str();
        s->year = r.year();
        s->searchName = r.str();
        s->cover = r.picture();
        s->plot = r.optStr();
        s->genre = r.optStr();
        s->cast = r.optStr();
        out[k] = std::move(s);
    }
    return r.done();
}

ItemList sectionRefs(Reader &r, const Catalog::Parts &p, int s) {
    switch (Section(s)) {
    case Section::live:
        return r.refs(p.channels);
    case Section::movies:
        return r.refs(p.movies);
    case Section::series:
        break;
    }
    return r.refs(p.series);
}

bool readOrders(Reader &r, Catalog::Parts &p, int s) {
    for (int mode = 0; mode < kSortModeCount; ++mode)
        if (r.in.u32())
            p.orders[size_t(s)][size_t(mode)] = sectionRefs(r, p, s);
    return r.done();
}

bool readCategoryLists(Reader &r, Catalog::Parts &p) {
    CategoryIndex *indexes[] = {&p.liveByCategory, &p.moviesByCategory, &p.seriesByCategory};
    for (int s = 0; s < kSectionCount; ++s) {
        const quint32 n = r.in.count(8);
        indexes[s]->reserve(n);
        for (quint32 k = 0; k < n && r.in.ok(); ++k) {
            QString id = r.str();
            indexes[s]->insert(std::move(id), sectionRefs(r, p, s));
        }
    }
    return r.done();
}

// A range of items: its section, its first position and its count, then the items.
struct Range {
    Section section;
    quint32 first;
    quint32 count;
    In items;
};

// The ranges' progress, for the key index that follows them: a range is done, or failed.
class Follow {
public:
    explicit Follow(const std::vector<Range> &ranges) : m_ranges(ranges), m_state(ranges.size()) {}
    void finished(size_t range, bool ok) {
        m_state[range].store(ok ? kDone : kFailed, std::memory_order_release);
        m_state[range].notify_all();
    }
    // The ranges never taken, once the reading threads are gone.
    void abandon() {
        for (size_t i = 0; i < m_state.size(); ++i)
            if (m_state[i].load(std::memory_order_relaxed) == kPending)
                finished(i, false);
    }
    // The item at `at` of `section` is there (the ranges follow one another in that order).
    bool has(quint32 section, quint32 at) const {
        return m_next >= m_ranges.size() || section < quint32(m_ranges[m_next].section) ||
               (section == quint32(m_ranges[m_next].section) && at < m_ranges[m_next].first);
    }
    // Waits until it is; false when its range or one before it failed.
    bool waitFor(quint32 section, quint32 at) {
        while (!has(section, at)) {
            m_state[m_next].wait(kPending, std::memory_order_acquire);
            if (m_state[m_next].load(std::memory_order_acquire) != kDone)
                return false;
            ++m_next;
        }
        return true;
    }

private:
    enum : int { kPending, kDone, kFailed };
    const std::vector<Range> &m_ranges;
    std::vector<std::atomic<int>> m_state;
    size_t m_next = 0;  // the first range not known to be done; the follower's alone
};

// The key index, made as the items' ranges are done: its entries (section, position) come in
// their order. The item a few entries ahead, with its use count, then its key's text, which the
// insert hashes, are fetched early when they are there.
bool readKeys(Reader &r, Catalog::Parts &p, Follow &follow) {
    In &in = r.in;
    const quint32 keys = in.count(8);
    p.byKey.reserve(keys);
    const char *entries = in.here();
    auto itemAt = [&](size_t k) -> const CatalogItem * {
        const quint32 s = peekU32(entries, 2 * k), at = peekU32(entries, 2 * k + 1);
        if (!follow.has(s, at))
            return nullptr;
        if (s == quint32(Section::live))
            return at < p.channels.size() ? p.channels[at].get() : nullptr;
        if (s == quint32(Section::movies))
            return at < p.movies.size() ? p.movies[at].get() : nullptr;
        if (s == quint32(Section::series))
            return at < p.series.size() ? p.series[at].get() : nullptr;
        return nullptr;
    };
    for (quint32 k = 0; k < keys && in.ok(); ++k) {
        if (k + kAhead < keys)
            if (const CatalogItem *i = itemAt(k + kAhead))
                __builtin_prefetch(reinterpret_cast<const char *>(i) - sizeof(long), 1);
        if (k + kAhead / 2 < keys)
            if (const CatalogItem *i = itemAt(k + kAhead / 2))
                __builtin_prefetch(i->key.constData());
        const quint32 s = in.u32();
        const size_t size = s == quint32(Section::live)     ? p.channels.size()
                            : s == quint32(Section::movies) ? p.movies.size()
                            : s == quint32(Section::series) ? p.series.size()
                                                            : 0;
        const quint32 at = r.position(size);
        if (!in.ok() || !follow.waitFor(s, at))
            return false;
        ItemPtr item = s == quint32(Section::live)     ? ItemPtr(p.channels[at])
                       : s == quint32(Section::movies) ? ItemPtr(p.movies[at])
                                                       : ItemPtr(p.series[at]);
        p.byKey.insert(item->key, std::move(item));
    }
    return r.done();
}

bool readStreams(Reader &r, Catalog::Parts &p) {
    In &in = r.in;
    const quint32 streams = in.count(12);
    p.channelByStreamId.reserve(streams);
    const char *ids = in.here();  // (stream id, position), 12 bytes each
    for (quint32 k = 0; k < streams && in.ok(); ++k) {
        if (k + 2 * kAhead < streams)
            prefetchEntry(p.channels, peekU32(ids, 3 * (k + 2 * kAhead) + 2));
        if (k + kAhead < streams)
            prefetchCount(p.channels, peekU32(ids, 3 * (k + kAhead) + 2));
        const qint64 id = in.i64();
        const quint32 at = r.position(p.channels.size());
        if (in.ok())
            p.channelByStreamId.insert(id, p.channels[at]);
    }
    return r.done();
}

bool readHidden(Reader &r, Catalog::Parts &p) {
    p.hiddenKeys = r.strSet();
    p.hiddenChannelNames = r.strSet();
    if (r.in.u32()) {
        std::array<QSet<QString>, kSectionCount> ids;
        for (QSet<QString> &set : ids)
            set = r.strSet();
        p.adultIds = std::move(ids);
    }
    return r.in.u32() == kEnd && r.done();
}

// The parts after the ranges, in their order.
enum Tail : size_t { liveOrders, movieOrders, seriesOrders, categoryLists, keys, streams, hidden, tailParts };

// How many threads read the ranges, and then the parts after them.
constexpr int kThreads = 4;

// Runs `task(i)` for every i < `count` on kThreads threads (this one among them), each taking
// the next task when done with one; false when one of them was.
template <typename Task>
bool sideBySide(size_t count, const Task &task) {
    std::atomic<size_t> next{0};
    std::atomic<bool> ok{true};
    auto run = [&] {
        for (size_t i; ok.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < count;)
            if (!task(i))
                ok = false;
    };
    std::vector<std::future<void>> others;
    for (int t = 1; t < kThreads && size_t(t) < count; ++t)
        others.push_back(std::async(std::launch::async, run));
    run();
    for (auto &o : others)
        o.get();
    return ok;
}

// The parts of the body: the head, the items' ranges side by side, then the indexes over them
// side by side. The start waits for this.
std::optional<Catalog::Parts> readBody(const char *begin, const char *end, Texts &table) {
    In head(begin, end);
    const quint64 parts = quint64(head.i64());
    if (!head.ok() || parts < 1 + tailParts || parts > quint64(end - begin) / sizeof(quint64))
        return std::nullopt;
    std::vector<const char *> at(parts + 1);
    const char *base = begin + sizeof(quint64) * (parts + 1);
    if (base > end)
        return std::nullopt;
    for (size_t i = 0; i < parts; ++i) {
        const quint64 offset = quint64(head.i64());
        if (!head.ok() || offset > quint64(end - base) || (i > 0 && base + offset < at[i - 1]))
            return std::nullopt;
        at[i] = base + offset;
    }
    if (at[0] != base)
        return std::nullopt;
    at[parts] = end;
    auto part = [&](size_t i) { return Reader(In(at[i], at[i + 1]), table); };

    Catalog::Parts p;
    Shared shared;
    {
        Reader first = part(0);
        if (!readHead(first, p, shared))
            return std::nullopt;
    }
    // Each section's ranges follow one another from its first item, and size its list.
    std::vector<Range> ranges;
    std::array<quint32, kSectionCount> sizes{};
    for (size_t i = 1; i < parts - tailParts; ++i) {
        In in(at[i], at[i + 1]);
        const quint32 section = in.u32(), first = in.u32();
        // Section after section, each from its first item on.
        if (!in.ok() || section >= quint32(kSectionCount) || first != sizes[section] ||
            (!ranges.empty() && section < quint32(ranges.back().section)))
            return std::nullopt;
        constexpr size_t least[kSectionCount] = {48, 60, 68};  // bytes of the smallest item
        const quint32 count = in.count(least[section]);
        if (!in.ok() || count == 0)
            return std::nullopt;
        sizes[section] += count;
        ranges.push_back({Section(section), first, count, in});
    }
    p.channels.resize(sizes[size_t(Section::live)]);
    p.movies.resize(sizes[size_t(Section::movies)]);
    p.series.resize(sizes[size_t(Section::series)]);
    const size_t tail = parts - tailParts;
    // The key index follows the ranges on a thread of its own, once the texts are there.
    Follow follow(ranges);
    auto keyed = std::async(std::launch::async, [&, copied = table.copied()] {
        copied.wait();
        Reader r = part(tail + keys);
        return readKeys(r, p, follow);
    });
    auto readRange = [&](size_t i) {
        const Range &range = ranges[i];
        Reader r(range.items, table);
        switch (range.section) {
        case Section::live:
            return readChannels(r, shared, p.channels.data() + range.first, range.count);
        case Section::movies:
            return readMovies(r, shared, p.movies.data() + range.first, range.count);
        case Section::series:
            break;
        }
        return readSeries(r, shared, p.series.data() + range.first, range.count);
    };
    const bool items = sideBySide(ranges.size(), [&](size_t i) {
        const bool ok = readRange(i);
        follow.finished(i, ok);
        return ok;
    });
    follow.abandon();
    if (!items) {
        keyed.wait();
        return std::nullopt;
    }
    // The indexes hash texts.
    table.ready();
    // The biggest first.
    constexpr Tail order[] = {movieOrders, streams, liveOrders, categoryLists, seriesOrders, hidden};
    const bool indexes = sideBySide(std::size(order), [&](size_t i) {
        Reader r = part(tail + order[i]);
        switch (order[i]) {
        case liveOrders:
            return readOrders(r, p, int(Section::live));
        case movieOrders:
            return readOrders(r, p, int(Section::movies));
        case seriesOrders:
            return readOrders(r, p, int(Section::series));
        case categoryLists:
            return readCategoryLists(r, p);
        case streams:
            return readStreams(r, p);
        case keys:
        case hidden:
        case tailParts:
            break;
        }
        return readHidden(r, p);
    });
    if (!keyed.get() || !indexes)
        return std::nullopt;
    return p;
}

}  // namespace

QString catalogSnapshotPath(const QString &catalogDir) {
    return catalogDir + QStringLiteral("/catalog.snapshot");
}

CatalogSnapshotKey CatalogSnapshotKey::of(const QString &catalogDir, bool mergeChannels, bool showAdult) {
    CatalogSnapshotKey key;
    for (size_t i = 0; i < key.files.size(); ++i) {
        const QFileInfo info(listFilePath(catalogDir, kAllListFiles[i]));
        File &f = key.files[i];
        f.exists = info.exists();
        if (f.exists) {
            f.size = info.size();
            f.modifiedMs = info.lastModified().toMSecsSinceEpoch();
            // A rewrite in place, a rename over it or a change of access right moves this one.
            f.changedMs = info.metadataChangeTime().toMSecsSinceEpoch();
        }
    }
    key.mergeChannels = mergeChannels;
    key.showAdult = showAdult;
    return key;
}

bool writeCatalogSnapshot(const QString &file, const Catalog &catalog, const CatalogSnapshotKey &key) {
    Body body;
    if (!writeBody(body, catalog))
        return false;
    // Beside it under a name of its own, then renamed over it: a reader sees the old snapshot or
    // the new one. Not synced to disk: one cut short by a crash fails its check and is rebuilt.
    QTemporaryFile out(file + QStringLiteral(".XXXXXX"));
    // As private as the lists it is made of.
    if (!out.open() || !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    Header h{};
    std::memcpy(h.magic, kMagic, sizeof(kMagic));
    h.version = versionTag();
    keyInto(h, key);
    out.write(reinterpret_cast<const char *>(&h), sizeof(h));  // the real one at the end

    Hasher hash;
    QByteArray chunk;
    quint64 tableBytes = 0;
    auto flush = [&] {
        hash.add(chunk.constData(), size_t(chunk.size()));
        tableBytes += quint64(chunk.size());
        out.write(chunk);
        chunk.clear();
    };
    const quint32 n = quint32(body.table().size());
    chunk.append(reinterpret_cast<const char *>(&n), 4);
    for (const QString &s : body.table()) {
        const quint32 len = quint32(s.size());
        chunk.append(reinterpret_cast<const char *>(&len), 4);
        chunk.append(reinterpret_cast<const char *>(s.constData()), s.size() * 2);
        if (len % 2)
            chunk.append("\0\0", 2);
        if (chunk.size() > (1 << 20))
            flush();
    }
    flush();
    // The parts' offsets, then the parts.
    std::vector<quint64> head{quint64(body.parts().size())};
    head.insert(head.end(), body.parts().begin(), body.parts().end());
    const size_t headBytes = head.size() * sizeof(quint64);
    hash.add(reinterpret_cast<const char *>(head.data()), headBytes);
    out.write(reinterpret_cast<const char *>(head.data()), qint64(headBytes));
    hash.add(body.bytes().data(), body.bytes().size());
    out.write(body.bytes().data(), qint64(body.bytes().size()));
    h.tableBytes = tableBytes;
    h.bodyBytes = quint64(headBytes + body.bytes().size());
    h.hash = hash.result();
    if (!out.seek(0) || out.write(reinterpret_cast<const char *>(&h), sizeof(h)) != qint64(sizeof(h)) ||
        !out.flush() || out.error() != QFileDevice::NoError)
        return false;
    out.close();
    if (std::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(file).constData()) != 0)
        return false;  // the temporary file goes with `out`
    out.setAutoRemove(false);
    return true;
}

CatalogPtr readCatalogSnapshot(const QString &file, const CatalogSnapshotKey &key, const QDateTime &loadedAt) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || f.size() < qint64(sizeof(Header)))
        return nullptr;
    Header h;
    if (f.read(reinterpret_cast<char *>(&h), sizeof(h)) != qint64(sizeof(h)))
        return nullptr;
    Header want{};
    keyInto(want, key);
    if (std::memcmp(h.magic, kMagic, sizeof(kMagic)) != 0 || h.version != versionTag() ||
        std::memcmp(h.files, want.files, sizeof(want.files)) != 0 || h.mergeChannels != want.mergeChannels ||
        h.showAdult != want.showAdult)
        return nullptr;
    if (h.tableBytes > quint64(f.size()) || h.bodyBytes > quint64(f.size()) ||
        quint64(f.size()) != sizeof(Header) + h.tableBytes + h.bodyBytes)
        return nullptr;
    uchar *mapped = f.map(0, f.size());
    if (!mapped)
        return nullptr;
    struct Unmap {
        QFile &f;
        uchar *p;
        ~Unmap() { f.unmap(p); }
    } unmap{f, mapped};
    const char *table = reinterpret_cast<const char *>(mapped) + sizeof(Header);
    const char *body = table + h.tableBytes;
    // The hash is taken beside the read, and nothing read is used unless it matches. The read
    // checks every length, count and position against the map, so a damaged file cannot take it
    // outside.
    auto whole = std::async(std::launch::async, [table, bytes = size_t(h.tableBytes + h.bodyBytes), want = h.hash] {
        Hasher hash;
        hash.add(table, bytes);
        return hash.result() == want;
    });
    // Each text made is one hold on the table's block: more than a count can take is not read.
    if (h.bodyBytes / 4 >= quint64(std::numeric_limits<int>::max() / 4) ||
        h.tableBytes / 2 >= std::numeric_limits<quint32>::max())
        return nullptr;
    // Hundreds of megabytes are allocated from several threads at once.
    const HeapInBigSteps bigSteps;
    Texts strings;
    if (!strings.read(In(table, body), size_t(h.tableBytes)))
        return nullptr;
    std::optional<Catalog::Parts> parts = readBody(body, body + h.bodyBytes, strings);
    if (!parts || !whole.get())
        return nullptr;
    parts->loadedAt = loadedAt;
    return std::make_shared<const Catalog>(std::move(*parts));
}

CatalogFromDir loadCatalogFromDir(const QString &dir, bool mergeChannels, bool showAdult) {
    CatalogFromDir out;
    out.key = CatalogSnapshotKey::of(dir, mergeChannels, showAdult);
    const QFileInfo live(listFilePath(dir, ListFile::liveStreams));
    const QDateTime loadedAt = live.exists() ? live.lastModified() : Clock::now();
    if (CatalogPtr c = readCatalogSnapshot(catalogSnapshotPath(dir), out.key, loadedAt)) {
        out.catalog = std::move(c);
        out.fromSnapshot = true;
        return out;
    }
    out.catalog = buildCatalogFromDir(dir, mergeChannels, showAdult);
    return out;
}

bool saveCatalogSnapshot(const QString &dir, const CatalogFromDir &built) {
    if (built.fromSnapshot || !built.catalog)
        return false;
    // Lists replaced while they were read: what was built may be of neither version.
    if (CatalogSnapshotKey::of(dir, built.key.mergeChannels, built.key.showAdult) != built.key)
        return false;
    return writeCatalogSnapshot(catalogSnapshotPath(dir), *built.catalog, built.key);
}

}  // namespace vexo
