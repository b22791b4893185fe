/*
 * Supplies the service addresses fixed at build time and joins request paths to them.
 */
#include "features/maker_services.h"

#ifndef VEXO_MAKER_API_URL
#define VEXO_MAKER_API_URL ""
#endif
#ifndef VEXO_OMDB_URL
#define VEXO_OMDB_URL ""
#endif

namespace vexo {

QUrl makerApiBase() { return QUrl(QStringLiteral(VEXO_MAKER_API_URL)); }

QUrl omdbApiBase() { return QUrl(QStringLiteral(VEXO_OMDB_URL)); }

QUrl serviceUrl(const QUrl &base, const QString &path) {
    QUrl url = base;
    QString basePath = url.path();
    // The path brings its own leading slash, so "/api//" and "/sync" give "/api/sync".
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + path);
    return url;
}

}  // namespace vexo
