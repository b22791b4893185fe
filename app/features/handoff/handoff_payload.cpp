/*
 * Builds, writes and reads the payload that carries accounts, media servers, settings and the
 * adult record from one device to another, and the link that names the receiving session. The
 * sender gathers everything in buildHandoffPayload and turns it into JSON with encode; the
 * receiver passes the opened bytes to decode. Decoding is strict about the frame (version,
 * session, expiry) and lenient about the content, where a bad entry is dropped and the rest kept.
 * Settings pass the same whitelist on both sides, so a new portable setting has to be added there
 * as well as to the export.
 */
#include "features/handoff/handoff_payload.h"

#include "core/app_version.h"
#include "core/bounded_json.h"
#include "core/clock.h"
#include "core/log.h"
#include "data/catalog/lang_hints.h"
#include "data/stores/account_fields.h"
#include "data/stores/progress.h"
#include "data/stores/settings_store.h"
#include "data/stores/subtitle_style.h"
#include "features/adult_lock.h"
#include "features/device_identity.h"
#include "features/handoff/handoff_crypto.h"
#include "features/media/media_source_service.h"
#include "features/media/media_source_store.h"
#include "player/subtitle_decoding.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <array>
#include <cstring>

#ifndef VEXO_MAKER_WEB_URL
#define VEXO_MAKER_WEB_URL ""
#endif

namespace vexo {

namespace {

// Limits for text members read from a payload, counted in UTF-16 units. textOf treats a longer
// value as missing instead of cutting it, since half a link or password would be a wrong one.
constexpr int kMaxUrl = 4096;
constexpr int kMaxName = 200;
constexpr int kMaxCredential = 512;
constexpr int kMaxFrom = 32;

std::string str(const QString &text) { return text.toStdString(); }

// A text member of at most `max` characters; none for anything else.
std::optional<QString> textOf(const Json &object, const char *name, int max) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    QString text = QString::fromStdString(it->get<std::string>());
    if (text.size() > max)
        return std::nullopt;
    return text;
}

// http or https, after the trim, with "http://" in front of an address without a scheme (the
// way the sources read an account's links). Any other scheme would have this device open its
// own files or another protocol as a playlist or a guide.
bool isWebAddress(const QString &trimmed) {
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*)://"));
    const auto m = scheme.match(trimmed);
    if (!m.hasMatch())
        return true;
    const QString name = m.captured(1).toLower();
    return name == QLatin1String("http") || name == QLatin1String("https");
}

// A guide link or user agent: trimmed, empty or invalid is none.
std::optional<QString> optionalTrimmed(const Json &object, const char *name, int max) {
    const auto text = textOf(object, name, max);
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// Used when sending and when receiving. The reference can stand in two places, on the connection
// and on its "outside" part, and both are cleared. Anything but an object is handed back as it
// came, because erasing by key needs an object.
Json withoutSecretRef(Json conn) {
    if (!conn.is_object())
        return conn;
    conn.erase("secretRef");
    const auto outside = conn.find("outside");
    if (outside != conn.end() && outside->is_object())
        outside->erase("secretRef");
    return conn;
}

// The names are looked up by the enum's numeric value, so their order has to follow
// HandoffPayloadError; a new error needs its name here and a larger array.
const QString &payloadErrorName(HandoffPayloadError e) {
    static const std::array<QString, 3> names = {QStringLiteral("invalid"), QStringLiteral("wrongSession"), QStringLiteral("expired")};
    return names[size_t(e)];
}

// --- the settings whitelist

std::optional<Json> oneOf(const Json &v, std::initializer_list<const char *> allowed) {
    if (!v.is_string())
        return std::nullopt;
    for (const char *a : allowed)
        if (v.get<std::string>() == a)
            return v;
    return std::nullopt;
}

// An engaged optional holding false is a kept setting, and an empty optional is a refused one.
// Callers must test the optional, not the value in it.
std::optional<Json> aBool(const Json &v) { return v.is_boolean() ? std::optional<Json>(v) : std::nullopt; }

// Both bounds are included. The result is rebuilt from the parsed integer, so the output holds a
// plain integer however the sender wrote the number.
std::optional<Json> intIn(const Json &v, qint64 lo, qint64 hi) {
    const auto n = jsonInt(v);
    if (!n || *n < lo || *n > hi)
        return std::nullopt;
    return Json(*n);
}

// An encoding is kept only if this device's own list knows its id; one that another version of the
// app added is dropped.
std::optional<Json> encodingId(const Json &v) {
    if (!v.is_string())
        return std::nullopt;
    const QString id = QString::fromStdString(v.get<std::string>());
    for (const SubtitleEncoding &e : subtitleEncodings())
        if (e.id == id)
            return v;
    return std::nullopt;
}

// Goes through the type and back instead of copying the object, so the result is what
// SubtitleStyle itself writes. A value it throws on costs this one setting, not the whole handoff.
std::optional<Json> subtitleStyleOf(const Json &v) {
    if (!v.is_object())
        return std::nullopt;
    try {
        return SubtitleStyle::fromJson(v).toJson();
    } catch (...) {
        return std::nullopt;
    }
}

// Has two ways to refuse: fromJson may return nothing or throw, and both drop the setting.
std::optional<Json> langPrefsOf(const Json &v) {
    if (!v.is_object())
        return std::nullopt;
    try {
        const auto prefs = LangPrefs::fromJson(v);
        if (!prefs)
            return std::nullopt;
        return prefs->toJson();
    } catch (...) {
        return std::nullopt;
    }
}

// Empty text matches too, so a key that was cleared is still a valid value here.
std::optional<Json> omdbKeyOf(const Json &v) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9]{0,64}$"));
    if (!v.is_string())
        return std::nullopt;
    if (!pattern.match(QString::fromStdString(v.get<std::string>())).hasMatch())
        return std::nullopt;
    return v;
}

// The whitelist itself: gives the value to keep for a key, or nothing when the key is unknown or
// its value does not fit. Fixed names are compared first, then the families that have a prefix.
std::optional<Json> checked(const std::string &key, const Json &v) {
    if (key == "theme")
        return oneOf(v, {"black", "dark", "light"});
    if (key == "backdrop")
        return oneOf(v, {"plain", "grain", "glow"});
    if (key == "recordHistory" || key == "showTitles" || key == "autoRefresh" || key == "autoPlayNext" || key == "showHidden" ||
        key == "autoOnlineSubs" || key == "mergeChannels" || key == "syncHistory")
        return aBool(v);
    if (key == "onlineSubSource")
        return oneOf(v, {"all", "openSubtitles", "subsource"});
    if (key == "subEncoding")
        return encodingId(v);
    if (key == "subtitleStyle")
        return subtitleStyleOf(v);
    if (key == "langPrefs")
        return langPrefsOf(v);
    if (key == "omdbKey")
        return omdbKeyOf(v);
    // What may follow a prefix. "sort_live" with 3 is kept, while "sort_" and "sort_Live" are
    // refused whatever their value, so a payload cannot fill the store with arbitrary key names.
    static const QRegularExpression rest(QStringLiteral("^[a-z]{1,20}$"));
    struct Prefix {
        const char *prefix;
        std::optional<Json> (*check)(const Json &);
    };
    static const std::array<Prefix, 3> prefixes = {{
        {"sort_", [](const Json &x) { return intIn(x, 0, 4); }},
        {"matchFilter_", [](const Json &x) { return intIn(x, 0, 2); }},
        {"onlyMatch_", [](const Json &x) { return aBool(x); }},
    }};
    for (const Prefix &p : prefixes) {
        const std::string prefix = p.prefix;
        if (key.rfind(prefix, 0) != 0)
            continue;
        if (!rest.match(QString::fromStdString(key.substr(prefix.size()))).hasMatch())
            return std::nullopt;
        return p.check(v);
    }
    return std::nullopt;
}

}  // namespace

// --- accounts, adult record, servers

HandoffAccount HandoffAccount::fromProfile(const Profile &profile) {
    // Copies just the fields that belong to the profile's kind, the same split that toJson and
    // fromJson make.
    HandoffAccount a;
    a.kind = profile.kind();
    a.name = profile.name();
    a.url = profile.url();
    if (a.kind == ProfileKind::xtream) {
        a.username = profile.username();
        a.password = profile.password();
    } else {
        a.epg = profile.epg();
        a.ua = profile.ua();
    }
    return a;
}

namespace {

// The first text member that holds a line break or another control character: such an account
// is refused whole, since its value would reach request lines and headers.
std::optional<QString> controlCharacterMember(const Json &value) {
    const auto kind = value.find("kind");
    const bool m3u = kind != value.end() && *kind == "m3u";
    for (const char *name : {"name", "url", "username", "password", "epg", "ua"}) {
        // An Xtream account's guide link and user agent are not read.
        if (!m3u && (std::strcmp(name, "epg") == 0 || std::strcmp(name, "ua") == 0))
            continue;
        // Read with the widest limit so that a long value is examined too; the tighter limits for
        // names and credentials come later, in fromJson.
        const auto text = textOf(value, name, kMaxUrl);
        if (!text)
            continue;
        if (std::strcmp(name, "url") == 0 ? linkHoldsControlCharacter(*text) : hasControlCharacter(*text))
            return QString::fromLatin1(name);
    }
    return std::nullopt;
}

}  // namespace

// Gives nothing when the account could not work: no web address, an unknown kind, or an Xtream
// account without a username or password. Lesser faults cost only the field, so an overlong name
// becomes empty and a guide link with a foreign scheme is removed.
std::optional<HandoffAccount> HandoffAccount::fromJson(const Json &value) {
    if (!value.is_object())
        return std::nullopt;
    // Runs on the raw text, before any trimming. Trimmed first, a username ending in a line break
    // would lose it and slip past the check.
    if (const auto member = controlCharacterMember(value)) {
        logLine(QStringLiteral("handoff"),
                QStringLiteral("an account is left out: its \"%1\" holds a control character").arg(*member));
        return std::nullopt;
    }
    HandoffAccount a;
    a.url = textOf(value, "url", kMaxUrl).value_or(QString()).trimmed();
    if (a.url.isEmpty() || !isWebAddress(a.url))
        return std::nullopt;
    a.name = textOf(value, "name", kMaxName).value_or(QString()).trimmed();
    const auto kind = value.find("kind");
    if (kind == value.end() || !kind->is_string())
        return std::nullopt;
    if (*kind == "xtream") {
        a.kind = ProfileKind::xtream;
        a.username = textOf(value, "username", kMaxCredential).value_or(QString()).trimmed();
        // Not trimmed, because spaces can be part of a password. An empty one is accepted, a
        // missing or overlong one is not.
        const auto password = textOf(value, "password", kMaxCredential);
        if (a.username.isEmpty() || !password)
            return std::nullopt;
        a.password = *password;
        return a;
    }
    if (*kind == "m3u") {
        a.kind = ProfileKind::m3u;
        a.epg = optionalTrimmed(value, "epg", kMaxUrl);
        if (a.epg && !isWebAddress(*a.epg))
            a.epg.reset();
        a.ua = optionalTrimmed(value, "ua", kMaxCredential);
        return a;
    }
    return std::nullopt;
}

Json HandoffAccount::toJson() const {
    Json out = Json::object();
    out["kind"] = kind == ProfileKind::xtream ? "xtream" : "m3u";
    out["name"] = str(name);
    out["url"] = str(url);
    if (kind == ProfileKind::xtream) {
        out["username"] = str(username);
        out["password"] = str(password);
    } else {
        // An absent guide link or user agent is left out of the JSON, and fromJson reads a missing
        // member back as none.
        if (epg)
            out["epg"] = str(*epg);
        if (ua)
            out["ua"] = str(*ua);
    }
    return out;
}

std::optional<HandoffAdult> HandoffAdult::fromJson(const Json &value) {
    if (!value.is_object())
        return std::nullopt;
    HandoffAdult adult;
    const auto pin = value.find("pin");
    if (pin != value.end() && pin->is_object()) {
        const auto salt = pin->find("salt");
        const auto hash = pin->find("hash");
        const auto rounds = pin->find("rounds");
        // The three parts are useful only together, so a record that lacks one counts as no PIN.
        // The record is rebuilt from these parts, which leaves behind any other member the sender
        // put in it.
        if (salt != pin->end() && salt->is_string() && hash != pin->end() && hash->is_string() && rounds != pin->end()) {
            if (const auto n = jsonInt(*rounds)) {
                Json record = Json::object();
                record["salt"] = *salt;
                record["hash"] = *hash;
                record["rounds"] = *n;
                adult.pin = std::move(record);
            }
        }
    }
    const auto hide = value.find("hideWatched");
    // Hiding is the default: a missing member or one of the wrong type gives true, and only a real
    // false turns it off.
    adult.hideWatched = !(hide != value.end() && hide->is_boolean() && !hide->get<bool>());
    return adult;
}

Json HandoffAdult::toJson() const {
    Json out = Json::object();
    out["pin"] = pin ? *pin : Json(nullptr);
    out["hideWatched"] = hideWatched;
    return out;
}

// Asks just for a connection with a text host and type; the other members of the connection are
// passed on as they are. A password that is missing, not text or too long becomes none, and the
// server is still kept.
std::optional<HandoffMedia> HandoffMedia::fromJson(const Json &value) {
    if (!value.is_object())
        return std::nullopt;
    const auto conn = value.find("conn");
    if (conn == value.end() || !conn->is_object())
        return std::nullopt;
    const auto host = conn->find("host");
    const auto type = conn->find("type");
    if (host == conn->end() || !host->is_string() || type == conn->end() || !type->is_string())
        return std::nullopt;
    HandoffMedia media;
    // A secret reference names a key of the receiver's secure store: never the sender's to pick.
    media.conn = withoutSecretRef(*conn);
    media.password = textOf(value, "password", kMaxCredential);
    media.outsidePassword = textOf(value, "outsidePassword", kMaxCredential);
    return media;
}

Json HandoffMedia::toJson() const {
    Json out = Json::object();
    out["conn"] = conn;
    if (password)
        out["password"] = str(*password);
    if (outsidePassword)
        out["outsidePassword"] = str(*outsidePassword);
    return out;
}

// --- the payload

HandoffPayloadException::HandoffPayloadException(HandoffPayloadError error) : m_error(error), m_what(text().toUtf8()) {}

QString HandoffPayloadException::text() const {
    return QStringLiteral("HandoffPayloadException(") + payloadErrorName(m_error) + QLatin1Char(')');
}

Json HandoffPayload::toJson() const {
    Json out = Json::object();
    out["v"] = 1;
    out["sid"] = str(sid);
    out["exp"] = exp;
    Json from = Json::object();
    from["platform"] = str(platform);
    from["app"] = str(app);
    if (device)
        from["device"] = str(*device);
    out["from"] = std::move(from);
    Json list = Json::array();
    for (const HandoffAccount &a : accounts)
        list.push_back(a.toJson());
    out["accounts"] = std::move(list);
    // "active", "adult" and "media" are written as null when there is nothing to send. For media
    // this differs from an empty array, which says that servers were included but there were none;
    // decode keeps that difference.
    out["active"] = active ? Json(*active) : Json(nullptr);
    out["settings"] = settings.is_object() ? settings : Json::object();
    out["adult"] = adult ? adult->toJson() : Json(nullptr);
    if (media) {
        Json servers = Json::array();
        for (const HandoffMedia &m : *media)
            servers.push_back(m.toJson());
        out["media"] = std::move(servers);
    } else {
        out["media"] = nullptr;
    }
    return out;
}

QByteArray HandoffPayload::encode() const { return QByteArray::fromStdString(toJson().dump()); }

// Checks the frame in a fixed order: UTF-8, JSON object, version with session and expiry present,
// then the session match, then the time. A well-formed payload that is both foreign and too old is
// therefore reported as wrongSession. After these checks nothing throws HandoffPayloadException
// any more; faulty parts are skipped.
HandoffPayload HandoffPayload::decode(const QByteArray &bytes, qint64 nowMs, const QString &expectedSid) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    (void)utf8(bytes);
    if (utf8.hasError())
        throw HandoffPayloadException(HandoffPayloadError::invalid);
    // Deep nesting is refused by a scan before any value is built.
    const Json doc = readBoundedJson<Json>(bytes);
    if (doc.is_discarded() || !doc.is_object())
        throw HandoffPayloadException(HandoffPayloadError::invalid);
    const auto v = doc.find("v");
    const auto sid = doc.find("sid");
    const auto expAt = doc.find("exp");
    if (v == doc.end() || !v->is_number() || *v != 1 || sid == doc.end() || !sid->is_string() || expAt == doc.end())
        throw HandoffPayloadException(HandoffPayloadError::invalid);
    const auto exp = jsonInt(*expAt);
    if (!exp)
        throw HandoffPayloadException(HandoffPayloadError::invalid);
    HandoffPayload p;
    p.sid = QString::fromStdString(sid->get<std::string>());
    if (p.sid != expectedSid)
        throw HandoffPayloadException(HandoffPayloadError::wrongSession);
    p.exp = *exp;
    // "exp" is in seconds and the clock in milliseconds. The grace allows for two devices whose
    // clocks differ a little; a payload exactly at the edge of it still passes.
    const qint64 nowS = nowMs / 1000;
    if (p.exp < nowS - kExpiryGraceS)
        throw HandoffPayloadException(HandoffPayloadError::expired);

    const auto from = doc.find("from");
    if (from != doc.end() && from->is_object()) {
        p.platform = textOf(*from, "platform", kMaxFrom).value_or(QString());
        p.app = textOf(*from, "app", kMaxFrom).value_or(QString());
        const auto device = textOf(*from, "device", kMaxFrom);
        // Other device names are ignored and leave the field unset, without refusing the payload.
        if (device == QStringLiteral("phone") || device == QStringLiteral("tablet"))
            p.device = device;
    }
    const auto accounts = doc.find("accounts");
    const auto active = doc.find("active");
    const std::optional<qint64> activeAt = active != doc.end() ? jsonInt(*active) : std::nullopt;
    if (accounts != doc.end() && accounts->is_array()) {
        // Counts the entries as they were sent, including those dropped, because the sender's
        // "active" is an index into its own list.
        qint64 i = 0;
        for (const Json &element : *accounts) {
            if (auto a = HandoffAccount::fromJson(element)) {
                // Translates the index into the kept list and must come before the append. For
                // three accounts whose second is refused and "active" 2, the third arrives with
                // one account already kept, so p.active becomes 1. If the active account itself is
                // refused, or the index is out of range, none is marked.
                if (activeAt == i)
                    p.active = int(p.accounts.size());
                p.accounts.append(std::move(*a));
            }
            ++i;
        }
    }
    const auto media = doc.find("media");
    if (media != doc.end() && media->is_array()) {
        QList<HandoffMedia> servers;
        for (const Json &element : *media)
            if (auto m = HandoffMedia::fromJson(element))
                servers.append(std::move(*m));
        p.media = std::move(servers);
    }
    const auto settings = doc.find("settings");
    // The sender's settings are filtered again on arrival, since the payload may come from an app
    // with other rules.
    p.settings = settings != doc.end() ? portableSettings(*settings) : Json::object();
    const auto adult = doc.find("adult");
    if (adult != doc.end())
        p.adult = HandoffAdult::fromJson(*adult);
    return p;
}

// --- settings

Json portableSettings(const Json &value) {
    // Builds a new object from the entries that pass, so an unknown key or a bad value vanishes
    // without an error. A value that is not an object gives an empty one.
    Json out = Json::object();
    if (!value.is_object())
        return out;
    for (auto it = value.begin(); it != value.end(); ++it)
        if (auto kept = checked(it.key(), it.value()))
            out[it.key()] = std::move(*kept);
    return out;
}

// Collects from two sources: typed getters where the store has them, and the raw stored values for
// the rest. The outcome then goes through the whitelist.
Json exportPortableSettings(SettingsStore &settings) {
    const Json stored = settings.rawValues();
    Json out = Json::object();
    out["theme"] = str(appThemeVariantName(settings.themeVariant()));
    out["backdrop"] = str(appBackdropName(settings.backdrop()));
    struct Default {
        const char *key;
        Json value;
    };
    const std::array<Default, 10> defaults = {{
        {"recordHistory", true},
        {"showTitles", false},
        {"autoRefresh", true},
        {"autoPlayNext", true},
        {"showHidden", false},
        {"autoOnlineSubs", true},
        {"onlineSubSource", "all"},
        {"mergeChannels", true},
        {"syncHistory", true},
        {"subEncoding", "auto"},
    }};
    // A setting that was never stored, or is stored with the wrong type, is sent as its default,
    // so the receiver gets a definite value. Only the type is compared here: a stored
    // "onlineSubSource" with an unknown text passes this loop and is removed by the whitelist at
    // the end.
    for (const Default &d : defaults) {
        const auto it = stored.find(d.key);
        const bool rightType = it != stored.end() && it->type() == d.value.type();
        out[d.key] = rightType ? *it : d.value;
    }
    out["subtitleStyle"] = settings.subtitleStyle().toJson();
    out["langPrefs"] = settings.langPrefsJson();
    if (!settings.omdbKey().isEmpty())
        out["omdbKey"] = str(settings.omdbKey());
    // These keys have varying endings, so they cannot be listed with defaults; those that were
    // stored are sent. Their endings and ranges are checked by portableSettings below.
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        const std::string &key = it.key();
        if (key.rfind("sort_", 0) == 0 || key.rfind("matchFilter_", 0) == 0 || key.rfind("onlyMatch_", 0) == 0)
            out[key] = it.value();
    }
    return portableSettings(out);
}

// --- building

QCoro::Task<HandoffPayload> buildHandoffPayload(QList<Profile> accounts, std::optional<Profile> active, bool includeAdult,
                                                std::optional<QString> device, bool includeServers, bool includeSettings,
                                                QString sid, HandoffSources sources) {
    // The lists and texts are taken by value because they must survive the awaits below. The
    // stores in `sources` are bare pointers and have to stay alive until the task ends.
    HandoffPayload p;
    p.exp = Clock::nowMs() / 1000 + HandoffPayload::kLifetimeS;
    if (active) {
        // Matched by id, since the caller hands over the active profile itself and not its
        // position. If it is not among the chosen accounts, the payload names no active one.
        for (int i = 0; i < accounts.size(); ++i)
            if (accounts[i].id() == active->id()) {
                p.active = i;
                break;
            }
    }
    if (includeServers) {
        MediaSourceStore *store = sources.media ? sources.media : MediaSourceService::instance()->store();
        // The server list is read from memory, so it has to be loaded first.
        if (!store->loaded())
            co_await store->load();
        QList<HandoffMedia> servers;
        // A copy of the list, so that a change to the store while a password is being fetched
        // cannot disturb the loop.
        const QList<MediaConnection> saved = store->servers();
        for (const MediaConnection &server : saved) {
            HandoffMedia m;
            // The reference is removed because it points into this device's secure store. The
            // passwords are fetched with the original `server` and travel as members of their own,
            // and the outside one is asked for only when the server has an outside address.
            m.conn = withoutSecretRef(server.toJson());
            m.password = co_await store->password(server);
            if (server.outside())
                m.outsidePassword = co_await store->outsidePassword(server);
            servers.append(std::move(m));
        }
        p.media = std::move(servers);
    }
    for (const Profile &profile : accounts)
        p.accounts.append(HandoffAccount::fromProfile(profile));
    if (includeSettings && sources.settings)
        p.settings = exportPortableSettings(*sources.settings);
    if (includeAdult) {
        AdultLock *lock = sources.adult ? sources.adult : AdultLock::instance();
        HandoffAdult adult;
        // Sends the salt, hash and rounds, not the PIN. Without a record `pin` stays empty and is
        // written as null, while the adult part itself is still sent.
        if (const auto record = lock->pinRecord()) {
            const auto rounds = record->value(QStringLiteral("rounds"));
            Json pin = Json::object();
            pin["salt"] = str(record->value(QStringLiteral("salt")).toString());
            pin["hash"] = str(record->value(QStringLiteral("hash")).toString());
            pin["rounds"] = rounds.toLongLong();
            adult.pin = std::move(pin);
        }
        // Without a settings store this falls back to true, the same default that
        // HandoffAdult::fromJson uses.
        adult.hideWatched = sources.settings ? sources.settings->hideAdultWatched() : true;
        p.adult = std::move(adult);
    }
    const QString platform = sources.platform.value_or(DeviceIdentity::instance()->platformName());
    p.platform = platform.isEmpty() ? QStringLiteral("macos") : platform;
    p.app = appVersionText();
    p.device = device;
    p.sid = sid;
    co_return p;
}

// --- receivers

bool validHandoffSid(const std::optional<QString> &sid) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{16}$"));
    return sid && pattern.match(*sid).hasMatch();
}

// Checks the form and then the decoded size: 43 characters are ten groups of four and a rest of
// three, so 10 * 3 + 2 = 32 bytes. A missing key is simply invalid, and a decoding error is turned
// into false, so callers need no handler for it.
bool validHandoffPub(const std::optional<QString> &pub) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    if (!pub || !pattern.match(*pub).hasMatch())
        return false;
    try {
        return b64uDecode(*pub).size() == 32;
    } catch (const Base64UrlFormatError &) {
        return false;
    }
}

QString makerWebBase() { return QStringLiteral(VEXO_MAKER_WEB_URL); }

QString handoffLink(const QString &sid, const QString &pub) { return handoffLink(sid, pub, makerWebBase()); }

QString handoffLink(const QString &sid, const QString &pub, const QString &webBase) {
    QString base = webBase;
    // Cuts every closing slash, so the path below joins with exactly one. A base that is empty, or
    // made of slashes alone, gives an empty link, which callers have to expect.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.isEmpty())
        return {};
    // The session and key stand behind the "#", a part that browsers do not send to the server
    // when they open the link. The "1." in front is required by parseHandoffLink, so both have to
    // change together.
    return base + QStringLiteral("/tv#1.") + sid + QLatin1Char('.') + pub;
}

std::optional<HandoffTarget> parseHandoffLink(const QString &text) {
    // Accepts any scheme, host and leading path, so links made with another web base are read too.
    // The session and key alphabets contain no dot, which makes the split between them
    // unambiguous.
    static const QRegularExpression link(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*://[^\\s#]*/tv#1\\.([A-Za-z0-9_-]{16})\\.([A-Za-z0-9_-]{43})$"));
    const QRegularExpressionMatch m = link.match(text.trimmed());
    // The pattern has already settled the session's form; the key is also decoded, so a target
    // that is returned holds a key of 32 bytes.
    if (!m.hasMatch() || !validHandoffPub(m.captured(2)))
        return std::nullopt;
    return HandoffTarget{m.captured(1), m.captured(2)};
}

}  // namespace vexo
