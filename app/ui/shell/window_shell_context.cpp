/*
 * Ties a view to the navigator it sits in and turns the shell's requests into routes on it. The
 * provider installed at the end builds a context for a view inside a navigator; push() opens pages
 * and showModel() opens sheets and dialogs, each as a coroutine that resumes when its route gives
 * a result. The view, its route and the shown models are held through QPointer, because they can
 * be deleted while such a wait is open.
 */
#include "ui/shell/window_shell_context.h"

#include "core/log.h"
#include "state/nav/navigator.h"
#include "ui/shell/sheet_model.h"
#include "ui/pin/adult_pin.h"
#include "ui/widgets/feedback.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <cmath>
#include <limits>

namespace vexo {

namespace {
const QUrl kModelSheet(QStringLiteral("qrc:/qt/qml/Vexo/ui/shell/ModelSheet.qml"));
const QUrl kTextQuestion(QStringLiteral("qrc:/qt/qml/Vexo/ui/shell/TextQuestionView.qml"));
const QUrl kSheetFrame(QStringLiteral("qrc:/qt/qml/Vexo/ui/sheets/SheetFrame.qml"));
const QUrl kPlaceholder(QStringLiteral("qrc:/qt/qml/Vexo/ui/shell/PlaceholderPage.qml"));
}  // namespace

// Remembers the route of this moment. m_hadRoute stays true after the route is deleted, so
// mounted() can tell a view that lost its route from one that never had any.
WindowShellContext::WindowShellContext(QQuickItem *view) : m_view(view) {
    if (NavRoute *r = Navigator::routeOf(view)) {
        m_route = r;
        m_hadRoute = true;
    }
}

Navigator *WindowShellContext::navigator() const { return m_view ? Navigator::of(m_view) : nullptr; }

bool WindowShellContext::mounted() const {
    if (!m_view || !m_view->window())
        return false;
    // A view that sat on no route when the context was made counts as mounted for as long as it is
    // in a window.
    if (!m_hadRoute)
        return true;
    // A deleted route reads as null here. The contains() test covers a route object that still
    // exists but has left the stack.
    auto *route = qobject_cast<NavRoute *>(m_route.data());
    return route && route->navigator() && route->navigator()->contains(route);
}

void WindowShellContext::dropFocus() {
    QQuickWindow *w = m_view ? m_view->window() : nullptr;
    if (!w)
        return;
    // The content item is the root of the window's scene, so focus resting there belongs to no
    // control and is left alone.
    if (QQuickItem *f = w->activeFocusItem(); f && f != w->contentItem())
        f->setFocus(false);
}

double WindowShellContext::windowWidth() const {
    QQuickWindow *w = m_view ? m_view->window() : nullptr;
    // Without a window the answer is NaN. Comparisons such as width < 600 are then false, so a
    // caller has to test for it with std::isnan.
    return w ? double(w->width()) : std::numeric_limits<double>::quiet_NaN();
}

bool WindowShellContext::onFirstPage() const {
    NavRoute *r = m_view ? Navigator::routeOf(m_view) : nullptr;
    return !r || r->isFirst();
}

// Tries a QML page for the route first, then an object made in C++, then the placeholder page. The
// caller resumes when the page closes; an invalid QVariant means either that nothing opened or
// that the page closed without a result.
QCoro::Task<QVariant> WindowShellContext::push(PageRoute route) {
    QPointer<Navigator> nav = navigator();
    if (!nav)
        co_return QVariant();
    QPointer<NavRoute> pushed;
    if (const std::optional<QmlPage> page = PageRoutes::instance().qmlPage(route)) {
        pushed = nav->pushUrl(page->url, page->properties, int(NavRoute::Kind::page), true);
    } else if (QObject *made = PageRoutes::instance().make(route)) {
        if (auto *item = qobject_cast<QQuickItem *>(made)) {
            pushed = nav->push(item, NavRoute::Kind::page, true);
        } else {
            logLine(QStringLiteral("nav"), QStringLiteral("the page of ") + route.name + QStringLiteral(" is no view"));
            // Nothing has taken over an object that is no QQuickItem, so it is deleted here and
            // the placeholder opens instead.
            delete made;
        }
    }
    if (!pushed) {
        // A screen that is not there yet still opens as a page the user can leave.
        pushed = nav->pushUrl(kPlaceholder, {{QStringLiteral("title"), PageRoutes::placeholderTitle(route.name)}},
                              int(NavRoute::Kind::page), true);
    }
    if (!pushed)
        co_return QVariant();
    const std::optional<QVariant> result = co_await pushed->result();
    co_return result.value_or(QVariant());
}

// Shared by sheets and dialogs. A sheet's view is loaded inside SheetFrame, while a dialog's view
// is pushed as the route itself; both receive the model as a property. The model stays the
// caller's, and guard notices when it is deleted during the wait.
QCoro::Task<QVariant> WindowShellContext::showModel(QObject *model, QUrl url, int kind) {
    QPointer<Navigator> nav = navigator();
    QPointer<QObject> guard = model;
    if (!nav || !model)
        co_return QVariant();
    QVariantMap props;
    auto *sheetModel = qobject_cast<SheetModel *>(model);
    // A model that is no SheetModel has no say in this and can be dismissed.
    const bool dismissible = !sheetModel || sheetModel->dismissible();
    if (kind == int(NavRoute::Kind::sheet)) {
        auto *engine = nav->host() ? qmlEngine(nav->host()) : nullptr;
        if (!engine)
            co_return QVariant();
        // The component has no parent yet: it is deleted by hand if the push fails and belongs to
        // the route once there is one, so it lives exactly as long as the sheet that uses it.
        auto *content = new QQmlComponent(engine, url);
        props = {{QStringLiteral("content"), QVariant::fromValue<QObject *>(content)},
                 {QStringLiteral("contentProperties"),
                  QVariantMap{{QStringLiteral("model"), QVariant::fromValue<QObject *>(model)}}}};
        QPointer<NavRoute> route = nav->pushUrl(kSheetFrame, props, kind, dismissible);
        if (!route) {
            delete content;
            co_return QVariant();
        }
        content->setParent(route);
        const std::optional<QVariant> result = co_await route->result();
        if (auto *m = qobject_cast<SheetModel *>(guard.data()))
            m->markClosed();
        co_return result.value_or(QVariant());
    }
    props = {{QStringLiteral("model"), QVariant::fromValue<QObject *>(model)}};
    QPointer<NavRoute> route = nav->pushUrl(url, props, kind, dismissible);
    if (!route)
        co_return QVariant();
    const std::optional<QVariant> result = co_await route->result();
    if (auto *m = qobject_cast<SheetModel *>(guard.data()))
        m->markClosed();
    co_return result.value_or(QVariant());
}

namespace {
// A model's own view wins over the fallback; one that names no view, or is no SheetModel, gets the
// fallback.
QUrl viewOf(QObject *model, const QUrl &fallback) {
    auto *m = qobject_cast<SheetModel *>(model);
    return m && !m->viewUrl().isEmpty() ? m->viewUrl() : fallback;
}
}  // namespace

QCoro::Task<QVariant> WindowShellContext::showSheet(QObject *model) {
    return showModel(model, viewOf(model, kModelSheet), int(NavRoute::Kind::sheet));
}

QCoro::Task<QVariant> WindowShellContext::showDialog(QObject *model) {
    return showModel(model, viewOf(model, kTextQuestion), int(NavRoute::Kind::dialog));
}

QCoro::Task<bool> WindowShellContext::adultGate(ItemPtr item) {
    if (!item || !m_view)
        co_return false;
    co_return co_await vexo::adultGate(m_view, *item);
}

QCoro::Task<bool> WindowShellContext::confirm(QString title, QString message, QString yes, QString no,
                                              bool destructive) {
    // An empty button text is passed on as no text at all, so the button does not show up blank.
    co_return co_await vexo::confirm(std::move(title), std::move(message),
                                     yes.isEmpty() ? std::nullopt : std::optional<QString>(yes),
                                     no.isEmpty() ? std::nullopt : std::optional<QString>(no), destructive);
}

void WindowShellContext::popPopups() {
    Navigator *nav = navigator();
    // Takes sheets and dialogs off from the top and stops at the first page. With page, sheet,
    // dialog on the stack, two pops leave the page.
    while (nav && nav->currentRoute() && nav->currentRoute()->kind() != NavRoute::Kind::page)
        nav->popWith(QVariant(), false);
}

void WindowShellContext::toast(const QString &text, bool error) { vexo::toast(text, error); }

void WindowShellContext::leaveRoute() {
    if (m_view)
        Navigator::leaveRouteOf(m_view);
}

void installWindowShellContext() {
    setShellContextProvider([](QObject *view) -> ShellCtx {
        auto *item = qobject_cast<QQuickItem *>(view);
        if (!item || !Navigator::of(item))
            return nullptr;
        return std::make_shared<WindowShellContext>(item);
    });
}

}  // namespace vexo
