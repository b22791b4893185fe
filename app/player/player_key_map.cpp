/*
 * Turns one key event and the state of the screen into an answer and touches nothing else. The
 * checks run from the most special state to the most general and the first match wins: an open
 * list comes before the next-up offer, that before the keys of live or on-demand playback, and the
 * keys common to both come last. A key that one level does not claim falls to the next, except
 * under an open list, which ends the search.
 */
#include "player/player_key_map.h"

namespace vexo {

namespace {

bool isAny(int key, std::initializer_list<int> keys) {
    for (int k : keys)
        if (k == key)
            return true;
    return false;
}

PlayerKeyAnswer handled(PlayerKeyAction action = PlayerKeyAction::none, bool shift = false) {
    return PlayerKeyAnswer{true, action, shift};
}

constexpr PlayerKeyAnswer kIgnored{};

}  // namespace

PlayerKeyAnswer playerKeyAnswer(const PlayerKeyState &s, const PlayerKeyEvent &e) {
    using A = PlayerKeyAction;
    if (e.release)
        return kIgnored;
    // Shortcuts of the window and the system pass by; Shift and the keypad flag do not count.
    if (e.modifiers & (Qt::MetaModifier | Qt::ControlModifier | Qt::AltModifier))
        return kIgnored;
    const int k = e.key;
    const bool press = !e.repeat;
    // A row marked press-only answers a repeat as handled without acting.
    auto pressOnly = [&](A action) { return handled(press ? action : A::none); };

    if (s.listOpen) {
        if (k == Qt::Key_Escape)
            return pressOnly(A::closeList);
        // C typed into a text field must reach it as a letter, so it closes the list only when no
        // text field has the focus.
        if (k == Qt::Key_C)
            return s.textFieldFocus ? kIgnored : pressOnly(A::closeList);
        return kIgnored;  // the list gets it
    }
    if (s.upNextShown) {
        if (isAny(k, {Qt::Key_Return, Qt::Key_Enter}))
            return pressOnly(A::playNext);
        if (k == Qt::Key_Escape)
            return pressOnly(A::dismissNextUp);
    }
    if (k == Qt::Key_C)
        return pressOnly(A::openList);
    const bool shift = e.modifiers & Qt::ShiftModifier;
    if (!s.live) {
        if (isAny(k, {Qt::Key_Left, Qt::Key_J}))
            return handled(A::seekBack, shift);
        if (isAny(k, {Qt::Key_Right, Qt::Key_L}))
            return handled(A::seekForward, shift);
        // Without a navigable list these keys pass on instead of being swallowed.
        if (isAny(k, {Qt::Key_N, Qt::Key_MediaNext}))
            return s.episodeNavigable ? pressOnly(A::nextEpisode) : kIgnored;
        if (isAny(k, {Qt::Key_P, Qt::Key_MediaPrevious}))
            return s.episodeNavigable ? pressOnly(A::previousEpisode) : kIgnored;
        if (k == Qt::Key_Up)
            return handled(A::volumeUp);
        if (k == Qt::Key_Down)
            return handled(A::volumeDown);
    } else {
        if (isAny(k, {Qt::Key_Up, Qt::Key_PageUp, Qt::Key_ChannelUp}))
            return pressOnly(A::zapPrevious);
        if (isAny(k, {Qt::Key_Down, Qt::Key_PageDown, Qt::Key_ChannelDown}))
            return pressOnly(A::zapNext);
        // Swallowed without an action, so the arrows neither seek nor pass on during a live
        // channel.
        if (isAny(k, {Qt::Key_Left, Qt::Key_Right}))
            return handled();
    }
    // Below this only first presses count. An Escape held down to close the list goes on repeating
    // once listOpen is false; the repeats end here, so they do not leave the player as well.
    if (e.repeat)
        return k == Qt::Key_Escape ? handled() : kIgnored;
    if (isAny(k, {Qt::Key_Space, Qt::Key_K, Qt::Key_MediaPlay, Qt::Key_MediaPause, Qt::Key_MediaTogglePlayPause}))
        return handled(A::playPause);
    if (k == Qt::Key_M)
        return handled(A::toggleMute);
    if (k == Qt::Key_F)
        return handled(A::toggleFullscreen);
    if (k == Qt::Key_A)
        return handled(A::cycleAspect);
    if (k == Qt::Key_Escape)
        return handled(s.windowFullscreen ? A::leaveFullscreen : A::leave);
    return kIgnored;
}

}  // namespace vexo
