/*
 * Counts a small set of usage events and passes them to a StatsSender that exists only while the
 * consent reader answers true. A settings change leads to onConsent(), which either tears the
 * sender down or launches the start() coroutine; that loads the stats file, creates the sender and
 * records the opening events. Public event calls go through userEvent(), which first settles the
 * day counters and then lets capture() filter name and properties against the allow-list. The
 * stats file holds the first-open flag, the install day and the last active day, and stays loaded
 * when the sender is stopped. PlaybackTracker feeds the two playback events from a player's
 * position reports.
 */
#include "analytics/analytics.h"

#include "analytics/stats_sender.h"
#include "core/clock.h"
#include "core/json_file.h"
#include "data/stores/profile.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "platform/lifecycle.h"

#include <QCoro/QCoroSignal>
#include <QDate>
#include <QDir>
#include <QLocale>
#include <QUrl>

namespace vexo {

namespace {

// 30 minutes, or 1,800,000 ms, compared in onShow() with the time spent hidden.
constexpr qint64 kNewSessionAfterMs = 30 * 60 * 1000;
constexpr int kStatsSaveDelayMs = 300;

// Event name -> property -> allowed values. Anything not listed never leaves the device.
const QMap<QString, QMap<QString, QStringList>> &allowList() {
    // A new event, property or value has to be entered here as well as at its call site, otherwise
    // capture() drops it silently. An empty property map, as for "active_day", lets the event
    // through but none of its properties.
    static const QStringList kinds{QStringLiteral("live"), QStringLiteral("vod"), QStringLiteral("local")};
    static const QMap<QString, QMap<QString, QStringList>> list{
        {QStringLiteral("first_open"),
         {{QStringLiteral("lang"), {QStringLiteral("tr"), QStringLiteral("en"), QStringLiteral("other")}}}},
        {QStringLiteral("active_day"), {}},
        {QStringLiteral("retention_day"),
         {{QStringLiteral("day"), {QStringLiteral("1"), QStringLiteral("7"), QStringLiteral("30")}}}},
        {QStringLiteral("session_started"), {}},
        {QStringLiteral("playlist_added"),
         {{QStringLiteral("source_type"),
           {QStringLiteral("m3u_url"), QStringLiteral("m3u_file"), QStringLiteral("xtream"), QStringLiteral("local")}},
          {QStringLiteral("size"), {QStringLiteral("lt100"), QStringLiteral("100_1k"), QStringLiteral("gt1k")}}}},
        {QStringLiteral("playback_started"),
         {{QStringLiteral("media_kind"), kinds},
          {QStringLiteral("device_class"),
           {QStringLiteral("phone"), QStringLiteral("tablet"), QStringLiteral("tv"), QStringLiteral("desktop")}}}},
        {QStringLiteral("playback_30_seconds"), {{QStringLiteral("media_kind"), kinds}}},
        {QStringLiteral("favorite_added"), {{QStringLiteral("media_kind"), kinds}}},
        {QStringLiteral("tv_session_started"),
         {{QStringLiteral("tv_platform"), {QStringLiteral("android_tv"), QStringLiteral("tizen")}}}},
    };
    return list;
}

// Reads a stored day as year, month and day numbers. A value of another type, a text without
// exactly three parts, a part that is no integer or an impossible date such as "2023-2-30" gives
// nullopt, so a damaged stats file costs the retention count but does not throw.
std::optional<QDate> readDay(const Json &value) {
    if (!value.is_string())
        return std::nullopt;
    const QStringList parts = QString::fromStdString(value.get<std::string>()).split(QLatin1Char('-'));
    if (parts.size() != 3)
        return std::nullopt;
    int numbers[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        numbers[i] = parts[i].toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    const QDate date(numbers[0], numbers[1], numbers[2]);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

}  // namespace

// The result has to match the "media_kind" values in allowList(), or capture() strips the
// property. There is no default case, so the compiler can warn when an enumerator is added without
// a text.
QString mediaKindText(MediaKind kind) {
    switch (kind) {
    case MediaKind::live:
        return QStringLiteral("live");
    case MediaKind::vod:
        return QStringLiteral("vod");
    case MediaKind::local:
        return QStringLiteral("local");
    }
    return {};
}

// These texts are checked against "source_type" in allowList(), so both places change together.
QString playlistSourceText(PlaylistSource source) {
    switch (source) {
    case PlaylistSource::xtream:
        return QStringLiteral("xtream");
    case PlaylistSource::m3uUrl:
        return QStringLiteral("m3u_url");
    case PlaylistSource::m3uFile:
        return QStringLiteral("m3u_file");
    }
    return {};
}

PlaylistSource playlistSourceOf(const Profile &profile) {
    if (profile.kind() == ProfileKind::xtream)
        return PlaylistSource::xtream;
    // Only an explicit file scheme counts as a file, in either letter case. An address without a
    // scheme has an empty one and is therefore counted as m3uUrl.
    return QUrl(profile.playlistUrl()).scheme().toLower() == QLatin1String("file") ? PlaylistSource::m3uFile
                                                                                    : PlaylistSource::m3uUrl;
}

AnalyticsContext AnalyticsContext::detect(bool desktop, const QString &tvBuild, const QString &channelName,
                                          const QString &locale) {
    AnalyticsContext c;
    if (desktop) {
        c.platform = QStringLiteral("macos");
        c.deviceClass = QStringLiteral("desktop");
    } else {
        // Any TV build name other than "tizen" falls to "android_tv", and tvPlatform repeats the
        // platform. On the desktop tvPlatform stays unset, which is what keeps newSession() from
        // sending the TV event there.
        c.platform = tvBuild == QLatin1String("tizen") ? QStringLiteral("tizen") : QStringLiteral("android_tv");
        c.deviceClass = QStringLiteral("tv");
        c.tvPlatform = c.platform;
    }
    static const QStringList testChannels{QStringLiteral("test"), QStringLiteral("testflight"),
                                          QStringLiteral("internal"), QStringLiteral("profile"),
                                          QStringLiteral("debug")};
    // The comparison is exact and case-sensitive; an empty or unlisted channel name counts as
    // "store".
    c.channel = testChannels.contains(channelName) ? QStringLiteral("test") : QStringLiteral("store");
    const QString name = locale.isEmpty() ? QLocale::system().name() : locale;
    // Cuts at the first underscore and then at the first hyphen, so "tr_TR" and "tr-TR" both give
    // "tr", while "pt_BR" gives "pt" and ends up as "other".
    const QString lang = name.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0).toLower();
    c.language = (lang == QLatin1String("tr") || lang == QLatin1String("en")) ? lang : QStringLiteral("other");
    return c;
}

Analytics *Analytics::instance() {
    // Allocated once and not deleted, so its destructor does not run during static teardown at
    // exit.
    static Analytics *s = new Analytics;
    return s;
}

Analytics::Analytics(QObject *parent) : QObject(parent) {
    m_senderFactory = [](const AnalyticsContext &c) { return new StatsSender(c.channel, c.platform); };
}

Analytics::~Analytics() { reset(); }

QString Analytics::today() { return Clock::now().date().toString(QStringLiteral("yyyy-MM-dd")); }

// The limits are inclusive: 99 gives "lt100", 100 and 1000 give "100_1k", and 1001 gives "gt1k".
// Without a count there is no bucket and the caller leaves the property out.
std::optional<QString> Analytics::sizeBucket(std::optional<qint64> itemCount) {
    if (!itemCount)
        return std::nullopt;
    if (*itemCount <= 99)
        return QStringLiteral("lt100");
    if (*itemCount <= 1000)
        return QStringLiteral("100_1k");
    return QStringLiteral("gt1k");
}

QCoro::Task<> Analytics::init(ConsentReader consent, SettingsStore *settings, std::optional<AnalyticsContext> context,
                              QString supportFolder) {
    // Drops the connection of an earlier init(), since otherwise a second call would run
    // onConsent() twice for each settings change.
    QObject::disconnect(m_settingsConnection);
    m_consent = std::move(consent);
    m_settings = settings;
    m_context = std::move(context);
    m_supportFolder = std::move(supportFolder);
    QPointer<Analytics> self(this);
    // The hook is static, so the instance initialised last receives the favorites. The QPointer
    // turns it into a no-op once that instance is gone.
    UserStore::onFavoriteAdded = [self](const QString &kind) {
        if (self)
            self->favoriteAdded(kind);
    };
    if (settings)
        m_settingsConnection = connect(settings, &SettingsStore::changed, this, [this] { onConsent(); });
    // Runs after the fields above are set, because start() begins executing inside this call and
    // reads them. If it finishes without suspending, m_starting is already false and startsIdle
    // has already fired, so waiting for the signal unconditionally would hang.
    onConsent();
    if (m_starting)
        co_await qCoro(this, &Analytics::startsIdle);
}

void Analytics::onConsent() {
    // A missing reader and an unanswered question both count as a refusal.
    const std::optional<bool> answer = m_consent ? m_consent() : std::nullopt;
    const bool consent = answer.value_or(false);
    if (!consent && running()) {
        stopRunning();
        return;
    }
    if (consent && !running() && !m_starting) {
        // Set before start() is called, because the coroutine runs at once and may clear the flag
        // before it returns; setting it afterwards could leave it true for good. It also keeps
        // further settings changes from launching a second start during the load.
        m_starting = true;
        start();
    }
}

void Analytics::stopRunning() {
    StatsSender *sender = m_sender;
    // Cleared first, so running() is already false and events are ignored while the old sender is
    // being shut down.
    m_sender = nullptr;
    for (const QMetaObject::Connection &c : std::as_const(m_lifecycleConnections))
        QObject::disconnect(c);
    m_lifecycleConnections.clear();
    m_hiddenSinceMs.reset();
    m_pendingPlaylists.clear();
    if (sender) {
        sender->stop();  // its queue goes with it
        sender->deleteLater();
    }
}

QCoro::Task<> Analytics::start() {
    QPointer<Analytics> self(this);
    // Ends every path on which the object still exists: it clears the flag and wakes an init()
    // that is waiting for startsIdle.
    auto finish = [self] {
        if (!self)
            return;
        self->m_starting = false;
        Q_EMIT self->startsIdle();
    };
    try {
        const bool consent = m_consent && m_consent().value_or(false);
        if (!consent || !m_senderFactory || !m_context || m_supportFolder.isEmpty()) {
            finish();
            co_return;
        }
        // The file is loaded once and reused after consent is withdrawn and given again; only
        // reset() drops it.
        if (!m_stats) {
            m_stats = std::make_unique<JsonFile>(QDir(m_supportFolder).filePath(QStringLiteral("usage_stats.json")),
                                                 kStatsSaveDelayMs);
            co_await m_stats->load();
            // The object may have been destroyed while the load was suspended, so no member may be
            // touched before this check.
            if (!self)
                co_return;
        }
        // Consent is read again because it may have changed during the load, and reset() may have
        // dropped m_stats in the meantime.
        if (!(m_consent && m_consent().value_or(false)) || !m_stats) {
            finish();
            co_return;
        }
        m_sender = m_senderFactory(*m_context);
        if (!m_sender) {
            finish();
            co_return;
        }
        m_sender->setParent(this);
        m_sender->start();

        // The connections are kept in a list so stopRunning() can cut them; left in place, they
        // would make each hide and show run twice after a restart.
        AppLifecycle *lifecycle = m_lifecycleSource ? m_lifecycleSource.data() : AppLifecycle::instance();
        if (lifecycle) {
            m_lifecycleConnections << connect(lifecycle, &AppLifecycle::hidden, this, [this] { onHide(); })
                                   << connect(lifecycle, &AppLifecycle::paused, this, [this] { onHide(); })
                                   << connect(lifecycle, &AppLifecycle::shown, this, [this] { onShow(); });
        }

        Json &map = m_stats->map();
        // Sent once per stats file. Setting installDay to today before checkDay() makes the day
        // difference 0, so the first day yields "active_day" but no "retention_day". The type
        // tests come before get(), which throws on a value of another type.
        if (!(map.contains("firstOpenSent") && map["firstOpenSent"].is_boolean() && map["firstOpenSent"].get<bool>())) {
            capture(QStringLiteral("first_open"), {{QStringLiteral("lang"), m_context->language}});
            map["firstOpenSent"] = true;
            map["installDay"] = today().toStdString();
            m_stats->save();
        }
        checkDay();
        newSession();
    } catch (...) {
        // A failed start leaves analytics stopped until the next settings change.
    }
    finish();
}

void Analytics::capture(const QString &name, const QMap<QString, QString> &props) {
    if (!m_sender)
        return;
    const auto event = allowList().constFind(name);
    if (event == allowList().cend())
        return;
    // A property with an unknown key or value is left out, but the event still goes; an unknown
    // event name above stops the whole event.
    QMap<QString, QString> kept;
    for (auto it = props.cbegin(); it != props.cend(); ++it) {
        const auto allowed = event->constFind(it.key());
        if (allowed != event->cend() && allowed->contains(it.value()))
            kept.insert(it.key(), it.value());
    }
    m_sender->capture(name, kept);
}

void Analytics::userEvent(const QString &name, const QMap<QString, QString> &props) {
    if (!m_sender)
        return;
    // If the app stays open past midnight, the first event of the new day brings "active_day"
    // ahead of itself.
    checkDay();
    capture(name, props);
}

void Analytics::checkDay() {
    if (!m_sender || !m_stats)
        return;
    Json &map = m_stats->map();
    const QString day = today();
    if (map.contains("lastActiveDay") && map["lastActiveDay"].is_string() &&
        QString::fromStdString(map["lastActiveDay"].get<std::string>()) == day)
        return;
    // The day is stored before the events are captured, so later calls on the same day return
    // early and each day counts once.
    map["lastActiveDay"] = day.toStdString();
    const bool hadInstallDay = map.contains("installDay") && map["installDay"].is_string();
    std::optional<QDate> installed;
    if (hadInstallDay)
        installed = readDay(map["installDay"]);
    else
        map["installDay"] = day.toStdString();
    m_stats->save();
    capture(QStringLiteral("active_day"));
    if (installed) {
        const qint64 days = installed->daysTo(Clock::now().date());
        // Only an exact distance counts. Installed on the 1st and used on the 8th gives 7 and is
        // sent; used on the 9th it gives 8 and nothing is sent.
        if (days == 1 || days == 7 || days == 30)
            capture(QStringLiteral("retention_day"), {{QStringLiteral("day"), QString::number(days)}});
    }
}

void Analytics::newSession() {
    capture(QStringLiteral("session_started"));
    if (m_context && m_context->tvPlatform)
        capture(QStringLiteral("tv_session_started"), {{QStringLiteral("tv_platform"), *m_context->tvPlatform}});
}

void Analytics::onHide() {
    // Both hidden and paused lead here, and the first one fixes the start of the absence; a later
    // one must not shorten it.
    if (!m_hiddenSinceMs)
        m_hiddenSinceMs = Clock::monotonicMs();
    if (!m_sender)
        return;
    // Waiting playlists are captured before the flush so that they can go out with it, without a
    // size because no count has arrived.
    sendPendingPlaylists();
    m_sender->setForeground(false);
    m_sender->flush();
}

void Analytics::onShow() {
    // Taken and cleared before any return, so the next absence starts its own measurement. The
    // monotonic clock keeps a change of the device time from faking or hiding a new session.
    const std::optional<qint64> since = m_hiddenSinceMs;
    m_hiddenSinceMs.reset();
    if (!m_sender)
        return;
    m_sender->setForeground(true);
    checkDay();
    if (since && Clock::monotonicMs() - *since >= kNewSessionAfterMs)
        newSession();
}

void Analytics::sendPendingPlaylists() {
    if (m_pendingPlaylists.isEmpty())
        return;
    // Copied and cleared before sending, so a waiting source goes out at most once.
    const QList<PlaylistSource> sources = m_pendingPlaylists.values();
    m_pendingPlaylists.clear();
    for (PlaylistSource s : sources)
        userEvent(QStringLiteral("playlist_added"), {{QStringLiteral("source_type"), playlistSourceText(s)}});
}

void Analytics::playlistAdded(PlaylistSource source, std::optional<qint64> itemCount,
                              std::optional<QString> profileId) {
    if (!m_sender)
        return;  // nothing is kept while stopped
    if (!itemCount && profileId) {
        // A second call for the same profile replaces the source that is waiting.
        m_pendingPlaylists.insert(*profileId, source);
        return;
    }
    QMap<QString, QString> props{{QStringLiteral("source_type"), playlistSourceText(source)}};
    if (const auto size = sizeBucket(itemCount))
        props.insert(QStringLiteral("size"), *size);
    userEvent(QStringLiteral("playlist_added"), props);
}

void Analytics::catalogLoaded(const QString &profileId, std::optional<qint64> itemCount) {
    if (!itemCount)
        return;
    const auto it = m_pendingPlaylists.find(profileId);
    if (it == m_pendingPlaylists.end())
        return;
    // The source is copied out because erase() invalidates the iterator. With the entry gone,
    // later refreshes of this profile count nothing, and passing no profile id on makes
    // playlistAdded() send at once.
    const PlaylistSource source = *it;
    m_pendingPlaylists.erase(it);
    playlistAdded(source, itemCount);
}

void Analytics::favoriteAdded(MediaKind kind) {
    userEvent(QStringLiteral("favorite_added"), {{QStringLiteral("media_kind"), mediaKindText(kind)}});
}

// A text outside "live", "vod" and "local" is stripped by capture(), and the event then goes
// without its kind.
void Analytics::favoriteAdded(const QString &mediaKind) {
    userEvent(QStringLiteral("favorite_added"), {{QStringLiteral("media_kind"), mediaKind}});
}

void Analytics::playbackStarted(MediaKind kind) {
    QMap<QString, QString> props{{QStringLiteral("media_kind"), mediaKindText(kind)}};
    if (m_context)
        props.insert(QStringLiteral("device_class"), m_context->deviceClass);
    userEvent(QStringLiteral("playback_started"), props);
}

void Analytics::playback30Seconds(MediaKind kind) {
    userEvent(QStringLiteral("playback_30_seconds"), {{QStringLiteral("media_kind"), mediaKindText(kind)}});
}

// Also run by the destructor. The sender is stopped before the consent reader, context and stats
// are dropped, and the sender factory returns to the default one.
void Analytics::reset() {
    stopRunning();
    QObject::disconnect(m_settingsConnection);
    m_consent = nullptr;
    m_settings = nullptr;
    m_context.reset();
    m_supportFolder.clear();
    m_starting = false;
    m_stats.reset();
    m_lifecycleSource = nullptr;
    m_senderFactory = [](const AnalyticsContext &c) { return new StatsSender(c.channel, c.platform); };
}

PlaybackTracker::PlaybackTracker(MediaKind kind, Analytics *analytics) : m_kind(kind), m_analytics(analytics) {}

// Adds up the forward steps between reports. With reports at 0, 1000 and 2000 ms the first only
// sets the position, the second sends "playback_started", and the total reaches 30000 at the 31st
// report if the pace holds.
void PlaybackTracker::position(qint64 ms) {
    if (m_done)
        return;
    const std::optional<qint64> last = m_last;
    m_last = ms;
    if (!last)
        return;
    const qint64 step = ms - *last;
    // A step of exactly 5000 ms still counts. A rejected step has already moved m_last, so
    // counting resumes from the new position.
    if (step <= 0 || step > 5000)
        return;  // jumps, seeks and stalls do not count
    if (!m_started) {
        m_started = true;
        if (m_analytics)
            m_analytics->playbackStarted(m_kind);
    }
    m_playedMs += step;
    if (m_playedMs >= 30000) {
        m_done = true;
        if (m_analytics)
            m_analytics->playback30Seconds(m_kind);
    }
}

}  // namespace vexo
