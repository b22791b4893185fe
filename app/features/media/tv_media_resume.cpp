/*
 * Remembers how far each video was played and when it was watched, in memory and in one JSON file.
 * The first access reads the file; changes alter m_order and m_points, which must hold the same
 * keys, and then call write(). write() announces the change, encodes the whole store and hands the
 * bytes to the Writer, whose thread replaces the file. A file that could not be read blocks
 * writing until a new read succeeds, and that read merges the file beneath the entries in memory.
 * Callers that need the bytes on disk wait with waitForWrites() or flush().
 */
#include "features/media/tv_media_resume.h"

#include "core/app_paths.h"
#include "core/clock.h"
#include "core/json_file.h"
#include "core/log.h"
#include "data/catalog/epg_program.h"
#include "platform/host_link.h"
#include "platform/lifecycle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

namespace vexo {

namespace {

QString logTag() { return QStringLiteral("store"); }

// One trailing "/" goes, unless the path is "/" alone.
QString trimmedPath(const QString &id) {
    if (id.size() > 1 && id.endsWith(QLatin1Char('/')))
        return id.left(id.size() - 1);
    return id;
}

// True for the base itself and for what lies below it. The character after the base must be "/",
// so base "/a/b" takes "/a/b/c" but not "/a/bc". Only the key is trimmed here; the base must come
// in trimmed.
bool under(const QString &key, const QString &base) {
    const QString k = trimmedPath(key);
    return k == base || (k.size() > base.size() && k.startsWith(base) && k.at(base.size()) == QLatin1Char('/'));
}

std::optional<qint64> integerOf(const Json &v) {
    // Unsigned values go first, because the JSON library also reports them as integers, and one
    // above the qint64 maximum would turn negative in the conversion. Fractions such as 1.5 give
    // none.
    if (v.is_number_unsigned()) {
        const auto u = v.get<quint64>();
        if (u > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(u);
    }
    if (v.is_number_integer())
        return v.get<qint64>();
    return std::nullopt;
}

// A member of the right shape: an array of 3 or 4 integers.
std::optional<TvMediaResume::Point> pointFromJson(const Json &v) {
    if (!v.is_array() || (v.size() != 3 && v.size() != 4))
        return std::nullopt;
    qint64 n[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < v.size(); ++i) {
        const std::optional<qint64> x = integerOf(v[i]);
        if (!x)
            return std::nullopt;
        n[i] = *x;
    }
    // With three numbers the watched time stays absent, not zero: [5000,60000,1700] is position
    // 5000, duration 60000, saved at 1700.
    TvMediaResume::Point p{n[0], n[1], n[2], std::nullopt};
    if (v.size() == 4)
        p.watchedAt = n[3];
    return p;
}

// The JSON string of a key, as the JSON encoder of the other stores writes it (control
// characters as \u00xx, the NUL of a server key among them).
void appendJsonString(QByteArray &out, const QString &text) {
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    out += '"';
    for (const char ch : utf8) {
        // Plain char may be signed; without the cast the bytes of a non-ASCII letter would be
        // negative and fall into the control-character branch.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xf];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

// damaged means the bytes were read but are not a JSON object; ioError means the content is
// unknown and may be intact. readBeneath() moves only a damaged file aside.
enum class ReadKind { missing, object, damaged, ioError };

struct ReadResult {
    ReadKind kind = ReadKind::missing;
    // The hash has no order of its own, so the sequence of the keys is kept beside it.
    QStringList order;
    QHash<QString, TvMediaResume::Point> points;
    QString detail;
};

ReadResult readFile(const QString &path) {
    ReadResult r;
    QFile f(path);
    if (!f.exists())
        return r;
    if (!f.open(QIODevice::ReadOnly)) {
        r.kind = ReadKind::ioError;
        r.detail = f.errorString();
        return r;
    }
    const QByteArray bytes = f.readAll();
    // readAll() can return part of the data on an error. Without this check a cut-off read would
    // pass for a damaged file and be moved aside.
    if (f.error() != QFileDevice::NoError) {
        r.kind = ReadKind::ioError;
        r.detail = f.errorString();
        return r;
    }
    Json doc;
    try {
        doc = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
    } catch (const std::exception &) {
        r.kind = ReadKind::damaged;
        r.detail = QStringLiteral("it is not valid JSON");
        return r;
    }
    if (!doc.is_object()) {
        r.kind = ReadKind::damaged;
        r.detail = QStringLiteral("it holds no JSON object");
        return r;
    }
    r.kind = ReadKind::object;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        // One member of the wrong shape is left out, and the others still load.
        const std::optional<TvMediaResume::Point> p = pointFromJson(it.value());
        if (!p)
            continue;
        const QString key = QString::fromStdString(it.key());
        if (!r.points.contains(key))
            r.order << key;
        r.points.insert(key, *p);
    }
    return r;
}

// Returns the new path, or none when the rename fails and the file stays where it was.
std::optional<QString> keepAside(const QString &path) {
    const QString base = path + QStringLiteral(".unreadable-") + QString::number(Clock::nowMs());
    QString target = base;
    // A rename may replace an existing file, so a taken name gets "-1", then "-2" and so on, and
    // earlier kept copies survive.
    for (int n = 1; QFile::exists(target); ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0)
        return std::nullopt;
    return target;
}

// Removes the given keys (a set) from the order in one pass.
void dropFromOrder(QStringList &order, const QSet<QString> &gone) {
    order.erase(std::remove_if(order.begin(), order.end(), [&](const QString &k) { return gone.contains(k); }),
                order.end());
}

// Replaces the file; empty on success, else why not.
QString commitFile(const QString &path, const QByteArray &text) {
    // QSaveFile does not create missing folders.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return QStringLiteral("cannot create the folder");
    // Written beside the file and renamed over it: the old file or the new one, never a torn one.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return f.errorString();
    // A short write counts as a failure too; without a commit the temporary file is discarded and
    // the old file stays.
    if (f.write(text) != text.size() || !f.commit())
        return f.errorString();
    return {};
}

}  // namespace

// The disk's flush takes milliseconds, so it runs off the UI thread. Only the newest bytes
// wait: they hold every change before them. The thread lives while there is something to
// write and is started again by the next change (it takes the caller's rights with it).
class TvMediaResume::Writer {
public:
    ~Writer() {
        std::unique_lock lock(m_mutex);
        // m_running is seen false only once run() has let go of the mutex for the last time, so
        // joining with the mutex held cannot deadlock. The join is required: destroying a joinable
        // std::thread ends the process.
        m_idle.wait(lock, [this] { return !m_running; });
        if (m_thread.joinable())
            m_thread.join();
    }

    // Newer bytes replace those still waiting. If write 5 is on its way when 6 and 7 arrive, 6 is
    // dropped and m_done goes from 5 to 7.
    void request(const QString &path, QByteArray bytes, int seq) {
        std::unique_lock lock(m_mutex);
        m_path = path;
        m_pending = std::move(bytes);
        m_pendingSeq = seq;
        // The running thread looks at m_pending again under this mutex before it stops, so it will
        // pick these bytes up.
        if (m_running)
            return;
        // A thread that found nothing more to write is on its way out.
        if (m_thread.joinable())
            m_thread.join();
        try {
            m_thread = std::thread([this] { run(); });
            // Set after the start without a race, since run() first needs the mutex that is still
            // held here. If the start throws, the flag has not been touched.
            m_running = true;
        } catch (const std::system_error &e) {
            // No thread to be had: this write happens here, on the caller's thread.
            logLine(logTag(), QStringLiteral("no writer thread (%1); writing in place").arg(QString::fromUtf8(e.what())));
            m_running = true;
            // run() locks the same mutex, which is not recursive.
            lock.unlock();
            run();
        }
    }

    // Blocks until both the current write and the one waiting behind it are through, whether they
    // succeeded or not.
    void wait() {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return !m_running; });
    }

    // The number of the last write that reached the disk; a failed write does not move it.
    int done() const {
        std::lock_guard lock(m_mutex);
        return m_done;
    }
    bool failed() const {
        std::lock_guard lock(m_mutex);
        return m_failed;
    }

private:
    void run() {
        std::unique_lock lock(m_mutex);
        while (m_pending) {
            // The request is taken under the lock and written without it, so request() on the UI
            // thread does not wait for the disk.
            const QByteArray bytes = std::move(*m_pending);
            m_pending.reset();
            const int seq = m_pendingSeq;
            const QString path = m_path;
            lock.unlock();
            const QString error = commitFile(path, bytes);
            // Only the first failure in a row is logged. failed() takes the mutex itself, so it
            // has to be called before the lock is taken again.
            if (!error.isEmpty() && !failed())
                logLine(logTag(), QStringLiteral("write of %1 failed: %2").arg(QFileInfo(path).fileName(), error));
            lock.lock();
            m_failed = !error.isEmpty();
            if (!m_failed)
                m_done = seq;
        }
        // Cleared under the same lock that found nothing pending. A request therefore either sees
        // the thread running and is picked up, or starts a new one.
        m_running = false;
        m_idle.notify_all();
    }

    // Guards the request and result fields below, which the caller's thread and the writer thread
    // share.
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    std::thread m_thread;
    QString m_path;
    std::optional<QByteArray> m_pending;
    int m_pendingSeq = 0;
    int m_done = 0;
    bool m_failed = false;
    // True from the start of a writer until it finds nothing pending. A finished thread can still
    // be joinable while this is false.
    bool m_running = false;
};

TvMediaResume::TvMediaResume(QObject *parent) : QObject(parent), m_writer(std::make_unique<Writer>()) {}
// The writer finishes what it holds before the store goes.
TvMediaResume::~TvMediaResume() = default;

void TvMediaResume::waitForWrites() { m_writer->wait(); }
int TvMediaResume::writesDone() const { return m_writer->done(); }
bool TvMediaResume::lastWriteFailed() const { return m_writer->failed(); }

// Called at each write that goes to the disk. The two flags keep each connection single, and the
// hide connection can come at a later write than the quit one.
void TvMediaResume::followAppLifetime() {
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // What is on its way reaches the disk before the process ends or the platform may stop it.
    if (!m_followsQuit) {
        m_followsQuit = true;
        connect(app, &QCoreApplication::aboutToQuit, this, &TvMediaResume::waitForWrites);
    }
    // The lifecycle follows the window it finds when first asked, so it is asked once there is one.
    if (!m_followsHide && HostLink::window()) {
        m_followsHide = true;
        connect(AppLifecycle::instance(), &AppLifecycle::hidden, this, &TvMediaResume::waitForWrites);
    }
}

TvMediaResume *TvMediaResume::instance() {
    // Never deleted, so the Writer's destructor does not run for this store at exit; the wait on
    // aboutToQuit gets the last bytes to the disk.
    static TvMediaResume *store = new TvMediaResume();
    return store;
}

TvMediaResume *TvMediaResume::homeMediaResume() {
    TvMediaResume *s = instance();
    if (!s->bound())
        s->bindToFolder(appDataDir());
    return s;
}

// The NUL ends the connection id, so forgetConnection() for "srv1" does not match the keys of
// "srv10".
QString TvMediaResume::keyFor(const QString &connectionId, const QString &entryId) {
    return connectionId + QChar(u'\0') + entryId;
}

QString TvMediaResume::offlineKey(const QString &downloadId) { return QStringLiteral("offline:") + downloadId; }

// Each part has its own position: part 2 of "abc" is kept under "rec:abc:2".
QString TvMediaResume::recordingKey(const QString &recordingId, int part) {
    return QStringLiteral("rec:") + recordingId + QLatin1Char(':') + QString::number(part);
}

void TvMediaResume::bindToFolder(const QString &folder) {
    bind(QDir(folder).filePath(QString::fromLatin1(kFileName)));
}

// The first path wins; a later or empty one is ignored.
void TvMediaResume::bind(const QString &path) {
    if (m_path || path.isEmpty())
        return;
    m_path = path;
    if (!m_loaded)
        return;  // read on first use
    // Read while unbound: the file comes in now, what was stored meanwhile stays on top.
    const bool hadEntries = !m_order.isEmpty();
    // Without earlier entries in memory the store now equals the file, so there is nothing to
    // write. After a failed read the file must stay as it is.
    if (readBeneath() && hadEntries)
        write();
    Q_EMIT changed();
}

// Tells whether the path may be written: true when the file is missing, merged or moved aside,
// false when it must be left alone. It is const because readers load on first use.
bool TvMediaResume::readBeneath() const {
    if (!m_path)
        return true;
    const QString name = QFileInfo(*m_path).fileName();
    ReadResult r = readFile(*m_path);
    switch (r.kind) {
    case ReadKind::missing:
        m_unreadable = false;
        return true;
    case ReadKind::ioError:
        // Each write tries the read again, so only the first failure is logged.
        if (!m_unreadable)
            logLine(logTag(), QStringLiteral("%1 cannot be opened (%2); it is not written over").arg(name, r.detail));
        m_unreadable = true;
        return false;
    case ReadKind::damaged: {
        m_keptAside = keepAside(*m_path);
        if (!m_keptAside) {
            if (!m_unreadable)
                logLine(logTag(), QStringLiteral("%1 could not be read (%2) nor kept aside; it is not written over")
                                      .arg(name, r.detail));
            m_unreadable = true;
            return false;
        }
        logLine(logTag(), QStringLiteral("%1 could not be read (%2); kept as %3")
                              .arg(name, r.detail, QFileInfo(*m_keptAside).fileName()));
        m_unreadable = false;
        return true;
    }
    case ReadKind::object:
        break;
    }
    m_unreadable = false;
    // The file's entries in its order; an entry stored in memory replaces the file's in place.
    QStringList order = std::move(r.order);
    QHash<QString, Point> points = std::move(r.points);
    // With a and b in the file and b and c in memory the order becomes a, b, c, and the points of
    // b and c are those from memory.
    for (const QString &k : std::as_const(m_order)) {
        if (!points.contains(k))
            order << k;
        points.insert(k, m_points.value(k));
    }
    m_order = std::move(order);
    m_points = std::move(points);
    return true;
}

void TvMediaResume::ensureLoaded() const {
    if (m_loaded)
        return;
    // Set before the read and kept even if it fails: readers do not try again, only write() and
    // bind() do.
    m_loaded = true;
    readBeneath();
}

// The read runs on the caller's thread within the call itself, not in the background.
QCoro::Task<> TvMediaResume::load() {
    ensureLoaded();
    co_return;
}

QCoro::Task<> TvMediaResume::flush() {
    waitForWrites();
    // One more try when the last write failed, or when entries are held back by an unreadable
    // file. The outcome of that try is not reported here.
    if (lastWriteFailed() || (m_unreadable && !m_order.isEmpty())) {
        write();
        waitForWrites();
    }
    co_return;
}

bool TvMediaResume::finished(qint64 positionMs, qint64 durationMs) {
    if (durationMs <= 0)
        return false;
    // Either rule is enough: close to the end in time, or 95 percent played. For a film of 7200000
    // ms the second starts at 6840000 ms. An unknown duration never counts as finished.
    return positionMs >= durationMs - kEndMs || double(positionMs) / double(durationMs) >= 0.95;
}

bool TvMediaResume::resumable(qint64 positionMs, qint64 durationMs) {
    return positionMs > kResumableMs && !finished(positionMs, durationMs);
}

// A point without a watched time counts as watched when its position is at the end, and its saved
// time then stands in.
std::optional<qint64> TvMediaResume::lastWatched(const Point &p) {
    if (p.watchedAt)
        return p.watchedAt;
    if (finished(p.position, p.duration))
        return p.savedAt;
    return std::nullopt;
}

// While rewatchingAt() holds for the position the mark is hidden but not lost: save() carries it
// on through lastWatched().
std::optional<qint64> TvMediaResume::watchedAt(const Point &p) {
    if (rewatchingAt(p.position, p.duration))
        return std::nullopt;
    return lastWatched(p);
}

int TvMediaResume::count() const {
    ensureLoaded();
    return int(m_order.size());
}

QStringList TvMediaResume::keys() const {
    ensureLoaded();
    return m_order;
}

std::optional<TvMediaResume::Point> TvMediaResume::pointOf(const QString &key) const {
    ensureLoaded();
    const auto it = m_points.constFind(key);
    if (it == m_points.constEnd())
        return std::nullopt;
    return *it;
}

// Changes memory only; the caller has to call write(). A known key keeps its place in the order.
void TvMediaResume::put(const QString &key, const Point &p) {
    ensureLoaded();
    if (!m_points.contains(key))
        m_order << key;
    m_points.insert(key, p);
    if (m_order.size() > kMaxKeys) {
        // The oldest saved-at goes; on equal times the first in order.
        qsizetype oldest = 0;
        qint64 oldestAt = std::numeric_limits<qint64>::max();
        for (qsizetype i = 0; i < m_order.size(); ++i) {
            const qint64 at = m_points.value(m_order.at(i)).savedAt;
            // The strict comparison keeps the first of equal times: with saved times 300, 100, 100
            // the second entry goes.
            if (at < oldestAt) {
                oldestAt = at;
                oldest = i;
            }
        }
        m_points.remove(m_order.at(oldest));
        m_order.removeAt(oldest);
    }
}

// The result tells the caller whether anything changed and so whether a write is needed.
bool TvMediaResume::removeKey(const QString &key) {
    ensureLoaded();
    if (!m_points.remove(key))
        return false;
    m_order.removeOne(key);
    return true;
}

// Gives the form that pointFromJson() reads back, such as {"k":[5000,60000,1700]}, with a fourth
// number only when there is a watched time.
QByteArray TvMediaResume::encode(const QStringList &keys, const QHash<QString, Point> &points) {
    QByteArray out;
    out.reserve(64 * keys.size() + 2);
    out += '{';
    bool first = true;
    for (const QString &k : keys) {
        const auto it = points.constFind(k);
        // Tested before the comma is added, so a skipped key leaves no stray comma.
        if (it == points.constEnd())
            continue;
        if (!first)
            out += ',';
        first = false;
        appendJsonString(out, k);
        out += ":[";
        out += QByteArray::number(it->position);
        out += ',';
        out += QByteArray::number(it->duration);
        out += ',';
        out += QByteArray::number(it->savedAt);
        if (it->watchedAt) {
            out += ',';
            out += QByteArray::number(*it->watchedAt);
        }
        out += ']';
    }
    out += '}';
    return out;
}

void TvMediaResume::write() {
    // Sent before the early returns, because the memory has changed even when nothing goes to the
    // disk.
    Q_EMIT changed();
    if (!m_path || m_suspendWrites > 0)
        return;
    // A file that could not be read is never replaced; it is tried again first.
    if (m_unreadable && !readBeneath())
        return;
    followAppLifetime();
    // Numbers the requests from 1, so writesDone() can be matched against the last one asked for.
    ++m_writes;
    // Encoded on the caller's thread: the writer gets finished bytes and never touches m_order or
    // m_points.
    m_writer->request(*m_path, encode(m_order, m_points), m_writes);
}

void TvMediaResume::save(const QString &key, qint64 positionMs, qint64 durationMs) {
    if (key.isEmpty() || positionMs <= 0)
        return;
    ensureLoaded();
    const std::optional<Point> old = pointOf(key);
    // Steps below kMinStepMs in either direction are dropped, which keeps frequent position
    // reports from each causing a write.
    if (old && std::abs(old->position - positionMs) < kMinStepMs)
        return;
    const qint64 now = Clock::nowMs();
    Point next{positionMs, durationMs, now, std::nullopt};
    // Reaching the end sets a new watched time. Anywhere else the old mark is carried over, so
    // starting a watched film again does not erase when it was last seen.
    if (finished(positionMs, durationMs))
        next.watchedAt = now;
    else if (old)
        next.watchedAt = lastWatched(*old);
    put(key, next);
    write();
}

std::optional<qint64> TvMediaResume::resumeAt(const QString &key) const {
    const std::optional<Point> p = pointOf(key);
    if (!p || !resumable(p->position, p->duration))
        return std::nullopt;
    return p->position;
}

std::optional<double> TvMediaResume::progressOf(const QString &key) const {
    const std::optional<Point> p = pointOf(key);
    // An unknown duration gives no fraction, although resumeAt() may still give a position for the
    // same key. Position 1800000 of 7200000 gives 0.25 if it is resumable.
    if (!p || p->duration <= 0 || !resumable(p->position, p->duration))
        return std::nullopt;
    return std::clamp(double(p->position) / double(p->duration), 0.0, 1.0);
}

bool TvMediaResume::isWatched(const QString &key) const {
    const std::optional<Point> p = pointOf(key);
    return p && watchedAt(*p).has_value();
}

// Changes memory without writing and returns whether anything changed. Taking the mark away
// removes the whole entry, the saved position included.
bool TvMediaResume::setWatchedQuiet(const QString &key, bool watched) {
    if (key.isEmpty())
        return false;
    if (!watched)
        return removeKey(key);
    if (isWatched(key))
        return false;
    const std::optional<Point> p = pointOf(key);
    const qint64 d = p ? p->duration : 0;
    // Position and duration are set equal so that finished() holds; with no known duration 1 of 1
    // still gives the ratio 1.0.
    const qint64 v = d > 0 ? d : 1;
    const qint64 now = Clock::nowMs();
    put(key, Point{v, v, now, now});
    return true;
}

void TvMediaResume::setWatched(const QString &key, bool watched) {
    if (setWatchedQuiet(key, watched))
        write();
}

void TvMediaResume::setWatchedMany(const QStringList &keys, bool watched) {
    ensureLoaded();
    // A counter and not a flag, so nested holds would add up and writing resumes only when the
    // last one ends.
    struct Suspend {
        int &n;
        explicit Suspend(int &c) : n(c) { ++n; }
        ~Suspend() { --n; }
    };
    {
        // No single change writes; the writes come back also when a step throws.
        Suspend hold(m_suspendWrites);
        for (const QString &k : keys)
            setWatchedQuiet(k, watched);
    }
    // Has to come after the block, since write() stops early while the counter is above zero. The
    // whole list costs one write.
    write();
}

void TvMediaResume::forgetEntry(const QString &connectionId, const QString &entryId) {
    ensureLoaded();
    // The entry may be a folder, so under() also collects what was saved for the files below it.
    const QString base = keyFor(connectionId, trimmedPath(entryId));
    QSet<QString> gone;
    for (const QString &k : std::as_const(m_order))
        if (under(k, base))
            gone.insert(k);
    if (gone.isEmpty())
        return;
    for (const QString &k : std::as_const(gone))
        m_points.remove(k);
    dropFromOrder(m_order, gone);
    write();
}

void TvMediaResume::moveEntry(const QString &connectionId, const QString &oldEntryId, const QString &newEntryId) {
    ensureLoaded();
    const QString from = keyFor(connectionId, trimmedPath(oldEntryId));
    const QString to = keyFor(connectionId, trimmedPath(newEntryId));
    QStringList moved;
    for (const QString &k : std::as_const(m_order))
        if (under(k, from))
            moved << k;
    if (moved.isEmpty())
        return;
    QList<std::pair<QString, Point>> values;
    values.reserve(moved.size());
    // All points are taken out before any goes back in, so a new key that equals another old one
    // overwrites nothing still to be moved. Moving "/a" to "/b" keeps the tail: "/a/s/1.mkv"
    // becomes "/b/s/1.mkv".
    for (const QString &k : std::as_const(moved))
        values.append({to + trimmedPath(k).mid(from.size()), m_points.take(k)});
    dropFromOrder(m_order, QSet<QString>(moved.begin(), moved.end()));
    for (const auto &[k, p] : std::as_const(values)) {
        // An entry already stored under the new key gives way to the moved one, and its old place
        // is removed so that the key stands in the order once.
        if (m_points.contains(k))
            m_order.removeOne(k);
        m_order << k;
        m_points.insert(k, p);
    }
    write();
}

void TvMediaResume::forgetConnection(const QString &connectionId) {
    ensureLoaded();
    // The NUL belongs to the prefix; without it ids that merely begin alike would match too.
    const QString prefix = connectionId + QChar(u'\0');
    QSet<QString> gone;
    for (const QString &k : std::as_const(m_order))
        if (k.startsWith(prefix))
            gone.insert(k);
    if (gone.isEmpty())
        return;
    for (const QString &k : std::as_const(gone))
        m_points.remove(k);
    dropFromOrder(m_order, gone);
    write();
}

void TvMediaResume::clear() {
    ensureLoaded();
    m_order.clear();
    m_points.clear();
    // The file is not deleted; an empty store is encoded as "{}".
    write();
}

}  // namespace vexo
