// The playback screens that are open, so one can close the others or the shell can close all.
#pragma once

#include "player/race.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>
#include <utility>
#include <vector>

namespace vexo {

// What a playback screen's state offers the registry.
class OpenPlayback {
public:
    virtual ~OpenPlayback() = default;
    // The navigation route that shows the playback, or none.
    virtual QObject *playbackRoute() const = 0;
    // Leaves at once (popping its own route the first time). True when handOverDownloads was
    // asked and it gave up downloads it had paused for itself; the caller takes them over.
    virtual bool closeNow(bool handOverDownloads = false) = 0;
    // Writes what must survive a quit (the position of a title) now.
    virtual void saveNow() {}
};

// The navigator operations the registry needs; the shell's navigator implements them.
class PlaybackNavigator {
public:
    virtual ~PlaybackNavigator() = default;
    virtual bool isRouteActive(QObject *route) const = 0;  // still on the stack
    virtual QObject *topRoute() const = 0;                 // none when empty
    virtual void pop() = 0;
    virtual void removeRoute(QObject *route) = 0;
    virtual void removeRouteBelow(QObject *anchor) = 0;
};

class OpenPlaybacks {
public:
    static std::shared_ptr<Completion> add(OpenPlayback *playback);
    static void remove(OpenPlayback *playback);
    static bool othersThan(const OpenPlayback *playback);
    static bool isEmpty();
    // Closes every other playback with a hand-over of downloads, waiting at most 1 s.
    static QCoro::Task<bool> closeOthers(OpenPlayback *playback);
    // Closes every playback without hand-over, waiting at most 2 s.
    static QCoro::Task<bool> closeAll();
    // Before the app quits: every open playback saves its position.
    static void saveAll();
    static void removeWithRoutesAbove(PlaybackNavigator *navigator, QObject *route, OpenPlayback *playback);

private:
    static QCoro::Task<bool> close(bool handOver, OpenPlayback *spare, qint64 limitMs);
    static std::vector<std::pair<OpenPlayback *, std::shared_ptr<Completion>>> &entries();
};

}  // namespace vexo
