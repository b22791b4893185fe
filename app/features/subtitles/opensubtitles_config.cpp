/*
 * Turns the build settings of the subtitle services into the values the providers read. A define
 * given by the build wins over the default here, and it must be a string literal because
 * QStringLiteral takes it at compile time.
 */
#include "features/subtitles/opensubtitles_config.h"

#ifndef VEXO_OPENSUBTITLES_URL
#define VEXO_OPENSUBTITLES_URL "https://api.opensubtitles.com"
#endif
#ifndef VEXO_OPENSUBTITLES_DOMAIN
// Must be a bare domain without a leading dot: the provider puts the dot in front itself when it
// compares hosts.
#define VEXO_OPENSUBTITLES_DOMAIN "opensubtitles.com"
#endif
#ifndef VEXO_SUBSOURCE_URL
#define VEXO_SUBSOURCE_URL "https://api.subsource.net"
#endif
#ifndef VEXO_OPENSUBTITLES_WEB_URL
#define VEXO_OPENSUBTITLES_WEB_URL ""
#endif
#ifndef VEXO_SUBSOURCE_WEB_URL
#define VEXO_SUBSOURCE_WEB_URL ""
#endif
#ifndef VEXO_OPENSUBTITLES_KEY
#define VEXO_OPENSUBTITLES_KEY ""
#endif

namespace vexo {

QUrl openSubtitlesApiBase() { return QUrl(QStringLiteral(VEXO_OPENSUBTITLES_URL)); }

QString openSubtitlesDefaultKey() { return QStringLiteral(VEXO_OPENSUBTITLES_KEY); }

QString openSubtitlesDomain() { return QStringLiteral(VEXO_OPENSUBTITLES_DOMAIN); }

QUrl subSourceApiBase() { return QUrl(QStringLiteral(VEXO_SUBSOURCE_URL)); }

QUrl openSubtitlesWebSite() { return QUrl(QStringLiteral(VEXO_OPENSUBTITLES_WEB_URL)); }

QUrl subSourceWebSite() { return QUrl(QStringLiteral(VEXO_SUBSOURCE_WEB_URL)); }

}  // namespace vexo
