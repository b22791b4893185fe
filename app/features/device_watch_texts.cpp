/*
 * Builds the English or Turkish sentences for the devices on the account by handing both versions
 * of a text to tr2. The functions keep no state and work only from their arguments.
 */
#include "features/device_watch_texts.h"

#include "l10n/app_localizations.h"
#include "l10n/l10n_format.h"

#include <QStringList>

namespace vexo {

QString devicesErrorText(const AppLocalizations &l, const QString &watchError) {
    if (watchError.isEmpty())
        return QString();
    if (watchError == QLatin1String("noAccount"))
        return tr2(l, QStringLiteral("Add an IPTV account to see the devices using it."),
                   QString::fromUtf8("Kullanan cihazları görmek için bir IPTV hesabı ekleyin."));
    if (watchError == QLatin1String("verify"))
        return tr2(l, QStringLiteral("This device could not be verified. Contact support with your device ID."),
                   QString::fromUtf8("Bu cihaz doğrulanamadı. Cihaz kimliğinizle destekle iletişime geçin."));
    // Reached by "network" and by a code not listed above, so a new watch error still shows a
    // sentence instead of nothing.
    return tr2(l, QStringLiteral("Couldn't reach the server, please try again later"),
               QString::fromUtf8("Sunucuya ulaşılamadı, daha sonra tekrar deneyin"));
}

QString deviceRowSubtitle(const AppLocalizations &l, const AccountDevice &device) {
    QStringList parts;
    // Unknown parts are left out before the join, so no stray separator appears: with only
    // lastSeen and ref "4F2A" the line has two parts and one dot.
    if (device.lastSeen.isValid())
        parts << tr2(l, QStringLiteral("Last seen "), QString::fromUtf8("Son görülme ")) + formatShortDateTime(l, device.lastSeen);
    if (device.firstSeen.isValid())
        parts << tr2(l, QStringLiteral("Added "), QStringLiteral("Eklenme ")) + formatShortDateTime(l, device.firstSeen);
    if (!device.ref.isEmpty())
        parts << QString::fromUtf8("…") + device.ref;
    return parts.join(QString::fromUtf8(" · "));
}

QString removeDeviceQuestion(const AppLocalizations &l, const QString &label) {
    // The label opens the Turkish sentence but sits inside the English one, so each version is
    // assembled whole.
    return tr2(l,
               QStringLiteral("Remove ") + label +
                   QStringLiteral(" from the list? If it opens the app with this account again, it will show up as a new device."),
               label + QString::fromUtf8(" listeden kaldırılsın mı? Bu hesapla uygulamayı yeniden açarsa yeni cihaz olarak görünür."));
}

}  // namespace vexo
