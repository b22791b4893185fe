// What the receiving screens say about a handoff, in English and Turkish, and the display and
// normalisation of typed device and session codes.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vexo {

class AppLocalizations;
struct HandoffPayload;

enum class HandoffFailure { device, unbound, unreadable, apply, network, rateLimited, server };

struct DeviceCode {
    // A "-" after every group of four characters that more characters follow.
    static QString format(const QString &code);
    // Upper case (the same in every locale), then only A-Z and 0-9.
    static QString normalize(const QString &text);
};

// No failure at all reads as `server`.
QString handoffFailureText(const AppLocalizations &l10n, std::optional<HandoffFailure> failure);
// "<sender> is sending 2 accounts, settings and the adult content PIN."
QString handoffIncomingText(const AppLocalizations &l10n, const HandoffPayload &payload);
// The sender's own claim of what it is.
QString handoffFromLabel(const AppLocalizations &l10n, const QString &platform, const std::optional<QString> &device);
// The accounts' names (or hosts), joined with " • ".
QString handoffAccountNames(const HandoffPayload &payload);
// Minutes and seconds, rounded up to the next whole second: 600 s "10:00", 61.2 s "1:02".
QString handoffClock(qint64 ms);

}  // namespace vexo
