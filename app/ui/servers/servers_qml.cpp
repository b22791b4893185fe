// The Home Media screens' QML types ("Vexo.Servers"), the Home Media tab and the page routes.
#include "ui/servers/move_target.h"
#include "ui/servers/server_browser.h"
#include "ui/servers/server_screen.h"
#include "ui/shell/page_routes.h"
#include "ui/shell/shell_nav.h"
#include "ui/ui_types.h"

#include <QQmlEngine>

namespace vexo {

// Has to run before QML that imports Vexo.Servers is loaded, because an import sees the types
// registered by then.
void registerServerTypes() {
    qmlRegisterType<ServerScreen>("Vexo.Servers", 1, 0, "ServerScreenModel");
    qmlRegisterType<ServerBrowser>("Vexo.Servers", 1, 0, "ServerBrowserModel");
    qmlRegisterType<MoveTarget>("Vexo.Servers", 1, 0, "MoveTargetModel");
    PageRoutes &routes = PageRoutes::instance();
    const QUrl screen(QStringLiteral("qrc:/qt/qml/Vexo/ui/servers/ServerScreen.qml"));
    // One URL serves both the tab and the homeMedia route. The route adds `pushed` = true, while
    // the tab registration passes no such argument.
    routes.setTabScreen(ShellNav::homeMedia, screen);
    routes.add(QString::fromLatin1(route::homeMedia), screen,
               [](const PageRoute &) { return QVariantMap{{QStringLiteral("pushed"), true}}; });
    // The payload goes through unchanged. Its key, `server` here and `args` below, has to match
    // the name the QML screen takes.
    routes.add(QStringLiteral("serverBrowser"), QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/servers/ServerBrowserScreen.qml")),
               [](const PageRoute &r) { return QVariantMap{{QStringLiteral("server"), r.payload}}; });
    routes.add(QStringLiteral("moveTarget"), QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/servers/MoveTargetScreen.qml")),
               [](const PageRoute &r) { return QVariantMap{{QStringLiteral("args"), r.payload}}; });
}

}  // namespace vexo
