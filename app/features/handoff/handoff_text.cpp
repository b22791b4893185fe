/*
 * Turns what arrived, what failed and how much time is left into text for the screens. The
 * functions keep no state between calls, and those given localizations pick the language from them
 * each time, so a text already shown must be asked for again after a language change. The sentence
 * about an incoming payload takes its subject from the sender label and then lists the contents.
 * For codes of capital letters and digits, normalising undoes the grouping that formatting adds.
 */
#include "features/handoff/handoff_text.h"

#include "features/handoff/handoff_payload.h"
#include "l10n/app_localizations.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace vexo {

QString DeviceCode::format(const QString &code) {
    QString out;
    for (int i = 0; i < code.size(); ++i) {
        // The dash goes in before a character, not after a group, so "ABCD" stays as it is and
        // "ABCDE" becomes "ABCD-E", with no dash left at the end.
        if (i > 0 && i % 4 == 0)
            out += QLatin1Char('-');
        out += code[i];
    }
    return out;
}

QString DeviceCode::normalize(const QString &text) {
    // QString::toUpper follows Unicode's default rules, never the locale's (no Turkish dotted I).
    const QString upper = text.toUpper();
    QString out;
    for (const QChar c : upper)
        if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            out += c;
    return out;
}

QString handoffFailureText(const AppLocalizations &l10n, std::optional<HandoffFailure> failure) {
    // There is no default case, so a compiler that checks enum switches can point out a new
    // failure that has no text. The server case breaks out to the last return, which an absent
    // failure reaches too.
    switch (failure.value_or(HandoffFailure::server)) {
    case HandoffFailure::network:
        return tr2(l10n, QStringLiteral("Couldn't reach Vexo Player's server. Check the internet connection and try again."),
                   QStringLiteral("Vexo Player sunucusuna ulaşılamadı. İnternet bağlantısını kontrol edip yeniden deneyin."));
    case HandoffFailure::rateLimited:
        return tr2(l10n, QStringLiteral("Too many tries. Wait a few minutes and try again."),
                   QStringLiteral("Çok fazla deneme yapıldı. Birkaç dakika bekleyip yeniden deneyin."));
    case HandoffFailure::device:
        return tr2(l10n, QStringLiteral("This device couldn't be verified with the server. Try again in a moment."),
                   QStringLiteral("Bu cihaz sunucuda doğrulanamadı. Biraz sonra yeniden deneyin."));
    case HandoffFailure::unbound:
        return tr2(l10n,
                   QStringLiteral("This device can't receive from a phone yet. Add an IPTV account to it by hand first; after that, "
                                  "transfers from the phone work."),
                   QStringLiteral("Bu cihaz henüz telefondan aktarım alamıyor. Önce bir IPTV hesabını elle ekleyin; ondan sonra "
                                  "telefondan aktarım çalışır."));
    case HandoffFailure::unreadable:
        return tr2(l10n, QStringLiteral("What arrived couldn't be read. Send it again from the phone."),
                   QStringLiteral("Gelen bilgiler okunamadı. Telefondan yeniden gönderin."));
    case HandoffFailure::apply:
        return tr2(l10n, QStringLiteral("Couldn't save what arrived. Try again."), QStringLiteral("Gelen bilgiler kaydedilemedi. Yeniden deneyin."));
    case HandoffFailure::server:
        break;
    }
    return tr2(l10n, QStringLiteral("Something went wrong on the server. Try again."), QStringLiteral("Sunucuda bir sorun oluştu. Yeniden deneyin."));
}

QString handoffFromLabel(const AppLocalizations &l10n, const QString &platform, const std::optional<QString> &device) {
    // An absent device equals neither word, so both flags stay false and the platform's general
    // label is used. The comparisons are case-sensitive, and an unknown platform ends at the last
    // label whatever the device says.
    const bool phone = device == QStringLiteral("phone");
    const bool tablet = device == QStringLiteral("tablet");
    if (platform == QLatin1String("ios")) {
        if (phone)
            return QStringLiteral("iPhone");
        if (tablet)
            return QStringLiteral("iPad");
        return tr2(l10n, QStringLiteral("An iPhone or iPad"), QStringLiteral("iPhone ya da iPad"));
    }
    if (platform == QLatin1String("android")) {
        if (phone)
            return tr2(l10n, QStringLiteral("An Android phone"), QStringLiteral("Android telefon"));
        if (tablet)
            return tr2(l10n, QStringLiteral("An Android tablet"), QStringLiteral("Android tablet"));
        return tr2(l10n, QStringLiteral("An Android device"), QStringLiteral("Android cihaz"));
    }
    if (platform == QLatin1String("desktop") || platform == QLatin1String("macos") || platform == QLatin1String("windows") ||
        platform == QLatin1String("linux"))
        return tr2(l10n, QStringLiteral("A computer"), QStringLiteral("Bilgisayar"));
    return tr2(l10n, QStringLiteral("Another device"), QStringLiteral("Başka bir cihaz"));
}

QString handoffIncomingText(const AppLocalizations &l10n, const HandoffPayload &payload) {
    const bool turkish = isTurkish(l10n);
    QStringList parts;
    // Only English needs a separate form for one, because a Turkish noun stays singular after a
    // number.
    const int accounts = int(payload.accounts.size());
    if (accounts > 0)
        parts << (turkish ? QString::number(accounts) + QStringLiteral(" hesap")
                          : accounts == 1 ? QStringLiteral("1 account") : QString::number(accounts) + QStringLiteral(" accounts"));
    if (!payload.settings.empty())
        parts << (turkish ? QStringLiteral("ayarlar") : QStringLiteral("settings"));
    // An adult section without a PIN adds nothing to the list.
    if (payload.adult && payload.adult->pin)
        parts << (turkish ? QStringLiteral("yetişkin içerik PIN'i") : QStringLiteral("the adult content PIN"));
    if (payload.media && !payload.media->isEmpty()) {
        const int n = int(payload.media->size());
        parts << (turkish ? QString::number(n) + QStringLiteral(" Ev Ağı sunucusu")
                          : n == 1 ? QStringLiteral("1 Home Media server") : QString::number(n) + QStringLiteral(" Home Media servers"));
    }
    // The list must hold at least one entry before takeLast below, so a payload with nothing to
    // name is described as settings.
    if (parts.isEmpty())
        parts << (turkish ? QStringLiteral("ayarlar") : QStringLiteral("settings"));
    // The last entry is set apart so that it gets "and" instead of a comma: "2 accounts",
    // "settings" and "the adult content PIN" become "2 accounts, settings and the adult content
    // PIN". A single entry is used alone.
    QString list = parts.takeLast();
    if (!parts.isEmpty())
        list = parts.join(QStringLiteral(", ")) + (turkish ? QStringLiteral(" ve ") : QStringLiteral(" and ")) + list;
    const QString from = handoffFromLabel(l10n, payload.platform, payload.device);
    return turkish ? from + QLatin1Char(' ') + list + QStringLiteral(" gönderiyor.") : from + QStringLiteral(" is sending ") + list + QLatin1Char('.');
}

QString handoffAccountNames(const HandoffPayload &payload) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*://"), QRegularExpression::CaseInsensitiveOption);
    QStringList names;
    for (const HandoffAccount &a : payload.accounts) {
        if (!a.name.isEmpty()) {
            names << a.name;
            continue;
        }
        const QString url = scheme.match(a.url).hasMatch() ? a.url : QStringLiteral("http://") + a.url;
        const QUrl parsed(url, QUrl::StrictMode);
        // A URL that strict parsing rejects still adds an entry, an empty one, so the joined text
        // has one place per account.
        names << (parsed.isValid() ? parsed.host() : QString());
    }
    return names.join(QStringLiteral(" • "));
}

QString handoffClock(qint64 ms) {
    // Rounding up keeps "0:00" for when the time is over: 1 ms gives (1 + 999) / 1000 = 1 and
    // shows "0:01". Minutes don't roll over into hours, so 3,600,000 ms reads "60:00".
    const qint64 seconds = ms <= 0 ? 0 : (ms + 999) / 1000;
    return QString::number(seconds / 60) + QLatin1Char(':') + QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace vexo
