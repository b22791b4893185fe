// The rows of the TV settings page as one flat list: every card is a run of rows that share a
// card key, the first and last of a run draw the card's rounded ends. A new build is laid over
// the old one in place (changed rows only, inserted and removed runs), so a redraw after one
// switch keeps every other delegate and the focused control alive.
#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

namespace vexo {

struct TvSettingsRow {
    QString key;   // unique on the page
    QString kind;  // "header", "title", "text", "deviceCode", "switch", "radio", "buttons", ...
    QString card;  // the card it belongs to; empty for a row outside the cards
    QVariantMap data;
    bool operator==(const TvSettingsRow &) const = default;
};

// A button of a "buttons" row: a wrap (or a column) of TV buttons.
struct TvSettingsButton {
    QString key;
    QString label;
    QString icon;
    bool selected = false;
    bool primary = false;
    bool enabled = true;
    bool busy = false;
    QString a11y;  // the spoken label when it is not the label
    bool plain = false;  // a text among the buttons, not focusable
    QVariantMap value() const;
};

class TvSettingsRows : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { KeyRole = Qt::UserRole + 1, KindRole, RowRole };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Lays `rows` over the shown list; returns how many rows changed, came or went.
    int apply(QList<TvSettingsRow> rows);
    const QList<TvSettingsRow> &rows() const { return m_rows; }
    int indexOf(const QString &key) const;
    const TvSettingsRow *row(const QString &key) const;

private:
    QList<TvSettingsRow> m_rows;
};

// Builds the rows of the page card by card, with the handler of every control beside it.
class TvSettingsBuilder {
public:
    using Action = std::function<void()>;

    void card(const QString &key);
    void endCard();
    void add(const QString &key, const QString &kind, QVariantMap data);
    void title(const QString &key, const QString &text, int badge = 0);
    // Tones: "muted", "secondary", "label", "error", "warning", "accent", "headline".
    void text(const QString &key, const QString &text, const QString &tone = QStringLiteral("muted"),
              bool live = false);
    void switchRow(const QString &key, const QString &title, const QString &hint, bool on,
                   std::function<void(bool)> change);
    void radioRow(const QString &key, const QString &label, const QString &hint, bool selected, Action select);
    // A wrap of buttons (a column when `column`), with a note after them when one is given.
    void buttons(const QString &key, const QList<TvSettingsButton> &buttons, const QList<Action> &actions,
                 const QString &note = {}, const QString &noteTone = QStringLiteral("muted"), bool column = false,
                 const QString &label = {});
    // The seconds choice: title, hint and one button per value; `prefix`-N keys.
    void secondsChoice(const QString &prefix, const QString &title, const QString &hint, const QList<int> &values,
                       int current, const QString &offLabel, const std::function<QString(int)> &label,
                       std::function<void(int)> change);
    void action(const QString &key, Action action) { m_actions.insert(key, std::move(action)); }

    QList<TvSettingsRow> takeRows();
    QHash<QString, Action> takeActions() { return std::move(m_actions); }

private:
    QList<TvSettingsRow> m_rows;
    QHash<QString, Action> m_actions;
    QString m_card;
    int m_cardStart = -1;
};

// The value that follows `current` in `values`; the first after the last, and for a value that
// is not in the list.
template <typename T>
T tvSettingsCycle(const QList<T> &values, const T &current) {
    const qsizetype i = values.indexOf(current);
    if (i < 0 || i + 1 >= values.size())
        return values.first();
    return values.at(i + 1);
}

}  // namespace vexo
