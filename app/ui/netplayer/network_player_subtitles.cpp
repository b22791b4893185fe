/*
 * Finds subtitles for the playing file and hands them to the subtitle session, in coroutines that
 * may outlive both the file and this object. An automatic run notes the title in a Step and asks
 * still() after its waits, so a late result for another file or player is dropped. autoSubtitle
 * goes from folder files to DLNA captions to maybeFindOnline, and restore puts back what the
 * session and m_extras hold after a reopen. The sheet's sources only return a subtitle and leave
 * applying it to the caller.
 */
#include "ui/netplayer/network_player_subtitles.h"

#include "core/clock.h"
#include "data/catalog/lang_hints.h"
#include "data/stores/settings_store.h"
#include "features/media/media_source_service.h"
#include "features/subtitles/opensubtitles_provider.h"
#include "features/subtitles/player_online_subtitles.h"
#include "features/subtitles/subtitle_matching.h"
#include "features/subtitles/subtitle_services.h"
#include "l10n/ui_language.h"
#include "player/engine_player.h"
#include "player/preferred_tracks.h"
#include "player/race.h"
#include "state/app_state.h"
#include "ui/media/network_subtitle_picker.h"
#include "ui/media/online_subtitles_screen.h"
#include "ui/sheets/subtitle_file_picker.h"
#include "ui/widgets/feedback.h"

#include <memory>
#include <vector>

namespace vexo {

namespace {

// Null while there is no app state or its settings are not there yet, so callers choose their own
// default.
SettingsStore *settingsOrNull()
{
    AppState *a = AppState::instance();
    return a && a->hasSettings() ? &a->settings() : nullptr;
}

LangPrefs langPrefs()
{
    AppState *a = AppState::instance();
    return a && a->hasSettings() ? a->langPrefs() : LangPrefs{};
}

std::optional<QString> appLanguage() { return UiLanguage::instance()->l10n().localeName(); }

bool realTrack(const PlayerTrack &t) { return t.id != QLatin1String("auto") && t.id != QLatin1String("no"); }

// The whole file, or none when it is too big, gone or unreachable.
QCoro::Task<std::optional<QByteArray>> readSubtitle(QPointer<MediaSourceService> service, MediaConnection server, MediaEntry entry,
                                                    std::optional<QString> password)
{
    // The arguments are held by value because the coroutine can stay suspended after the caller's
    // loop has moved on.
    if (!service)
        co_return std::nullopt;
    // A failed read becomes an empty result, so one unreadable file does not end the search
    // through the others.
    try {
        co_return co_await service->fetchBytes(std::move(server), std::move(entry), NetworkPlayerSubtitles::kLimit, std::move(password));
    } catch (...) {
        co_return std::nullopt;
    }
}

}  // namespace

// Also used as the test for waitForPlayer: a real audio track is taken as the sign that the
// stream's track list has arrived.
bool hasRealAudio(const EnginePlayer &player)
{
    for (const PlayerTrack &t : PlayerTracks::fromTrackList(player.tracks()).audio)
        if (realTrack(t))
            return true;
    return false;
}

// The test runs once at once, since the awaited signal may already have fired, and then again on
// duration and track changes only. A test that depends on other player state would not be woken.
// Code 0 means the test held; code 1 means the player went or the time ran out.
QCoro::Task<bool> waitForPlayer(QPointer<EnginePlayer> player, std::function<bool(const EnginePlayer &)> test, qint64 ms)
{
    if (!player)
        co_return false;
    if (test(*player))
        co_return true;
    auto race = Race::makeShared();
    auto check = [race, player, test] {
        if (!player)
            race->settle(1);
        else if (test(*player))
            race->settle(0);
    };
    QObject::connect(player, &EnginePlayer::durationChanged, race.get(), check);
    QObject::connect(player, &EnginePlayer::tracksChanged, race.get(), check);
    QObject::connect(player, &QObject::destroyed, race.get(), [race] { race->settle(1); });
    auto timer = Clock::timer();
    timer->start(ms, [race] { race->settle(1); });
    const int code = co_await Race::wait(race);
    timer->stop();
    co_return code == 0;
}

NetworkPlayerSubtitles::NetworkPlayerSubtitles(SubtitleSession *session, Hooks hooks, QObject *parent)
    : QObject(parent), m_session(session), m_hooks(std::move(hooks))
{
}

void NetworkPlayerSubtitles::setServices(MediaSourceService *media, SubtitleServices *online)
{
    m_media = media;
    m_online = online;
}

// The pointer is weak, so a service that was set and later destroyed also falls back to the
// process-wide one.
MediaSourceService *NetworkPlayerSubtitles::media() const
{
    return m_media ? m_media.data() : MediaSourceService::instance();
}

SubtitleServices *NetworkPlayerSubtitles::online() const
{
    return m_online ? m_online.data() : SubtitleServices::instance();
}

// The app's language is appended without a duplicate check: wishes of "tr" with an app in "tr"
// give the entry twice.
QStringList NetworkPlayerSubtitles::folderLanguages()
{
    QStringList out = langPrefs().subsRequired;
    if (const std::optional<QString> app = appLanguage())
        out << *app;
    return out;
}

QString NetworkPlayerSubtitles::encoding() const
{
    return m_hooks.encoding ? m_hooks.encoding() : QStringLiteral("auto");
}

// The player is left unpinned because a file's folder can be read before a player is known;
// still() with pinPlayer fills it in later.
NetworkPlayerSubtitles::Step NetworkPlayerSubtitles::begin() const
{
    return Step{m_hooks.title ? m_hooks.title() : QString(), nullptr, false};
}

// Besides answering, this may change the step: the first successful call with pinPlayer stores the
// active player, and later calls demand that same one. A missing shown or title hook counts as "no
// longer the same". A true answer also means m_session is not null, which the callers rely on
// before they use it.
bool NetworkPlayerSubtitles::still(Step &step, bool pinPlayer) const
{
    if (!m_session || !m_hooks.shown || !m_hooks.shown())
        return false;
    if (!m_hooks.title || m_hooks.title() != step.title)
        return false;
    const QPointer<EnginePlayer> now = m_hooks.player ? m_hooks.player() : nullptr;
    // The null test comes first because a destroyed pinned player and an absent current one would
    // otherwise compare equal.
    if (step.pinned)
        return step.player && now == step.player;
    if (pinPlayer) {
        if (!now)
            return false;
        step.player = now;
        step.pinned = true;
    }
    return true;
}

// ---- by itself

QCoro::Task<> NetworkPlayerSubtitles::autoSubtitle()
{
    // After each wait self is tested before still(), which reads members and must not be called on
    // a destroyed object.
    QPointer<NetworkPlayerSubtitles> self(this);
    Step step = begin();
    const QString title = step.title;
    const LangPrefs prefs = langPrefs();
    QList<ExternalSubtitle> found;
    // The folder is copied into the coroutine, so the loops below do not depend on m_hooks while
    // they are suspended.
    if (const std::optional<SubtitleFolder> folder = m_hooks.folder) {
        QStringList names;
        for (const MediaEntry &e : *folder->entries)
            if (!e.isDir)
                names << e.name;
        const QStringList candidates = subtitlesFor(title, names, folderLanguages()).mid(0, kMaxCandidates);
        MediaSourceService *service = media();
        // Each read is a session of its own: over SMB and WebDAV they all start at once and are
        // taken in order; FTP servers often allow few connections per address, so one by one.
        const bool together = folder->connection.type() != MediaSourceType::ftp;
        // The reads keep the order of the candidates and are awaited in that order, whichever
        // finishes first. The order matters because the first entry of found becomes the shown
        // subtitle; if candidate 1 cannot be read, candidate 2 takes its place.
        std::vector<std::pair<QString, QCoro::Task<std::optional<QByteArray>>>> reads;
        for (const QString &name : candidates) {
            for (const MediaEntry &e : *folder->entries)
                if (!e.isDir && e.name == name) {
                    reads.emplace_back(name, readSubtitle(service, folder->connection, e, folder->password));
                    break;
                }
            // When reading together the tasks only pile up here and are awaited after the loop.
            // One by one, this skips a candidate for which no entry matched.
            if (together || reads.empty())
                continue;
            if (const std::optional<QByteArray> bytes = co_await reads.front().second)
                found << ExternalSubtitle{name, *bytes, QStringLiteral("utf-8")};
            // Emptying the list makes front() the next candidate's read on the next round, and
            // leaves nothing for the loop below to await a second time.
            reads.clear();
            if (!self || !still(step))
                co_return;
        }
        for (auto &[name, read] : reads) {
            if (const std::optional<QByteArray> bytes = co_await read)
                found << ExternalSubtitle{name, *bytes, QStringLiteral("utf-8")};
            if (!self || !still(step))
                co_return;
        }
        // Captions are asked for only when no file beside the video could be used.
        if (found.isEmpty() && folder->connection.type() == MediaSourceType::dlna) {
            const QString url = m_hooks.url ? m_hooks.url() : QString();
            if (const std::optional<MediaEntry> video = SubtitleFolder::videoIn(*folder->entries, title, url)) {
                QList<MediaSourceService::Caption> captions;
                // A failed request leaves captions empty, and the run goes on as if the server had
                // none.
                try {
                    captions = co_await service->dlnaCaptions(*video);
                } catch (...) {
                }
                if (!self || !still(step))
                    co_return;
                for (const MediaSourceService::Caption &c : captions)
                    found << ExternalSubtitle{c.fileName, c.bytes, QStringLiteral("utf-8")};
            }
        }
    }
    // From here on the run is tied to one player, since what follows sets tracks on it. During the
    // reads above the player could still be missing or be replaced.
    if (!self || !still(step, true))
        co_return;
    if (found.isEmpty()) {
        maybeFindOnline(title);  // not awaited: it yields to what is set meanwhile
        // Without language wishes there are no tracks to choose either, so only the online search
        // remains.
        if (!prefs.active())
            co_return;
    }
    QPointer<EnginePlayer> p = step.player;
    if (p->duration() < 1) {
        // The result is ignored on purpose of flow: after the full 30 seconds the run still
        // continues, provided the title and player are unchanged. The track wait below works the
        // same way with 5 seconds.
        co_await waitForPlayer(p, [](const EnginePlayer &e) { return e.duration() > 0; }, kDurationWaitMs);
        if (!self || !still(step))
            co_return;
    }
    if (prefs.active()) {
        if (!hasRealAudio(*p)) {
            co_await waitForPlayer(p, &hasRealAudio, kTracksWaitMs);
            if (!self || !still(step))
                co_return;
        }
        const TrackChoice choice = preferredTracks(PlayerTracks::fromTrackList(p->tracks()), prefs);
        // The engine is waited for only if a track is going to be set. A chosen subtitle track of
        // the stream counts only when no external one was found, so a file beside the video wins
        // over it, while the audio choice applies in both cases.
        if (choice.first || (found.isEmpty() && choice.second)) {
            co_await untilEngineStarted(p);
            if (!self || !still(step))
                co_return;
        }
        if (choice.first) {
            co_await p->setEngineProperty(QStringLiteral("aid"), choice.first->id);
            if (!self || !still(step))
                co_return;
        }
        if (found.isEmpty() && choice.second) {
            co_await p->setEngineProperty(QStringLiteral("sid"), choice.second->id);
            if (!self || !still(step))
                co_return;
        }
    }
    if (found.isEmpty())
        co_return;
    // With files a, b and c found, a is the one shown, while b and c are remembered here so that
    // restore() can add them again.
    m_extras = found.mid(1);
    // The loop runs over a copy because reset() may clear the member while addTrack is awaited.
    const QList<ExternalSubtitle> extras = m_extras;
    for (const ExternalSubtitle &extra : extras) {
        co_await m_session->addTrack(p, extra, encoding(), appLanguage());
        if (!self || !still(step))
            co_return;
    }
    const ExternalSubtitle first = found.first();
    co_await m_session->useExternal(p, first, encoding(), appLanguage());
    if (!self || !still(step))
        co_return;
    if (m_hooks.changed)
        m_hooks.changed();
    toast(tr2(QStringLiteral("Subtitle found: "), QString::fromUtf8("Altyazı bulundu: ")) + first.name);
}

// Runs detached from autoSubtitle, so it takes the title by value and keeps its own Step. When
// settings are missing, the search counts as switched on.
QCoro::Task<> NetworkPlayerSubtitles::maybeFindOnline(QString title)
{
    const SettingsStore *settings = settingsOrNull();
    if (settings && !settings->autoOnlineSubtitles())
        co_return;
    QPointer<NetworkPlayerSubtitles> self(this);
    QPointer<SubtitleServices> services = online();
    Step step{title, nullptr, false};
    if (!services)
        co_return;
    co_await services->accounts().load();
    if (!self || !services || !services->accounts().any() || !still(step, true))
        co_return;
    QPointer<EnginePlayer> p = step.player;
    // If no real audio track shows up within 15 seconds the search goes on with the tracks known
    // by then, possibly none.
    if (!hasRealAudio(*p)) {
        co_await waitForPlayer(p, &hasRealAudio, kOnlineTracksWaitMs);
        if (!self || !still(step))
            co_return;
    }
    if (m_session->external())
        co_return;  // a subtitle found or picked meanwhile wins
    const QStringList wanted = wantedSubtitleLanguages();
    const PlayerTracks tracks = PlayerTracks::fromTrackList(p->tracks());
    // Audio counts as well as subtitles: someone who hears a wanted language needs no search.
    // Subtitle tracks flagged inMemory are left out, so they cannot stop it.
    QList<PlayerTrack> streamTracks;
    for (const PlayerTrack &t : tracks.audio)
        if (realTrack(t))
            streamTracks << t;
    for (const PlayerTrack &t : tracks.subtitles)
        if (realTrack(t) && !t.inMemory)
            streamTracks << t;
    // With "tr" wanted, a track whose language normalizes to "tr" ends the search. A track whose
    // language gives no code is passed over and does not stop it.
    for (const PlayerTrack &t : streamTracks) {
        const std::optional<QString> code = normalizeLangCode(t.language);
        if (code && wanted.contains(*code))
            co_return;  // the stream already speaks or subtitles a wanted language
    }
    const SubtitleQuery query = co_await subtitleQuery();
    if (!self || !services || !still(step))
        co_return;
    std::optional<FetchedSubtitle> fetched;
    try {
        fetched = co_await services->autoFind(query);
    } catch (...) {
        fetched.reset();
    }
    // The session is asked again because a subtitle may have been chosen while the search was
    // running, and that choice must not be replaced.
    if (!self || !fetched || !still(step) || m_session->external())
        co_return;
    co_await m_session->useExternal(p, ExternalSubtitle{fetched->name, fetched->bytes, QStringLiteral("utf-8")}, encoding(),
                                    appLanguage());
    if (!self || !still(step))
        co_return;
    if (m_hooks.changed)
        m_hooks.changed();
    toast(subtitleFoundToast(UiLanguage::instance()->l10n(), *fetched));
}

QCoro::Task<SubtitleQuery> NetworkPlayerSubtitles::subtitleQuery()
{
    // Address and title are read together before the wait, so the stored pair stays consistent
    // even if the next file starts during the hashing.
    const QString url = m_hooks.url ? m_hooks.url() : QString();
    const QString title = m_hooks.title ? m_hooks.title() : QString();
    // The address alone is the key: a second call for it returns the stored query without
    // computing the hash again.
    if (m_queryCache && m_queryCache->first == url)
        co_return SubtitleQuery(m_queryCache->second);
    QPointer<NetworkPlayerSubtitles> self(this);
    const QStringList wanted = wantedSubtitleLanguages();
    // With an empty address there is nothing to hash, and the query rests on the file name and
    // languages.
    const std::optional<QString> hash = url.isEmpty() ? std::nullopt : co_await openSubtitlesHashWithin(url, kHashMs);
    const SubtitleQuery query = queryFromFileName(title, wanted, hash);
    if (self)
        m_queryCache = std::make_pair(url, query);
    co_return query;
}

QCoro::Task<> NetworkPlayerSubtitles::restore()
{
    if (!m_session || !m_session->external())
        co_return;
    QPointer<NetworkPlayerSubtitles> self(this);
    Step step = begin();
    if (!still(step, true))
        co_return;
    // A copy, because the session's own value can be replaced during the wait and is compared with
    // this one afterwards.
    const ExternalSubtitle shownBefore = *m_session->external();
    QPointer<EnginePlayer> p = step.player;
    if (p->duration() < 1) {
        co_await waitForPlayer(p, [](const EnginePlayer &e) { return e.duration() > 0; }, kDurationWaitMs);
        if (!self || !still(step))
            co_return;
    }
    const std::optional<ExternalSubtitle> &now = m_session->external();
    // Both name and bytes must match, as two different subtitles can carry the same file name.
    if (!now || now->name != shownBefore.name || now->bytes != shownBefore.bytes)
        co_return;  // another subtitle was chosen meanwhile
    const QList<ExternalSubtitle> extras = m_extras;
    for (const ExternalSubtitle &extra : extras) {
        co_await m_session->addTrack(p, extra, encoding(), appLanguage());
        if (!self || !still(step))
            co_return;
    }
    // No subtitle is passed here: the session still holds it, and only the reopened player has to
    // be given it again.
    co_await m_session->showExternal(p, encoding(), appLanguage());
    if (self && still(step) && m_hooks.changed)
        m_hooks.changed();
}

// ---- the sheet's sources

QCoro::Task<std::optional<ExternalSubtitle>> NetworkPlayerSubtitles::fromOnline(QPointer<QQuickItem> context)
{
    QPointer<NetworkPlayerSubtitles> self(this);
    const SubtitleQuery query = co_await subtitleQuery();
    // Building the query can take seconds, so the search page opens only if the page that asked
    // for it is still visible.
    if (!self || !context || !context->isVisible())
        co_return std::nullopt;
    const std::optional<FetchedSubtitle> fetched = co_await OnlineSubtitlesScreen::open(context, query, online());
    if (!fetched)
        co_return std::nullopt;
    co_return ExternalSubtitle{fetched->name, fetched->bytes, QStringLiteral("utf-8")};
}

// Leaving the picker without a path gives an empty result and no message; a failed pick or an
// unreadable file gives a toast as well, if the context still exists. No member is used after the
// wait, so no guard for this object is needed.
QCoro::Task<std::optional<ExternalSubtitle>> NetworkPlayerSubtitles::fromDevice(QPointer<QQuickItem> context)
{
    std::optional<QString> path;
    std::optional<QString> error;
    try {
        if (SubtitleFilePicker::pick)
            path = co_await SubtitleFilePicker::pick();
    } catch (...) {
        error = tr2(QStringLiteral("This subtitle file couldn't be read."), QString::fromUtf8("Bu altyazı dosyası okunamadı."));
    }
    std::optional<ExternalSubtitle> subtitle;
    if (path) {
        PickedSubtitle picked = readSubtitleFile(UiLanguage::instance()->l10n(), *path);
        error = picked.error;
        subtitle = std::move(picked.subtitle);
    }
    if (error && context)
        toast(*error, true);
    co_return subtitle;
}

QCoro::Task<std::optional<ExternalSubtitle>> NetworkPlayerSubtitles::fromNetwork(QPointer<QQuickItem> context)
{
    if (!context)
        co_return std::nullopt;
    QPointer<NetworkPlayerSubtitles> self(this);
    NetworkSubtitlePicker::Options options;
    options.start = m_hooks.folder;
    // The picker's callbacks hold this object weakly and return nothing once it is gone, since the
    // picker can stay open longer than the player's subtitles live.
    options.fromOnline = [self](QPointer<QQuickItem> page) -> QCoro::Task<std::optional<ExternalSubtitle>> {
        if (!self)
            co_return std::nullopt;
        co_return co_await self->fromOnline(page);
    };
    options.fromDevice = [self](QPointer<QQuickItem> page) -> QCoro::Task<std::optional<ExternalSubtitle>> {
        if (!self)
            co_return std::nullopt;
        co_return co_await self->fromDevice(page);
    };
    co_return co_await NetworkSubtitlePicker::open(context, m_hooks.title ? m_hooks.title() : QString(), std::move(options));
}

}  // namespace vexo
