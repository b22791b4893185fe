/*
 * Turns drags, skips and Play/Pause into seeks on the current player, and keeps the values the
 * seek bar, preview box and skip bubble show. Drags, skips and replay go through the one
 * SeekCoordinator made by seeks(), while preview frames come from a separate thumbnailer. A drag
 * runs scrubStart, scrubTo, scrubEnd, and m_scrubMs overrides the player's position from the first
 * call until the released seek lands. The player is asked from the hooks at each use, so it may be
 * null or differ from one call to the next.
 */
#include "ui/player/player_seeking.h"

#include "core/clock.h"
#include "player/engine_player.h"

#include <cmath>

namespace vexo {

PlayerSeeking::PlayerSeeking(Hooks hooks, QObject *parent) : QObject(parent), m_hooks(std::move(hooks)) {}

PlayerSeeking::~PlayerSeeking() { dispose(); }

// Runs once, from the owner or the destructor. The queue and thumbnailer are disposed but not
// freed, and m_disposed makes later drags, skips and Play/Pause do nothing.
void PlayerSeeking::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    for (const auto &c : m_subs)
        disconnect(c);
    m_subs.clear();
    if (m_seeks)
        m_seeks->dispose();
    if (m_thumbs)
        m_thumbs->dispose();
    if (m_feedbackTimer)
        m_feedbackTimer->stop();
}

SeekCoordinator *PlayerSeeking::seeks() {
    if (!m_seeks) {
        QPointer<PlayerSeeking> self(this);
        // The player is looked up when a seek runs, not when it was queued, so a seek queued
        // before a player change goes to the new one.
        m_seeks = std::make_unique<SeekCoordinator>([self](qint64 target, SeekMode mode) -> QCoro::Task<> {
            // Without a player there is nothing to wait for.
            EnginePlayer *p = self ? self->player() : nullptr;
            if (!p)
                return []() -> QCoro::Task<> { co_return; }();
            return mpvSeek(p, target, mode);
        });
        connect(m_seeks.get(), &SeekCoordinator::changed, this, &PlayerSeeking::positionChanged);
    }
    return m_seeks.get();
}

SeekThumbnailer *PlayerSeeking::thumbs() {
    if (!m_thumbs) {
        SeekThumbnailer::Hooks h;
        QPointer<PlayerSeeking> self(this);
        h.onFrame = [self](const QByteArray &jpeg) {
            // A frame arriving after the drag is dropped.
            if (!self || !self->m_previewing)
                return;
            self->m_previewFrame = jpeg;
            ++self->m_previewRev;
            Q_EMIT self->previewChanged();
        };
        // Reads m_seeks directly, so asking whether a seek runs does not create the queue.
        h.busy = [self] { return self && self->m_seeks && self->m_seeks->isRunning(); };
        h.makeEngine = m_hooks.makeThumbnailEngine;
        m_thumbs = std::make_unique<SeekThumbnailer>(std::move(h));
    }
    return m_thumbs.get();
}

void PlayerSeeking::attach(EnginePlayer *p) {
    if (p == m_attached)
        return;
    for (const auto &c : m_subs)
        disconnect(c);
    m_subs.clear();
    m_attached = p;
    if (p) {
        m_subs << connect(p, &EnginePlayer::positionChanged, this, &PlayerSeeking::positionChanged);
        m_subs << connect(p, &EnginePlayer::durationChanged, this, &PlayerSeeking::positionChanged);
    }
    Q_EMIT positionChanged();
}

void PlayerSeeking::resetForTitle() {
    if (m_seeks)
        m_seeks->cancel();
    m_skips.reset();
}

PlayerShortcuts PlayerSeeking::shortcuts() const {
    return m_hooks.shortcuts ? m_hooks.shortcuts() : PlayerShortcuts::defaults();
}

qint64 PlayerSeeking::position() const {
    EnginePlayer *p = player();
    return p ? p->position() : 0;
}

qint64 PlayerSeeking::duration() const {
    EnginePlayer *p = player();
    return p ? p->duration() : 0;
}

qint64 PlayerSeeking::displayMs() const {
    return m_scrubMs ? qint64(std::llround(*m_scrubMs)) : position();
}

// Stays true after the release while a seek is queued or running, and a skip sets it too.
bool PlayerSeeking::scrubbing() const {
    return m_scrubMs || (m_seeks && (m_seeks->queuedTarget() || m_seeks->runningTarget()));
}

QString PlayerSeeking::previewFrame() const {
    if (m_previewFrame.isEmpty())
        return {};
    return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(m_previewFrame.toBase64());
}

bool PlayerSeeking::framePreview() const {
    if (!onDemand() || !shortcuts().seekPreviewEnabled())
        return false;
    if (!m_hooks.vodUrl || m_hooks.vodUrl().isEmpty())
        return false;
    // An unset hook counts as allowed, whereas an unset vodUrl above means no frames.
    return !m_hooks.secondConnectionAllowed || m_hooks.secondConnectionAllowed();
}

void PlayerSeeking::beginPreview() {
    if (!onDemand() || !shortcuts().seekPreviewEnabled())
        return;
    m_previewing = true;
    m_previewFrame.clear();
    Q_EMIT previewChanged();
}

void PlayerSeeking::updatePreview(qint64 ms) {
    if (!m_previewing)
        return;
    // The time under the pointer is published even where frames are not allowed; framePreview()
    // holds back just the engine request.
    m_previewAt = ms;
    ++m_previewRev;
    Q_EMIT previewChanged();
    if (framePreview())
        thumbs()->request(m_hooks.vodUrl(), ms);
}

void PlayerSeeking::endPreview() {
    if (!m_previewing && !m_previewAt)
        return;
    if (m_thumbs)
        m_thumbs->endScrub();
    m_previewing = false;
    m_previewAt.reset();
    m_previewFrame.clear();
    Q_EMIT previewChanged();
}

void PlayerSeeking::scrubStart(double ms) {
    if (m_disposed)
        return;
    if (m_hooks.cancelNextUp)
        m_hooks.cancelNextUp();
    m_skips.reset();
    if (m_hooks.cancelHide)
        m_hooks.cancelHide();
    // Must come before updatePreview(), which returns unless a preview is open.
    beginPreview();
    m_scrubMs = ms;
    Q_EMIT positionChanged();
    updatePreview(std::llround(ms));
}

void PlayerSeeking::scrubTo(double ms) {
    if (m_disposed)
        return;
    m_scrubMs = ms;
    Q_EMIT positionChanged();
    updatePreview(std::llround(ms));
}

void PlayerSeeking::scrubEnd(double ms) {
    if (m_disposed)
        return;
    m_scrubMs = ms;
    Q_EMIT positionChanged();
    // The coroutine lambda captures nothing and takes its values as parameters, because those are
    // copied into its frame while captures would die with the temporary lambda. Example: released
    // at 60000, then dragged to 90000 before the seek lands, m_scrubMs no longer equals 60000 and
    // is left alone.
    QPointer<PlayerSeeking> self(this);
    // The bar keeps the released target until its seek lands; a newer drag keeps its own.
    [](QPointer<PlayerSeeking> self, QCoro::Task<> seek, double held) -> QCoro::Task<> {
        co_await std::move(seek);
        if (self && self->m_scrubMs == held) {
            self->m_scrubMs.reset();
            Q_EMIT self->positionChanged();
        }
    }(self, seeks()->seek(std::llround(ms)), ms);
    endPreview();
    if (m_hooks.scheduleHide)
        m_hooks.scheduleHide();
}

void PlayerSeeking::seekBy(int seconds) {
    EnginePlayer *p = player();
    if (m_disposed || !p || seconds == 0)
        return;
    if (m_hooks.cancelNextUp)
        m_hooks.cancelNextUp();
    SeekCoordinator *queue = seeks();
    // Skips build on where the player is heading: at 100000 with a seek running to 110000, the
    // base is 110000. A queued target wins over the running one.
    const qint64 base = queue->queuedTarget().value_or(queue->runningTarget().value_or(p->position()));
    const qint64 target = m_skips.add(seconds, base, p->duration(), Clock::monotonicMs());
    queue->seek(target);
    showFeedback(m_skips.total());
    if (m_hooks.controlsVisible && m_hooks.controlsVisible() && m_hooks.scheduleHide)
        m_hooks.scheduleHide();
}

// Zero gets a plus; -10 in English gives "−10 s".
QString PlayerSeeking::signedSeconds(int seconds, bool turkish) {
    const QString sign = seconds < 0 ? QString(QChar(0x2212)) : QStringLiteral("+");
    return sign + QString::number(std::abs(seconds)) + (turkish ? QStringLiteral(" sn") : QStringLiteral(" s"));
}

void PlayerSeeking::showFeedback(int total) {
    if (!m_feedbackTimer)
        m_feedbackTimer = Clock::timer();
    // Restarting the timer keeps the bubble up for 850 ms after the last skip of a chain. The raw
    // this in the callback relies on dispose() stopping the timer.
    m_feedbackTimer->stop();
    m_feedbackBack = total < 0;
    m_feedbackText = signedSeconds(total, m_hooks.turkish && m_hooks.turkish());
    m_feedbackVisible = true;
    Q_EMIT feedbackChanged();
    m_feedbackTimer->start(kFeedbackMs, [this] {
        m_feedbackVisible = false;
        Q_EMIT feedbackChanged();
    });
}

void PlayerSeeking::playPause() { playPauseTask(); }

// The order of the cases matters: a released player is resumed and a title that ended early is
// retried before the position is looked at.
QCoro::Task<> PlayerSeeking::playPauseTask() {
    QPointer<EnginePlayer> p = player();
    if (!p || m_disposed)
        co_return;
    if (m_hooks.released && m_hooks.released()) {
        if (m_hooks.resumeStopped)
            m_hooks.resumeStopped();
        co_return;
    }
    if (onDemand() && m_hooks.endedEarly && m_hooks.endedEarly()) {
        if (m_hooks.retry)
            m_hooks.retry();
        co_return;
    }
    // The last 500 ms count as the end: 599500 of 600000 does. The duration test is needed because
    // an unknown duration of 0 would put each position past the end.
    const bool atEnd = p->completed() || (onDemand() && p->duration() > 0 && p->position() >= p->duration() - 500);
    if (p->playing() || !atEnd) {
        if (p->playing())
            p->pause();
        else
            p->play();
        co_return;
    }
    // Paused at the end: play again from the start.
    if (m_hooks.cancelNextUp)
        m_hooks.cancelNextUp();
    QPointer<PlayerSeeking> self(this);
    co_await seeks()->seek(0);
    // Both the screen's object and the player can go away while the seek is awaited.
    if (self && p)
        co_await p->play();
}

}  // namespace vexo
