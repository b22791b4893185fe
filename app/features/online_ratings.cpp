/*
 * Asks OMDb for a film's rating and turns the answer into an ImdbRating or none. fetchImdbRating
 * builds the query pairs, first with a normalised id and then with title and year; askOmdb sends
 * one request and reads its JSON. An answer without a rating comes back as an empty optional,
 * which lets the title search follow, while a throw ends the lookup in the catch block.
 */
#include "features/online_ratings.h"

#include "core/bounded_json.h"
#include "core/http_client.h"
#include "core/json_file.h"
#include "features/maker_services.h"
#include "features/rating_service.h"

#include <stdexcept>

namespace vexo {

namespace {

// The usable answer of one request; none for an answer without a rating. Throws on failure.
QCoro::Task<std::optional<ImdbRating>> askOmdb(HttpClient *http, QUrl base, QList<QPair<QString, QString>> query) {
    HttpRequestSpec httpRequest;
    httpRequest.url = HttpClient::withQuery(serviceUrl(base, QStringLiteral("/")), query);
    httpRequest.deadlineMs = kOmdbRequestLimitMs;
    httpRequest.maxBodyBytes = 1024 * 1024;
    const HttpResponse response = co_await http->send(std::move(httpRequest));
    const Json doc = co_await readBoundedJsonAsync<Json>(response.body);
    if (!doc.is_object())
        throw std::runtime_error("OMDb answer is not a JSON object");
    const auto rating = doc.find("imdbRating");
    // OMDb writes "N/A" for a value it does not have, so that text counts as no rating. Votes are
    // optional: a rating of "7.9" with votes "N/A" gives 7.9 and leaves the votes unset.
    if (rating == doc.end() || !rating->is_string() || rating->get<std::string>() == "N/A")
        co_return std::nullopt;
    ImdbRating out;
    out.rating = QString::fromStdString(rating->get<std::string>());
    const auto votes = doc.find("imdbVotes");
    if (votes != doc.end() && votes->is_string() && votes->get<std::string>() != "N/A")
        out.votes = QString::fromStdString(votes->get<std::string>());
    co_return out;
}

}  // namespace

QCoro::Task<std::optional<ImdbRating>> fetchImdbRating(HttpClient *http, QUrl base, QString key,
                                                       std::optional<QString> imdbId, QString title,
                                                       std::optional<int> year) {
    if (key.isEmpty() || base.isEmpty() || !http)
        co_return std::nullopt;
    const QPair<QString, QString> apiKey{QStringLiteral("apikey"), key};
    try {
        // An id that does not normalise, such as "tt0000000", sends no id request and goes
        // straight to the title search.
        if (const auto id = imdbId ? RatingService::normalizeImdbId(*imdbId) : std::nullopt) {
            if (auto found = co_await askOmdb(http, base, {apiKey, {QStringLiteral("i"), *id}}))
                co_return found;
        }
        QList<QPair<QString, QString>> query{apiKey, {QStringLiteral("t"), title}};
        if (year)
            query.append({QStringLiteral("y"), QString::number(*year)});
        // Awaited inside the try, so that a throw from askOmdb lands in the catch below.
        co_return co_await askOmdb(http, base, query);
    } catch (...) {
        // A failed request ends the lookup: no title search after a failed id search.
        co_return std::nullopt;
    }
}

}  // namespace vexo
