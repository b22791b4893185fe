/*
 * Loads a series' episodes from the account's source and turns them, with the user's stored
 * progress, marks and follows, into the maps and lists a detail page binds to. open() runs once
 * and starts load(), which fills m_info, m_episodes and m_seasons and picks a season; the getters
 * then compute their values afresh from that state and the current UserStore, and changed() tells
 * the page to read them again. Actions that wait for a sheet, dialog or page are coroutines, and
 * they copy m_alive so that after the wait they can tell whether the model still exists. m_picked
 * switches the page into choosing mode: taps and holds on episodes then toggle picks instead of
 * playing or opening a menu.
 */
#include "ui/series/series_detail_model.h"

#include "core/clock.h"
#include "core/log.h"
#include "data/iptv_source.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "features/download_service.h"
#include "features/follow_service.h"
#include "features/rating_service.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_format.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "ui/series/choice_sheet.h"
#include "ui/cards/item_card.h"
#include "state/nav/navigator.h"
#include "ui/shell/item_actions.h"
#include "ui/widgets/feedback.h"
#include "ui/offline/offline_terms.h"
#include "ui/widgets/watch_mark.h"
#include "ui/widgets/watch_marking.h"

#include <QLocale>

#include <algorithm>

namespace vexo {

namespace {

QString u8(const char *text) { return QString::fromUtf8(text); }
// Progress, watched marks and download items are all looked up or stored under this form, so
// episode "42" is "ep:42" everywhere. A raw id passed to the store by mistake would simply not
// match.
QString epKey(const QString &id) { return QStringLiteral("ep:") + id; }

// The text form of an info value, trimmed; none when missing or empty.
std::optional<QString> infoText(const Json &info, const char *name) {
    if (!info.is_object())
        return std::nullopt;
    // A value may arrive as a string or as a number, so each scalar kind gets a text form: 8 gives
    // "8" and 7.5 gives "7.5". An array or object matches no branch, leaves the text empty and so
    // counts as missing.
    const auto it = info.find(name);
    if (it == info.end() || it->is_null())
        return std::nullopt;
    QString t;
    if (it->is_string())
        t = QString::fromStdString(it->get<std::string>());
    else if (it->is_number_integer())
        t = QString::number(it->get<qint64>());
    else if (it->is_number_float())
        t = QString::number(it->get<double>());
    else if (it->is_boolean())
        t = it->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    // Text of only spaces ends up as none too, which lets callers fall back to the catalogue's
    // value with value_or.
    t = t.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

// Keeps the order of the list, and duplicates if there are any.
QStringList idsOf(const std::vector<Episode> &list) {
    QStringList out;
    out.reserve(qsizetype(list.size()));
    for (const Episode &e : list)
        out << e.id;
    return out;
}

}  // namespace

// Tolerates a malformed answer: a non-object gives an empty result, an "info" that is not an
// object is dropped, and a missing "episodes" reaches parseEpisodes as a null value. The two parts
// are independent, so bad info does not cost the user the episode list.
SeriesInfo readSeriesInfo(const Json &answer) {
    SeriesInfo out;
    if (!answer.is_object())
        return out;
    if (const auto it = answer.find("info"); it != answer.end() && it->is_object())
        out.info = *it;
    const auto eps = answer.find("episodes");
    out.episodes = parseEpisodes(eps == answer.end() ? Json() : *eps);
    return out;
}

// Gives the scroll position that brings an episode near the top while 0.3 of the row above stays
// visible. The fourth episode has index 3, so the offset is 2.7 row heights; the second gives 0.7.
// The first episode, an id not in this season and no id at all give 0, the top of the list. The
// result is only right while rows are really kEpisodeRowHeight high.
double episodeListOffset(const std::vector<Episode> &season, const std::optional<QString> &episodeId) {
    if (!episodeId)
        return 0;
    const auto it = std::find_if(season.begin(), season.end(), [&](const Episode &e) { return e.id == *episodeId; });
    const qsizetype index = it == season.end() ? -1 : qsizetype(it - season.begin());
    return index >= 1 ? (double(index) - 0.3) * kEpisodeRowHeight : 0;
}

// An episode without a title is named by its number, so number 5 reads "Episode 5".
QString episodeTitle(const AppLocalizations &l10n, const Episode &e) {
    const QString n = QString::number(e.episodeNum);
    return e.title.isEmpty() ? tr2(l10n, u8("Episode ") + n, u8("Bölüm ") + n) : e.title;
}

// Number 5 titled "Pilot" gives "E5 · Pilot", and without a title "E5 · Episode 5".
QString episodeLabel(const AppLocalizations &l10n, const Episode &e) {
    return tr2(l10n, u8("E"), u8("B")) + QString::number(e.episodeNum) + u8(" · ") + episodeTitle(l10n, e);
}

// The start position alone decides the verb: season 2, episode 5 with a position above zero reads
// "Resume · S2 E5", and with position 0 "Play · S2 E5". Without a target the label offers the
// first episode, which is what playPrimary() then falls back to.
QString resumeButtonLabel(const AppLocalizations &l10n, const std::optional<ResumeTarget> &target) {
    if (!target)
        return tr2(l10n, u8("Play first episode"), u8("İlk bölümü oynat"));
    const bool resume = target->startMs > 0;
    const QString verb = resume ? tr2(l10n, u8("Resume"), u8("Devam et")) : tr2(l10n, u8("Play"), u8("Oynat"));
    return verb + u8(" · S") + QString::number(target->episode.season) + tr2(l10n, u8(" E"), u8(" B")) +
           QString::number(target->episode.episodeNum);
}

// The no-break space keeps the number and its word on one line when the text wraps. Turkish uses
// the singular after a number, so only English has two forms.
QString seasonCountText(const AppLocalizations &l10n, int seasons) {
    const QString n = QString::number(seasons);
    return tr2(l10n, n + (seasons == 1 ? u8("\u00a0season") : u8("\u00a0seasons")), n + u8("\u00a0sezon"));
}

// Zero added is reported as a season that is already complete or queued, so call this only after
// the episodes were really offered to the queue, not after an early exit.
QString seasonDownloadText(const AppLocalizations &l10n, int added) {
    if (added <= 0)
        return tr2(l10n, u8("All episodes of this season are already downloaded or queued."),
                   u8("Bu sezonun tüm bölümleri zaten indirildi ya da sırada."));
    const QString n = QString::number(added);
    return tr2(l10n, n + (added == 1 ? u8(" episode added to the download queue.") : u8(" episodes added to the download queue.")),
               n + u8(" bölüm indirme kuyruğuna eklendi."));
}

// A null app falls back to the shared AppState. The base class's rebuild signal is passed on as
// changed(), so the page needs to watch only one signal for its data.
SeriesDetailModel::SeriesDetailModel(AppState *app, QObject *parent)
    : AccountBound(app, parent), m_app(app ? app : AppState::instance()) {
    setListens({QStringLiteral("history"), QStringLiteral("lists"), QStringLiteral("follows")});
    connect(this, &AccountBound::rebuild, this, &SeriesDetailModel::changed);
}

// Suspended coroutines hold their own reference to this flag, so they can still read it after the
// model is gone. Each must test it before touching a member.
SeriesDetailModel::~SeriesDetailModel() { *m_alive = false; }


void SeriesDetailModel::setView(QQuickItem *view) {
    if (m_view == view)
        return;
    m_view = view;
    Q_EMIT viewChanged();
}

// Emits both signals without comparing, so setting the same series again also makes the page read
// everything anew.
void SeriesDetailModel::setSeries(SeriesPtr series) {
    m_series = std::move(series);
    Q_EMIT seriesChanged();
    Q_EMIT changed();
}

// A key that is already shown keeps the present object. Otherwise the catalogue is asked, and with
// no app, no catalogue or an item that is not a Series the model ends up with a null series, which
// the other methods check for.
void SeriesDetailModel::setItemKey(const QString &key) {
    if (m_series && m_series->key == key)
        return;
    const CatalogPtr catalog = m_app ? m_app->catalog() : nullptr;
    setSeries(std::dynamic_pointer_cast<const Series>(catalog ? catalog->item(key) : nullptr));
}

// A context set on the model wins; otherwise it is found from the view, so it can be null while
// there is no view.
ShellCtx SeriesDetailModel::ctx() const { return m_ctx ? m_ctx : shellContextFor(m_view.data()); }
UserStore *SeriesDetailModel::store() const { return userStore(); }

// Tested after a sheet closes, before marks are written. The user may have left the page or
// switched accounts meanwhile, and the choice must go to the store it was made for. A deleted
// store reads as null through the QPointer and fails the first test.
bool SeriesDetailModel::stillOn(const QPointer<UserStore> &was) const {
    const ShellCtx c = ctx();
    return was && c && c->mounted() && store() == was.data();
}

// Later calls return at once, so a second call neither loads again nor overwrites a collapse state
// the user has changed. Loading again goes through retry().
void SeriesDetailModel::open() {
    if (m_opened)
        return;
    m_opened = true;
    start();
    if (UserStore *s = store(); s && m_series)
        m_collapsed = s->seriesInfoCollapsed(m_series->seriesId);
    // Not awaited: the coroutine runs up to its first wait and then returns here. Without a source
    // it even finishes, as failed, before this line returns.
    load();
    // The rating bar shows the user's own stars: fresh ones when a pass is due.
    RatingService::instance()->pull();
    Q_EMIT changed();
}

// Works on its own references to the flag and the series, because both the model and m_series can
// change while the request is under way. Members are written only after the flag has been tested.
QCoro::Task<> SeriesDetailModel::load() {
    std::shared_ptr<bool> alive = m_alive;
    const SeriesPtr series = m_series;
    try {
        const std::shared_ptr<IptvSource> source = m_app ? m_app->source() : nullptr;
        // Thrown so that a missing account takes the same path as a failed request and ends in the
        // same error state.
        if (!source || !series)
            throw std::runtime_error("no account");
        const Json answer = co_await source->seriesInfo(series->seriesId);
        // The model may have been destroyed during the request, so nothing of it may be touched
        // before this test.
        if (!*alive)
            co_return;
        SeriesInfo read = readSeriesInfo(answer);
        m_info = std::move(read.info);
        m_episodes = std::move(read.episodes);
        // Cleared first because a retry runs through here again, and the episodes would otherwise
        // be appended to the old seasons. Each season keeps the order of m_episodes.
        m_seasons.clear();
        for (const Episode &e : m_episodes)
            m_seasons[e.season].push_back(e);
        UserStore *s = store();
        if (s)
            s->rememberSeriesEpisodes(series->seriesId, idsOf(m_episodes));
        const std::optional<SeriesPointer> pointer = s ? s->seriesPointer(series->seriesId) : std::nullopt;
        // Opens on the season where the user left off, if it is still in the list; otherwise on
        // the first key of the sorted map, the lowest season number. With no episodes nothing is
        // selected.
        if (pointer && m_seasons.contains(int(pointer->season)))
            m_selected = int(pointer->season);
        else
            m_selected = m_seasons.isEmpty() ? std::nullopt : std::optional<int>(m_seasons.firstKey());
        // Must follow the choice of m_selected, since the offset is counted within that season. If
        // the stored season is gone, its episode is not found in the fallback season and the list
        // starts at the top.
        makeOffset(pointer ? std::optional<QString>(pointer->episodeId) : std::nullopt);
    } catch (const std::exception &e) {
        // The exception can come out of the wait itself, so here too the model may already be
        // gone.
        if (!*alive)
            co_return;
        logLine(QStringLiteral("series"), QStringLiteral("episodes failed: ") + QString::fromUtf8(e.what()));
        m_failed = true;
    } catch (...) {
        if (!*alive)
            co_return;
        m_failed = true;
    }
    // Reached after success and after failure, so the loading state ends either way. A page that
    // has been unmounted gets no signal, while a model without any context still emits.
    m_loading = false;
    const ShellCtx c = ctx();
    if (!c || c->mounted())
        Q_EMIT changed();
}

// The flags are reset and announced before the request starts, so the page shows loading instead
// of the old error.
void SeriesDetailModel::retry() {
    m_loading = true;
    m_failed = false;
    Q_EMIT changed();
    load();
}

// Without a source load() would only fail again, so no retry is offered then.
bool SeriesDetailModel::canRetry() const { return m_failed && m_app && m_app->source(); }

QString SeriesDetailModel::emptyText() const {
    if (m_failed)
        return tr2(u8("Couldn't load episodes"), u8("Bölümler alınamadı"));
    return tr2(u8("No episodes in this series"), u8("Bu dizide bölüm yok"));
}

// Without a selected season the list is empty and the offset is 0.
void SeriesDetailModel::makeOffset(const std::optional<QString> &episodeId) {
    m_offset = episodeListOffset(m_selected ? m_seasons.value(*m_selected) : std::vector<Episode>{}, episodeId);
}

// Returns a copy, which callers can keep across a wait even if m_episodes and m_seasons are
// refilled meanwhile.
std::vector<Episode> SeriesDetailModel::selectedEpisodes() const {
    return m_selected ? m_seasons.value(*m_selected) : std::vector<Episode>{};
}

// The pointer leads into m_episodes and dangles once load() replaces that list, so callers that
// wait copy the episode first. Null for an unknown id.
const Episode *SeriesDetailModel::episodeById(const QString &id) const {
    const auto it = std::find_if(m_episodes.begin(), m_episodes.end(), [&](const Episode &e) { return e.id == id; });
    return it == m_episodes.end() ? nullptr : &*it;
}

// Comes out in ascending season order because m_seasons is sorted by key. With nothing selected no
// entry is marked, as an empty optional equals no number.
QVariantList SeriesDetailModel::seasons() const {
    QVariantList out;
    for (auto it = m_seasons.begin(); it != m_seasons.end(); ++it) {
        const QString n = QString::number(it.key());
        out << QVariantMap{{QStringLiteral("number"), it.key()},
                           {QStringLiteral("label"), tr2(u8("Season ") + n, u8("Sezon ") + n)},
                           {QStringLiteral("selected"), m_selected == it.key()}};
    }
    return out;
}

// Differs for each season, such as "season-3", and is empty while none is selected.
QString SeriesDetailModel::listId() const {
    return m_selected ? QStringLiteral("season-") + QString::number(*m_selected) : QString();
}

QVariantList SeriesDetailModel::rows() const {
    QVariantList out;
    const UserStore *s = store();
    // Read once before the loop, as the pointer belongs to the series and at most the matching
    // episode is marked as current.
    const std::optional<SeriesPointer> pointer = s && m_series ? s->seriesPointer(m_series->seriesId) : std::nullopt;
    const AppLocalizations &l10n = UiLanguage::instance()->l10n();
    for (const Episode &e : selectedEpisodes()) {
        const std::optional<Progress> progress = s ? s->progress(epKey(e.id)) : std::nullopt;
        const bool current = pointer && pointer->episodeId == e.id;
        QStringList meta;
        if (e.durationSecs > 0)
            meta << formatRuntime(l10n, std::chrono::seconds(e.durationSecs));
        if (current)
            meta << tr2(u8("Where you left off"), u8("Kaldığınız bölüm"));
        // Shown only for an episode that is really under way: a position up to kResumeMinMs counts
        // as not started, and a finished one needs no position. tapEpisodeNow() uses the same
        // limits to decide whether to ask about resuming.
        if (progress && progress->position > Progress::kResumeMinMs && !progress->finished())
            meta << formatDuration(progress->position) + tr2(u8(" watched"), u8(" izlendi"));
        // "picked" has three states: an invalid value outside choosing mode, and true or false
        // inside it. The page can therefore tell "not choosing" from "not picked".
        out << QVariantMap{
            {QStringLiteral("id"), e.id},
            {QStringLiteral("label"), episodeLabel(l10n, e)},
            {QStringLiteral("meta"), meta},
            {QStringLiteral("plot"), e.plot.value_or(QString())},
            {QStringLiteral("image"), e.image.value_or(QString())},
            // What the row's download button stores with the episode.
            {QStringLiteral("season"), e.season},
            {QStringLiteral("number"), e.episodeNum},
            {QStringLiteral("title"), e.title},
            {QStringLiteral("ext"), e.containerExtension},
            {QStringLiteral("fraction"), progress ? progress->fraction() : 0.0},
            {QStringLiteral("watched"), isWatchedProgress(progress)},
            {QStringLiteral("current"), current},
            {QStringLiteral("picked"), m_picked ? QVariant(m_picked->contains(e.id)) : QVariant()},
        };
    }
    return out;
}

std::optional<ResumeTarget> SeriesDetailModel::resumeTarget() const {
    return m_series ? seriesResumeTarget(m_episodes, store(), m_series->seriesId) : std::nullopt;
}

QVariantMap SeriesDetailModel::actions() const {
    const std::optional<ResumeTarget> target = resumeTarget();
    const UserStore *s = store();
    // The buttons stay hidden while loading, after a failure, with no seasons and during choosing.
    // "fromStart" needs a position above zero, since otherwise the primary button already starts
    // at the beginning.
    return {
        {QStringLiteral("shown"), !m_loading && !m_failed && !m_seasons.isEmpty() && !m_picked},
        {QStringLiteral("primary"), resumeButtonLabel(UiLanguage::instance()->l10n(), target)},
        {QStringLiteral("fromStart"), target && target->startMs > 0},
        {QStringLiteral("download"), s != nullptr},
        {QStringLiteral("deleteHistory"), s && m_series && s->seriesPointer(m_series->seriesId).has_value()},
    };
}

// The source's answer is preferred field by field, and the catalogue's series fills the gaps. That
// also gives the page something to show before load() has finished.
QVariantMap SeriesDetailModel::info() const {
    if (!m_series)
        return {};
    const Series &sr = *m_series;
    const AppLocalizations &l10n = UiLanguage::instance()->l10n();
    QString backdrop;
    // Only the first entry of the array is used, and only if it is a string. Testing for an empty
    // array first is what makes the index 0 valid.
    if (const auto it = m_info.find("backdrop_path");
        it != m_info.end() && it->is_array() && !it->empty() && (*it)[0].is_string())
        backdrop = QString::fromStdString((*it)[0].get<std::string>()).trimmed();
    const QString cover = infoText(m_info, "cover").value_or(sr.cover.value_or(QString()));
    QStringList meta;
    if (sr.year)
        meta << QString::number(*sr.year);
    if (const QString genre = infoText(m_info, "genre").value_or(sr.genre.value_or(QString())); !genre.isEmpty())
        meta << genre;
    meta << seasonCountText(l10n, int(m_seasons.size()));
    double rating = sr.rating;
    if (const std::optional<QString> r = infoText(m_info, "rating")) {
        bool ok = false;
        const double v = r->toDouble(&ok);
        if (ok && std::isfinite(v))
            rating = v;
    }
    const QString plot = infoText(m_info, "plot").value_or(sr.plot.value_or(QString()));
    const QString cast = castList(infoText(m_info, "cast").value_or(sr.cast.value_or(QString())));
    const WatchMark mark = WatchMark::of(store(), sr);
    // The id can stand under either of two keys, and the second is tried only when the first gives
    // no valid id.
    QString imdb = RatingService::normalizeImdbId(infoText(m_info, "imdb_id").value_or(QString())).value_or(QString());
    if (imdb.isEmpty())
        imdb = RatingService::normalizeImdbId(infoText(m_info, "imdbid").value_or(QString())).value_or(QString());
    // Without a backdrop the cover serves as the picture, and "pictureSharp" tells the page which
    // of the two it got. A rating of zero or less counts as unrated and has no text, while 8.36
    // reads "8.4/10".
    return {
        {QStringLiteral("title"), sr.title.isEmpty() ? sr.name : sr.title},
        {QStringLiteral("picture"), backdrop.isEmpty() ? cover : backdrop},
        {QStringLiteral("pictureSharp"), !backdrop.isEmpty()},
        {QStringLiteral("cover"), cover},
        {QStringLiteral("meta"), meta},
        {QStringLiteral("rating"), rating > 0 ? rating : 0.0},
        {QStringLiteral("ratingText"), rating > 0 ? QString::number(rating, 'f', 1) + u8("/10") : QString()},
        {QStringLiteral("watchedLabel"), mark.labelText()},
        {QStringLiteral("plot"), plot},
        {QStringLiteral("cast"), cast.isEmpty() ? QString() : tr2(u8("Cast: "), u8("Oyuncular: ")) + cast},
        {QStringLiteral("imdbId"), imdb},
        {QStringLiteral("originalName"), infoText(m_info, "o_name").value_or(QString())},
    };
}

bool SeriesDetailModel::favorite() const {
    const UserStore *s = store();
    return s && m_series && s->isFavorite(m_series->key);
}

bool SeriesDetailModel::following() const {
    const UserStore *s = store();
    return s && m_series && s->isFollowingSeries(m_series->seriesId);
}

QVariant SeriesDetailModel::cardItem() const { return QVariant::fromValue(CardItem{m_series}); }

void SeriesDetailModel::guardBack() {
    NavRoute *route = m_view ? Navigator::routeOf(m_view) : nullptr;
    // m_guarded is set only once a route was found, so a call that comes too early can be
    // repeated, while later ones do not add a second guard.
    if (!route || m_guarded)
        return;
    m_guarded = true;
    QPointer<SeriesDetailModel> self = this;
    // The route holds this function and can outlive the model, hence the QPointer. It returns
    // false when the back press was used up by ending the choosing mode, and true otherwise or
    // when the model is gone.
    route->addPopGuard([self] { return !self || !self->handleBack(); });
}

void SeriesDetailModel::onAccountChanged() {
    if (const ShellCtx c = ctx())
        leaveRouteOf(*c);
}

// As at the end of load(), only a context that is known to be unmounted suppresses the signal.
void SeriesDetailModel::refresh() {
    const ShellCtx c = ctx();
    if (!c || c->mounted())
        Q_EMIT changed();
}

// ---- choosing seasons and episodes

void SeriesDetailModel::selectSeason(int season) {
    // An unknown number is ignored, so m_selected always names a key of m_seasons or nothing when
    // set from here.
    if (!m_seasons.contains(season))
        return;
    m_selected = season;
    const UserStore *s = store();
    const std::optional<SeriesPointer> pointer = s && m_series ? s->seriesPointer(m_series->seriesId) : std::nullopt;
    // The list scrolls to the stored episode only in that episode's own season; other seasons open
    // at the top.
    makeOffset(pointer && pointer->season == season ? std::optional<QString>(pointer->episodeId) : std::nullopt);
    Q_EMIT changed();
}

void SeriesDetailModel::togglePicked(const QString &id) {
    if (!m_picked)
        return;
    // remove() returns false when the id was not in the set, which is the case where it has to be
    // added.
    if (!m_picked->remove(id))
        m_picked->insert(id);
    Q_EMIT changed();
}

// Acts on the shown season only, so picks made in other seasons stay. With 4 of 10 episodes
// picked, the first call picks all 10 and the next one clears them.
void SeriesDetailModel::pickAll() {
    if (!m_picked)
        return;
    const std::vector<Episode> season = selectedEpisodes();
    const bool all = std::all_of(season.begin(), season.end(), [&](const Episode &e) { return m_picked->contains(e.id); });
    for (const Episode &e : season) {
        if (all)
            m_picked->remove(e.id);
        else
            m_picked->insert(e.id);
    }
    Q_EMIT changed();
}

void SeriesDetailModel::endPick() {
    // Choosing mode is on as long as the optional holds a set, even an empty one. Clearing the set
    // would leave the mode on; only reset() ends it.
    m_picked.reset();
    Q_EMIT changed();
}

// True means the back press has been used and the page should stay.
bool SeriesDetailModel::handleBack() {
    if (!m_picked)
        return false;
    endPick();
    return true;
}

void SeriesDetailModel::markPicked(bool watched) {
    UserStore *s = store();
    // With nothing picked the call has no effect and choosing goes on.
    if (!s || !m_series || !m_picked || m_picked->isEmpty())
        return;
    // Collected from all episodes, not just the shown season, because picks survive a change of
    // season. They come out in list order, whatever order they were tapped in.
    std::vector<Episode> picked;
    for (const Episode &e : m_episodes)
        if (m_picked->contains(e.id))
            picked.push_back(e);
    if (watched)
        markEpisodesWatched(*s, *m_series, picked);
    else
        markEpisodesUnwatched(*s, picked);
    m_picked.reset();
    if (const ShellCtx c = ctx())
        c->toast(watched ? tr2(u8("Marked as watched"), u8("İzlendi olarak işaretlendi"))
                         : tr2(u8("Marked as unwatched"), u8("İzlenmedi olarak işaretlendi")));
    Q_EMIT changed();
}

// ---- playing

void SeriesDetailModel::tapEpisode(const QString &id) {
    if (m_picked)
        togglePicked(id);
    else
        tapEpisodeNow(id);
}

// The id is taken by value because the coroutine can outlive the caller's string.
QCoro::Task<> SeriesDetailModel::tapEpisodeNow(QString id) {
    const Episode *found = episodeById(id);
    const ShellCtx c = ctx();
    if (!found || !c)
        co_return;
    // Copied before the first wait, as a reload could replace the list that the pointer leads
    // into.
    const Episode episode = *found;
    const UserStore *s = store();
    const std::optional<Progress> progress = s ? s->progress(epKey(id)) : std::nullopt;
    // Starts from the beginning without asking when there is nothing sensible to resume: no
    // progress, a position up to the minimum, or a finished episode.
    if (!progress || progress->position <= Progress::kResumeMinMs || progress->finished()) {
        co_await playNow(episode, 0);
        co_return;
    }
    std::shared_ptr<bool> alive = m_alive;
    // The sheet lives in the coroutine's frame, so it stays valid while the wait lasts and goes
    // away with the coroutine.
    ChoiceSheet sheet(episodeLabel(UiLanguage::instance()->l10n(), episode),
                      {{QStringLiteral("resume"),
                        tr2(u8("Resume ("), u8("Devam et (")) + formatDuration(progress->position) + u8(")"), {},
                        QStringLiteral("play"), QStringLiteral("accent"), QStringLiteral("resumeAt"), {}},
                       {QStringLiteral("start"), tr2(u8("Play from start"), u8("Baştan oynat")), {},
                        QStringLiteral("replay"), {}, QStringLiteral("resumeFromStart"), {}}});
    const QVariant answer = co_await c->showSheet(&sheet);
    sheet.markClosed();
    if (!*alive || !c->mounted())
        co_return;
    // The position is the one read before the sheet opened, the same that its row displays. An
    // answer that is neither id plays nothing.
    if (answer.toString() == QLatin1String("resume"))
        co_await playNow(episode, progress->position);
    else if (answer.toString() == QLatin1String("start"))
        co_await playNow(episode, 0);
}

// Without a resume target the first loaded episode plays, and with no episodes nothing happens.
void SeriesDetailModel::playPrimary() {
    if (const std::optional<ResumeTarget> target = resumeTarget())
        playNow(target->episode, target->startMs);
    else if (!m_episodes.empty())
        playNow(m_episodes.front(), 0);
}

void SeriesDetailModel::playFromStart() {
    // Unlike playPrimary() there is no fallback, as the page offers this only when a target with a
    // position exists.
    if (const std::optional<ResumeTarget> target = resumeTarget())
        playNow(target->episode, 0);
}

// The episode is passed by value since callers hand in locals that are gone before this coroutine
// ends. The player also receives the full list, so it knows the episodes around the one it starts
// with.
QCoro::Task<> SeriesDetailModel::playNow(Episode episode, qint64 startMs) {
    const ShellCtx c = ctx();
    if (!c || !m_series)
        co_return;
    std::shared_ptr<bool> alive = m_alive;
    auto vod = std::make_shared<VodTarget>();
    vod->item = m_series;
    vod->episode = std::move(episode);
    vod->episodes = m_episodes;
    vod->startMs = startMs;
    PageRoute route{QString::fromLatin1(route::player), m_series, {}, std::nullopt, false};
    route.vod = std::move(vod);
    co_await c->push(std::move(route));
    // Progress may have changed while the player was open, so the rows and the resume button are
    // read again once the push finishes.
    if (*alive)
        refresh();
}

// ---- watched menus

void SeriesDetailModel::holdEpisode(const QString &id) {
    // The menu only changes stored marks or starts choosing them, so without a store there is
    // nothing to offer.
    if (!store())
        return;
    if (m_picked)
        togglePicked(id);
    else
        episodeMenuNow(id);
}

QCoro::Task<> SeriesDetailModel::episodeMenuNow(QString id) {
    // A QPointer, so that stillOn() can notice a store deleted while the sheet was open.
    QPointer<UserStore> s = store();
    const Episode *found = episodeById(id);
    const ShellCtx c = ctx();
    if (!s || !found || !c || !m_series)
        co_return;
    const Episode episode = *found;
    const bool watched = s->isWatched(epKey(id));
    // Everything before the held episode in list order plus the episode itself, with earlier
    // seasons included where they come first in the list. Holding the third entry gives three
    // episodes.
    std::vector<Episode> upTo;
    for (const Episode &e : m_episodes) {
        upTo.push_back(e);
        if (e.id == id)
            break;
    }
    const AppLocalizations &l10n = UiLanguage::instance()->l10n();
    const QString title = u8("S") + QString::number(episode.season) + tr2(u8(" E"), u8(" B")) +
                          QString::number(episode.episodeNum) + u8(" · ") +
                          episodeTitle(l10n, episode);
    std::vector<SheetRow> rows;
    // Both forms of the row share the id "one". Which way to mark is decided by the watched value
    // read here, so the action matches the text the user saw.
    if (watched)
        rows.push_back({QStringLiteral("one"), tr2(u8("Mark as unwatched"), u8("İzlenmedi olarak işaretle")), {},
                        QStringLiteral("remove_done"), {}, QStringLiteral("markOne"), {}});
    else
        rows.push_back({QStringLiteral("one"), tr2(u8("Mark as watched"), u8("İzlendi olarak işaretle")), {},
                        QStringLiteral("check_circle"), {}, QStringLiteral("markOne"), {}});
    rows.push_back({QStringLiteral("upTo"), tr2(u8("Mark watched up to here"), u8("Buraya kadar izlendi olarak işaretle")),
                    {}, QStringLiteral("playlist_check"), {}, QStringLiteral("markUpTo"), {}});
    rows.push_back({QStringLiteral("pick"), tr2(u8("Select"), u8("Seç")), {}, QStringLiteral("checklist"), {},
                    QStringLiteral("pickEpisodes"), {}});
    std::shared_ptr<bool> alive = m_alive;
    ChoiceSheet sheet(title, std::move(rows));
    const QString answer = (co_await c->showSheet(&sheet)).toString();
    sheet.markClosed();
    // The flag must be tested first: stillOn() uses members and would be invalid on a destroyed
    // model.
    if (!*alive || answer.isEmpty() || !stillOn(s))
        co_return;
    const QString watchedText = tr2(u8("Marked as watched"), u8("İzlendi olarak işaretlendi"));
    if (answer == QLatin1String("one")) {
        if (watched) {
            markEpisodesUnwatched(*s, {episode});
            c->toast(tr2(u8("Marked as unwatched"), u8("İzlenmedi olarak işaretlendi")));
        } else {
            markEpisodesWatched(*s, *m_series, {episode});
            c->toast(watchedText);
        }
    } else if (answer == QLatin1String("upTo")) {
        markEpisodesWatched(*s, *m_series, upTo);
        c->toast(watchedText);
    } else if (answer == QLatin1String("pick")) {
        // Choosing starts with the held episode already picked, whereas the same entry in the
        // series menu starts with none.
        m_picked = QSet<QString>{id};
    }
    Q_EMIT changed();
}

void SeriesDetailModel::openWatchedMenu() { watchedMenuNow(); }

QCoro::Task<> SeriesDetailModel::watchedMenuNow() {
    QPointer<UserStore> s = store();
    const ShellCtx c = ctx();
    if (!s || !c || !m_series)
        co_return;
    // Copied before the sheet opens, so the answer applies to the season named in the row even if
    // another one is selected by then.
    const std::vector<Episode> season = selectedEpisodes();
    const auto isWatched = [&](const Episode &e) { return s->isWatched(epKey(e.id)); };
    // With a single season these rows would do the same as the ones for the whole series, so they
    // need at least two.
    const bool seasonEntries = m_seasons.size() >= 2 && m_selected.has_value();
    const QString n = QString::number(m_selected.value_or(0));
    std::vector<SheetRow> rows;
    // A partly watched season gets both this row and the next, a fully watched or untouched one
    // gets just one of them.
    if (seasonEntries && !std::all_of(season.begin(), season.end(), isWatched))
        rows.push_back({QStringLiteral("seasonOn"), tr2(u8("Mark season ") + n + u8(" as watched"), n + u8(". sezonu izlendi olarak işaretle")),
                        {}, QStringLiteral("check_circle"), {}, QStringLiteral("seasonOn"), {}});
    if (seasonEntries && std::any_of(season.begin(), season.end(), isWatched))
        rows.push_back({QStringLiteral("seasonOff"), tr2(u8("Mark season ") + n + u8(" as unwatched"), n + u8(". sezonu izlenmedi olarak işaretle")),
                        {}, QStringLiteral("remove_done"), {}, QStringLiteral("seasonOff"), {}});
    if (!std::all_of(m_episodes.begin(), m_episodes.end(), isWatched))
        rows.push_back({QStringLiteral("allOn"), tr2(u8("Mark all as watched"), u8("Tümünü izlendi olarak işaretle")), {},
                        QStringLiteral("done_all"), {}, QStringLiteral("allOn"), {}});
    // The store's own count is a second reason to show the row, for marks that the loaded list
    // does not reveal. With an empty list any_of is false, and only the count can bring up the
    // row.
    if (std::any_of(m_episodes.begin(), m_episodes.end(), isWatched) ||
        s->watchedEpisodeCount(m_series->key) > 0)
        rows.push_back({QStringLiteral("allOff"), tr2(u8("Mark all as unwatched"), u8("Tümünü izlenmedi olarak işaretle")),
                        {}, QStringLiteral("remove_done"), {}, QStringLiteral("allOff"), {}});
    rows.push_back({QStringLiteral("pick"), tr2(u8("Select"), u8("Seç")), {}, QStringLiteral("checklist"), {},
                    QStringLiteral("pickEpisodes"), {}});
    std::shared_ptr<bool> alive = m_alive;
    ChoiceSheet sheet(m_series->title.isEmpty() ? m_series->name : m_series->title, std::move(rows));
    const QString answer = (co_await c->showSheet(&sheet)).toString();
    sheet.markClosed();
    if (!*alive || answer.isEmpty() || !stillOn(s))
        co_return;
    // Returns early because nothing was marked, so no toast may follow.
    if (answer == QLatin1String("pick")) {
        m_picked = QSet<QString>{};
        Q_EMIT changed();
        co_return;
    }
    // Clearing the whole series goes to the store by series key and ids, not through
    // markEpisodesUnwatched() as for one season, which matches the count by series key that can
    // offer this row.
    if (answer == QLatin1String("seasonOn"))
        markEpisodesWatched(*s, *m_series, season);
    else if (answer == QLatin1String("seasonOff"))
        markEpisodesUnwatched(*s, season);
    else if (answer == QLatin1String("allOn"))
        markEpisodesWatched(*s, *m_series, m_episodes);
    else if (answer == QLatin1String("allOff"))
        s->markSeriesUnwatched(m_series->key, idsOf(m_episodes));
    // The text depends on the ending of the row id: "seasonOn" and "allOn" report watched,
    // anything else unwatched. A new row here has to follow that naming or get its own toast.
    c->toast(answer.endsWith(QLatin1String("On")) ? tr2(u8("Marked as watched"), u8("İzlendi olarak işaretlendi"))
                                                  : tr2(u8("Marked as unwatched"), u8("İzlenmedi olarak işaretlendi")));
    Q_EMIT changed();
}

void SeriesDetailModel::holdSeason(int season) {
    if (store())
        seasonMenuNow(season);
}

QCoro::Task<> SeriesDetailModel::seasonMenuNow(int seasonNumber) {
    QPointer<UserStore> s = store();
    const ShellCtx c = ctx();
    // An unknown season number gives an empty list and ends in the test below. Since the season is
    // not empty after that, at least one of the two rows is always offered.
    const std::vector<Episode> season = m_seasons.value(seasonNumber);
    if (!s || !c || !m_series || season.empty())
        co_return;
    const auto isWatched = [&](const Episode &e) { return s->isWatched(epKey(e.id)); };
    const bool all = std::all_of(season.begin(), season.end(), isWatched);
    const bool any = std::any_of(season.begin(), season.end(), isWatched);
    const QString n = QString::number(seasonNumber);
    std::vector<SheetRow> rows;
    if (!all)
        rows.push_back({QStringLiteral("on"), tr2(u8("Mark season ") + n + u8(" as watched"), n + u8(". sezonu izlendi olarak işaretle")),
                        {}, QStringLiteral("check_circle"), {}, QStringLiteral("seasonOn"), {}});
    if (any)
        rows.push_back({QStringLiteral("off"), tr2(u8("Mark season ") + n + u8(" as unwatched"), n + u8(". sezonu izlenmedi olarak işaretle")),
                        {}, QStringLiteral("remove_done"), {}, QStringLiteral("seasonOff"), {}});
    const QString seriesTitle = m_series->title.isEmpty() ? m_series->name : m_series->title;
    std::shared_ptr<bool> alive = m_alive;
    ChoiceSheet sheet(seriesTitle + u8(" · ") + tr2(u8("Season "), u8("Sezon ")) + n, std::move(rows));
    const QString answer = (co_await c->showSheet(&sheet)).toString();
    sheet.markClosed();
    if (!*alive || answer.isEmpty() || !stillOn(s))
        co_return;
    // Only "on" and "off" exist here and an empty answer has already returned, so the else branch
    // means "off".
    if (answer == QLatin1String("on")) {
        markEpisodesWatched(*s, *m_series, season);
        c->toast(tr2(u8("Marked as watched"), u8("İzlendi olarak işaretlendi")));
    } else {
        markEpisodesUnwatched(*s, season);
        c->toast(tr2(u8("Marked as unwatched"), u8("İzlenmedi olarak işaretlendi")));
    }
    Q_EMIT changed();
}

// ---- history, downloads, favourites, follows, collapse

void SeriesDetailModel::deleteHistory() { deleteHistoryNow(); }

QCoro::Task<> SeriesDetailModel::deleteHistoryNow() {
    const ShellCtx c = ctx();
    if (!c || !m_series || !store())
        co_return;
    std::shared_ptr<bool> alive = m_alive;
    const bool yes = co_await c->confirm(tr2(u8("Delete watch history?"), u8("İzleme geçmişi silinsin mi?")),
                                         tr2(u8("All episodes of this series will look as if they were never watched."),
                                             u8("Bu dizideki tüm bölümler hiç izlenmemiş gibi görünecek.")),
                                         tr2(u8("Delete"), u8("Sil")), {}, true);
    // The flag is tested before the answer is used, and without a clear yes nothing is deleted.
    if (!*alive || !yes)
        co_return;
    if (UserStore *s = store())
        s->forgetItem(m_series->key, idsOf(m_episodes));
}

void SeriesDetailModel::downloadSeason() { downloadSeasonNow(); }

// Gives the number of episodes newly queued, and 0 for every early exit. Those exits show no
// toast, so 0 from them is not reported as "already downloaded".
QCoro::Task<int> SeriesDetailModel::downloadSeasonNow() {
    const ShellCtx c = ctx();
    if (!c || !m_series || !c->mounted())
        co_return 0;
    // Taken before the terms are shown, so the download covers the season selected at the tap.
    const std::vector<Episode> season = selectedEpisodes();
    std::shared_ptr<bool> alive = m_alive;
    const bool accepted = co_await ensureOfflineTerms(c);
    if (!*alive || !accepted || !c->mounted())
        co_return 0;
    // Read after the wait, so the items are filed under the profile that is active when they are
    // queued.
    const std::optional<Profile> profile = m_app ? m_app->active() : std::nullopt;
    if (!profile)
        co_return 0;
    const CatalogPtr catalog = m_app->catalog();
    const bool adult = catalog && catalog->isAdult(*m_series);
    const QString seriesTitle = m_series->title.isEmpty() ? m_series->name : m_series->title;
    const QString e = tr2(u8(" E"), u8(" B"));
    int added = 0;
    for (const Episode &ep : season) {
        OfflineItem item;
        item.profileId = profile->id();
        item.containerExtension = ep.containerExtension;
        // The episode key identifies the download itself, while itemKey ties it to its series. The
        // picture falls back from the episode's image to the series cover and then to none.
        item.key = epKey(ep.id);
        item.itemKey = m_series->key;
        item.title = seriesTitle;
        item.subLine = u8("S") + QString::number(ep.season) + e + QString::number(ep.episodeNum) + u8(" · ") + ep.title;
        item.picture = ep.image.value_or(m_series->cover.value_or(QString()));
        item.adult = adult;
        item.episode = OfflineItem::episodeJson(ep.id, ep.season, ep.episodeNum, ep.title, ep.containerExtension);
        // Only accepted items count: if 4 of 10 are turned down, the toast speaks of 6 episodes.
        if (DownloadService::instance()->enqueue(std::move(item)))
            ++added;
    }
    if (*alive && c->mounted())
        c->toast(seasonDownloadText(UiLanguage::instance()->l10n(), added));
    co_return added;
}

void SeriesDetailModel::toggleFavorite() {
    if (UserStore *s = store(); s && m_series)
        s->toggleFavorite(m_series->key);
}

void SeriesDetailModel::addToMyList() {
    if (const ShellCtx c = ctx(); c && m_series && store())
        pickFolderAndAdd(c, {m_series->key});
}

// Replaces the shared follow service for this model; with null, bellNow() goes back to the shared
// one.
void SeriesDetailModel::setFollowService(FollowService *follows) { m_follows = follows; }

void SeriesDetailModel::bell() { bellNow(); }

QCoro::Task<> SeriesDetailModel::bellNow() {
    QPointer<UserStore> s = store();
    const ShellCtx c = ctx();
    if (!s || !c || !m_series)
        co_return;
    FollowService *follows = m_follows ? m_follows.data() : FollowService::instance();
    // Unfollowing completes at once and needs no test afterwards, while following waits and must
    // check the model and the page before it reports success.
    if (s->isFollowingSeries(m_series->seriesId)) {
        follows->unfollowSeries(QString::number(m_series->seriesId));
        Q_EMIT changed();
        c->toast(tr2(u8("Unfollowed"), u8("Takip bırakıldı")));
        co_return;
    }
    std::shared_ptr<bool> alive = m_alive;
    co_await follows->followSeries(m_series);
    if (!*alive || !c->mounted())
        co_return;
    Q_EMIT changed();
    c->toast(tr2(u8("We'll let you know when a new episode is added"), u8("Yeni bölüm eklenince haber vereceğiz")));
}

void SeriesDetailModel::toggleCollapsed() {
    // The new state shows at once, even without a store; it is remembered for the series only when
    // both a store and a series exist.
    m_collapsed = !m_collapsed;
    Q_EMIT changed();
    if (UserStore *s = store(); s && m_series)
        s->setSeriesInfoCollapsed(m_series->seriesId, m_collapsed);
}

}  // namespace vexo
