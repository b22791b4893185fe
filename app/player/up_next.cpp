/*
 * Decides when the up-next prompt appears and disappears during playback. Chapter titles are
 * reduced to plain words and compared with credit terms in several languages; the earliest fitting
 * chapter near the end gives the trigger, otherwise a point ten seconds before the end does. The
 * schedule then compares each reported position with that trigger and answers with a step to show,
 * hide or do nothing. It needs update() with a usable duration first: until then at() answers none
 * and cancel() has no effect. Chapters and the trigger search count in microseconds, the schedule
 * in milliseconds.
 */
#include "player/up_next.h"

#include "player/engine_player.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace vexo {

namespace {

// Expects a lower-case letter. One not listed comes back unchanged, and words() later treats it as
// a separator unless it is a to z or a digit.
QString foldLetter(char32_t c) {
    switch (c) {
    case U'à': case U'á': case U'â': case U'ã': case U'ä': case U'å': return QStringLiteral("a");
    case U'ç': return QStringLiteral("c");
    case U'è': case U'é': case U'ê': case U'ë': return QStringLiteral("e");
    case U'ì': case U'í': case U'î': case U'ï': case U'ı': return QStringLiteral("i");
    case U'ñ': return QStringLiteral("n");
    case U'ò': case U'ó': case U'ô': case U'õ': case U'ö': case U'ø': return QStringLiteral("o");
    case U'ù': case U'ú': case U'û': case U'ü': return QStringLiteral("u");
    case U'ý': case U'ÿ': return QStringLiteral("y");
    case U'ş': return QStringLiteral("s");
    case U'ğ': return QStringLiteral("g");
    case U'ß': return QStringLiteral("ss");
    case U'œ': return QStringLiteral("oe");
    case U'æ': return QStringLiteral("ae");
    default: return QString::fromUcs4(&c, 1);
    }
}

bool isAz(QChar c) { return c >= QLatin1Char('a') && c <= QLatin1Char('z'); }
bool isDigit09(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Lower-cased, folded words of a title: letters and digits apart ("ed2" is "ed" and "2").
QStringList words(const QString &text) {
    QString folded;
    for (char32_t c : text.toLower().toUcs4()) {
        // Drops combining accents: an "é" stored as "e" plus an accent becomes "e", like the
        // single character. Left in, the accent would cut the word in two.
        if (c >= 0x300 && c <= 0x36F)
            continue;
        folded += foldLetter(c);
    }
    QString spaced;
    for (qsizetype i = 0; i < folded.size(); ++i) {
        spaced += folded[i];
        if (i + 1 < folded.size()) {
            const QChar a = folded[i], b = folded[i + 1];
            if ((isAz(a) && isDigit09(b)) || (isDigit09(a) && isAz(b))) {
                spaced += QLatin1Char(' ');
                // Without overlap: the next character may not split again from this one.
                spaced += b;
                // Skips the character just added, so a split cannot follow directly on another:
                // "s01e02" becomes "s 01 e02", with "e02" left whole.
                ++i;
            }
        }
    }
    QStringList out;
    QString piece;
    for (QChar c : spaced) {
        if (isAz(c) || isDigit09(c)) {
            piece += c;
        } else if (!piece.isEmpty()) {
            out << piece;
            piece.clear();
        }
    }
    if (!piece.isEmpty())
        out << piece;
    return out;
}

const QList<QStringList> &creditKeywords() {
    // Built once and passed through words() like the titles, so "jeneriği" is held as "jenerigi"
    // and "ED" as "ed".
    static const QList<QStringList> list = [] {
        QList<QStringList> out;
        for (const char *k : {"credits", "end credits", "closing credits", "outro", "ending", "ED", "jenerik",
                              "son jenerik", "jeneriği", "kapanış", "générique", "abspann", "créditos",
                              "titoli di coda"})
            out << words(QString::fromUtf8(k));
        return out;
    }();
    return list;
}

bool wholeNumber(const QString &w) {
    return !w.isEmpty() && std::all_of(w.begin(), w.end(), [](QChar c) { return isDigit09(c); });
}

}  // namespace

bool isCreditsTitle(const QString &title) {
    // Compared with folded words, so entries must be lower case and without accents. One such word
    // rules the title out whatever else it says, as in "Post Credits Scene".
    static const QStringList excluded{"opening", "intro", "op", "acilis", "baslangic", "debut", "ouverture",
                                      "inicial", "iniciales", "iniziale", "iniziali", "vorspann", "mid", "post",
                                      "after", "scene", "sonrasi", "sahne", "sahnesi"};
    const QStringList w = words(title);
    if (w.isEmpty())
        return false;
    for (const QString &x : w)
        if (excluded.contains(x))
            return false;
    for (const QStringList &k : creditKeywords()) {
        if (k.isEmpty())
            continue;
        // A keyword of one or two letters is too common to match anywhere: it must come first,
        // with only numbers after it. "ED" and "ED 2" pass, "Ed Talks" does not.
        if (k.size() == 1 && k[0].size() <= 2) {
            if (w[0] == k[0] && std::all_of(w.begin() + 1, w.end(), wholeNumber))
                return true;
            continue;
        }
        // Longer keywords match as whole consecutive words at any place: "The Ending" passes,
        // "Pending" does not.
        for (qsizetype i = 0; i + k.size() <= w.size(); ++i)
            if (w.mid(i, k.size()) == k)
                return true;
    }
    return false;
}

std::optional<qint64> creditsStart(const QList<MediaChapter> &chapters, qint64 durationUs) {
    if (durationUs <= 0)
        return std::nullopt;
    QList<MediaChapter> sorted = chapters;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const MediaChapter &a, const MediaChapter &b) { return a.startUs < b.startUs; });
    for (const MediaChapter &c : sorted) {
        // Late means the last quarter or the last 15 minutes, whichever begins earlier. In a
        // 40-minute video that is from minute 25, not 30; in a two-hour one, from minute 90.
        const bool late = c.startUs * 4 >= durationUs * 3 || c.startUs >= durationUs - 900'000'000;
        // At least 20 seconds must remain after the chapter's start, and a chapter at zero never
        // counts.
        if (c.startUs > 0 && c.startUs <= durationUs - 20'000'000 && late && isCreditsTitle(c.title))
            return c.startUs;
    }
    return std::nullopt;
}

std::optional<qint64> upNextTrigger(qint64 durationUs, const QList<MediaChapter> &chapters) {
    if (durationUs <= 20'000'000)
        return std::nullopt;
    if (const auto credits = creditsStart(chapters, durationUs))
        return credits;
    return durationUs - 10'000'000;
}

void UpNextSchedule::update(qint64 durationMs, std::optional<QList<MediaChapter>> chapters) {
    m_durationMs = durationMs;
    // Without chapters the earlier ones stay, so the duration can be updated alone. The shown and
    // cancelled flags are kept too.
    if (chapters)
        m_chapters = std::move(*chapters);
    const auto trigger = upNextTrigger(durationMs * 1000, m_chapters);
    m_triggerMs = trigger ? std::optional<qint64>(*trigger / 1000) : std::nullopt;
}

UpNextStep UpNextSchedule::at(qint64 positionMs, bool playing) {
    if (!m_triggerMs)
        return UpNextStep::none;
    // Going back more than five seconds before the trigger rearms the prompt. With a trigger at
    // 2390 s, a jump to 2387 s changes nothing, while 2380 s hides it and lets it show again.
    if (positionMs < *m_triggerMs - 5000) {
        if (m_shown || m_cancelled) {
            m_shown = false;
            m_cancelled = false;
            return UpNextStep::hide;
        }
        return UpNextStep::none;
    }
    // Needs playback, so a seek past the trigger while paused shows the prompt only once playing
    // resumes.
    if (positionMs >= *m_triggerMs && playing && !m_shown && !m_cancelled) {
        m_shown = true;
        return UpNextStep::show;
    }
    return UpNextStep::none;
}

void UpNextSchedule::cancel() {
    if (!m_triggerMs)
        return;
    // Either flag keeps at() from showing the prompt again until the position goes back far enough
    // to clear both.
    m_shown = true;
    m_cancelled = true;
}

}  // namespace vexo
