#include "ui/theme/app_style.h"

#include <QFont>
#include <QGuiApplication>
#include <QQuickStyle>

namespace vexo {

void installAppStyle() {
    QQuickStyle::setStyle(QString::fromLatin1(kAppStyleName));
    // Text that no control sizes (labels, plain text of sheets and pages) starts at 14 px.
    QFont font = QGuiApplication::font();
    if (font.pixelSize() != 14) {
        font.setPixelSize(14);
        QGuiApplication::setFont(font);
    }
}

}  // namespace vexo
