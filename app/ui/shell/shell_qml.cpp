// The shell's models as QML types of "Vexo.Shell".
#include "ui/shell/item_actions.h"
#include "ui/shell/keyboard_access.h"
#include "ui/ui_types.h"
#include "ui/shell/page_actions_bridge.h"
#include "ui/shell/window_shell_context.h"
#include "ui/shell/shell_model.h"
#include "ui/shell/shell_nav.h"
#include "ui/widgets/account_bound.h"
#include "ui/widgets/catalog_state.h"
#include "ui/widgets/watch_mark.h"

#include <QCoreApplication>
#include <QQmlEngine>

namespace vexo {

void registerShellTypes() {
    // Makes WatchMark usable as a value in QVariant, so it can pass through properties and
    // signals.
    qRegisterMetaType<WatchMark>();
    // QML gets the very object that C++ reaches through ShellNav::instance(), so a tab set on one
    // side is seen on the other.
    qmlRegisterSingletonInstance("Vexo.Shell", 1, 0, "ShellNav", ShellNav::instance());
    qmlRegisterType<AccountBound>("Vexo.Shell", 1, 0, "AccountBound");
    qmlRegisterType<ShellModel>("Vexo.Shell", 1, 0, "ShellModel");
    qmlRegisterType<KeyboardAccess>("Vexo.Shell", 1, 0, "KeyboardAccess");
    qmlRegisterType<CatalogStateModel>("Vexo.Shell", 1, 0, "CatalogStateModel");
    qmlRegisterType<CatalogIssueBannersModel>("Vexo.Shell", 1, 0, "CatalogIssueBannersModel");
    // QML can use the type's properties and enums, but creating one there fails with this text.
    qmlRegisterUncreatableType<SheetModel>("Vexo.Shell", 1, 0, "SheetModel", QStringLiteral("made by the shell"));
    // The factory runs once for each engine that uses Pages, and that engine then owns the bridge
    // and deletes it.
    qmlRegisterSingletonType<PageActionsBridge>("Vexo.Shell", 1, 0, "Pages",
                                                [](QQmlEngine *, QJSEngine *) -> QObject * { return new PageActionsBridge; });
    // Views inside the window's navigators open pages through it.
    installWindowShellContext();
}

}  // namespace vexo
