/*
 * Asks OMDb for a title's IMDb rating and votes, by IMDb id first and by title when that gives
 * nothing. Callers share one lookup through current(), which creates an OmdbLookup unless
 * install() has put another in place. A missing key, a failed request and a rating of N/A all come
 * back as nullopt, so a caller cannot tell them apart.
 */
#include "ui/movie/imdb_lookup.h"

#include "core/http_client.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace vexo {

namespace {

std::shared_ptr<ImdbLookup> &installed() {
    static std::shared_ptr<ImdbLookup> lookup;
    return lookup;
}

QString textOf(const Json &v) {
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>()).trimmed();
    // An id may be stored as a number as well as text; other types count as empty.
    if (v.is_number())
        return QString::fromStdString(v.dump());
    return {};
}

bool usable(const QString &text) { return !text.isEmpty() && text.compare(QLatin1String("N/A"), Qt::CaseInsensitive) != 0; }

}  // namespace

std::shared_ptr<ImdbLookup> ImdbLookup::current() {
    // Installing null therefore brings the default back at the next call.
    if (!installed())
        installed() = std::make_shared<OmdbLookup>();
    return installed();
}

void ImdbLookup::install(std::shared_ptr<ImdbLookup> lookup) { installed() = std::move(lookup); }

QString normalizeImdbId(const QString &text) {
    // Anchored at both ends, with the prefix optional and in either case: "TT0111161" and
    // "0111161" both give "tt0111161", while "tt123" has too few digits and gives empty text.
    static const QRegularExpression id(QStringLiteral("^(?:tt)?(\\d{5,10})$"), QRegularExpression::CaseInsensitiveOption);
    const auto m = id.match(text.trimmed());
    return m.hasMatch() ? QStringLiteral("tt") + m.captured(1) : QString();
}

QString imdbIdFromInfo(const Json &info) {
    if (!info.is_object())
        return {};
    // The order matters: imdbid is used only when imdb_id is absent or holds no valid id.
    for (const char *key : {"imdb_id", "imdbid"}) {
        const auto it = info.find(key);
        if (it == info.end())
            continue;
        const QString id = normalizeImdbId(textOf(*it));
        if (!id.isEmpty())
            return id;
    }
    return {};
}

OmdbLookup::OmdbLookup(QUrl base) : m_base(std::move(base)) {
    HttpClient::Options o;
    o.connectTimeoutMs = 10000;
    o.maxInMemoryBodyBytes = 1024 * 1024;
    m_http = std::make_unique<HttpClient>(o);
}

OmdbLookup::~OmdbLookup() = default;

QCoro::Task<std::optional<ImdbRating>> OmdbLookup::ask(QList<QPair<QString, QString>> query) {
    // Counted before sending, so failed requests count too, and a fetch that falls back to the
    // title adds two.
    ++m_requests;
    HttpRequestSpec r;
    r.url = HttpClient::withQuery(m_base, query);
    r.deadlineMs = kDeadlineMs;
    r.maxBodyBytes = 256 * 1024;
    HttpResponse response;
    try {
        response = co_await m_http->send(r);
    } catch (const std::exception &) {
        // The address holds the key: nothing of it is logged.
        co_return std::nullopt;
    }
    if (!response.isOk())
        co_return std::nullopt;
    // A body that is not JSON becomes an empty object, whose missing rating ends in nullopt below.
    const QJsonObject o = QJsonDocument::fromJson(response.body).object();
    // OMDb can report a miss in the body of a successful response, so the status alone is not
    // enough.
    if (o.value(QStringLiteral("Response")).toString() == QLatin1String("False"))
        co_return std::nullopt;
    const QString rating = o.value(QStringLiteral("imdbRating")).toString().trimmed();
    if (!usable(rating))
        co_return std::nullopt;
    ImdbRating out{rating, std::nullopt};
    const QString votes = o.value(QStringLiteral("imdbVotes")).toString().trimmed();
    // Missing votes do not discard the rating.
    if (usable(votes))
        out.votes = votes;
    co_return out;
}

QCoro::Task<std::optional<ImdbRating>> OmdbLookup::fetch(QString key, QString imdbId, QString title,
                                                         std::optional<int> year) {
    key = key.trimmed();
    if (key.isEmpty())
        co_return std::nullopt;
    const QString id = normalizeImdbId(imdbId);
    if (!id.isEmpty()) {
        if (auto found = co_await ask({{QStringLiteral("i"), id}, {QStringLiteral("apikey"), key}}))
            co_return found;
    }
    title = title.trimmed();
    if (title.isEmpty())
        co_return std::nullopt;
    QList<QPair<QString, QString>> q{{QStringLiteral("t"), title}};
    if (year)
        q.append({QStringLiteral("y"), QString::number(*year)});
    q.append({QStringLiteral("apikey"), key});
    co_return co_await ask(q);
}

}  // namespace vexo
