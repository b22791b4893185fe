/*
 * Builds subtitle queries from video file names, derives cache keys from them, and turns sources
 * and failures into fixed texts. Titles pass through cleanTitle both when a query is read from a
 * file name and when its cache key is made, so different spellings of one release can meet on the
 * same key. The functions keep no state between calls apart from their compiled patterns.
 */
#include "features/subtitles/online_subtitle.h"

#include "features/subtitles/clean_title.h"

#include <QRegularExpression>

namespace vexo {

namespace {

QString numberPart(const std::optional<int> &n) { return n ? QString::number(*n) : QString(); }

}  // namespace

QString SubtitleQuery::cacheKey() const
{
    // The native title wins over the title. Unset numbers leave their field empty instead of
    // dropping it, so a season cannot slide into the place of a year. Languages keep their order:
    // "tr,en" and "en,tr" are two keys.
    const QString cleaned = cleanTitle(nativeTitle.value_or(title)).toLower();
    return QStringList{cleaned, numberPart(year), numberPart(season), numberPart(episode), languages.join(',')}.join('|');
}

bool SubtitleQuery::namedWell() const { return year || (season && episode) || tmdbId; }

SubtitleQuery SubtitleQuery::copyWith(const Changes &changes) const
{
    SubtitleQuery q = *this;
    // The native title would still win over a new title in cacheKey and in the search text, and
    // the id and hash would go on naming the old video, so they are cleared together. An unset
    // change keeps the old value; it cannot clear one.
    if (changes.title) {
        q.title = *changes.title;
        q.nativeTitle.reset();
        q.tmdbId.reset();
        q.fileHash.reset();
    }
    if (changes.year)
        q.year = changes.year;
    if (changes.season)
        q.season = changes.season;
    if (changes.episode)
        q.episode = changes.episode;
    if (changes.languages)
        q.languages = *changes.languages;
    return q;
}

QString subtitleSourceName(SubtitleSource source)
{
    switch (source) {
    case SubtitleSource::openSubtitles: return QStringLiteral("openSubtitles");
    case SubtitleSource::subsource: return QStringLiteral("subsource");
    case SubtitleSource::all: break;
    }
    return QStringLiteral("all");
}

SubtitleSource subtitleSourceFromWire(const QString &name)
{
    // Matching goes through subtitleSourceName, so the two directions cannot drift apart, but a
    // new source must be added to this list as well.
    for (SubtitleSource s : {SubtitleSource::all, SubtitleSource::openSubtitles, SubtitleSource::subsource})
        if (subtitleSourceName(s) == name)
            return s;
    return SubtitleSource::all;
}

QString subtitleServiceFailureName(SubtitleServiceFailure failure)
{
    switch (failure) {
    case SubtitleServiceFailure::notConfigured: return QStringLiteral("notConfigured");
    case SubtitleServiceFailure::auth: return QStringLiteral("auth");
    case SubtitleServiceFailure::quota: return QStringLiteral("quota");
    case SubtitleServiceFailure::paid: return QStringLiteral("paid");
    case SubtitleServiceFailure::unreachable: break;
    }
    return QStringLiteral("unreachable");
}

// text() reads m_failure and m_provider, so m_what must stay declared after them. what() hands out
// a pointer into m_what, valid as long as the exception object lives.
SubtitleServiceException::SubtitleServiceException(SubtitleServiceFailure failure, QString provider)
    : m_failure(failure), m_provider(std::move(provider)), m_what(text().toUtf8())
{
}

QString SubtitleServiceException::text() const
{
    return QStringLiteral("SubtitleServiceException(") + m_provider + QStringLiteral(", ") +
           subtitleServiceFailureName(m_failure) + QLatin1Char(')');
}

std::optional<int> yearIn(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("(?<=[\\(\\[ .])((?:19|20)\\d{2})(?=[\\)\\] .])"));
    // The pattern wants a separator on both sides; the added blanks let a year at the very start
    // or end count too.
    const QRegularExpressionMatch m = re.match(QLatin1Char(' ') + text + QLatin1Char(' '));
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toInt();
}

SubtitleQuery queryFromFileName(const QString &fileName, const QStringList &languages, std::optional<QString> fileHash)
{
    static const QRegularExpression extension(QStringLiteral("\\.[A-Za-z0-9]{2,4}$"));
    static const QRegularExpression dots(QStringLiteral("[._]+"));
    static const QRegularExpression seasonEpisode(QStringLiteral("\\b[Ss](\\d{1,2})\\s*[Ee](\\d{1,3})\\b"));
    // The word boundary and the limit of two leading digits keep a picture size such as 1920x1080
    // from reading as season and episode, while "1x02" gives 1 and 2.
    static const QRegularExpression crossForm(QStringLiteral("\\b(\\d{1,2})x(\\d{2,3})\\b"));
    static const QRegularExpression yearRe(QStringLiteral("(?<=[\\s\\(\\[])((?:19|20)\\d{2})(?=[\\s\\)\\]]|$)"));

    QString s = fileName;
    s.remove(extension);
    s.replace(dots, QStringLiteral(" "));

    SubtitleQuery q;
    QString titlePart = s;
    QRegularExpressionMatch m = seasonEpisode.match(s);
    if (!m.hasMatch())
        m = crossForm.match(s);
    // Season and episode win over a year, and the title is what stands before them:
    // "Show.S02E05.720p.mkv" gives "Show", 2 and 5. A year is looked for only without them.
    if (m.hasMatch()) {
        q.season = m.captured(1).toInt();
        q.episode = m.captured(2).toInt();
        titlePart = s.left(m.capturedStart());
    } else {
        const QRegularExpressionMatch y = yearRe.match(QLatin1Char(' ') + s);
        if (y.hasMatch()) {
            // For "The Matrix 1999 1080p" the year starts at 12 in the padded text; 12 - 2 = 10
            // characters leave "The Matrix".
            q.year = y.captured(1).toInt();
            // The match is in " " + s; the character before it (blank or bracket) is left out.
            titlePart = s.left(std::max<qsizetype>(0, y.capturedStart(1) - 2));
        }
    }
    q.title = cleanTitle(titlePart);
    // A name that begins with its year, such as "2012.mkv", leaves no text before it; the whole
    // name then serves as the title.
    if (q.title.isEmpty())
        q.title = cleanTitle(s);
    q.fileHash = std::move(fileHash);
    q.fileName = fileName;
    q.languages = languages;
    return q;
}

QString safeSubtitleName(const QString &name)
{
    QString base = name;
    const qsizetype cut = std::max(base.lastIndexOf(QLatin1Char('/')), base.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        base = base.mid(cut + 1);
    QString clean;
    clean.reserve(base.size());
    // Format characters are dropped too, since invisible ones, such as direction marks, can make a
    // name display differently from what it is.
    for (const QChar c : base)
        if (c.unicode() >= 0x20 && c.unicode() != 0x7f && c.category() != QChar::Other_Format)
            clean.append(c);
    while (clean.startsWith(QLatin1Char('.')))
        clean.remove(0, 1);
    clean = clean.trimmed();
    // The end is kept, not the start, so that the file extension survives the cut.
    if (clean.size() > 200)
        clean = clean.right(200);
    return clean.isEmpty() ? QStringLiteral("subtitle.srt") : clean;
}

}  // namespace vexo
