#include "state/theme/app_style.h"

#include <QFont>
#include <QGuiApplication>
#include <QCoreApplication>
#include <QQuickStyle>

namespace vexo {

void installAppStyle() {
    // Once is enough; setting it again after QML has loaded only draws a warning.
    if (QQuickStyle::name() != QLatin1String(kAppStyleName))
        QQuickStyle::setStyle(QString::fromLatin1(kAppStyleName));
    // Text that no control sizes (labels, plain text of sheets and pages) starts at 14 px.
    QFont font = QGuiApplication::font();
    if (font.pixelSize() != 14) {
        font.setPixelSize(14);
        QGuiApplication::setFont(font);
    }
}

}  // namespace vexo

// The C++ types of the "Vexo" module (Theme, AppLook, Feedback, ...). The engine registers a
// module's types on its first import only while it knows nothing of the module, and the `T`
// singleton is registered by hand at start-up, so the module's own registration runs here.
void qml_register_types_Vexo();

namespace vexo {
void registerAppQmlTypes() { qml_register_types_Vexo(); }
}  // namespace vexo
