// The rows of the server browser's grid and list: one map per listed entry, made only when
// the view asks for that row, so a folder of ten thousand files costs the rows on screen.
#pragma once

#include <QAbstractListModel>
#include <QVariantMap>

#include <functional>

namespace vexo {

class ServerEntriesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { EntryRole = Qt::UserRole + 1 };  // "entry": the row's map
    using RowFn = std::function<QVariantMap(int row)>;

    explicit ServerEntriesModel(RowFn row, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Another listing: `count` rows, the view builds its rows anew.
    void reset(int count);
    // The same rows, any of whose maps may have changed (a mark, a poster, the pick set).
    void refresh();

private:
    RowFn m_row;
    int m_count = 0;
};

}  // namespace vexo
