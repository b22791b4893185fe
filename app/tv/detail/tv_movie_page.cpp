/*
 * Computes what a movie page shows and carries out its buttons. The getters keep no text of their
 * own: they work it out at each read from the catalog item, the provider's info and the user
 * store, and QML reads them again on changed() or downloadChanged(). start() sends off loadInfo(),
 * which fills m_info and hands it to loadImdb() for m_imdb. The page can go away during a wait, so
 * both check that it is still there and shown before they store a result. tvOpenMovie() therefore
 * sets view and shown before it calls start().
 */
#include "tv/detail/tv_movie_page.h"

#include "core/log.h"
#include "data/iptv_source.h"
#include "data/stores/progress.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "features/app_session.h"
#include "features/imdb_lookup.h"
#include "features/movie_info.h"
#include "features/rating_service.h"
#include "features/tv_downloads_adapter.h"
#include "l10n/app_localizations.h"
#include "l10n/ui_language.h"
#include "player/play_queue.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"
#include "state/watch_mark.h"
#include "tv/detail/tv_detail_header.h"
#include "tv/detail/tv_detail_rating.h"
#include "tv/detail/tv_download_menu.h"
#include "tv/detail/tv_download_start.h"
#include "tv/home/tv_home_open.h"
#include "tv/toolkit/tv_clock_text.h"
#include "tv/shell/tv_root_model.h"

#include <QUrl>

namespace vexo {

namespace {

const QUrl kPage(QStringLiteral("qrc:/qt/qml/Vexo/tv/detail/TvMovieScreen.qml"));

// Runs a step of the page whose failures only mean less is shown.
void run(QCoro::Task<> task) {
    // The task goes in as a parameter, not as a capture. A parameter is moved into the coroutine's
    // frame and lasts as long as the work does, while a capture would die with the lambda object
    // at the end of this statement, possibly with the task still waiting.
    [](QCoro::Task<> t) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception &e) {
            logLine(QStringLiteral("tv-movie"), QString::fromUtf8(e.what()));
        }
    }(std::move(task));
}

}  // namespace

// No request goes out from here, because view and shown are still unset; start() does that later.
// The listener asks isShown() at call time, so it sees the callback set after construction.
TvMoviePage::TvMoviePage(MoviePtr movie, ItemList list, TvMoviePageServices services, QObject *parent)
    : QObject(parent), m_movie(std::move(movie)), m_list(std::move(list)), m_app(services.app),
      m_lookup(std::move(services.lookup)) {
    if (!m_app)
        m_app = AppState::instance();
    if (!m_lookup)
        m_lookup = ImdbLookup::current();
    // The store is the one of the profile open now; a profile switch does not rebind the page.
    UserStore *store = m_app ? m_app->user() : nullptr;
    m_store = store;
    m_listener = new TvUserDataListener(store, [this] { return isShown(); }, this);
    m_listener->opener = std::move(services.opener);
    connect(m_listener, &TvUserDataListener::rebuild, this, &TvMoviePage::changed);
    m_rating = new TvMyRating(store, m_movie, this);
    // The lambda holds a copy of the QPointer, so it gives null once the session is destroyed. The
    // catalog is fetched at each call, so one loaded later is found too.
    if (m_app)
        m_rating->catalog = [app = m_app] { return app ? app->catalog().get() : nullptr; };
}

TvMoviePage::~TvMoviePage() = default;

void TvMoviePage::start() {
    // The flag is set before any work begins, so a second call cannot send the info request again
    // or connect downloadChanged() twice.
    if (m_started)
        return;
    m_started = true;
    run(loadInfo());
    if (TvDownloadsAdapter *downloads = tvDownloads())
        connect(downloads, &TvDownloadsAdapter::changed, this, &TvMoviePage::downloadChanged);
    // Ratings made on other devices arrive; the stars redraw when they do.
    if (RatingService *ratings = RatingService::instance())
        ratings->pull();
}

UserStore *TvMoviePage::user() const { return m_store; }

QCoro::Task<> TvMoviePage::loadInfo() {
    // The coroutine can outlive the page. The guarded pointer tells whether the page still exists,
    // and the shared source pointer in this frame keeps the source alive until the answer is in.
    QPointer<TvMoviePage> self(this);
    std::shared_ptr<IptvSource> source = m_app ? m_app->source() : nullptr;
    if (!source)
        co_return;
    Json answer;
    try {
        answer = co_await source->vodInfo(m_movie->streamId);
    } catch (const std::exception &) {
        // The page keeps what the catalog item carries.
        co_return;
    }
    // self must be tested first, since isShown() reads a member of the page.
    if (!self || !isShown() || !answer.is_object())
        co_return;
    // Just an answer shaped like {"info": {...}} is taken. With "info" absent or an array, m_info
    // stays empty and infoLoaded() stays false.
    const auto it = answer.find("info");
    if (it == answer.end() || !it->is_object())
        co_return;
    // m_info has to be set before the next line, because infoMap() points into it and is null
    // until then.
    m_info = *it;
    m_rating->setIdentity(RatingService::imdbIdFromInfo(*m_info), infoText(infoMap(), "o_name"));
    Q_EMIT changed();
    // Started on its own, so loadInfo() finishes without waiting for the rating, which brings a
    // second changed() when it is found.
    run(loadImdb(*m_info));
}

QCoro::Task<> TvMoviePage::loadImdb(Json info) {
    if (!m_app || !m_app->hasSettings() || !m_lookup)
        co_return;
    const QString key = m_app->settings().omdbKey();
    if (key.trimmed().isEmpty())
        co_return;
    const QString id = RatingService::imdbIdFromInfo(info).value_or(QString());
    // The title falls back from "o_name" to "name" to the catalog title. It goes along with the
    // id, which is an empty string when the info has none.
    const QString title = RatingService::cleanTitle(
        infoText(&info, "o_name").value_or(infoText(&info, "name").value_or(m_movie->title)));
    QPointer<TvMoviePage> self(this);
    // This copy keeps the lookup alive during the fetch even if the page and its member are
    // destroyed.
    std::shared_ptr<ImdbLookup> lookup = m_lookup;
    const auto found = co_await lookup->fetch(key, id, title, m_movie->year);
    if (!self || !isShown() || !found)
        co_return;
    m_imdb = found->rating;
    Q_EMIT changed();
}

QString TvMoviePage::picture() const {
    if (auto p = infoText(infoMap(), "movie_image"))
        return *p;
    return m_movie->icon.value_or(QString());
}

QString TvMoviePage::plot() const { return movieInfoPlot(infoMap()).value_or(QString()); }

// The runtime counts seconds: 5400 becomes 5400000 ms. Until the info has arrived the result is 0,
// and toggleWatched() passes that on as it is.
qint64 TvMoviePage::runtimeMs() const {
    const auto r = movieInfoRuntime(infoMap());
    return r ? qint64(r->count()) * 1000 : 0;
}

// The year and the catalog's own rating do not depend on the info, so the line can have content
// before the answer arrives.
QString TvMoviePage::meta() const {
    TvDetailMetaParts parts;
    parts.genre = infoText(infoMap(), "genre");
    parts.year = m_movie->year;
    parts.rating = movieInfoRating(infoMap(), m_movie->rating);
    parts.released = movieInfoReleased(infoMap());
    parts.runtime = movieInfoRuntime(infoMap());
    parts.runtimeText = infoText(infoMap(), "duration");
    parts.imdb = m_imdb;
    return tvDetailMeta(UiLanguage::instance()->l10n(), parts);
}

QVariantList TvMoviePage::facts() const {
    QVariantList out;
    auto add = [&out](const QString &label, const std::optional<QString> &value) {
        if (value)
            out << QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("value"), *value}};
    };
    add(tr2(QStringLiteral("Director"), QStringLiteral("Yönetmen")), infoText(infoMap(), "director"));
    add(tr2(QStringLiteral("Cast"), QStringLiteral("Oyuncular")), movieInfoCast(infoMap()));
    return out;
}

QString TvMoviePage::markLabel() const {
    if (!user())
        return {};
    return WatchMark::of(user(), *m_movie).label(UiLanguage::instance()->l10n()).value_or(QString());
}

bool TvMoviePage::markWatched() const { return user() && WatchMark::of(user(), *m_movie).watched; }

bool TvMoviePage::watched() const {
    UserStore *store = user();
    return store && store->isWatched(itemKey());
}

QString TvMoviePage::watchedText() const {
    return watched() ? tr2(QStringLiteral("Mark as unwatched"), QStringLiteral("İzlenmedi olarak işaretle"))
                     : tr2(QStringLiteral("Mark as watched"), QStringLiteral("İzlendi olarak işaretle"));
}

// Progress that is not resumable counts as none. The Resume text, the wording of Play and
// play(true) all build on this one answer, so they agree.
std::optional<qint64> TvMoviePage::resumePosition() const {
    UserStore *store = user();
    if (!store)
        return std::nullopt;
    const std::optional<Progress> p = store->progress(itemKey());
    if (!p || !p->resumable())
        return std::nullopt;
    return p->position;
}

QString TvMoviePage::resumeText() const {
    const auto at = resumePosition();
    if (!at)
        return {};
    return tr2(QStringLiteral("Resume ("), QStringLiteral("Devam et (")) + tvClockText(*at) + QLatin1Char(')');
}

QString TvMoviePage::playText() const {
    return resumable() ? tr2(QStringLiteral("Play from start"), QStringLiteral("Baştan oynat"))
                       : tr2(QStringLiteral("Play"), QStringLiteral("Oynat"));
}

bool TvMoviePage::favorite() const {
    UserStore *store = user();
    return store && store->isFavorite(itemKey());
}

QString TvMoviePage::favoriteText() const { return tvFavoriteLabel(favorite()); }

bool TvMoviePage::downloadShown() const {
    if (!m_app || !m_app->active())
        return false;
    TvDownloadsAdapter *downloads = tvDownloads();
    return downloads && downloads->service();
}

std::optional<TvDownload> TvMoviePage::downloadRow() const {
    TvDownloadsAdapter *downloads = tvDownloads();
    if (!downloads || !m_app || !m_app->active())
        return std::nullopt;
    // The key is "movie:" plus the stream id, so stream 42 is looked up as "movie:42" under the
    // active profile.
    return downloads->itemFor(m_app->active()->id(), QStringLiteral("movie:") + QString::number(m_movie->streamId));
}

QString TvMoviePage::downloadText() const { return tvDownloadButtonText(UiLanguage::instance()->l10n(), downloadRow()); }

QString TvMoviePage::downloadState() const { return tvDownloadStateName(downloadRow()); }

double TvMoviePage::downloadProgress() const {
    const std::optional<TvDownload> row = downloadRow();
    return row ? row->progress : 0;
}

QObject *TvMoviePage::ratingObject() const { return m_rating; }

TvPlayerScreen TvMoviePage::playScreen(qint64 startMs) const {
    TvPlayerScreen screen;
    screen.item = m_movie;
    screen.startMs = startMs;
    screen.queue = movieVodQueue(std::optional<ItemList>(m_list), *m_movie);
    return screen;
}

QCoro::Task<> TvMoviePage::playTask(qint64 startMs) {
    co_await m_listener->openPage(view, playScreen(startMs));
}

// Resuming without a usable position starts at 0. The position is read at the press, not when the
// page was drawn.
void TvMoviePage::play(bool resume) {
    const qint64 at = resume ? resumePosition().value_or(0) : 0;
    run(playTask(at));
}

// The store decides the direction, not what is drawn. There is no changed() here: the redraw comes
// from the listener's rebuild signal, connected in the constructor.
void TvMoviePage::toggleWatched() {
    UserStore *store = user();
    if (!store)
        return;
    if (store->isWatched(itemKey()))
        store->markUnwatched({itemKey()});
    else
        store->markWatched(itemKey(), runtimeMs());
}

void TvMoviePage::toggleFavorite() {
    tvToggleFavorite(user(), *m_movie, [this] { m_listener->onUserData(); });
}

void TvMoviePage::download() {
    if (!downloadShown() || m_downloadBusy)
        return;
    // A movie that already has a download gets its menu instead of a second start.
    if (const std::optional<TvDownload> row = downloadRow()) {
        run(tvDownloadMenu(view, *row));
        return;
    }
    run(startDownload());
}

QCoro::Task<> TvMoviePage::startDownload() {
    QPointer<TvMoviePage> self(this);
    // The operands run from left to right with the pre-check's wait in the middle, so the page may
    // be gone afterwards and self has to come before isShown().
    if (m_downloadBusy || !co_await tvDownloadPreCheck(view) || !self || !isShown())
        co_return;
    m_downloadBusy = true;
    Q_EMIT downloadChanged();
    // Holds the guarded pointer rather than this, since it runs after the wait, on success and on
    // failure alike. Without it on the failure path the button would stay busy.
    auto clear = [self] {
        if (self) {
            self->m_downloadBusy = false;
            Q_EMIT self->downloadChanged();
        }
    };
    try {
        // The last argument says that the pre-check has been done, so the terms are not asked for
        // a second time.
        co_await tvStartDownloads(view, {TvDownloadRequest{m_movie, std::nullopt, std::nullopt}}, true);
    } catch (...) {
        clear();
        throw;
    }
    clear();
}

QCoro::Task<> tvOpenMovie(QQuickItem *context, MoviePtr movie, ItemList list) {
    if (!movie)
        co_return;
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    if (!nav)
        nav = TvRootModel::instance()->navigator();
    if (!nav)
        co_return;
    // The page has no parent yet, so it must be deleted by hand if the push fails. Once parented
    // to the route's item it is destroyed along with it.
    auto *page = new TvMoviePage(std::move(movie), std::move(list));
    QPointer<NavRoute> route = nav->pushUrl(kPage, {{QStringLiteral("page"), QVariant::fromValue<QObject *>(page)}},
                                            int(NavRoute::Kind::page), true);
    if (!route || !route->item()) {
        delete page;
        co_return;
    }
    page->setParent(route->item());
    page->view = route->item();
    QPointer<QQuickItem> item(route->item());
    // Watches the item through a guarded pointer: when the route's item is destroyed this turns
    // false and late results are dropped.
    page->shown = [item] { return !item.isNull(); };
    page->start();
    co_await route->result();
}

}  // namespace vexo
