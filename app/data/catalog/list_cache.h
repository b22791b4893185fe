// The six list files of a profile's catalog folder, in the shape of the Xtream Codes player API,
// and their streaming reader. Every reader of lists goes through here.
#pragma once

#include "data/catalog/catalog.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexo {

enum class ListFile { liveCategories, vodCategories, seriesCategories, liveStreams, vodStreams, series };
inline constexpr ListFile kAllListFiles[] = {ListFile::liveCategories, ListFile::vodCategories,
                                             ListFile::seriesCategories, ListFile::liveStreams,
                                             ListFile::vodStreams, ListFile::series};

QString listAction(ListFile file);     // "get_live_categories", ...
QString listSourceKey(ListFile file);  // "live_cats", ...
QString listFileName(ListFile file);   // action + ".json"
QString listFilePath(const QString &catalogDir, ListFile file);
// A profile has cached lists when the live streams file or the movie list exists.
bool hasCachedLists(const QString &catalogDir);

// A list file that exists but cannot be read, or is not UTF-8 text.
class ListReadError : public std::exception {
public:
    ListReadError(QString path, QString reason);
    const char *what() const noexcept override { return m_what.c_str(); }
    QString code() const { return QStringLiteral("list_unreadable"); }
    const QString &path() const { return m_path; }
    const QString &reason() const { return m_reason; }

private:
    QString m_path, m_reason;
    std::string m_what;
};

// The bytes of one list file, padded for the streaming reader.
class ListText {
public:
    ListText() = default;  // no text: reads as no entries
    static ListText fromBytes(QByteArrayView bytes);
    // A missing file gives the text "[]"; an unreadable file throws ListReadError. A file that
    // is not UTF-8 text throws ListReadError from the reader that reads it: the JSON reader
    // checks UTF-8 as it goes, so the bytes are checked on their own only when it fails.
    static ListText readFile(const QString &path);

    ListText(ListText &&other) noexcept;
    ListText &operator=(ListText &&other) noexcept;
    ~ListText();

    const char *data() const { return m_data; }
    size_t size() const { return m_size; }
    bool isUtf8() const;
    // Throws ListReadError when the text came from a file and is not UTF-8.
    void requireUtf8() const;
    // The reader is done with the bytes before `offset`: a mapped file may give their pages back.
    void dropBefore(size_t offset) const;
    // The same for the whole pages between two offsets, for a reader that starts past the first
    // byte; gives the offset to start from next time. Keeps no state, so two readers may call it.
    size_t dropBetween(size_t from, size_t to) const;

private:
    void release();

    std::unique_ptr<char[]> m_buf;
    const char *m_data = nullptr;
    size_t m_size = 0;
    void *m_map = nullptr;  // a read-only mapping of the file, when the padding fits its last page
    size_t m_mapLength = 0;
    mutable size_t m_dropped = 0;  // bytes at the start of the mapping given back
    QString m_path;                // the file read, empty for texts made from bytes
};

// One entry of the live streams file, values converted; entries with stream id 0 are dropped.
struct LiveStreamEntry {
    qint64 streamId = 0;
    QString name;  // trimmed
    QStringList catIds;
    QString epgChannelId;  // trimmed, "" when none
    PictureAddress icon;   // trimmed, when it starts with "http"
    qint64 added = 0;
    qint64 num = 0;
};

struct MovieEntry {
    qint64 streamId = 0;
    QString name;  // trimmed
    QStringList catIds;
    qint64 year = 0;
    PictureAddress icon;  // trimmed, when it starts with "http"
    double rating = 0;  // the rating rule applied: 0..10
    qint64 added = 0;
    QString containerExtension;
    bool idsOnly = false;  // the reader's IdsOnlyFilter held: only the id and category ids are set
};

struct SeriesEntry {
    qint64 seriesId = 0;
    QString name;  // trimmed
    QStringList catIds;
    qint64 year = 0;
    QString releaseDate;
    QString plot, genre, cast;  // trimmed
    PictureAddress cover;       // trimmed, when it starts with "http"
    double rating = 0;          // the rating rule applied: 0..10
    qint64 lastModified = 0;
    bool idsOnly = false;  // the reader's IdsOnlyFilter held: only the id and category ids are set
};

// Streaming readers: `sink` gets each entry in file order (it may move from it). They return
// false when the text turns out not to be valid JSON (truncated, empty, trailing bytes); the
// caller then drops what the sink received, so bad text gives no entries. Entries that are
// not objects are skipped.
using LiveStreamSink = std::function<void(LiveStreamEntry &)>;
using MovieSink = std::function<void(MovieEntry &)>;
using SeriesSink = std::function<void(SeriesEntry &)>;
// Tells a movie or series reader, from an entry's category ids, that its sink reads nothing of
// the entry but the id and the category ids: the entry's other fields are then left empty,
// not converted.
using IdsOnlyFilter = std::function<bool(const QStringList &catIds)>;
bool readLiveStreams(const ListText &text, const LiveStreamSink &sink);
bool readMovies(const ListText &text, const MovieSink &sink);

// A list read by two readers at once: `cut` is a comma between two top-level elements of the
// array, the first met past the middle (0 when the text is no array or has none). One reader
// reads the entries before it, the other those after; together they give the entries of the
// whole in order, and both return true exactly when the whole text is valid.
size_t listCutNearMiddle(const ListText &text);
// The same, the first such comma at or after byte `from`.
size_t listCutFrom(const ListText &text, size_t from);
// beforeCommaFrom: the entries before the first such comma at or after byte `cut`, the one
// listCutFrom gives, found as the reader reaches it.
enum class ListHalf { beforeCut, afterCut, beforeCommaFrom };
bool readMovies(const ListText &text, size_t cut, ListHalf half, const MovieSink &sink,
                const IdsOnlyFilter &idsOnly = {});
// A list read in more parts: the entries after the comma at `after` (0: from the start) up to
// the comma at `before` (0: to the end), or with `beforeCommaFrom` up to the first comma between
// elements at or after byte `before`, which `stoppedAt` then gets (0 when the list ended first).
// The cuts of listCutsFrom, read part after part, give the entries of the whole, and every part
// reads as valid exactly when the whole text is.
struct ListRange {
    size_t after = 0;
    size_t before = 0;
    bool beforeCommaFrom = false;
};
bool readMovies(const ListText &text, const ListRange &range, const MovieSink &sink, const IdsOnlyFilter &idsOnly = {},
                size_t *stoppedAt = nullptr);
// Into `cuts` (as long as `from`), for each byte of `from` (ascending), the first comma between
// elements at or after it and after the cut before it; 0 where the list ends first, or for every
// byte when it is no array. Allocates nothing, so that a thread of its own runs it without a
// heap of its own.
void listCutsFrom(const ListText &text, const std::vector<size_t> &from, std::vector<size_t> &cuts);
bool readSeries(const ListText &text, const SeriesSink &sink, const IdsOnlyFilter &idsOnly = {});

// Whole lists: invalid JSON gives no entries. Categories keep file order, ids as text ("" when
// missing).
std::vector<Category> readCategories(const ListText &text);
std::vector<LiveStreamEntry> readLiveStreams(const ListText &text);
std::vector<MovieEntry> readMovies(const ListText &text);
std::vector<SeriesEntry> readSeries(const ListText &text);

// The value conversions shared by every list file.
qint64 listIntegerFromText(QStringView text);  // trimmed decimal with optional sign, else 0
double listRealFromText(const QString &text);     // "," read as ".", else 0
// "rating", falling back to "rating_5based" doubled; clamped to 0..10.
double listRating(double rating, double rating5);

}  // namespace vexo
