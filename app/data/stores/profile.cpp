/*
 * Holds one account, converts it to and from JSON, and derives the addresses used to reach it.
 * fromJson fills a default profile field by field and gives up on the whole record at the first
 * field of a wrong type. The stored address is kept as typed; base() and playlistUrl() tidy a copy
 * on each call, the first cutting it down to the server and the second leaving path and query
 * alone. freeProfileId picks an unused id for a new account.
 */
#include "data/stores/profile.h"
#include "data/stores/profile_ids.h"

#include <QRegularExpression>

#include <algorithm>

namespace vexo {

namespace {

// A required text field.
bool takeText(const Json &map, const char *key, QString &out) {
    const auto it = map.find(key);
    if (it == map.end() || !it->is_string())
        return false;
    out = QString::fromStdString(it->get<std::string>());
    return true;
}

// A text field that may be missing or null.
bool takeOptionalText(const Json &map, const char *key, std::optional<QString> &out) {
    const auto it = map.find(key);
    // Missing and null both succeed with no value; false is left for a value of another type,
    // which makes fromJson reject the record.
    if (it == map.end() || it->is_null()) {
        out.reset();
        return true;
    }
    if (!it->is_string())
        return false;
    out = QString::fromStdString(it->get<std::string>());
    return true;
}

}  // namespace

Profile::Profile(QString id, QString name, QString url, QString username, QString password, ProfileKind kind,
                 std::optional<QString> epg, std::optional<QString> ua)
    : m_id(std::move(id)), m_name(std::move(name)), m_url(std::move(url)), m_username(std::move(username)),
      m_password(std::move(password)), m_kind(kind), m_epg(std::move(epg)), m_ua(std::move(ua)) {}

bool Profile::isValidId(const QString &id) {
    // Anchored as a whole: "$" alone would let a trailing line feed through.
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{1,64}")));
    return re.match(id).hasMatch();
}

std::optional<Profile> Profile::fromJson(const Json &map) {
    if (!map.is_object())
        return std::nullopt;
    Profile p;
    if (!takeText(map, "id", p.m_id) || !takeText(map, "name", p.m_name) || !takeText(map, "url", p.m_url))
        return std::nullopt;
    if (!isValidId(p.m_id))
        return std::nullopt;
    std::optional<QString> username, password;
    if (!takeOptionalText(map, "username", username) || !takeOptionalText(map, "password", password))
        return std::nullopt;
    // A missing user name or password is read as empty text, so a record without them still loads.
    p.m_username = username.value_or(QString());
    p.m_password = password.value_or(QString());
    const auto kind = map.find("kind");
    // The kind never causes a refusal: anything but the exact text "m3u", a missing key included,
    // is read as xtream.
    p.m_kind = kind != map.end() && kind->is_string() && kind->get<std::string>() == "m3u" ? ProfileKind::m3u
                                                                                           : ProfileKind::xtream;
    if (!takeOptionalText(map, "epg", p.m_epg) || !takeOptionalText(map, "ua", p.m_ua))
        return std::nullopt;
    return p;
}

Json Profile::toJson() const {
    Json j = Json::object();
    j["id"] = m_id.toStdString();
    j["name"] = m_name.toStdString();
    j["url"] = m_url.toStdString();
    j["username"] = m_username.toStdString();
    j["password"] = m_password.toStdString();
    // The kind is written just for M3U, and the guide link and user agent just when set. fromJson
    // reads their absence as the same values, so both directions must change together.
    if (m_kind == ProfileKind::m3u)
        j["kind"] = "m3u";
    if (m_epg)
        j["epg"] = m_epg->toStdString();
    if (m_ua)
        j["ua"] = m_ua->toStdString();
    return j;
}

Profile Profile::copyWith(QString name) const {
    Profile p = *this;
    p.m_name = std::move(name);
    return p;
}

QString Profile::base() const {
    static const QRegularExpression scheme(QStringLiteral("^https?://"), QRegularExpression::CaseInsensitiveOption);
    QString u = m_url.trimmed();
    const auto m = scheme.match(u);
    if (m.hasMatch())
        u = m.captured(0).toLower() + u.mid(m.capturedEnd(0));
    else
        u.prepend(QStringLiteral("http://"));
    // The first php file of either kind cuts the address; the match is case-sensitive.
    const qsizetype a = u.indexOf(QLatin1String("/player_api.php"));
    const qsizetype b = u.indexOf(QLatin1String("/get.php"));
    // indexOf gives -1 for no match, so a plain minimum would pick the missing one; the smaller
    // index is taken only when both are present.
    const qsizetype cut = a < 0 ? b : (b < 0 ? a : qMin(a, b));
    if (cut >= 0)
        u.truncate(cut);
    while (u.endsWith(QLatin1Char('/')))
        u.chop(1);
    return u;
}

QString Profile::playlistUrl() const {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*://"));
    QString u = m_url.trimmed();
    const auto m = scheme.match(u);
    if (m.hasMatch())
        return m.captured(0).toLower() + u.mid(m.capturedEnd(0));
    return QStringLiteral("http://") + u;
}

QString freeProfileId(const QList<Profile> &saved, qint64 ms) {
    const auto taken = [&saved](const QString &id) {
        return std::any_of(saved.begin(), saved.end(), [&id](const Profile &p) { return p.id() == id; });
    };
    QString id = QStringLiteral("p") + QString::number(ms);
    // With p1000 and p1001 taken, a start at 1000 gives p1002. The saved list is finite, so the
    // loop ends.
    while (taken(id))
        id = QStringLiteral("p") + QString::number(++ms);
    return id;
}

}  // namespace vexo
