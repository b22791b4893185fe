/*
 * Backs the TV home screen with three Qt list models: the categories, the items (channels or
 * posters) and the Favorites lines laid over two item models. A new list is compared with the
 * shown one and applied as row steps where possible, so that delegates and focus survive, and as a
 * model reset otherwise. TvHomeFavoriteLines holds row numbers and keys instead of items, reads
 * the values from its two sources and lays itself out again on their signals. Item values are
 * worked out on demand in data() from the list, the recent records and the environment given to
 * setEnv().
 */
#include "tv/home/tv_home_lists.h"

#include "data/stores/progress.h"
#include "features/adult_lock.h"
#include "l10n/l10n_format.h"
#include "l10n/ui_language.h"
#include "tv/toolkit/tv_channel_numbers.h"

#include <QSet>

namespace vexo {

// ---- categories

void TvHomeCategories::set(const QList<Category> &categories, const std::optional<QString> &selected) {
    // Only id and name are compared, since data() shows nothing else of a category. When they all
    // match, the rows stay and at most the selection is announced.
    bool same = categories.size() == m_categories.size();
    for (qsizetype i = 0; same && i < categories.size(); ++i)
        same = categories[i].id == m_categories[i].id && categories[i].name == m_categories[i].name;
    if (!same) {
        beginResetModel();
        m_categories = categories;
        // Set inside the reset, so that the rows read back afterwards already carry the new
        // selection.
        m_selected = selected;
        endResetModel();
        return;
    }
    m_categories = categories;
    if (m_selected != selected) {
        m_selected = selected;
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0), index(rowCount() - 1), {SelectedRole});
    }
}

int TvHomeCategories::rowCount(const QModelIndex &parent) const {
    // Row 0 is "All" and row n is category n - 1, so three categories give four rows.
    return parent.isValid() ? 0 : int(m_categories.size()) + 1;
}

QVariant TvHomeCategories::data(const QModelIndex &index, int role) const {
    const int row = index.row();
    if (row < 0 || row >= rowCount())
        return {};
    const std::optional<QString> id = row == 0 ? std::nullopt : std::optional<QString>(m_categories[row - 1].id);
    switch (role) {
    case IdRole: return id.value_or(QString());
    case NameRole: return row == 0 ? tr2(QStringLiteral("All"), QStringLiteral("Tümü")) : m_categories[row - 1].name;
    // "All" has no id and so equals an unset m_selected: with nothing selected, row 0 is the
    // marked one.
    case SelectedRole: return id == m_selected;
    // The "All" row gets "cat.*", a category with id "7" gets "cat.7".
    case NodeRole: return QStringLiteral("cat.") + id.value_or(QStringLiteral("*"));
    default: return {};
    }
}

QHash<int, QByteArray> TvHomeCategories::roleNames() const {
    return {{IdRole, "catId"}, {NameRole, "name"}, {SelectedRole, "selected"}, {NodeRole, "node"}};
}

// Gives the model row, one past the category's place in the list. A selected id that is no longer
// listed falls back to row 0, so the result is a valid row in any case.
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

// One static list stands in for a null one, so callers can hold a reference to it without a
// lifetime concern.
const ItemList &TvHomeItems::empty() {
    static const ItemList none;
    return none;
}

namespace {

// Lists up to this long change in place; longer ones (whole sections) are reset.
constexpr size_t kChangeInPlaceUpTo = 500;

// Collects the keys while checking them, so `keys` is complete only when the result is true. A
// null item fails the check as well, having no key to be matched by.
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

// Tries three ways in turn: the same keys in the same order need no row signal, a short list is
// changed step by step if m_inPlace allows it, and the rest is a reset. `records` runs parallel to
// the items by row.
void TvHomeItems::setItems(std::shared_ptr<const ItemList> items, QList<RecentEntry> records) {
    const ItemList &now = this->items();
    const ItemList &next = items ? *items : empty();
    bool same = now.size() == next.size();
    // Null entries match only each other here; two objects with one key count as the same row even
    // if their other data differs.
    if (same && &now != &next)
        for (size_t i = 0; i < now.size() && same; ++i)
            same = now[i] == next[i] || (now[i] && next[i] && now[i]->key == next[i]->key);
    if (same) {
        m_items = std::move(items);
        m_records = std::move(records);
        // The rows are the same but the objects or records behind them may be new, so all their
        // values are announced as changed.
        touch();
        return;
    }
    if (m_inPlace && changeInPlace(next, records)) {
        // The stepped list already has these keys in this order, so swapping in the caller's list
        // needs no row signal. `next` refers to *items, which is why the move waits until
        // changeInPlace() is done.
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

// Both lists are drawn from one source in its order, so rows only go or come and none moves; the
// items are told apart by identity (a provider's list may hold one key twice).
void TvHomeItems::setItemsKeepingHead(std::shared_ptr<const ItemList> items) {
    // Only the first 500 rows on either side are compared row by row; the tail is dropped and
    // added as a block. From 1200 rows to 900, rows 500 to 1199 go, the head is edited, then rows
    // 500 to 899 come in.
    const ItemList &now = this->items();
    const ItemList &next = items ? *items : empty();
    const size_t nowHead = std::min(now.size(), kChangeInPlaceUpTo);
    const size_t nextHead = std::min(next.size(), kChangeInPlaceUpTo);
    bool same = now.size() == next.size();
    for (size_t i = 0; same && i < now.size(); ++i)
        same = now[i] == next[i] || (now[i] && next[i] && now[i]->key == next[i]->key);
    // Equal lists need only new values, and with an empty side there is no head to keep;
    // setItems() covers both.
    if (same || nowHead == 0 || nextHead == 0) {
        setItems(std::move(items));
        return;
    }
    QSet<const CatalogItem *> wanted;
    wanted.reserve(qsizetype(nextHead));
    for (size_t i = 0; i < nextHead; ++i)
        wanted.insert(next[i].get());
    // The head rows that stay must come in the new head's order; else the list is reset.
    for (size_t i = 0, j = 0; i < nowHead; ++i) {
        if (!wanted.contains(now[i].get()))
            continue;
        while (j < nextHead && next[j] != now[i])
            ++j;
        if (j++ == nextHead) {
            setItems(std::move(items));
            return;
        }
    }
    // A copy of the head, which becomes the model's list and is then edited between the begin and
    // end signals.
    auto work = std::make_shared<ItemList>(now.begin(), now.begin() + qsizetype(nowHead));
    const std::shared_ptr<const ItemList> keep = m_items;  // `now` stays valid through the steps
    // Records belong to rows of the old list and would describe the wrong items once rows shift.
    m_records.clear();
    if (now.size() > nowHead) {
        beginRemoveRows({}, int(nowHead), int(now.size()) - 1);
        m_items = work;
        endRemoveRows();
    } else {
        m_items = work;
    }
    // Goes from the back so that rows still to be checked keep their numbers. Neighbouring
    // unwanted rows are joined into one removal: with 3, 4 and 5 unwanted, i = 5 finds first = 3
    // and removes all three at once.
    for (int i = int(work->size()) - 1; i >= 0; --i) {
        if (wanted.contains((*work)[size_t(i)].get()))
            continue;
        int first = i;
        while (first > 0 && !wanted.contains((*work)[size_t(first - 1)].get()))
            --first;
        beginRemoveRows({}, first, i);
        work->erase(work->begin() + first, work->begin() + i + 1);
        endRemoveRows();
        i = first;
    }
    for (size_t i = 0; i < nextHead; ++i) {
        if (i < work->size() && (*work)[i] == next[i])
            continue;
        // The first kept row not yet reached ends the run of new rows. With [A, D] becoming [A, B,
        // C, D], i = 1 stops at D, so B and C go in together at row 1. Without such a row the run
        // reaches the end of the head.
        const ItemPtr stop = i < work->size() ? (*work)[i] : nullptr;
        size_t last = i;
        while (last + 1 < nextHead && next[last + 1] != stop)
            ++last;
        beginInsertRows({}, int(i), int(last));
        work->insert(work->begin() + qsizetype(i), next.begin() + qsizetype(i), next.begin() + qsizetype(last) + 1);
        endInsertRows();
        i = last;
    }
    if (next.size() > nextHead) {
        beginInsertRows({}, int(nextHead), int(next.size()) - 1);
        // The head now equals the start of the new list, so switching to the full list adds just
        // the tail rows.
        m_items = std::move(items);
        endInsertRows();
    } else {
        m_items = std::move(items);
    }
    // Rows that moved up or down may now start a grid row.
    Q_EMIT dataChanged(index(0), index(rowCount() - 1), {FirstRole});
    Q_EMIT countChanged();
}

// Rows that stay keep their delegates (and the focus on them): the rows gone are removed, the
// others moved to their new places and the new ones inserted, one step at a time, with the
// model showing each step's list. The result has the keys of `next` in its order.
bool TvHomeItems::changeInPlace(const ItemList &next, const QList<RecentEntry> &records) {
    const ItemList &now = items();
    // An empty side has no rows to keep, and the search for moved rows below is quadratic, hence
    // the length limit.
    if (now.empty() || next.empty() || now.size() > kChangeInPlaceUpTo || next.size() > kChangeInPlaceUpTo)
        return false;
    QSet<QString> nowKeys, nextKeys;
    // Rows are matched by key, so a key held twice would make the match ambiguous.
    if (!uniqueKeys(now, &nowKeys) || !uniqueKeys(next, &nextKeys))
        return false;
    // For example [A, B, C] to [C, A, D]: B is removed, C moves from row 1 to row 0, A already
    // fits, D is inserted at row 2.
    auto work = std::make_shared<ItemList>(now);
    QList<RecentEntry> workRecords = m_records;
    // Padded or cut to one record for each row, so that the removals and moves below can use the
    // same index in both lists.
    workRecords.resize(qsizetype(work->size()));
    m_items = work;
    m_records = workRecords;
    // Backwards, since an erase shifts only the rows after it.
    for (int i = int(work->size()) - 1; i >= 0; --i) {
        if (nextKeys.contains((*work)[size_t(i)]->key))
            continue;
        beginRemoveRows({}, i, i);
        work->erase(work->begin() + i);
        m_records.removeAt(i);
        endRemoveRows();
    }
    // Before each pass, rows 0 to i - 1 are final. A wanted key is therefore at row i, further
    // down, or new.
    for (int i = 0; i < int(next.size()); ++i) {
        const ItemPtr &want = next[size_t(i)];
        const RecentEntry record = i < records.size() ? records[i] : RecentEntry{};
        // The row stays but takes the new object and record without a signal; setItems() announces
        // them through touch() afterwards.
        if (i < int(work->size()) && (*work)[size_t(i)]->key == want->key) {
            (*work)[size_t(i)] = want;
            m_records[i] = record;
            continue;
        }
        int from = -1;
        for (int j = i + 1; j < int(work->size()) && from < 0; ++j)
            if ((*work)[size_t(j)]->key == want->key)
                from = j;
        if (from >= 0) {
            // Rows only move up, so i means the same place before and after the erase, and Qt's
            // rule that the destination counts in the old numbering needs no correction.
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

// Emits nothing: rows already on screen keep values read from the old environment until a change
// such as touch() is announced.
void TvHomeItems::setEnv(TvHomeRowEnv env) { m_env = std::move(env); }

void TvHomeItems::setJumpKey(const std::optional<QString> &key) {
    if (m_jumpKey == key)
        return;
    // The old row has to be looked up before the key is replaced. Only the row that loses the mark
    // and the one that gains it are announced; a key not in the list gives -1 and is passed over.
    const int before = m_jumpKey ? indexOfKey(*m_jumpKey) : -1;
    m_jumpKey = key;
    const int after = m_jumpKey ? indexOfKey(*m_jumpKey) : -1;
    for (int row : {before, after})
        if (row >= 0)
            Q_EMIT dataChanged(index(row), index(row), {JumpRole});
}

// Leaving out the roles tells Qt views that any of them may have changed.
void TvHomeItems::touch() {
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0), index(rowCount() - 1));
}

// Null for a row out of range, so callers test one pointer instead of the bounds.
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

// 0 for a row that isn't a live channel. The row and the whole live section are both handed on,
// since the shown list may be just a part of that section; without a catalog the section is an
// empty list.
qint64 TvHomeItems::numberAt(int row) const {
    const ItemPtr item = at(row);
    if (!item || item->section != Section::live)
        return 0;
    const auto &channel = static_cast<const Channel &>(*item);
    static const ItemList none;
    const ItemList &whole = m_env.catalog ? m_env.catalog->sectionItems(Section::live) : none;
    return tvChannelNumber(channel, row, whole, m_env.catalog);
}

int TvHomeItems::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

// Copies the environment's settings into the form WatchMark takes, so that the watched, count,
// label and progress roles judge an item by the same rules.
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
    if (!item)
        return {};
    const bool live = item->section == Section::live;
    // The record list may be shorter than the item list, so a row past its end has no record.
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
        // A single variant offers no choice and is reported as 0, like none.
        return n >= 2 ? n : 0;
    }
    case FavoriteRole: return m_env.user ? m_env.user->isFavorite(item->key) : false;
    case WatchedRole: return markOf(*item, m_env).watched;
    case WatchCountRole: {
        const WatchMark mark = markOf(*item, m_env);
        // Shown as "3/10" for a count of 3 and 10, and left empty once the item is watched.
        return !mark.watched && mark.count ? QStringLiteral("%1/%2").arg(mark.count->first).arg(mark.count->second)
                                           : QString();
    }
    case WatchLabelRole: return markOf(*item, m_env).labelText();
    case ProgressRole: {
        // A completed item shows no bar, even if a position is still stored for it.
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
    // With 6 columns, rows 0, 6 and 12 start a grid row. The value depends on the row number, so
    // it changes when rows are inserted or removed above.
    case FirstRole: return row % m_columns == 0;
    case SpokenRole: {
        QStringList parts;
        // A channel is spoken as number, name and perhaps the favorite word; other items as name,
        // recent label and watch mark, with the empty ones left out.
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

namespace vexo {

// ---- the Favorites lines

TvHomeFavoriteLines::TvHomeFavoriteLines(TvHomeItems *channels, TvHomeItems *posters, int columns, QObject *parent)
    : QAbstractListModel(parent), m_channels(channels), m_posters(posters), m_columns(columns > 0 ? columns : 1) {
    // Laid out before the signals are connected, so the first sync() has a list to compare with.
    // Both sources are read directly from then on and must outlive this model.
    m_lines = layout();
    watch(channels, false);
    watch(posters, true);
}

void TvHomeFavoriteLines::watch(TvHomeItems *source, bool posters) {
    // Each step of a source's change is followed at once, so that a line never reads a row that
    // has moved under it.
    connect(source, &QAbstractItemModel::rowsInserted, this, [this] { sync(); });
    connect(source, &QAbstractItemModel::rowsRemoved, this, [this] { sync(); });
    connect(source, &QAbstractItemModel::rowsMoved, this, [this] { sync(); });
    connect(source, &QAbstractItemModel::modelReset, this, [this] { sync(); });
    connect(source, &QAbstractItemModel::dataChanged, this,
            [this, posters](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                forward(posters, from.row(), to.row(), roles);
            });
}

// Gives one line for each channel but one for each group of m_columns posters, with a heading only
// above a part that has rows. With 2 channels, 7 posters and 3 columns that makes 7 lines, the
// last holding one poster.
QList<TvHomeFavoriteLines::Line> TvHomeFavoriteLines::layout() const {
    QList<Line> out;
    const int channels = m_channels->count(), posters = m_posters->count();
    out.reserve(channels + posters / m_columns + 3);
    if (channels > 0) {
        out << Line{Kind::channelsHeading, 0, 0, QStringLiteral("h:c"), {}};
        for (int i = 0; i < channels; ++i)
            out << Line{Kind::channel, i, 1, QStringLiteral("c:") + m_channels->at(i)->key, {}};
    }
    if (posters > 0) {
        out << Line{Kind::postersHeading, 0, 0, QStringLiteral("h:p"), {}};
        for (int first = 0; first < posters; first += m_columns) {
            // The id is the line's number among the poster lines, not its content, so a poster
            // line stays in place when posters shift through it. `shows` keeps the keys, which is
            // how sync() notices the new content.
            Line line{Kind::posters, first, std::min(m_columns, posters - first),
                      QStringLiteral("p:") + QString::number(first / m_columns), {}};
            for (int k = 0; k < line.span; ++k)
                line.shows << m_posters->at(first + k)->key;
            out << line;
        }
    }
    return out;
}

namespace {

// Changes past this many lines reset the list rather than searching moves.
constexpr qsizetype kLinesInPlaceUpTo = 2000;

}  // namespace

// Matches old and new lines by id and turns the difference into removals, moves and inserts.
void TvHomeFavoriteLines::sync() {
    QList<Line> next = layout();
    QSet<QString> wanted;
    for (const Line &l : next)
        wanted.insert(l.id);
    // Fewer distinct ids than lines means that an id occurs twice, for example when a channel key
    // is listed twice, and lines could not be matched by id.
    if (wanted.size() != next.size() || next.size() > kLinesInPlaceUpTo || m_lines.size() > kLinesInPlaceUpTo) {
        beginResetModel();
        m_lines = std::move(next);
        ++m_resets;
        endResetModel();
        return;
    }
    for (int i = int(m_lines.size()) - 1; i >= 0; --i) {
        if (wanted.contains(m_lines[i].id))
            continue;
        int first = i;
        while (first > 0 && !wanted.contains(m_lines[first - 1].id))
            --first;
        beginRemoveRows({}, first, i);
        m_lines.remove(first, i - first + 1);
        endRemoveRows();
        i = first;
    }
    QSet<QString> have;
    for (const Line &l : m_lines)
        have.insert(l.id);
    // One range from the first to the last changed line is announced at the end; it may take in
    // unchanged lines between them.
    int changedFrom = -1, changedTo = -1;
    const auto changed = [&](int i) {
        changedFrom = changedFrom < 0 ? i : std::min(changedFrom, i);
        changedTo = std::max(changedTo, i);
    };
    for (int i = 0; i < int(next.size()); ++i) {
        if (i < m_lines.size() && m_lines[i].id == next[i].id) {
            if (m_lines[i].row != next[i].row || m_lines[i].span != next[i].span || m_lines[i].shows != next[i].shows)
                changed(i);
            m_lines[i] = next[i];
            continue;
        }
        if (have.contains(next[i].id)) {
            // The lines before i already match and ids in `next` are unique, so a known id that
            // isn't at i must be further down and the search ends.
            int from = i + 1;
            while (m_lines[from].id != next[i].id)
                ++from;
            beginMoveRows({}, from, from, {}, i);
            m_lines.move(from, i);
            endMoveRows();
            // The span needs no test here: it is fixed for channels and headings, and for posters
            // it is the number of keys in `shows`.
            if (m_lines[i].row != next[i].row || m_lines[i].shows != next[i].shows)
                changed(i);
            m_lines[i] = next[i];
            continue;
        }
        // A run of new lines goes in at once.
        int last = i;
        while (last + 1 < int(next.size()) && !have.contains(next[last + 1].id))
            ++last;
        beginInsertRows({}, i, last);
        for (int k = i; k <= last; ++k)
            m_lines.insert(k, next[k]);
        endInsertRows();
        // Keeps `have` in step with m_lines, as the check for known ids depends on it.
        for (int k = i; k <= last; ++k)
            have.insert(next[k].id);
        i = last;
    }
    if (changedFrom >= 0)
        Q_EMIT dataChanged(index(changedFrom), index(changedTo), {ItemRowRole, SpanRole, PostersRole});
}

// Turns a range of source rows into the lines that show them. A poster line is hit when it
// overlaps the range: a change of poster 4 with 3 columns hits the line with row 3 and span 3.
void TvHomeFavoriteLines::forward(bool fromPosters, int first, int last, const QList<int> &roles) {
    if (first < 0 || last < first)
        return;
    int from = -1, to = -1;
    for (int i = 0; i < m_lines.size(); ++i) {
        const Line &l = m_lines[i];
        const bool hit = fromPosters ? l.kind == Kind::posters && l.row + l.span > first && l.row <= last
                                     : l.kind == Kind::channel && l.row >= first && l.row <= last;
        if (hit) {
            from = from < 0 ? i : from;
            to = i;
        }
    }
    // Poster values are visible only inside the PostersRole list, so whatever changed in a poster
    // is announced as that role. Channel roles pass through unchanged, with an empty list still
    // meaning all of them.
    if (from >= 0)
        Q_EMIT dataChanged(index(from), index(to), fromPosters ? QList<int>{PostersRole} : roles);
}

int TvHomeFavoriteLines::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_lines.size()); }

QVariant TvHomeFavoriteLines::data(const QModelIndex &index, int role) const {
    const int row = index.row();
    if (row < 0 || row >= m_lines.size())
        return {};
    const Line &l = m_lines[row];
    switch (role) {
    case LineKindRole:
        switch (l.kind) {
        case Kind::channelsHeading: return QStringLiteral("channelsHeading");
        case Kind::channel: return QStringLiteral("channel");
        case Kind::postersHeading: return QStringLiteral("postersHeading");
        case Kind::posters: return QStringLiteral("posters");
        }
        return {};
    case ItemRowRole: return l.row;
    case SpanRole: return l.span;
    // The posters of a line are packed into a list of maps, since one delegate draws the whole
    // line. A new poster value must be added to this table before a delegate can see it.
    case PostersRole: {
        QVariantList out;
        if (l.kind != Kind::posters)
            return out;
        static const std::pair<int, QString> roles[] = {
            {TvHomeItems::KeyRole, QStringLiteral("itemKey")},       {TvHomeItems::NameRole, QStringLiteral("name")},
            {TvHomeItems::PictureRole, QStringLiteral("picture")},   {TvHomeItems::YearRole, QStringLiteral("year")},
            {TvHomeItems::WatchedRole, QStringLiteral("watched")},   {TvHomeItems::WatchCountRole, QStringLiteral("watchCount")},
            {TvHomeItems::WatchLabelRole, QStringLiteral("watchLabel")}, {TvHomeItems::JumpRole, QStringLiteral("jump")}};
        for (int k = 0; k < l.span; ++k) {
            const QModelIndex at = m_posters->index(l.row + k);
            QVariantMap poster;
            for (const auto &[r, name] : roles)
                poster.insert(name, m_posters->data(at, r));
            out << poster;
        }
        return out;
    }
    default: break;
    }
    // A channel line answers item roles straight from the channel model, so no copy can go stale.
    if (l.kind == Kind::channel)
        return m_channels->data(m_channels->index(l.row), role);
    // The channel roles a line of another kind declares get values of their types.
    if (role <= Qt::UserRole || role >= LineKindRole)
        return {};
    switch (role) {
    case TvHomeItems::NumberRole: return qint64(0);
    case TvHomeItems::VariantsRole: return 0;
    case TvHomeItems::FavoriteRole:
    case TvHomeItems::JumpRole: return false;
    default: return QString();
    }
}

// Extends the channel model's names, so a channel line offers the same role names as the channel
// list does.
QHash<int, QByteArray> TvHomeFavoriteLines::roleNames() const {
    QHash<int, QByteArray> names = m_channels->roleNames();
    names.insert(LineKindRole, "lineKind");
    names.insert(ItemRowRole, "itemRow");
    names.insert(SpanRole, "span");
    names.insert(PostersRole, "posters");
    return names;
}

// Finds the line that shows a row of one source: "favPosters" means the posters, any other name
// the channels. With 3 columns, poster row 4 is in the line covering rows 3 to 5. The kind is
// tested too because headings carry row 0; -1 means that no line shows the row.
int TvHomeFavoriteLines::lineOf(const QString &listName, int row) const {
    const bool posters = listName == QLatin1String("favPosters");
    for (int i = 0; i < m_lines.size(); ++i) {
        const Line &l = m_lines[i];
        if (posters ? l.kind == Kind::posters && row >= l.row && row < l.row + l.span
                    : l.kind == Kind::channel && l.row == row)
            return i;
    }
    return -1;
}

}  // namespace vexo
