// The player screen's key map: every row of the table, its order, repeats and modifiers.
#include "player/player_key_map.h"

#include <QtTest>

using namespace vexo;
using A = PlayerKeyAction;

// Feeds playerKeyAnswer() one row of state and key at a time and compares the whole answer:
// handled, action and shift. Handled without an action means the key is swallowed, while not
// handled means it passes on to others. Rows describe the player's state as a sum of bits, which
// stateOf() unpacks into a PlayerKeyState. The declaration lets the action type be used as a test
// data column and has to stand outside any namespace.
Q_DECLARE_METATYPE(vexo::PlayerKeyAction)

namespace {

// One bit each, so states can be combined: live with an open list is 1 + 4 = 5. The vod bit is not
// read by stateOf(); on demand is simply the absence of live, and the name keeps the rows
// readable.
constexpr int live = 1, vod = 2, list = 4, listText = 8, upNext = 16, fullscreen = 32, episodes = 64;

PlayerKeyState stateOf(int mode) {
    PlayerKeyState s;
    s.live = mode & live;
    // A focused text field lies inside the list, so listText opens the list too. The mode live |
    // listText is 9, and 9 & 12 is 8, which counts as true.
    s.listOpen = mode & (list | listText);
    s.textFieldFocus = mode & listText;
    s.upNextShown = mode & upNext;
    s.windowFullscreen = mode & fullscreen;
    s.episodeNavigable = mode & episodes;
    return s;
}

}  // namespace

class TestPlayerKeyMap : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void table_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<A>("action");
        QTest::addColumn<bool>("shift");
        // Kept as an int because the value streamed into a row must have exactly the column's
        // type. The key codes and modifiers below are cast for the same reason.
        const int none = Qt::NoModifier;
        // The side list takes every key but Escape and C.
        QTest::newRow("list escape closes") << (live | list) << int(Qt::Key_Escape) << none << false << true << A::closeList << false;
        // Swallowed, not passed on, so a held Escape cannot trigger anything behind the list.
        QTest::newRow("list escape repeat") << (live | list) << int(Qt::Key_Escape) << none << true << true << A::none << false;
        QTest::newRow("list c closes") << (live | list) << int(Qt::Key_C) << none << false << true << A::closeList << false;
        // The letter belongs to the text being typed, so it must reach the field.
        QTest::newRow("list c in text field") << (live | listText) << int(Qt::Key_C) << none << false << false << A::none << false;
        QTest::newRow("list up is the list's") << (live | list) << int(Qt::Key_Up) << none << false << false << A::none << false;
        // Escape undoes the innermost thing first: the list closes and full screen stays.
        QTest::newRow("list escape in full screen") << (live | list | fullscreen) << int(Qt::Key_Escape) << none << false << true << A::closeList << false;
        // The up-next card comes next, before everything else.
        QTest::newRow("up-next enter") << (vod | upNext) << int(Qt::Key_Return) << none << false << true << A::playNext << false;
        // The keypad's Enter arrives with a modifier of its own, which must not be treated like
        // Ctrl, Alt or Meta.
        QTest::newRow("up-next keypad enter") << (vod | upNext) << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false << true << A::playNext << false;
        // Full screen is set as well, to show that the card is dismissed before full screen is
        // left.
        QTest::newRow("up-next escape") << (vod | upNext | fullscreen) << int(Qt::Key_Escape) << none << false << true << A::dismissNextUp << false;
        QTest::newRow("enter without card") << vod << int(Qt::Key_Return) << none << false << false << A::none << false;
        QTest::newRow("c opens the list") << live << int(Qt::Key_C) << none << false << true << A::openList << false;
        // A held C opens the list once.
        QTest::newRow("c repeat") << live << int(Qt::Key_C) << none << true << true << A::none << false;
        // On demand.
        QTest::newRow("vod left") << vod << int(Qt::Key_Left) << none << false << true << A::seekBack << false;
        // The action is the same as without Shift. The separate flag leaves it to the caller to
        // seek differently.
        QTest::newRow("vod shift left") << vod << int(Qt::Key_Left) << int(Qt::ShiftModifier) << false << true << A::seekBack << true;
        QTest::newRow("vod j") << vod << int(Qt::Key_J) << none << false << true << A::seekBack << false;
        // Seeking and volume go on while the key is held, unlike the episode keys, whose repeats
        // are swallowed.
        QTest::newRow("vod right repeats") << vod << int(Qt::Key_Right) << none << true << true << A::seekForward << false;
        QTest::newRow("vod l") << vod << int(Qt::Key_L) << none << false << true << A::seekForward << false;
        QTest::newRow("vod n episode") << (vod | episodes) << int(Qt::Key_N) << none << false << true << A::nextEpisode << false;
        // Without episodes to move between, N is not taken at all, so something else may use it.
        QTest::newRow("vod n movie passes") << vod << int(Qt::Key_N) << none << false << false << A::none << false;
        QTest::newRow("vod media previous") << (vod | episodes) << int(Qt::Key_MediaPrevious) << none << false << true << A::previousEpisode << false;
        QTest::newRow("vod p repeat") << (vod | episodes) << int(Qt::Key_P) << none << true << true << A::none << false;
        QTest::newRow("vod up volume") << vod << int(Qt::Key_Up) << none << false << true << A::volumeUp << false;
        QTest::newRow("vod down volume repeats") << vod << int(Qt::Key_Down) << none << true << true << A::volumeDown << false;
        // Live.
        QTest::newRow("live up zaps back") << live << int(Qt::Key_Up) << none << false << true << A::zapPrevious << false;
        QTest::newRow("live page up") << live << int(Qt::Key_PageUp) << none << false << true << A::zapPrevious << false;
        QTest::newRow("live channel up") << live << int(Qt::Key_ChannelUp) << none << false << true << A::zapPrevious << false;
        QTest::newRow("live down zaps on") << live << int(Qt::Key_Down) << none << false << true << A::zapNext << false;
        QTest::newRow("live page down") << live << int(Qt::Key_PageDown) << none << false << true << A::zapNext << false;
        QTest::newRow("live channel down") << live << int(Qt::Key_ChannelDown) << none << false << true << A::zapNext << false;
        // One press zaps one channel; the repeats are swallowed so that they do not reach anything
        // else either.
        QTest::newRow("live held down zaps once") << live << int(Qt::Key_Down) << none << true << true << A::none << false;
        // The left arrow is taken without effect on live, whereas J, its twin on demand, passes on
        // in the next row.
        QTest::newRow("live left does nothing") << live << int(Qt::Key_Left) << none << false << true << A::none << false;
        QTest::newRow("live j passes") << live << int(Qt::Key_J) << none << false << false << A::none << false;
        QTest::newRow("live n passes") << live << int(Qt::Key_N) << none << false << false << A::none << false;
        // Repeats of the rest.
        QTest::newRow("escape repeat swallowed") << live << int(Qt::Key_Escape) << none << true << true << A::none << false;
        // Differs from Escape in the row above: a held Space is neither acted on nor kept from
        // others.
        QTest::newRow("space repeat passes") << vod << int(Qt::Key_Space) << none << true << false << A::none << false;
        // Presses.
        QTest::newRow("space") << live << int(Qt::Key_Space) << none << false << true << A::playPause << false;
        QTest::newRow("k") << vod << int(Qt::Key_K) << none << false << true << A::playPause << false;
        QTest::newRow("media play pause") << live << int(Qt::Key_MediaTogglePlayPause) << none << false << true << A::playPause << false;
        QTest::newRow("m") << live << int(Qt::Key_M) << none << false << true << A::toggleMute << false;
        QTest::newRow("f") << live << int(Qt::Key_F) << none << false << true << A::toggleFullscreen << false;
        QTest::newRow("a") << vod << int(Qt::Key_A) << none << false << true << A::cycleAspect << false;
        QTest::newRow("escape leaves") << live << int(Qt::Key_Escape) << none << false << true << A::leave << false;
        // The same key as in the row above; only the full screen bit decides between leaving full
        // screen and leaving the player.
        QTest::newRow("escape in full screen") << (live | fullscreen) << int(Qt::Key_Escape) << none << false << true << A::leaveFullscreen << false;
        QTest::newRow("other key passes") << live << int(Qt::Key_X) << none << false << false << A::none << false;
        // Modifiers of the window and the system pass every key on.
        QTest::newRow("ctrl f passes") << live << int(Qt::Key_F) << int(Qt::ControlModifier) << false << false << A::none << false;
        QTest::newRow("alt up passes") << live << int(Qt::Key_Up) << int(Qt::AltModifier) << false << false << A::none << false;
        // The list is open and would take a plain Escape, so this shows that the modifier check
        // comes before the list's.
        QTest::newRow("meta escape passes") << (live | list) << int(Qt::Key_Escape) << int(Qt::MetaModifier) << false << false << A::none << false;
        // Shift does not block a key. It is not reported here either: the flag stays false
        // although Shift is held, since muting has no use for it.
        QTest::newRow("shift m still mutes") << live << int(Qt::Key_M) << int(Qt::ShiftModifier) << false << true << A::toggleMute << false;
    }

    void table() {
        QFETCH(int, mode);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, repeat);
        QFETCH(bool, handled);
        QFETCH(A, action);
        QFETCH(bool, shift);
        // The last field of the event marks a release, so every row of the table is a press.
        const PlayerKeyAnswer got =
            playerKeyAnswer(stateOf(mode), PlayerKeyEvent{key, Qt::KeyboardModifiers(modifiers), repeat, false});
        QCOMPARE(got.handled, handled);
        QCOMPARE(got.action, action);
        QCOMPARE(got.shift, shift);
    }

    void releasesPassOn() {
        // These three keys act when pressed on live, as the table shows, so an answer to the
        // release would make them act twice.
        for (int key : {int(Qt::Key_Escape), int(Qt::Key_Space), int(Qt::Key_C)})
            QCOMPARE(playerKeyAnswer(stateOf(live), PlayerKeyEvent{key, Qt::NoModifier, false, true}), PlayerKeyAnswer{});
    }
};

// The key map is a plain function of values, so no GUI application is needed.
QTEST_GUILESS_MAIN(TestPlayerKeyMap)
#include "tst_player_key_map.moc"
