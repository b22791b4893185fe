// The network player's keyboard map: which key does what in which state of the screen. A pure
// table, so the screen only carries out the action it answers.
#pragma once

#include <Qt>

namespace vexo {

enum class NetPlayerKeyAction {
    none,
    closeQueue,
    playNext,
    dismissNextUp,
    seekBack,
    seekForward,
    volumeUp,
    volumeDown,
    playPause,
    nextFile,
    previousFile,
    toggleMute,
    toggleFullscreen,
    openQueue,
    cycleAspect,
    leaveFullscreen,
    leave,
};

struct NetPlayerKeyState {
    bool queueOpen = false;
    bool endCardShown = false;  // an up-next card raised after the file ended
    bool windowFullscreen = false;
};

struct NetPlayerKeyEvent {
    int key = 0;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    bool repeat = false;
    bool release = false;
};

struct NetPlayerKeyAnswer {
    bool handled = false;  // false: the key passes on
    NetPlayerKeyAction action = NetPlayerKeyAction::none;
    bool shift = false;  // a skip by the double step
    bool operator==(const NetPlayerKeyAnswer &) const = default;
};

NetPlayerKeyAnswer netPlayerKeyAnswer(const NetPlayerKeyState &state, const NetPlayerKeyEvent &event);

}  // namespace vexo
