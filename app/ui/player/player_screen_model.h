// The desktop player screen's state: what it plays (a live channel and its zap list), the two-slot
// player it owns, the chrome's visibility and timers, the side list's opening, the keys, clicks
// and the wheel, and how it leaves. PlayerScreen.qml draws it; the live road plays the channels.
#pragma once

#include "analytics/analytics.h"
#include "core/clock.h"
#include "data/catalog/catalog.h"
#include "player/dual_player.h"
#include "player/live_reconnect.h"
#include "player/live_road.h"
#include "player/open_playbacks.h"
#include "player/player_handoff.h"
#include "player/vod_target.h"
#include "player/subtitle_drawing.h"
#include "player/subtitle_session.h"
#include "ui/shell/page_routes.h"
#include "player/vod_road.h"
#include "player/stream_info.h"
#include "ui/player/player_seeking.h"
#include "ui/player/player_subtitle_sources.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariant>

#include <memory>

namespace vexo {

class NavRoute;
class PlayerScreenBackground;
class UserStore;

// The chrome's title of a title on demand: the display title, and for an episode " · S1 E2"
// ("S1 B2" in Turkish).
QString playerTitle(const VodTarget &vod, bool turkish);

class PlayerScreenModel : public QObject, public OpenPlayback {
    Q_OBJECT
    // The page's route (a PageRoute: item = the channel, list = the channels to zap through).
    Q_PROPERTY(QVariant route READ route WRITE setRoute NOTIFY routeChanged)
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY routeChanged)
    Q_PROPERTY(bool live READ live NOTIFY routeChanged)
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    Q_PROPERTY(QString currentKey READ currentKey NOTIFY stateChanged)
    Q_PROPERTY(QString qualityText READ qualityText NOTIFY stateChanged)
    Q_PROPERTY(bool canPickQuality READ canPickQuality NOTIFY stateChanged)
    Q_PROPERTY(bool canZap READ canZap NOTIFY stateChanged)
    Q_PROPERTY(QObject *activeOutput READ activeOutput NOTIFY playerChanged)
    Q_PROPERTY(QObject *pendingOutput READ pendingOutput NOTIFY playerChanged)
    Q_PROPERTY(QObject *activePlayer READ activePlayer NOTIFY playerChanged)
    Q_PROPERTY(QString freezeFrame READ freezeFrame NOTIFY playerChanged)
    Q_PROPERTY(bool started READ started NOTIFY stateChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY stateChanged)
    Q_PROPERTY(bool bufferingForced READ bufferingForced NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(QString errorTitle READ errorTitle NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    // Maps with "id", "label" and "primary".
    Q_PROPERTY(QVariantList errorActions READ errorActions NOTIFY stateChanged)
    Q_PROPERTY(QString openingText READ openingText NOTIFY stateChanged)
    Q_PROPERTY(QString switchingText READ switchingText NOTIFY stateChanged)
    Q_PROPERTY(bool controlsVisible READ controlsVisible NOTIFY chromeChanged)
    Q_PROPERTY(bool listOpen READ listOpen NOTIFY chromeChanged)
    Q_PROPERTY(int listOpens READ listOpens NOTIFY chromeChanged)
    Q_PROPERTY(bool cursorHidden READ cursorHidden NOTIFY chromeChanged)
    Q_PROPERTY(double volume READ volume NOTIFY stateChanged)
    Q_PROPERTY(bool muted READ muted NOTIFY stateChanged)
    Q_PROPERTY(int aspect READ aspectValue NOTIFY stateChanged)
    Q_PROPERTY(bool windowFullscreen READ windowFullscreen NOTIFY stateChanged)
    Q_PROPERTY(QString reconnectingText READ reconnectingText NOTIFY stateChanged)
    // Titles on demand: previous and next episode, and the up-next card.
    Q_PROPERTY(bool hasEpisodes READ hasEpisodes NOTIFY stateChanged)
    Q_PROPERTY(bool nextUpShown READ nextUpShown NOTIFY stateChanged)
    Q_PROPERTY(bool nextUpEarly READ nextUpEarly NOTIFY stateChanged)
    Q_PROPERTY(int nextUpLeft READ nextUpLeft NOTIFY stateChanged)
    Q_PROPERTY(QString nextUpTitle READ nextUpTitle NOTIFY stateChanged)
    Q_PROPERTY(QString nextUpSubtitle READ nextUpSubtitle NOTIFY stateChanged)
    Q_PROPERTY(QString nextUpPicture READ nextUpPicture NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap subtitleStyle READ subtitleStyle NOTIFY settingsChanged)
    Q_PROPERTY(QString subtitleEncoding READ subtitleEncoding NOTIFY settingsChanged)
    // The media session, the picture-in-picture window and the PIN asked again.
    Q_PROPERTY(QObject *background READ backgroundObject NOTIFY backgroundChanged)
    // What the screen it replaces passed on (a PlayerHandoff as a map); set before start.
    Q_PROPERTY(QVariantMap handoff READ handoff WRITE setHandoff NOTIFY routeChanged)
    // The programme on now and the next one of the live channel, from its short guide.
    Q_PROPERTY(QString nowTitle READ nowTitle NOTIFY guideChanged)
    Q_PROPERTY(QString nextTitle READ nextTitle NOTIFY guideChanged)
    Q_PROPERTY(QString nowNextText READ nowNextText NOTIFY guideChanged)
    Q_PROPERTY(bool canShowGuide READ canShowGuide NOTIFY stateChanged)
    // What the chrome shows now: "main", "extras", "centre" (lists of controls), "centreGap",
    // "seekBar" and "volumeBar".
    Q_PROPERTY(QVariantMap controls READ controls NOTIFY controlsChanged)
    // The seek bar, skips, previews and Play/Pause of titles on demand (a PlayerSeeking).
    Q_PROPERTY(QObject *seeking READ seekingObject CONSTANT)
    // The speed and sleep-timer badges: maps with "icon", "text" and "label".
    Q_PROPERTY(QVariantList statusBadges READ statusBadges NOTIFY badgesChanged)
    Q_PROPERTY(bool locked READ locked NOTIFY chromeChanged)
public:
    static constexpr qint64 kHideMs = 4000;
    static constexpr qint64 kPauseShowMs = 300;
    static constexpr double kBarTop = 96;
    static constexpr double kBarBottom = 110;

    explicit PlayerScreenModel(QObject *parent = nullptr);
    ~PlayerScreenModel() override;

    QVariant route() const { return m_routeValue; }
    void setRoute(const QVariant &route);
    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);

    // Runs the screen's start-up once its route and view are set.
    Q_INVOKABLE void start();

    // Keys and pointer: true when the screen used the key.
    Q_INVOKABLE bool key(int key, int modifiers, bool repeat, bool textFieldFocus = false);
    Q_INVOKABLE void tapDown();
    // A click at height y of a screen of the given height; mouse false for touch and pen.
    Q_INVOKABLE void click(double y, double height, bool mouse = true);
    Q_INVOKABLE void doubleClick(bool mouse = true);
    Q_INVOKABLE void wheel(double dy);
    Q_INVOKABLE void hover();
    // The mouse at height y over a screen of the given height; left: it left the screen.
    Q_INVOKABLE void hoverAt(double y, double height);
    Q_INVOKABLE void hoverLeft();
    // A tap on a control of the chrome, by its id.
    Q_INVOKABLE void control(const QString &id);
    Q_INVOKABLE void openOptions();
    Q_INVOKABLE void unlock();
    Q_INVOKABLE void setOverBar(bool over);
    // A chrome button holds the keyboard focus: the chrome stays until the focus leaves it.
    Q_INVOKABLE void setKeysInChrome(bool in);

    Q_INVOKABLE void showControls();
    // Shows the chrome and keeps it up (no hide timer).
    void holdControls();
    // The chrome's hide timer: started afresh, or stopped.
    void scheduleHide();
    void cancelHide();
    Q_INVOKABLE void toggleControls();
    Q_INVOKABLE void openList();
    Q_INVOKABLE void closeList();
    // A channel of the side list (its key and the list it was shown in, as catalog keys).
    Q_INVOKABLE void pickChannel(const QString &key, const QStringList &listKeys);
    Q_INVOKABLE void playPause();
    Q_INVOKABLE void toggleMute();
    Q_INVOKABLE void toggleFullscreen();
    Q_INVOKABLE void cycleAspect();
    Q_INVOKABLE void setVolume(double volume);
    Q_INVOKABLE void zap(int step);
    Q_INVOKABLE void back();
    Q_INVOKABLE void errorAction(const QString &id);
    Q_INVOKABLE void openSubtitles();
    Q_INVOKABLE void openAudio();
    Q_INVOKABLE void pickQuality();
    // The live channel's schedule in a sheet.
    Q_INVOKABLE void showGuide();
    // A PlayerPick of the side list.
    Q_INVOKABLE void pick(const QVariant &pick);
    // What the side list opens on (a SideListSetup).
    Q_INVOKABLE QVariant sideListSetup() const;
    // Hands the playback over to the multiview (when a multiview page is known).
    Q_INVOKABLE void openMultiview();
    Q_INVOKABLE void goEpisode(int step);
    Q_INVOKABLE void playNext();
    Q_INVOKABLE void dismissNextUp();

    // OpenPlayback
    QObject *playbackRoute() const override;
    bool closeNow(bool handOverDownloads = false) override;
    void saveNow() override;

    bool live() const { return bool(m_startChannel); }
    QString title() const;
    QString currentKey() const;
    QString qualityText() const;
    bool canPickQuality() const;
    bool canZap() const { return live() && m_road && m_road->channels().size() > 1; }
    QObject *activeOutput() const;
    QObject *pendingOutput() const;
    QObject *activePlayer() const;
    EnginePlayer *enginePlayer() const;
    // The subtitle sheet's online search and the automatic search of each opened title.
    PlayerSubtitleSources *subtitleSources() const { return m_subtitleSources.get(); }
    QString freezeFrame() const { return m_freezeUrl; }
    bool started() const { return m_started; }
    bool playing() const;
    bool bufferingForced() const;
    bool failed() const;
    QString errorTitle() const;
    QString errorMessage() const;
    QVariantList errorActions() const;
    QString openingText() const { return m_road ? m_road->openingText() : QString(); }
    QString switchingText() const { return m_road ? m_road->switchingText() : QString(); }
    bool controlsVisible() const { return m_controlsVisible; }
    bool listOpen() const { return m_listOpen; }
    int listOpens() const { return m_listOpens; }
    bool cursorHidden() const { return !m_controlsVisible && !m_listOpen; }
    double volume() const;
    bool muted() const { return volume() <= 0; }
    VideoAspect aspect() const { return m_aspect; }
    int aspectValue() const { return int(m_aspect); }
    bool windowFullscreen() const { return m_windowFullscreen; }
    bool leaving() const { return m_leaving; }
    bool heldDownloads() const { return m_heldDownloads; }
    DualPlayer *dualPlayer() const { return m_dp.get(); }
    LiveRoad *road() const { return m_road.get(); }
    QVariantMap subtitleStyle() const;
    QString subtitleEncoding() const;
    PlayerScreenBackground *background() const { return m_background; }
    QObject *backgroundObject() const;
    QVariantMap handoff() const { return m_handoff.toMap(); }
    void setHandoff(const QVariantMap &map) { m_handoff = PlayerHandoff::fromMap(map); }
    QString nowTitle() const { return m_nowTitle; }
    QString nextTitle() const { return m_nextTitle; }
    QString nowNextText() const;
    bool canShowGuide() const;
    bool handedOver() const { return m_handedOver; }

    // The multiview page for the first content and the hand-over; unset until the multiview
    // registers it. A function-local static: no initialiser of another file can reset it.
    using MultiviewPage = std::function<std::optional<QmlPage>(const MultiviewInitial &, const PlayerHandoff &)>;
    static MultiviewPage &multiviewPage();
    // Replaces this screen by the page, passing on full screen and the download hold.
    bool replaceWith(const QmlPage &page);
    QString reconnectingText() const;
    bool hasEpisodes() const { return m_vodRoad && m_vodRoad->episodeSpot().has_value(); }
    bool nextUpShown() const { return m_vodRoad && m_vodRoad->nextUp().has_value(); }
    bool nextUpEarly() const { return m_vodRoad && m_vodRoad->nextUpEarly(); }
    int nextUpLeft() const { return m_vodRoad ? m_vodRoad->nextUpLeft() : 0; }
    QString nextUpTitle() const;
    QString nextUpSubtitle() const;
    QString nextUpPicture() const;
    VodRoad *vodRoad() const { return m_vodRoad.get(); }
    LiveReconnect *liveReconnect() const { return m_reconnect.get(); }
    bool hidden() const { return m_hidden; }
    // The downloaded copy of a title for the active profile; replaceable for tests.
    static std::function<std::optional<QString>(const VodTarget &)> localPathOf;
    bool onDemand() const;
    QVariantMap controls() const;
    QObject *seekingObject() const { return m_seeking.get(); }
    PlayerSeeking *seeking() const { return m_seeking.get(); }
    QVariantList statusBadges() const;
    bool locked() const { return m_locked; }
    MpvSpeed &speed() { return m_speed; }
    bool paused() const;
    int hideMs() const;

    // Replaceable for tests: the player the screen is made with.
    static std::function<std::unique_ptr<DualPlayer>(bool live, bool singleConnection)> newPlayer;
    // Starts the engine of a player page about to be made for the route; the page's screen
    // takes it when it starts (an engine nobody takes goes after a few seconds).
    static void prepareAhead(const PageRoute &route);

Q_SIGNALS:
    void routeChanged();
    void stateChanged();
    // Only when the layout itself differs: views rebuild their buttons from it.
    void controlsChanged();
    void chromeChanged();
    void playerChanged();
    void settingsChanged();
    void backgroundChanged();
    void guideChanged();
    void badgesChanged();

private:
    QCoro::Task<> loadEpg(ChannelPtr channel, int generation);
    QCoro::Task<> runGuide();
    void onRoad();

private:
    void onSleep();
    void setupSeeking();
    void setupSubtitleSources();
    void openQuietly(bool keepControls);
    QCoro::Task<> firstStart();
    NavRoute *ensureRoute();
    void takeOverHeldDownloads();
    void onPlayer();
    void attach(EnginePlayer *player);
    void onPlaying(bool playing);
    void setControls(bool on);
    void nudgeVolume(double step);
    void applyAspect(EnginePlayer *player);
    void leaveNow();
    void onAppState();
    bool ownAccount() const;
    UserStore *user() const;
    std::optional<QString> liveUrl(const LiveVariant &variant) const;
    void reconnect();
    void refreshFreeze();
    void notify() {
        Q_EMIT stateChanged();
        refreshControls();
    }
    void refreshControls();
    QCoro::Task<> runQuality();
    QCoro::Task<> retry();
    void makeVodRoad();
    void makeReconnect();
    std::optional<QString> streamUrl(const VodTarget &target) const;
    void onAppHidden();
    void onAppShown();
    void onSettings();
    void releasePlayback();

    QVariant m_routeValue;
    QPointer<QQuickItem> m_view;
    ChannelPtr m_startChannel;
    std::vector<ChannelPtr> m_startChannels;
    bool m_begun = false;
    std::optional<QString> m_profileId;
    bool m_leftAccount = false;
    bool m_leaving = false;
    bool m_single = false;
    bool m_heldDownloads = false;
    bool m_windowFullscreen = false;
    bool m_started = false;
    bool m_stopped = false;
    bool m_liveFailed = false;
    bool m_controlsVisible = false;
    std::optional<bool> m_chromeAtPress;  // from the last press until its click
    bool m_overBar = false;
    bool m_keysInChrome = false;
    bool m_listOpen = false;
    int m_listOpens = 0;
    double m_volumeBeforeMute = 100;
    VideoAspect m_aspect = VideoAspect::fit;
    QVariantMap m_shownControls;
    QString m_freezeUrl;
    std::unique_ptr<DualPlayer> m_dp;
    std::unique_ptr<LiveRoad> m_road;
    QPointer<EnginePlayer> m_attached;
    QList<QMetaObject::Connection> m_playerSubs;
    std::unique_ptr<SubtitleDrawing> m_drawing;
    std::unique_ptr<PlaybackTracker> m_tracker;
    SubtitleSession m_subtitles;
    AudioDelay m_audioDelay;
    std::unique_ptr<PlayerSubtitleSources> m_subtitleSources;
    std::unique_ptr<ClockTimer> m_hideTimer;
    std::optional<double> m_hoverY;
    double m_hoverHeight = 0;
    bool m_locked = false;
    bool m_sleepStopped = false;  // the sleep timer stopped a live channel
    MpvSpeed m_speed;
    std::unique_ptr<PlayerSeeking> m_seeking;
    std::unique_ptr<ClockTimer> m_pauseTimer;
    QPointer<NavRoute> m_route;
    bool m_registered = false;
    PlayerScreenBackground *m_background = nullptr;
    PlayerHandoff m_handoff;
    bool m_handedOver = false;
    QString m_nowTitle;
    QString m_nextTitle;
    int m_guideGen = 0;
    int m_guideAsked = 0;
    std::shared_ptr<const VodTarget> m_startVod;
    std::unique_ptr<VodRoad> m_vodRoad;
    std::unique_ptr<LiveReconnect> m_reconnect;
    bool m_hidden = false;
};

}  // namespace vexo
