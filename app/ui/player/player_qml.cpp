// The player screen's QML types ("Vexo.PlayerScreen") and the page route that opens it.
#include "ui/player/buffering_indicator.h"
#include "ui/ui_types.h"
#include "ui/player/player_lock.h"
#include "ui/player/player_screen_model.h"
#include "ui/player/player_seeking.h"
#include "ui/player/player_side_list_model.h"
#include "ui/shell/page_routes.h"

#include <QCoreApplication>
#include <QQmlEngine>

namespace vexo {

void registerPlayerScreen() {
    qmlRegisterType<PlayerScreenModel>("Vexo.PlayerScreen", 1, 0, "PlayerScreenModel");
    qmlRegisterType<BufferingIndicatorModel>("Vexo.PlayerScreen", 1, 0, "BufferingIndicatorModel");
    qmlRegisterType<PlayerSideListModel>("Vexo.PlayerScreen", 1, 0, "PlayerSideListModel");
    qmlRegisterType<PlayerLockModel>("Vexo.PlayerScreen", 1, 0, "PlayerLockModel");
    qmlRegisterUncreatableType<PlayerSeeking>("Vexo.PlayerScreen", 1, 0, "PlayerSeeking", QStringLiteral("owned by the screen"));
    // The engine starts as the page is asked for, so it runs while the page is made.
    PageRoutes::instance().add(QString::fromLatin1(route::player),
                               QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/player/PlayerScreen.qml")),
                               [](const PageRoute &r) {
                                   PlayerScreenModel::prepareAhead(r);
                                   return QVariantMap{{QStringLiteral("route"), QVariant::fromValue(r)}};
                               });
}

}  // namespace vexo
