/*
 * Reads, bounds and writes the player's shortcut settings, and works out the steps of
 * hold-to-scan. Stored JSON is turned into a set of optional changes, old versions are adjusted
 * there, and copyWith lays the changes over the defaults. copyWith is also where the bounds are
 * applied, so loaded values and edited values obey the same rules. The scan functions at the end
 * are separate: they keep no state and work from the position, speed and duration passed in.
 */
#include "data/stores/player_shortcuts.h"

#include <QHashFunctions>

#include <algorithm>
#include <array>
#include <limits>

namespace vexo {

namespace {

// The enum value is the index into this table and the one below, so their order must match the
// enums in the header. The texts are also what is stored, so renaming one makes saved settings
// fall back to the default.
constexpr std::array<const char *, 3> kPreviewNames = {"small", "medium", "large"};
constexpr std::array<const char *, 4> kArrowNames = {"channelVolume", "volumeChannel", "allChannel", "controlsOnly"};
constexpr std::array<int, 5> kControlsHide = {3, 4, 5, 8, 15};
constexpr std::array<int, 5> kChannelInfo = {0, 2, 4, 6, 10};

// The allowed value nearest to `value`; on a tie the earlier one.
template <size_t N>
int nearest(const std::array<int, N> &allowed, int value) {
    int best = allowed[0];
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (int a : allowed) {
        // Both sides are widened first, since subtracting two ints far apart, such as 3 and the
        // lowest int, would overflow.
        const qint64 d = qAbs(qint64(a) - qint64(value));
        // The strict comparison keeps the earlier entry on a tie: for 3 in the channel info list,
        // 2 and 4 are both 1 away and 2 wins.
        if (d < bestDistance) {
            best = a;
            bestDistance = d;
        }
    }
    return best;
}

std::optional<bool> boolAt(const Json &map, const char *key) {
    const auto it = map.find(key);
    // A missing key and a wrong type look the same to the caller: no change, so copyWith keeps the
    // default.
    if (it == map.end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

// Integers beyond int's range are brought to its ends; the bounds then clamp them further.
std::optional<int> intAt(const Json &map, const char *key) {
    const auto it = map.find(key);
    if (it == map.end() || !it->is_number_integer())
        return std::nullopt;
    // Unsigned numbers are read as such, because one above the qint64 maximum would turn negative
    // if read as signed. 5000000000 becomes 2147483647 here, and a skip length then ends at 300.
    if (it->is_number_unsigned())
        return int(std::min<quint64>(it->get<quint64>(), quint64(std::numeric_limits<int>::max())));
    return int(std::clamp<qint64>(it->get<qint64>(), std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

QString textAt(const Json &map, const char *key) {
    const auto it = map.find(key);
    if (it == map.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace

QString skipPreviewSizeName(SkipPreviewSize size) { return QString::fromLatin1(kPreviewNames[size_t(size)]); }

std::optional<SkipPreviewSize> skipPreviewSizeFromName(const QString &name) {
    for (size_t i = 0; i < kPreviewNames.size(); ++i)
        if (name == QLatin1String(kPreviewNames[i]))
            return SkipPreviewSize(i);
    return std::nullopt;
}

QString tvLiveArrowsName(TvLiveArrows arrows) { return QString::fromLatin1(kArrowNames[size_t(arrows)]); }

std::optional<TvLiveArrows> tvLiveArrowsFromName(const QString &name) {
    for (size_t i = 0; i < kArrowNames.size(); ++i)
        if (name == QLatin1String(kArrowNames[i]))
            return TvLiveArrows(i);
    return std::nullopt;
}

const PlayerShortcuts &PlayerShortcuts::defaults() {
    static const PlayerShortcuts shortcuts;
    return shortcuts;
}

PlayerShortcuts PlayerShortcuts::fromJson(const Json &map) {
    if (!map.is_object())
        return defaults();
    // A record without a usable version number is treated as version 1, so both migrations below
    // apply to it.
    const int version = intAt(map, "v").value_or(1);
    Changes c;
    c.skipEnabled = boolAt(map, "skipEnabled");
    c.singleSkipSeconds = intAt(map, "single");
    // A 10 s single skip stored before version 3 becomes today's 5 s.
    if (version < 3 && c.singleSkipSeconds == 10)
        c.singleSkipSeconds = 5;
    c.doubleSkipEnabled = boolAt(map, "doubleEnabled");
    c.doubleSkipSeconds = intAt(map, "double");
    c.holdToSeekEnabled = boolAt(map, "hold");
    const auto hold = map.find("holdSpeed");
    // Whole numbers are accepted as well, so a stored 2 is read as 2.0.
    if (hold != map.end() && hold->is_number())
        c.holdSpeed = hold->get<double>();
    c.brightnessDragEnabled = boolAt(map, "brightness");
    c.volumeDragEnabled = boolAt(map, "volume");
    c.swipeVolumeEnabled = boolAt(map, "swipeVolume");
    // Records before version 2 did not know the gesture: it stays off whatever they hold.
    c.subtitleDelayGestureEnabled = version < 2 ? std::optional<bool>(false) : boolAt(map, "subDelayGesture");
    c.tapSideSeekEnabled = boolAt(map, "tapSeek");
    c.seekPreviewEnabled = boolAt(map, "seekPreview");
    // An unknown or missing name yields no value here and on the next line, which leaves the
    // default in place.
    c.previewSize = skipPreviewSizeFromName(textAt(map, "preview"));
    c.liveArrows = tvLiveArrowsFromName(textAt(map, "liveArrows"));
    c.focusPanelOnLive = boolAt(map, "focusPanelOnLive");
    c.controlsHideSeconds = intAt(map, "controlsHide");
    c.channelInfoSeconds = intAt(map, "channelInfo");
    // Going through copyWith, not setting members directly, is what brings stored numbers within
    // bounds.
    return defaults().copyWith(c);
}

Json PlayerShortcuts::toJson() const {
    Json j = Json::object();
    // Marks the record as current so fromJson does not migrate it again. Without it, a 10 s single
    // skip chosen today would come back as 5 s.
    j["v"] = kJsonVersion;
    j["skipEnabled"] = m_skipEnabled;
    j["single"] = m_singleSkipSeconds;
    j["doubleEnabled"] = m_doubleSkipEnabled;
    j["double"] = m_doubleSkipSeconds;
    j["hold"] = m_holdToSeekEnabled;
    j["holdSpeed"] = m_holdSpeed;
    j["brightness"] = m_brightnessDragEnabled;
    j["volume"] = m_volumeDragEnabled;
    j["swipeVolume"] = m_swipeVolumeEnabled;
    j["subDelayGesture"] = m_subtitleDelayGestureEnabled;
    j["tapSeek"] = m_tapSideSeekEnabled;
    j["seekPreview"] = m_seekPreviewEnabled;
    j["preview"] = skipPreviewSizeName(m_previewSize).toStdString();
    j["liveArrows"] = tvLiveArrowsName(m_liveArrows).toStdString();
    j["focusPanelOnLive"] = m_focusPanelOnLive;
    j["controlsHide"] = m_controlsHideSeconds;
    j["channelInfo"] = m_channelInfoSeconds;
    return j;
}

PlayerShortcuts PlayerShortcuts::copyWith(const Changes &c) const {
    PlayerShortcuts s = *this;
    // Copies a value over just when the change holds one; a generic lambda serves the differing
    // field types.
    auto take = [](auto &field, const auto &change) {
        if (change)
            field = *change;
    };
    take(s.m_skipEnabled, c.skipEnabled);
    take(s.m_singleSkipSeconds, c.singleSkipSeconds);
    take(s.m_doubleSkipEnabled, c.doubleSkipEnabled);
    take(s.m_doubleSkipSeconds, c.doubleSkipSeconds);
    take(s.m_holdToSeekEnabled, c.holdToSeekEnabled);
    take(s.m_holdSpeed, c.holdSpeed);
    take(s.m_brightnessDragEnabled, c.brightnessDragEnabled);
    take(s.m_volumeDragEnabled, c.volumeDragEnabled);
    take(s.m_swipeVolumeEnabled, c.swipeVolumeEnabled);
    take(s.m_subtitleDelayGestureEnabled, c.subtitleDelayGestureEnabled);
    take(s.m_tapSideSeekEnabled, c.tapSideSeekEnabled);
    take(s.m_seekPreviewEnabled, c.seekPreviewEnabled);
    take(s.m_previewSize, c.previewSize);
    take(s.m_liveArrows, c.liveArrows);
    take(s.m_focusPanelOnLive, c.focusPanelOnLive);
    take(s.m_controlsHideSeconds, c.controlsHideSeconds);
    take(s.m_channelInfoSeconds, c.channelInfoSeconds);

    // The single skip is bounded first because the next line uses it as the floor of the double
    // skip. With single 60 and double 30, double becomes 60. Both are at most 300 by then, so
    // raising double cannot push it past its limit.
    s.m_singleSkipSeconds = std::clamp(s.m_singleSkipSeconds, 1, 300);
    s.m_doubleSkipSeconds = std::max(std::clamp(s.m_doubleSkipSeconds, 5, 300), s.m_singleSkipSeconds);
    // NaN is the one value that differs from itself. std::clamp would hand it through, so it is
    // replaced by 2.0.
    s.m_holdSpeed = s.m_holdSpeed == s.m_holdSpeed ? std::clamp(s.m_holdSpeed, 1.5, 8.0) : 2.0;
    // These two settings allow a few fixed choices, so other numbers snap to one: 6 seconds
    // becomes 5, and 100 becomes 15.
    s.m_controlsHideSeconds = nearest(kControlsHide, s.m_controlsHideSeconds);
    s.m_channelInfoSeconds = nearest(kChannelInfo, s.m_channelInfoSeconds);
    return s;
}

size_t qHash(const PlayerShortcuts &s, size_t seed) {
    // Covers the same fields as the defaulted operator==, in two calls chained through the seed. A
    // field added to the class belongs here too, or sets differing just in it will share a hash.
    seed = qHashMulti(seed, s.skipEnabled(), s.singleSkipSeconds(), s.doubleSkipEnabled(), s.doubleSkipSeconds(),
                      s.holdToSeekEnabled(), s.holdSpeed(), s.brightnessDragEnabled(), s.volumeDragEnabled(),
                      s.swipeVolumeEnabled());
    return qHashMulti(seed, s.subtitleDelayGestureEnabled(), s.tapSideSeekEnabled(), s.seekPreviewEnabled(),
                      int(s.previewSize()), int(s.liveArrows()), s.focusPanelOnLive(), s.controlsHideSeconds(),
                      s.channelInfoSeconds());
}

ScanStep scanStep(qint64 positionMs, int speed, qint64 durationMs)
{
    // One step covers what would play in one interval at that speed: at speed 8 it moves 3200 ms,
    // at -8 it moves 3200 ms back.
    const qint64 next = positionMs + kScanIntervalMs * speed;
    if (next <= 0)
        return {0, true};
    // Without a positive duration there is no upper end to stop at. With 60000 ms, position 58000
    // and speed 4, the next place would be 59600, so the scan ends at 59000.
    if (durationMs <= 0 || next < durationMs - 1000)
        return {next, false};
    return {durationMs - 1000, true};
}

int nextScanSpeed(int speed, int direction)
{
    static constexpr int ladder[] = {-128, -64, -32, -16, -8, -4, -2, 2, 4, 8, 16, 32, 64, 128};
    constexpr int last = int(std::size(ladder)) - 1;
    const int *found = std::find(std::begin(ladder), std::end(ladder), speed);
    // An off-ladder speed is placed first and then moved: normal speed 1 counts as 8 and goes to
    // 16 upwards or 4 downwards.
    if (found == std::end(ladder))
        found = std::find(std::begin(ladder), std::end(ladder), speed >= 0 ? 8 : -8);
    // The clamp holds the ends, so 128 going up stays 128. The ladder has no 0 or 1, so one place
    // down from 2 is -2.
    const int place = std::clamp(int(found - std::begin(ladder)) + (direction < 0 ? -1 : 1), 0, last);
    return ladder[place];
}

}  // namespace vexo
