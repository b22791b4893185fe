/*
 * Turns what a player screen knows into subtitle searches, by hand or automatic. The screen is
 * read through hooks at the moment of need, and an unset hook counts as having nothing to offer.
 * By hand, `fromOnline` and `fromNetwork` open a picker and return the chosen subtitle to their
 * caller. Automatically, `tracksReported` waits for real audio, builds a report, lets the shared
 * `m_online` decide, and starts `findOnline`. Since searches suspend, they hold guarded pointers
 * and check them before touching this object again.
 */
#include "ui/player/player_subtitle_sources.h"

#include "data/catalog/lang_hints.h"
#include "data/iptv_source.h"
#include "data/stores/user_store.h"
#include "features/subtitles/subtitle_services.h"
#include "l10n/ui_language.h"
#include "player/engine_player.h"
#include "player/preferred_tracks.h"
#include "data/stores/settings_store.h"
#include "state/app_state.h"
#include "ui/media/network_subtitle_picker.h"
#include "ui/media/online_subtitles_screen.h"
#include "ui/widgets/feedback.h"

namespace vexo {

namespace {

// Null until the app state exists and has settings; callers then use defaults: automatic search
// on, encoding "auto".
SettingsStore *settingsOrNull()
{
    AppState *a = AppState::instance();
    return a && a->hasSettings() ? &a->settings() : nullptr;
}

// Entries with the id "auto" or "no" are choices, not streams, so they must not count as languages
// or as proof of audio.
bool realTrack(const PlayerTrack &t) { return t.id != QLatin1String("auto") && t.id != QLatin1String("no"); }

}  // namespace

PlayerSubtitleSources::PlayerSubtitleSources(SubtitleSession *session, Hooks hooks, QObject *parent)
    : QObject(parent), m_session(session), m_hooks(std::move(hooks))
{
    // Also creates `m_online`, which the other methods use without a null check.
    setServices(nullptr);
}

void PlayerSubtitleSources::setServices(SubtitleServices *services)
{
    m_services = services;
    // The finder receives its services when built, so changing them means building a new one.
    m_online = std::make_unique<PlayerOnlineSubtitles>(this->services());
}

SubtitleServices *PlayerSubtitleSources::services() const
{
    // The guarded pointer clears itself when the set services are destroyed, so the process-wide
    // ones take over then too.
    return m_services ? m_services.data() : SubtitleServices::instance();
}

std::optional<OnlineSubtitleTitle> PlayerSubtitleSources::title() const
{
    const QString url = m_hooks.vodUrl ? m_hooks.vodUrl() : QString();
    // No opened address means no title here, whereas `networkTitle` passes an empty address
    // because it only needs the name.
    if (url.isEmpty())
        return std::nullopt;
    return itemTitle(url);
}

std::optional<OnlineSubtitleTitle> PlayerSubtitleSources::itemTitle(const QString &url) const
{
    const std::optional<VodTarget> *vod = m_hooks.vod ? m_hooks.vod() : nullptr;
    // Three separate absences: no pointer from the hook, an empty optional, or a target without an
    // item.
    if (!vod || !*vod || !(*vod)->item)
        return std::nullopt;
    return onlineSubtitleTitleOf((*vod)->item, (*vod)->episode, url);
}

QStringList PlayerSubtitleSources::wantedLanguages() { return wantedSubtitleLanguages(); }

ProviderInfoLookup PlayerSubtitleSources::lookup() const
{
    const std::shared_ptr<IptvSource> source = m_hooks.source ? m_hooks.source() : nullptr;
    const std::optional<VodTarget> *vod = m_hooks.vod ? m_hooks.vod() : nullptr;
    if (!source || !vod || !*vod || !(*vod)->item)
        return nullptr;
    return providerInfoLookupOf(source, (*vod)->item);
}

QCoro::Task<std::optional<ExternalSubtitle>> PlayerSubtitleSources::fromOnline(QPointer<QQuickItem> context)
{
    QPointer<PlayerSubtitleSources> self(this);
    const std::optional<SubtitleQuery> query = co_await m_online->subtitleQuery(title(), wantedLanguages(), lookup());
    // The screen may have closed during the wait, so this check must precede `services()` below.
    // After the sheet closes, no member is touched and no second check is needed.
    if (!self || !query || !context)
        co_return std::nullopt;
    const std::optional<FetchedSubtitle> fetched = co_await OnlineSubtitlesScreen::open(context, *query, services());
    if (!fetched)
        co_return std::nullopt;
    co_return ExternalSubtitle{fetched->name, fetched->bytes, QStringLiteral("utf-8")};
}

QString PlayerSubtitleSources::networkTitle() const
{
    if (const std::optional<OnlineSubtitleTitle> t = itemTitle(QString()))
        return networkSubtitleTitle(*t);
    return m_hooks.screenTitle ? m_hooks.screenTitle() : QString();
}

QCoro::Task<std::optional<ExternalSubtitle>> PlayerSubtitleSources::fromNetwork(QPointer<QQuickItem> context)
{
    if (!context)
        co_return std::nullopt;
    co_return co_await NetworkSubtitlePicker::open(context, networkTitle());
}

PlayerOnlineSubtitles::TrackReport PlayerSubtitleSources::report(const EnginePlayer &player) const
{
    PlayerOnlineSubtitles::TrackReport r;
    const std::optional<VodTarget> *vod = m_hooks.vod ? m_hooks.vod() : nullptr;
    r.onDemand = vod && *vod && (*vod)->item;
    const QString url = m_hooks.vodUrl ? m_hooks.vodUrl() : QString();
    // Left unset without a title or an address.
    if (r.onDemand && !url.isEmpty())
        r.url = url;
    SettingsStore *settings = settingsOrNull();
    r.autoOnlineSubs = !settings || settings->autoOnlineSubtitles();
    r.hasExternal = m_session && m_session->external();
    r.wanted = wantedLanguages();
    const PlayerTracks tracks = PlayerTracks::fromTrackList(player.tracks());
    for (const PlayerTrack &t : tracks.audio)
        if (realTrack(t) && t.language)
            r.audioLanguages << *t.language;
    for (const PlayerTrack &t : tracks.subtitles)
        if (realTrack(t) && !t.inMemory && t.language)
            r.subtitleLanguages << *t.language;
    if (r.onDemand) {
        const ItemPtr &item = (*vod)->item;
        std::optional<LangInfo> hints;
        if (UserStore *user = m_hooks.user ? m_hooks.user() : nullptr)
            hints = user->langInfo(item->key);
        // Learnt hints replace the item's rather than merge: if the store says "en" and the item
        // "tr", only "en" is reported.
        if (!hints && item->langInfo)
            hints = *item->langInfo;
        if (hints) {
            r.hintAudioLanguages = hints->audio;
            r.nativeProduction = hints->native;
        }
    }
    return r;
}

void PlayerSubtitleSources::tracksReported()
{
    const QPointer<EnginePlayer> player = m_hooks.player ? m_hooks.player() : nullptr;
    if (!player)
        return;
    bool audio = false;
    for (const PlayerTrack &t : PlayerTracks::fromTrackList(player->tracks()).audio)
        audio = audio || realTrack(t);
    // A list holding just "auto" and "no" leaves `audio` false; deciding then would judge a stream
    // whose languages are still unknown.
    if (!audio)
        return;  // the engine has not listed the stream yet
    const PlayerOnlineSubtitles::TrackReport r = report(*player);
    if (m_online->maybeFindOnline(r))
        findOnline(*r.url);
}

// Takes the address by value because the caller's report is gone once the search suspends.
QCoro::Task<> PlayerSubtitleSources::findOnline(QString url)
{
    QPointer<PlayerSubtitleSources> self(this);
    PlayerOnlineSubtitles::Screen screen;
    screen.title = [self]() -> std::optional<OnlineSubtitleTitle> {
        return self ? self->title() : std::nullopt;
    };
    screen.player = [self]() -> QPointer<EnginePlayer> {
        // The view is checked as well as this object, because either can go first.
        if (!self || !self->m_hooks.view || !self->m_hooks.view() || !self->m_hooks.player)
            return nullptr;
        return self->m_hooks.player();
    };
    screen.session = m_session;
    SettingsStore *settings = settingsOrNull();
    screen.encoding = settings ? settings->subtitleEncoding() : QStringLiteral("auto");
    screen.appLanguage = UiLanguage::instance()->l10n().localeName();
    screen.languages = wantedLanguages();
    screen.lookup = lookup();
    screen.onFound = [self](const FetchedSubtitle &found) {
        if (!self || !self->m_hooks.view || !self->m_hooks.view())
            return;
        if (self->m_hooks.changed)
            self->m_hooks.changed();
        toast(subtitleFoundToast(UiLanguage::instance()->l10n(), found));
    };
    // `tracksReported` does not await this task, so no caller could handle an exception.
    try {
        co_await m_online->findOnline(std::move(url), std::move(screen));
    } catch (...) {
        // Every failure of the automatic search stays quiet.
    }
}

}  // namespace vexo
