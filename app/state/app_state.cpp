/*
 * Opens, refreshes, closes and deletes playlist profiles, and publishes the catalog and account
 * that belong to the active one. init() loads the stores and must come first; openProfile() then
 * swaps in the profile's user store and source, shows the cached lists and usually starts a
 * refresh, which logs in, downloads the lists and builds a new catalog. The work runs in
 * coroutines on this object, with file parsing on workers. A generation number, m_gen, goes up at
 * each open or close, and a coroutine that resumes with an older number drops its result. The
 * catalog status shown outside is derived from phase, catalog and active profile.
 */
#include "state/app_state.h"

#include "analytics/analytics.h"
#include "core/app_paths.h"
#include "core/clock.h"
#include "core/json_file.h"
#include "core/log.h"
#include "core/memory_trim.h"
#include "core/private_files.h"
#include "core/redact.h"
#include "core/telemetry.h"
#include "core/worker.h"
#include "data/catalog/catalog_builder.h"
#include "data/catalog/catalog_snapshot.h"
#include "data/errors.h"
#include "data/iptv_source.h"
#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "features/device_identity.h"
#include "features/download_service.h"
#include "features/media/media_source_service.h"
#include "features/media/posters/media_posters.h"
#include "features/sync_service.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_format.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPromise>
#include <QSaveFile>

#include <stdexcept>

namespace vexo {

namespace {

// The catalog of a folder read on a worker, when the folder holds lists.
std::optional<QFuture<CatalogFromDir>> readCatalogEarly(const QString &folder, bool merge, bool adult) {
    // One of the two lists is enough, so an account with only live channels or only films is read
    // too. With neither file no worker is started.
    if (!QFile::exists(folder + QString::fromLatin1("/get_live_streams.json")) &&
        !QFile::exists(folder + QString::fromLatin1("/get_vod_streams.json")))
        return std::nullopt;
    return QtConcurrent::run([folder, merge, adult] { return loadCatalogFromDir(folder, merge, adult); });
}

QString texts(const char *en, const char *tr) {
    return QString::fromUtf8(isTurkish(deviceL10n()) ? tr : en);
}

// An exception_ptr cannot be inspected directly; it has to be thrown again to reach what().
// Anything not derived from std::exception gets a fixed text.
QString errorText(const std::exception_ptr &e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception &x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
        return QString::fromLatin1("unknown error");
    }
}

// Error texts can carry request URLs, so these are redacted before the text goes to telemetry.
void captureError(const std::exception_ptr &e) { Telemetry::capture(redactUrls(errorText(e))); }

const char *kindName(RefreshOutcomeKind k) {
    switch (k) {
    case RefreshOutcomeKind::ok: return "ok";
    case RefreshOutcomeKind::superseded: return "superseded";
    case RefreshOutcomeKind::noAccount: return "noAccount";
    case RefreshOutcomeKind::failed: return "failed";
    }
    return "ok";
}

// The result must be added between start() and finish(). The returned future shares the promise's
// state, so it stays valid after the local promise is destroyed.
template <typename T>
QFuture<T> readyFuture(T value) {
    QPromise<T> p;
    p.start();
    p.addResult(std::move(value));
    p.finish();
    return p.future();
}

}  // namespace

// A failed refresh with the message "timeout" reads RefreshOutcome(failed: timeout); without a
// message it is just RefreshOutcome(ok).
QString RefreshOutcome::toString() const {
    QString s = QString::fromLatin1("RefreshOutcome(") + QString::fromLatin1(kindName(kind));
    if (message)
        s += QString::fromLatin1(": ") + *message;
    return s + QLatin1Char(')');
}

// Turns the provider's status word and expiry date into at most one issue. "Active" with an expiry
// of yesterday gives expired, "Banned" gives disabled even when the date has passed, and "Trial"
// gives notActive. An empty or active status with no past date gives no issue, and so does a
// missing account.
std::optional<AccountIssue> AccountIssue::from(const std::optional<AccountInfo> &info) {
    if (!info)
        return std::nullopt;
    const QString trimmed = info->status.trimmed();
    const QString status = trimmed.toLower();
    const bool past = info->expiry && *info->expiry < QDateTime::fromMSecsSinceEpoch(Clock::nowMs());
    std::optional<AccountIssueKind> kind;
    // A past date counts only when the status is empty or active; any other word from the provider
    // is more specific and decides by itself.
    if (status == QLatin1String("expired") || (past && (status.isEmpty() || status == QLatin1String("active"))))
        kind = AccountIssueKind::expired;
    else if (status == QLatin1String("disabled") || status == QLatin1String("banned") || status == QLatin1String("blocked"))
        kind = AccountIssueKind::disabled;
    else if (!status.isEmpty() && status != QLatin1String("active"))
        kind = AccountIssueKind::notActive;
    if (!kind)
        return std::nullopt;
    // The trimmed status keeps its letter case, because body() quotes it to the user; the
    // lower-case copy serves only the comparisons above.
    return AccountIssue{*kind, info->expiry, trimmed};
}

// A missing expiry is hashed as -1, so issues without a date still hash alike.
size_t qHash(const AccountIssue &issue, size_t seed) {
    return qHashMulti(seed, int(issue.kind), issue.expiry ? issue.expiry->toMSecsSinceEpoch() : -1, issue.status);
}

QString AccountIssueL10n::title(const AccountIssue &issue, const AppLocalizations &l10n) {
    const bool tr = isTurkish(l10n);
    switch (issue.kind) {
    case AccountIssueKind::expired:
        return tr ? QString::fromUtf8("IPTV aboneliğinizin süresi doldu") : QString::fromUtf8("Your IPTV subscription has expired");
    case AccountIssueKind::disabled:
        return tr ? QString::fromUtf8("IPTV hesabınız devre dışı") : QString::fromUtf8("Your IPTV account is disabled");
    case AccountIssueKind::notActive:
        return tr ? QString::fromUtf8("IPTV hesabınız etkin değil") : QString::fromUtf8("Your IPTV account isn't active");
    }
    return {};
}

QString AccountIssueL10n::body(const AccountIssue &issue, const AppLocalizations &l10n) {
    const bool tr = isTurkish(l10n);
    switch (issue.kind) {
    case AccountIssueKind::expired:
        // A date that cannot be written is left out rather than shown as a gap.
        if (issue.expiry && issue.expiry->isValid()) {
            const QString date = formatDate(l10n, *issue.expiry);
            return tr ? QString::fromUtf8("Süresi ") + date +
                            QString::fromUtf8(" tarihinde doldu. İzlemeye devam etmek için sağlayıcınızdan yenileyin.")
                      : QString::fromUtf8("It expired on ") + date +
                            QString::fromUtf8(". Renew it with your provider to keep watching.");
        }
        return tr ? QString::fromUtf8("İzlemeye devam etmek için sağlayıcınızdan yenileyin.")
                  : QString::fromUtf8("Renew it with your provider to keep watching.");
    case AccountIssueKind::disabled:
        return tr ? QString::fromUtf8("Sağlayıcınız bu hesabı devre dışı bıraktı ya da engelledi. Lütfen sağlayıcınızla "
                                      "iletişime geçin.")
                  : QString::fromUtf8("Your provider has disabled or blocked this account. Please contact your provider.");
    case AccountIssueKind::notActive: {
        const QString quoted = QLatin1Char('"') + issue.status + QLatin1Char('"');
        return tr ? QString::fromUtf8("Sağlayıcınız hesap durumunu ") + quoted +
                        QString::fromUtf8(" olarak bildiriyor. Lütfen sağlayıcınızla iletişime geçin.")
                  : QString::fromUtf8("Your provider reports the account status as ") + quoted +
                        QString::fromUtf8(". Please contact your provider.");
    }
    }
    return {};
}

// The state is built on first use and not deleted. The provider lambda calls instance() only when
// it is asked later; calling it while the static is still being built would enter the same
// initialisation again.
AppState *AppState::instance() {
    static AppState *s = [] {
        auto *state = new AppState;
        // The services reach the app's one state through the session unless a start named another.
        if (!AppSession::hasProvider())
            AppSession::setProvider([] { return AppState::instance(); });
        return state;
    }();
    return s;
}

QStringList AppState::profileIds() const {
    QStringList ids;
    for (const Profile &p : m_profiles->profiles())
        ids << p.id();
    return ids;
}

// The catalog starts as the shared empty one, so m_catalog can be used without a null check. Each
// signal that can change the derived status leads to updateCatalogStatus(), which filters out the
// changes that make no difference.
AppState::AppState(QObject *parent)
    : AppSession(parent), m_profiles(std::make_unique<ProfileStore>()), m_catalog(Catalog::empty()) {
    connect(this, &AppState::phaseChanged, this, &AppState::updateCatalogStatus);
    connect(this, &AppState::catalogChanged, this, &AppState::updateCatalogStatus);
    connect(this, &AppState::accountChanged, this, &AppState::updateCatalogStatus);
    connect(this, &AppState::stateChanged, this, &AppState::updateCatalogStatus);
}

// Coroutines may still be suspended when the state goes. They hold a QPointer to it and test that
// before touching a member again.
AppState::~AppState() {
    if (m_source)
        m_source->close();
    if (m_user)
        m_user->dispose();
}

// Throws until init() has created the store. From then on it returns the store even while its load
// is still running, so values read during init() may not be the saved ones yet.
SettingsStore &AppState::settings() const {
    if (!m_settings)
        throw std::logic_error("settings store not loaded");
    return *m_settings;
}

// The last used profile wins if it is still saved, otherwise the first in the list; with no saved
// profiles the result is empty. It reads settings(), so it throws before init().
std::optional<Profile> AppState::startProfile() const {
    std::optional<Profile> start;
    if (auto last = settings().lastProfileId())
        start = profiles().byId(*last);
    if (!start && !profiles().profiles().isEmpty())
        start = profiles().profiles().first();
    return start;
}

// Only the active profile's source can build the address, so an item of another profile gets none.
// It also gives none while an open is under way, when the source has already been dropped.
std::optional<QString> AppState::offlineUrl(const OfflineItem &item) const {
    if (!m_active || !m_source || item.profileId != m_active->id())
        return std::nullopt;
    QString url;
    if (item.isEpisode()) {
        url = m_source->episodeUrl(item.sourceId(), item.containerExtension);
    } else {
        // A movie id must be a whole number: "123" is passed on as 123, while "12a" fails the
        // conversion and ends as no address.
        bool ok = false;
        const qint64 id = item.sourceId().toLongLong(&ok);
        url = ok ? m_source->movieUrl(id, item.containerExtension) : QString();
    }
    if (url.isEmpty())
        return std::nullopt;
    return url;
}

// The id goes into the path unchanged. Callers that open, read or remove files with it check the
// id beforehand.
QString AppState::catalogDir(const QString &profileId) const {
    return m_root + QString::fromLatin1("/catalog/") + profileId;
}

QString AppState::userFile(const QString &profileId) const {
    return m_root + QString::fromLatin1("/user_") + profileId + QString::fromLatin1(".json");
}

QCoro::Task<> AppState::init() {
    m_root = appDataDir();
    makeDataFolderPrivate(m_root);
    const QString settingsPath = m_root + QString::fromLatin1("/settings.json");
    m_settings = std::make_unique<SettingsStore>(settingsPath);
    SettingsStore *settings = m_settings.get();
    // Both loads are started before either is awaited, so the wait for the secure store overlaps
    // with reading the settings file.
    auto settingsLoad = settings->load();
    auto profilesLoad = m_profiles->load();
    if (!catalogBuilder) {
        // The settings file is read long before the secure store answers (the saved profiles, a
        // key of the settings), which waits behind the window's first frames: a look at the file
        // says which catalog the start will most likely open, and its read begins now. Once the
        // stores are loaded it is kept only if it is the start profile's, with the same switches.
        JsonFile look(settingsPath);
        // This is a second object over the file that the settings store owns, so it must only
        // read.
        look.setReadOnly(true);
        co_await look.load();
        const Json &map = look.map();
        const auto text = map.find("lastProfile");
        // A missing key or one of another type takes the fallback, so a damaged file cannot throw
        // here. The fallbacks used below, merging on and adult titles off, are the ones build()
        // uses without a settings store.
        const auto flag = [&map](const char *key, bool fallback) {
            const auto it = map.find(key);
            return it != map.end() && it->is_boolean() ? it->get<bool>() : fallback;
        };
        if (text != map.end() && text->is_string()) {
            const QString id = QString::fromStdString(text->get<std::string>());
            const bool merge = flag("mergeChannels", true), adult = flag("showAdult", false);
            // The id comes from a file and becomes part of a path, so it is checked before
            // anything is read. A wrong guess costs one unused read, as startCatalogEarly()
            // compares it with the loaded stores.
            if (Profile::isValidId(id))
                if (std::optional<QFuture<CatalogFromDir>> read = readCatalogEarly(catalogDir(id), merge, adult))
                    m_earlyCatalog = EarlyCatalog{catalogDir(id), merge, adult, *read};
        }
    }
    co_await settingsLoad;
    co_await profilesLoad;
    // Needs both stores, since the start profile comes from the last id in the settings and the
    // saved list.
    startCatalogEarly();
    connect(settings, &SettingsStore::changed, this, &AppState::invalidateLang);
    MediaSourceService::instance()->setShowHidden(settings->showHiddenFiles());
    connect(settings, &SettingsStore::changed, this, [settings] {
        MediaSourceService::instance()->setShowHidden(settings->showHiddenFiles());
    });
    // Posters of items added later to marked folders follow the setting, read at each look-up.
    QPointer<SettingsStore> postersSetting(settings);
    // Once the settings store is gone the answer is yes, the same as with the setting switched on.
    MediaPosters::instance().setAutoAllowed([postersSetting] {
        return !postersSetting || postersSetting->homeMediaPostersAuto();
    });
}

void AppState::setPhase(LoadPhase p) {
    if (p == m_phase)
        return;
    // The member is set before the signal, so handlers that ask for the phase or the derived
    // status see the new one.
    m_phase = p;
    Q_EMIT phaseChanged();
}

void AppState::setStatusLine(const QString &s) {
    if (s == m_statusLine)
        return;
    m_statusLine = s;
    Q_EMIT statusLineChanged();
}

namespace {

// Once the last holder of a catalog that was let go has dropped it (the screens recompute on
// workers, so it may take a moment), its freed pages go back to the system: an account switch
// would otherwise keep the memory of every catalog it left. What the screens let go of in the
// seconds after (their old results and caches, the lists read for a refresh) is freed after that
// first pass, so a second one follows once the app has settled.
constexpr int kSettledReleaseMs = 3000;

// Polls 150 times at 200 ms, so it waits at most about 30 seconds and then trims memory even if
// someone still holds the catalog. The weak pointer lets it watch without keeping the catalog
// alive itself.
QCoro::Task<> releaseOnceGone(std::weak_ptr<const Catalog> old) {
    for (int i = 0; i < 150 && !old.expired(); ++i)
        co_await Clock::delay(200);
    co_await runWorker([] { releaseFreedMemory(); });
    co_await Clock::delay(kSettledReleaseMs);
    co_await runWorker([] { releaseFreedMemory(); });
}

}  // namespace

// A null catalog becomes the shared empty one, which keeps m_catalog non-null for every reader.
// The old one is remembered weakly before the assignment, as that may drop its last reference.
void AppState::publishCatalog(CatalogPtr c) {
    std::weak_ptr<const Catalog> old = m_catalog;
    m_catalog = c ? std::move(c) : Catalog::empty();
    Q_EMIT catalogChanged();
    // The strong pointer lives only inside this lambda. Held any longer, it would keep the old
    // catalog alive and the wait for its end would run to its limit.
    const bool replaced = [&] {
        const CatalogPtr was = old.lock();
        return was && was != m_catalog && was != Catalog::empty();
    }();
    if (replaced)
        releaseOnceGone(std::move(old));
}

void AppState::publishAccount(std::optional<AccountInfo> a) {
    m_account = std::move(a);
    Q_EMIT accountChanged();
}

void AppState::notify() { Q_EMIT stateChanged(); }

// Runs after many signals, but announces only a real change: a phase going from loadingCache to
// refreshing leaves the status at loading and emits nothing.
void AppState::updateCatalogStatus() {
    const CatalogStatus s = catalogStatus();
    if (s == m_catalogStatusValue)
        return;
    m_catalogStatusValue = s;
    Q_EMIT catalogStatusChanged();
}

int AppState::catalogItemCount() const {
    return int(m_catalog->channels().size() + m_catalog->movies().size() + m_catalog->series().size());
}

// The order of the tests matters. A first open has no active profile yet and still counts as
// loading, and a refresh counts as loading even with titles on screen. After a failed refresh, an
// old catalog with titles gives ready, and staleListReason() carries the message; only an empty
// one gives error.
CatalogStatus AppState::catalogStatus() const {
    const bool loading = m_phase == LoadPhase::loadingCache || m_phase == LoadPhase::refreshing;
    if (!m_active)
        return m_opening && loading ? CatalogStatus::loading : CatalogStatus::noAccount;
    if (loading)
        return CatalogStatus::loading;
    if (m_catalog->isEmpty())
        return m_phase == LoadPhase::error ? CatalogStatus::error : CatalogStatus::empty;
    return CatalogStatus::ready;
}

std::optional<QString> AppState::staleListReason() const {
    if (m_active && m_phase == LoadPhase::error && !m_catalog->isEmpty())
        return m_lastError;
    return std::nullopt;
}

// Raising m_gen makes every open, refresh and rebuild still running stale. The future finishes
// when the open ends in any way, also when it was refused or overtaken, so it does not tell
// whether this profile became active.
QFuture<void> AppState::openProfile(Profile profile) {
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> f = done->future();
    m_pendingOpen = f;
    ++m_gen;
    const int gen = m_gen;
    // Set before open() is called, because that coroutine runs at once up to its first wait and
    // its signals already make others ask for the status.
    m_opening = profile.id();
    open(std::move(profile), gen, done);
    return f;
}

QCoro::Task<> AppState::open(Profile profile, int gen, std::shared_ptr<QPromise<void>> done) {
    // Finishes the promise on every way out of the coroutine, early returns and exceptions
    // included; otherwise refreshAfterOpen() and deleteProfile() could wait forever.
    struct Finish {
        std::shared_ptr<QPromise<void>> p;
        ~Finish() { p->finish(); }
    } finish{done};
    QPointer<AppState> self(this);

    // The old source goes before the first wait. Until the new store is loaded m_active still
    // names the old profile, but with no source refresh() waits for this open instead of loading
    // the old account.
    if (m_source) {
        m_source->close();
        m_source.reset();
    }
    setStatusLine(QString());
    m_lastError.reset();
    setPhase(LoadPhase::loadingCache);

    const std::optional<QString> path = UserStore::pathFor(profile.id());
    if (!path) {
        // Ids are checked when stored; one that would leave the support folder never opens.
        logLine(QString::fromLatin1("state"), QString::fromLatin1("refusing a profile id that is not safe for a file name"));
        // The signals sent above may already have led a handler to open another profile, whose
        // state must not be reset here.
        if (m_gen == gen) {
            m_opening.reset();
            setPhase(LoadPhase::idle);
        }
        co_return;
    }
    auto store = std::make_unique<UserStore>(userFile(profile.id()));
    UserStore *previous = m_user.get();
    // A failed flush or load is reported and the open goes on, so a damaged user file does not
    // lock the user out of the profile.
    try {
        if (previous)
            co_await previous->flush();
        co_await store->load();
    } catch (...) {
        captureError(std::current_exception());
    }
    // This test has to come before the one on m_gen, which is a member and gone with the object.
    if (!self)
        co_return;
    if (m_gen != gen) {
        // Another open or a close overtook this one. The new store was not yet handed to anyone,
        // so it is let go and the current members stay as they are.
        store->dispose();
        co_return;
    }
    if (m_user) {
        // Changes made while the new store loaded are written before the old one goes.
        std::unique_ptr<UserStore> old = std::move(m_user);
        old->flush();
        old->dispose();
    }
    // Store, profile and source are replaced without a wait in between, so no other coroutine can
    // resume and find the store of one profile beside the source of another.
    m_user = std::move(store);
    m_active = profile;
    m_source = sourceFactory ? sourceFactory(profile) : std::shared_ptr<IptvSource>(sourceFor(profile));
    m_opening.reset();

    DeviceIdentity::instance()->setSyncAccount(std::nullopt);
    SyncService::instance()->attach(profile, m_user.get());
    RatingService::instance()->attach(profile, m_user.get());
    if (onProfileActive)
        onProfileActive(profile.id());

    if (m_settings)
        m_settings->setLastProfileId(profile.id());

    // Cleared before the cache is read, so the previous profile's titles and account are not shown
    // under the new one. The phase is still loadingCache, so the status stays loading.
    publishCatalog(Catalog::empty());
    publishAccount(std::nullopt);
    m_lastError.reset();
    notify();

    Telemetry::tag(QString::fromLatin1("profile_host_class"), hostClass(profile.base()));

    const QString folder = catalogDir(profile.id());
    // Shows the account details of the last login until the provider answers, or for as long as it
    // cannot be reached.
    loadAccountCache(folder);

    auto indexDone = std::make_shared<QPromise<bool>>();
    indexDone->start();
    QFuture<bool> indexFuture = indexDone->future();
    // Runs beside the catalog build. The copied shared pointer keeps the source object alive even
    // if the profile is closed meanwhile.
    loadIndexAndNotify(m_source, folder, profile.id(), gen, indexDone);

    const bool hasCache = QFile::exists(folder + QString::fromLatin1("/get_live_streams.json")) ||
                          QFile::exists(folder + QString::fromLatin1("/get_vod_streams.json"));
    // Nothing can be shown from disk, so the download starts at once. The refresh takes the phase
    // from loadingCache to refreshing without an idle step between, and the screens do not flash
    // an empty list.
    if (!hasCache) {
        refresh();
        co_return;
    }
    try {
        CatalogPtr built = co_await build(folder);
        // Waits for the index attempt to end, not for its success: a missing index does not hold
        // back the cached catalog.
        co_await indexFuture;
        if (!self || m_gen != gen)
            co_return;
        // A refresh asked for during the build has the same generation and may already have
        // published newer lists, which the cached ones must not replace.
        if (m_catalog->isEmpty())
            publishCatalog(built);
    } catch (...) {
        captureError(std::current_exception());
    }
    if (!self || m_gen != gen)
        co_return;
    // Only this open's own phase is ended; if a refresh has begun meanwhile, refreshing or error
    // stays.
    if (m_phase == LoadPhase::loadingCache)
        setPhase(LoadPhase::idle);
    // If a refresh of this open is already running, refresh() joins it, so the lists are not
    // downloaded twice.
    if (!m_settings || m_settings->autoRefreshOnOpen()) {
        refresh();
    } else {
        if (m_phase == LoadPhase::loadingCache)
            setPhase(LoadPhase::idle);
        refreshAccount(gen);
    }
}

// Loads the source's index and reports the end through the promise, with false for a missing
// source, a failure or an exception. On success onProfileActive is called a second time for the
// same profile, provided it is still the current one.
QCoro::Task<> AppState::loadIndexAndNotify(std::shared_ptr<IptvSource> source, QString folder, QString profileId,
                                           int gen, std::shared_ptr<QPromise<bool>> done) {
    QPointer<AppState> self(this);
    bool ok = false;
    try {
        if (source)
            ok = co_await source->loadIndex(folder);
    } catch (...) {
        captureError(std::current_exception());
    }
    // Finished even when the state is gone or the profile was left, because open() may be waiting
    // on it.
    done->addResult(ok);
    done->finish();
    if (ok && self && m_gen == gen && onProfileActive)
        onProfileActive(profileId);
}

// The cache is only a convenience: a missing, damaged or unexpected file leaves the account empty,
// as open() has just published it, and the next login writes a new one.
void AppState::loadAccountCache(const QString &folder) {
    QFile f(folder + QString::fromLatin1("/account.json"));
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return;
    try {
        const QByteArray bytes = f.readAll();
        const Json j = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
        if (!j.is_object())
            return;
        if (auto info = AccountInfo::fromJson(j))
            publishAccount(*info);
    } catch (...) {
    }
}

// Throws when the folder or file cannot be written. For refreshSteps() that fails the whole
// refresh, while refreshAccount() ignores it.
void AppState::saveAccount(const QString &folder, const AccountInfo &info) {
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot create the catalog folder");
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // QSaveFile writes to a temporary file and replaces the old one only in commit(), so an
    // interrupted write leaves the previous cache readable.
    QSaveFile f(folder + QString::fromLatin1("/account.json"));
    const std::string text = info.toJson().dump();
    if (!f.open(QIODevice::WriteOnly) || f.write(text.data(), qint64(text.size())) != qint64(text.size()) ||
        !f.commit())
        throw std::runtime_error("cannot write the account cache");
}

// Updates the account alone, for opens without automatic refresh. A failure is dropped and the
// cached details stay; publishing comes before saving, so a failed write costs only the cache.
QCoro::Task<> AppState::refreshAccount(int gen) {
    QPointer<AppState> self(this);
    std::shared_ptr<IptvSource> source = m_source;
    if (!source || !m_active)
        co_return;
    const QString id = m_active->id();
    try {
        AccountInfo info = co_await source->login();
        if (!self || m_gen != gen)
            co_return;
        publishAccount(info);
        saveAccount(catalogDir(id), info);
    } catch (...) {
    }
}

// Takes one of three ways: with an active source it starts a refresh or joins the running one,
// during an open it waits for that open, and otherwise it answers noAccount at once.
QFuture<RefreshOutcome> AppState::refresh() {
    if (m_source && m_active) {
        // A refresh of an older generation is not joined: it will end as superseded, so the
        // current profile needs its own.
        if (m_refreshing && m_refreshingGen == m_gen)
            return *m_refreshing;
        auto done = std::make_shared<QPromise<RefreshOutcome>>();
        done->start();
        QFuture<RefreshOutcome> f = done->future();
        // Stored before runRefresh() is called, since that runs at once up to its first wait and
        // clears these members when it ends.
        m_refreshing = f;
        m_refreshingGen = m_gen;
        ++m_refreshSerial;
        runRefresh(m_source, *m_active, m_gen, m_refreshSerial, done);
        return f;
    }
    if (m_opening && m_pendingOpen) {
        auto done = std::make_shared<QPromise<RefreshOutcome>>();
        done->start();
        QFuture<RefreshOutcome> f = done->future();
        refreshAfterOpen(*m_pendingOpen, done);
        return f;
    }
    if (m_phase == LoadPhase::refreshing)
        setPhase(LoadPhase::idle);
    return readyFuture(RefreshOutcome{RefreshOutcomeKind::noAccount, std::nullopt});
}

// Calls refresh() again once the open has ended. If the open started its own refresh, this joins
// it; if a newer open took over, it waits for that one; if the profile was refused, the answer may
// be noAccount.
QCoro::Task<> AppState::refreshAfterOpen(QFuture<void> open, std::shared_ptr<QPromise<RefreshOutcome>> done) {
    QPointer<AppState> self(this);
    co_await open;
    RefreshOutcome outcome{RefreshOutcomeKind::superseded, std::nullopt};
    if (self) {
        QFuture<RefreshOutcome> next = refresh();
        outcome = co_await next;
    }
    done->addResult(outcome);
    done->finish();
}

QCoro::Task<> AppState::runRefresh(std::shared_ptr<IptvSource> source, Profile profile, int gen, int serial,
                                   std::shared_ptr<QPromise<RefreshOutcome>> done) {
    QPointer<AppState> self(this);
    RefreshOutcome outcome = co_await refreshSteps(source, profile, gen);
    // The serial tells refreshes apart. If refresh 4 is still ending after a switch has started
    // refresh 5, m_refreshSerial is 5, so run 4 leaves the stored future of run 5 alone.
    if (self && m_refreshing && m_refreshSerial == serial) {
        // Cleared only while it is still this refresh.
        m_refreshing.reset();
        m_refreshingGen = -1;
    }
    done->addResult(outcome);
    done->finish();
}

// Does the work of one refresh in order: login, account cache, lists, catalog. After each wait it
// tests whether the profile changed, and ends as superseded without touching the newer state.
QCoro::Task<RefreshOutcome> AppState::refreshSteps(std::shared_ptr<IptvSource> source, Profile profile, int gen) {
    QPointer<AppState> self(this);
    // Holds a QPointer and the number by value, so the source can still call it after the state is
    // gone.
    auto stale = [self, gen] { return !self || self->m_gen != gen; };
    const RefreshOutcome superseded{RefreshOutcomeKind::superseded, std::nullopt};
    const QString folder = catalogDir(profile.id());
    RefreshOutcome outcome{RefreshOutcomeKind::ok, std::nullopt};
    std::exception_ptr failure;

    setPhase(LoadPhase::refreshing);
    m_lastError.reset();
    try {
        setStatusLine(texts("Verifying account", "Hesap doğrulanıyor"));
        AccountInfo info = co_await source->login();
        if (stale())
            co_return superseded;
        publishAccount(info);
        saveAccount(folder, info);
        // No wait has passed since the last test, but the signal of publishAccount() may have made
        // a handler switch or close the profile.
        if (stale())
            co_return superseded;
        setStatusLine(texts("Downloading list", "Liste indiriliyor"));
        co_await source->downloadLists(folder, stale, [self, stale](const QString &text) {
            if (!stale())
                self->setStatusLine(text);
        });
        if (stale())
            co_return superseded;
        setStatusLine(texts("Preparing", "Hazırlanıyor"));
        // The flag tells build() that the files were replaced a moment ago, so neither the early
        // read nor a snapshot may be used.
        CatalogPtr built = co_await build(folder, true);
        if (stale())
            co_return superseded;
        publishCatalog(built);
        // Comes after the catalog is published. The other way round, a first download would pass
        // through idle with an empty catalog and show the empty status for a moment.
        setPhase(LoadPhase::idle);
        Analytics::instance()->catalogLoaded(
            profile.id(), qint64(built->channels().size() + built->movies().size() + built->series().size()));
    } catch (...) {
        failure = std::current_exception();
    }
    // Tested before the failure is looked at: an error raised because a switch closed the source
    // must not appear as an error of the new profile.
    if (stale())
        co_return superseded;
    if (failure) {
        Analytics::instance()->catalogLoaded(profile.id());
        const QString text = friendlyError(failure, deviceL10n());
        // Set before the phase, because handlers of phaseChanged may read staleListReason(), which
        // returns this text. The old catalog is left in place.
        m_lastError = text;
        setPhase(LoadPhase::error);
        // Ordinary connection trouble is shown to the user but not reported.
        if (!isExpectedNetworkError(failure))
            Telemetry::capture(RedactedError(failure).text());
        notify();
        outcome = RefreshOutcome{RefreshOutcomeKind::failed, text};
    }
    setStatusLine(QString());
    // Leaves the error phase set above as it is.
    if (m_phase == LoadPhase::refreshing)
        setPhase(LoadPhase::idle);
    co_return outcome;
}

// Compares the read begun from the raw settings file with what the loaded stores say. A custom
// catalog builder makes it pointless, as build() would not use the result.
void AppState::startCatalogEarly() {
    if (catalogBuilder || !m_settings || !m_profiles) {
        m_earlyCatalog.reset();
        return;
    }
    const std::optional<Profile> start = startProfile();
    const QString folder = start && Profile::isValidId(start->id()) ? catalogDir(start->id()) : QString();
    const bool merge = m_settings->mergeChannels();
    const bool adult = m_settings->showAdult();
    // The read begun from the look at the settings file, when it is this one.
    if (m_earlyCatalog && m_earlyCatalog->folder == folder && m_earlyCatalog->merge == merge &&
        m_earlyCatalog->adult == adult)
        return;
    // Dropping the future does not stop the worker; it reads to the end and its result is ignored.
    m_earlyCatalog.reset();
    if (!folder.isEmpty())
        if (std::optional<QFuture<CatalogFromDir>> read = readCatalogEarly(folder, merge, adult))
            m_earlyCatalog = EarlyCatalog{folder, merge, adult, *read};
}

// Builds the catalog of a folder with the current switches and hands it back without publishing
// it, so the caller decides whether it is still wanted. A result not read from a snapshot is saved
// as one, unless a custom builder made it.
QCoro::Task<CatalogPtr> AppState::build(QString folder, bool listsJustWritten) {
    QPointer<AppState> self(this);
    // The read begun at start-up, when this is the folder it read; any other open lets it go.
    std::optional<EarlyCatalog> early = std::exchange(m_earlyCatalog, std::nullopt);
    // A read begun at start-up is older than lists that were just written, so it cannot stand for
    // them.
    if (early && (early->folder != folder || listsJustWritten || catalogBuilder))
        early.reset();
    // Repeats until the switches are the same before and after the read. If merging is turned off
    // during a read begun with it on, the result is thrown away and the folder is read again with
    // it off.
    for (;;) {
        const bool merge = m_settings ? m_settings->mergeChannels() : true;
        const bool adult = m_settings ? m_settings->showAdult() : false;
        const CatalogBuilder builder = catalogBuilder;
        CatalogFromDir got;
        if (early) {
            got = co_await early->future;
            const bool same = early->merge == merge && early->adult == adult;
            // Used at most once; if its switches no longer match, the next round goes to a worker
            // instead of waiting on the same future again.
            early.reset();
            if (!self)
                co_return got.catalog;
            if (!same)
                continue;
        } else {
            // Everything the worker needs is copied in, as it must not read members of the state
            // from another thread.
            got = co_await runWorker([builder, folder, merge, adult, listsJustWritten] {
            if (builder)
                return CatalogFromDir{builder(folder, merge, adult), false, {}};
            if (!listsJustWritten)
                return loadCatalogFromDir(folder, merge, adult);
            // Just replaced: their times may not have moved on a coarse clock, so no snapshot.
            CatalogFromDir out;
            // Taken before the lists are read, so the key describes the files as they were when
            // the build began.
            out.key = CatalogSnapshotKey::of(folder, merge, adult);
            out.catalog = buildCatalogFromDir(folder, merge, adult);
            return out;
        });
        }
        // With the state gone the switches cannot be compared any more; the caller tests for that
        // too and does not publish.
        if (!self)
            co_return got.catalog;
        const bool merge2 = m_settings ? m_settings->mergeChannels() : true;
        const bool adult2 = m_settings ? m_settings->showAdult() : false;
        if (merge == merge2 && adult == adult2) {
            // Kept for the next start, after the catalog is handed over.
            if (!got.fromSnapshot && !builder)
                (void)QtConcurrent::run([folder, got] { saveCatalogSnapshot(folder, got); });
            co_return got.catalog;
        }
    }
}

// Builds the catalog again from the files on disk, for instance after the adult switch changed. It
// does nothing during a refresh, whose own build picks up the switches when it runs.
QCoro::Task<> AppState::rebuildFromCache() {
    if (!m_active || m_phase == LoadPhase::refreshing)
        co_return;
    QPointer<AppState> self(this);
    const int gen = m_gen;
    const LoadPhase before = m_phase;
    setPhase(LoadPhase::loadingCache);
    std::exception_ptr failure;
    try {
        CatalogPtr built = co_await build(catalogDir(m_active->id()));
        if (self && m_gen == gen)
            publishCatalog(built);
    } catch (...) {
        failure = std::current_exception();
    }
    // The earlier phase comes back, so an error from the last refresh stays visible. A refresh
    // that began meanwhile has set its own phase, which is left alone.
    if (self && m_gen == gen && m_phase == LoadPhase::loadingCache)
        setPhase(before);
    // Thrown only after the phase is restored, so a caller that catches it does not leave the app
    // in loadingCache.
    if (failure)
        std::rethrow_exception(failure);
}

// Returns to the state without an account. Raising the generation first makes running opens and
// refreshes stale before their source is closed under them.
void AppState::closeActive() {
    ++m_gen;
    m_opening.reset();
    if (m_source) {
        m_source->close();
        m_source.reset();
    }
    m_active.reset();
    // The services were attached with a bare pointer to the user store, so they are detached
    // before that store is destroyed.
    SyncService::instance()->detach();
    RatingService::instance()->detach();
    DeviceIdentity::instance()->setSyncAccount(std::nullopt);
    if (m_user) {
        // Not the deleted profile's store (the caller took that one): written, then let go.
        m_user->flush();
        m_user->dispose();
        m_user.reset();
    }
    publishCatalog(Catalog::empty());
    publishAccount(std::nullopt);
    m_lastError.reset();
    setStatusLine(QString());
    setPhase(LoadPhase::idle);
    if (m_settings)
        m_settings->setLastProfileId(std::nullopt);
    notify();
}

// Deletes in a fixed order: saved list, open state, reminders, then files. An empty result means
// success, otherwise it holds the error of the secure store.
QCoro::Task<std::optional<SecureStoreError>> AppState::deleteProfile(Profile profile) {
    QPointer<AppState> self(this);
    const QString id = profile.id();
    // The id becomes part of the paths removed below, so an invalid one is turned away before
    // anything is changed.
    if (!Profile::isValidId(id))
        co_return SecureStoreError{QStringLiteral("invalid_id"), QStringLiteral("not a profile id")};
    // The saved list goes first: while it still names the profile, its data must stay.
    const SecureStoreWrite written = co_await m_profiles->remove(id);
    if (!self)
        co_return written;
    // A value here is an error, not a success. Nothing has been removed yet, so the profile stays
    // whole.
    if (written) {
        logLine(QStringLiteral("state"), QStringLiteral("deleting a profile stopped: the profile list was not written (%1)")
                                             .arg(written->code));
        co_return written;
    }
    // Decided after the wait: an open may have finished or begun meanwhile.
    const bool wasOpen = (m_active && m_active->id() == id) || m_opening == id;
    std::unique_ptr<UserStore> taken;
    if (wasOpen) {
        // Taken out before closeActive(), which would otherwise write the store that is about to
        // be wiped. If the profile was only being opened, m_user belongs to another one and stays
        // for closeActive() to flush.
        if (m_active && m_active->id() == id)
            taken = std::move(m_user);
        closeActive();
    }
    // Covers a profile that was the last used but is not open now; closeActive() has already
    // cleared the id for an open one.
    if (m_settings && m_settings->lastProfileId() == id)
        m_settings->setLastProfileId(std::nullopt);
    if (onProfileDeleted) {
        try {
            // The ids come from the live store when there is one, which may hold reminders not
            // written yet, and otherwise from the file, so this has to run before the file is
            // removed.
            QList<qint64> ids = taken ? UserStore::reminderIdsOf(Json(taken->reminders()))
                                      : co_await UserStore::reminderIdsIn(userFile(id));
            co_await onProfileDeleted(id, ids);
        } catch (...) {
            captureError(std::current_exception());
        }
    }
    if (taken) {
        // Wiped even when the state went away during the callback, since this coroutine now owns
        // the store. It is released before its file is removed below.
        co_await taken->wipe();
        taken->dispose();
        taken.reset();
    }
    if (!self)
        co_return std::nullopt;
    // Only this profile's own folder and file, and only below the support folder.
    QDir(catalogDir(id)).removeRecursively();
    QFile::remove(userFile(id));
    // The user may have opened another profile during the waits, and that choice stands. Otherwise
    // the first one left is opened, and the deletion ends only when that open has.
    if (wasOpen && !m_active && !m_opening && !m_profiles->profiles().isEmpty()) {
        QFuture<void> next = openProfile(m_profiles->profiles().first());
        co_await next;
    }
    co_return std::nullopt;
}

// Does nothing unless the last load failed. Listeners are told even if the load fails again, but a
// profile is opened only when the list was read and none is active or being opened.
QCoro::Task<> AppState::reloadProfiles() {
    if (m_profiles->loadState() != ProfileStore::LoadState::failed)
        co_return;
    QPointer<AppState> self(this);
    co_await m_profiles->load();
    if (!self)
        co_return;
    notify();
    if (m_profiles->loadState() != ProfileStore::LoadState::loaded || m_active || m_opening || !m_settings)
        co_return;
    if (const std::optional<Profile> start = startProfile())
        openProfile(*start);
}

// Parsed once and kept until a setting changes; missing settings or an unreadable value give the
// defaults.
LangPrefs AppState::langPrefs() {
    if (!m_langPrefs) {
        std::optional<LangPrefs> read;
        if (m_settings)
            read = LangPrefs::fromJson(m_settings->langPrefsJson());
        m_langPrefs = read.value_or(LangPrefs{});
    }
    return *m_langPrefs;
}

// The matches were worked out with the old preferences, so they go together with them.
void AppState::invalidateLang() {
    m_langPrefs.reset();
    m_langMatches.clear();
}

// Answers from a cache keyed by item and evaluates on a miss. Live channels, and any item while no
// language preference is active, get no match.
std::optional<LangMatch> AppState::langMatch(const CatalogItem &item) {
    if (item.section == Section::live)
        return std::nullopt;
    const LangPrefs prefs = langPrefs();
    if (!prefs.active())
        return std::nullopt;
    // The revision of the user store stands for its learnt languages: when it goes from 3 to 4, a
    // cached match may rest on old data, so all are dropped.
    const int rev = m_user ? m_user->langRevision() : 0;
    if (rev != m_langRev) {
        m_langMatches.clear();
        m_langRev = rev;
    }
    const auto it = m_langMatches.constFind(item.key);
    if (it != m_langMatches.cend())
        return *it;
    const LangMatch match = evaluateLang(langFor(item), prefs);
    m_langMatches.insert(item.key, match);
    return match;
}

// What was learnt about the item and kept in the user store goes before what the catalog says.
std::optional<LangInfo> AppState::langFor(const CatalogItem &item) const {
    if (m_user) {
        if (auto learnt = m_user->langInfo(item.key))
            return learnt;
    }
    return item.langInfo;
}

// The user store is written first, so its changes are saved even if the missing settings store
// then makes this throw.
QCoro::Task<> AppState::flushAll() {
    if (m_user)
        co_await m_user->flush();
    if (!m_settings)
        throw std::logic_error("settings store not loaded");
    co_await m_settings->flush();
}

}  // namespace vexo
