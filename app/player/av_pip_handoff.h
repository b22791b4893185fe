// Handing the current title to a native player while the system picture-in-picture window shows
// it, and taking it back into the screen's own player when the window closes or the user comes
// back. The desktop has no native player, so nothing starts a hand-off here: the phase stays
// idle and only the guards and dispose run. A host with a native player starts one with begin().
#pragma once

#include "player/player_pip.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace vexo {

class AppLifecycle;
class ClockTimer;
class Completion;
class DualPlayer;

enum class AvPipPhase { idle, starting, active, returning };

// What the hand-off asks of and tells the player screen.
class AvPipHost {
public:
    virtual ~AvPipHost() = default;
    virtual std::optional<QString> pipResumeUrl() = 0;
    virtual bool pipSingleConnection() = 0;
    virtual std::optional<QString> pipHlsTrial() = 0;
    virtual void pipReturned() = 0;
    virtual void pipStopped(std::optional<qint64> positionMs, bool failed = false) = 0;
};

// What the hand-off needs of the screen's two-slot player.
class AvPipPlayer {
public:
    virtual ~AvPipPlayer() = default;
    virtual QCoro::Task<bool> reopenInPlace(QString url, std::optional<qint64> startMs) = 0;
    virtual bool hasActiveSlot() const = 0;
    virtual QCoro::Task<> open(QString url, std::optional<qint64> startMs) = 0;
    virtual QCoro::Task<bool> waitPlaying(qint64 timeoutMs) = 0;
    virtual void clearFreezeFrame() = 0;
    virtual QCoro::Task<> pauseActive() = 0;
};

// The screen's DualPlayer as the hand-off's player.
std::unique_ptr<AvPipPlayer> avPipPlayerOf(DualPlayer *player);

// Trial keys of accounts that list no output formats, with when they were tried.
class PipHlsMemory {
public:
    static PipHlsMemory *instance();
    void note(const QString &key, qint64 atMs) { m_times[key] << atMs; }
    void noteSuccess(const QString &key) { m_times.remove(key); }
    bool contains(const QString &key) const { return m_times.contains(key); }

private:
    QHash<QString, QList<qint64>> m_times;
};

class AvPipHandoff : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kCloseGraceMs = 1500;
    static constexpr qint64 kSingleDeadlineMs = 30000;
    static constexpr qint64 kDeadlineMs = 12000;
    static constexpr qint64 kPlayingLimitMs = 8000;

    AvPipHandoff(std::unique_ptr<AvPipPlayer> player, AvPipHost *host, PlayerPip *pip = PlayerPip::instance(),
                 AppLifecycle *lifecycle = nullptr, QObject *parent = nullptr);
    ~AvPipHandoff() override;

    AvPipPhase phase() const { return m_phase; }
    bool view() const { return m_view; }
    int attempts() const { return m_attempts; }
    bool live() const { return m_live; }
    std::optional<qint64> position() const { return m_position; }
    quint64 generation() const { return m_generation; }
    bool disposed() const { return m_disposed; }
    bool launched() const { return m_launched; }

    // A host with a native player: the title went over to it; the window should open within
    // startLimitMs, else the start is dropped and the title comes back.
    void begin(bool live, bool resumePlaying, std::optional<qint64> positionMs, qint64 startLimitMs = 10000);
    // The native player reached this position.
    void notePosition(qint64 positionMs) { m_position = positionMs; }

    void viewCreated();
    void backToPlayer();
    void abandonStart(bool returnToPlayer);
    void dispose();

Q_SIGNALS:
    void changed();

private:
    void set(AvPipPhase phase, std::optional<bool> view = std::nullopt);
    void onWindow(bool shows);
    void closed();
    void takeBackLater(quint64 generation, bool waitActive);
    QCoro::Task<> returnTask(quint64 generation, bool waitActive);
    QCoro::Task<> whenActive();
    QCoro::Task<bool> takeBack(quint64 generation);
    QCoro::Task<bool> reopen(QString url);
    bool current(quint64 generation) const { return !m_disposed && generation == m_generation; }

    std::shared_ptr<AvPipPlayer> m_player;  // shared with continuations under way
    AvPipHost *m_host;
    QPointer<PlayerPip> m_pip;
    QPointer<AppLifecycle> m_lifecycle;
    QMetaObject::Connection m_pipSub;
    AvPipPhase m_phase = AvPipPhase::idle;
    bool m_view = false;
    int m_attempts = 0;
    bool m_live = false;
    bool m_resumePlaying = true;
    std::optional<qint64> m_position;
    bool m_launched = false;
    std::unique_ptr<ClockTimer> m_startTimer;
    std::unique_ptr<ClockTimer> m_closeTimer;
    quint64 m_generation = 0;
    bool m_disposed = false;
    QList<QPointer<Completion>> m_waiters;
    std::shared_ptr<Completion> m_viewWaiter;
};

}  // namespace vexo
