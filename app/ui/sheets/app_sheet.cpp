/*
 * Shows QML content in a sheet frame pushed as a navigator route and hands the route's result to
 * the awaiting caller. Inside the sheet, SheetCloser turns list drags into a pop of that route;
 * close() and finish() share the m_closing flag, so the first one to succeed blocks the other. The
 * bridge runs the same coroutines for QML and passes their answer to a script callback.
 */
#include "ui/sheets/app_sheet.h"
#include "ui/ui_types.h"

#include "state/nav/navigator.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QQmlComponent>
#include <QQmlEngine>

namespace vexo {

namespace {
const QUrl kSheetFrame(QStringLiteral("qrc:/qt/qml/Vexo/ui/sheets/SheetFrame.qml"));
const QUrl kResumeSheet(QStringLiteral("qrc:/qt/qml/Vexo/ui/sheets/ResumeSheet.qml"));
}  // namespace

// --- SheetCloser

void SheetCloser::setView(QQuickItem *view) {
    if (view == m_view)
        return;
    m_view = view;
    Q_EMIT viewChanged();
}

void SheetCloser::setPull(qreal p) {
    if (p == m_pull)
        return;
    m_pull = p;
    Q_EMIT pullChanged();
}

// Amounts are negative, so subtracting them makes the pull grow: three drags of -20 give 20, 40
// and 60, and the third passes 56 and closes. Movement not caused by the user is ignored.
void SheetCloser::overscroll(qreal amount, bool byUser) {
    if (!byUser || amount >= 0)
        return;
    setPull(m_pull - amount);
    if (m_pull > kCloseDistance)
        close();
}

// The position is absolute, so nothing is added up: with a top of 0 the sheet closes below -56,
// not at -56 itself. A positive delta moves back into the list and cancels any pull.
void SheetCloser::scrollUpdate(qreal position, qreal minExtent, qreal delta, bool byUser) {
    if (byUser && position < minExtent - kCloseDistance) {
        close();
        return;
    }
    if (delta > 0)
        setPull(0);
}

NavRoute *SheetCloser::route() const { return m_view ? Navigator::routeOf(m_view) : nullptr; }

void SheetCloser::close() {
    if (m_closing)
        return;
    // Set before the pop, so a close() or finish() triggered while the route is being popped
    // returns at once.
    m_closing = true;
    Q_EMIT closingChanged();
    NavRoute *r = route();
    if (r && r->navigator() && !r->navigator()->maybePopRoute(r, QVariant(), false)) {
        // Refused: the sheet stays, and a later close may try again.
        m_closing = false;
        Q_EMIT closingChanged();
    }
}

void SheetCloser::finish(const QVariant &value) {
    if (m_closing)
        return;
    NavRoute *r = route();
    // popWith() is given no route, so the sheet must be the current one or the value would go to
    // another page. This test comes before m_closing is set, so a finish() turned away here can be
    // repeated.
    if (!r || !r->navigator() || r->navigator()->currentRoute() != r)
        return;
    m_closing = true;
    Q_EMIT closingChanged();
    r->navigator()->popWith(value, true);
}

// --- opening

QCoro::Task<std::optional<QVariant>> showAppSheet(QQuickItem *context, QQmlComponent *content,
                                                 QVariantMap properties) {
    Navigator *nav = Navigator::of(context);
    if (!nav || !content)
        co_return std::nullopt;
    // The component is not given a parent here, unlike in the URL overload, so it remains the
    // caller's to keep and delete.
    QPointer<NavRoute> route = nav->pushUrl(kSheetFrame,
                                            {{QStringLiteral("content"), QVariant::fromValue<QObject *>(content)},
                                             {QStringLiteral("contentProperties"), properties}},
                                            int(NavRoute::Kind::sheet), true);
    if (!route)
        co_return std::nullopt;
    co_return co_await route->result();
}

QCoro::Task<std::optional<QVariant>> showAppSheet(QQuickItem *context, QUrl content, QVariantMap properties) {
    Navigator *nav = Navigator::of(context);
    // The engine comes from the context item or, failing that, from the navigator's host; without
    // one no component can be created.
    QQmlEngine *engine = context ? qmlEngine(context) : nullptr;
    if (!engine && nav && nav->host())
        engine = qmlEngine(nav->host());
    if (!nav || !engine)
        co_return std::nullopt;
    QQmlComponent *component = new QQmlComponent(engine, content);
    QPointer<NavRoute> route = nav->pushUrl(kSheetFrame,
                                            {{QStringLiteral("content"), QVariant::fromValue<QObject *>(component)},
                                             {QStringLiteral("contentProperties"), properties}},
                                            int(NavRoute::Kind::sheet), true);
    if (!route) {
        delete component;
        co_return std::nullopt;
    }
    // The component must last as long as the sheet, so the route becomes its parent and deletes
    // it. That is possible only after the push, which is why the failed push above deletes it by
    // hand.
    component->setParent(route);
    co_return co_await route->result();
}

QCoro::Task<std::optional<qint64>> askResume(QQuickItem *context, QString title, qint64 positionMs) {
    const std::optional<QVariant> answer =
        co_await showAppSheet(context, kResumeSheet,
                              {{QStringLiteral("title"), title}, {QStringLiteral("positionMs"), positionMs}});
    // An answer can be present yet hold an invalid QVariant. Converting that would give 0, which
    // means playing from the start.
    if (!answer || !answer->isValid())
        co_return std::nullopt;
    co_return answer->toLongLong();
}

// --- QML bridge

void AppSheetsBridge::show(QQuickItem *context, QQmlComponent *content, const QVariantMap &properties,
                           const QJSValue &done) {
    // Arguments are copied into the coroutine frame, the QML objects as QPointers, because either
    // may be deleted while the sheet is open.
    [](QPointer<QQuickItem> context, QPointer<QQmlComponent> content, QVariantMap properties,
       QJSValue done) -> QCoro::Task<> {
        const std::optional<QVariant> answer = co_await showAppSheet(context, content, properties);
        if (!done.isCallable())
            co_return;
        QJSEngine *engine = qjsEngine(context ? static_cast<QObject *>(context) : nullptr);
        // The engine is needed to turn the answer into a script value. When the sheet was
        // dismissed or the context item is gone, the callback still runs and gets undefined.
        done.call({answer && engine ? engine->toScriptValue(*answer) : QJSValue()});
    }(context, content, properties, done);
}

void AppSheetsBridge::askResume(QQuickItem *context, const QString &title, qint64 positionMs, const QJSValue &done) {
    [](QPointer<QQuickItem> context, QString title, qint64 positionMs, QJSValue done) -> QCoro::Task<> {
        const std::optional<qint64> answer = co_await vexo::askResume(context, title, positionMs);
        // Script numbers are doubles, which hold whole milliseconds exactly up to 2^53.
        if (done.isCallable())
            done.call({answer ? QJSValue(double(*answer)) : QJSValue()});
    }(context, title, positionMs, done);
}

// Must run before any QML that imports Vexo.Sheets is loaded. The engine takes ownership of the
// singleton the factory returns.
void registerSheetTypes() {
    qmlRegisterType<SheetCloser>("Vexo.Sheets", 1, 0, "SheetCloser");
    qmlRegisterSingletonType<AppSheetsBridge>("Vexo.Sheets", 1, 0, "AppSheets",
                                              [](QQmlEngine *, QJSEngine *) -> QObject * { return new AppSheetsBridge; });
}

}  // namespace vexo
