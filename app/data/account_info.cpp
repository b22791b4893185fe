/*
 * Converts the account status to and from its cached JSON form and answers how many connections
 * the account allows. Reading is strict about most types and rejects the whole object on a
 * mismatch, while missing or null values leave the defaults in place.
 */
#include "data/account_info.h"

namespace vexo {

// Unknown numbers are written as null, but the format list is left out altogether when there is
// none. An empty list is still written, so it reads back as empty and not as none.
Json AccountInfo::toJson() const {
    Json j = Json::object();
    j["status"] = status.toStdString();
    j["exp"] = expiry ? Json(expiry->toMSecsSinceEpoch()) : Json(nullptr);
    j["max"] = maxConnections ? Json(*maxConnections) : Json(nullptr);
    j["active"] = activeConnections ? Json(*activeConnections) : Json(nullptr);
    j["trial"] = trial;
    if (formats) {
        Json arr = Json::array();
        for (const QString &f : *formats)
            arr.push_back(f.toStdString());
        j["fmt"] = std::move(arr);
    }
    return j;
}

namespace {

// Returns false only for a wrong type; a missing or null value succeeds and leaves out unset. A
// number with a fraction part, even 3.0, is not an integer to the JSON library and is refused.
bool readOptionalInt(const Json &obj, const char *key, std::optional<qint64> &out) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return true;
    if (!it->is_number_integer())
        return false;
    out = it->get<qint64>();
    return true;
}

}  // namespace

std::optional<AccountInfo> AccountInfo::fromJson(const Json &json) {
    if (!json.is_object())
        return std::nullopt;
    AccountInfo info;
    if (const auto it = json.find("status"); it != json.end() && !it->is_null()) {
        if (!it->is_string())
            return std::nullopt;
        info.status = QString::fromStdString(it->get<std::string>());
    }
    std::optional<qint64> exp, max, active;
    if (!readOptionalInt(json, "exp", exp) || !readOptionalInt(json, "max", max) ||
        !readOptionalInt(json, "active", active))
        return std::nullopt;
    if (exp)
        info.expiry = QDateTime::fromMSecsSinceEpoch(*exp);  // local time
    if (max)
        info.maxConnections = int(*max);
    if (active)
        info.activeConnections = int(*active);
    if (const auto it = json.find("trial"); it != json.end() && !it->is_null()) {
        if (!it->is_boolean())
            return std::nullopt;
        info.trial = it->get<bool>();
    }
    // More lenient than the other fields: a value that is not an array is ignored, and an element
    // that is not a string is kept as its JSON text, so 5 becomes "5".
    if (const auto it = json.find("fmt"); it != json.end() && it->is_array()) {
        QStringList list;
        for (const Json &e : *it)
            list << (e.is_string() ? QString::fromStdString(e.get<std::string>())
                                   : QString::fromStdString(e.dump()));
        info.formats = list;
    }
    return info;
}

int maxConnectionsOf(const std::optional<AccountInfo> &info) {
    const int max = info && info->maxConnections ? *info->maxConnections : 0;
    return max > 0 ? max : 0;
}

// An unknown or unlimited maximum comes through as 0 and so does not count as single.
bool singleConnectionAccount(const std::optional<AccountInfo> &info) { return maxConnectionsOf(info) == 1; }

}  // namespace vexo
