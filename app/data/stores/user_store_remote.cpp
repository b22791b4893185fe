/*
 * Decides which changes and ratings from outside may enter the store, and strips accepted changes
 * down to known fields. acceptableChange picks the required shape by the key's prefix, and takes a
 * null value as a deletion where that kind allows one. cleanRecord and cleanList then rebuild the
 * value; they must run after that check, because they read strings without testing the type again.
 * Ratings have a check of their own, acceptableRating, and no rebuilding step. Nothing here keeps
 * state, so each answer depends on the arguments alone.
 */
#include "data/stores/user_store_remote.h"

#include "data/stores/progress.h"
#include "data/stores/user_store_json.h"

#include <QString>

#include <unordered_set>

namespace vexo::remote {

using json::field;
using json::startsWith;

namespace {

// Limits named Bytes count UTF-8 bytes; those named Chars count UTF-16 units, so an emoji outside
// the basic plane takes two.
constexpr size_t kMaxKeyBytes = 512;
constexpr size_t kMaxFav = 10000;
constexpr size_t kMaxFolders = 1000;
constexpr size_t kMaxFolderItems = 10000;
constexpr int kMaxNameChars = 200;
constexpr int kMaxEpisodeIdChars = 128;
constexpr int kMaxLabelChars = 64;

bool hasControl(const std::string &s) {
    // Read as unsigned, since bytes of multi-byte UTF-8 characters would be negative in a signed
    // char and pass for control characters.
    for (const unsigned char c : s)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

// A text of 1..maxChars characters without control characters (`optional`: also absent).
bool isShortText(const Json &value, int maxChars, bool optional = false) {
    if (value.is_null())
        return optional;
    if (!value.is_string())
        return false;
    const std::string &s = value.get_ref<const std::string &>();
    return !s.empty() && !hasControl(s) && QString::fromStdString(s).size() <= maxChars;
}

bool isOptionalInt(const Json &value) { return value.is_null() || jsonInt(value).has_value(); }

bool isNonNegativeInt(const Json &value) {
    const auto n = jsonInt(value);
    return n && *n >= 0;
}

// One bad key refuses the whole list. Null is no array, so a list can be emptied but not deleted.
bool isKeyList(const Json &value, size_t max) {
    if (!value.is_array() || value.size() > max)
        return false;
    for (const Json &k : value)
        if (!k.is_string() || !isItemKey(k.get_ref<const std::string &>()))
            return false;
    return true;
}

bool isFolderList(const Json &value) {
    if (!value.is_array() || value.size() > kMaxFolders)
        return false;
    std::unordered_set<std::string> ids;
    for (const Json &f : value) {
        const Json &id = field(f, "id");
        if (!f.is_object() || !id.is_string() || !isFolderId(id.get_ref<const std::string &>()))
            return false;
        // A repeated folder id refuses the list, while repeated keys inside a folder are let
        // through and dropped later by dedupe.
        if (!ids.insert(id.get<std::string>()).second)
            return false;
        // Unlike isShortText, this lets an empty name pass.
        const Json &name = field(f, "n");
        if (!name.is_string() || hasControl(name.get_ref<const std::string &>()) ||
            QString::fromStdString(name.get<std::string>()).size() > kMaxNameChars)
            return false;
        if (!isKeyList(field(f, "i"), kMaxFolderItems))
            return false;
    }
    return true;
}

bool isSeriesKey(const Json &value) {
    if (!value.is_string())
        return false;
    const std::string &s = value.get_ref<const std::string &>();
    return startsWith(s, "series:") && isDecimalId(s.substr(7));
}

// The first occurrence stays, so the order is kept. The elements must be strings already, or get
// throws.
Json dedupe(const Json &keys) {
    Json out = Json::array();
    std::unordered_set<std::string> seen;
    for (const Json &k : keys)
        if (seen.insert(k.get<std::string>()).second)
            out.push_back(k);
    return out;
}

}  // namespace

bool isItemKey(const std::string &key) {
    if (key.empty() || key.size() > kMaxKeyBytes || hasControl(key))
        return false;
    // Only the first colon splits the key, so the rest may hold more, as in "live:tr: show".
    const size_t colon = key.find(':');
    // The family has 1 to 16 characters and the rest at least one: "movie:12" has its colon at 5
    // and passes, ":12" and "movie:" do not.
    if (colon == std::string::npos || colon == 0 || colon > 16 || colon + 1 == key.size())
        return false;
    for (size_t i = 0; i < colon; ++i) {
        const char c = key[i];
        // Digits, "_" and "-" may follow the first letter but not start the family: "a1:x" passes,
        // "1a:x" does not.
        if (!((c >= 'a' && c <= 'z') || (i > 0 && ((c >= '0' && c <= '9') || c == '_' || c == '-'))))
            return false;
    }
    return true;
}

bool isDecimalId(const std::string &id) {
    if (id.empty() || id.size() > 19)
        return false;
    for (const char c : id)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// isDecimalId stops at 19 digits, so the longest id that passes has 20 characters.
bool isFolderId(const std::string &id) { return id.size() >= 2 && id[0] == 'f' && id.size() <= 25 && isDecimalId(id.substr(1)); }

bool acceptableChange(const std::string &k, const Json &v) {
    // The extra 8 bytes make room for the change prefix in front of a full-length item key;
    // "prog:" takes 5.
    if (k.size() > kMaxKeyBytes + 8 || hasControl(k))
        return false;
    const bool deletion = v.is_null();
    if (startsWith(k, "prog:")) {
        if (!isItemKey(k.substr(5)))
            return false;
        return deletion || (v.is_object() && isNonNegativeInt(field(v, "p")) && isNonNegativeInt(field(v, "d")) &&
                            isOptionalInt(field(v, "w")) && (field(v, "s").is_null() || isSeriesKey(field(v, "s"))));
    }
    if (startsWith(k, "ptr:")) {
        if (!isDecimalId(k.substr(4)))
            return false;
        return deletion || (v.is_object() && isShortText(field(v, "e"), kMaxEpisodeIdChars) &&
                            jsonInt(field(v, "s")).has_value() && jsonInt(field(v, "n")).has_value());
    }
    if (startsWith(k, "rec:")) {
        if (!isItemKey(k.substr(4)))
            return false;
        return deletion || (v.is_object() && isShortText(field(v, "e"), kMaxEpisodeIdChars, true) &&
                            isShortText(field(v, "l"), kMaxNameChars, true));
    }
    // The two lists have no deletion form: null fails both checks.
    if (k == "list:fav")
        return isKeyList(v, kMaxFav);
    if (k == "list:folders")
        return isFolderList(v);
    if (startsWith(k, "fol:")) {
        if (!isDecimalId(k.substr(4)))
            return false;
        return deletion || (v.is_object() && jsonInt(field(v, "c")).has_value() && jsonInt(field(v, "m")).has_value());
    }
    if (startsWith(k, "q:")) {
        if (!isItemKey(k.substr(2)))
            return false;
        return deletion || (v.is_object() && isShortText(field(v, "l"), kMaxLabelChars, true));
    }
    // Without "at", the receiver uses the stamp of the change as the time of the clearing.
    if (k == "clear:all" || k == "clear:rec")
        return deletion || (v.is_object() && isOptionalInt(field(v, "at")));
    // Unknown kinds are refused, so a new kind needs a branch here as well as in applyRemote.
    return false;
}

// The stamp is not among the kept fields; the caller sets "t" from the change itself. Other
// prefixes give an empty object.
Json cleanRecord(const std::string &k, const Json &v) {
    Json out = Json::object();
    auto keep = [&](const char *name) {
        const Json &f = field(v, name);
        if (!f.is_null())
            out[name] = f;
    };
    if (startsWith(k, "prog:")) {
        for (const char *name : {"p", "d", "w", "s"})
            keep(name);
    } else if (startsWith(k, "ptr:")) {
        for (const char *name : {"e", "s", "n"})
            keep(name);
    } else if (startsWith(k, "rec:")) {
        for (const char *name : {"e", "l"})
            keep(name);
    }
    return out;
}

// Any name but "fav" is treated as folders.
Json cleanList(const std::string &name, const Json &value) {
    if (name == "fav")
        return dedupe(value);
    Json out = Json::array();
    for (const Json &f : value) {
        Json folder = Json::object();
        folder["id"] = field(f, "id");
        folder["n"] = field(f, "n");
        folder["i"] = dedupe(field(f, "i"));
        out.push_back(std::move(folder));
    }
    return out;
}

// The stars are not tested here: applyRemoteRatings reads a value outside 1 to 5 as a withdrawal.
bool acceptableRating(const Json &item) {
    const Json &k = field(item, "k");
    if (!k.is_string())
        return false;
    const std::string &key = k.get_ref<const std::string &>();
    // Tested first, because "wipe" is not one of the families allowed below.
    if (key == "wipe:all")
        return isOptionalInt(field(item, "t"));
    if (!(startsWith(key, "movie:") || startsWith(key, "series:")) || !isItemKey(key))
        return false;
    return isOptionalInt(field(item, "t"));
}

}  // namespace vexo::remote
