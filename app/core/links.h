// Addresses of the maker's terms and privacy pages.
#pragma once

#include <QString>

namespace vexo::Links {

QString appTerms(const QString &languageCode);
QString privacyFor(const QString &languageCode);

}  // namespace vexo::Links
