// One WebDAV request to a candidate outside address before it may be offered: a PROPFIND of
// depth 0 without credentials and without following redirects, sorted into four kinds.
#pragma once

#include "core/http_client.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

namespace vexo {

enum class DavProbeKind { open, needsSignIn, notDav, unreachable };

struct DavProbeResult {
    QUrl url;
    DavProbeKind kind = DavProbeKind::unreachable;
    std::optional<int> status;     // none for unreachable
    std::optional<QString> scheme; // "Basic" or "Digest" for needsSignIn
    std::optional<QString> realm;  // for needsSignIn, when the server names one
    std::optional<QString> error;  // "timeout", "tls" or "network" for unreachable

    // "207 (open WebDAV)", "401 Basic realm=\"home\" (sign-in needed)", "200 (not WebDAV)",
    // "unreachable (tls)".
    QString text() const;
};

// Never fails: every failure is an unreachable result. `limitMs` bounds the response head and,
// again, the start of the body.
QCoro::Task<DavProbeResult> probeWebdav(HttpClient *client, QUrl url, qint64 limitMs);
DavProbeResult classifyDavProbe(const QUrl &url, int status, const HttpHeaders &headers);
// The scheme names of a WWW-Authenticate text, lower case; words inside quoted values and
// parameter names are not schemes.
QSet<QString> parseAuthSchemes(const QString &header);

}  // namespace vexo
