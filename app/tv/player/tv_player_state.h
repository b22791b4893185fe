// The one state object the parts of the TV player page share (TvPlayerState), with its timers.
#pragma once

#include "core/clock.h"
#include "tv/player/tv_player_screen.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace vexo {

// Every timer of the page, so disposal can cancel all of them.
struct TvPlayerTimers {
    enum Id {
        overlayHide, volumeBox, backDelay, save, tick, spinner, upNextCountdown, guideFetch, numberCommit,
        numberNote, subtitleNote, aspectNote, recordNote, rewindApply, scanStep, pauseDelay, sourceBusy, count
    };
    std::array<std::unique_ptr<ClockTimer>, count> timers;

    ClockTimer &operator[](Id id);
    void cancelAll();
    int active() const;
};

struct TvPlayerState {
    // The current source (the parameters' values, moved on by zaps, picks and next items).
    ChannelPtr channel;
    std::vector<ChannelPtr> channels;
    ItemPtr item;
    std::optional<Episode> episode;
    std::vector<Episode> playlist;
    std::optional<VodQueue> queue;
    std::optional<QString> fileUrl, fileTitle, resumeKey;
    std::optional<TvFileQueue> fileQueue;

    std::shared_ptr<TvVideo> video;
    std::unique_ptr<PlaybackTracker> playback;

    // Opening and movement.
    bool opening = false;
    int openGen = 0;
    qint64 lastPos = 0;
    bool started = false;
    int stillTicks = 0;
    int stallTicks = 0;
    qint64 furthest = 0;
    bool userPaused = false;
    bool wasPlaying = false;
    bool completedSeen = false;
    bool spinner = false;

    // Failure.
    bool noAccount = false;
    bool vodStalled = false;
    bool endedEarly = false;
    bool liveFailed = false;

    bool heldDownloads = false;
    bool panelOpen = false;

    // Picture and sound, as the options panel set them.
    double audioDelay = 0;
    double subDelay = 0;
    double speed = 1.0;
    std::optional<QString> aspectNote;

    // Overlay.
    bool overlay = false;
    bool bandShown = false;
    bool backLeaves = true;
    std::optional<int> barFocus;  // -1 previous, 0 play/pause, 1 next

    // Live.
    std::optional<LiveVariant> variant;
    // A quality being made ready on a second, muted video while the first plays on.
    std::optional<LiveVariant> pendingVariant;
    std::shared_ptr<TvVideo> pendingVideo;
    // The variant row the options panel marks busy while a switch is under way.
    std::optional<int> busySource;
    // Videos replaced while a panel was open; they go when it closes.
    std::vector<std::shared_ptr<TvVideo>> retired;
    int liveGen = 0;
    bool reconnecting = false;
    int reconnectTries = 0;
    bool livePaused = false;
    bool behindLive = false;
    bool lineMode = false;
    // The point behind live chosen with the rewind keys, not yet applied (ms).
    std::optional<qint64> rewindTo;
    qint64 lastRewindRepeat = 0;
    std::optional<qint64> backToLiveAt;
    bool lowSpaceNoted = false;
    bool catchUpAsking = false;
    bool shiftDropNoted = false;
    bool typingNumber = false;
    std::optional<QString> digitNote;
    bool zapAsking = false;
    bool volumeShown = false;
    std::optional<QString> nowTitle, nextTitle;
    std::optional<QString> recordNote;

    // Interruptions and the hand-over.
    bool hidden = false;
    bool reopenLive = false;
    bool slept = false;
    bool askingPin = false;
    bool toMini = false;
    bool skipMini = false;
    QString miniTitle;
    // The preferred audio and subtitle tracks were chosen for the current source.
    bool tracksApplied = false;

    // On demand.
    bool scanning = false;
    std::optional<int> scanKey;
    bool upNextShown = false;
    bool upNextEarly = false;
    bool nextFileLoading = false;
    int fileGen = 0;

    TvPlayerTimers timers;
};

}  // namespace vexo
