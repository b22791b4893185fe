// The lists of the TV home as models over the shared catalog: the category column, and rows or
// tiles of catalog items (channel rows, poster grids, the Recently Watched row). They hold
// pointers to the catalog's items, never copies, and read the user data when a row is drawn.
#pragma once

#include "data/catalog/catalog.h"
#include "data/stores/user_store.h"
#include "state/watch_mark.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace vexo {

class AdultLock;
class SettingsStore;

class TvHomeCategories : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the home")
public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, SelectedRole, NodeRole };
    using QAbstractListModel::QAbstractListModel;

    // All first ("" id), then the section's categories in catalog order.
    void set(const QList<Category> &categories, const std::optional<QString> &selected);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    Q_INVOKABLE int indexOfSelected() const;

private:
    QList<Category> m_categories;
    std::optional<QString> m_selected;
};

// Where a row's user data and numbers come from.
struct TvHomeRowEnv {
    QPointer<UserStore> user;
    CatalogPtr catalog;
    const AdultLock *lock = nullptr;
    bool hideAdultWatched = true;
    bool settingsLoaded = false;
};

class TvHomeItems : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the home")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        NameRole,
        KindRole,       // "live", "movie", "series"
        NumberRole,     // channels: the number shown
        PictureRole,    // logo, icon or cover; "" when none
        YearRole,       // "" when none
        VariantsRole,   // channels: the variant count when two or more, else 0
        FavoriteRole,
        WatchedRole,
        WatchCountRole, // a partly watched series: "3/10"; else ""
        WatchLabelRole, // "Watched", "3/10 watched" or ""
        ProgressRole,   // 0..1; 0 when none or fully watched
        RecentLabelRole,
        JumpRole,       // carries the jump node
        FirstRole,      // first of its grid row
        SpokenRole,
    };
    explicit TvHomeItems(QObject *parent = nullptr);

    // A list whose keys are the same as the shown one only swaps the items, so that the rows
    // (and the focus on them) stay through a refresh; a short list of other keys changes in
    // place (rows removed, moved, inserted) when the model is set to, so that the rows that stay
    // keep their state.
    void setItems(std::shared_ptr<const ItemList> items, QList<RecentEntry> records = {});
    // A list drawn from the same source as the shown one (another watch filter over the same
    // section): its first rows change in place, so the tiles that show stay and a big list is
    // published without making a screenful of new tiles; the rest is replaced as one block.
    void setItemsKeepingHead(std::shared_ptr<const ItemList> items);
    void setEnv(TvHomeRowEnv env);
    void setColumns(int columns) { m_columns = columns > 0 ? columns : 1; }
    // Lists of the user's data (history, favourites) change in place; section lists reset, so
    // that another category starts at its top.
    void setChangesInPlace(bool on) { m_inPlace = on; }
    void setJumpKey(const std::optional<QString> &key);
    // Row data may have changed (favourites, watched marks, language).
    void touch();

    const ItemList &items() const { return m_items ? *m_items : empty(); }
    std::shared_ptr<const ItemList> itemsPtr() const { return m_items; }
    int count() const { return int(items().size()); }
    ItemPtr at(int row) const;
    Q_INVOKABLE int indexOfKey(const QString &key) const;
    Q_INVOKABLE qint64 numberAt(int row) const;
    int resets() const { return m_resets; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The watch mark shown on a tile.
    static WatchMark markOf(const CatalogItem &item, const TvHomeRowEnv &env);

Q_SIGNALS:
    void countChanged();

private:
    static const ItemList &empty();
    bool changeInPlace(const ItemList &next, const QList<RecentEntry> &records);
    std::shared_ptr<const ItemList> m_items;
    QList<RecentEntry> m_records;
    TvHomeRowEnv m_env;
    int m_columns = 1;
    bool m_inPlace = false;
    std::optional<QString> m_jumpKey;
    int m_resets = 0;
};

// The Favorites tab as one list of lines over the two favourites models: a heading, a channel
// row, or a row of up to `columns` posters. It follows their changes in place (a channel line
// per channel, poster lines by their place), so the view makes only the lines that show and
// keeps the lines that stay.
class TvHomeFavoriteLines : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the home")
public:
    // Channel lines carry the channel's roles of TvHomeItems besides these.
    enum Role {
        LineKindRole = Qt::UserRole + 100,  // "channelsHeading", "channel", "postersHeading", "posters"
        ItemRowRole,  // the row in its favourites model: the channel's, or the first poster's
        SpanRole,     // posters in the line
        PostersRole,  // their roles, one map per poster
    };
    TvHomeFavoriteLines(TvHomeItems *channels, TvHomeItems *posters, int columns, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // The line showing a row of a favourites model ("favChannels" or "favPosters"); -1 if none.
    Q_INVOKABLE int lineOf(const QString &listName, int row) const;
    int resets() const { return m_resets; }

private:
    enum class Kind { channelsHeading, channel, postersHeading, posters };
    struct Line {
        Kind kind;
        int row = 0;
        int span = 0;
        QString id;         // what a line is known by across changes
        QStringList shows;  // a poster line's keys
    };
    QList<Line> layout() const;
    void sync();
    void forward(bool fromPosters, int first, int last, const QList<int> &roles);
    void watch(TvHomeItems *source, bool posters);

    TvHomeItems *m_channels;
    TvHomeItems *m_posters;
    int m_columns;
    QList<Line> m_lines;
    int m_resets = 0;
};

}  // namespace vexo
