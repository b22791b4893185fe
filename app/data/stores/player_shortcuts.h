// The user's player gesture and key settings, stored in the settings as "playerShortcuts".
#pragma once

#include "core/json_file.h"

#include <QString>

#include <optional>

namespace vexo {

enum class SkipPreviewSize { small, medium, large };
enum class TvLiveArrows { channelVolume, volumeChannel, allChannel, controlsOnly };

QString skipPreviewSizeName(SkipPreviewSize size);
std::optional<SkipPreviewSize> skipPreviewSizeFromName(const QString &name);
QString tvLiveArrowsName(TvLiveArrows arrows);
std::optional<TvLiveArrows> tvLiveArrowsFromName(const QString &name);

class PlayerShortcuts {
public:
    static constexpr int kJsonVersion = 3;

    // Fields to replace in copyWith; absent ones are kept. Every bound applies afterwards.
    struct Changes {
        std::optional<bool> skipEnabled;
        std::optional<int> singleSkipSeconds;
        std::optional<bool> doubleSkipEnabled;
        std::optional<int> doubleSkipSeconds;
        std::optional<bool> holdToSeekEnabled;
        std::optional<double> holdSpeed;
        std::optional<bool> brightnessDragEnabled;
        std::optional<bool> volumeDragEnabled;
        std::optional<bool> swipeVolumeEnabled;
        std::optional<bool> subtitleDelayGestureEnabled;
        std::optional<bool> tapSideSeekEnabled;
        std::optional<bool> seekPreviewEnabled;
        std::optional<SkipPreviewSize> previewSize;
        std::optional<TvLiveArrows> liveArrows;
        std::optional<bool> focusPanelOnLive;
        std::optional<int> controlsHideSeconds;
        std::optional<int> channelInfoSeconds;
    };

    PlayerShortcuts() = default;  // the default set
    static const PlayerShortcuts &defaults();

    // Never fails: wrong types and missing keys keep their defaults; older versions migrate.
    static PlayerShortcuts fromJson(const Json &map);
    Json toJson() const;
    PlayerShortcuts copyWith(const Changes &changes) const;

    bool skipEnabled() const { return m_skipEnabled; }
    int singleSkipSeconds() const { return m_singleSkipSeconds; }
    bool doubleSkipEnabled() const { return m_doubleSkipEnabled; }
    int doubleSkipSeconds() const { return m_doubleSkipSeconds; }
    bool holdToSeekEnabled() const { return m_holdToSeekEnabled; }
    double holdSpeed() const { return m_holdSpeed; }
    bool brightnessDragEnabled() const { return m_brightnessDragEnabled; }
    bool volumeDragEnabled() const { return m_volumeDragEnabled; }
    bool swipeVolumeEnabled() const { return m_swipeVolumeEnabled; }
    bool subtitleDelayGestureEnabled() const { return m_subtitleDelayGestureEnabled; }
    bool tapSideSeekEnabled() const { return m_tapSideSeekEnabled; }
    bool seekPreviewEnabled() const { return m_seekPreviewEnabled; }
    SkipPreviewSize previewSize() const { return m_previewSize; }
    TvLiveArrows liveArrows() const { return m_liveArrows; }
    bool focusPanelOnLive() const { return m_focusPanelOnLive; }
    int controlsHideSeconds() const { return m_controlsHideSeconds; }
    int channelInfoSeconds() const { return m_channelInfoSeconds; }

    bool operator==(const PlayerShortcuts &) const = default;

private:
    bool m_skipEnabled = true;
    int m_singleSkipSeconds = 5;
    bool m_doubleSkipEnabled = true;
    int m_doubleSkipSeconds = 30;
    bool m_holdToSeekEnabled = true;
    double m_holdSpeed = 2.0;
    bool m_brightnessDragEnabled = true;
    bool m_volumeDragEnabled = true;
    bool m_swipeVolumeEnabled = true;
    bool m_subtitleDelayGestureEnabled = false;
    bool m_tapSideSeekEnabled = false;
    bool m_seekPreviewEnabled = true;
    SkipPreviewSize m_previewSize = SkipPreviewSize::medium;
    TvLiveArrows m_liveArrows = TvLiveArrows::channelVolume;
    bool m_focusPanelOnLive = true;
    int m_controlsHideSeconds = 4;
    int m_channelInfoSeconds = 4;
};

size_t qHash(const PlayerShortcuts &shortcuts, size_t seed = 0);

// Hold-to-scan of the TV player: one step every 400 ms at a speed of the ladder
// -128 ... -2, 2 ... 128.
struct ScanStep {
    qint64 positionMs = 0;
    bool ended = false;  // reached the start, or one second before the end
    bool operator==(const ScanStep &) const = default;
};
inline constexpr qint64 kScanIntervalMs = 400;
ScanStep scanStep(qint64 positionMs, int speed, qint64 durationMs);
// One place along the ladder, down for a negative direction; off-ladder speeds count as 8 or -8.
int nextScanSpeed(int speed, int direction);

}  // namespace vexo
