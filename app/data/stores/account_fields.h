// The checks every place that takes an account in (the forms, a handoff, an M3U link) shares:
// a value holding a line break or another control character is refused, with the field named.
// Such a value would end up in request lines and headers, or show as something else on screen.
#pragma once

#include "data/stores/profile.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace vexo {

enum class AccountField { name, url, username, password, epg, ua };

// Whether `text` holds a C0 or C1 control character or DEL (tabs and line breaks included).
bool hasControlCharacter(QStringView text);
// Whether an M3U link holds a control character itself or in a value of its "|name=value"
// headers once percent-decoded ("|User-Agent=x%0D%0AHost: ...").
bool linkHoldsControlCharacter(const QString &link);
// The first field of `profile` that holds a control character, in the form's order.
std::optional<AccountField> controlCharacterField(const Profile &profile);
// The field's name as the user knows it ("User-Agent", "guide link", ...), in the UI language.
QString accountFieldLabel(AccountField field);
// The field's name in logs and error codes ("ua", "epg", ...).
QString accountFieldKey(AccountField field);
// The text shown under (or about) a field that holds a control character.
QString controlCharacterText();
QString controlCharacterText(AccountField field);

}  // namespace vexo
