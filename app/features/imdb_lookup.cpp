/*
 * Keeps one lookup for the whole process, created on first use unless one was installed before,
 * and passes requests to OMDb through a client with its own limits.
 */
#include "features/imdb_lookup.h"

#include "core/http_client.h"


namespace vexo {

namespace {

std::shared_ptr<ImdbLookup> &installed() {
    static std::shared_ptr<ImdbLookup> lookup;
    return lookup;
}

}  // namespace

std::shared_ptr<ImdbLookup> ImdbLookup::current() {
    if (!installed())
        installed() = std::make_shared<OmdbLookup>();
    return installed();
}

// Installing null makes the next current() create a fresh OMDb lookup; callers that hold the
// previous one keep it alive.
void ImdbLookup::install(std::shared_ptr<ImdbLookup> lookup) { installed() = std::move(lookup); }

OmdbLookup::OmdbLookup(QUrl base) : m_base(std::move(base)) {
    HttpClient::Options o;
    o.connectTimeoutMs = kOmdbRequestLimitMs;
    o.maxInMemoryBodyBytes = 1024 * 1024;
    m_http = std::make_unique<HttpClient>(o);
}

OmdbLookup::~OmdbLookup() = default;

QCoro::Task<std::optional<ImdbRating>> OmdbLookup::fetch(QString key, QString imdbId, QString title,
                                                         std::optional<int> year) {
    co_return co_await fetchImdbRating(m_http.get(), m_base, key.trimmed(), imdbId, title.trimmed(), year);
}

}  // namespace vexo
