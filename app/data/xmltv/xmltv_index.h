// The guide index `epg_index.json`: written from a finished scan, read back for short guides.
#pragma once

#include "core/json_file.h"
#include "data/xmltv/xmltv_scanner.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vexo {

// Writes the scanner's programmes and aliases as compact JSON to `outputPath` + ".tmp", then
// renames it over `outputPath`. Returns the number of programmes written; throws
// std::runtime_error when the file cannot be written (the old index then stays).
qint64 writeXmltvIndex(const XmltvScanner &scanner, const QString &outputPath, qint64 guideKey,
                       const QString &guideLink);

class XmltvGuide {
public:
    // None when the file is missing, unreadable, not JSON or not an object; malformed entries
    // inside it are skipped.
    static std::optional<XmltvGuide> read(const QString &path);

    // Short guide in the provider API's shape: "title" (UTF-8 in Base64), "start_timestamp" and
    // "stop_timestamp" (decimal texts). Programmes of the channel id, else of the channel the
    // name key is an alias of; those ended at or before `nowSec` are skipped.
    std::vector<Json> shortEpg(const std::optional<QString> &channelId, int limit,
                               const std::optional<QString> &nameKey, qint64 nowSec) const;

    QDateTime writtenAt;  // local time
    qint64 writtenAtMs = 0;
    std::unordered_map<std::string, std::vector<XmltvProgramme>> programmes;
    std::unordered_map<std::string, std::string> alias;
    std::optional<QString> source;
    std::optional<qint64> key;
};

}  // namespace vexo
