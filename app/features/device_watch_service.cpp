#include "features/device_watch_service.h"

#include "core/bounded_json.h"
#include "core/clock.h"
#include "core/http_client.h"
#include "core/log.h"
#include "data/stores/progress.h"
#include "features/device_identity.h"
#include "features/maker_services.h"
#include "l10n/app_localizations.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QSet>

#include <algorithm>

namespace vexo {

namespace {

const QString kTag = QStringLiteral("devices");

HttpClient *sharedClient() {
    static HttpClient *client = [] {
        HttpClient::Options options;
        options.maxInMemoryBodyBytes = DeviceWatchService::kMaxAnswerBytes;
        options.idleTimeoutMs = 30000;
        return new HttpClient(options);
    }();
    return client;
}

const Json &member(const Json &object, const char *key) {
    static const Json none;
    const auto it = object.find(key);
    return it == object.end() ? none : *it;
}

QString textOf(const Json &value) {
    if (value.is_null())
        return QString();
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

QString platformOf(const Json &object) {
    const Json &p = member(object, "platform");
    if (p.is_null())
        return QString();
    if (!p.is_string())
        throw DeviceListError("a device's \"platform\" is not text");
    return QString::fromStdString(p.get<std::string>());
}

QString modelOf(const Json &object) {
    const Json &m = member(object, "model");
    return m.is_string() ? QString::fromStdString(m.get<std::string>()).trimmed() : QString();
}

const Json &arrayOf(const Json &answer, const char *key) {
    static const Json empty = Json::array();
    const Json &v = member(answer, key);
    return v.is_array() ? v : empty;
}

}  // namespace

DeviceWatchService *DeviceWatchService::instance() {
    static DeviceWatchService *s = new DeviceWatchService;
    return s;
}

DeviceWatchService::DeviceWatchService(DeviceIdentity *identity, QObject *parent)
    : QObject(parent), apiBase(makerApiBase()), m_identity(identity ? identity : DeviceIdentity::instance()) {}

DeviceWatchService::~DeviceWatchService() = default;

QCoro::Task<> DeviceWatchService::init() {
    if (m_started)
        co_return;
    m_started = true;
    connect(m_identity, &DeviceIdentity::newDeviceCountChanged, this, &DeviceWatchService::onCount);
    connect(m_identity, &DeviceIdentity::changed, this, &DeviceWatchService::onIdentity);
    onIdentity();
}

// --- Parsing ----------------------------------------------------------------------------------

QDateTime DeviceWatchService::parseTime(const Json &value) {
    if (!value.is_string())
        return QDateTime();
    const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(text, Qt::ISODate);
    return t.isValid() ? t.toLocalTime() : QDateTime();
}

QList<AccountDevice> DeviceWatchService::parseAccountDevices(const Json &value) {
    QList<AccountDevice> out;
    if (!value.is_array())
        return out;
    for (const Json &e : value) {
        if (!e.is_object())
            continue;
        AccountDevice d;
        d.key = textOf(member(e, "key"));
        d.ref = textOf(member(e, "ref"));
        d.platform = platformOf(e);
        d.model = modelOf(e);
        d.firstSeen = parseTime(member(e, "first_seen_at"));
        d.lastSeen = parseTime(member(e, "last_seen_at"));
        const Json &self = member(e, "this");
        d.isThis = self.is_boolean() && self.get<bool>();
        out.append(std::move(d));
    }
    return out;
}

QList<DeviceAlert> DeviceWatchService::parseDeviceAlerts(const Json &value) {
    QList<DeviceAlert> out;
    if (!value.is_array())
        return out;
    QSet<qint64> seen;
    for (const Json &e : value) {
        if (!e.is_object())
            continue;
        const std::optional<qint64> id = jsonInt(member(e, "id"));
        if (!id || seen.contains(*id))
            continue;
        seen.insert(*id);
        DeviceAlert a;
        a.id = *id;
        a.platform = platformOf(e);
        a.model = modelOf(e);
        a.at = parseTime(member(e, "at"));
        out.append(std::move(a));
    }
    std::stable_sort(out.begin(), out.end(), [](const DeviceAlert &a, const DeviceAlert &b) { return a.id > b.id; });
    return out;
}

QString DeviceWatchService::platformLabel(const AppLocalizations &l10n, const QString &platform) {
    if (platform == QLatin1String("ios"))
        return QStringLiteral("iPhone / iPad");
    if (platform == QLatin1String("android"))
        return QStringLiteral("Android");
    if (platform == QLatin1String("android-tv"))
        return QStringLiteral("Android TV");
    if (platform == QLatin1String("tizen"))
        return QStringLiteral("Samsung TV");
    static const QSet<QString> computers{QStringLiteral("desktop"), QStringLiteral("tv-preview"), QStringLiteral("macos"),
                                         QStringLiteral("windows"), QStringLiteral("linux")};
    if (computers.contains(platform))
        return tr2(l10n, QStringLiteral("Computer"), QStringLiteral("Bilgisayar"));
    return tr2(l10n, QStringLiteral("Unknown device"), QStringLiteral("Bilinmeyen cihaz"));
}

QString DeviceWatchService::platformIcon(const QString &platform) {
    if (platform == QLatin1String("ios") || platform == QLatin1String("android"))
        return QStringLiteral("phone");
    if (platform == QLatin1String("android-tv") || platform == QLatin1String("tizen"))
        return QStringLiteral("tv");
    static const QSet<QString> computers{QStringLiteral("desktop"), QStringLiteral("tv-preview"), QStringLiteral("macos"),
                                         QStringLiteral("windows"), QStringLiteral("linux")};
    return computers.contains(platform) ? QStringLiteral("computer") : QStringLiteral("devices_other");
}

QString DeviceWatchService::deviceLabel(const AppLocalizations &l10n, const QString &platform, const QString &model) {
    const QString label = platformLabel(l10n, platform);
    const QString m = model.trimmed();
    return m.isEmpty() ? label : label + QStringLiteral(" · ") + m;
}

// --- The request ------------------------------------------------------------------------------

QCoro::Task<DeviceWatchService::Answer> DeviceWatchService::post(QUrl base, QString account, std::optional<qint64> ack,
                                                                 QString deviceId, std::optional<QString> deviceSecret,
                                                                 std::optional<QString> forget) {
    Answer out;
    if (base.isEmpty())
        co_return out;
    Json body = Json::object();
    body["device_id"] = deviceId.toStdString();
    body["account"] = account.toStdString();
    if (deviceSecret)
        body["device_secret"] = deviceSecret->toStdString();
    if (ack)
        body["ack"] = *ack;
    if (forget)
        body["forget"] = forget->toStdString();
    HttpRequestSpec request;
    request.url = serviceUrl(base, QStringLiteral("/vexotv/devices"));
    request.method = "POST";
    request.body = QByteArray::fromStdString(body.dump());
    request.headers = {{"Content-Type", "application/json"}};
    request.deadlineMs = kRequestDeadlineMs;
    request.maxBodyBytes = kMaxAnswerBytes;
    try {
        const HttpResponse response = co_await sharedClient()->send(std::move(request));
        if (response.status == 403) {
            out.kind = Answer::Kind::forbidden;
        } else if (response.status == 404) {
            out.kind = Answer::Kind::notFound;
        } else if (response.status == 200) {
            Json doc = co_await readBoundedJsonAsync<Json>(response.body);
            if (doc.is_object()) {
                out.kind = Answer::Kind::object;
                out.body = std::move(doc);
            }
        }
        if (out.kind == Answer::Kind::none)
            logLine(kTag, QStringLiteral("devices answered %1").arg(response.status));
    } catch (const HttpException &e) {
        logLine(kTag, QStringLiteral("devices request failed: ") + HttpException::code(e.kind()));
    } catch (const std::exception &) {
        logLine(kTag, QStringLiteral("devices request failed"));
    }
    co_return out;
}

// --- Runs -------------------------------------------------------------------------------------

void DeviceWatchService::clearLists() {
    m_devices.clear();
    m_alerts.clear();
}

QCoro::Task<bool> DeviceWatchService::run(std::optional<qint64> ack, std::optional<QString> forget) {
    QPointer<DeviceWatchService> self(this);
    const std::optional<QString> account = m_identity->syncAccount();
    const std::optional<QString> deviceId = m_identity->deviceId();
    if (!account || account->isEmpty() || !deviceId) {
        clearLists();
        m_error = QStringLiteral("noAccount");
        m_account = account;
        Q_EMIT changed();
        co_return false;
    }
    m_busy = true;
    Q_EMIT changed();

    QPointer<DeviceIdentity> identity(m_identity);
    auto stillOurs = [&] { return self && identity && identity->syncAccount() == account; };
    auto send = [&](std::optional<QString> f) {
        return post(apiBase, *account, ack, *deviceId, identity ? identity->deviceSecret() : std::nullopt, std::move(f));
    };
    bool result = false;
    try {
        Answer answer = co_await send(forget);
        bool dropped = !stillOurs();
        if (!dropped && answer.kind == Answer::Kind::none && (ack || forget)) {
            co_await Clock::delay(retryDelay());
            dropped = !stillOurs();
            if (!dropped)
                answer = co_await send(forget);
        }
        if (!dropped && answer.kind == Answer::Kind::notFound) {
            m_ownCheckIn = true;
            try {
                co_await identity->checkIn(true);
            } catch (...) {
            }
            if (self)
                m_ownCheckIn = false;
            dropped = !stillOurs();
            if (!dropped)
                answer = co_await send(forget);
        }
        if (!dropped && forget && answer.kind == Answer::Kind::notFound) {
            answer = co_await send(std::nullopt);
            dropped = !stillOurs();
        }
        if (!self)
            co_return false;
        if (!dropped && stillOurs()) {
            switch (answer.kind) {
            case Answer::Kind::none:
            case Answer::Kind::notFound:
                m_error = QStringLiteral("network");
                break;
            case Answer::Kind::forbidden:
                m_error = QStringLiteral("verify");
                break;
            case Answer::Kind::object: {
                QList<AccountDevice> devices = parseAccountDevices(arrayOf(answer.body, "devices"));
                QList<DeviceAlert> alerts = parseDeviceAlerts(arrayOf(answer.body, "alerts"));
                m_devices = std::move(devices);
                m_alerts = std::move(alerts);
                m_account = account;
                m_error.clear();
                m_loaded = true;
                m_settingCount = true;
                m_identity->setNewDeviceCount(int(m_alerts.size()));
                m_settingCount = false;
                result = true;
                break;
            }
            }
        }
    } catch (...) {
        if (self) {
            m_ownCheckIn = false;
            m_settingCount = false;
            m_busy = false;
            Q_EMIT changed();
        }
        throw;
    }
    m_busy = false;
    Q_EMIT changed();
    co_return result;
}

QCoro::Task<bool> DeviceWatchService::refresh(std::optional<qint64> ack, std::optional<QString> forget) {
    QPointer<DeviceWatchService> self(this);
    if (m_running && !ack && !forget) {
        co_await qCoro(this, &DeviceWatchService::runEnded);
        co_return self && m_error.isEmpty() && m_loaded;
    }
    while (m_running) {
        co_await qCoro(this, &DeviceWatchService::runEnded);
        if (!self)
            co_return false;
    }
    m_running = true;
    bool result = false;
    std::exception_ptr failure;
    try {
        result = co_await run(ack, forget);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    m_running = false;
    Q_EMIT runEnded();
    const std::optional<int> pending = std::exchange(m_pendingCount, std::nullopt);
    if (m_again || (pending && m_error.isEmpty() && m_loaded && m_alerts.size() < *pending)) {
        m_again = false;
        refreshInBackground();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

void DeviceWatchService::refreshInBackground() {
    [](QPointer<DeviceWatchService> self) -> QCoro::Task<> {
        try {
            co_await self->refresh();
        } catch (const std::exception &e) {
            logLine(kTag, QStringLiteral("refresh failed: ") + QString::fromUtf8(e.what()));
        }
    }(this);
}

QCoro::Task<bool> DeviceWatchService::forget(AccountDevice device) { return refresh(std::nullopt, device.key); }

QCoro::Task<bool> DeviceWatchService::dismissAll() {
    if (m_alerts.isEmpty())
        return []() -> QCoro::Task<bool> { co_return true; }();
    qint64 newest = m_alerts.first().id;
    for (const DeviceAlert &a : m_alerts)
        newest = std::max(newest, a.id);
    return refresh(newest, std::nullopt);
}

// --- Following the identity -------------------------------------------------------------------

void DeviceWatchService::onIdentity() {
    const std::optional<QString> account = m_identity->syncAccount();
    const bool accountChanged = account != m_account;
    if (accountChanged) {
        m_account = account;
        clearLists();
        m_error.clear();
        m_loaded = false;
        Q_EMIT changed();
    }
    if (!account)
        return;
    if (accountChanged) {
        if (!m_running)
            refreshInBackground();
        else
            m_again = true;
        return;
    }
    if (m_running || m_identity->checkingIn())
        return;
    const int n = m_identity->newDeviceCount();
    if (n > 0 && m_error != QLatin1String("verify") &&
        (m_error == QLatin1String("network") || !m_loaded || n != m_alerts.size()))
        refreshInBackground();
}

void DeviceWatchService::onCount(int count) {
    if (m_settingCount)
        return;
    if (!m_running) {
        if (count > 0 && m_error != QLatin1String("verify"))
            refreshInBackground();
        return;
    }
    if (!m_ownCheckIn && (!m_pendingCount || count > *m_pendingCount))
        m_pendingCount = count;
}

}  // namespace vexo
