/*
 * Notices when a live channel stops advancing and reopens it. The watchdog timer runs tick(),
 * which compares positions and starts reconnectLive(); that wraps runReconnect(), which asks the
 * governor for leave, then makes spaced attempts through attemptOnce(). Success ends in
 * recovered(), which restarts the watchdog; failure sets m_gaveUp, and a hidden player may also be
 * stopped and released. The coroutines can outlive this object or the channel they began with, so
 * state is checked again after each wait.
 */
#include "player/live_reconnect.h"

#include "core/log.h"
#include "core/redact.h"

#include <QDebug>

namespace vexo {

// Shared by all instances and read at each use, so a change takes effect from the next delay or
// comparison on.
LiveReconnect::Timing LiveReconnect::timing;

namespace {

void reconnectLog(const QString &text) { qDebug().noquote() << "[Vexo][reconnect]" << text; }

}  // namespace

LiveReconnect::LiveReconnect(DualPlayer *dp, Hooks hooks, QObject *parent)
    : QObject(parent), m_dp(dp), m_hooks(std::move(hooks)), m_stallSince(Clock::monotonicMs()) {}

LiveReconnect::~LiveReconnect() = default;

// Looked up anew on each call because the active slot can change; do not keep the pointer across a
// co_await.
EnginePlayer *LiveReconnect::player() const {
    const SlotPtr s = m_dp ? m_dp->active() : nullptr;
    return s ? s->player.get() : nullptr;
}

void LiveReconnect::startWatchdog() {
    if (m_watchdog)
        m_watchdog->stop();
    // Both baselines restart together, so time spent before this call does not count towards a
    // stall.
    m_stallSince = Clock::monotonicMs();
    EnginePlayer *p = player();
    m_stallPosition = p ? p->position() : 0;
    scheduleTick();
}

void LiveReconnect::stopWatchdog() {
    if (m_watchdog)
        m_watchdog->stop();
}

void LiveReconnect::scheduleTick() {
    if (!m_watchdog)
        m_watchdog = Clock::timer();
    // Each run arms the next one only after tick() has returned and only while still open, so the
    // chain ends by itself on closing.
    m_watchdog->start(timing.tickMs, [this] {
        tick();
        if (isOpen())
            scheduleTick();
    });
}

void LiveReconnect::tick() {
    const qint64 now = Clock::monotonicMs();
    EnginePlayer *p = player();
    // While a round runs the stall clock is held at now, so the time it takes is not counted as a
    // new stall.
    if (!p || m_reconnecting) {
        m_stallSince = now;
        return;
    }
    // Standing still is expected in these states: paused, switching, blocked or already given up.
    // Moving the clock along means a full stall period must pass once they end.
    if (m_gaveUp || !started() || !mayReconnect() || flag(m_hooks.pendingChannel) || (m_dp && m_dp->switching()) ||
        (!p->playing() && !p->buffering())) {
        m_stallSince = now;
        return;
    }
    const qint64 at = p->position();
    // A jump backwards counts as progress, as does a move beyond the slack. Smaller moves leave
    // the reference in place so that they add up: with a slack of 250 ms, steps of 100 ms count at
    // the third, 300 ms from the reference.
    if (at < m_stallPosition || at > m_stallPosition + timing.progressSlackMs) {
        m_stallPosition = at;
        m_stallSince = now;
        return;
    }
    const qint64 still = now - m_stallSince;
    if (still <= (p->buffering() ? timing.bufferingStallMs : timing.stallMs))
        return;
    reconnectLog(QStringLiteral("watchdog: stalled ") + QString::number(still / 1000) + QStringLiteral("s"));
    // Restarted before the round begins, so a round that is refused is not asked for again on the
    // next tick but after another full stall period.
    m_stallSince = now;
    if (m_dp)
        m_dp->noteStall();
    reconnectLive();
}

// A hidden player may still reconnect when it plays audio only; hidden video may not.
bool LiveReconnect::blocked() const {
    const bool hiddenQuiet = flag(m_hooks.hidden) && !flag(m_hooks.audioOnly);
    return hiddenQuiet || flag(m_hooks.released) || !flag(m_hooks.handoffIdle, true) || flag(m_hooks.pinPending);
}

bool LiveReconnect::mayReconnect() const { return !blocked(); }

QCoro::Task<> LiveReconnect::reconnectLive(bool userRequested) {
    // The object can be destroyed while the round is suspended, so the handlers test this pointer
    // before touching any member.
    QPointer<LiveReconnect> self(this);
    // Nothing awaits this task: whatever goes wrong inside ends here, with the flag cleared.
    try {
        co_await runReconnect(userRequested);
    } catch (const std::exception &e) {
        // The exception's text may carry the stream's address, so it is redacted before logging.
        reconnectLog(QStringLiteral("failed: ") + redactUrls(QString::fromUtf8(e.what())));
        if (self && m_reconnecting) {
            m_reconnecting = false;
            Q_EMIT changed();
        }
    } catch (...) {
        reconnectLog(QStringLiteral("failed"));
        if (self && m_reconnecting) {
            m_reconnecting = false;
            Q_EMIT changed();
        }
    }
}

// The address is taken by value so that it lives in the coroutine's own frame across the waits. A
// hidden player is reopened in its present slot and must then start playing in time; a visible one
// goes through switchTo().
QCoro::Task<bool> LiveReconnect::attemptOnce(QString url, bool hidden) {
    QPointer<DualPlayer> dp = m_dp;
    if (!dp)
        co_return false;
    try {
        if (hidden) {
            // The platform's background-task wrapper only runs the task on the desktop.
            if (!co_await dp->reopenInPlace(url))
                co_return false;
            co_return dp && co_await dp->waitPlaying(timing.waitPlayingMs);
        }
        co_return co_await dp->switchTo(url, false, true, std::nullopt, timing.attemptReadyMs);
    } catch (...) {
        co_return false;  // an attempt that throws counts as failed
    }
}

QCoro::Task<> LiveReconnect::runReconnect(bool userRequested) {
    QPointer<LiveReconnect> self(this);
    const ChannelPtr channel = m_hooks.channel ? m_hooks.channel() : nullptr;
    if (!channel || m_reconnecting || !isOpen())
        co_return;
    // Done before the mayReconnect() test, since a released player counts as blocked and the
    // user's own request would be refused.
    if (userRequested) {
        if (m_hooks.setReleased)
            m_hooks.setReleased(false);
        m_governor.reset();
    }
    if (!mayReconnect() || (m_gaveUp && !userRequested))
        co_return;
    const int index = m_hooks.variantIndex ? m_hooks.variantIndex() : 0;
    if (index < 0 || index >= int(channel->variants.size()) || !m_hooks.liveUrl)
        co_return;
    const std::optional<QString> url = m_hooks.liveUrl(channel->variants[size_t(index)]);
    if (!url)
        co_return;
    const int gen = m_hooks.generation ? m_hooks.generation() : 0;
    // True while the round still serves the channel and generation it began with. It tests self
    // first, as the other checks read members.
    auto same = [&] {
        return self && isOpen() && m_hooks.channel && m_hooks.channel() == channel &&
               (!m_hooks.generation || m_hooks.generation() == gen);
    };

    const bool unattended = flag(m_hooks.hidden) && !userRequested;
    // No value means no further round is allowed; otherwise it is the time to wait first. Only
    // hidden rounds the user did not ask for count as unattended.
    const std::optional<qint64> wait = m_governor.beforeRound(Clock::nowMs(), unattended);
    if (!wait) {
        reconnectLog(QStringLiteral("background: too many rounds, stopping"));
        stopUnattended();
        co_return;
    }
    // Set before the first wait, so a second call made meanwhile returns early instead of running
    // a parallel round.
    m_reconnecting = true;
    m_gaveUp = false;
    m_attempt = 0;
    Q_EMIT changed();

    if (*wait > 0) {
        co_await Clock::delay(*wait);
        if (!self || !isOpen())
            co_return;
        if (!same() || !mayReconnect()) {
            m_reconnecting = false;
            Q_EMIT changed();
            co_return;
        }
    }

    while (same() && m_attempt < kAttempts) {
        if (blocked())
            break;
        ++m_attempt;
        Q_EMIT changed();
        // The pause grows with each attempt: with a step of 1000 ms, 1 s, then 2 s, then 3 s.
        // Conditions are checked again afterwards because they may have changed during it.
        co_await Clock::delay(m_attempt * timing.attemptStepMs);
        if (!same() || blocked())
            break;
        const bool hidden = flag(m_hooks.hidden);
        const bool ok = co_await attemptOnce(*url, hidden);
        if (!self)
            co_return;
        reconnectLog(QStringLiteral("attempt ") + QString::number(m_attempt) + QStringLiteral("/") +
                     QString::number(kAttempts) + QStringLiteral(" → ") + (ok ? QStringLiteral("ok") : QStringLiteral("failed")));
        if (ok && hidden)
            m_moved = true;
        if (ok && same()) {
            recovered();
            co_return;
        }
    }
    if (!self || !isOpen())
        co_return;
    const bool sameTarget = same();
    m_reconnecting = false;
    // Giving up keeps tick() quiet until reset() or a user request. If the target changed
    // meanwhile, the flag stays clear so that the new one is still watched.
    m_gaveUp = sameTarget;
    Q_EMIT changed();
    // Only a round that used up its attempts while hidden stops the player; one broken off by
    // blocked() does not.
    if (sameTarget && m_attempt >= kAttempts && mayReconnect() && flag(m_hooks.hidden))
        stopUnattended();
}

void LiveReconnect::recovered() {
    m_reconnecting = false;
    m_gaveUp = false;
    m_attempt = 0;
    startWatchdog();
    Q_EMIT changed();
}

void LiveReconnect::stopUnattended() {
    m_gaveUp = true;
    m_reconnecting = false;
    // A player already released is not stopped a second time.
    if (!flag(m_hooks.released)) {
        if (m_hooks.setReleased)
            m_hooks.setReleased(true);
        if (EnginePlayer *p = player())
            p->stop();
    }
    m_stoppedHidden = true;
    if (flag(m_hooks.audioOnly))
        scheduleIdleRelease();
    if (m_hooks.showChrome)
        m_hooks.showChrome();
    Q_EMIT changed();
}

void LiveReconnect::scheduleIdleRelease() {
    if (!m_idleTimer)
        m_idleTimer = Clock::timer();
    m_idleTimer->start(timing.idleReleaseMs, [this] {
        // Checked when the timer fires, not when it is set: a player shown again in the meantime
        // is left alone. A given onIdle hook takes the place of release().
        if (!isOpen() || !flag(m_hooks.hidden))
            return;
        if (m_hooks.onIdle)
            m_hooks.onIdle();
        else
            release();
    });
}

void LiveReconnect::cancelIdleRelease() {
    if (m_idleTimer)
        m_idleTimer->stop();
}

void LiveReconnect::release() {
    cancelIdleRelease();
    // The flag is read before it is set below; the other way round, the player would not be
    // stopped.
    if (player() && !flag(m_hooks.released))
        player()->stop();
    if (m_hooks.setReleased)
        m_hooks.setReleased(true);
    if (m_hooks.showChrome)
        m_hooks.showChrome();
    Q_EMIT changed();
}

void LiveReconnect::reset() {
    m_gaveUp = false;
    m_moved = false;
    // A running round uses the count as its loop counter, so clearing it here would grant extra
    // attempts.
    if (!m_reconnecting)
        m_attempt = 0;
    Q_EMIT changed();
}

// Gives "Reconnecting (2/3)" on the second of three attempts; the count reads 0 while the
// governor's wait runs.
QString LiveReconnect::statusText(bool turkish) const {
    if (!m_reconnecting)
        return {};
    const QString count = QString::number(m_attempt) + QStringLiteral("/") + QString::number(kAttempts) + QStringLiteral(")");
    return turkish ? QStringLiteral("Yeniden bağlanıyor (") + count : QStringLiteral("Reconnecting (") + count;
}

}  // namespace vexo
