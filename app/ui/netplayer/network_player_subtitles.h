// The network player's subtitles by itself: the files beside the video in its server folder,
// else a DLNA server's captions, else one found online; the stream's tracks chosen by the
// language wishes; the same subtitles back after a reopen; and the subtitle sheet's sources
// (the server's folders, the online search, a file of this device).
#pragma once

#include "features/subtitles/online_subtitle.h"
#include "features/subtitles/subtitle_folder.h"
#include "player/subtitle_session.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>

#include <functional>
#include <optional>

namespace vexo {

class EnginePlayer;
class MediaSourceService;
class SubtitleServices;

class NetworkPlayerSubtitles : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kLimit = 8388608;
    static constexpr int kMaxCandidates = 5;
    static constexpr qint64 kDurationWaitMs = 30000;
    static constexpr qint64 kTracksWaitMs = 5000;
    static constexpr qint64 kOnlineTracksWaitMs = 15000;
    static constexpr qint64 kHashMs = 12000;

    struct Hooks {
        std::function<bool()> shown;                     // shown and not closing
        std::function<QString()> title;                  // the file playing now
        std::function<QString()> url;                    // the address opened for it
        std::function<QPointer<EnginePlayer>()> player;  // the active player
        std::function<QString()> encoding;               // the "subEncoding" setting
        std::function<void()> changed;                   // redraw the screen
        std::function<QPointer<QQuickItem>()> view;
        std::optional<SubtitleFolder> folder;
    };

    NetworkPlayerSubtitles(SubtitleSession *session, Hooks hooks, QObject *parent = nullptr);

    // The services used; the process-wide ones when none are set.
    void setServices(MediaSourceService *media, SubtitleServices *online);
    MediaSourceService *media() const;
    SubtitleServices *online() const;

    // The file just started: the folder's files, the DLNA captions, the tracks, the online search.
    QCoro::Task<> autoSubtitle();
    // The online search for `title`, once the stream's tracks are known.
    QCoro::Task<> maybeFindOnline(QString title);
    // The query of the current address, built once per address (the hash at most 12 s).
    QCoro::Task<SubtitleQuery> subtitleQuery();
    // After a reopen of the same file: the extra tracks and the session's subtitle again.
    QCoro::Task<> restore();
    // Another file: its extra subtitles are gone.
    void reset() { m_extras.clear(); }
    const QList<ExternalSubtitle> &extras() const { return m_extras; }

    // The subtitle sheet's sources.
    QCoro::Task<std::optional<ExternalSubtitle>> fromNetwork(QPointer<QQuickItem> context);
    QCoro::Task<std::optional<ExternalSubtitle>> fromOnline(QPointer<QQuickItem> context);
    QCoro::Task<std::optional<ExternalSubtitle>> fromDevice(QPointer<QQuickItem> context);

    // The subtitle languages of the wishes, then the app's.
    static QStringList folderLanguages();

private:
    struct Step {
        QString title;
        QPointer<EnginePlayer> player;
        bool pinned = false;  // the player is remembered
    };
    Step begin() const;
    // Still the same screen, title and (once remembered) player.
    bool still(Step &step, bool pinPlayer = false) const;
    QString encoding() const;

    QPointer<SubtitleSession> m_session;
    Hooks m_hooks;
    QPointer<MediaSourceService> m_media;
    QPointer<SubtitleServices> m_online;
    QList<ExternalSubtitle> m_extras;
    std::optional<std::pair<QString, SubtitleQuery>> m_queryCache;
};

// Waits until the test holds, the player goes, or `ms` pass on the app's clock; true when it holds.
QCoro::Task<bool> waitForPlayer(QPointer<EnginePlayer> player, std::function<bool(const EnginePlayer &)> test, qint64 ms);
// A real track of the player's list: neither "auto" nor "no".
bool hasRealAudio(const EnginePlayer &player);

}  // namespace vexo
