// The catalogue browsers as QML types of "Vexo.Browse", and the three tabs that show them.
#include "ui/browse/browse_model.h"
#include "ui/ui_types.h"
#include "ui/shell/page_routes.h"
#include "ui/shell/shell_nav.h"

#include <QCoreApplication>
#include <QQmlEngine>

namespace vexo {

void registerBrowseTypes() {
    qmlRegisterType<BrowseModel>("Vexo.Browse", 1, 0, "BrowseModel");
    PageRoutes &routes = PageRoutes::instance();
    routes.setTabScreen(ShellNav::live, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/browse/LiveBrowse.qml")));
    routes.setTabScreen(ShellNav::movies, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/browse/MoviesBrowse.qml")));
    routes.setTabScreen(ShellNav::series, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/browse/SeriesBrowse.qml")));
}

}  // namespace vexo
