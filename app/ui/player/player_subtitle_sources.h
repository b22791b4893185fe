// The online subtitles of a player screen: the search sheet the subtitle sheet opens for the
// title, and the automatic search once per opened address when neither the audio nor a stream
// subtitle is in a wanted language.
#pragma once

#include "features/subtitles/player_online_subtitles.h"
#include "player/subtitle_session.h"
#include "player/vod_target.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>

#include <functional>
#include <memory>
#include <optional>

namespace vexo {

class EnginePlayer;
class IptvSource;
class SubtitleServices;
class UserStore;

class PlayerSubtitleSources : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<QPointer<QQuickItem>()> view;            // none once the screen is gone
        std::function<const std::optional<VodTarget> *()> vod;  // the title on demand, if any
        std::function<QString()> vodUrl;                       // the address opened for it
        std::function<QPointer<EnginePlayer>()> player;        // the current engine player
        std::function<std::shared_ptr<IptvSource>()> source;   // none unless the screen's own account
        std::function<UserStore *()> user;                     // learnt language hints
        std::function<void()> changed;                         // redraw the screen
        std::function<QString()> screenTitle;                  // the title the screen shows
    };

    PlayerSubtitleSources(SubtitleSession *session, Hooks hooks, QObject *parent = nullptr);

    // The services used; the process-wide ones when none are set.
    void setServices(SubtitleServices *services);
    SubtitleServices *services() const;

    // The title open now, as the online search knows it; none without one.
    std::optional<OnlineSubtitleTitle> title() const;
    // The user's subtitle languages, else the app's; Turkish first.
    static QStringList wantedLanguages();

    // The title the home-network picker looks for: "Show S01E05" for an episode, the movie's
    // title, else the screen's.
    QString networkTitle() const;
    // The subtitle sheet's "network" row: the home media picker for that title.
    QCoro::Task<std::optional<ExternalSubtitle>> fromNetwork(QPointer<QQuickItem> context);
    // The subtitle sheet's "online" row: the search sheet for the title; none when closed.
    QCoro::Task<std::optional<ExternalSubtitle>> fromOnline(QPointer<QQuickItem> context);
    // The engine reported its tracks: decides once per address whether to search by itself.
    void tracksReported();
    // The report the decision is taken on, from the player's tracks and the item's hints.
    PlayerOnlineSubtitles::TrackReport report(const EnginePlayer &player) const;

    PlayerOnlineSubtitles &online() { return *m_online; }

private:
    // The title on demand, with `url` as its address.
    std::optional<OnlineSubtitleTitle> itemTitle(const QString &url) const;
    ProviderInfoLookup lookup() const;
    QCoro::Task<> findOnline(QString url);

    QPointer<SubtitleSession> m_session;
    Hooks m_hooks;
    QPointer<SubtitleServices> m_services;
    std::unique_ptr<PlayerOnlineSubtitles> m_online;
};

}  // namespace vexo
