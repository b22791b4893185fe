// The TV player's side list and its right-edge panels: what each is given, and what the page
// does once it has closed.
#include "tv/screens/tv_player_controller.h"

#include "core/log.h"
#include "data/iptv_source.h"
#include "data/stores/settings_store.h"
#include "features/subtitles/player_online_subtitles.h"
#include "features/subtitles/subtitle_services.h"
#include "l10n/ui_language.h"
#include "player/play_queue.h"
#include "player/subtitle_decoding.h"
#include "state/app_state.h"
#include "tv/screens/tv_multiview_screen.h"
#include "tv/screens/tv_player_live.h"
#include "tv/screens/tv_player_overlay.h"
#include "tv/screens/tv_player_panels.h"
#include "tv/screens/tv_player_vod.h"
#include "tv/tv_side_list.h"
#include "tv/tv_video.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace vexo {

namespace {

// Translates a side list choice into what play() takes. A queue is carried over only when the item
// is a movie.
TvPlayerPick tvPickOf(const PlayerPick &pick) {
    TvPlayerPick out;
    out.item = pick.item;
    out.episode = pick.episode;
    out.episodes = pick.episodes;
    out.startMs = pick.startMs;
    out.channels = pick.channels;
    if (auto movie = std::dynamic_pointer_cast<const Movie>(pick.item); movie && pick.queue)
        out.queue = movieVodQueue(pick.queue, *movie);
    return out;
}

}  // namespace

void TvPlayerController::openSideList() {
    Q_EMIT sideListRequested();
    runSideList();
}

// Shows the side list, waits for it to close and then acts on the outcome. The page may be
// destroyed during the wait, so `self` is checked before any member is used again.
QCoro::Task<> TvPlayerController::runSideList() {
    if (s.panelOpen || !mounted() || filePage())
        co_return;
    QPointer<TvPlayerController> self(this);
    struct Asked {
        bool tracks = false, guide = false, multiview = false;
    };
    // The callbacks only note what was asked for. The next panel opens after the list has closed,
    // because openGuide() returns at once while s.panelOpen is set. Shared ownership keeps the
    // flags valid for as long as a callback exists.
    auto asked = std::make_shared<Asked>();
    TvSideListSetup setup;
    setup.live = live();
    setup.current = live() ? ItemPtr(s.channel) : s.item;
    setup.episode = s.episode;
    setup.episodes = s.playlist;
    // Tracks, guide and multiview are offered for live only, and the last two just when the live
    // part supports them.
    if (live()) {
        setup.onTracks = [asked] { asked->tracks = true; };
        if (m_live->hasGuide())
            setup.onGuide = [asked] { asked->guide = true; };
        if (m_live->canMultiview())
            setup.onMultiview = [asked] { asked->multiview = true; };
    }
    // Carries the choice out of the inner coroutine, whose own return value stays empty. It
    // remains unset when nothing was picked.
    auto pick = std::make_shared<std::optional<PlayerPick>>();
    co_await overPlayer([self, setup, pick]() -> QCoro::Task<std::optional<QVariant>> {
        if (self)
            *pick = co_await showTvSideList(self->view, setup);
        co_return std::nullopt;
    });
    if (!self || !mounted())
        co_return;
    if (*pick)
        play(tvPickOf(**pick));
    // At most one follow-up panel opens, tracks before guide before multiview.
    if (asked->tracks)
        openTracks();
    else if (asked->guide)
        openGuide();
    else if (asked->multiview)
        co_await openMultiview();
}

// Shows the upcoming programs of the current channel. The check for an empty variant list must
// come first, since the stream id is taken from the front variant.
void TvPlayerController::openGuide() {
    const std::shared_ptr<IptvSource> source = m_services.source ? m_services.source() : nullptr;
    if (s.panelOpen || !mounted() || !s.channel || !source || s.channel->variants.empty())
        return;
    const QString name = s.channel->name;
    const qint64 streamId = s.channel->variants.front().streamId;
    // The loader owns copies of the source and the stream id, so it keeps working on the same
    // channel if the page switches or closes meanwhile.
    TvProgramLoader load = [source, streamId]() -> QCoro::Task<std::vector<EpgProgram>> {
        const Json list = co_await source->shortEpg(streamId, 24);
        co_return parseUpcomingEpg(list, Clock::now());
    };
    QPointer<TvPlayerController> self(this);
    overPlayer([self, name, load]() -> QCoro::Task<std::optional<QVariant>> {
        if (self)
            co_await showTvGuidePanel(self->view, name, load);
        co_return std::nullopt;
    });
}

void TvPlayerController::openInfo() {
    if (s.panelOpen || !mounted() || !s.video)
        return;
    QPointer<TvPlayerController> self(this);
    // A weak pointer, so an open info panel does not keep the video alive.
    QPointer<TvVideo> video = s.video.get();
    overPlayer([self, video]() -> QCoro::Task<std::optional<QVariant>> {
        if (self)
            co_await showTvStreamInfo(self->view, video);
        co_return std::nullopt;
    });
}

// Builds the search for online subtitles. Live has none, a file page searches by its file name,
// and a library item goes through the helper with its title, year and episode.
QCoro::Task<std::optional<SubtitleQuery>> TvPlayerController::subtitleQuery() {
    if (live())
        co_return std::nullopt;
    QStringList wishes;
    if (AppState *app = AppState::instance(); app && app->hasSettings())
        wishes = app->langPrefs().subsRequired;
    // Without settings the wish list is empty, and the interface language is then the only hint
    // given.
    const QStringList languages = wantedSubtitleLanguages(wishes, UiLanguage::instance()->l10n().localeName());
    if (filePage())
        co_return queryFromFileName(s.fileTitle.value_or(QString()), languages);
    if (!s.item)
        co_return std::nullopt;
    OnlineSubtitleTitle title;
    // The episode id is appended so that episodes of one series stay apart: episode "77" gives the
    // item key followed by ":77".
    title.url = s.item->key + (s.episode ? u":"_s + s.episode->id : QString());
    title.name = s.item->name;
    if (auto movie = std::dynamic_pointer_cast<const Movie>(s.item)) {
        // The plain name stands in when there is no separate title.
        title.displayTitle = movie->title.isEmpty() ? movie->name : movie->title;
        title.year = movie->year;
    } else if (auto series = std::dynamic_pointer_cast<const Series>(s.item)) {
        title.displayTitle = series->title.isEmpty() ? series->name : series->title;
        title.year = series->year;
    } else {
        title.displayTitle = s.item->name;
    }
    if (s.episode) {
        title.season = s.episode->season;
        title.episode = s.episode->episodeNum;
    }
    const std::shared_ptr<IptvSource> source = m_services.source ? m_services.source() : nullptr;
    const ItemPtr item = s.item;
    // Fetches the provider's details only if the helper asks for them. Source and item are
    // captured by value, so the lookup still describes this title after the page has moved on. It
    // yields nothing without a source.
    ProviderInfoLookup lookup = [source, item]() -> QCoro::Task<std::optional<nlohmann::json>> {
        if (!source)
            co_return std::nullopt;
        if (auto movie = std::dynamic_pointer_cast<const Movie>(item))
            co_return co_await source->vodInfo(movie->streamId);
        if (auto series = std::dynamic_pointer_cast<const Series>(item))
            co_return co_await source->seriesInfo(series->seriesId);
        co_return std::nullopt;
    };
    // The local pointer lives in the coroutine's frame and so keeps the helper alive until its
    // query has finished.
    auto helper = std::make_shared<PlayerOnlineSubtitles>(SubtitleServices::instance());
    co_return co_await helper->subtitleQuery(title, languages, lookup);
}

// Lets the user fetch a subtitle online, then decodes it, adds it to the video and shows a note.
// Every wait in between can outlast the page.
void TvPlayerController::pickOnlineSubtitle() {
    if (s.panelOpen || !mounted() || live())
        return;
    QPointer<TvPlayerController> self(this);
    auto fetched = std::make_shared<std::optional<FetchedSubtitle>>();
    // This lambda captures nothing on purpose: a coroutine's parameters are copied into its frame,
    // while captures would vanish with the temporary lambda at the end of this statement.
    [](QPointer<TvPlayerController> self, std::shared_ptr<std::optional<FetchedSubtitle>> fetched) -> QCoro::Task<> {
        co_await self->overPlayer([self, fetched]() -> QCoro::Task<std::optional<QVariant>> {
            if (self) {
                // The query is built only when the panel calls for it, and by then the page may be
                // gone.
                TvQueryOf queryOf = [self]() -> QCoro::Task<std::optional<SubtitleQuery>> {
                    if (!self)
                        co_return std::nullopt;
                    co_return co_await self->subtitleQuery();
                };
                *fetched = co_await showTvOnlineSubtitles(self->view, queryOf);
            }
            co_return std::nullopt;
        });
        // An empty result means nothing was fetched. The video is checked again too, as it may
        // have been dropped while the panel was open.
        if (!self || !self->mounted() || !*fetched || !self->s.video)
            co_return;
        const FetchedSubtitle sub = **fetched;
        const SettingsStore *st = self->settings();
        // The encoding from the settings is passed on when there are settings; the interface
        // locale goes along in either case.
        const DecodedSubtitle decoded =
            decodeSubtitle(sub.bytes, st ? std::optional<QString>(st->subtitleEncoding()) : std::nullopt,
                           UiLanguage::instance()->l10n().localeName());
        // A strong reference holds the video through the wait, even if the page lets go of it.
        std::shared_ptr<TvVideo> video = self->s.video;
        co_await video->addSubtitle(decoded.text, sub.lang, sub.name);
        if (self && self->mounted())
            self->vod().showNote(tr2(u"Subtitle added: "_s, u"Altyazı eklendi: "_s) + sub.name);
    }(self, fetched);
}

}  // namespace vexo
