// Playing a file of a home media server from the TV folder browser: the adult PIN before a guarded
// recording, an address the TV player can open (never a download first), the resume question,
// the folder's other playable videos as the queue, the subtitle loader and the adult-guard test
// the player is given. Every step after a wait stops quietly when the screen is gone.
#pragma once

#include "features/media/tv_media_backend.h"
#include "player/play_queue.h"
#include "tv/player/tv_player_screen.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QQuickItem;

namespace vexo {

class AdultLock;
class TvMediaBrowser;

// The page that builds the player for one server file.
struct TvServerPlayer {
    QString fileUrl;
    QString title;
    QString resumeKey;
    qint64 startMs = 0;
    std::optional<TvFileQueue> queue;
    std::function<QCoro::Task<QList<TvSubtitleFile>>(QString title)> subtitles;
    std::optional<TvFolderRef> folder;
    // The queued file now playing, or none for the file the player was opened with.
    std::function<bool(const QueuedFile *)> adultGuard;

    TvPlayerScreen screen() const;
};

// What a play attempt reaches outside the browser; the running app's unless a test brings its own.
struct TvServerPlaySteps {
    std::function<TvMediaBackend *()> backend;
    std::function<bool()> shown;
    std::function<void(QString text)> note;
    std::function<AdultLock *()> lock;
    std::function<QCoro::Task<bool>(QString message)> askPin;
    // The chosen start, or none when the question was closed.
    std::function<QCoro::Task<std::optional<qint64>>(QString title, qint64 storedMs)> askResume;
    // Opens the player; completes when it has closed (or at once in the small window).
    std::function<QCoro::Task<>(TvServerPlayer page)> openPlayer;
    std::function<std::optional<qint64>(const QString &key)> resumeAt;

    // The TV's own pages and dialogs over `context`.
    static TvServerPlaySteps standard(QQuickItem *context);
};

// "Resume (mm:ss)" in the active language.
QString tvResumeButtonText(qint64 ms);
// The address a file plays from: the backend's, else the entry's own only for a server without
// a sign-in (a signed-in address never goes to the player); none when it does not play here.
std::optional<QString> tvServerPlayAddress(const TvServerConnection &server, const TvServerEntry &entry,
                                           const std::optional<QString> &resolved);

class TvServerPlay {
public:
    TvServerPlay(TvMediaBrowser *browser, TvServerPlaySteps steps);

    // OK on an entry: the PIN when the lock guards it, then into the folder or play the file.
    QCoro::Task<> openEntry(TvServerEntry entry);
    QCoro::Task<> play(TvServerEntry entry);
    // The playable, unguarded videos of the shown listing, at the entry; none for a non-video.
    std::optional<TvFileQueue> queueFor(const TvServerConnection &server, const TvServerEntry &entry) const;
    // The address of a queued file when the player reaches it (a failure passes through).
    static QCoro::Task<std::optional<QString>> playableUrl(QPointer<TvMediaBackend> backend, TvServerConnection server,
                                                           TvServerEntry entry);
    // The subtitle languages asked for: the stored "sr" list, then the interface's language.
    static QStringList subtitleLanguages();

    const TvServerPlaySteps &steps() const { return m_steps; }

private:
    bool gone() const;
    bool guarded(const QString &id, const QString &name, bool isDir) const;

    QPointer<TvMediaBrowser> m_browser;
    TvServerPlaySteps m_steps;
};

}  // namespace vexo
