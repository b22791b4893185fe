/*
 * Relays live streams through a loopback HTTP server: urlFor ties a random token to an upstream
 * URL, and a player that opens the URL gets the upstream's bytes while they can also go to a
 * recording or a time-shift ring. State per URL sits in a TeeEntry; a client is served by a
 * LiveTeeFeed, which sends on its own upstream connection (pump, onChunk) or reads kept bytes from
 * the entry's ring or replay (pumpKept). An entry can hold one feed, which then keeps its upstream
 * after its client leaves, so writing goes on and a later request can adopt it. Relay, entry and
 * client may all change while a coroutine is suspended, so conditions are tested again after an
 * await.
 */
#include "features/recording/live_tee.h"

#include "core/clock.h"
#include "core/http_server.h"
#include "core/worker.h"
#include "features/media/upstream_body.h"
#include "features/recording/disk_writer.h"
#include "features/recording/tee_file.h"
#include "features/recording/tee_kept.h"
#include "features/recording/ts_scan.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QCoreApplication>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vexo {

namespace {

// Request headers that belong to the hop to us, not to the upstream. "icy-metadata" would have
// the upstream weave its metadata blocks into the stream, and with them into recordings.
bool dropsHeader(const QByteArray &name) {
    const QByteArray n = name.toLower();
    return n == "host" || n == "connection" || n == "accept-encoding" || n == "content-length" ||
           n == "transfer-encoding" || n == "icy-metadata";
}

// Waits until the upstream has sent its head or has ended. The test comes first because a signal
// that was emitted before the wait began would not wake it.
QCoro::Task<> answeredOf(UpstreamBody *body) {
    if (body->hasHead() || body->isFinished())
        co_return;
    co_await qCoro(body, &UpstreamBody::answered);
}

// The first path segment, so "/ab12/live.ts" gives "ab12". An invalid URL or an empty path gives
// an empty string, which matches no entry because tokens are 32 hex digits.
QString tokenOf(const QString &url) {
    const QUrl u(url);
    if (!u.isValid())
        return {};
    const QStringList parts = u.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.first();
}

// The head for clients that join without a fresh upstream response of their own: readers of kept
// bytes and clients taken over by adopt.
const HttpHeaderList kStreamHead{{"Content-Type", "video/mp2t"}};

// Feeds kept alive until the event loop turns: one may be leaving its own slot. Never freed
// at exit: a feed still here then would end its timers while the event loop is torn down.
std::vector<std::shared_ptr<LiveTeeFeed>> *const graves = new std::vector<std::shared_ptr<LiveTeeFeed>>;

void releaseLater(std::shared_ptr<LiveTeeFeed> feed) {
    graves->push_back(std::move(feed));
    // The first feed in the list posts the clean-up; those added before it runs go with it.
    if (graves->size() == 1)
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                // Moved out and cleared before the feeds are destroyed at the end of the lambda. A
                // feed added during that destruction lands in an empty list and posts a new
                // clean-up.
                const std::vector<std::shared_ptr<LiveTeeFeed>> gone = std::move(*graves);
                graves->clear();
            },
            Qt::QueuedConnection);
}

}  // namespace

// ---- the relay ----

LiveTee *LiveTee::shared() {
    // Not deleted at exit, so its server and timers are not torn down during static destruction.
    static LiveTee *tee = new LiveTee;
    return tee;
}

LiveTee::LiveTee(QObject *parent) : QObject(parent) {}

LiveTee::~LiveTee() {
    for (auto &[token, entry] : m_entries)
        tearDown(entry);
}

// Returns the running server or binds a new one. Null means the bind failed; m_server is then left
// as it was and the next call tries again.
HttpServer *LiveTee::ensureServer() {
    if (m_server && m_server->isListening())
        return m_server;
    // One bind, made here at once: concurrent callers all find it done.
    auto *server = new HttpServer(this);
    HttpServer::Limits limits = server->limits();
    limits.keepAliveIdleMs = 30000;
    server->setLimits(limits);
    server->setFallback([this](HttpExchange *ex) { handle(ex); });
    // Port 0 lets the system pick a free port, so a server made after a stop may have another one,
    // and URLs with the old port then fail the test in owns.
    if (!server->listen(QHostAddress::LocalHost, 0)) {
        delete server;
        return nullptr;
    }
    m_server = server;
    return server;
}

// The entries stay, but port gives 0 and owns gives false until ensureServer binds again.
void LiveTee::stopServerForTest() {
    if (!m_server)
        return;
    m_server->close();
    m_server->deleteLater();
    m_server = nullptr;
}

quint16 LiveTee::port() const { return m_server && m_server->isListening() ? m_server->port() : 0; }

// Makes a new token and entry on each call, even for an upstream already known. The upstream
// itself is first contacted when a client asks for the returned URL. Throws for a URL that is not
// http or https and when the server cannot listen.
QCoro::Task<QString> LiveTee::urlFor(QString upstream) {
    const QUrl url(upstream, QUrl::StrictMode);
    if (!UpstreamBody::isWebUrl(url))
        throw LiveTeeUrlException("only http and https streams are relayed");
    HttpServer *server = ensureServer();
    if (!server)
        throw std::runtime_error("the live relay could not listen");
    // Four 32-bit words from the system generator fill the 16 bytes, which become 32 hex digits.
    // The token is all a request needs to find its entry.
    QByteArray raw(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(raw.data()),
                                         reinterpret_cast<quint32 *>(raw.data() + 16));
    const QString token = QString::fromLatin1(raw.toHex());
    auto entry = std::make_shared<TeeEntry>();
    entry->upstream = url;
    m_entries[token] = entry;
    m_order.push_back(token);
    evict();
    co_return QStringLiteral("http://127.0.0.1:") + QString::number(server->port()) + QLatin1Char('/') + token +
        QStringLiteral("/live.ts");
}

void LiveTee::evict() {
    while (int(m_order.size()) > kMaxEntries) {
        // The oldest entry nothing else relies on: zapping never cuts a running recording.
        auto it = std::find_if(m_order.begin(), m_order.end(), [this](const QString &token) {
            const auto &e = m_entries[token];
            return !e->sink && !e->held && !e->shift && !e->replay;
        });
        if (it == m_order.end())
            return;
        // This copy keeps the entry alive for tearDown once the map has let go of it. The map
        // entry goes first because *it, its key, is lost when m_order erases it.
        const std::shared_ptr<TeeEntry> entry = m_entries[*it];
        m_entries.erase(*it);
        m_order.erase(it);
        tearDown(entry);
    }
}

// The ring must be detached before endReplayOf, which returns early while entry->shift is set and
// would leave the held feed connected. A feed that sends its own upstream straight to a client is
// not ended here; its own reference keeps the entry alive.
void LiveTee::tearDown(const std::shared_ptr<TeeEntry> &entry) {
    entry->closeSink();
    if (const std::shared_ptr<TeeShift> shift = std::exchange(entry->shift, nullptr))
        shift->dispose();
    endReplayOf(entry);
}

// True for a URL with this server's host, its current port and a known token. The other queries go
// by the token alone through entryOf.
bool LiveTee::owns(const QString &url) const {
    const QUrl u(url);
    if (!u.isValid() || u.host() != QLatin1String("127.0.0.1") || !m_server || !m_server->isListening())
        return false;
    if (u.port() != int(m_server->port()))
        return false;
    return m_entries.count(tokenOf(url)) > 0;
}

std::shared_ptr<TeeEntry> LiveTee::entryOf(const QString &url) const {
    const auto it = m_entries.find(tokenOf(url));
    return it == m_entries.end() ? nullptr : it->second;
}

bool LiveTee::hasHeld(const QString &url) const {
    const auto entry = entryOf(url);
    return entry && entry->held;
}

// A held feed whose client has left is not counted, since gone takes it out of feeds.
int LiveTee::feedCount(const QString &url) const {
    const auto entry = entryOf(url);
    return entry ? int(entry->feeds.size()) : 0;
}

// ---- recording files ----

QCoro::Task<> LiveTee::recordTo(QString url, std::optional<QString> path) {
    // The local reference keeps the entry alive across the await, even if evict drops it from the
    // map meanwhile.
    if (const std::shared_ptr<TeeEntry> entry = entryOf(url))
        co_await entry->switchTo(std::move(path));
}

qint64 LiveTee::written(const QString &url) const {
    const auto entry = entryOf(url);
    return entry ? entry->written : 0;
}

bool LiveTee::writeFailed(const QString &url) const {
    const auto entry = entryOf(url);
    return entry && entry->failed;
}

// The time of the first index entry in the first file that has one, or nullopt while nothing is
// indexed.
std::optional<QDateTime> LiveTee::recordedSince(const QString &url) const {
    if (const auto entry = entryOf(url))
        for (const auto &f : entry->files)
            if (!f->index.empty())
                return QDateTime::fromMSecsSinceEpoch(f->index.front().first).toLocalTime();
    return std::nullopt;
}

// Drops a path from the files that locate can choose from. The file being written and the one a
// replay is reading stay, as both are in use. An earlier file's next may still lead to a dropped
// one; scanWindow counts it as empty if it no longer exists on disk.
void LiveTee::forget(const QString &path) {
    for (auto &item : m_entries) {
        TeeEntry &entry = *item.second;
        const TeeFile *reading = entry.replay ? entry.replay->teeFile.get() : nullptr;
        std::erase_if(entry.files, [&](const std::shared_ptr<TeeFile> &f) {
            return f->path == path && f != entry.current && f.get() != reading;
        });
    }
}

// ---- the time-shift ring ----

QCoro::Task<bool> LiveTee::startShift(QString url, QString folder, qint64 limitBytes) {
    std::shared_ptr<TeeEntry> entry = entryOf(url);
    if (!entry)
        co_return false;
    if (entry->shift)
        co_return true;
    // Tested before and after the folder is made, since the feed may have left or a replay may
    // have begun in between.
    const auto usable = [](const std::shared_ptr<TeeEntry> &e) {
        const std::shared_ptr<LiveTeeFeed> feed = e->newest();
        return !e->replay && !e->held && feed && feed->hasResponse() ? feed : nullptr;
    };
    if (!usable(entry))
        co_return false;
    QPointer<LiveTee> self(this);
    const bool made = co_await runWorker([folder] { return QDir().mkpath(folder); });
    if (!made)
        throw std::runtime_error("the time-shift folder cannot be made");
    // During the worker's run the relay may have gone, the entry may have been evicted, or a
    // second call may have set up its own ring.
    if (!self || entryOf(url) != entry)
        co_return false;
    if (entry->shift)
        co_return true;
    const std::shared_ptr<LiveTeeFeed> feed = usable(entry);
    if (!feed)
        co_return false;
    auto ring = std::make_shared<TeeShift>(folder, limitBytes);
    // Ring and hold come before feedFrom resumes the upstream: onChunk adds to the ring just when
    // entry->shift is set and the feed is held. From then on the client reads from the ring.
    entry->shift = ring;
    entry->hold(feed);
    feed->feedFrom(ring);
    co_return true;
}

QCoro::Task<> LiveTee::stopShift(QString url) {
    const std::shared_ptr<TeeEntry> entry = entryOf(url);
    if (!entry || !entry->shift)
        co_return;
    // Both are taken out of the entry first, so that nothing run by the end() calls below still
    // finds a ring or a held feed there.
    const std::shared_ptr<TeeShift> ring = std::exchange(entry->shift, nullptr);
    const std::shared_ptr<LiveTeeFeed> held = std::exchange(entry->held, nullptr);
    if (entry->takeOverTimer)
        entry->takeOverTimer->stop();
    // Iterates over a copy, because end() erases the feed from entry->feeds.
    const auto feeds = entry->feeds;
    for (const auto &[id, feed] : feeds)
        feed->end();
    // A held feed whose client has left is no longer in feeds, so it has to be ended by name.
    if (held)
        held->end();
    co_await ring->dispose();
}

bool LiveTee::isShifting(const QString &url) const {
    const auto entry = entryOf(url);
    return entry && entry->shift;
}

void LiveTee::setShiftLimit(const QString &url, qint64 bytes) {
    if (const auto entry = entryOf(url); entry && entry->shift)
        entry->shift->limit(bytes);
}

qint64 LiveTee::shiftKept(const QString &url) const {
    const auto entry = entryOf(url);
    return entry && entry->shift ? entry->shift->kept() : 0;
}

qint64 LiveTee::shiftReceived(const QString &url) const {
    const auto entry = entryOf(url);
    return entry && entry->shift ? entry->shift->received : 0;
}

bool LiveTee::shiftFailed(const QString &url) const {
    const auto entry = entryOf(url);
    return entry && entry->shift && entry->shift->failed;
}

// Asking clears the flag, so one drop is reported once.
bool LiveTee::shiftDropped(const QString &url) {
    const auto entry = entryOf(url);
    return entry && entry->shift && std::exchange(entry->shift->dropped, false);
}

// ---- replay ----

bool LiveTee::replayHere(const QString &url) {
    const std::shared_ptr<TeeEntry> entry = entryOf(url);
    if (!entry || entry->shift)
        return false;
    if (entry->replay)
        return true;
    const std::shared_ptr<LiveTeeFeed> feed = entry->newest();
    if (!entry->current || entry->failed || !feed || !feed->hasResponse() || feed->isCancelled())
        return false;
    entry->hold(feed);
    auto replay = std::make_shared<TeeReplay>();
    // Every upstream byte reaches the file before the client: its length is exactly where the
    // client's live bytes stopped.
    replay->moveTo(entry->current, entry->current->length);
    entry->replay = replay;
    // goOn is true because the client already has what lies before this offset: no head is sent
    // again and the stream continues at the next byte.
    feed->feedFrom(replay, true);
    return true;
}

// Moves the replay to the keyframe or packet near the wanted time and returns the time really
// reached, which can differ from the one asked for. On nullopt from the checks after locate, feeds
// and replay are left untouched.
QCoro::Task<std::optional<QDateTime>> LiveTee::replayFrom(QString url, QDateTime time, bool after) {
    std::shared_ptr<TeeEntry> entry = entryOf(url);
    if (!entry || entry->shift)
        co_return std::nullopt;
    if (entry->replay && entry->replay->ended) {
        endReplayOf(entry);
        co_return std::nullopt;
    }
    QPointer<LiveTee> self(this);
    const std::optional<Located> at = co_await locate(entry, time.toMSecsSinceEpoch(), after);
    if (!at || !self || entryOf(url) != entry || entry->shift)
        co_return std::nullopt;
    // The held feed goes first because during a replay it carries the upstream, while feeds that
    // handle creates for the replay have none.
    const std::shared_ptr<LiveTeeFeed> feed = entry->held ? entry->held : entry->newest();
    if (!feed || !feed->hasResponse() || feed->isCancelled())
        co_return std::nullopt;
    entry->hold(feed);
    if (!entry->replay)
        entry->replay = std::make_shared<TeeReplay>();
    const std::shared_ptr<TeeReplay> replay = entry->replay;
    replay->moveTo(at->file, at->offset, at->head);
    // The clients get nothing more: their players open the URL again and start at the head.
    std::vector<std::shared_ptr<LiveTeeFeed>> all;
    for (const auto &[id, f] : entry->feeds)
        all.push_back(f);
    // A held feed without a client has been erased from feeds, so it is added here.
    if (entry->held && std::find(all.begin(), all.end(), entry->held) == all.end())
        all.push_back(entry->held);
    for (const auto &f : all)
        f->parkOn(replay);
    co_return QDateTime::fromMSecsSinceEpoch(at->ms).toLocalTime();
}

namespace {

// What the worker of locate reads: a stretch of one file and those after it.
struct WindowPart {
    QString path;
    // Where reading begins in this file: the window's start for the first part, 0 for those after
    // it.
    qint64 start = 0;
    // An unclosed file is still being written, so reading stops after it.
    bool closed = false;
};
struct WindowScan {
    std::vector<std::pair<qint64, qint64>> ranges;  // (start, length) per part read
    qint64 length = 0;
    // An offset into the joined buffer, not into a file; locate converts it.
    qint64 target = 0;
    std::optional<QByteArray> head;
};

// Joins up to wanted bytes from consecutive files into one buffer, so a keyframe is found on
// either side of a file boundary, then moves target to a keyframe or packet start. It runs on a
// worker and so gets paths and numbers instead of the shared TeeFile objects.
WindowScan scanWindow(std::vector<WindowPart> parts, qint64 wanted, qint64 target, bool after) {
    WindowScan out;
    QByteArray buffer;
    for (size_t i = 0; i < parts.size() && wanted > 0; ++i) {
        const WindowPart &part = parts[i];
        const QFileInfo info(part.path);
        const qint64 size = info.exists() ? info.size() : 0;
        // With start 300, size 1000 and wanted 1000 the range is 300 to 1000, which is 700 bytes;
        // the other 300 come from the start of the next part.
        const qint64 end = qMin(size, part.start + wanted);
        if (end > part.start) {
            out.ranges.emplace_back(part.start, end - part.start);
            wanted -= end - part.start;
        } else {
            // An empty range is still recorded, so that ranges[i] goes on belonging to parts[i]
            // here and in locate.
            out.ranges.emplace_back(part.start, 0);
        }
        if (!part.closed)
            break;
    }
    qint64 total = 0;
    for (const auto &[start, len] : out.ranges)
        total += len;
    buffer.reserve(total);
    for (size_t i = 0; i < out.ranges.size(); ++i) {
        const auto [start, len] = out.ranges[i];
        if (len == 0)
            continue;
        QFile f(parts[i].path);
        // Stops at the first failure and keeps what was read so far. Going on past a gap would put
        // the later bytes at wrong offsets.
        if (!f.open(QIODevice::ReadOnly) || !f.seek(start))
            break;
        const QByteArray got = f.read(len);
        buffer += got;
        if (got.size() < len)
            break;
    }
    out.length = buffer.size();
    if (buffer.isEmpty())
        return out;
    // The target may lie beyond what is on disk yet: with 500 bytes read, a target of 800 becomes
    // 499.
    qint64 h = qMin(target, out.length - 1);
    const std::optional<TsKeyframes> keys = tsKeyframes(buffer);
    if (keys && !keys->offsets.isEmpty()) {
        const auto &o = keys->offsets;
        // Needs ascending offsets. With keyframes at 0, 400 and 900 and h at 500, after picks 900
        // and otherwise 400 is taken; an h of exactly 400 stays 400 either way.
        const auto firstAfter = std::lower_bound(o.begin(), o.end(), h);
        const std::optional<qint64> atOrAfter = firstAfter == o.end() ? std::nullopt : std::optional<qint64>(*firstAfter);
        std::optional<qint64> atOrBefore;
        if (firstAfter != o.end() && *firstAfter == h)
            atOrBefore = h;
        else if (firstAfter != o.begin())
            atOrBefore = *(firstAfter - 1);
        // The preferred side when it has one, else the other (one of them always has).
        if (after)
            h = atOrAfter ? *atOrAfter : *atOrBefore;
        else
            h = atOrBefore ? *atOrBefore : *atOrAfter;
    } else {
        // Without keyframes the next packet start has to do; if none is found, h stays where it
        // is.
        const qsizetype at = tsSyncAt(QByteArrayView(buffer).sliced(h));
        if (at >= 0)
            h += at;
    }
    if (keys)
        out.head = keys->head;
    out.target = h;
    return out;
}

}  // namespace

// Finds the place in the recording for a time: estimates an offset from a file's index, has a
// worker scan the bytes around it, and maps the result back to a file and offset. Gives nullopt
// when nothing is indexed or readable.
QCoro::Task<std::optional<LiveTee::Located>> LiveTee::locate(std::shared_ptr<TeeEntry> entry, qint64 ms, bool after) {
    std::vector<std::shared_ptr<TeeFile>> indexed;
    for (const auto &f : entry->files)
        if (!f->index.empty())
            indexed.push_back(f);
    if (indexed.empty())
        co_return std::nullopt;
    // The last file that began at or before ms. A time before the first file falls back to that
    // first file.
    std::shared_ptr<TeeFile> chosen = indexed.front();
    for (const auto &f : indexed)
        if (f->index.front().first <= ms)
            chosen = f;
    const qint64 d = chosen->offsetAt(ms);
    // The window reaches e bytes to each side of d, cut off at the file's start. With e = 4000, d
    // = 10000 gives s = 6000, 8000 bytes wanted and target 4000; d = 1000 gives s = 0, 5000 wanted
    // and target 1000.
    const qint64 e = qBound(kMinWindow, qint64(std::llround(chosen->rate() * 8.0)), kMaxWindow);
    const qint64 s = qMax<qint64>(d - e, 0);
    std::vector<std::shared_ptr<TeeFile>> chain;
    std::vector<WindowPart> parts;
    // chain and parts grow in step, so an index into the scan's ranges also names the TeeFile.
    for (std::shared_ptr<TeeFile> f = chosen; f; f = f->next) {
        chain.push_back(f);
        parts.push_back({f->path, f == chosen ? s : 0, f->closed});
        if (!f->closed)
            break;
    }
    const WindowScan scan =
        co_await runWorker([parts, wanted = d + e - s, target = d - s, after] { return scanWindow(parts, wanted, target, after); });
    if (scan.length == 0)
        co_return std::nullopt;
    // Back from the buffer to a file: the range the target falls in, else the last one read.
    std::vector<size_t> read;
    // A scan length above zero means at least one range is not empty, so read.back() below is
    // valid.
    for (size_t i = 0; i < scan.ranges.size(); ++i)
        if (scan.ranges[i].second > 0)
            read.push_back(i);
    qint64 h = scan.target;
    size_t pick = read.back();
    for (size_t i : read) {
        // With ranges of 700 and 300 bytes, a target of 800 passes the first and becomes 100 in
        // the second.
        if (h < scan.ranges[i].second || i == read.back()) {
            pick = i;
            break;
        }
        h -= scan.ranges[i].second;
    }
    Located out;
    out.file = chain[pick];
    out.offset = scan.ranges[pick].first + h;
    out.head = scan.head;
    // The time belonging to the chosen offset; the requested time stands in if the file has none
    // for it.
    out.ms = out.file->msAt(out.offset).value_or(ms);
    co_return out;
}

// Unlike endReplay, this leaves the held upstream open for a while, so the player's next request
// can continue on the same connection.
void LiveTee::replayToLive(const QString &url) {
    const std::shared_ptr<TeeEntry> entry = entryOf(url);
    if (!entry)
        return;
    if (const std::shared_ptr<TeeReplay> replay = std::exchange(entry->replay, nullptr))
        replay->dispose();
    awaitTakeOver(entry);
}

// Gives a player kTakeOverMs to open the URL again. handle then takes the feed out of entry->held
// and adopts it; if nobody comes, the timer closes the upstream.
void LiveTee::awaitTakeOver(const std::shared_ptr<TeeEntry> &entry) {
    if (entry->takeOverTimer)
        entry->takeOverTimer->stop();
    if (!entry->held)
        return;
    if (!entry->takeOverTimer)
        entry->takeOverTimer = Clock::timer();
    // Weak references, so a waiting timer keeps neither the entry nor the feed alive.
    std::weak_ptr<TeeEntry> weak = entry;
    std::weak_ptr<LiveTeeFeed> weakFeed = entry->held;
    entry->takeOverTimer->start(kTakeOverMs, [weak, weakFeed] {
        const auto e = weak.lock();
        const auto f = weakFeed.lock();
        // The feed may have been adopted, or put to use by a new replay or ring, since the timer
        // started; then it has to stay connected.
        if (!e || !f || e->held != f || e->replay || e->shift)
            return;
        e->clearHeld();
        f->end();
    });
}

void LiveTee::endReplay(const QString &url) {
    if (const std::shared_ptr<TeeEntry> entry = entryOf(url))
        endReplayOf(entry);
}

void LiveTee::endReplayOf(const std::shared_ptr<TeeEntry> &entry) {
    if (const std::shared_ptr<TeeReplay> replay = std::exchange(entry->replay, nullptr))
        replay->dispose();
    // With a ring running, the held feed is the one filling it and must stay.
    if (entry->shift)
        return;
    // clearHeld drops the entry's reference, so a copy is needed to end the feed afterwards.
    const std::shared_ptr<LiveTeeFeed> held = entry->held;
    entry->clearHeld();
    if (held)
        held->end();
}

bool LiveTee::isReplaying(const QString &url) const {
    const auto entry = entryOf(url);
    return entry && entry->replay;
}

bool LiveTee::replayNeeds(const QString &url, const QString &path) const {
    const auto entry = entryOf(url);
    return entry && entry->replay && entry->replay->needs(path);
}

// ---- requests ----

void LiveTee::handle(HttpExchange *exchange) {
    const HttpRequest &r = exchange->request();
    const QStringList parts = r.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const auto it = parts.isEmpty() ? m_entries.end() : m_entries.find(parts.first());
    if (it == m_entries.end()) {
        exchange->respond(404);
        return;
    }
    if (r.method != "GET" && r.method != "HEAD") {
        exchange->respond(405);
        return;
    }
    const std::shared_ptr<TeeEntry> entry = it->second;
    std::shared_ptr<TeeKept> source = entry->shift;
    if (!source && entry->replay) {
        if (entry->replay->finished && !entry->replay->disposed)
            endReplayOf(entry);  // everything was delivered: live again
        else
            source = entry->replay;
    }
    if (source) {
        const int id = ++entry->lastFeedId;
        // This feed has no upstream and nothing to reopen; its bytes come from the kept source,
        // which another feed fills.
        auto feed = std::make_shared<LiveTeeFeed>(entry, id, nullptr, LiveTeeFeed::Reopen{});
        entry->feeds[id] = feed;
        // serve sets the client and sends the head, which must precede the bytes that feedFrom
        // begins to write.
        feed->serve(exchange, false);
        feed->feedFrom(source);
        return;
    }
    // The hold is released before adoption, so that the feed lives by its client again. One that
    // has lost its upstream is ended, and a new connection takes its place.
    if (entry->held) {
        const std::shared_ptr<LiveTeeFeed> held = entry->held;
        entry->clearHeld();
        if (!held->isCancelled() && held->hasUpstream()) {
            held->adopt(++entry->lastFeedId, exchange);
            return;
        }
        held->end();
    }
    openNew(QPointer<HttpExchange>(exchange), entry);
}

QCoro::Task<> LiveTee::openNew(QPointer<HttpExchange> exchange, std::shared_ptr<TeeEntry> entry) {
    HttpHeaderList headers;
    // The request is read before the first await, as the exchange may be gone after it.
    for (const auto &h : exchange->request().headers)
        if (!dropsHeader(h.first))
            headers.append(h);
    const QByteArray method = exchange->request().method;
    UpstreamBody::Options options;
    options.method = method;
    options.headers = headers;
    options.followRedirects = 5;
    QPointer<LiveTee> self(this);
    auto *body = new UpstreamBody(entry->upstream, options, this);
    co_await answeredOf(body);
    if (!self)
        co_return;
    // The client left before the upstream answered, so the connection has nobody to serve.
    if (!exchange) {
        body->cancel();
        body->deleteLater();
        co_return;
    }
    if (!body->hasHead()) {
        if (!exchange->isAnswered())
            exchange->respond(502);
        body->deleteLater();
        co_return;
    }
    HttpHeaderList copied;
    for (const char *name : {"content-type", "content-range", "accept-ranges", "icy-name", "icy-metaint"}) {
        if (body->headerCount(name) > 1) {
            // Which of them would be the one to pass on is anybody's guess.
            body->cancel();
            body->deleteLater();
            if (!exchange->isAnswered())
                exchange->respond(502);
            co_return;
        }
        if (body->hasHeader(name))
            copied.append({QByteArray(name), body->header(name)});
    }
    // The upstream's status goes to the client even when it is an error; -1 stands for an unknown
    // length.
    exchange->beginStream(body->status(), copied, body->length().value_or(-1));
    // Being the newest id makes this the feed whose bytes are recorded; an older feed of the entry
    // stops writing unless it is held.
    const int id = ++entry->lastFeedId;
    LiveTeeFeed::Reopen reopen;
    if (method == "GET" && !body->length()) {
        // A live, unbounded body: worth connecting again when it breaks.
        reopen = [self, url = entry->upstream, options]() -> QCoro::Task<UpstreamBody *> {
            // The captures live in the closure stored in the feed, not in the coroutine, so the
            // feed must outlive this call. lost holds a reference to itself for that.
            if (!self)
                co_return nullptr;
            auto *again = new UpstreamBody(url, options, self.data());
            co_await answeredOf(again);
            // A 2xx that already ended still hands on what it brought.
            if (again->hasHead() && again->isSuccess())
                co_return again;
            again->cancel();
            again->deleteLater();
            co_return nullptr;
        };
    }
    auto feed = std::make_shared<LiveTeeFeed>(entry, id, body, std::move(reopen));
    entry->feeds[id] = feed;
    // The client must be set before listen, which pumps at once what has already arrived.
    feed->serve(exchange, true);
    feed->listen(body->isSuccess());
}

// ---- one feed ----

LiveTeeFeed::LiveTeeFeed(std::shared_ptr<TeeEntry> entry, int id, UpstreamBody *response, Reopen reopen)
    : m_entry(std::move(entry)), m_id(id), m_response(response), m_hadResponse(response != nullptr),
      m_reopen(std::move(reopen)) {
    // The body now belongs to the feed and no longer to the relay.
    if (m_response) {
        m_response->setParent(this);
        // A disk that cannot keep up holds the upstream back, not the memory.
        connect(&DiskWriter::shared(), &DiskWriter::drained, this, &LiveTeeFeed::pump);
    }
}

LiveTeeFeed::~LiveTeeFeed() {
    if (m_response)
        m_response->cancel();
}

bool LiveTeeFeed::isHeld() const { return m_entry->held.get() == this; }

void LiveTeeFeed::wire(HttpExchange *exchange) {
    connect(exchange, &HttpExchange::drained, this, [this, exchange] {
        // After an adoption the old exchange may still send signals; they must not unpause the new
        // client.
        if (m_out != exchange)
            return;
        m_paused = false;
        // Wakes a pumpKept loop that waits for the client to take more.
        if (m_source)
            m_source->signal();
        pump();
    });
    auto away = [this, exchange] {
        // A client that was handed on to another feed, or replaced by adoption, is not ours.
        if (m_out == exchange || (!m_out && !m_gone))
            gone();
    };
    connect(exchange, &HttpExchange::peerClosed, this, away);
    // A QPointer is already null when destroyed is emitted, which is why the test above also
    // accepts an empty m_out.
    connect(exchange, &QObject::destroyed, this, away);
}

void LiveTeeFeed::serve(HttpExchange *exchange, bool headSent) {
    m_out = exchange;
    wire(exchange);
    if (!headSent)
        exchange->beginStream(200, kStreamHead, -1);
}

// ok is false for an error response: its body reaches the client but is neither recorded nor
// followed by a reconnect.
void LiveTeeFeed::listen(bool ok) {
    m_ok = ok;
    m_connectedAt = Clock::monotonicMs();
    if (!m_response)
        return;
    connect(m_response, &UpstreamBody::readyRead, this, &LiveTeeFeed::pump);
    connect(m_response, &UpstreamBody::finished, this, &LiveTeeFeed::pump);
    // Bytes or an end that arrived before the connects above will not be signalled again.
    pump();
}

void LiveTeeFeed::pump() {
    // Handling a chunk or the end can drop the last other reference to this feed while the loop
    // still uses it.
    const std::shared_ptr<LiveTeeFeed> keep = shared_from_this();
    const TeeEntry &entry = *m_entry;
    while (m_response && m_response->bytesAvailable() > 0) {
        // A client that cannot take more holds its upstream back (unless it reads from disk).
        if (!m_source && m_paused && !m_gone)
            return;
        // Matches the places where onChunk writes to a file or the ring. While the writer is
        // behind, the bytes stay in the response, and DiskWriter::drained calls pump again.
        const bool toDisk = (entry.sink && (m_id == entry.lastFeedId || isHeld())) || (entry.shift && isHeld());
        if (toDisk && DiskWriter::shared().backlogged())
            return;
        onChunk(m_response->read(64 * 1024));
    }
    // Reached just when the response is empty, so an early return above cannot lose the last bytes
    // of a finished body.
    if (m_response && m_response->isFinished())
        onUpstreamDone();
}

void LiveTeeFeed::onChunk(QByteArray chunk) {
    // After a reconnect the new bytes may begin in mid-packet. They are cut to the first packet
    // start before they reach file, ring or client; a chunk without one is dropped and the next is
    // tried.
    if (m_resync) {
        const qsizetype at = tsSyncAt(chunk);
        if (at < 0)
            return;
        m_resync = false;
        if (at > 0)
            chunk = chunk.sliced(at);
    }
    TeeEntry &entry = *m_entry;
    // Written before it goes anywhere else: a replay can go on at the file's length.
    if (m_ok && (m_id == entry.lastFeedId || isHeld()))
        entry.write(chunk);
    // The client of a ring reads from the ring, so sending the chunk on here would deliver it
    // twice.
    if (entry.shift && isHeld()) {
        entry.shift->add(chunk);
        return;
    }
    if (m_source || m_gone || !m_out || m_out->isFinished() || m_out->peerGone())
        return;
    // Cut for a newly adopted client alone; the file above has received the whole chunk.
    if (m_needSync) {
        const qsizetype at = tsSyncAt(chunk);
        if (at < 0)
            return;
        m_needSync = false;
        if (at > 0)
            chunk = chunk.sliced(at);
    }
    // Paused exactly when the exchange will report the drain: it compares before sending, so
    // the chunk framing it adds may not tip the balance.
    const bool full = m_out->bufferedBytes() + chunk.size() >= HttpExchange::kDrainMark;
    // A chunk that fills the buffer is still sent whole; the pause holds back the next one.
    m_out->write(chunk);
    if (full)
        m_paused = true;
}

// The response is detached before lost runs, so that late signals from it cannot bring pump back
// to a finished body.
void LiveTeeFeed::onUpstreamDone() {
    UpstreamBody *done = m_response;
    m_response = nullptr;
    if (done) {
        done->disconnect(this);
        done->deleteLater();
    }
    lost();
}

// Decides between reconnecting and ending after the upstream stops. A feed that was cancelled, or
// has no client and is not held, does nothing.
QCoro::Task<> LiveTeeFeed::lost() {
    const std::shared_ptr<LiveTeeFeed> keep = shared_from_this();
    if (m_cancelled || (m_gone && !isHeld()))
        co_return;
    const qint64 age = m_connectedAt ? Clock::monotonicMs() - *m_connectedAt : 0;
    // A connection that lasted under a second counts as a refusal and is not tried again.
    if (!m_reopen || !m_ok || age < 1000) {
        ended();
        co_return;
    }
    if (age > 30000)
        m_retries = 0;
    // Connections of five seconds each are followed by four reconnects, using kWaits[0] to
    // kWaits[3]; the fifth loss ends the feed. One that lasted over 30 seconds starts the count
    // again.
    if (m_retries >= 4) {
        ended();
        co_return;
    }
    co_await Clock::delay(kWaits[m_retries]);
    ++m_retries;
    // Client, hold and upstream can change during the delay, and again during the reopen, so the
    // same test follows both.
    if (m_cancelled || (m_gone && !isHeld()))
        co_return;
    UpstreamBody *again = co_await m_reopen();
    // One failed reopen ends the feed without using up the remaining retries.
    if (!again) {
        if (!m_cancelled && !(m_gone && !isHeld()))
            ended();
        co_return;
    }
    if (m_cancelled || (m_gone && !isHeld())) {
        again->cancel();
        again->deleteLater();
        co_return;
    }
    m_response = again;
    again->setParent(this);
    m_connectedAt = Clock::monotonicMs();
    m_resync = true;
    connect(again, &UpstreamBody::readyRead, this, &LiveTeeFeed::pump);
    connect(again, &UpstreamBody::finished, this, &LiveTeeFeed::pump);
    pump();
}

void LiveTeeFeed::ended() {
    if (isHeld()) {
        // Tells the ring or replay that nothing more will come. The hold stays, and their clients
        // can still read what was kept.
        if (m_entry->shift)
            m_entry->shift->markEnded();
        if (m_entry->replay)
            m_entry->replay->markEnded();
        if (!m_entry->shift && !m_entry->replay)
            m_entry->clearHeld();
        return;
    }
    // A client on a kept source is closed by pumpKept once that source is done.
    if (!m_source)
        closeOut();
}

void LiveTeeFeed::closeOut() {
    if (m_out && !m_out->isFinished())
        m_out->finish();
}

// Handles a client that has left. Without a hold the upstream is closed too; with one it goes on
// filling file or ring, and entry->held keeps the feed alive after releaseLater lets go.
void LiveTeeFeed::gone() {
    if (m_gone)
        return;
    const std::shared_ptr<LiveTeeFeed> keep = shared_from_this();
    m_gone = true;
    m_paused = false;
    const auto it = m_entry->feeds.find(m_id);
    if (it != m_entry->feeds.end() && it->second.get() == this)
        m_entry->feeds.erase(it);
    if (!isHeld())
        cancelUpstream();
    releaseLater(keep);
}

// Ends client and upstream alike, whether held or not. Dropping m_source first makes a running
// pumpKept loop stop.
void LiveTeeFeed::end() {
    const std::shared_ptr<LiveTeeFeed> keep = shared_from_this();
    m_source.reset();
    closeOut();
    m_gone = true;
    const auto it = m_entry->feeds.find(m_id);
    if (it != m_entry->feeds.end() && it->second.get() == this)
        m_entry->feeds.erase(it);
    cancelUpstream();
    releaseLater(keep);
}

void LiveTeeFeed::cancelUpstream() {
    // Set even without a response: a lost() that is waiting to reconnect sees it and gives up.
    m_cancelled = true;
    if (UpstreamBody *r = m_response) {
        m_response = nullptr;
        r->disconnect(this);
        r->cancel();  // closed now, not drained
        r->deleteLater();
    }
}

// Gives a held feed a new client on the same upstream connection. The new id is the entry's
// latest, so the feed goes on recording after it is no longer held.
void LiveTeeFeed::adopt(int id, HttpExchange *exchange) {
    const std::shared_ptr<LiveTeeFeed> keep = shared_from_this();
    m_id = id;
    QPointer<HttpExchange> old = m_out;
    // Replaced before the old exchange is finished, so that its signals fail the m_out test in
    // wire.
    m_out = exchange;
    wire(exchange);
    if (old && old != exchange && !old->isFinished())
        old->finish();
    m_gone = false;
    m_source.reset();
    ++m_pumpGeneration;
    // The upstream is in mid-stream, so the new client starts at the next packet start.
    m_needSync = true;
    m_paused = false;
    m_entry->feeds[id] = keep;
    exchange->beginStream(200, kStreamHead, -1);
    pump();
}

void LiveTeeFeed::resumeUpstream() {
    // The upstream was only ever paused for this client; kept bytes are read at its pace.
    m_paused = false;
    // Queued, so the caller completes its switch of source before more chunks come in.
    QMetaObject::invokeMethod(this, &LiveTeeFeed::pump, Qt::QueuedConnection);
}

// Silences the client without closing it: a set m_source keeps live bytes away, and the new
// generation stops a running pumpKept loop. The upstream meanwhile flows on into the file.
void LiveTeeFeed::parkOn(std::shared_ptr<TeeKept> source) {
    if (source->isReader(this))
        source->clearReader();
    m_source = std::move(source);
    ++m_pumpGeneration;
    resumeUpstream();
}

void LiveTeeFeed::feedFrom(std::shared_ptr<TeeKept> source, bool goOn) {
    m_source = source;
    // Another feed reading this source loses its place here, and its pumpKept loop ends at the
    // isReader test.
    source->setReader(weak_from_this());
    if (source->isReplay()) {
        auto *replay = static_cast<TeeReplay *>(source.get());
        // A replay that has just been moved is read as it stands, with neither toPacket nor a new
        // pending head. The flag is used up, so the next client to join counts as a late one.
        const bool moved = std::exchange(replay->moved, false);
        if (goOn)
            replay->pending.reset();
        else if (!moved) {
            // A client joining a running replay starts with the head, at a packet start.
            replay->toPacket();
            replay->pending = replay->head;
        }
    }
    resumeUpstream();
    // The new generation makes an earlier loop of this feed stop, so two loops do not write to one
    // client.
    pumpKept(std::move(source), ++m_pumpGeneration);
}

bool LiveTeeFeed::clientTakes() const {
    return m_out && !m_out->isFinished() && !m_out->peerGone() && m_out->bufferedBytes() < HttpExchange::kDrainMark;
}

// Copies kept bytes to the client at the client's pace. Source, generation and client are tested
// again after each read, as a park, an adoption or a leaving client may have intervened.
QCoro::Task<> LiveTeeFeed::pumpKept(std::shared_ptr<TeeKept> source, int generation) {
    const std::shared_ptr<LiveTeeFeed> keep = shared_from_this();
    const auto mine = [&] { return m_source == source && m_pumpGeneration == generation && !m_gone; };
    while (mine() && source->isReader(this)) {
        if (!m_out || m_out->isFinished() || m_out->peerGone())
            break;
        if (!clientTakes()) {
            // The drained signal handled in wire ends this wait through signal(); the conditions
            // are then tested afresh.
            co_await source->wait();
            continue;
        }
        const std::optional<QByteArray> chunk = co_await source->read(this);
        if (!chunk || !mine() || !m_out || m_out->isFinished() || m_out->peerGone())
            break;
        m_out->write(*chunk);
    }
    // A loop that has been replaced must not close the client, which now belongs to its successor
    // or is parked.
    if (m_source == source && m_pumpGeneration == generation && source->endsClient())
        closeOut();
}

}  // namespace vexo
