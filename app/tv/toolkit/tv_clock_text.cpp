/*
 * Splits milliseconds by integer division, dropping any part of a second; negative input reads
 * 00:00, 59999 gives 00:59 and 3725000 gives 1:02:05.
 */
#include "tv/toolkit/tv_clock_text.h"

#include <algorithm>

namespace vexo {

QString tvClockText(qint64 ms) {
    ms = std::max<qint64>(ms, 0);
    const qint64 hours = ms / 3'600'000;
    const qint64 minutes = ms / 60'000 % 60;
    const qint64 seconds = ms / 1000 % 60;
    const QString mmss = QString::number(minutes).rightJustified(2, u'0') + u':' +
                         QString::number(seconds).rightJustified(2, u'0');
    return hours == 0 ? mmss : QString::number(hours) + u':' + mmss;
}

}  // namespace vexo
