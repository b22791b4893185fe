/*
 * Joins the key lists a user has stored with the loaded catalog and hands the result to QML as
 * strips, tiles and edit rows. rebuild() is the hub: it recomputes m_items from the selected list,
 * the adult lock, the folded query and the sort mode, then emits changed(). Account, catalog, lock
 * and settings changes reach it through the connections made in setServices(). Indexes coming from
 * QML are positions in m_items, so they hold good only for the list last built. Operations that
 * open a sheet or dialog are coroutines that check after each wait whether the model still lives.
 */
#include "ui/mylist/my_list_model.h"

#include "core/text_helpers.h"
#include "data/stores/settings_store.h"
#include "features/adult_lock.h"
#include "l10n/l10n_format.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "ui/browse/grid_geometry.h"
#include "ui/cards/item_card.h"
#include "ui/series/choice_sheet.h"
#include "ui/shell/item_actions.h"
#include "ui/shell/page_actions.h"
#include "ui/widgets/account_bound.h"

#include <algorithm>

namespace vexo {

namespace {

QString u8(const char *text) { return QString::fromUtf8(text); }

// Built at each call and not kept in a static, so the name follows a change of the interface
// language.
QString favouritesName() { return tr2(u8("Favorites"), u8("Favoriler")); }

}  // namespace

// Filters first and sorts last: a key drops out when the catalog has no item for it, when the lock
// guards and the item is adult, or when its search name lacks the query. The result starts in
// stored order, which the sorts below rely on for ties.
ItemList myListItems(const Catalog &catalog, const QStringList &stored, const AdultLock *lock, const QString &query,
                     SortMode sort) {
    ItemList out;
    out.reserve(size_t(stored.size()));
    const bool guarding = lock && lock->guarding();
    for (const QString &key : stored) {
        ItemPtr item = catalog.item(key);
        if (!item || (guarding && catalog.isAdult(*item)))
            continue;
        // Both sides must be folded the same way for this plain substring test, so callers pass a
        // query that went through normalizeForSearch().
        if (!query.isEmpty() && !itemSearchName(*item).contains(query))
            continue;
        out.push_back(std::move(item));
    }
    switch (sort) {
    // The stored order is kept as it is. This is the one mode in which dragAllowed() can be true,
    // because a shown position then follows the user's own order.
    case SortMode::provider:
        break;
    case SortMode::az:
        std::stable_sort(out.begin(), out.end(), [](const ItemPtr &a, const ItemPtr &b) { return compareByName(*a, *b); });
        break;
    // Swaps the two arguments instead of reversing the A to Z result. With a stable sort, two
    // items of equal name therefore stay in stored order in both directions.
    case SortMode::za:
        std::stable_sort(out.begin(), out.end(), [](const ItemPtr &a, const ItemPtr &b) { return compareByName(*b, *a); });
        break;
    case SortMode::recent:
        // Newest first; items added at the same moment keep their stored order.
        std::stable_sort(out.begin(), out.end(), [](const ItemPtr &a, const ItemPtr &b) { return a->added > b->added; });
        break;
    case SortMode::rating:
        std::stable_sort(out.begin(), out.end(), [](const ItemPtr &a, const ItemPtr &b) { return a->rating > b->rating; });
        break;
    }
    return out;
}

// Without a catalog neither hidden nor adult keys can be told apart, so the whole stored list is
// counted, even while the lock guards.
int myListCount(const Catalog *catalog, const QStringList &stored, const AdultLock *lock) {
    if (!catalog)
        return int(stored.size());
    const bool guarding = lock && lock->guarding();
    return int(std::count_if(stored.begin(), stored.end(), [&](const QString &key) {
        return !catalog->hiddenKeys().contains(key) && !(guarding && catalog->isAdultKey(key));
    }));
}

// The shown list can be shorter than the stored one, so indexes are translated through the keys.
// With stored a, b, c, d and shown a, c, d, dragging shown row 0 to 1 gives the stored move 0 to
// 2, past the entry that is not on screen.
std::optional<std::pair<int, int>> myListDropMove(const QStringList &stored, const ItemList &shown, int from, int to) {
    if (from < 0 || to < 0 || from >= int(shown.size()) || to >= int(shown.size()) || from == to)
        return std::nullopt;
    const int a = int(stored.indexOf(shown[size_t(from)]->key));
    const int b = int(stored.indexOf(shown[size_t(to)]->key));
    if (a < 0 || b < 0)
        return std::nullopt;
    return std::pair{a, b};
}

MyListModel::MyListModel(QObject *parent) : QObject(parent) { setServices(AppState::instance(), AdultLock::instance()); }

// Coroutines hold their own copy of the m_alive pointer, so they can still read the flag after the
// model is gone. Setting it false makes them stop before they touch a member.
MyListModel::~MyListModel() {
    *m_alive = false;
    if (m_back)
        ShellNav::instance()->unregisterBack(ShellNav::myList, m_back);
}

// Can be called again to swap the services: the old links are cut first, otherwise one change
// would rebuild the list twice or come from a service no longer in use. Either pointer may be
// null, and the model then works without that part.
void MyListModel::setServices(AppState *app, AdultLock *lock) {
    for (const auto &l : m_links)
        disconnect(l);
    m_links.clear();
    m_app = app;
    m_lock = lock;
    m_bound = std::make_unique<AccountBound>(app);
    m_bound->setListens({QStringLiteral("lists"), QStringLiteral("history"), QStringLiteral("follows")});
    m_links << connect(m_bound.get(), &AccountBound::rebuild, this, &MyListModel::rebuild);
    m_links << connect(m_bound.get(), &AccountBound::accountChanged, this, &MyListModel::onAccountChanged);
    // Started after both of its signals are connected, so nothing it emits while starting is
    // missed.
    m_bound->start();
    if (m_lock)
        m_links << connect(m_lock, &AdultLock::changed, this, &MyListModel::rebuild);
    if (m_app) {
        m_links << connect(m_app, &AppState::catalogChanged, this, &MyListModel::rebuild);
        m_links << connect(m_app, &AppState::catalogStatusChanged, this, &MyListModel::rebuild);
        if (m_app->hasSettings())
            m_links << connect(&m_app->settings(), &SettingsStore::changed, this, &MyListModel::rebuild);
    }
    // The earlier registration goes before a new one is made, which leaves one back handler for
    // the tab however often the services change.
    if (m_back)
        ShellNav::instance()->unregisterBack(ShellNav::myList, m_back);
    QPointer<MyListModel> self(this);
    // The handler captures a QPointer, so a back press that comes after the model's end is
    // answered with false instead of reaching a dead object.
    m_back = ShellNav::instance()->registerBack(ShellNav::myList, [self] { return self && self->back(); });
    rebuild();
}

void MyListModel::setView(QObject *v) {
    if (v == m_view)
        return;
    m_view = v;
    Q_EMIT viewChanged();
}

// A context set through setContext() wins; otherwise it is looked up from the view at each call.
// It can come out empty, so callers test it before they open anything.
ShellCtx MyListModel::context() const { return m_ctx ? m_ctx : shellContextFor(m_view); }

UserStore *MyListModel::user() const { return m_app ? m_app->user() : nullptr; }

bool MyListModel::hasUser() const { return user() != nullptr; }

int MyListModel::catalogStatus() const { return m_app ? int(m_app->catalogStatus()) : 0; }

bool MyListModel::catalogEmpty() const {
    const CatalogPtr catalog = m_app ? m_app->catalog() : nullptr;
    return !catalog || catalog->isEmpty();
}

// Clears first, so a missing catalog or user leaves an empty list and not the rows of the previous
// account. changed() goes out in each case, because the counts, names and states it announces may
// differ even when the items do not.
void MyListModel::rebuild() {
    m_items.clear();
    const CatalogPtr catalog = m_app ? m_app->catalog() : nullptr;
    if (catalog && user())
        m_items = myListItems(*catalog, user()->folderItems(m_list), m_lock, m_query, m_sort);
    Q_EMIT changed();
}

// Folder ids and ticked keys belong to the account that is leaving, so the selection of list and
// rows goes back to favourites with nothing ticked. The sort mode is kept.
void MyListModel::onAccountChanged() {
    m_list = QString::fromLatin1(mylist::fav);
    m_selection.clear();
    m_editing = false;
    m_searchText.clear();
    m_query.clear();
    Q_EMIT searchCleared();
    rebuild();
}

// Keeps the text as typed for the field and a trimmed, folded copy for matching. A change that
// folds to the same query still rebuilds, since changed() also announces searchText.
void MyListModel::setSearchText(const QString &text) {
    if (text == m_searchText)
        return;
    m_searchText = text;
    m_query = normalizeForSearch(text.trimmed());
    rebuild();
}

void MyListModel::setSortMode(int mode) {
    // The range test relies on provider being the lowest and rating the highest SortMode value, so
    // a new mode has to go between them or this bound must move.
    if (mode < int(SortMode::provider) || mode > int(SortMode::rating) || mode == int(m_sort))
        return;
    m_sort = SortMode(mode);
    rebuild();
}

int MyListModel::gridColumnSetting() const { return m_app && m_app->hasSettings() ? m_app->settings().gridColumns() : 0; }

QVariantMap MyListModel::geometry(qreal width, qreal height) const {
    return GridGeometry::of(QSizeF(width, height), gridColumnSetting(), false).toMap();
}

// Folder names are looked up by id at each call, so a rename shows without a cached copy. An id
// that matches no folder gives an empty name.
QString MyListModel::currentName() const {
    if (m_list == QLatin1String(mylist::fav))
        return favouritesName();
    if (const UserStore *s = user())
        for (const MyFolder &f : s->folders())
            if (f.id == m_list)
                return f.name;
    return {};
}

QVariantList MyListModel::strips() const {
    QVariantList out;
    const UserStore *s = user();
    if (!s)
        return out;
    // m_app needs no test of its own here: user() returned a store, and it can do that only
    // through a live m_app.
    const CatalogPtr catalog = m_app->catalog();
    auto row = [](const QString &id, const QString &name, const QString &icon, int count, bool selected, bool accent,
                  bool chevron, bool menu, const QString &key) {
        return QVariantMap{{"id", id},           {"name", name},         {"icon", icon},
                           {"count", count},     {"selected", selected}, {"accent", accent},
                           {"chevron", chevron}, {"menu", menu},         {"key", key}};
    };
    const QString fav = QString::fromLatin1(mylist::fav);
    out << row(fav, favouritesName(), QStringLiteral("heart"), myListCount(catalog.get(), s->folderItems(fav), m_lock),
               m_list == fav, false, false, false, QStringLiteral("myListFav"));
    const QList<MyFolder> folders = s->folders();
    // The last field numbers the folders by position, so the first gets myListFolder0 and the
    // second myListFolder1. It moves with the order, unlike the id, which stays with the folder.
    for (int i = 0; i < folders.size(); ++i) {
        const MyFolder &f = folders[i];
        out << row(f.id, f.name, QStringLiteral("folder"), myListCount(catalog.get(), f.items, m_lock), m_list == f.id,
                   false, false, true, QStringLiteral("myListFolder") + QString::number(i));
    }
    out << row(QString::fromLatin1(mylist::newFolder), tr2(u8("New folder"), u8("Yeni klasör")),
               QStringLiteral("folder_plus"), -1, false, true, false, false, QStringLiteral("myListNewFolder"));
    out << QVariantMap{{"divider", true}};
    out << row(QString::fromLatin1(mylist::watched), tr2(u8("Watched"), u8("İzlediklerim")),
               QStringLiteral("check_circle"), -1, false, false, true, false, QStringLiteral("myListWatched"));
    // The size of a JSON object is its number of members, one for each followed series. A value of
    // another kind counts as 0.
    const Json &follows = s->followedSeries();
    out << row(QString::fromLatin1(mylist::following), tr2(u8("Following"), u8("Takip Ettiklerim")),
               QStringLiteral("bell"), follows.is_object() ? int(follows.size()) : 0, false, false, true, false,
               QStringLiteral("myListFollowing"));
    out << row(QString::fromLatin1(mylist::downloads), tr2(u8("Downloads"), u8("İndirilenler")),
               QStringLiteral("download"), -1, false, false, true, false, QStringLiteral("myListDownloads"));
    return out;
}

// Offers the same destinations as strips() in the narrow form. Favourites and folders can be
// checked; the other entries open something else and stay unchecked.
QVariantList MyListModel::menuEntries() const {
    QVariantList out;
    const UserStore *s = user();
    if (!s)
        return out;
    auto entry = [](const QString &id, const QString &name, const QString &icon, bool checked) {
        return QVariantMap{{"id", id}, {"name", name}, {"icon", icon}, {"checked", checked}, {"divider", false}};
    };
    const QString fav = QString::fromLatin1(mylist::fav);
    out << entry(fav, favouritesName(), {}, m_list == fav);
    for (const MyFolder &f : s->folders())
        out << entry(f.id, f.name, {}, m_list == f.id);
    out << entry(QString::fromLatin1(mylist::newFolder), tr2(u8("+ New folder"), u8("+ Yeni klasör")), {}, false);
    out << QVariantMap{{"divider", true}};
    out << entry(QString::fromLatin1(mylist::watched), tr2(u8("Watched"), u8("İzlediklerim")),
                 QStringLiteral("check_circle"), false);
    out << entry(QString::fromLatin1(mylist::following), tr2(u8("Following"), u8("Takip Ettiklerim")),
                 QStringLiteral("bell"), false);
    out << entry(QString::fromLatin1(mylist::downloads), tr2(u8("Downloads"), u8("İndirilenler")),
                 QStringLiteral("download"), false);
    return out;
}

QVariantList MyListModel::tiles() const {
    QVariantList out;
    const UserStore *s = user();
    for (const ItemPtr &item : m_items) {
        // Stays an invalid QVariant unless a movie with saved progress is found, which lets QML
        // tell no progress from a progress of 0.
        QVariant progress;
        // Progress is looked up for movies alone, under the prefix and the stream id: a movie with
        // id 42 is asked for as movie:42.
        if (const auto m = std::dynamic_pointer_cast<const Movie>(item); m && s)
            if (const auto p = s->progress(QStringLiteral("movie:") + QString::number(m->streamId)))
                progress = p->fraction();
        out << QVariantMap{{"item", QVariant::fromValue(CardItem{item})}, {"progress", progress}};
    }
    return out;
}

QVariantList MyListModel::editRows() const {
    QVariantList out;
    const AppLocalizations &l10n = UiLanguage::instance()->l10n();
    for (const ItemPtr &item : m_items)
        out << QVariantMap{{"item", QVariant::fromValue(CardItem{item})},
                           {"key", item->key},
                           {"title", item->name},
                           {"subtitle", SectionL10n::label(item->section, l10n)},
                           {"channel", item->section == Section::live},
                           {"selected", m_selection.contains(item->key)}};
    return out;
}

// One entry point for strips and menu. The reserved ids lead to an action and leave the selected
// list as it was; an id that is none of them and not empty is taken as favourites or a folder.
void MyListModel::pick(const QString &id) {
    ShellCtx ctx = context();
    if (id == QLatin1String(mylist::newFolder)) {
        newFolder();
    } else if (id == QLatin1String(mylist::following)) {
        if (ctx)
            openFollows(ctx);
    } else if (id == QLatin1String(mylist::downloads)) {
        if (ctx)
            openDownloads(ctx);
    } else if (id == QLatin1String(mylist::watched)) {
        if (ctx)
            openWatched(ctx);
    } else if (!id.isEmpty()) {
        m_list = id;
        // Ticks refer to the list that was on show, and removing or moving them would otherwise
        // act on the newly picked one.
        m_selection.clear();
        rebuild();
    }
}

// The ticks are cleared both on entering and on leaving, so an edit session begins with nothing
// selected.
void MyListModel::toggleEdit() {
    m_editing = !m_editing;
    m_selection.clear();
    Q_EMIT changed();
}

// The selection holds keys and not indexes, so ticks stay with their items when a rebuild reorders
// or narrows the rows.
void MyListModel::toggle(int index) {
    if (index < 0 || index >= int(m_items.size()))
        return;
    const QString &key = m_items[size_t(index)]->key;
    if (m_selection.contains(key))
        m_selection.removeAll(key);
    else
        m_selection << key;
    Q_EMIT changed();
}

void MyListModel::moveSelected() { pickAndAdd(true); }

void MyListModel::copySelected() { pickAndAdd(false); }

// Moving and copying differ in one argument: a move names the current list as the source, a copy
// passes none. The list id is taken before the wait, so picking another list meanwhile does not
// change the source.
QCoro::Task<> MyListModel::pickAndAdd(bool move) {
    ShellCtx ctx = context();
    if (!ctx || m_selection.isEmpty() || !hasUser())
        co_return;
    std::shared_ptr<bool> alive = m_alive;
    co_await pickFolderAndAdd(ctx, m_selection, move ? std::optional<QString>(m_list) : std::nullopt);
    if (!*alive)
        co_return;
    // The ticks go once the picker is done, whatever the answer was.
    m_selection.clear();
    Q_EMIT changed();
}

void MyListModel::removeSelected() {
    UserStore *s = user();
    if (!s || m_selection.isEmpty())
        return;
    // The keys are copied out and the ticks cleared before the store changes, so code that reacts
    // to the change finds no selection of removed rows.
    const QStringList keys = m_selection;
    m_selection.clear();
    s->removeFromFolder(m_list, keys);
    rebuild();
}

// Checks dragAllowed() again here, because under a search or another sort a shown position says
// nothing about where the row belongs in the stored order.
void MyListModel::drop(int from, int to) {
    UserStore *s = user();
    if (!s || !dragAllowed())
        return;
    if (const auto move = myListDropMove(s->folderItems(m_list), m_items, from, to))
        s->reorderInFolder(m_list, move->first, move->second);
}

void MyListModel::newFolder() { newFolderTask(); }

QCoro::Task<> MyListModel::newFolderTask() {
    // Held weakly, since the user's store can go away while the dialog is open.
    QPointer<UserStore> store = user();
    ShellCtx ctx = context();
    if (!store || !ctx)
        co_return;
    std::shared_ptr<bool> alive = m_alive;
    const auto answer = co_await askText(ctx, tr2(u8("New folder"), u8("Yeni klasör")),
                                         tr2(u8("Folder name"), u8("Klasör adı")));
    // The store must still be the current user's, or the folder would be created for an account
    // that is no longer on screen. A dismissed dialog and a name of blanks both end here.
    if (!*alive || !answer || answer->trimmed().isEmpty() || !store || store != user())
        co_return;
    // The new folder becomes the selected list at once, so the rebuild shows it, empty as it is.
    m_list = store->createFolder(*answer);
    m_selection.clear();
    rebuild();
}

void MyListModel::folderMenu(const QString &folderId) { folderMenuTask(folderId); }

// Takes the id by value: the coroutine outlives the call, and a reference could point at a string
// that is gone after the first wait.
QCoro::Task<> MyListModel::folderMenuTask(QString folderId) {
    QPointer<UserStore> store = user();
    ShellCtx ctx = context();
    if (!store || !ctx)
        co_return;
    const QList<MyFolder> folders = store->folders();
    // Stays -1 for an id that is not a folder, such as favourites, and the menu then does not
    // open.
    int index = -1;
    for (int i = 0; i < folders.size(); ++i)
        if (folders[i].id == folderId)
            index = i;
    if (index < 0)
        co_return;
    // A copy, because the name and id are needed after the sheet and the follow-up dialogs have
    // been answered.
    const MyFolder folder = folders[index];
    std::vector<SheetRow> rows;
    rows.push_back({QStringLiteral("rename"), tr2(u8("Rename"), u8("Yeniden adlandır")), {}, QStringLiteral("edit"), {},
                    QStringLiteral("folderRename"), {}});
    // Moves that lead nowhere are left out. With three folders the first gets only down, the last
    // only up, the middle one both; a single folder gets neither.
    if (index >= 1)
        rows.push_back({QStringLiteral("up"), tr2(u8("Move up"), u8("Yukarı taşı")), {}, QStringLiteral("arrow_upward"),
                        {}, QStringLiteral("folderUp"), {}});
    if (index < folders.size() - 1)
        rows.push_back({QStringLiteral("down"), tr2(u8("Move down"), u8("Aşağı taşı")), {},
                        QStringLiteral("arrow_downward"), {}, QStringLiteral("folderDown"), {}});
    rows.push_back({QStringLiteral("delete"), tr2(u8("Delete folder"), u8("Klasörü sil")), {}, QStringLiteral("delete"),
                    QStringLiteral("danger"), QStringLiteral("folderDelete"), {}});
    std::shared_ptr<bool> alive = m_alive;
    // The sheet lives in the coroutine's frame, so it exists for as long as the answer is awaited.
    ChoiceSheet sheet(folder.name, std::move(rows));
    const QString answer = (co_await ctx->showSheet(&sheet)).toString();
    sheet.markClosed();
    // An answer that arrives after another account took over would edit that account's folders.
    if (!*alive || answer.isEmpty() || !store || store != user())
        co_return;
    if (answer == QLatin1String("rename")) {
        const auto name = co_await askText(ctx, tr2(u8("Rename"), u8("Yeniden adlandır")),
                                           tr2(u8("Folder name"), u8("Klasör adı")), folder.name);
        // The same tests as after the sheet, repeated because the text dialog is a second wait
        // during which the model, the store or the account can change.
        if (!*alive || !name || name->trimmed().isEmpty() || !store || store != user())
            co_return;
        store->renameFolder(folder.id, *name);
    } else if (answer == QLatin1String("up")) {
        store->reorderFolders(index, index - 1);
    } else if (answer == QLatin1String("down")) {
        store->reorderFolders(index, index + 1);
    } else if (answer == QLatin1String("delete")) {
        // The two languages put the name in different places, so each has a whole sentence of its
        // own instead of translated pieces around the name.
        const bool turkish = isTurkish(UiLanguage::instance()->l10n());
        const QString title = turkish ? u8("\"") + folder.name + u8("\" silinsin mi?")
                                      : u8("Delete \"") + folder.name + u8("\"?");
        const bool yes = co_await ctx->confirm(
            title,
            tr2(u8("The folder is deleted; its channels/movies/series stay in your catalog."),
                u8("Klasör silinir; içindeki kanal/film/diziler kataloğunuzda kalır.")),
            tr2(u8("Delete"), u8("Sil")), {}, true);
        if (!*alive || !yes || !store || store != user())
            co_return;
        store->deleteFolder(folder.id);
        // Without this m_list would name a folder that no longer exists. Deleting a folder that is
        // not on show leaves the selection of list and rows alone.
        if (m_list == folder.id) {
            m_list = QString::fromLatin1(mylist::fav);
            m_selection.clear();
        }
        rebuild();
    }
}

// A channel is opened with the shown channels around it, in shown order and without the movies and
// series between them. Other items are opened with the full shown list.
void MyListModel::open(int index) {
    ShellCtx ctx = context();
    if (!ctx || index < 0 || index >= int(m_items.size()))
        return;
    // Held by its own shared pointer, so the item lives on even if opening it leads to a rebuild
    // that clears m_items.
    const ItemPtr item = m_items[size_t(index)];
    if (const auto channel = std::dynamic_pointer_cast<const Channel>(item)) {
        std::vector<ChannelPtr> channels;
        for (const ItemPtr &shown : m_items)
            if (auto c = std::dynamic_pointer_cast<const Channel>(shown))
                channels.push_back(std::move(c));
        openChannel(ctx, channel, channels);
        return;
    }
    openItem(ctx, item, m_items);
}

void MyListModel::itemMenu(int index) {
    ShellCtx ctx = context();
    // The list id goes along, so the menu knows which list the item was opened from.
    if (ctx && index >= 0 && index < int(m_items.size()))
        showItemActions(ctx, m_items[size_t(index)], m_list, m_items);
}

void MyListModel::clearSearch() {
    m_searchText.clear();
    m_query.clear();
    Q_EMIT searchCleared();
    rebuild();
}

// Works in stages, one for each press: the first leaves edit mode, the next clears the search, and
// with neither active false passes the press on. A search survives the press that ends editing.
bool MyListModel::back() {
    if (m_editing) {
        m_editing = false;
        m_selection.clear();
        rebuild();
        return true;
    }
    if (m_searchText.isEmpty() && m_query.isEmpty())
        return false;
    clearSearch();
    return true;
}

}  // namespace vexo
