/*
 * Keeps posters for folders and videos of media connections in one JSON store and fills it by
 * walking folders and looking titles up. The store has three maps: "m" for the kind a folder was
 * marked with, "p" for posters by entry, and "q" for remembered lookup answers, including misses.
 * scanFolder runs walk, which calls lookupItem and find for names and storePoster for results;
 * fillFolder starts a shallow scan under the nearest mark. Changes go to memory first and reach
 * the disk through a delayed write, so the file path must be set before data worth keeping is
 * added.
 */
#include "features/media/posters/media_posters.h"

#include "core/app_paths.h"
#include "core/clock.h"
#include "core/log.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vexo {

namespace {

// The conversion goes by length, so the NUL inside an entry key survives in the std::string.
std::string key(const QString &s) { return s.toStdString(); }

}  // namespace

// The NUL keeps the two parts apart: "c1" with "0/a" and "c10" with "/a" would be the same text if
// simply joined.
QString posterEntryKey(const QString &connectionId, const QString &path) {
    return connectionId + QChar(u'\0') + path;
}

// Titles that normalise alike share one answer. Without a year the key ends in a bare "|", so a
// dated and an undated query for the same title are remembered separately.
QString posterQueryKey(PosterKind kind, const QString &title, std::optional<int> year) {
    return posterKindName(kind) + QLatin1Char('|') + posterNorm(title) + QLatin1Char('|') +
           (year ? QString::number(*year) : QString());
}

// State of one scan, shared by reference through the whole recursion, so the visited limit and the
// stored count cover the full tree rather than one folder. rootKey is written into each stored
// poster as "r".
struct MediaPosters::Walk {
    QString connectionId;
    PosterKind kind;
    QString rootKey;
    ListFn list;
    bool recursive;
    bool retry;
    int visited = 0;
    int stored = 0;
};

MediaPosters::MediaPosters(QObject *parent) : QObject(parent), m_saveTimer(Clock::timer()) {
    m_lookup = [](QString title, std::optional<int> year, PosterKind kind) {
        return openSubtitlesPoster(std::move(title), year, kind);
    };
}

MediaPosters::~MediaPosters() {
    if (savePending())
        flush();
}

// The instance is never deleted, so its destructor does not run at exit; a pending change is
// written by the timer or by flush().
MediaPosters &MediaPosters::instance() {
    static MediaPosters *posters = new MediaPosters();
    return *posters;
}

void MediaPosters::setFilePath(const QString &path) {
    if (path == m_path)
        return;
    // Must come before m_path changes, or changes made for the old file would be dropped with
    // m_data below.
    if (savePending())
        flush();
    m_path = path;
    m_loaded = false;
    m_writable = true;
    m_data = Store::object();
}

void MediaPosters::setLookup(LookupFn lookup) { m_lookup = std::move(lookup); }

void MediaPosters::setAutoAllowed(std::function<bool()> allowed) { m_autoAllowed = std::move(allowed); }

void MediaPosters::load() {
    // Set before reading, so a failed load is not repeated on each access; only a new path resets
    // it.
    m_loaded = true;
    m_data = Store::object();
    QFile f(m_path);
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadOnly)) {
        // Not damaged, just out of reach now: never overwrite what may still be good.
        m_writable = false;
        logLine(QStringLiteral("posters"), QStringLiteral("cannot open the posters file; changes stay in memory"));
        return;
    }
    const QByteArray bytes = f.readAll();
    f.close();
    Store parsed;
    bool ok = true;
    try {
        parsed = Store::parse(bytes.constData(), bytes.constData() + bytes.size());
    } catch (const std::exception &) {
        ok = false;
    }
    // Valid JSON that is not an object, such as a list, is treated like a parse error, because the
    // rest of the code needs named members.
    if (ok && parsed.is_object()) {
        m_data = std::move(parsed);
        return;
    }
    // Moving the bad file away keeps its content, since the next write would otherwise replace it.
    // The time in the name keeps earlier copies apart.
    const QString aside = m_path + QStringLiteral(".unreadable-") + QString::number(Clock::nowMs());
    QFile::rename(m_path, aside);
    logLine(QStringLiteral("posters"), QStringLiteral("unreadable posters file kept as ") + QFileInfo(aside).fileName());
}

MediaPosters::Store &MediaPosters::data() {
    if (!m_loaded && !m_path.isEmpty())
        load();
    return m_data;
}

// Creates the map when it is absent or has the wrong type, so callers can index the result
// directly. Even a read may therefore add an empty map in memory, without scheduling a save.
MediaPosters::Store &MediaPosters::member(const char *name) {
    Store &d = data();
    auto it = d.find(name);
    if (it == d.end() || !it->is_object()) {
        d[name] = Store::object();
        return d[name];
    }
    return *it;
}

void MediaPosters::scheduleSave() {
    if (m_path.isEmpty())
        return;
    m_saveTimer->start(kSaveDebounceMs, [this] { write(); });
}

bool MediaPosters::savePending() const { return m_saveTimer->isActive(); }

void MediaPosters::flush() {
    m_saveTimer->stop();
    write();
}

void MediaPosters::write() {
    // Until the file has been loaded, m_data is just an empty object, and writing it would wipe
    // the stored posters.
    if (m_path.isEmpty() || !m_loaded || !m_writable)
        return;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // A temporary file renamed over the old one: a write cut short leaves the old file whole.
    QSaveFile out(m_path);
    bool ok = out.open(QIODevice::WriteOnly);
    if (ok) {
        const std::string text = m_data.dump();
        // commit() is reached only when every byte was accepted; otherwise the temporary file is
        // discarded and the old one stays.
        ok = out.write(text.data(), qint64(text.size())) == qint64(text.size()) && out.commit();
    }
    if (!ok)
        logLine(QStringLiteral("posters"), QStringLiteral("saving the posters file failed; tried again on the next change"));
}

std::optional<PosterKind> MediaPosters::markOf(const QString &connectionId, const QString &path) {
    const Store &m = member("m");
    const auto it = m.find(key(posterEntryKey(connectionId, path)));
    if (it == m.end() || !it->is_string())
        return std::nullopt;
    return posterKindFromName(QString::fromStdString(it->get<std::string>()));
}

// Setting a kind leaves posters already stored alone. Clearing it also removes the posters whose
// "r" names this folder, wherever they lie; those stored under another root stay.
void MediaPosters::setMark(const QString &connectionId, const QString &path, std::optional<PosterKind> kind) {
    const std::string k = key(posterEntryKey(connectionId, path));
    if (kind) {
        member("m")[k] = key(posterKindName(*kind));
    } else {
        member("m").erase(k);
        Store &p = member("p");
        for (auto it = p.begin(); it != p.end();) {
            const Store &v = it.value();
            if (v.is_object() && v.contains("r") && v["r"].is_string() && v["r"].get<std::string>() == k)
                it = p.erase(it);
            else
                ++it;
        }
    }
    scheduleSave();
    Q_EMIT changed();
}

std::optional<MediaPoster> MediaPosters::posterOf(const QString &connectionId, const QString &path) {
    const Store &p = member("p");
    const auto it = p.find(key(posterEntryKey(connectionId, path)));
    if (it == p.end() || !it->is_object() || !it->contains("p"))
        return std::nullopt;
    return MediaPoster::fromJson((*it)["p"]);
}

// Searches from the deepest folder up, so the nearest mark wins: with marks on the first and third
// of four path ids, the third decides.
std::optional<PosterMark> MediaPosters::markOver(const QString &connectionId, const QStringList &pathIds) {
    for (qsizetype i = pathIds.size() - 1; i >= 0; --i)
        if (const auto kind = markOf(connectionId, pathIds[i]))
            return PosterMark{*kind, pathIds[i]};
    return std::nullopt;
}

void MediaPosters::forgetConnection(const QString &connectionId) {
    // The trailing NUL is part of the prefix, so forgetting "c1" does not touch "c10". Answers in
    // "q" are keyed by title and not by connection, so they stay.
    const std::string prefix = key(connectionId) + std::string(1, '\0');
    for (const char *name : {"m", "p"}) {
        Store &obj = member(name);
        for (auto it = obj.begin(); it != obj.end();) {
            if (it.key().compare(0, prefix.size(), prefix) == 0)
                it = obj.erase(it);
            else
                ++it;
        }
    }
    scheduleSave();
    Q_EMIT changed();
}

void MediaPosters::setScan(std::optional<PosterScan> scan) {
    m_scan = std::move(scan);
    Q_EMIT scanChanged();
}

void MediaPosters::storePoster(Walk &w, const QString &path, const MediaPoster &poster) {
    Store entry = Store::object();
    entry["p"] = poster.toJson<Store>();
    entry["r"] = key(w.rootKey);
    member("p")[key(posterEntryKey(w.connectionId, path))] = std::move(entry);
    ++w.stored;
    scheduleSave();
    Q_EMIT changed();
}

// settled tells a remembered miss from no usable answer, as both return none. A poster never
// expires, while a miss counts only for kMissTtlMs and is ignored when retry is set. An entry
// without a time counts as time 0.
std::optional<MediaPoster> MediaPosters::cachedAnswer(const QString &queryKey, bool retry, bool *settled) {
    *settled = false;
    const Store &q = member("q");
    const auto it = q.find(key(queryKey));
    if (it == q.end() || !it->is_object())
        return std::nullopt;
    const Store &e = *it;
    const bool hasPoster = e.contains("p") && !e["p"].is_null();
    const qint64 t = e.contains("t") && e["t"].is_number_integer() ? e["t"].get<qint64>() : 0;
    if (hasPoster || (!retry && Clock::nowMs() - t < kMissTtlMs)) {
        *settled = true;
        return hasPoster ? MediaPoster::fromJson(e["p"]) : std::nullopt;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<MediaPoster>> MediaPosters::find(QString title, std::optional<int> year, PosterKind kind,
                                                           bool retry) {
    if (title.isEmpty())
        co_return std::nullopt;
    const QString qk = posterQueryKey(kind, title, year);
    bool settled = false;
    std::optional<MediaPoster> cached = cachedAnswer(qk, retry, &settled);
    if (settled)
        co_return cached;
    // One lookup runs at a time. gateFreed wakes all waiters at once, so each must test the flag
    // again; the first to resume takes the gate and the others go back to waiting.
    while (m_lookupInFlight)
        co_await qCoro(this, &MediaPosters::gateFreed);
    // Another caller may have answered the same query during the wait.
    cached = cachedAnswer(qk, retry, &settled);
    if (settled && !retry)
        co_return cached;

    m_lookupInFlight = true;
    std::optional<MediaPoster> found;
    try {
        found = co_await m_lookup(title, year, kind);
        Store answer = Store::object();
        // A miss is stored as null with its time, which is what lets cachedAnswer settle it later
        // without a new lookup.
        answer["p"] = found ? found->toJson<Store>() : Store(nullptr);
        answer["t"] = Clock::nowMs();
        member("q")[key(qk)] = std::move(answer);
        scheduleSave();
    } catch (const std::exception &e) {
        // Not remembered: the next scan asks again.
        logLine(QStringLiteral("posters"), QStringLiteral("lookup failed: ") + QString::fromUtf8(e.what()));
        found.reset();
    }
    // The pause runs while the gate is still held, after failures too, so it spaces out successive
    // lookups from all callers.
    co_await Clock::delay(gap);
    m_lookupInFlight = false;
    Q_EMIT gateFreed();
    co_return found;
}

QCoro::Task<std::optional<MediaPoster>> MediaPosters::lookupItem(Walk &w, QString name, bool isDir,
                                                                 std::optional<MediaPoster> inherited) {
    const PosterName parsed = posterNameOf(name, isDir);
    const bool series = w.kind == PosterKind::series;
    // In a series, a season folder takes the poster from above without a lookup, and so does a
    // video once there is one to inherit. A video with nothing to inherit is still looked up.
    if (series && (parsed.season || (!isDir && inherited)))
        co_return inherited;
    std::optional<MediaPoster> found =
        co_await find(parsed.title, parsed.year, parsed.episode ? PosterKind::series : w.kind, w.retry);
    setScan(PosterScan{w.connectionId, w.stored});
    if (!found && series)
        co_return inherited;
    co_return found;
}

// Handles the folder's own poster before its entries, because a series passes that poster down.
// Returns the poster the folder ends up with; a failed listing ends only this branch.
QCoro::Task<std::optional<MediaPoster>> MediaPosters::walk(Walk &w, QString id, QString name,
                                                           std::optional<MediaPoster> inherited, int depth,
                                                           bool ownLookup) {
    std::optional<MediaPoster> poster = inherited;
    bool foundOwn = false;
    if (ownLookup) {
        if (std::optional<MediaPoster> found = co_await lookupItem(w, name, true, inherited)) {
            storePoster(w, id, *found);
            poster = found;
            foundOwn = true;
        }
    }
    // Checked after the folder's own lookup, so a folder one level past kMaxDepth can still get a
    // poster but is not listed.
    if (depth > kMaxDepth || w.visited >= kMaxVisited)
        co_return poster;

    QList<PosterEntry> entries;
    try {
        entries = co_await w.list(id);
    } catch (const std::exception &) {
        co_return poster;
    }

    int subfolders = 0, videos = 0;
    std::optional<MediaPoster> videoPoster;
    for (const PosterEntry &e : entries) {
        if (++w.visited > kMaxVisited)
            break;
        if (e.isDir) {
            ++subfolders;
            if (w.recursive)
                co_await walk(w, e.id, e.name, w.kind == PosterKind::series ? poster : std::nullopt, depth + 1, true);
        } else if (e.isVideo) {
            ++videos;
            videoPoster = co_await lookupItem(w, e.name, false, poster);
            if (videoPoster)
                storePoster(w, e.id, *videoPoster);
        }
    }
    // A movie folder whose own name gave nothing borrows the poster of its single video. With two
    // videos or a subfolder the choice would be ambiguous, so nothing is borrowed.
    if (ownLookup && w.kind == PosterKind::movie && !foundOwn && subfolders == 0 && videos == 1 && videoPoster) {
        storePoster(w, id, *videoPoster);
        poster = videoPoster;
    }
    co_return poster;
}

QCoro::Task<int> MediaPosters::scanFolder(QString connectionId, QString folderId, QString folderName, PosterKind kind,
                                          ListFn list, ScanOptions options) {
    // w lives in this coroutine's frame until the walk has ended, which the references held by the
    // nested tasks rely on.
    Walk w{connectionId, kind, posterEntryKey(connectionId, options.markRoot.value_or(folderId)), std::move(list),
           options.recursive, options.retryMisses};
    setScan(PosterScan{connectionId, 0});
    try {
        co_await walk(w, folderId, folderName, posterOf(connectionId, folderId), 0, options.lookupSelf);
    } catch (const std::exception &e) {
        logLine(QStringLiteral("posters"), QStringLiteral("scan failed: ") + QString::fromUtf8(e.what()));
    }
    // Reached after a failure as well, so the scan state does not stay set; posters stored before
    // the failure are kept and counted.
    setScan(std::nullopt);
    co_return w.stored;
}

QCoro::Task<> MediaPosters::fillFolder(QString connectionId, QList<PosterEntry> entries, QString folderName,
                                       QStringList pathIds) {
    if (pathIds.isEmpty())
        co_return;
    const std::optional<PosterMark> mark = markOver(connectionId, pathIds);
    if (!mark)
        co_return;
    QList<PosterEntry> wanted;
    for (const PosterEntry &e : entries)
        if ((e.isDir || e.isVideo) && !posterOf(connectionId, e.id))
            wanted.push_back(e);
    // The permission callback is asked only when there is something to fill; with none set,
    // filling is allowed.
    if (wanted.isEmpty() || (m_autoAllowed && !m_autoAllowed()))
        co_return;
    // co_return moves from an lvalue in this QCoro version: hand out a copy.
    ListFn list = [wanted](QString) -> QCoro::Task<QList<PosterEntry>> { co_return QList<PosterEntry>(wanted); };
    // The mark's folder becomes the root, so clearing that mark also removes these posters, even
    // when the open folder lies deeper.
    co_await scanFolder(connectionId, pathIds.last(), folderName, mark->kind, std::move(list),
                        ScanOptions{.recursive = false, .markRoot = mark->id, .lookupSelf = false});
}

MediaPosters &homeMediaPosters() {
    MediaPosters &p = MediaPosters::instance();
    // A path set earlier is kept; the default applies only when there is none.
    if (p.filePath().isEmpty())
        p.setFilePath(appDataDir() + QStringLiteral("/media_posters.json"));
    return p;
}

}  // namespace vexo
