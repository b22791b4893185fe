/*
 * Connects the account pages to the window around them and creates pages from QML. The window's
 * environment looks its navigator and route up from the view on each call, so it holds no pointers
 * of its own to them, and once the view is gone its navigation calls do nothing or answer false or
 * invalid. Page creation needs a QML engine, which is taken from the caller, the root navigator or
 * the remembered page engine, in that order.
 */
#include "ui/accounts/account_env.h"

#include "core/log.h"
#include "features/adult_lock.h"
#include "state/app_state.h"
#include "ui/desktop_root_model.h"
#include "state/nav/navigator.h"
#include "ui/shell/shell_nav.h"
#include "ui/pin/adult_pin.h"
#include "ui/widgets/feedback.h"

#include <QCoro/QCoroFuture>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

namespace vexo {

AppState *AccountEnv::app() const { return AppState::instance(); }
AdultLock *AccountEnv::adultLock() const { return AdultLock::instance(); }
ShellNav *AccountEnv::nav() const { return ShellNav::instance(); }

namespace {

// The QPointer turns null when the engine is destroyed, after which rememberPageEngine() accepts
// another one.
QPointer<QQmlEngine> &pageEngine() {
    static QPointer<QQmlEngine> engine;
    return engine;
}

class WindowAccountEnv : public AccountEnv {
public:
    explicit WindowAccountEnv(QQuickItem *view) : m_view(view) {}

    Navigator *navigator() const { return m_view ? Navigator::of(m_view) : nullptr; }
    NavRoute *route() const { return m_view ? Navigator::routeOf(m_view) : nullptr; }

    bool mounted() const override {
        Navigator *n = navigator();
        NavRoute *r = route();
        // Having a route is not enough: it must still be in the navigator's stack.
        return n && r && n->contains(r);
    }
    void dropFocus() override {
        // Focus moves to the view itself, which takes it from a text field, but only if some item
        // in the window has it.
        if (m_view && m_view->window() && m_view->window()->activeFocusItem())
            m_view->forceActiveFocus();
    }
    QCoro::Task<QVariant> push(PageRoute pageRoute) override {
        QPointer<Navigator> n = navigator();
        QObject *made = n ? PageRoutes::instance().make(pageRoute) : nullptr;
        auto *item = qobject_cast<QQuickItem *>(made);
        // With no navigator or no usable item the caller gets an invalid result at once. An object
        // that is not an item is deleted here, as no route will take it.
        if (!item) {
            delete made;
            co_return QVariant();
        }
        const std::optional<QVariant> result = co_await n->pushFor(item);
        co_return result.value_or(QVariant());
    }
    void close(const QVariant &result) override {
        if (Navigator *n = navigator())
            n->maybePopRoute(route(), result, true);
    }
    bool canGoBack() const override {
        Navigator *n = navigator();
        return n && n->canPop();
    }
    void goBack() override {
        if (Navigator *n = navigator())
            n->maybePop();
    }
    void popToFirst() override {
        // The depth check keeps routeAt(0) from being asked of an empty stack.
        if (Navigator *n = navigator(); n && n->depth() > 0)
            n->popUntil(n->routeAt(0));
    }
    QCoro::Task<bool> confirm(QString title, QString message, QString yes, QString no) override {
        co_return co_await vexo::confirm(title, message, yes, no, true);
    }
    QCoro::Task<bool> askPin(QString message) override {
        co_return co_await askAdultPin(m_view, message, false);
    }
    void toast(const QString &text, bool error) override { vexo::toast(text, error); }

private:
    QPointer<QQuickItem> m_view;
};

}  // namespace

AccountEnvPtr windowAccountEnv(QQuickItem *view) { return std::make_shared<WindowAccountEnv>(view); }

void rememberPageEngine(QQmlEngine *engine) {
    if (engine && !pageEngine())
        pageEngine() = engine;
}

// Creation errors are logged and answered with nullptr, so callers must check the result.
QQuickItem *makeAppPage(const QString &path, const QVariantMap &properties, QQmlEngine *engine) {
    if (!engine) {
        Navigator *root = DesktopRootModel::instance()->navigator();
        if (root && root->host())
            engine = qmlEngine(root->host());
    }
    if (!engine)
        engine = pageEngine();
    if (!engine) {
        logLine(QStringLiteral("accounts"), QStringLiteral("no engine for ") + path);
        return nullptr;
    }
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/") + path));
    QObject *made = component.createWithInitialProperties(properties);
    auto *item = qobject_cast<QQuickItem *>(made);
    if (!item) {
        logLine(QStringLiteral("accounts"), component.errorString());
        delete made;
        return nullptr;
    }
    // Explicit C++ ownership keeps the QML garbage collector from deleting the page.
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    return item;
}

QCoro::Task<> openAndGoHome(AccountEnvPtr env, Profile profile) {
    co_await env->app()->openProfile(std::move(profile));
    // The page may have closed while the profile was opening; the profile stays open then, but the
    // navigation is left alone. The shared pointer taken by value keeps the environment alive
    // across the wait.
    if (!env->mounted())
        co_return;
    env->popToFirst();
    env->nav()->setTab(ShellNav::home);
}

}  // namespace vexo
