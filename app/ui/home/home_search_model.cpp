/*
 * Keeps Home's search, account line and menu in step with the app state, the adult lock and the
 * interface language. Typed text enters through queryChanged, which folds it and calls rebuild;
 * that runs searchHome on a worker thread and takes the result back on the model's own thread. A
 * generation counter ties these together: each rebuild raises it, and a result is published only
 * if its number is still the latest. Taps then go by the rows the row model shows, not by the
 * newest results.
 */
#include "ui/home/home_search_model.h"

#include "core/clock.h"
#include "data/stores/profile.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "features/adult_lock.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "ui/cards/item_card.h"
#include "state/nav/navigator.h"
#include "ui/shell/item_actions.h"
#include "ui/shell/page_actions.h"
#include "ui/shell/shell_nav.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace vexo {

bool shouldAutofocus(const AutofocusFacts &f) {
    return !f.alreadyDone && f.mounted && f.settingOn && f.hasList && f.homeTab && f.currentPage && !f.textFieldFocused;
}

// The row model must exist before the body runs: setServices ends in rebuild, which may publish
// into it at once.
HomeSearchModel::HomeSearchModel(QObject *parent) : QObject(parent), m_rowModel(new HomeResultRows(this)) {
    setServices(AppState::instance(), AdultLock::instance(), ShellNav::instance());
}

// m_nav is a plain pointer, so the ShellNav given to setServices has to outlive this model.
HomeSearchModel::~HomeSearchModel() {
    // A disposed Home holds no search any more.
    if (m_nav) {
        m_nav->setHomeSearchActive(false);
        if (m_back)
            m_nav->unregisterBack(ShellNav::home, m_back);
    }
}

void HomeSearchModel::registerBack() {
    if (!m_nav)
        return;
    // The handler can be called through ShellNav's side, so it checks that the model still exists
    // and otherwise declines the request.
    QPointer<HomeSearchModel> self(this);
    m_back = m_nav->registerBack(ShellNav::home, [self] { return self && self->onBack(); });
}

void HomeSearchModel::setServices(AppState *app, AdultLock *lock, ShellNav *nav) {
    // Without dropping the old links, a second call would run each slot twice per language change.
    for (const auto &l : m_links)
        disconnect(l);
    m_links.clear();
    m_app = app;
    m_lock = lock;
    m_nav = nav;
    if (m_app) {
        m_links << connect(m_app, &AppState::catalogChanged, this, &HomeSearchModel::rebuild);
        m_links << connect(m_app, &AppState::catalogChanged, this, &HomeSearchModel::autofocusCheck);
        m_links << connect(m_app, &AppState::accountChanged, this, &HomeSearchModel::updateAccount);
        m_links << connect(m_app, &AppState::stateChanged, this, &HomeSearchModel::updateAccount);
    }
    if (m_lock)
        m_links << connect(m_lock, &AdultLock::changed, this, &HomeSearchModel::rebuild);
    // The line is made here: it follows the screens' language.
    m_links << connect(UiLanguage::instance(), &UiLanguage::changed, this, &HomeSearchModel::updateAccount);
    registerBack();
    updateAccount();
    rebuild();
}

void HomeSearchModel::setText(const QString &text) {
    if (text == m_text)
        return;
    m_text = text;
    // The flag goes by the raw text, so a single space already counts as an active search although
    // its query is empty.
    if (m_nav)
        m_nav->setHomeSearchActive(!m_text.isEmpty());
    Q_EMIT textChanged();
}

void HomeSearchModel::queryChanged(const QString &text) {
    setText(text);
    const QString q = homeQuery(text);
    // Texts that fold alike need no new search: going from "film" to "Film " updates the text but
    // keeps the query and its results.
    if (q == m_query)
        return;
    m_query = q;
    rebuild();
}

void HomeSearchModel::rebuild() {
    // Raised even when no search follows, so that one still running becomes outdated. If search 5
    // is running and the field is cleared, this call becomes 6 and the result of 5 is dropped on
    // arrival.
    const int generation = ++m_generation;
    const CatalogPtr catalog = catalogSource ? catalogSource() : m_app ? m_app->catalog() : nullptr;
    if (m_query.isEmpty() || !catalog) {
        m_published = generation;
        m_shownQuery = m_query;
        m_results = {};
        publish();
        return;
    }
    const UserStore *user = m_app ? m_app->user() : nullptr;
    auto *watcher = new QFutureWatcher<HomeSearchResults>(this);
    // Connected before setFuture so that a fast search cannot finish unheard. With this model as
    // context, the handler does not run once the model is destroyed.
    connect(watcher, &QFutureWatcher<HomeSearchResults>::finished, this, [this, watcher, generation, q = m_query] {
        watcher->deleteLater();
        if (generation != m_generation)
            return;
        m_published = generation;
        m_shownQuery = q;
        HomeSearchResults old = std::exchange(m_results, watcher->result());
        publish();
        // The old rows' items go with their last references off the UI thread.
        static_cast<void>(QtConcurrent::run([old = std::move(old)]() mutable { old = {}; }));
    });
    // The captures are evaluated here, on the calling thread: the worker gets its own copy of the
    // query, the favourites and the lock state, and never touches the stores or the lock.
    watcher->setFuture(QtConcurrent::run(
        [catalog, query = m_query, favorites = user ? user->favorites() : QStringList(),
         guarding = m_lock && m_lock->guarding(), l10n = &UiLanguage::instance()->l10n()] {
            return searchHome(*catalog, query, favorites, guarding, *l10n);
        }));
}

namespace {
// Shared by all models of the process, so a newly made Home does not take the focus again.
bool autofocusDone = false;

// Climbs the parents because the focused item may lie inside a text field; inherits also accepts
// types derived from the two named classes.
bool isTextField(const QQuickItem *item) {
    for (; item; item = item->parentItem())
        if (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"))
            return true;
    return false;
}
}  // namespace

bool HomeSearchModel::maybeAutofocus(QQuickItem *view) {
    AutofocusFacts f;
    f.alreadyDone = autofocusDone;
    f.mounted = view && view->window() && view->isVisible();
    // Missing settings count as switched on, and a missing ShellNav or route does not block the
    // focus either; a missing app state does, since there is then no list.
    f.settingOn = !m_app || !m_app->hasSettings() || m_app->settings().focusSearchOnOpen();
    const CatalogPtr catalog = m_app ? m_app->catalog() : nullptr;
    f.hasList = m_app && m_app->active() && catalog && !catalog->isEmpty();
    f.homeTab = !m_nav || m_nav->tab() == ShellNav::home;
    NavRoute *route = view ? Navigator::routeOf(view) : nullptr;
    f.currentPage = !route || !route->navigator() || route->navigator()->currentRoute() == route;
    f.textFieldFocused = view && view->window() && isTextField(view->window()->activeFocusItem());
    if (!shouldAutofocus(f))
        return false;
    // Set only on success, so a refused call can be repeated later. A true answer uses up the one
    // chance.
    autofocusDone = true;
    return true;
}

void HomeSearchModel::publish() {
    // The rows are replaced before the signal, so whoever reads them on resultsChanged finds the
    // new ones.
    m_rowModel->setRows(resultRowList());
    Q_EMIT resultsChanged();
}

// Favourites, if any, take row 0 and push the sections down by one. In a header, "count" is the
// number of matches and "size" the number of tiles, for example 57 and 40.
std::vector<HomeResultRows::Row> HomeSearchModel::resultRowList() const {
    std::vector<HomeResultRows::Row> out;
    auto header = [](const QString &title, int section, const QString &kind, int count, const ItemList &items,
                     const QVariantList &actions) {
        return QVariantMap{{"title", title},     {"section", section},          {"kind", kind},
                           {"count", count},     {"size", int(items.size())},  {"actions", actions}};
    };
    const QVariantList seeAll{QVariantMap{{"id", "seeAll"}, {"label", tr2(QStringLiteral("See all"), QString::fromUtf8("Tümünü gör"))}}};
    if (!m_results.favorites.empty()) {
        const QString kind = QStringLiteral("searchFavorites");
        out.push_back({kind,
                       header(tr2(QStringLiteral("Favorites"), QStringLiteral("Favoriler")), -1, kind,
                              int(m_results.favorites.size()), m_results.favorites, QVariantList()),
                       m_results.favorites});
    }
    for (const HomeSearchRow &row : m_results.rows) {
        const QString kind = "search" + sectionKey(row.section);
        out.push_back({kind, header(row.title, int(row.section), kind, row.total, row.items, seeAll), row.items});
    }
    return out;
}

QVariantList HomeSearchModel::rows() const {
    QVariantList out;
    for (const HomeResultRows::Row &row : resultRowList()) {
        QStringList names;
        QVariantList cards;
        for (const ItemPtr &i : row.items) {
            names << i->name;
            cards << QVariant::fromValue(CardItem{i});
        }
        QVariantMap map = row.header;
        map.insert("names", names);
        map.insert("items", cards);
        out << map;
    }
    return out;
}

// Read again on accountChanged, which updateAccount also emits on a language change, so the labels
// follow.
QVariantList HomeSearchModel::menu() const {
    QVariantList out;
    for (const MoreMenuEntry &e : moreMenuEntries(m_app && m_app->active(), UiLanguage::instance()->l10n()))
        out << QVariantMap{{"label", e.label}, {"value", e.value}, {"icon", e.icon}};
    return out;
}

void HomeSearchModel::clearSearch() {
    // Noted before the signals go out, as a handler may empty the query itself. The query is
    // cleared here without waiting for the field's delayed report.
    const bool had = !m_query.isEmpty();
    setText(QString());
    Q_EMIT clearRequested();
    if (had) {
        m_query.clear();
        rebuild();
    }
}

bool HomeSearchModel::onBack() {
    // Both are checked because the text runs ahead of the query while the field's report is
    // pending.
    if (m_text.isEmpty() && m_query.isEmpty())
        return false;
    clearSearch();
    return true;
}

void HomeSearchModel::seeAll(int section) {
    // The check also keeps the favourites' section, -1, from being cast to a Section.
    if (m_nav && section >= 0 && section < kSectionCount)
        m_nav->openSection(Section(section), m_text);
}

// What the row shows, so a tap opens the card under it while new results come in.
const ItemList *HomeSearchModel::rowItems(int row) const { return m_rowModel->shownItems(row); }

void HomeSearchModel::open(int row, int index, QObject *view) {
    const ItemList *items = rowItems(row);
    ShellCtx ctx = shellContextFor(view);
    if (!items || index < 0 || index >= int(items->size()) || !ctx)
        return;
    const ItemPtr item = (*items)[size_t(index)];
    if (const auto channel = std::dynamic_pointer_cast<const Channel>(item)) {
        // The row's own channels, at most 40.
        std::vector<ChannelPtr> channels;
        // A favourites row can mix kinds; the cast keeps the channels only, so two channels and a
        // film give a list of two.
        for (const ItemPtr &i : *items)
            if (auto c = std::dynamic_pointer_cast<const Channel>(i))
                channels.push_back(std::move(c));
        openChannel(ctx, channel, channels);
    } else {
        openItem(ctx, item, *items);
    }
}

void HomeSearchModel::showActions(int row, int index, QObject *view) {
    const ItemList *items = rowItems(row);
    ShellCtx ctx = shellContextFor(view);
    if (items && index >= 0 && index < int(items->size()) && ctx)
        showItemActions(ctx, (*items)[size_t(index)]);
}

void HomeSearchModel::updateAccount() {
    // Left unset without an active profile, which accountLine tells apart from a profile whose
    // name is empty.
    std::optional<QString> name;
    bool m3u = false;
    if (m_app && m_app->active()) {
        name = m_app->active()->name();
        m3u = m_app->active()->kind() == ProfileKind::m3u;
    }
    m_line = accountLine(name, m_app ? m_app->account() : std::nullopt, m3u, Clock::now(),
                         UiLanguage::instance()->l10n());
    Q_EMIT accountChanged();
}

}  // namespace vexo
