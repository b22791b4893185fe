/*
 * Picks the source class from the profile's kind, with Xtream for anything but m3u, and recognises
 * HLS links by how their path ends.
 */
#include "data/iptv_source.h"

#include "data/m3u/m3u_source.h"
#include "data/stores/profile.h"
#include "data/xtream/xtream_api.h"

namespace vexo {

// m_utf8 reads the member, as the parameter is already moved from; this needs m_message declared
// first.
XtreamException::XtreamException(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

std::unique_ptr<IptvSource> sourceFor(const Profile &profile) {
    if (profile.kind() == ProfileKind::m3u)
        return std::make_unique<M3uSource>(profile);
    return std::make_unique<XtreamApi>(profile);
}

bool isHlsUrl(const QString &url) {
    qsizetype cut = url.size();
    const qsizetype q = url.indexOf(QLatin1Char('?'));
    const qsizetype h = url.indexOf(QLatin1Char('#'));
    if (q >= 0)
        cut = q;
    // The earlier mark wins: "a.m3u8#x?y" has cut 8 from "?", then 6 from "#".
    if (h >= 0 && h < cut)
        cut = h;
    const QString path = url.left(cut).toLower();
    return path.endsWith(QLatin1String(".m3u8")) || path.endsWith(QLatin1String(".m3u"));
}

}  // namespace vexo
