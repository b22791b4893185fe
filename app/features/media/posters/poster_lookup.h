// Posters for folders and video files of home media servers: a title and year read out of the
// name, a search of the OpenSubtitles feature list, and the best result taken only when its
// title is close enough.
#pragma once

#include "core/json_file.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace vexo {

class HttpClient;

enum class PosterKind { movie, series };
QString posterKindName(PosterKind kind);                       // "movie", "series"
std::optional<PosterKind> posterKindFromName(const QString &name);

struct MediaPoster {
    QString imageUrl;
    QString title;
    std::optional<int> year;

    // [image URL, title, year or null]
    template <typename J = Json>
    J toJson() const {
        J a = J::array();
        a.push_back(imageUrl.toStdString());
        a.push_back(title.toStdString());
        if (year)
            a.push_back(*year);
        else
            a.push_back(nullptr);
        return a;
    }
    // An array of at least two elements whose first is a string; anything else is no poster.
    // A year that is not an integer reads as none.
    template <typename J>
    static std::optional<MediaPoster> fromJson(const J &value) {
        if (!value.is_array() || value.size() < 2 || !value[0].is_string())
            return std::nullopt;
        MediaPoster p;
        p.imageUrl = QString::fromStdString(value[0].template get<std::string>());
        const J &t = value[1];
        p.title = t.is_string() ? QString::fromStdString(t.template get<std::string>())
                                : (t.is_null() ? QString() : QString::fromStdString(t.dump()));
        if (value.size() > 2 && value[2].is_number_integer())
            p.year = int(value[2].template get<long long>());
        return p;
    }
    bool operator==(const MediaPoster &) const = default;
};

struct PosterName {
    bool episode = false;  // an episode file (S01E02, 1x02)
    bool season = false;   // a season folder (Season 2, S03, 2. Sezon)
    QString title;
    std::optional<int> year;
};

PosterName posterNameOf(const QString &name, bool isDir);

// The title without brackets, edition words and episode numbers; empty when that changes nothing.
QString plainPosterTitle(const QString &title);

// The folded form titles are compared in: a-z and 0-9 words separated by single blanks.
QString posterNorm(const QString &text);
// Up to three folded forms: as is, "&" read as "and", and without an "episode N" part.
QStringList posterForms(const QString &text);
// 1 - edit distance / longer length, in UTF-16 units; 1 for equal texts, 0 when one is empty.
double posterSimilarity(const QString &a, const QString &b);

struct PosterSearchOptions {
    HttpClient *client = nullptr;          // none: a client of its own for the lookup
    std::optional<QString> apiKey;         // none: the app's configured key
    QUrl baseUrl;                          // empty: the configured API address
    qint64 spacingMs = 250;                // between two searches of one lookup
    qint64 retryAfterMs = 1200;            // after a 429 answer
    qint64 timeoutMs = 15000;              // one request
};

// The poster of the first query that finds one, or none. Throws HttpException when a search
// request fails or its answer cannot be read.
QCoro::Task<std::optional<MediaPoster>> openSubtitlesPoster(QString title, std::optional<int> year, PosterKind kind,
                                                            PosterSearchOptions options = {});

}  // namespace vexo
