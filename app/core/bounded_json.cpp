/*
 * Guards nlohmann's parser with a linear scan of bracket depth and offers the result in a throwing
 * and a non-throwing form. The async forms choose by size alone: small input is handled inline,
 * larger input goes through runWorker. The template bodies live here, so other sources can link
 * only the types instantiated at the end.
 */
#include "core/bounded_json.h"

#include "core/worker.h"

#include <exception>
#include <string>

namespace vexo {

qsizetype jsonTooDeepAt(const char *p, qsizetype n, int limit) {
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = p[i];
        if (inString) {
            // The escaped character is skipped, so an escaped quote does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With a limit of 2, the text "[[[" returns 2, the offset of the third bracket.
            if (++depth > limit)
                return i;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A stray closing bracket cannot push the depth below zero, which would give later
            // openings extra room. Mismatched pairs are left for the parser to reject.
            --depth;
        }
    }
    return -1;
}

template <typename J>
J parseBoundedJson(const char *bytes, qsizetype size) {
    // The offset is zero-based, while nlohmann's error positions count from one.
    if (const qsizetype at = jsonTooDeepAt(bytes, size); at >= 0)
        throw nlohmann::json::parse_error::create(
            101, std::size_t(at) + 1, "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels", nullptr);
    return J::parse(bytes, bytes + size);
}

template <typename J>
J readBoundedJson(const QByteArray &bytes) {
    if (jsonTooDeepAt(bytes.constData(), bytes.size()) >= 0)
        return J(J::value_t::discarded);
    return J::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
}

namespace {

// Carries either the value or the failure out of the worker, so the exception is rethrown in the
// awaiting coroutine.
template <typename J>
struct Parsed {
    J value;
    std::exception_ptr error;
};

}  // namespace

template <typename J>
QCoro::Task<J> parseBoundedJsonAsync(QByteArray bytes) {
    if (bytes.size() <= kJsonInlineBytes)
        co_return parseBoundedJson<J>(bytes);
    Parsed<J> parsed = co_await runWorker([bytes] {
        Parsed<J> out;
        try {
            out.value = parseBoundedJson<J>(bytes);
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    });
    if (parsed.error)
        std::rethrow_exception(parsed.error);
    co_return std::move(parsed.value);
}

template <typename J>
QCoro::Task<J> readBoundedJsonAsync(QByteArray bytes) {
    // No exception transport is needed here, since bad text comes back as a discarded value.
    if (bytes.size() <= kJsonInlineBytes)
        co_return readBoundedJson<J>(bytes);
    co_return co_await runWorker([bytes] { return readBoundedJson<J>(bytes); });
}

// The two forms this app uses: ordered (files and peers) and plain (the subtitle services).
template nlohmann::json parseBoundedJson<nlohmann::json>(const char *, qsizetype);
template nlohmann::ordered_json parseBoundedJson<nlohmann::ordered_json>(const char *, qsizetype);
template nlohmann::json readBoundedJson<nlohmann::json>(const QByteArray &);
template nlohmann::ordered_json readBoundedJson<nlohmann::ordered_json>(const QByteArray &);
template QCoro::Task<nlohmann::json> parseBoundedJsonAsync<nlohmann::json>(QByteArray);
template QCoro::Task<nlohmann::ordered_json> parseBoundedJsonAsync<nlohmann::ordered_json>(QByteArray);
template QCoro::Task<nlohmann::json> readBoundedJsonAsync<nlohmann::json>(QByteArray);
template QCoro::Task<nlohmann::ordered_json> readBoundedJsonAsync<nlohmann::ordered_json>(QByteArray);

}  // namespace vexo
