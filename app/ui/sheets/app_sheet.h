// The app's bottom sheets: `showAppSheet` opens one as a navigator route around a SheetFrame
// (close button, drag handle, drag-down to close); `askResume` asks whether to resume a video.
#pragma once

#include "ui/widgets/feedback.h"  // formatDuration

#include <QCoro/QCoroTask>
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <optional>

class QQmlComponent;

namespace vexo {

class NavRoute;

// The drag-down close of a sheet and its once-only close.
class SheetCloser : public QObject {
    Q_OBJECT
    Q_PROPERTY(qreal pull READ pull NOTIFY pullChanged)
    Q_PROPERTY(bool closing READ closing NOTIFY closingChanged)
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
public:
    static constexpr qreal kCloseDistance = 56;

    using QObject::QObject;
    qreal pull() const { return m_pull; }
    bool closing() const { return m_closing; }
    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);

    // A user's drag pulled the list past its top by `amount` (negative, as with clamping lists).
    Q_INVOKABLE void overscroll(qreal amount, bool byUser = true);
    // The list moved by `delta` to `position`; `minExtent` is the top (as with bouncing lists).
    Q_INVOKABLE void scrollUpdate(qreal position, qreal minExtent, qreal delta, bool byUser = true);
    Q_INVOKABLE void scrollStart() { setPull(0); }
    Q_INVOKABLE void scrollEnd() { setPull(0); }
    // Pops the sheet once, when it may be popped (a sheet that refuses stays open).
    Q_INVOKABLE void close();
    // Closes with a value (the sheet's answer), once.
    Q_INVOKABLE void finish(const QVariant &value);

Q_SIGNALS:
    void pullChanged();
    void closingChanged();
    void viewChanged();

private:
    void setPull(qreal p);
    NavRoute *route() const;
    QPointer<QQuickItem> m_view;
    qreal m_pull = 0;
    bool m_closing = false;
};

// Opens `content` (its root item may declare `signal done(var value)`) in a sheet from the
// view `context`; the value it is closed with, none when it is dismissed.
QCoro::Task<std::optional<QVariant>> showAppSheet(QQuickItem *context, QQmlComponent *content,
                                                 QVariantMap properties = {});
QCoro::Task<std::optional<QVariant>> showAppSheet(QQuickItem *context, QUrl content, QVariantMap properties = {});
// The position when the user resumes, zero to play from the start, none when dismissed.
QCoro::Task<std::optional<qint64>> askResume(QQuickItem *context, QString title, qint64 positionMs);

// QML singleton `AppSheets`: the same with a callback (the value, or undefined).
class AppSheetsBridge : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void show(QQuickItem *context, QQmlComponent *content, const QVariantMap &properties,
                          const QJSValue &done);
    Q_INVOKABLE void askResume(QQuickItem *context, const QString &title, qint64 positionMs, const QJSValue &done);
    Q_INVOKABLE QString formatDuration(qint64 ms) const { return vexo::formatDuration(ms); }
};

}  // namespace vexo
