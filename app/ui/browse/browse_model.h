// The state of one catalogue browser (Live, Movies or Series): the category, search text, sort
// order and filters, and the grid's items and the sidebar's rows that follow from them. Every
// change asks for a recompute; the recompute runs on a worker thread over copied inputs, one at a
// time, and only the result of the newest request is published (by generation), so typing never
// holds the UI thread over a big catalog.
#pragma once

#include "ui/browse/browse_pipeline.h"
#include "ui/browse/grid_geometry.h"
#include "ui/shell/shell_context.h"
#include "ui/shell/shell_nav.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QQuickItem>

#include <functional>
#include <memory>
#include <optional>

namespace vexo {

class AccountBound;
class AdultLock;
class AppState;
class SettingsStore;
class UserStore;

// The grid's items of the last published result.
class BrowseGridModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { ItemRole = Qt::UserRole + 1, KeyRole, TileKeyRole, ProgressRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void publish(SharedItems items, int generation, const UserStore *store);
    // The tiles shown read their progress again (a save raises no counter; the grid shown again
    // after playing shows where the title stands now).
    void refreshProgress();
    const SharedItems &items() const { return m_items; }
    // Live channels get no progress; movies theirs when a user store exists.
    QPointer<const UserStore> store;

private:
    SharedItems m_items = std::make_shared<const ItemList>();
    int m_generation = 0;
};

// The sidebar's rows of the last published result.
class BrowseSideModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { IdRole = Qt::UserRole + 1, NameRole, CountRole, IconRole, SelectedRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void publish(QList<BrowseRow> rows, Section section, bool searching, const QString &selected);
    void select(const QString &selected);
    const QList<BrowseRow> &rows() const { return m_rows; }
    // The label of a row for the active language.
    static QString labelOf(const BrowseRow &row, Section section, bool searching);
    static QString iconOf(const QString &id);

private:
    QList<BrowseRow> m_rows;
    Section m_section = Section::movies;
    bool m_searching = false;
    QString m_selected;
};

class BrowseModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(int section READ sectionValue WRITE setSectionValue NOTIFY sectionChanged)
    Q_PROPERTY(double windowWidth READ windowWidth WRITE setWindowWidth NOTIFY layoutChanged)
    Q_PROPERTY(bool wide READ wide NOTIFY layoutChanged)
    Q_PROPERTY(double sidebarWidth READ sidebarWidth NOTIFY layoutChanged)
    Q_PROPERTY(bool sidebarVisible READ sidebarVisible NOTIFY layoutChanged)
    Q_PROPERTY(bool sidebarOverlay READ sidebarOverlay NOTIFY layoutChanged)
    Q_PROPERTY(QString sidebarTip READ sidebarTip NOTIFY layoutChanged)
    Q_PROPERTY(QString searchHint READ searchHint NOTIFY sectionChanged)
    Q_PROPERTY(QString shortSearchHint READ shortSearchHint NOTIFY sectionChanged)
    Q_PROPERTY(QString query READ query NOTIFY stateChanged)
    Q_PROPERTY(QString category READ category NOTIFY stateChanged)
    Q_PROPERTY(int sort READ sortValue NOTIFY stateChanged)
    Q_PROPERTY(int watch READ watchValue NOTIFY stateChanged)
    Q_PROPERTY(int matchMode READ matchMode NOTIFY stateChanged)
    Q_PROPERTY(bool showWatchFilter READ showWatchFilter NOTIFY stateChanged)
    Q_PROPERTY(bool showMatchFilter READ showMatchFilter NOTIFY stateChanged)
    Q_PROPERTY(bool hasContent READ hasContent NOTIFY stateChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY stateChanged)
    Q_PROPERTY(int generation READ generation NOTIFY published)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(int gridColumnSetting READ gridColumnSetting NOTIFY layoutChanged)
    Q_PROPERTY(QString emptyIcon READ emptyIcon NOTIFY published)
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY published)
    Q_PROPERTY(QString emptyAction READ emptyAction NOTIFY published)
    Q_PROPERTY(QAbstractListModel *grid READ gridModel CONSTANT)
    Q_PROPERTY(QAbstractListModel *side READ sideModel CONSTANT)
public:
    explicit BrowseModel(QObject *parent = nullptr);
    ~BrowseModel() override;

    // Tests bring their own services and context; by default the app's and the view's.
    void setServices(AppState *app, AdultLock *lock, ShellNav *nav);
    void setContext(ShellCtx ctx) { m_ctx = std::move(ctx); }
    // The catalog shown; by default the app state's (benchmarks bring one without a profile).
    std::function<CatalogPtr()> catalogSource;
    // The adult PIN of a category; by default the window's dialog.
    std::function<QCoro::Task<bool>(Section, QString)> categoryGate;

    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);
    Section section() const { return m_section; }
    void setSection(Section section);
    // Begins listening and computes the first result; QML calls it when the screen is made.
    Q_INVOKABLE void start();

    double windowWidth() const { return m_windowWidth; }
    void setWindowWidth(double width);
    bool wide() const;
    double sidebarWidth() const;
    bool sidebarVisible() const;
    bool sidebarOverlay() const { return m_sidebarOverlay; }
    QString sidebarTip() const;
    QString searchHint() const;
    QString shortSearchHint() const;

    const QString &query() const { return m_query; }
    const QString &category() const { return m_cat; }
    SortMode sort() const { return m_sort; }
    WatchFilter watch() const { return m_watch; }
    int matchMode() const { return m_matchMode; }
    bool showWatchFilter() const;
    bool showMatchFilter() const;
    bool hasContent() const;
    bool refreshing() const;
    int generation() const { return m_published; }
    int requested() const { return m_generation; }
    bool busy() const { return m_running; }
    int gridColumnSetting() const;

    const SharedItems &gridItems() const { return m_grid.items(); }
    const QList<BrowseRow> &sideRows() const { return m_side.rows(); }
    BrowseGridModel *gridModelObject() { return &m_grid; }
    QAbstractListModel *gridModel() { return &m_grid; }
    QAbstractListModel *sideModel() { return &m_side; }
    // Items the last published recompute walked while filtering (0 without filtering).
    qsizetype lastScanned() const { return m_lastScanned; }

    QString emptyIcon() const;
    QString emptyMessage() const;
    QString emptyAction() const;

    // columns, tileWidth, tileHeight, left, top, right, bottom, spacing
    Q_INVOKABLE QVariantMap geometry(double width, double height) const;

    // The search field's delayed report.
    Q_INVOKABLE void setQuery(const QString &text);
    Q_INVOKABLE void selectCategory(const QString &id);
    QCoro::Task<> selectCat(QString id);
    Q_INVOKABLE void chooseSort(int mode);
    Q_INVOKABLE void chooseWatch(int filter);
    Q_INVOKABLE void refreshProgress() { m_grid.refreshProgress(); }
    Q_INVOKABLE void cycleMatch();
    Q_INVOKABLE void toggleSidebar();
    Q_INVOKABLE void closeOverlay();
    Q_INVOKABLE void refresh();
    // The empty grid's action.
    Q_INVOKABLE void emptyActionPressed();
    Q_INVOKABLE void open(int index);
    Q_INVOKABLE void itemMenu(int index);
    // The back request of the tab; true when used.
    Q_INVOKABLE bool onBack();
    // Whether the search field holds text (the view tells).
    Q_INVOKABLE void setFieldText(const QString &text) { m_fieldText = text; }

    static QString normalizeQuery(const QString &text);

Q_SIGNALS:
    void viewChanged();
    void sectionChanged();
    void layoutChanged();
    void stateChanged();
    void published();
    void busyChanged();
    // The view empties the search field (and, with dropFocus, lets go of the keyboard focus).
    void clearField(bool dropFocus);
    // The view puts a text into the search field.
    void fillField(const QString &text);
    void jumpTop();

private:
    void onData();
    void onAccountChanged();
    void onPendingQuery();
    void onPendingCategory();
    // Raises the generation and schedules a recompute of the current state.
    void recompute();
    BrowseInputs inputs();
    void launch();
    void finished(BrowseResult result);
    QString initialCategory() const;
    ItemList continueItems(const Catalog &catalog) const;
    UserStore *user() const;
    SettingsStore *settings() const;
    ShellCtx ctx();
    int effectiveMatch();
    WatchFilter effectiveWatch() const;

    QPointer<AppState> m_app;
    QPointer<AdultLock> m_lock;
    QPointer<ShellNav> m_nav;
    QPointer<QQuickItem> m_view;
    ShellCtx m_ctx;
    std::unique_ptr<AccountBound> m_binding;
    ShellNav::BackRegistration m_back;
    QList<QMetaObject::Connection> m_links;
    bool m_started = false;

    Section m_section = Section::movies;
    double m_windowWidth = 1280;
    QString m_cat;
    QString m_query;
    std::optional<QString> m_catBeforeSearch;
    SortMode m_sort = SortMode::recent;
    WatchFilter m_watch;
    int m_matchMode = 0;
    bool m_sidebarOverlay = false;
    QString m_fieldText;

    int m_generation = 0;  // newest request
    int m_published = 0;   // newest result shown
    bool m_running = false;
    bool m_again = false;
    BrowseCaches m_caches;
    bool m_filtering = false;
    qsizetype m_lastScanned = 0;
    // Watched keys and learnt languages, made on the UI thread once per store revision.
    std::shared_ptr<const QSet<QString>> m_watchedKeys;
    std::optional<int> m_watchedRev;
    std::shared_ptr<const QHash<QString, LangInfo>> m_learnt;
    std::optional<int> m_learntRev;
    const UserStore *m_snapStore = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    BrowseGridModel m_grid;
    BrowseSideModel m_side;

    int sectionValue() const { return int(m_section); }
    void setSectionValue(int s) { setSection(Section(std::clamp(s, 0, 2))); }
    int sortValue() const { return int(m_sort); }
    int watchValue() const { return m_watch.index(); }
};

}  // namespace vexo
