// The home media pages' QML types ("Vexo.Media").
#include "ui/media/network_subtitle_picker.h"
#include "ui/ui_types.h"

#include <QCoreApplication>
#include <QQmlEngine>

namespace vexo {

void registerMediaTypes()
{
    qmlRegisterUncreatableType<NetworkSubtitlePicker>("Vexo.Media", 1, 0, "NetworkSubtitlePicker",
                                                      QStringLiteral("made by NetworkSubtitlePicker::open"));
}

}  // namespace vexo
