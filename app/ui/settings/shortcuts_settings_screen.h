// The page of the player's skip steps and gestures: one record, "playerShortcuts", shown as
// switches, steppers and a size choice. Every change stores the record at once; the record's
// own bounds keep every value in range.
#pragma once

#include "data/stores/player_shortcuts.h"
#include "ui/shell/shell_context.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>

#include <functional>
#include <optional>

namespace vexo {

class AppState;

class ShortcutsSettingsScreen : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
public:
    explicit ShortcutsSettingsScreen(QObject *parent = nullptr);

    void setContext(ShellCtx ctx);
    // The seconds dialog: the typed value, none when cancelled. The window's dialog by default.
    std::function<QCoro::Task<std::optional<int>>(QString title, int current, int minimum)> askSeconds;

    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);
    QString title() const;
    QVariantList rows() const { return m_rows; }
    // Fields: kind ("header", "switch", "stepper", "choice"), id, key, icon, title, hint,
    // checked, enabled, value, accessibleValue, canDecrease, canIncrease, tappable,
    // decreaseTip, increaseTip, seconds (of the skip glyph), options, selected.
    QVariantList rowsNow() const;
    QVariantMap row(const QString &id) const;

    // The record as stored now.
    PlayerShortcuts current() const;

    Q_INVOKABLE void toggle(const QString &id, bool on);
    Q_INVOKABLE void step(const QString &id, int direction);
    Q_INVOKABLE void choose(const QString &id, int value);
    Q_INVOKABLE void typeValue(const QString &id);
    Q_INVOKABLE void goBack();

    // Stores the record's JSON and draws the page again.
    void update(const PlayerShortcuts &record);
    QCoro::Task<> typeSeconds(QString id);

Q_SIGNALS:
    void viewChanged();
    void rowsChanged();

private:
    ShellCtx ctx();
    AppState *app() const;
    bool shown();
    void redraw();

    QPointer<QQuickItem> m_view;
    ShellCtx m_ctx;
    QVariantList m_rows;
    QMetaObject::Connection m_storeLink;
};

// The seconds dialog over the view's navigator, with the maximum 300.
QCoro::Task<std::optional<int>> askSeconds(ShellCtx ctx, int current, int minimum, QString title);

}  // namespace vexo
