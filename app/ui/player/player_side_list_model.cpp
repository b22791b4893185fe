/*
 * Fills the player's side list with channels, movies, series or the episodes of the playing
 * series, and turns a tapped row into a PlayerPick. The setup and current key may be set first;
 * load() then picks the start tab, and from there on setters rebuild the rows. Rebuilding goes
 * through recompute(), which derives categories, rows and current index from the tab, query,
 * catalog and lock. PIN questions, episode loading and series picks are coroutines that hold
 * m_alive and test it after each wait, before touching the model again.
 */
#include "ui/player/player_side_list_model.h"

#include "core/log.h"
#include "data/iptv_source.h"
#include "data/stores/progress.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "features/adult_lock.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "ui/pin/adult_pin.h"

namespace vexo {

namespace {

bool turkishUi() { return isTurkish(UiLanguage::instance()->l10n()); }
QString tx(const char *en, const char *tr) { return turkishUi() ? QString::fromUtf8(tr) : QString::fromUtf8(en); }

QString tabLabel(SideTab tab, bool tr) {
    switch (tab) {
    case SideTab::live: return tr ? QStringLiteral("Canlı TV") : QStringLiteral("Live TV");
    case SideTab::movies: return tr ? QStringLiteral("Filmler") : QStringLiteral("Movies");
    case SideTab::series: return tr ? QStringLiteral("Diziler") : QStringLiteral("Series");
    case SideTab::episodes: return tr ? QStringLiteral("Bölümler") : QStringLiteral("Episodes");
    }
    return {};
}

// The episodes tab has no section of its own and falls to live, so choose() and recompute() test
// for that tab before they use the section.
Section sectionOf(SideTab tab) {
    switch (tab) {
    case SideTab::movies: return Section::movies;
    case SideTab::series: return Section::series;
    default: return Section::live;
    }
}

// The settings key of a tab's sort order.
QString sortKeyOf(SideTab tab) {
    switch (tab) {
    case SideTab::movies: return QStringLiteral("movie");
    case SideTab::series: return QStringLiteral("series");
    default: return QStringLiteral("live");
    }
}

// The stored number is checked against the range of modes before the cast; without settings or
// with a value out of range the provider's order is used.
SortMode sortFor(SideTab tab) {
    AppState *a = AppState::instance();
    if (!a || !a->hasSettings())
        return SortMode::provider;
    const int mode = a->settings().sortFor(sortKeyOf(tab));
    return mode >= 0 && mode < kSortModeCount ? SortMode(mode) : SortMode::provider;
}

// An untitled episode gets its number as title: season 2, episode 5 gives "S2 E5 · Episode 5", or
// "S2 B5 · Bölüm 5" in Turkish.
QString episodeLabel(const Episode &e, bool tr) {
    const QString title = e.title.isEmpty()
                              ? (tr ? QStringLiteral("Bölüm ") : QStringLiteral("Episode ")) + QString::number(e.episodeNum)
                              : e.title;
    return QStringLiteral("S") + QString::number(e.season) + (tr ? QStringLiteral(" B") : QStringLiteral(" E")) +
           QString::number(e.episodeNum) + QStringLiteral(" · ") + title;
}

}  // namespace

// The three lookups ask AppState at call time, so the model can be made before it exists; they
// give null until then.
PlayerSideListModel::PlayerSideListModel(QObject *parent) : QAbstractListModel(parent) {
    source = [] { return AppState::instance() ? AppState::instance()->source() : nullptr; };
    store = [] { return AppState::instance() ? AppState::instance()->user() : nullptr; };
    catalogSource = [] { return AppState::instance() ? AppState::instance()->catalog() : nullptr; };
}

// Coroutines still waiting hold their own copy of this flag and return when they find it false,
// since the model's members are gone by then.
PlayerSideListModel::~PlayerSideListModel() { *m_alive = false; }

UserStore *PlayerSideListModel::user() const { return store ? store() : nullptr; }
const AdultLock *PlayerSideListModel::lock() const { return AdultLock::instance(); }
Section PlayerSideListModel::section() const { return sectionOf(m_tab); }

// A flat list: Qt asks for the children of a row with a valid parent, and there are none.
int PlayerSideListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant PlayerSideListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= int(m_rows.size()))
        return {};
    const Row &row = m_rows[size_t(index.row())];
    const bool tr = turkishUi();
    const CatalogItem *item = row.item.get();
    // An episode row carries its series as the item, so series is set there as well. That is why
    // the roles below test row.episode before the item's type.
    const auto channel = dynamic_cast<const Channel *>(item);
    const auto movie = dynamic_cast<const Movie *>(item);
    const auto series = dynamic_cast<const Series *>(item);
    // Episode rows share one item, so their key comes from the episode id, in the same "ep:" form
    // as their progress record.
    const QString key = row.episode ? QStringLiteral("ep:") + row.episode->id : item->key;
    // The progress record the row reads: movies and episodes only.
    auto progress = [&]() -> std::optional<Progress> {
        UserStore *u = user();
        if (!u)
            return std::nullopt;
        if (row.episode)
            return u->progress(QStringLiteral("ep:") + row.episode->id);
        if (movie)
            return u->progress(QStringLiteral("movie:") + QString::number(movie->streamId));
        return std::nullopt;
    };
    // A failed series pick shows its message in place of the year.
    auto subtitle = [&]() -> QString {
        if (series && m_failedKey == item->key)
            return tr ? m_failedTr : m_failedEn;
        if (movie && movie->year)
            return QString::number(*movie->year);
        if (series && series->year)
            return QString::number(*series->year);
        return {};
    };
    switch (role) {
    case KeyRole: return key;
    case NameRole:
        if (row.episode)
            return episodeLabel(*row.episode, tr);
        if (movie)
            return movie->title.isEmpty() ? movie->name : movie->title;
        if (series)
            return series->title.isEmpty() ? series->name : series->title;
        return item->name;
    case IconRole:
        if (row.episode)
            return QString();
        if (channel)
            return channel->icon.value_or(QString());
        if (movie)
            return movie->icon.value_or(QString());
        if (series)
            return series->cover.value_or(QString());
        return QString();
    case NumberRole: return channel ? int(channel->number) : 0;
    case CurrentRole: return isCurrent(row);
    case KindRole:
        return row.episode ? QStringLiteral("episode")
               : channel   ? QStringLiteral("channel")
               : movie     ? QStringLiteral("movie")
                           : QStringLiteral("series");
    case SubtitleRole: return row.episode ? QString() : subtitle();
    case SubtitleErrorRole: return bool(series && !row.episode && m_failedKey == item->key);
    case ProgressRole: {
        // A bar only for an unfinished record under way, and only where no subtitle shows.
        if (!row.episode && !subtitle().isEmpty())
            return -1.0;
        const std::optional<Progress> p = progress();
        if (!p || p->fraction() <= 0 || p->finished())
            return -1.0;
        return p->fraction();
    }
    // Channels and series have no record here, so the test gets an empty value for them.
    case WatchedRole: return !(series && m_resolvingKey == item->key) && isWatchedProgress(progress());
    case ResolvingRole: return bool(series && !row.episode && m_resolvingKey == item->key);
    default: return {};
    }
}

// Views bind to these strings, and some differ from the role's name, such as "picture" for
// IconRole; a rename must be made in the views too.
QHash<int, QByteArray> PlayerSideListModel::roleNames() const {
    return {{KeyRole, "itemKey"},     {NameRole, "name"},         {IconRole, "picture"},
            {NumberRole, "number"},   {CurrentRole, "current"},   {KindRole, "kind"},
            {SubtitleRole, "subtitle"}, {SubtitleErrorRole, "subtitleError"}, {ProgressRole, "progress"},
            {WatchedRole, "watched"}, {ResolvingRole, "resolving"}};
}

QVariant PlayerSideListModel::setupValue() const { return QVariant::fromValue(m_setup); }

// A value of another type is ignored: the former setup stays and no signal goes out.
void PlayerSideListModel::setSetup(const QVariant &setup) {
    if (setup.canConvert<SideListSetup>())
        setSetup(setup.value<SideListSetup>());
}

// Before load() the setup is just stored, because the start tab is not chosen yet; afterwards the
// rows are rebuilt and scrolled at once.
void PlayerSideListModel::setSetup(SideListSetup setup) {
    m_setup = std::move(setup);
    m_episodes = m_setup.episodes;
    if (m_loaded)
        refreshList();
    Q_EMIT changed();
}

void PlayerSideListModel::setCurrentKey(const QString &key) {
    if (key == m_currentKey)
        return;
    m_currentKey = key;
    if (m_loaded)
        refreshList();
    Q_EMIT changed();
}

QVariantList PlayerSideListModel::tabs() const {
    QVariantList out;
    const bool tr = turkishUi();
    std::vector<SideTab> list{SideTab::live, SideTab::movies, SideTab::series};
    // The episodes tab exists just for a series item; setTab() refuses it under the same
    // condition.
    if (std::dynamic_pointer_cast<const Series>(m_setup.item))
        list.push_back(SideTab::episodes);
    for (SideTab t : list)
        out << QVariantMap{{QStringLiteral("id"), int(t)}, {QStringLiteral("label"), tabLabel(t, tr)}};
    return out;
}

QVariantList PlayerSideListModel::categories() const {
    QVariantList out;
    const bool tr = turkishUi();
    for (const SideCategory &c : m_categories)
        out << QVariantMap{{QStringLiteral("id"), c.id}, {QStringLiteral("label"), c.label(tr)}};
    return out;
}

QString PlayerSideListModel::categoryLabel() const {
    for (const SideCategory &c : m_categories)
        if (c.id == m_categoryId)
            return c.label(turkishUi());
    return {};
}

// Hidden during a search, and also when the chosen id is not among the current categories.
bool PlayerSideListModel::showCategory() const {
    if (!m_query.isEmpty() || m_categories.empty())
        return false;
    return std::any_of(m_categories.begin(), m_categories.end(), [&](const SideCategory &c) { return c.id == m_categoryId; });
}

QString PlayerSideListModel::searchHint() const {
    const bool tr = turkishUi();
    const QString label = tabLabel(m_tab, tr);
    // The word order differs by language: "Search Movies", but "Filmler içinde ara".
    return tr ? label + QStringLiteral(" içinde ara") : QStringLiteral("Search ") + label;
}

QString PlayerSideListModel::emptyText() const {
    if (m_tab == SideTab::episodes)
        return m_failed ? tx("Couldn't load episodes", "Bölümler alınamadı")
                        : tx("No episodes in this series", "Bu dizide bölüm yok");
    return m_query.isEmpty() ? tx("Nothing in this list", "Bu listede içerik yok") : tx("No results found", "Sonuç bulunamadı");
}

void PlayerSideListModel::setQuery(const QString &query) {
    if (query == m_query)
        return;
    m_query = query;
    if (m_loaded)
        refreshList();
    Q_EMIT changed();
}

// Unlike setQuery() it does not compare first, so clearing an empty search still rebuilds the list
// and scrolls to the current row.
void PlayerSideListModel::clearSearch() {
    m_query.clear();
    if (m_loaded)
        refreshList();
    Q_EMIT changed();
}

void PlayerSideListModel::load() {
    // Signals are connected on the first call alone, so loading again does not make each change
    // recompute twice.
    if (!m_loaded) {
        m_loaded = true;
        if (AppState *a = AppState::instance())
            connect(a, &AppState::catalogChanged, this, [this] {
                m_catalog = catalogSource ? catalogSource() : nullptr;
                recompute();
            });
        if (AdultLock *l = AdultLock::instance())
            connect(l, &AdultLock::changed, this, [this] { recompute(); });
    }
    m_catalog = catalogSource ? catalogSource() : nullptr;
    // Without an item in the setup, the one playing is looked up by its key, so that the start tab
    // and default category can follow it.
    if (!m_setup.item && !m_currentKey.isEmpty() && m_catalog)
        m_setup.item = m_catalog->item(m_currentKey);
    // The start tab follows what plays.
    const ItemPtr &item = m_setup.item;
    // A series opens on its episodes only when the playing episode is known too; otherwise it
    // opens on the series tab. With nothing playing the list starts on live.
    if (std::dynamic_pointer_cast<const Series>(item) && m_setup.episode)
        m_tab = SideTab::episodes;
    else if (!item)
        m_tab = SideTab::live;
    else
        m_tab = item->section == Section::movies ? SideTab::movies
                : item->section == Section::series ? SideTab::series
                                                   : SideTab::live;
    if (m_tab == SideTab::episodes && m_episodes.empty())
        loadEpisodes();
    recompute();
}

// Episodes are compared by id because their rows share the series item. An empty current key
// matches no row.
bool PlayerSideListModel::isCurrent(const Row &row) const {
    if (row.episode)
        return m_setup.episode && m_setup.episode->id == row.episode->id;
    const QString current = currentKey();
    return !current.isEmpty() && row.item && row.item->key == current;
}

// Rows, categories and the current index change between beginResetModel() and endResetModel(), so
// views drop their old indexes before reading the new rows. It does not scroll; refreshList() adds
// that.
void PlayerSideListModel::recompute() {
    beginResetModel();
    m_rows.clear();
    m_categories.clear();
    if (m_tab == SideTab::episodes) {
        std::vector<int> seasons;
        for (const Episode &e : m_episodes)
            if (std::find(seasons.begin(), seasons.end(), e.season) == seasons.end())
                seasons.push_back(e.season);
        // Sorted as numbers, before they become text: as strings season 10 would come before
        // season 2.
        std::sort(seasons.begin(), seasons.end());
        for (int s : seasons) {
            const QString n = QString::number(s);
            m_categories.push_back({n, QStringLiteral("Season ") + n, QStringLiteral("Sezon ") + n});
        }
        QString id = m_categoryByTab.count(m_tab) ? m_categoryByTab[m_tab]
                                                  : (m_setup.episode ? QString::number(m_setup.episode->season) : QString());
        // An id that no season carries falls back to the first one: with seasons 1 and 2, "4"
        // becomes "1". Without episodes the id is empty and no row is added.
        if (std::none_of(m_categories.begin(), m_categories.end(), [&](const SideCategory &c) { return c.id == id; }))
            id = m_categories.empty() ? QString() : m_categories.front().id;
        m_categoryByTab[m_tab] = id;
        m_categoryId = id;
        for (const Episode &e : m_episodes)
            if (QString::number(e.season) == id)
                m_rows.push_back(Row{m_setup.item, e});
    } else if (m_catalog) {
        const Section s = section();
        const AdultLock *l = lock();
        m_categories = sideCategories(*m_catalog, s, user(), l);
        QString id = m_categoryByTab.count(m_tab) ? m_categoryByTab[m_tab]
                                                  : sideDefaultCategory(*m_catalog, s, m_setup.item.get(), user(), l);
        const bool known =
            std::any_of(m_categories.begin(), m_categories.end(), [&](const SideCategory &c) { return c.id == id; });
        // A remembered category may have left the catalog or become locked since, and then the
        // list of all items takes its place. choose() relies on guardsCategory() turning false
        // once access is granted; otherwise the category just chosen would be replaced here.
        if (!known || (l && l->guardsCategory(s, id)))
            id = QString::fromUtf16(kSideAll);
        m_categoryByTab[m_tab] = id;
        m_categoryId = id;
        for (const ItemPtr &i : sideItems(*m_catalog, s, id, user(), l, m_query, sortFor(m_tab)))
            m_rows.push_back(Row{i});
    }
    // Zero stands both for the first row and for no current row, so a caller that must tell them
    // apart has to search the rows, as refreshList() does.
    m_currentIndex = 0;
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (isCurrent(m_rows[i])) {
            m_currentIndex = int(i);
            break;
        }
    endResetModel();
    Q_EMIT changed();
}

// Brings the current row into view after a rebuild, or goes to the top when the new rows do not
// hold it.
void PlayerSideListModel::refreshList() {
    recompute();
    const bool any = std::any_of(m_rows.begin(), m_rows.end(), [&](const Row &r) { return isCurrent(r); });
    Q_EMIT scrollTo(any ? sideOffsetFor(m_currentIndex) : 0);
}

void PlayerSideListModel::setTab(int value) {
    // The number is checked before the cast, which relies on live being the first and episodes the
    // last value of SideTab.
    if (value < int(SideTab::live) || value > int(SideTab::episodes))
        return;
    const SideTab t = SideTab(value);
    if (t == m_tab)
        return;
    if (t == SideTab::episodes && !std::dynamic_pointer_cast<const Series>(m_setup.item))
        return;
    m_tab = t;
    // The m_loading test keeps a switch away and back from sending a second request while the
    // first is under way.
    if (t == SideTab::episodes && m_episodes.empty() && !m_loading)
        loadEpisodes();
    refreshList();
}

void PlayerSideListModel::selectCategory(const QString &id) {
    if (id == m_categoryId)
        return;
    choose(id);
}

// The id is taken by value because the coroutine can outlive the caller's string while the PIN is
// asked. The tab is remembered for the same wait.
QCoro::Task<> PlayerSideListModel::choose(QString id) {
    std::shared_ptr<bool> alive = m_alive;
    const SideTab tab = m_tab;
    const AdultLock *l = lock();
    if (tab != SideTab::episodes && l && l->guardsCategory(section(), id)) {
        m_asking = true;
        Q_EMIT changed();
        // Without a context there is nowhere to ask, which counts as refused.
        const bool granted = m_context ? co_await adultCategoryGate(m_context, section(), id) : false;
        if (!*alive)
            co_return;
        m_asking = false;
        Q_EMIT changed();
        // An answer that comes after the user moved to another tab is dropped, so the list now
        // shown does not jump.
        if (!granted || m_tab != tab)
            co_return;
    }
    m_categoryByTab[tab] = id;
    refreshList();
}

// Fetches the episodes of the setup's series and rebuilds the list when the answer or an error is
// there. Without a series or a source it returns before any flag changes, so m_loading cannot stay
// set.
QCoro::Task<> PlayerSideListModel::loadEpisodes() {
    std::shared_ptr<bool> alive = m_alive;
    const SeriesPtr series = std::dynamic_pointer_cast<const Series>(m_setup.item);
    const std::shared_ptr<IptvSource> src = source ? source() : nullptr;
    if (!series || !src)
        co_return;
    m_loading = true;
    m_failed = false;
    Q_EMIT changed();
    try {
        const Json answer = co_await src->seriesInfo(series->seriesId);
        if (!*alive)
            co_return;
        m_episodes = episodesOfSeriesAnswer(answer, series->seriesId, user());
    } catch (const std::exception &e) {
        // The model can be gone on the failing path too, so the flag is tested again before a
        // member is written.
        if (!*alive)
            co_return;
        logLine(QStringLiteral("player"), QStringLiteral("episodes of the side list: ") + QString::fromUtf8(e.what()));
        m_failed = true;
    }
    m_loading = false;
    // Runs after success and failure alike; its rebuild emits changed(), which also publishes the
    // new m_loading and m_failed.
    refreshList();
}

// Gives the same key as KeyRole, and an empty string for a row out of range.
QString PlayerSideListModel::keyAt(int row) const {
    if (row < 0 || row >= int(m_rows.size()))
        return {};
    const Row &r = m_rows[size_t(row)];
    return r.episode ? QStringLiteral("ep:") + r.episode->id : r.item->key;
}

QStringList PlayerSideListModel::listKeys() const {
    QStringList out;
    for (int i = 0; i < int(m_rows.size()); ++i)
        out << keyAt(i);
    return out;
}

// Without a search the channels to zap through are the rows as shown. During a search they are the
// whole category behind it: two hits from a category of 40 still give 40 channels.
std::vector<ChannelPtr> PlayerSideListModel::zapList(const ChannelPtr &picked) const {
    std::vector<ChannelPtr> out;
    if (m_query.isEmpty()) {
        for (const Row &r : m_rows)
            if (auto c = std::dynamic_pointer_cast<const Channel>(r.item); c && !r.episode)
                out.push_back(c);
        return out;
    }
    if (!m_catalog || !picked)
        return out;
    const auto channelsOf = [&](const QString &category) {
        std::vector<ChannelPtr> list;
        // The empty query is what leaves the search out; the live sort order keeps the channels in
        // the order the live tab shows.
        for (const ItemPtr &i : sideItems(*m_catalog, Section::live, category, user(), lock(), {}, sortFor(SideTab::live)))
            if (auto c = std::dynamic_pointer_cast<const Channel>(i))
                list.push_back(c);
        return list;
    };
    const auto remembered = m_categoryByTab.find(SideTab::live);
    out = channelsOf(remembered != m_categoryByTab.end() ? remembered->second : QString::fromUtf16(kSideAll));
    // A search can find a channel outside the remembered category. Zapping needs the picked
    // channel in its list, so its own default category is used then.
    if (std::any_of(out.begin(), out.end(), [&](const ChannelPtr &c) { return c->key == picked->key; }))
        return out;
    return channelsOf(sideDefaultCategory(*m_catalog, Section::live, picked.get(), user(), lock()));
}

void PlayerSideListModel::tap(int row) {
    // run() indexes the rows unchecked, so a stale or negative row number has to stop here.
    if (row >= 0 && row < int(m_rows.size()))
        run(row);
}

void PlayerSideListModel::emitPick(const PlayerPick &pick) { Q_EMIT picked(QVariant::fromValue(pick)); }

QCoro::Task<> PlayerSideListModel::run(int at) {
    std::shared_ptr<bool> alive = m_alive;
    // A copy, not a reference: the catalog or the lock can rebuild m_rows while the coroutine
    // waits.
    const Row row = m_rows[size_t(at)];
    if (row.episode) {
        if (auto series = std::dynamic_pointer_cast<const Series>(row.item))
            emitPick(episodePick(series, *row.episode, m_episodes, user()));
        co_return;
    }
    const auto series = std::dynamic_pointer_cast<const Series>(row.item);
    if (series && !m_resolvingKey.isEmpty())
        co_return;  // one series at a time
    // Asked before a pick is made; a refusal, or no context to ask in, ends the tap without a
    // message.
    if (const AdultLock *l = lock(); l && l->guards(*row.item)) {
        const bool granted = m_context ? co_await adultGate(m_context, *row.item) : false;
        if (!*alive || !granted)
            co_return;
    }
    if (auto channel = std::dynamic_pointer_cast<const Channel>(row.item)) {
        PlayerPick pick;
        pick.item = channel;
        // Read after the PIN wait, so rows rebuilt in the meantime are the ones that count.
        pick.channels = zapList(channel);
        emitPick(pick);
        co_return;
    }
    if (auto movie = std::dynamic_pointer_cast<const Movie>(row.item)) {
        // Movies take the rows as they stand, including a search's narrowing, unlike the channels
        // above.
        ItemList rows;
        for (const Row &r : m_rows)
            if (!r.episode)
                rows.push_back(r.item);
        emitPick(moviePick(movie, user(), rows, lock()));
        co_return;
    }
    // Tested a second time because another series may have started resolving while the PIN was
    // open.
    if (!series || !m_resolvingKey.isEmpty())
        co_return;
    // Marks the series as busy, which blocks other series taps until it is cleared below, and
    // removes the message of an earlier failure.
    m_resolvingKey = series->key;
    m_failedKey.clear();
    // All rows are refreshed, since the series may have moved and an older failed row must lose
    // its message. An empty list has no last index to name.
    if (!m_rows.empty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
    Q_EMIT changed();
    std::optional<PlayerPick> pick;
    const char *failEn = nullptr;
    const char *failTr = nullptr;
    try {
        pick = co_await resolveSeriesPick(source ? source() : nullptr, store, series);
        // An empty result means the series has no episodes; a failed request arrives as an
        // exception and gets its own text.
        if (!pick) {
            failEn = "No episodes in this series";
            failTr = "Bu dizide bölüm yok";
        }
    } catch (const std::exception &e) {
        if (*alive)
            logLine(QStringLiteral("player"), QStringLiteral("series pick: ") + QString::fromUtf8(e.what()));
        // These are locals, so they can be set before the model is known to be alive; members wait
        // for the check after the block.
        failEn = "Couldn't load episodes";
        failTr = "Bölümler alınamadı";
    }
    if (!*alive)
        co_return;
    m_resolvingKey.clear();
    m_failedKey = failEn ? series->key : QString();
    // Both languages are kept and data() chooses between them, so the message follows a language
    // change.
    m_failedEn = failEn ? QString::fromUtf8(failEn) : QString();
    m_failedTr = failTr ? QString::fromUtf8(failTr) : QString();
    if (!m_rows.empty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
    Q_EMIT changed();
    // Emitted last, with the busy mark already cleared, so the coroutine touches no member after
    // the receiver has run.
    if (pick)
        emitPick(*pick);
}

}  // namespace vexo
