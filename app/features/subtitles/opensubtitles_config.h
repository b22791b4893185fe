// Where the online subtitle services are and the app's own OpenSubtitles key. All are build
// settings (VEXO_OPENSUBTITLES_URL, VEXO_OPENSUBTITLES_DOMAIN, VEXO_OPENSUBTITLES_KEY,
// VEXO_SUBSOURCE_URL); the key is empty unless a build sets it.
#pragma once

#include <QString>
#include <QUrl>

namespace vexo {

QUrl openSubtitlesApiBase();
QString openSubtitlesDefaultKey();
// A sign-in reply may move the API only to this domain or a host below it.
QString openSubtitlesDomain();
QUrl subSourceApiBase();

}  // namespace vexo
