// The Downloads page as the QML type of "Vexo.Downloads", and the page route that opens it.
#include "ui/accounts/account_env.h"
#include "ui/downloads/downloads_screen.h"
#include "ui/shell/page_routes.h"
#include "ui/ui_types.h"

#include <QQmlEngine>

namespace vexo {

void registerDownloadsTypes() {
    qmlRegisterType<DownloadsScreenModel>("Vexo.Downloads", 1, 0, "DownloadsScreenModel");
    qmlRegisterUncreatableType<DownloadsListModel>("Vexo.Downloads", 1, 0, "DownloadsListModel", QStringLiteral("the page's"));
    PageRoutes::instance().add(QString::fromLatin1(route::downloads), [](const PageRoute &) -> QObject * {
        return makeAppPage(QStringLiteral("ui/downloads/DownloadsScreen.qml"), {});
    });
}

}  // namespace vexo
