/*
 * Lists what the account has watched in two tabs, recent entries and watched items, and lets
 * recent entries be selected and removed. rebuild resolves the stored keys against the catalog
 * into m_recent and m_watchedItems, and tiles() turns the list of the current tab into variant
 * maps. Taps and long presses come back as indexes into those lists, and what they do depends on
 * the tab and on whether selecting is on. Removals go to the user store, not to the lists, which
 * change at the next rebuild.
 */
#include "ui/history/history_model.h"

#include "data/stores/settings_store.h"
#include "features/adult_lock.h"
#include "l10n/l10n_format.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "ui/browse/grid_geometry.h"
#include "ui/cards/item_card.h"
#include "ui/shell/item_actions.h"
#include "ui/shell/page_actions.h"
#include "state/nav/navigator.h"
#include "ui/widgets/account_bound.h"

namespace vexo {

namespace {

// The null test comes first because the other two dereference the item; a key the catalog no
// longer knows is thereby left out.
bool listed(const Catalog &catalog, const ItemPtr &item, const AdultLock *lock, bool hideAdultWatched) {
    return item && !(lock && lock->guards(*item)) && !(hideAdultWatched && catalog.isAdult(*item));
}

}  // namespace

// Keeps the store's order and pairs each item with its record, since tiles() still needs the
// record's label.
std::vector<HistoryEntry> historyEntries(const Catalog &catalog, const UserStore &user, const AdultLock *lock,
                                         bool hideAdultWatched) {
    std::vector<HistoryEntry> out;
    for (const RecentEntry &e : user.recent()) {
        const ItemPtr item = catalog.item(e.key);
        if (listed(catalog, item, lock, hideAdultWatched))
            out.push_back({item, e});
    }
    return out;
}

ItemList watchedList(const Catalog &catalog, const UserStore &user, const AdultLock *lock, bool hideAdultWatched) {
    ItemList out;
    for (const auto &[key, when] : user.watchedItems()) {
        const ItemPtr item = catalog.item(key);
        if (listed(catalog, item, lock, hideAdultWatched))
            out.push_back(item);
    }
    return out;
}

QString watchedEpisodesText(int n, const AppLocalizations &l10n) {
    if (isTurkish(l10n))
        return QString::number(n) + QString::fromUtf8(" bölüm izlendi");
    return n == 1 ? QStringLiteral("1 episode watched") : QString::number(n) + QStringLiteral(" episodes watched");
}

HistoryModel::HistoryModel(QObject *parent) : QObject(parent) { setServices(AppState::instance(), AdultLock::instance()); }

HistoryModel::~HistoryModel() = default;

void HistoryModel::setServices(AppState *app, AdultLock *lock) {
    // Without this, a second call would leave the previous services connected as well.
    for (const auto &l : m_links)
        disconnect(l);
    m_links.clear();
    m_app = app;
    m_lock = lock;
    m_bound = std::make_unique<AccountBound>(app);
    m_bound->setListens({QStringLiteral("history")});
    m_links << connect(m_bound.get(), &AccountBound::rebuild, this, &HistoryModel::rebuild);
    // The selected keys belong to the account that was open, so a change of account ends the
    // selection.
    m_links << connect(m_bound.get(), &AccountBound::accountChanged, this, [this] { resetSelection(); });
    m_bound->start();
    if (m_lock)
        m_links << connect(m_lock, &AdultLock::changed, this, &HistoryModel::rebuild);
    if (m_app) {
        m_links << connect(m_app, &AppState::catalogChanged, this, &HistoryModel::rebuild);
        m_links << connect(m_app, &AppState::catalogStatusChanged, this, &HistoryModel::rebuild);
        // gridColumnSetting reads the column count from the settings, so their change is passed on
        // as layoutChanged.
        if (m_app->hasSettings())
            m_links << connect(&m_app->settings(), &SettingsStore::changed, this, &HistoryModel::layoutChanged);
    }
    rebuild();
}

void HistoryModel::setView(QObject *v) {
    if (v == m_view)
        return;
    m_view = v;
    Q_EMIT viewChanged();
}

bool HistoryModel::hasUser() const { return m_app && m_app->user(); }

int HistoryModel::catalogStatus() const { return m_app ? int(m_app->catalogStatus()) : 0; }

void HistoryModel::rebuild() {
    // Both lists are emptied first, so without a catalog or a user the page ends up empty. The
    // selection holds keys instead of indexes and so does not shift when the rows do.
    m_recent.clear();
    m_watchedItems.clear();
    const CatalogPtr catalog = m_app ? m_app->catalog() : nullptr;
    if (catalog && hasUser()) {
        // Without settings, watched adult titles are hidden.
        const bool hide = !m_app->hasSettings() || m_app->settings().hideAdultWatched();
        m_recent = historyEntries(*catalog, *m_app->user(), m_lock, hide);
        m_watchedItems = watchedList(*catalog, *m_app->user(), m_lock, hide);
    }
    Q_EMIT changed();
}

QStringList HistoryModel::listedKeys() const {
    QStringList keys;
    for (const HistoryEntry &e : m_recent)
        keys << e.item->key;
    return keys;
}

bool HistoryModel::allSelected() const {
    const QStringList keys = listedKeys();
    // all_of is true for an empty list, hence the separate test: nothing listed does not count as
    // all selected.
    return !keys.isEmpty() && std::all_of(keys.begin(), keys.end(), [this](const QString &k) { return m_selected.contains(k); });
}

QString HistoryModel::title() const {
    if (m_selecting && hasUser())
        return QString::number(m_selected.size()) + tr2(QStringLiteral(" selected"), QString::fromUtf8(" seçildi"));
    return m_watched ? tr2(QStringLiteral("Watched"), QString::fromUtf8("İzlediklerim"))
                     : tr2(QStringLiteral("Recently Watched"), QString::fromUtf8("Son İzlenenler"));
}

QVariantList HistoryModel::tiles() const {
    QVariantList out;
    const AppLocalizations &l10n = UiLanguage::instance()->l10n();
    if (m_watched) {
        const UserStore *user = hasUser() ? m_app->user() : nullptr;
        for (const ItemPtr &item : m_watchedItems) {
            QString subtitle;
            if (const auto s = std::dynamic_pointer_cast<const Series>(item); s && user) {
                const QString key = QStringLiteral("series:") + QString::number(s->seriesId);
                const int n = user->watchedEpisodeCount(key);
                // The count appears just for series begun but not marked watched. With 4 episodes
                // seen the tile says "4 episodes watched"; with none seen, or the whole series
                // marked, the subtitle stays empty.
                if (!user->isSeriesWatched(key) && n >= 1)
                    subtitle = watchedEpisodesText(n, l10n);
            }
            out << QVariantMap{{"item", QVariant::fromValue(CardItem{item})}, {"subtitle", subtitle},
                               {"progress", QVariant()}, {"selected", false}};
        }
        return out;
    }
    for (const HistoryEntry &e : m_recent) {
        // Stays an invalid variant unless the item is a movie with stored progress, which lets the
        // page tell "no progress" from a fraction of 0.
        QVariant progress;
        if (const auto m = std::dynamic_pointer_cast<const Movie>(e.item))
            if (const auto p = m_app->user()->progress(QStringLiteral("movie:") + QString::number(m->streamId)))
                progress = p->fraction();
        out << QVariantMap{{"item", QVariant::fromValue(CardItem{e.item})},
                           {"subtitle", recentLabel(l10n, e.entry.label).value_or(QString())},
                           {"progress", progress},
                           {"selected", m_selected.contains(e.item->key)}};
    }
    return out;
}

ShellCtx HistoryModel::context() const { return m_ctx ? m_ctx : shellContextFor(m_view); }

void HistoryModel::setWatchedTab(bool on) {
    if (on == m_watched)
        return;
    m_watched = on;
    m_selected.clear();
    Q_EMIT changed();
}

// On the watched tab a tap opens the item. On the recent tab it toggles the row's selection while
// selecting, and opens the item otherwise.
void HistoryModel::tap(int index) {
    if (m_watched) {
        if (index < 0 || index >= int(m_watchedItems.size()))
            return;
        if (ShellCtx ctx = context())
            openItem(ctx, m_watchedItems[size_t(index)], m_watchedItems);
        return;
    }
    if (index < 0 || index >= int(m_recent.size()))
        return;
    const ItemPtr item = m_recent[size_t(index)].item;
    if (m_selecting) {
        if (m_selected.contains(item->key))
            m_selected.removeAll(item->key);
        else
            m_selected << item->key;
        Q_EMIT changed();
        return;
    }
    ShellCtx ctx = context();
    if (!ctx)
        return;
    if (const auto channel = std::dynamic_pointer_cast<const Channel>(item)) {
        // A channel is opened with a list of itself alone, whereas other items get the whole
        // recent list along with them.
        openChannel(ctx, channel, {channel});
    } else {
        ItemList all;
        for (const HistoryEntry &e : m_recent)
            all.push_back(e.item);
        openItem(ctx, item, all);
    }
}

// On the watched tab this shows the item's actions. On the recent tab it turns selecting on with
// the pressed row selected, and pressing a selected row again does not deselect it.
void HistoryModel::longPress(int index) {
    if (m_watched) {
        if (index >= 0 && index < int(m_watchedItems.size()))
            if (ShellCtx ctx = context())
                showItemActions(ctx, m_watchedItems[size_t(index)]);
        return;
    }
    if (index < 0 || index >= int(m_recent.size()))
        return;
    m_selecting = true;
    const QString key = m_recent[size_t(index)].item->key;
    // m_selected is a list, so a key added twice would be counted twice in the title.
    if (!m_selected.contains(key))
        m_selected << key;
    Q_EMIT changed();
}

void HistoryModel::startSelecting() {
    if (m_watched || m_recent.empty())
        return;
    m_selecting = true;
    Q_EMIT changed();
}

// Works as a toggle: with every listed row selected it clears the selection, but selecting itself
// stays on.
void HistoryModel::selectAll() {
    if (allSelected())
        m_selected.clear();
    else
        m_selected = listedKeys();
    Q_EMIT changed();
}

void HistoryModel::removeSelected() {
    if (m_selected.isEmpty() || !hasUser())
        return;
    // The keys are copied out before the store is touched, so whatever its change signals set off
    // cannot alter the set being removed.
    const QSet<QString> keys(m_selected.begin(), m_selected.end());
    m_app->user()->removeRecent(keys);
    resetSelection();
}

void HistoryModel::doneSelecting() { resetSelection(); }

// Shared by removal, the done button, the back step and a change of account; it emits changed even
// if nothing was selected.
void HistoryModel::resetSelection() {
    m_selected.clear();
    m_selecting = false;
    Q_EMIT changed();
}

void HistoryModel::clearAll() {
    if (ShellCtx ctx = context(); ctx && !m_recent.empty())
        confirmClear(ctx);
}

// `ctx` is taken by value so that the coroutine keeps its own copy across the wait.
QCoro::Task<> HistoryModel::confirmClear(ShellCtx ctx) {
    QPointer<HistoryModel> self(this);
    const bool yes = co_await ctx->confirm(
        tr2(QStringLiteral("Clear all?"), QString::fromUtf8("Tümü temizlensin mi?")),
        tr2(QStringLiteral("The Recently Watched list will be emptied."),
            QString::fromUtf8("Son İzlenenler listesi boşaltılacak.")),
        tr2(QStringLiteral("Clear"), QStringLiteral("Temizle")), {}, true);
    // The model may be destroyed while the question is open, so `self` is tested before hasUser()
    // touches a member. The user is looked up again for the same reason.
    if (yes && self && hasUser())
        m_app->user()->clearRecent();
}

int HistoryModel::gridColumnSetting() const { return m_app && m_app->hasSettings() ? m_app->settings().gridColumns() : 0; }

QVariantMap HistoryModel::geometry(qreal width, qreal height) const {
    return GridGeometry::of(QSizeF(width, height), gridColumnSetting(), false).toMap();
}

void HistoryModel::guardRoute(QQuickItem *page) {
    NavRoute *route = Navigator::routeOf(page);
    if (!route)
        return;
    QPointer<HistoryModel> self(this);
    // The guard returns the opposite of back(): false when the call has just ended a selection,
    // true when there was none or the model is already gone. The QPointer covers a route that
    // outlives the model.
    route->addPopGuard([self] { return !self || !self->back(); });
}

// Returns true when it used up the back step by ending the selection. A second call straight after
// returns false.
bool HistoryModel::back() {
    if (!m_selecting)
        return false;
    resetSelection();
    return true;
}

}  // namespace vexo
