/*
 * Lets QML open pages by passing a view and, for items, a catalogue key. Each method looks up the
 * shell context of the view, then starts the free function of the same name in vexo. The returned
 * tasks are not kept: a QCoro task starts at once and runs on by itself after its handle is gone,
 * so QML gets no result and does not wait.
 */
#include "ui/shell/page_actions_bridge.h"

#include "core/log.h"
#include "state/app_state.h"
#include "ui/shell/item_actions.h"
#include "ui/shell/page_actions.h"

namespace vexo {

namespace {

// Runs the function with the view's context; logs when the view has none.
template <typename F>
void withContext(QObject *view, const char *what, F f) {
    // The context is looked up on each call, so a view gets the shell it belongs to at that
    // moment. `what` completes the log line, as in "no navigator for an item".
    ShellCtx ctx = shellContextFor(view);
    if (!ctx) {
        logLine(QStringLiteral("nav"), QStringLiteral("no navigator for ") + QLatin1String(what));
        return;
    }
    f(std::move(ctx));
}

// Null without an app state as well as for an unknown key; callers then open nothing, and nothing
// is logged.
ItemPtr itemOf(const ShellCtx &ctx, const QString &key) {
    AppState *app = ctx->app();
    return app ? app->catalog()->item(key) : nullptr;
}

}  // namespace

void PageActionsBridge::openItem(QObject *view, const QString &key) {
    withContext(view, "an item", [key](ShellCtx ctx) {
        // The vexo:: prefix is needed here and below: a plain openItem would name the member
        // function and hide the free one.
        if (ItemPtr item = itemOf(ctx, key))
            vexo::openItem(ctx, item);
    });
}

void PageActionsBridge::showItemActions(QObject *view, const QString &key) {
    withContext(view, "item actions", [key](ShellCtx ctx) {
        if (ItemPtr item = itemOf(ctx, key))
            vexo::showItemActions(ctx, item);
    });
}

void PageActionsBridge::openAccounts(QObject *view) {
    withContext(view, "accounts", [](ShellCtx ctx) { vexo::openAccounts(ctx); });
}
void PageActionsBridge::openAddAccount(QObject *view) {
    withContext(view, "a new account", [](ShellCtx ctx) { vexo::openAddAccount(ctx); });
}
void PageActionsBridge::openEditAccount(QObject *view) {
    withContext(view, "the account editor", [](ShellCtx ctx) { vexo::openEditAccount(ctx); });
}
void PageActionsBridge::openHomeMedia(QObject *view) {
    withContext(view, "home media", [](ShellCtx ctx) { vexo::openHomeMedia(ctx); });
}
void PageActionsBridge::openSettings(QObject *view) {
    withContext(view, "settings", [](ShellCtx ctx) { vexo::openSettings(ctx); });
}
void PageActionsBridge::openDownloads(QObject *view) {
    withContext(view, "downloads", [](ShellCtx ctx) { vexo::openDownloads(ctx); });
}
void PageActionsBridge::openWatched(QObject *view) {
    withContext(view, "the watched list", [](ShellCtx ctx) { vexo::openWatched(ctx); });
}
void PageActionsBridge::openFollows(QObject *view) {
    withContext(view, "follows", [](ShellCtx ctx) { vexo::openFollows(ctx); });
}

}  // namespace vexo
