/*
 * Drives the page of one movie. open() stores the movie, wires an account binding and starts
 * load(), which awaits the provider's info, keeps it in m_info and launches the rating query as a
 * task of its own. The getters read m_movie, m_info, m_imdb and the user store when asked, so
 * changed() is what makes the page read them again. The actions go through the user store or the
 * shell context. Coroutines that touch the model after a wait hold a QPointer to it and test that
 * first, because the page may be closed meanwhile.
 */
#include "ui/movie/movie_detail_model.h"

#include "core/log.h"
#include "data/iptv_source.h"
#include "data/stores/progress.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "features/movie_info.h"
#include "features/rating_service.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_format.h"
#include "l10n/ui_language.h"
#include "player/play_queue.h"
#include "state/app_state.h"
#include "ui/cards/item_card.h"
#include "ui/shell/item_actions.h"
#include "ui/shell/page_routes.h"
#include "ui/widgets/account_bound.h"


namespace vexo {

namespace {

const AppLocalizations &l10n() { return UiLanguage::instance()->l10n(); }
QString pair(const char *en, const char *trText) { return tr2(l10n(), QString::fromUtf8(en), QString::fromUtf8(trText)); }

QString textOf(const Json &v) { return infoValueText(v); }

// Starts a task nobody awaits. The wrapper takes it as a parameter, not a capture, so it lives in
// the coroutine frame after this function returns; a std::exception ends up in the log instead of
// being lost with the discarded task.
void run(QCoro::Task<> task) {
    [](QCoro::Task<> t) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception &e) {
            logLine(QStringLiteral("movie"), QString::fromUtf8(e.what()));
        }
    }(std::move(task));
}

// mm:ss below an hour, else h:mm:ss.
QString formatPosition(qint64 ms) {
    // Negative positions count as zero and part seconds are cut off: 754000 ms gives 754 s and
    // "12:34", 3725000 ms gives "1:02:05". Hours are not padded.
    const qint64 total = std::max<qint64>(0, ms / 1000);
    const qint64 h = total / 3600, m = (total / 60) % 60, sec = total % 60;
    auto two = [](qint64 v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    return h > 0 ? QString::number(h) + QLatin1Char(':') + two(m) + QLatin1Char(':') + two(sec)
                 : two(m) + QLatin1Char(':') + two(sec);
}

}  // namespace

// The threshold itself does not count: the position must be strictly greater than kResumeMinMs.
bool resumableProgress(const std::optional<Progress> &progress) {
    return progress && progress->position > Progress::kResumeMinMs && !progress->finished();
}

QStringList infoAudioLanguages(const Json &info) {
    QStringList out;
    if (!info.is_object())
        return out;
    const auto audio = info.find("audio");
    if (audio == info.end())
        return out;
    // Providers differ in what they send, so an entry lacking an object, its "tags" or a
    // "language" is skipped without giving up on the rest.
    auto take = [&out](const Json &entry) {
        if (!entry.is_object())
            return;
        const auto tags = entry.find("tags");
        if (tags == entry.end() || !tags->is_object())
            return;
        const auto lang = tags->find("language");
        if (lang == tags->end())
            return;
        // Duplicates are compared after normalisation, so two spellings that yield the same code
        // are listed once.
        if (const auto code = normalizeLangCode(textOf(*lang)); code && !out.contains(*code))
            out.append(*code);
    };
    if (audio->is_array()) {
        for (const Json &entry : *audio)
            take(entry);
    } else {
        take(*audio);
    }
    return out;
}

MovieDetailModel::MovieDetailModel(QObject *parent) : QObject(parent) {}

MovieDetailModel::~MovieDetailModel() { *m_alive = false; }

// Call this before open(), which fills in just the app state and lookup that are still null and
// then starts loading with them.
void MovieDetailModel::setServices(AppState *app, ShellCtx ctx, std::shared_ptr<ImdbLookup> lookup) {
    m_app = app;
    m_ctx = std::move(ctx);
    m_lookup = std::move(lookup);
}

// The view matters when no context was given: ctx() then finds the shell through it, so actions
// have no shell until the view is set.
void MovieDetailModel::setView(QQuickItem *view) {
    if (view == m_view)
        return;
    m_view = view;
    Q_EMIT viewChanged();
}

// Entry point for the page route set from QML. A variant of another type, or a route whose item is
// not a movie, is ignored and leaves the model unopened. An empty route list is passed on as no
// neighbours at all.
void MovieDetailModel::setRouteValue(const QVariant &v) {
    if (!v.canConvert<PageRoute>())
        return;
    const PageRoute r = v.value<PageRoute>();
    if (auto movie = std::dynamic_pointer_cast<const Movie>(r.item))
        open(movie, r.list.empty() ? std::nullopt : std::optional<ItemList>(r.list));
}

void MovieDetailModel::open(MoviePtr movie, std::optional<ItemList> neighbours) {
    // A null movie does not use up the single opening, so a later call with a real one still
    // works.
    if (m_opened || !movie)
        return;
    m_opened = true;
    m_movie = std::move(movie);
    m_neighbours = std::move(neighbours);
    if (!m_app)
        m_app = AppState::instance();
    if (!m_lookup)
        m_lookup = ImdbLookup::current();
    // The binding is fully configured and connected before start(), so nothing it reports from
    // then on goes unheard. Its rebuild signal is forwarded as changed(), and a change of account
    // leaves the page, whose marks and progress belong to the former user.
    m_binding = std::make_unique<AccountBound>(m_app);
    m_binding->setListens({QStringLiteral("history"), QStringLiteral("lists"), QStringLiteral("lang")});
    m_binding->setMounted(true);
    connect(m_binding.get(), &AccountBound::rebuild, this, &MovieDetailModel::changed);
    connect(m_binding.get(), &AccountBound::accountChanged, this, [this] {
        if (ShellCtx c = ctx())
            c->leaveRoute();
    });
    m_binding->start();
    // Announced before loading so that the catalog's title, poster and year show without waiting
    // for the provider.
    Q_EMIT changed();
    run(load());
    // The rating bar shows the user's own stars: fresh ones when a pass is due.
    RatingService::instance()->pull();
}

UserStore *MovieDetailModel::user() const { return m_app ? m_app->user() : nullptr; }

// A context from setServices wins; otherwise it is looked up at each call, so it follows the
// current view.
ShellCtx MovieDetailModel::ctx() const { return m_ctx ? m_ctx : shellContextFor(m_view); }

// The key under which the user store files this movie: stream id 42 gives "movie:42". It is empty
// before open().
QString MovieDetailModel::itemKey() const {
    return m_movie ? QStringLiteral("movie:") + QString::number(m_movie->streamId) : QString();
}

QVariant MovieDetailModel::itemValue() const { return QVariant::fromValue(CardItem{m_movie}); }

std::optional<QString> MovieDetailModel::s(const char *key) const {
    return infoText(m_info ? &*m_info : nullptr, key);
}

// Fetches the provider's info once. Without a source it goes straight to ending the loading state;
// a failed request does the same and leaves m_info unset.
QCoro::Task<> MovieDetailModel::load() {
    std::weak_ptr<bool> alive = m_alive;
    QPointer<MovieDetailModel> self(this);
    // The shared pointer keeps the source alive while the request is pending, even if the app
    // state switches to another one.
    std::shared_ptr<IptvSource> source = m_app ? m_app->source() : nullptr;
    if (source) {
        try {
            const Json answer = co_await source->vodInfo(m_movie->streamId);
            if (!self)
                co_return;
            // An answer without a usable "info" object still becomes an empty object, so the later
            // steps run and the rating can be looked up by the catalog's title.
            Json info = Json::object();
            if (answer.is_object()) {
                const auto it = answer.find("info");
                if (it != answer.end() && it->is_object())
                    info = *it;
            }
            // Languages are stored before changed() goes out, so a language verdict read on that
            // signal can already take them into account.
            learnLang(info);
            m_info = info;
            m_imdbId = RatingService::imdbIdFromInfo(info).value_or(QString());
            Q_EMIT changed();
            // Not awaited: a slow rating lookup must not hold back the end of the loading state.
            // The rating arrives later with a changed() of its own.
            run(loadImdb(info));
        } catch (const std::exception &) {
            // The page keeps the catalog's data.
        }
    }
    // Tested again because a failed request skips the check inside the try block, and the model
    // may have gone during that wait too.
    if (!self)
        co_return;
    m_loading = false;
    Q_EMIT changed();
}

// Saves the provider's audio languages for this movie in the user store. They rank below languages
// read from actual tracks, which are never overwritten here, and an info without languages leaves
// the stored entry untouched.
void MovieDetailModel::learnLang(const Json &info) {
    UserStore *store = user();
    if (!store)
        return;
    const QString key = itemKey();
    if (const auto stored = store->langInfo(key); stored && stored->fromTracks)
        return;
    QStringList audio = infoAudioLanguages(info);
    if (audio.isEmpty())
        return;
    // The catalog's own languages are added after the provider's, except the "orig" placeholder,
    // which names no language. With "en" from the provider and "orig", "tr" from the catalog, the
    // result is "en", "tr".
    const std::optional<LangInfo> own = m_movie->langInfo;
    if (own)
        for (const QString &a : own->audio)
            if (a != QLatin1String("orig") && !audio.contains(a))
                audio.append(a);
    LangInfo learnt;
    learnt.audio = audio;
    learnt.audioAbsent = {};
    learnt.subtitles = own ? own->subtitles : QStringList();
    learnt.native = own ? own->native : false;
    // Marks the entry as provisional, so that a later call may replace it; the check at the top
    // stops only at entries with this flag set.
    learnt.fromTracks = false;
    store->setLangInfo(key, learnt);
}

// The info is taken by value because the coroutine outlives the caller's local object.
QCoro::Task<> MovieDetailModel::loadImdb(Json info) {
    if (!m_app || !m_app->hasSettings() || !m_lookup)
        co_return;
    const QString key = m_app->settings().omdbKey();
    if (key.trimmed().isEmpty())
        co_return;
    QString id;
    // The first non-empty field wins. With neither present the id stays empty and the lookup has
    // to rely on title and year.
    for (const char *k : {"imdb_id", "imdbid"}) {
        const auto it = info.find(k);
        if (it != info.end() && !textOf(*it).isEmpty()) {
            id = textOf(*it);
            break;
        }
    }
    // The original title is preferred, then the provider's name, then the catalog's title; the
    // choice is cleaned before it is sent.
    QString title = s("o_name").value_or(s("name").value_or(m_movie->title));
    title = RatingService::cleanTitle(title);
    QPointer<MovieDetailModel> self(this);
    // A local copy keeps the lookup alive during the wait, even if m_lookup is replaced.
    std::shared_ptr<ImdbLookup> lookup = m_lookup;
    const auto found = co_await lookup->fetch(key, id, title, m_movie->year);
    if (!self || !found)
        co_return;
    m_imdb = found;
    Q_EMIT changed();
}

// --- what the page shows

QString MovieDetailModel::title() const { return m_movie ? m_movie->title : QString(); }

// Just the first entry of the "backdrop_path" list is considered. An empty result also makes
// smallArt() true, which switches the page to its small artwork.
QString MovieDetailModel::backdrop() const {
    if (m_info && m_info->is_object()) {
        const auto it = m_info->find("backdrop_path");
        if (it != m_info->end() && it->is_array() && !it->empty()) {
            const QString first = textOf(it->front());
            if (!first.isEmpty())
                return first;
        }
    }
    return {};
}

QString MovieDetailModel::poster() const {
    if (auto p = s("movie_image"))
        return *p;
    return m_movie && m_movie->icon ? *m_movie->icon : QString();
}

std::optional<std::chrono::seconds> MovieDetailModel::runtime() const {
    return movieInfoRuntime(m_info ? &*m_info : nullptr);
}

// Order is fixed: year or release date, runtime, genre. The release date stands in only when the
// catalog has no year, and the raw "duration" text only when no runtime could be read. Missing
// facts leave no gap.
QStringList MovieDetailModel::facts() const {
    QStringList out;
    if (!m_movie)
        return out;
    if (m_movie->year)
        out << QString::number(*m_movie->year);
    else if (auto d = movieInfoReleased(m_info ? &*m_info : nullptr))
        out << *d;
    if (const auto r = runtime())
        out << formatRuntime(l10n(), std::chrono::duration_cast<std::chrono::microseconds>(*r));
    else if (auto raw = s("duration"))
        out << *raw;
    if (auto g = s("genre"))
        out << *g;
    return out;
}

QString MovieDetailModel::plot() const { return movieInfoPlot(m_info ? &*m_info : nullptr).value_or(QString()); }

QString MovieDetailModel::director() const { return s("director").value_or(QString()); }

QStringList MovieDetailModel::cast() const {
    const QString text = movieInfoCast(m_info ? &*m_info : nullptr).value_or(QString());
    QStringList out;
    // Blank names are dropped, so "A, , B" gives two entries and an empty text gives none. The
    // list stops at 30 names.
    for (const QString &name : text.split(QLatin1Char(','))) {
        const QString n = name.trimmed();
        if (!n.isEmpty())
            out << n;
        if (out.size() == 30)
            break;
    }
    return out;
}

double MovieDetailModel::providerRating() const {
    return movieInfoRating(m_info ? &*m_info : nullptr, m_movie ? m_movie->rating : 0);
}

QString MovieDetailModel::providerRatingText() const {
    return QString::number(providerRating(), 'f', 1) + QStringLiteral("/10");
}

// The value -1 covers a missing app state, a missing movie and no verdict from the app state;
// langText() turns it into an empty text.
int MovieDetailModel::langVerdict() const {
    if (!m_app || !m_movie)
        return -1;
    const auto m = m_app->langMatch(*m_movie);
    return m ? int(*m) : -1;
}

QString MovieDetailModel::langText() const {
    switch (langVerdict()) {
    case int(LangMatch::match):
        return pair("Language matches", "Dil uygun");
    case int(LangMatch::unknown):
        return pair("Language unknown", "Dil bilinmiyor");
    case int(LangMatch::mismatch):
        return pair("Language doesn't match", "Dil uygun değil");
    default:
        return {};
    }
}

bool MovieDetailModel::hasUser() const { return user() != nullptr; }

bool MovieDetailModel::favorite() const { return user() && user()->isFavorite(itemKey()); }

bool MovieDetailModel::watched() const { return user() && user()->isWatched(itemKey()); }

WatchMark MovieDetailModel::watchMark() const { return m_movie ? WatchMark::of(user(), *m_movie) : WatchMark::none; }

bool MovieDetailModel::resumable() const { return user() && resumableProgress(user()->progress(itemKey())); }

QString MovieDetailModel::resumeText() const {
    if (!resumable())
        return {};
    // Dereferencing is fine here because resumable() has just established both a user and a stored
    // progress. A position of 754000 ms reads "Resume (12:34)".
    const QString at = formatPosition(user()->progress(itemKey())->position);
    return tr2(l10n(), QStringLiteral("Resume (") + at + QLatin1Char(')'), QStringLiteral("Devam et (") + at + QLatin1Char(')'));
}

// Zero stands both for no progress and for progress at the very start; hasProgress() tells them
// apart.
double MovieDetailModel::progressFraction() const {
    if (!user())
        return 0;
    const auto p = user()->progress(itemKey());
    return p ? p->fraction() : 0;
}

bool MovieDetailModel::hasProgress() const { return user() && user()->progress(itemKey()).has_value(); }

// --- actions

void MovieDetailModel::play(bool resume) { run(playTask(resume)); }

QCoro::Task<> MovieDetailModel::playTask(bool resume) {
    ShellCtx c = ctx();
    if (!c || !m_movie)
        co_return;
    PageRoute route;
    route.name = QString::fromLatin1(route::player);
    route.item = m_movie;
    // The player plays on through the list's movies, from this one.
    std::optional<VodQueue> queue = movieVodQueue(m_neighbours, *m_movie);
    // The route's list is filled from the queue here, before the queue is moved into the target
    // below.
    if (queue)
        for (const VodQueueItem &entry : *queue->items())
            route.list.push_back(entry.item);
    // The player starts at the stored position when asked to resume and one is stored.
    const auto stored = user() ? user()->progress(itemKey()) : std::nullopt;
    // Asking to resume without a stored position plays from the start: the flag stays false and
    // startMs is 0.
    route.flag = resume && stored.has_value();
    auto target = std::make_shared<VodTarget>();
    target->item = m_movie;
    target->startMs = resume && stored ? stored->position : 0;
    target->queue = std::move(queue);
    route.vod = std::move(target);
    QPointer<MovieDetailModel> self(this);
    co_await c->push(std::move(route));
    // Progress may have moved while the pushed page was in use, so the resume text and marks are
    // read again.
    if (self)
        Q_EMIT changed();
}

// No changed() is emitted here; the page refreshes through the binding's rebuild signal.
void MovieDetailModel::toggleFavorite() {
    if (UserStore *store = user())
        store->toggleFavorite(itemKey());
}

void MovieDetailModel::addToList() {
    if (!user())
        return;
    if (ShellCtx c = ctx())
        run(pickFolderAndAdd(c, {itemKey()}));
}

void MovieDetailModel::toggleWatched() {
    UserStore *store = user();
    if (!store)
        return;
    // The context serves just the toast; without one the mark is still changed.
    ShellCtx c = ctx();
    if (store->isWatched(itemKey())) {
        store->markUnwatched({itemKey()});
        if (c)
            c->toast(pair("Marked as unwatched", "İzlenmedi olarak işaretlendi"));
    } else {
        // The store takes milliseconds: a runtime of 8160 s is passed as 8160000, an unknown one
        // as 0.
        const auto r = runtime();
        store->markWatched(itemKey(), r ? qint64(r->count()) * 1000 : 0);
        if (c)
            c->toast(pair("Marked as watched", "İzlendi olarak işaretlendi"));
    }
}

void MovieDetailModel::deleteHistory() { run(deleteTask()); }

QCoro::Task<> MovieDetailModel::deleteTask() {
    ShellCtx c = ctx();
    if (!c || !user())
        co_return;
    QPointer<MovieDetailModel> self(this);
    const bool yes = co_await c->confirm(pair("Delete watch history?", "İzleme geçmişi silinsin mi?"),
                                         pair("This movie will look as if it was never watched.",
                                            "Bu film hiç izlenmemiş gibi görünecek."),
                                         pair("Delete", "Sil"), QString(), true);
    if (!yes || !self)
        co_return;
    // The user is fetched again after the dialog, since the one checked before it may no longer be
    // there.
    if (UserStore *store = user())
        store->forgetItem(itemKey());
}

}  // namespace vexo
