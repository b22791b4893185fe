// The home media pages' QML types ("Vexo.Media") and the subtitle services page's route.
#include "ui/media/network_subtitle_picker.h"
#include "ui/media/online_subtitles_screen.h"
#include "ui/media/subtitle_services_screen.h"
#include "ui/shell/page_routes.h"
#include "ui/ui_types.h"

#include <QCoreApplication>
#include <QQmlEngine>

namespace vexo {

// Has to run before QML that names these types is loaded. The first two are uncreatable because
// their models are built in C++ and handed to the page as a property.
void registerMediaTypes()
{
    qmlRegisterUncreatableType<NetworkSubtitlePicker>("Vexo.Media", 1, 0, "NetworkSubtitlePicker",
                                                      QStringLiteral("made by NetworkSubtitlePicker::open"));
    qmlRegisterUncreatableType<OnlineSubtitlesScreen>("Vexo.Media", 1, 0, "OnlineSubtitlesScreen",
                                                      QStringLiteral("made by OnlineSubtitlesScreen::open"));
    // QML may create this one itself, and knows it as SubtitleServicesModel, not by its C++ name.
    qmlRegisterType<SubtitleServicesScreen>("Vexo.Media", 1, 0, "SubtitleServicesModel");
    // Route parameters are ignored: the page gets an empty property map.
    PageRoutes::instance().add(QStringLiteral("subtitleServices"),
                               QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/media/SubtitleServicesScreen.qml")),
                               [](const PageRoute &) { return QVariantMap{}; });
}

}  // namespace vexo
