// The readers of the subtitle services' answers, apart from their clients, so they can be
// tried alone.
#include "core/bounded_json.h"
#include "features/subtitles/opensubtitles_provider.h"
#include "features/subtitles/service_json.h"
#include "features/subtitles/subsource_provider.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace vexo {

using nlohmann::json;
using namespace subtitle_json;

namespace {

// Numbers only: 2010 and 2010.0 equal 2010, the text "2010" does not.
bool numberEquals(const json &v, int n) { return v.is_number() && v.get<double>() == double(n); }

}  // namespace

QList<OnlineSubtitle> openSubtitlesFrom(const json &reply)
{
    QList<OnlineSubtitle> out;
    const json &data = member(reply, "data");
    if (!data.is_array())
        return out;
    for (const json &el : data) {
        const json &attributes = member(el, "attributes");
        const json &files = member(attributes, "files");
        // The download reference is the first file's id, so an entry without files could not be
        // fetched.
        if (!files.is_array() || files.empty())
            continue;
        const json &first = files.front();
        OnlineSubtitle s;
        s.provider = kOpenSubtitlesId;
        s.id = textOf(member(el, "id"));
        s.language = textOf(member(attributes, "language")).toLower();
        const json &release = member(attributes, "release");
        // A missing or null release falls back to the file name; an empty text does not.
        s.release = !release.is_null() ? textOf(release) : textOf(member(first, "file_name"));
        s.downloadRef = textOf(member(first, "file_id"));
        s.downloads = integerOf(member(attributes, "download_count"));
        s.hashMatch = isTrue(attributes, "moviehash_match");
        s.hearingImpaired = isTrue(attributes, "hearing_impaired");
        s.machineTranslated = isTrue(attributes, "machine_translated") || isTrue(attributes, "ai_translated");
        out.append(s);
    }
    return out;
}

QList<OnlineSubtitle> parseOpenSubtitles(const QByteArray &body)
{
    return openSubtitlesFrom(readBoundedJson<json>(body));
}

const QList<QPair<QString, QString>> &subsourceLanguages()
{
    static const QList<QPair<QString, QString>> table = {
        {"tr", "turkish"}, {"en", "english"},       {"de", "german"},  {"fr", "french"},     {"es", "spanish"},
        {"it", "italian"}, {"ar", "arabic"},        {"fa", "farsi_persian"}, {"ru", "russian"}, {"nl", "dutch"},
        {"pt", "portuguese"}, {"pl", "polish"},     {"el", "greek"},   {"ro", "romanian"},   {"bg", "bulgarian"},
        {"az", "azerbaijani"}, {"ku", "kurdish"},
    };
    return table;
}

// Looks the name up in the table backwards, ignoring case. Variants such as "Brazilian Portuguese"
// become "pt"; other names are cut to two letters, so "Hungarian" gives "hu".
QString subsourceIso(const QString &languageName)
{
    const QString lower = languageName.toLower();
    for (const auto &[code, name] : subsourceLanguages())
        if (name == lower)
            return code;
    if (lower.contains(QStringLiteral("portuguese")))
        return QStringLiteral("pt");
    return lower.left(2);
}

// Scores each title of the reply and gives the id of the best, or none when no entry has a numeric
// movieId. For a 2010 film, a 2010 movie with subtitles gets 4 + 2 + 1 = 7 and a 2010 series with
// subtitles 4 + 1 = 5. A year or season match alone (4) outweighs type and subtitle count together
// (3).
std::optional<qint64> subsourcePickTitle(const json &reply, const SubtitleQuery &query)
{
    const json &data = member(reply, "data");
    if (!data.is_array() || data.empty())
        return std::nullopt;
    struct Candidate {
        int score;
        size_t position;
        qint64 id;
    };
    std::vector<Candidate> candidates;
    for (size_t i = 0; i < data.size(); ++i) {
        const json &el = data[i];
        if (!el.is_object() || !member(el, "movieId").is_number())
            continue;
        int score = 0;
        if (query.year && numberEquals(member(el, "releaseYear"), *query.year))
            score += 4;
        if (query.season && numberEquals(member(el, "season"), *query.season))
            score += 4;
        const QString type = textOf(member(el, "type"));
        const bool seriesType = type.contains(QStringLiteral("series")) || type.contains(QStringLiteral("tv"));
        // Gives the points when both sides are a series or neither is; an entry without a type
        // counts as a film.
        if (bool(query.season) == seriesType)
            score += 2;
        const json &count = member(el, "subtitleCount");
        if (count.is_number() && count.get<double>() > 0)
            score += 1;
        candidates.push_back({score, i, integerOf(member(el, "movieId"))});
    }
    if (candidates.empty())
        return std::nullopt;
    // Being stable, the sort leaves equal scores in the service's order, so the earlier entry wins
    // a tie.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &a, const Candidate &b) { return a.score > b.score; });
    return candidates.front().id;
}

QList<OnlineSubtitle> subsourceParseSubtitles(const json &reply, const SubtitleQuery &query)
{
    QList<OnlineSubtitle> out;
    const json &data = member(reply, "data");
    if (!data.is_array())
        return out;
    std::optional<QRegularExpression> episodeRe;
    // Recognizes that a release names some episode at all, as in "S01E05", "1x05" or "ep5".
    static const QRegularExpression tagRe(QStringLiteral("(?:s\\d{1,2}e|\\dx|\\bep)\\d{1,3}"),
                                          QRegularExpression::CaseInsensitiveOption);
    // For episode 5 this finds "E05", "x5" and "ep005" but not "E50", because no digit may follow,
    // nor "E15", because only zeros may stand before the number.
    if (query.episode)
        episodeRe.emplace(QStringLiteral("(?:e|x|ep)0*%1(?!\\d)").arg(*query.episode),
                          QRegularExpression::CaseInsensitiveOption);
    for (const json &el : data) {
        if (!el.is_object() || !el.contains("subtitleId"))
            continue;
        const json &info = member(el, "releaseInfo");
        QString release;
        // The release information may be a list of names or a single text; a list is joined so the
        // episode test below sees all of its names.
        if (info.is_array()) {
            QStringList parts;
            for (const json &part : info)
                parts.append(textOf(part));
            release = parts.join(QLatin1Char(' '));
        } else {
            release = textOf(info);
        }
        // Drops a release only when it names episodes and the wanted one is not among them. A
        // season pack such as "Season 1 Complete" has no episode tag and stays; the download then
        // picks the file.
        if (episodeRe && release.contains(tagRe) && !release.contains(*episodeRe))
            continue;
        OnlineSubtitle s;
        s.provider = kSubSourceId;
        s.id = textOf(member(el, "subtitleId"));
        // The download address is built from the subtitle's id, so both fields hold the same
        // value.
        s.downloadRef = s.id;
        s.language = subsourceIso(textOf(member(el, "language")));
        s.release = release;
        s.downloads = integerOf(member(el, "downloads"));
        s.hearingImpaired = isTrue(el, "hearingImpaired");
        out.append(s);
    }
    return out;
}

}  // namespace vexo
