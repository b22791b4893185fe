/*
 * Turns the rows of a sheet into maps for its view and announces changes; closing is only a
 * request by signal, made at most once.
 */
#include "ui/shell/sheet_model.h"

namespace vexo {

QVariantMap SheetRow::toMap() const {
    return {{QStringLiteral("id"), id},          {QStringLiteral("text"), text},
            {QStringLiteral("subtitle"), subtitle}, {QStringLiteral("icon"), icon},
            {QStringLiteral("tone"), tone},      {QStringLiteral("key"), key},
            {QStringLiteral("trailing"), trailing}};
}

QVariantList SheetModel::rowMaps() const {
    QVariantList out;
    for (const SheetRow &r : m_rows)
        out.append(r.toMap());
    return out;
}

// The flag falls before the signal, so a handler that calls close again gets no second request.
void SheetModel::close(const QVariant &value) {
    if (!m_open)
        return;
    m_open = false;
    Q_EMIT closeRequested(value);
}

void SheetModel::setRows(std::vector<SheetRow> rows) {
    if (rows == m_rows)
        return;
    m_rows = std::move(rows);
    Q_EMIT rowsChanged();
}

}  // namespace vexo
