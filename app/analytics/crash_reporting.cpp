/*
 * Reports errors, messages and stored crashes to one endpoint while the user consents. Telemetry
 * hooks lead to the capture methods, which do nothing until start() has succeeded. Each event
 * passes through report(), where filter() checks consent and rate and strips details, then
 * eventBody() turns it into JSON and send() posts it. Tags and breadcrumbs are shared state: they
 * are attached to live events and also mirrored into CrashCapture, so that a crash leaves them in
 * its report file for sendPending() to read at a later start. close() stops the whole path.
 */
#include "analytics/crash_reporting.h"

#include "core/clock.h"
#include "core/http_client.h"
#include "core/json_file.h"
#include "core/redact.h"
#include "core/telemetry.h"
#include "data/stores/settings_store.h"
#include "platform/crash_capture.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>

#ifndef VEXO_CRASH_DSN
#define VEXO_CRASH_DSN ""
#endif

namespace vexo {

namespace {

// Counted by CrashRateLimiter over one run and over the last minute; stored reports draw on the
// same allowance as live events.
constexpr int kMaxEventsPerRun = 20;
constexpr int kMaxEventsPerMinute = 3;
constexpr int kMaxWaitingReports = 5;

// The JSON library's dump() throws on text that is not valid UTF-8; QString::toStdString()
// produces UTF-8.
std::string utf8(const QString &s) { return s.toStdString(); }

Json variantToJson(const QVariant &v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return v.toLongLong();
    case QMetaType::Double:
        return v.toDouble();
    default:
        // Types without a case of their own go as their text form, which is empty for types
        // QVariant cannot convert, such as a map.
        return utf8(v.toString());
    }
}

Json crumbJson(const CrashBreadcrumb &c) {
    Json j = Json::object();
    j["timestamp"] = utf8(QDateTime::fromMSecsSinceEpoch(c.atMs, Qt::UTC).toString(Qt::ISODateWithMs));
    j["message"] = utf8(c.message);
    j["category"] = utf8(c.category);
    j["level"] = utf8(c.level);
    if (c.data) {
        Json data = Json::object();
        for (auto it = c.data->cbegin(); it != c.data->cend(); ++it)
            data[utf8(it.key())] = variantToJson(it.value());
        j["data"] = std::move(data);
    }
    return j;
}

// Reads back what crumbJson() wrote into the crash context. Missing or wrongly typed texts become
// empty and an empty level becomes "info", so a damaged entry still gives a crumb; only a value
// that is no object gives nullopt.
std::optional<CrashBreadcrumb> crumbFromJson(const Json &j) {
    if (!j.is_object())
        return std::nullopt;
    auto text = [&j](const char *key) {
        return j.contains(key) && j[key].is_string() ? QString::fromStdString(j[key].get<std::string>()) : QString();
    };
    CrashBreadcrumb c;
    c.message = text("message");
    c.category = text("category");
    c.level = text("level").isEmpty() ? QStringLiteral("info") : text("level");
    c.atMs = QDateTime::fromString(text("timestamp"), Qt::ISODateWithMs).toMSecsSinceEpoch();
    if (j.contains("data") && j["data"].is_object()) {
        QVariantMap data;
        // Values that are not strings come back as their JSON text, so a number 12 returns as "12"
        // and not as a number.
        for (auto it = j["data"].begin(); it != j["data"].end(); ++it)
            data.insert(QString::fromStdString(it.key()),
                        it.value().is_string() ? QVariant(QString::fromStdString(it.value().get<std::string>()))
                                               : QVariant(QString::fromStdString(it.value().dump())));
        c.data = data;
    }
    return c;
}

}  // namespace

QString crashReportDsn() { return QStringLiteral(VEXO_CRASH_DSN); }

// Accepts a key of exactly 32 lowercase hex digits in the user part and a path of one slash
// followed by digits. A path "/42" becomes "/api/42/report" on the same scheme, host and port. The
// key is kept apart from the endpoint and travels in a header. Anything else gives nullopt, and
// without a target start() stays off.
std::optional<CrashTarget> CrashTarget::fromDsn(const QString &dsn) {
    const QUrl u(dsn.trimmed(), QUrl::StrictMode);
    static const QRegularExpression keyForm(QStringLiteral("^[0-9a-f]{32}$"));
    static const QRegularExpression projectForm(QStringLiteral("^/[0-9]+$"));
    if (!u.isValid() || u.host().isEmpty() || !HttpClient::isSendable(u))
        return std::nullopt;
    if (!keyForm.match(u.userName()).hasMatch() || !projectForm.match(u.path()).hasMatch())
        return std::nullopt;
    CrashTarget t;
    t.key = u.userName();
    QUrl endpoint;
    endpoint.setScheme(u.scheme());
    endpoint.setHost(u.host());
    // port() is -1 when the address names none, and setPort(-1) leaves it unset.
    endpoint.setPort(u.port());
    endpoint.setPath(QStringLiteral("/api") + u.path() + QStringLiteral("/report"));
    t.endpoint = endpoint;
    return t;
}

bool CrashRateLimiter::allow() {
    const QDateTime now = Clock::now();
    // Entries stay until they are more than 60 full seconds old. With events at 0, 10 and 20 s, a
    // fourth at 60 s is refused, while at 61 s the first has aged out and it passes. Refused calls
    // are not recorded and so do not prolong the wait.
    m_recent.erase(std::remove_if(m_recent.begin(), m_recent.end(),
                                  [&now](const QDateTime &t) { return t.secsTo(now) > 60; }),
                   m_recent.end());
    if (m_sent >= kMaxEventsPerRun || m_recent.size() >= kMaxEventsPerMinute)
        return false;
    ++m_sent;
    m_recent << now;
    return true;
}

// Returns nullopt when the whole crumb has to go, and otherwise a copy with its address and
// message redacted. An empty isStreamHost function skips the host test.
std::optional<CrashBreadcrumb> scrubCrashBreadcrumb(std::optional<CrashBreadcrumb> crumb,
                                                    const std::function<bool(const QString &)> &isStreamHost) {
    if (!crumb)
        return std::nullopt;
    if (crumb->data) {
        const QVariantMap &data = *crumb->data;
        const QVariant urlValue = data.value(QStringLiteral("url"));
        const QVariant queryValue = data.value(QStringLiteral("http.query"));
        const bool urlIsText = urlValue.typeId() == QMetaType::QString;
        const QString url = urlIsText ? urlValue.toString() : QString();
        const QString query = queryValue.typeId() == QMetaType::QString ? queryValue.toString() : QString();
        // Address and query are joined for the search, because a marker may sit in either field. A
        // match drops the crumb as a whole instead of trying to redact it.
        const QString probe = url + QLatin1Char('?') + query;
        for (const char *marker : {"password=", "/live/", "/movie/", "/series/"})
            if (probe.contains(QLatin1String(marker)))
                return std::nullopt;
        const QUrl parsed(url, QUrl::StrictMode);
        const QString host = parsed.isValid() ? parsed.host() : QString();
        if (!host.isEmpty() && isStreamHost && isStreamHost(host))
            return std::nullopt;
        QVariantMap kept = data;
        // These two fields repeat parts of the address outside "url", where the redaction below
        // would not reach them.
        kept.remove(QStringLiteral("http.query"));
        kept.remove(QStringLiteral("http.fragment"));
        if (urlIsText)
            kept.insert(QStringLiteral("url"), redactUrls(url));
        crumb->data = kept;
    }
    if (!crumb->message.isEmpty())
        crumb->message = redactUrls(crumb->message);
    return crumb;
}

// Builds a new request that carries over only the address, so other fields of the original do not
// follow. An address that QUrl rejects is cut at the first question mark instead.
CrashRequest scrubCrashRequest(const CrashRequest &request) {
    QUrl u(request.url);
    u.setQuery(QString());
    u.setFragment(QString());
    CrashRequest out;
    out.url = redactUrls(u.isValid() ? u.toString() : request.url.section(QLatin1Char('?'), 0, 0));
    return out;
}

QString scrubCrashMessage(const QString &message) { return redactUrls(message); }

CrashReporting *CrashReporting::instance() {
    static CrashReporting *s = new CrashReporting;
    return s;
}

CrashReporting::CrashReporting(QObject *parent) : QObject(parent) {}

CrashReporting::~CrashReporting() {
    QObject::disconnect(m_settingsConnection);
    // The client is a child of this object and is deleted with it, so closing it is enough here.
    if (m_client)
        m_client->close();
}

// May run before start(), since each target method returns while m_running is false. The QPointer
// turns the hooks into no-ops once this object is gone.
void CrashReporting::installHooks() {
    QPointer<CrashReporting> self(this);
    Telemetry::setHooks(Telemetry::Hooks{
        [self](const QString &error, const QString &stack) {
            if (self)
                self->captureError(error, stack);
        },
        [self](const QString &key, const QString &value) {
            if (self)
                self->setTag(key, value);
        },
        [self](const QString &message, const QString &category) {
            if (self)
                self->addBreadcrumb(message, category);
        },
        [self](const QString &message, const QString &fingerprint, const QMap<QString, QString> &tags) {
            if (self)
                self->captureMessage(message, fingerprint, tags);
        },
    });
}

// Returns whether reporting is running. showRoot is called once on either path, so the interface
// appears with or without consent. A call while already running replaces the configuration but
// neither installs anything again nor deletes waiting reports.
bool CrashReporting::start(Config config, const std::function<void()> &showRoot) {
    m_config = std::move(config);
    const bool consent = m_config.consent && m_config.consent().value_or(false);
    if (m_running || !consent || !m_config.target) {
        // Nothing may leave: reports of an earlier crash go unsent.
        if (!m_running)
            for (const CrashCapture::Report &r : CrashCapture::pending(m_config.folder))
                QFile::remove(r.path);
        if (showRoot)
            showRoot();
        return m_running;
    }
    QPointer<CrashReporting> self(this);
    Telemetry::setShutdown([self]() -> QCoro::Task<> {
        if (self)
            co_await self->close();
    });
    if (m_config.settings)
        m_settingsConnection = connect(m_config.settings, &SettingsStore::changed, this, [this] {
            // The setting is read again here because the signal fires for other settings too.
            if (!m_config.settings->crashReporting())
                Telemetry::optOut();
        });
    HttpClient::Options options;
    options.connectTimeoutMs = kRequestTimeoutMs;
    options.maxInMemoryBodyBytes = 64 * 1024;
    m_client = new HttpClient(options, this);
    // Set before sendPending(), because report() refuses everything while it is false.
    m_running = true;
    if (m_config.captureCrashes && !m_config.folder.isEmpty())
        CrashCapture::install(m_config.folder);
    // Has to follow install(), since it returns early while no capture is installed.
    updateCrashContext();
    Telemetry::setActive(true);
    if (showRoot)
        showRoot();
    // Comes after showRoot so that stored reports do not hold up the first display.
    sendPending();
    return true;
}

QCoro::Task<> CrashReporting::close() {
    // Cleared first, so events arriving during shutdown are ignored. There is no suspension point,
    // so the whole body runs within the call.
    m_running = false;
    QObject::disconnect(m_settingsConnection);
    CrashCapture::uninstall();
    if (m_client) {
        HttpClient *client = m_client;
        // The member is cleared before the client is closed, so report() finds no client from here
        // on; deletion waits for the event loop.
        m_client = nullptr;
        client->close();
        client->deleteLater();
    }
    co_return;
}

void CrashReporting::captureError(const QString &error, const QString &stackTrace) {
    if (!m_running)
        return;
    CrashEvent e;
    // The text and stack trace are redacted later, in filter().
    e.exceptions << CrashException{QStringLiteral("Error"), error, stackTrace};
    report(std::move(e));
}

void CrashReporting::setTag(const QString &key, const QString &value) {
    if (!m_running)
        return;
    m_tags.insert(key, value);
    updateCrashContext();
}

void CrashReporting::addBreadcrumb(const QString &message, const QString &category) {
    if (!m_running)
        return;
    CrashBreadcrumb c;
    c.message = message;
    c.category = category;
    record(c);
}

void CrashReporting::record(const CrashBreadcrumb &crumb) {
    if (!m_running)
        return;
    // Scrubbed on entry, because the list is later copied into events and into the crash context
    // without another pass for live crumbs.
    std::optional<CrashBreadcrumb> kept = scrubCrashBreadcrumb(crumb, m_config.isStreamHost);
    if (!kept)
        return;
    if (!kept->atMs)
        kept->atMs = Clock::nowMs();
    m_breadcrumbs << *kept;
    // Drops from the front, so the newest kMaxBreadcrumbs remain.
    while (m_breadcrumbs.size() > kMaxBreadcrumbs)
        m_breadcrumbs.removeFirst();
    updateCrashContext();
}

void CrashReporting::captureMessage(const QString &message, const QString &fingerprint,
                                    const QMap<QString, QString> &tags) {
    if (!m_running)
        return;
    CrashEvent e;
    e.level = QStringLiteral("info");
    e.message = redactUrls(message);
    // A list with the one fingerprint the caller passed.
    e.fingerprint = {fingerprint};
    for (auto it = tags.cbegin(); it != tags.cend(); ++it)
        e.tags.insert(it.key(), redactUrls(it.value()));
    report(std::move(e));
}

// The last gate before an event is serialised. Consent is read anew for each event and before the
// limiter, so an event refused for lack of consent does not use up the allowance. An event that
// passes counts against it even if delivery fails later.
std::optional<CrashEvent> CrashReporting::filter(CrashEvent event) {
    const std::optional<bool> consent = m_config.consent ? m_config.consent() : std::nullopt;
    if (!consent.value_or(false))
        return std::nullopt;
    if (!m_limiter.allow())
        return std::nullopt;
    if (event.request)
        event.request = scrubCrashRequest(*event.request);
    for (CrashException &x : event.exceptions) {
        x.value = redactUrls(x.value);
        x.stackTrace = redactUrls(x.stackTrace);
    }
    event.message = scrubCrashMessage(event.message);
    event.user.reset();
    // Removed here for live and stored events alike, wherever the tag was set.
    event.tags.remove(QStringLiteral("profile_host"));
    return event;
}

QByteArray CrashReporting::eventBody(const CrashEvent &event) const {
    Json j = Json::object();
    // Two random 64-bit halves, each padded with zeros to 16 hex digits, give an id of constant
    // length 32; without padding a small half such as ab would shorten it.
    j["event_id"] = QByteArray::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, '0')
                        .append(QByteArray::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, '0'))
                        .toStdString();
    j["timestamp"] = utf8(QDateTime::fromMSecsSinceEpoch(event.atMs, Qt::UTC).toString(Qt::ISODateWithMs));
    j["level"] = utf8(event.level);
    j["platform"] = "native";
    j["environment"] = "production";
    if (!event.exceptions.isEmpty()) {
        Json list = Json::array();
        for (const CrashException &x : event.exceptions)
            list.push_back(Json{{"type", utf8(x.type)}, {"value", utf8(x.value)}, {"stacktrace", utf8(x.stackTrace)}});
        j["exception"] = std::move(list);
    }
    if (!event.message.isEmpty())
        j["message"] = utf8(event.message);
    if (!event.fingerprint.isEmpty()) {
        Json list = Json::array();
        for (const QString &f : event.fingerprint)
            list.push_back(utf8(f));
        j["fingerprint"] = std::move(list);
    }
    Json tags = Json::object();
    for (auto it = event.tags.cbegin(); it != event.tags.cend(); ++it)
        tags[utf8(it.key())] = utf8(it.value());
    j["tags"] = std::move(tags);
    Json crumbs = Json::array();
    for (const CrashBreadcrumb &c : event.breadcrumbs)
        crumbs.push_back(crumbJson(c));
    j["breadcrumbs"] = std::move(crumbs);
    if (event.request)
        j["request"] = Json{{"url", utf8(event.request->url)}};
    return QByteArray::fromStdString(j.dump());
}

void CrashReporting::report(CrashEvent event, const QString &fromFile) {
    if (!event.atMs)
        event.atMs = Clock::nowMs();
    // A stored event belongs to an earlier run and brings its own tags and breadcrumbs, so the
    // current ones must not be mixed in. For a live event, a current tag replaces one of the same
    // name on the event.
    if (fromFile.isEmpty()) {
        event.tags.insert(m_tags);
        event.breadcrumbs = m_breadcrumbs;
    }
    std::optional<CrashEvent> kept = m_running ? filter(std::move(event)) : std::nullopt;
    if (!kept || !m_client) {
        // A stored report that is refused here is deleted and not offered again at the next start.
        if (!fromFile.isEmpty())
            QFile::remove(fromFile);
        return;
    }
    send(eventBody(*kept), fromFile);
}

QCoro::Task<> CrashReporting::send(QByteArray body, QString fromFile) {
    // The coroutine can outlive this object, so after the await it goes through this guard. The
    // endpoint and key are copied into the request before that point.
    QPointer<CrashReporting> self(this);
    QPointer<HttpClient> client(m_client);
    HttpRequestSpec request;
    request.url = m_config.target->endpoint;
    request.method = "POST";
    request.body = body;
    request.headers = {{"Content-Type", "application/json"}, {"X-Report-Key", m_config.target->key.toLatin1()}};
    request.connectTimeoutMs = kRequestTimeoutMs;
    request.deadlineMs = kRequestTimeoutMs;
    ++m_inFlight;
    bool delivered = false;
    try {
        // Stays 0 when no response head arrives, which counts as not delivered.
        int status = 0;
        co_await client->stream(
            request,
            [&status](const HttpResponse &head) {
                status = head.status;
                return false;
            },
            [](const QByteArray &) { return false; });
        // Any answer below 500 settles the report: after 200 or 400 its file is deleted, since the
        // same body would meet the same answer. After 503 or an exception the file stays. Live
        // events have no file and are not retried.
        delivered = status > 0 && status < 500;
    } catch (...) {
    }
    // A report from disk waits for the next start when the service could not take it.
    if (delivered && !fromFile.isEmpty())
        QFile::remove(fromFile);
    // The file is handled above this check, so it is removed even if the object is gone; the
    // counter below is a member and needs the object.
    if (!self)
        co_return;
    if (--m_inFlight == 0)
        Q_EMIT idle();
}

void CrashReporting::sendPending() {
    QList<CrashCapture::Report> reports = CrashCapture::pending(m_config.folder);
    // Shortens the list from the front, so with eight files the first three are deleted unsent.
    while (reports.size() > kMaxWaitingReports)
        QFile::remove(reports.takeFirst().path);
    for (const CrashCapture::Report &r : std::as_const(reports)) {
        CrashEvent e;
        e.level = QStringLiteral("fatal");
        e.atMs = r.atMs;
        const QString name = CrashCapture::signalName(r.signal);
        e.exceptions << CrashException{name, QStringLiteral("The app stopped on ") + name,
                                       r.frames.join(QLatin1Char('\n'))};
        // Parsed without exceptions: broken text gives a discarded value, which is not an object,
        // and the crash is reported without tags and breadcrumbs.
        const Json context = Json::parse(r.context.toStdString(), nullptr, false);
        if (context.is_object()) {
            if (context.contains("tags") && context["tags"].is_object())
                for (auto it = context["tags"].begin(); it != context["tags"].end(); ++it)
                    if (it.value().is_string())
                        e.tags.insert(QString::fromStdString(it.key()),
                                      QString::fromStdString(it.value().get<std::string>()));
            if (context.contains("breadcrumbs") && context["breadcrumbs"].is_array())
                for (const Json &c : context["breadcrumbs"])
                    if (auto crumb = scrubCrashBreadcrumb(crumbFromJson(c), m_config.isStreamHost))
                        e.breadcrumbs << *crumb;
        }
        report(std::move(e), r.path);
    }
}

// Runs after each change of tags or breadcrumbs, so the text is ready before a crash; building
// JSON allocates memory, which a signal handler must not do.
void CrashReporting::updateCrashContext() {
    if (!CrashCapture::installed())
        return;
    Json tags = Json::object();
    for (auto it = m_tags.cbegin(); it != m_tags.cend(); ++it)
        if (it.key() != QLatin1String("profile_host"))
            tags[utf8(it.key())] = utf8(it.value());
    Json crumbs = Json::array();
    // The newest that fit: the context has a fixed room.
    QByteArray text;
    // Each round leaves out more of the oldest crumbs, about a quarter of the list at a time, and
    // the first text that fits is used. With 8 crumbs the step is 2, so it tries all 8, then the
    // newest 6, 4, 2 and none. The minimum step of 1 keeps the loop moving for lists shorter than
    // four.
    for (qsizetype from = 0; from <= m_breadcrumbs.size(); from += std::max<qsizetype>(1, m_breadcrumbs.size() / 4)) {
        crumbs = Json::array();
        for (qsizetype i = from; i < m_breadcrumbs.size(); ++i)
            crumbs.push_back(crumbJson(m_breadcrumbs[i]));
        text = QByteArray::fromStdString(Json{{"tags", tags}, {"breadcrumbs", crumbs}}.dump());
        if (text.size() <= CrashCapture::kMaxContextBytes)
            break;
        if (from == m_breadcrumbs.size())
            text = "{}";
    }
    CrashCapture::setContext(text);
}

}  // namespace vexo
