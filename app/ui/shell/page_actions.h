// The functions every desktop screen opens pages with: a catalogue item (player or detail page),
// the IPTV accounts, Home Media, Settings, downloads, the watched history and follows. Inside the
// wide shell some of them switch a shell tab instead of pushing a page.
#pragma once

#include "ui/shell/shell_context.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace vexo {

// A window is wide from this logical width on.
inline constexpr double kWideShellWidth = 600;

// The caller is a tab screen of the wide shell: a wide window and the first page (or none).
bool inWideShell(const ShellContext &ctx);

// Guarded items ask the PIN first; a refused PIN opens nothing. A channel opens the player with
// itself as the only channel; a movie opens its page with the list less its guarded items; a
// series opens its page.
QCoro::Task<> openItem(ShellCtx ctx, ItemPtr item, std::optional<ItemList> list = std::nullopt);
QCoro::Task<> openChannel(ShellCtx ctx, ChannelPtr channel, std::vector<ChannelPtr> channels);
QCoro::Task<> openAccounts(ShellCtx ctx);
// The editor for a new account; a saved profile is opened.
QCoro::Task<> openAddAccount(ShellCtx ctx);
// The editor of the active profile (a new one without); a saved profile is opened and refreshed.
QCoro::Task<> openEditAccount(ShellCtx ctx);
QCoro::Task<> openHomeMedia(ShellCtx ctx);
QCoro::Task<> openSettings(ShellCtx ctx);
QCoro::Task<> openDownloads(ShellCtx ctx);
QCoro::Task<> openWatched(ShellCtx ctx);
QCoro::Task<> openFollows(ShellCtx ctx);

}  // namespace vexo
