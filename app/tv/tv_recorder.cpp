/*
 * Holds the process-wide recorder object, whose load() only marks it loaded, and asks the adult
 * lock whether a recording is hidden.
 */
#include "tv/tv_recorder.h"

#include "features/adult_lock.h"

namespace vexo {

bool TvRecording::hidden() const { return !AdultLock::instance()->listsRecording(channelName, adult, channelKey); }

TvRecorder *TvRecorder::instance() {
    static TvRecorder *s = new TvRecorder;
    return s;
}

QCoro::Task<> TvRecorder::load() {
    m_loaded = true;
    co_return;
}

}  // namespace vexo
