/*
 * Exchanges the attached store's queued changes with a sync server and merges the answers back.
 * attach, timers, lifecycle events and local changes all lead to syncNow, which starts one loop or
 * asks the running one for another pass; runLoop then drives once, which does the exchanges. The
 * state that has to last, such as cursor, epoch, account and queue, sits in the user store, so a
 * pass that breaks off is picked up by a later one. Since the service, the store or the profile
 * can go while a coroutine waits, each wait is followed by a check before anything is written.
 */
#include "features/sync_service.h"

#include "core/bounded_json.h"
#include "core/clock.h"
#include "core/http_client.h"
#include "core/log.h"
#include "core/pass_loop.h"
#include "core/pbkdf2.h"
#include "core/worker.h"
#include "data/m3u/playlist_links.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "features/device_identity.h"
#include "features/maker_reply.h"
#include "features/maker_services.h"
#include "platform/lifecycle.h"

#include <QCoro/QCoroSignal>
#include <QCryptographicHash>
#include <QHash>

namespace vexo {

namespace {

// Part of every derived code: another prefix would give every account a new code, and once would
// then start each store again from cursor 0.
constexpr char kSaltPrefix[] = "mudkor-hale-q7|";
constexpr qint64 kMaxReplyBytes = 8 * 1024 * 1024;

// Derived codes for the life of the process, keyed by a hash so that no password is kept as a key.
QHash<QString, QString> &accountCache() {
    static QHash<QString, QString> cache;
    return cache;
}

QString sha256Hex(const QString &text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

}  // namespace

SyncService *SyncService::instance() {
    static SyncService *s = new SyncService;
    return s;
}

SyncService::SyncService(QObject *parent) : QObject(parent) {
    apiBase = makerApiBase();
    HttpClient::Options options;
    options.connectTimeoutMs = kRequestLimitMs;
    options.maxInMemoryBodyBytes = kMaxReplyBytes;
    m_http = new HttpClient(options, this);
}

SyncService::~SyncService() = default;

void SyncService::init(SettingsStore *settings, bool desktop, AppLifecycle *lifecycle) {
    m_settings = settings;
    if (m_listening)
        return;
    m_listening = true;
    m_desktop = desktop;
    AppLifecycle *life = lifecycle ? lifecycle : AppLifecycle::instance();
    connect(life, &AppLifecycle::shown, this, &SyncService::onResumed);
    connect(life, &AppLifecycle::paused, this, [this] {
        // syncNow would run passOverride before it looks at the setting, so the setting is tested
        // here as well.
        if (enabled())
            syncNow();
    });
}

bool SyncService::enabled() const { return m_settings && m_settings->syncHistory(); }

void SyncService::onResumed() {
    // On desktop, a return to the window within 60 s of the last pass's start is ignored: a pass
    // begun 40 s ago means no new one, one begun 70 s ago does. Elsewhere each return syncs.
    if (m_desktop && m_lastStartMs && Clock::monotonicMs() - *m_lastStartMs < kResumeQuietMs)
        return;
    syncNow();
}

void SyncService::attach(const Profile &profile, UserStore *store) {
    // The old store's hook calls into this service, so it is taken off before another store takes
    // its place.
    if (m_store && m_store != store)
        m_store->onSyncChange = nullptr;
    m_profile = profile;
    m_store = store;
    if (store)
        store->onSyncChange = [this] { schedule(); };

    // The account code also names this device's account for the device list.
    QPointer<UserStore> attached(store);
    // Values come in as parameters, not captures: the coroutine keeps copies of its parameters,
    // while the lambda object is gone after this statement.
    [](SyncService *self, Profile p, QPointer<UserStore> s) -> QCoro::Task<> {
        QPointer<SyncService> alive(self);
        std::optional<QString> code;
        try {
            code = co_await accountFor(p);
        } catch (...) {
            co_return;
        }
        // The derivation takes a while; if another store was attached meanwhile, this code belongs
        // to the earlier profile and must not be written to the device identity.
        if (!alive || !code || !s || alive->m_store != s)
            co_return;
        DeviceIdentity *identity = DeviceIdentity::instance();
        if (identity->syncAccount() == code)
            co_return;
        identity->setSyncAccount(code);
        identity->checkIn(true);
    }(this, profile, attached);

    armPeriodic();
    syncNow();
}

void SyncService::detach() {
    if (m_store)
        m_store->onSyncChange = nullptr;
    m_profile.reset();
    m_store = nullptr;
    if (m_debounce)
        m_debounce->stop();
    if (m_periodic)
        m_periodic->stop();
}

std::optional<QString> SyncService::attachedProfile() const {
    if (!m_profile)
        return std::nullopt;
    return m_profile->id();
}

void SyncService::armPeriodic() {
    if (!m_periodic)
        m_periodic = Clock::timer();
    // The timer is armed again from its own callback, so passes repeat every two minutes until
    // detach stops it.
    m_periodic->start(kPeriodMs, [this] {
        armPeriodic();
        syncNow();
    });
}

void SyncService::schedule() {
    if (!enabled())
        return;
    if (!m_debounce)
        m_debounce = Clock::timer();
    m_debounce->start(kDebounceMs, [this] { syncNow(); });
}

std::optional<QDateTime> SyncService::lastSyncAt() const {
    if (!m_store)
        return std::nullopt;
    return m_store->syncedAt();
}

// A call during a running loop starts no second one: it sets m_again and waits for the same end.
// The loop is started here and not in the returned task, so callers may drop the task and the pass
// still runs.
QCoro::Task<> SyncService::syncNow() {
    if (passOverride)
        return passOverride();
    if (!enabled())
        return []() -> QCoro::Task<> { co_return; }();
    if (m_running) {
        m_again = true;
    } else {
        m_running = true;
        m_lastStartMs = Clock::monotonicMs();
        runLoop();
    }
    return [](QPointer<SyncService> self) -> QCoro::Task<> {
        // A loop that has already ended has sent its signal, and waiting for it then would never
        // finish; hence the test of m_running.
        if (self && self->m_running)
            co_await qCoro(self.data(), &SyncService::loopEnded);
    }(this);
}

QCoro::Task<> SyncService::runLoop() {
    QPointer<SyncService> self(this);
    co_await runPasses(QPointer<QObject>(this), m_again, [this] { return once(); }, QStringLiteral("sync"));
    if (!self)
        co_return;
    // Cleared before the signal, so that a listener calling syncNow from it starts a new loop.
    m_running = false;
    m_again = false;
    Q_EMIT loopEnded();
}

QCoro::Task<> SyncService::once() {
    QPointer<SyncService> self(this);
    QPointer<UserStore> store = m_store;
    if (!m_profile || !store || apiBase.isEmpty())
        co_return;
    const Profile profile = *m_profile;
    const std::optional<QString> account = co_await accountFor(profile);
    if (!self || !account || !store || m_store != store)
        co_return;
    // A store last synced under another account starts over: the cursor goes to 0 to fetch
    // everything, and the whole content is queued to be sent.
    if (store->syncAccount() != account) {
        UserStore::SyncState fresh;
        fresh.cursor = 0;
        fresh.account = account;
        store->setSyncState(fresh);
        store->syncQueueAll();
    }

    // A reset is honoured once in a pass; otherwise a server that reports one in each answer would
    // have the store queued again every round.
    bool resetDone = false;
    for (int round = 1;; ++round) {
        if (round > kMaxRounds) {
            // A server that keeps answering "more" does not hold the pass: the rest waits for
            // the next one, which goes on from the cursor kept so far.
            logLine(QStringLiteral("sync"), QStringLiteral("pass cut after %1 exchanges").arg(kMaxRounds));
            co_return;
        }
        const Json pending = store->syncPending();
        Json batch = Json::array();
        // At most 500 changes go in one request, so 1200 pending ones take three rounds: 500, 500
        // and 200.
        for (size_t i = 0; i < pending.size() && i < size_t(kBatch); ++i)
            batch.push_back(pending[i]);
        const qint64 since = store->syncCursor();
        Json body = Json::object();
        body["account"] = account->toStdString();
        body["since"] = since;
        body["items"] = batch;

        HttpRequestSpec httpRequest;
        httpRequest.url = serviceUrl(apiBase, QStringLiteral("/vexotv/sync"));
        httpRequest.method = "POST";
        httpRequest.body = QByteArray::fromStdString(body.dump());
        httpRequest.headers = {{"Content-Type", "application/json"}};
        httpRequest.deadlineMs = kRequestLimitMs;
        httpRequest.maxBodyBytes = kMaxReplyBytes;
        const qint64 t0 = Clock::nowMs();
        const HttpResponse response = co_await m_http->send(std::move(httpRequest));
        if (!self)
            co_return;
        if (response.status != 200)
            co_return;
        const Json doc = co_await readBoundedJsonAsync<Json>(response.body);
        if (!self)
            co_return;
        const MakerReply reply = readMakerReply(doc, "sync", true);
        if (reply.serverTime) {
            const qint64 t1 = Clock::nowMs();
            // The server's time is set against the middle of the exchange. Sent at 1000 and
            // answered at 1400 with server time 5200, the offset is 5200 - 1200 = 4000 ms.
            serverClockOffset = *reply.serverTime - (t0 + (t1 - t0) / 2);
            serverClockMeasured = true;
        }
        // The answer belongs to the store the batch came from; after a switch of profile it is
        // dropped, not merged into the new store.
        if (!store || m_store != store)
            co_return;
        store->syncAcknowledge(batch);
        const std::optional<QString> storedEpoch = store->syncEpoch();
        // Three signs that the server lost or replaced its data: it says so, its cursor is behind
        // ours (sent 900, got 40), or its epoch differs from the stored one.
        const bool reset = !resetDone && (reply.reset || (reply.cursor && *reply.cursor < since) ||
                                          (reply.epoch && storedEpoch && *reply.epoch != *storedEpoch));
        if (reset)
            store->syncQueueAll(true);
        store->applyRemote(reply.items);
        UserStore::SyncState state;
        // After a reset the cursor is 0 whatever the reply holds, so the next round fetches from
        // the beginning while the queued content goes up.
        state.cursor = reset ? std::optional<qint64>(0) : reply.cursor;
        state.epoch = reply.epoch;
        store->setSyncState(state);
        if (reset) {
            resetDone = true;
            continue;
        }
        // Changes left after a batch that was not full were queued during the exchange; they wait
        // for another pass and do not prolong this one.
        if (reply.more || (!store->syncPending().empty() && batch.size() == size_t(kBatch)))
            continue;
        if (store->syncSettleLists())
            continue;
        break;
    }
    UserStore::SyncState done;
    // Reached only through the break above, so a pass that returns early leaves the last sync time
    // as it was.
    done.syncedAt = Clock::nowMs();
    store->setSyncState(done);
    m_lastSynced = QDateTime::fromMSecsSinceEpoch(*done.syncedAt);
    Q_EMIT lastSyncedChanged();
}

// Answers the same question as accountFor, in the same order of cases, without the costly
// derivation; the two have to change together.
bool SyncService::hasAccount(const Profile &profile) {
    if (profile.kind() == ProfileKind::xtream)
        return true;
    const QString link = profile.playlistUrl();
    return xtreamLoginOfM3uLink(link).has_value() || m3uLinkHasSecret(link);
}

// Reduces an address to its host, so that spelling, path and default port do not split an account:
// http on port 80 gives the bare host, on port 8080 the host with ":8080". Text without a host,
// such as one lacking a scheme, is only lowercased.
QString SyncService::hostKey(const QString &text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return text.toLower();
    QString key = url.host().toLower();
    const int port = url.port();
    const QString scheme = url.scheme().toLower();
    const bool defaultPort = (scheme == QLatin1String("http") && port == 80) || (scheme == QLatin1String("https") && port == 443);
    if (port >= 0 && !defaultPort)
        key += QLatin1Char(':') + QString::number(port);
    return key;
}

QCoro::Task<QString> SyncService::derive(QString password, QString salt) {
    const QString cacheKey = sha256Hex(salt + QLatin1Char('|') + password);
    if (const auto it = accountCache().constFind(cacheKey); it != accountCache().constEnd())
        co_return QString(*it);
    // The 60000 rounds are run on a worker to keep the calling thread free. Two calls at once may
    // both miss the cache, which costs time but gives the same code.
    const QString code = co_await runWorker([password, salt] { return pbkdf2Hex(password, salt, kDerivationRounds); });
    accountCache().insert(cacheKey, code);
    co_return code;
}

// An Xtream profile and an M3U link that carries the same login reach the same code, since both go
// through server, user and password. Only the user name is trimmed; a space in a password counts.
QCoro::Task<std::optional<QString>> SyncService::accountFor(Profile profile) {
    auto account = [](const QString &server, const QString &user, const QString &password) {
        return derive(password, QString::fromLatin1(kSaltPrefix) + hostKey(server) + QLatin1Char('|') + user);
    };
    if (profile.kind() == ProfileKind::xtream)
        co_return co_await account(profile.base(), profile.username().trimmed(), profile.password());
    const QString link = profile.playlistUrl();
    if (const auto login = xtreamLoginOfM3uLink(link))
        co_return co_await account(login->server, login->username.trimmed(), login->password);
    // A link with a secret but no login is its own password, in canonical form; "m3u|" keeps its
    // salt apart from those of logins.
    if (m3uLinkHasSecret(link)) {
        const QString canonical = canonicalM3uLink(link);
        co_return co_await derive(canonical, QString::fromLatin1(kSaltPrefix) + QStringLiteral("m3u|") + hostKey(canonical));
    }
    co_return std::nullopt;
}

}  // namespace vexo
