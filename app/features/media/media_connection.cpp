/*
 * Converts saved servers between JSON and value objects, and derives changed copies of them.
 * Reading gathers the members into a Fields, refuses the whole server for a text member of the
 * wrong kind or an unusable port, and hands the rest to the constructor, which settles the reach.
 * Writing leaves out members that are absent or at their default, so reading the result restores
 * them. Changed copies also pass through that constructor, so its rule on the reach holds for them
 * too.
 */
#include "features/media/media_connection.h"

#include "features/media/host_rules.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>

using namespace Qt::StringLiterals;

namespace vexo {

namespace {

// A member read as text or absent; `bad` is set when it holds another kind of value.
std::optional<QString> optionalText(const Json &json, const char *key, bool &bad) {
    // A missing member and a JSON null are both absent and leave `bad` alone. The flag is only
    // ever set here, never cleared, so one flag can gather the result of many reads and be checked
    // once at the end.
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string()) {
        bad = true;
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}

QString text(const Json &json, const char *key, bool &bad) { return optionalText(json, key, bad).value_or(QString()); }

Json jsonText(const QString &s) { return Json(s.toStdString()); }

QString base36(quint64 n) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // Zero needs its own case, since the loop below would give an empty text for it.
    if (n == 0)
        return u"0"_s;
    QString out;
    while (n) {
        // The lowest digit comes out first, hence the prepend: 1295 gives "z" (35), then 35 gives
        // another "z", so "zz".
        out.prepend(QLatin1Char(digits[n % 36]));
        n /= 36;
    }
    return out;
}

}  // namespace

int MediaSourceTypeX::defaultPort(MediaSourceType type) {
    switch (type) {
    case MediaSourceType::dlna:
        return 8200;
    case MediaSourceType::webdav:
        return 80;
    case MediaSourceType::smb:
        return 445;
    case MediaSourceType::ftp:
        return 21;
    }
    return 0;
}

QString MediaSourceTypeX::wireName(MediaSourceType type) {
    switch (type) {
    case MediaSourceType::dlna:
        return u"dlna"_s;
    case MediaSourceType::webdav:
        return u"webdav"_s;
    case MediaSourceType::smb:
        return u"smb"_s;
    case MediaSourceType::ftp:
        return u"ftp"_s;
    }
    return u"dlna"_s;
}

std::optional<MediaSourceType> MediaSourceTypeX::fromWire(const QString &name) {
    // Goes through wireName so that the names are spelled in one place; the match is exact, letter
    // case included.
    for (MediaSourceType t : {MediaSourceType::dlna, MediaSourceType::webdav, MediaSourceType::smb, MediaSourceType::ftp})
        if (wireName(t) == name)
            return t;
    return std::nullopt;
}

QString mediaReachName(MediaReach reach) {
    switch (reach) {
    case MediaReach::inside:
        return u"inside"_s;
    case MediaReach::outside:
        return u"outside"_s;
    case MediaReach::both:
        return u"both"_s;
    }
    return u"inside"_s;
}

// ---- RemoteEndpoint

std::optional<RemoteEndpoint> RemoteEndpoint::fromJson(const Json &json) {
    if (!json.is_object())
        return std::nullopt;
    bool bad = false;
    const std::optional<QString> url = optionalText(json, "url", bad);
    // The address is checked on reading, so a stored http address yields no endpoint at all rather
    // than one that is refused later.
    if (bad || !url || !isSecureUrl(*url))
        return std::nullopt;
    std::optional<QString> username = optionalText(json, "username", bad);
    QString secretRef = text(json, "secretRef", bad);
    if (bad)
        return std::nullopt;
    return RemoteEndpoint(*url, std::move(username), std::move(secretRef));
}

Json RemoteEndpoint::toJson() const {
    Json out = Json::object();
    out["url"] = jsonText(m_url);
    if (m_username)
        out["username"] = jsonText(*m_username);
    if (!m_secretRef.isEmpty())
        out["secretRef"] = jsonText(m_secretRef);
    return out;
}

bool RemoteEndpoint::isSecureUrl(const std::optional<QUrl> &url) {
    return url && url->isValid() && url->scheme() == u"https"_s && !url->host().isEmpty();
}

// Strict parsing makes a malformed address invalid instead of having it quietly repaired into
// another one.
bool RemoteEndpoint::isSecureUrl(const QString &url) { return isSecureUrl(QUrl(url, QUrl::StrictMode)); }

QString RemoteEndpoint::display() const { return displayRemoteUrl(m_url); }

// ---- MediaConnection

MediaConnection::MediaConnection(Fields fields) : m_f(std::move(fields)) {
    // Keeps the rule that a reach other than inside implies an outside address, whatever the
    // caller or the JSON asked for.
    if (!m_f.outside)
        m_f.reach = MediaReach::inside;
}

std::optional<MediaConnection> MediaConnection::fromJson(const Json &json) {
    if (!json.is_object())
        return std::nullopt;
    bool bad = false;
    Fields f;
    const auto id = json.find("id");
    // A missing id becomes the text "null", and an id that is not text is kept as its JSON form,
    // so the number 7 becomes "7". Neither refuses the server.
    if (id == json.end())
        f.id = u"null"_s;
    else if (id->is_string())
        f.id = QString::fromStdString(id->get<std::string>());
    else
        f.id = QString::fromStdString(id->dump());
    f.name = text(json, "name", bad);
    const auto type = json.find("type");
    if (type != json.end() && !type->is_null()) {
        // A type of the wrong kind refuses the server, while an unknown type name is read as dlna.
        if (!type->is_string())
            return std::nullopt;
        f.type = MediaSourceTypeX::fromWire(QString::fromStdString(type->get<std::string>())).value_or(MediaSourceType::dlna);
    }
    f.host = text(json, "host", bad);
    const auto port = json.find("port");
    if (port == json.end() || port->is_null()) {
        // The default depends on the type, so the type has to be read before the port.
        f.port = MediaSourceTypeX::defaultPort(f.type);
    } else if (port->is_number_integer()) {
        // An unsigned value beyond the signed range is capped before the cast, which could
        // otherwise turn it negative and perhaps into range. Capped, it fails the check below.
        const qint64 p = port->is_number_unsigned() ? qint64(std::min<quint64>(port->get<quint64>(), quint64(std::numeric_limits<qint64>::max())))
                                                    : port->get<qint64>();
        if (p < std::numeric_limits<int>::min() || p > std::numeric_limits<int>::max())
            return std::nullopt;
        f.port = int(p);
    } else if (port->is_number_float()) {
        // Drops the fraction, so 8080.9 is read as 8080. Infinite, NaN and out-of-range values are
        // refused first because converting them to int is undefined.
        const double d = std::trunc(port->get<double>());
        if (!std::isfinite(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
            return std::nullopt;
        f.port = int(d);
    } else {
        return std::nullopt;
    }
    f.basePath = optionalText(json, "basePath", bad);
    f.share = optionalText(json, "share", bad);
    f.username = optionalText(json, "username", bad);
    f.domain = optionalText(json, "domain", bad);
    const auto secure = json.find("secure");
    // Unlike the text members, a flag of the wrong kind does not refuse the server; anything but a
    // JSON true is read as false.
    f.secure = secure != json.end() && secure->is_boolean() && secure->get<bool>();
    const auto plain = json.find("allowPlainPassword");
    f.allowPlainPassword = plain != json.end() && plain->is_boolean() && plain->get<bool>();
    f.secretRef = text(json, "secretRef", bad);
    f.descUrl = optionalText(json, "descUrl", bad);
    f.udn = optionalText(json, "udn", bad);
    if (bad)
        return std::nullopt;
    const auto outside = json.find("outside");
    // A malformed outside address is dropped and the server kept; the constructor then puts the
    // reach back to inside.
    if (outside != json.end())
        f.outside = RemoteEndpoint::fromJson(*outside);
    const auto reach = json.find("reach");
    if (reach != json.end() && reach->is_string()) {
        const QString r = QString::fromStdString(reach->get<std::string>());
        // An unknown reach name falls back to inside.
        f.reach = r == u"outside"_s ? MediaReach::outside : r == u"both"_s ? MediaReach::both : MediaReach::inside;
    }
    return MediaConnection(std::move(f));
}

Json MediaConnection::toJson() const {
    Json out = Json::object();
    out["id"] = jsonText(m_f.id);
    out["name"] = jsonText(m_f.name);
    out["type"] = jsonText(MediaSourceTypeX::wireName(m_f.type));
    out["host"] = jsonText(m_f.host);
    out["port"] = m_f.port;
    if (m_f.basePath)
        out["basePath"] = jsonText(*m_f.basePath);
    if (m_f.share)
        out["share"] = jsonText(*m_f.share);
    if (m_f.username)
        out["username"] = jsonText(*m_f.username);
    if (m_f.domain)
        out["domain"] = jsonText(*m_f.domain);
    if (m_f.secure)
        out["secure"] = true;
    if (m_f.allowPlainPassword)
        out["allowPlainPassword"] = true;
    // Only the key of the stored password is written, not the password.
    if (!m_f.secretRef.isEmpty())
        out["secretRef"] = jsonText(m_f.secretRef);
    if (m_f.descUrl)
        out["descUrl"] = jsonText(*m_f.descUrl);
    if (m_f.udn)
        out["udn"] = jsonText(*m_f.udn);
    // The reach is written only beside an outside address and only when it differs from inside,
    // which is what fromJson assumes without it.
    if (m_f.outside) {
        out["outside"] = m_f.outside->toJson();
        if (m_f.reach != MediaReach::inside)
            out["reach"] = jsonText(mediaReachName(m_f.reach));
    }
    return out;
}

MediaConnection MediaConnection::copyWith(const Changes &c) const {
    Fields f = m_f;
    if (c.name)
        f.name = *c.name;
    if (c.host)
        f.host = *c.host;
    if (c.port)
        f.port = *c.port;
    // The optional is assigned whole, so a member can be replaced, even by an empty text, but not
    // made absent again.
    if (c.basePath)
        f.basePath = c.basePath;
    if (c.share)
        f.share = c.share;
    if (c.username)
        f.username = c.username;
    if (c.secure)
        f.secure = *c.secure;
    if (c.allowPlainPassword)
        f.allowPlainPassword = *c.allowPlainPassword;
    if (c.secretRef)
        f.secretRef = *c.secretRef;
    return MediaConnection(std::move(f));
}

MediaConnection MediaConnection::withReach(MediaReach reach, std::optional<RemoteEndpoint> outside) const {
    Fields f = m_f;
    f.outside = std::move(outside);
    // The constructor overrides this with inside when `outside` is none.
    f.reach = reach;
    f.isOutsideView = false;
    return MediaConnection(std::move(f));
}

std::optional<MediaConnection> MediaConnection::outsideView() const {
    if (!m_f.outside)
        return std::nullopt;
    const QUrl url(m_f.outside->url(), QUrl::StrictMode);
    if (!RemoteEndpoint::isSecureUrl(url))
        return std::nullopt;
    // Starts from empty fields, not a copy, so the home share, domain and plain-password consent
    // do not carry over to the internet address. The id and name stay, which ties the view to its
    // server.
    Fields f;
    f.id = m_f.id;
    f.name = m_f.name;
    f.type = MediaSourceType::webdav;
    f.host = url.host();
    // 443 applies when the address names no port.
    f.port = url.port(443);
    // Percent escapes are decoded, so "/my%20files" becomes "/my files"; an address without a path
    // gets the root.
    const QString path = url.path(QUrl::FullyDecoded);
    f.basePath = path.isEmpty() ? u"/"_s : path;
    f.username = m_f.outside->username();
    f.secure = true;
    f.secretRef = m_f.outside->secretRef();
    f.isOutsideView = true;
    return MediaConnection(std::move(f));
}

bool MediaConnection::streamsDirectly() const {
    switch (m_f.type) {
    case MediaSourceType::dlna:
        return true;
    case MediaSourceType::webdav:
    case MediaSourceType::ftp:
        // An empty user name counts as no user.
        return !m_f.username || m_f.username->isEmpty();
    case MediaSourceType::smb:
        return false;
    }
    return false;
}

bool MediaConnection::operator==(const MediaConnection &o) const {
    // Compares the members by hand, so a new one in Fields has to be added here or a change to it
    // goes unnoticed.
    const Fields &a = m_f, &b = o.m_f;
    return a.id == b.id && a.name == b.name && a.type == b.type && a.host == b.host && a.port == b.port &&
           a.basePath == b.basePath && a.share == b.share && a.username == b.username && a.domain == b.domain &&
           a.secure == b.secure && a.secretRef == b.secretRef && a.descUrl == b.descUrl && a.udn == b.udn &&
           a.outside == b.outside && a.reach == b.reach && a.isOutsideView == b.isOutsideView &&
           a.allowPlainPassword == b.allowPlainPassword;
}

QString MediaConnection::newId() {
    // The sequence starts at a random place so that two devices adding servers in the same
    // microsecond still differ.
    static std::atomic<quint32> sequence{std::random_device{}() % 1296};
    const quint64 micros = quint64(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    // 1296 is 36 times 36, so the number never needs more than two digits; a single digit is
    // padded, 5 giving "05".
    const QString seq = base36(sequence++ % 1296);
    return u"srv"_s + base36(micros) + (seq.size() < 2 ? u"0"_s + seq : seq);
}

}  // namespace vexo
