// The Home tab, the history and the follows pages as QML types of "Vexo.Home", and the routes
// that open them.
#include "ui/accounts/account_env.h"
#include "ui/ui_types.h"
#include "ui/follows/follows_model.h"
#include "ui/history/history_model.h"
#include "ui/home/home_screen_model.h"
#include "ui/home/home_search_model.h"
#include "ui/shell/page_routes.h"
#include "ui/shell/shell_nav.h"

#include <QCoreApplication>
#include <QQmlEngine>

namespace vexo {

// Has to run before any QML that imports Vexo.Home is loaded, since the import fails on a module
// not yet registered.
void registerHomeTypes() {
    qmlRegisterType<HomeScreenModel>("Vexo.Home", 1, 0, "HomeScreenModel");
    qmlRegisterType<HomeSearchModel>("Vexo.Home", 1, 0, "HomeSearchModel");
    qmlRegisterType<HistoryModel>("Vexo.Home", 1, 0, "HistoryModel");
    qmlRegisterType<FollowsModel>("Vexo.Home", 1, 0, "FollowsModel");
    PageRoutes &routes = PageRoutes::instance();
    routes.setTabScreen(ShellNav::home, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/home/HomeScreen.qml")));
    // The route's flag becomes the page's `watched` property, so one route can open the history
    // page on either tab.
    routes.add(QString::fromLatin1(route::history), [](const PageRoute &r) -> QObject * {
        return makeAppPage(QStringLiteral("ui/history/HistoryScreen.qml"), {{QStringLiteral("watched"), r.flag}});
    });
    // The route's fields are ignored here: the follows page takes no properties.
    routes.add(QString::fromLatin1(route::follows), [](const PageRoute &) -> QObject * {
        return makeAppPage(QStringLiteral("ui/follows/FollowsScreen.qml"), {});
    });
}

}  // namespace vexo
