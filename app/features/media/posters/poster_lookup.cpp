/*
 * Reads a title, a year and episode or season marks out of a file or folder name, and finds a
 * poster for a title in the OpenSubtitles feature list. openSubtitlesPoster turns one title into
 * up to four queries, from exact to loose, and runs searchOnce for each until one gives a poster.
 * searchOnce compares folded forms of each usable result with the full title, not with the
 * shortened query, so a looser query does not loosen the match. A failed request leaves as an
 * exception and ends the whole lookup.
 */
#include "features/media/posters/poster_lookup.h"

#include "core/bounded_json.h"
#include "core/clock.h"
#include "core/http_client.h"
#include "core/text_helpers.h"
#include "features/subtitles/clean_title.h"
#include "features/subtitles/opensubtitles_config.h"

#include <QRegularExpression>

#include <algorithm>
#include <memory>
#include <vector>

namespace vexo {

namespace {

constexpr auto kCi = QRegularExpression::CaseInsensitiveOption;

QString collapse(QString t) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    t.replace(blanks, QStringLiteral(" "));
    return t.trimmed();
}

QString dotsToBlanks(QString t) {
    static const QRegularExpression dots(QStringLiteral("[._]+"));
    t.replace(dots, QStringLiteral(" "));
    return t.trimmed();
}

int wordCount(const QString &form) { return int(form.split(QLatin1Char(' '), Qt::SkipEmptyParts).size()); }

// Takes the year as a JSON integer or as a numeric string such as "1999"; anything else, an empty
// string included, reads as no year, which switches off the year rules in searchOnce.
std::optional<int> yearOf(const Json &v) {
    if (v.is_number_integer())
        return int(v.get<long long>());
    if (v.is_string()) {
        bool ok = false;
        const int y = QString::fromStdString(v.get<std::string>()).trimmed().toInt(&ok);
        if (ok)
            return y;
    }
    return std::nullopt;
}

QString textOf(const Json &obj, const char *key) {
    const auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

struct Query {
    QString title;
    std::optional<int> year;
    bool operator==(const Query &) const = default;
};

}  // namespace

QString posterKindName(PosterKind kind) {
    return kind == PosterKind::movie ? QStringLiteral("movie") : QStringLiteral("series");
}

std::optional<PosterKind> posterKindFromName(const QString &name) {
    if (name == QLatin1String("movie"))
        return PosterKind::movie;
    if (name == QLatin1String("series"))
        return PosterKind::series;
    return std::nullopt;
}

PosterName posterNameOf(const QString &name, bool isDir) {
    static const QRegularExpression videoExt(
        QStringLiteral("\\.(mkv|mp4|avi|mov|m4v|ts|m2ts|wmv|flv|webm|mpe?g|3gp)$"), kCi);
    static const QRegularExpression seasonRe(
        QStringLiteral("^(?:(?:season|sezon|staffel|saison|temporada)\\s*\\d{1,2}|s\\d{1,2}|\\d{1,2}\\s*\\.?\\s*(?:sezon|season))\\b"),
        kCi);
    // The lookahead wants a non-digit after the separator: "01 - Pilot" loses its number, while
    // "9-11" stays whole.
    static const QRegularExpression trackNo(QString::fromUtf8("^\\d{1,3}\\s*[-–)]\\s*(?=\\D)"));
    static const QRegularExpression sxe(QStringLiteral("\\b[Ss](\\d{1,2})\\s*[Ee](\\d{1,3})\\b"));
    static const QRegularExpression nxn(QStringLiteral("\\b(\\d{1,2})x(\\d{2,3})\\b"));
    // The separator after the year is only looked at, not consumed, so it can also open the next
    // match and two years in a row are both found.
    static const QRegularExpression yearRe(QStringLiteral("(?:^|[\\s(\\[])((?:19|20)\\d{2})(?=[\\s)\\]]|$)"));

    PosterName out;
    QString t = name;
    if (!isDir)
        t.remove(videoExt);
    if (isDir)
        out.season = seasonRe.match(dotsToBlanks(t)).hasMatch();

    const QRegularExpressionMatch track = trackNo.match(t);
    if (track.hasMatch())
        t.remove(track.capturedStart(), track.capturedLength());
    t = dotsToBlanks(t);

    QRegularExpressionMatch marker = sxe.match(t);
    if (!marker.hasMatch())
        marker = nxn.match(t);

    // Only a file is cut at the marker: "Show.S01E02.Pilot.mkv" leaves "Show". No year is read
    // then, and a folder with such a marker goes through the year search instead.
    if (!isDir && marker.hasMatch()) {
        t = t.left(marker.capturedStart());
        out.episode = true;
    } else {
        // Years up to next year count. The last one that qualifies wins and the title ends before
        // it: "Blade Runner 2049 (2017)" passes over 2049 while that is still too far ahead, and
        // gives 2017. A year at the very start is taken for the title, so "2012 (2009)" keeps
        // "2012".
        const int maxYear = Clock::now().date().year() + 1;
        qsizetype cut = -1;
        auto it = yearRe.globalMatch(t);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            const int y = m.captured(1).toInt();
            if (m.capturedStart() == 0 || y > maxYear)
                continue;
            out.year = y;
            cut = m.capturedStart();
        }
        if (cut >= 0)
            t = t.left(cut);
    }
    out.title = cleanTitle(t).trimmed();
    return out;
}

// Each cut leaves a blank, so neighbouring words do not join, and collapse() tidies them at the
// end. The trailing "1" goes last, once an edition or bracket behind it is gone: "Rocky 1 (Uncut)"
// becomes "Rocky", while "Rocky 2" is unchanged and gives an empty result.
QString plainPosterTitle(const QString &title) {
    static const QRegularExpression brackets(QStringLiteral("\\([^)]*\\)|\\[[^\\]]*\\]"));
    static const QRegularExpression edition(
        QStringLiteral("\\b(director'?s cut|extended( cut| edition)?|unrated|remastered|theatrical( cut)?|"
                       "special edition|uncut|imax)\\b"),
        kCi);
    static const QRegularExpression episode(QStringLiteral("\\bepisode\\s+(\\d{1,2}|[ivx]{1,4})\\b"), kCi);
    static const QRegularExpression trailingOne(QStringLiteral("\\s+1\\s*$"));

    QString t = title;
    t.replace(brackets, QStringLiteral(" "));
    t.replace(edition, QStringLiteral(" "));
    t.replace(episode, QStringLiteral(" "));
    t.replace(trailingOne, QStringLiteral(" "));
    t = collapse(t);
    return t == title.trimmed() ? QString() : t;
}

QString posterNorm(const QString &text) {
    static const QRegularExpression other(QStringLiteral("[^a-z0-9]+"));
    QString t = normalizeForSearch(text);
    t.replace(other, QStringLiteral(" "));
    return t.trimmed();
}

QStringList posterForms(const QString &text) {
    static const QRegularExpression episode(QStringLiteral("\\bepisode (\\d{1,2}|[ivx]{1,4})\\b"));
    QStringList forms;
    auto add = [&](const QString &f) {
        if (!forms.contains(f))
            forms.push_back(f);
    };
    const QString norm = posterNorm(text);
    add(norm);
    // Done on the raw text, because the folded one keeps only letters and digits and the "&" is
    // lost there: "Tom & Jerry" gives "tom jerry" and "tom and jerry".
    add(posterNorm(QString(text).replace(QLatin1Char('&'), QStringLiteral(" and "))));
    add(collapse(QString(norm).replace(episode, QStringLiteral(" "))));
    return forms;
}

// Levenshtein distance with two rows instead of a full table. "alien" and "aliens" differ by one
// insert over six letters, so 1 - 1/6 = 0.83, just under what searchOnce accepts.
double posterSimilarity(const QString &a, const QString &b) {
    if (a == b)
        return 1.0;
    if (a.isEmpty() || b.isEmpty())
        return 0.0;
    const qsizetype n = a.size(), m = b.size();
    std::vector<int> prev(m + 1), cur(m + 1);
    for (qsizetype j = 0; j <= m; ++j)
        prev[j] = int(j);
    for (qsizetype i = 1; i <= n; ++i) {
        cur[0] = int(i);
        for (qsizetype j = 1; j <= m; ++j) {
            const int sub = prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, sub});
        }
        std::swap(prev, cur);
    }
    return 1.0 - double(prev[m]) / double(std::max(n, m));
}

namespace {

// One feature search; none when the answer has no usable element.
QCoro::Task<std::optional<MediaPoster>> searchOnce(HttpClient *client, QUrl base, QString key, Query query,
                                                   QString fullTitle, std::optional<int> fullYear, PosterKind kind,
                                                   PosterSearchOptions options) {
    QUrl url = base;
    url.setPath(url.path().remove(QRegularExpression(QStringLiteral("/+$"))) + QStringLiteral("/api/v1/features"));
    QList<QPair<QString, QString>> items{{QStringLiteral("query"), query.title},
                                         {QStringLiteral("type"), kind == PosterKind::movie ? QStringLiteral("movie")
                                                                                            : QStringLiteral("tvshow")}};
    if (query.year)
        items.push_back({QStringLiteral("year"), QString::number(*query.year)});
    HttpRequestSpec httpRequest;
    httpRequest.url = HttpClient::withQuery(url, items);
    httpRequest.headers = {{"Api-Key", key.toUtf8()}, {"User-Agent", "Vexo Player v1.0"}};
    httpRequest.deadlineMs = options.timeoutMs;
    httpRequest.maxBodyBytes = 8 * 1024 * 1024;

    HttpResponse resp = co_await client->send(httpRequest);
    // One retry after a rate limit answer; a second 429 falls through to the exception below.
    if (resp.status == 429) {
        co_await Clock::delay(options.retryAfterMs);
        resp = co_await client->send(httpRequest);
    }
    if (resp.status != 200)
        throw HttpException(HttpException::Kind::status, QStringLiteral("features ") + QString::number(resp.status),
                            resp.status);

    Json body;
    try {
        body = co_await parseBoundedJsonAsync<Json>(resp.body);
    } catch (const std::exception &) {
        throw HttpException(HttpException::Kind::interrupted, QStringLiteral("features: unreadable answer"));
    }
    if (!body.is_object() || !body.contains("data") || !body["data"].is_array())
        co_return std::nullopt;

    QStringList wanted = posterForms(fullTitle);
    for (const QString &f : posterForms(plainPosterTitle(fullTitle)))
        if (!wanted.contains(f))
            wanted.push_back(f);
    // posterSimilarity rates two empty texts as 1.0, so an empty wanted form would match a result
    // whose name folds to nothing.
    wanted.removeAll(QString());

    // A plain hyphen splits only with blanks around it, so "Spider-Man" is not cut to "Spider".
    static const QRegularExpression headSep(QString::fromUtf8("\\s*[:–—]\\s*|\\s+-\\s+"));
    std::optional<MediaPoster> best;
    double bestScore = -1;
    for (const Json &el : body["data"]) {
        if (!el.is_object() || !el.contains("attributes") || !el["attributes"].is_object())
            continue;
        const Json &at = el["attributes"];
        const QString img = textOf(at, "img_url");
        if (!img.startsWith(QLatin1String("http")) || img.contains(QLatin1String("no-poster")) ||
            img.contains(QLatin1String("empty")))
            continue;
        const std::optional<int> year = at.contains("year") ? yearOf(at["year"]) : std::nullopt;
        // fullYear is the caller's year even when the query went out without one, so a loose query
        // does not bring in a dated result from another decade. Years one apart pass. With a year
        // missing on either side, neither this filter nor the two bonuses below apply.
        const bool bothYears = fullYear && year;
        if (bothYears && std::abs(*fullYear - *year) > 1)
            continue;

        double score = 0;
        for (const char *field : {"title", "original_title"}) {
            const auto it = at.find(field);
            if (it == at.end() || !it->is_string())
                continue;
            const QString name = QString::fromStdString(it->get<std::string>());
            const QStringList nameForms = posterForms(name);
            const QRegularExpressionMatch sep = headSep.match(name);
            const QStringList headForms = posterForms(sep.hasMatch() ? name.left(sep.capturedStart()) : name);
            for (const QString &nf : nameForms) {
                for (const QString &w : wanted) {
                    score = std::max(score, posterSimilarity(nf, w));
                    if (!bothYears)
                        continue;
                    // The part before a subtitle may match alone: "Dune: Part Two" against a
                    // wanted "dune" has a similarity of only 0.31 but scores 0.95 here. An exact
                    // match still beats it with 1.0.
                    if (headForms.contains(w))
                        score = std::max(score, 0.95);
                    // A result that goes on after the wanted title counts only when that title has
                    // four words or more, as a short one would fit too many names. The added blank
                    // keeps the match on whole words.
                    if (wordCount(w) >= 4 && nf.startsWith(w + QLatin1Char(' ')))
                        score = std::max(score, 0.9);
                }
            }
        }
        if (score > bestScore) {
            bestScore = score;
            QString title = textOf(at, "original_title");
            if (!at.contains("original_title"))
                title = textOf(at, "title");
            best = MediaPoster{img, title, year};
        }
    }
    // One wrong letter in seven still passes (1 - 1/7 = 0.857), one in six does not (0.833).
    if (best && bestScore >= 0.85)
        co_return best;
    co_return std::nullopt;
}

}  // namespace

QCoro::Task<std::optional<MediaPoster>> openSubtitlesPoster(QString title, std::optional<int> year, PosterKind kind,
                                                            PosterSearchOptions options) {
    const QString key = options.apiKey ? *options.apiKey : openSubtitlesDefaultKey();
    if (key.isEmpty() || title.trimmed().isEmpty())
        co_return std::nullopt;
    const QUrl base = options.baseUrl.isEmpty() ? openSubtitlesApiBase() : options.baseUrl;

    // For "Alien (Uncut)" and 1979 the order is: that title with 1979, the same without a year,
    // "Alien" with 1979, "Alien" alone. Equal queries are dropped, so no search is repeated.
    std::vector<Query> queries;
    auto add = [&](Query q) {
        if (std::find(queries.begin(), queries.end(), q) == queries.end())
            queries.push_back(std::move(q));
    };
    add({title, year});
    if (year)
        add({title, std::nullopt});
    const QString plain = plainPosterTitle(title);
    if (!plain.isEmpty()) {
        add({plain, year});
        if (year)
            add({plain, std::nullopt});
    }

    // Held in the coroutine's frame, so a client made here lives until the last search has ended.
    std::unique_ptr<HttpClient> own;
    HttpClient *client = options.client;
    if (!client) {
        own = std::make_unique<HttpClient>(HttpClient::Options{.connectTimeoutMs = options.timeoutMs});
        client = own.get();
    }
    for (size_t i = 0; i < queries.size(); ++i) {
        if (i > 0)
            co_await Clock::delay(options.spacingMs);
        // Gets the full title and year beside the query, for the scoring. An exception from here
        // is not caught, so the remaining queries are not tried.
        std::optional<MediaPoster> found =
            co_await searchOnce(client, base, key, queries[i], title, year, kind, options);
        if (found)
            co_return found;
    }
    co_return std::nullopt;
}

}  // namespace vexo
