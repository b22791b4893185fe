/*
 * Turns the title open in the player into a subtitle query and, when the tracks call for it, loads
 * a found subtitle without the user asking. maybeFindOnline settles whether to search; findOnline
 * loads the accounts, builds the query through subtitleQuery, lets the services search and hands
 * the bytes to the session. The object keeps the last query and the last address decided on. It
 * may be destroyed while a coroutine waits, so subtitleQuery and findOnline hold a QPointer to it
 * and test that before touching members again. The provider lookup and the file hash are raced
 * against a timer.
 */
#include "features/subtitles/player_online_subtitles.h"

#include "core/clock.h"
#include "data/catalog/lang_hints.h"
#include "data/iptv_source.h"
#include "features/subtitles/opensubtitles_provider.h"
#include "features/subtitles/service_json.h"
#include "features/subtitles/subtitle_services.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_format.h"
#include "player/engine_player.h"
#include "player/race.h"
#include "player/subtitle_session.h"

#include <memory>

namespace vexo {

using nlohmann::json;

QStringList wantedSubtitleLanguages(const QStringList &subtitleWishes, const QString &appLanguage)
{
    QStringList codes;
    if (!subtitleWishes.isEmpty()) {
        codes = subtitleWishes;
    } else {
        // Keeps the part before a region or script: "pt_BR" and "zh-Hant" give "pt" and "zh".
        QString lang = appLanguage.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0).toLower();
        if (lang == QStringLiteral("iw"))
            lang = QStringLiteral("he");
        else if (lang == QStringLiteral("in"))
            lang = QStringLiteral("id");
        codes = {lang};
    }
    QStringList out;
    for (const QString &c : codes) {
        // Wishes {"en", " TR ", "en"} become {"en", "tr"} in this loop and {"tr", "en"} after the
        // move below. An empty app language leaves the list empty.
        const QString code = c.trimmed().toLower();
        if (!code.isEmpty() && !out.contains(code))
            out.append(code);
    }
    // The index is -1 without Turkish and 0 when it already leads; neither needs a move.
    if (const qsizetype tr = out.indexOf(QStringLiteral("tr")); tr > 0)
        out.move(tr, 0);
    return out;
}

QString networkSubtitleTitle(const OnlineSubtitleTitle &title)
{
    // Tests presence, not value, so season 0 still gives "S00E03". The title stays outside the
    // arg() template, so a "%1" within it is left alone.
    if (title.season && title.episode)
        return title.displayTitle + QStringLiteral(" S%1E%2")
                                        .arg(*title.season, 2, 10, QLatin1Char('0'))
                                        .arg(*title.episode, 2, 10, QLatin1Char('0'));
    return title.displayTitle;
}

QString subtitleFoundToast(const AppLocalizations &l10n, const FetchedSubtitle &fetched)
{
    const QString service = fetched.provider == kSubSourceId ? QStringLiteral("SubSource") : QStringLiteral("OpenSubtitles");
    const QString what = service + QStringLiteral(" · ") + langName(l10n, fetched.lang);
    return tr2(l10n, QStringLiteral("Subtitle found: "), QString::fromUtf8("Altyazı bulundu: ")) + what;
}

OnlineSubtitleTitle onlineSubtitleTitleOf(const ItemPtr &item, const std::optional<Episode> &episode, QString url)
{
    OnlineSubtitleTitle title;
    title.url = std::move(url);
    if (!item)
        return title;
    // The raw name remains the display title when the catalog title is empty, and for items that
    // are neither movie nor series, which also get no year.
    title.displayTitle = item->name;
    title.name = item->name;
    if (auto movie = std::dynamic_pointer_cast<const Movie>(item)) {
        title.year = movie->year;
        if (!movie->title.isEmpty())
            title.displayTitle = movie->title;
    } else if (auto series = std::dynamic_pointer_cast<const Series>(item)) {
        title.year = series->year;
        if (!series->title.isEmpty())
            title.displayTitle = series->title;
    }
    if (episode) {
        title.season = episode->season;
        title.episode = episode->episodeNum;
    }
    return title;
}

ProviderInfoLookup providerInfoLookupOf(std::shared_ptr<IptvSource> source, const ItemPtr &item)
{
    if (!source || !item)
        return nullptr;
    qint64 streamId = 0;
    qint64 seriesId = 0;
    if (auto movie = std::dynamic_pointer_cast<const Movie>(item))
        streamId = movie->streamId;
    else if (auto series = std::dynamic_pointer_cast<const Series>(item))
        seriesId = series->seriesId;
    else
        return nullptr;
    // The closure shares ownership of the source, keeping it alive for the length of the call. A
    // non-zero stream id selects the movie call.
    return [source, streamId, seriesId]() -> QCoro::Task<std::optional<nlohmann::json>> {
        const Json reply = streamId ? co_await source->vodInfo(streamId) : co_await source->seriesInfo(seriesId);
        // Goes through the text form to get a plain nlohmann::json; an exception here counts as a
        // failed lookup in answerWithin.
        co_return std::optional<nlohmann::json>(nlohmann::json::parse(reply.dump()));
    };
}

PlayerOnlineSubtitles::PlayerOnlineSubtitles(SubtitleServices *services, QObject *parent)
    : QObject(parent), m_services(services)
{
}

namespace {

// What `make` answers, or none after `ms` or on any failure (the work then runs on unseen).
template <typename T>
QCoro::Task<std::optional<T>> answerWithin(std::function<QCoro::Task<std::optional<T>>()> make, qint64 ms)
{
    auto race = Race::makeShared();
    auto answer = std::make_shared<std::optional<T>>();
    // Captures nothing and takes everything by value, so it all lives in the coroutine's own
    // frame. That matters for `make`: when it is itself a coroutine lambda, its captures live in
    // the closure, which must last until the reply is there.
    auto run = [](std::function<QCoro::Task<std::optional<T>>()> make, std::shared_ptr<Race> race,
                  std::shared_ptr<std::optional<T>> answer) -> QCoro::Task<> {
        try {
            std::optional<T> reply = co_await make();
            if (!race->settled())
                *answer = std::move(reply);
        } catch (...) {
        }
        // Reached after a failure too: the answer is then still empty, and the waiter gets none at
        // once instead of sitting out the time limit.
        race->settle(0);
    };
    auto timer = Clock::timer();
    timer->start(ms, [race] { race->settle(1); });
    auto task = run(std::move(make), race, answer);
    const int code = co_await Race::wait(race);
    timer->stop();
    // Code 0 comes from the run and 1 from the timer.
    if (code != 0)
        co_return std::nullopt;
    co_return std::optional<T>(*answer);
}

// The reply of the lookup, or none after the time limit or any failure.
QCoro::Task<std::optional<json>> lookupWithin(ProviderInfoLookup lookup, qint64 ms)
{
    if (!lookup)
        co_return std::nullopt;
    co_return co_await answerWithin<json>(std::move(lookup), ms);
}

}  // namespace

QCoro::Task<std::optional<SubtitleQuery>> PlayerOnlineSubtitles::subtitleQuery(std::optional<OnlineSubtitleTitle> title,
                                                                              QStringList languages,
                                                                              ProviderInfoLookup lookup)
{
    if (!title || title->url.isEmpty())
        co_return std::nullopt;
    // Captured now: a late answer is cached under the address it was asked for.
    const QString url = title->url;
    // A hit returns the query as it was first built, languages included, and does not call the
    // lookup.
    if (m_queryCache && m_queryCache->first == url)
        co_return SubtitleQuery(m_queryCache->second);
    QPointer<PlayerOnlineSubtitles> self(this);
    SubtitleQuery q;
    q.languages = languages;
    const std::optional<json> reply = co_await lookupWithin(std::move(lookup), kInfoTimeoutMs);
    if (reply) {
        const json &info = subtitle_json::member(*reply, "info");
        if (info.is_object()) {
            const QString original = subtitle_json::textOf(subtitle_json::member(info, "o_name")).trimmed();
            if (!original.isEmpty())
                q.nativeTitle = original;
            // The const operator[] needs the key to exist, hence the contains() test. "tmdb_id"
            // wins over "tmdb" whenever it is present, even with an unusable value.
            const json &tmdb = info.contains("tmdb_id") ? info["tmdb_id"] : subtitle_json::member(info, "tmdb");
            bool ok = false;
            // Going through text accepts 603, "603" and 603.0 alike. Text that is not a number,
            // zero, negative values and values beyond int leave the id unset.
            const qint64 id = subtitle_json::textOf(tmdb).trimmed().toLongLong(&ok);
            if (ok && id >= 1 && id <= std::numeric_limits<int>::max())
                q.tmdbId = int(id);
        }
    }
    q.title = title->displayTitle;
    q.year = title->year ? title->year : yearIn(title->name);
    q.season = title->season;
    q.episode = title->episode;
    // Only the member needs the object alive; the query lives in the coroutine frame and can be
    // returned either way.
    if (self)
        m_queryCache = std::make_pair(url, q);
    co_return q;
}

bool PlayerOnlineSubtitles::maybeFindOnline(const TrackReport &r)
{
    if (!r.onDemand || !r.url || r.url->isEmpty())
        return false;
    if (m_autoSearchedUrl == r.url)
        return false;
    // Marked before the checks below, so a report turned down by them also uses up the address.
    // Only the latest address is remembered: opening A, then B, then A again decides anew for A.
    m_autoSearchedUrl = r.url;
    if (!r.autoOnlineSubs || r.hasExternal)
        return false;
    // Both sides must be in the same form to compare, so the engine's language names are
    // normalized first; a name that yields no code matches nothing.
    const auto wanted = [&](const QString &lang) {
        const std::optional<QString> code = normalizeLangCode(lang);
        return code && r.wanted.contains(*code);
    };
    // With Turkish wanted, a native production counts as understood even when its audio track
    // carries no language: "tr" joins the known list and the answer is false.
    QStringList known = r.audioLanguages + r.hintAudioLanguages;
    if (r.nativeProduction)
        known.append(QStringLiteral("tr"));
    for (const QString &lang : known)
        if (wanted(lang))
            return false;  // the audio is understood
    for (const QString &lang : r.subtitleLanguages)
        if (wanted(lang))
            return false;
    return true;
}

QCoro::Task<std::optional<FetchedSubtitle>> PlayerOnlineSubtitles::findOnline(QString url, Screen screen)
{
    QPointer<PlayerOnlineSubtitles> self(this);
    if (!m_services)
        co_return std::nullopt;
    // A plain pointer used across the waits below, so the services must outlive a running search.
    SubtitleServices *services = m_services;
    // The accounts have to be loaded before any() is asked whether one is set up.
    co_await services->accounts().load();
    if (!self || !services->accounts().any())
        co_return std::nullopt;
    const std::optional<SubtitleQuery> query =
        co_await subtitleQuery(screen.title ? screen.title() : std::nullopt, screen.languages, screen.lookup);
    if (!self || !query)
        co_return std::nullopt;
    std::optional<FetchedSubtitle> found;
    try {
        found = co_await services->autoFind(*query);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
    if (!self || !found)
        co_return std::nullopt;
    // The title and player are asked for again through the callbacks because the waits above may
    // have taken seconds; values read at the start could belong to a title already closed.
    const std::optional<OnlineSubtitleTitle> now = screen.title ? screen.title() : std::nullopt;
    QPointer<EnginePlayer> player = screen.player ? screen.player() : QPointer<EnginePlayer>();
    if (!now || now->url != url || !player || !screen.session || screen.session->external())
        co_return std::nullopt;
    co_await screen.session->useExternal(player, ExternalSubtitle{found->name, found->bytes, QStringLiteral("utf-8")},
                                         screen.encoding, screen.appLanguage);
    // The subtitle is loaded by now, but without this object the view is not told and the caller
    // gets none.
    if (!self)
        co_return std::nullopt;
    if (screen.onFound)
        screen.onFound(*found);
    co_return found;
}

QCoro::Task<std::optional<QString>> openSubtitlesHashWithin(QString url, qint64 ms)
{
    // The address is passed on by value, so the hash work does not depend on this closure once
    // started.
    co_return co_await answerWithin<QString>([url]() { return openSubtitlesHashOf(url); }, ms);
}

}  // namespace vexo
