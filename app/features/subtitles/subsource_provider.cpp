#include "features/subtitles/subsource_provider.h"

#include "core/http_client.h"
#include "features/subtitles/clean_title.h"
#include "features/subtitles/opensubtitles_config.h"
#include "features/subtitles/service_json.h"
#include "features/subtitles/subtitle_accounts.h"
#include "features/subtitles/subtitle_zip.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <memory>
#include <vector>

namespace vexo {

using nlohmann::json;
using namespace subtitle_json;

namespace {

constexpr qint64 kGetMs = 20000;
constexpr qint64 kDownloadMs = 25000;
constexpr qint64 kCheckMs = 15000;

[[noreturn]] void fail(SubtitleServiceFailure failure) { throw SubtitleServiceException(failure, kSubSourceId); }

HttpClient::Options clientOptions() { return HttpClient::Options{.connectTimeoutMs = 10000}; }

bool numberEquals(const json &v, int n) { return v.is_number() && v.get<double>() == double(n); }

}  // namespace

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

SubSourceProvider::SubSourceProvider(SubtitleAccounts *accounts, std::optional<QUrl> base)
    : m_accounts(accounts), m_base(base.value_or(subSourceApiBase()))
{
    m_base.setScheme(QStringLiteral("https"));
}

QList<QPair<QByteArray, QByteArray>> SubSourceProvider::headers() const
{
    return {{"X-API-Key", m_accounts ? m_accounts->subsourceKey().value_or(QString()).toUtf8() : QByteArray()},
            {"User-Agent", "Vexo Player v1.0"},
            {"Accept", "application/json"}};
}

QUrl SubSourceProvider::url(const QString &encodedPath, const QList<QPair<QString, QString>> &params) const
{
    QUrl u = m_base;
    u.setPath(encodedPath, QUrl::StrictMode);
    return params.isEmpty() ? u : HttpClient::withQuery(u, params);
}

QCoro::Task<std::optional<json>> SubSourceProvider::get(HttpClient &client, QString path,
                                                        QList<QPair<QString, QString>> params)
{
    HttpRequestSpec req;
    req.url = url(path, params);
    req.headers = headers();
    req.deadlineMs = kGetMs;
    const HttpResponse r = co_await client.send(req);
    if (r.status == 401 || r.status == 403)
        fail(SubtitleServiceFailure::auth);
    if (r.status == 429)
        fail(SubtitleServiceFailure::quota);
    if (r.status == 404)
        co_return std::nullopt;
    if (r.status >= 300)
        fail(SubtitleServiceFailure::unreachable);
    QStringDecoder strict(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = strict.decode(r.body);
    if (strict.hasError())
        fail(SubtitleServiceFailure::unreachable);
    json parsed = json::parse(text.toStdString(), nullptr, false);
    if (parsed.is_discarded())
        fail(SubtitleServiceFailure::unreachable);
    co_return parsed;
}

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
        if (bool(query.season) == seriesType)
            score += 2;
        const json &count = member(el, "subtitleCount");
        if (count.is_number() && count.get<double>() > 0)
            score += 1;
        candidates.push_back({score, i, integerOf(member(el, "movieId"))});
    }
    if (candidates.empty())
        return std::nullopt;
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
    static const QRegularExpression tagRe(QStringLiteral("(?:s\\d{1,2}e|\\dx|\\bep)\\d{1,3}"),
                                          QRegularExpression::CaseInsensitiveOption);
    if (query.episode)
        episodeRe.emplace(QStringLiteral("(?:e|x|ep)0*%1(?!\\d)").arg(*query.episode),
                          QRegularExpression::CaseInsensitiveOption);
    for (const json &el : data) {
        if (!el.is_object() || !el.contains("subtitleId"))
            continue;
        const json &info = member(el, "releaseInfo");
        QString release;
        if (info.is_array()) {
            QStringList parts;
            for (const json &part : info)
                parts.append(textOf(part));
            release = parts.join(QLatin1Char(' '));
        } else {
            release = textOf(info);
        }
        if (episodeRe && release.contains(tagRe) && !release.contains(*episodeRe))
            continue;
        OnlineSubtitle s;
        s.provider = kSubSourceId;
        s.id = textOf(member(el, "subtitleId"));
        s.downloadRef = s.id;
        s.language = subsourceIso(textOf(member(el, "language")));
        s.release = release;
        s.downloads = integerOf(member(el, "downloads"));
        s.hearingImpaired = isTrue(el, "hearingImpaired");
        out.append(s);
    }
    return out;
}

QCoro::Task<QList<OnlineSubtitle>> SubSourceProvider::search(SubtitleQuery query)
{
    if (!m_accounts || m_accounts->subsourceKey().value_or(QString()).isEmpty())
        co_return QList<OnlineSubtitle>();
    HttpClient client(clientOptions());
    QList<OnlineSubtitle> out;
    try {
        QList<QPair<QString, QString>> params{{QStringLiteral("searchType"), QStringLiteral("text")},
                                              {QStringLiteral("q"), cleanTitle(query.nativeTitle.value_or(query.title))}};
        if (query.year && !query.season)
            params.append({QStringLiteral("year"), QString::number(*query.year)});
        params.append({QStringLiteral("type"), query.season ? QStringLiteral("series") : QStringLiteral("movie")});
        if (query.season)
            params.append({QStringLiteral("season"), QString::number(*query.season)});
        const std::optional<json> titles = co_await get(client, QStringLiteral("/api/v1/movies/search"), params);
        const std::optional<qint64> id = titles ? subsourcePickTitle(*titles, query) : std::nullopt;
        if (!id)
            co_return out;
        QStringList names;
        for (const QString &code : query.languages)
            for (const auto &[c, name] : subsourceLanguages())
                if (c == code && !names.contains(name))
                    names.append(name);
        // One request per language, all under way together, answers kept in language order.
        std::vector<QCoro::Task<std::optional<json>>> requests;
        for (const QString &name : names)
            requests.push_back(get(client, QStringLiteral("/api/v1/subtitles"),
                                   {{QStringLiteral("movieId"), QString::number(*id)},
                                    {QStringLiteral("language"), name},
                                    {QStringLiteral("sort"), QStringLiteral("popular")}}));
        std::optional<SubtitleServiceException> firstFailure;
        bool otherFailure = false;
        for (auto &request : requests) {
            try {
                const std::optional<json> reply = co_await std::move(request);
                if (reply)
                    out.append(subsourceParseSubtitles(*reply, query));
            } catch (const SubtitleServiceException &e) {
                if (!firstFailure && !otherFailure)
                    firstFailure = e;
            } catch (const std::exception &) {
                if (!firstFailure)
                    otherFailure = true;
            }
        }
        if (firstFailure)
            throw *firstFailure;
        if (otherFailure)
            fail(SubtitleServiceFailure::unreachable);
    } catch (const SubtitleServiceException &) {
        throw;
    } catch (const std::exception &) {
        fail(SubtitleServiceFailure::unreachable);
    }
    co_return out;
}

QCoro::Task<FetchedSubtitle> SubSourceProvider::download(OnlineSubtitle result, std::optional<SubtitleQuery> query)
{
    // Addresses keep dots as they are, so a reference of dots alone would climb the path.
    const QString ref = result.downloadRef;
    if (ref.isEmpty() || ref == QStringLiteral(".") || ref == QStringLiteral(".."))
        fail(SubtitleServiceFailure::unreachable);
    HttpClient client(clientOptions());
    HttpResponse r;
    try {
        HttpRequestSpec req;
        // The reference is one path segment, whatever it holds.
        req.url = url(QStringLiteral("/api/v1/subtitles/") +
                      QString::fromLatin1(QUrl::toPercentEncoding(ref))
                      + QStringLiteral("/download"));
        req.headers = headers();
        req.deadlineMs = kDownloadMs;
        r = co_await client.send(req);
    } catch (const std::exception &) {
        fail(SubtitleServiceFailure::unreachable);
    }
    if (r.status == 401 || r.status == 403)
        fail(SubtitleServiceFailure::auth);
    if (r.status == 429)
        fail(SubtitleServiceFailure::quota);
    if (r.status > 299)
        fail(SubtitleServiceFailure::unreachable);
    const QList<QPair<QString, QByteArray>> entries = unzipSubtitles(r.body);
    if (entries.isEmpty())
        fail(SubtitleServiceFailure::unreachable);
    QList<QPair<QString, QByteArray>> candidates;
    for (const auto &e : entries)
        if (!e.first.contains(QStringLiteral("forced"), Qt::CaseInsensitive))
            candidates.append(e);
    if (candidates.isEmpty())
        candidates = entries;
    const QPair<QString, QByteArray> *pick = &candidates.front();
    for (const auto &c : candidates)
        if (c.second.size() > pick->second.size())
            pick = &c;
    if (query && query->episode && entries.size() > 1) {
        const QRegularExpression episodeRe(
            QString::fromUtf8("(?:e|x|ep|bölüm|bolum|episode)\\s*0*%1(?!\\d)").arg(*query->episode),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
        for (const auto &c : candidates)
            if (c.first.contains(episodeRe)) {
                pick = &c;
                break;
            }
    }
    FetchedSubtitle fetched;
    fetched.name = safeSubtitleName(pick->first.mid(pick->first.lastIndexOf(QLatin1Char('/')) + 1));
    fetched.bytes = pick->second;
    fetched.lang = result.language;
    fetched.provider = kSubSourceId;
    co_return fetched;
}

QCoro::Task<std::optional<SubtitleServiceFailure>> SubSourceProvider::check()
{
    if (!m_accounts || m_accounts->subsourceKey().value_or(QString()).isEmpty())
        co_return SubtitleServiceFailure::notConfigured;
    HttpClient client(clientOptions());
    HttpResponse r;
    try {
        HttpRequestSpec req;
        req.url = url(QStringLiteral("/api/v1/movies/search"),
                      {{QStringLiteral("searchType"), QStringLiteral("text")}, {QStringLiteral("q"), QStringLiteral("inception")}});
        req.headers = headers();
        req.deadlineMs = kCheckMs;
        r = co_await client.send(req);
    } catch (const std::exception &) {
        co_return SubtitleServiceFailure::unreachable;
    }
    if (r.status == 401 || r.status == 403)
        co_return SubtitleServiceFailure::auth;
    if (r.status == 429)
        co_return SubtitleServiceFailure::quota;
    if (r.status > 299)
        co_return SubtitleServiceFailure::unreachable;
    co_return std::nullopt;
}

}  // namespace vexo
