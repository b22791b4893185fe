// UTC times of a listing turned into local times, the zone asked once for each hour the files
// were changed in rather than once per file (each asking reads the zone's rules anew).
#pragma once

#include <QDateTime>
#include <QHash>

#include <optional>

namespace vexo {

class LocalOffsets {
public:
    QDateTime toLocal(const QDateTime &utc) {
        const qint64 secs = utc.toSecsSinceEpoch();
        const qint64 hour = secs >= 0 ? secs / 3600 : (secs - 3599) / 3600;
        auto it = m_byHour.constFind(hour);
        if (it == m_byHour.constEnd()) {
            const QDateTime start = QDateTime::fromSecsSinceEpoch(hour * 3600, Qt::UTC);
            const int first = start.toLocalTime().offsetFromUtc();
            const int last = start.addSecs(3599).toLocalTime().offsetFromUtc();
            // An hour with a change of offset inside it is asked about file by file.
            it = m_byHour.insert(hour, first == last ? std::optional<int>(first) : std::nullopt);
        }
        if (!*it)
            return utc.toLocalTime();
        return utc.toOffsetFromUtc(**it);
    }

private:
    QHash<qint64, std::optional<int>> m_byHour;
};

}  // namespace vexo
