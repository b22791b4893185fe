/*
 * Talks to the SubSource service with the user's API key: it searches, downloads a zip and picks
 * one subtitle from it, and tests the key. A search takes two steps, first finding the title's id
 * and then asking for its subtitles once per language, both through get. Search and download
 * report trouble by throwing SubtitleServiceException, while check returns the failure as a value.
 * HTTP statuses map alike in all three: 401 and 403 to auth, 429 to quota, other refusals to
 * unreachable, except that get reads 404 as no answer.
 */
#include "features/subtitles/subsource_provider.h"

#include "core/bounded_json.h"
#include "core/http_client.h"
#include "core/worker.h"
#include "features/subtitles/clean_title.h"
#include "features/subtitles/opensubtitles_config.h"
#include "features/subtitles/service_json.h"
#include "features/subtitles/subtitle_accounts.h"
#include "features/subtitles/subtitle_zip.h"
#include "player/subtitle_session.h"

#include <QRegularExpression>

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

// Marked noreturn so that callers can end a branch with it and need no return value there.
[[noreturn]] void fail(SubtitleServiceFailure failure) { throw SubtitleServiceException(failure, kSubSourceId); }

HttpClient::Options clientOptions()
{
    return HttpClient::Options{.connectTimeoutMs = 10000, .maxInMemoryBodyBytes = kMaxServiceAnswerBytes};
}

}  // namespace

SubSourceProvider::SubSourceProvider(SubtitleAccounts *accounts, std::optional<QUrl> base)
    : m_accounts(accounts), m_base(base.value_or(subSourceApiBase()))
{
    // Forces https whatever scheme the given base has, since each request carries the key in a
    // header.
    m_base.setScheme(QStringLiteral("https"));
}

QList<QPair<QByteArray, QByteArray>> SubSourceProvider::headers() const
{
    // Read from the accounts for each request, so a changed key applies from the next one on.
    return {{"X-API-Key", m_accounts ? m_accounts->subsourceKey().value_or(QString()).toUtf8() : QByteArray()},
            {"User-Agent", "Vexo Player v1.0"},
            {"Accept", "application/json"}};
}

QUrl SubSourceProvider::url(const QString &encodedPath, const QList<QPair<QString, QString>> &params) const
{
    QUrl u = m_base;
    // The path arrives already percent-encoded. QUrl's default mode for setPath would encode the
    // percent signs again and turn "%2F" into "%252F".
    u.setPath(encodedPath, QUrl::StrictMode);
    return params.isEmpty() ? u : HttpClient::withQuery(u, params);
}

// The client is held by reference across the waits, so it must outlive the returned task.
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
    // Nothing there is an empty result for the search, not a failure.
    if (r.status == 404)
        co_return std::nullopt;
    if (r.status >= 300)
        fail(SubtitleServiceFailure::unreachable);
    // The reader refuses text that is not UTF-8 as it refuses too deep a nesting.
    json parsed = co_await readBoundedJsonAsync<json>(r.body);
    if (parsed.is_discarded())
        fail(SubtitleServiceFailure::unreachable);
    co_return parsed;
}

QCoro::Task<QList<OnlineSubtitle>> SubSourceProvider::search(SubtitleQuery query)
{
    // Without a key the service is simply not in use, so the search gives an empty list, while
    // check reports notConfigured.
    if (!m_accounts || m_accounts->subsourceKey().value_or(QString()).isEmpty())
        co_return QList<OnlineSubtitle>();
    HttpClient client(clientOptions());
    QList<OnlineSubtitle> out;
    try {
        QList<QPair<QString, QString>> params{{QStringLiteral("searchType"), QStringLiteral("text")},
                                              {QStringLiteral("q"), cleanTitle(query.nativeTitle.value_or(query.title))}};
        // The year narrows films only. For a series it is left out of the request but still counts
        // in subsourcePickTitle.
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
        // Keeps the order of the wanted languages and skips codes absent from the table. If none
        // is left, no request is made and the result is empty.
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
        // Each request is awaited even after one has failed, because those still under way use the
        // local client. The failure that came first in language order decides the outcome: if "tr"
        // hits the quota and "en" answers, the search still throws quota.
        for (auto &request : requests) {
            try {
                const std::optional<json> reply = co_await std::move(request);
                if (reply)
                    out.append(subsourceParseSubtitles(*reply, query));
            } catch (const SubtitleServiceException &e) {
                if (!firstFailure && !otherFailure)
                    firstFailure = e;
            } catch (const std::exception &) {
                // Noted only when no service failure came before; once set, it also keeps a later
                // service failure from taking its place.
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
        req.maxBodyBytes = kMaxSubtitleFileBytes;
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
    // Read on a worker; each file under the cap of a subtitle file picked on this device.
    const QList<QPair<QString, QByteArray>> entries = co_await runWorker([archive = r.body] {
        return unzipSubtitles(archive, SubtitleZipLimits{.entryBytes = kMaxSubtitleFileBytes});
    });
    if (entries.isEmpty())
        fail(SubtitleServiceFailure::unreachable);
    // Files marked "forced" usually hold just the foreign-language lines, so they are used only
    // when the archive has nothing else.
    QList<QPair<QString, QByteArray>> candidates;
    for (const auto &e : entries)
        if (!e.first.contains(QStringLiteral("forced"), Qt::CaseInsensitive))
            candidates.append(e);
    if (candidates.isEmpty())
        candidates = entries;
    // Takes the largest file; on equal sizes the earlier one stays. The pointer refers into
    // `candidates`, which must not change from here on.
    const QPair<QString, QByteArray> *pick = &candidates.front();
    for (const auto &c : candidates)
        if (c.second.size() > pick->second.size())
            pick = &c;
    if (query && query->episode && entries.size() > 1) {
        // For episode 5 this matches "S01E05", "1x05", "Episode 5" and "Bölüm 05" but not "E50".
        // Unicode properties let the case-insensitive match cover the Turkish letters.
        const QRegularExpression episodeRe(
            QString::fromUtf8("(?:e|x|ep|bölüm|bolum|episode)\\s*0*%1(?!\\d)").arg(*query->episode),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
        // The first file naming the episode replaces the largest one; if none does, the largest
        // stays.
        for (const auto &c : candidates)
            if (c.first.contains(episodeRe)) {
                pick = &c;
                break;
            }
    }
    FetchedSubtitle fetched;
    // Drops the folders inside the archive. Without a slash lastIndexOf gives -1, so mid(0) keeps
    // the whole name.
    fetched.name = safeSubtitleName(pick->first.mid(pick->first.lastIndexOf(QLatin1Char('/')) + 1));
    fetched.bytes = pick->second;
    // The language comes from the search result; the file itself is not examined for it.
    fetched.lang = result.language;
    fetched.provider = kSubSourceId;
    co_return fetched;
}

// Tries the key with a fixed search and judges by the status alone; the body is not parsed, so it
// says nothing about whether titles were found.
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
