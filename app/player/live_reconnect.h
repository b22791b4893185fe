// Keeps a live channel of the player screen playing: a watchdog that tells a stall from a pause,
// a reconnect of the same channel and variant in five attempts, the governor's waits while the
// app is hidden, and giving the engine up after a long idle time in the background.
#pragma once

#include "core/clock.h"
#include "data/catalog/catalog.h"
#include "player/dual_player.h"
#include "player/reconnect_governor.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace vexo {

class LiveReconnect : public QObject {
    Q_OBJECT
public:
    static constexpr int kAttempts = 5;

    // The watchdog's and the reconnect's times; tests of real streams shorten them.
    struct Timing {
        qint64 tickMs = 2000;
        qint64 stallMs = 8000;            // no progress this long counts as a stall ...
        qint64 bufferingStallMs = 10000;  // ... or this long while the engine buffers
        qint64 progressSlackMs = 300;     // moves of this much or less are no progress
        qint64 attemptStepMs = 500;       // attempt n waits n times this
        // A foreground attempt whose stream the engine could not open this long has failed: a
        // server that refuses or stays silent must not hold the frozen picture for long. A
        // stream that opened keeps the whole readiness limit to show its picture.
        qint64 attemptReadyMs = 2000;
        qint64 waitPlayingMs = 20000;
        qint64 idleReleaseMs = 600000;
    };
    static Timing timing;

    struct Hooks {
        std::function<bool()> open;  // the screen is still open
        std::function<ChannelPtr()> channel;
        std::function<int()> generation;
        std::function<int()> variantIndex;
        std::function<std::optional<QString>(const LiveVariant &)> liveUrl;
        std::function<bool()> pendingChannel;
        std::function<bool()> hidden;
        std::function<bool()> audioOnly;  // playback goes on while the app is hidden
        std::function<bool()> pinPending;
        std::function<bool()> handoffIdle;
        std::function<bool()> firstFrame;
        std::function<bool()> released;
        std::function<void(bool)> setReleased;
        std::function<void()> showChrome;
        std::function<void()> onIdle;  // the idle release; by default release()
    };

    LiveReconnect(DualPlayer *dp, Hooks hooks, QObject *parent = nullptr);
    ~LiveReconnect() override;

    void startWatchdog();
    void stopWatchdog();
    bool mayReconnect() const;
    // Never throws: what fails inside is logged and counts as a failed attempt.
    QCoro::Task<> reconnectLive(bool userRequested = false);
    void recovered();
    void stopUnattended();
    void scheduleIdleRelease();
    void cancelIdleRelease();
    // Stops the engine to give up its resources.
    void release();
    // A new channel start: the last give-up no longer holds.
    void reset();

    bool reconnecting() const { return m_reconnecting; }
    int attempt() const { return m_attempt; }
    bool gaveUp() const { return m_gaveUp; }
    bool moved() const { return m_moved; }
    void setMoved(bool on) { m_moved = on; }
    bool stoppedHidden() const { return m_stoppedHidden; }
    void clearStoppedHidden() { m_stoppedHidden = false; }
    bool watchdogActive() const { return m_watchdog && m_watchdog->isActive(); }
    bool idleReleasePending() const { return m_idleTimer && m_idleTimer->isActive(); }
    ReconnectGovernor &governor() { return m_governor; }
    // "Reconnecting (2/5)" while a reconnect runs; empty otherwise.
    QString statusText(bool turkish) const;

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> runReconnect(bool userRequested);
    QCoro::Task<bool> attemptOnce(QString url, bool hidden);
    void tick();
    void scheduleTick();
    EnginePlayer *player() const;
    bool isOpen() const { return !m_hooks.open || m_hooks.open(); }
    bool flag(const std::function<bool()> &f, bool otherwise = false) const { return f ? f() : otherwise; }
    bool started() const { return flag(m_hooks.firstFrame) || m_moved; }
    bool blocked() const;  // hidden without audio, released, hand-off busy or PIN asked

    QPointer<DualPlayer> m_dp;
    Hooks m_hooks;
    std::unique_ptr<ClockTimer> m_watchdog;
    std::unique_ptr<ClockTimer> m_idleTimer;
    qint64 m_stallPosition = 0;
    qint64 m_stallSince = 0;
    bool m_reconnecting = false;
    int m_attempt = 0;
    bool m_gaveUp = false;
    bool m_moved = false;
    bool m_stoppedHidden = false;
    ReconnectGovernor m_governor;
};

}  // namespace vexo
