// The transfer pages' QML types ("Vexo.Transfer") and their routes.
#include "ui/shell/page_routes.h"
#include "ui/transfer/receive_from_phone_screen.h"
#include "ui/transfer/send_to_tv_screen.h"

#include <QQmlEngine>

namespace vexo {

void registerTransferTypes() {
    // The factory runs when an engine first needs the singleton, and that engine then owns the
    // object returned.
    qmlRegisterSingletonType<TransferPages>("Vexo.Transfer", 1, 0, "Transfer",
                                            [](QQmlEngine *, QJSEngine *) -> QObject * { return new TransferPages; });
    qmlRegisterType<ReceiveFromPhoneScreen>("Vexo.Transfer", 1, 0, "ReceiveFromPhoneModel");
    // QML creates this class under the name SendToTvModel; SendToTvScreen.qml is the page that the
    // route below loads.
    qmlRegisterType<SendToTvScreen>("Vexo.Transfer", 1, 0, "SendToTvModel");
    // The route's payload is handed on unconverted under the key "target"; the receiving page
    // below takes nothing, so its map stays empty.
    PageRoutes::instance().add(QString::fromLatin1(kSendToTvRoute),
                               QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/transfer/SendToTvScreen.qml")),
                               [](const PageRoute &route) { return QVariantMap{{QStringLiteral("target"), route.payload}}; });
    PageRoutes::instance().add(QString::fromLatin1(kReceiveFromPhoneRoute),
                               QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/transfer/ReceiveFromPhoneScreen.qml")),
                               [](const PageRoute &) { return QVariantMap{}; });
}

}  // namespace vexo
