// Percent-decoding of UTF-8 escapes, shared by the redaction and the playlist code.
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace vexo {

// Escapes are UTF-8 bytes; "+" becomes a space only when asked. None for a malformed escape or
// bytes that are not UTF-8.
std::optional<QString> percentDecodeUtf8(QStringView text, bool plusAsSpace);

}  // namespace vexo
