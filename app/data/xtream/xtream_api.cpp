/*
 * Talks to an Xtream provider: signs in, downloads the six catalogue lists to files, fetches
 * details and short guides, and builds stream addresses. Requests take their URL from api(), which
 * puts the profile's credentials first, and run on the one HttpClient in the shared Core. Small
 * answers come through getBody and are parsed on a worker thread, while lists stream through
 * fetchList into temporary files. downloadLists swaps those files in only after all six have
 * arrived. Failures surface as exceptions, except in shortEpg, which answers with an empty array.
 */
#include "data/xtream/xtream_api.h"

#include "core/bounded_json.h"
#include "core/http_client.h"
#include "core/log.h"
#include "core/worker.h"
#include "l10n/app_localizations.h"

#include <QDir>
#include <QFile>


namespace vexo {

namespace {

// The connect and idle limits are set once on the client; the timeouts below go with each request
// as its deadline.
constexpr qint64 kConnectTimeoutMs = 12000;
constexpr qint64 kIdleTimeoutMs = 30000;
constexpr qint64 kLoginTimeoutMs = 20000;
constexpr qint64 kListTimeoutMs = 120000;
constexpr qint64 kVodInfoTimeoutMs = 20000;
constexpr qint64 kSeriesInfoTimeoutMs = 25000;
constexpr qint64 kShortEpgTimeoutMs = 8000;
// Caps that fit what each answer carries: an account is a few hundred bytes, a movie's info a
// few KiB, a long series some thousands of episodes of about a KiB each.
constexpr qint64 kLoginMaxBytes = 1LL * 1024 * 1024;
constexpr qint64 kVodInfoMaxBytes = 2LL * 1024 * 1024;
constexpr qint64 kSeriesInfoMaxBytes = 8LL * 1024 * 1024;
constexpr qint64 kShortEpgMaxBytes = 1LL * 1024 * 1024;

QString devText(const char *en, const char *tr) {
    return tr2(deviceL10n(), QString::fromUtf8(en), QString::fromUtf8(tr));
}

// A JSON value as text, the way the provider's values are compared: strings as they are,
// numbers in decimal, null (and a missing value) as "".
QString textForm(const Json &v) {
    if (v.is_null())
        return {};
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    // 17 significant digits bring a double back unchanged. A whole value gets ".0", so the JSON
    // number 1.0 reads "1.0" and does not equal "1", while the integer 1 reads "1".
    if (v.is_number_float()) {
        const double d = v.get<double>();
        QString s = QString::number(d, 'g', 17);
        if (!s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e')) && !s.contains(QLatin1String("inf")) &&
            !s.contains(QLatin1String("nan")))
            s += QStringLiteral(".0");
        return s;
    }
    // Integers and booleans land here as "5" or "true", arrays and objects as their JSON text.
    return QString::fromStdString(v.dump());
}

// The whole trimmed text must be a decimal number: " 42 " gives 42, while "42x", "1.0" and a value
// beyond 64 bits give nothing.
std::optional<qint64> parseInt(const QString &text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return v;
}

// Accepts 3 and "3" alike. A value outside the range of int counts as missing instead of being cut
// down.
std::optional<int> parseIntMember(const Json &obj, const char *key) {
    const auto v = parseInt(textForm(obj.contains(key) ? obj.at(key) : Json()));
    if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*v);
}

// Returns a reference into `obj`, or to one shared null when `obj` is no object or lacks the key.
// The caller must keep `obj` alive and unchanged while using the result.
const Json &member(const Json &obj, const char *key) {
    static const Json null;
    if (!obj.is_object())
        return null;
    auto it = obj.find(key);
    return it == obj.end() ? null : *it;
}

// encodeURIComponent: everything but letters, digits and - _ . ! ~ * ' ( ) is escaped.
QString uriComponent(const QString &s) { return QString::fromLatin1(QUrl::toPercentEncoding(s, "!*'()")); }

// How many bytes at the end of `bytes` start a UTF-8 sequence that the next piece completes.
int incompleteTail(const QByteArray &bytes) {
    // Looks back at most three bytes, the longest unfinished part of a four-byte sequence. A piece
    // ending in E2 82 finds the lead E2 at i = 2, which needs 3 bytes, so 2 are held back; one
    // ending in C3 A9 is complete and gives 0.
    const int n = int(bytes.size());
    for (int i = 1; i <= std::min(3, n); ++i) {
        const auto b = static_cast<unsigned char>(bytes[n - i]);
        if ((b & 0xC0) == 0x80)
            continue;  // a continuation byte: look further back
        if (b >= 0xC0) {
            const int need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
            return need > i ? i : 0;
        }
        return 0;
    }
    return 0;
}

// Carries either the value or the exception out of the worker, so that the error can be thrown
// again in the awaiting coroutine.
struct Parsed {
    Json value;
    std::exception_ptr error;
};

// Decodes an answer on a worker thread (bytes as UTF-8, malformed sequences replaced), so a big
// or hostile body never holds up the UI. Too deep a nesting is a format error like any other.
QCoro::Task<Json> parseAnswer(QByteArray body) {
    Parsed parsed = co_await runWorker([body] {
        Parsed out;
        try {
            const std::string text = QString::fromUtf8(body).toStdString();
            out.value = parseBoundedJson<Json>(text.data(), qsizetype(text.size()));
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    });
    if (parsed.error)
        std::rethrow_exception(parsed.error);
    co_return std::move(parsed.value);
}

// An info answer that is not JSON, or nests too deep, is a bad answer of the provider, not a
// wrong address.
QCoro::Task<Json> parseInfoAnswer(QByteArray body) {
    // Only JSON errors are reworded here; anything else passes through unchanged.
    try {
        co_return co_await parseAnswer(std::move(body));
    } catch (const Json::exception &) {
        throw XtreamException(devText("The server didn't return a valid Xtream response.",
                                      "Sunucu geçerli bir Xtream yanıtı vermedi."));
    }
}

}  // namespace

// Held by shared pointer so that a coroutine still waiting for an answer keeps the profile and the
// client alive after its XtreamApi is gone. The client goes through deleteLater, so releasing the
// last reference does not destroy it in the middle of a call.
struct XtreamApi::Core {
    Profile profile;
    std::unique_ptr<HttpClient, void (*)(HttpClient *)> http{nullptr, [](HttpClient *c) { c->deleteLater(); }};
};

// The action is also the file name: get_vod_streams is written to get_vod_streams.json.tmp and
// becomes get_vod_streams.json. The table order is the order in which files are replaced. The
// progress text in countedList spells out "/6", so a change in the number of lists must be made
// there too.
const std::array<XtreamApi::ListAction, 6> &XtreamApi::listActions() {
    static const std::array<ListAction, 6> actions{{
        {"live_cats", "get_live_categories"},
        {"vod_cats", "get_vod_categories"},
        {"series_cats", "get_series_categories"},
        {"live", "get_live_streams"},
        {"vod", "get_vod_streams"},
        {"series", "get_series"},
    }};
    return actions;
}

XtreamApi::XtreamApi(Profile profile) : m_core(std::make_shared<Core>()) {
    m_core->profile = std::move(profile);
    HttpClient::Options options;
    options.connectTimeoutMs = kConnectTimeoutMs;
    options.idleTimeoutMs = kIdleTimeoutMs;
    options.userAgent = kUserAgent;
    m_core->http.reset(new HttpClient(options));
}

// Closes the client explicitly, because a pending coroutine may still share the core and would
// keep it from being released here.
XtreamApi::~XtreamApi() { m_core->http->close(); }

const Profile &XtreamApi::profile() const { return m_core->profile; }

// Without further parameters the query holds just the credentials, which is the request login()
// sends.
QUrl XtreamApi::api(const Core &core, const QList<QPair<QString, QString>> &params) {
    QList<QPair<QString, QString>> query{{QStringLiteral("username"), core.profile.username()},
                                         {QStringLiteral("password"), core.profile.password()}};
    query += params;
    return HttpClient::withQuery(QUrl(core.profile.base() + QStringLiteral("/player_api.php")), query);
}

QCoro::Task<QString> XtreamApi::getRaw(std::shared_ptr<Core> core, QList<QPair<QString, QString>> params,
                                       qint64 timeoutMs, qint64 maxBytes) {
    co_return QString::fromUtf8(co_await getBody(std::move(core), std::move(params), timeoutMs, maxBytes));
}

// Returns the body for status 200 only. 401 and 403 become a credentials message, every other
// status a server error with its number. `core` is taken by value so that the coroutine owns a
// share of it while it waits.
QCoro::Task<QByteArray> XtreamApi::getBody(std::shared_ptr<Core> core, QList<QPair<QString, QString>> params,
                                           qint64 timeoutMs, qint64 maxBytes) {
    HttpRequestSpec reqSpec;
    reqSpec.url = api(*core, params);
    reqSpec.deadlineMs = timeoutMs;
    reqSpec.maxBodyBytes = maxBytes;
    HttpResponse r = co_await core->http->send(std::move(reqSpec));
    if (r.status == 200)
        co_return std::move(r.body);
    const QString code = QString::number(r.status);
    if (r.status == 401 || r.status == 403)
        throw XtreamException(tr2(deviceL10n(), QStringLiteral("Wrong username or password (") + code + QStringLiteral(")."),
                                  QStringLiteral("Kullanıcı adı veya şifre hatalı (") + code + QStringLiteral(").")));
    throw XtreamException(
        tr2(deviceL10n(), QStringLiteral("Server error: HTTP ") + code, QStringLiteral("Sunucu hatası: HTTP ") + code));
}

QCoro::Task<QString> XtreamApi::rawAction(QString action) {
    return getRaw(m_core, {{QStringLiteral("action"), action}}, kListTimeoutMs, kMaxListBytes);
}

QCoro::Task<AccountInfo> XtreamApi::login() {
    std::shared_ptr<Core> core = m_core;
    QByteArray body = co_await getBody(core, {}, kLoginTimeoutMs, kLoginMaxBytes);
    Json json;
    try {
        json = co_await parseAnswer(std::move(body));
    } catch (const Json::exception &) {
        throw XtreamException(devText("The server didn't return a valid Xtream response. Check the URL.",
                                      "Sunucu geçerli bir Xtream yanıtı vermedi. URL'yi kontrol edin."));
    }
    // A reference into `json`, which therefore has to outlive the parseAccount call below.
    // member() copes with an answer that is no object, so the check can follow.
    const Json &userInfo = member(json, "user_info");
    if (!json.is_object() || !userInfo.is_object())
        throw XtreamException(devText("The server didn't return a valid Xtream response.",
                                      "Sunucu geçerli bir Xtream yanıtı vermedi."));
    // A refusal can also arrive with status 200. The number 0 and the string "0" both count as
    // one; a missing "auth" reads as "" and is let through.
    if (textForm(member(userInfo, "auth")) == QLatin1String("0"))
        throw XtreamException(devText("Wrong username or password.", "Kullanıcı adı veya şifre hatalı."));
    co_return parseAccount(userInfo);
}

AccountInfo XtreamApi::parseAccount(const Json &userInfo) {
    AccountInfo info;
    info.status = textForm(member(userInfo, "status"));
    // Seconds since the epoch, as a number or a string. Null, missing or unreadable values leave
    // the expiry unset.
    if (const auto exp = parseInt(textForm(member(userInfo, "exp_date"))))
        info.expiry = QDateTime::fromSecsSinceEpoch(*exp);
    info.maxConnections = parseIntMember(userInfo, "max_connections");
    info.activeConnections = parseIntMember(userInfo, "active_cons");
    info.trial = textForm(member(userInfo, "is_trial")) == QLatin1String("1");
    info.formats = parseOutputFormats(member(userInfo, "allowed_output_formats"));
    return info;
}

// Accepts an array or a comma-separated string: "M3U8, ts" gives "m3u8" and "ts". Any other type
// gives nothing, which differs from the empty list that an empty array or string yields.
std::optional<QStringList> XtreamApi::parseOutputFormats(const Json &value) {
    QList<Json> items;
    if (value.is_array()) {
        for (const Json &item : value)
            items.append(item);
    } else if (value.is_string()) {
        for (const QString &part : QString::fromStdString(value.get<std::string>()).split(QLatin1Char(',')))
            items.append(Json(part.toStdString()));
    } else {
        return std::nullopt;
    }
    QStringList out;
    for (const Json &item : items) {
        if (item.is_null())
            continue;
        const QString text = textForm(item).trimmed();
        if (!text.isEmpty())
            out << text.toLower();
    }
    return out;
}

QCoro::Task<qint64> XtreamApi::fetchList(std::shared_ptr<Core> core, QString action, QString tmpPath) {
    // The body goes to the file as it arrives, decoded as UTF-8 (malformed bytes replaced) and
    // written back as UTF-8, so six big lists never sit in memory together.
    auto file = std::make_shared<QFile>(tmpPath);
    // Shared pointers let the callbacks and this coroutine work on the same carry, counter and
    // file.
    auto carry = std::make_shared<QByteArray>();
    auto chars = std::make_shared<qint64>(0);
    // Counts UTF-16 units, not bytes: "é" adds 1 though it takes two bytes in the file. A short
    // write throws, so a full disk fails the list.
    auto writeText = [file, chars](const QString &text) {
        *chars += text.size();
        const QByteArray utf8 = text.toUtf8();
        if (file->write(utf8) != utf8.size())
            throw std::runtime_error("FileSystemException: cannot write " + QFile::encodeName(file->fileName()).toStdString());
    };
    HttpRequestSpec reqSpec;
    reqSpec.url = api(*core, {{QStringLiteral("action"), action}});
    reqSpec.deadlineMs = kListTimeoutMs;
    reqSpec.maxBodyBytes = kMaxListBytes;
    // The file is created only once a 200 has arrived, so a refused request does not truncate
    // anything.
    auto onHead = [file](const HttpResponse &head) {
        if (head.status != 200)
            return false;  // the status alone decides; the body is not read
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("FileSystemException: cannot create " +
                                     QFile::encodeName(file->fileName()).toStdString());
        return true;
    };
    // Prepends what the last piece left over, then holds back a new unfinished tail. With C3
    // carried over and a piece starting with A9, the two decode together as "é" instead of two
    // replacement characters. The tail has to be copied before chop() removes it.
    auto onPiece = [carry, writeText](const QByteArray &piece) {
        QByteArray bytes = *carry + piece;
        const int tail = incompleteTail(bytes);
        *carry = bytes.right(tail);
        bytes.chop(tail);
        writeText(QString::fromUtf8(bytes));
        return true;
    };
    HttpResponse r;
    try {
        r = co_await core->http->stream(std::move(reqSpec), onHead, onPiece);
        if (r.status == 200) {
            // No further piece will complete these bytes, so they are written as replacement
            // characters.
            if (!carry->isEmpty())
                writeText(QString::fromUtf8(*carry));
            // Buffered data may fail only now; checking here keeps an incomplete file from being
            // counted as a finished list.
            if (!file->flush())
                throw std::runtime_error("FileSystemException: cannot write " + QFile::encodeName(tmpPath).toStdString());
            file->close();
        }
    } catch (...) {
        // Closed before removal, since Windows does not delete a file that is still open. The
        // exception then goes on to countedList, which records it.
        file->close();
        QFile::remove(tmpPath);
        throw;
    }
    if (r.status != 200) {
        const QString code = QString::number(r.status);
        if (r.status == 401 || r.status == 403)
            throw XtreamException(tr2(deviceL10n(),
                                      QStringLiteral("Wrong username or password (") + code + QStringLiteral(")."),
                                      QStringLiteral("Kullanıcı adı veya şifre hatalı (") + code + QStringLiteral(").")));
        throw XtreamException(tr2(deviceL10n(), QStringLiteral("Server error: HTTP ") + code,
                                  QStringLiteral("Sunucu hatası: HTTP ") + code));
    }
    co_return *chars;
}

namespace {

// One instance is shared by the six downloads of a run.
struct ListRun {
    int succeeded = 0;
    std::exception_ptr firstError;
};

// Wraps a fetch so that its failure becomes an empty result plus a note in `run`. Awaiting the
// wrapper thus does not throw for a failed list, and downloadLists can wait for all of them.
QCoro::Task<std::optional<qint64>> countedList(QCoro::Task<qint64> fetch, std::shared_ptr<ListRun> run,
                                               IptvSource::CancelTest isCancelled, IptvSource::Progress progress,
                                               bool turkish) {
    try {
        const qint64 chars = co_await std::move(fetch);
        ++run->succeeded;
        // The number shows how many lists have finished, in whatever order they do, not which list
        // it was. A cancelled run reports no more progress.
        if (progress && !(isCancelled && isCancelled())) {
            const QString n = QString::number(run->succeeded);
            progress(turkish ? QStringLiteral("Liste indiriliyor (") + n + QStringLiteral("/6)")
                             : QStringLiteral("Downloading list (") + n + QStringLiteral("/6)"));
        }
        co_return chars;
    } catch (...) {
        // Later failures are dropped; the first is the one the caller gets to see.
        if (!run->firstError)
            run->firstError = std::current_exception();
        co_return std::nullopt;
    }
}

}  // namespace

// Works in two phases: all lists go to temporary files, then each replaces its old version. An
// error in the first phase leaves the old lists untouched. The result is the sum of characters
// over the lists.
QCoro::Task<qint64> XtreamApi::downloadLists(QString folder, CancelTest isCancelled, Progress progress) {
    std::shared_ptr<Core> core = m_core;
    const bool turkish = isTurkish(deviceL10n());
    const QDir dir(folder);
    auto run = std::make_shared<ListRun>();
    std::vector<QCoro::Task<std::optional<qint64>>> tasks;
    // QCoro tasks start running when they are created, so this loop sets off all six downloads
    // side by side.
    for (const ListAction &a : listActions()) {
        const QString action = QString::fromLatin1(a.action);
        tasks.push_back(countedList(fetchList(core, action, dir.filePath(action + QStringLiteral(".json.tmp"))), run,
                                    isCancelled, progress, turkish));
    }
    qint64 total = 0;
    // Every task is awaited even after one has failed, because the clean-up below must not run
    // while a download is still writing its file.
    for (auto &t : tasks)
        total += (co_await std::move(t)).value_or(0);

    // Removes the temporary files from index `from` on; those before it have already been renamed.
    auto dropTemps = [&](std::size_t from) {
        for (std::size_t i = from; i < listActions().size(); ++i)
            QFile::remove(dir.filePath(QString::fromLatin1(listActions()[i].action) + QStringLiteral(".json.tmp")));
    };
    if (run->firstError) {
        dropTemps(0);  // one list failed: the folder keeps every old list
        logLine(QStringLiteral("xtream"), QStringLiteral("list download failed; lists kept as they were"));
        std::rethrow_exception(run->firstError);
    }
    for (std::size_t i = 0; i < listActions().size(); ++i) {
        // Cancelling does not interrupt the downloads; it is checked before each replacement. If
        // it is seen at i = 2, the first two lists are new, the other four stay old, and the total
        // is returned as usual, so the caller has to check for the cancel itself.
        if (isCancelled && isCancelled()) {
            dropTemps(i);
            break;
        }
        const QString name = QString::fromLatin1(listActions()[i].action) + QStringLiteral(".json");
        // A failure here leaves the lists before `i` replaced and discards the remaining temporary
        // files.
        if (!replaceFile(dir.filePath(name + QStringLiteral(".tmp")), dir.filePath(name))) {
            dropTemps(i);
            throw std::runtime_error("FileSystemException: cannot replace " + name.toStdString());
        }
    }
    co_return total;
}

QCoro::Task<bool> XtreamApi::loadIndex(QString) { co_return false; }

// Both parts are escaped separately, so a slash inside a password becomes "%2F" and does not split
// the path into further segments.
QString XtreamApi::cred() const {
    return uriComponent(m_core->profile.username()) + QLatin1Char('/') + uriComponent(m_core->profile.password());
}

QString XtreamApi::liveUrl(qint64 streamId) const {
    return m_core->profile.base() + QStringLiteral("/live/") + cred() + QLatin1Char('/') + QString::number(streamId) +
           QStringLiteral(".ts");
}

// An empty extension falls back to "mp4": stream 7 ends in "/7.mp4".
QString XtreamApi::movieUrl(qint64 streamId, QString extension) const {
    return m_core->profile.base() + QStringLiteral("/movie/") + cred() + QLatin1Char('/') + QString::number(streamId) +
           QLatin1Char('.') + (extension.isEmpty() ? QStringLiteral("mp4") : extension);
}

QString XtreamApi::episodeUrl(QString episodeId, QString extension) const {
    return m_core->profile.base() + QStringLiteral("/series/") + cred() + QLatin1Char('/') + episodeId +
           QLatin1Char('.') + (extension.isEmpty() ? QStringLiteral("mp4") : extension);
}

// A valid answer that is not an object, such as [], becomes an empty object, so callers can look
// up keys without checking the type. Request and format errors are thrown.
QCoro::Task<Json> XtreamApi::vodInfo(qint64 streamId) {
    QByteArray body = co_await getBody(
        m_core, {{QStringLiteral("action"), QStringLiteral("get_vod_info")}, {QStringLiteral("vod_id"), QString::number(streamId)}},
        kVodInfoTimeoutMs, kVodInfoMaxBytes);
    Json json = co_await parseInfoAnswer(std::move(body));
    co_return json.is_object() ? std::move(json) : Json::object();
}

// Same contract as vodInfo, with a longer deadline and a larger cap for series with many episodes.
QCoro::Task<Json> XtreamApi::seriesInfo(qint64 seriesId) {
    QByteArray body = co_await getBody(m_core,
                                       {{QStringLiteral("action"), QStringLiteral("get_series_info")},
                                        {QStringLiteral("series_id"), QString::number(seriesId)}},
                                       kSeriesInfoTimeoutMs, kSeriesInfoMaxBytes);
    Json json = co_await parseInfoAnswer(std::move(body));
    co_return json.is_object() ? std::move(json) : Json::object();
}

// Entries that are not objects are left out. The catch covers everything, including refused
// credentials and timeouts, and drops entries collected up to then, so callers cannot tell a
// failure from an empty guide.
QCoro::Task<Json> XtreamApi::shortEpg(qint64 streamId, int limit) {
    std::shared_ptr<Core> core = m_core;
    Json out = Json::array();
    try {
        QByteArray body = co_await getBody(core,
                                           {{QStringLiteral("action"), QStringLiteral("get_short_epg")},
                                            {QStringLiteral("stream_id"), QString::number(streamId)},
                                            {QStringLiteral("limit"), QString::number(limit)}},
                                           kShortEpgTimeoutMs, kShortEpgMaxBytes);
        const Json json = co_await parseAnswer(std::move(body));
        const Json &listings = member(json, "epg_listings");
        if (listings.is_array())
            for (const Json &item : listings)
                if (item.is_object())
                    out.push_back(item);
    } catch (...) {
        // A guide line is optional: any failure is an empty guide.
        out = Json::array();
    }
    co_return out;
}

std::optional<StreamHeaders> XtreamApi::headersFor(QString) const { return std::nullopt; }

// Compares the host alone, ignoring case, port and scheme. A subdomain of the profile's host does
// not match, and neither does an empty host or a base address that cannot be parsed.
bool XtreamApi::isStreamHost(QString host) const {
    if (host.isEmpty())
        return false;
    const QUrl base(m_core->profile.base(), QUrl::TolerantMode);
    const QString own = base.isValid() ? base.host() : QString();
    return !own.isEmpty() && own.compare(host, Qt::CaseInsensitive) == 0;
}

void XtreamApi::close() { m_core->http->close(); }

}  // namespace vexo
