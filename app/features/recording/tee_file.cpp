/*
 * Converts between arrival time and byte offset for one recording file. Points are appended while
 * chunks arrive and once more at the end; both lookups binary-search them, interpolate linearly
 * between the two neighbours, and extrapolate past the last point with the average rate. The
 * searches rely on neither column ever decreasing, so both appending methods clamp to the last
 * point.
 */
#include "features/recording/tee_file.h"

#include <algorithm>
#include <cmath>

namespace vexo {

void TeeFile::pointBefore(qint64 time, qint64 offset) {
    time = notBefore(time);
    if (index.empty() || time - index.back().first >= kPointMs)
        index.emplace_back(time, qMax(offset, index.empty() ? 0 : index.back().second));
}

void TeeFile::end(qint64 time) {
    if (!index.empty())
        index.emplace_back(notBefore(time), qMax(length, index.back().second));
}

double TeeFile::rate() const {
    if (index.size() < 2)
        return 0;
    const qint64 span = index.back().first - index.front().first;
    if (span <= 0)
        return 0;
    return double(index.back().second - index.front().second) * 1000.0 / double(span);
}

// std::llround rounds halves away from zero.
qint64 TeeFile::offsetAt(qint64 time) const {
    if (index.empty() || time <= index.front().first)
        return 0;
    const auto it = std::upper_bound(index.begin(), index.end(), time,
                                     [](qint64 t, const auto &point) { return t < point.first; });
    // The early return leaves time above the first point, so the iterator is past begin and the
    // subtraction cannot wrap.
    const size_t i = size_t(it - index.begin()) - 1;
    const auto &[t0, o0] = index[i];
    // The estimate stops at the written length: with points (0, 0) and (1000, 500000) and length
    // 600000, time 1500 gives 750000, cut to 600000.
    if (i + 1 == index.size())
        return qMin(o0 + std::llround(double(time - t0) * rate() / 1000.0), qMax(length, o0));
    const auto &[t1, o1] = index[i + 1];
    if (t1 <= t0)
        return o1;
    return o0 + std::llround(double(o1 - o0) * double(time - t0) / double(t1 - t0));
}

std::optional<qint64> TeeFile::msAt(qint64 offset) const {
    if (index.empty())
        return std::nullopt;
    const auto it = std::upper_bound(index.begin(), index.end(), offset,
                                     [](qint64 o, const auto &point) { return o < point.second; });
    // Among points with equal offsets the last is taken, so the latest time is returned.
    const size_t i = it == index.begin() ? 0 : size_t(it - index.begin()) - 1;
    const auto &[t0, o0] = index[i];
    if (o0 >= offset)
        return t0;
    if (i + 1 == index.size()) {
        const double r = rate();
        return r > 0 ? t0 + std::llround(double(offset - o0) * 1000.0 / r) : t0;
    }
    const auto &[t1, o1] = index[i + 1];
    if (o1 > o0)
        return t0 + std::llround(double(t1 - t0) * double(offset - o0) / double(o1 - o0));
    return t1;
}

}  // namespace vexo
