// The multiview's QML types ("Vexo.Multiview") and the page route that opens it.
#include "ui/multiview/multiview_picker_model.h"
#include "ui/ui_types.h"
#include "ui/multiview/multiview_screen_model.h"
#include "ui/multiview/multiview_setup_model.h"
#include "ui/player/player_screen_model.h"
#include "ui/shell/page_routes.h"

#include <QCoreApplication>
#include <QQmlEngine>

namespace vexo {

void registerMultiview() {
    qmlRegisterType<MultiviewScreenModel>("Vexo.Multiview", 1, 0, "MultiviewScreenModel");
    qmlRegisterUncreatableType<MultiviewTile>("Vexo.Multiview", 1, 0, "MultiviewTile", QStringLiteral("made by the screen"));
    qmlRegisterType<MultiviewPickerModel>("Vexo.Multiview", 1, 0, "MultiviewPickerModel");
    qmlRegisterType<MultiviewSetupModel>("Vexo.Multiview", 1, 0, "MultiviewSetupModel");
    const QUrl page(QStringLiteral("qrc:/qt/qml/Vexo/ui/multiview/MultiviewScreen.qml"));
    PageRoutes::instance().add(QStringLiteral("multiview"), page);
    // The player's multiview button: this screen takes the player's place with what it played.
    PlayerScreenModel::multiviewPage() = [page](const MultiviewInitial &initial, const PlayerHandoff &handoff) {
        return std::optional<QmlPage>(QmlPage{page,
                                              {{QStringLiteral("initial"), QVariant::fromValue(initial)},
                                               {QStringLiteral("handoff"), QVariant::fromValue(handoff)}}});
    };
}

}  // namespace vexo
