// The series page as a QML type of "Vexo.Series", and the page route that opens it.
#include "ui/accounts/account_env.h"
#include "ui/ui_types.h"
#include "ui/series/series_detail_model.h"
#include "ui/shell/page_routes.h"

#include <QCoreApplication>
#include <QQmlEngine>

namespace vexo {

void registerSeriesTypes() {
    qmlRegisterType<SeriesDetailModel>("Vexo.Series", 1, 0, "SeriesDetailModel");
    PageRoutes::instance().add(QString::fromLatin1(route::series), [](const PageRoute &r) -> QObject * {
        return makeAppPage(QStringLiteral("ui/series/SeriesDetailScreen.qml"),
                           {{QStringLiteral("itemKey"), r.item ? r.item->key : QString()}});
    });
}

}  // namespace vexo
