// The process-wide sleep timer of the players: a countdown of whole minutes, or "stop when this
// title ends". It notifies every second while a countdown runs and fires once at its end.
#pragma once

#include <QObject>

#include <memory>
#include <optional>

namespace vexo {

class ClockTimer;

class SleepTimer : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool endOfTitle READ endOfTitle NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
public:
    explicit SleepTimer(QObject *parent = nullptr);
    ~SleepTimer() override;
    static SleepTimer *instance();

    // Milliseconds since the epoch (the clock's), none without a countdown.
    std::optional<qint64> deadline() const { return m_deadline; }
    bool endOfTitle() const { return m_endOfTitle; }
    std::optional<int> minutes() const { return m_minutes; }
    bool running() const { return m_deadline || m_endOfTitle; }
    // Time left in milliseconds, never below zero; none without a deadline.
    std::optional<qint64> remaining() const;

    void start(qint64 durationMs);
    void startEndOfTitle();
    // Nothing happens (and nobody hears of it) when nothing runs.
    void cancel();
    // Ends the countdown or the end-of-title setting now; `fired` only when one was set.
    void fire();
    // A title ended: in end-of-title mode this fires and answers true (the player stops
    // instead of going on); otherwise false and nothing changes.
    bool titleEnded();

Q_SIGNALS:
    void changed();
    void fired();

private:
    void stopTimers();
    void tick();

    std::optional<qint64> m_deadline;
    std::optional<int> m_minutes;
    bool m_endOfTitle = false;
    std::unique_ptr<ClockTimer> m_shot;
    std::unique_ptr<ClockTimer> m_ticker;
};

}  // namespace vexo
