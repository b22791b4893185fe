#include "features/online_ratings.h"

#include "core/http_client.h"
#include "core/json_file.h"
#include "data/stores/settings_store.h"
#include "features/maker_services.h"
#include "features/rating_service.h"
#include "state/app_state.h"
#include "ui/cards/item_card.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlEngine>

#include <stdexcept>

namespace vexo {

namespace {

// The usable answer of one request; none for an answer without a rating. Throws on failure.
QCoro::Task<std::optional<ImdbRating>> askOmdb(HttpClient *http, QUrl base, QList<QPair<QString, QString>> query) {
    HttpRequestSpec httpRequest;
    httpRequest.url = HttpClient::withQuery(serviceUrl(base, QStringLiteral("/")), query);
    httpRequest.deadlineMs = OnlineRatingModel::kRequestLimitMs;
    httpRequest.maxBodyBytes = 1024 * 1024;
    const HttpResponse response = co_await http->send(std::move(httpRequest));
    const Json doc = Json::parse(response.body.constData(), response.body.constData() + response.body.size(), nullptr, false);
    if (!doc.is_object())
        throw std::runtime_error("OMDb answer is not a JSON object");
    const auto rating = doc.find("imdbRating");
    if (rating == doc.end() || !rating->is_string() || rating->get<std::string>() == "N/A")
        co_return std::nullopt;
    ImdbRating out;
    out.rating = QString::fromStdString(rating->get<std::string>());
    const auto votes = doc.find("imdbVotes");
    if (votes != doc.end() && votes->is_string() && votes->get<std::string>() != "N/A")
        out.votes = QString::fromStdString(votes->get<std::string>());
    co_return out;
}

QString infoText(const QVariantMap &info, const char *key) {
    const QVariant v = info.value(QString::fromLatin1(key));
    if (!v.isValid() || v.isNull())
        return {};
    return v.toString().trimmed();
}

}  // namespace

QCoro::Task<std::optional<ImdbRating>> fetchImdbRating(HttpClient *http, QUrl base, QString key,
                                                       std::optional<QString> imdbId, QString title,
                                                       std::optional<int> year) {
    if (key.isEmpty() || base.isEmpty() || !http)
        co_return std::nullopt;
    const QPair<QString, QString> apiKey{QStringLiteral("apikey"), key};
    try {
        if (const auto id = imdbId ? RatingService::normalizeImdbId(*imdbId) : std::nullopt) {
            if (auto found = co_await askOmdb(http, base, {apiKey, {QStringLiteral("i"), *id}}))
                co_return found;
        }
        QList<QPair<QString, QString>> query{apiKey, {QStringLiteral("t"), title}};
        if (year)
            query.append({QStringLiteral("y"), QString::number(*year)});
        co_return co_await askOmdb(http, base, query);
    } catch (...) {
        // A failed request ends the lookup: no title search after a failed id search.
        co_return std::nullopt;
    }
}

OnlineRatingModel::OnlineRatingModel(QObject *parent) : QObject(parent), apiBase(omdbApiBase()) {
    keySource = [] {
        AppState *state = AppState::instance();
        return state->hasSettings() ? state->settings().omdbKey() : QString();
    };
    m_http = new HttpClient(HttpClient::Options{kRequestLimitMs, 0, {}, 1024 * 1024}, this);
}

void OnlineRatingModel::setItem(const QVariant &item) {
    m_item = item;
    ++m_generation;
    if (m_result || m_busy) {
        m_result.reset();
        m_busy = false;
        Q_EMIT resultChanged();
    }
    Q_EMIT itemChanged();
}

void OnlineRatingModel::setInfo(const QVariantMap &info) {
    m_info = info;
    Q_EMIT infoChanged();
    lookup();
}

void OnlineRatingModel::lookup() {
    const int generation = ++m_generation;
    const ItemPtr item = m_item.canConvert<CardItem>() ? m_item.value<CardItem>().item : nullptr;
    const auto *movie = dynamic_cast<const Movie *>(item.get());
    const QString key = keySource ? keySource() : QString();
    m_result.reset();
    m_busy = movie && !key.isEmpty();
    Q_EMIT resultChanged();
    if (!m_busy)
        return;
    QString idText = infoText(m_info, "imdb_id");
    if (!m_info.contains(QStringLiteral("imdb_id")))
        idText = infoText(m_info, "imdbid");
    QString title = infoText(m_info, "o_name");
    if (title.isEmpty())
        title = infoText(m_info, "name");
    if (title.isEmpty())
        title = movie->title.isEmpty() ? movie->name : movie->title;
    title = RatingService::cleanTitle(title);
    [](QPointer<OnlineRatingModel> self, int generation, HttpClient *http, QUrl base, QString key, QString id,
       QString title, std::optional<int> year) -> QCoro::Task<> {
        auto found = co_await fetchImdbRating(http, base, key, id, title, year);
        if (!self || self->m_generation != generation)
            co_return;
        self->m_busy = false;
        self->m_result = found;
        Q_EMIT self->resultChanged();
    }(this, generation, m_http, apiBase, key, idText, title, movie->year);
}

namespace {
void registerOnlineRatings() { qmlRegisterType<OnlineRatingModel>("Vexo.Ratings", 1, 0, "OnlineRatingModel"); }
}  // namespace

Q_COREAPP_STARTUP_FUNCTION(registerOnlineRatings)

}  // namespace vexo
