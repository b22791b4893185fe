/*
 * Cleans the lines of one subtitle and, unless the setting is UTF-8, looks for signs of a wrong
 * decoding. The first suspect lines settle the code page, by guess or by the user's setting.
 */
#include "player/subtitle_repair.h"

#include "player/subtitle_decoding.h"

#include <algorithm>
#include <cmath>

namespace vexo {

QString SubtitleLineRepair::text(const QStringList &lines, const QString &encoding,
                                 const std::optional<QString> &language)
{
    QStringList kept;
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            kept << trimmed;
    }
    if (kept.isEmpty() || encoding == QLatin1String("utf-8"))
        return kept.join(u'\n');
    const bool guessing = !isLegacyCodepage(encoding);
    // Once found, the page stays until forget(), so later lines without telltale characters are
    // decoded alike.
    if (!m_codepage) {
        QStringList suspect;
        for (const QString &line : kept) {
            if (looksMisdecoded(line, guessing))
                suspect << line;
        }
        if (!suspect.isEmpty()) {
            // Every character of a suspect line is at most 255, so Latin-1 gives back its bytes.
            m_codepage = guessing ? guessCodepage(suspect.join(u'\n').toLatin1(), language) : encoding;
        }
    }
    if (m_codepage) {
        for (QString &line : kept)
            line = redecodeLine(line, *m_codepage);
    }
    return kept.join(u'\n');
}

double subtitleAreaScale(double width, double height)
{
    // Areas above 1920 x 1080 stay at 1, so subtitles never grow past full scale.
    const double f = std::clamp(width * height / (1920.0 * 1080.0), 0.0, 1.0);
    return std::sqrt(f);
}

}  // namespace vexo
