/*
 * Turns a catalog into text in a fixed sequence: categories, channels with their variants, movies,
 * series, the sort orders and category lists of each section, then the lookup indexes and hidden
 * sets. Small helpers format the fields that the item kinds share, and one lambda ends each record
 * with a newline. Items are written out in full once; the order and category lines refer to them
 * by position in the provider list. Keys and sets are sorted before printing, so equal catalogs
 * give equal text.
 */
#include "support/catalog_dump.h"

#include <QStringList>

namespace vexo::test {

namespace {

// The "=" keeps an empty string apart from a missing one: empty gives "=", missing gives "-", and
// the text "-" gives "=-".
QByteArray opt(const std::optional<QString> &s) { return s ? ("=" + s->toUtf8()) : QByteArray("-"); }

// No hint gives "-", while a hint with empty lists and no flags gives "///", so the two stay
// distinct.
QByteArray lang(const LangHint &h) {
    if (!h)
        return "-";
    return h->audio.join(',').toUtf8() + "/" + h->audioAbsent.join(',').toUtf8() + "/" +
           h->subtitles.join(',').toUtf8() + "/" + (h->native ? "n" : "") + (h->fromTracks ? "x" : "");
}

// Seventeen significant digits are enough to tell any two different doubles apart, so a tiny
// change of rating still shows.
QByteArray common(const CatalogItem &i) {
    return i.key.toUtf8() + "\t" + i.name.toUtf8() + "\t" + i.catIds.join(',').toUtf8() + "\t" +
           QByteArray::number(i.added) + "\t" + QByteArray::number(i.rating, 'g', 17) + "\t" + lang(i.langInfo);
}

}  // namespace

QByteArray catalogDumpText(const Catalog &c) {
    QByteArray out;
    auto line = [&](const QByteArray &l) { out += l + "\n"; };
    for (Section s : {Section::live, Section::movies, Section::series}) {
        for (const Category &k : c.categories(s))
            line("cat\t" + k.id.toUtf8() + "\t" + k.name.toUtf8() + "\t" + k.searchName.toUtf8() + "\t" +
                 QByteArray::number(k.count));
    }
    for (const ChannelPtr &ch : c.channels()) {
        line("channel\t" + common(*ch) + "\t" + ch->groupKey.toUtf8() + "\t" + ch->searchName.toUtf8() + "\t" +
             opt(ch->icon) + "\t" + QByteArray::number(ch->number));
        for (const LiveVariant &v : ch->variants)
            line(" variant\t" + QByteArray::number(v.streamId) + "\t" + v.name.toUtf8() + "\t" + v.label.toUtf8() +
                 "\t" + QByteArray::number(v.rank) + "\t" + opt(v.epgChannelId));
    }
    for (const MoviePtr &m : c.movies())
        line("movie\t" + common(*m) + "\t" + QByteArray::number(m->streamId) + "\t" + m->title.toUtf8() + "\t" +
             (m->year ? QByteArray::number(*m->year) : "-") + "\t" + m->searchName.toUtf8() + "\t" + opt(m->icon) +
             "\t" + m->containerExtension.toUtf8());
    for (const SeriesPtr &m : c.series())
        line("series\t" + common(*m) + "\t" + QByteArray::number(m->seriesId) + "\t" + m->title.toUtf8() + "\t" +
             (m->year ? QByteArray::number(*m->year) : "-") + "\t" + m->searchName.toUtf8() + "\t" + opt(m->cover) +
             "\t" + opt(m->plot) + "\t" + opt(m->genre) + "\t" + opt(m->cast));
    // Orders by item identity: the position of each item in the provider order.
    for (Section s : {Section::live, Section::movies, Section::series}) {
        const ItemList &provider = c.sectionItems(s);
        // Keyed by address, so the lists below must share the provider list's item objects. An
        // equal copy would print as -1, as does an item the provider list lacks.
        QHash<const CatalogItem *, qsizetype> position;
        for (size_t k = 0; k < provider.size(); ++k)
            position.insert(provider[k].get(), qsizetype(k));
        for (int mode = 0; mode < kSortModeCount; ++mode) {
            QByteArray l = "order " + QByteArray::number(int(s)) + " " + QByteArray::number(mode) + "\t";
            // If the third provider item sorts first and the other two follow in order, the line
            // ends in "2,0,1,".
            for (const ItemPtr &i : c.orderedItems(s, SortMode(mode)))
                l += QByteArray::number(position.value(i.get(), -1)) + ",";
            line(l);
        }
        QStringList ids = c.byCategory(s).keys();
        ids.sort();
        for (const QString &id : ids) {
            QByteArray l = "in " + QByteArray::number(int(s)) + " " + id.toUtf8() + "\t";
            for (const ItemPtr &i : c.byCategory(s).value(id))
                l += QByteArray::number(position.value(i.get(), -1)) + ",";
            line(l);
        }
    }
    QStringList byKey;
    // Writes the index key and the item's own key, so an entry filed under a different key is
    // visible.
    for (auto it = c.byKey().begin(); it != c.byKey().end(); ++it)
        byKey << it.key() + '=' + (*it)->name + '|' + (*it)->key;
    byKey.sort();
    for (const QString &k : byKey)
        line("key\t" + k.toUtf8());
    QStringList streams;
    for (auto it = c.channelByStreamId().begin(); it != c.channelByStreamId().end(); ++it)
        streams << QString::number(it.key()) + '=' + (*it)->key;
    // Sorted as text, so stream 10 comes before stream 9; only a repeatable order matters here.
    streams.sort();
    for (const QString &k : streams)
        line("stream\t" + k.toUtf8());
    QStringList hidden = c.hiddenKeys().values();
    hidden.sort();
    QStringList names = c.hiddenChannelNames().values();
    names.sort();
    line("hidden\t" + hidden.join(',').toUtf8());
    line("hidden names\t" + names.join(',').toUtf8());
    return out;
}

}  // namespace vexo::test
