// The state of the TV home: the tab shown and the one pending under the focus, the category
// chosen per tab, the typed channel number, where the focus goes between the menu, the
// categories and the content, the back key, the list of each tab and the texts of the content
// column (header, banners, the four panels, the empty-list message). The page (TvHomeScreen.qml)
// lays these out and reports focus and keys; it keeps no rules of its own.
#pragma once

#include "data/catalog/catalog.h"
#include "state/app_state.h"
#include "tv/home/tv_home_lists.h"
#include "tv/home/tv_home_open.h"
#include "tv/home/tv_mini_player_choices.h"
#include "tv/toolkit/digit_entry.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace vexo {

class AdultLock;
class ClockTimer;
class UserStore;

class TvHomeModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(int tab READ tab NOTIFY changed)
    Q_PROPERTY(int pendingTab READ pendingTab NOTIFY changed)
    Q_PROPERTY(int status READ statusValue NOTIFY changed)
    Q_PROPERTY(bool menuFocused READ menuFocused WRITE setMenuFocused NOTIFY changed)
    Q_PROPERTY(bool contentFocused READ contentFocused WRITE setContentFocused NOTIFY changed)
    Q_PROPERTY(QString digits READ digits NOTIFY changed)
    Q_PROPERTY(QString jumpKey READ jumpKey NOTIFY changed)
    Q_PROPERTY(bool showCategories READ showCategories NOTIFY changed)
    Q_PROPERTY(QString selectedCategoryNode READ selectedCategoryNode NOTIFY changed)
    Q_PROPERTY(QString tabNode READ tabNode NOTIFY changed)
    Q_PROPERTY(QString firstFocus READ firstFocus NOTIFY changed)
    Q_PROPERTY(QVariantList menu READ menu NOTIFY menuChanged)
    Q_PROPERTY(QVariantMap panel READ panel NOTIFY panelChanged)
    Q_PROPERTY(QVariantList banners READ banners NOTIFY bannersChanged)
    Q_PROPERTY(QVariantMap emptyList READ shownEmptyList NOTIFY emptyListChanged)
    Q_PROPERTY(QString listKind READ listKind NOTIFY changed)
    Q_PROPERTY(QString profileName READ profileName NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(bool loadingHeader READ loadingHeader NOTIFY changed)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    Q_PROPERTY(QString keyHint READ keyHint NOTIFY changed)
    Q_PROPERTY(bool hasUser READ hasUser NOTIFY changed)
    Q_PROPERTY(bool showTitles READ showTitles NOTIFY changed)
    Q_PROPERTY(int watchFilter READ watchFilterValue NOTIFY changed)
    Q_PROPERTY(bool showFilterChips READ showFilterChips NOTIFY changed)
    Q_PROPERTY(bool showRecent READ showRecent NOTIFY changed)
    Q_PROPERTY(bool recentAll READ recentAll NOTIFY changed)
    Q_PROPERTY(QString recentOwnLabel READ recentOwnLabel NOTIFY changed)
    Q_PROPERTY(qreal screenWidth READ screenWidth WRITE setScreenWidth NOTIFY pageChanged)
    Q_PROPERTY(qreal rowExtent READ rowExtent NOTIFY pageChanged)
    // One category column and one poster grid per tab: a hidden one keeps its rows, so that
    // switching back to its tab builds nothing.
    Q_PROPERTY(vexo::TvHomeCategories *liveCategories READ liveCategories CONSTANT)
    Q_PROPERTY(vexo::TvHomeCategories *movieCategories READ movieCategories CONSTANT)
    Q_PROPERTY(vexo::TvHomeCategories *seriesCategories READ seriesCategories CONSTANT)
    Q_PROPERTY(vexo::TvHomeItems *channels READ channels CONSTANT)
    Q_PROPERTY(vexo::TvHomeItems *moviePosters READ moviePosters CONSTANT)
    Q_PROPERTY(vexo::TvHomeItems *seriesPosters READ seriesPosters CONSTANT)
    Q_PROPERTY(vexo::TvHomeItems *watchedPosters READ watchedPosters CONSTANT)
    Q_PROPERTY(vexo::TvHomeItems *favChannels READ favChannels CONSTANT)
    Q_PROPERTY(vexo::TvHomeItems *favPosters READ favPosters CONSTANT)
    Q_PROPERTY(vexo::TvHomeFavoriteLines *favLines READ favLines CONSTANT)
    Q_PROPERTY(vexo::TvHomeItems *recent READ recent CONSTANT)
    Q_PROPERTY(int revision READ revision NOTIFY changed)

public:
    enum Tab { Live, Movies, Series, Favorites, Watched };
    Q_ENUM(Tab)
    // How the page moves the focus to a node it asks for.
    enum FocusMode {
        Now,              // at once
        AfterFrame,       // after the next frame, while the page is shown and the node attached
        AfterFrameRoute,  // the same, and only while the home's route is the current one
        Repair,           // after the frame, route current, and only when nothing holds the focus
    };
    Q_ENUM(FocusMode)

    static constexpr int kMenuRestMs = 250;
    // From this many items on, the Unwatched and Watched filters run off the UI thread.
    static constexpr int kFilterOffThreadFrom = 5000;

    explicit TvHomeModel(QObject *parent = nullptr);
    ~TvHomeModel() override;

    // Before start(): tests give their own state and lock; otherwise the process-wide ones.
    void setServices(AppState *state, AdultLock *lock);
    // Starts the listeners; the page calls it once it is complete.
    Q_INVOKABLE void start();
    // Drops the listeners and timers (also on destruction).
    Q_INVOKABLE void dispose();

    QQuickItem *page() const { return m_page; }
    void setPage(QQuickItem *page);

    // --- state
    int tab() const { return m_tab; }
    int pendingTab() const { return m_pendingTab ? *m_pendingTab : -1; }
    CatalogStatus status() const;
    int statusValue() const { return int(status()); }
    bool menuFocused() const { return m_menuFocused; }
    void setMenuFocused(bool on);
    bool contentFocused() const { return m_contentFocused; }
    void setContentFocused(bool on);
    QString digits() const { return m_digits.digits(); }
    QString jumpKey() const { return m_jumpKey.value_or(QString()); }
    std::optional<QString> categoryOf(int tab) const;
    std::optional<Section> section() const { return sectionOf(m_tab); }
    static std::optional<Section> sectionOf(int tab);
    static QString tabName(int tab);
    bool showCategories() const;
    QString selectedCategoryNode() const;
    QString tabNode() const { return menuNode(m_tab); }
    static QString menuNode(int tab) { return QStringLiteral("menu.") + tabName(tab); }
    static QString categoryNode(const std::optional<QString> &id) { return QStringLiteral("cat.") + id.value_or(QStringLiteral("*")); }
    QString firstFocus() const;
    int revision() const { return m_revision; }

    // --- the tab's list: computed once per (catalog, section, category, guarding), filtered last
    ItemList items() const;
    std::shared_ptr<const ItemList> sectionList() const;
    int itemsBuilds() const { return m_itemsBuilds; }
    // A filter of a big section is being computed; the list shown is the last one published.
    bool filtering() const { return m_filterRunning.has_value(); }
    int filterRuns() const { return m_filterRuns; }
    // The plain filter, on the calling thread.
    static ItemList filterPlain(const ItemList &list, WatchFilter filter, const UserStore *user);
    WatchFilter watchFilter() const;
    int watchFilterValue() const { return watchFilter().index(); }

    // --- content texts
    QVariantList menu() const;
    QVariantMap panel() const;
    QVariantList banners() const;
    QVariantMap emptyList() const;
    const QVariantMap &shownEmptyList() const { return m_shownEmptyList; }
    QString listKind() const;
    QString profileName() const;
    int count() const { return m_count; }
    bool loadingHeader() const;
    QString statusLine() const;
    QString keyHint() const;
    bool hasUser() const { return m_user != nullptr; }
    bool showTitles() const;
    bool showFilterChips() const;
    bool showRecent() const;
    bool recentAll() const;
    QString recentOwnLabel() const;

    // The category column of the current tab (Live's on a tab without a section).
    TvHomeCategories *categories() const { return categoriesOf(m_tab); }
    TvHomeCategories *categoriesOf(int tab) const;
    TvHomeCategories *liveCategories() const { return m_sectionCats[0]; }
    TvHomeCategories *movieCategories() const { return m_sectionCats[1]; }
    TvHomeCategories *seriesCategories() const { return m_sectionCats[2]; }
    TvHomeItems *channels() const { return m_channels; }
    // The poster grid of the current tab (Movies' on a tab without a grid).
    TvHomeItems *posters() const { return postersOf(m_tab); }
    TvHomeItems *postersOf(int tab) const;
    TvHomeItems *moviePosters() const { return m_posterGrids[0]; }
    TvHomeItems *seriesPosters() const { return m_posterGrids[1]; }
    TvHomeItems *watchedPosters() const { return m_posterGrids[2]; }
    TvHomeItems *favChannels() const { return m_favChannels; }
    TvHomeItems *favPosters() const { return m_favPosters; }
    TvHomeFavoriteLines *favLines() const { return m_favLines; }
    TvHomeItems *recent() const { return m_recent; }
    // The channel list's fixed pitch: 58 + 6 px scaled and 10 logical pixels.
    qreal rowExtent() const { return rowExtentFor(m_screenWidth); }
    static qreal rowExtentFor(qreal screenWidth);
    qreal screenWidth() const { return m_screenWidth; }
    void setScreenWidth(qreal w);
    // Where a jump to row `index` scrolls: the row in the middle, clamped to the scroll range.
    Q_INVOKABLE static qreal jumpOffset(int index, qreal extent, qreal viewport, qreal contentHeight);

    // Up to 40 history entries still in the catalog and not hidden; only those of `only` when given.
    QList<std::pair<ItemPtr, RecentEntry>> recentEntries(std::optional<Section> only) const;
    ItemList listOf(const QString &name) const;

    // --- operations of the page
    Q_INVOKABLE void menuFocus(int tab, bool focused);
    Q_INVOKABLE void selectTab(int tab);
    // Right arrow in the menu: the node to focus now ("" lets the ordinary move happen).
    Q_INVOKABLE QString menuRight();
    Q_INVOKABLE QString rightTarget() const;
    // Left arrow in the content column.
    Q_INVOKABLE QString contentLeft() const;
    // A key no inner control handled; true when used.
    Q_INVOKABLE bool pageKey(int key, int modifiers, bool autoRepeat);
    // Whether the system back may leave the page (and the app).
    Q_INVOKABLE bool backLeaves() const;
    // The back key: leaves the app when allowed, else the first step of the back chain.
    Q_INVOKABLE void backKey();
    Q_INVOKABLE void back();
    Q_INVOKABLE void act(const QString &id);
    Q_INVOKABLE void selectCategory(const QString &id);
    Q_INVOKABLE void setWatchFilter(int filter);
    Q_INVOKABLE void setRecentAll(bool all);
    Q_INVOKABLE void jumpToDigits();
    // The shown item below `root` whose focus label is `label`, or null.
    Q_INVOKABLE QQuickItem *nodeIn(QQuickItem *root, const QString &label) const;
    Q_INVOKABLE void toggleFavorite(int row, const QString &listName);
    // OK on a row or tile of one of the lists ("channels", "posters", "favChannels", "favPosters", "recent").
    Q_INVOKABLE void open(const QString &listName, int row);
    // A long press on a tile: the item options, then the page asks refocus() when the focus was lost.
    Q_INVOKABLE void options(const QString &listName, int row);
    // After the options, with nothing focused: the node to focus now, or "" when the jump node
    // takes the focus after the next frame.
    Q_INVOKABLE QString refocus(int index);

    // Seams: the page fills them from its context, tests with their own.
    std::function<QCoro::Task<bool>(Section, QString)> categoryGate;
    std::function<QCoro::Task<>(QString id, QString title)> pushPage;
    std::function<QCoro::Task<>(ItemPtr, ItemList)> openItem;
    std::function<QCoro::Task<bool>(ItemPtr, ItemList)> itemOptions;
    std::function<QCoro::Task<bool>()> confirmExit;
    std::function<void()> leaveApp;
    std::function<void(int direction)> jumpFocus;
    std::function<void(QString)> notice;
    std::function<bool()> hasDownloads;
    TvHomeMini mini;

Q_SIGNALS:
    void pageChanged();
    void changed();
    // Only when their content changed: views built from them are rebuilt, and lose their focus.
    void menuChanged();
    void panelChanged();
    void bannersChanged();
    void emptyListChanged();
    void focusRequested(const QString &node, int mode);
    // A jump scrolls the channel list: the row index to centre.
    void scrollToRow(int index);
    // The item options closed: the page calls refocus(index) after the frame when nothing holds the focus.
    void refocusRequested(int index);

private:
    void onApp();
    void onCatalog();
    void onStatus();
    void refresh();
    void bindUser();
    void unbindUser();
    void resetForAccount();
    void rebuildLists();
    void requestFocus(const QString &node, FocusMode mode) { Q_EMIT focusRequested(node, int(mode)); }
    QCoro::Task<> runPush(QString id, QString title);
    QCoro::Task<> runSelectCategory(QString id);
    QCoro::Task<> runOpen(ItemPtr item, ItemList list);
    QCoro::Task<> runConfirmExit();
    QCoro::Task<> runOptions(ItemPtr item, ItemList list);
    struct FilterKey {
        const ItemList *list = nullptr;
        int filter = 0;
        const UserStore *user = nullptr;
        int revision = -1;
        bool operator==(const FilterKey &) const = default;
    };
    QCoro::Task<> runFilter(FilterKey key, std::shared_ptr<const ItemList> list, WatchFilter filter);
    std::shared_ptr<const ItemList> tabList() const;
    std::shared_ptr<const ItemList> sectionListFor(int tab) const;
    TvHomeRowEnv rowEnv() const;
    bool miniHoldsVideo() const { return mini.holdsVideo && mini.holdsVideo(); }
    void bindMini();
    bool isTizen() const;
    bool searchFirst() const;
    ItemList favoritesList() const;
    ItemList watchedList() const;
    void leave();

    QPointer<AppState> m_state;
    QPointer<AdultLock> m_lock;
    QPointer<QQuickItem> m_page;
    QPointer<UserStore> m_user;
    QList<QMetaObject::Connection> m_links, m_userLinks;
    bool m_started = false;
    bool m_disposed = false;

    int m_tab = Live;
    QHash<int, std::optional<QString>> m_catByTab;
    std::optional<int> m_pendingTab;
    std::unique_ptr<ClockTimer> m_menuTimer;
    bool m_menuFocused = false;
    bool m_contentFocused = false;
    DigitEntry m_digits;
    std::optional<QString> m_jumpKey;
    // The channel row a page key sent the focus to, until the focus is there: further presses
    // go on from it.
    std::optional<int> m_jumpTarget;
    bool jumpChannels(int direction);
    void landJump(int framesLeft);
    std::optional<QString> m_profileId;
    CatalogStatus m_lastStatus = CatalogStatus::noAccount;
    int m_revision = 0;
    int m_count = 0;
    QVariantList m_shownMenu, m_shownBanners;
    QVariantMap m_shownPanel, m_shownEmptyList;
    qreal m_screenWidth = 1280;
    const Catalog *m_rowsCatalog = nullptr;  // the catalog the hidden views' rows come from

    struct ItemsKey {
        const Catalog *catalog = nullptr;
        int section = -1;
        std::optional<QString> category;
        bool guarding = false;
        bool operator==(const ItemsKey &) const = default;
    };
    mutable std::optional<ItemsKey> m_itemsKey;
    mutable std::shared_ptr<const ItemList> m_itemsCache;
    mutable CatalogPtr m_itemsCatalog;  // keeps the cached list's catalog alive
    mutable int m_itemsBuilds = 0;
    mutable std::optional<FilterKey> m_filterKey, m_filterRunning;
    mutable std::shared_ptr<const ItemList> m_filterSource, m_filterResult;
    mutable int m_filterGen = 0;
    mutable int m_filterRuns = 0;

    TvHomeCategories *m_sectionCats[3];  // live, movies, series
    TvHomeItems *m_channels;
    TvHomeItems *m_posterGrids[3];  // movies, series, watched
    std::weak_ptr<const ItemList> m_gridSources[3];  // the section list each grid's list came from
    TvHomeItems *m_favChannels;
    TvHomeItems *m_favPosters;
    TvHomeItems *m_recent;
    TvHomeFavoriteLines *m_favLines;
};

}  // namespace vexo
