// The one reader of JSON that comes from outside (providers, subtitle services, the maker's
// services): nesting past a fixed depth is a format error found before any value is built, so
// an answer of nested "[" costs a scan, not a tree; big answers are read on a worker thread.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

namespace vexo {

// No answer of the services this app reads nests more than a handful of levels.
inline constexpr int kMaxJsonDepth = 64;
// Answers up to this size are read where they arrive; larger ones on a worker thread.
inline constexpr qsizetype kJsonInlineBytes = 64 * 1024;

// Where an array or object in `bytes` opens deeper than `limit` (strings skipped), or -1.
qsizetype jsonTooDeepAt(const char *bytes, qsizetype size, int limit = kMaxJsonDepth);

// Parses `bytes`; throws nlohmann's parse_error on text that is not JSON or nests too deep.
template <typename J>
J parseBoundedJson(const char *bytes, qsizetype size);
template <typename J>
J parseBoundedJson(const QByteArray &bytes) {
    return parseBoundedJson<J>(bytes.constData(), bytes.size());
}
// As above, but a failure gives a discarded value instead of throwing.
template <typename J>
J readBoundedJson(const QByteArray &bytes);

// parseBoundedJson on a worker thread when the answer is large; the failure is rethrown here.
template <typename J>
QCoro::Task<J> parseBoundedJsonAsync(QByteArray bytes);
// readBoundedJson, likewise.
template <typename J>
QCoro::Task<J> readBoundedJsonAsync(QByteArray bytes);

}  // namespace vexo
