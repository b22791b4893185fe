// Removes user names, passwords, tokens and the secret parts of links from a text.
#pragma once

#include <QString>

namespace vexo {

// Every text that may leave the device or reach a screen passes through here: links lose
// their user info, query and secret path segments; credential pairs in JSON, query strings
// and "name: value" form lose their values; percent-encoded links are decoded and cleaned
// (or become "<url>" when they cannot be). A text without any of these comes back unchanged.
QString redactUrls(const QString &text);

// Whether a path segment looks like an access token: at least 16 characters of letters,
// digits and "_-~=+." (an extension cut off first) with at least one digit and one letter.
bool isTokenLikeSegment(const QString &segment);

}  // namespace vexo
