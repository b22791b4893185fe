/*
 * Loads a series' episodes from the app's source, groups them by season and gives QML the texts,
 * rows and actions built on them. start() begins the first load(), which fills m_all and m_seasons
 * and selects m_season; the episode rows and the row numbers QML sends back refer to that season.
 * Progress, watched marks and the resume target are read from the user store at the call, so
 * redraw() is what makes QML ask for them again. Changes of user data and the end of play() both
 * go through followPointer(), which may move m_season. load() and play() hold a QPointer to the
 * page, as it can be deleted while they wait.
 */
#include "tv/detail/tv_series_page.h"

#include "core/log.h"
#include "data/iptv_source.h"
#include "data/stores/progress.h"
#include "features/movie_info.h"
#include "features/rating_service.h"
#include "features/tv_downloads_adapter.h"
#include "l10n/ui_language.h"
#include "player/episode_list.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"
#include "state/watch_mark.h"
#include "tv/detail/tv_detail_header.h"
#include "tv/detail/tv_detail_rating.h"
#include "tv/detail/tv_download_start.h"
#include "tv/detail/tv_series_options.h"
#include "tv/shell/tv_root_model.h"
#include "tv/toolkit/tv_watched.h"

#include <QUrl>

namespace vexo {

namespace {

const QUrl kPage(QStringLiteral("qrc:/qt/qml/Vexo/tv/detail/TvSeriesScreen.qml"));

// Starts a task without waiting for it. The task is passed as a parameter, not captured:
// parameters live in the coroutine's frame, while the lambda object is gone once this call
// returns.
void run(QCoro::Task<> task) {
    [](QCoro::Task<> t) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception &e) {
            logLine(QStringLiteral("tv-series"), QString::fromUtf8(e.what()));
        }
    }(std::move(task));
}

// The store keeps an episode's progress under its prefixed id: episode "42" is looked up as
// "ep:42".
QString episodeKey(const QString &id) { return QStringLiteral("ep:") + id; }

QString codeOf(const Episode &e) {
    return tr2(QStringLiteral("S%1 E%2"), QStringLiteral("S%1 B%2")).arg(e.season).arg(e.episodeNum);
}

}  // namespace

TvSeriesPage::TvSeriesPage(SeriesPtr series, TvSeriesPageServices services, QObject *parent)
    : QObject(parent), m_series(std::move(series)), m_services(std::move(services)) {
    m_app = m_services.app ? m_services.app : AppState::instance();
    // m_store is set here and nowhere else, so a page built without an open user stays without
    // one, and hasUser can be CONSTANT.
    UserStore *store = m_app ? m_app->user() : nullptr;
    m_store = store;
    // isShown() is evaluated when the listener asks, so `shown` may be set after construction, as
    // tvOpenSeries() does.
    m_listener = new TvUserDataListener(store, [this] { return isShown(); }, this);
    m_listener->opener = m_services.opener;
    connect(m_listener, &TvUserDataListener::rebuild, this, &TvSeriesPage::onUserData);
    m_rating = new TvMyRating(store, m_series, this);
    // The lambda holds a copy of the QPointer and looks the catalog up at each call, so it yields
    // null once the session is gone.
    if (m_app)
        m_rating->catalog = [app = m_app] { return app ? app->catalog().get() : nullptr; };
}

TvSeriesPage::~TvSeriesPage() = default;

void TvSeriesPage::start() {
    // A second call would load twice and connect twice to the downloads, counting each change
    // double.
    if (m_started)
        return;
    m_started = true;
    run(load());
    if (RatingService *ratings = RatingService::instance())
        ratings->pull();
    if (TvDownloadsAdapter *downloads = tvDownloads())
        connect(downloads, &TvDownloadsAdapter::changed, this, [this] {
            // Counted apart from m_revision, so a download's progress re-evaluates the download
            // marks without redrawing the rest of the page.
            ++m_downloadRevision;
            Q_EMIT downloadsChanged();
        });
}

QVariantMap TvSeriesPage::downloadOf(const QString &episodeId) const {
    TvDownloadsAdapter *downloads = tvDownloads();
    if (!downloads || !m_app || !m_app->active())
        return {};
    const std::optional<TvDownload> row = downloads->itemFor(m_app->active()->id(), QStringLiteral("ep:") + episodeId);
    if (!row)
        return {};
    return {{QStringLiteral("state"), tvDownloadStateName(row)},
            {QStringLiteral("progress"), row->progress},
            {QStringLiteral("label"), tvDownloadMarkText(UiLanguage::instance()->l10n(), *row)}};
}

// The counter moves before the signal, so bindings that read `revision` find a new value. The
// season and episode lists have signals of their own, which callers emit as well when those lists
// change.
void TvSeriesPage::redraw() {
    ++m_revision;
    Q_EMIT changed();
}

QCoro::Task<> TvSeriesPage::load() {
    QPointer<TvSeriesPage> self(this);
    std::shared_ptr<IptvSource> source = m_app ? m_app->source() : nullptr;
    if (!source) {
        // Nothing has been awaited yet, so the page still exists and the result can be written at
        // once.
        m_loading = false;
        m_failed = true;
        redraw();
        co_return;
    }
    // The grouping below appends to existing seasons, so leftovers of an earlier load would appear
    // twice.
    m_seasons.clear();
    // Kept in a local because the catch block can run after the page was deleted; members are
    // written after the check of `self` below.
    bool failed = false;
    try {
        const Json answer = co_await source->seriesInfo(m_series->seriesId);
        if (!self)
            co_return;
        // Thrown inside the try, so an answer of the wrong shape ends as a failed load, just like
        // a failed request.
        if (!answer.is_object())
            throw std::runtime_error("series info is not a map");
        if (const auto info = answer.find("info"); info != answer.end() && info->is_object()) {
            m_plot = movieInfoPlot(&*info);
            m_genre = infoText(&*info, "genre");
            m_imdbId = RatingService::imdbIdFromInfo(*info);
            m_originalName = infoText(&*info, "o_name");
            m_rating->setIdentity(m_imdbId, m_originalName);
        }
        const auto episodes = answer.find("episodes");
        // An answer without "episodes" gives an empty list, not a failure; message() then says
        // that the series has no episodes.
        m_all = episodes == answer.end() ? std::vector<Episode>{} : parseEpisodes(*episodes);
        // Seasons keep the order of their first appearance and episodes their order in m_all:
        // episodes of seasons 2, 1, 2 give the groups 2 (two episodes) and 1 (one).
        for (const Episode &e : m_all) {
            auto it = std::find_if(m_seasons.begin(), m_seasons.end(), [&](const auto &s) { return s.first == e.season; });
            if (it == m_seasons.end())
                m_seasons.emplace_back(e.season, std::vector<Episode>{e});
            else
                it->second.push_back(e);
        }
        std::optional<SeriesPointer> pointer;
        if (m_store) {
            QStringList ids;
            for (const Episode &e : m_all)
                ids << e.id;
            m_store->rememberSeriesEpisodes(m_series->seriesId, ids);
            pointer = m_store->seriesPointer(m_series->seriesId);
        }
        // The starting point for followPointer(): until the stored pointer differs from this id,
        // an unforced call leaves the season alone.
        m_pointerId = pointer ? std::optional<QString>(pointer->episodeId) : std::nullopt;
        const auto has = [this](qint64 n) {
            return std::any_of(m_seasons.begin(), m_seasons.end(), [n](const auto &s) { return s.first == n; });
        };
        // A pointer to a season that isn't in the answer falls back to the first group: pointer at
        // season 3, seasons 1 and 2 loaded, opens season 1. The cast loses nothing, as has() found
        // an equal int.
        if (pointer && has(pointer->season))
            m_season = int(pointer->season);
        else
            m_season = m_seasons.empty() ? std::nullopt : std::optional<int>(m_seasons.front().first);
    } catch (const std::exception &e) {
        logLine(QStringLiteral("tv-series"), QStringLiteral("episodes not loaded: ") + QString::fromUtf8(e.what()));
        failed = true;
    }
    // Checked again because a request that threw skipped the check after the await.
    if (!self || !isShown())
        co_return;
    m_failed = failed;
    m_loading = false;
    redraw();
    Q_EMIT seasonsChanged();
    Q_EMIT episodesChanged();
}

void TvSeriesPage::retry() {
    // m_loading is true from construction on, so this also does nothing before the first load has
    // ended. It keeps two loads from filling m_seasons at once.
    if (m_loading)
        return;
    m_loading = true;
    m_failed = false;
    redraw();
    run(load());
}

std::vector<int> TvSeriesPage::seasonNumbers() const {
    std::vector<int> out;
    for (const auto &s : m_seasons)
        out.push_back(s.first);
    return out;
}

std::vector<Episode> TvSeriesPage::seasonList() const { return m_season ? seasonEpisodes(*m_season) : std::vector<Episode>{}; }

std::vector<Episode> TvSeriesPage::seasonEpisodes(int season) const {
    for (const auto &s : m_seasons)
        if (s.first == season)
            return s.second;
    return {};
}

QString TvSeriesPage::meta() const {
    TvDetailMetaParts parts;
    // The genre from the loaded info wins over the catalog's, so the line may change when the load
    // ends.
    parts.genre = m_genre ? m_genre : m_series->genre;
    parts.year = m_series->year;
    parts.rating = m_series->rating;
    return tvDetailMeta(UiLanguage::instance()->l10n(), parts);
}

QString TvSeriesPage::markLabel() const {
    if (!m_store)
        return {};
    return WatchMark::of(m_store, *m_series).label(UiLanguage::instance()->l10n()).value_or(QString());
}

bool TvSeriesPage::markWatched() const { return m_store && WatchMark::of(m_store, *m_series).watched; }

QString TvSeriesPage::message() const {
    // Must come before m_failed: load() sets that flag without a source too, and the text about
    // the account would never show.
    if (!hasSource())
        return tr2(QStringLiteral("Add an IPTV account first."), QStringLiteral("Önce bir IPTV hesabı ekleyin."));
    if (m_failed)
        return tr2(QStringLiteral("Couldn't load episodes"), QStringLiteral("Bölümler alınamadı"));
    if (!m_loading && m_seasons.empty())
        return tr2(QStringLiteral("No episodes in this series"), QStringLiteral("Bu dizide bölüm yok"));
    return {};
}

QVariantList TvSeriesPage::seasonsValue() const {
    QVariantList out;
    for (const auto &s : m_seasons)
        out << QVariantMap{{QStringLiteral("number"), s.first},
                           {QStringLiteral("label"), tr2(QStringLiteral("Season %1"), QStringLiteral("Sezon %1")).arg(s.first)}};
    return out;
}

QVariantList TvSeriesPage::episodesValue() const {
    QVariantList out;
    for (const Episode &e : seasonList()) {
        const QString title = e.title.isEmpty()
                                  ? tr2(QStringLiteral("Episode %1"), QStringLiteral("Bölüm %1")).arg(e.episodeNum)
                                  : e.title;
        out << QVariantMap{{QStringLiteral("id"), e.id}, {QStringLiteral("code"), codeOf(e)},
                           {QStringLiteral("title"), title}};
    }
    return out;
}

std::optional<TvSeriesPage::Target> TvSeriesPage::resumeTarget() const {
    const auto t = seriesResumeTarget(m_all, m_store, m_series->seriesId);
    if (!t)
        return std::nullopt;
    return Target{t->episode, t->startMs};
}

QString TvSeriesPage::primaryText() const {
    const auto t = resumeTarget();
    if (!t)
        return tr2(QStringLiteral("Play first episode"), QStringLiteral("İlk bölümü oynat"));
    // A target at 90000 ms in season 1, episode 2 reads "Resume · S1 E2"; the same target at 0
    // reads "Play · S1 E2".
    const QString verb = t->startMs > 0 ? tr2(QStringLiteral("Resume"), QStringLiteral("Devam et"))
                                        : tr2(QStringLiteral("Play"), QStringLiteral("Oynat"));
    return verb + QStringLiteral(" · ") + codeOf(t->episode);
}

// With a target at 0 the main button already plays from the beginning, so the second button is
// left out.
bool TvSeriesPage::startShown() const {
    const auto t = resumeTarget();
    return t && t->startMs > 0;
}

bool TvSeriesPage::favorite() const { return m_store && m_store->isFavorite(m_series->key); }
QString TvSeriesPage::favoriteText() const { return tvFavoriteLabel(favorite()); }
QObject *TvSeriesPage::ratingObject() const { return m_rating; }

double TvSeriesPage::progressOf(const QString &episodeId) const {
    if (!m_store)
        return 0;
    const auto p = m_store->progress(episodeKey(episodeId));
    return p ? p->fraction() : 0;
}

bool TvSeriesPage::watchedOf(const QString &episodeId) const {
    return m_store && isWatchedProgress(m_store->progress(episodeKey(episodeId)));
}

TvPlayerScreen TvSeriesPage::playScreen(const Episode &episode, std::optional<qint64> start) const {
    qint64 at = 0;
    // A given start wins even when it is 0, which is how playFromStart() passes over stored
    // progress. With a resumable position of 600000, none starts at 600000 and 0 starts at 0;
    // progress that isn't resumable also starts at 0.
    if (start) {
        at = *start;
    } else if (m_store) {
        const auto p = m_store->progress(episodeKey(episode.id));
        if (p && p->resumable())
            at = p->position;
    }
    TvPlayerScreen screen;
    screen.item = m_series;
    screen.episode = episode;
    screen.playlist = m_all;
    screen.startMs = at;
    return screen;
}

// The episode is taken by value: callers pass an element of a local list that is gone while the
// player is still open.
QCoro::Task<> TvSeriesPage::play(Episode episode, std::optional<qint64> start) {
    QPointer<TvSeriesPage> self(this);
    // Season and focus are noted before the wait, since both can change while the player is open.
    const std::optional<int> before = m_season;
    const bool fromList = m_listFocused;
    // Makes onUserData() redraw without moving the season while the player is open; the page
    // catches up once, after it closes.
    m_playing = true;
    co_await m_listener->openPage(view, playScreen(episode, start));
    if (!self)
        co_return;
    m_playing = false;
    if (!isShown())
        co_return;
    followPointer(true);
    redraw();
    if (m_season != before) {
        Q_EMIT episodesChanged();
        if (fromList && m_season)
            Q_EMIT focusChip(*m_season);
    }
}

void TvSeriesPage::followPointer(bool force) {
    // The seasons may be missing or half built here, and load() reads the pointer itself.
    if (m_loading)
        return;
    const std::optional<SeriesPointer> pointer =
        m_store ? m_store->seriesPointer(m_series->seriesId) : std::nullopt;
    const std::optional<QString> id = pointer ? std::optional<QString>(pointer->episodeId) : std::nullopt;
    // Returning before m_pointerId is updated keeps a held-back move pending: once the list loses
    // the focus, the next call still sees a different id and follows it.
    if (!force && (id == m_pointerId || m_seasonPicked || m_listFocused))
        return;
    m_pointerId = id;
    if (force)
        m_seasonPicked = false;
    if (pointer) {
        // A pointer to an unknown season leaves the selection as it is. Redrawing is left to the
        // caller.
        for (const auto &s : m_seasons)
            if (s.first == pointer->season && m_season != s.first) {
                m_season = s.first;
                Q_EMIT episodesChanged();
            }
    }
}

void TvSeriesPage::onUserData() {
    if (!isShown())
        return;
    if (!m_playing)
        followPointer(false);
    redraw();
}

void TvSeriesPage::pickSeason(int season) {
    // Picking the season already shown doesn't count as a choice by hand, so the page goes on
    // following the pointer.
    if (m_season == season)
        return;
    m_season = season;
    m_seasonPicked = true;
    redraw();
    Q_EMIT episodesChanged();
}

void TvSeriesPage::playEpisode(int row) {
    const std::vector<Episode> list = seasonList();
    // The row is an index into the selected season, in the order episodesValue() gave QML; one
    // outside the list is ignored.
    if (row < 0 || size_t(row) >= list.size())
        return;
    run(play(list[size_t(row)], std::nullopt));
}

void TvSeriesPage::playPrimary() {
    // Guards m_all.front() below, which needs at least one episode.
    if (m_all.empty())
        return;
    if (const auto t = resumeTarget())
        run(play(t->episode, t->startMs));
    else
        run(play(m_all.front(), std::nullopt));
}

void TvSeriesPage::playFromStart() {
    if (const auto t = resumeTarget())
        run(play(t->episode, qint64(0)));
}

void TvSeriesPage::toggleFavorite() {
    tvToggleFavorite(m_store, *m_series, [this] { m_listener->onUserData(); });
}

void TvSeriesPage::watchedStatus() {
    if (!m_store)
        return;
    if (m_services.watchedOptions) {
        run(m_services.watchedOptions(view, m_series));
        return;
    }
    // Neither an episode nor a season stands for the whole series; episodeOptions() and
    // seasonOptions() each pass one of the two.
    run(tvSeriesOptions(this, std::nullopt, std::nullopt));
}

void TvSeriesPage::episodeOptions(int row) {
    const std::vector<Episode> list = seasonList();
    if (!m_store || row < 0 || size_t(row) >= list.size())
        return;
    run(tvSeriesOptions(this, list[size_t(row)], std::nullopt));
}

void TvSeriesPage::seasonOptions(int season) {
    if (m_store)
        run(tvSeriesOptions(this, std::nullopt, season));
}

QCoro::Task<> tvOpenSeries(QQuickItem *context, SeriesPtr series) {
    if (!series)
        co_return;
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    if (!nav)
        nav = TvRootModel::instance()->navigator();
    if (!nav)
        co_return;
    // The page has no parent until the push has succeeded, so the failure path below must delete
    // it itself.
    auto *page = new TvSeriesPage(std::move(series));
    QPointer<NavRoute> route = nav->pushUrl(kPage, {{QStringLiteral("page"), QVariant::fromValue<QObject *>(page)}},
                                            int(NavRoute::Kind::page), true);
    if (!route || !route->item()) {
        delete page;
        co_return;
    }
    // From here the route's item owns the page and deletes it along with itself.
    page->setParent(route->item());
    page->view = route->item();
    QPointer<QQuickItem> item(route->item());
    // Set before start(), because load() asks isShown() when it ends and an empty `shown` counts
    // as shown. The QPointer turns null when the item is destroyed, which makes the answer false.
    page->shown = [item] { return !item.isNull(); };
    page->start();
    co_await route->result();
}

}  // namespace vexo
