// The player's side list: section tabs (live, movies, series, and the episodes of the series that
// plays), a category per tab (guarded adult categories only after the PIN), a search across the
// section, rows of the chosen category with the playing one marked, and a tap turned into a
// PlayerPick for the screen. It plays nothing itself; a fresh one is made for every opening.
#pragma once

#include "data/catalog/catalog.h"
#include "player/side_list.h"
#include "player/side_pick.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QQuickItem>

#include <map>
#include <memory>
#include <optional>

namespace vexo {

class AdultLock;
class UserStore;

// What plays when the list opens: a channel, a movie, or a series with its episode and list.
struct SideListSetup {
    ItemPtr item;
    std::optional<Episode> episode = {};
    std::vector<Episode> episodes = {};
};

// Each row is this high; the scroll arithmetic relies on it.
inline constexpr int kSideRowHeight = 56;
// The offset that puts the row at `index` fourth from the top.
inline int sideOffsetFor(int index) { return index > 2 ? (index - 3) * kSideRowHeight : 0; }

class PlayerSideListModel : public QAbstractListModel {
    Q_OBJECT
    // The view asking the PIN (its navigator shows the dialog).
    Q_PROPERTY(QQuickItem *context READ context WRITE setContext NOTIFY changed)
    // A SideListSetup; a plain catalog key through currentKey works for a channel too.
    Q_PROPERTY(QVariant setup READ setupValue WRITE setSetup NOTIFY changed)
    Q_PROPERTY(QString currentKey READ currentKey WRITE setCurrentKey NOTIFY changed)
    // Maps with "id" (the tab's number) and "label".
    Q_PROPERTY(QVariantList tabs READ tabs NOTIFY changed)
    Q_PROPERTY(int tab READ tabValue NOTIFY changed)
    // Maps with "id" and "label".
    Q_PROPERTY(QVariantList categories READ categories NOTIFY changed)
    Q_PROPERTY(QString categoryId READ categoryId NOTIFY changed)
    Q_PROPERTY(QString categoryLabel READ categoryLabel NOTIFY changed)
    Q_PROPERTY(bool showCategory READ showCategory NOTIFY changed)
    Q_PROPERTY(bool showSearch READ showSearch NOTIFY changed)
    Q_PROPERTY(QString searchHint READ searchHint NOTIFY changed)
    // The applied search (the field pauses 140 ms after typing before it sets it).
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY changed)
    Q_PROPERTY(int count READ rowCount NOTIFY changed)
    Q_PROPERTY(bool asking READ asking NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QString resolvingKey READ resolvingKey NOTIFY changed)
public:
    enum Roles {
        KeyRole = Qt::UserRole + 1,
        NameRole,
        IconRole,
        NumberRole,
        CurrentRole,
        KindRole,
        SubtitleRole,
        SubtitleErrorRole,
        ProgressRole,
        WatchedRole,
        ResolvingRole
    };

    explicit PlayerSideListModel(QObject *parent = nullptr);
    ~PlayerSideListModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QQuickItem *context() const { return m_context; }
    void setContext(QQuickItem *context) { m_context = context; }
    QVariant setupValue() const;
    void setSetup(const QVariant &setup);
    void setSetup(SideListSetup setup);
    QString currentKey() const { return m_setup.item ? m_setup.item->key : m_currentKey; }
    void setCurrentKey(const QString &key);
    QVariantList tabs() const;
    SideTab tab() const { return m_tab; }
    int tabValue() const { return int(m_tab); }
    QVariantList categories() const;
    QString categoryId() const { return m_categoryId; }
    QString categoryLabel() const;
    bool showCategory() const;
    bool showSearch() const { return m_tab != SideTab::episodes; }
    QString searchHint() const;
    QString query() const { return m_query; }
    void setQuery(const QString &query);
    int currentIndex() const { return m_currentIndex; }
    bool asking() const { return m_asking; }
    bool loading() const { return m_loading; }
    QString emptyText() const;
    QString resolvingKey() const { return m_resolvingKey; }
    const std::vector<Episode> &episodes() const { return m_episodes; }

    // Reads the catalog and the start tab (and its episodes when needed).
    Q_INVOKABLE void load();
    Q_INVOKABLE void setTab(int tab);
    Q_INVOKABLE void selectCategory(const QString &id);
    Q_INVOKABLE void clearSearch();
    Q_INVOKABLE QString keyAt(int row) const;
    // The keys of the rows shown.
    Q_INVOKABLE QStringList listKeys() const;
    // A row tapped: asks the PIN where the lock guards, resolves a series, then emits `picked`.
    Q_INVOKABLE void tap(int row);
    // Where the list first scrolls to: the current row fourth from the top.
    Q_INVOKABLE int initialOffset() const { return sideOffsetFor(m_currentIndex); }
    // The channels a channel pick zaps through.
    std::vector<ChannelPtr> zapList(const ChannelPtr &picked) const;

    // The source that answers series information; by default the app state's.
    std::function<std::shared_ptr<IptvSource>()> source;
    // The user store; by default the app state's.
    std::function<UserStore *()> store;
    // The catalog; by default the app state's.
    std::function<CatalogPtr()> catalogSource;

Q_SIGNALS:
    void changed();
    // A PlayerPick.
    void picked(const QVariant &pick);
    // After a recompute that moved the current row: where the view should jump to.
    void scrollTo(int offset);

private:
    struct Row {
        ItemPtr item;
        std::optional<Episode> episode = {};
    };
    QCoro::Task<> choose(QString id);
    QCoro::Task<> loadEpisodes();
    QCoro::Task<> run(int at);
    void recompute();
    void refreshList();
    bool isCurrent(const Row &row) const;
    Section section() const;
    UserStore *user() const;
    const AdultLock *lock() const;
    void emitPick(const PlayerPick &pick);

    QPointer<QQuickItem> m_context;
    CatalogPtr m_catalog;
    SideListSetup m_setup;
    QString m_currentKey;
    SideTab m_tab = SideTab::live;
    std::map<SideTab, QString> m_categoryByTab;
    std::vector<SideCategory> m_categories;
    QString m_categoryId;
    QString m_query;
    std::vector<Episode> m_episodes;
    std::vector<Row> m_rows;
    int m_currentIndex = 0;
    bool m_loaded = false;
    bool m_asking = false;
    bool m_loading = false;
    bool m_failed = false;
    QString m_resolvingKey;
    QString m_failedKey;
    QString m_failedEn, m_failedTr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace vexo

Q_DECLARE_METATYPE(vexo::SideListSetup)
Q_DECLARE_METATYPE(vexo::PlayerPick)
