/*
 * Sets reminders for programmes, watches followed series for new episodes and turns tapped
 * notifications into a target or screen to open. The rules at the top work from their arguments
 * alone; the coroutines below apply the results to the notifier, the user's store and two JSON
 * files. init() must run first, as checkNewEpisodes and syncAdultReminders do nothing until it has
 * set m_ready; afterwards the timer and catalog changes drive them. Reminders of adult channels
 * are also copied to a file of their own, so that they can be held back while such content is
 * hidden and scheduled again later.
 */
#include "features/follow_service.h"

#include "core/app_paths.h"
#include "core/clock.h"
#include "core/log.h"
#include "data/iptv_source.h"
#include "data/stores/progress.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "features/follow_bg_state.h"
#include "l10n/app_localizations.h"
#include "platform/notifications.h"
#include "features/follow_timer.h"
#include "features/app_session.h"

#include <QDir>
#include <QRegularExpression>

#include <cstdlib>
#include <stdexcept>

namespace vexo {

namespace {

void logFollow(const QString &text) { logLine(QStringLiteral("follow"), text); }

QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

// Gives none for a non-string, which keeps a missing field apart from an empty text when callers
// compare the result.
std::optional<QString> textOf(const Json &v) {
    if (!v.is_string())
        return std::nullopt;
    return QString::fromStdString(v.get<std::string>());
}

// Returns a reference into the object, or to a shared null when the key is missing, so the object
// must outlive the result.
const Json &member(const Json &object, const char *key) {
    static const Json none;
    if (!object.is_object())
        return none;
    const auto it = object.find(key);
    return it == object.end() ? none : *it;
}

// A decimal integer key, as follow records are keyed.
std::optional<qint64> decimalId(const QString &text) {
    // The pattern comes first because toLongLong alone would also take text such as " 7" or "+7".
    // Its ok flag then catches digits that do not fit in 64 bits.
    static const QRegularExpression digits(QStringLiteral("^-?\\d+$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

}  // namespace

// ---- rules

std::optional<QDateTime> FollowService::reminderTime(const QDateTime &start, const QDateTime &now) {
    // A reminder fires a minute before the start, but no sooner than five seconds from now. At
    // 12:00:00 a start at 12:10:00 gives 12:09:00, one at 12:00:30 gives 12:00:05, and one at
    // 12:00:04 gives none.
    const QDateTime soonest = now.addMSecs(5000);
    const QDateTime before = start.addMSecs(-60'000);
    if (before > soonest)
        return before;
    if (start > soonest)
        return soonest;
    return std::nullopt;
}

std::optional<NotificationTarget> FollowService::openTargetFor(const std::optional<QString> &payload) {
    if (!payload)
        return std::nullopt;
    const QString &p = *payload;
    if (p.startsWith(QLatin1String("live:"))) {
        // The last "@@" splits, so a channel key may contain the mark itself: "live:a@@b@@p1"
        // gives the key "live:a@@b" and the profile "p1". With nothing after the mark, the whole
        // text is the key.
        const qsizetype at = p.lastIndexOf(QLatin1String("@@"));
        if (at >= 0 && at + 2 < p.size())
            return NotificationTarget{p.left(at), p.mid(at + 2)};
        return NotificationTarget{p, std::nullopt};
    }
    static const QRegularExpression series(QStringLiteral("^(series:\\d+)(?:@(.+))?$"));
    const QRegularExpressionMatch m = series.match(p);
    if (!m.hasMatch())
        return std::nullopt;
    std::optional<QString> profile;
    if (m.capturedLength(2) > 0)
        profile = m.captured(2);
    return NotificationTarget{m.captured(1), profile};
}

// Works out what has to happen when adult content is hidden or shown, without doing it. An entry's
// "held" flag means that its notification has been cancelled for now. The entries in the plan
// replace the whole file, so those that need no change must be copied over too.
AdultReminderPlan FollowService::adultReminderPlan(const Json &entries, bool hide, const QDateTime &now) {
    AdultReminderPlan plan;
    if (!entries.is_object())
        return plan;
    for (const auto &[key, value] : entries.items()) {
        const std::optional<qint64> id = decimalId(QString::fromStdString(key));
        std::optional<QDateTime> time;
        if (value.is_object()) {
            const Json &s = member(value, "s");
            if (s.is_number())
                time = reminderTime(QDateTime::fromMSecsSinceEpoch(s.is_number_integer() ? s.get<qint64>()
                                                                                          : qint64(s.get<double>())),
                                    now);
        }
        // An entry without a reminder time left is dropped here, held or not, so a reminder held
        // past its start is not scheduled again.
        if (!id || !value.is_object() || !time) {
            plan.changed = true;  // started, or malformed: dropped
            continue;
        }
        const bool held = member(value, "held").is_boolean() && member(value, "held").get<bool>();
        if (hide && !held) {
            plan.cancel.append(int(*id));
            Json copy = value;
            copy["held"] = true;
            plan.entries[key] = std::move(copy);
            plan.changed = true;
        } else if (!hide && held) {
            // The time comes from reminderTime and not from the first scheduling, so a reminder
            // shown again shortly before the start still fires, about five seconds from now.
            plan.reschedule.push_back({int(*id), value, *time});
            Json copy = value;
            copy.erase("held");
            plan.entries[key] = std::move(copy);
            plan.changed = true;
        } else {
            plan.entries[key] = value;
        }
    }
    return plan;
}

QSet<int> FollowService::remindersToCancel(const QString &profileId, const QList<int> &ids,
                                           const QList<PendingNotification> &pending) {
    // The ids come from channel and start time alone, so two profiles can share one. An id is
    // spared here when a pending notification with it names another profile.
    QSet<int> out;
    for (const int id : ids) {
        bool other = false;
        for (const PendingNotification &p : pending) {
            if (p.id != id)
                continue;
            const auto target = openTargetFor(p.payload);
            if (target && target->profileId && *target->profileId != profileId)
                other = true;
        }
        if (!other)
            out.insert(id);
    }
    // The second pass works from the payloads and adds live reminders of this profile that the
    // given ids did not list.
    for (const PendingNotification &p : pending) {
        const auto target = openTargetFor(p.payload);
        if (target && target->key.startsWith(QLatin1String("live:")) && target->profileId == profileId)
            out.insert(p.id);
    }
    return out;
}

// The counterpart of openTargetFor, which splits "live:news@@p1" again. Without a profile the key
// stands alone.
QString FollowService::reminderPayload(const QString &key, const std::optional<QString> &profileId) {
    if (profileId && !profileId->isEmpty())
        return key + QStringLiteral("@@") + *profileId;
    return key;
}

qint64 FollowService::countEpisodes(const Json &seriesInfo) {
    const Json &episodes = member(seriesInfo, "episodes");
    qint64 n = 0;
    // Seasons may come as an object keyed by season or as a plain array, and iterating gives the
    // values for both. {"1": [a, b], "2": [c]} counts 3; a season that is not an array adds
    // nothing.
    if (episodes.is_object() || episodes.is_array()) {
        for (const Json &season : episodes) {
            if (season.is_array())
                n += qint64(season.size());
        }
    }
    return n;
}

// Gives 0 to 99,999, below the range of seriesNotificationId, so the two kinds cannot clash. For
// the key "a" and a start at 90,000 ms, the hash is 97 and the minute 1, which gives 98. Starts
// within the same minute on one channel share an id.
int FollowService::reminderId(qint64 startMs, const QString &channelKey) {
    // A stable hash of the key (31-based over UTF-16), made non-negative.
    qint32 h = 0;
    // Multiplied as unsigned, since there the overflow of a long key wraps around, while signed
    // overflow would be undefined.
    for (const QChar c : channelKey)
        h = qint32(quint32(h) * 31u + c.unicode());
    const qint64 hash = qint64(h) & 0x7fffffff;
    const qint64 minutes = startMs / 60'000;
    return int(std::llabs(minutes + hash) % 100'000);
}

// Gives 100,000 to 899,999: 42 becomes 100,042. The remainder of a negative id is negative in C++,
// so it is moved up first: -1 becomes 799,999 and then 899,999. Ids that are 800,000 apart share a
// number, and the later notification uses the same id.
int FollowService::seriesNotificationId(qint64 seriesId) {
    qint64 r = seriesId % 800'000;
    if (r < 0)
        r += 800'000;
    return int(100'000 + r);
}

QString FollowService::newEpisodesBody(qint64 added, bool turkish) {
    if (added == 1)
        return turkish ? QString::fromUtf8("Yeni bölüm eklendi") : QStringLiteral("New episode added");
    return QString::number(added) +
           (turkish ? QString::fromUtf8(" yeni bölüm eklendi") : QStringLiteral(" new episodes added"));
}

QString FollowService::newEpisodeFallbackTitle(bool turkish) {
    return turkish ? QString::fromUtf8("Yeni Bölüm") : QStringLiteral("New Episode");
}

QString FollowService::startingTitle(const QString &programTitle, bool turkish) {
    return programTitle + (turkish ? QString::fromUtf8(" başlıyor") : QStringLiteral(" is starting"));
}

// ---- the service

FollowService::FollowService(QObject *parent) : QObject(parent) {}

FollowService::~FollowService() = default;

// Built on the first call and held by a plain static pointer, so no destructor runs for it at
// exit.
FollowService *FollowService::instance() {
    static FollowService *s = [] {
        auto *service = new FollowService;
        service->m_app = AppSession::instance();
        return service;
    }();
    return s;
}

void FollowService::setServices(AppSession *app, Notifier *notifier) {
    m_app = app;
    m_notifier = notifier;
}

// Looked up at each use, so a notifier given through setServices takes effect at once, and null
// goes back to the process's own.
Notifier &FollowService::notes() const { return m_notifier ? *m_notifier : notifier(); }

QString FollowService::folder() const {
    if (m_app && !m_app->root().isEmpty())
        return m_app->root();
    return appDataDir();
}

std::optional<QString> FollowService::activeProfileId() const {
    if (m_app && m_app->active())
        return m_app->active()->id();
    return std::nullopt;
}

void FollowService::setOpenTarget(std::optional<NotificationTarget> target) {
    // Setting the same target again signals nothing, so a listener hears of a repeated tap only if
    // the target was changed or cleared in between.
    if (target == m_openTarget)
        return;
    m_openTarget = std::move(target);
    Q_EMIT openTargetChanged();
}

void FollowService::setOpenScreen(const QString &screen) {
    if (screen == m_openScreen)
        return;
    m_openScreen = screen;
    Q_EMIT openScreenChanged();
}

QCoro::Task<> FollowService::init() {
    if (!m_app)
        m_app = AppSession::instance();
    // The service can be deleted while a coroutine is suspended. The guard is therefore tested
    // after an await before members are touched, here and in the methods below.
    QPointer<FollowService> self(this);
    // Scheduled times are absolute instants; the local zone only matters for display.
    try {
        co_await notes().initialize([self](const QString &payload) {
            if (self)
                self->onTap(payload);
        });
        if (!self)
            co_return;
        // A tap that launched the app came before the handler above existed, so its payload is
        // fetched and handled as a tap.
        if (const auto launched = notes().launchPayload())
            onTap(*launched);
    } catch (const std::exception &e) {
        logFollow(QStringLiteral("notifications init: ") + errorText(e));
    }
    if (!self)
        co_return;
    // Reached after a failed initialize too, as the exception is only logged; the periodic check
    // still runs then.
    m_ready = true;
    armTimer();
    // The unique connection keeps a second init() from making onCatalog run twice for each change.
    if (m_app)
        m_catalogLink = connect(m_app, &AppSession::catalogChanged, this, &FollowService::onCatalog, Qt::UniqueConnection);
}

void FollowService::armTimer() {
    if (!m_timer)
        m_timer = Clock::timer();
    QPointer<FollowService> self(this);
    m_timer->start(kCheckEveryMs, [self] {
        if (!self)
            return;
        // Armed again before the check begins, so the next round does not depend on how this one
        // ends.
        self->armTimer();
        self->checkNewEpisodes();
    });
}

// The first two calls are coroutines that are not awaited: each runs to its first suspension, then
// the next one starts. Neither may rely on the other having finished.
void FollowService::onCatalog() {
    checkNewEpisodes();
    syncAdultReminders();
    syncFollowTimer(m_app);
}

void FollowService::onTap(const QString &payload) {
    if (payload == QLatin1String("devices") || payload.startsWith(QLatin1String("devices@"))) {
        setOpenScreen(payload);
        return;
    }
    // A payload that cannot be read leaves the current target as it is.
    if (const auto target = openTargetFor(payload))
        setOpenTarget(target);
}

QCoro::Task<std::vector<EpgProgram>> FollowService::upcoming(ChannelPtr channel) {
    if (!m_app || !m_app->source())
        throw std::logic_error("no open source");
    if (!channel || channel->variants.empty())
        co_return std::vector<EpgProgram>{};
    // The shared pointer keeps the source alive during the request, even if the session moves to
    // another one.
    std::shared_ptr<IptvSource> source = m_app->source();
    const Json listings = co_await source->shortEpg(channel->variants.front().streamId, 24);
    // The answer may wrap its list in "epg_listings" or be the list itself.
    co_return parseUpcomingEpg(member(listings, "epg_listings").is_array() ? member(listings, "epg_listings") : listings,
                               Clock::now());
}

// Returns true when a reminder was set and false when one was removed. Channel key and start time
// together identify a reminder, so a second call for the same programme removes it.
QCoro::Task<bool> FollowService::toggleReminder(ChannelPtr channel, EpgProgram program) {
    UserStore *user = m_app ? m_app->user() : nullptr;
    if (!user)
        throw std::logic_error("no open profile");
    const QString key = QStringLiteral("live:") + channel->groupKey;
    const qint64 startMs = program.start.toMSecsSinceEpoch();
    // The ids are collected first, because the removals below change the list that this loop
    // reads.
    QList<qint64> existing;
    for (const Json &r : user->reminders()) {
        if (textOf(member(r, "ch")) == key && jsonInt(member(r, "s")) == startMs) {
            if (const auto id = jsonInt(member(r, "id")))
                existing.append(*id);
        }
    }
    if (!existing.isEmpty()) {
        for (const qint64 id : existing) {
            co_await cancel(int(id));
            if (UserStore *u = m_app ? m_app->user() : nullptr)
                u->removeReminder(id);
            forgetAdult(int(id));
        }
        co_return false;
    }
    const bool turkish = isTurkish(deviceL10n());
    const QString title = startingTitle(program.title, turkish);
    // Tested before the permission request, so that nobody is asked for the sake of a programme
    // that is already too close.
    if (!reminderTime(program.start, Clock::now()))
        throw ReminderTooLate(title);
    QPointer<FollowService> self(this);
    co_await ensurePermission();
    if (!self)
        co_return false;
    // Worked out again, as the permission request may have stayed open long enough to make the
    // first result stale.
    const std::optional<QDateTime> at = reminderTime(program.start, Clock::now());
    if (!at)
        throw ReminderTooLate(title);
    const int id = reminderId(startMs, key);
    const std::optional<QString> pid = activeProfileId();
    // Scheduled before the record is stored, so an error here leaves no record of a reminder that
    // will not fire.
    co_await schedule(id, *at, program.title, channel->name, reminderPayload(key, pid));
    if (!self)
        co_return false;
    Json record = Json::object();
    record["id"] = id;
    record["ch"] = key.toStdString();
    record["cn"] = channel->name.toStdString();
    record["t"] = program.title.toStdString();
    record["s"] = startMs;
    // Fetched again because the profile may have been closed or changed during the awaits.
    user = m_app ? m_app->user() : nullptr;
    if (user)
        user->addReminder(record);
    const CatalogPtr catalog = m_app ? m_app->catalog() : nullptr;
    if (catalog && catalog->isAdultKey(key))
        rememberAdult(record, pid.value_or(QString()));
    co_return true;
}

QCoro::Task<> FollowService::cancelReminder(qint64 id) {
    QPointer<FollowService> self(this);
    // cancel() logs its errors and does not throw them, so the record goes even when the notifier
    // fails.
    co_await cancel(int(id));
    if (!self)
        co_return;
    if (UserStore *user = m_app ? m_app->user() : nullptr)
        user->removeReminder(id);
    forgetAdult(int(id));
}

QCoro::Task<> FollowService::followSeries(SeriesPtr series) {
    if (!series || !m_app || !m_app->user())
        co_return;
    QPointer<FollowService> self(this);
    co_await ensurePermission();
    if (!self)
        co_return;
    const std::optional<qint64> n = co_await episodeCount(series->seriesId);
    if (!self || !m_app || !m_app->user())
        co_return;
    // If the count could not be fetched, 0 is stored. The check announces nothing for a known
    // count of 0, so its first success only sets the baseline.
    m_app->user()->followSeries(series->seriesId, series->title, n.value_or(0), series->added);
    syncFollowTimer(m_app);
}

void FollowService::unfollowSeries(const QString &seriesId) {
    if (UserStore *user = m_app ? m_app->user() : nullptr)
        user->unfollowSeries(seriesId);
    syncFollowTimer(m_app);
}

QCoro::Task<> FollowService::cancelRemindersOf(QString profileId, QStringList reminderIds) {
    QPointer<FollowService> self(this);
    QList<PendingNotification> pending;
    // If the pending list cannot be read it stays empty. No id is then found to belong to another
    // profile, and all the given ones are cancelled.
    try {
        pending = co_await notes().pending();
    } catch (const std::exception &e) {
        logFollow(QStringLiteral("pending: ") + errorText(e));
    }
    if (!self)
        co_return;
    QList<int> ids;
    for (const QString &t : reminderIds) {
        if (const auto id = decimalId(t))
            ids.append(int(*id));
    }
    for (const int id : remindersToCancel(profileId, ids, pending))
        co_await cancel(id);
    if (!self)
        co_return;
    JsonFile &file = adultReminders();
    co_await loadAdult();
    if (!self)
        co_return;
    const size_t before = file.map().size();
    Json kept = Json::object();
    for (const auto &[key, value] : file.map().items()) {
        if (!(value.is_object() && textOf(member(value, "pid")) == profileId))
            kept[key] = value;
    }
    // The loop only leaves entries out, so an equal size means that nothing changed and no write
    // is needed.
    if (kept.size() != before) {
        file.map() = std::move(kept);
        co_await file.flush();
    }
}

// A failed request counts as a refusal. The callers here go on whatever the answer is.
QCoro::Task<bool> FollowService::ensurePermission() {
    try {
        co_return co_await notes().requestPermission();
    } catch (const std::exception &e) {
        logFollow(QStringLiteral("permission: ") + errorText(e));
        co_return false;
    }
}

// None means that the count could not be fetched, while 0 is a real answer without episodes;
// checkNewEpisodes leaves the record alone only for none.
QCoro::Task<std::optional<qint64>> FollowService::episodeCount(qint64 seriesId) {
    std::shared_ptr<IptvSource> source = m_app ? m_app->source() : nullptr;
    if (!source)
        co_return std::nullopt;
    try {
        const Json info = co_await source->seriesInfo(seriesId);
        co_return countEpisodes(info);
    } catch (const std::exception &e) {
        logFollow(QStringLiteral("series info ") + QString::number(seriesId) + QStringLiteral(": ") + errorText(e));
        co_return std::nullopt;
    }
}

QCoro::Task<> FollowService::checkNewEpisodes() {
    if (!m_ready || m_checking || !m_app || !m_app->user())
        co_return;
    const CatalogPtr catalog = m_app->catalog();
    if (!catalog || catalog->isEmpty())
        co_return;
    // The timer and a catalog change can both start a check, so this flag turns a second one away
    // while the first is suspended.
    m_checking = true;
    QPointer<FollowService> self(this);
    QPointer<UserStore> user(m_app->user());
    const Json follows = user->followedSeries();
    if (follows.is_object() && !follows.empty() && !m_permissionAsked) {
        m_permissionAsked = true;
        // Not awaited, so the check goes on while the question is open; the flag above limits it
        // to once in the life of the service.
        ensurePermission();
    }
    auto state = std::make_shared<FollowBgState>(folder());
    const QString pid = activeProfileId().value_or(QString());
    const bool showAdult = m_app->hasSettings() && m_app->settings().showAdult();
    const bool turkish = isTurkish(deviceL10n());
    try {
        co_await state->load();
        if (!self)
            co_return;
        QSet<QString> adult;
        if (follows.is_object()) {
            for (const auto &[key, value] : follows.items()) {
                const QString id = QString::fromStdString(key);
                if (catalog->isAdultKey(QStringLiteral("series:") + id))
                    adult.insert(id);
            }
        }
        // Stored even when adult content is shown or the set is empty, because the background
        // check has no catalog and relies on this list.
        state->setAdult(pid, adult);
        if (follows.is_object()) {
            for (const auto &[key, record] : follows.items()) {
                const QString idText = QString::fromStdString(key);
                const std::optional<qint64> id = decimalId(idText);
                if (!id || !record.is_object())
                    continue;
                if (adult.contains(idText) && !showAdult)
                    continue;
                const ItemPtr item = catalog->item(QStringLiteral("series:") + idText);
                const qint64 added = item ? item->added : 0;
                // Saves a request per series while the list's "added" value equals the one stored
                // as "m". A series missing from the catalog is asked about each time.
                if (item && jsonInt(member(record, "m")) == added)
                    continue;  // unchanged in the provider's list since the last check
                const std::optional<qint64> n = co_await episodeCount(*id);
                if (!self)
                    co_return;
                // The stored values stay as they were, so the next check tries this series again.
                if (!n)
                    continue;
                // Takes in what the background check has counted: with "c" at 10, 12 in the state
                // and 12 found, nothing is announced a second time.
                const qint64 known = std::max(jsonInt(member(record, "c")).value_or(0), state->count(pid, idText));
                if (known > 0 && known < *n) {
                    QString title = textOf(member(record, "n")).value_or(QString());
                    if (title.isEmpty())
                        if (const auto s = std::dynamic_pointer_cast<const Series>(item))
                            title = s->title;
                    if (title.isEmpty())
                        title = newEpisodeFallbackTitle(turkish);
                    const QString payload =
                        QStringLiteral("series:") + idText + (pid.isEmpty() ? QString() : QStringLiteral("@") + pid);
                    co_await notes().show({seriesNotificationId(*id), title, newEpisodesBody(*n - known, turkish), payload});
                    if (!self)
                        co_return;
                }
                // Comes after the notification, so if showing it throws, the record keeps its old
                // values and the episodes still count as new next time.
                if (user)
                    user->updateFollowedSeries(*id, *n, added);
                if (state->count(pid, idText) < *n)
                    state->setCount(pid, idText, *n);
            }
        }
    } catch (const std::exception &e) {
        logFollow(QStringLiteral("check: ") + errorText(e));
    }
    // Also reached after an exception, so the counts gathered up to then are saved.
    co_await state->flush();
    if (self)
        m_checking = false;
}

QCoro::Task<> FollowService::syncAdultReminders() {
    if (!m_ready || !m_app || !m_app->hasSettings())
        co_return;
    QPointer<FollowService> self(this);
    JsonFile &file = adultReminders();
    co_await loadAdult();
    if (!self)
        co_return;
    // Taken before the loop below adds entries, so the comparison at the end notices additions
    // that the plan itself does not report as a change.
    const size_t before = file.map().size();
    const CatalogPtr catalog = m_app->catalog();
    const QString pid = activeProfileId().value_or(QString());
    if (UserStore *user = m_app->user(); user && catalog && !catalog->isEmpty()) {
        for (const Json &r : user->reminders()) {
            const auto id = jsonInt(member(r, "id"));
            if (!id || file.map().contains(std::to_string(*id)))
                continue;
            if (const auto ch = textOf(member(r, "ch")); ch && catalog->isAdultKey(*ch)) {
                Json copy = r;
                // The file holds reminders of several profiles, so each entry is marked with its
                // own.
                copy["pid"] = pid.toStdString();
                file.map()[std::to_string(*id)] = std::move(copy);
            }
        }
    }
    const bool hide = !m_app->settings().showAdult();
    AdultReminderPlan plan = adultReminderPlan(file.map(), hide, Clock::now());
    for (const int id : plan.cancel)
        co_await cancel(id);
    for (const auto &r : plan.reschedule) {
        try {
            // The payload is built from the entry's own profile, which need not be the active one.
            const QString pidOf = textOf(member(r.entry, "pid")).value_or(QString());
            const QString ch = textOf(member(r.entry, "ch")).value_or(QString());
            co_await schedule(r.id, r.time, textOf(member(r.entry, "t")).value_or(QString()),
                              textOf(member(r.entry, "cn")).value_or(QString()),
                              pidOf.isEmpty() ? ch : ch + QStringLiteral("@@") + pidOf);
        } catch (const std::exception &e) {
            logFollow(QStringLiteral("reschedule ") + QString::number(r.id) + QStringLiteral(": ") + errorText(e));
        }
    }
    if (!self)
        co_return;
    if (plan.changed || file.map().size() != before) {
        file.map() = std::move(plan.entries);
        co_await file.flush();
    }
}

// Lets errors through, unlike cancel(), so that toggleReminder stores no record after a failure.
// The arguments are taken by value because they must last across the await.
QCoro::Task<> FollowService::schedule(int id, QDateTime time, QString title, QString channelName, QString payload) {
    const bool turkish = isTurkish(deviceL10n());
    co_await notes().schedule({id, startingTitle(title, turkish), channelName, payload}, time);
}

QCoro::Task<> FollowService::cancel(int id) {
    try {
        co_await notes().cancel(id);
    } catch (const std::exception &e) {
        logFollow(QStringLiteral("cancel ") + QString::number(id) + QStringLiteral(": ") + errorText(e));
    }
}

JsonFile &FollowService::adultReminders() {
    // The path is fixed on first use; a later change of folder() does not move the file.
    if (!m_adult)
        m_adult = std::make_unique<JsonFile>(QDir(folder()).filePath(QString::fromLatin1(kAdultRemindersFile)), 0);
    return *m_adult;
}

QCoro::Task<> FollowService::loadAdult() {
    JsonFile &file = adultReminders();
    if (m_adultLoaded)
        co_return;
    QPointer<FollowService> self(this);
    co_await file.load();
    // Set only after the read has succeeded, so a load that throws is tried again on the next
    // call.
    if (self)
        m_adultLoaded = true;
}

void FollowService::rememberAdult(const Json &record, const QString &profileId) {
    JsonFile &file = adultReminders();
    const auto id = jsonInt(member(record, "id"));
    if (!id)
        return;
    QPointer<FollowService> self(this);
    // Loaded on first use; the entry goes in once the file is read.
    [](QPointer<FollowService> self, JsonFile *file, Json copy, qint64 id) -> QCoro::Task<> {
        // The coroutine gets everything as arguments, which are kept in its frame; captures would
        // vanish with the temporary lambda. The file belongs to the service, so the test of self
        // covers that pointer too.
        co_await self->loadAdult();
        if (!self)
            co_return;
        file->map()[std::to_string(id)] = std::move(copy);
        co_await file->flush();
    }(self, &file, [&] {
        // Copied before the coroutine starts, as the caller's record may be gone by the time the
        // file is loaded.
        Json copy = record;
        copy["pid"] = profileId.toStdString();
        return copy;
    }(), *id);
}

void FollowService::forgetAdult(int id) {
    JsonFile &file = adultReminders();
    QPointer<FollowService> self(this);
    [](QPointer<FollowService> self, JsonFile *file, int id) -> QCoro::Task<> {
        co_await self->loadAdult();
        if (!self)
            co_return;
        // Most cancelled reminders have no entry here, and erase then returns 0, which spares the
        // write.
        if (file->map().erase(std::to_string(id)))
            co_await file->flush();
    }(self, &file, id);
}

}  // namespace vexo
