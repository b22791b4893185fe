// The settings pages' QML types ("Vexo.Settings"), the Settings tab and the page routes.
#include "ui/settings/settings_dialogs.h"
#include "ui/settings/settings_screen.h"
#include "ui/settings/shortcuts_settings_screen.h"
#include "ui/shell/page_routes.h"
#include "ui/shell/shell_nav.h"
#include "ui/ui_types.h"

#include <QQmlEngine>

namespace vexo {

// Has to run before QML that imports Vexo.Settings is loaded, for the same lookup of registered
// types.
void registerSettingsTypes() {
    qmlRegisterType<SettingsScreen>("Vexo.Settings", 1, 0, "SettingsScreenModel");
    qmlRegisterType<ShortcutsSettingsScreen>("Vexo.Settings", 1, 0, "ShortcutsSettingsModel");
    // SecondsDialog needs a title, a start value and a minimum, so QML cannot construct it. This
    // form of registration lets QML name the type while instances come from C++.
    qmlRegisterUncreatableType<SecondsDialog>("Vexo.Settings", 1, 0, "SecondsDialogModel", QStringLiteral("from C++"));
    PageRoutes &routes = PageRoutes::instance();
    const QUrl screen(QStringLiteral("qrc:/qt/qml/Vexo/ui/settings/SettingsScreen.qml"));
    routes.setTabScreen(ShellNav::settings, screen);
    routes.add(QString::fromLatin1(route::settings), screen,
               [](const PageRoute &) { return QVariantMap{{QStringLiteral("pushed"), true}}; });
    // The shortcuts page takes no arguments, so its map is empty whatever the route carries.
    routes.add(QStringLiteral("shortcuts"), QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/settings/ShortcutsSettingsScreen.qml")),
               [](const PageRoute &) { return QVariantMap{}; });
}

}  // namespace vexo
