/*
 * Drives the home page of the TV app: it turns the app state, the catalog, the user's store and
 * the adult lock into row models, menu, panel and banners, and turns keys and clicks into tab
 * changes, jumps and opened pages. Services come in first, start() connects to their signals, and
 * dispose() cuts those links for good. Most changes end in refresh(), which rebuilds the models
 * and then emits the change signals for the page to read. Focus is asked for by node name, often a
 * frame later, since the target row may not be made yet. The coroutines hold a guarded pointer to
 * the model and test it after their wait, because the model can be gone by then.
 */
#include "tv/home/tv_home_model.h"

#include "core/clock.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "features/adult_lock.h"
#include "features/tv_downloads_adapter.h"
#include "l10n/app_localizations.h"
#include "l10n/ui_language.h"
#include "platform/platform_tag.h"
#include "state/focus/tv_focus_engine.h"
#include "tv/home/tv_mini_player_choices.h"
#include "tv/multiview/tv_multiview_screen.h"
#include "tv/search/tv_search.h"
#include "tv/settings/tv_settings_screen.h"
#include "tv/setup/tv_phone_setup_screen.h"
#include "tv/shell/tv_mini_player.h"
#include "tv/toolkit/tv_adult_pin.h"
#include "tv/toolkit/tv_channel_numbers.h"
#include "tv/toolkit/tv_confirm.h"
#include "tv/toolkit/tv_keys.h"
#include "tv/toolkit/tv_notices.h"
#include "tv/toolkit/tv_watched.h"

#include <QCoro/QCoroFuture>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace vexo {

namespace {

constexpr int kRecentMax = 40;
constexpr int kJumpRows = 10;    // one page key
constexpr int kJumpFrames = 30;  // frames a jump waits for its row to be made

QVariantMap button(const QString &id, const QString &label, const QString &icon, const QString &key, bool primary) {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("label"), label},
            {QStringLiteral("icon"), icon},
            {QStringLiteral("key"), key},
            {QStringLiteral("primary"), primary}};
}

// Shared by the error and the empty panel. The ids are what act() receives: "retry" reloads
// through the app state, "editAccount" opens a page through runPush().
QVariantList retryButtons() {
    return {button(QStringLiteral("retry"), tr2(QStringLiteral("Try again"), QStringLiteral("Tekrar dene")),
                   QStringLiteral("\u21BB"), QStringLiteral("tvHomeRetry"), true),
            button(QStringLiteral("editAccount"),
                   tr2(QStringLiteral("Edit IPTV account"), QStringLiteral("IPTV hesabını düzenle")),
                   QStringLiteral("\u270E"), QStringLiteral("tvHomeEditAccount"), false)};
}

// `all` breaks out to the last return, which also covers a value outside the three cases.
QString filterLabel(WatchFilter f) {
    switch (WatchFilter::Value(f)) {
    case WatchFilter::unwatched: return tr2(QStringLiteral("Unwatched"), QStringLiteral("İzlenmeyenler"));
    case WatchFilter::watched: return tr2(QStringLiteral("Watched"), QStringLiteral("İzlenenler"));
    case WatchFilter::all: break;
    }
    return tr2(QStringLiteral("All"), QStringLiteral("Tümü"));
}

}  // namespace

// Members are initialised in the order they are declared, so both favourites models must be
// declared before m_favLines, which takes their pointers. The 6 given to it is the number of
// posters in a line and has to match setColumns(6) for m_favPosters below. The models are children
// of this object, which deletes them.
TvHomeModel::TvHomeModel(QObject *parent)
    : QObject(parent), m_menuTimer(Clock::timer()), m_digits([this] { jumpToDigits(); }),
      m_sectionCats{new TvHomeCategories(this), new TvHomeCategories(this), new TvHomeCategories(this)},
      m_channels(new TvHomeItems(this)),
      m_posterGrids{new TvHomeItems(this), new TvHomeItems(this), new TvHomeItems(this)},
      m_favChannels(new TvHomeItems(this)), m_favPosters(new TvHomeItems(this)), m_recent(new TvHomeItems(this)),
      m_favLines(new TvHomeFavoriteLines(m_favChannels, m_favPosters, 6, this)) {
    for (TvHomeItems *grid : m_posterGrids)
        grid->setColumns(5);
    m_favPosters->setColumns(6);
    // With about a billion columns the whole Recently Watched row counts as one grid row, so no
    // item in the middle of it is taken for the first of a new row.
    m_recent->setColumns(1 << 30);
    for (TvHomeItems *m : {m_favChannels, m_favPosters, m_recent})
        m->setChangesInPlace(true);
}

TvHomeModel::~TvHomeModel() { dispose(); }

// Call before start(): it connects to the services it finds then and fills in the shared instances
// for those still null. A later call changes the pointers but moves no connection.
void TvHomeModel::setServices(AppState *state, AdultLock *lock) {
    m_state = state;
    m_lock = lock;
}

void TvHomeModel::setPage(QQuickItem *page) {
    if (m_page == page)
        return;
    m_page = page;
    Q_EMIT pageChanged();
}

// Zero and negative widths are dropped, so the last usable width stays, and qFuzzyCompare keeps a
// difference of rounding size from making the page lay itself out again.
void TvHomeModel::setScreenWidth(qreal w) {
    if (w <= 0 || qFuzzyCompare(w, m_screenWidth))
        return;
    m_screenWidth = w;
    Q_EMIT pageChanged();
}

// Runs once, and not at all after dispose(). The links, the user store and the remembered profile
// and status are in place before the first refresh(), because that reads m_user, and later signals
// are compared with the remembered values.
void TvHomeModel::start() {
    if (m_started || m_disposed)
        return;
    m_started = true;
    if (!m_state)
        m_state = AppState::instance();
    if (!m_lock)
        m_lock = AdultLock::instance();
    if (m_state) {
        AppState *s = m_state;
        // The handles are kept so that dispose() can cut exactly these links. Phase, account and
        // status line only redraw; a new catalog must also recheck the chosen categories, and a
        // new catalog status may move the focus.
        m_links << connect(s, &AppState::stateChanged, this, &TvHomeModel::onApp)
                << connect(s, &AppSession::catalogChanged, this, &TvHomeModel::onCatalog)
                << connect(s, &AppState::phaseChanged, this, &TvHomeModel::refresh)
                << connect(s, &AppState::accountChanged, this, &TvHomeModel::refresh)
                << connect(s, &AppState::statusLineChanged, this, &TvHomeModel::refresh)
                << connect(s, &AppState::catalogStatusChanged, this, &TvHomeModel::onStatus);
    }
    // A lock change takes the catalog's path, since a chosen adult category has to be dropped once
    // the lock guards again.
    if (m_lock)
        m_links << connect(m_lock.data(), &AdultLock::changed, this, &TvHomeModel::onCatalog);
    bindMini();
    bindUser();
    // Remembering the profile here keeps the first onApp() from taking the current account for a
    // new one and clearing the choices.
    m_profileId = m_state && m_state->active() ? std::optional<QString>(m_state->active()->id()) : std::nullopt;
    m_lastStatus = status();
    refresh();
}

// The small window's entries of the menu follow the window; a test may install its own hooks.
void TvHomeModel::bindMini() {
    if (mini.holdsVideo)
        return;
    QPointer<TvHomeModel> self(this);
    // The page is asked for at each use, so one set after start() is found, and the hook gives
    // null once the model is gone.
    mini = tvHomeMini([self]() -> QQuickItem * { return self ? self->page() : nullptr; });
    m_links << connect(TvMiniPlayer::instance(), &TvMiniPlayer::changed, this, [this] {
        if (m_disposed)
            return;
        // The small window affects the menu alone here, so the lists are not rebuilt. m_shownMenu
        // is shared with refresh(), so neither place signals a menu that the other has already
        // published.
        if (QVariantList now = menu(); now != m_shownMenu) {
            m_shownMenu = std::move(now);
            Q_EMIT menuChanged();
        }
    });
}

// Can be called more than once; the destructor calls it again. The flag is set first because
// timers and coroutines still under way test it before they touch the model, and it is not taken
// back.
void TvHomeModel::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    for (const auto &c : std::as_const(m_links))
        disconnect(c);
    m_links.clear();
    unbindUser();
    m_menuTimer->stop();
    m_digits.clear();
}

// ---- listeners

void TvHomeModel::bindUser() {
    UserStore *now = m_state ? m_state->user() : nullptr;
    // A destroyed store makes m_user read as null, which equals a null `now` although its old
    // links are still listed. Testing m_userLinks lets that case go on to unbindUser(), which
    // clears them.
    if (now == m_user && (now || m_userLinks.isEmpty()))
        return;
    unbindUser();
    m_user = now;
    if (now)
        m_userLinks << connect(now, &UserStore::listsRevisionChanged, this, &TvHomeModel::refresh)
                    << connect(now, &UserStore::historyRevisionChanged, this, &TvHomeModel::refresh);
}

void TvHomeModel::unbindUser() {
    for (const auto &c : std::as_const(m_userLinks))
        disconnect(c);
    m_userLinks.clear();
    m_user = nullptr;
}

// The order matters: the new user store is bound and the old account's choices are cleared before
// refresh() builds lists from both.
void TvHomeModel::onApp() {
    bindUser();
    resetForAccount();
    refresh();
}

void TvHomeModel::resetForAccount() {
    const std::optional<QString> id =
        m_state && m_state->active() ? std::optional<QString>(m_state->active()->id()) : std::nullopt;
    // AppState signals many changes that leave the account as it was; comparing ids keeps the
    // chosen categories through those. Two missing accounts also compare equal.
    if (id == m_profileId)
        return;
    m_profileId = id;
    // Category ids and item keys belong to one account's catalog, so the choices, the jump key and
    // half-typed digits must not carry over to the next one.
    m_catByTab.clear();
    m_jumpKey.reset();
    m_digits.clear();
}

void TvHomeModel::onCatalog() {
    const CatalogPtr catalog = m_state ? m_state->catalog() : nullptr;
    // A missing or empty catalog proves nothing about the categories, so the choices are kept
    // until one with items arrives.
    if (catalog && !catalog->isEmpty()) {
        const bool guarding = m_lock && m_lock->guarding();
        for (int tab : {int(Live), int(Movies), int(Series)}) {
            auto it = m_catByTab.find(tab);
            if (it == m_catByTab.end() || !it.value())
                continue;
            // Dereferencing is fine because the loop runs over the three tabs that have a section.
            const Section sec = *sectionOf(tab);
            const QString id = *it.value();
            const QList<Category> &cats = catalog->categories(sec);
            const bool exists = std::any_of(cats.begin(), cats.end(), [&](const Category &c) { return c.id == id; });
            // Resetting the choice sends the tab back to All. It happens when the new catalog
            // lacks the category, or when it is an adult one and the lock guards, even if its gate
            // was passed earlier.
            if (!exists || (guarding && catalog->adultCategoryIds(sec).contains(id)))
                it.value().reset();
        }
    }
    refresh();
}

// Refreshes first, so the panel or menu that gets the focus is already up to date. The focus moves
// only when status() itself changes: a reload behind a filled list goes from ready to loading in
// the app state, but status() still says ready, so the user's place is kept.
void TvHomeModel::onStatus() {
    refresh();
    const CatalogStatus s = status();
    if (s == m_lastStatus)
        return;
    m_lastStatus = s;
    if (s == CatalogStatus::noAccount || s == CatalogStatus::error || s == CatalogStatus::empty)
        requestFocus(QStringLiteral("home.panel"), AfterFrameRoute);
    else
        requestFocus(firstFocus(), Repair);
}

// The lists come first, because emptyList() and listKind() read the m_count that rebuildLists()
// sets, and listeners of changed() read the models. The menu, panel, empty text and banners are
// each compared with the last published value, so the page rebuilds those parts only when their
// content differs.
void TvHomeModel::refresh() {
    if (m_disposed)
        return;
    rebuildLists();
    ++m_revision;
    Q_EMIT changed();
    if (QVariantList now = menu(); now != m_shownMenu) {
        m_shownMenu = std::move(now);
        Q_EMIT menuChanged();
    }
    if (QVariantMap now = panel(); now != m_shownPanel) {
        m_shownPanel = std::move(now);
        Q_EMIT panelChanged();
    }
    if (QVariantMap now = emptyList(); now != m_shownEmptyList) {
        m_shownEmptyList = std::move(now);
        Q_EMIT emptyListChanged();
    }
    if (QVariantList now = banners(); now != m_shownBanners) {
        m_shownBanners = std::move(now);
        Q_EMIT bannersChanged();
    }
}

TvHomeRowEnv TvHomeModel::rowEnv() const {
    TvHomeRowEnv env;
    env.user = m_user;
    env.catalog = m_state ? m_state->catalog() : nullptr;
    env.lock = m_lock;
    env.settingsLoaded = m_state && m_state->hasSettings();
    // Until the settings are loaded the stricter choice holds, and settingsLoaded tells the rows
    // that this value is not yet the user's own.
    env.hideAdultWatched = env.settingsLoaded ? m_state->settings().hideAdultWatched() : true;
    return env;
}

// The array is indexed by the Section's number, so the three sections must keep the values 0 to 2.
// Tabs without a section get the first model rather than null.
TvHomeCategories *TvHomeModel::categoriesOf(int tab) const {
    const std::optional<Section> sec = sectionOf(tab);
    return m_sectionCats[sec ? int(*sec) : 0];
}

// Live and Favorites fall to the first grid, so callers such as listOf() get a model for whatever
// tab is open.
TvHomeItems *TvHomeModel::postersOf(int tab) const {
    switch (tab) {
    case Series: return m_posterGrids[1];
    case Watched: return m_posterGrids[2];
    default: return m_posterGrids[0];
    }
}

void TvHomeModel::rebuildLists() {
    const TvHomeRowEnv env = rowEnv();
    // Environment and jump key are set before any items, so rows drawn during the item change
    // already read the new catalog, lock and jump target.
    for (TvHomeItems *m : {m_channels, m_posterGrids[0], m_posterGrids[1], m_posterGrids[2], m_favChannels, m_favPosters,
                           m_recent}) {
        m->setEnv(env);
        m->setJumpKey(m_jumpKey);
    }
    const bool ready = status() == CatalogStatus::ready;
    const std::optional<Section> sec = section();
    const bool posterTab = m_tab == Movies || m_tab == Series || m_tab == Watched;
    const auto none = std::make_shared<const ItemList>();
    // Hidden columns and views keep their rows (and the page its delegates), so that switching
    // back to their tab builds nothing; only a new catalog, or a panel state, empties them.
    const Catalog *shownCatalog = env.catalog.get();
    if (!ready || shownCatalog != m_rowsCatalog) {
        m_rowsCatalog = shownCatalog;
        // While ready, the open tab is left out of the clearing: it is filled further down, and
        // emptying it first would throw away its rows and the focus on them.
        for (int tab : {int(Live), int(Movies), int(Series)})
            if (!ready || tab != m_tab)
                categoriesOf(tab)->set({}, std::nullopt);
        if (!ready || m_tab != Live)
            m_channels->setItems(none);
        for (int tab : {int(Movies), int(Series), int(Watched)})
            if (!ready || tab != m_tab)
                postersOf(tab)->setItems(none);
    }
    if (ready && sec && env.catalog)
        categoriesOf(m_tab)->set(env.catalog->categories(*sec), categoryOf(m_tab));

    const std::shared_ptr<const ItemList> list = ready ? tabList() : none;
    // Counts what the whole tab shows; on Favorites that is channels and posters together.
    // emptyList() and listKind() decide from this number.
    m_count = int(list->size());
    if (ready && m_tab == Live)
        m_channels->setItems(list);
    if (ready && posterTab) {
        // Another watch filter over the section list the grid was made from changes the grid
        // in place: the tiles that show stay.
        const int grid = m_tab == Series ? 1 : m_tab == Watched ? 2 : 0;
        // Watched is not cut from a section list, so it has no source to compare and goes through
        // setItems().
        std::shared_ptr<const ItemList> source = m_tab == Watched ? nullptr : sectionList();
        TvHomeItems *tiles = postersOf(m_tab);
        // While a filter runs the grid may keep its list; it still comes from the old source.
        const bool kept = list == tiles->itemsPtr();
        // The same source means that just the filter or the watched marks changed. The source is
        // held weakly, so it does not keep an old catalog alive, and once it has expired it
        // matches nothing.
        if (source && m_gridSources[grid].lock() == source)
            tiles->setItemsKeepingHead(list);
        else
            tiles->setItems(list);
        // Say the user goes from category A to B with a filter on: the grid still shows A's tiles
        // while B is being filtered. Recording B now would make B's result look like a change
        // within the same source, and the grid would keep its place instead of starting at the
        // top.
        if (!kept)
            m_gridSources[grid] = source;
    }
    if (ready && m_tab == Favorites) {
        auto channels = std::make_shared<ItemList>();
        auto others = std::make_shared<ItemList>();
        // One pass splits the favourites by section and keeps their order within each part, so row
        // numbers in the two models follow the user's own order.
        for (const ItemPtr &i : *list)
            (i->section == Section::live ? channels : others)->push_back(i);
        m_favChannels->setItems(channels);
        m_favPosters->setItems(others);
    } else {
        // Unlike the section grids, the two favourites models are emptied whenever another tab is
        // open.
        m_favChannels->setItems(none);
        m_favPosters->setItems(none);
    }
    if (ready && showRecent()) {
        // The user's switch decides between all sections and the tab's own. With the own section
        // chosen the list may be empty although the row is shown; see showRecent().
        const auto entries = recentEntries(recentAll() ? std::nullopt : sec);
        auto items = std::make_shared<ItemList>();
        QList<RecentEntry> records;
        for (const auto &[item, record] : entries) {
            items->push_back(item);
            records << record;
        }
        // Items and records run in parallel: record n belongs to item n, so both must be filled in
        // the same loop.
        m_recent->setItems(items, records);
    } else {
        m_recent->setItems(none);
    }
}

// ---- state

CatalogStatus TvHomeModel::status() const {
    if (!m_state)
        return CatalogStatus::noAccount;
    const CatalogStatus s = m_state->catalogStatus();
    // A reload with a filled catalog counts as ready, so the page keeps the list instead of
    // swapping it for the loading panel. Callers should ask here and not the app state, or they
    // will disagree with what is shown.
    if (s == CatalogStatus::loading && m_state->active()) {
        const CatalogPtr c = m_state->catalog();
        if (c && !c->isEmpty())
            return CatalogStatus::ready;
    }
    return s;
}

// Focus does not alter any list, so this signals without the rebuild that refresh() would cost.
// The flag steers Back and the page keys.
void TvHomeModel::setMenuFocused(bool on) {
    if (m_menuFocused == on)
        return;
    m_menuFocused = on;
    Q_EMIT changed();
}

void TvHomeModel::setContentFocused(bool on) {
    if (m_contentFocused == on)
        return;
    m_contentFocused = on;
    Q_EMIT changed();
}

// A tab with no entry gives an empty optional, the same as one set back to All.
std::optional<QString> TvHomeModel::categoryOf(int tab) const { return m_catByTab.value(tab); }

// Having no section is what turns off the category column, the watch filter and the Recently
// Watched row on Favorites and Watched.
std::optional<Section> TvHomeModel::sectionOf(int tab) {
    switch (tab) {
    case Live: return Section::live;
    case Movies: return Section::movies;
    case Series: return Section::series;
    default: return std::nullopt;
    }
}

// These names are also the menu ids that act() looks for, so a change here must be made in menu()
// too.
QString TvHomeModel::tabName(int tab) {
    switch (tab) {
    case Live: return QStringLiteral("live");
    case Movies: return QStringLiteral("movies");
    case Series: return QStringLiteral("series");
    case Favorites: return QStringLiteral("favorites");
    case Watched: return QStringLiteral("watched");
    default: return QString();
    }
}

bool TvHomeModel::showCategories() const { return status() == CatalogStatus::ready && section().has_value(); }

QString TvHomeModel::selectedCategoryNode() const { return categoryNode(categoryOf(m_tab)); }

bool TvHomeModel::isTizen() const { return platformTag() == QLatin1String("tizen"); }

bool TvHomeModel::searchFirst() const { return m_state && m_state->hasSettings() && m_state->settings().focusSearchOnOpen(); }

QString TvHomeModel::firstFocus() const {
    const CatalogStatus s = status();
    // The menu can take the focus while the list is still loading; the other states put it on the
    // panel, whose buttons are the next step.
    if (s == CatalogStatus::loading || s == CatalogStatus::ready)
        return searchFirst() ? QStringLiteral("menu.search") : menuNode(Live);
    return QStringLiteral("home.panel");
}

// ---- lists

std::shared_ptr<const ItemList> TvHomeModel::sectionList() const { return sectionListFor(m_tab); }

std::shared_ptr<const ItemList> TvHomeModel::sectionListFor(int tab) const {
    const std::optional<Section> sec = sectionOf(tab);
    const CatalogPtr catalog = m_state ? m_state->catalog() : nullptr;
    if (!sec || !catalog)
        return std::make_shared<const ItemList>();
    const bool guarding = m_lock && m_lock->guarding();
    const ItemsKey key{catalog.get(), int(*sec), categoryOf(tab), guarding};
    // A cache of one list. Equal questions must get the same pointer back, not just equal content,
    // because the filter key and the grid sources compare addresses. Holding the catalog also
    // keeps its address from being given to a new one, which would make an old key match.
    if (m_itemsKey && *m_itemsKey == key && m_itemsCatalog == catalog)
        return m_itemsCache;
    ++m_itemsBuilds;
    // Lists the catalog holds are shared with it (aliasing its lifetime), never copied.
    const auto alias = [&](const ItemList &l) { return std::shared_ptr<const ItemList>(catalog, &l); };
    // While the lock guards, this makes a filtered list; otherwise the catalog's own list is
    // handed out.
    const auto visible = [&](const ItemList &l) {
        return guarding && m_lock ? std::make_shared<const ItemList>(m_lock->visible(l)) : alias(l);
    };
    std::shared_ptr<const ItemList> list;
    // All and ordinary categories lose their guarded items here. A chosen adult category is given
    // whole, since filtering would take out the very items asked for; runSelectCategory() puts the
    // gate before that choice, and onCatalog() drops it when the lock guards.
    if (!key.category)
        list = visible(catalog->sectionItems(*sec));
    else if (catalog->adultCategoryIds(*sec).contains(*key.category))
        list = alias(catalog->itemsInCategory(*sec, *key.category));
    else
        list = visible(catalog->itemsInCategory(*sec, *key.category));
    m_itemsKey = key;
    m_itemsCache = list;
    m_itemsCatalog = catalog;
    return list;
}

WatchFilter TvHomeModel::watchFilter() const {
    // The early return leaves just Movies and Series, so the section below has a value.
    if (!m_user || (m_tab != Movies && m_tab != Series))
        return WatchFilter::all;
    return WatchFilter::of(sectionKey(*section()));
}

// Follows the order of the store. Favourites that the present catalog lacks are skipped here but
// stay in the store, so they show again if a later catalog has them.
ItemList TvHomeModel::favoritesList() const {
    const CatalogPtr catalog = m_state ? m_state->catalog() : nullptr;
    if (!m_user || !catalog)
        return {};
    ItemList out;
    for (const QString &key : m_user->favorites())
        if (ItemPtr i = catalog->item(key))
            out.push_back(std::move(i));
    return m_lock ? m_lock->visible(out) : out;
}

ItemList TvHomeModel::watchedList() const {
    const CatalogPtr catalog = m_state ? m_state->catalog() : nullptr;
    if (!m_user || !catalog)
        return {};
    const bool hideAdult = m_state->hasSettings() && m_state->settings().hideAdultWatched();
    ItemList out;
    for (const auto &[key, time] : m_user->watchedItems()) {
        Q_UNUSED(time);
        ItemPtr i = catalog->item(key);
        // Leaves out marks whose item is not in this catalog, items behind the lock, and adult
        // items when the setting hides them from watched lists.
        if (!i || (m_lock && m_lock->guards(*i)) || (hideAdult && catalog->isAdult(*i)))
            continue;
        out.push_back(std::move(i));
    }
    return m_lock ? m_lock->visible(out) : out;
}

// Chooses the open tab's list. Without a filter the shared section list is passed on as it is;
// small lists are filtered on the spot, big ones by runFilter(), whose result arrives through a
// later refresh().
std::shared_ptr<const ItemList> TvHomeModel::tabList() const {
    if (m_tab == Favorites)
        return std::make_shared<const ItemList>(favoritesList());
    if (m_tab == Watched)
        return std::make_shared<const ItemList>(watchedList());
    std::shared_ptr<const ItemList> list = sectionList();
    const WatchFilter f = watchFilter();
    if (f == WatchFilter::all)
        return list;
    if (int(list->size()) < kFilterOffThreadFrom)
        return std::make_shared<const ItemList>(filterPlain(*list, f, m_user));
    // A big section: the filter runs on a worker and the page shows the last list published
    // until the new one arrives.
    const FilterKey key{list.get(), f.index(), m_user.data(), m_user ? m_user->historyRevision() : -1};
    if (m_filterKey == key && m_filterResult)
        return m_filterResult;
    // refresh() can come many times while a worker runs; comparing with the running key keeps it
    // from starting the same filter again. The cast is needed because asking for the list is const
    // while starting a run changes the filter state.
    if (m_filterRunning != key)
        const_cast<TvHomeModel *>(this)->runFilter(key, list, f);
    // Until the new list is published the grid keeps what it shows, so the wait costs no rebuild.
    if (std::shared_ptr<const ItemList> shown = postersOf(m_tab)->itemsPtr();
        shown && !shown->empty() && shown->front()->section == list->front()->section)
        return shown;
    // An empty list here makes m_count 0, and listKind() then asks filtering() to tell a wait from
    // a list that is really empty.
    return m_filterResult ? m_filterResult : std::make_shared<const ItemList>();
}

ItemList TvHomeModel::filterPlain(const ItemList &list, WatchFilter filter, const UserStore *user) {
    ItemList out;
    for (const ItemPtr &i : list)
        if (filter.keeps(user, i->key))
            out.push_back(i);
    return out;
}

// Equal to filterPlain: an item counts as watched exactly when its key is in the set of keys
// the store reports watched (watched movies, and series with a watched episode).
QCoro::Task<> TvHomeModel::runFilter(FilterKey key, std::shared_ptr<const ItemList> list, WatchFilter filter) {
    QPointer<TvHomeModel> self(this);
    // Each run takes a new number, so a result that comes back after a newer run has started is
    // recognised and dropped.
    const int gen = ++m_filterGen;
    ++m_filterRuns;
    m_filterRunning = key;
    // The keys are collected here, before the worker starts, so it works on its own set and does
    // not touch the store while that changes.
    QSet<QString> watched = m_user ? m_user->watchedKeys() : QSet<QString>();
    // One comparison serves both filters: for `watched` an item stays when its key is in the set,
    // for `unwatched` when it is not. `all` does not get here, as tabList() returns before.
    const bool keepWatched = filter == WatchFilter::watched;
    std::shared_ptr<const ItemList> result = co_await QtConcurrent::run([list, watched = std::move(watched), keepWatched] {
        auto out = std::make_shared<ItemList>();
        for (const ItemPtr &i : *list)
            if (watched.contains(i->key) == keepWatched)
                out->push_back(i);
        return std::shared_ptr<const ItemList>(std::move(out));
    });
    if (!self || self->m_disposed || gen != self->m_filterGen)
        co_return;
    // Key, source and result must all be set before refresh(). It calls tabList() again, which
    // hands out the result only if the key matches and would otherwise start another run.
    self->m_filterRunning.reset();
    self->m_filterKey = key;
    self->m_filterSource = list;  // keeps the key's list address from being reused
    self->m_filterResult = std::move(result);
    self->refresh();
}

ItemList TvHomeModel::items() const { return *tabList(); }

// Returns a copy, so a caller can go on using it while a refresh changes the model. An unknown
// name gives an empty list, which then fails the callers' row check.
ItemList TvHomeModel::listOf(const QString &name) const {
    for (const auto &[n, m] : {std::pair{"channels", m_channels}, std::pair{"posters", postersOf(m_tab)},
                               std::pair{"favChannels", m_favChannels}, std::pair{"favPosters", m_favPosters},
                               std::pair{"recent", m_recent}})
        if (name == QLatin1String(n))
            return m->items();
    return {};
}

QList<std::pair<ItemPtr, RecentEntry>> TvHomeModel::recentEntries(std::optional<Section> only) const {
    QList<std::pair<ItemPtr, RecentEntry>> out;
    const CatalogPtr catalog = m_state ? m_state->catalog() : nullptr;
    const bool settings = m_state && m_state->hasSettings();
    // With history recording turned off the row disappears, even if the store still holds older
    // entries. Before the settings are loaded the entries are shown.
    if (!m_user || !catalog || (settings && !m_state->settings().recordHistory()))
        return out;
    const bool hideAdult = settings && m_state->settings().hideAdultWatched();
    for (const RecentEntry &r : m_user->recent()) {
        ItemPtr i = catalog->item(r.key);
        if (!i || (m_lock && m_lock->guards(*i)) || (hideAdult && catalog->isAdult(*i)))
            continue;
        if (only && i->section != *only)
            continue;
        out.append({std::move(i), r});
        // The limit counts entries that passed the checks above, so hidden items and other
        // sections use up no places: of 100 records with 60 movies, asking for movies gives the
        // first 40 movies.
        if (out.size() >= kRecentMax)
            break;
    }
    return out;
}

// ---- content texts

QVariantList TvHomeModel::menu() const {
    QVariantList out;
    // A tab of -1 marks an entry that is not a tab, and its node is then built from the id:
    // "search" gets "menu.search". The key falls back to the node when none is given; "miniBack"
    // keeps the node "menu.miniBack" but has the key "tvMiniBack".
    const auto entry = [&](const QString &id, const QString &label, const QString &icon, int tab, const QString &key) {
        out << QVariantMap{{QStringLiteral("id"), id},
                           {QStringLiteral("label"), label},
                           {QStringLiteral("icon"), icon},
                           {QStringLiteral("tab"), tab},
                           {QStringLiteral("node"), tab >= 0 ? menuNode(tab) : QStringLiteral("menu.") + id},
                           {QStringLiteral("key"), key.isEmpty() ? (tab >= 0 ? menuNode(tab) : QStringLiteral("menu.") + id) : key}};
    };
    // These two stand above the rest of the menu and exist while the small window holds a video,
    // so the entries below move down when it appears.
    if (miniHoldsVideo()) {
        QString title = mini.title ? mini.title() : QString();
        entry(QStringLiteral("miniBack"),
              tr2(QStringLiteral("Back to Full Screen"), QStringLiteral("Tam Ekrana Dön")) +
                  (title.isEmpty() ? QString() : QStringLiteral(" · ") + title),
              QStringLiteral("\u2922"), -1, QStringLiteral("tvMiniBack"));
        entry(QStringLiteral("miniClose"), tr2(QStringLiteral("Close Small Window"), QStringLiteral("Küçük Pencereyi Kapat")),
              QStringLiteral("\u2715"), -1, QStringLiteral("tvMiniClose"));
    }
    entry(QStringLiteral("search"), tr2(QStringLiteral("Search"), QStringLiteral("Ara")), QStringLiteral("\u2315"), -1, {});
    entry(QStringLiteral("live"), tr2(QStringLiteral("Live"), QStringLiteral("Canlı")), QStringLiteral("\u25C9"), Live, {});
    if (!isTizen())
        entry(QStringLiteral("multiview"), tr2(QStringLiteral("Multiview"), QStringLiteral("Çoklu Ekran")),
              QStringLiteral("\u25A6"), -1, {});
    entry(QStringLiteral("movies"), tr2(QStringLiteral("Movies"), QStringLiteral("Filmler")), QStringLiteral("\u25B6"), Movies, {});
    entry(QStringLiteral("series"), tr2(QStringLiteral("Series"), QStringLiteral("Diziler")), QStringLiteral("\u25A4"), Series, {});
    entry(QStringLiteral("favorites"), tr2(QStringLiteral("Favorites"), QStringLiteral("Favoriler")),
          QStringLiteral("\u2665"), Favorites, {});
    entry(QStringLiteral("watched"), tr2(QStringLiteral("Watched"), QStringLiteral("İzlediklerim")),
          QStringLiteral("\u2714"), Watched, {});
    entry(QStringLiteral("media"), tr2(QStringLiteral("Home Media"), QStringLiteral("Ev Ağı")), QStringLiteral("\u2302"), -1, {});
    const bool downloads = hasDownloads ? hasDownloads() : tvDownloads() != nullptr;
    if (downloads)
        entry(QStringLiteral("downloads"), tr2(QStringLiteral("Downloads"), QStringLiteral("İndirilenler")),
              QStringLiteral("\u2193"), -1, {});
    entry(QStringLiteral("settings"), tr2(QStringLiteral("Settings"), QStringLiteral("Ayarlar")), QStringLiteral("\u2699"), -1, {});
    return out;
}

// Gives the text and buttons that take the place of the list. The map is empty when the list is
// ready, which means no panel. Button ids are handled by act(), so a new button needs an entry
// there as well.
QVariantMap TvHomeModel::panel() const {
    const AppLocalizations &l10n = UiLanguage::instance()->l10n();
    const std::optional<AccountIssue> issue = m_state ? m_state->accountIssue() : std::nullopt;
    switch (status()) {
    case CatalogStatus::noAccount:
        return {{QStringLiteral("kind"), QStringLiteral("welcome")},
                {QStringLiteral("title"), tr2(QStringLiteral("Welcome to Vexo Player"),
                                              QStringLiteral("Vexo Player uygulamasına hoş geldiniz"))},
                {QStringLiteral("body"),
                 tr2(QStringLiteral("Add your IPTV account to watch live TV, movies and series. You can also play "
                                    "videos from your home network."),
                     QStringLiteral("Canlı TV, film ve dizi izlemek için IPTV hesabınızı ekleyin. Ev ağınızdaki "
                                    "videoları da oynatabilirsiniz."))},
                {QStringLiteral("buttons"),
                 QVariantList{button(QStringLiteral("setupPhone"),
                                     tr2(QStringLiteral("Set up with your phone"), QStringLiteral("Telefonla kur")),
                                     QStringLiteral("\u25A3"), QStringLiteral("tvHomeSetupWithPhone"), true),
                              button(QStringLiteral("addAccount"),
                                     tr2(QStringLiteral("Add IPTV account"), QStringLiteral("IPTV hesabı ekle")),
                                     QStringLiteral("+"), QStringLiteral("tvHomeAddAccount"), false),
                              button(QStringLiteral("media"), tr2(QStringLiteral("Home Media"), QStringLiteral("Ev Ağı")),
                                     QStringLiteral("\u2302"), QStringLiteral("tvHomeMedia"), false)}}};
    case CatalogStatus::loading:
        return {{QStringLiteral("kind"), QStringLiteral("loading")},
                {QStringLiteral("title"), tr2(QStringLiteral("Loading list"), QStringLiteral("Liste yükleniyor"))},
                {QStringLiteral("body"), statusLine()},
                {QStringLiteral("buttons"), QVariantList{}}};
    case CatalogStatus::error: {
        // The load error and the account issue can both be present; they become two paragraphs,
        // and with neither the body is empty.
        QStringList parts;
        if (m_state && m_state->lastError() && !m_state->lastError()->isEmpty())
            parts << *m_state->lastError();
        if (issue)
            parts << AccountIssueL10n::title(*issue, l10n) + QStringLiteral(". ") + AccountIssueL10n::body(*issue, l10n);
        return {{QStringLiteral("kind"), QStringLiteral("error")},
                {QStringLiteral("icon"), QStringLiteral("\u2601")},
                {QStringLiteral("title"), tr2(QStringLiteral("Couldn't load the list"), QStringLiteral("Liste yüklenemedi"))},
                {QStringLiteral("body"), parts.join(QStringLiteral("\n\n"))},
                {QStringLiteral("buttons"), retryButtons()}};
    }
    case CatalogStatus::empty:
        return {{QStringLiteral("kind"), QStringLiteral("empty")},
                {QStringLiteral("icon"), QStringLiteral("\u2610")},
                {QStringLiteral("title"),
                 issue ? AccountIssueL10n::title(*issue, l10n)
                       : tr2(QStringLiteral("This list is empty"), QStringLiteral("Bu liste boş"))},
                {QStringLiteral("body"),
                 issue ? AccountIssueL10n::body(*issue, l10n)
                       : tr2(QStringLiteral("Your provider sent no channels, movies or series for this account. Try "
                                            "again later or check the account details."),
                             QStringLiteral("Sağlayıcınız bu hesap için hiç kanal, film ya da dizi göndermedi. Daha "
                                            "sonra yeniden deneyin ya da hesap bilgilerini kontrol edin."))},
                {QStringLiteral("buttons"), retryButtons()}};
    case CatalogStatus::ready: break;
    }
    return {};
}

QVariantList TvHomeModel::banners() const {
    QVariantList out;
    // Banners belong above a list that is shown. In the error and empty states the panel already
    // tells about an account issue, so nothing is said twice.
    if (!m_state || status() != CatalogStatus::ready)
        return out;
    const AppLocalizations &l10n = UiLanguage::instance()->l10n();
    if (const auto issue = m_state->accountIssue())
        out << QVariantMap{{QStringLiteral("id"), QStringLiteral("account")},
                           {QStringLiteral("icon"), QStringLiteral("\u26A0")},
                           {QStringLiteral("title"), AccountIssueL10n::title(*issue, l10n)},
                           {QStringLiteral("text"), AccountIssueL10n::body(*issue, l10n)},
                           {QStringLiteral("button"), tr2(QStringLiteral("Edit IPTV account"), QStringLiteral("IPTV hesabını düzenle"))},
                           {QStringLiteral("action"), QStringLiteral("editAccount")}};
    if (const auto reason = m_state->staleListReason())
        out << QVariantMap{{QStringLiteral("id"), QStringLiteral("stale")},
                           {QStringLiteral("icon"), QStringLiteral("\u2601")},
                           {QStringLiteral("title"), QString()},
                           {QStringLiteral("text"), tr2(QStringLiteral("Showing the saved list. Couldn't update: "),
                                                        QStringLiteral("Kayıtlı liste gösteriliyor. Güncellenemedi: ")) +
                                                        *reason},
                           {QStringLiteral("button"), tr2(QStringLiteral("Try again"), QStringLiteral("Tekrar dene"))},
                           {QStringLiteral("action"), QStringLiteral("retry")}};
    return out;
}

QVariantMap TvHomeModel::emptyList() const {
    // While a filter runs, zero items may just mean that the result is not there yet, so no
    // message is given.
    if (status() != CatalogStatus::ready || m_count > 0 || filtering())
        return {};
    const auto msg = [](const QString &icon, const QString &title, const QString &body) {
        return QVariantMap{{QStringLiteral("icon"), icon}, {QStringLiteral("title"), title}, {QStringLiteral("body"), body}};
    };
    if (m_tab == Favorites)
        return msg(QStringLiteral("\u2661"), tr2(QStringLiteral("Favorites"), QStringLiteral("Favoriler")),
                   tr2(QStringLiteral("No favorites yet. On a channel row press ► and then OK on the heart; for a movie "
                                      "or series use Favorite on its page."),
                       QStringLiteral("Henüz favori yok. Bir kanal satırında ► tuşuna, ardından kalpte OK'e basın; film "
                                      "ya da dizide sayfasındaki Favori düğmesini kullanın.")));
    if (m_tab == Watched)
        return msg(QStringLiteral("\u2714"), tr2(QStringLiteral("Nothing Watched Yet"), QStringLiteral("Henüz İzlenen Yok")),
                   tr2(QStringLiteral("Movies and series you watch to the end or mark as watched appear here."),
                       QStringLiteral("Sonuna kadar izlediğiniz ya da izlendi olarak işaretlediğiniz film ve diziler "
                                      "burada görünür.")));
    const WatchFilter f = watchFilter();
    if (f == WatchFilter::all)
        return msg(QStringLiteral("\u2205"), tr2(QStringLiteral("No results found"), QStringLiteral("Sonuç bulunamadı")), {});
    return msg(QStringLiteral("\u2205"),
               tr2(QStringLiteral("Nothing here is “") + filterLabel(f) + QStringLiteral("”."),
                   QStringLiteral("Bu listede “") + filterLabel(f) + QStringLiteral("” yok.")),
               {});
}

// Tells the page which view to show; the empty string leaves the place to the panel. "busy" and
// "empty" both mean no items and differ in whether a filter is still running.
QString TvHomeModel::listKind() const {
    if (status() != CatalogStatus::ready)
        return {};
    if (m_count == 0)
        return filtering() ? QStringLiteral("busy") : QStringLiteral("empty");
    if (m_tab == Live)
        return QStringLiteral("channels");
    if (m_tab == Favorites)
        return QStringLiteral("favorites");
    return QStringLiteral("posters");
}

QString TvHomeModel::profileName() const {
    return m_state && m_state->active() ? m_state->active()->name() : QString();
}

bool TvHomeModel::loadingHeader() const {
    // Looks at the load phase and not at status(), which says ready during a reload behind a
    // filled list and would hide that work from the header.
    return m_state && (m_state->phase() == LoadPhase::refreshing || m_state->phase() == LoadPhase::loadingCache);
}

QString TvHomeModel::statusLine() const { return m_state ? m_state->statusLine() : QString(); }

QString TvHomeModel::keyHint() const {
    // The text repeats the value of kJumpRows by hand, so the two must be changed together.
    if (m_tab == Live)
        return tr2(QStringLiteral("CH+ / CH− jump 10 rows · number keys pick a channel"),
                   QStringLiteral("CH+ / CH− 10 satır atlar · rakam tuşları kanal seçer"));
    if (m_user && (m_tab == Movies || m_tab == Series || m_tab == Watched))
        return tr2(QStringLiteral("Hold OK for options"), QStringLiteral("Seçenekler için OK'u basılı tutun"));
    return {};
}

bool TvHomeModel::showTitles() const { return m_state && m_state->hasSettings() && m_state->settings().showPosterTitles(); }

bool TvHomeModel::showFilterChips() const { return m_user && (m_tab == Movies || m_tab == Series); }

bool TvHomeModel::showRecent() const {
    // Asks for entries of all sections on purpose: if only the tab's own were counted, the row
    // would vanish when that section has none, and with it the way to switch to all.
    return section() && !categoryOf(m_tab) && !recentEntries(std::nullopt).isEmpty();
}

bool TvHomeModel::recentAll() const {
    const std::optional<Section> sec = section();
    return sec && m_state && m_state->hasSettings() && m_state->settings().tvRecentAll(sectionKey(*sec));
}

QString TvHomeModel::recentOwnLabel() const {
    switch (m_tab) {
    case Movies: return tr2(QStringLiteral("Movies"), QStringLiteral("Filmler"));
    case Series: return tr2(QStringLiteral("Series"), QStringLiteral("Diziler"));
    default: return tr2(QStringLiteral("Live"), QStringLiteral("Canlı"));
    }
}

qreal TvHomeModel::rowExtentFor(qreal screenWidth) {
    // Row height and gap grow with the screen while the last 10 stays fixed: a width of 1280 gives
    // 64 + 10 = 74, 1920 gives 96 + 10 = 106. An unknown width counts as 1280.
    const qreal factor = (screenWidth > 0 ? screenWidth : 1280) / 1280;
    return (58 + 6) * factor + 10;
}

qreal TvHomeModel::jumpOffset(int index, qreal extent, qreal viewport, qreal contentHeight) {
    // Puts the middle of the row in the middle of the view, then keeps the offset inside the list.
    // With rows of 74, a view of 600 and 100 rows (7400), row 20 gives 1480 - 300 + 37 = 1217, row
    // 0 gives -263 and becomes 0, and row 99 gives 7063 and becomes 6800.
    const qreal want = index * extent - viewport / 2 + extent / 2;
    // A list shorter than the view would give a negative limit, and std::clamp needs its upper
    // bound to be no lower than its lower one.
    const qreal most = std::max<qreal>(0, contentHeight - viewport);
    return std::clamp<qreal>(want, 0, most);
}

// ---- operations

void TvHomeModel::menuFocus(int tab, bool focused) {
    // Entries that are not tabs report a negative number and change nothing when the focus passes
    // over them.
    if (tab < 0 || m_disposed)
        return;
    if (focused) {
        if (tab == m_tab)
            return;
        m_menuTimer->stop();
        m_pendingTab = tab;
        QPointer<TvHomeModel> self(this);
        // The tab opens once the focus has rested on its entry, so moving quickly down the menu
        // does not build a list for each tab on the way. The callback checks the pending tab
        // again, as it may have been replaced or cancelled.
        m_menuTimer->start(kMenuRestMs, [self, tab] {
            if (self && !self->m_disposed && self->m_pendingTab == tab)
                self->selectTab(tab);
        });
        Q_EMIT changed();
    } else if (m_pendingTab == tab) {
        // Only the tab that is still pending is cancelled. If the next entry reported its focus
        // first, m_pendingTab already names that one, and its timer must run on.
        m_menuTimer->stop();
        m_pendingTab.reset();
        Q_EMIT changed();
    }
}

void TvHomeModel::selectTab(int tab) {
    // This check and the loop in act() rely on the tab numbers being without gaps, with Live first
    // and Watched last.
    if (tab < Live || tab > Watched)
        return;
    // Choosing a tab directly overrides one waiting for its rest time, which would otherwise
    // replace the choice a moment later.
    m_menuTimer->stop();
    m_pendingTab.reset();
    if (tab != m_tab) {
        m_tab = tab;
        refresh();
    } else {
        // No list changes, but a pending tab may just have been dropped, and the page has to show
        // that.
        Q_EMIT changed();
    }
}

QString TvHomeModel::rightTarget() const {
    const CatalogStatus s = status();
    if (s == CatalogStatus::noAccount || s == CatalogStatus::error || s == CatalogStatus::empty)
        return QStringLiteral("home.panel");
    if (s == CatalogStatus::ready && section())
        return selectedCategoryNode();
    // An empty name means there is no fixed target: the list is loading, or the tab has no
    // category column.
    return {};
}

QString TvHomeModel::menuRight() {
    // Right pressed before the rest time is over opens the pending tab at once. Its column is not
    // made until the page has drawn, so the focus is asked for after the frame and stays on the
    // menu entry till then.
    if (m_pendingTab) {
        const int tab = *m_pendingTab;
        selectTab(tab);
        const QString target = rightTarget();
        if (!target.isEmpty())
            requestFocus(target, AfterFrame);
        return menuNode(tab);
    }
    return rightTarget();
}

QString TvHomeModel::contentLeft() const { return showCategories() ? selectedCategoryNode() : tabNode(); }

// Returns true when the key is used up. Held keys are refused, so one long press does not jump or
// type many times.
bool TvHomeModel::pageKey(int key, int modifiers, bool autoRepeat) {
    Q_UNUSED(modifiers);
    if (autoRepeat || m_disposed)
        return false;
    if (const int dir = tvPageKeyDirection(key); dir != 0) {
        if (m_menuFocused)
            return false;
        const int direction = dir < 0 ? TvFocusEngine::Up : TvFocusEngine::Down;
        // An installed hook comes first, then the jump by row number for channels, and last the
        // general focus jump over the page for grids and other lists.
        if (jumpFocus)
            jumpFocus(direction);
        else if (!jumpChannels(dir) && m_page)
            tvJumpFocus(m_page, TvFocusEngine::Direction(direction));
        return true;
    }
    if (const std::optional<int> digit = tvDigitOf(key)) {
        if (m_tab != Live || status() != CatalogStatus::ready)
            return false;
        m_digits.type(*digit);
        Q_EMIT changed();
        return true;
    }
    // OK ends a number early. It is taken just while digits are pending; otherwise it goes on to
    // the focused tile.
    if (m_digits.active() && (key == Qt::Key_Select || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        jumpToDigits();
        return true;
    }
    return false;
}

// The channel list jumps by row number rather than tile by tile: rows scrolled out of the list's
// view still lie under the tiles above and below it, and the rows a jump needs may not be made
// yet. Presses that come before the focus got there add up.
bool TvHomeModel::jumpChannels(int direction) {
    QQuickWindow *window = m_page ? m_page->window() : nullptr;
    if (!window || m_tab != Live || listKind() != QLatin1String("channels"))
        return false;
    int from = -1;
    // While a jump is under way its target is the starting point: from row 5, two quick presses
    // down aim at 15 and then 25, although the focus is still on row 5.
    if (m_jumpTarget) {
        from = *m_jumpTarget;
    } else {
        // Without a jump under way the row is found from the focused tile: its parent must belong
        // to the "channels" list and its object name holds the channel's key after the prefix.
        // Renaming either in the page would stop these jumps.
        const QQuickItem *tile = TvFocusEngine::instance()->focusedTile(window);
        const QQuickItem *row = tile ? tile->parentItem() : nullptr;
        static const QString prefix = QStringLiteral("tvChannel.");
        if (!row || row->property("listName").toString() != QLatin1String("channels") ||
            !tile->objectName().startsWith(prefix))
            return false;
        from = m_channels->indexOfKey(tile->objectName().mid(prefix.size()));
    }
    const int count = m_channels->count();
    if (from < 0 || from >= count)
        return false;
    // Stops at the ends: from row 5 up leads to 0, and from row 95 of 100 down leads to 99.
    const int to = std::clamp(from + (direction < 0 ? -kJumpRows : kJumpRows), 0, count - 1);
    // Read before the target is set. If a landing is already waiting it will pick up the new
    // target, so a second chain of frame callbacks must not be started.
    const bool landing = m_jumpTarget.has_value();
    m_jumpTarget = to;
    m_jumpKey = m_channels->items()[size_t(to)]->key;
    // Just the channel model needs the new key, so the jump does without a full refresh().
    m_channels->setJumpKey(m_jumpKey);
    Q_EMIT scrollToRow(to);
    if (!landing)
        landJump(kJumpFrames);
    return true;
}

// The focus goes to the row once the list has made it, a frame after it scrolled there.
void TvHomeModel::landJump(int framesLeft) {
    // Dropping the target when there is no window matters, since a leftover one would count as a
    // landing under way and no later press would start a new one.
    QQuickWindow *window = m_page && !m_disposed ? m_page->window() : nullptr;
    if (!window || !m_jumpTarget) {
        m_jumpTarget.reset();
        return;
    }
    QPointer<TvHomeModel> self(this);
    // frameSwapped can come from the render thread, so the call is queued to this object's thread.
    // It fires once, and each try connects anew with one frame less, so a row that never appears
    // ends the wait: counting from 30 down to 0 makes 31 tries.
    connect(
        window, &QQuickWindow::frameSwapped, this,
        [self, framesLeft] {
            if (!self || !self->m_jumpTarget)
                return;
            QQuickItem *row = self->m_page && !self->m_disposed ? self->nodeIn(self->m_page, QStringLiteral("home.jump")) : nullptr;
            if (row && TvFocusEngine::instance()->focusItem(row)) {
                self->m_jumpTarget.reset();
                return;
            }
            if (framesLeft <= 0) {
                self->m_jumpTarget.reset();
                return;
            }
            self->landJump(framesLeft - 1);
        },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    // A still page swaps no frames, so one is requested; otherwise the callback might not come.
    window->update();
}

bool TvHomeModel::backLeaves() const {
    // Must stay in step with back(): it is true just where a press would find nothing left to
    // close or step out of. Tizen is excluded because back() asks for confirmation there.
    return m_menuFocused && m_tab == Live && !m_pendingTab && !m_digits.active() && !miniHoldsVideo() && !isTizen();
}

void TvHomeModel::backKey() {
    if (backLeaves())
        leave();
    else
        back();
}

// Each press undoes one thing, from the innermost out: typed digits, focus in the small window,
// focus in the content, a tab other than Live. After that come the small window's choices or, on
// Tizen, the exit question.
void TvHomeModel::back() {
    if (m_digits.active()) {
        m_digits.clear();
        Q_EMIT changed();
        return;
    }
    if (miniHoldsVideo() && mini.holdsFocus && mini.holdsFocus()) {
        if (mini.unfocus)
            mini.unfocus();
        return;
    }
    if (!m_menuFocused) {
        // Goes to the entry of the pending tab if there is one, so the focus returns to where the
        // user was heading.
        requestFocus(menuNode(m_pendingTab ? *m_pendingTab : m_tab), Now);
        return;
    }
    if (m_tab != Live) {
        selectTab(Live);
        requestFocus(menuNode(Live), Now);
        return;
    }
    if (m_pendingTab)
        return;
    if (miniHoldsVideo()) {
        if (mini.showChoices)
            mini.showChoices();
    } else if (isTizen()) {
        runConfirmExit();
    }
}

void TvHomeModel::leave() {
    if (leaveApp) {
        leaveApp();
        return;
    }
    // Closing the window is the app's exit request: the stores are written before the end.
    if (m_page && m_page->window())
        m_page->window()->close();
}

QCoro::Task<> TvHomeModel::runConfirmExit() {
    QPointer<TvHomeModel> self(this);
    // Starts as no, so without a hook or a page to ask on, the app stays open.
    bool yes = false;
    if (confirmExit) {
        yes = co_await confirmExit();
    } else if (m_page) {
        TvConfirm ask;
        ask.message = tr2(QStringLiteral("Exit Vexo Player?"), QStringLiteral("Uygulamadan çıkılsın mı?"));
        ask.no = tr2(QStringLiteral("Cancel"), QStringLiteral("Vazgeç"));
        ask.yes = tr2(QStringLiteral("Exit"), QStringLiteral("Çık"));
        ask.yesIcon = QStringLiteral("\u21E5");  // an arrow out to a bar: leaving
        yes = co_await showTvConfirm(m_page, std::move(ask));
    }
    if (!self || self->m_disposed || !yes)
        co_return;
    self->leave();
}

void TvHomeModel::act(const QString &id) {
    if (m_disposed)
        return;
    // Tab names are tried first, so the menu entries for tabs need no case of their own.
    for (int tab = Live; tab <= Watched; ++tab)
        if (id == tabName(tab)) {
            selectTab(tab);
            return;
        }
    if (id == QLatin1String("retry")) {
        if (m_state)
            m_state->refresh();
        return;
    }
    if (id == QLatin1String("miniBack")) {
        if (mini.resume)
            mini.resume();
        return;
    }
    if (id == QLatin1String("miniClose")) {
        if (mini.close)
            mini.close();
        return;
    }
    // Doubles as the list of pages that may be opened: an id missing here is ignored. Both
    // languages are stored because the table is built once, while tr2() picks the text at each
    // call.
    static const QHash<QString, std::pair<const char *, const char *>> titles = {
        {QStringLiteral("search"), {"Search", "Ara"}},
        {QStringLiteral("multiview"), {"Multiview", "Çoklu Ekran"}},
        {QStringLiteral("media"), {"Home Media", "Ev Ağı"}},
        {QStringLiteral("downloads"), {"Downloads", "İndirilenler"}},
        {QStringLiteral("settings"), {"Settings", "Ayarlar"}},
        {QStringLiteral("addAccount"), {"Add IPTV account", "IPTV hesabı ekle"}},
        {QStringLiteral("editAccount"), {"Edit IPTV account", "IPTV hesabını düzenle"}},
        {QStringLiteral("setupPhone"), {"Set up with your phone", "Telefonla kur"}},
    };
    const auto it = titles.find(id);
    if (it == titles.end())
        return;
    runPush(id, tr2(QString::fromUtf8(it->first), QString::fromUtf8(it->second)));
}

// Id and title are taken by value, since the coroutine uses them after its caller has returned.
QCoro::Task<> TvHomeModel::runPush(QString id, QString title) {
    QPointer<TvHomeModel> self(this);
    if (pushPage)
        co_await pushPage(id, title);
    else if (id == QLatin1String("media"))
        co_await tvOpenHomeMedia(m_page);
    else if (id == QLatin1String("search"))
        co_await tvOpenSearch(m_page);
    else if (id == QLatin1String("downloads"))
        co_await tvOpenDownloads(m_page);
    else if (id == QLatin1String("setupPhone"))
        co_await tvOpenPhoneSetup(m_page);
    else if (id == QLatin1String("settings"))
        co_await tvOpenSettings(m_page);
    else if (id == QLatin1String("multiview"))
        co_await tvOpenMultiview(m_page);
    else if (m_page)
        co_await tvPushPlaceholder(m_page, title);
    // Favourites, history or settings may have changed in the meantime, so the home is rebuilt
    // once the call is over. A disposed model ignores this.
    if (self)
        self->refresh();
}

void TvHomeModel::selectCategory(const QString &id) { runSelectCategory(id); }

QCoro::Task<> TvHomeModel::runSelectCategory(QString id) {
    QPointer<TvHomeModel> self(this);
    // The tab is noted before the gate is shown, so the choice is stored for the tab it was made
    // on, even if another one is open when the answer comes. An empty id means All and passes no
    // gate.
    const int tab = m_tab;
    const std::optional<Section> sec = sectionOf(tab);
    const std::optional<QString> cat = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    if (cat && sec && m_lock && m_lock->guardsCategory(*sec, *cat)) {
        bool passed = false;
        if (categoryGate)
            passed = co_await categoryGate(*sec, *cat);
        else if (m_page)
            passed = co_await tvAdultCategoryGate(m_page, *sec, *cat);
        // A refused gate leaves the old category in place. From here on members are reached
        // through `self`, which was just checked.
        if (!self || self->m_disposed || !passed)
            co_return;
    }
    self->m_catByTab[tab] = cat;
    self->refresh();
}

void TvHomeModel::setWatchFilter(int filter) {
    const std::optional<Section> sec = section();
    // Live has no watch filter, and without a user store there are no marks to filter by.
    if (!sec || *sec == Section::live || !m_user)
        return;
    WatchFilter::session()[sectionKey(*sec)] = WatchFilter::fromIndex(filter);
    refresh();
}

void TvHomeModel::setRecentAll(bool all) {
    const std::optional<Section> sec = section();
    if (!sec || !m_state || !m_state->hasSettings())
        return;
    m_state->settings().setTvRecentAll(sectionKey(*sec), all);
    refresh();
}

void TvHomeModel::jumpToDigits() {
    // Reached from the digit timer's callback or from OK. Taking the digits out before anything
    // else clears them, and changed() lets the page drop the number even when no channel is found.
    const std::optional<QString> text = m_digits.take();
    if (m_disposed)
        return;
    Q_EMIT changed();
    const std::optional<qint64> number = text ? DigitEntry::number(*text) : std::nullopt;
    if (!number)
        return;
    const CatalogPtr catalog = m_state ? m_state->catalog() : nullptr;
    const std::shared_ptr<const ItemList> list = sectionListFor(Live);
    static const ItemList none;
    // The number is looked up in the list shown, with its category and lock applied; the whole
    // section and the catalog go along for working out the channel numbers. A channel outside the
    // list therefore gives the notice below.
    const int index = tvIndexOfChannelNumber(*list, *number, catalog ? catalog->sectionItems(Section::live) : none, catalog);
    if (index < 0) {
        const QString n = QString::number(*number);
        const QString message = tr2(QStringLiteral("No channel ") + n + QStringLiteral(" in this list"),
                                    QStringLiteral("Bu listede ") + n + QStringLiteral(" numaralı kanal yok"));
        if (notice)
            notice(message);
        else
            TvNotices::instance()->show(message);
        return;
    }
    // The list is scrolled first so that it makes the row, refresh() then hands the jump key to
    // the models, and the focus is asked for last, when a tile can carry the "home.jump" node.
    Q_EMIT scrollToRow(index);
    m_jumpKey = (*list)[size_t(index)]->key;
    refresh();
    requestFocus(QStringLiteral("home.jump"), AfterFrameRoute);
}

QQuickItem *TvHomeModel::nodeIn(QQuickItem *root, const QString &label) const {
    // Hidden items are skipped with all their children. Views of other tabs keep their rows and
    // get the same jump key, so a hidden tile could carry the wanted label too. The root's own
    // label is not compared.
    if (!root || label.isEmpty() || !root->isVisible())
        return nullptr;
    for (QQuickItem *child : root->childItems()) {
        if (!child->isVisible())
            continue;
        // Passing false keeps the lookup from creating a focus object on each item it visits.
        if (auto *a = qobject_cast<TvFocusAttached *>(qmlAttachedPropertiesObject<TvFocus>(child, false)))
            if (a->label() == label)
                return child;
        if (QQuickItem *hit = nodeIn(child, label))
            return hit;
    }
    return nullptr;
}

void TvHomeModel::toggleFavorite(int row, const QString &listName) {
    const ItemList list = listOf(listName);
    if (!m_user || row < 0 || size_t(row) >= list.size())
        return;
    // Toggling changes the store, whose signal refreshes the models and may remove this row. The
    // item is held here so that its name is still there for the message, and its old state is read
    // before the toggle.
    const ItemPtr item = list[size_t(row)];
    const bool was = m_user->isFavorite(item->key);
    m_user->toggleFavorite(item->key);
    const QString message = was ? tr2(QStringLiteral("Removed from Favorites: "), QStringLiteral("Favorilerden çıkarıldı: ")) + item->name
                                : tr2(QStringLiteral("Added to Favorites: "), QStringLiteral("Favorilere eklendi: ")) + item->name;
    if (notice)
        notice(message);
    else
        TvNotices::instance()->show(message, TvNotices::kShortMs);
}

void TvHomeModel::open(const QString &listName, int row) {
    // The copied list and the item go to the opened page together, so they still match each other
    // when a refresh changes the models meanwhile.
    ItemList list = listOf(listName);
    if (row < 0 || size_t(row) >= list.size() || m_disposed)
        return;
    ItemPtr item = list[size_t(row)];
    runOpen(std::move(item), std::move(list));
}

QCoro::Task<> TvHomeModel::runOpen(ItemPtr item, ItemList list) {
    QPointer<TvHomeModel> self(this);
    if (openItem)
        co_await openItem(std::move(item), std::move(list));
    else
        co_await tvOpenItem(m_page, std::move(item), std::move(list));
    if (self)
        self->refresh();
}

void TvHomeModel::options(const QString &listName, int row) {
    ItemList list = listOf(listName);
    if (!m_user || row < 0 || size_t(row) >= list.size() || m_disposed)
        return;
    ItemPtr item = list[size_t(row)];
    // Channels have no options menu, so a long press on one does nothing.
    if (item->section == Section::live)
        return;
    runOptions(std::move(item), std::move(list));
}

QCoro::Task<> TvHomeModel::runOptions(ItemPtr item, ItemList list) {
    QPointer<TvHomeModel> self(this);
    // The position is worked out before the menu opens, because an action there, such as a new
    // watched mark, can take the item out of the list.
    int index = -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i]->key == item->key) {
            index = int(i);
            break;
        }
    if (itemOptions)
        co_await itemOptions(item, list);
    else if (m_page)
        co_await tvItemOptions(m_page, item, list);
    if (!self || self->m_disposed)
        co_return;
    // Hands the position back so that the focus can return to it; refocus() copes with one past
    // the end or with -1.
    Q_EMIT self->refocusRequested(index);
}

// Returns a node to focus at once when there is no row to go to. Otherwise it asks for the focus
// itself and returns an empty name.
QString TvHomeModel::refocus(int index) {
    if (m_disposed)
        return {};
    const std::shared_ptr<const ItemList> list = tabList();
    if (list->empty() || index < 0)
        return tabNode();
    // If the last of five tiles was removed, index 4 becomes 3, the new last one. In the middle of
    // a list the index now belongs to the item that moved up.
    const int at = std::clamp(index, 0, int(list->size()) - 1);
    m_jumpKey = (*list)[size_t(at)]->key;
    refresh();
    requestFocus(QStringLiteral("home.jump"), AfterFrame);
    return {};
}

}  // namespace vexo
