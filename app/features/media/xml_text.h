// Text content of the XML answers home media servers send (WebDAV, DLNA).
#pragma once

#include <QString>

#include <optional>

namespace vexo {

// The five named entities and numeric character references replaced; none when a reference
// names no character (NUL, a surrogate, past U+10FFFF).
std::optional<QString> unescapeXmlText(const QString &text);

}  // namespace vexo
