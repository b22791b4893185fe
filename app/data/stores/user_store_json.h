// Small readers shared by the files of the user store.
#pragma once

#include "core/json_file.h"

#include <QString>

#include <optional>
#include <string>

namespace vexo::json {

// The member `key` of an object; null when absent or when `object` is not an object.
inline const Json &field(const Json &object, const std::string &key) {
    static const Json none;
    if (!object.is_object())
        return none;
    const auto it = object.find(key);
    return it == object.end() ? none : *it;
}

inline std::optional<QString> text(const Json &value) {
    if (!value.is_string())
        return std::nullopt;
    return QString::fromStdString(value.get_ref<const std::string &>());
}

inline bool isText(const Json &value, const std::string &expected) {
    return value.is_string() && value.get_ref<const std::string &>() == expected;
}

inline std::string key(const QString &text) { return text.toStdString(); }

inline QString qstr(const std::string &text) { return QString::fromStdString(text); }

inline bool startsWith(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

// Appends a member known to be absent, without the linear search of operator[].
inline void appendNew(Json &object, const std::string &key, Json value) {
    object.get_ref<Json::object_t &>().emplace_back(key, std::move(value));
}

// Removes `key` from the object under `top` of `root`, creating nothing.
inline void eraseIn(Json &root, const char *top, const std::string &key) {
    const auto it = root.find(top);
    if (it != root.end() && it->is_object())
        it->erase(key);
}

}  // namespace vexo::json
