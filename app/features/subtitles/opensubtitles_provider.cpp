/*
 * Searches OpenSubtitles, fetches subtitle files, tests the account and computes the video hash
 * that a search can send along. The token, the user it was issued to and the current API address
 * stay in the object between calls. Download and check sign in before they build their request,
 * because the sign-in reply can change both the token and the host; search does not sign in but
 * uses whatever is held. HTTP failures become a SubtitleServiceFailure, thrown by search and
 * download and returned by check.
 */
#include "features/subtitles/opensubtitles_provider.h"

#include "core/bounded_json.h"
#include "core/http_client.h"
#include "features/subtitles/clean_title.h"
#include "features/subtitles/opensubtitles_config.h"
#include "features/subtitles/service_json.h"
#include "features/subtitles/subtitle_accounts.h"
#include "player/subtitle_session.h"

#include <QFile>
#include <QtEndian>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace vexo {

using nlohmann::json;
using namespace subtitle_json;

namespace {

constexpr qint64 kSignInMs = 15000;
constexpr qint64 kSearchMs = 20000;
constexpr qint64 kDownloadMs = 20000;
constexpr qint64 kCheckMs = 15000;
constexpr qint64 kHeadMs = 8000;
constexpr qint64 kRangeMs = 10000;
// 64 KiB, read once at each end of the video. It must stay a multiple of 8, as the hash takes
// eight bytes at a time.
constexpr qint64 kHashBlock = 65536;

const QByteArray kUserAgent = "Vexo Player v1.0";

[[noreturn]] void fail(SubtitleServiceFailure failure)
{
    throw SubtitleServiceException(failure, kOpenSubtitlesId);
}

// The memory cap is meant for JSON answers; the subtitle file and the hash blocks set their own
// maxBodyBytes on the request.
HttpClient::Options clientOptions()
{
    return HttpClient::Options{.connectTimeoutMs = 10000, .maxInMemoryBodyBytes = kMaxServiceAnswerBytes};
}

// Answers go through the bounded reader; a failure reads as a discarded value.
QCoro::Task<json> readAnswer(QByteArray body) { return readBoundedJsonAsync<json>(std::move(body)); }

std::string utf8(const QString &s) { return s.toStdString(); }

}  // namespace

OpenSubtitlesProvider::OpenSubtitlesProvider(SubtitleAccounts *accounts, std::optional<Endpoint> endpoint)
    : m_accounts(accounts),
      m_endpoint(endpoint.value_or(Endpoint{openSubtitlesApiBase(), openSubtitlesDomain()}))
{
    // Only host and port are taken from the configured address. The scheme is set to https and
    // each call adds its own path through apiUrl.
    m_api = QUrl();
    m_api.setScheme(QStringLiteral("https"));
    m_api.setHost(m_endpoint.base.host());
    m_api.setPort(m_endpoint.base.port());
}

QString OpenSubtitlesProvider::apiHost() const
{
    // QUrl reports -1 when no port is named.
    return m_api.port() == -1 ? m_api.host() : m_api.host() + QLatin1Char(':') + QString::number(m_api.port());
}

QUrl OpenSubtitlesProvider::apiUrl(const QString &path) const
{
    QUrl u = m_api;
    u.setPath(path);
    return u;
}

void OpenSubtitlesProvider::moveApi(const QString &baseUrl)
{
    QString hostPort = baseUrl;
    for (const char *scheme : {"http://", "https://"})
        if (hostPort.startsWith(QLatin1String(scheme)))
            hostPort = hostPort.mid(int(qstrlen(scheme)));
    const qsizetype slash = hostPort.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        hostPort = hostPort.left(slash);
    // The check below uses the parsed host, not the text, so a user part before an "@" is not
    // mistaken for the host. The dot in front of the domain lets "vip-api.opensubtitles.com" pass
    // but not "notopensubtitles.com". This matters because later requests carry the API key and
    // the token to this host; a refused name leaves m_api as it was.
    const QUrl named(QStringLiteral("https://") + hostPort, QUrl::StrictMode);
    const QString host = named.host().toLower();
    const QString domain = m_endpoint.domain.toLower();
    // The reply names where the account's API lives; only hosts of the service itself are taken.
    if (!named.isValid() || host.isEmpty() || domain.isEmpty() ||
        !(host == domain || host.endsWith(QLatin1Char('.') + domain)))
        return;
    m_api.setHost(host);
    m_api.setPort(named.port() != -1 ? named.port() : m_endpoint.base.port());
}

QList<QPair<QByteArray, QByteArray>> OpenSubtitlesProvider::headers(bool withJson) const
{
    QList<QPair<QByteArray, QByteArray>> h;
    h.push_back({"Api-Key", m_accounts ? m_accounts->effectiveOpenSubtitlesKey().toUtf8() : QByteArray()});
    h.push_back({"User-Agent", kUserAgent});
    h.push_back({"Accept", "application/json"});
    if (withJson)
        h.push_back({"Content-Type", "application/json"});
    // A token is sent only while the account it belongs to still has its password.
    const bool signedIn = m_accounts && !m_accounts->openSubtitlesUser().value_or(QString()).isEmpty() &&
                          !m_accounts->openSubtitlesPassword().value_or(QString()).isEmpty();
    if (m_token && signedIn)
        h.push_back({"Authorization", "Bearer " + m_token->toUtf8()});
    return h;
}

QCoro::Task<> OpenSubtitlesProvider::signIn(HttpClient &client)
{
    const QString user = m_accounts ? m_accounts->openSubtitlesUser().value_or(QString()) : QString();
    const QString password = m_accounts ? m_accounts->openSubtitlesPassword().value_or(QString()) : QString();
    // Without a full account the requests go out with the API key alone, so a token from an
    // earlier sign-in is dropped.
    if (user.isEmpty() || password.isEmpty()) {
        m_token.reset();
        co_return;
    }
    // One sign-in serves later calls as long as the user name stays the same.
    if (m_token && m_signedInUser == user)
        co_return;
    // Sign-in goes to the configured address, not to m_api, which an earlier account's reply may
    // have moved.
    QUrl login = m_endpoint.base;
    login.setPath(QStringLiteral("/api/v1/login"));
    HttpRequestSpec req;
    req.url = login;
    req.method = "POST";
    req.headers = headers(true);
    req.body = QByteArray::fromStdString(json{{"username", utf8(user)}, {"password", utf8(password)}}.dump());
    req.deadlineMs = kSignInMs;
    const HttpResponse r = co_await client.send(req);
    if (r.status == 401 || r.status == 403)
        fail(SubtitleServiceFailure::auth);
    if (r.status > 299)
        fail(SubtitleServiceFailure::unreachable);
    const json reply = co_await readAnswer(r.body);
    const json &token = member(reply, "token");
    // A reply without a token text leaves m_token empty, so the next call signs in again instead
    // of stopping at the check above.
    m_token = token.is_string() ? std::optional<QString>(textOf(token)) : std::nullopt;
    m_signedInUser = user;
    const json &base = member(reply, "base_url");
    if (base.is_string() && !textOf(base).isEmpty())
        moveApi(textOf(base));
}

QCoro::Task<QList<OnlineSubtitle>> OpenSubtitlesProvider::search(SubtitleQuery query)
{
    // A missing key is no error here: the search just finds nothing. check() is what reports
    // notConfigured.
    if (!m_accounts || m_accounts->effectiveOpenSubtitlesKey().isEmpty())
        co_return QList<OnlineSubtitle>();
    QStringList languages = query.languages;
    // Sorting gives the same request for the same set of languages; the user's order of preference
    // is not sent.
    std::sort(languages.begin(), languages.end());
    QList<QPair<QString, QString>> params;
    params.append({QStringLiteral("languages"), languages.join(',')});
    if (query.fileHash)
        params.append({QStringLiteral("moviehash"), *query.fileHash});
    if (query.tmdbId) {
        // With a season set, the id is that of the series, not of the episode, and goes out as the
        // parent's id. An id replaces the title text altogether.
        params.append({query.season ? QStringLiteral("parent_tmdb_id") : QStringLiteral("tmdb_id"),
                       QString::number(*query.tmdbId)});
    } else {
        params.append({QStringLiteral("query"), cleanTitle(query.nativeTitle.value_or(query.title)).toLower()});
    }
    if (query.season)
        params.append({QStringLiteral("season_number"), QString::number(*query.season)});
    if (query.episode)
        params.append({QStringLiteral("episode_number"), QString::number(*query.episode)});
    if (query.year && !query.season)
        params.append({QStringLiteral("year"), QString::number(*query.year)});
    // A film query for "The Matrix", 1999, in tr and en sends languages=en,tr, query=the matrix,
    // year=1999 and type=movie.
    params.append({QStringLiteral("type"), query.season ? QStringLiteral("episode") : QStringLiteral("movie")});

    HttpClient client(clientOptions());
    HttpResponse r;
    try {
        HttpRequestSpec req;
        req.url = HttpClient::withQuery(apiUrl(QStringLiteral("/api/v1/subtitles")), params);
        req.headers = headers(false);
        req.deadlineMs = kSearchMs;
        r = co_await client.send(req);
    } catch (const std::exception &) {
        fail(SubtitleServiceFailure::unreachable);
    }
    if (r.status == 401 || r.status == 403)
        fail(SubtitleServiceFailure::auth);
    if (r.status > 299)
        fail(SubtitleServiceFailure::unreachable);
    const json reply = co_await readAnswer(std::move(r.body));
    // An answer that was too large or malformed comes back as a discarded value, which is no
    // object, and ends here. An object without "data" passes on to openSubtitlesFrom.
    if (!reply.is_object() || (reply.contains("data") && !reply["data"].is_array()))
        fail(SubtitleServiceFailure::unreachable);
    co_return openSubtitlesFrom(reply);
}

// Works in two steps: the API is asked for a link to the file, then the file is fetched from that
// link. Failures of either step leave as SubtitleServiceException.
QCoro::Task<FetchedSubtitle> OpenSubtitlesProvider::download(OnlineSubtitle result)
{
    HttpClient client(clientOptions());
    HttpResponse r;
    try {
        co_await signIn(client);
        bool whole = false;
        const qint64 number = result.downloadRef.toLongLong(&whole);
        // A reference that is wholly a number is sent as a JSON number, for example 12345; other
        // text is sent as a string.
        const json body = whole ? json{{"file_id", number}} : json{{"file_id", utf8(result.downloadRef)}};
        HttpRequestSpec req;
        req.url = apiUrl(QStringLiteral("/api/v1/download"));
        req.method = "POST";
        req.headers = headers(true);
        req.body = QByteArray::fromStdString(body.dump());
        req.deadlineMs = kDownloadMs;
        r = co_await client.send(req);
    } catch (const SubtitleServiceException &) {
        // This handler must come before the general one, or a refused sign-in would be reported as
        // unreachable instead of auth.
        throw;
    } catch (const std::exception &) {
        fail(SubtitleServiceFailure::unreachable);
    }
    if (r.status == 406 || r.status == 429)
        fail(SubtitleServiceFailure::quota);
    if (r.status == 401 || r.status == 403)
        fail(SubtitleServiceFailure::auth);
    if (r.status > 299)
        fail(SubtitleServiceFailure::unreachable);
    const json reply = co_await readAnswer(r.body);
    const json &link = member(reply, "link");
    // An accepted request whose reply names no link is reported as a used-up quota.
    if (!link.is_string())
        fail(SubtitleServiceFailure::quota);
    HttpResponse file;
    try {
        HttpRequestSpec req;
        req.url = QUrl(textOf(link));
        // The link may lead to another host, so only the user agent goes along; the API key and
        // the token are left out.
        req.headers = {{"User-Agent", kUserAgent}};
        req.deadlineMs = kDownloadMs;
        req.maxBodyBytes = kMaxSubtitleFileBytes;  // the cap of a subtitle file picked on this device
        file = co_await client.send(req);
    } catch (const std::exception &) {
        fail(SubtitleServiceFailure::unreachable);
    }
    if (file.status > 299)
        fail(SubtitleServiceFailure::unreachable);
    const json &fileName = member(reply, "file_name");
    FetchedSubtitle fetched;
    // Both the service's name and the one built from the release pass through safeSubtitleName,
    // since each comes from a reply and may hold slashes.
    fetched.name = safeSubtitleName(fileName.is_null() ? result.release + QStringLiteral(".srt") : textOf(fileName));
    fetched.bytes = file.body;
    fetched.lang = result.language;
    fetched.provider = kOpenSubtitlesId;
    co_return fetched;
}

QCoro::Task<std::optional<SubtitleServiceFailure>> OpenSubtitlesProvider::check()
{
    if (!m_accounts || m_accounts->effectiveOpenSubtitlesKey().isEmpty())
        co_return SubtitleServiceFailure::notConfigured;
    // Dropping the token forces a real sign-in; otherwise signIn would return early for the same
    // user and the stored password would go untested.
    m_token.reset();
    HttpClient client(clientOptions());
    HttpResponse r;
    try {
        // With an account this tests user and password; the request after it goes to the address
        // the sign-in may have set. Without one, only the key is sent.
        co_await signIn(client);
        HttpRequestSpec req;
        req.url = apiUrl(QStringLiteral("/api/v1/infos/formats"));
        req.headers = headers(false);
        req.deadlineMs = kCheckMs;
        r = co_await client.send(req);
    } catch (const SubtitleServiceException &e) {
        co_return e.failure();
    } catch (const std::exception &) {
        co_return SubtitleServiceFailure::unreachable;
    }
    if (r.status == 401 || r.status == 403)
        co_return SubtitleServiceFailure::auth;
    if (r.status > 299)
        co_return SubtitleServiceFailure::unreachable;
    co_return std::nullopt;
}

// The hash is the file size plus the first and last 64 KiB read as little-endian 64-bit numbers. A
// file too small, a failed read or a short one gives none instead of a wrong hash.
QCoro::Task<std::optional<QString>> openSubtitlesHash(qint64 size, HashBlockReader read)
{
    // Below 131072 bytes the two blocks would overlap.
    if (size < 2 * kHashBlock)
        co_return std::nullopt;
    QByteArray head;
    QByteArray tail;
    try {
        head = co_await read(0, kHashBlock);
        tail = co_await read(size - kHashBlock, kHashBlock);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
    if (head.size() < kHashBlock || tail.size() < kHashBlock)
        co_return std::nullopt;
    // The sum is meant to wrap at 64 bits, which unsigned arithmetic guarantees; a signed type
    // would not.
    quint64 h = quint64(size);
    for (const QByteArray *block : {&head, &tail})
        for (qint64 i = 0; i < kHashBlock; i += 8)
            h += qFromLittleEndian<quint64>(block->constData() + i);
    // Padded to 16 hex digits: a file of 131072 zero bytes adds nothing to its size and gives
    // "0000000000020000".
    co_return QStringLiteral("%1").arg(h, 16, 16, QLatin1Char('0'));
}

QCoro::Task<std::optional<QString>> openSubtitlesHashOf(QString location)
{
    // Text with "://" is taken as an address, and only http and https can be hashed; anything else
    // is a local path.
    if (location.contains(QStringLiteral("://"))) {
        if (!location.startsWith(QStringLiteral("http")))
            co_return std::nullopt;
        try {
            // Shared because the reader below holds the client too and uses it for both blocks.
            auto client = std::make_shared<HttpClient>(clientOptions());
            HttpRequestSpec head;
            head.url = QUrl(location);
            head.method = "HEAD";
            // Without "identity" the server could compress the body, and its length and offsets
            // would no longer be those of the video.
            head.headers = {{"User-Agent", kUserAgent}, {"Accept-Encoding", "identity"}};
            head.deadlineMs = kHeadMs;
            const HttpResponse h = co_await client->send(head);
            bool ok = false;
            const qint64 size = h.header("content-length").trimmed().toLongLong(&ok);
            if (!ok)
                co_return std::nullopt;
            const QUrl url(location);
            co_return co_await openSubtitlesHash(size, [client, url](qint64 start, qint64 length) -> QCoro::Task<QByteArray> {
                HttpRequestSpec get;
                get.url = url;
                // The end of a range is inclusive: for a video of 1000000 bytes the tail is
                // bytes=934464-999999.
                get.headers = {{"User-Agent", kUserAgent},
                               {"Accept-Encoding", "identity"},
                               {"Range", "bytes=" + QByteArray::number(start) + '-' + QByteArray::number(start + length - 1)}};
                get.deadlineMs = kRangeMs;
                get.maxBodyBytes = length;
                const HttpResponse r = co_await client->send(get);
                // A plain 200 means the range was ignored and the body starts at byte 0, which
                // would spoil the tail block. The throw is caught in openSubtitlesHash and ends as
                // no hash.
                if (r.status != 206)
                    throw std::runtime_error("no range");
                co_return r.body;
            });
        } catch (const std::exception &) {
            co_return std::nullopt;
        }
    }
    auto file = std::make_shared<QFile>(location);
    // A local file that does not open throws to the caller, unlike a remote failure, which gives
    // none.
    if (!file->open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open the video file");
    const qint64 size = file->size();
    co_return co_await openSubtitlesHash(size, [file](qint64 start, qint64 length) -> QCoro::Task<QByteArray> {
        if (!file->seek(start))
            throw std::runtime_error("seek failed");
        // May return fewer bytes than asked for; the size check in openSubtitlesHash turns that
        // into no hash.
        co_return file->read(length);
    });
}

}  // namespace vexo
