// The full-window player of files that do not come from the IPTV catalogue: files of a home
// media server (with the other videos of the folder as its queue) and downloaded files. This
// is what a screen opens it with; the screen's state lives in network_player_model.h.
#pragma once

#include "features/subtitles/subtitle_folder.h"
#include "player/media_chapter.h"
#include "player/play_queue.h"
#include "ui/shell/shell_context.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMetaType>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QQuickItem;

namespace vexo {

class DualPlayer;
class EnginePlayer;

namespace route {
inline constexpr const char *networkPlayer = "networkPlayer";  // payload: NetworkPlayerScreen
}  // namespace route

using FileQueue = PlayQueue<QueuedFile>;

// What the network player is opened with; fixed for the screen's life.
struct NetworkPlayerScreen {
    QString url;    // an http(s) address of the server, a loopback relay address or a local path
    QString title;  // the first file's name
    std::optional<FileQueue> queue = std::nullopt;
    std::optional<QString> resumeKey = std::nullopt;  // used only without a queue
    std::optional<SubtitleFolder> subtitleFolder = std::nullopt;
    qint64 startMs = 0;  // 0: from the beginning
    // Whether the current file (none without a queue) is adult content that needs the PIN now.
    std::function<bool(const QueuedFile *)> asksPin = {};

    // Shared by every screen; tests replace them.
    // The player of a new screen: by default an on-demand DualPlayer.
    static std::function<std::unique_ptr<DualPlayer>()> newPlayer;
    // The chapters of the playing file: by default the engine's chapter list.
    static std::function<QCoro::Task<QList<MediaChapter>>(QPointer<EnginePlayer>)> readChapters;
    // Whether the desktop asks for keyboard-only navigation (the controls then start shown).
    static std::function<bool()> accessibleNavigation;
    // The adult PIN dialog over `context`; true when the right PIN was entered.
    static std::function<QCoro::Task<bool>(QQuickItem *context, QString prompt)> askPin;
};

// Pushes the network player as a full-window page over the caller's page and completes when
// it has closed.
QCoro::Task<> openNetworkPlayer(ShellCtx ctx, NetworkPlayerScreen screen);

}  // namespace vexo

Q_DECLARE_METATYPE(std::shared_ptr<const vexo::NetworkPlayerScreen>)
