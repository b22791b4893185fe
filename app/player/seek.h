// Seeking: one engine seek that waits until the engine says it is over (mpvSeek), the screen's
// latest-wins seek queue (SeekCoordinator), and the chaining of repeated skip presses into one
// growing jump (SeekAccumulator).
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace vexo {

class ClockTimer;
class EnginePlayer;
class Race;

enum class SeekMode {
    exact,      // a precise seek to the target
    fastAhead,  // a keyframe seek, only when the target lies ahead
};

// One seek on the player; completes when the engine reports it over, or after 2.5 s (exact)
// or 1 s (fast). Never fails: a refused command falls back to the next form, then gives up.
QCoro::Task<> mpvSeek(QPointer<EnginePlayer> player, qint64 targetMs, SeekMode mode);

// One seek at a time, the newest request replacing a waiting one; fast seeks at least 400 ms
// apart; a seek that never settles frees the queue after 5 s.
class SeekCoordinator : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kFastSpacingMs = 400;
    static constexpr qint64 kWatchdogMs = 5000;

    using Perform = std::function<QCoro::Task<>(qint64 targetMs, SeekMode mode)>;
    explicit SeekCoordinator(Perform perform, QObject *parent = nullptr);
    ~SeekCoordinator() override;

    // Completes once this request was performed and settled, replaced by a newer one, or the
    // queue was cancelled.
    QCoro::Task<> seek(qint64 targetMs, SeekMode mode = SeekMode::exact);
    void cancel();
    void dispose();

    std::optional<qint64> queuedTarget() const;
    std::optional<qint64> runningTarget() const;
    bool isRunning() const { return bool(m_running); }
    bool isDisposed() const { return m_disposed; }

Q_SIGNALS:
    // Something was queued, started or settled.
    void changed();

private:
    struct Request {
        qint64 target = 0;
        SeekMode mode = SeekMode::exact;
        std::shared_ptr<Race> done;
    };
    using RequestPtr = std::shared_ptr<Request>;

    void pump();
    void settle(const RequestPtr &request);
    QCoro::Task<> run(RequestPtr request);
    static void finish(const RequestPtr &request);

    Perform m_perform;
    RequestPtr m_queued;
    RequestPtr m_running;
    std::optional<qint64> m_lastFastStart;
    std::unique_ptr<ClockTimer> m_throttle;
    std::unique_ptr<ClockTimer> m_watchdog;
    bool m_disposed = false;
};

// Repeated skip presses within 900 ms chain: each starts from the last target, and the total
// grows while the direction stays (a reversal starts the count again).
class SeekAccumulator {
public:
    static constexpr qint64 kWindowMs = 900;

    // The target in milliseconds: at least zero, at most the duration when it is known (> 0).
    qint64 add(int deltaSeconds, qint64 positionMs, qint64 durationMs, qint64 nowMs);
    void reset();
    int total() const { return m_total; }
    std::optional<qint64> lastTarget() const { return m_lastTarget; }

private:
    std::optional<qint64> m_lastTarget;
    std::optional<qint64> m_lastAt;
    int m_total = 0;
};

}  // namespace vexo
