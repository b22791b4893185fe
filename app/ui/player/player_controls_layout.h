// Which controls the player's chrome shows in a given state of the screen, in order, with
// their tooltips, labels and control keys. A pure table: the chrome draws what it answers and
// hands a tap back to the screen by the control's id.
#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

namespace vexo {

struct PlayerControlsState {
    bool live = false;
    bool onDemand = false;
    bool noSource = false;
    bool failure = false;       // no source, a live channel given up, or a title that failed
    bool hasPlayer = false;     // an active slot with an engine player
    int channels = 0;           // the live zap list
    int variants = 0;           // quality variants of the channel
    bool liveSubtitleTrack = false;  // the live stream lists a real subtitle track
    double width = 1280;        // of the screen
    bool windowFullscreen = false;
    bool pipSupported = false;
    bool desktop = true;
    bool portrait = false;
    bool uprightVideo = false;  // reported width at least 1 and below the height
    bool playing = false;
    int skipSeconds = 5;        // the "single" step
    bool episodeSpot = false;   // an episode found in a list of at least 2
    bool lastEpisode = false;
    int aspect = 0;             // VideoAspect
    bool turkish = false;
};

struct PlayerControl {
    QString id;       // what the screen runs on a tap
    QString tip;      // tooltip
    QString label;    // accessible label
    QString key;      // control key, may be empty
    bool big = false;
    double opacity = 1;
    bool inert = false;  // drawn, but a tap does nothing
    QVariantMap toMap() const;
};

struct PlayerControlsLayout {
    QList<PlayerControl> mainButtons;   // top bar, left
    QList<PlayerControl> extraButtons;  // top bar, right
    QList<PlayerControl> centreRow;     // transport buttons; empty: no row
    double centreGap = 28;              // on both sides of Play/Pause (12 beside episode buttons)
    bool windowFullscreen = false;      // the icon follows the window
    int aspect = 0;
    int skipSeconds = 5;
    bool seekBar = false;               // bottom: the seek bar with the volume control
    bool volumeBar = false;             // bottom: the volume control alone (live)
    QVariantMap toMap() const;
};

PlayerControlsLayout playerControlsLayout(const PlayerControlsState &state);

}  // namespace vexo
