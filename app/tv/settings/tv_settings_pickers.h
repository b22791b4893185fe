// The panels and the dialog the TV settings rows open: the language panel (every toggle handed
// on at once, no confirm button), the subtitle encoding panel and the privacy policy with its QR
// code. Each is a dialog route on the navigator of the asking page.
#pragma once

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vexo {

// The working set of the language panel while it is open: one row per language of the fixed
// list (code, label, ticked). A toggle changes the one row, so the panel redraws one tile.
class TvSettingsLangPicker : public QAbstractListModel {
    Q_OBJECT
    QML_NAMED_ELEMENT(TvSettingsLangPicker)
    QML_UNCREATABLE("made by the settings page")
    Q_PROPERTY(QString title READ title CONSTANT)
public:
    enum Role { CodeRole = Qt::UserRole + 1, LabelRole, TickedRole };

    TvSettingsLangPicker(QString title, QStringList codes, std::function<void(QStringList)> onChange,
                         QObject *parent = nullptr);

    QString title() const { return m_title; }
    const QStringList &codes() const { return m_codes; }
    // Adds or removes the code and hands a copy of the set on.
    Q_INVOKABLE void toggle(const QString &code);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QString m_title;
    QStringList m_labels;
    QStringList m_codes;
    std::function<void(QStringList)> m_onChange;
};

// The encoding panel's rows: [{id, label, selected}] and the index of the stored one.
QVariantList tvSettingsEncodingRows(const QString &current);

QCoro::Task<> tvPickLanguages(QQuickItem *context, QString title, QStringList codes,
                              std::function<void(QStringList)> changed);
// The chosen id; none on Back.
QCoro::Task<std::optional<QString>> tvPickEncoding(QQuickItem *context, QString current);

}  // namespace vexo
