// Removes user names, passwords, tokens and the secret parts of links from a text.
#pragma once

#include <QString>

namespace vexo {

QString redactUrls(const QString &text);

}  // namespace vexo
