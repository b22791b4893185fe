// The My List tab as the QML type of "Vexo.MyList" and its tab screen.
#include "ui/mylist/my_list_model.h"
#include "ui/ui_types.h"
#include "ui/shell/page_routes.h"
#include "ui/shell/shell_nav.h"

#include <QCoreApplication>
#include <QQmlEngine>

namespace vexo {

void registerMyListTypes() {
    qmlRegisterType<MyListModel>("Vexo.MyList", 1, 0, "MyListModel");
    PageRoutes::instance().setTabScreen(ShellNav::myList,
                                        QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/mylist/MyListScreen.qml")));
}

}  // namespace vexo
