// One recording file of the live relay and its time index: arrival time (ms since the epoch)
// → byte offset, at most one point per 500 ms, from which a replay finds a position by time.
#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vexo {

struct TeeFile {
    static constexpr qint64 kPointMs = 500;

    QString path;
    // The file opened after it through the same entry; a replay follows this link.
    std::shared_ptr<TeeFile> next;
    std::vector<std::pair<qint64, qint64>> index;  // (time, offset), neither decreasing
    qint64 length = 0;
    bool closed = false;

    // Before a chunk is written at `offset`: the first point, or one more when 500 ms passed.
    void pointBefore(qint64 time, qint64 offset);
    // The last point (time, length), when the index has any.
    void end(qint64 time);
    // Bytes per second over the whole index; 0 with fewer than two points or no time span.
    double rate() const;
    qint64 offsetAt(qint64 time) const;
    std::optional<qint64> msAt(qint64 offset) const;

private:
    // A clock that steps back must not make the index run backwards.
    qint64 notBefore(qint64 time) const { return index.empty() ? time : qMax(time, index.back().first); }
};

}  // namespace vexo
