// The live part of the TV player: opening a channel, its reconnect and the live keys.
#pragma once

#include "tv/screens/tv_player_keys.h"
#include "tv/screens/tv_player_recorder.h"
#include "tv/screens/tv_player_state.h"

#include <QString>

namespace vexo {

class TvPlayerController;
struct TvPlayerState;

class TvPlayerLive {
public:
    explicit TvPlayerLive(TvPlayerController &page);

    void openChannel(ChannelPtr channel, bool record = true, bool adopted = false);
    void reconnectLive(bool userRequested = false);
    // Whether live is opening, reconnecting, playing or buffering.
    bool liveRunning() const;
    bool relayLive() const { return false; }
    void noteRecord(const QString &text);
    void onSpaceNote(const TvSpaceNoteInfo &note);
    void onRecorder();
    bool onLiveKey(int key, TvPlayerKeys::Phase phase);
    bool zapFromErrorCard(int key, TvPlayerKeys::Phase phase, bool fromCard);
    void cancelDigits();

    // How often the tick or the card asked for a reconnect.
    int reconnectRequests = 0;

private:
    TvPlayerController &p;
    TvPlayerState &s;
};

}  // namespace vexo
