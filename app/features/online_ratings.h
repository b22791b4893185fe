// The IMDb rating and votes of a film from the OMDb API, with the user's own OMDb key. No cache:
// each page opening asks again.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace vexo {

class HttpClient;

inline constexpr qint64 kOmdbRequestLimitMs = 8000;

struct ImdbRating {
    QString rating;
    std::optional<QString> votes;
    bool operator==(const ImdbRating &) const = default;
};

// None without a key or an address, when nothing usable came back, or on any failure. First by
// the normalised IMDb id, then (when that gave no rating) by title and year.
QCoro::Task<std::optional<ImdbRating>> fetchImdbRating(HttpClient *http, QUrl base, QString key,
                                                       std::optional<QString> imdbId, QString title,
                                                       std::optional<int> year);

}  // namespace vexo
