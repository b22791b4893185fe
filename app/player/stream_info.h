// Small playback services of every player: the technical details of the playing stream, its
// chapters, the playback speed carried from one engine player to the next, the display texts
// of speeds, bit rates, resolutions and codecs, and the picture aspect modes.
#pragma once

#include "player/media_chapter.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <optional>

namespace vexo {

class EnginePlayer;

struct StreamInfo {
    QString player = QStringLiteral("mpv");
    std::optional<QString> format;
    std::optional<QString> videoCodec;  // the codec id, e.g. "h264"
    std::optional<int> width;
    std::optional<int> height;
    std::optional<double> fps;          // only above 0
    std::optional<QString> hwdec;       // none for software decoding
    std::optional<double> videoBitrate; // bits per second
    std::optional<QString> audioCodec;
    std::optional<int> audioChannels;
    std::optional<int> sampleRate;      // Hz
    std::optional<double> audioBitrate; // bits per second
    std::optional<double> cacheSeconds; // buffered ahead
    std::optional<double> cacheSpeed;   // bytes per second
};

// Reads the fourteen engine properties at once; an unreadable one stays none. Never fails.
QCoro::Task<StreamInfo> readMpvStreamInfo(QPointer<EnginePlayer> player);
// The media's chapters from "chapter-list", else one by one; empty on any failed read.
QCoro::Task<QList<MediaChapter>> readMpvChapters(QPointer<EnginePlayer> player);

// The playback rate of one screen, set again on each new engine player it moves to.
class MpvSpeed {
public:
    double rate() const { return m_rate; }
    EnginePlayer *player() const;
    QCoro::Task<> set(QPointer<EnginePlayer> player, double rate);
    // The screen's active player changed: a rate other than 1 follows it.
    void follow(EnginePlayer *player);

private:
    double m_rate = 1.0;
    QPointer<EnginePlayer> m_player;
};

QString speedLabel(double rate);           // 1×, 1.25×, 0.5×
QString bitrateLabel(double bitsPerSecond);  // "4.5 Mb/s", "850 kb/s"
QString resolutionLabel(int width, int height);
QString codecLabel(const QString &codec);  // "H.264"; an unknown id as given

enum class VideoAspect { fit, fill, stretch, ratio16x9, ratio4x3, ratio21x9 };
// The aspect button's cycle: fit → fill → stretch → fit; a fixed ratio goes to fit.
VideoAspect cycledAspect(VideoAspect aspect);
// The fixed width/height ratio of an aspect, none for fit, fill and stretch.
std::optional<double> aspectRatioOf(VideoAspect aspect);

}  // namespace vexo
