/*
 * Turns the recorder's state for one video into the badge's mark, texts and saving flag. The
 * getters cache nothing and ask the recorder again, so a change of port, video, form or recorder
 * state has to end in changed() for the bound texts to be read anew. evaluate() starts or stops
 * the one-second timer, and mark() decides which text, replay text and saving state may show.
 */
#include "tv/player/tv_record_badge.h"

#include "features/recording/tv_player_recorder.h"
#include "l10n/ui_language.h"
#include "player/tv_video.h"
#include "tv/toolkit/tv_clock_text.h"
#include "tv/player/tv_record_ui.h"

using namespace Qt::StringLiterals;

namespace vexo {

namespace {

constexpr qint64 kBadgeTickMs = 1000;

}  // namespace

TvRecordingBadgeModel::TvRecordingBadgeModel(QObject *parent) : QObject(parent) { setPort(tvRecordPort()); }

TvRecordingBadgeModel::~TvRecordingBadgeModel() {
    QObject::disconnect(m_link);
    if (m_timer)
        m_timer->stop();
}

// The port is a plain pointer the model doesn't own, so it must outlive its use here. Null is
// accepted: listen() then connects nothing, evaluate() stops the timer and mark() is empty.
void TvRecordingBadgeModel::setPort(TvRecordPort *port) {
    m_port = port;
    listen();
    evaluate();
    Q_EMIT changed();
}

void TvRecordingBadgeModel::listen() {
    // Dropped first, else a model given a second port would still react to the first one's
    // recorder.
    QObject::disconnect(m_link);
    if (m_port)
        m_link = connect(m_port->watch(), &TvPlayerRecorder::changed, this, [this] {
            evaluate();
            Q_EMIT changed();
        });
}

QObject *TvRecordingBadgeModel::videoObject() const { return m_video; }

void TvRecordingBadgeModel::setVideoObject(QObject *video) {
    if (m_video == video)
        return;
    m_video = video;
    evaluate();
    Q_EMIT videoChanged();
    Q_EMIT changed();
}

void TvRecordingBadgeModel::setVideo(const TvVideo *video) { setVideoObject(const_cast<TvVideo *>(video)); }

void TvRecordingBadgeModel::setCompact(bool on) {
    if (m_compact == on)
        return;
    m_compact = on;
    Q_EMIT changed();
}

// The timer runs while a time shown moves: the video's recording, its time shift or its replay.
// Rolling recording alone shows no time.
void TvRecordingBadgeModel::evaluate() {
    const TvVideo *v = qobject_cast<const TvVideo *>(m_video.data());
    TvPlayerRecorder *w = m_port ? m_port->watch() : nullptr;
    const bool moving = v && w && (w->recordingVideo() == v || w->isShifting(v) || w->isReplaying(v));
    if (!moving) {
        if (m_timer)
            m_timer->stop();
        return;
    }
    if (!m_timer)
        m_timer = Clock::timer();
    // A running timer is left alone, so frequent recorder changes don't begin its second anew.
    if (!m_timer->isActive())
        m_timer->start(kBadgeTickMs, [this] { tick(); });
}

void TvRecordingBadgeModel::tick() {
    // This may stop the timer, for example when the video was destroyed and m_video reads null;
    // the changed() after it still brings that last state to the badge.
    evaluate();
    Q_EMIT changed();
}

QString TvRecordingBadgeModel::mark() const {
    const TvVideo *v = qobject_cast<const TvVideo *>(m_video.data());
    TvPlayerRecorder *w = m_port ? m_port->watch() : nullptr;
    if (!v || !w)
        return {};
    // The order is the priority: a video under rolling recording is marked buffer even when it is
    // also behind live, and record comes last.
    if (w->isBuffering(v))
        return u"buffer"_s;
    if (w->shiftBehind(v))
        return u"shift"_s;
    if (w->recordingVideo() == v)
        return u"record"_s;
    return {};
}

QString TvRecordingBadgeModel::text() const {
    const QString m = mark();
    const TvVideo *v = qobject_cast<const TvVideo *>(m_video.data());
    TvPlayerRecorder *w = m_port ? m_port->watch() : nullptr;
    if (m == u"buffer"_s) {
        if (m_compact)
            return tr2(u"REPLAY"_s, u"TAKİP"_s);
        const QString n = QString::number(w->bufferSeconds(v).value_or(0));
        return tr2(u"REPLAY "_s + n + u" s"_s, u"TAKİP "_s + n + u" sn"_s);
    }
    if (m == u"shift"_s) {
        const QString delay = tvClockText(w->shiftBehind(v).value_or(0));
        return m_compact ? delay : tr2(delay + u" behind live"_s, u"Canlının "_s + delay + u" gerisinde"_s);
    }
    if (m == u"record"_s) {
        const QString rec = tr2(u"REC"_s, u"KAYIT"_s);
        if (m_compact)
            return rec;
        const std::optional<TvRecording> r = m_port->running();
        return rec + u' ' + tvClockText(r ? r->lengthMs() : 0);
    }
    return {};
}

QString TvRecordingBadgeModel::replayText() const {
    const TvVideo *v = qobject_cast<const TvVideo *>(m_video.data());
    TvPlayerRecorder *w = m_port ? m_port->watch() : nullptr;
    if (m_compact || !v || !w || mark().isEmpty())
        return {};
    const std::optional<qint64> behind = w->replayBehind(v);
    if (!behind)
        return {};
    const QString delay = tvClockText(*behind);
    return tr2(delay + u" behind live"_s, u"Canlının "_s + delay + u" gerisinde"_s);
}

// clipSaving() names no video; the buffer mark is what ties the clip to this one.
bool TvRecordingBadgeModel::saving() const { return mark() == u"buffer"_s && m_port && m_port->clipSaving(); }

}  // namespace vexo
