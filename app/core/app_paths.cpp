/*
 * Resolves the data folder afresh on each call: the VEXO_DATA_DIR variable first, then Qt's
 * application-data location, then a fixed folder under the home directory.
 */
#include "core/app_paths.h"

#include <QDir>
#include <QStandardPaths>

namespace vexo {

QString appDataDir() {
    const QByteArray env = qgetenv("VEXO_DATA_DIR");
    if (!env.isEmpty())
        return QDir::cleanPath(QString::fromLocal8Bit(env));
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/.local/share/Vexo Player");
    return dir;
}

QString appDataPath(const QString &relative) { return QDir(appDataDir()).filePath(relative); }

}  // namespace vexo
