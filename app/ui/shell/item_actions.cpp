/*
 * Drives the action sheet of a library item, the folder chooser and the text question behind it.
 * The sheet turns a row id into a store change, a marking coroutine or pickFolderAndAdd, which
 * shows the chooser and writes the result to the chosen folder. Each sheet is owned by the
 * coroutine that shows it and lives only until that coroutine ends. Code that continues after a
 * close or a wait therefore works on copies and guarded pointers, and checks again that the store
 * is still there.
 */
#include "ui/shell/item_actions.h"

#include "ui/cards/card_rules.h"

#include "data/stores/user_store.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "ui/widgets/watch_marking.h"

#include <memory>

namespace vexo {

namespace {

QString u8(const char *text) { return QString::fromUtf8(text); }

// Series id 42 gives "series:42", the key under which buildRows asks the store about watched
// episodes.
QString seriesKeyOf(const Series &s) { return QStringLiteral("series:") + QString::number(s.seriesId); }

bool isMovie(const ItemPtr &item) { return bool(std::dynamic_pointer_cast<const Movie>(item)); }

// True while both objects live and the store is still the one the app uses. Checked after a
// dialog, since the user may have changed while it was open, and a write would then land in the
// wrong store.
bool activeStore(const QPointer<AppState> &app, const QPointer<UserStore> &store) {
    return app && store && app->user() == store.data();
}

// Marks through the active source and store, then reports on the caller when it is still shown.
QCoro::Task<> markAndReport(ShellCtx ctx, QPointer<AppState> app, ItemPtr item, bool watched) {
    const bool ok = co_await setItemWatched(app.data(), item, watched);
    // The marking stands even when the caller is gone; only the toast is dropped.
    if (!ctx->mounted())
        co_return;
    if (!ok)
        ctx->toast(tr2(u8("Couldn't load the episodes. Try again."), u8("Bölümler yüklenemedi. Yeniden deneyin.")), true);
    else if (watched)
        ctx->toast(tr2(u8("Marked as watched"), u8("İzlendi olarak işaretlendi")));
    else
        ctx->toast(tr2(u8("Marked as unwatched"), u8("İzlenmedi olarak işaretlendi")));
}

}  // namespace

// Collects, in list order, the entries that pass the test, up to and including the item. With
// movie A, series B, movie C and the item C, the movie test gives A and C. Items are compared by
// pointer, so an equal item held in another object is not found.
ItemList videosUpTo(const ItemList &list, const ItemPtr &item, const std::function<bool(const ItemPtr &)> &test) {
    ItemList out;
    for (const ItemPtr &e : list) {
        if (test(e))
            out.push_back(e);
        // An item that fails the test itself gives nothing, even if earlier entries passed.
        if (e == item)
            return test(e) ? out : ItemList{};
    }
    // The item was not in the list, so there is no "up to here"; returning what was collected
    // would mark the whole list.
    return {};
}

// The context parameter is moved into m_ctx, so the app is read from the member; this needs m_ctx
// to be declared before m_app.
ItemActionSheet::ItemActionSheet(ShellCtx ctx, UserStore *store, ItemPtr item, std::optional<QString> currentFolder,
                                 std::optional<ItemList> list, QObject *parent)
    : SheetModel(parent), m_ctx(std::move(ctx)), m_app(m_ctx->app()), m_store(store), m_item(std::move(item)),
      m_currentFolder(std::move(currentFolder)) {
    // buildRows reads m_favorite and m_upTo, so both must be set before it runs.
    m_favorite = store->isFavorite(m_item->key);
    if (list && isMovie(m_item))
        m_upTo = videosUpTo(*list, m_item, isMovie);
    setRows(buildRows());
}

QString ItemActionSheet::title() const { return cardtext::posterTitle(*m_item); }

// The ids are what activate dispatches on: a new row needs a branch there, or choosing it does
// nothing.
std::vector<SheetRow> ItemActionSheet::buildRows() {
    std::vector<SheetRow> rows;
    if (m_favorite)
        rows.push_back({"favorite", tr2(u8("Remove from Favorites"), u8("Favorilerden çıkar")), {}, "heart", "accent", {}, {}});
    else
        rows.push_back({"favorite", tr2(u8("Add to Favorites"), u8("Favorilere ekle")), {}, "heart_outline", "accent", {}, {}});
    rows.push_back({"addToList", tr2(u8("Add to My List…"), u8("Listeme ekle…")), {}, "folder_plus", {}, {}, {}});
    // These rows exist only with a current folder, which is what lets activate dereference it for
    // "removeFromFolder".
    if (m_currentFolder) {
        rows.push_back({"move", tr2(u8("Move to another folder…"), u8("Başka klasöre taşı…")), {}, "folder_move", {}, {}, {}});
        rows.push_back({"removeFromFolder", tr2(u8("Remove from this folder"), u8("Bu klasörden çıkar")), {},
                        "remove_circle", {}, {}, {}});
    }
    // Channels end here, without rows for watched marks or history.
    if (std::dynamic_pointer_cast<const Channel>(m_item))
        return rows;
    if (const auto series = std::dynamic_pointer_cast<const Series>(m_item)) {
        const QString key = seriesKeyOf(*series);
        // The two checks are independent: a series not fully watched but with 3 watched episodes
        // gets both rows, one with none watched only the first.
        if (!m_store->isSeriesWatched(key))
            rows.push_back({"markAllWatched", tr2(u8("Mark all as watched"), u8("Tümünü izlendi olarak işaretle")), {},
                            "check_circle", {}, {}, {}});
        if (m_store->watchedEpisodeCount(key) > 0)
            rows.push_back({"markAllUnwatched", tr2(u8("Mark all as unwatched"), u8("Tümünü izlenmedi olarak işaretle")),
                            {}, "remove_done", {}, {}, {}});
    } else if (m_store->isWatched(m_item->key)) {
        rows.push_back({"markUnwatched", tr2(u8("Mark as unwatched"), u8("İzlenmedi olarak işaretle")), {}, "remove_done",
                        {}, {}, {}});
    } else {
        rows.push_back({"markWatched", tr2(u8("Mark as watched"), u8("İzlendi olarak işaretle")), {}, "check_circle", {},
                        {}, {}});
    }
    if (!m_upTo.empty())
        rows.push_back({"markUpTo", tr2(u8("Mark watched up to here"), u8("Buraya kadar izlendi olarak işaretle")), {},
                        "list_check", {}, "markUpTo", {}});
    rows.push_back({"forget", tr2(u8("Delete watch history"), u8("İzleme geçmişini sil")),
                    tr2(u8("As if never watched"), u8("Hiç izlenmemiş gibi olur")), "history_off", "danger", {}, {}});
    return rows;
}

void ItemActionSheet::activate(const QString &rowId) {
    if (!isOpen() || !m_store)
        return;
    // Only ids of rows on show are accepted, so an action that was not offered for this item
    // cannot run.
    if (std::none_of(rows().begin(), rows().end(), [&](const SheetRow &r) { return r.id == rowId; }))
        return;
    // Closing may free the sheet: everything below works on copies.
    const ShellCtx ctx = m_ctx;
    const QPointer<AppState> app = m_app;
    const QPointer<UserStore> store = m_store;
    const ItemPtr item = m_item;
    const QString key = item->key;
    const std::optional<QString> folder = m_currentFolder;
    // Read before the toggle below, because the toast must tell which way it went.
    const bool wasFavorite = m_favorite;
    QStringList upTo;
    for (const ItemPtr &m : m_upTo)
        upTo.append(m->key);

    if (rowId == QLatin1String("favorite")) {
        store->toggleFavorite(key);
        close();
        ctx->toast(wasFavorite ? tr2(u8("Removed from Favorites"), u8("Favorilerden çıkarıldı"))
                               : tr2(u8("Added to Favorites"), u8("Favorilere eklendi")));
    } else if (rowId == QLatin1String("addToList")) {
        close();
        // The task is not awaited; the coroutine runs on by itself with its own copies of the
        // arguments.
        pickFolderAndAdd(ctx, {key});
    } else if (rowId == QLatin1String("move")) {
        close();
        pickFolderAndAdd(ctx, {key}, folder);
    } else if (rowId == QLatin1String("removeFromFolder")) {
        store->removeFromFolder(*folder, {key});
        close();
    } else if (rowId == QLatin1String("markWatched") || rowId == QLatin1String("markAllWatched")) {
        close();
        markAndReport(ctx, app, item, true);
    } else if (rowId == QLatin1String("markUnwatched") || rowId == QLatin1String("markAllUnwatched")) {
        close();
        markAndReport(ctx, app, item, false);
    } else if (rowId == QLatin1String("markUpTo")) {
        close();
        // Closing ran in between, so the guarded pointer is checked again.
        if (store)
            store->markItemsWatched(upTo);
        ctx->toast(tr2(u8("Marked as watched"), u8("İzlendi olarak işaretlendi")));
    } else if (rowId == QLatin1String("forget")) {
        store->forgetItem(key);
        close();
        ctx->toast(tr2(u8("Watch history deleted"), u8("İzleme geçmişi silindi")));
    }
}

FolderChooser::FolderChooser(ShellCtx ctx, UserStore *store, std::optional<QString> moveFrom, QObject *parent)
    : SheetModel(parent), m_ctx(std::move(ctx)), m_app(m_ctx->app()), m_store(store) {
    std::vector<SheetRow> rows;
    // Without a source folder the comparison is false, so Favorites is offered for a plain add and
    // hidden only when moving out of it.
    const bool fromFav = moveFrom == QStringLiteral("fav");
    if (!fromFav)
        rows.push_back({"fav", tr2(u8("Favorites"), u8("Favoriler")), {}, "heart", "accent", {}, {}});
    for (const MyFolder &f : store->folders()) {
        if (moveFrom && f.id == *moveFrom)
            continue;
        // The prefix keeps folder ids apart from the fixed rows "fav" and "new".
        rows.push_back({QStringLiteral("folder:") + f.id, f.name, {}, "folder", "secondary", {},
                        QString::number(f.items.size())});
    }
    // Counted before the "new" row is added, so the title gives the number of destinations:
    // Favorites and two folders read "(3)".
    m_title = tr2(u8("Choose Folder"), u8("Klasör Seç")) + QStringLiteral(" (%1)").arg(rows.size());
    rows.push_back({"new", tr2(u8("New folder…"), u8("Yeni klasör…")), {}, "add", "accent", {}, {}});
    setRows(std::move(rows));
}

void FolderChooser::activate(const QString &rowId) {
    if (!isOpen())
        return;
    if (rowId == QLatin1String("new")) {
        // The chooser stays open under the question, so a cancelled name leads back to it.
        askNewFolder(this, m_ctx, m_app, m_store);
        return;
    }
    if (rowId == QLatin1String("fav")) {
        // The row is missing when moving out of Favorites, and the id is then ignored.
        if (std::any_of(rows().begin(), rows().end(), [](const SheetRow &r) { return r.id == QLatin1String("fav"); }))
            close(QStringLiteral("fav"));
        return;
    }
    // Cuts the 7 characters of "folder:", so "folder:ab" closes with "ab", the id the store knows.
    if (rowId.startsWith(QLatin1String("folder:")) &&
        std::any_of(rows().begin(), rows().end(), [&](const SheetRow &r) { return r.id == rowId; }))
        close(rowId.mid(7));
}

// Takes guarded pointers by value because the chooser, the app or the store may go while the
// question is open.
QCoro::Task<> FolderChooser::askNewFolder(QPointer<FolderChooser> self, ShellCtx ctx, QPointer<AppState> app,
                                          QPointer<UserStore> store) {
    const std::optional<QString> name =
        co_await askText(ctx, tr2(u8("New folder"), u8("Yeni klasör")), tr2(u8("Folder name"), u8("Klasör adı")));
    if (!name || name->trimmed().isEmpty() || !activeStore(app, store))
        co_return;
    const QString id = store->createFolder(*name);
    // The new folder counts as the choice: its id becomes the sheet's result, which
    // pickFolderAndAdd then uses. If the chooser has closed meanwhile, the folder is still created
    // but nothing is added to it.
    if (self && self->isOpen())
        self->close(id);
}

TextQuestion::TextQuestion(QString title, QString fieldLabel, QString initial, QObject *parent)
    : SheetModel(parent), m_title(std::move(title)), m_label(std::move(fieldLabel)), m_initial(std::move(initial)) {}

QString TextQuestion::cancelText() const { return tr2(u8("Cancel"), u8("Vazgeç")); }
QString TextQuestion::saveText() const { return tr2(u8("Save"), u8("Kaydet")); }

QCoro::Task<> showItemActions(ShellCtx ctx, ItemPtr item, std::optional<QString> currentFolder,
                              std::optional<ItemList> list) {
    UserStore *store = ctx->app()->user();
    if (!store || !item)
        co_return;
    auto sheet = std::make_unique<ItemActionSheet>(ctx, store, item, std::move(currentFolder), std::move(list));
    // The coroutine frame keeps the sheet alive during the wait; it is marked closed before being
    // freed.
    co_await ctx->showSheet(sheet.get());
    sheet->markClosed();
}

QCoro::Task<> pickFolderAndAdd(ShellCtx ctx, QStringList keys, std::optional<QString> moveFrom) {
    QPointer<AppState> app = ctx->app();
    QPointer<UserStore> store = app ? app->user() : nullptr;
    if (!store)
        co_return;
    auto chooser = std::make_unique<FolderChooser>(ctx, store.data(), moveFrom);
    const QVariant chosen = co_await ctx->showSheet(chooser.get());
    chooser->markClosed();
    // Only a string is a choice; any other result, such as an empty one, leaves the folders
    // unchanged.
    if (chosen.typeId() != QMetaType::QString || !activeStore(app, store))
        co_return;
    const QString id = chosen.toString();
    // A source folder makes this a move instead of an add.
    if (moveFrom)
        store->moveBetweenFolders(*moveFrom, id, keys);
    else
        store->addToFolder(id, keys);
    if (ctx->mounted())
        ctx->toast(moveFrom ? tr2(u8("Moved"), u8("Taşındı")) : tr2(u8("Added to list"), u8("Listeye eklendi")));
}

QCoro::Task<std::optional<QString>> askText(ShellCtx ctx, QString title, QString fieldLabel, QString initial) {
    auto question = std::make_unique<TextQuestion>(std::move(title), std::move(fieldLabel), std::move(initial));
    const QVariant answer = co_await ctx->showDialog(question.get());
    question->markClosed();
    // No string means no answer. An empty string is passed on as it is, so the caller has to
    // reject blank text, as askNewFolder does.
    if (answer.typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return answer.toString();
}

}  // namespace vexo
