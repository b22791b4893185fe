/*
 * Drives the browse page of one section: category, search text, sort and filters are gathered into
 * a BrowseInputs, a worker turns that into grid items and sidebar rows, and the result is
 * published to two list models. Changes to what is shown go through recompute(), which lets one
 * job run at a time and raises a generation number so that an outdated result is not shown.
 * start() has to run first, since it loads the stored choices and connects the sources of change.
 * The model's own state is read and written outside the worker, which gets a snapshot.
 */
#include "ui/browse/browse_model.h"

#include <algorithm>

#include "core/text_helpers.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "features/adult_lock.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_format.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "ui/cards/item_card.h"
#include "ui/shell/item_actions.h"
#include "ui/shell/page_actions.h"
#include "ui/widgets/account_bound.h"
#include "ui/pin/adult_pin.h"
#include "ui/widgets/refresh_actions.h"

#include <QTimer>

#include <algorithm>
#include <QtConcurrent/QtConcurrentRun>

namespace vexo {

namespace {

using namespace browsecat;

const AppLocalizations &l10n() { return UiLanguage::instance()->l10n(); }
QString pair(const char *en, const char *trText) { return tr2(l10n(), QString::fromUtf8(en), QString::fromUtf8(trText)); }

// Glyphs of the special rows and empty states (plain characters until the theme has an icon set).
const QString kGridGlyph = QStringLiteral("\u25A6");

// Fire and forget: a failure is caught inside.
void run(QCoro::Task<> task) {
    // The lambda captures nothing and takes the task as a parameter: parameters move into the
    // coroutine frame, while captures would die with the temporary lambda at the first suspension.
    [](QCoro::Task<> t) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception &) {
        }
    }(std::move(task));
}

}  // namespace

// --- grid

int BrowseGridModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_items->size());
}

QVariant BrowseGridModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= m_items->size())
        return {};
    const ItemPtr &item = (*m_items)[size_t(index.row())];
    switch (role) {
    case ItemRole:
        return QVariant::fromValue(CardItem{item});
    case KeyRole:
        return item->key;
    case TileKeyRole:
        // The generation in front makes the key of the same item differ between publications, for
        // example "7-live:5" and then "8-live:5".
        return QString::number(m_generation) + QLatin1Char('-') + item->key;
    case ProgressRole:
        if (item->section == Section::movies && store) {
            if (const auto p = store->progress(item->key))
                return p->fraction();
        }
        return {};
    default:
        return {};
    }
}

QHash<int, QByteArray> BrowseGridModel::roleNames() const {
    return {{ItemRole, "item"}, {KeyRole, "key"}, {TileKeyRole, "tileKey"}, {ProgressRole, "progress"}};
}

void BrowseGridModel::publish(SharedItems items, int generation, const UserStore *s) {
    beginResetModel();
    // A null list becomes an empty one, because rowCount() and data() dereference m_items without
    // a check.
    m_items = items ? std::move(items) : std::make_shared<const ItemList>();
    m_generation = generation;
    store = s;
    endResetModel();
}

void BrowseGridModel::refreshProgress() {
    // An empty grid has no first or last index to report, so nothing is emitted for it.
    if (!m_items->empty())
        Q_EMIT dataChanged(index(0), index(int(m_items->size()) - 1), {ProgressRole});
}

// --- sidebar

int BrowseSideModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QString BrowseSideModel::labelOf(const BrowseRow &row, Section section, bool searching) {
    // Ordinary categories carry their own name; the special rows are recognised by id and
    // translated on each read, so a language change needs no new rows.
    if (!row.special())
        return row.name;
    if (row.id == QLatin1String(all))
        return searching ? pair("All Results", "Tüm Sonuçlar") : pair("All", "Tümü");
    if (row.id == QLatin1String(fav))
        return pair("Favorites", "Favoriler");
    if (row.id == QLatin1String(top))
        return pair("Top 20", "İlk 20");
    if (row.id == QLatin1String(recent))
        return pair("Recently Added", "Son Eklenenler");
    if (row.id == QLatin1String(cont))
        return section == Section::live ? pair("Recently Watched", "Son İzlenenler")
                                        : pair("Continue Watching", "İzlemeye Devam Et");
    // A special id without a label here shows as the id itself.
    return row.id;
}

QString BrowseSideModel::iconOf(const QString &id) {
    if (id == QLatin1String(all))
        return kGridGlyph;
    if (id == QLatin1String(fav))
        return QStringLiteral("\u2665");
    if (id == QLatin1String(top))
        return QStringLiteral("\u2605");
    if (id == QLatin1String(recent))
        return QStringLiteral("\u2726");
    if (id == QLatin1String(cont))
        return QStringLiteral("\u21BA");
    return {};
}

QVariant BrowseSideModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const BrowseRow &row = m_rows[index.row()];
    switch (role) {
    case IdRole:
        return row.id;
    case NameRole:
        return labelOf(row, m_section, m_searching);
    case CountRole:
        return row.count;
    case IconRole:
        return iconOf(row.id);
    case SelectedRole:
        return row.id == m_selected;
    default:
        return {};
    }
}

QHash<int, QByteArray> BrowseSideModel::roleNames() const {
    return {{IdRole, "rowId"}, {NameRole, "name"}, {CountRole, "count"}, {IconRole, "icon"}, {SelectedRole, "selected"}};
}

void BrowseSideModel::publish(QList<BrowseRow> rows, Section section, bool searching, const QString &selected) {
    // With identical rows at most the selection moved, and select() then refreshes that one role
    // instead of the whole rows.
    if (rows == m_rows && section == m_section && searching == m_searching) {
        select(selected);
        return;
    }
    // The same rows with new counts or labels (the PIN given, a favourite added) change in place:
    // a reset would scroll the sidebar back to its top.
    const bool sameRows = rows.size() == m_rows.size() && !m_rows.isEmpty() &&
                          std::equal(rows.cbegin(), rows.cend(), m_rows.cbegin(),
                                     [](const BrowseRow &a, const BrowseRow &b) { return a.id == b.id; });
    if (sameRows) {
        m_rows = std::move(rows);
        m_section = section;
        m_searching = searching;
        m_selected = selected;
        // No role list is given, so views reread every role: counts, labels and the selection may
        // have changed together.
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
        return;
    }
    beginResetModel();
    m_rows = std::move(rows);
    m_section = section;
    m_searching = searching;
    m_selected = selected;
    endResetModel();
}

void BrowseSideModel::select(const QString &selected) {
    if (selected == m_selected)
        return;
    m_selected = selected;
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {SelectedRole});
}

// --- the browser

BrowseModel::BrowseModel(QObject *parent) : QObject(parent), m_grid(this), m_side(this) {}

// The back handler is removed under the tab it was registered for; that still matches because
// setSection() refuses changes once start() has run.
BrowseModel::~BrowseModel() {
    *m_alive = false;
    if (m_nav && m_back)
        m_nav->unregisterBack(ShellNav::tabOf(m_section), m_back);
}

// Must come before start(), which fills in the shared instance for whatever is still null here and
// makes its connections to these objects.
void BrowseModel::setServices(AppState *app, AdultLock *lock, ShellNav *nav) {
    m_app = app;
    m_lock = lock;
    m_nav = nav;
}

void BrowseModel::setView(QQuickItem *view) {
    if (view == m_view)
        return;
    m_view = view;
    Q_EMIT viewChanged();
}

void BrowseModel::setSection(Section section) {
    // The section is fixed from start() on: the stored sort, the filters, the first category and
    // the back handler's tab are all derived from it there.
    if (m_started || section == m_section)
        return;
    m_section = section;
    Q_EMIT sectionChanged();
}

UserStore *BrowseModel::user() const { return m_app ? m_app->user() : nullptr; }

SettingsStore *BrowseModel::settings() const { return m_app && m_app->hasSettings() ? &m_app->settings() : nullptr; }

ShellCtx BrowseModel::ctx() {
    // A context that was set explicitly wins over the one looked up from the view.
    if (m_ctx)
        return m_ctx;
    return shellContextFor(m_view);
}

void BrowseModel::start() {
    if (m_started)
        return;
    m_started = true;
    if (!m_app)
        m_app = AppState::instance();
    if (!m_lock)
        m_lock = AdultLock::instance();
    if (!m_nav)
        m_nav = ShellNav::instance();
    const QString key = sectionKey(m_section);

    m_binding = std::make_unique<AccountBound>(m_app);
    m_binding->setListens({QStringLiteral("lists"), QStringLiteral("history"), QStringLiteral("lang")});
    m_binding->setMounted(true);
    // Both signals are connected before the binding starts, so whatever it emits from then on is
    // received.
    connect(m_binding.get(), &AccountBound::accountChanged, this, &BrowseModel::onAccountChanged);
    connect(m_binding.get(), &AccountBound::rebuild, this, &BrowseModel::onData);
    m_binding->start();

    if (SettingsStore *s = settings()) {
        // The stored number is clamped before the cast, so an out-of-range value cannot become a
        // sort mode that does not exist.
        m_sort = SortMode(std::clamp(s->sortFor(key), 0, kSortModeCount - 1));
        m_matchMode = std::clamp(s->matchFilter(key), 0, 2);
        // One signal covers every setting, so the lists are recomputed and the layout is announced
        // too: the column count and the open sidebar are also read from the settings.
        m_links << connect(s, &SettingsStore::changed, this, [this] {
            onData();
            Q_EMIT layoutChanged();
        });
    } else {
        // Without settings, live keeps the provider's order and the other sections start with the
        // recent one.
        m_sort = m_section == Section::live ? SortMode::provider : SortMode::recent;
    }
    m_watch = WatchFilter::of(key);
    m_cat = initialCategory();

    m_links << connect(m_app, &AppState::catalogChanged, this, &BrowseModel::onData);
    m_links << connect(m_app, &AppState::catalogStatusChanged, this, &BrowseModel::onData);
    m_links << connect(m_app, &AppState::phaseChanged, this, &BrowseModel::stateChanged);
    if (m_lock)
        m_links << connect(m_lock, &AdultLock::changed, this, &BrowseModel::onData);
    m_links << connect(m_nav, &ShellNav::pendingQueryChanged, this, &BrowseModel::onPendingQuery);
    m_links << connect(m_nav, &ShellNav::pendingCategoryChanged, this, &BrowseModel::onPendingCategory);
    // The handler is held by the navigation object, so it carries a weak reference to the alive
    // flag and answers false once the model is gone.
    std::weak_ptr<bool> alive = m_alive;
    m_back = m_nav->registerBack(ShellNav::tabOf(m_section), [this, alive] {
        return !alive.expired() && *alive.lock() && onBack();
    });

    // The first computation comes after the sort, the filters and the category are loaded, since
    // inputs() reads them.
    recompute();
    // The grid was laid out before the settings were reachable: the stored columns hold now.
    Q_EMIT layoutChanged();
    // The signals connected above report later changes; a request left before this page started
    // has to be fetched by hand, here for the query and below for the category.
    onPendingQuery();
    // The category waits for the next turn of the event loop, after a pending query has been
    // applied. With this as the context object, the call is dropped if the model dies first.
    QTimer::singleShot(0, this, &BrowseModel::onPendingCategory);
}

// --- layout

void BrowseModel::setWindowWidth(double width) {
    if (width == m_windowWidth)
        return;
    m_windowWidth = width;
    Q_EMIT layoutChanged();
}

// The width may be NaN while it is not known, and the window then counts as narrow.
bool BrowseModel::wide() const { return !std::isnan(m_windowWidth) && m_windowWidth >= kWideShellWidth; }

// The two layouts keep separate state: a wide window follows the stored setting, a narrow one the
// overlay flag, which lives in this model. Opening the overlay therefore does not touch the
// setting.
bool BrowseModel::sidebarVisible() const {
    if (wide()) {
        const SettingsStore *s = settings();
        return s ? s->sidebarOpen() : true;
    }
    return m_sidebarOverlay;
}

// In a narrow window the sidebar is an overlay and reports 260 even while closed. In a wide one it
// takes space from the grid: 0 when hidden, 210 at a window width of 999 and 260 from 1000 on.
double BrowseModel::sidebarWidth() const {
    if (!wide())
        return 260;
    if (!sidebarVisible())
        return 0;
    return m_windowWidth >= 1000 ? 260 : 210;
}

QString BrowseModel::sidebarTip() const {
    return sidebarVisible() ? pair("Hide list", "Listeyi gizle") : pair("Show list", "Listeyi göster");
}

QString BrowseModel::searchHint() const {
    const QString label = SectionL10n::label(m_section, l10n());
    // Each language gets its whole phrase, because the section label stands last in English and
    // first in Turkish.
    return tr2(l10n(), QStringLiteral("Search ") + label, label + QStringLiteral(" içinde ara"));
}

QString BrowseModel::shortSearchHint() const { return pair("Search", "Ara"); }

int BrowseModel::gridColumnSetting() const {
    const SettingsStore *s = settings();
    return s ? s->gridColumns() : 0;
}

QVariantMap BrowseModel::geometry(double width, double height) const {
    return GridGeometry::of(QSizeF(width, height), gridColumnSetting(), m_section == Section::live).toMap();
}

void BrowseModel::toggleSidebar() {
    if (wide()) {
        if (SettingsStore *s = settings())
            s->setSidebarOpen(!s->sidebarOpen());
    } else {
        m_sidebarOverlay = !m_sidebarOverlay;
    }
    Q_EMIT layoutChanged();
}

void BrowseModel::closeOverlay() {
    if (!m_sidebarOverlay)
        return;
    m_sidebarOverlay = false;
    Q_EMIT layoutChanged();
}

// --- state

bool BrowseModel::hasContent() const {
    return m_app && m_app->active() && m_app->catalog() && !m_app->catalog()->isEmpty();
}

bool BrowseModel::refreshing() const { return m_app && m_app->phase() == LoadPhase::refreshing; }

bool BrowseModel::showWatchFilter() const { return m_section != Section::live && user(); }

bool BrowseModel::showMatchFilter() const { return m_section != Section::live && m_app && m_app->langFeatureActive(); }

// The chosen mode stays in m_matchMode while the language feature is off or the section is live;
// only the value handed to the computation drops to 0, so the choice returns with the feature.
int BrowseModel::effectiveMatch() {
    if (m_section == Section::live || !m_app || !m_app->langFeatureActive())
        return 0;
    return m_matchMode;
}

WatchFilter BrowseModel::effectiveWatch() const {
    if (m_section == Section::live || !user())
        return WatchFilter::all;
    return m_watch;
}

// Outside live the page opens on the top list. Live opens on the last category stored, else on the
// favorites if at least one live key is among them, else on the full list.
QString BrowseModel::initialCategory() const {
    if (m_section != Section::live)
        return QString::fromLatin1(top);
    if (const UserStore *store = user()) {
        if (const auto last = store->lastCategory(QStringLiteral("live")))
            return *last;
        for (const QString &key : store->favorites())
            if (key.startsWith(QLatin1String("live:")))
                return QString::fromLatin1(fav);
    }
    return QString::fromLatin1(all);
}

// Keeps the order of the store's recent entries and skips those of other sections, those no longer
// in the catalog and those the adult lock guards.
ItemList BrowseModel::continueItems(const Catalog &catalog) const {
    ItemList out;
    const UserStore *store = user();
    if (!store)
        return out;
    const QString prefix = sectionKey(m_section) + QLatin1Char(':');
    const SettingsStore *s = settings();
    const bool hideAdult = s ? s->hideAdultWatched() : false;
    for (const RecentEntry &entry : store->recent()) {
        if (!entry.key.startsWith(prefix))
            continue;
        const ItemPtr item = catalog.item(entry.key);
        if (!item || (m_lock && m_lock->guards(*item)))
            continue;
        if (hideAdult && catalog.isAdult(*item))
            continue;
        if (item->section == Section::movies) {
            const auto p = store->progress(QStringLiteral("movie:") + QString::number(static_cast<const Movie &>(*item).streamId));
            // A movie needs a position beyond the resume minimum and must not be finished; one
            // without progress is left out as well. Items of other sections pass without this
            // test.
            if (!p || p->position <= Progress::kResumeMinMs || p->finished())
                continue;
        }
        out.push_back(item);
    }
    return out;
}

// Trimming comes first, so a trailing space typed after a word gives the same query and setQuery()
// starts no new computation.
QString BrowseModel::normalizeQuery(const QString &text) { return normalizeForSearch(text.trimmed()); }

// Builds the snapshot the worker reads, so that it need not touch the stores, which may change
// meanwhile. The two larger tables are kept between calls and rebuilt when the store or its
// revision changes.
BrowseInputs BrowseModel::inputs() {
    BrowseInputs in;
    in.generation = m_generation;
    in.catalog = catalogSource ? catalogSource() : m_app ? m_app->catalog() : nullptr;
    // The catalog is dereferenced below and its address goes into the filter key, so a missing one
    // is replaced by the empty catalog.
    if (!in.catalog)
        in.catalog = Catalog::empty();
    in.section = m_section;
    in.sort = m_sort;
    in.guarding = m_lock && m_lock->guarding();
    in.cat = m_cat;
    in.query = m_query;
    in.matchMode = effectiveMatch();
    in.watch = effectiveWatch();
    UserStore *store = user();
    // Revision numbers are counted per store, so equal numbers from two stores prove nothing; a
    // new store drops both remembered revisions and forces a rebuild.
    if (store != m_snapStore) {
        m_snapStore = store;
        m_watchedRev.reset();
        m_learntRev.reset();
    }
    if (in.matchMode != 0) {
        in.prefs = m_app->langPrefs();
        const int rev = store ? store->langRevision() : -1;
        if (m_learntRev != rev) {
            // What UserStore::langInfo reads, copied for the worker.
            auto learnt = std::make_shared<QHash<QString, LangInfo>>();
            if (store) {
                // Without a "lang" entry this is a null Json, which fails the object test, and the
                // table stays empty.
                const Json &lang = store->data().contains("lang") ? store->data()["lang"] : Json();
                if (lang.is_object())
                    for (auto it = lang.begin(); it != lang.end(); ++it)
                        if (auto info = LangInfo::fromJson(it.value()))
                            learnt->insert(QString::fromStdString(it.key()), std::move(*info));
            }
            m_learnt = std::move(learnt);
            m_learntRev = rev;
        }
        in.learnt = m_learnt;
    }
    if (in.watch != WatchFilter::all && store) {
        const int rev = store->historyRevision();
        if (m_watchedRev != rev) {
            // Every key that may count as watched, kept when UserStore::hasWatched says so.
            auto watched = std::make_shared<QSet<QString>>();
            const Json &prog = store->data().contains("prog") ? store->data()["prog"] : Json();
            if (prog.is_object())
                for (auto it = prog.begin(); it != prog.end(); ++it) {
                    const QString key = QString::fromStdString(it.key());
                    if (!key.startsWith(QLatin1String("ep:")) && store->hasWatched(key))
                        watched->insert(key);
                }
            // A second pass picks up watched keys that have no entry under "prog"; a key found in
            // both passes is held once by the set.
            for (const auto &[key, at] : store->watchedItems())
                if (store->hasWatched(key))
                    watched->insert(key);
            m_watchedKeys = std::move(watched);
            m_watchedRev = rev;
        }
        in.watched = m_watchedKeys;
    }
    if (store) {
        const QString prefix = sectionKey(m_section) + QLatin1Char(':');
        for (const QString &key : store->favorites())
            if (key.startsWith(prefix))
                in.favs.insert(key);
    }
    in.continueItems = continueItems(*in.catalog);
    // Names what the filtered list depends on. The history revision takes part only while a watch
    // filter is active, so progress made during playback leaves the key unchanged otherwise. The
    // category and the query are not part of it.
    in.key = BrowseFilterKey{in.catalog.get(), in.sort, in.guarding, in.matchMode, in.prefs,
                             store ? std::optional<int>(store->langRevision()) : std::nullopt, in.watch,
                             in.watch != WatchFilter::all && store ? std::optional<int>(store->historyRevision())
                                                                   : std::nullopt};
    in.caches = m_caches;
    return in;
}

// Raises the generation first, which makes a running job's result outdated, and moves the sidebar
// selection at once, without waiting for the worker. Requests made during a job collapse into one
// rerun: three changes while it runs cost one further job, which reads the latest state.
void BrowseModel::recompute() {
    ++m_generation;
    m_side.select(m_cat);
    Q_EMIT stateChanged();
    if (m_running) {
        m_again = true;
        return;
    }
    launch();
}

void BrowseModel::launch() {
    m_again = false;
    const bool wasRunning = m_running;
    m_running = true;
    // finished() calls this with m_running still true for a rerun, so the busy state is announced
    // once for a whole chain of jobs.
    if (!wasRunning)
        Q_EMIT busyChanged();
    // The watcher is a child of the model, so it goes away with it and a job that ends later calls
    // nothing back.
    auto *watcher = new QFutureWatcher<BrowseResult>(this);
    connect(watcher, &QFutureWatcher<BrowseResult>::finished, this, [this, watcher] {
        watcher->deleteLater();
        finished(watcher->result());
    });
    // inputs() is evaluated while the lambda is being built, on the calling thread; the worker
    // sees just the finished copy.
    watcher->setFuture(QtConcurrent::run([in = inputs()] { return computeBrowse(in); }));
}

void BrowseModel::finished(BrowseResult r) {
    // The lists this result replaces may hold the last references to many items: they are let
    // go on a worker, not here.
    auto retired = std::make_shared<std::pair<BrowseCaches, SharedItems>>(std::move(m_caches), m_grid.items());
    // The caches are taken over before the result is judged, so the work in them serves the next
    // job even when its lists are not shown.
    m_caches = std::move(r.caches);
    if (m_again) {
        // A newer request waits: compute it from these caches; this result is already stale.
        launch();
        return;
    }
    m_running = false;
    if (r.generation != m_generation)
        return;
    m_published = r.generation;
    // The category comes from the result, so the selection and the grid agree even if it is not
    // the one that was asked for.
    m_cat = r.cat;
    m_filtering = r.filtering;
    m_lastScanned = r.filtering ? r.scanned : 0;
    m_grid.publish(std::move(r.grid), r.generation, user());
    // A running search is passed as a flag, which turns the label of the first special row from
    // "All" into "All Results".
    m_side.publish(std::move(r.rows), m_section, !m_query.isEmpty(), m_cat);
    static_cast<void>(QtConcurrent::run([retired = std::move(retired)]() mutable { retired.reset(); }));
    // The signals follow once both models and the state fields hold the new result, so handlers
    // read one consistent picture.
    Q_EMIT busyChanged();
    Q_EMIT published();
    Q_EMIT stateChanged();
}

void BrowseModel::onData() {
    if (m_started)
        recompute();
}

// The search is cleared by hand, not through setQuery(), which would bring back the category
// remembered for the previous account. The first category is then worked out from the new
// account's store.
void BrowseModel::onAccountChanged() {
    Q_EMIT clearField(false);
    m_fieldText.clear();
    m_query.clear();
    m_catBeforeSearch.reset();
    m_caches.listsCatalog = nullptr;
    m_caches.filtered.reset();
    m_caches.filteredKey.reset();
    m_cat = initialCategory();
    recompute();
}

// --- actions

void BrowseModel::setQuery(const QString &text) {
    // The raw text is kept beside the query, because text of spaces alone gives an empty query and
    // onBack() must still know that the field needs clearing.
    m_fieldText = text;
    const QString q = normalizeQuery(text);
    if (q == m_query)
        return;
    // The first search text remembers the category and widens the search to the full list; further
    // typing leaves both alone. From the favorites, typing "a" and then "ab" searches everything,
    // and clearing the field returns to the favorites, even if another category was chosen during
    // the search.
    if (m_query.isEmpty() && !q.isEmpty()) {
        m_catBeforeSearch = m_cat;
        m_cat = QString::fromLatin1(all);
    } else if (q.isEmpty() && m_catBeforeSearch) {
        m_cat = *m_catBeforeSearch;
        m_catBeforeSearch.reset();
    }
    m_query = q;
    recompute();
    Q_EMIT jumpTop();
}

void BrowseModel::selectCategory(const QString &id) { run(selectCat(id)); }

// The id is taken by value because the coroutine may suspend at the gate, and a reference to the
// caller's string might not outlive that.
QCoro::Task<> BrowseModel::selectCat(QString id) {
    if (m_lock && m_lock->guardsCategory(m_section, id)) {
        // The model may be destroyed while the gate is open, so its flag is tested before a member
        // is touched again.
        std::weak_ptr<bool> alive = m_alive;
        bool granted = false;
        // With neither a gate of its own nor a view to show one on, granted stays false and a
        // guarded category remains closed.
        if (categoryGate)
            granted = co_await categoryGate(m_section, id);
        else if (m_view)
            granted = co_await adultCategoryGate(m_view, m_section, id);
        if (alive.expired() || !granted)
            co_return;
    }
    m_cat = id;
    recompute();
    // Remembered for initialCategory(), and just for live; ids that begin with "__" are not
    // stored.
    if (m_section == Section::live && !id.startsWith(QLatin1String("__")))
        if (UserStore *store = user())
            store->setLastCategory(QStringLiteral("live"), id);
    Q_EMIT jumpTop();
    if (!wide())
        closeOverlay();
}

void BrowseModel::chooseSort(int mode) {
    mode = std::clamp(mode, 0, kSortModeCount - 1);
    if (SettingsStore *s = settings())
        s->setSort(sectionKey(m_section), mode);
    // Storing the mode may already have set off a computation through the settings signal, still
    // with the old value; the recompute() below supersedes it.
    m_sort = SortMode(mode);
    recompute();
    Q_EMIT jumpTop();
}

void BrowseModel::chooseWatch(int filter) {
    const WatchFilter f = WatchFilter::fromIndex(filter);
    // The choice goes into the session table under the section's key and not into the settings,
    // unlike the sort and the match mode.
    WatchFilter::session()[sectionKey(m_section)] = f;
    m_watch = f;
    recompute();
    Q_EMIT jumpTop();
}

void BrowseModel::cycleMatch() {
    // Steps through 0, 1, 2 and back to 0, the range start() clamps the stored value to.
    const int next = (m_matchMode + 1) % 3;
    if (SettingsStore *s = settings())
        s->setMatchFilter(sectionKey(m_section), next);
    m_matchMode = next;
    recompute();
}

void BrowseModel::refresh() {
    if (ShellCtx c = ctx())
        run(refreshWithConfirm(c));
}

void BrowseModel::open(int index) {
    // Holding the shared list keeps it alive and unchanged for this call, even if a new result is
    // published to the grid meanwhile.
    const SharedItems items = m_grid.items();
    if (index < 0 || size_t(index) >= items->size())
        return;
    ShellCtx c = ctx();
    if (!c)
        return;
    const ItemPtr item = (*items)[size_t(index)];
    if (item->section == Section::live) {
        std::vector<ChannelPtr> channels;
        // The section test is what makes the static cast valid. The channels keep the grid's order
        // and are handed over together with the one to open.
        for (const ItemPtr &i : *items)
            if (i->section == Section::live)
                channels.push_back(std::static_pointer_cast<const Channel>(i));
        run(openChannel(c, std::static_pointer_cast<const Channel>(item), std::move(channels)));
        return;
    }
    run(openItem(c, item, *items));
}

void BrowseModel::itemMenu(int index) {
    const SharedItems items = m_grid.items();
    if (index < 0 || size_t(index) >= items->size())
        return;
    if (ShellCtx c = ctx())
        run(showItemActions(c, (*items)[size_t(index)], std::nullopt, *items));
}

// Undoes one layer per press: first the narrow window's overlay, then the search. False means
// there was nothing to undo here and leaves the press to others.
bool BrowseModel::onBack() {
    if (!wide() && m_sidebarOverlay) {
        closeOverlay();
        return true;
    }
    if (m_fieldText.isEmpty() && m_query.isEmpty())
        return false;
    Q_EMIT clearField(true);
    m_fieldText.clear();
    setQuery(QString());
    return true;
}

void BrowseModel::onPendingQuery() {
    // A request for another section is left in place for the page it is meant for.
    if (!m_nav || !m_nav->pendingQuery() || m_nav->pendingQuery()->first != m_section)
        return;
    // The text is copied before the request is cleared, since clearing destroys the original.
    // Clearing comes before the query is applied, so the request is used once and the change
    // signal finds nothing to do.
    const QString text = m_nav->pendingQuery()->second;
    m_nav->setPendingQuery(std::nullopt);
    Q_EMIT fillField(text);
    setQuery(text);
}

void BrowseModel::onPendingCategory() {
    if (!m_nav || !m_nav->pendingCategory() || m_nav->pendingCategory()->first != m_section)
        return;
    const QString id = m_nav->pendingCategory()->second;
    m_nav->setPendingCategory(std::nullopt);
    // The search has to end before the category is chosen: clearing the query restores the
    // category from before the search, which would otherwise overwrite the requested one.
    if (!m_fieldText.isEmpty() || !m_query.isEmpty()) {
        Q_EMIT clearField(false);
        m_fieldText.clear();
        setQuery(QString());
    }
    run(selectCat(id));
}

// --- empty grid

namespace {
enum class Empty { none, noResults, watchFilter, inbox };
}

// Decides the empty state in one place, so that icon, message, button label and button action
// agree. A search outranks the watch filter, which outranks the general case; a search without
// results under a filter therefore offers to clear the search.
static Empty emptyKind(const BrowseModel &m, bool hasUser) {
    if (!m.gridItems()->empty() || m.generation() == 0)
        return Empty::none;
    if (!m.query().isEmpty())
        return Empty::noResults;
    if (m.section() != Section::live && hasUser && m.watch() != WatchFilter::all)
        return Empty::watchFilter;
    return Empty::inbox;
}

QString BrowseModel::emptyIcon() const {
    switch (emptyKind(*this, user())) {
    case Empty::noResults:
        return QStringLiteral("\u2298");
    case Empty::watchFilter:
        return QStringLiteral("\u2205");
    case Empty::inbox:
        return QStringLiteral("\u2610");
    case Empty::none:
        break;
    }
    return {};
}

QString BrowseModel::emptyMessage() const {
    switch (emptyKind(*this, user())) {
    case Empty::noResults:
        return pair("No results found", "Sonuç bulunamadı");
    case Empty::watchFilter: {
        const bool unwatched = m_watch == WatchFilter::unwatched;
        const QString label = unwatched ? pair("Unwatched", "İzlenmeyenler") : pair("Watched", "İzlenenler");
        return tr2(l10n(), QString::fromUtf8("Nothing here is “") + label + QString::fromUtf8("”."),
                   QString::fromUtf8("Bu listede “") + label + QString::fromUtf8("” yok."));
    }
    case Empty::inbox:
        if (m_cat == QLatin1String(fav))
            return pair("No favorites yet.\nLong-press any title to add it to your favorites.",
                      "Henüz favori yok.\nBir içeriğe uzun basarak favorilere ekleyebilirsiniz.");
        // Language preferences are named as the cause only when the published result was filtered
        // and a match mode is chosen outside live.
        if (m_filtering && m_section != Section::live && m_matchMode != 0)
            return pair("Nothing matches your language preferences", "Dil tercihlerinize uyan içerik yok");
        return pair("Nothing in this list", "Bu listede içerik yok");
    case Empty::none:
        break;
    }
    return {};
}

QString BrowseModel::emptyAction() const {
    switch (emptyKind(*this, user())) {
    case Empty::noResults:
        return pair("Clear", "Temizle");
    case Empty::watchFilter:
        return pair("Show all", "Tümünü göster");
    case Empty::inbox:
        // On the full list there is no wider list to offer, so the label is empty, and
        // emptyActionPressed() does nothing in that case.
        return m_cat == QLatin1String(all) ? QString() : pair("All", "Tümü");
    case Empty::none:
        break;
    }
    return {};
}

void BrowseModel::emptyActionPressed() {
    switch (emptyKind(*this, user())) {
    case Empty::noResults:
        Q_EMIT clearField(false);
        m_fieldText.clear();
        // Going through setQuery() also restores the category the search started from.
        setQuery(QString());
        break;
    case Empty::watchFilter:
        // The session entry and the member are reset together, as chooseWatch() sets them
        // together.
        WatchFilter::session()[sectionKey(m_section)] = WatchFilter::all;
        m_watch = WatchFilter::all;
        recompute();
        break;
    case Empty::inbox:
        if (m_cat != QLatin1String(all))
            run(selectCat(QString::fromLatin1(all)));
        break;
    case Empty::none:
        break;
    }
}

}  // namespace vexo
