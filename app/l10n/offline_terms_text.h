// The download terms both interfaces show once before the first download, and the retention
// period as their texts name it.
#pragma once

#include <QString>
#include <QStringList>

namespace vexo {

class AppLocalizations;

// "1 day" / "7 days"; Turkish texts put the number itself before "gün".
QString retentionPeriodText(int days);

struct OfflineTermsText {
    QString title;
    QStringList lines;  // four bullets
    QString linkText;
    QString termsUrl;
    QString checkText;
    QString cancelText;
    QString acceptText;
};

// The maker's legal name is a setting of the build (VEXO_MAKER_LEGAL_NAME).
OfflineTermsText offlineTermsText(const AppLocalizations &l10n, int retentionDays);

}  // namespace vexo
