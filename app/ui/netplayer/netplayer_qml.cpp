// The network player's QML types ("Vexo.NetPlayer") and the page route that opens it.
#include "ui/netplayer/network_player_model.h"
#include "ui/shell/page_routes.h"
#include "ui/ui_types.h"

#include <QQmlEngine>

namespace vexo {

void registerNetworkPlayer() {
    qmlRegisterType<NetworkPlayerModel>("Vexo.NetPlayer", 1, 0, "NetworkPlayerModel");
    qmlRegisterUncreatableType<NetworkQueueModel>("Vexo.NetPlayer", 1, 0, "NetworkQueueModel",
                                                  QStringLiteral("owned by the screen"));
    PageRoutes::instance().add(QString::fromLatin1(route::networkPlayer),
                               QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/netplayer/NetworkPlayerScreen.qml")));
}

}  // namespace vexo
