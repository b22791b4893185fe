// The multiview's QML types ("Vexo.Multiview") and the page route that opens it.
#include "ui/multiview/multiview_picker_model.h"
#include "ui/multiview/multiview_screen_model.h"
#include "ui/multiview/multiview_setup_model.h"
#include "ui/shell/page_routes.h"

#include <QCoreApplication>
#include <QQmlEngine>

namespace vexo {

namespace {

void registerMultiview() {
    qmlRegisterType<MultiviewScreenModel>("Vexo.Multiview", 1, 0, "MultiviewScreenModel");
    qmlRegisterUncreatableType<MultiviewTile>("Vexo.Multiview", 1, 0, "MultiviewTile", QStringLiteral("made by the screen"));
    qmlRegisterType<MultiviewPickerModel>("Vexo.Multiview", 1, 0, "MultiviewPickerModel");
    qmlRegisterType<MultiviewSetupModel>("Vexo.Multiview", 1, 0, "MultiviewSetupModel");
    PageRoutes::instance().add(QStringLiteral("multiview"),
                               QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/multiview/MultiviewScreen.qml")));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(registerMultiview)

}  // namespace vexo
