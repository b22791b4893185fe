// The picture viewer as a QML type of "Vexo.Viewer".
#include "ui/viewer/image_viewer_model.h"
#include "ui/ui_types.h"

#include <QCoreApplication>
#include <QQmlEngine>

namespace vexo {

void registerViewerTypes() { qmlRegisterType<ImageViewerModel>("Vexo.Viewer", 1, 0, "ImageViewerModel"); }

}  // namespace vexo
