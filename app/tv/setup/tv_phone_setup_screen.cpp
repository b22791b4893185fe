#include "tv/setup/tv_phone_setup_screen.h"

#include "state/nav/navigator.h"

#include <QPointer>
#include <QUrl>

namespace vexo {

namespace {

const QUrl &phoneSetupUrl() {
    static const QUrl url(QStringLiteral("qrc:/qt/qml/Vexo/tv/setup/TvPhoneSetupScreen.qml"));
    return url;
}

const QUrl &setupUrl() {
    static const QUrl url(QStringLiteral("qrc:/qt/qml/Vexo/tv/setup/TvSetupScreen.qml"));
    return url;
}

// Pushes `url` and drops the route of `context` below it, so Back from the new page does not
// come back to it. The first route always stays.
void replaceRouteOf(QQuickItem *context, const QUrl &url) {
    NavRoute *route = context ? Navigator::routeOf(context) : nullptr;
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    if (!nav)
        return;
    NavRoute *next = nav->pushUrl(url, {});
    if (next && route && !route->isFirst() && nav->contains(route))
        nav->remove(route);
}

}  // namespace

QCoro::Task<> tvOpenPhoneSetup(QQuickItem *context) {
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    if (!nav)
        co_return;
    QPointer<NavRoute> route = nav->pushUrl(phoneSetupUrl(), {});
    if (route)
        co_await route->result();
}

void tvReplaceWithPhoneSetup(QQuickItem *context) { replaceRouteOf(context, phoneSetupUrl()); }

void TvPhoneSetupScreen::addByHand() { replaceRouteOf(view(), setupUrl()); }

void TvPhoneSetupScreen::applied() {
    // The TV home is the first page: everything above it goes, this page too.
    if (Navigator *nav = view() ? Navigator::of(view()) : nullptr; nav && nav->depth() > 1)
        nav->popUntil(nav->routeAt(0));
}

}  // namespace vexo
