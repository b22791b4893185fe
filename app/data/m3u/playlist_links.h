// Judging and normalising the playlist links users paste and profiles store.
#pragma once

#include "core/redact.h"  // isTokenLikeSegment

#include <QString>

#include <optional>

namespace vexo {

// The Xtream Codes login hidden in a playlist link.
struct M3uXtreamLogin {
    QString server;  // "http://host:port" plus a base path, when the link has one
    QString username;
    QString password;
};

// Yes: an M3U playlist link; no: an Xtream Codes login link (get.php with both credentials);
// none: cannot tell.
std::optional<bool> isM3uAccountLink(const QString &text);

std::optional<M3uXtreamLogin> xtreamLoginOfM3uLink(const QString &text);

// A form under which two spellings of the same playlist link compare equal: lower-case scheme
// and host, default port dropped, query parts sorted, fragment dropped.
QString canonicalM3uLink(const QString &text);

// Whether a playlist link carries credentials (user info, credential-like parameters, key-like
// values or path segments).
bool m3uLinkHasSecret(const QString &text);

// The link with control characters taken out of every "|" header value (the user agent and
// referer of a pasted link; a control character would end a request line).
QString withCleanPipeValues(const QString &link);

}  // namespace vexo
