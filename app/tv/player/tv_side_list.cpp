/*
 * Backs the player's side list with a Qt list model of channels, movies, series or the playing
 * series' episodes. recompute() rebuilds categories, rows and focus when the tab, category, lock
 * or episodes change, and rowCount() and data() read the result. Steps that wait for a PIN or the
 * network are coroutines; after each await they test a QPointer to the model and then m_closed, as
 * the list may be gone by then. A choice ends in emitPick(), which stores the pick before
 * finished() goes out, and showTvSideList() collects it from the model.
 */
#include "tv/player/tv_side_list.h"

#include "core/log.h"
#include "data/iptv_source.h"
#include "data/stores/progress.h"
#include "data/stores/user_store.h"
#include "features/adult_lock.h"
#include "l10n/ui_language.h"
#include "player/episode_list.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"
#include "tv/toolkit/tv_adult_pin.h"

using namespace Qt::StringLiterals;

namespace vexo {

namespace {

bool turkish() { return isTurkish(UiLanguage::instance()->l10n()); }

QString tabLabel(SideTab tab) {
    switch (tab) {
    case SideTab::live: return tr2(u"Live TV"_s, u"Canlı TV"_s);
    case SideTab::movies: return tr2(u"Movies"_s, u"Filmler"_s);
    case SideTab::series: return tr2(u"Series"_s, u"Diziler"_s);
    case SideTab::episodes: return tr2(u"Episodes"_s, u"Bölümler"_s);
    }
    return {};
}

// Episodes come from the playing series and not from a catalog section, so they give nullopt.
// Callers use that to skip the category lock, which needs a section.
std::optional<Section> sectionOf(SideTab tab) {
    switch (tab) {
    case SideTab::live: return Section::live;
    case SideTab::movies: return Section::movies;
    case SideTab::series: return Section::series;
    case SideTab::episodes: return std::nullopt;
    }
    return std::nullopt;
}

// An episode without a title gets one from its number: season 2, episode 5 reads "S2 E5  Episode
// 5", in Turkish "S2 B5  Bölüm 5".
QString episodeLine(const Episode &e) {
    const QString title = e.title.isEmpty() ? tr2(u"Episode "_s, u"Bölüm "_s) + QString::number(e.episodeNum) : e.title;
    return u"S"_s + QString::number(e.season) + tr2(u" E"_s, u" B"_s) + QString::number(e.episodeNum) + u"  "_s + title;
}

}  // namespace

// Catalog, user store and source are functions and not stored pointers, so the list asks the app
// state anew each time and doesn't hold on to a store that has been replaced. The gates show the
// PIN question and answer whether it was passed.
TvSideListServices TvSideListServices::standard() {
    TvSideListServices s;
    s.catalog = [] { return AppState::instance()->catalog(); };
    s.user = [] { return AppState::instance()->user(); };
    s.source = [] { return AppState::instance()->source(); };
    s.lock = AdultLock::instance();
    s.itemGate = [](QQuickItem *context, ItemPtr item) { return tvAdultGate(context, std::move(item)); };
    s.categoryGate = [](QQuickItem *context, Section section, QString id) {
        return tvAdultCategoryGate(context, section, std::move(id));
    };
    return s;
}

TvSideList::TvSideList(TvSideListSetup setup, TvSideListServices services, QObject *parent)
    : QAbstractListModel(parent), m_setup(std::move(setup)), m_s(std::move(services)) {
    m_episodes = m_setup.episodes;
    // The opening tab follows what plays: live has its one tab, a series with a known episode
    // opens on its episodes, a series without one on the series tab, and the rest on movies.
    const bool series = bool(std::dynamic_pointer_cast<const Series>(m_setup.current));
    if (m_setup.live)
        m_tab = SideTab::live;
    else if (series && m_setup.episode)
        m_tab = SideTab::episodes;
    else
        m_tab = series ? SideTab::series : SideTab::movies;
    // Started before recompute(): a QCoro task runs at once up to its first wait, so a missing
    // source has already set m_episodesFailed when the empty list is first shown.
    if (m_tab == SideTab::episodes && m_episodes.empty())
        loadEpisodes();
    // The starting value onLock() compares with, so that only a real switch of the lock rebuilds
    // the list.
    m_guarding = m_s.lock && m_s.lock->guarding();
    recompute();
    if (m_s.lock)
        connect(m_s.lock, &AdultLock::changed, this, &TvSideList::onLock);
}

TvSideList::~TvSideList() { m_closed = true; }

UserStore *TvSideList::user() const { return m_s.user ? m_s.user() : nullptr; }
CatalogPtr TvSideList::catalog() const { return m_s.catalog ? m_s.catalog() : nullptr; }
std::optional<Section> TvSideList::section() const { return sectionOf(m_tab); }

int TvSideList::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(rowTotal()); }

QVariant TvSideList::data(const QModelIndex &index, int role) const {
    // An index kept from before a rebuild may point past the new end and gets an empty value.
    if (!index.isValid() || index.row() >= int(rowTotal()))
        return {};
    const Row row = rowAt(size_t(index.row()));
    const CatalogItem *item = row.item.get();
    const auto channel = dynamic_cast<const Channel *>(item);
    const auto movie = dynamic_cast<const Movie *>(item);
    // Left null for an episode row, so the series cover, year and error line can't appear on it.
    const auto series = row.episode ? nullptr : dynamic_cast<const Series *>(item);
    UserStore *store = user();
    // Called by the roles that need it and not for every read, since it goes to the user store.
    // Episodes are stored under "ep:" and their id, movies under "movie:" and their stream id;
    // channels and series have no progress here.
    const auto progress = [&]() -> std::optional<Progress> {
        if (!store)
            return std::nullopt;
        if (row.episode)
            return store->progress(u"ep:"_s + row.episode->id);
        if (movie)
            return store->progress(u"movie:"_s + QString::number(movie->streamId));
        return std::nullopt;
    };
    const bool failed = series && m_failedKey == item->key;
    switch (role) {
    case KeyRole: return keyAt(index.row());
    case NameRole:
        if (row.episode)
            return episodeLine(*row.episode);
        if (movie)
            return movie->title.isEmpty() ? movie->name : movie->title;
        if (series)
            return series->title.isEmpty() ? series->name : series->title;
        return item ? item->name : QString();
    case KindRole:
        return row.episode ? u"episode"_s : channel ? u"channel"_s : movie ? u"movie"_s : u"series"_s;
    case PictureRole:
        if (channel)
            return channel->icon.value_or(QString());
        if (movie)
            return movie->icon.value_or(QString());
        if (series)
            return series->cover.value_or(QString());
        return QString();
    case CurrentRole: return isCurrent(row);
    case SecondRole:
        if (failed)
            return turkish() ? m_failedTr : m_failedEn;
        if (movie && movie->year)
            return QString::number(*movie->year);
        if (series && series->year)
            return QString::number(*series->year);
        return QString();
    case SecondErrorRole: return failed;
    case ProgressRole: {
        const std::optional<Progress> p = progress();
        // -1 stands for no bar: a movie at 0.4 gives 0.4, while an item not begun or already
        // finished gives -1.
        return p && p->fraction() > 0 && !p->finished() ? p->fraction() : -1.0;
    }
    // The watched mark gives way while the series is being resolved, when ResolvingRole is true
    // for the same row.
    case WatchedRole: return !(series && m_resolvingKey == item->key) && isWatchedProgress(progress());
    case ResolvingRole: return bool(series && m_resolvingKey == item->key);
    case FavoriteRole: return bool(channel && store && store->isFavorite(channel->key));
    default: return {};
    }
}

// QML delegates bind to these names, so renaming one here needs the same change there.
QHash<int, QByteArray> TvSideList::roleNames() const {
    return {{KeyRole, "itemKey"},       {NameRole, "name"},         {KindRole, "kind"},          {PictureRole, "picture"},
            {CurrentRole, "current"},   {SecondRole, "second"},      {SecondErrorRole, "secondError"},
            {ProgressRole, "progress"}, {WatchedRole, "watched"},    {ResolvingRole, "resolving"},
            {FavoriteRole, "favorite"}};
}

QString TvSideList::scrimLabel() const { return tr2(u"Channels, movies & series"_s, u"Kanallar, filmler ve diziler"_s); }
QString TvSideList::header() const { return tr2(u"Channel List"_s, u"Kanal Listesi"_s); }

// Also the list of tabs setTab() accepts. Live stands alone, and episodes are offered just when
// the playing item is a series, as they are read from it.
std::vector<SideTab> TvSideList::tabList() const {
    if (live())
        return {SideTab::live};
    std::vector<SideTab> out{SideTab::movies, SideTab::series};
    if (std::dynamic_pointer_cast<const Series>(m_setup.current))
        out.push_back(SideTab::episodes);
    return out;
}

QVariantList TvSideList::tabs() const {
    QVariantList out;
    for (SideTab t : tabList())
        out << QVariantMap{{u"id"_s, int(t)}, {u"label"_s, tabLabel(t)}, {u"shown"_s, t == m_tab}};
    return out;
}

// The label promises a choice of quality when the channel has at least two variants.
bool TvSideList::tracksQuality() const {
    const auto channel = std::dynamic_pointer_cast<const Channel>(m_setup.current);
    return channel && channel->variants.size() > 1;
}

QString TvSideList::tracksLabel() const {
    return tracksQuality() ? tr2(u"Quality, Audio & Subtitles"_s, u"Kalite, Ses ve Altyazı"_s)
                           : tr2(u"Audio, Subtitles & Picture"_s, u"Ses, Altyazı ve Görüntü"_s);
}

QVariantList TvSideList::categories() const {
    QVariantList out;
    const bool tr = turkish();
    const QString chosen = categoryId();
    for (const SideCategory &c : m_cats)
        out << QVariantMap{{u"id"_s, c.id}, {u"label"_s, c.label(tr)}, {u"chosen"_s, c.id == chosen}};
    return out;
}

// Empty when nothing is remembered for the tab. recompute() fills the entry, except on the
// episodes tab while no season is known.
QString TvSideList::categoryId() const {
    const auto it = m_catOfTab.find(m_tab);
    return it == m_catOfTab.end() ? QString() : it->second;
}

QString TvSideList::categoryLabel() const {
    const QString id = categoryId();
    for (const SideCategory &c : m_cats)
        if (c.id == id)
            return c.label(turkish());
    return {};
}

int TvSideList::chosenIndex() const {
    const QString id = categoryId();
    for (size_t i = 0; i < m_cats.size(); ++i)
        if (m_cats[i].id == id)
            return int(i);
    // An unknown category counts as the first, so stepping has a place to start from.
    return 0;
}

QString TvSideList::pickerHeader() const {
    return tr2(u"Categories"_s, u"Kategoriler"_s) + u" ("_s + QString::number(m_cats.size()) + u")"_s;
}

QString TvSideList::emptyText() const {
    // A failed load and a series without episodes look the same as rows, so m_episodesFailed tells
    // them apart.
    if (m_tab == SideTab::episodes)
        return m_episodesFailed ? tr2(u"Couldn't load episodes"_s, u"Bölümler alınamadı"_s)
                                : tr2(u"No episodes in this series"_s, u"Bu dizide bölüm yok"_s);
    return tr2(u"Nothing in this list"_s, u"Bu listede içerik yok"_s);
}

QString TvSideList::keyAt(int row) const {
    if (row < 0 || row >= int(rowTotal()))
        return {};
    const Row r = rowAt(size_t(row));
    return r.episode ? u"ep:"_s + r.episode->id : r.item->key;
}

// Compares ids and keys instead of pointers, so the playing item is still found when the catalog
// holds another object for it.
bool TvSideList::isCurrent(const Row &row) const {
    if (row.episode)
        return m_setup.episode && m_setup.episode->id == row.episode->id;
    return m_setup.current && row.item && row.item->key == m_setup.current->key;
}

// Rebuilds everything the view reads, in one model reset, so no row is read half changed. The
// chosen category is remembered per tab and checked again here, because seasons, categories and
// the lock may have changed since. keepFocus holds a row position; without it the focus goes to
// the playing item.
void TvSideList::recompute(std::optional<int> keepFocus) {
    beginResetModel();
    m_items.clear();
    m_rowEpisodes.clear();
    m_episodeRows = m_tab == SideTab::episodes;
    m_cats.clear();
    if (m_tab == SideTab::episodes) {
        std::vector<int> seasons;
        for (const Episode &e : m_episodes)
            seasons.push_back(e.season);
        // unique() removes neighbours only, so the seasons are sorted first: 2, 1, 2 becomes 1, 2.
        std::sort(seasons.begin(), seasons.end());
        seasons.erase(std::unique(seasons.begin(), seasons.end()), seasons.end());
        for (int n : seasons)
            m_cats.push_back({QString::number(n), u"Season "_s + QString::number(n), u"Sezon "_s + QString::number(n)});
        const auto it = m_catOfTab.find(m_tab);
        // The season the user chose comes first, then that of the playing episode. If neither
        // exists among the loaded episodes, the first season is taken below.
        QString id = it != m_catOfTab.end() ? it->second
                     : m_setup.episode      ? QString::number(m_setup.episode->season)
                                            : QString();
        if (std::none_of(m_cats.begin(), m_cats.end(), [&](const SideCategory &c) { return c.id == id; }))
            id = m_cats.empty() ? QString() : m_cats.front().id;
        // Nothing is remembered while no season is known: the episodes still loading come
        // up on the playing episode's season.
        if (m_cats.empty())
            m_catOfTab.erase(m_tab);
        else
            m_catOfTab[m_tab] = id;
        for (const Episode &e : m_episodes)
            if (QString::number(e.season) == id)
                m_rowEpisodes.push_back(e);
    } else if (const CatalogPtr cat = catalog()) {
        // section() has a value here, since episodes are the one tab without a section and were
        // handled above.
        const Section s = *section();
        m_cats = sideCategories(*cat, s, user(), m_s.lock);
        const auto it = m_catOfTab.find(m_tab);
        QString id = it != m_catOfTab.end() ? it->second
                                            : sideDefaultCategory(*cat, s, m_setup.current.get(), user(), m_s.lock);
        const bool known = std::any_of(m_cats.begin(), m_cats.end(), [&](const SideCategory &c) { return c.id == id; });
        // A category that vanished or is now guarded falls back to the one for everything. This is
        // also how the list leaves a guarded category when the lock comes on while it is shown.
        if (!known || (m_s.lock && m_s.lock->guardsCategory(s, id)))
            id = QString::fromUtf16(kSideAll);
        m_catOfTab[m_tab] = id;
        m_items = sideItems(*cat, s, id, user(), m_s.lock);
    }
    const int total = int(rowTotal());
    // The kept position is clamped because its row may be gone: with the last of 5 rows removed,
    // position 4 becomes 3. An empty list gives 0.
    m_focusIndex = keepFocus ? (total == 0 ? 0 : std::clamp(*keepFocus, 0, total - 1)) : currentRow();
    endResetModel();
    Q_EMIT changed();
}

// The playing item's row, else the first. The catalog's own object for the key is looked for
// by address first: a long list is scanned without reading its items.
int TvSideList::currentRow() const {
    if (m_episodeRows || !m_setup.current) {
        for (size_t i = 0; i < rowTotal(); ++i)
            if (isCurrent(rowAt(i)))
                return int(i);
        return 0;
    }
    const CatalogPtr cat = catalog();
    if (const ItemPtr same = cat ? cat->item(m_setup.current->key) : nullptr) {
        const auto it = std::find(m_items.begin(), m_items.end(), same);
        if (it != m_items.end())
            return int(it - m_items.begin());
    }
    // Compares keys when the catalog's object isn't among the rows, for instance because the
    // catalog no longer has the key.
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i] && m_items[i]->key == m_setup.current->key)
            return int(i);
    return 0;
}

// Tells the view to read all roles of the existing rows again without a reset, so the rows stay in
// place. An empty list has no valid range and sends only changed().
void TvSideList::refreshRows() {
    if (rowTotal() > 0)
        Q_EMIT dataChanged(index(0), index(int(rowTotal()) - 1));
    Q_EMIT changed();
}

// m_closed lets finished() go out once, however many ways of closing meet; the other actions test
// it too and do nothing afterwards.
void TvSideList::finish() {
    if (m_closed)
        return;
    m_closed = true;
    Q_EMIT finished();
}

void TvSideList::emitPick(PlayerPick pick) {
    if (m_closed)
        return;
    // Stored before finish(), because a listener to finished() may read the pick straight away.
    m_pick = std::move(pick);
    finish();
}

// Leaves the live list for something else: the callback runs while the list is still open, and the
// list closes after it.
void TvSideList::handOver(const std::function<void()> &callback) {
    if (m_closed || !live())
        return;
    if (callback)
        callback();
    finish();
}

// Goes back one level at a time: an open picker closes first, and the next press closes the list.
void TvSideList::back() {
    if (m_closed)
        return;
    if (m_pickerOpen)
        closePickerWith(std::nullopt);
    else
        finish();
}

void TvSideList::setTab(int value) {
    const std::vector<SideTab> list = tabList();
    if (m_closed || std::find(list.begin(), list.end(), SideTab(value)) == list.end() || SideTab(value) == m_tab)
        return;
    m_tab = SideTab(value);
    m_failedKey.clear();
    // No second request is sent while one is running. After a failed load the episodes are still
    // empty, so coming back to the tab tries again.
    if (m_tab == SideTab::episodes && m_episodes.empty() && !m_episodesLoading)
        loadEpisodes();
    recompute();
}

// Moves by step to a neighbouring category, wrapping round at both ends. A guarded neighbour asks
// for the PIN, and a refusal goes on to the next category that isn't guarded. m_asking keeps a
// second key press from opening another question on top.
QCoro::Task<> TvSideList::stepCatTask(int step) {
    if (m_closed || m_cats.size() < 2 || m_asking)
        co_return;
    QPointer<TvSideList> self(this);
    const int n = int(m_cats.size());
    const int i = chosenIndex();
    // The second modulo is needed because C++ keeps the sign of a negative remainder. With 5
    // categories, from index 0 and step -1, -1 % 5 is -1, and adding 5 gives 4, the last one.
    const auto at = [&](int k) { return ((i + step * k) % n + n) % n; };
    QString candidate = m_cats[size_t(at(1))].id;
    const std::optional<Section> s = section();
    if (s && m_s.lock && m_s.lock->guardsCategory(*s, candidate)) {
        // Copied because a lock change during the question can run recompute() and replace m_cats,
        // while at() still counts with the old size and position.
        const SideTab tab = m_tab;
        const std::vector<SideCategory> cats = m_cats;
        m_asking = true;
        const bool given = m_s.categoryGate ? co_await m_s.categoryGate(context, *s, candidate) : false;
        if (!self)
            co_return;
        m_asking = false;
        if (m_closed || m_tab != tab)
            co_return;
        if (!given) {
            std::optional<QString> next;
            // Starts at 2, as the neighbour at 1 was just refused. At k = n the search is back at
            // the category it started from, so the list stays there if nothing else is open.
            for (int k = 2; k <= n && !next; ++k) {
                const QString id = cats[size_t(at(k))].id;
                if (!m_s.lock->guardsCategory(*s, id))
                    next = id;
            }
            if (!next)
                co_return;
            candidate = *next;
        }
    }
    m_catOfTab[m_tab] = candidate;
    recompute();
    Q_EMIT focusCategoryLater();
}

void TvSideList::openPicker() {
    if (m_closed || m_cats.empty())
        return;
    m_pickerOpen = true;
    Q_EMIT changed();
    Q_EMIT focusPickerLater();
}

QCoro::Task<> TvSideList::pickCatTask(QString id) {
    if (m_closed || !m_pickerOpen)
        co_return;
    QPointer<TvSideList> self(this);
    const std::optional<Section> s = section();
    if (s && m_s.lock && m_s.lock->guardsCategory(*s, id)) {
        const bool given = m_s.categoryGate ? co_await m_s.categoryGate(context, *s, id) : false;
        // A refused PIN leaves the picker open, so another category can be chosen.
        if (!self || m_closed || !given)
            co_return;
    }
    closePickerWith(id);
}

void TvSideList::closePickerWith(std::optional<QString> pick) {
    if (m_closed)
        return;
    m_pickerOpen = false;
    // With a pick the rows are rebuilt and get the focus; without one nothing but the picker
    // changes and the focus returns to the category control.
    if (pick) {
        m_catOfTab[m_tab] = *pick;
        recompute();
        Q_EMIT focusRowLater();
    } else {
        Q_EMIT changed();
        Q_EMIT focusCategoryLater();
    }
}

// Turns a row into a pick that closes the list. Episodes, channels and movies do so directly; a
// series first has to be resolved to an episode and keeps the list open meanwhile, with the row
// marked as resolving.
QCoro::Task<> TvSideList::selectTask(int at) {
    if (m_closed || at < 0 || at >= int(rowTotal()))
        co_return;
    QPointer<TvSideList> self(this);
    // Copies: the rows may be rebuilt while the PIN is asked.
    const ItemPtr item = rowAt(size_t(at)).item;
    const std::optional<Episode> episode =
        m_episodeRows ? std::optional<Episode>(m_rowEpisodes[size_t(at)]) : std::nullopt;
    const auto series = episode ? nullptr : std::dynamic_pointer_cast<const Series>(item);
    if (series && !m_resolvingKey.isEmpty())
        co_return;  // one series at a time
    if (!episode && m_s.lock && m_s.lock->guards(*item)) {
        if (m_asking)
            co_return;
        m_asking = true;
        const bool given = m_s.itemGate ? co_await m_s.itemGate(context, item) : false;
        if (!self)
            co_return;
        // Cleared before the answer is looked at, so a refused PIN doesn't block the next
        // question.
        m_asking = false;
        if (!given || m_closed)
            co_return;
    }
    if (episode) {
        // Gets the episodes of all seasons, not just the rows shown for the chosen season.
        if (auto current = std::dynamic_pointer_cast<const Series>(m_setup.current))
            emitPick(episodePick(current, *episode, m_episodes, user()));
        co_return;
    }
    if (auto channel = std::dynamic_pointer_cast<const Channel>(item)) {
        PlayerPick pick;
        pick.item = channel;
        // The pick carries the channels of the shown category in their list order.
        pick.channels.reserve(m_items.size());
        for (const ItemPtr &r : m_items)
            if (auto c = std::dynamic_pointer_cast<const Channel>(r))
                pick.channels.push_back(std::move(c));
        emitPick(std::move(pick));
        co_return;
    }
    if (auto movie = std::dynamic_pointer_cast<const Movie>(item)) {
        emitPick(moviePick(movie, user(), m_items, m_s.lock));
        co_return;
    }
    // Tested a second time because another series may have started to resolve while the PIN was
    // being asked for this one.
    if (!series || !m_resolvingKey.isEmpty())
        co_return;
    m_resolvingKey = series->key;
    m_failedKey.clear();
    refreshRows();
    std::optional<PlayerPick> pick;
    bool failed = false;
    try {
        // The user store goes along as a function, so the resolver can ask for it when it needs it
        // and not rely on a pointer taken before a wait.
        pick = co_await resolveSeriesPick(m_s.source ? m_s.source() : nullptr, m_s.user, series);
    } catch (const std::exception &e) {
        failed = true;
        if (self)
            logLine(u"player"_s, u"series pick of the side list: "_s + QString::fromUtf8(e.what()));
    }
    if (!self || m_closed)
        co_return;
    if (pick) {
        emitPick(std::move(*pick));
        co_return;
    }
    // Without a pick the list stays usable: the row shows the reason, and clearing the key allows
    // the next series. Both languages are stored, so data() can follow a language change.
    m_resolvingKey.clear();
    m_failedKey = series->key;
    m_failedEn = failed ? u"Couldn't load episodes"_s : u"No episodes in this series"_s;
    m_failedTr = failed ? u"Bölümler alınamadı"_s : u"Bu dizide bölüm yok"_s;
    refreshRows();
}

void TvSideList::toggleFavorite(int at) {
    UserStore *store = user();
    if (m_closed || !store || at < 0 || at >= int(rowTotal()))
        return;
    const auto channel = std::dynamic_pointer_cast<const Channel>(rowAt(size_t(at)).item);
    if (!channel)
        return;
    store->toggleFavorite(channel->key);
    // In the favourites the toggled channel leaves the list, which takes a full rebuild. Passing
    // its position puts the focus on the row that moves up into its place.
    if (categoryId() == QString::fromUtf16(kSideFavorites)) {
        recompute(at);
        Q_EMIT focusRowLater();
        return;
    }
    // Elsewhere the rows stay the same, so a reset is avoided. The categories are still made
    // again, since they are built from the user store too.
    if (const CatalogPtr cat = catalog(); cat && section())
        m_cats = sideCategories(*cat, *section(), store, m_s.lock);
    Q_EMIT dataChanged(index(at), index(at), {FavoriteRole});
    Q_EMIT changed();
}

QCoro::Task<> TvSideList::loadEpisodes() {
    const SeriesPtr series = std::dynamic_pointer_cast<const Series>(m_setup.current);
    const std::shared_ptr<IptvSource> source = m_s.source ? m_s.source() : nullptr;
    if (!series || !source) {
        // Only a missing source counts as a failure; a playing item that isn't a series simply has
        // no episodes.
        m_episodesFailed = !source;
        co_return;
    }
    QPointer<TvSideList> self(this);
    m_episodesLoading = true;
    m_episodesFailed = false;
    try {
        const Json answer = co_await source->seriesInfo(series->seriesId);
        if (!self || m_closed)
            co_return;
        m_episodes = episodesOfSeriesAnswer(answer, series->seriesId, user());
    } catch (const std::exception &e) {
        if (!self || m_closed)
            co_return;
        logLine(u"player"_s, u"episodes of the side list: "_s + QString::fromUtf8(e.what()));
        m_episodesFailed = true;
    }
    // Reset before recompute(), on success and on failure alike, so a later setTab() may load
    // again.
    m_episodesLoading = false;
    recompute();
    // The user may have changed tabs during the load, and the focus must not be pulled away from
    // there.
    if (m_tab == SideTab::episodes)
        Q_EMIT focusRowLater();
}

void TvSideList::onLock() {
    const bool guarding = m_s.lock && m_s.lock->guarding();
    // The lock's signal can come without a switch between guarding and not guarding; a rebuild
    // then would only reset the focus.
    if (m_closed || guarding == m_guarding)
        return;
    m_guarding = guarding;
    recompute();
    Q_EMIT lockChanged();
}

// Returns a reference to the one function that shows a panel, so it can be replaced for the whole
// process. The standard one pushes a dialog route that gets the model as "panel" and waits for it
// to close; without a navigator it returns nothing at once.
TvPanelShow &tvPanelShow() {
    static TvPanelShow show = [](QQuickItem *context, QUrl url, QObject *model) -> QCoro::Task<std::optional<QVariant>> {
        Navigator *nav = context ? Navigator::of(context) : nullptr;
        QPointer<NavRoute> route =
            nav ? nav->pushUrl(url, {{u"panel"_s, QVariant::fromValue(model)}}, int(NavRoute::Kind::dialog), false)
                : nullptr;
        if (!route)
            co_return std::nullopt;
        co_return co_await route->result();
    };
    return show;
}

QCoro::Task<std::optional<PlayerPick>> showTvSideList(QQuickItem *context, TvSideListSetup setup,
                                                      TvSideListServices services) {
    // The model has no parent, so this function has to dispose of it. The QPointer covers the case
    // that something else deletes it while the panel is open.
    auto *model = new TvSideList(std::move(setup), std::move(services));
    QPointer<TvSideList> guard(model);
    model->context = context;
    static const QUrl url(u"qrc:/qt/qml/Vexo/tv/player/TvSideList.qml"_s);
    // The route's own answer is ignored; the choice is read from the model.
    co_await tvPanelShow()(context, url, model);
    std::optional<PlayerPick> pick;
    if (guard) {
        // Closed before the pick is read, so a PIN question or series request that ends later
        // finds m_closed set and changes nothing. deleteLater() then leaves the deletion to the
        // event loop, when the calls now on the stack have returned.
        guard->markClosed();
        pick = guard->pick();
        guard->deleteLater();
    }
    co_return pick;
}

}  // namespace vexo
