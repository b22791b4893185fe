#include "features/subtitles/opensubtitles_config.h"

#ifndef VEXO_OPENSUBTITLES_URL
#define VEXO_OPENSUBTITLES_URL "https://api.opensubtitles.com"
#endif
#ifndef VEXO_OPENSUBTITLES_KEY
#define VEXO_OPENSUBTITLES_KEY ""
#endif

namespace vexo {

QUrl openSubtitlesApiBase() { return QUrl(QStringLiteral(VEXO_OPENSUBTITLES_URL)); }

QString openSubtitlesDefaultKey() { return QStringLiteral(VEXO_OPENSUBTITLES_KEY); }

}  // namespace vexo
