/*
 * Runs engine seeks and decides which request runs when. mpvSeek arms a wait, sends the command
 * and resumes when the engine's "seeking" property returns to "no" or a timer expires.
 * SeekCoordinator holds one running and one queued request; seek, a settled run and the throttle
 * timer all lead into pump, which starts the next one. Each request carries a Race that releases
 * its caller on completion, replacement, watchdog or cancel. SeekAccumulator keeps separate state
 * and only computes targets for repeated skips.
 */
#include "player/seek.h"

#include "core/clock.h"
#include "player/engine_player.h"
#include "player/race.h"

namespace vexo {

namespace {

// The armed wait of one seek: ends when the engine's "seeking" goes back to "no".
struct SeekWait {
    bool sent = false;
    bool sawSeeking = false;
    std::shared_ptr<Race> done = Race::makeShared();
    void finish() { done->settle(0); }
};
using WaitPtr = std::shared_ptr<SeekWait>;

// One per engine player, living as its child so it ends with the player. A later seek's arm
// finishes the wait of an earlier one.
class SeekWatch : public QObject {
public:
    static SeekWatch *of(EnginePlayer *player) {
        if (auto *w = player->findChild<SeekWatch *>(QString(), Qt::FindDirectChildrenOnly))
            return w;
        return new SeekWatch(player);
    }

    // Called before the command goes out, so a report that arrives while the command's answer is
    // still pending finds its wait.
    WaitPtr arm() {
        if (m_current)
            m_current->finish();
        m_current = std::make_shared<SeekWait>();
        return m_current;
    }

    // Without observation no report can end the wait, so it ends as soon as the command is
    // accepted.
    void markSent(const WaitPtr &wait) {
        wait->sent = true;
        if (!m_observing)
            disarm(wait);
    }

    void disarm(const WaitPtr &wait) {
        wait->finish();
        // An earlier seek finishing late must not drop the wait a newer one has armed.
        if (wait == m_current)
            m_current.reset();
    }

private:
    explicit SeekWatch(EnginePlayer *player) : QObject(player) {
        connect(player, &EnginePlayer::enginePropertyChanged, this, [this](const QString &name, const QString &value) {
            if (name == QLatin1String("seeking"))
                onSeeking(value);
        });
        m_observing = player->observeEngineProperty(QStringLiteral("seeking"));
        if (!m_observing && m_current)
            disarm(m_current);
    }

    void onSeeking(const QString &value) {
        if (!m_current)
            return;
        // A "no" before the command was sent and before any "yes" only describes the state ahead
        // of this seek, so it is ignored.
        if (value == QLatin1String("yes"))
            m_current->sawSeeking = true;
        else if (value == QLatin1String("no") && (m_current->sent || m_current->sawSeeking))
            disarm(m_current);
    }

    bool m_observing = true;
    WaitPtr m_current;
};

QString seconds3(double seconds) { return QString::number(seconds, 'f', 3); }

}  // namespace

QCoro::Task<> mpvSeek(QPointer<EnginePlayer> player, qint64 targetMs, SeekMode mode) {
    if (!player)
        co_return;
    if (!player->isNative()) {
        co_await player->seekTo(targetMs);
        co_return;
    }
    SeekWatch *watch = SeekWatch::of(player);
    // The watch is a child of the player, and either may be gone after a co_await, so both are
    // checked again before use.
    QPointer<SeekWatch> watchGuard(watch);
    const WaitPtr wait = watch->arm();
    const double target = double(targetMs) / 1000.0;
    bool sent = false;
    if (mode == SeekMode::fastAhead) {
        const std::optional<QString> pos = co_await player->getEngineProperty(QStringLiteral("time-pos"));
        bool ok = false;
        const double now = pos ? pos->trimmed().toDouble(&ok) : 0;
        if (!player)
            co_return;
        if (ok) {
            const double delta = target - now;
            // With a target of 90000 ms, a position of 80.000 sends "10.000", while 89.970 leaves
            // 0.03 and ends here.
            if (delta < 0.05) {
                if (watchGuard)
                    watchGuard->disarm(wait);
                co_return;  // already there, or behind: nothing to do
            }
            sent = co_await player->command({QStringLiteral("seek"), seconds3(delta), QStringLiteral("relative+keyframes")});
        }
        if (!sent && player)
            sent = co_await player->command(
                {QStringLiteral("seek"), seconds3(target), QStringLiteral("absolute+keyframes")});
    }
    if (!sent && player)
        sent = co_await player->seekTo(targetMs);  // precise: "hr-seek" is on
    if (!watchGuard || !player)
        co_return;
    if (!sent) {
        watchGuard->disarm(wait);
        co_return;
    }
    watchGuard->markSent(wait);
    if (wait->done->settled())
        co_return;
    std::unique_ptr<ClockTimer> bound = Clock::timer();
    const std::shared_ptr<Race> done = wait->done;
    bound->start(mode == SeekMode::exact ? 2500 : 1000, [done] { done->settle(1); });
    co_await Race::wait(done);
    if (watchGuard)
        watchGuard->disarm(wait);
}

// ---- the queue

SeekCoordinator::SeekCoordinator(Perform perform, QObject *parent)
    : QObject(parent), m_perform(std::move(perform)), m_throttle(Clock::timer()), m_watchdog(Clock::timer()) {}

SeekCoordinator::~SeekCoordinator() { dispose(); }

void SeekCoordinator::finish(const RequestPtr &request) {
    if (request)
        request->done->settle(0);
}

QCoro::Task<> SeekCoordinator::seek(qint64 targetMs, SeekMode mode) {
    auto request = std::make_shared<Request>();
    request->target = targetMs;
    request->mode = mode;
    request->done = Race::makeShared();
    if (m_disposed) {
        finish(request);
    } else {
        if (m_queued)
            finish(m_queued);  // replaced: its caller stops waiting, its target is dropped
        m_queued = request;
        pump();
        Q_EMIT changed();
    }
    std::shared_ptr<Race> done = request->done;
    // The Race is a parameter, not a capture, because the coroutine frame copies parameters while
    // the temporary lambda is gone once it suspends. The task touches no member, so it can outlive
    // the coordinator.
    return [](std::shared_ptr<Race> d) -> QCoro::Task<> { co_await Race::wait(d); }(done);
}

void SeekCoordinator::pump() {
    if (m_disposed || m_running || !m_queued)
        return;
    if (m_queued->mode == SeekMode::fastAhead && m_lastFastStart) {
        // A fast seek started 150 ms ago leaves 250 ms to wait. A fast request replacing the
        // queued one meanwhile keeps the running timer, and an exact one skips the wait.
        const qint64 wait = kFastSpacingMs - (Clock::monotonicMs() - *m_lastFastStart);
        if (wait > 0) {
            if (!m_throttle->isActive())
                m_throttle->start(wait, [this] { pump(); });
            return;
        }
    }
    m_throttle->stop();
    m_running = std::move(m_queued);
    m_queued.reset();
    if (m_running->mode == SeekMode::fastAhead)
        m_lastFastStart = Clock::monotonicMs();
    RequestPtr request = m_running;
    // Must start before run: a perform that never suspends settles inside run, which may already
    // have launched the next request on this same timer.
    m_watchdog->start(kWatchdogMs, [this, request] { settle(request); });
    run(request);
}

QCoro::Task<> SeekCoordinator::run(RequestPtr request) {
    QPointer<SeekCoordinator> self(this);
    try {
        co_await m_perform(request->target, request->mode);
    } catch (...) {
        // A failing seek counts as done.
    }
    if (self)
        self->settle(request);
}

void SeekCoordinator::settle(const RequestPtr &request) {
    if (!request || request != m_running)
        return;  // late: the watchdog or a cancel came first
    m_watchdog->stop();
    m_running.reset();
    finish(request);
    pump();
    Q_EMIT changed();
}

// Does not abort the perform in progress; it releases the callers, and the late settle is ignored
// because its request is no longer m_running.
void SeekCoordinator::cancel() {
    m_throttle->stop();
    m_watchdog->stop();
    RequestPtr queued = std::move(m_queued);
    RequestPtr running = std::move(m_running);
    m_queued.reset();
    m_running.reset();
    finish(queued);
    finish(running);
    if (queued || running)
        Q_EMIT changed();
}

void SeekCoordinator::dispose() {
    cancel();
    m_disposed = true;
}

std::optional<qint64> SeekCoordinator::queuedTarget() const {
    return m_queued ? std::optional<qint64>(m_queued->target) : std::nullopt;
}

std::optional<qint64> SeekCoordinator::runningTarget() const {
    return m_running ? std::optional<qint64>(m_running->target) : std::nullopt;
}

// ---- skip chains

qint64 SeekAccumulator::add(int deltaSeconds, qint64 positionMs, qint64 durationMs, qint64 nowMs) {
    const bool chained = m_lastTarget && m_lastAt && nowMs - *m_lastAt <= kWindowMs;
    // The position can lag behind a pending seek, so a chained press builds on the last target:
    // from 100000, two presses of +10 give 110000 and 120000 with a total of 20, and a following
    // -10 gives 110000 with a total of -10.
    const qint64 base = chained ? *m_lastTarget : positionMs;
    if (!chained || m_total == 0 || (m_total > 0) != (deltaSeconds > 0))
        m_total = deltaSeconds;
    else
        m_total += deltaSeconds;
    qint64 target = base + qint64(deltaSeconds) * 1000;
    if (target < 0)
        target = 0;
    // A duration of zero or less sets no upper limit. Clamping leaves the total alone: -10 at 5000
    // gives target 0 and total -10.
    if (durationMs > 0 && target > durationMs)
        target = durationMs;
    m_lastTarget = target;
    m_lastAt = nowMs;
    return target;
}

void SeekAccumulator::reset() {
    m_lastTarget.reset();
    m_lastAt.reset();
    m_total = 0;
}

}  // namespace vexo
