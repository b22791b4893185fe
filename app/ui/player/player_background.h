// What the player screen does when the app goes out of sight and comes back: the adult PIN asked
// again when the lock closes over a guarded item (picture covered, live stream stopped, the same
// channel reopened after the right PIN, the player closed after a refusal), and the stop when
// the picture-in-picture window closes while the app is hidden, undone when it is shown again.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace vexo {

class AdultLock;
class AppLifecycle;
class ClockTimer;
class PlayerPip;

class PlayerBackground : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kPipCloseWaitMs = 600;

    struct Hooks {
        std::function<bool()> live;
        std::function<bool()> asksPin;   // the item on screen is guarded by the lock
        std::function<bool()> playing;   // a player exists and plays
        std::function<bool()> stopped;
        std::function<bool()> leaving;
        std::function<void()> stopPlayer;  // a live channel: stop its stream
        std::function<void()> pause;
        std::function<void()> play;
        std::function<void()> restartLive;
        std::function<QCoro::Task<bool>()> askPin;  // with pinText in the UI language
        std::function<void()> leave;
        std::function<void()> releaseSession;
    };

    PlayerBackground(Hooks hooks, AdultLock *lock, AppLifecycle *lifecycle, PlayerPip *pip, QObject *parent = nullptr);
    ~PlayerBackground() override;

    bool inBackground() const { return m_inBackground; }
    bool askingPin() const { return m_askingPin; }
    bool restartOnShow() const { return m_restartOnShow; }
    bool holdsForPin() const;

    void onAdultLock();
    void onAppShown();
    void onPipChanged(bool on);
    QCoro::Task<> askPinAgain(bool reopen = false, std::function<void()> then = {});

    static QString pinText(bool turkish);

Q_SIGNALS:
    void changed();

private:
    void stopForPipClose();
    void enterBackground();

    Hooks m_hooks;
    QPointer<AdultLock> m_lock;
    QPointer<AppLifecycle> m_lifecycle;
    QPointer<PlayerPip> m_pip;
    std::unique_ptr<ClockTimer> m_pipWait;
    bool m_inBackground = false;
    bool m_askingPin = false;
    bool m_restartOnShow = false;
};

}  // namespace vexo
