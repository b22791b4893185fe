// The picture viewer as a QML type of "Vexo.Viewer".
#include "ui/viewer/image_viewer_model.h"

#include <QCoreApplication>
#include <QQmlEngine>

namespace vexo {

namespace {
void registerViewerTypes() { qmlRegisterType<ImageViewerModel>("Vexo.Viewer", 1, 0, "ImageViewerModel"); }
}  // namespace

Q_COREAPP_STARTUP_FUNCTION(registerViewerTypes)

}  // namespace vexo
