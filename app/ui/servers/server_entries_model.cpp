/*
 * Serves rows on demand: the model keeps just a count, and data() calls the row function on each
 * request, so whoever owns the entries must call reset() or refresh() after they change.
 */
#include "ui/servers/server_entries_model.h"

namespace vexo {

ServerEntriesModel::ServerEntriesModel(RowFn row, QObject *parent) : QAbstractListModel(parent), m_row(std::move(row)) {}

int ServerEntriesModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_count; }

QVariant ServerEntriesModel::data(const QModelIndex &index, int role) const {
    if (role != EntryRole || !index.isValid() || index.row() >= m_count)
        return {};
    return m_row(index.row());
}

QHash<int, QByteArray> ServerEntriesModel::roleNames() const { return {{EntryRole, QByteArrayLiteral("entry")}}; }

void ServerEntriesModel::reset(int count) {
    beginResetModel();
    m_count = count;
    endResetModel();
}

void ServerEntriesModel::refresh() {
    // An empty list would give index(-1), which is invalid, so nothing is announced.
    if (m_count > 0)
        Q_EMIT dataChanged(index(0), index(m_count - 1), {EntryRole});
}

}  // namespace vexo
