// Opening what a TV list offers: a catalog item (the adult PIN first when it is guarded, then a
// channel in the player with the list's channels to zap through, a movie or a series on its
// page) and the home media page. Each completes when the page it opened closes, or at once when
// nothing opened.
#pragma once

#include "data/catalog/catalog.h"
#include "tv/player/tv_player_screen.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

class QQuickItem;

namespace vexo {

class AdultLock;

// Where an opened item goes; tvOpenItem fills it for a page, tests give their own.
struct TvOpenRoutes {
    std::function<QCoro::Task<bool>(ItemPtr)> gate;  // asks the adult PIN
    std::function<bool()> mounted;                   // the calling page is still shown
    std::function<QCoro::Task<>(ChannelPtr, ItemList)> player;
    std::function<QCoro::Task<>(MoviePtr, ItemList)> movie;
    std::function<QCoro::Task<>(SeriesPtr)> series;
};

QCoro::Task<> tvOpenItemWith(TvOpenRoutes routes, const AdultLock *lock, ItemPtr item, ItemList list);
QCoro::Task<> tvOpenItem(QQuickItem *context, ItemPtr item, ItemList list);
QCoro::Task<> tvOpenHomeMedia(QQuickItem *context);
// The downloads page of the home menu's "Downloads".
QCoro::Task<> tvOpenDownloads(QQuickItem *context);

// The home's door to the TV player for a channel and its zap list.
QCoro::Task<> tvHomeOpenPlayer(QQuickItem *context, ChannelPtr channel, ItemList channels);
// Opens the player for `screen` (the page showing what `page` builds, when given) and completes
// when its page has closed (at once when none opened).
QCoro::Task<> tvPlayUntilClosed(QQuickItem *context, TvPlayerScreen screen,
                                std::function<TvPlayerScreen()> page = {});
// Pushes a placeholder page titled `title` on the navigator of `context` and waits for it to close.
QCoro::Task<> tvPushPlaceholder(QQuickItem *context, QString title);

}  // namespace vexo
