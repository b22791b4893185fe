/*
 * Turns the compiled-in version constant into text and into a label, split at the plus sign.
 */
#include "core/app_version.h"

#include <QStringList>

namespace vexo {

QString appVersionText() { return QString::fromLatin1(kAppVersion); }

QString appVersionLabelOf(const QString &version) {
    const QStringList parts = version.split(QLatin1Char('+'));
    // An empty build number, as in "1.0.1+", gets no brackets.
    if (parts.size() > 1 && !parts.at(1).isEmpty())
        return parts.at(0) + QStringLiteral(" (") + parts.at(1) + QLatin1Char(')');
    return parts.at(0);
}

QString appVersionLabel() { return appVersionLabelOf(appVersionText()); }

}  // namespace vexo
