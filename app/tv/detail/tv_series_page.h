// The TV page of one catalog series: the compact header (cover, title, meta line, watch count,
// plot, the main button, favourite, own stars), the season chips with "Watched status", and the
// episodes of the selected season with their progress and watched marks. It loads the episodes
// once, opens on the season of the last episode watched and follows that pointer as it moves
// (not while a season was picked by hand, the list has the focus or the player is open).
// Playing opens the TV player with every episode of the series as its playlist.
#pragma once

#include "data/catalog/catalog.h"
#include "data/stores/user_store.h"
#include "features/app_session.h"
#include "tv/player/tv_player_screen.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace vexo {

class TvMyRating;
class TvUserDataListener;

struct TvSeriesPageServices {
    AppSession *app = nullptr;  // the app state when none is given
    // Opens the player and completes when it has closed; tvPlayUntilClosed when none is given.
    std::function<QCoro::Task<>(QQuickItem *, TvPlayerScreen)> opener;
    // "Watched status" of the whole series; the page's own options dialog when none is given.
    std::function<QCoro::Task<>(QQuickItem *, SeriesPtr)> watchedOptions;
};

class TvSeriesPage : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString picture READ picture CONSTANT)
    Q_PROPERTY(QString plot READ plot NOTIFY changed)
    Q_PROPERTY(QString meta READ meta NOTIFY changed)
    Q_PROPERTY(QString markLabel READ markLabel NOTIFY changed)
    Q_PROPERTY(bool markWatched READ markWatched NOTIFY changed)
    Q_PROPERTY(bool hasUser READ hasUser CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool retryShown READ retryShown NOTIFY changed)
    Q_PROPERTY(QVariantList seasons READ seasonsValue NOTIFY seasonsChanged)
    Q_PROPERTY(int season READ seasonValue NOTIFY changed)
    Q_PROPERTY(QVariantList episodes READ episodesValue NOTIFY episodesChanged)
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    Q_PROPERTY(bool primaryShown READ primaryShown NOTIFY changed)
    Q_PROPERTY(QString primaryText READ primaryText NOTIFY changed)
    Q_PROPERTY(bool startShown READ startShown NOTIFY changed)
    Q_PROPERTY(QString favoriteText READ favoriteText NOTIFY changed)
    Q_PROPERTY(bool favorite READ favorite NOTIFY changed)
    Q_PROPERTY(QObject *rating READ ratingObject CONSTANT)
    Q_PROPERTY(QString pointerId READ pointerValue NOTIFY changed)
    Q_PROPERTY(int downloadRevision READ downloadRevision NOTIFY downloadsChanged)
public:
    TvSeriesPage(SeriesPtr series, TvSeriesPageServices services = {}, QObject *parent = nullptr);
    ~TvSeriesPage() override;

    QPointer<QQuickItem> view;
    std::function<bool()> shown;
    void start();

    const SeriesPtr &series() const { return m_series; }
    const std::vector<Episode> &allEpisodes() const { return m_all; }
    std::vector<int> seasonNumbers() const;
    // The episodes of one season in their order; empty when the series has no such season.
    std::vector<Episode> seasonEpisodes(int season) const;
    AppSession *app() const { return m_app; }
    bool isShownNow() const { return isShown(); }
    std::optional<int> season() const { return m_season; }
    bool seasonPicked() const { return m_seasonPicked; }

    QString title() const { return m_series->title; }
    QString picture() const { return m_series->cover.value_or(QString()); }
    QString plot() const { return m_plot.value_or(QString()); }
    QString meta() const;
    QString markLabel() const;
    bool markWatched() const;
    bool hasUser() const { return m_store != nullptr; }
    bool loading() const { return m_loading; }
    bool failed() const { return m_failed; }
    QString message() const;
    bool retryShown() const { return m_failed && hasSource(); }
    QVariantList seasonsValue() const;
    int seasonValue() const { return m_season.value_or(0); }
    QVariantList episodesValue() const;
    int revision() const { return m_revision; }
    bool primaryShown() const { return !m_loading && !m_all.empty(); }
    QString primaryText() const;
    bool startShown() const;
    bool favorite() const;
    QString favoriteText() const;
    TvMyRating *rating() const { return m_rating; }
    QObject *ratingObject() const;
    QString pointerValue() const { return m_pointerId.value_or(QString()); }

    // The episode the main button plays and where: the pointer's rule; none for "Play first episode".
    struct Target {
        Episode episode;
        qint64 startMs = 0;
    };
    std::optional<Target> resumeTarget() const;
    // What playing `episode` opens; `start` none reads the stored progress.
    TvPlayerScreen playScreen(const Episode &episode, std::optional<qint64> start) const;

    // Row data read on every draw (QML binds them to `revision`).
    Q_INVOKABLE double progressOf(const QString &episodeId) const;
    Q_INVOKABLE bool watchedOf(const QString &episodeId) const;
    // The episode's download mark: {state, progress, label}; empty without a download (QML
    // binds it to `downloadRevision`).
    Q_INVOKABLE QVariantMap downloadOf(const QString &episodeId) const;
    int downloadRevision() const { return m_downloadRevision; }

    Q_INVOKABLE void pickSeason(int season);
    Q_INVOKABLE void playEpisode(int row);
    Q_INVOKABLE void playPrimary();
    Q_INVOKABLE void playFromStart();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void toggleFavorite();
    Q_INVOKABLE void watchedStatus();
    // The options of the episode at `row` of the shown season, or of a season (a long press).
    Q_INVOKABLE void episodeOptions(int row);
    Q_INVOKABLE void seasonOptions(int season);
    // Whether the focus is inside the episode list (the list tells).
    Q_INVOKABLE void setListFocused(bool focused) { m_listFocused = focused; }

    QCoro::Task<> load();
    QCoro::Task<> play(Episode episode, std::optional<qint64> start);
    void followPointer(bool force = false);
    // The user's data changed: follow the pointer (not while playing), then redraw.
    void onUserData();

Q_SIGNALS:
    void changed();
    void episodesChanged();
    // The seasons themselves (not the selected one) changed: after a load.
    void seasonsChanged();
    // After playing from the list moved the page to another season: focus that season's chip.
    void focusChip(int season);
    // Any download changed.
    void downloadsChanged();

private:
    bool hasSource() const { return m_app && m_app->source(); }
    bool isShown() const { return !shown || shown(); }
    void redraw();
    std::vector<Episode> seasonList() const;

    SeriesPtr m_series;
    QPointer<AppSession> m_app;
    QPointer<UserStore> m_store;
    TvSeriesPageServices m_services;
    TvUserDataListener *m_listener = nullptr;
    TvMyRating *m_rating = nullptr;
    std::vector<Episode> m_all;
    std::vector<std::pair<int, std::vector<Episode>>> m_seasons;
    std::optional<int> m_season;
    std::optional<QString> m_plot, m_genre, m_imdbId, m_originalName;
    bool m_loading = true;
    bool m_failed = false;
    std::optional<QString> m_pointerId;
    bool m_seasonPicked = false;
    bool m_playing = false;
    bool m_listFocused = false;
    bool m_started = false;
    int m_revision = 0;
    int m_downloadRevision = 0;
};

// Pushes the series' page over the navigator of `context` and completes when it has closed.
QCoro::Task<> tvOpenSeries(QQuickItem *context, SeriesPtr series);

}  // namespace vexo
