/*
 * Supplies the TV home screen with two list models, one for the categories and one for the items.
 * A new list is first compared with the one shown. If its ids and names, or its item keys, match,
 * the rows stay and dataChanged reports what may differ; otherwise the model resets or, for
 * shorter item lists, is edited row by row. Item rows hold a catalog item plus an optional recent
 * record at the same index. Favorite, watched, progress and number values are worked out in data()
 * from the row environment, so a new environment shows only after the views are told to read
 * again.
 */
#include "tv/screens/tv_home_lists.h"

#include "data/stores/progress.h"
#include "features/adult_lock.h"
#include "l10n/l10n_format.h"
#include "l10n/ui_language.h"
#include "tv/tv_channel_numbers.h"

#include <QSet>

namespace vexo {

// ---- categories

void TvHomeCategories::set(const QList<Category> &categories, const std::optional<QString> &selected) {
    // Equal means the same ids and names in the same order, so a renamed or moved category takes
    // the reset path.
    bool same = categories.size() == m_categories.size();
    for (qsizetype i = 0; same && i < categories.size(); ++i)
        same = categories[i].id == m_categories[i].id && categories[i].name == m_categories[i].name;
    // The selection is replaced inside the reset, so a view never reads the new rows with the old
    // selection.
    if (!same) {
        beginResetModel();
        m_categories = categories;
        m_selected = selected;
        endResetModel();
        return;
    }
    // The new list is stored even here, since only id and name were compared.
    m_categories = categories;
    // The whole range is reported because both the row losing the mark and the row gaining it
    // change.
    if (m_selected != selected) {
        m_selected = selected;
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0), index(rowCount() - 1), {SelectedRole});
    }
}

// Row 0 is the "All" entry, so row n shows m_categories[n - 1]: three categories give four rows,
// and an empty list still gives one.
int TvHomeCategories::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_categories.size()) + 1;
}

QVariant TvHomeCategories::data(const QModelIndex &index, int role) const {
    const int row = index.row();
    if (row < 0 || row >= rowCount())
        return {};
    // The "All" row has no id, which equals an unset m_selected, so it counts as selected while no
    // category is chosen.
    const std::optional<QString> id = row == 0 ? std::nullopt : std::optional<QString>(m_categories[row - 1].id);
    switch (role) {
    case IdRole: return id.value_or(QString());
    case NameRole: return row == 0 ? tr2(QStringLiteral("All"), QStringLiteral("Tümü")) : m_categories[row - 1].name;
    case SelectedRole: return id == m_selected;
    // Gives "cat.12" for the category id "12" and "cat.*" for the "All" row.
    case NodeRole: return QStringLiteral("cat.") + id.value_or(QStringLiteral("*"));
    default: return {};
    }
}

QHash<int, QByteArray> TvHomeCategories::roleNames() const {
    return {{IdRole, "catId"}, {NameRole, "name"}, {SelectedRole, "selected"}, {NodeRole, "node"}};
}

// Returns a model row, not a list index, hence the + 1 below. A selected id that is not in the
// list falls back to row 0.
int TvHomeCategories::indexOfSelected() const {
    if (!m_selected)
        return 0;
    for (qsizetype i = 0; i < m_categories.size(); ++i)
        if (m_categories[i].id == *m_selected)
            return int(i) + 1;
    return 0;
}

// ---- items

TvHomeItems::TvHomeItems(QObject *parent) : QAbstractListModel(parent) {}

// One static list, so callers can keep a reference to it where a temporary would be gone.
const ItemList &TvHomeItems::empty() {
    static const ItemList none;
    return none;
}

namespace {

// Lists up to this long change in place; longer ones (whole sections) are reset.
constexpr size_t kChangeInPlaceUpTo = 500;

// Collects the keys and fails on a null entry or a repeated key. The in-place edit finds rows by
// key alone, so each key must stand for exactly one row. After a failure the set is only partly
// filled.
bool uniqueKeys(const ItemList &list, QSet<QString> *keys) {
    keys->reserve(qsizetype(list.size()));
    for (const ItemPtr &i : list) {
        if (!i || keys->contains(i->key))
            return false;
        keys->insert(i->key);
    }
    return true;
}

}  // namespace

// Takes the cheapest path that fits: a refresh when the keys and their order are unchanged, a
// row-by-row edit when m_inPlace allows it, else a reset. A null list counts as empty. Records
// belong to items by index and may be fewer.
void TvHomeItems::setItems(std::shared_ptr<const ItemList> items, QList<RecentEntry> records) {
    const ItemList &now = this->items();
    const ItemList &next = items ? *items : empty();
    bool same = now.size() == next.size();
    // Equal pointers settle a row without comparing strings; a null entry matches only another
    // null.
    if (same && &now != &next)
        for (size_t i = 0; i < now.size() && same; ++i)
            same = now[i] == next[i] || (now[i] && next[i] && now[i]->key == next[i]->key);
    // The item objects and records may still be new behind the same keys, so both are swapped in
    // and every role is announced. The count cannot have changed.
    if (same) {
        m_items = std::move(items);
        m_records = std::move(records);
        touch();
        return;
    }
    // On success the model holds a working copy with the keys of the new list in its order, so the
    // caller's list can replace it without a row signal. The touch() that follows makes kept rows
    // show their new contents.
    if (m_inPlace && changeInPlace(next, records)) {
        m_items = std::move(items);
        m_records = std::move(records);
        touch();
        Q_EMIT countChanged();
        return;
    }
    beginResetModel();
    m_items = std::move(items);
    m_records = std::move(records);
    ++m_resets;
    endResetModel();
    Q_EMIT countChanged();
}

// Rows that stay keep their delegates (and the focus on them): the rows gone are removed, the
// others moved to their new places and the new ones inserted, one step at a time, with the
// model showing each step's list. The result has the keys of `next` in its order.
bool TvHomeItems::changeInPlace(const ItemList &next, const QList<RecentEntry> &records) {
    const ItemList &now = items();
    // With an empty side no row could be kept, so a reset does as well. The length limit also
    // bounds the linear search made for each row below.
    if (now.empty() || next.empty() || now.size() > kChangeInPlaceUpTo || next.size() > kChangeInPlaceUpTo)
        return false;
    QSet<QString> nowKeys, nextKeys;
    if (!uniqueKeys(now, &nowKeys) || !uniqueKeys(next, &nextKeys))
        return false;
    auto work = std::make_shared<ItemList>(now);
    // The records are cut or padded to the length of the list, so every removal, move and
    // insertion can use the same index in both.
    QList<RecentEntry> workRecords = m_records;
    workRecords.resize(qsizetype(work->size()));
    // The model now shares this list, so each edit below is visible to the views at once. The
    // reference `now` may point into a list released here and must not be read after this.
    m_items = work;
    m_records = workRecords;
    // Going backwards keeps the indexes still to be visited valid after a removal.
    for (int i = int(work->size()) - 1; i >= 0; --i) {
        if (nextKeys.contains((*work)[size_t(i)]->key))
            continue;
        beginRemoveRows({}, i, i);
        work->erase(work->begin() + i);
        m_records.removeAt(i);
        endRemoveRows();
    }
    // Before step i, rows 0 to i - 1 already match `next`. With [A, C] left and [C, B, A] wanted,
    // step 0 moves C up to give [C, A], step 1 inserts B, and step 2 finds A in place. Nothing is
    // left over at the end, since keys missing from `next` were removed first.
    for (int i = 0; i < int(next.size()); ++i) {
        const ItemPtr &want = next[size_t(i)];
        const RecentEntry record = i < records.size() ? records[i] : RecentEntry{};
        if (i < int(work->size()) && (*work)[size_t(i)]->key == want->key) {
            (*work)[size_t(i)] = want;
            m_records[i] = record;
            continue;
        }
        // The search can start after i because the rows before it are settled and keys are unique.
        int from = -1;
        for (int j = i + 1; j < int(work->size()) && from < 0; ++j)
            if ((*work)[size_t(j)]->key == want->key)
                from = j;
        if (from >= 0) {
            // Qt reads the destination as the row to insert before, counted prior to the move. As
            // `from` is greater than i, that number is also the right place after the erase.
            beginMoveRows({}, from, from, {}, i);
            work->erase(work->begin() + from);
            work->insert(work->begin() + i, want);
            m_records.removeAt(from);
            m_records.insert(i, record);
            endMoveRows();
        } else {
            beginInsertRows({}, i, i);
            work->insert(work->begin() + i, want);
            m_records.insert(i, record);
            endInsertRows();
        }
    }
    return true;
}

void TvHomeItems::setEnv(TvHomeRowEnv env) { m_env = std::move(env); }

void TvHomeItems::setJumpKey(const std::optional<QString> &key) {
    if (m_jumpKey == key)
        return;
    // The old row is looked up before the key changes, so both the row losing the mark and the row
    // gaining it are reported. A key that is not in the list gives -1 and is skipped.
    const int before = m_jumpKey ? indexOfKey(*m_jumpKey) : -1;
    m_jumpKey = key;
    const int after = m_jumpKey ? indexOfKey(*m_jumpKey) : -1;
    for (int row : {before, after})
        if (row >= 0)
            Q_EMIT dataChanged(index(row), index(row), {JumpRole});
}

void TvHomeItems::touch() {
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0), index(rowCount() - 1));
}

// Null means either a row out of range or a null entry in the list, so callers need only one
// check.
ItemPtr TvHomeItems::at(int row) const {
    const ItemList &list = items();
    return row >= 0 && size_t(row) < list.size() ? list[size_t(row)] : nullptr;
}

int TvHomeItems::indexOfKey(const QString &key) const {
    const ItemList &list = items();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] && list[i]->key == key)
            return int(i);
    return -1;
}

// Only live channels have a number; anything else gives 0.
qint64 TvHomeItems::numberAt(int row) const {
    const ItemPtr item = at(row);
    if (!item || item->section != Section::live)
        return 0;
    const auto &channel = static_cast<const Channel &>(*item);
    static const ItemList none;
    // The whole live section is passed along with the row, not just the list shown. Without a
    // catalog an empty list stands in.
    const ItemList &whole = m_env.catalog ? m_env.catalog->sectionItems(Section::live) : none;
    return tvChannelNumber(channel, row, whole, m_env.catalog);
}

int TvHomeItems::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

WatchMark TvHomeItems::markOf(const CatalogItem &item, const TvHomeRowEnv &env) {
    WatchMarkEnv marks;
    marks.catalog = env.catalog;
    marks.lock = env.lock;
    marks.settingsLoaded = env.settingsLoaded;
    marks.hideAdultWatched = env.hideAdultWatched;
    return WatchMark::of(env.user, item, marks);
}

namespace {

QString pictureOf(const CatalogItem &item) {
    switch (item.section) {
    case Section::live: return static_cast<const Channel &>(item).icon.value_or(QString());
    case Section::movies: return static_cast<const Movie &>(item).icon.value_or(QString());
    case Section::series: return static_cast<const Series &>(item).cover.value_or(QString());
    }
    return {};
}

QString yearOf(const CatalogItem &item) {
    std::optional<int> y;
    if (item.section == Section::movies)
        y = static_cast<const Movie &>(item).year;
    else if (item.section == Section::series)
        y = static_cast<const Series &>(item).year;
    return y ? QString::number(*y) : QString();
}

}  // namespace

QVariant TvHomeItems::data(const QModelIndex &index, int role) const {
    const int row = index.row();
    const ItemPtr item = at(row);
    // A null entry answers every role with an invalid value.
    if (!item)
        return {};
    const bool live = item->section == Section::live;
    // There may be fewer records than rows; a row beyond them has none.
    const auto recentRecord = [&]() -> const RecentEntry * {
        return row < m_records.size() ? &m_records[row] : nullptr;
    };
    switch (role) {
    case KeyRole: return item->key;
    case NameRole: return item->name;
    case KindRole: return sectionKey(item->section);
    case NumberRole: return live ? numberAt(row) : 0;
    case PictureRole: return pictureOf(*item);
    case YearRole: return yearOf(*item);
    case VariantsRole: {
        if (!live)
            return 0;
        const auto n = int(static_cast<const Channel &>(*item).variants.size());
        // A single variant is reported as 0, since there is nothing to choose between: 1 gives 0,
        // 3 gives 3.
        return n >= 2 ? n : 0;
    }
    case FavoriteRole: return m_env.user ? m_env.user->isFavorite(item->key) : false;
    case WatchedRole: return markOf(*item, m_env).watched;
    // A count pair of 3 and 8 reads "3/8"; an item marked watched gives an empty string instead.
    case WatchCountRole: {
        const WatchMark mark = markOf(*item, m_env);
        return !mark.watched && mark.count ? QStringLiteral("%1/%2").arg(mark.count->first).arg(mark.count->second)
                                           : QString();
    }
    case WatchLabelRole: return markOf(*item, m_env).labelText();
    // A movie's progress is stored under its own key. Other items go through the episode in their
    // recent record, so episode "77" is looked up as "ep:77", and without such a record the bar
    // stays at 0. Completed items also give 0.
    case ProgressRole: {
        if (!m_env.user || markOf(*item, m_env).complete)
            return 0.0;
        std::optional<Progress> p;
        if (item->section == Section::movies)
            p = m_env.user->progress(item->key);
        else if (const RecentEntry *r = recentRecord(); r && r->episode && !r->episode->isEmpty())
            p = m_env.user->progress(QStringLiteral("ep:") + *r->episode);
        return p ? p->fraction() : 0.0;
    }
    case RecentLabelRole: {
        const RecentEntry *r = recentRecord();
        if (!r)
            return QString();
        return recentLabel(UiLanguage::instance()->l10n(), r->label).value_or(QString());
    }
    case JumpRole: return m_jumpKey && *m_jumpKey == item->key;
    // With 5 columns, rows 0, 5 and 10 are first. The column count must not be 0, as the remainder
    // would be undefined.
    case FirstRole: return row % m_columns == 0;
    // A live row reads like "12 News, Favorites". Other rows join the name, the recent label and
    // the watch label with commas, leaving out those that are missing.
    case SpokenRole: {
        QStringList parts;
        if (live) {
            QString s = QString::number(numberAt(row)) + QLatin1Char(' ') + item->name;
            if (m_env.user && m_env.user->isFavorite(item->key))
                s += tr2(QStringLiteral(", Favorites"), QStringLiteral(", Favoriler"));
            return s;
        }
        parts << item->name;
        if (const RecentEntry *r = recentRecord())
            if (auto l = recentLabel(UiLanguage::instance()->l10n(), r->label))
                parts << *l;
        if (const QString mark = markOf(*item, m_env).labelText(); !mark.isEmpty())
            parts << mark;
        return parts.join(QStringLiteral(", "));
    }
    default: return {};
    }
}

QHash<int, QByteArray> TvHomeItems::roleNames() const {
    return {{KeyRole, "itemKey"},       {NameRole, "name"},         {KindRole, "kind"},
            {NumberRole, "number"},     {PictureRole, "picture"},   {YearRole, "year"},
            {VariantsRole, "variants"}, {FavoriteRole, "favorite"}, {WatchedRole, "watched"},
            {WatchCountRole, "watchCount"}, {WatchLabelRole, "watchLabel"}, {ProgressRole, "progress"}, {RecentLabelRole, "recentLabel"},
            {JumpRole, "jump"},         {FirstRole, "firstOfRow"},  {SpokenRole, "spoken"}};
}

}  // namespace vexo
