/*
 * Finds the content offered for a multiview tile and hands back the choice. Typed text is folded
 * into m_query, and changed() makes the page read rows(), which builds its list through results()
 * and multiviewPickerResults(). A chosen row passes the adult gate if it is guarded, then the page
 * closes with the item's key. showContentPicker(), waiting on that route, turns the key back into
 * a catalog item. Items travel between page and model as keys, so each step looks them up again.
 */
#include "ui/multiview/multiview_picker_model.h"

#include "core/text_helpers.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "features/adult_lock.h"
#include "l10n/l10n_format.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "ui/multiview/multiview_screen_model.h"
#include "state/nav/navigator.h"
#include "ui/pin/adult_pin.h"

#include <QSet>

namespace vexo {

namespace {

QString tx(const char *en, const char *tr) {
    return isTurkish(UiLanguage::instance()->l10n()) ? QString::fromUtf8(tr) : QString::fromUtf8(en);
}

// Returns a reference, hence the static empty string for other item types; a non-empty query never
// matches it.
const QString &searchNameOf(const CatalogItem &item) {
    static const QString none;
    if (const auto *c = dynamic_cast<const Channel *>(&item))
        return c->searchName;
    if (const auto *m = dynamic_cast<const Movie *>(&item))
        return m->searchName;
    if (const auto *s = dynamic_cast<const Series *>(&item))
        return s->searchName;
    return none;
}

QString pictureOf(const CatalogItem &item) {
    if (const auto *c = dynamic_cast<const Channel *>(&item))
        return c->icon.value_or(QString());
    if (const auto *m = dynamic_cast<const Movie *>(&item))
        return m->icon.value_or(QString());
    if (const auto *s = dynamic_cast<const Series *>(&item))
        return s->cover.value_or(QString());
    return {};
}

// Collects the first kPerSection hits in list order. The comparison is an exact substring test, so
// the query must be folded like the stored search names, which setText() takes care of.
template <typename List>
void matches(const List &list, const QString &query, const AdultLock *lock, ItemList &out) {
    int taken = 0;
    for (const auto &item : list) {
        if (taken >= MultiviewPickerModel::kPerSection)
            break;
        // Guarded items are skipped before counting, so they do not use up places in the section.
        if (!searchNameOf(*item).contains(query) || (lock && lock->guards(*item)))
            continue;
        out.push_back(item);
        ++taken;
    }
}

}  // namespace

ItemList multiviewPickerResults(const Catalog &catalog, const UserStore *user, const AdultLock *lock,
                                bool hideAdultWatched, const QString &query) {
    ItemList out;
    // A search needs no user and returns channels, then movies, then series, at most 40 of each
    // and so 120 rows.
    if (!query.isEmpty()) {
        matches(catalog.channels(), query, lock, out);
        matches(catalog.movies(), query, lock, out);
        matches(catalog.series(), query, lock, out);
        return out;
    }
    if (!user)
        return out;
    // Favourites come first, so an item that is also recent keeps its favourite place: favourites
    // A, B and recents B, C give A, B, C.
    QStringList keys = user->favorites();
    for (const RecentEntry &e : user->recent()) {
        const ItemPtr item = catalog.item(e.key);
        // Hiding adult items applies to the recent entries alone; one that is also a favourite can
        // still be listed through that.
        if (!item || (lock && lock->guards(*item)) || (hideAdultWatched && catalog.isAdult(*item)))
            continue;
        keys << e.key;
    }
    QSet<QString> seen;
    for (const QString &k : keys) {
        if (seen.contains(k))
            continue;
        seen.insert(k);
        // Keys the catalog no longer knows are dropped here, favourites included.
        if (const ItemPtr item = catalog.item(k))
            out.push_back(item);
    }
    // Favourites have not been checked against the lock yet, so the whole list goes through it at
    // the end.
    return lock ? lock->visible(out) : out;
}

// Locking or unlocking changes which rows may be shown, so the lock's signal makes the page read
// them again.
MultiviewPickerModel::MultiviewPickerModel(QObject *parent) : QObject(parent) {
    if (AdultLock *lock = AdultLock::instance())
        connect(lock, &AdultLock::changed, this, &MultiviewPickerModel::changed);
}

void MultiviewPickerModel::setView(QQuickItem *view) {
    m_view = view;
    Q_EMIT changed();
}

void MultiviewPickerModel::setText(const QString &text) {
    const QString q = normalizeForSearch(text.trimmed());
    // Edits that fold to the same query, such as a trailing space, cause no new search.
    if (q == m_query)
        return;
    m_query = q;
    Q_EMIT changed();
}

bool MultiviewPickerModel::hasSource() const { return AppState::instance() && AppState::instance()->source(); }

ItemList MultiviewPickerModel::results() const {
    AppState *a = AppState::instance();
    if (!a || !a->source())
        return {};
    // Without settings the stricter choice applies and watched adult items stay hidden.
    const bool hide = !a->hasSettings() || a->settings().hideAdultWatched();
    return multiviewPickerResults(*a->catalog(), a->user(), AdultLock::instance(), hide, m_query);
}

// Shown only above the untyped list, and only when that list has rows; search results carry no
// heading.
QString MultiviewPickerModel::heading() const {
    if (!m_query.isEmpty() || results().empty())
        return {};
    return tx("Favorites and Recently Watched", "Favoriler ve Son İzlenenler");
}

QString MultiviewPickerModel::emptyText() const {
    return m_query.isEmpty() ? tx("Type to search", "Aramak için yazın") : tx("No results found", "Sonuç bulunamadı");
}

QVariantList MultiviewPickerModel::rows() const {
    QVariantList out;
    const AppLocalizations &l10n = UiLanguage::instance()->l10n();
    for (const ItemPtr &item : results())
        out << QVariantMap{{QStringLiteral("key"), item->key},
                           {QStringLiteral("name"), item->name},
                           {QStringLiteral("section"), SectionL10n::label(item->section, l10n)},
                           {QStringLiteral("picture"), pictureOf(*item)},
                           {QStringLiteral("live"), item->section == Section::live}};
    return out;
}

void MultiviewPickerModel::choose(const QString &key) { runChoose(key); }

// The key is taken by value and the item held by shared pointer, so both survive the wait for the
// PIN.
QCoro::Task<> MultiviewPickerModel::runChoose(QString key) {
    QPointer<MultiviewPickerModel> self(this);
    AppState *a = AppState::instance();
    const ItemPtr item = a ? a->catalog()->item(key) : nullptr;
    if (!item || !m_view)
        co_return;
    if (AdultLock *lock = AdultLock::instance(); lock && lock->guards(*item)) {
        const bool passed = co_await adultGate(m_view, *item);
        if (!self || !passed)
            co_return;
    }
    // The view can vanish while the PIN page is open, so it is checked again before its route is
    // looked up.
    if (!self || !m_view)
        co_return;
    // A finished route is left alone, so a second tap cannot close another page. If something lies
    // on top of the picker, the picker's own route is removed, because a pop would take the page
    // above it.
    if (NavRoute *r = Navigator::routeOf(m_view); r && r->navigator() && !r->isDone()) {
        if (r->navigator()->currentRoute() == r)
            r->navigator()->popWith(key, true);
        else
            r->navigator()->remove(r);
    }
}

void MultiviewPickerModel::close() {
    if (!m_view)
        return;
    if (NavRoute *r = Navigator::routeOf(m_view); r && r->navigator() && !r->isDone())
        r->navigator()->maybePopRoute(r);
}

// Yields a null item when there is no navigator, the page could not be pushed or it closed without
// an answer.
QCoro::Task<ItemPtr> showContentPicker(QPointer<QQuickItem> context) {
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    if (!nav)
        co_return ItemPtr();
    QPointer<NavRoute> route = nav->pushUrl(QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/multiview/ContentPicker.qml")));
    if (!route)
        co_return ItemPtr();
    const std::optional<QVariant> answer = co_await route->result();
    // The app state is checked after the wait, as it may have gone while the picker was open. A
    // key missing from the current catalog also depends on this fresh lookup.
    if (!answer || !answer->isValid() || !AppState::instance())
        co_return ItemPtr();
    co_return AppState::instance()->catalog()->item(answer->toString());
}

}  // namespace vexo
