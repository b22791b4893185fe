// How the player screen plays live channels: the default variant first and the preferred one
// after its first frame (or directly, with a fallback, once switches run sequentially), channel
// switches that keep the old channel when the new one fails, zapping, and the quality choice.
// Every step re-checks the start generation and the screen after each wait.
#pragma once

#include "data/catalog/catalog.h"
#include "player/dual_player.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

namespace vexo {

class ContentGuard;
class UserStore;

class LiveRoad : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kDirectFirstFrameMs = 12000;
    static constexpr qint64 kPreferredFirstFrameMs = 15000;

    // What the road asks of its screen; every hook may be left empty.
    struct Hooks {
        // The stream address of a variant; none without an own account or source.
        std::function<std::optional<QString>(const LiveVariant &)> liveUrl;
        std::function<UserStore *()> user;  // the own account's store, or none
        std::function<bool()> recordHistory;
        std::function<bool()> open;  // the screen is still open
        std::function<void(bool keepControls)> openQuietly;
        std::function<void(const QString &text, bool error)> toast;
        std::function<void()> reconnect;  // the stream completed or the switch left no stream
        std::function<QCoro::Task<bool>(ChannelPtr)> askGate;  // the adult PIN for a guarded channel
        std::function<ContentGuard *()> lock;
        std::function<bool()> controlsVisible;
        std::function<void()> scheduleHide;
        std::function<void()> clearStarted;  // a new stream opened: no first frame yet
        std::function<void(ChannelPtr channel, int generation)> showing;  // watchdog and guide
        std::function<bool()> turkish;
    };

    LiveRoad(DualPlayer *dp, Hooks hooks, QObject *parent = nullptr);

    QCoro::Task<> startChannel(ChannelPtr channel, bool initial = false, bool keepControls = false);
    QCoro::Task<> applyQuality(int index);
    QCoro::Task<> zap(int step);
    void afterSwitch();

    ChannelPtr channel() const { return m_channel; }
    ChannelPtr pendingChannel() const { return m_pendingChannel; }
    // The pending channel while a switch runs, else the one on screen.
    ChannelPtr currentChannel() const { return m_pendingChannel ? m_pendingChannel : m_channel; }
    const std::vector<ChannelPtr> &channels() const { return m_channels; }
    void setChannels(std::vector<ChannelPtr> channels) { m_channels = std::move(channels); }
    int variantIndex() const { return m_variantIndex; }
    int generation() const { return m_liveGen; }
    // Leaving, the background and the PIN move the generation on so that running starts stop.
    void raiseGeneration();
    // The app goes while a switch runs: the switch stops, and with adopt its channel becomes
    // the one on screen (variant 0).
    void settlePending(bool adopt);
    // A switch runs and the pending channel's default stream is already the active slot's.
    bool pendingOnScreen() const;
    // Opens the channel on screen again on the variant it played, as a fresh stream.
    QCoro::Task<> restartLive();
    std::optional<QString> switchingTo() const { return m_switchingTo; }
    bool noSource() const { return m_noSource; }
    void setNoSource(bool on);
    bool released() const { return m_released; }
    void setReleased(bool on) { m_released = on; }
    QString defaultAddress() const;

    // Waits for the active slot's first frame: false on time-out, an engine error, no slot, or
    // when the generation moved on.
    QCoro::Task<bool> waitFirstFrame(qint64 timeoutMs, int generation, bool noSlotFails = true);

    // "Opening <name>…" and "Switching to <label>…" in the screen's language; empty when none.
    QString openingText() const;
    QString switchingText() const;
    static QString qualityLabel(const QString &label, bool turkish);

Q_SIGNALS:
    void changed();

private:
    void onChannelShown(const ChannelPtr &channel);
    QCoro::Task<> fallBack(ChannelPtr failed, ChannelPtr previous, int previousIndex);
    std::optional<QString> urlOf(const ChannelPtr &channel, int index) const;
    bool holds(int generation) const;
    bool isOpen() const { return !m_hooks.open || m_hooks.open(); }
    bool turkish() const { return m_hooks.turkish && m_hooks.turkish(); }
    void toast(const QString &text, bool error) const {
        if (m_hooks.toast)
            m_hooks.toast(text, error);
    }
    QCoro::Task<bool> openUrl(QString url);
    QCoro::Task<bool> switchUrl(QString url);
    QCoro::Task<> zapAsking(ChannelPtr target, int step);

    QPointer<DualPlayer> m_dp;
    Hooks m_hooks;
    std::vector<ChannelPtr> m_channels;
    ChannelPtr m_channel;
    ChannelPtr m_pendingChannel;
    int m_variantIndex = 0;
    int m_liveGen = 0;
    std::optional<QString> m_switchingTo;
    bool m_noSource = false;
    bool m_released = false;
};

}  // namespace vexo
