// The movie page as a QML type of "Vexo.Movie", and the page route that opens it.
#include "ui/accounts/account_env.h"
#include "ui/ui_types.h"
#include "ui/movie/movie_detail_model.h"
#include "ui/shell/page_routes.h"

#include <QCoreApplication>
#include <QQmlEngine>

namespace vexo {

void registerMovieTypes() {
    qmlRegisterType<MovieDetailModel>("Vexo.Movie", 1, 0, "MovieDetailModel");
    PageRoutes::instance().add(QString::fromLatin1(route::movie), [](const PageRoute &r) -> QObject * {
        return makeAppPage(QStringLiteral("ui/movie/MovieDetailScreen.qml"), {{QStringLiteral("route"), QVariant::fromValue(r)}});
    });
}

}  // namespace vexo
