// The My List tab: favourites and the user's own folders as a poster grid, the strips that pick
// a list, search and sort inside it, and the edit list (tick, move, copy, remove, drag to reorder)
// with the folder operations.
#pragma once

#include "data/catalog/catalog.h"
#include "data/stores/user_store.h"
#include "ui/shell/shell_context.h"
#include "ui/shell/shell_nav.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <optional>
#include <utility>

namespace vexo {

class AccountBound;
class AdultLock;
class AppState;

namespace mylist {
inline constexpr const char *fav = "fav";
inline constexpr const char *newFolder = "__new";
inline constexpr const char *watched = "__watched";
inline constexpr const char *following = "__following";
inline constexpr const char *downloads = "__downloads";
}  // namespace mylist

// The stored keys of the list found in the catalog, less adult items while the lock guards,
// narrowed to names holding `query` (already folded) and put in `sort` order.
ItemList myListItems(const Catalog &catalog, const QStringList &stored, const AdultLock *lock, const QString &query,
                     SortMode sort);
// The strip count: stored keys that are not hidden and, while the lock guards, not adult. Keys the
// catalog no longer lists still count.
int myListCount(const Catalog *catalog, const QStringList &stored, const AdultLock *lock);
// Where a row dragged from shown index `from` to `to` moves in the stored list; none when either
// index is off the shown list or a key is not stored.
std::optional<std::pair<int, int>> myListDropMove(const QStringList &stored, const ItemList &shown, int from, int to);

class MyListModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(QString selectedList READ selectedList NOTIFY changed)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY changed)
    Q_PROPERTY(int sortMode READ sortMode WRITE setSortMode NOTIFY changed)
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed)
    Q_PROPERTY(bool hasUser READ hasUser NOTIFY changed)
    Q_PROPERTY(int catalogStatus READ catalogStatus NOTIFY changed)
    Q_PROPERTY(bool catalogEmpty READ catalogEmpty NOTIFY changed)
    Q_PROPERTY(bool queryActive READ queryActive NOTIFY changed)
    Q_PROPERTY(bool dragAllowed READ dragAllowed NOTIFY changed)
    Q_PROPERTY(QString currentName READ currentName NOTIFY changed)
    Q_PROPERTY(QVariantList strips READ strips NOTIFY changed)
    Q_PROPERTY(QVariantList menuEntries READ menuEntries NOTIFY changed)
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
    Q_PROPERTY(QVariantList editRows READ editRows NOTIFY changed)
    Q_PROPERTY(int gridColumnSetting READ gridColumnSetting NOTIFY changed)
public:
    explicit MyListModel(QObject *parent = nullptr);
    ~MyListModel() override;
    void setServices(AppState *app, AdultLock *lock);
    void setContext(ShellCtx ctx) { m_ctx = std::move(ctx); }

    QObject *view() const { return m_view; }
    void setView(QObject *v);
    const QString &selectedList() const { return m_list; }
    const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    const QString &query() const { return m_query; }
    int sortMode() const { return int(m_sort); }
    void setSortMode(int mode);
    bool editing() const { return m_editing; }
    int selectedCount() const { return int(m_selection.size()); }
    const QStringList &selection() const { return m_selection; }
    bool hasUser() const;
    int catalogStatus() const;
    bool catalogEmpty() const;
    bool queryActive() const { return !m_query.isEmpty(); }
    bool dragAllowed() const { return m_sort == SortMode::provider && m_query.isEmpty(); }
    QString currentName() const;
    // Wide column: id, name, icon, count (-1: none), selected, accent, chevron, menu, key.
    QVariantList strips() const;
    // Narrow drop-down: id, name, icon, checked, divider.
    QVariantList menuEntries() const;
    // Per grid cell: item, progress (or undefined).
    QVariantList tiles() const;
    // Per edit row: item, key, title, subtitle, selected.
    QVariantList editRows() const;
    const ItemList &items() const { return m_items; }
    int gridColumnSetting() const;
    // The poster grid's columns and tile size for the box: columns, tileWidth, tileHeight, left,
    // top, right, bottom, spacing.
    Q_INVOKABLE QVariantMap geometry(qreal width, qreal height) const;

    Q_INVOKABLE void pick(const QString &id);
    Q_INVOKABLE void toggleEdit();
    Q_INVOKABLE void toggle(int index);
    Q_INVOKABLE void moveSelected();
    Q_INVOKABLE void copySelected();
    Q_INVOKABLE void removeSelected();
    // A dragged edit row dropped: from its shown index to the one it ends at.
    Q_INVOKABLE void drop(int from, int to);
    Q_INVOKABLE void newFolder();
    Q_INVOKABLE void folderMenu(const QString &folderId);
    Q_INVOKABLE void open(int index);
    Q_INVOKABLE void itemMenu(int index);
    Q_INVOKABLE void clearSearch();
    // The tab's back press: true when it was used up here.
    Q_INVOKABLE bool back();
    Q_INVOKABLE void rebuild();

    // Ended when a dialog or sheet the model opened has been answered (tests).
    QCoro::Task<> newFolderTask();
    QCoro::Task<> folderMenuTask(QString folderId);

Q_SIGNALS:
    void viewChanged();
    void changed();
    // The screen empties its field and drops keyboard focus.
    void searchCleared();

private:
    ShellCtx context() const;
    UserStore *user() const;
    void onAccountChanged();
    QCoro::Task<> pickAndAdd(bool move);

    QPointer<AppState> m_app;
    QPointer<AdultLock> m_lock;
    QPointer<QObject> m_view;
    ShellCtx m_ctx;
    std::unique_ptr<AccountBound> m_bound;
    ShellNav::BackRegistration m_back;
    QString m_list = QString::fromLatin1(mylist::fav);
    QString m_searchText;
    QString m_query;
    SortMode m_sort = SortMode::provider;
    bool m_editing = false;
    QStringList m_selection;  // in the order ticked
    ItemList m_items;
    QList<QMetaObject::Connection> m_links;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace vexo
