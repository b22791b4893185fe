// Turns a profile's six list files into a Catalog: merges the quality variants of live channels,
// normalises titles, years, ratings and pictures, indexes by key and category, precomputes orders.
#pragma once

#include "data/catalog/catalog.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>

namespace vexo {

// The quality of one stream name. `base` keys channel groups and guide-channel matching.
struct QualityInfo {
    QString base;         // grouping name: lower case, folded
    QString displayName;  // the name without quality, codec and bitrate tokens
    QString label;        // "FHD", "Standart HEVC", "RAW", ...
    qint64 rank = 0;      // higher is better
};

// Input: a trimmed stream name. The same name always gives the same base.
QualityInfo parseQuality(const QString &name);
// The pattern-based form: the reference, and the way for the few names the hand scanner leaves
// to it (control characters, Unicode spaces, letters that fold to ASCII ones, superscript tokens
// glued to a word).
QualityInfo parseQualityByPatterns(const QString &name);

}  // namespace vexo

#include "data/catalog/list_cache.h"

namespace vexo {

// The texts of the six list files; an empty text reads as no entries.
struct CatalogListTexts {
    QByteArray liveCategories, vodCategories, seriesCategories;
    QByteArray liveStreams, vodStreams, series;
};

// Whether a build spreads its independent steps (the three stream lists, then the sections'
// orders and the key index) over threads of its own: when the lists are big enough to pay for
// starting them, always, or never. Every setting gives the same catalog.
enum class BuildThreads { bySize, always, never };

// The catalog of the six texts, with no adult view applied.
CatalogPtr buildCatalog(const CatalogListTexts &texts, const QDateTime &loadedAt, bool mergeChannels,
                        BuildThreads threads = BuildThreads::bySize);

// Reads the list files of a catalog folder (missing files count as "[]"), builds and applies the
// adult view. Blocking: meant for a worker thread. Throws ListReadError for a file that exists but
// cannot be read as UTF-8 text (the first such file in reading order).
CatalogPtr buildCatalogFromDir(const QString &dir, bool mergeChannels, bool showAdult,
                               BuildThreads threads = BuildThreads::bySize);

// The builder fed step by step, in the reading order of the list files.
class CatalogAssembler {
public:
    explicit CatalogAssembler(bool mergeChannels, BuildThreads threads = BuildThreads::bySize);
    ~CatalogAssembler();
    CatalogAssembler(const CatalogAssembler &) = delete;
    CatalogAssembler &operator=(const CatalogAssembler &) = delete;

    void addLiveCategories(std::vector<Category> categories);
    void addMovieCategories(std::vector<Category> categories);
    void addSeriesCategories(std::vector<Category> categories);
    // For a catalog that finishWithAdultView will finish with adult items hidden: from here on,
    // movies and series of the adult categories added so far are kept as their keys alone, not
    // built and then dropped. Call it after the three category lists.
    void hideAdultItems();
    void addLiveStreams(std::vector<LiveStreamEntry> streams);
    void addMovies(std::vector<MovieEntry> movies);
    void addSeries(std::vector<SeriesEntry> series);
    // Straight from the list text, without a list of entries in between; invalid JSON adds nothing.
    void addLiveStreams(const ListText &text);
    void addMovies(const ListText &text);
    void addSeries(const ListText &text);
    // The sizes of the three stream lists' texts.
    struct StreamListBytes {
        qint64 live = 0, movies = 0, series = 0;
        qint64 total() const { return live + movies + series; }
    };
    // The three stream lists, each read by `read` (given liveStreams, vodStreams or series) and
    // added as the three calls above would one after the other, but at the same time when the
    // lists are big enough. An exception reaches the caller once all three are done, the first
    // list's before a later one's.
    void addStreamLists(const std::function<ListText(ListFile)> &read, const StreamListBytes &bytes);
    CatalogPtr finish(const QDateTime &loadedAt);
    // The parts of the finished catalog, for a last step (the adult view) before it is made.
    Catalog::Parts finishParts(const QDateTime &loadedAt);
    // The finished catalog through the adult view. Hidden adult items leave before the indexes
    // and orders are made, which gives the same catalog as adultView of finish() without
    // sorting and then copying what it removes.
    CatalogPtr finishWithAdultView(const QDateTime &loadedAt, bool showAdult);

private:
    struct State;
    std::unique_ptr<State> d;
};

}  // namespace vexo
