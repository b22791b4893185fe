/*
 * Exchanges star ratings between the attached UserStore and the ratings server, and prepares what
 * is stored with a rating. A change in the store calls schedule, which leads through flush and
 * runLoop to once; attaching a store, showing the app and pausing it with changes waiting reach
 * the same path. m_running keeps it to one loop at a time, and m_again records a call made
 * meanwhile. A detach or another attach can overtake a pass while it awaits, so once compares its
 * store with m_store after each await. The static helpers need no service object.
 */
#include "features/rating_service.h"

#include "core/bounded_json.h"
#include "core/clock.h"
#include "core/http_client.h"
#include "core/log.h"
#include "core/pass_loop.h"
#include "core/telemetry.h"
#include "data/m3u/playlist_links.h"
#include "data/stores/user_store.h"
#include "features/maker_reply.h"
#include "features/rating_access.h"
#include "features/maker_services.h"
#include "features/sync_service.h"
#include "platform/lifecycle.h"
#include "features/app_session.h"

#include <QCoro/QCoroSignal>
#include <QCryptographicHash>
#include <QRegularExpression>

namespace vexo {

namespace {

constexpr qint64 kMaxReplyBytes = 4 * 1024 * 1024;

// A missing key gives a reference to a shared null value, so callers can test the type without a
// separate check. A found value is a reference into the object, which has to outlive it.
const Json &member(const Json &object, const char *key) {
    static const Json none;
    const auto it = object.find(key);
    return it == object.end() ? none : *it;
}

QString sha256Hex(const QString &text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

std::optional<int> yearOf(const CatalogItem &item) {
    if (const auto *m = dynamic_cast<const Movie *>(&item))
        return m->year;
    if (const auto *s = dynamic_cast<const Series *>(&item))
        return s->year;
    return std::nullopt;
}

QString titleOf(const CatalogItem &item) {
    if (const auto *m = dynamic_cast<const Movie *>(&item))
        return m->title;
    if (const auto *s = dynamic_cast<const Series *>(&item))
        return s->title;
    return item.name;
}

// What the star bars read and write: the attached store of the rating service.
class ServiceRatingAccess : public RatingAccess {
public:
    // The service is also the QObject parent, so the access is destroyed with it. The follow() at
    // the end covers a store attached before this object existed; later ones arrive through
    // storeChanged.
    explicit ServiceRatingAccess(RatingService *service) : RatingAccess(service), m_service(service) {
        connect(service, &RatingService::storeChanged, this, [this] {
            follow();
            Q_EMIT profileChanged();
        });
        follow();
    }

    std::optional<QString> activeProfileId() const override { return m_service->attachedProfile(); }

    std::optional<int> myRating(const QString &key, const std::optional<QString> &imdbId) const override {
        UserStore *store = m_service->store();
        return store ? store->myRating(key, imdbId) : std::nullopt;
    }

    void rate(const ItemPtr &item, std::optional<int> stars, const std::optional<QString> &imdbId,
              const std::optional<QString> &originalTitle) override {
        UserStore *store = m_service->store();
        if (!store || !item)
            return;
        // Without a catalog source the catalog is null, and identityAllowed then refuses an item
        // that has categories; the stars are stored all the same.
        const CatalogPtr catalog = m_service->catalogSource ? m_service->catalogSource() : CatalogPtr();
        RatingService::rateItem(*store, *item, stars, catalog.get(), imdbId, originalTitle);
    }

private:
    void follow() {
        // The old connection goes first; otherwise a store that is still alive after a switch
        // would go on reporting its changes, and following the same store again would signal each
        // change twice.
        QObject::disconnect(m_connection);
        if (UserStore *store = m_service->store())
            m_connection = connect(store, &UserStore::ratingsRevisionChanged, this, &RatingAccess::ratingsChanged);
    }

    RatingService *m_service;
    QMetaObject::Connection m_connection;
};

}  // namespace

RatingService *RatingService::instance() {
    static RatingService *s = new RatingService;
    return s;
}

RatingService::RatingService(QObject *parent) : QObject(parent) {
    apiBase = makerApiBase();
    HttpClient::Options options;
    options.connectTimeoutMs = kRequestLimitMs;
    options.maxInMemoryBodyBytes = kMaxReplyBytes;
    m_http = new HttpClient(options, this);
}

RatingService::~RatingService() = default;

void RatingService::init(AppLifecycle *lifecycle) {
    if (m_initialized)
        return;
    m_initialized = true;
    AppLifecycle *life = lifecycle ? lifecycle : AppLifecycle::instance();
    connect(life, &AppLifecycle::shown, this, [this] { pull(); });
    // Waiting changes go out at once here instead of after the rest of the debounce time.
    connect(life, &AppLifecycle::paused, this, [this] {
        if (hasPending())
            flush();
    });
    // A source set before init() is kept.
    if (!catalogSource)
        catalogSource = [] { return AppSession::instance()->catalog(); };
    m_access = new ServiceRatingAccess(this);
    RatingAccess::install(m_access);
}

// Moves the service to another store. The old store loses its hook and the timer is stopped, so
// neither starts a pass on behalf of the old profile. Clearing m_lastRunMs forgets its quiet
// period. If a loop is still running, the forced pull sets m_again, and the overtaken pass leaves
// at its next store check. A null store ends up with nothing to pull.
void RatingService::attach(const Profile &profile, UserStore *store) {
    if (m_store && m_store != store)
        m_store->onRatingChange = nullptr;
    if (m_debounce)
        m_debounce->stop();
    m_profile = profile;
    m_store = store;
    m_lastRunMs.reset();
    if (store)
        store->onRatingChange = [this] { schedule(); };
    Q_EMIT storeChanged();
    pull(true);
}

void RatingService::detach() {
    if (m_store)
        m_store->onRatingChange = nullptr;
    m_profile.reset();
    m_store = nullptr;
    if (m_debounce)
        m_debounce->stop();
    Q_EMIT storeChanged();
}

std::optional<QString> RatingService::attachedProfile() const {
    if (!m_profile || !m_store)
        return std::nullopt;
    return m_profile->id();
}

UserStore *RatingService::store() const { return m_store.data(); }

bool RatingService::hasPending() const {
    if (!m_store)
        return false;
    return !m_store->ratePending().empty() || m_store->rateWipePending().has_value();
}

// Returns a finished task when no pass is due, so callers can await it in either case. With
// nothing pending and a last run at 100000 ms, a call at 150000 does nothing, while one at 160000
// starts a pass.
QCoro::Task<> RatingService::pull(bool force) {
    if (!m_store)
        return []() -> QCoro::Task<> { co_return; }();
    if (force || hasPending() || !m_lastRunMs || Clock::monotonicMs() - *m_lastRunMs >= kPullQuietMs)
        return flush();
    return []() -> QCoro::Task<> { co_return; }();
}

void RatingService::schedule() {
    if (!m_debounce)
        m_debounce = Clock::timer();
    m_debounce->start(kDebounceMs, [this] { flush(); });
}

QCoro::Task<> RatingService::flush() {
    // This pass takes the waiting changes along, so the timer must not start another for them.
    if (m_debounce)
        m_debounce->stop();
    if (m_running) {
        m_again = true;
    } else {
        m_running = true;
        runLoop();
    }
    // The pointer is a parameter because a coroutine keeps its parameters in its own frame, while
    // a capture would die with the temporary lambda. If the loop already ended without suspending,
    // m_running is false and the task finishes; waiting for loopEnded would then miss a signal
    // that has already been sent.
    return [](QPointer<RatingService> self) -> QCoro::Task<> {
        if (self && self->m_running)
            co_await qCoro(self.data(), &RatingService::loopEnded);
    }(this);
}

QCoro::Task<> RatingService::runLoop() {
    QPointer<RatingService> self(this);
    co_await runPasses(QPointer<QObject>(this), m_again, [this] { return once(); }, QStringLiteral("rating"));
    if (!self)
        co_return;
    // Cleared before the signal, so a flush() called from a loopEnded handler starts a new loop
    // instead of just marking m_again.
    m_running = false;
    m_again = false;
    Q_EMIT loopEnded();
}

QCoro::Task<> RatingService::once() {
    QPointer<RatingService> self(this);
    QPointer<UserStore> store = m_store;
    if (!m_profile || !store || apiBase.isEmpty() || !ratingSyncable(*m_profile))
        co_return;
    // A copy, because attach or detach can replace m_profile while the pass awaits.
    const Profile profile = *m_profile;
    // Set before the account lookup, so a pass that fails also starts the quiet period. Pending
    // changes are not held back by it.
    m_lastRunMs = Clock::monotonicMs();
    const std::optional<QString> account = co_await SyncService::accountFor(profile);
    if (!self || !account || !store || m_store != store)
        co_return;
    // The store was last synced under another account, or under none. Ratings are kept and queued
    // again when no account was recorded or the login scope matches; otherwise they are reset. The
    // cursor returns to 0 because the old position belongs to the old account.
    if (store->rateAccount() != account) {
        const QString scope = ratingScopeOf(profile);
        if (!store->rateAccount() || store->rateScope() == scope)
            store->rateQueueAll();  // the same IPTV login under a new account id
        else
            store->resetRatings();  // another login: these ratings are not its
        UserStore::RateState state;
        state.cursor = 0;
        state.account = account;
        state.scope = scope;
        store->setRateState(state);
    }

    bool wipeOnly = false;
    bool resetDone = false;
    for (int round = 1;; ++round) {
        if (round > kMaxRounds) {
            // A server that keeps answering "more" does not hold the pass; the next one goes on.
            logLine(QStringLiteral("rating"), QStringLiteral("pass cut after %1 exchanges").arg(kMaxRounds));
            co_return;
        }
        Json items = Json::array();
        if (!wipeOnly) {
            // A batch takes up to kBatch ratings from the front. A wipe-only round leaves the
            // array empty, so the server judges the wipe by itself.
            const Json pending = store->ratePending();
            for (size_t i = 0; i < pending.size() && i < size_t(kBatch); ++i)
                items.push_back(pending[i]);
        }
        const std::optional<qint64> wipe = store->rateWipePending();
        Json body = Json::object();
        body["account"] = account->toStdString();
        body["since"] = store->rateCursor();
        body["items"] = items;
        if (wipe)
            body["wipe"] = *wipe;

        HttpRequestSpec httpRequest;
        httpRequest.url = serviceUrl(apiBase, QStringLiteral("/vexotv/ratings"));
        httpRequest.method = "POST";
        httpRequest.body = QByteArray::fromStdString(body.dump());
        httpRequest.headers = {{"Content-Type", "application/json"}};
        httpRequest.deadlineMs = kRequestLimitMs;
        httpRequest.maxBodyBytes = kMaxReplyBytes;
        const qint64 sent = Clock::nowMs();
        const HttpResponse response = co_await m_http->send(std::move(httpRequest));
        if (!self || !store || m_store != store)
            co_return;

        if (response.status == 200) {
            const Json doc = co_await readBoundedJsonAsync<Json>(response.body);
            if (!self || !store || m_store != store)
                co_return;
            const MakerReply reply = readMakerReply(doc, "ratings", false);
            if (reply.serverTime) {
                const qint64 now = Clock::nowMs();
                // Assumes the server read its clock halfway through the exchange. With sent 1000,
                // now 1200 and server time 5100, the midpoint is 1100 and the offset 4000.
                serverClockOffset = *reply.serverTime - (sent + (now - sent) / 2);
                serverClockMeasured = true;
            }
            // Gets the items as they were sent, not the current queue, which can have changed
            // during the request.
            store->rateAcknowledge(items, wipe);
            // A reset is honoured once per pass, so a server that asks for one in each answer
            // cannot refill the queue round after round. The refill comes after the
            // acknowledgement, which would otherwise run against the refilled queue.
            const bool reset = reply.reset && !resetDone;
            if (reset)
                store->rateQueueAll();
            store->applyRemoteRatings(reply.items);
            UserStore::RateState state;
            // Stored after the ratings it covers have been applied, so the position does not run
            // ahead of them.
            state.cursor = reply.cursor;
            store->setRateState(state);
            if (reset) {
                resetDone = true;
                wipeOnly = false;
                continue;
            }
            // Another round follows when the server has more, or when ratings wait after a full
            // batch or a wipe-only round. With 200 sent and 50 waiting the loop goes on; with 50
            // sent and 1 waiting, perhaps changed during the request, it is left to a later pass.
            const bool more =
                reply.more || (!store->ratePending().empty() && (items.size() == size_t(kBatch) || wipeOnly));
            wipeOnly = false;
            if (!more)
                break;
            continue;
        }
        if (response.status == 400 || response.status == 422) {
            const QString status = QString::number(response.status);
            Telemetry::breadcrumb(QStringLiteral("ratings batch rejected ") + status, QStringLiteral("rating"));
            // The server refused the content, so the batch is acknowledged anyway; sending it
            // again would bring the same refusal. With 3 items and a wipe, the items are given up
            // first and the wipe goes alone. If that is refused too, items is empty and the wipe
            // is dropped as well.
            store->rateAcknowledge(items, std::nullopt);
            if (wipe && !items.empty()) {
                wipeOnly = true;  // the wipe goes again on its own
                continue;
            }
            if (wipe) {
                Telemetry::breadcrumb(QStringLiteral("ratings wipe rejected ") + status + QStringLiteral(", dropped"),
                                      QStringLiteral("rating"));
                store->rateAcknowledge(Json::array(), wipe);
            }
            break;
        }
        // Any other status acknowledges nothing, so the ratings and the wipe stay for a later
        // pass.
        break;
    }
}

bool RatingService::ratingSyncable(const Profile &profile) {
    if (profile.kind() == ProfileKind::m3u)
        return SyncService::hasAccount(profile);
    // The user name is trimmed but the password is not, so a password of blanks still counts as
    // one.
    return !profile.username().trimmed().isEmpty() && !profile.password().isEmpty();
}

// The password stays out of the text. An Xtream profile and an M3U link carrying the same login
// build the same text when their host keys agree: host key H and user " bob " give "H|bob" before
// hashing. An M3U link without a login is told apart by its host key alone.
QString RatingService::ratingScopeOf(const Profile &profile) {
    QString text;
    if (profile.kind() == ProfileKind::xtream) {
        text = SyncService::hostKey(profile.base()) + QLatin1Char('|') + profile.username().trimmed();
    } else if (const auto login = xtreamLoginOfM3uLink(profile.playlistUrl())) {
        text = SyncService::hostKey(login->server) + QLatin1Char('|') + login->username.trimmed();
    } else {
        text = SyncService::hostKey(profile.playlistUrl()) + QStringLiteral("|m3u");
    }
    return sha256Hex(text);
}

// An item without categories passes at once. Otherwise one of its categories must be listed in the
// catalog's section and the item must not be adult; without a catalog neither can be checked, so
// the answer is no.
bool RatingService::identityAllowed(const CatalogItem &item, const Catalog *catalog) {
    if (item.catIds.isEmpty())
        return true;
    if (!catalog)
        return false;
    bool listed = false;
    for (const Category &c : catalog->categories(item.section)) {
        if (item.catIds.contains(c.id)) {
            listed = true;
            break;
        }
    }
    return listed && !catalog->isAdult(item);
}

void RatingService::rateItem(UserStore &store, const CatalogItem &item, std::optional<int> stars, const Catalog *catalog,
                             const std::optional<QString> &imdbId, const std::optional<QString> &infoTitle) {
    std::optional<QString> title;
    std::optional<QString> imdb;
    std::optional<int> year;
    if (identityAllowed(item, catalog)) {
        // A non-blank title from the info wins over the list's. If nothing is left after cleaning,
        // the title stays unset, while the id and year still go along.
        const QString cleaned = cleanTitle(infoTitle && !infoTitle->trimmed().isEmpty() ? *infoTitle : titleOf(item));
        if (!cleaned.isEmpty())
            title = cleaned;
        imdb = imdbId;
        year = yearOf(item);
    }
    // The stars are stored whether or not the identity is allowed; a refused item just has its id,
    // title and year left empty.
    store.setMyRating(item.key, stars, imdb, title, year);
}

// Replaces each unwanted part with a blank, so neighbouring words do not run together, and merges
// the blanks last. "The.Matrix.1999.1080p.BluRay.x264" loses the year and the three tags, then its
// dots, and becomes "The Matrix". A text made up of such parts alone comes out empty.
QString RatingService::cleanTitle(const QString &text) {
    static const QRegularExpression brackets(QStringLiteral("[\\(\\[].*?[\\)\\]]"));
    static const QRegularExpression years(QStringLiteral("\\b(19|20)\\d{2}\\b"));
    static const QRegularExpression tags(
        QStringLiteral("\\b(2160p|1080p|720p|480p|4k|uhd|fhd|hd|sd|web[- ]?dl|web[- ]?rip|blu[- ]?ray|bd[- ]?rip|"
                       "hd[- ]?rip|x264|x265|hevc|hdr|10bit|aac|ac3)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression languages(
        QString::fromUtf8("\\b(t[üu]rk[çc]e|dublaj|altyaz[ıi]l[ıi]?|multi|dual|tr|en)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression separators(QStringLiteral("[_\\.\\-]+"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString s = text;
    const QString blank = QStringLiteral(" ");
    s.replace(brackets, blank);
    s.replace(years, blank);
    s.replace(tags, blank);
    s.replace(languages, blank);
    s.replace(separators, blank);
    s.replace(blanks, blank);
    return s.trimmed();
}

// Accepts a whole text of 1 to 10 digits with or without "tt", or an id of 7 to 10 digits with
// "tt" inside a longer text. "123" becomes "tt0000123" and "title/TT0111161/" becomes "tt0111161";
// longer numbers are not cut. All zeros give none.
std::optional<QString> RatingService::normalizeImdbId(const QString &text) {
    static const QRegularExpression whole(QStringLiteral("^(?:tt)?(\\d{1,10})$"));
    static const QRegularExpression inside(QStringLiteral("\\btt(\\d{7,10})\\b"));
    const QString s = text.trimmed().toLower();
    QString digits;
    if (const auto m = whole.match(s); m.hasMatch())
        digits = m.captured(1);
    else if (const auto m2 = inside.match(s); m2.hasMatch())
        digits = m2.captured(1);
    static const QRegularExpression zeros(QStringLiteral("^0+$"));
    if (digits.isEmpty() || zeros.match(digits).hasMatch())
        return std::nullopt;
    return QStringLiteral("tt") + digits.rightJustified(7, QLatin1Char('0'));
}

std::optional<QString> RatingService::imdbIdFromInfo(const Json &info) {
    auto textOf = [](const Json &v) -> std::optional<QString> {
        if (v.is_string())
            return QString::fromStdString(v.get<std::string>());
        // A JSON number has no leading zeros; the padding in normalizeImdbId restores them, so
        // 111161 becomes "tt0111161".
        if (v.is_number_integer())
            return QString::number(v.get<qint64>());
        return std::nullopt;
    };
    const Json none;
    const Json &a = info.is_object() ? member(info, "imdb_id") : none;
    const Json &b = info.is_object() ? member(info, "imdbid") : none;
    const QString raw = textOf(a).value_or(textOf(b).value_or(QString()));
    return normalizeImdbId(raw);
}

}  // namespace vexo
