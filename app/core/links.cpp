/*
 * Builds the terms and privacy addresses by joining a site fixed at compile time to a page path
 * chosen by language code.
 */
#include "core/links.h"

namespace vexo::Links {

namespace {
// The maker's web site; a build may point it elsewhere with -DVEXO_MAKER_SITE="...".
#ifdef VEXO_MAKER_SITE
constexpr const char *kSite = VEXO_MAKER_SITE;
#else
constexpr const char *kSite = "https://vexoplayer.app";
#endif
}  // namespace

QString appTerms(const QString &languageCode) {
    // The match is exact: "tr" gets the Turkish page, while "TR", "tr-TR" or an empty code falls
    // to /terms.html.
    return QString::fromLatin1(kSite) +
           (languageCode == QLatin1String("tr") ? QStringLiteral("/kullanim-kosullari.html")
                                                : QStringLiteral("/terms.html"));
}

QString privacyFor(const QString &languageCode) {
    return QString::fromLatin1(kSite) +
           (languageCode == QLatin1String("tr") ? QStringLiteral("/gizlilik.html")
                                                : QStringLiteral("/privacy.html"));
}

}  // namespace vexo::Links
