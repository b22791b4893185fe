/*
 * Turns a StreamInfo and an optional duration into translated rows, in the fixed order of the
 * checks below. A value that is missing adds no row, and the numeric ones mostly have to be above
 * zero as well. Each row passes through one helper that picks the label's language, while codecs,
 * resolutions and bit rates get their text from the shared label functions.
 */
#include "player/stream_info_rows.h"

#include "l10n/app_localizations.h"

#include <cmath>

namespace vexo {

namespace {

// Minutes keep two digits even without hours: 65 gives "01:05" and 3725 gives "1:02:05".
QString clockText(qint64 totalSeconds)
{
    const qint64 h = totalSeconds / 3600;
    const qint64 m = (totalSeconds % 3600) / 60;
    const qint64 s = totalSeconds % 60;
    const QString mmss = QStringLiteral("%1:%2").arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return h > 0 ? QString::number(h) + QLatin1Char(':') + mmss : mmss;
}

}  // namespace

QList<QPair<QString, QString>> streamInfoRows(const AppLocalizations &l, const StreamInfo &info,
                                              std::optional<qint64> durationMs)
{
    QList<QPair<QString, QString>> rows;
    auto add = [&](const QString &en, const QString &tr, const QString &value) { rows.append({tr2(l, en, tr), value}); };
    // Tests for a value before reading it, so an empty optional counts as not positive.
    const auto positive = [](const auto &v) { return v && *v > 0; };
    if (!info.player.isEmpty())
        add(QStringLiteral("Player"), QString::fromUtf8("Oynatıcı"), info.player);
    if (info.format)
        add(QStringLiteral("Format"), QString::fromUtf8("Biçim"), *info.format);
    if (positive(durationMs))
        add(QStringLiteral("Duration"), QString::fromUtf8("Süre"), clockText(*durationMs / 1000));
    if (info.videoCodec)
        add(QStringLiteral("Video"), QString::fromUtf8("Görüntü"), codecLabel(*info.videoCodec));
    if (positive(info.width) && info.height)
        add(QStringLiteral("Resolution"), QString::fromUtf8("Çözünürlük"),
            resolutionLabel(*info.width, *info.height));
    // A whole rate loses its decimals, others keep two: 25.0 gives "25 fps", 23.976 gives "23.98
    // fps".
    if (positive(info.fps)) {
        const double f = *info.fps;
        add(QStringLiteral("Frame rate"), QString::fromUtf8("Kare hızı"),
            (f == std::trunc(f) ? QString::number(qint64(f)) : QString::number(f, 'f', 2)) + QStringLiteral(" fps"));
    }
    // For mpv a missing hwdec means software decoding; for another player it tells nothing, so the
    // row is left out.
    if (info.player == QStringLiteral("mpv") || info.hwdec)
        add(QStringLiteral("Decoding"), QString::fromUtf8("Kod çözme"),
            info.hwdec ? tr2(l, QStringLiteral("Hardware ("), QStringLiteral("Donanım (")) + *info.hwdec + QLatin1Char(')')
                       : tr2(l, QStringLiteral("Software"), QString::fromUtf8("Yazılım")));
    if (positive(info.videoBitrate))
        add(QStringLiteral("Video bit rate"), QString::fromUtf8("Görüntü bit hızı"), bitrateLabel(*info.videoBitrate));
    if (info.audioCodec)
        add(QStringLiteral("Audio"), QStringLiteral("Ses"), codecLabel(*info.audioCodec));
    if (positive(info.audioChannels))
        add(QStringLiteral("Audio channels"), QString::fromUtf8("Ses kanalları"), QString::number(*info.audioChannels));
    if (positive(info.sampleRate))
        add(QStringLiteral("Sample rate"), QString::fromUtf8("Örnekleme"),
            QString::number(*info.sampleRate / 1000.0, 'f', 1) + QStringLiteral(" kHz"));
    if (positive(info.audioBitrate))
        add(QStringLiteral("Audio bit rate"), QString::fromUtf8("Ses bit hızı"), bitrateLabel(*info.audioBitrate));
    // Zero is shown here, since an empty buffer is worth knowing: "0.0 s".
    if (info.cacheSeconds)
        add(QStringLiteral("Buffered ahead"), QString::fromUtf8("Önden yüklenen"),
            QString::number(*info.cacheSeconds, 'f', 1) + tr2(l, QStringLiteral(" s"), QStringLiteral(" sn")));
    // The cache speed is in bytes, the label takes bits: 562500 becomes 4500000, shown as 4.5
    // Mb/s.
    if (positive(info.cacheSpeed))
        add(QStringLiteral("Download speed"), QString::fromUtf8("İndirme hızı"), bitrateLabel(*info.cacheSpeed * 8));
    return rows;
}

}  // namespace vexo
