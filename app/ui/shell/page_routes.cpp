#include "ui/shell/page_routes.h"

#include "core/log.h"

namespace vexo {

PageRoutes &PageRoutes::instance() {
    static PageRoutes routes;
    return routes;
}

QObject *PageRoutes::make(const PageRoute &route) const {
    const auto it = m_factories.find(route.name);
    if (it == m_factories.end() || !*it) {
        logLine(QStringLiteral("nav"), QStringLiteral("no page for route ") + route.name);
        return nullptr;
    }
    return (*it)(route);
}

}  // namespace vexo
