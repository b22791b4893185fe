/*
 * Screens account text for control characters and words the result for people and for logs.
 * controlCharacterField walks a profile in form order and stops at its first bad field, sending
 * the address through the deeper link check and the other values through the plain scan. The field
 * it returns feeds accountFieldKey for codes and accountFieldLabel for messages. Nothing here
 * keeps state or alters the profile.
 */
#include "data/stores/account_fields.h"

#include "core/percent_decode.h"
#include "l10n/ui_language.h"

namespace vexo {

bool hasControlCharacter(QStringView text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The ranges are C0 below 0x20, then DEL and C1 from 0x7F to 0x9F. U+2028 and U+2029 lie
        // outside both but also break lines, so they are named one by one. A plain space, 0x20,
        // passes.
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029)
            return true;
    }
    return false;
}

bool linkHoldsControlCharacter(const QString &link) {
    if (hasControlCharacter(link))
        return true;
    const qsizetype bar = link.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return false;
    // Splitting comes before decoding, so an encoded "&" (%26) stays inside its value. In
    // "|User-Agent=x%0D%0AHost" the raw scan finds nothing, but the decoded part holds CR and LF
    // and is reported.
    for (const QStringView part : QStringView(link).mid(bar + 1).split(QLatin1Char('&'))) {
        const std::optional<QString> decoded = percentDecodeUtf8(part, false);
        if (decoded && hasControlCharacter(*decoded))
            return true;
    }
    return false;
}

std::optional<AccountField> controlCharacterField(const Profile &profile) {
    if (hasControlCharacter(profile.name()))
        return AccountField::name;
    if (linkHoldsControlCharacter(profile.url()))
        return AccountField::url;
    if (hasControlCharacter(profile.username()))
        return AccountField::username;
    if (hasControlCharacter(profile.password()))
        return AccountField::password;
    // An optional field that is not set has nothing to scan and counts as fine.
    if (profile.epg() && hasControlCharacter(*profile.epg()))
        return AccountField::epg;
    if (profile.ua() && hasControlCharacter(*profile.ua()))
        return AccountField::ua;
    return std::nullopt;
}

QString accountFieldLabel(AccountField field) {
    switch (field) {
    case AccountField::name:
        return tr2(QStringLiteral("Name"), QStringLiteral("Ad"));
    case AccountField::url:
        return tr2(QStringLiteral("Server address"), QStringLiteral("Sunucu adresi"));
    case AccountField::username:
        return tr2(QStringLiteral("Username"), QString::fromUtf8("Kullanıcı adı"));
    case AccountField::password:
        return tr2(QStringLiteral("Password"), QString::fromUtf8("Şifre"));
    case AccountField::epg:
        return tr2(QStringLiteral("Guide link"), QStringLiteral("Rehber linki"));
    case AccountField::ua:
        return QStringLiteral("User-Agent");
    }
    // Reached just for a value outside the enum; the switch has no default case.
    return {};
}

QString accountFieldKey(AccountField field) {
    switch (field) {
    case AccountField::name:
        return QStringLiteral("name");
    case AccountField::url:
        return QStringLiteral("url");
    case AccountField::username:
        return QStringLiteral("username");
    case AccountField::password:
        return QStringLiteral("password");
    case AccountField::epg:
        return QStringLiteral("epg");
    case AccountField::ua:
        return QStringLiteral("ua");
    }
    return {};
}

QString controlCharacterText() {
    return tr2(QStringLiteral("Holds a line break or another control character"),
               QString::fromUtf8("Satır sonu ya da başka bir kontrol karakteri içeriyor"));
}

QString controlCharacterText(AccountField field) {
    return tr2(QStringLiteral("%1 holds a line break or another control character. Remove it and try again."),
               QString::fromUtf8("%1 satır sonu ya da başka bir kontrol karakteri içeriyor. Kaldırıp yeniden deneyin."))
        .arg(accountFieldLabel(field));
}

}  // namespace vexo
