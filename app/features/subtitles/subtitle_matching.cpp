/*
 * Decides from file names alone which subtitles go with a video. Names are cut to their stem and
 * split into lowercase words; one score compares those words, and the automatic choice and the
 * ranked lists are built on it. A language in a name's last word is dropped before scoring, and in
 * the automatic choice it then breaks ties between equal scores. The functions keep no state
 * between calls, so they can be used in any order.
 */
#include "features/subtitles/subtitle_matching.h"

#include "data/catalog/lang_hints.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace vexo {

namespace {

QString stem(const QString &name)
{
    const QString base = name.mid(name.lastIndexOf(u'/') + 1);
    const qsizetype dot = base.lastIndexOf(u'.');
    // A dot at the very start opens no extension, so ".srt" stays whole, while "Film.tr.srt" gives
    // "Film.tr" and keeps the language for later.
    return dot > 0 ? base.left(dot) : base;
}

QStringList words(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool gap = false;
    for (const QChar ch : text.toLower()) {
        if (ch.isLetterOrNumber()) {
            // A run of separators becomes one space, and leading ones none: "The.Office_-_S01"
            // gives the, office, s01.
            if (gap && !out.isEmpty())
                out.append(u' ');
            gap = false;
            out.append(ch);
        } else {
            gap = true;
        }
    }
    return out.split(u' ', Qt::SkipEmptyParts);
}

std::optional<QString> langOf(const QString &word)
{
    if (word.isEmpty() || !std::all_of(word.begin(), word.end(), [](QChar c) { return c.isLetter(); }))
        return std::nullopt;
    const std::optional<QString> code = normalizeLangCode(word);
    if (word.size() == 2)
        return code;
    // A longer word counts as a language only if the lookup turned it into something else; one
    // handed back unchanged is taken for an ordinary word of the title.
    if (code && *code != word)
        return code;
    return std::nullopt;
}

bool isTagWord(const QString &word)
{
    static const QSet<QString> tags = {"forced", "sdh", "hi", "cc", "default", "full", "sub", "subs", "altyazi"};
    return tags.contains(word);
}

// "1-2" for s01e02, s1 e2 and 1x02 standing as whole words.
std::optional<QString> episodeKey(const QString &joined)
{
    static const QRegularExpression re(
        QStringLiteral("(?:^| )(?:s(\\d{1,2}) ?e(\\d{1,3})|(\\d{1,2})x(\\d{2,3}))(?= |$)"));
    const QRegularExpressionMatch m = re.match(joined);
    if (!m.hasMatch())
        return std::nullopt;
    // Group 1 is empty when the "1x02" form matched, so its length tells which pair of groups to
    // read.
    const bool sForm = m.capturedLength(1) > 0;
    const int season = m.captured(sForm ? 1 : 3).toInt();
    const int episode = m.captured(sForm ? 2 : 4).toInt();
    return QString::number(season) + u'-' + QString::number(episode);
}

// Runs too long for 64 bits count as no number.
QSet<quint64> numbers(const QString &name)
{
    QSet<quint64> out;
    const QString s = stem(name);
    for (qsizetype i = 0; i < s.size();) {
        if (s.at(i) < u'0' || s.at(i) > u'9') {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < s.size() && s.at(j) >= u'0' && s.at(j) <= u'9')
            ++j;
        bool ok = false;
        const quint64 value = s.mid(i, j - i).toULongLong(&ok);
        // Values are compared, not digits, so "01" and "1" are the same number.
        if (ok)
            out.insert(value);
        i = j;
    }
    return out;
}

bool isVideoName(const QString &name)
{
    static const QRegularExpression re(
        QStringLiteral("\\.(mkv|mp4|m4v|avi|mov|webm|ts|m2ts|mts|mpg|mpeg|flv|wmv|3gp|vob|ogv|divx|asf)$"),
        QRegularExpression::CaseInsensitiveOption);
    return re.match(name).hasMatch();
}

qsizetype languageRank(const QString &name, const QStringList &languages)
{
    const std::optional<QString> lang = subtitleFileLang(name);
    const qsizetype at = lang ? languages.indexOf(*lang) : -1;
    // A missing or unlisted language ranks behind the listed ones: with two languages wanted, they
    // get 0 and 1 and the rest get 2.
    return at < 0 ? languages.size() : at;
}

}  // namespace

bool isSubtitleFile(const QString &name, bool txt)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return false;
    const QString ext = name.mid(dot + 1).toLower();
    static const QSet<QString> known = {"srt", "ass", "ssa", "vtt", "sub", "smi"};
    return known.contains(ext) || (txt && ext == QLatin1String("txt"));
}

std::optional<QString> subtitleFileLang(const QString &name)
{
    const QStringList w = words(stem(name));
    if (w.size() <= 1)
        return std::nullopt;
    return langOf(w.last());
}

int subtitleMatchScore(const QString &video, const QString &subtitle)
{
    const QStringList v = words(stem(video));
    QStringList s = words(stem(subtitle));
    if (v.isEmpty() || s.isEmpty())
        return 0;
    // Strips from the end, so "film en forced" loses "forced" and then "en". The last remaining
    // word is kept even if it looks like a language, or a one-word title would vanish.
    while (s.size() > 1 && (langOf(s.last()) || isTagWord(s.last())))
        s.removeLast();
    const QString a = v.join(u' ');
    const QString b = s.join(u' ');
    if (a == b)
        return 100;
    const std::optional<QString> ka = episodeKey(a);
    const std::optional<QString> kb = episodeKey(b);
    if (ka && ka == kb)
        return 80;
    // Two different episodes must stop here: "show s01e1" is the beginning of "show s01e12" and
    // would otherwise score 60 below.
    if (ka && kb)
        return 0;
    const QString &shorter = a.size() < b.size() ? a : b;
    const QString &longer = a.size() < b.size() ? b : a;
    // Compares characters, not whole words, so the minimum of four keeps a title such as "up" from
    // matching "upgrade".
    return shorter.size() >= 4 && longer.startsWith(shorter) ? 60 : 0;
}

std::optional<QString> bestSubtitleFor(const QString &video, const QStringList &entries,
                                       const QStringList &languages)
{
    QStringList candidates;
    for (const QString &entry : entries) {
        if (isSubtitleFile(entry))
            candidates << entry;
    }
    if (candidates.isEmpty())
        return std::nullopt;
    std::optional<QString> best;
    int bestScore = 0;
    qsizetype bestRank = 0;
    for (const QString &candidate : candidates) {
        const int score = subtitleMatchScore(video, candidate);
        if (score <= 0)
            continue;
        const qsizetype rank = languageRank(candidate, languages);
        // Score decides first, then the language order, then the shorter name. On a full tie the
        // earlier entry stays.
        const bool better = !best || score > bestScore
                            || (score == bestScore
                                && (rank < bestRank || (rank == bestRank && candidate.size() < best->size())));
        if (better) {
            best = candidate;
            bestScore = score;
            bestRank = rank;
        }
    }
    if (best)
        return best;
    // A lone subtitle beside a lone video belongs to it unless its numbers say otherwise.
    if (candidates.size() != 1)
        return std::nullopt;
    QStringList videos;
    for (const QString &entry : entries) {
        if (isVideoName(entry))
            videos << entry;
    }
    if (videos.size() != 1 || videos.first() != video)
        return std::nullopt;
    // Every number in the subtitle's name must also be in the video's: "sub 3.srt" is turned down
    // beside "Film 2.mkv", while a subtitle without numbers is taken.
    const QSet<quint64> own = numbers(video);
    for (const quint64 n : numbers(candidates.first())) {
        if (!own.contains(n))
            return std::nullopt;
    }
    return candidates.first();
}

QStringList subtitlesFor(const QString &video, const QStringList &entries, const QStringList &languages)
{
    const std::optional<QString> best = bestSubtitleFor(video, entries, languages);
    if (!best)
        return {};
    QStringList out{*best};
    for (const QString &entry : entries) {
        if (out.size() >= 5)
            break;
        // The limit of 80 admits equal names and equal episodes but not names that merely begin
        // alike. The best one was taken whatever its score and counts towards the five.
        if (entry != *best && isSubtitleFile(entry) && subtitleMatchScore(video, entry) >= 80)
            out << entry;
    }
    return out;
}

QStringList rankSubtitles(const QString &video, const QStringList &names)
{
    // Each name is scored once up front, since the sort would otherwise repeat the word splitting
    // at every comparison.
    QList<std::pair<int, QString>> scored;
    scored.reserve(names.size());
    for (const QString &name : names)
        scored.append({subtitleMatchScore(video, name), name});
    std::stable_sort(scored.begin(), scored.end(), [](const auto &l, const auto &r) { return l.first > r.first; });
    QStringList out;
    out.reserve(scored.size());
    for (const auto &[score, name] : scored)
        out << name;
    return out;
}

}  // namespace vexo
