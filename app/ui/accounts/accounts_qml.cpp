// The account pages as QML types of "Vexo.Accounts", and the page routes that open them.
#include "ui/accounts/account_env.h"
#include "ui/ui_types.h"
#include "ui/accounts/profile_edit_model.h"
#include "ui/accounts/profiles_model.h"
#include "ui/shell/page_routes.h"

#include <QCoreApplication>
#include <QQmlEngine>

namespace vexo {

// Has to run before QML imports Vexo.Accounts and before either route is opened. The two factories
// run when their route is made, not here, so no QML engine is needed yet.
void registerAccountTypes() {
    qmlRegisterType<ProfilesModel>("Vexo.Accounts", 1, 0, "ProfilesModel");
    qmlRegisterType<ProfileEditModel>("Vexo.Accounts", 1, 0, "ProfileEditModel");
    PageRoutes::instance().add(QString::fromLatin1(route::accounts), [](const PageRoute &) -> QObject * {
        return makeAppPage(QStringLiteral("ui/accounts/ProfilesScreen.qml"), {});
    });
    PageRoutes::instance().add(QString::fromLatin1(route::profileEdit), [](const PageRoute &r) -> QObject * {
        QVariantMap properties;
        // A route without a profile leaves the property out, so the page keeps its own initial
        // value, where a new account starts.
        if (r.profile)
            properties.insert(QStringLiteral("profile"), QVariant::fromValue(*r.profile));
        return makeAppPage(QStringLiteral("ui/accounts/ProfileEditScreen.qml"), properties);
    });
}

}  // namespace vexo
