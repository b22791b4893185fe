// How the player screen plays a title on demand: the downloaded copy before the provider's
// stream, what each start resets and records (series pointer, history), the progress saves,
// previous and next episode, the end of a title (up-next card, or a stream that broke off), the
// failure rule and the retry position. Every step re-checks the title after each wait.
#pragma once

#include "core/clock.h"
#include "player/dual_player.h"
#include "player/up_next.h"
#include "player/vod_target.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vexo {

class UserStore;

class VodRoad : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kProgressEveryMs = 5000;
    static constexpr qint64 kSaveStepMs = 1000;
    static constexpr int kNextUpSeconds = 10;

    // What the road asks of its screen; every hook may be left empty.
    struct Hooks {
        std::function<std::optional<QString>(const VodTarget &)> streamUrl;  // none without own account
        std::function<std::optional<QString>(const VodTarget &)> localPath;  // a downloaded copy
        std::function<UserStore *()> user;                                   // the own account's store
        std::function<bool()> recordHistory;
        std::function<bool()> open;  // the screen is still open
        std::function<void(bool keepControls)> openQuietly;
        std::function<void()> newTitle;      // per-title tracks, subtitles and pending seeks reset
        std::function<void()> clearStarted;  // a new stream opened: no first frame yet
        std::function<bool()> firstFrame;
        std::function<bool()> handoffIdle;
        std::function<std::optional<qint64>()> pendingSeek;
        std::function<void(qint64 ms)> seekTo;
        std::function<bool()> controlsVisible;
        std::function<void()> scheduleHide;
        std::function<void()> showChrome;  // shown and kept (no hide)
        std::function<void(bool localFile)> holdDownloads;
        std::function<bool()> autoPlayNext;
        std::function<bool()> sleepAtEnd;  // the sleep timer waits for the end of the title
        std::function<void()> titleEnded;  // tells the sleep timer
        std::function<bool()> background;
        std::function<bool()> scrubbing;
        std::function<QCoro::Task<QList<MediaChapter>>(EnginePlayer *)> readChapters;
    };

    VodRoad(DualPlayer *dp, Hooks hooks, QObject *parent = nullptr);
    ~VodRoad() override;

    QCoro::Task<> startVod(VodTarget target, bool keepControls = false);
    void saveProgress();
    // Leaving: no more saves or countdowns.
    void stopTimers();
    void book(const VodTarget &target, qint64 positionMs, qint64 durationMs);
    // The episode list and the index of the playing episode; none with fewer than 2 episodes.
    std::optional<std::pair<const std::vector<Episode> *, int>> episodeSpot() const;
    QCoro::Task<> goEpisode(int step);
    void withdrawNextUp();
    void cancelNextUp();
    qint64 retryStart(const VodTarget &target) const;
    bool vodFailed() const;
    QCoro::Task<> retry();
    // Gives the engine up (keeping where it was) and opens it again.
    void release();
    QCoro::Task<> resumeStopped();
    std::optional<qint64> resumePoint() const;

    // Player events of the active slot.
    void onPosition(qint64 ms);
    void onCompleted();

    // The up-next card.
    void playNext();
    void dismissNextUp();
    void startNextUp(VodTarget target, bool early = false);
    std::optional<VodTarget> nextAfter(const VodTarget &target) const;
    bool canPlay(const VodTarget &target) const;
    // Shows the card of a title that ended while the screen was away.
    void showDeferredNext();
    // The screen goes to the background: a card raised at the credits is withdrawn (it may
    // come back), one raised at the end is kept for the return; no countdown runs meanwhile.
    void shelveNextUp();
    std::optional<VodTarget> takeDeferredNext() { return std::exchange(m_deferredNext, std::nullopt); }
    void clearDeferredNext() { m_deferredNext.reset(); }
    // The card's rule again at the player's position.
    void recheckUpNext();
    // While the PIN is asked the countdown stands; afterwards it starts again from the top.
    void holdNextUp();
    void resumeNextUp();

    const std::optional<VodTarget> &vod() const { return m_vod; }
    QString vodUrl() const { return m_vodUrl; }
    bool localFile() const { return m_localFile; }
    bool noSource() const { return m_noSource; }
    bool started() const { return firstFrame() || m_moved; }
    bool endedEarly() const { return m_endedEarly; }
    std::optional<qint64> retryAt() const { return m_retryAt; }
    bool released() const { return m_released; }
    bool resuming() const { return m_resuming; }
    std::optional<qint64> lastSavedMs() const { return m_lastSavedMs; }
    const std::optional<VodTarget> &nextUp() const { return m_nextUp; }
    bool nextUpEarly() const { return m_nextUpEarly; }
    int nextUpLeft() const { return m_nextUpLeft; }
    const std::optional<VodTarget> &deferredNext() const { return m_deferredNext; }
    const UpNextSchedule &schedule() const { return m_upNext; }
    bool onItsTitle() const;
    bool progressTimerActive() const { return m_progressTimer && m_progressTimer->isActive(); }

    // "ep:" and the episode id for an episode, else the item key.
    static QString offlineKey(const VodTarget &target);
    // The stored position of the key when it is worth resuming, else 0.
    static qint64 resumeFrom(const UserStore *store, const QString &key);
    // "S01 · B7".
    static QString historyLabel(const Episode &episode);

Q_SIGNALS:
    void changed();

private:
    bool isOpen() const { return !m_hooks.open || m_hooks.open(); }
    bool firstFrame() const { return m_hooks.firstFrame && m_hooks.firstFrame(); }
    bool handoffIdle() const { return !m_hooks.handoffIdle || m_hooks.handoffIdle(); }
    EnginePlayer *player() const;
    qint64 position() const;  // the pending seek target, else the engine's position
    void startProgressTimer();
    void tickNextUp();
    void checkUpNext(qint64 positionMs);
    QCoro::Task<> readChapters(QPointer<EnginePlayer> player, QString url);
    void bookWatched();

    QPointer<DualPlayer> m_dp;
    Hooks m_hooks;
    std::optional<VodTarget> m_vod;
    quint64 m_startSeq = 0;
    QString m_vodUrl;
    bool m_localFile = false;
    bool m_noSource = false;
    std::unique_ptr<ClockTimer> m_progressTimer;
    std::optional<qint64> m_lastSavedMs;
    std::optional<qint64> m_firstPosition;
    bool m_moved = false;
    bool m_endedEarly = false;
    std::optional<qint64> m_retryAt;
    bool m_released = false;
    std::optional<qint64> m_releasedAt;
    bool m_resuming = false;
    std::optional<VodTarget> m_nextUp;
    bool m_nextUpEarly = false;
    int m_nextUpLeft = 0;
    std::unique_ptr<ClockTimer> m_nextUpTimer;
    std::optional<VodTarget> m_deferredNext;
    UpNextSchedule m_upNext;
    QString m_chaptersUrl;
};

}  // namespace vexo
