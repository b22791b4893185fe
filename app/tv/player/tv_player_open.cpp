/*
 * Starts a channel, file or catalog title either in the small window or on a pushed player page.
 * tvOpenPlayer tries the small window first; tvOpenInMini resolves the address, writes the
 * history, starts a video and hands it over with a saver and a page builder. When the video leaves
 * the small window for a page, that builder calls tvAdopting and the result is pushed around the
 * running video. The services come in as optional hooks, tested before use, and tvStandardMini
 * fills the small-window ones from TvMiniPlayer.
 */
#include "tv/player/tv_player_open.h"

#include "core/clock.h"
#include "core/redact.h"
#include "data/iptv_source.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "features/media/tv_media_resume.h"
#include "l10n/ui_language.h"
#include "player/tv_video.h"
#include "player/vod_road.h"
#include "state/nav/navigator.h"
#include "tv/player/tv_player_interrupt.h"
#include "tv/player/tv_player_live.h"
#include "tv/player/tv_player_vod.h"
#include "tv/shell/tv_mini_player.h"
#include "tv/shell/tv_root_model.h"

#include <QDebug>
#include <QPointer>
#include <QQuickItem>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace vexo {

namespace {

// The small window's open runs on its own; a failure there only shows as a still picture.
QCoro::Task<> openQuietly(std::shared_ptr<TvVideo> video, QString url, bool live, std::optional<qint64> start) {
    try {
        // The arguments are held by value in the coroutine, so the video and address stay alive
        // across this wait although the caller drops the task.
        co_await video->open(url, live, start);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[Vexo][tvmini] open failed:" << redactUrls(QString::fromUtf8(e.what()));
    } catch (...) {
    }
}

bool miniEnabled(const TvPlayerServices &services) {
    // The hook decides when there is one; otherwise the stored setting does, and with no settings
    // store the small window counts as on.
    if (services.mini.enabled)
        return services.mini.enabled();
    SettingsStore *st = services.settings ? services.settings() : nullptr;
    return !st || st->tvMiniPlayer();
}

}  // namespace

QString tvItemTitle(const CatalogItem &item, const std::optional<Episode> &episode) {
    if (!episode)
        return item.name;
    return item.name + u" · S"_s + QString::number(episode->season) + tr2(u" E"_s, u" B"_s) +
           QString::number(episode->episodeNum);
}

// Copies just the fields of the one kind of source the screen has, testing live, then file, then
// catalog item, in the same order as tvOpenInMini; the rest keep their defaults.
TvPlayerScreen tvAdopting(const TvPlayerScreen &screen, std::shared_ptr<TvVideo> video) {
    TvPlayerScreen out;
    if (screen.live()) {
        out.channel = screen.channel;
        out.channels = screen.channels;
    } else if (screen.file()) {
        out.fileUrl = screen.fileUrl;
        out.fileTitle = screen.fileTitle;
        out.resumeKey = screen.resumeKey;
        out.fileQueue = screen.fileQueue;
        out.subtitleLoader = screen.subtitleLoader;
        out.folder = screen.folder;
        out.adultTest = screen.adultTest;
    } else {
        out.item = screen.item;
        out.episode = screen.episode;
        out.playlist = screen.playlist;
        out.queue = screen.queue;
    }
    out.adoptedVideo = std::move(video);
    // The adopted video is already playing, so the first start position must not be applied to it
    // again.
    out.startMs = 0;
    return out;
}

// Every return of false comes before the first write to the user store, so the caller can fall
// back to a pushed page without a half-recorded play behind it.
bool tvOpenInMini(const TvPlayerScreen &screen, const TvPlayerServices &services) {
    if (!services.mini.show)
        return false;
    const qint64 now = Clock::nowMs();
    UserStore *user = services.user ? services.user() : nullptr;
    SettingsStore *st = services.settings ? services.settings() : nullptr;
    const bool history = st && st->recordHistory() && user;
    std::shared_ptr<IptvSource> source = services.source ? services.source() : nullptr;
    QString url;
    QString title;
    if (screen.live()) {
        if (!source)
            return false;
        url = source->liveUrl(tvPreferredVariant(*screen.channel, user).streamId);
        title = screen.channel->name;
        if (history)
            user->addRecent(RecentEntry{screen.channel->key, now, std::nullopt, std::nullopt});
    } else if (screen.file()) {
        url = *screen.fileUrl;
        title = screen.fileTitle.value_or(QString());
    } else {
        if (!screen.item)
            return false;
        const auto movie = std::dynamic_pointer_cast<const Movie>(screen.item);
        const auto series = std::dynamic_pointer_cast<const Series>(screen.item);
        // A local copy is looked up first and wins over the account's address, so a downloaded
        // title plays with no source at all.
        const std::optional<QString> local = services.localCopy ? services.localCopy(screen.item, screen.episode)
                                                                : tvLocalCopy(screen.item, screen.episode);
        if (local)
            url = *local;
        else if (!source)
            return false;
        else if (screen.episode)
            url = source->episodeUrl(screen.episode->id, screen.episode->containerExtension);
        else if (movie)
            url = source->movieUrl(movie->streamId, movie->containerExtension);
        else
            return false;
        title = tvItemTitle(*screen.item, screen.episode);
        // The series pointer moves even when history recording is off; it needs just an episode, a
        // series item and a user store.
        if (screen.episode && series && user)
            user->setSeriesPointer(series->seriesId, screen.episode->id, screen.episode->season,
                                   screen.episode->episodeNum);
        if (history) {
            RecentEntry entry{screen.item->key, now, std::nullopt, std::nullopt};
            if (screen.episode) {
                entry.episode = screen.episode->id;
                entry.label = VodRoad::historyLabel(*screen.episode);
            }
            user->addRecent(entry);
        }
    }
    // Zero or less means no start position: 0 gives none, 90000 gives 90000, and a live channel
    // gets none whatever startMs holds.
    const std::optional<qint64> start =
        !screen.live() && screen.startMs >= 1 ? std::optional<qint64>(screen.startMs) : std::nullopt;
    std::shared_ptr<TvVideo> video = services.makeVideo ? services.makeVideo() : nullptr;
    if (!video)
        video = std::make_shared<MediaKitVideo>();
    // The coroutine gets its own share of the video, so this call has to come before the pointer
    // is moved into the hand-over.
    openQuietly(video, url, screen.live(), start);

    TvMediaResume *files = services.fileResume ? services.fileResume() : nullptr;
    TvMiniHandOver h;
    h.video = std::move(video);
    h.title = title;
    h.saver = tvProgressSaver(screen.episode, screen.file(), screen.item, screen.live(), screen.resumeKey, user,
                              files ? files : TvMediaResume::homeMediaResume());
    h.page = [screen](std::shared_ptr<TvVideo> v) { return tvAdopting(screen, std::move(v)); };
    // Showing it closes what the small window held, which saves that video's position.
    services.mini.show(std::move(h));
    return true;
}

TvPlayerController *tvOpenPlayer(QQuickItem *context, TvPlayerScreen screen, TvPlayerServices services,
                                 TvPlayerPage page) {
    // tvOpenInMini must stay last in this test because it starts playback and writes history. The
    // screen is not moved here, since the push below still needs it when the answer is false. The
    // small window plays the screen itself, and page is not called for it.
    if (services.mini.holdsVideo && services.mini.holdsVideo() && miniEnabled(services) &&
        tvOpenInMini(screen, services))
        return nullptr;
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    if (!nav)
        nav = TvRootModel::instance()->navigator();
    return tvPushPlayer(nav, page ? page() : std::move(screen), std::move(services));
}

TvPlayerMini tvStandardMini() {
    TvPlayerMini m;
    m.enabled = [] { return TvMiniPlayer::enabled(); };
    m.holdsVideo = [] { return TvMiniPlayer::instance()->holdsVideo(); };
    m.show = [](TvMiniHandOver h) {
        TvProgressSaver saver = std::move(h.saver);
        auto page = std::move(h.page);
        TvMiniPlayer::instance()->show(
            std::move(h.video), h.title,
            [saver](TvVideo &video) {
                if (saver)
                    saver(&video);
            },
            [page](Navigator *nav, std::shared_ptr<TvVideo> video) -> NavRoute * {
                if (!page)
                    return nullptr;
                // The page builder adopts the running video; the push uses the standard services,
                // as none are passed.
                return tvPlayerRoute(tvPushPlayer(nav, page(std::move(video))));
            },
            std::move(h.onRelease));
    };
    return m;
}

}  // namespace vexo
