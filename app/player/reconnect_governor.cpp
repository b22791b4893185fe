/*
 * Paces unattended reconnects from a list of past round times, along with stateless helpers that
 * reduce a video size to an aspect ratio and normalize format names.
 */
#include "player/reconnect_governor.h"

#include <algorithm>

namespace vexo {

int ReconnectGovernor::roundsAt(qint64 nowMs) {
    m_rounds.erase(std::remove_if(m_rounds.begin(), m_rounds.end(), [&](qint64 t) { return nowMs - t >= window; }),
                   m_rounds.end());
    return int(m_rounds.size());
}

std::optional<qint64> ReconnectGovernor::beforeRound(qint64 nowMs, bool unattended) {
    if (!unattended)
        return 0;
    const int earlier = roundsAt(nowMs);
    if (earlier >= maxRounds)
        return std::nullopt;
    // Recorded only when granted, so refused attempts do not prolong the block.
    m_rounds.append(nowMs);
    if (earlier == 0)
        return 0;
    // One earlier round gives 5000 ms, four give 40000, and five give 80000, cut to 60000.
    return std::min<qint64>(5000LL << (earlier - 1), maxDelay);
}

namespace {
int gcd(int a, int b) {
    while (b != 0) {
        const int t = a % b;
        a = b;
        b = t;
    }
    return a;
}
}  // namespace

std::pair<int, int> pipAspect(std::optional<int> width, std::optional<int> height, std::optional<int> rotate) {
    if (!width || !height || *width < 1 || *height < 1)
        return {16, 9};
    int w = *width;
    int h = *height;
    // The second modulo brings negative angles into 0 to 179: -90 and 270 both become 90, so
    // 1920x1080 turns into 9:16.
    const int r = ((rotate.value_or(0) % 180) + 180) % 180;
    if (r == 90)
        std::swap(w, h);
    const int d = gcd(w, h);
    return {w / d, h / d};
}

QStringList cleanFormats(const std::optional<QStringList> &formats) {
    QStringList out;
    if (!formats)
        return out;
    for (const QString &f : *formats) {
        const QString c = f.trimmed().toLower();
        if (!c.isEmpty())
            out << c;
    }
    return out;
}

bool pipHlsUnlisted(const std::optional<QStringList> &formats) { return cleanFormats(formats).isEmpty(); }

}  // namespace vexo
