/*
 * Checks a parsed answer member by member and throws at the first bad one, so a caller gets a
 * complete reply or none. A missing member counts the same as null and leaves the field's default.
 */
#include "features/maker_reply.h"

#include "data/stores/progress.h"

#include <stdexcept>
#include <string>

namespace vexo {

MakerReply readMakerReply(const Json &doc, const char *what, bool withEpoch) {
    const std::string name = what;
    if (!doc.is_object())
        throw std::runtime_error(name + " answer is not a JSON object");
    auto wrong = [&name] { return std::runtime_error(name + " answer has a member of the wrong type"); };
    auto member = [&doc](const char *key) -> const Json & {
        // Returned by reference for missing keys, so it has to outlive the call.
        static const Json none;
        const auto it = doc.find(key);
        return it == doc.end() ? none : *it;
    };
    MakerReply r;
    for (const auto &[key, out] : {std::pair{"server_time", &r.serverTime}, std::pair{"cursor", &r.cursor}}) {
        const Json &v = member(key);
        if (v.is_null())
            continue;
        *out = jsonInt(v);
        // A value is present here, so an empty result means it could not be read as an integer.
        if (!*out)
            throw wrong();
    }
    for (const auto &[key, out] : {std::pair{"reset", &r.reset}, std::pair{"more", &r.more}}) {
        const Json &v = member(key);
        if (!v.is_null() && !v.is_boolean())
            throw wrong();
        *out = v.is_boolean() && v.get<bool>();
    }
    // When not asked for, an epoch of the wrong type goes unnoticed.
    if (withEpoch) {
        const Json &epoch = member("epoch");
        if (!epoch.is_null() && !epoch.is_string())
            throw wrong();
        if (epoch.is_string())
            r.epoch = QString::fromStdString(epoch.get<std::string>());
    }
    const Json &items = member("items");
    if (!items.is_null() && !items.is_array())
        throw wrong();
    if (items.is_array()) {
        // Checked before the copy, so an oversized list is never duplicated; exactly 5000 items
        // pass.
        if (items.size() > MakerReply::kMaxItems)
            throw std::runtime_error(name + " answer has too many items");
        r.items = items;
    }
    return r;
}

}  // namespace vexo
