/*
 * Reads the technical details and chapters of the playing stream from mpv properties, sets its
 * speed and words such values for display. Stream details pass through readText(), which turns a
 * missing or blank answer into none, and numbers also through numberOf() or wholeOf(), so an unset
 * field means there was no usable value. A player that is gone or not native gives an empty
 * result. MpvSpeed remembers the rate in order to carry it over to the next player.
 */
#include "player/stream_info.h"

#include "player/engine_player.h"

#include <QHash>

#include <cmath>
#include <vector>

namespace vexo {

namespace {

// The player is held weakly, because it may be destroyed while an answer is pending; after the
// wait only the answer itself is used.
QCoro::Task<std::optional<QString>> readText(QPointer<EnginePlayer> player, QString name) {
    if (!player)
        co_return std::nullopt;
    const std::optional<QString> v = co_await player->getEngineProperty(name);
    if (!v || v->trimmed().isEmpty())
        co_return std::nullopt;
    co_return v->trimmed();
}

std::optional<double> numberOf(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    bool ok = false;
    const double d = text->toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

std::optional<int> wholeOf(const std::optional<QString> &text) {
    const std::optional<double> d = numberOf(text);
    return d ? std::optional<int>(int(std::lround(*d))) : std::nullopt;
}

}  // namespace

QCoro::Task<StreamInfo> readMpvStreamInfo(QPointer<EnginePlayer> player) {
    StreamInfo info;
    if (!player || !player->isNative())
        co_return info;
    static const char *const names[] = {
        "file-format",    "video-codec",      "video-params/w", "video-params/h",         "estimated-vf-fps",
        "container-fps",  "hwdec-current",    "video-bitrate",  "audio-codec-name",       "audio-params/channel-count",
        "audio-params/samplerate", "audio-bitrate", "demuxer-cache-duration", "cache-speed"};
    // All reads go out before the first answer is awaited.
    std::vector<QCoro::Task<std::optional<QString>>> reads;
    for (const char *name : names)
        reads.push_back(readText(player, QString::fromLatin1(name)));
    QHash<QString, std::optional<QString>> v;
    // reads[i] belongs to names[i], so both must keep the same order; the answers are collected in
    // that order, whichever arrives first.
    for (size_t i = 0; i < reads.size(); ++i)
        v.insert(QString::fromLatin1(names[i]), co_await std::move(reads[i]));
    auto at = [&](const char *name) { return v.value(QString::fromLatin1(name)); };

    info.format = at("file-format");
    if (const auto codec = at("video-codec"))
        info.videoCodec = codec->section(QStringLiteral(" ("), 0, 0);
    info.width = wholeOf(at("video-params/w"));
    info.height = wholeOf(at("video-params/h"));
    if (player) {
        // Before the video parameters are known, the player's own report of the picture size.
        if (!info.width)
            if (const auto w = co_await readText(player, QStringLiteral("width")))
                info.width = wholeOf(w);
        // Checked again, because the player may have gone while the width was being read.
        if (!info.height && player)
            if (const auto h = co_await readText(player, QStringLiteral("height")))
                info.height = wholeOf(h);
    }
    // The container's rate steps in only when the measured one is missing or not a number. A
    // measured rate of 0 doesn't fall back and leaves the field unset.
    std::optional<double> fps = numberOf(at("estimated-vf-fps"));
    if (!fps)
        fps = numberOf(at("container-fps"));
    if (fps && *fps > 0)
        info.fps = fps;
    info.hwdec = at("hwdec-current");
    // mpv answers "no" when it decodes in software, which is shown here as no hardware decoder.
    if (info.hwdec == QStringLiteral("no"))
        info.hwdec.reset();
    info.videoBitrate = numberOf(at("video-bitrate"));
    info.audioCodec = at("audio-codec-name");
    info.audioChannels = wholeOf(at("audio-params/channel-count"));
    info.sampleRate = wholeOf(at("audio-params/samplerate"));
    info.audioBitrate = numberOf(at("audio-bitrate"));
    info.cacheSeconds = numberOf(at("demuxer-cache-duration"));
    info.cacheSpeed = numberOf(at("cache-speed"));
    co_return info;
}

QCoro::Task<QList<MediaChapter>> readMpvChapters(QPointer<EnginePlayer> player) {
    if (!player || !player->isNative())
        co_return QList<MediaChapter>{};
    const std::optional<QString> list = co_await player->getEngineProperty(QStringLiteral("chapter-list"));
    if (!list || !player)
        co_return QList<MediaChapter>{};
    // A list that parses but is empty also ends here; the slower way below is only for text that
    // can't be parsed.
    if (std::optional<QList<MediaChapter>> parsed = parseMpvChapterList(*list))
        co_return QList<MediaChapter>(*parsed);
    // Not a JSON list: chapter by chapter.
    const std::optional<QString> count = co_await player->getEngineProperty(QStringLiteral("chapter-list/count"));
    if (!count || !player)
        co_return QList<MediaChapter>{};
    bool ok = false;
    int n = count->trimmed().toInt(&ok);
    if (!ok)
        n = 0;
    QList<MediaChapter> out;
    // Each chapter takes two more reads. If one has no answer or the player goes, the whole list
    // is given up rather than returned in part, whereas a time that is negative or not a number
    // costs just that chapter.
    for (int i = 0; i < n; ++i) {
        const QString prefix = QStringLiteral("chapter-list/") + QString::number(i);
        const std::optional<QString> time = co_await player->getEngineProperty(prefix + QStringLiteral("/time"));
        if (!time || !player)
            co_return QList<MediaChapter>{};
        bool isNumber = false;
        const double seconds = time->trimmed().toDouble(&isNumber);
        if (!isNumber || std::isnan(seconds) || seconds < 0)
            continue;
        const std::optional<QString> title = co_await player->getEngineProperty(prefix + QStringLiteral("/title"));
        if (!title || !player)
            co_return QList<MediaChapter>{};
        // Seconds become whole microseconds: 12.5 is stored as 12500000.
        out.append(MediaChapter{*title, qint64(std::llround(seconds * 1e6))});
    }
    co_return out;
}

EnginePlayer *MpvSpeed::player() const { return m_player.data(); }

// The rate is remembered even without a player, so that follow() can apply it to one that comes
// later.
QCoro::Task<> MpvSpeed::set(QPointer<EnginePlayer> player, double rate) {
    m_player = player;
    m_rate = rate;
    if (player)
        co_await player->setEngineProperty(QStringLiteral("speed"), QString::number(rate, 'f', 2));
}

void MpvSpeed::follow(EnginePlayer *player) {
    // m_player turns null when its player is destroyed, so a new player counts as new even at the
    // same memory address.
    if (!player || player == m_player)
        return;
    m_player = player;
    // At normal speed nothing is sent and the new player keeps its own setting. The call is not
    // awaited, so follow() returns before the property is known to be set.
    if (m_rate != 1.0)
        player->setEngineProperty(QStringLiteral("speed"), QString::number(m_rate, 'f', 2));
}

QString speedLabel(double rate) {
    QString text = QString::number(rate, 'f', 2);
    // Zeros go only while a point is left: "1.50" becomes "1.5" and "2.00" becomes "2", but
    // "10.00" stops at "10".
    while (text.contains(QLatin1Char('.')) && (text.endsWith(QLatin1Char('0')) || text.endsWith(QLatin1Char('.'))))
        text.chop(1);
    return text + QChar(0x00D7);
}

// 4500000 gives "4.5 Mb/s" and 640000 gives "640 kb/s". Just below the limit, 999999 rounds to
// "1000 kb/s".
QString bitrateLabel(double bps) {
    if (bps >= 1000000)
        return QString::number(bps / 1000000, 'f', 1) + QStringLiteral(" Mb/s");
    return QString::number(std::lround(bps / 1000)) + QStringLiteral(" kb/s");
}

QString resolutionLabel(int width, int height) {
    return QString::number(width) + QChar(0x00D7) + QString::number(height);
}

QString codecLabel(const QString &codec) {
    static const QHash<QString, QString> names{
        {QStringLiteral("h264"), QStringLiteral("H.264")},
        {QStringLiteral("hevc"), QStringLiteral("HEVC (H.265)")},
        {QStringLiteral("h265"), QStringLiteral("HEVC (H.265)")},
        {QStringLiteral("av1"), QStringLiteral("AV1")},
        {QStringLiteral("vp9"), QStringLiteral("VP9")},
        {QStringLiteral("vp8"), QStringLiteral("VP8")},
        {QStringLiteral("mpeg2video"), QStringLiteral("MPEG-2")},
        {QStringLiteral("mpeg4"), QStringLiteral("MPEG-4")},
        {QStringLiteral("aac"), QStringLiteral("AAC")},
        {QStringLiteral("ac3"), QStringLiteral("AC-3 (Dolby Digital)")},
        {QStringLiteral("eac3"), QStringLiteral("E-AC-3 (Dolby Digital Plus)")},
        {QStringLiteral("truehd"), QStringLiteral("Dolby TrueHD")},
        {QStringLiteral("dts"), QStringLiteral("DTS")},
        {QStringLiteral("mp3"), QStringLiteral("MP3")},
        {QStringLiteral("mp2"), QStringLiteral("MP2")},
        {QStringLiteral("opus"), QStringLiteral("Opus")},
        {QStringLiteral("vorbis"), QStringLiteral("Vorbis")},
        {QStringLiteral("flac"), QStringLiteral("FLAC")},
    };
    // The lookup ignores case; an unknown codec is shown exactly as it was given.
    return names.value(codec.toLower(), codec);
}

VideoAspect cycledAspect(VideoAspect aspect) {
    switch (aspect) {
    case VideoAspect::fit: return VideoAspect::fill;
    case VideoAspect::fill: return VideoAspect::stretch;
    // Stretch closes the circle here. The fixed ratios are not part of it and also go to fit.
    default: return VideoAspect::fit;
    }
}

// None means that the mode sets no ratio of its own, as with fit, fill and stretch.
std::optional<double> aspectRatioOf(VideoAspect aspect) {
    switch (aspect) {
    case VideoAspect::ratio16x9: return 16.0 / 9.0;
    case VideoAspect::ratio4x3: return 4.0 / 3.0;
    // 64/27 is about 2.370, where 21/9 would be 2.333.
    case VideoAspect::ratio21x9: return 64.0 / 27.0;  // the cinema ratio, not 21:9
    default: return std::nullopt;
    }
}

}  // namespace vexo
