// Who draws subtitles: our overlay draws text tracks from the engine's "sub-text"; picture
// tracks (Blu-ray, DVB, DVD) have no text, so the engine draws those itself.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace vexo {

class EnginePlayer;

bool isBitmapSubtitleCodec(const QString &codec);

// Keeps the engine's own subtitle drawing ("sub-visibility") on exactly while a picture track
// is selected.
class SubtitleDrawing : public QObject {
    Q_OBJECT
public:
    explicit SubtitleDrawing(EnginePlayer *player, QObject *parent = nullptr);
    // What was last asked of the engine; none before the first track list.
    std::optional<bool> engineDraws() const { return m_engineDraws; }

private:
    void follow();
    QPointer<EnginePlayer> m_player;
    std::optional<bool> m_engineDraws;
};

}  // namespace vexo
