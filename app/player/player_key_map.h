// The desktop player screen's keyboard map: which key does what in which state of the screen.
// A pure table, so the screen only carries out the action it answers.
#pragma once

#include <Qt>

namespace vexo {

enum class PlayerKeyAction {
    none,
    closeList,
    playNext,
    dismissNextUp,
    openList,
    seekBack,
    seekForward,
    nextEpisode,
    previousEpisode,
    volumeUp,
    volumeDown,
    zapPrevious,
    zapNext,
    playPause,
    toggleMute,
    toggleFullscreen,
    cycleAspect,
    leaveFullscreen,
    leave,
};

// What the screen is showing when the key arrives.
struct PlayerKeyState {
    bool listOpen = false;
    bool textFieldFocus = false;  // a text field of the side list has the focus
    bool upNextShown = false;
    bool live = false;
    bool windowFullscreen = false;
    bool episodeNavigable = false;  // an episode in a list of at least 4 episodes
};

struct PlayerKeyEvent {
    int key = 0;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    bool repeat = false;
    bool release = false;
};

struct PlayerKeyAnswer {
    bool handled = false;  // false: the key passes on
    PlayerKeyAction action = PlayerKeyAction::none;
    bool shift = false;  // a seek by the double skip step
    bool operator==(const PlayerKeyAnswer &) const = default;
};

PlayerKeyAnswer playerKeyAnswer(const PlayerKeyState &state, const PlayerKeyEvent &event);

}  // namespace vexo
