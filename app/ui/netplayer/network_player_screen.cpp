/*
 * Holds the default, replaceable functions of the network player and opens its page.
 * openNetworkPlayer moves its argument into a shared const object that travels as the route's
 * payload, so copies of the variant share one unchanging description. With a null shell context it
 * returns without pushing a page.
 */
#include "ui/netplayer/network_player_screen.h"

#include "player/dual_player.h"
#include "player/stream_info.h"
#include "ui/pin/adult_pin.h"

namespace vexo {

std::function<std::unique_ptr<DualPlayer>()> NetworkPlayerScreen::newPlayer = [] {
    return std::make_unique<DualPlayer>(false);
};

std::function<QCoro::Task<QList<MediaChapter>>(QPointer<EnginePlayer>)> NetworkPlayerScreen::readChapters =
    [](QPointer<EnginePlayer> player) { return readMpvChapters(player); };

std::function<bool()> NetworkPlayerScreen::accessibleNavigation = [] { return false; };

std::function<QCoro::Task<bool>(QQuickItem *, QString)> NetworkPlayerScreen::askPin =
    [](QQuickItem *context, QString prompt) { return askAdultPin(context, std::move(prompt)); };

QCoro::Task<> openNetworkPlayer(ShellCtx ctx, NetworkPlayerScreen screen) {
    if (!ctx)
        co_return;
    PageRoute r;
    r.name = QString::fromLatin1(route::networkPlayer);
    r.payload = QVariant::fromValue(std::make_shared<const NetworkPlayerScreen>(std::move(screen)));
    co_await ctx->push(std::move(r));
}

}  // namespace vexo
