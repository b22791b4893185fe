/*
 * Finds the route that holds a page item and ends it, with or without a result.
 */
#include "ui/media/page_result.h"

#include "state/nav/navigator.h"

namespace vexo {

void closePageRoute(QQuickItem *view, const std::optional<QVariant> &value)
{
    NavRoute *route = view ? Navigator::routeOf(view) : nullptr;
    if (!route || route->isDone())
        return;
    Navigator *nav = route->navigator();
    if (!nav)
        return;
    // popWith names no route, so it is used only while this one is current.
    if (nav->currentRoute() == route)
        nav->popWith(value.value_or(QVariant()), value.has_value());
    else
        nav->remove(route);
}

}  // namespace vexo
