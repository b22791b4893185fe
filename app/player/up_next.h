// When the up-next card is offered: at the start of the end credits when the title's chapters
// mark them, else 10 s before the end; titles of 20 s or less get no card.
#pragma once

#include "player/media_chapter.h"
#include "player/stream_info.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace vexo {

class EnginePlayer;

// Whether a chapter title names the end credits (in any of the known languages).
bool isCreditsTitle(const QString &title);
// The start of the end credits (microseconds), or none.
std::optional<qint64> creditsStart(const QList<MediaChapter> &chapters, qint64 durationUs);
// The position from which the card is offered (microseconds), or none.
std::optional<qint64> upNextTrigger(qint64 durationUs, const QList<MediaChapter> &chapters);
enum class UpNextStep { none, show, hide };

// Turns playback positions into show and hide steps of the card, for one title at a time.
class UpNextSchedule {
public:
    void update(qint64 durationMs, std::optional<QList<MediaChapter>> chapters = std::nullopt);
    UpNextStep at(qint64 positionMs, bool playing);
    void cancel();
    void withdraw() { m_shown = false; }
    void reset() { *this = UpNextSchedule(); }

    qint64 durationMs() const { return m_durationMs; }
    const QList<MediaChapter> &chapters() const { return m_chapters; }
    std::optional<qint64> triggerMs() const { return m_triggerMs; }
    bool shown() const { return m_shown; }
    bool cancelled() const { return m_cancelled; }

private:
    qint64 m_durationMs = 0;
    QList<MediaChapter> m_chapters;
    std::optional<qint64> m_triggerMs;
    bool m_shown = false;
    bool m_cancelled = false;
};

}  // namespace vexo
