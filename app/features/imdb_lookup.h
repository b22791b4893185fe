// The IMDb lookup the movie page asks, behind a seam so that tests can hand in their own. The OMDb
// one asks through fetchImdbRating: nothing without the user's key, and the key never reaches a
// log line.
#pragma once

#include "features/maker_services.h"
#include "features/online_ratings.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace vexo {

class HttpClient;

class ImdbLookup {
public:
    virtual ~ImdbLookup() = default;
    // None for an empty key, no match, "N/A" or any failure.
    virtual QCoro::Task<std::optional<ImdbRating>> fetch(QString key, QString imdbId, QString title,
                                                         std::optional<int> year) = 0;

    // The lookup the movie pages use; the OMDb one unless another was installed.
    static std::shared_ptr<ImdbLookup> current();
    static void install(std::shared_ptr<ImdbLookup> lookup);
};

class OmdbLookup : public ImdbLookup {
public:
    // The build's OMDb address unless a test gives its own.
    explicit OmdbLookup(QUrl base = omdbApiBase());
    ~OmdbLookup() override;
    QCoro::Task<std::optional<ImdbRating>> fetch(QString key, QString imdbId, QString title,
                                                 std::optional<int> year) override;

private:
    QUrl m_base;
    std::unique_ptr<HttpClient> m_http;
};

}  // namespace vexo
