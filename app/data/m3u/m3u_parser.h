// Extended-M3U playlists, read line by line into entries.
#pragma once

#include "core/percent_decode.h"

#include <QAtomicInt>
#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <optional>
#include <utility>
#include <vector>

namespace vexo {

using M3uHeaders = QMap<QString, QString>;

// An optional text in the room of the text alone (a null text stands for none): half a million
// entries carry six of them. Reads and converts like std::optional<QString>.
class M3uText {
public:
    M3uText() = default;
    M3uText(std::nullopt_t) {}
    M3uText(const QString &text) : m_text(text) {}
    M3uText(QString &&text) : m_text(std::move(text)) {}
    M3uText(const char *text) : m_text(QString::fromUtf8(text)) {}
    M3uText(const std::optional<QString> &text) : m_text(text ? *text : QString()) {}

    bool has_value() const { return !m_text.isNull(); }
    explicit operator bool() const { return has_value(); }
    const QString &operator*() const { return m_text; }
    QString &operator*() { return m_text; }
    const QString *operator->() const { return &m_text; }
    QString *operator->() { return &m_text; }
    const QString &value() const {
        if (!has_value())
            throw std::bad_optional_access();
        return m_text;
    }
    QString value_or(const QString &fallback) const { return has_value() ? m_text : fallback; }
    void reset() { m_text = QString(); }
    operator std::optional<QString>() const { return has_value() ? std::optional<QString>(m_text) : std::nullopt; }

    friend bool operator==(const M3uText &a, const M3uText &b) {
        return a.has_value() == b.has_value() && a.m_text == b.m_text;
    }
    friend bool operator==(const M3uText &a, const std::optional<QString> &b) { return a == M3uText(b); }
    friend bool operator==(const M3uText &a, std::nullopt_t) { return !a.has_value(); }

private:
    QString m_text;
};

struct M3uSharedTextPool;

// An optional text in one pointer, for the texts entries mostly lack or share with many others
// (guide id, group, channel number, type): copies share one block, and a missing text costs the
// pointer alone. Reads and converts like std::optional<QString>; a held text never changes.
class M3uSharedText {
public:
    M3uSharedText() = default;
    M3uSharedText(std::nullopt_t) {}
    M3uSharedText(const QString &text) : m_block(make(text)) {}
    M3uSharedText(QString &&text) : m_block(make(std::move(text))) {}
    M3uSharedText(const char *text) : m_block(make(QString::fromUtf8(text))) {}
    M3uSharedText(const std::optional<QString> &text) : m_block(text ? make(*text) : nullptr) {}
    M3uSharedText(const M3uSharedText &other) : m_block(other.m_block) {
        if (m_block)
            m_block->refs.ref();
    }
    M3uSharedText(M3uSharedText &&other) noexcept : m_block(std::exchange(other.m_block, nullptr)) {}
    M3uSharedText &operator=(M3uSharedText other) noexcept {
        std::swap(m_block, other.m_block);
        return *this;
    }
    ~M3uSharedText() {
        if (m_block && !m_block->refs.deref())
            delete m_block;
    }

    bool has_value() const { return m_block != nullptr; }
    explicit operator bool() const { return has_value(); }
    const QString &operator*() const { return m_block->text; }
    const QString *operator->() const { return &m_block->text; }
    const QString &value() const {
        if (!has_value())
            throw std::bad_optional_access();
        return m_block->text;
    }
    QString value_or(const QString &fallback) const { return has_value() ? m_block->text : fallback; }
    void reset() { *this = M3uSharedText(); }
    operator std::optional<QString>() const { return has_value() ? std::optional<QString>(m_block->text) : std::nullopt; }

    friend bool operator==(const M3uSharedText &a, const M3uSharedText &b) {
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }
    friend bool operator==(const M3uSharedText &a, const std::optional<QString> &b) {
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }
    friend bool operator==(const M3uSharedText &a, std::nullopt_t) { return !a.has_value(); }

private:
    // The parser's pool of these counts the references it hands out, and adds them at once.
    friend struct M3uSharedTextPool;

    struct Block {
        QAtomicInt refs;
        QString text;
    };
    // A null text stands for none, as in M3uText.
    static Block *make(QString text) { return text.isNull() ? nullptr : new Block{QAtomicInt(1), std::move(text)}; }

    Block *m_block = nullptr;
};

// An optional map in the room of the map alone: a map holding no data at all stands for none,
// and a present map, even an empty one, holds data. Reads like std::optional<QMap<...>>.
class M3uMap {
public:
    using Map = QMap<QString, QString>;

    M3uMap() = default;
    M3uMap(std::nullopt_t) {}
    M3uMap(const Map &map) : m_map(map) { keepPresent(); }
    M3uMap(Map &&map) : m_map(std::move(map)) { keepPresent(); }
    M3uMap(const std::optional<Map> &map) {
        if (map) {
            m_map = *map;
            keepPresent();
        }
    }

    bool has_value() const { return !m_map.isSharedWith(Map()); }
    explicit operator bool() const { return has_value(); }
    const Map &operator*() const { return m_map; }
    const Map *operator->() const { return &m_map; }
    void reset() { m_map = Map(); }
    operator std::optional<Map>() const { return has_value() ? std::optional<Map>(m_map) : std::nullopt; }

    friend bool operator==(const M3uMap &a, const M3uMap &b) {
        return a.has_value() == b.has_value() && a.m_map == b.m_map;
    }
    friend bool operator==(const M3uMap &a, const std::optional<Map> &b) { return a == M3uMap(b); }
    friend bool operator==(const M3uMap &a, std::nullopt_t) { return !a.has_value(); }

private:
    // An empty map holds no data until it is given some of its own.
    void keepPresent() {
        if (!has_value())
            m_map.detach();
    }

    Map m_map;
};

// Half a million of these may be held at once: the texts most entries have of their own stay
// in place, the others are shared.
struct M3uEntry {
    QString name;  // never empty
    QString url;   // without its pipe headers, trimmed
    double duration = -1;
    M3uSharedText tvgId;
    M3uText tvgName;
    M3uText logo;
    M3uSharedText group;
    M3uSharedText channelNumber;
    M3uSharedText type;  // lower case
    M3uMap catchup;  // keyed by lower-case attribute name
    M3uMap headers;  // "User-Agent", "Referer", "Origin", "Cookie"
};

}  // namespace vexo

// Every member moves by its bytes: growing a list of half a million entries must not copy them.
Q_DECLARE_TYPEINFO(vexo::M3uEntry, Q_RELOCATABLE_TYPE);

namespace vexo {

struct M3uPlaylist {
    QList<M3uEntry> entries;
    QStringList guideUrls;
    int drmSkipped = 0;
};

// Where a playlist came from. A provider's playlist fetched over the network must not make
// the player open local files, so only network links survive in it; a playlist the user
// opened from a local file may also name local paths ("/...").
enum class M3uOrigin { network, localFile };

class M3uParser {
public:
    explicit M3uParser(M3uOrigin origin = M3uOrigin::network);
    ~M3uParser();
    M3uParser(const M3uParser &) = delete;
    M3uParser &operator=(const M3uParser &) = delete;

    void addLine(QStringView line);
    // The same for one line of UTF-8 bytes (malformed sequences read as U+FFFD); the file reader
    // feeds these, so most lines never become UTF-16 whole.
    void addUtf8Line(std::string_view line);
    qsizetype entryCount() const { return m_playlist.entries.size(); }
    // Room for about this many entries, so a big list does not move while it grows.
    void reserve(qsizetype entries);
    // For a parser that starts after the first line of a file: no byte-order mark is looked for.
    void continueFile() { m_firstLine = false; }
    // Hands out everything added so far; the parser is not used afterwards.
    M3uPlaylist finish();

    struct Interner;

private:
    void tag(std::string_view line);
    void header(std::string_view text);
    void option(std::string_view text);
    void link(std::string_view line);

    M3uOrigin m_origin;
    M3uPlaylist m_playlist;
    bool m_firstLine = true;
    bool m_hasPendingInf = false;
    std::string m_pendingInf;
    bool m_hasPendingGroup = false;
    std::string m_pendingGroup;
    std::optional<M3uHeaders> m_pendingOptions;
    bool m_pendingDrm = false;
    std::unique_ptr<Interner> m_texts;
};

// "link|User-Agent=x&Referer=y" into the link and its request headers.
std::pair<QString, M3uHeaders> splitPipeHeaders(const QString &text);

// Whether the start of a downloaded body is a playlist at all.
bool looksLikeM3u(const QString &text);

// Reads a playlist file in a stream (never whole), reporting the entry count every 2000
// entries; a big file is read in two parts at once (readM3uFileParts) and joined. Throws
// std::runtime_error when the file cannot be opened or read. Blocking: for worker threads.
M3uPlaylist readM3uFile(const QString &path, const std::function<void(int)> &progress = {},
                        M3uOrigin origin = M3uOrigin::network);

// The same, read on up to `maxParts` threads at once (0: one per core, at most 8) in parts of
// at least `minPartBytes`, each cut just after a link line. The parts come in file order, each
// with the entries, guide links and DRM count of its own bytes: one after the other (guide links
// each once) they hold what readM3uFile gives. `progress` is called on the caller's thread with
// the count of all parts, at every 2000 entries as for one reader.
std::vector<M3uPlaylist> readM3uFileParts(const QString &path, const std::function<void(int)> &progress = {},
                                          M3uOrigin origin = M3uOrigin::network, int maxParts = 0,
                                          qint64 minPartBytes = qint64(8) << 20);

// The parts of readM3uFileParts as one playlist, as one parser would have read them: the entries
// of every part in order, each guide link once, the DRM counts added up.
M3uPlaylist joinM3uParts(std::vector<M3uPlaylist> parts);

// The same on a worker thread; `progress` is called on that thread.
QCoro::Task<M3uPlaylist> parseM3uFile(QString path, std::function<void(int)> progress = {},
                                      M3uOrigin origin = M3uOrigin::network);

// Trimming as playlists need it: Unicode White_Space and U+FEFF off both ends.
QStringView trimM3u(QStringView text);


}  // namespace vexo
