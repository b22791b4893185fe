// The panels and the dialog the TV settings rows open: the language panel (every toggle handed
// on at once, no confirm button), the subtitle encoding panel and the privacy policy with its QR
// code. Each is a dialog route on the navigator of the asking page.
#pragma once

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

// The working set of the language panel while it is open.
class TvSettingsLangPicker : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TvSettingsLangPicker)
    QML_UNCREATABLE("made by the settings page")
    Q_PROPERTY(QString title READ title CONSTANT)
    // [{code, label, on}] in the order of the fixed list.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
public:
    TvSettingsLangPicker(QString title, QStringList codes, std::function<void(QStringList)> onChange,
                         QObject *parent = nullptr);

    QString title() const { return m_title; }
    QVariantList rows() const;
    const QStringList &codes() const { return m_codes; }
    // Adds or removes the code and hands a copy of the set on.
    Q_INVOKABLE void toggle(const QString &code);

Q_SIGNALS:
    void changed();

private:
    QString m_title;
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
