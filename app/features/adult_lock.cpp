/*
 * Keeps the adult PIN as a salted hash and decides from it whether the session is unlocked and
 * whether the start-up gate stands. load() turns the stored record into m_record, which the PIN
 * checks, the gate and the derived answers then read. PIN entries and recovery texts meet in
 * count(), so they share one wrong-entry count and one timed block, which is mirrored to the
 * store. Slow hashing and store calls are awaited, and a QPointer tells afterwards whether the
 * lock still exists before its members are touched. The settings must be set and loaded before
 * load(), because only they tell a lost record from a PIN that was never set.
 */
#include "features/adult_lock.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/pbkdf2.h"
#include "core/worker.h"
#include "data/m3u/m3u_parser.h"
#include "data/m3u/playlist_links.h"
#include "platform/lifecycle.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <climits>

namespace vexo {

namespace {

using Json = nlohmann::ordered_json;

// Either the lock made by instance() or one handed to setInstance(); the destructor clears it only
// when it points to the dying lock.
AdultLock *g_instance = nullptr;

const QRegularExpression &pinPattern() {
    // Anchored to the whole text: "$" alone would let a trailing newline through.
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{4,5}")));
    return re;
}

// Import rules: a salt of 16 to 128 and a hash of 64 lower-case hex digits.
bool lowerHex(const QString &s, qsizetype min, qsizetype max) {
    if (s.size() < min || s.size() > max)
        return false;
    for (QChar c : s) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

// An integer value of a QVariant (not a real, not a text); none otherwise.
std::optional<qint64> integerOf(const QVariant &v) {
    // Booleans and reals fall to the default, so 10000.0 or the text "10000" gives none.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return v.toLongLong();
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // A value above LLONG_MAX would turn negative in the signed conversion, so it is refused
        // first.
        return v.toULongLong() > quint64(LLONG_MAX) ? std::nullopt : std::optional<qint64>(v.toLongLong());
    default:
        return std::nullopt;
    }
}

// Sixteen random bytes become 32 lower-case hex digits, which fits the salt length that
// validPinRecord() accepts.
QString randomSalt() {
    // A static, so libsodium is initialised once, before the first random bytes are drawn.
    static const bool ready = sodium_init() >= 0;
    Q_UNUSED(ready);
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes).toHex());
}

QString recordJson(const QString &salt, const QString &hash, int rounds) {
    Json j = Json::object();
    j["salt"] = salt.toStdString();
    j["hash"] = hash.toStdString();
    j["rounds"] = rounds;
    return QString::fromStdString(j.dump());
}

// sodium_memcmp takes the same time wherever the bytes differ. It reads one length from both
// sides, so the sizes must be compared first.
bool sameHash(const QString &a, const QString &b) {
    const QByteArray x = a.toUtf8(), y = b.toUtf8();
    return x.size() == y.size() && sodium_memcmp(x.constData(), y.constData(), size_t(x.size())) == 0;
}

// The form under which two spellings of one playlist link compare equal.
QString linkKey(const QString &link) {
    QString url = canonicalM3uLink(splitPipeHeaders(link.trimmed()).first);
    const qsizetype q = url.indexOf(u'?');
    // Slashes are cut only before the "?", so ".../list/?a=1" and ".../list?a=1" agree, while a
    // slash that ends a query value still counts.
    QString head = q < 0 ? url : url.left(q);
    const QString query = q < 0 ? QString() : url.mid(q);
    while (head.endsWith(u'/'))
        head.chop(1);
    return head + query;
}

// The first non-empty "password" query value of a link, any case of the name.
std::optional<QString> linkPassword(const QString &link) {
    static const QRegularExpression scheme(QStringLiteral("^[a-z][a-z0-9+.\\-]*://"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString url = splitPipeHeaders(link.trimmed()).first;
    // Without a scheme, "host:8080/list" would have "host" read as the scheme.
    if (!scheme.match(url).hasMatch())
        url.prepend(QStringLiteral("http://"));
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return std::nullopt;
    const QUrlQuery query(parsed);
    for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded)) {
        // An empty value is passed over: "?password=&PASSWORD=ab" gives "ab".
        if (name.toLower() == QLatin1String("password") && !value.isEmpty())
            return value;
    }
    return std::nullopt;
}

}  // namespace

QString pinCheckText(PinCheck c) {
    switch (c) {
    case PinCheck::ok:
        return QStringLiteral("PinCheck.ok");
    case PinCheck::wrong:
        return QStringLiteral("PinCheck.wrong");
    case PinCheck::wait:
        return QStringLiteral("PinCheck.wait");
    }
    return {};
}

AdultLock::Hasher AdultLock::hasher = &AdultLock::defaultHasher;

QCoro::Task<QString> AdultLock::defaultHasher(QString pin, QString salt, int rounds) {
    // The strings move into the job, so the worker thread owns them and does not depend on the
    // caller's copies.
    return runWorker([pin = std::move(pin), salt = std::move(salt), rounds] { return pbkdf2Hex(pin, salt, rounds); });
}

QCoro::Task<PinRecordStore::ReadResult> SecurePinRecordStore::read(QString key) {
    const SecureStoreRead r = co_await m_secure.read(std::move(key));
    if (!r.ok())
        logLine(QStringLiteral("adult"), QStringLiteral("secure store read failed: ") + r.error->code);
    // A successful read without a value means no entry; load() treats that differently from a
    // failed read, so the two must stay apart.
    co_return ReadResult{.ok = r.ok(), .value = r.value, .locked = !r.ok() && r.error->code == QLatin1String("locked")};
}

QCoro::Task<bool> SecurePinRecordStore::write(QString key, QString value) {
    const SecureStoreWrite e = co_await m_secure.write(std::move(key), std::move(value));
    if (e)
        logLine(QStringLiteral("adult"), QStringLiteral("secure store write failed: ") + e->code);
    co_return !e;
}

QCoro::Task<bool> SecurePinRecordStore::remove(QString key) {
    const SecureStoreWrite e = co_await m_secure.remove(std::move(key));
    co_return !e;
}

AdultLock *AdultLock::instance() {
    // Also reached after setInstance(nullptr): the lock made then has no record until load() runs
    // and no settings until setSettings().
    if (!g_instance) {
        static SecurePinRecordStore store;
        g_instance = new AdultLock(&store, nullptr);
    }
    return g_instance;
}

void AdultLock::setInstance(AdultLock *lock) { g_instance = lock; }

// Store and settings are borrowed and may both be null. The default keepAlive lets appShown()
// relock after a long absence.
AdultLock::AdultLock(PinRecordStore *store, AdultLockSettings *settings, QObject *parent)
    : QObject(parent), keepAlive([] { return false; }), m_store(store), m_settings(settings) {}

AdultLock::~AdultLock() {
    if (g_instance == this)
        g_instance = nullptr;
    if (m_gateWaiter)
        m_gateWaiter->finish();  // nobody is left to lower the gate
}

// False until the settings are loaded, and guarding() with it.
bool AdultLock::showAdult() const { return m_settings && m_settings->loaded() && m_settings->showAdult(); }

bool AdultLock::pinAtLaunch() const {
    return hasPin() && m_settings && m_settings->loaded() && m_settings->pinAtLaunch();
}

// No timer ends a block; the first call after its end does. With a block until 130000, a call at
// 118000 returns 12000, and one at 130000 clears block and count and returns none. check() and
// recover() therefore ask here before anything else.
std::optional<qint64> AdultLock::waitLeft() {
    if (!m_blockedUntil)
        return std::nullopt;
    const qint64 left = *m_blockedUntil - Clock::monotonicMs();
    if (left > 0)
        return left;
    // Both fields must be cleared before storeTries(), which removes the stored entry only when it
    // finds neither a count nor a block.
    m_blockedUntil.reset();
    m_wrongTries = 0;
    storeTries();
    return std::nullopt;
}

std::optional<QVariantMap> AdultLock::pinRecord() const {
    // An unreadable record has an empty salt and hash, so there is nothing to hand over.
    if (!m_record || m_record->unreadable)
        return std::nullopt;
    return QVariantMap{{QStringLiteral("salt"), m_record->salt},
                       {QStringLiteral("hash"), m_record->hash},
                       {QStringLiteral("rounds"), m_record->roundsOr10000()}};
}

std::optional<AdultLock::Record> AdultLock::parseStored(const QString &text) {
    const Json j = Json::parse(text.toStdString(), nullptr, false);
    // Throwing makes load() count damaged text as a failed read and try once more.
    if (j.is_discarded())
        throw std::runtime_error("adult pin record is not JSON");
    if (!j.is_object())
        return std::nullopt;
    const auto salt = j.find("salt");
    const auto hash = j.find("hash");
    if (salt == j.end() || hash == j.end() || !salt->is_string() || !hash->is_string())
        return std::nullopt;
    Record r;
    r.salt = QString::fromStdString(salt->get<std::string>());
    r.hash = QString::fromStdString(hash->get<std::string>());
    if (const auto rounds = j.find("rounds"); rounds != j.end() && rounds->is_number_integer()) {
        // An integer the hash cannot use (beyond int) reads like a missing one.
        if (rounds->is_number_unsigned() ? rounds->get<quint64>() <= quint64(INT_MAX)
                                         : (rounds->get<qint64>() >= INT_MIN && rounds->get<qint64>() <= INT_MAX))
            r.rounds = int(rounds->get<qint64>());
    }
    return r;
}

QCoro::Task<> AdultLock::load() {
    QPointer<AdultLock> self(this);
    std::optional<Record> loaded;
    bool failed = true;
    bool locked = false;
    bool absent = false;
    // At most two reads, kRetryReadMs apart. Without a store the default result stays "not ok", so
    // both attempts fail.
    for (int attempt = 0; attempt < 2 && failed; ++attempt) {
        if (attempt > 0) {
            co_await Clock::delay(kRetryReadMs);
            if (!self)
                co_return;
        }
        PinRecordStore::ReadResult r;
        if (m_store)
            r = co_await m_store->read(QString::fromLatin1(kRecordKey));
        if (!self)
            co_return;
        // Overwritten on each attempt, so the last read decides whether the keyring counts as
        // locked.
        locked = r.locked;
        if (!r.ok)
            continue;
        failed = false;
        absent = !r.value;
        if (!r.value)
            break;
        try {
            loaded = parseStored(*r.value);
        } catch (const std::exception &) {
            failed = true;
        }
    }
    // The setting is the second witness that a PIN exists. If it is not loaded yet, a failed read
    // ends as "no PIN".
    const bool pinWasSet = m_settings && m_settings->loaded() && m_settings->pinSet();
    if (failed || (absent && pinWasSet)) {
        // A PIN that was set and cannot be read now (also a record gone missing) still guards.
        logLine(QStringLiteral("adult"), locked ? QStringLiteral("PIN record unreadable: the keyring is locked")
                                                : QStringLiteral("PIN record unreadable"));
        if (pinWasSet)
            loaded = Record{.unreadable = true, .locked = failed && locked, .salt = {}, .hash = {}, .rounds = {}};
        else
            loaded.reset();
    }
    m_record = std::move(loaded);
    // The count matters only beside a readable record, and it is restored before the gate goes up,
    // so a block from the last run already holds at the first entry.
    if (m_record && !m_record->unreadable && m_store) {
        const PinRecordStore::ReadResult tries = co_await m_store->read(QString::fromLatin1(kTriesKey));
        if (!self)
            co_return;
        if (tries.ok && tries.value)
            restoreTries(*tries.value);
    }
    // pinAtLaunch() asks hasPin(), so m_record has to be in place by now.
    setGate(pinAtLaunch());
    notify();
}

QCoro::Task<> AdultLock::reloadAfterUnlock() {
    if (!keyringLocked())
        co_return;
    co_await load();
}

void AdultLock::restoreTries(const QString &stored) {
    const Json j = Json::parse(stored.toStdString(), nullptr, false);
    if (!j.is_object())
        return;
    // Set even when the fields below prove unusable, so that the next storeTries() with nothing to
    // keep removes the entry.
    m_triesStored = true;
    const auto tries = j.find("tries");
    if (tries == j.end() || !tries->is_number_integer())
        return;
    // Clamped to the valid range: a stored 9 becomes 5, and -2 becomes 0.
    m_wrongTries = int(std::clamp<qint64>(tries->get<qint64>(), 0, kMaxWrongTries));
    const auto until = j.find("until");
    const auto mono = j.find("mono");
    if (m_wrongTries < kMaxWrongTries || until == j.end() || !until->is_number_integer())
        return;
    // On the same boot the monotonic end holds; after a restart of the machine it restarted
    // from zero, and the wall-clock end is used, never for longer than one block.
    const qint64 monoNow = Clock::monotonicMs();
    qint64 left = 0;
    // An end more than one block ahead cannot come from this boot. With mono 500000, a clock at
    // 490000 leaves 10000 ms; a clock at 20000 would leave 480000, so the wall-clock end is taken
    // instead.
    if (mono != j.end() && mono->is_number_integer() && mono->get<qint64>() - monoNow <= kBlockMs)
        left = mono->get<qint64>() - monoNow;
    else
        left = std::clamp<qint64>(until->get<qint64>() - Clock::nowMs(), 0, kBlockMs);
    // The end is kept in monotonic time whichever clock supplied the rest. A block that ran out
    // meanwhile also forgives the count.
    if (left > 0)
        m_blockedUntil = monoNow + left;
    else
        m_wrongTries = 0;
}

void AdultLock::storeTries() {
    if (!m_store)
        return;
    // Nothing to keep: the entry is removed, but only if one was written or found, which spares a
    // store call after each right PIN.
    if (m_wrongTries == 0 && !m_blockedUntil) {
        if (!m_triesStored)
            return;
        m_triesStored = false;
        writeTries(QString());
        return;
    }
    Json j = Json::object();
    j["tries"] = m_wrongTries;
    if (m_blockedUntil) {
        // Both clocks are saved for the same moment, since restoreTries() cannot know beforehand
        // whether the machine will have restarted.
        const qint64 left = *m_blockedUntil - Clock::monotonicMs();
        j["until"] = Clock::nowMs() + left;
        j["mono"] = *m_blockedUntil;
    }
    m_triesStored = true;
    writeTries(QString::fromStdString(j.dump()));
}

// An empty value means remove. storeTries() does not await this task, so it may go on after the
// lock is gone; it therefore copies the store pointer first and reads no member after the wait.
// The store must outlive the call.
QCoro::Task<> AdultLock::writeTries(QString value) {
    // The store runs its calls in order, so the last count lands last.
    PinRecordStore *store = m_store;
    const bool ok = value.isEmpty() ? co_await store->remove(QString::fromLatin1(kTriesKey))
                                    : co_await store->write(QString::fromLatin1(kTriesKey), value);
    if (!ok)
        logLine(QStringLiteral("adult"), QStringLiteral("the wrong-entry count could not be kept"));
}

void AdultLock::watchApp(bool backLeaves, AppLifecycle *lifecycle) {
    // The signals are connected once. A later call changes only m_backLeaves, and its lifecycle
    // argument is ignored.
    if (!m_watching) {
        m_watching = true;
        AppLifecycle *l = lifecycle ? lifecycle : AppLifecycle::instance();
        connect(l, &AppLifecycle::hidden, this, [this] { appHidden(); });
        connect(l, &AppLifecycle::shown, this, [this] { appShown(); });
    }
    m_backLeaves = backLeaves;
}

std::optional<qint64> AdultLock::appHidden() {
    // The first hide counts; a repeated signal must not restart the absence.
    if (!m_hiddenSince)
        m_hiddenSince = Clock::monotonicMs();
    return m_hiddenSince;
}

// Moves the start of the absence to now, so time in which the app was still visible does not count
// towards the relock. Does nothing while the app is not hidden.
void AdultLock::stillShown() {
    if (m_hiddenSince)
        m_hiddenSince = Clock::monotonicMs();
}

void AdultLock::appShown() {
    const std::optional<qint64> since = m_hiddenSince;
    // Cleared before the early returns, so the next absence starts afresh even when this one
    // changes nothing.
    m_hiddenSince.reset();
    if (!since)
        return;
    if (keepAlive && keepAlive())
        return;
    // An absence of exactly 300000 ms keeps the session unlocked; one millisecond more relocks it.
    if (Clock::monotonicMs() - *since <= kRelockAfterMs)
        return;
    const bool raise = pinAtLaunch() && !m_gateUp;
    // Already locked and no gate to raise: no signal, so the lists are not rebuilt for nothing.
    if (!m_unlockedNow && !raise)
        return;
    m_unlockedNow = false;
    // A gate that is already up stays up; only a right PIN or removing the PIN lowers it.
    setGate(raise || m_gateUp);
    notify();
}

QCoro::Task<> AdultLock::gatePassed() {
    if (!m_gateUp)
        co_return;
    // All callers wait on one shared promise, which setGate(false) or the destructor finishes.
    if (!m_gateWaiter) {
        m_gateWaiter = std::make_shared<QPromise<void>>();
        m_gateWaiter->start();
    }
    const QFuture<void> f = m_gateWaiter->future();
    co_await f;
}

// Sends no signal itself; the callers notify once their other fields are set as well.
void AdultLock::setGate(bool up) {
    if (up == m_gateUp)
        return;
    m_gateUp = up;
    if (!up && m_gateWaiter) {
        // Taken out of the member before finishing, so a resumed waiter that meets a new gate gets
        // a new promise, not the finished one.
        auto waiter = std::move(m_gateWaiter);
        waiter->finish();
    }
}

bool AdultLock::handleBack(const std::function<bool()> &popGatePage, const std::function<void()> &closeApp) {
    if (!m_gateUp)
        return false;
    // The gate's own pages go first; the app closes only when none was popped and m_backLeaves is
    // set. Back is consumed either way, so it cannot reach the screens behind the gate.
    if (!(popGatePage && popGatePage()) && m_backLeaves && closeApp)
        closeApp();
    return true;
}

bool AdultLock::validPin(const QString &text) { return pinPattern().match(text).hasMatch(); }

// The one place where an entry is counted. A right one clears the count and unlocks only if asked;
// wrong ones one to four return wrong, and the fifth starts the block and returns wait.
PinCheck AdultLock::count(bool right, bool unlock) {
    if (right) {
        m_wrongTries = 0;
        storeTries();
        // A gate that is up is lowered even if the session is already unlocked; otherwise nothing
        // changed and no signal is sent.
        if (unlock && (!m_unlockedNow || m_gateUp)) {
            m_unlockedNow = true;
            setGate(false);
            notify();
        }
        return PinCheck::ok;
    }
    ++m_wrongTries;
    // Not "==", because a restored count can already stand at five without a block.
    if (m_wrongTries >= kMaxWrongTries)
        m_blockedUntil = Clock::monotonicMs() + kBlockMs;
    storeTries();
    return waitLeft() ? PinCheck::wait : PinCheck::wrong;
}

QCoro::Task<PinCheck> AdultLock::check(QString pin, bool unlock) {
    // Comes before any comparison, so during a block even the right PIN is refused and not
    // counted.
    if (waitLeft())
        co_return PinCheck::wait;
    if (!m_record)
        co_return PinCheck::ok;
    // A locked keyring is no wrong entry: nothing is counted until it is open again.
    if (m_record->locked)
        co_return PinCheck::wrong;
    // No entry can match a record without a hash, yet each counts, so guessing still leads to the
    // block.
    if (m_record->unreadable)
        co_return count(false, unlock);
    // A copy, because m_record may be replaced or removed while the hash is computed.
    const Record record = *m_record;
    QPointer<AdultLock> self(this);
    const QString hash = co_await hasher(pin, record.salt, record.roundsOr10000());
    if (!self)
        co_return PinCheck::wrong;
    co_return count(sameHash(hash, record.hash), unlock);
}

// Hashes and stores the new PIN before touching any state, so after a failed write the old PIN
// still holds.
QCoro::Task<> AdultLock::setPin(QString pin) {
    if (!validPin(pin))
        throw InvalidPinError();
    const QString salt = randomSalt();
    QPointer<AdultLock> self(this);
    const QString hash = co_await hasher(pin, salt, kRounds);
    if (!self)
        co_return;
    bool written = false;
    if (m_store)
        written = co_await m_store->write(QString::fromLatin1(kRecordKey), recordJson(salt, hash, kRounds));
    if (!self)
        co_return;
    if (!written)
        throw PinStoreError();
    // pinSet follows the successful write; set earlier, it would make load() guard for a PIN that
    // was never stored.
    m_record = Record{.unreadable = false, .salt = salt, .hash = hash, .rounds = kRounds};
    if (m_settings)
        m_settings->setPinSet(true);
    // The new PIN starts locked, with no wrong entries left over from the old one.
    m_unlockedNow = false;
    m_wrongTries = 0;
    m_blockedUntil.reset();
    storeTries();
    notify();
}

QCoro::Task<> AdultLock::removePin() {
    QPointer<AdultLock> self(this);
    if (m_store) {
        const bool removed = co_await m_store->remove(QString::fromLatin1(kRecordKey));
        if (!self)
            co_return;
        if (!removed)
            logLine(QStringLiteral("adult"), QStringLiteral("PIN record could not be deleted"));
    }
    // From here unlocked() is true because there is no record, so m_unlockedNow needs no change. A
    // failed delete does not stop this.
    m_record.reset();
    if (m_settings) {
        m_settings->setPinSet(false);
        m_settings->setPinAtLaunch(false);
    }
    m_wrongTries = 0;
    m_blockedUntil.reset();
    storeTries();
    // Resumes whoever waits in gatePassed(), so it comes after the record and the count are
    // cleared.
    setGate(false);
    notify();
}

bool AdultLock::validPinRecord(const QVariantMap &record) {
    const QVariant salt = record.value(QStringLiteral("salt"));
    const QVariant hash = record.value(QStringLiteral("hash"));
    // Both limits count: the lower refuses a weakly stretched hash, and the upper bounds the time
    // of every later check and fits an int.
    const std::optional<qint64> rounds = integerOf(record.value(QStringLiteral("rounds")));
    return salt.typeId() == QMetaType::QString && lowerHex(salt.toString(), 16, 128) &&
           hash.typeId() == QMetaType::QString && lowerHex(hash.toString(), 64, 64) && rounds && *rounds >= 1000 &&
           *rounds <= 200000;
}

QCoro::Task<bool> AdultLock::importPinRecord(QVariantMap record) {
    // An import never replaces a PIN, not even an unreadable one, since m_record is set then too.
    if (m_record || !validPinRecord(record))
        co_return false;
    const QString salt = record.value(QStringLiteral("salt")).toString();
    const QString hash = record.value(QStringLiteral("hash")).toString();
    // The value is present and within int because validPinRecord() accepted the record.
    const int rounds = int(*integerOf(record.value(QStringLiteral("rounds"))));
    QPointer<AdultLock> self(this);
    bool written = false;
    if (m_store)
        written = co_await m_store->write(QString::fromLatin1(kRecordKey), recordJson(salt, hash, rounds));
    if (!self)
        co_return false;
    if (!written)
        throw PinStoreError();
    m_record = Record{.unreadable = false, .salt = salt, .hash = hash, .rounds = rounds};
    if (m_settings)
        m_settings->setPinSet(true);
    m_unlockedNow = false;
    m_wrongTries = 0;
    m_blockedUntil.reset();
    storeTries();
    notify();
    co_return true;
}

QCoro::Task<> AdultLock::setShowAdult(bool on) {
    // Setting the same value again neither signals nor rebuilds the catalog.
    if (!m_settings || !m_settings->loaded() || m_settings->showAdult() == on)
        co_return;
    m_settings->setShowAdult(on);
    // Turning adult content off ends the unlocked session, so turning it on again asks for the
    // PIN.
    if (!on)
        m_unlockedNow = false;
    notify();
    if (onShowAdultChanged)
        onShowAdultChanged();
}

void AdultLock::setPinAtLaunch(bool on) {
    if (!m_settings || !m_settings->loaded())
        return;
    // Cannot be turned on without a PIN. The gate does not move now; load() or a long absence
    // raises it.
    m_settings->setPinAtLaunch(on && hasPin());
    notify();
}

// --- forgotten PIN

bool AdultLock::hasRecoverySecret(const Profile &profile) {
    // The password is not trimmed, as opensWith() compares it exactly.
    return profile.kind() == ProfileKind::m3u ? !profile.url().trimmed().isEmpty() : !profile.password().isEmpty();
}

// An active profile with a secret is the only one accepted; otherwise every saved profile with a
// secret is.
QList<Profile> AdultLock::recoveryAccounts() const {
    if (activeProfile) {
        if (const std::optional<Profile> active = activeProfile(); active && hasRecoverySecret(*active))
            return {*active};
    }
    QList<Profile> out;
    if (savedProfiles) {
        for (const Profile &p : savedProfiles()) {
            if (hasRecoverySecret(p))
                out << p;
        }
    }
    return out;
}

// The dead end of recovery: profiles exist, so resetWithoutAccounts() refuses, but none has a
// secret that recover() could compare.
bool AdultLock::accountsWithoutPassword() const {
    return recoveryAccounts().isEmpty() && savedProfiles && !savedProfiles().isEmpty();
}

bool AdultLock::opensWith(const Profile &profile, const QString &text) {
    if (profile.kind() == ProfileKind::xtream)
        return !text.isEmpty() && text == profile.password();
    const QString entry = text.trimmed();
    const QString link = profile.url().trimmed();
    if (entry.isEmpty() || link.isEmpty())
        return false;
    if (linkKey(entry) == linkKey(link))
        return true;
    const std::optional<QString> password = linkPassword(link);
    return password && entry == *password;
}

bool AdultLock::showsSecretOf(const Profile &profile, const QString &text) {
    const QString entry = text.trimmed();
    if (profile.kind() != ProfileKind::m3u || entry.isEmpty())
        return false;
    if (opensWith(profile, entry))
        return true;
    const std::optional<QString> password = linkPassword(profile.url());
    if (!password)
        return false;
    // Tests the text as typed first; the decoded form below also catches an escaped spelling, such
    // as "ab%312" for "ab12".
    if (entry.contains(*password))
        return true;
    const std::optional<QString> decoded = [&]() -> std::optional<QString> {
        const QByteArray raw = text.toUtf8();
        // fromPercentEncoding reports no errors, so each "%" is checked for two hex digits first;
        // "50%" fails here.
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (raw[i] == '%') {
                if (i + 2 >= raw.size() || !isxdigit(uchar(raw[i + 1])) || !isxdigit(uchar(raw[i + 2])))
                    return std::nullopt;
                i += 2;
            }
        }
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString out = utf8.decode(QByteArray::fromPercentEncoding(raw));
        if (utf8.hasError())
            return std::nullopt;
        return out;
    }();
    // Text that cannot be decoded counts as showing the secret, because its absence cannot be
    // shown.
    return !decoded || decoded->contains(*password);
}

QCoro::Task<PinCheck> AdultLock::recover(QString text) {
    if (waitLeft())
        co_return PinCheck::wait;
    const QList<Profile> accounts = recoveryAccounts();
    // With nothing to compare against, the text is refused but not counted.
    if (accounts.isEmpty())
        co_return PinCheck::wrong;
    bool right = false;
    for (const Profile &p : accounts)
        right = right || opensWith(p, text);
    // Does not ask for an unlock, since removePin() lowers the gate itself. The result is held
    // locally, so no member is read after that wait.
    const PinCheck result = count(right, false);
    if (result == PinCheck::ok)
        co_await removePin();
    co_return result;
}

QCoro::Task<bool> AdultLock::resetWithoutAccounts() {
    if (!hasPin() || !savedProfiles || !savedProfiles().isEmpty())
        co_return false;
    QPointer<AdultLock> self(this);
    // Adult content is switched off before the PIN goes; the other way round it would be open to
    // everyone in between.
    co_await setShowAdult(false);
    if (!self)
        co_return false;
    co_await removePin();
    co_return true;
}

}  // namespace vexo
