// A bottom sheet of rows that closes with the id of the row tapped.
#pragma once

#include "ui/shell/sheet_model.h"

namespace vexo {

class ChoiceSheet : public SheetModel {
    Q_OBJECT
public:
    ChoiceSheet(QString title, std::vector<SheetRow> rows, QObject *parent = nullptr)
        : SheetModel(parent), m_title(std::move(title)) {
        setRows(std::move(rows));
    }

    QString title() const override { return m_title; }
    QString kind() const override { return QStringLiteral("actions"); }
    void activate(const QString &rowId) override { close(rowId); }

private:
    QString m_title;
};

}  // namespace vexo
