// The history page: Recently Watched (select, select all, remove, clear all) and Watched.
#pragma once

#include "data/catalog/catalog.h"
#include "data/stores/user_store.h"
#include "ui/shell/shell_context.h"

#include <QObject>
#include <QQuickItem>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <vector>

namespace vexo {

class AccountBound;
class AdultLock;
class AppLocalizations;
class AppState;

struct HistoryEntry {
    ItemPtr item;
    RecentEntry entry;
};

// The entries of the catalog the lock does not guard, adult ones left out while hideAdult is on.
std::vector<HistoryEntry> historyEntries(const Catalog &catalog, const UserStore &user, const AdultLock *lock,
                                         bool hideAdultWatched);
ItemList watchedList(const Catalog &catalog, const UserStore &user, const AdultLock *lock, bool hideAdultWatched);
// "1 episode watched" / "3 episodes watched" / "3 bölüm izlendi".
QString watchedEpisodesText(int n, const AppLocalizations &l10n);

class HistoryModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(bool watchedTab READ watchedTab WRITE setWatchedTab NOTIFY changed)
    Q_PROPERTY(bool selecting READ selecting NOTIFY changed)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed)
    Q_PROPERTY(bool allSelected READ allSelected NOTIFY changed)
    Q_PROPERTY(bool hasUser READ hasUser NOTIFY changed)
    Q_PROPERTY(int catalogStatus READ catalogStatus NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
    Q_PROPERTY(int gridColumnSetting READ gridColumnSetting NOTIFY layoutChanged)
public:
    explicit HistoryModel(QObject *parent = nullptr);
    ~HistoryModel() override;
    void setServices(AppState *app, AdultLock *lock);
    void setContext(ShellCtx ctx) { m_ctx = std::move(ctx); }

    QObject *view() const { return m_view; }
    void setView(QObject *v);
    bool watchedTab() const { return m_watched; }
    // Switching tabs clears the selection.
    void setWatchedTab(bool on);
    bool selecting() const { return m_selecting; }
    int selectedCount() const { return int(m_selected.size()); }
    bool allSelected() const;
    bool hasUser() const;
    int catalogStatus() const;
    QString title() const;
    // Per tile: item, subtitle, progress (or undefined), selected.
    QVariantList tiles() const;
    const QStringList &selected() const { return m_selected; }
    QStringList listedKeys() const;

    Q_INVOKABLE void tap(int index);
    Q_INVOKABLE void longPress(int index);
    Q_INVOKABLE void startSelecting();
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void removeSelected();
    Q_INVOKABLE void doneSelecting();
    Q_INVOKABLE void clearAll();
    // A back request: while selecting it ends select mode (true: handled).
    Q_INVOKABLE bool back();
    // Back on the page's route ends select mode first instead of closing the page.
    Q_INVOKABLE void guardRoute(QQuickItem *page);
    Q_INVOKABLE void rebuild();
    // "gridCols", 0 (automatic) without settings.
    int gridColumnSetting() const;
    // The shared poster grid's geometry for the space the grid has.
    Q_INVOKABLE QVariantMap geometry(qreal width, qreal height) const;

Q_SIGNALS:
    void viewChanged();
    void changed();
    void layoutChanged();

private:
    ShellCtx context() const;
    QCoro::Task<> confirmClear(ShellCtx ctx);
    void resetSelection();

    QPointer<AppState> m_app;
    QPointer<AdultLock> m_lock;
    QPointer<QObject> m_view;
    ShellCtx m_ctx;
    std::unique_ptr<AccountBound> m_bound;
    bool m_watched = false;
    bool m_selecting = false;
    QStringList m_selected;  // in the order chosen
    std::vector<HistoryEntry> m_recent;
    ItemList m_watchedItems;
    QList<QMetaObject::Connection> m_links;
};

}  // namespace vexo
