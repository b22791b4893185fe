/*
 * Carries a session between two devices through a web service with small JSON requests. One side
 * opens a session, polls it for a blob and acknowledges the result, while the other looks the
 * session up, sends the blob and reads the status; the sid ties these calls together. They all
 * pass through exchange, which returns a JSON object or throws a HandoffException, so the methods
 * only build the request and pick fields from the answer.
 */
#include "features/handoff/handoff_client.h"

#include "core/bounded_json.h"
#include "core/http_client.h"
#include "core/json_file.h"

#include <QPointer>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

namespace vexo {

QString handoffErrorName(HandoffError error) {
    switch (error) {
    case HandoffError::network: return QStringLiteral("network");
    case HandoffError::expired: return QStringLiteral("expired");
    case HandoffError::badSecret: return QStringLiteral("badSecret");
    case HandoffError::forbidden: return QStringLiteral("forbidden");
    case HandoffError::checkinFirst: return QStringLiteral("checkinFirst");
    case HandoffError::secretUnbound: return QStringLiteral("secretUnbound");
    case HandoffError::alreadySent: return QStringLiteral("alreadySent");
    case HandoffError::tooBig: return QStringLiteral("tooBig");
    case HandoffError::rateLimited: return QStringLiteral("rateLimited");
    case HandoffError::server: return QStringLiteral("server");
    }
    // Reached only by a value outside the enum. With no default in the switch, the compiler can
    // warn about a new error that has no name yet.
    return QStringLiteral("server");
}

// The text is built from m_error, so m_error has to stay declared before m_what: members are
// initialised in the order of their declaration.
HandoffException::HandoffException(HandoffError error) : m_error(error), m_what(text().toUtf8()) {}

QString HandoffException::text() const {
    return QStringLiteral("HandoffException(") + handoffErrorName(m_error) + QLatin1Char(')');
}

// The HTTP client lives as long as any call that uses it, so an acknowledgement started and
// dropped by its owner still ends cleanly.
struct HandoffClient::Shared {
    // A borrowed client, which its owner may destroy at any time. The pointer then turns null,
    // http() returns null and exchange reports a network error.
    QPointer<HttpClient> given;
    HttpClient *own = nullptr;
    // The last call may end inside the client's own signal: it goes once that has returned.
    ~Shared() {
        if (own)
            own->deleteLater();
    }
    HttpClient *http() const { return own ? own : given.data(); }
};

namespace {

std::string utf8(const QString &text) { return text.toStdString(); }

struct Call {
    QUrl url;
    QByteArray method;
    QByteArray body;
    qint64 deadlineMs;
};

// The body as JSON when it is valid UTF-8 and JSON; a discarded value otherwise. A large
// body is read on a worker.
QCoro::Task<Json> bodyOf(QByteArray bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    (void)decoder(bytes);
    if (decoder.hasError())
        co_return Json(Json::value_t::discarded);
    co_return co_await readBoundedJsonAsync<Json>(std::move(bytes));
}

// Turns a status other than 200 into an error, with the "detail" text to tell apart those that
// share a status. An unset detail equals none of the texts, so a bare 403 is forbidden and a bare
// 409 is server, while a 409 with "already_sent" is alreadySent.
HandoffError errorOf(int status, const Json &body) {
    std::optional<std::string> detail;
    if (body.is_object()) {
        const auto it = body.find("detail");
        if (it != body.end() && it->is_string())
            detail = it->get<std::string>();
    }
    switch (status) {
    case 403: return detail == "bad_secret" ? HandoffError::badSecret : HandoffError::forbidden;
    case 404: return HandoffError::expired;
    case 409:
        if (detail == "checkin_first")
            return HandoffError::checkinFirst;
        if (detail == "secret_unbound")
            return HandoffError::secretUnbound;
        if (detail == "already_sent")
            return HandoffError::alreadySent;
        return HandoffError::server;
    case 413: return HandoffError::tooBig;
    case 429: return HandoffError::rateLimited;
    default: return HandoffError::server;
    }
}

// One exchange: the answer's JSON object, or a HandoffException. Nothing of a body is logged.
QCoro::Task<Json> exchange(std::shared_ptr<HandoffClient::Shared> shared, Call call) {
    // The shared pointer is a parameter by value, so the coroutine itself keeps an owned client
    // alive until the exchange has ended.
    HttpClient *http = shared->http();
    if (!http)
        throw HandoffException(HandoffError::network);
    HttpRequestSpec request;
    request.url = call.url;
    request.method = call.method;
    request.body = call.body;
    if (!call.body.isEmpty() || call.method == "POST")
        request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    request.deadlineMs = call.deadlineMs;
    // No redirect is followed, so a body with the device secret goes only to the address it was
    // meant for.
    request.maxRedirects = 0;
    request.maxBodyBytes = HandoffClient::kMaxAnswerBytes;
    HttpResponse response;
    try {
        response = co_await http->send(std::move(request));
    } catch (const HttpException &e) {
        // An answer over the cap came from the server, whatever it was.
        throw HandoffException(e.kind() == HttpException::Kind::tooLarge ? HandoffError::server : HandoffError::network);
    }
    // Read before the status is looked at, because an error answer carries its detail in the body.
    Json body = co_await bodyOf(std::move(response.body));
    if (response.status == 200) {
        // Callers can look up members without checking the type first, since a 200 answer with
        // anything but an object ends here. Other success codes, such as 204, do not count as
        // success and go through errorOf.
        if (!body.is_object())
            throw HandoffException(HandoffError::server);
        co_return body;
    }
    throw HandoffException(errorOf(response.status, body));
}

// A missing member and one of another type give the same empty result, so each caller decides
// whether that is an error or has a default.
std::optional<QString> textMember(const Json &body, const char *name) {
    const auto it = body.find(name);
    if (it == body.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

QByteArray dumped(const Json &body) { return QByteArray::fromStdString(body.dump()); }

}  // namespace

HandoffClient::HandoffClient(QUrl base, HttpClient *client) : m_shared(std::make_shared<Shared>()), m_base(std::move(base)) {
    if (client) {
        m_shared->given = client;
    } else {
        // The own client gets the same limit that exchange sets on each request. A given client
        // keeps the options it came with.
        HttpClient::Options options;
        options.maxInMemoryBodyBytes = kMaxAnswerBytes;
        m_shared->own = new HttpClient(options);
    }
}

HandoffClient::~HandoffClient() = default;

namespace {

QUrl addressOf(const QUrl &base, const char *operation) {
    QUrl url = base;
    QString path = url.path();
    // Trailing slashes go first, so a base path of "/api/" and one of "/api" both lead to
    // "/api/vexotv/handoff/open".
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/vexotv/handoff/") + QLatin1String(operation));
    return url;
}

}  // namespace

QCoro::Task<HandoffSession> HandoffClient::open(QString deviceId, QString deviceSecret, QString platform, QString pub) {
    Json body = Json::object();
    body["device_id"] = utf8(deviceId);
    body["device_secret"] = utf8(deviceSecret);
    body["platform"] = utf8(platform);
    body["pub"] = utf8(pub);
    // The members of this object are read before the call first suspends, and only locals are used
    // after the await, so the client may be destroyed while the call is on its way. The other
    // calls keep to this too.
    const Json answer = co_await exchange(m_shared, Call{addressOf(m_base, "open"), "POST", dumped(body), deadlineMs});
    const auto sid = textMember(answer, "sid");
    const auto code = textMember(answer, "code");
    // A session is of no use without both values, so their absence is a server error even with
    // status 200.
    if (!sid || !code)
        throw HandoffException(HandoffError::server);
    HandoffSession session;
    session.sid = *sid;
    session.code = *code;
    // A missing or non-numeric value leaves the session's default in place.
    const auto expires = answer.find("expires_in");
    if (expires != answer.end() && expires->is_number()) {
        if (expires->is_number_float()) {
            // The fraction is cut off, so 599.9 gives 599. The clamp comes before the cast because
            // converting a double that does not fit into an integer is undefined behaviour.
            const double seconds = std::trunc(expires->get<double>());
            session.expiresIn = std::isfinite(seconds) ? qint64(std::clamp(seconds, -1e12, 1e12)) : 600;
        } else if (expires->is_number_unsigned()) {
            // Capped while still unsigned, or a value above the signed range could turn negative
            // in the cast.
            session.expiresIn = qint64(std::min<std::uint64_t>(expires->get<std::uint64_t>(), std::uint64_t(1e12)));
        } else {
            session.expiresIn = expires->get<std::int64_t>();
        }
    }
    co_return session;
}

QCoro::Task<std::optional<QString>> HandoffClient::poll(QString deviceId, QString deviceSecret, QString sid) {
    Json body = Json::object();
    body["sid"] = utf8(sid);
    body["device_id"] = utf8(deviceId);
    body["device_secret"] = utf8(deviceSecret);
    const Json answer = co_await exchange(m_shared, Call{addressOf(m_base, "poll"), "POST", dumped(body), deadlineMs});
    // Any state but "ready" means there is nothing to fetch yet. A ready answer without a text
    // blob gives the caller the same empty result.
    if (textMember(answer, "st") != QStringLiteral("ready"))
        co_return std::nullopt;
    co_return textMember(answer, "blob");
}

QCoro::Task<> HandoffClient::ack(QString deviceId, QString deviceSecret, int accounts, bool ok, QString sid) {
    Json body = Json::object();
    body["sid"] = utf8(sid);
    body["device_id"] = utf8(deviceId);
    body["device_secret"] = utf8(deviceSecret);
    body["ok"] = ok;
    body["n_accounts"] = accounts;
    // The answer's content is dropped, but it still has to be a 200 with a JSON object, or this
    // throws.
    co_await exchange(m_shared, Call{addressOf(m_base, "ack"), "POST", dumped(body), deadlineMs});
}

QCoro::Task<> HandoffClient::send(QString blob, QString sid) {
    Json body = Json::object();
    body["sid"] = utf8(sid);
    body["blob"] = utf8(blob);
    co_await exchange(m_shared, Call{addressOf(m_base, "send"), "POST", dumped(body), deadlineMs});
}

// Looks a session up by sid, by code or by both, and puts only the given ones in the query.
QCoro::Task<HandoffInfo> HandoffClient::info(std::optional<QString> code, std::optional<QString> sid) {
    QList<QPair<QString, QString>> query;
    if (sid)
        query.append({QStringLiteral("sid"), *sid});
    if (code)
        query.append({QStringLiteral("code"), *code});
    const QUrl url = HttpClient::withQuery(addressOf(m_base, "info"), query);
    const Json answer = co_await exchange(m_shared, Call{url, "GET", {}, deadlineMs});
    HandoffInfo info;
    info.sid = textMember(answer, "sid");
    // The answer's own sid comes first, then the one asked for. It stays unset only when the
    // lookup went by code alone and the answer names none.
    if (!info.sid)
        info.sid = sid;
    info.platform = textMember(answer, "platform").value_or(QString());
    info.state = textMember(answer, "state").value_or(QStringLiteral("waiting"));
    info.pub = textMember(answer, "pub");
    co_return info;
}

QCoro::Task<HandoffStatus> HandoffClient::status(QString sid) {
    const QUrl url = HttpClient::withQuery(addressOf(m_base, "status"), {{QStringLiteral("sid"), sid}});
    const Json answer = co_await exchange(m_shared, Call{url, "GET", {}, deadlineMs});
    HandoffStatus status;
    // An answer without a state reads as still waiting, never as finished.
    status.st = textMember(answer, "st").value_or(QStringLiteral("waiting"));
    co_return status;
}

std::unique_ptr<HandoffClient> makeHandoffClient(const QUrl &base, HttpClient *client) {
    return std::make_unique<HandoffClient>(base, client);
}

// Returns a reference to the one factory of the process, so assigning to it changes what later
// callers get. Until then it is makeHandoffClient.
HandoffClientFactory &handoffClientFactory() {
    static HandoffClientFactory factory = makeHandoffClient;
    return factory;
}

}  // namespace vexo
