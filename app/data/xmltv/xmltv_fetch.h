// Downloads an XMLTV guide (plain or gzip) and writes the guide index for a playlist's channels.
#pragma once

#include "core/gunzip.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

#include <functional>

namespace vexo {

class HttpClient;

struct XmltvFetchLimits {
    // A guide bigger than this after decompression is refused.
    qint64 maxBytes = kMaxGunzipBytes;
    // The whole transfer, from the request to the last byte.
    qint64 totalMs = 20 * 60 * 1000;
};

// Streams the guide through the scanner, keeping programmes from 2 hours ago to 36 hours ahead,
// and replaces `outputPath` with the new index. Returns the number of programmes written. Fails
// with HttpException ("XMLTV HTTP <status>" for a status other than 200, time-outs, connection
// errors) or GunzipError; the old index then stays. `onClient` sees the fetch's own HTTP client
// when it is made and nullptr just before it goes, so the caller can close it to stop the fetch.
QCoro::Task<qint64> fetchXmltv(QSet<QString> channelIds, qint64 guideKey, QSet<QString> nameKeys, QString outputPath,
                               QString guideLink, QString userAgent, XmltvFetchLimits limits = {},
                               std::function<void(HttpClient *)> onClient = {});

}  // namespace vexo
