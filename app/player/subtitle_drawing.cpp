/*
 * Watches the engine's track list and switches the engine's own subtitle drawing by the codec of
 * the selected track. A request is sent only when the answer changes.
 */
#include "player/subtitle_drawing.h"

#include "player/engine_player.h"
#include "player/preferred_tracks.h"

namespace vexo {

bool isBitmapSubtitleCodec(const QString &codec)
{
    static const QStringList bitmap = {"hdmv_pgs_subtitle", "pgssub", "dvb_subtitle", "dvbsub", "dvd_subtitle",
                                       "dvdsub", "xsub", "vobsub"};
    return bitmap.contains(codec.toLower());
}

SubtitleDrawing::SubtitleDrawing(EnginePlayer *player, QObject *parent) : QObject(parent), m_player(player)
{
    if (m_player)
        connect(m_player, &EnginePlayer::tracksChanged, this, &SubtitleDrawing::follow);
    // Tracks may already be loaded, and the signal tells only of later changes.
    follow();
}

void SubtitleDrawing::follow()
{
    if (!m_player)
        return;
    const PlayerTrack current = selectedTrack(PlayerTracks::fromTrackList(m_player->tracks()).subtitles);
    const bool engineDraws = isBitmapSubtitleCodec(current.codec);
    if (m_engineDraws == engineDraws)
        return;
    // Noted before sending, so another signal does not repeat the request.
    m_engineDraws = engineDraws;
    // The coroutine captures nothing; its parameters are copied, so it can outlive this call.
    [](QPointer<EnginePlayer> player, bool on) -> QCoro::Task<> {
        if (player)
            co_await player->setEngineProperty(QStringLiteral("sub-visibility"), on ? QStringLiteral("yes")
                                                                                     : QStringLiteral("no"));
    }(m_player, engineDraws);
}

}  // namespace vexo
