// Where the OpenSubtitles REST API is and the app's own key for it. Both are build settings
// (VEXO_OPENSUBTITLES_URL, VEXO_OPENSUBTITLES_KEY); the key is empty unless a build sets it.
#pragma once

#include <QString>
#include <QUrl>

namespace vexo {

QUrl openSubtitlesApiBase();
QString openSubtitlesDefaultKey();

}  // namespace vexo
