// The texts both interfaces show about the devices on the account: a watch error, a device's
// detail line and the question before a device leaves the list.
#pragma once

#include "features/device_watch_service.h"

#include <QString>

namespace vexo {

class AppLocalizations;

// The text of a watch error; empty for none. Codes other than "noAccount" and "verify" read as
// a failed request.
QString devicesErrorText(const AppLocalizations &l10n, const QString &watchError);
// "Last seen … · Added … · …ref", each part only when known.
QString deviceRowSubtitle(const AppLocalizations &l10n, const AccountDevice &device);
QString removeDeviceQuestion(const AppLocalizations &l10n, const QString &label);

}  // namespace vexo
