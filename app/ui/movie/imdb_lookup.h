// The IMDb rating of a title through the OMDb API: by IMDb id first, then by title and year.
// Nothing is asked without the user's key; the key travels only in the request's query and
// never reaches a log line (failures are swallowed without the address). The rating service
// may install its own lookup for the movie page (ImdbLookup::install).
#pragma once

#include "data/catalog/catalog.h"
#include "core/json_file.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace vexo {

class HttpClient;

struct ImdbRating {
    QString rating;
    std::optional<QString> votes;
    bool operator==(const ImdbRating &) const = default;
};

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
    static constexpr const char *kDefaultBase = "https://www.omdbapi.com/";
    static constexpr qint64 kDeadlineMs = 15000;

    explicit OmdbLookup(QUrl base = QUrl(QString::fromLatin1(kDefaultBase)));
    ~OmdbLookup() override;
    QCoro::Task<std::optional<ImdbRating>> fetch(QString key, QString imdbId, QString title,
                                                 std::optional<int> year) override;
    // Requests sent so far (tests).
    int requests() const { return m_requests; }

private:
    QCoro::Task<std::optional<ImdbRating>> ask(QList<QPair<QString, QString>> query);
    QUrl m_base;
    std::unique_ptr<HttpClient> m_http;
    int m_requests = 0;
};

// "tt" and the digits of an IMDb id ("tt0133093", "0133093", " TT0133093 "); empty otherwise.
QString normalizeImdbId(const QString &text);
// The normalised id from "imdb_id", else "imdbid"; empty when neither reads as one.
QString imdbIdFromInfo(const Json &info);

}  // namespace vexo
