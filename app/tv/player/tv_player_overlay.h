// The TV player's overlay (title, guide line, control bar and hints): when it shows and hides,
// and the back rule that goes with it (back leaves only a second after the overlay went away).
#pragma once

#include "data/stores/player_shortcuts.h"

namespace vexo {

class TvPlayerSpine;
struct TvPlayerState;

class TvPlayerOverlay {
public:
    explicit TvPlayerOverlay(TvPlayerSpine &page);

    // The starting values: up and holding back while accessible navigation is on.
    void initial();
    void showOverlay();
    void armHide();
    void hideControls();
    void pinOverlay();
    // Whether the page counts as paused.
    bool paused() const;
    bool accessible() const;
    // The user's player shortcuts, or the defaults without a settings store.
    PlayerShortcuts shortcuts() const;

    bool mayPop() const;
    void handleBack();

private:
    TvPlayerSpine &p;
    TvPlayerState &s;
};

}  // namespace vexo
