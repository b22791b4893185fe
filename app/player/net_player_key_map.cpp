/*
 * Maps one key event and the screen's state to an answer, keeping no state of its own. The order
 * of the checks is the precedence: releases and modifiers first, then the open queue, then the end
 * card, then the general keys. Repeats of a held key are sorted out on the way, so moving a row
 * can change how it treats them.
 */
#include "player/net_player_key_map.h"

#include <initializer_list>

namespace vexo {

namespace {

bool isAny(int key, std::initializer_list<int> keys) {
    for (int k : keys)
        if (k == key)
            return true;
    return false;
}

NetPlayerKeyAnswer handled(NetPlayerKeyAction action = NetPlayerKeyAction::none, bool shift = false) {
    return NetPlayerKeyAnswer{true, action, shift};
}

constexpr NetPlayerKeyAnswer kIgnored{};

}  // namespace

NetPlayerKeyAnswer netPlayerKeyAnswer(const NetPlayerKeyState &s, const NetPlayerKeyEvent &e) {
    using A = NetPlayerKeyAction;
    if (e.release)
        return kIgnored;
    // Shift is left out of this mask because it picks the longer skip below.
    if (e.modifiers & (Qt::MetaModifier | Qt::ControlModifier | Qt::AltModifier))
        return kIgnored;
    const int k = e.key;
    const bool press = !e.repeat;
    // A press-only row answers a repeat as handled without acting.
    auto pressOnly = [&](A action) { return handled(press ? action : A::none); };

    // An open queue hides every later row: any key but these two passes on.
    if (s.queueOpen)
        return isAny(k, {Qt::Key_Escape, Qt::Key_C}) ? pressOnly(A::closeQueue) : kIgnored;
    // Only these keys change meaning under the card; the others fall through to the general rows.
    if (s.endCardShown) {
        if (isAny(k, {Qt::Key_Return, Qt::Key_Enter}))
            return pressOnly(A::playNext);
        if (k == Qt::Key_Escape)
            return pressOnly(A::dismissNextUp);
    }
    const bool shift = e.modifiers & Qt::ShiftModifier;
    if (isAny(k, {Qt::Key_Left, Qt::Key_J}))
        return handled(A::seekBack, shift);
    if (isAny(k, {Qt::Key_Right, Qt::Key_L}))
        return handled(A::seekForward, shift);
    if (k == Qt::Key_Up)
        return handled(A::volumeUp);
    if (k == Qt::Key_Down)
        return handled(A::volumeDown);
    if (k == Qt::Key_Escape)
        return pressOnly(s.windowFullscreen ? A::leaveFullscreen : A::leave);
    // Seeking and volume sit above this line so that holding the key goes on acting. Repeats of
    // the keys below pass on unhandled, unlike pressOnly rows, which swallow them.
    if (e.repeat)
        return kIgnored;
    if (isAny(k, {Qt::Key_Space, Qt::Key_K, Qt::Key_MediaPlay, Qt::Key_MediaPause, Qt::Key_MediaTogglePlayPause}))
        return handled(A::playPause);
    if (k == Qt::Key_MediaNext)
        return handled(A::nextFile);
    if (k == Qt::Key_MediaPrevious)
        return handled(A::previousFile);
    if (k == Qt::Key_M)
        return handled(A::toggleMute);
    if (k == Qt::Key_F)
        return handled(A::toggleFullscreen);
    if (k == Qt::Key_C)
        return handled(A::openQueue);
    if (k == Qt::Key_A)
        return handled(A::cycleAspect);
    return kIgnored;
}

}  // namespace vexo
