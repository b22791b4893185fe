/*
 * Decides where a catalog item chosen on a TV page goes and keeps the caller waiting until the
 * opened page is gone. tvOpenItemWith holds the rules, a guard check and then a dispatch by the
 * item's runtime type, and reaches the screens only through the TvOpenRoutes it is given;
 * tvOpenItem binds those routes to a real page. A wait may outlast that page, so the routes hold
 * it by QPointer and look again before opening. Channels go through tvHomeOpenPlayer to
 * tvPlayUntilClosed.
 */
#include "tv/home/tv_home_open.h"

#include "features/adult_lock.h"
#include "l10n/ui_language.h"
#include "state/nav/navigator.h"
#include "tv/detail/tv_movie_page.h"
#include "tv/detail/tv_series_page.h"
#include "tv/downloads/tv_downloads_screen.h"
#include "tv/media/tv_server_screen.h"
#include "tv/player/tv_player_open.h"
#include "tv/toolkit/tv_adult_pin.h"

#include <QCoro/QCoroSignal>

#include <QPointer>
#include <QQuickItem>
#include <QUrl>

namespace vexo {

namespace {

const QUrl kPlaceholder(QStringLiteral("qrc:/qt/qml/Vexo/ui/shell/PlaceholderPage.qml"));

}  // namespace

// The routes are taken by value so that they live in this coroutine's frame: a route lambda that
// is itself a coroutine keeps its captures in the closure, which must outlast the co_await.
QCoro::Task<> tvOpenItemWith(TvOpenRoutes routes, const AdultLock *lock, ItemPtr item, ItemList list) {
    if (!item)
        co_return;
    if (lock && lock->guards(*item)) {
        // No gate counts as a refusal, so a guarded item stays shut. After a pass the page is
        // checked again, since it may have gone while the PIN was up.
        const bool passed = routes.gate ? co_await routes.gate(item) : false;
        if (!passed || (routes.mounted && !routes.mounted()))
            co_return;
    }
    if (auto channel = std::dynamic_pointer_cast<const Channel>(item)) {
        ItemList channels;
        for (const ItemPtr &i : list)
            if (std::dynamic_pointer_cast<const Channel>(i))
                channels.push_back(i);
        if (routes.player)
            co_await routes.player(channel, std::move(channels));
        co_return;
    }
    // Even after a pass, the movie page gets the list as the lock's unguarded() returns it, not
    // the raw one.
    ItemList shown = lock ? lock->unguarded(list) : list;
    if (auto movie = std::dynamic_pointer_cast<const Movie>(item)) {
        if (routes.movie)
            co_await routes.movie(movie, std::move(shown));
    } else if (auto series = std::dynamic_pointer_cast<const Series>(item)) {
        if (routes.series)
            co_await routes.series(series);
    }
}

QCoro::Task<> tvOpenItem(QQuickItem *context, ItemPtr item, ItemList list) {
    QPointer<QQuickItem> page(context);
    TvOpenRoutes routes;
    routes.gate = [page](ItemPtr i) -> QCoro::Task<bool> {
        if (!page)
            co_return false;
        co_return co_await tvAdultGate(page, std::move(i));
    };
    routes.mounted = [page] { return !page.isNull(); };
    routes.player = [page](ChannelPtr c, ItemList channels) -> QCoro::Task<> {
        if (page)
            co_await tvHomeOpenPlayer(page, std::move(c), std::move(channels));
    };
    routes.movie = [page](MoviePtr m, ItemList shown) -> QCoro::Task<> {
        if (page)
            co_await tvOpenMovie(page, std::move(m), std::move(shown));
    };
    routes.series = [page](SeriesPtr s) -> QCoro::Task<> {
        if (page)
            co_await tvOpenSeries(page, std::move(s));
    };
    co_await tvOpenItemWith(std::move(routes), AdultLock::instance(), std::move(item), std::move(list));
}

QCoro::Task<> tvOpenHomeMedia(QQuickItem *context) { co_await tvOpenServerScreen(context); }

QCoro::Task<> tvOpenDownloads(QQuickItem *context) { co_await tvOpenDownloadsScreen(context); }

QCoro::Task<> tvHomeOpenPlayer(QQuickItem *context, ChannelPtr channel, ItemList channels) {
    if (!channel)
        co_return;
    TvPlayerScreen screen;
    screen.channel = std::move(channel);
    // Entries that are not channels are dropped here as well, since a caller may hand in a mixed
    // list.
    for (const ItemPtr &i : channels)
        if (auto c = std::dynamic_pointer_cast<const Channel>(i))
            screen.channels.push_back(std::move(c));
    co_await tvPlayUntilClosed(context, std::move(screen));
}

QCoro::Task<> tvPlayUntilClosed(QQuickItem *context, TvPlayerScreen screen, std::function<TvPlayerScreen()> page) {
    co_await tvPlayerClosed(tvOpenPlayer(context, std::move(screen), TvPlayerServices::standard(), std::move(page)));
}

QCoro::Task<> tvPushPlaceholder(QQuickItem *context, QString title) {
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    if (!nav)
        co_return;
    // Pushing may yield no route, and the wait is then skipped.
    QPointer<NavRoute> route =
        nav->pushUrl(kPlaceholder, {{QStringLiteral("title"), title}}, int(NavRoute::Kind::page), true);
    if (route)
        co_await route->result();
}

}  // namespace vexo
