/*
 * Merges a received payload into the local stores in a fixed order: accounts, settings, adult
 * record, servers, and at last the opening of a profile. Accounts are matched by a key and servers
 * by a comparison of their addresses, and a match keeps its local id. Changed accounts are
 * collected first and written together, and a refused write throws before the later stores are
 * touched. A server that fails on its own is skipped, and follow-up steps are started without
 * being awaited.
 */
#include "features/handoff/handoff_apply.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/redact.h"
#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "features/adult_lock.h"
#include "features/media/media_source_store.h"
#include "features/sync_service.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <stdexcept>

namespace vexo {

namespace {

bool hasScheme(const QString &url) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*://"));
    return scheme.match(url).hasMatch();
}

// The name of an account that came without one: its host, or, when the url is no address,
// the url with its credentials taken out (a link may carry a password).
QString nameFromUrl(const QString &url) {
    const QString trimmed = url.trimmed();
    const QUrl address(hasScheme(trimmed) ? trimmed : QStringLiteral("http://") + trimmed, QUrl::StrictMode);
    if (!address.isValid())
        return redactUrls(url);
    // The host alone leaves out user info, port and path: "user:pw@box:8080/list" gives "box".
    return address.host();
}

// Works on its own copy, so the payload stays as received. The sender's references are dropped at
// both levels, and importServers then takes references from a matching saved server only.
Json withoutSecretRef(Json conn) {
    if (!conn.is_object())
        return conn;
    conn.erase("secretRef");
    const auto outside = conn.find("outside");
    if (outside != conn.end() && outside->is_object())
        outside->erase("secretRef");
    return conn;
}

// An outside address the store would refuse (anything but https).
bool hasRefusedOutside(const Json &conn) {
    // A missing or null "outside" is fine. Anything else must be an object with a secure url as
    // text, or importServers leaves out the whole server and not just this address.
    const auto outside = conn.find("outside");
    if (outside == conn.end() || outside->is_null())
        return false;
    if (!outside->is_object())
        return true;
    const auto url = outside->find("url");
    return url == outside->end() || !url->is_string() || !RemoteEndpoint::isSecureUrl(QString::fromStdString(url->get<std::string>()));
}

QString base36(quint64 n) { return QString::number(n, 36); }

// Makes an unset value and an empty one compare equal in sameServer.
std::optional<QString> orEmpty(const std::optional<QString> &v) { return v.value_or(QString()); }

// Starts a step that runs on without being awaited; it cannot fail the apply.
void startStep(const std::function<void()> &step) {
    try {
        if (step)
            step();
    } catch (const std::exception &e) {
        // The message may quote a url with credentials, so it is redacted before it reaches the
        // log.
        logLine(QStringLiteral("handoff"), QStringLiteral("a follow-up step failed: ") + redactUrls(QString::fromUtf8(e.what())));
    }
}

}  // namespace

QString handoffAccountKey(ProfileKind kind, const QString &url, const QString &username) {
    // This temporary profile only lends its url accessors, so saved and received accounts are
    // brought to the same form before they are compared. The password stays out of the key: an
    // account whose password changed still matches and is updated. For m3u the username plays no
    // part either.
    const Profile p(QString(), QString(), url, username, QString(), kind);
    if (kind == ProfileKind::m3u)
        return QStringLiteral("m3u|") + p.playlistUrl();
    return QStringLiteral("xtream|") + SyncService::hostKey(p.base()) + QLatin1Char('|') + username.trimmed();
}

// Returns a reference to the one stored function, so the provider is set by assigning to the
// result.
std::function<HandoffApplyContext()> &handoffApplyContextProvider() {
    static std::function<HandoffApplyContext()> provider;
    return provider;
}

HandoffApplyContext appHandoffApplyContext() {
    const auto &provider = handoffApplyContextProvider();
    // With no provider the context is empty, and applyHandoff then throws for its null profile
    // store.
    return provider ? provider() : HandoffApplyContext{};
}

namespace handoff_apply {

// Leaves out the ids and compares the other values, the name included, so a mere renaming counts
// as a change and is written.
bool sameProfile(const Profile &a, const Profile &b) {
    return a.kind() == b.kind() && a.name() == b.name() && a.url() == b.url() && a.username() == b.username() &&
           a.password() == b.password() && a.epg() == b.epg() && a.ua() == b.ua();
}

bool sameServer(const MediaConnection &a, const MediaConnection &b) {
    if (a.type() != b.type())
        return false;
    // A DLNA server with the same non-empty udn matches even after its host or port changed.
    // Without that, the comparison falls through to the address below.
    if (a.type() == MediaSourceType::dlna && !a.udn().value_or(QString()).isEmpty() && a.udn() == b.udn())
        return true;
    return a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port() == b.port() && orEmpty(a.share()) == orEmpty(b.share()) &&
           orEmpty(a.basePath()) == orEmpty(b.basePath()) && orEmpty(a.username()) == orEmpty(b.username());
}

// The sequence number keeps ids apart when several are made in the same millisecond. At 1000 ms
// the count is 1000000, "lfls" in base 36, so the first id is "srvlflsh1". It holds letters and
// digits only, as the plainId pattern in importServers asks.
QString newServerId() {
    static std::atomic<quint64> sequence{0};
    const quint64 micros = quint64(Clock::nowMs()) * 1000;
    return QStringLiteral("srv") + base36(micros) + QLatin1Char('h') + QString::number(++sequence);
}

QCoro::Task<int> importServers(QList<HandoffMedia> servers, MediaSourceStore *store) {
    static const QRegularExpression plainId(QStringLiteral("^[A-Za-z0-9]{1,64}$"));
    // The match below relies on the saved list, so it has to be loaded first. A failure here is
    // outside the try and ends the whole import.
    if (!store->loaded())
        co_await store->load();
    int written = 0;
    for (const HandoffMedia &media : servers) {
        try {
            const Json raw = withoutSecretRef(media.conn);
            if (hasRefusedOutside(raw))
                continue;
            const auto incoming = MediaConnection::fromJson(raw);
            if (!incoming || incoming->host().trimmed().isEmpty())
                continue;
            // Read anew for each entry, since the upsert of an earlier pass changes the store.
            const QList<MediaConnection> saved = store->servers();
            std::optional<MediaConnection> match;
            for (const MediaConnection &s : saved)
                if (sameServer(s, *incoming)) {
                    match = s;
                    break;
                }
            QString id;
            if (match) {
                id = match->id();
            } else {
                // Passwords live under "server_secret_" + id (+ "_out"): an id of another shape, or
                // one a saved server has, could reach another server's password.
                const bool taken = std::any_of(saved.begin(), saved.end(), [&](const MediaConnection &s) { return s.id() == incoming->id(); });
                id = plainId.match(incoming->id()).hasMatch() && !taken ? incoming->id() : newServerId();
            }
            std::optional<RemoteEndpoint> outside;
            if (const auto &o = incoming->outside()) {
                QString secretRef;
                // The saved outside password is tied to its url. If the url differs, the reference
                // is left empty, or the old password would be used with another address.
                if (match && match->outside() && match->outside()->url() == o->url())
                    secretRef = match->outside()->secretRef();
                outside = RemoteEndpoint(o->url(), o->username(), secretRef);
            }
            MediaConnection::Fields f = incoming->fields();
            f.id = id;
            f.secretRef = match ? match->secretRef() : QString();
            f.outside = outside;
            // Without an outside address there is nothing to reach from outside, so the received
            // reach is replaced.
            f.reach = outside ? incoming->reach() : MediaReach::inside;
            f.isOutsideView = false;
            co_await store->upsert(MediaConnection(std::move(f)), media.password,
                                   outside ? media.outsidePassword : std::optional<QString>());
            // Counted only after the upsert returned, so the result leaves out skipped and failed
            // servers.
            ++written;
        } catch (const std::exception &) {
            // This server is left out; the others go on.
        }
    }
    co_return written;
}

}  // namespace handoff_apply

QCoro::Task<HandoffApplied> applyHandoff(HandoffPayload payload, HandoffApplyContext context, bool open) {
    // Only the profile store is required. The other members of the context are tested before use,
    // and a missing one skips its step.
    if (!context.profiles)
        throw std::runtime_error("no profile store");
    // 1. Accounts.
    const QList<Profile> existing = context.profiles->profiles();
    QSet<QString> ids;
    for (const Profile &p : existing)
        ids.insert(p.id());
    QList<Profile> toWrite;
    // Holds one entry for each received account, in the payload's order, because payload.active is
    // an index into it. The list toWrite has only the changed accounts and could not serve for
    // that.
    QList<Profile> incoming;
    qint64 candidate = Clock::nowMs();
    for (const HandoffAccount &account : payload.accounts) {
        const QString key = handoffAccountKey(account.kind, account.url, account.username);
        std::optional<Profile> match;
        // Pending accounts are searched before the saved ones and newest first, so when the
        // payload names an account twice, the second entry builds on the first: it takes over the
        // id and, if it has no name, the name too.
        for (auto it = toWrite.crbegin(); it != toWrite.crend() && !match; ++it)
            if (handoffAccountKey(it->kind(), it->url(), it->username()) == key)
                match = *it;
        for (const Profile &p : existing) {
            if (match)
                break;
            if (handoffAccountKey(p.kind(), p.url(), p.username()) == key)
                match = p;
        }
        QString id;
        if (match) {
            id = match->id();
        } else {
            // Ids taken by saved or just added profiles are stepped over. With the clock at 1000
            // and "p1000" saved, the first new account gets "p1001" and the next one "p1002".
            while (ids.contains(QStringLiteral("p") + QString::number(candidate)))
                ++candidate;
            id = QStringLiteral("p") + QString::number(candidate);
            ids.insert(id);
        }
        QString name = account.name;
        if (name.isEmpty())
            name = match ? match->name() : nameFromUrl(account.url);
        // An m3u account keeps the matched epg and ua when the payload brings none, and carries no
        // username or password. An xtream account takes both of those from the payload.
        Profile profile = account.kind == ProfileKind::m3u
                              ? Profile(id, name, account.url, QString(), QString(), ProfileKind::m3u,
                                        account.epg ? account.epg : (match ? match->epg() : std::nullopt),
                                        account.ua ? account.ua : (match ? match->ua() : std::nullopt))
                              : Profile(id, name, account.url, account.username, account.password, ProfileKind::xtream);
        incoming.append(profile);
        // An unchanged account is not written again, though it stays in incoming and can still be
        // opened.
        if (match && handoff_apply::sameProfile(*match, profile))
            continue;
        // An earlier pending version with this id gives way, so the write holds each id once.
        toWrite.erase(std::remove_if(toWrite.begin(), toWrite.end(), [&](const Profile &p) { return p.id() == id; }), toWrite.end());
        toWrite.append(profile);
    }
    // 2. One write of the profile list.
    if (!toWrite.isEmpty()) {
        const SecureStoreWrite refused = co_await context.profiles->upsertAll(toWrite);
        // Thrown before the settings, the PIN and the servers are touched, so a refused write
        // leaves those as they were.
        if (refused)
            throw std::runtime_error("the profiles were not saved: " + refused->code.toStdString());
    }
    // 3. Settings.
    bool mergeChanged = false;
    const Json settings = portableSettings(payload.settings);
    if (context.settings && !settings.empty()) {
        const auto merge = settings.find("mergeChannels");
        // Has to be worked out before setAll, which overwrites the value it is compared with. A
        // "mergeChannels" that is not a boolean counts as no change.
        mergeChanged = merge != settings.end() && merge->is_boolean() && merge->get<bool>() != context.settings->mergeChannels();
        context.settings->setAll(settings);
    }
    // 4. Adult record: an existing PIN always wins; the history flag is only ever turned on.
    if (payload.adult) {
        if (payload.adult->pin && context.adult) {
            const Json &pin = *payload.adult->pin;
            const QVariantMap record{{QStringLiteral("salt"), QString::fromStdString(pin.value("salt", std::string()))},
                                     {QStringLiteral("hash"), QString::fromStdString(pin.value("hash", std::string()))},
                                     {QStringLiteral("rounds"), QVariant::fromValue(qint64(pin.value("rounds", qint64(0))))}};
            // A PIN that cannot be imported does not stop the servers and the opening that follow.
            try {
                co_await context.adult->importPinRecord(record);
            } catch (const std::exception &) {
            }
        }
        if (payload.adult->hideWatched && context.settings && !context.settings->hideAdultWatched())
            context.settings->setHideAdultWatched(true);
    }
    // 5. Servers.
    if (payload.media && !payload.media->isEmpty() && context.media)
        co_await handoff_apply::importServers(*payload.media, context.media);
    // 6. Opening.
    if (open) {
        std::optional<Profile> toOpen;
        const std::optional<Profile> active = context.activeProfile ? context.activeProfile() : std::nullopt;
        // An index outside the list is ignored. With three accounts, 1 opens the second, while 5
        // falls to the next branch, which opens the first account only if no profile is open.
        if (payload.active && *payload.active >= 0 && *payload.active < incoming.size())
            toOpen = incoming[*payload.active];
        else if (!active && !incoming.isEmpty())
            toOpen = incoming.first();
        if (toOpen) {
            // Opens the profile as the store now holds it, and the one built above if the store
            // does not find the id.
            const Profile stored = context.profiles->byId(toOpen->id()).value_or(*toOpen);
            if (context.openProfile)
                co_await context.openProfile(stored);
        } else if (mergeChanged && active && context.rebuildFromCache) {
            // Reached only when no profile is to be opened, so the one already open takes up the
            // changed merge setting.
            startStep(context.rebuildFromCache);
        }
    }
    // 7. The maker's service hears of this device again.
    startStep(context.forcedCheckIn);
    co_return HandoffApplied{};
}

}  // namespace vexo
