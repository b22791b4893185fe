// The TV player's side list and its right-edge panels: what each is given, and what the page
// does once it has closed.
#include "tv/player/tv_player_controller.h"

#include "core/log.h"
#include "data/iptv_source.h"
#include "player/play_queue.h"
#include "player/tv_video.h"
#include "tv/multiview/tv_multiview_screen.h"
#include "tv/player/tv_player_live.h"
#include "tv/player/tv_player_overlay.h"
#include "tv/player/tv_player_panels.h"
#include "tv/player/tv_player_subtitles.h"
#include "tv/player/tv_player_vod.h"
#include "tv/player/tv_side_list.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace vexo {

namespace {

// The queue is carried over only when the picked item is a Movie. For an episode or a channel,
// pick.queue is dropped and out.queue keeps its default.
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

// The list's buttons only set flags; the panel asked for opens after the list has closed, since
// openGuide returns at once while s.panelOpen is set.
QCoro::Task<> TvPlayerController::runSideList() {
    if (s.panelOpen || !mounted() || filePage())
        co_return;
    QPointer<TvPlayerController> self(this);
    struct Asked {
        bool tracks = false, guide = false, multiview = false;
    };
    // Shared between this coroutine and the callbacks in setup, so neither side depends on the
    // other still being alive.
    auto asked = std::make_shared<Asked>();
    TvSideListSetup setup;
    setup.live = live();
    setup.current = live() ? ItemPtr(s.channel) : s.item;
    setup.episode = s.episode;
    setup.episodes = s.playlist;
    if (live()) {
        setup.onTracks = [asked] { asked->tracks = true; };
        if (m_live->hasGuide())
            setup.onGuide = [asked] { asked->guide = true; };
        if (m_live->canMultiview())
            setup.onMultiview = [asked] { asked->multiview = true; };
    }
    auto pick = std::make_shared<std::optional<PlayerPick>>();
    // The pick travels through the shared optional, because the task given to overPlayer ends with
    // nullopt whatever was chosen.
    co_await overPlayer([self, setup, pick]() -> QCoro::Task<std::optional<QVariant>> {
        if (self)
            *pick = co_await showTvSideList(self->view, setup);
        co_return std::nullopt;
    });
    // The page may have been destroyed while the list was up, so self is tested before any member
    // is touched.
    if (!self || !mounted())
        co_return;
    if (*pick)
        play(tvPickOf(**pick));
    // At most one panel opens: tracks win over the guide, and the guide over the multiview.
    if (asked->tracks)
        openTracks();
    else if (asked->guide)
        openGuide();
    else if (asked->multiview)
        co_await openMultiview();
}

void TvPlayerController::openGuide() {
    const std::shared_ptr<IptvSource> source = m_services.source ? m_services.source() : nullptr;
    if (s.panelOpen || !mounted() || !s.channel || !source || s.channel->variants.empty())
        return;
    const QString name = s.channel->name;
    // The guide is asked for the first variant's stream, whichever quality is playing.
    const qint64 streamId = s.channel->variants.front().streamId;
    // Owns the source and a copy of the stream id, so loading does not depend on the page or on
    // the channel staying the same.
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
    // A QPointer does not keep the video alive; it turns null if the video is destroyed before the
    // panel reads it.
    QPointer<TvVideo> video = s.video.get();
    overPlayer([self, video]() -> QCoro::Task<std::optional<QVariant>> {
        if (self)
            co_await showTvStreamInfo(self->view, video);
        co_return std::nullopt;
    });
}

void TvPlayerController::pickOnlineSubtitle() {
    if (s.panelOpen || !mounted() || live())
        return;
    m_subtitles->pickOnlineSubtitle();
}

}  // namespace vexo
