// What the TV player page is given (TvPlayerScreen) and what it reaches outside itself
// (TvPlayerServices): what a page that opens the player hands it.
#pragma once

#include "core/clock.h"
#include "data/account_info.h"
#include "data/catalog/catalog.h"
#include "data/catalog/lang_hints.h"
#include "features/media/tv_media_backend.h"
#include "player/play_queue.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QQuickItem;

namespace vexo {

class AppLifecycle;
class ContentGuard;
class AdultLock;
class IptvSource;
class PlaybackTracker;
class TvMediaResume;
class SettingsStore;
class SubtitleServices;
class TvPlayerRecorder;
class TvVideo;
class UserStore;

using TvFileQueue = PlayQueue<QueuedFile>;

// The page description: every field optional. Live when `channel` is set, a file page when
// `fileUrl` is set, else a catalog movie (`item` a Movie) or episode (`item` the Series and
// `episode`).
struct TvPlayerScreen {
    ChannelPtr channel;
    std::vector<ChannelPtr> channels;
    ItemPtr item;
    std::optional<Episode> episode;
    std::vector<Episode> playlist;
    qint64 startMs = 0;
    std::optional<QString> fileUrl;
    std::optional<QString> fileTitle;
    std::optional<QString> resumeKey;
    std::optional<VodQueue> queue;
    std::optional<TvFileQueue> fileQueue;
    // The subtitle files offered with a file (title -> the files beside it, best first), and the
    // file's saved-server folder.
    std::function<QCoro::Task<QList<TvSubtitleFile>>(QString title)> subtitleLoader;
    std::optional<TvFolderRef> folder;
    // Whether the adult PIN guards the queued file now playing (none: the file opened first).
    std::function<bool(const QueuedFile *)> adultTest;
    // A running video taken back from the small window; the page owns it from then on.
    std::shared_ptr<TvVideo> adoptedVideo;

    bool live() const { return bool(channel); }
    bool file() const { return !channel && fileUrl.has_value(); }
};

// What one side list hands back to the player.
struct TvPlayerPick {
    ItemPtr item;
    std::optional<Episode> episode;
    std::vector<Episode> episodes;
    qint64 startMs = 0;
    std::vector<ChannelPtr> channels;
    std::optional<VodQueue> queue;
};

// The downloads' hold while a one-connection account plays.
struct TvPlayerDownloads {
    std::function<bool()> available;  // downloads are set up on this device
    std::function<bool()> hasActive;
    std::function<void()> pauseForPlayback;
    std::function<void()> resumeAfterPlayback;
};

// What a recording dialog of the player leaves: a note to show and an address to open live.
struct TvRecordAnswer {
    std::optional<QString> note;
    std::optional<QString> openUrl;
};

// A yes/no question over the player; the cancel button has the first focus.
struct TvConfirmAsk {
    QString title;
    QString text;
    QString confirm;
    QString confirmIcon;
    QString cancel;
};

// The record controls the player starts from: record or save a clip, the rolling recording.
struct TvPlayerRecording {
    std::function<QCoro::Task<TvRecordAnswer>(QQuickItem *context, TvVideo *video, QString channel, QString key,
                                              QString url)>
        toggleRecord;
    std::function<QCoro::Task<TvRecordAnswer>(QQuickItem *context, TvVideo *video, QString channel, QString key,
                                              QString url)>
        startBuffer;
    std::function<QCoro::Task<QString>(QQuickItem *context)> stopBuffer;
};

// The small window's part in a hand-over: whether it is on and holds a video, and showing a
// video in it with its title, the saver it calls with the video when it closes, the builder of
// the page that takes the video back, and what runs when it lets the video go.
using TvProgressSaver = std::function<void(TvVideo *)>;
struct TvMiniHandOver {
    std::shared_ptr<TvVideo> video;
    QString title;
    TvProgressSaver saver;
    std::function<TvPlayerScreen(std::shared_ptr<TvVideo>)> page;
    std::function<void()> onRelease;
};
struct TvPlayerMini {
    std::function<bool()> enabled;
    std::function<bool()> holdsVideo;
    std::function<void(TvMiniHandOver)> show;
};

// Everything the page reaches outside itself; standard() is the running app's.
struct TvPlayerServices {
    std::function<SettingsStore *()> settings;  // none while not loaded
    std::function<UserStore *()> user;
    std::function<std::shared_ptr<IptvSource>()> source;
    std::function<std::optional<AccountInfo>()> account;
    TvPlayerRecorder *recorder = nullptr;
    TvPlayerRecording recording;
    std::function<QCoro::Task<bool>(QQuickItem *context, TvConfirmAsk ask)> confirm;
    TvPlayerDownloads downloads;
    std::function<void(bool)> wakeLock;
    std::function<bool()> accessibleNavigation;
    // App hide and show; none on the "desktop" tag.
    AppLifecycle *lifecycle = nullptr;
    // Closes the small window (saving and disposing its video).
    std::function<void()> closeSmallWindow;
    std::function<std::shared_ptr<TvVideo>()> makeVideo;
    // Usage tracking of a playback; none makes no tracker.
    std::function<std::unique_ptr<PlaybackTracker>(int kind)> tracker;
    // The adult lock's view of channels: what it guards and where a zap lands; the list without
    // hidden adult channels (the current one kept); the PIN asked before a guarded channel.
    std::function<const ContentGuard *()> guard;
    std::function<std::vector<ChannelPtr>(const std::vector<ChannelPtr> &, const ChannelPtr &)> shownChannels;
    std::function<QCoro::Task<bool>(ItemPtr)> adultGate;
    // The catalog's whole live list (numbers are counted against it) and what keeps it alive.
    std::function<std::pair<ItemList, std::shared_ptr<const void>>()> liveChannels;
    QString platformTag;
    // The finished download of a catalog movie or episode on this TV; none without one.
    std::function<std::optional<QString>(ItemPtr, std::optional<Episode>)> localCopy;
    // Where file positions live; none: the process-wide home-media store.
    std::function<TvMediaResume *()> fileResume;
    // The language wishes; none when they cannot be read.
    std::function<std::optional<LangPrefs>()> langPrefs;
    // The adult lock asked again when it closes over what plays; none: never asked again.
    AdultLock *lock = nullptr;
    std::function<QCoro::Task<bool>(QQuickItem *context, QString message)> askPin;
    TvPlayerMini mini;
    // The online subtitle services; none searches nothing.
    std::function<SubtitleServices *()> subtitleServices;

    static TvPlayerServices standard();
};

}  // namespace vexo
