/*
 * Each function here drops the focus, then either hands a PageRoute to the shell context or, for
 * Home Media and Settings in the wide shell, switches a tab. Most pushes do not wait for the page
 * to close; the account editor is the exception, since its result decides what happens next.
 * Catalogue items pass the adult lock first, and the coroutine may be suspended there while the
 * PIN is asked. Contexts are taken by value so that they outlive such a wait.
 */
#include "ui/shell/page_actions.h"

#include "core/log.h"
#include "features/adult_lock.h"
#include "state/app_state.h"
#include "ui/shell/shell_nav.h"

#include <QCoro/QCoroFuture>

#include <cmath>

namespace vexo {

namespace {

// Pushes without waiting for the page to close.
void pushPage(const ShellCtx &ctx, PageRoute route) { ctx->push(std::move(route)); }

// A route with just its name set; callers fill in the fields their page needs before pushing it.
PageRoute named(const char *name) { return PageRoute{QString::fromLatin1(name), {}, {}, std::nullopt, false}; }

// A page's result is untyped: one that holds no Profile, such as an empty variant, gives none,
// which the callers take as "nothing saved".
std::optional<Profile> profileOf(const QVariant &result) {
    if (result.canConvert<Profile>())
        return result.value<Profile>();
    return std::nullopt;
}

// Resumes when the editor page yields its result, unlike pushPage, which drops it.
QCoro::Task<std::optional<Profile>> editProfile(ShellCtx ctx, std::optional<Profile> profile) {
    PageRoute route = named(route::profileEdit);
    route.profile = std::move(profile);
    const QVariant result = co_await ctx->push(std::move(route));
    co_return profileOf(result);
}

}  // namespace

// An unknown width (NaN) counts as narrow; exactly 600 counts as wide.
bool inWideShell(const ShellContext &ctx) {
    const double width = ctx.windowWidth();
    return !std::isnan(width) && width >= kWideShellWidth && ctx.onFirstPage();
}

QCoro::Task<> openItem(ShellCtx ctx, ItemPtr item, std::optional<ItemList> list) {
    if (!item)
        co_return;
    ctx->dropFocus();
    AdultLock *lock = ctx->adultLock();
    if (lock && lock->guards(*item)) {
        const bool granted = co_await ctx->adultGate(item);
        // The shell may have gone while the gate was open, so a granted PIN alone is not enough to
        // go on.
        if (!granted || !ctx->mounted())
            co_return;
    }
    // Filtered after the gate, and also when the opened item needed no PIN, so guarded neighbours
    // do not reach the movie page through the list.
    if (list && lock)
        list = lock->unguarded(*list);
    if (const auto channel = std::dynamic_pointer_cast<const Channel>(item)) {
        co_await openChannel(ctx, channel, {channel});
    } else if (std::dynamic_pointer_cast<const Movie>(item)) {
        PageRoute route = named(route::movie);
        route.item = item;
        route.list = list.value_or(ItemList{});
        pushPage(ctx, std::move(route));
    } else if (std::dynamic_pointer_cast<const Series>(item)) {
        PageRoute route = named(route::series);
        route.item = item;
        pushPage(ctx, std::move(route));
    }
}

QCoro::Task<> openChannel(ShellCtx ctx, ChannelPtr channel, std::vector<ChannelPtr> channels) {
    if (!channel)
        co_return;
    ctx->dropFocus();
    AdultLock *lock = ctx->adultLock();
    if (lock && lock->guards(*channel)) {
        const bool granted = co_await ctx->adultGate(channel);
        if (!granted || !ctx->mounted())
            co_return;
    }
    PageRoute route = named(route::player);
    route.item = channel;
    // Copied element by element, as a vector of ChannelPtr does not convert to a list of ItemPtr.
    route.list.assign(channels.begin(), channels.end());
    pushPage(ctx, std::move(route));
}

QCoro::Task<> openAccounts(ShellCtx ctx) {
    ctx->dropFocus();
    pushPage(ctx, named(route::accounts));
    co_return;
}

QCoro::Task<> openAddAccount(ShellCtx ctx) {
    ctx->dropFocus();
    const std::optional<Profile> saved = co_await editProfile(ctx, std::nullopt);
    if (!saved)
        co_return;
    co_await ctx->app()->openProfile(*saved);
}

QCoro::Task<> openEditAccount(ShellCtx ctx) {
    ctx->dropFocus();
    AppState *app = ctx->app();
    // Without an active profile there is nothing to edit; this path opens the new profile but does
    // not call refresh.
    if (!app->active()) {
        co_await openAddAccount(ctx);
        co_return;
    }
    const std::optional<Profile> saved = co_await editProfile(ctx, app->active());
    if (!saved)
        co_return;
    // Opened first and awaited, so the refresh works on the profile as just saved.
    co_await app->openProfile(*saved);
    app->refresh();
}

QCoro::Task<> openHomeMedia(ShellCtx ctx) {
    ctx->dropFocus();
    if (inWideShell(*ctx))
        ctx->nav()->setTab(ShellNav::homeMedia);
    else
        pushPage(ctx, named(route::homeMedia));
    co_return;
}

QCoro::Task<> openSettings(ShellCtx ctx) {
    ctx->dropFocus();
    if (inWideShell(*ctx))
        ctx->nav()->setTab(ShellNav::settings);
    else
        pushPage(ctx, named(route::settings));
    co_return;
}

QCoro::Task<> openDownloads(ShellCtx ctx) {
    ctx->dropFocus();
    pushPage(ctx, named(route::downloads));
    co_return;
}

QCoro::Task<> openWatched(ShellCtx ctx) {
    ctx->dropFocus();
    PageRoute route = named(route::history);
    // The one route here that sets the flag; named() leaves it false.
    route.flag = true;
    pushPage(ctx, std::move(route));
    co_return;
}

QCoro::Task<> openFollows(ShellCtx ctx) {
    ctx->dropFocus();
    pushPage(ctx, named(route::follows));
    co_return;
}

}  // namespace vexo
