/*
 * Creates the player's controller, pushes its page onto a navigator and ties the two lifetimes
 * together. The controller closes its page through callbacks and is told by route signals when
 * back is refused or the route is released. These links are made before create() runs.
 */
#include "tv/screens/tv_player_open.h"

#include "state/nav/navigator.h"
#include "tv/screens/tv_player_controller.h"
#include "tv/tv_root_model.h"

#include <QPointer>
#include <QQuickItem>
#include <QUrl>

namespace vexo {

namespace {
const QUrl kPage(QStringLiteral("qrc:/qt/qml/Vexo/tv/screens/TvPlayerScreen.qml"));
}

TvPlayerController *tvOpenPlayer(QQuickItem *context, TvPlayerScreen screen, TvPlayerServices services) {
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    if (!nav)
        nav = TvRootModel::instance()->navigator();
    if (!nav)
        return nullptr;
    auto *controller = new TvPlayerController(std::move(screen), std::move(services));
    QPointer<NavRoute> route =
        nav->pushUrl(kPage, {{QStringLiteral("controller"), QVariant::fromValue<QObject *>(controller)}},
                     int(NavRoute::Kind::page), true);
    // The controller has no parent yet, so a failed push must delete it here; after setParent()
    // the page item owns it.
    if (!route || !route->item()) {
        delete controller;
        return nullptr;
    }
    controller->setParent(route->item());
    controller->view = route->item();
    QPointer<Navigator> navigator(nav);
    // A page with others above it is removed from the stack, since popping would close the top one
    // instead.
    controller->popPage = [navigator, route] {
        if (!navigator || !route || !navigator->contains(route))
            return;
        if (navigator->currentRoute() == route)
            navigator->popWith(QVariant(), false);
        else
            navigator->remove(route);
    };
    controller->routeIsCurrent = [route] { return !route || route->isCurrent(); };
    QPointer<TvPlayerController> page(controller);
    // Once the controller is gone the guard lets the page go, so it cannot block the way back.
    route->addPopGuard([page] { return !page || page->mayPop(); });
    QObject::connect(route, &NavRoute::popRefused, controller, &TvPlayerController::handleBack);
    QObject::connect(route, &NavRoute::released, controller, &TvPlayerController::dispose);
    controller->create();
    return controller;
}

}  // namespace vexo
