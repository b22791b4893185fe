// Rules for playback that goes on while the app is not in front.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace vexo {

// Paces automatic reconnect rounds of a live stream nobody is watching: at most 6 rounds in
// any 600 s, after waits of 0, 5, 10, 20, 40 and 60 s.
class ReconnectGovernor {
public:
    static constexpr qint64 window = 600000;
    static constexpr int maxRounds = 6;
    static constexpr qint64 maxDelay = 60000;

    // The wait before the next round (ms), or none when no further round is allowed.
    std::optional<qint64> beforeRound(qint64 nowMs, bool unattended);
    // Forgets rounds 600 s old or older and answers how many are left.
    int roundsAt(qint64 nowMs);
    void reset() { m_rounds.clear(); }
    const QList<qint64> &rounds() const { return m_rounds; }

private:
    QList<qint64> m_rounds;
};

// What a player does with playback when the app is hidden.
enum class HideAction { none };

// The width-to-height ratio of a picture-in-picture window.
std::pair<int, int> pipAspect(std::optional<int> width, std::optional<int> height, std::optional<int> rotate);
// True when an account lists no output formats.
bool pipHlsUnlisted(const std::optional<QStringList> &formats);
QStringList cleanFormats(const std::optional<QStringList> &formats);

}  // namespace vexo
