// What the player screen does when the app goes out of sight and comes back: the adult PIN asked
// again when the lock closes over a guarded item (picture covered, live stream stopped, the same
// channel reopened after the right PIN, the player closed after a refusal), and the stop when
// the picture-in-picture window closes while the app is hidden, undone when it is shown again.
// In the background playback may go on for the picture-in-picture window (held while the window
// is up, given up after a short grace when it does not come) or as audio alone.
#pragma once

#include "player/vod_target.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace vexo {

class AdultLock;
class AppLifecycle;
class AvPipHandoff;
class ClockTimer;
class MpvPip;
class PlayerPip;

class PlayerBackground : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kPipCloseWaitMs = 600;
    static constexpr qint64 kPipGraceMs = 2000;
    static constexpr qint64 kVideoReturnMs = 6000;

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
        // Optional below.
        std::function<bool()> keepAudio;  // "bgAudio" on, and a title on demand has an address
        std::function<bool()> startingLive;  // a first live open is under way, nothing on screen yet
        std::function<bool()> stoppedFlag;   // the screen itself stopped playback (released, left)
        std::function<void()> markStopped;
        std::function<void(bool)> setVideoEnabled;
        std::function<void()> scheduleIdleRelease;
        std::function<void()> cancelIdleRelease;
        std::function<void()> pushSession;
        std::function<void()> syncMpvPip;
        std::function<void()> saveProgress;
        std::function<bool()> started;  // the title on screen showed its first frame
        std::function<bool()> hasPlayer;  // an engine player exists (missing while a switch replaces it)
        std::function<bool()> noAddress;  // the title on demand has no stream address
        // A channel switch under way when the app goes: whether the new stream already plays
        // on the active slot; its start is dropped, and the channel taken as shown when asked.
        std::function<bool()> hasPending;
        std::function<bool()> pendingShown;
        std::function<void(bool adopt)> settlePending;
        std::function<void()> cancelPending;
        std::function<void(bool watchdog)> channelShown;  // watchdog, guide and media session
        // The chrome and the media session when the screen comes back.
        std::function<void()> showChrome;  // shown and kept, no hide timer
        std::function<bool()> controlsVisible;
        std::function<void()> scheduleHide;
        std::function<void()> describeSession;  // only when the session is not held already
        // The up-next card: one raised at the credits is withdrawn, one raised at the end is
        // kept for later (its countdown stops); the PIN holds and restarts the countdown.
        std::function<void()> shelveNextUp;
        std::function<std::optional<VodTarget>()> takeDeferredNext;
        std::function<void(const VodTarget &)> startNextUp;
        std::function<void()> checkUpNext;
        std::function<bool()> autoPlayNext;
        std::function<void()> holdNextUp;
        std::function<void()> resumeNextUp;
    };

    PlayerBackground(Hooks hooks, AdultLock *lock, AppLifecycle *lifecycle, PlayerPip *pip, QObject *parent = nullptr);
    ~PlayerBackground() override;

    bool inBackground() const { return m_inBackground; }
    bool askingPin() const { return m_askingPin; }
    bool restartOnShow() const { return m_restartOnShow; }
    bool holdsForPin() const;
    bool keepsPlaying() const { return m_keepsPlaying; }
    bool heldForPip() const { return m_heldForPip; }
    // The user left a picture-in-picture hold: no automatic entry until the app is back.
    bool autoPipLeft() const { return m_rearmPip; }
    // The picture comes back after audio alone: the buffering indicator shows meanwhile.
    bool videoReturn() const { return m_videoReturn; }
    // The screen's picture-in-picture window, asked whether it holds playback in the background.
    void setMpvPip(MpvPip *pip);
    // The hand-off to a native player, when the host has one.
    void setHandoff(AvPipHandoff *handoff);

    void onAdultLock();
    void onAppShown();
    void onPipChanged(bool on);
    void onAppResumed();
    void onPlaying(bool playing);
    // The player reported a picture of this size.
    void onVideoSize(int width, int height);
    QCoro::Task<> askPinAgain(bool reopen = false, std::function<void()> then = {});

    static QString pinText(bool turkish);

Q_SIGNALS:
    void changed();

private:
    void stopForPipClose();
    void enterBackground();
    void applyHide();
    void keepAudioOnly();
    void holdForMpvPip();
    void onPipGrace();
    void leaveMpvPipHold();
    void rearmMpvPip();
    void playOnShown(const std::optional<VodTarget> &deferred, bool restart);
    void startVideoReturn();
    void endVideoReturn();
    bool keepAudio() const { return m_hooks.keepAudio && m_hooks.keepAudio(); }
    static void call(const std::function<void()> &f) {
        if (f)
            f();
    }
    static bool ask(const std::function<bool()> &f, bool otherwise = false) { return f ? f() : otherwise; }

    Hooks m_hooks;
    QPointer<AdultLock> m_lock;
    QPointer<AppLifecycle> m_lifecycle;
    QPointer<PlayerPip> m_pip;
    QPointer<MpvPip> m_mpvPip;
    QPointer<AvPipHandoff> m_handoff;
    std::unique_ptr<ClockTimer> m_pipWait;
    std::unique_ptr<ClockTimer> m_pipGrace;
    std::unique_ptr<ClockTimer> m_videoReturnTimer;
    bool m_keepsPlaying = false;
    bool m_heldForPip = false;
    bool m_pipGraceExtended = false;
    bool m_rearmPip = false;
    bool m_videoReturn = false;
    bool m_inBackground = false;
    bool m_askingPin = false;
    bool m_restartOnShow = false;
};

}  // namespace vexo
