// The TV side list: a panel on the left edge over the TV player (or the multiview) to choose
// something else to play. Live mode lists one category's channels with a category row, favourite
// toggles and up to three action rows; on-demand mode has tabs for movies, series and the
// episodes of the series that plays. It closes with a PlayerPick or with nothing; a fresh one is
// made for every opening and keeps nothing after it closed.
#pragma once

#include "data/catalog/catalog.h"
#include "player/side_list.h"
#include "player/side_pick.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QQuickItem>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vexo {

class AdultLock;
class IptvSource;
class UserStore;

// Rows and picker entries have fixed extents (gap included): the scroll offsets are computed.
inline constexpr int kTvSideRowExtent = 66;
inline constexpr int kTvSidePickExtent = 54;
// The first scroll of a list: the row at `index` is the fourth one visible.
inline int tvSideOffset(int index, int extent) { return index > 3 ? (index - 3) * extent : 0; }

struct TvSideListSetup {
    ItemPtr current;  // none for an empty multiview tile
    bool live = false;
    std::optional<Episode> episode = {};
    std::vector<Episode> episodes = {};
    // Hand-overs of the action rows (live mode only); each only notes the request.
    std::function<void()> onTracks, onGuide, onMultiview;
};

// What the side list reads; each defaults to the app's own.
struct TvSideListServices {
    std::function<CatalogPtr()> catalog;
    std::function<UserStore *()> user;
    std::function<std::shared_ptr<IptvSource>()> source;
    AdultLock *lock = nullptr;
    // The adult PIN before a guarded row or category; true when given.
    std::function<QCoro::Task<bool>(QQuickItem *context, ItemPtr item)> itemGate;
    std::function<QCoro::Task<bool>(QQuickItem *context, Section section, QString categoryId)> categoryGate;
    static TvSideListServices standard();
};

class TvSideList : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(bool live READ live CONSTANT)
    Q_PROPERTY(QString scrimLabel READ scrimLabel CONSTANT)
    Q_PROPERTY(QString header READ header CONSTANT)
    // Maps with "id" (the tab's number), "label" and "shown".
    Q_PROPERTY(QVariantList tabs READ tabs NOTIFY changed)
    Q_PROPERTY(int tab READ tabValue NOTIFY changed)
    Q_PROPERTY(bool showTracks READ showTracks CONSTANT)
    Q_PROPERTY(bool showGuide READ showGuide CONSTANT)
    Q_PROPERTY(bool showMultiview READ showMultiview CONSTANT)
    Q_PROPERTY(QString tracksLabel READ tracksLabel CONSTANT)
    Q_PROPERTY(bool tracksQuality READ tracksQuality CONSTANT)
    // Maps with "id", "label" and "chosen", for the picker.
    Q_PROPERTY(QVariantList categories READ categories NOTIFY changed)
    Q_PROPERTY(int categoryCount READ categoryCount NOTIFY changed)
    Q_PROPERTY(QString categoryId READ categoryId NOTIFY changed)
    Q_PROPERTY(QString categoryLabel READ categoryLabel NOTIFY changed)
    Q_PROPERTY(int chosenIndex READ chosenIndex NOTIFY changed)
    Q_PROPERTY(bool pickerOpen READ pickerOpen NOTIFY changed)
    Q_PROPERTY(QString pickerHeader READ pickerHeader NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(int focusIndex READ focusIndex NOTIFY changed)
    // Tab and category: a change of either is a new list.
    Q_PROPERTY(QString listKey READ listKey NOTIFY changed)
    Q_PROPERTY(bool spinner READ spinner NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(bool hasStore READ hasStore CONSTANT)
    Q_PROPERTY(bool favHint READ favHint NOTIFY changed)
    Q_PROPERTY(bool closed READ closed NOTIFY finished)
public:
    enum Roles {
        KeyRole = Qt::UserRole + 1,
        NameRole,
        KindRole,
        PictureRole,
        CurrentRole,
        SecondRole,
        SecondErrorRole,
        ProgressRole,
        WatchedRole,
        ResolvingRole,
        FavoriteRole
    };

    TvSideList(TvSideListSetup setup, TvSideListServices services = TvSideListServices::standard(),
               QObject *parent = nullptr);
    ~TvSideList() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The view asking the PIN prompts.
    QPointer<QQuickItem> context;

    bool live() const { return m_setup.live; }
    QString scrimLabel() const;
    QString header() const;
    std::vector<SideTab> tabList() const;
    QVariantList tabs() const;
    SideTab tab() const { return m_tab; }
    int tabValue() const { return int(m_tab); }
    bool showTracks() const { return live() && bool(m_setup.onTracks); }
    bool showGuide() const { return live() && bool(m_setup.onGuide); }
    bool showMultiview() const { return live() && bool(m_setup.onMultiview); }
    bool tracksQuality() const;
    QString tracksLabel() const;
    QVariantList categories() const;
    const std::vector<SideCategory> &categoryList() const { return m_cats; }
    int categoryCount() const { return int(m_cats.size()); }
    QString categoryId() const;
    QString categoryLabel() const;
    int chosenIndex() const;
    bool pickerOpen() const { return m_pickerOpen; }
    QString pickerHeader() const;
    int count() const { return int(rowTotal()); }
    int focusIndex() const { return m_focusIndex; }
    QString listKey() const { return QString::number(int(m_tab)) + u'/' + categoryId(); }
    bool spinner() const { return m_tab == SideTab::episodes && m_episodesLoading; }
    QString emptyText() const;
    bool hasStore() const { return user() != nullptr; }
    bool favHint() const { return live() && hasStore() && !m_pickerOpen && rowTotal() > 0; }
    bool asking() const { return m_asking; }
    bool closed() const { return m_closed; }
    const QString &resolvingKey() const { return m_resolvingKey; }
    // The item key of a row ("ep:" + id for an episode).
    Q_INVOKABLE QString keyAt(int row) const;
    // The first scroll offsets of the row list and of the picker.
    Q_INVOKABLE int rowOffset() const { return tvSideOffset(m_focusIndex, kTvSideRowExtent); }
    Q_INVOKABLE int pickerOffset() const { return tvSideOffset(chosenIndex(), kTvSidePickExtent); }

    // What it closed with: a pick, or none (back, an action row).
    const std::optional<PlayerPick> &pick() const { return m_pick; }

    Q_INVOKABLE void setTab(int tab);
    // Arrow left (-1) and right (+1) on the category row.
    Q_INVOKABLE void stepCat(int step) { stepCatTask(step); }
    QCoro::Task<> stepCatTask(int step);
    Q_INVOKABLE void openPicker();
    Q_INVOKABLE void pickCat(const QString &id) { pickCatTask(id); }
    QCoro::Task<> pickCatTask(QString id);
    Q_INVOKABLE void closePicker() { closePickerWith(std::nullopt); }
    // OK on a row.
    Q_INVOKABLE void select(int row) { selectTask(row); }
    QCoro::Task<> selectTask(int row);
    Q_INVOKABLE void toggleFavorite(int row);
    Q_INVOKABLE void openTracks() { handOver(m_setup.onTracks); }
    Q_INVOKABLE void openGuide() { handOver(m_setup.onGuide); }
    Q_INVOKABLE void openMultiview() { handOver(m_setup.onMultiview); }
    // Back: closes the picker when it is open, else the side list with no pick.
    Q_INVOKABLE void back();
    // The route went away some other way: later answers change nothing.
    void markClosed() { m_closed = true; }

Q_SIGNALS:
    void changed();
    // Once: the side list is done (pick() holds what it chose).
    void finished();
    // After the next frame the view focuses the focus row, else the category row, else tracks.
    void focusRowLater();
    // After the next frame: the category row, or the picker's chosen row.
    void focusCategoryLater();
    void focusPickerLater();
    // The adult lock changed the rows: the view repairs a lost focus after the next frame.
    void lockChanged();

private:
    // One row: an item of the catalog, or an episode of the playing series.
    struct Row {
        const ItemPtr &item;
        const Episode *episode = nullptr;
    };
    size_t rowTotal() const { return m_episodeRows ? m_rowEpisodes.size() : m_items.size(); }
    Row rowAt(size_t i) const {
        return m_episodeRows ? Row{m_setup.current, &m_rowEpisodes[i]} : Row{m_items[i], nullptr};
    }
    int currentRow() const;
    void recompute(std::optional<int> keepFocus = std::nullopt);
    bool isCurrent(const Row &row) const;
    std::optional<Section> section() const;
    UserStore *user() const;
    CatalogPtr catalog() const;
    void emitPick(PlayerPick pick);
    void finish();
    void handOver(const std::function<void()> &callback);
    void closePickerWith(std::optional<QString> pick);
    QCoro::Task<> loadEpisodes();
    void onLock();
    void refreshRows();

    TvSideListSetup m_setup;
    TvSideListServices m_s;
    SideTab m_tab = SideTab::live;
    std::map<SideTab, QString> m_catOfTab;
    std::vector<Episode> m_episodes;
    bool m_episodesLoading = false;
    bool m_episodesFailed = false;
    // The rows; a long list stays the catalog's own, never copied row by row.
    bool m_episodeRows = false;
    ItemList m_items;
    std::vector<Episode> m_rowEpisodes;
    std::vector<SideCategory> m_cats;
    int m_focusIndex = 0;
    bool m_pickerOpen = false;
    bool m_asking = false;
    QString m_resolvingKey;
    QString m_failedKey;
    QString m_failedEn, m_failedTr;
    bool m_guarding = false;
    bool m_closed = false;
    std::optional<PlayerPick> m_pick;
};

// Opens the side list over the page of `context` and completes with the pick, or none.
QCoro::Task<std::optional<PlayerPick>> showTvSideList(QQuickItem *context, TvSideListSetup setup,
                                                      TvSideListServices services = TvSideListServices::standard());

// How the TV's modal panels are shown: the page of `url` with the model as its "panel" over
// the navigator of `context`, completing with the route's result. Tests put their own here.
using TvPanelShow = std::function<QCoro::Task<std::optional<QVariant>>(QQuickItem *context, QUrl url, QObject *model)>;
TvPanelShow &tvPanelShow();

}  // namespace vexo
