#include "features/device_identity.h"

#include "core/app_version.h"
#include "core/bounded_json.h"
#include "core/clock.h"
#include "core/http_client.h"
#include "core/json_file.h"
#include "core/log.h"
#include "features/maker_services.h"
#include "platform/device_info.h"
#include "platform/lifecycle.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QPointer>
#include <QRegularExpression>

#include <sodium.h>

#include <climits>
#include <cmath>

namespace vexo {

namespace {

const QString kTag = QStringLiteral("identity");

bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool isStoredIdShape(const QString &text) {
    static const QRegularExpression shape(QStringLiteral("^[A-Z0-9]{12}$"));
    return shape.match(text).hasMatch();
}

std::optional<QString> textMember(const Json &map, const char *key) {
    const auto it = map.find(key);
    if (it == map.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// Opens when the model is known or the wait is over, whichever comes first.
class Gate : public QObject {
    Q_OBJECT
public:
    void open() {
        if (!m_open) {
            m_open = true;
            Q_EMIT opened();
        }
    }
    bool isOpen() const { return m_open; }
Q_SIGNALS:
    void opened();

private:
    bool m_open = false;
};

}  // namespace

DeviceIdentity *DeviceIdentity::instance() {
    static DeviceIdentity *s = new DeviceIdentity;
    return s;
}

DeviceIdentity::DeviceIdentity(QObject *parent) : QObject(parent), apiBase(makerApiBase()) {
    modelSource = [] { return DeviceInfo::model(); };
    HttpClient::Options options;
    options.maxInMemoryBodyBytes = kMaxAnswerBytes;
    m_http = new HttpClient(options, this);
}

DeviceIdentity::~DeviceIdentity() = default;

QString DeviceIdentity::newSecret() {
    sodiumReady();
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    const QString hex = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes).toHex());
    sodium_memzero(bytes, sizeof bytes);
    return hex;
}

QString DeviceIdentity::newDeviceId() {
    sodiumReady();
    QString id;
    id.reserve(kIdLength);
    for (int i = 0; i < kIdLength; ++i)
        id.append(QLatin1Char(kIdAlphabet[randombytes_uniform(32)]));
    return id;
}

bool DeviceIdentity::isValidSecret(const QString &text) {
    static const QRegularExpression shape(QStringLiteral("^[0-9a-f]{32,64}$"));
    return shape.match(text).hasMatch();
}

std::optional<QString> DeviceIdentity::cleanDeviceModel(const QString &model) {
    auto allowed = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
               QStringView(u" .,_()+-/").contains(c);
    };
    QString out;
    out.reserve(model.size());
    bool blank = false;
    for (const QChar c : model) {
        if (allowed(c) && c != QLatin1Char(' ')) {
            out.append(c);
            blank = false;
        } else if (!blank) {
            out.append(QLatin1Char(' '));
            blank = true;
        }
    }
    out = out.trimmed();
    if (out.size() > 40)
        out = out.left(40).trimmed();
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

QString DeviceIdentity::formatDeviceId(const QString &id) {
    QString out;
    for (qsizetype i = 0; i < id.size(); i += 4) {
        if (i > 0)
            out.append(QLatin1Char('-'));
        out.append(id.mid(i, 4));
    }
    return out;
}

QString DeviceIdentity::deviceIdLabel() const { return m_deviceId ? formatDeviceId(*m_deviceId) : QString(); }

QString DeviceIdentity::platformName() const { return m_platform.value_or(QStringLiteral("macos")); }

void DeviceIdentity::setSyncAccount(std::optional<QString> account) {
    if (account == m_syncAccount)
        return;
    m_syncAccount = std::move(account);
    setNewDeviceCount(0);
    Q_EMIT changed();
}

void DeviceIdentity::setNewDeviceCount(int count) {
    if (count == m_newDeviceCount)
        return;
    m_newDeviceCount = count;
    Q_EMIT newDeviceCountChanged(count);
}

QCoro::Task<> DeviceIdentity::init(QString dataDir, QString platform, AppLifecycle *lifecycle) {
    QPointer<DeviceIdentity> self(this);
    m_platform = std::move(platform);
    m_cache = std::make_unique<JsonFile>(QDir(dataDir).filePath(QString::fromLatin1(kCacheFile)), 0);
    co_await m_cache->load();
    if (!self)
        co_return;
    co_await load();
    if (!self)
        co_return;
    startModel();
    checkIn(true);
    if (m_resumeListener)
        disconnect(m_resumeListener);
    AppLifecycle *life = lifecycle ? lifecycle : AppLifecycle::instance();
    m_resumeListener = connect(life, &AppLifecycle::shown, this, [this] { checkIn(false); });
}

QCoro::Task<> DeviceIdentity::load() {
    if (m_deviceId && m_deviceSecret)
        co_return;
    QPointer<DeviceIdentity> self(this);
    const SecureStore store = secureStore;
    Json empty = Json::object();
    // A cache that could not be opened is read as empty and never written.
    auto cacheMap = [this, &empty]() -> Json & { return m_cache ? m_cache->map() : empty; };

    // The id: the store's when it has the right shape, else a new one written there.
    std::optional<QString> id;
    bool idFromStore = false;
    const SecureStoreRead storedId = co_await store.read(QString::fromLatin1(kIdKey));
    if (!self)
        co_return;
    if (storedId.ok() && storedId.value && isStoredIdShape(*storedId.value)) {
        id = storedId.value;
        idFromStore = true;
    } else if (storedId.ok()) {
        const QString fresh = newDeviceId();
        const SecureStoreWrite written = co_await store.write(QString::fromLatin1(kIdKey), fresh);
        if (!self)
            co_return;
        if (!written) {
            id = fresh;
            idFromStore = true;
        }
    }
    if (!idFromStore) {
        const std::optional<QString> cached = textMember(cacheMap(), "deviceId");
        id = cached && isStoredIdShape(*cached) ? *cached : newDeviceId();
        logLine(kTag, QStringLiteral("secure store refused the device id; using one for this run"));
    }

    // The secret: the store's when valid; else an earlier version's cached one, or a new one,
    // written to the store.
    const std::optional<QString> cachedSecret = textMember(cacheMap(), "deviceSecret");
    const std::optional<QString> fallback =
        cachedSecret && isValidSecret(*cachedSecret) ? cachedSecret : std::optional<QString>();
    std::optional<QString> secret;
    bool secretInStore = false;
    const SecureStoreRead storedSecret = co_await store.read(QString::fromLatin1(kSecretKey));
    if (!self)
        co_return;
    if (storedSecret.ok() && storedSecret.value && isValidSecret(*storedSecret.value)) {
        secret = storedSecret.value;
        secretInStore = true;
    } else {
        secret = fallback ? *fallback : newSecret();
        if (storedSecret.ok()) {
            const SecureStoreWrite written = co_await store.write(QString::fromLatin1(kSecretKey), *secret);
            if (!self)
                co_return;
            secretInStore = !written;
        }
    }
    if (!secretInStore)
        logLine(kTag, QStringLiteral("secure store refused the device secret; using one for this run"));

    m_deviceId = id;
    m_deviceSecret = secret;

    // The cache keeps the id only. A secret an earlier version left there goes once the store
    // holds one; while the store refuses it stays, since the service knows that one.
    bool dirty = false;
    Json &map = cacheMap();
    if (textMember(map, "deviceId") != m_deviceId) {
        map["deviceId"] = m_deviceId->toStdString();
        dirty = true;
    }
    if (secretInStore && map.contains("deviceSecret")) {
        map.erase("deviceSecret");
        dirty = true;
    }
    if (dirty && m_cache)
        co_await m_cache->flush();
    if (!self)
        co_return;
    Q_EMIT changed();
}

void DeviceIdentity::startModel() {
    if (m_modelAsked || !modelSource)
        return;
    m_modelAsked = true;
    [](QPointer<DeviceIdentity> self, std::function<QCoro::Task<std::optional<QString>>()> source) -> QCoro::Task<> {
        std::optional<QString> model;
        try {
            model = co_await source();
        } catch (...) {
        }
        if (!self)
            co_return;
        self->m_model = model ? cleanDeviceModel(*model) : std::nullopt;
        self->m_modelDone = true;
        Q_EMIT self->modelReady();
    }(this, modelSource);
}

QCoro::Task<std::optional<QString>> DeviceIdentity::modelOrNull() {
    // Copies: co_return of a member moves it out, and the next caller would get nothing.
    if (m_modelDone || !m_modelAsked) {
        std::optional<QString> model = m_model;
        co_return model;
    }
    QPointer<DeviceIdentity> self(this);
    auto gate = std::make_unique<Gate>();
    Gate *g = gate.get();
    connect(this, &DeviceIdentity::modelReady, g, &Gate::open);
    const std::unique_ptr<ClockTimer> limit = Clock::timer();
    limit->start(kModelWaitMs, [g] { g->open(); });
    co_await qCoro(g, &Gate::opened);
    if (!self || !m_modelDone)
        co_return std::nullopt;
    std::optional<QString> model = m_model;
    co_return model;
}

void DeviceIdentity::endCheckIn() {
    --m_checkingIn;
    Q_EMIT changed();
}

QCoro::Task<bool> DeviceIdentity::checkIn(bool force) {
    if (!m_deviceId)
        co_return false;
    if (!force && m_lastCheckInMonoMs && Clock::monotonicMs() - *m_lastCheckInMonoMs < kCheckInQuietMs)
        co_return true;
    if (apiBase.isEmpty())
        co_return false;
    QPointer<DeviceIdentity> self(this);
    const qint64 seq = ++m_checkInSeq;
    ++m_checkingIn;
    Q_EMIT changed();

    bool result = false;
    try {
        const std::optional<QString> account = m_syncAccount;
        std::optional<QString> model;
        if (account) {
            model = co_await modelOrNull();
            if (!self)
                co_return false;
        }
        Json body = Json::object();
        body["device_id"] = m_deviceId->toStdString();
        body["platform"] = platformName().toStdString();
        body["app_version"] = kAppVersion;
        body["locale"] = platformLocaleName().toStdString();
        if (m_deviceSecret)
            body["device_secret"] = m_deviceSecret->toStdString();
        if (account)
            body["account"] = account->toStdString();
        if (account && model)
            body["model"] = model->toStdString();

        HttpRequestSpec request;
        request.url = serviceUrl(apiBase, QStringLiteral("/vexotv/checkin"));
        request.method = "POST";
        request.body = QByteArray::fromStdString(body.dump());
        request.headers = {{"Content-Type", "application/json"}};
        request.deadlineMs = deadlineMs;
        request.maxBodyBytes = kMaxAnswerBytes;
        const HttpResponse response = co_await m_http->send(std::move(request));
        if (!self)
            co_return false;
        if (response.status != 200)
            throw std::runtime_error("check-in answered " + std::to_string(response.status));
        const Json doc = co_await readBoundedJsonAsync<Json>(response.body);
        if (!self)
            co_return false;
        if (!doc.is_object())
            throw std::runtime_error("check-in answer is not a JSON object");
        std::optional<int> alerts;
        if (const auto it = doc.find("alerts"); it != doc.end() && !it->is_null()) {
            if (!it->is_number())
                throw std::runtime_error("check-in answer has \"alerts\" of the wrong type");
            const double n = it->get<double>();
            alerts = n >= double(INT_MAX) ? INT_MAX : n <= 0 || std::isnan(n) ? 0 : int(n);
        }
        if (seq < m_appliedSeq) {
            result = true;
        } else {
            m_appliedSeq = seq;
            m_lastCheckIn = Clock::now();
            m_lastCheckInMonoMs = Clock::monotonicMs();
            if (m_syncAccount == account)
                setNewDeviceCount(account && alerts ? *alerts : 0);
            result = true;
        }
    } catch (const HttpException &e) {
        if (self)
            logLine(kTag, QStringLiteral("check-in failed: ") + HttpException::code(e.kind()));
    } catch (const std::exception &e) {
        if (self)
            logLine(kTag, QStringLiteral("check-in failed: ") + QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return false;
    endCheckIn();
    co_return result;
}

}  // namespace vexo

#include "device_identity.moc"
