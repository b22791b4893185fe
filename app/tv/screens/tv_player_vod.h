// The on-demand part of the TV player (catalog movies and episodes, files): opening, taking
// over a running video, play and pause, seeking and the up-next hooks.
#pragma once

#include "tv/screens/tv_player_keys.h"

#include <QString>

#include <optional>

namespace vexo {

class TvPlayerController;
struct TvPlayerState;

class TvPlayerVod {
public:
    explicit TvPlayerVod(TvPlayerController &page);

    void openVod(qint64 startMs, bool record = true);
    void adoptVod();
    std::optional<QString> vodUrl();
    // Starts a newly opened item full screen: the overlay goes down and back leaves at once.
    void openQuietly();
    void saveProgress(bool watched = false);
    void togglePlay();
    void seekKey(int direction, TvPlayerKeys::Phase phase);
    std::optional<bool> onScanKey(int key, TvPlayerKeys::Phase phase);
    std::optional<bool> onBarKey(int key, TvPlayerKeys::Phase phase);
    bool hasList() const;
    void stopScan();
    void onCompleted();
    void checkUpNext();
    void cancelNextUp();
    void dismissNextUp();

private:
    TvPlayerController &p;
    TvPlayerState &s;
};

}  // namespace vexo
