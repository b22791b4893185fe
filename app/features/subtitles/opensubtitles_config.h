// Where the online subtitle services are and the app's own OpenSubtitles key. All are build
// settings (VEXO_OPENSUBTITLES_URL, VEXO_OPENSUBTITLES_DOMAIN, VEXO_OPENSUBTITLES_KEY,
// VEXO_SUBSOURCE_URL, VEXO_OPENSUBTITLES_WEB_URL, VEXO_SUBSOURCE_WEB_URL); the key and the two
// web sites are empty unless a build sets them.
#pragma once

#include <QString>
#include <QUrl>

namespace vexo {

QUrl openSubtitlesApiBase();
QString openSubtitlesDefaultKey();
// A sign-in reply may move the API only to this domain or a host below it.
QString openSubtitlesDomain();
QUrl subSourceApiBase();
// The services' web sites, where a user signs up; empty when the build names none.
QUrl openSubtitlesWebSite();
QUrl subSourceWebSite();

}  // namespace vexo
