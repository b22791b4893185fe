// Where the maker's services and the OMDb API are. Both are build settings (VEXO_MAKER_API_URL,
// VEXO_OMDB_URL), empty unless a build sets them; with an empty address nothing is sent.
#pragma once

#include <QUrl>

namespace vexo {

QUrl makerApiBase();
QUrl omdbApiBase();

// `base` with `path` put after its own path ("https://h/api" + "/vexotv/sync").
QUrl serviceUrl(const QUrl &base, const QString &path);

}  // namespace vexo
