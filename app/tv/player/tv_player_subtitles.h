// The TV player's subtitles for on-demand titles: the files offered beside a server file, the
// one automatic online subtitle per open for a title without a wanted language, the search
// request of the current title, and the two ways the options panel adds one (the online search
// panel, a file on a saved server or USB disk). The subtitle delay goes back to zero at every open.
#pragma once

#include "features/media/tv_media_backend.h"
#include "features/subtitles/online_subtitle.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QQuickItem;

namespace vexo {

class SubtitleServices;
class TvPlayerSpine;
struct TvPlayerState;

class TvPlayerSubtitles : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kPollMs = 500;
    static constexpr int kAudioPolls = 30;     // about 15 s before the automatic search
    static constexpr int kDurationPolls = 60;  // about 30 s before the offered files go in anyway
    static constexpr qint64 kDetailsMs = 8000;
    static constexpr qint64 kHashMs = 12000;

    // Where the request comes from, for the online search panel.
    using QuerySource = std::function<QCoro::Task<std::optional<SubtitleQuery>>()>;
    // The online search panel over the player: completes with the subtitle picked, or none.
    using OnlinePanel = std::function<QCoro::Task<std::optional<FetchedSubtitle>>(QQuickItem *context, QuerySource query)>;
    // The home-server subtitle picker over the player.
    using NetworkPicker = std::function<QCoro::Task<std::optional<TvSubtitleFile>>(
        QQuickItem *context, TvMediaBackend *backend, std::optional<TvFolderRef> folder, QString videoName)>;

    explicit TvPlayerSubtitles(TvPlayerSpine &page);

    void resetSubDelay();
    // The files offered with a file page's file: added last to first once it has a duration (the
    // best match ends selected); none offered leads to the automatic search once an audio track
    // is known. Stops when another file opens or the page goes; a failing loader stops silently.
    QCoro::Task<> loadFileSubtitles(QString title);
    // One automatic online subtitle per open, for a title that neither sounds nor is subtitled in
    // a wanted language.
    QCoro::Task<> maybeFindOnline();
    // maybeFindOnline once the running notification is over (catalog pages, at the first track
    // choice of an open).
    void findOnlineSoon();
    // The request of the current title, built once per open; none on live pages.
    QCoro::Task<std::optional<SubtitleQuery>> subtitleQuery();
    QStringList wantedLangs() const;
    QCoro::Task<> addFetched(FetchedSubtitle fetched, QString note);
    QCoro::Task<> pickOnlineSubtitle();
    QCoro::Task<> pickNetworkSubtitle();
    bool canPickNetworkSubtitle() const;
    // What the home-server picker matches against: the file title, "Show S01E03", or the movie's.
    QString networkSearchTitle() const;

    // The online search panel (none: the row does nothing) and the home-server picker (the TV's
    // own unless a test gives another).
    OnlinePanel onlinePanel;
    NetworkPicker networkPicker;

private:
    bool hasAudio() const;
    SubtitleServices *services() const;
    QString encoding() const;
    QString addedNote(const QString &name) const;
    // Decodes and adds one subtitle, then shows the note; nothing when another source opened.
    QCoro::Task<> addDecoded(QByteArray bytes, std::optional<QString> lang, QString name, QString note);

    TvPlayerSpine &p;
    TvPlayerState &s;
    std::optional<SubtitleQuery> m_query;
    int m_queryGen = -1;
    int m_autoFindGen = -1;
};

}  // namespace vexo
