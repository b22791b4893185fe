// The small dialogs of the settings pages: the offer to set an adult PIN, the OMDb key and the
// typed number of seconds. Each closes through its model; the window shows it as a dialog route.
#pragma once

#include "ui/shell/sheet_model.h"

#include <QUrl>

#include <optional>

namespace vexo {

// "Set a PIN?": answers true for "Set PIN", false for "Not now" or any other way of closing.
class PinOfferDialog : public SheetModel {
    Q_OBJECT
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QString noText READ noText CONSTANT)
    Q_PROPERTY(QString yesText READ yesText CONSTANT)
public:
    using SheetModel::SheetModel;
    QString title() const override;
    QString kind() const override { return QStringLiteral("adultPinOffer"); }
    QUrl viewUrl() const override;
    void activate(const QString &) override {}
    QString message() const;
    QString noText() const;
    QString yesText() const;
    Q_INVOKABLE void answer(bool yes) { close(yes); }
};

// The OMDb key: closes with the field's text as typed, or with nothing on Cancel.
class OmdbKeyDialog : public SheetModel {
    Q_OBJECT
    Q_PROPERTY(QString initial READ initial CONSTANT)
    Q_PROPERTY(QString fieldLabel READ fieldLabel CONSTANT)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    Q_PROPERTY(QString saveText READ saveText CONSTANT)
public:
    explicit OmdbKeyDialog(QString initial, QObject *parent = nullptr);
    QString title() const override;
    QString kind() const override { return QStringLiteral("omdbKey"); }
    QUrl viewUrl() const override;
    void activate(const QString &) override {}
    QString initial() const { return m_initial; }
    QString fieldLabel() const;
    QString cancelText() const;
    QString saveText() const;
    Q_INVOKABLE void save(const QString &text) { close(text); }
    Q_INVOKABLE void cancel() { close(); }

private:
    QString m_initial;
};

// A whole number of seconds from `minimum` to `maximum`, typed as at most three digits.
class SecondsDialog : public SheetModel {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY textChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY textChanged)
    Q_PROPERTY(QString rangeText READ rangeText CONSTANT)
    Q_PROPERTY(QString fieldLabel READ fieldLabel CONSTANT)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    Q_PROPERTY(QString saveText READ saveText CONSTANT)
    Q_PROPERTY(QString initial READ initial CONSTANT)
public:
    static constexpr int kMaximum = 300;
    SecondsDialog(QString title, int initial, int minimum, int maximum = kMaximum, QObject *parent = nullptr);
    QString title() const override { return m_title; }
    QString kind() const override { return QStringLiteral("seconds"); }
    QUrl viewUrl() const override;
    void activate(const QString &) override {}

    QString text() const { return m_text; }
    // Keeps digits only, three at most.
    void setText(const QString &text);
    QString initial() const { return QString::number(m_initial); }
    // The trimmed text reads as a whole number within the range.
    bool valid() const { return value().has_value(); }
    std::optional<int> value() const;
    // The range line while the field holds an invalid value; empty otherwise.
    QString errorText() const;
    QString rangeText() const;
    QString fieldLabel() const;
    QString cancelText() const;
    QString saveText() const;
    Q_INVOKABLE void save();
    Q_INVOKABLE void cancel() { close(); }

Q_SIGNALS:
    void textChanged();

private:
    QString m_title;
    int m_initial;
    int m_minimum;
    int m_maximum;
    QString m_text;
};

}  // namespace vexo
