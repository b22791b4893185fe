// The TV player's key dispatcher: which part of the page takes a remote key, first match wins.
#pragma once

#include "data/stores/player_shortcuts.h"

#include <QtGlobal>

namespace vexo {

class TvPlayerSpine;
struct TvPlayerState;

// What a pair of arrow keys does on a live page.
enum class TvAxis { channel, volume, none };
struct TvAxes {
    TvAxis leftRight;
    TvAxis upDown;
    bool operator==(const TvAxes &) const = default;
};
TvAxes tvLiveAxes(TvLiveArrows arrows);

bool tvIsBackKey(int key);
bool tvIsTracksKey(int key);
bool tvIsAspectKey(int key);
bool tvIsSkipKey(int key);
bool tvIsPlayPauseKey(int key);

class TvPlayerKeys {
public:
    enum class Phase { down, repeat, up };
    explicit TvPlayerKeys(TvPlayerSpine &page);

    // True when the key was handled; an ignored key goes on to the outer layers and the app.
    bool onKey(int key, Phase phase, quint32 nativeScanCode);

private:
    bool swallowOrPass(int key) const;

    TvPlayerSpine &p;
    TvPlayerState &s;
};

}  // namespace vexo
