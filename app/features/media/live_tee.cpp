/*
 * Relays live streams through a loopback HTTP server, so one upstream connection can serve a
 * player and a recording tap at once and outlive the player's own connection. urlFor() files an
 * upstream address under a random token; a request for that token is answered from kept data, by a
 * held feed that takes the new client over, or by a new upstream connection. Each feed pumps its
 * upstream body to the entry's tap, then to the shift or the client, and connects again when an
 * endless stream breaks. Entry and feeds share lastFeedId and held, which decide whose bytes reach
 * the tap. Signals and coroutines can drop the last reference to a feed in the middle of a call,
 * so many methods first take a shared pointer to themselves.
 */
#include "features/media/live_tee.h"

#include "core/clock.h"
#include "core/http_server.h"
#include "features/media/ts_scan.h"
#include "features/media/upstream_body.h"

#include <QCoro/QCoroSignal>
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QRandomGenerator>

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

QCoro::Task<> answeredOf(UpstreamBody *body) {
    // A signal that has already fired would never wake the wait below, so a body that has its head
    // or is finished returns at once.
    if (body->hasHead() || body->isFinished())
        co_return;
    co_await qCoro(body, &UpstreamBody::answered);
}

// The token is the first path segment: "/<token>/live.ts" gives the token. A bare path works as
// well as a full URL, which handle() relies on. Empty when there is none.
QString tokenOf(const QString &url) {
    const QUrl u(url);
    if (!u.isValid())
        return {};
    const QStringList parts = u.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.first();
}

// The head for clients that get no upstream head: those fed from kept data and those taken over by
// adopt().
const HttpHeaderList kStreamHead{{"Content-Type", "video/mp2t"}};

// Keeps a feed alive until the event loop turns: it may be leaving its own slot.
void releaseLater(std::shared_ptr<LiveTeeFeed> feed) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), [feed] { Q_UNUSED(feed); }, Qt::QueuedConnection);
}

}  // namespace

// Stops a take-over wait left from an earlier hold; holdNewest() starts its own after this call.
void LiveTeeEntry::hold(std::shared_ptr<LiveTeeFeed> feed) {
    held = std::move(feed);
    if (takeOverTimer)
        takeOverTimer->stop();
}

// This may drop the last reference to the feed, so callers that still need it take a copy first.
void LiveTeeEntry::clearHeld() {
    held.reset();
    if (takeOverTimer)
        takeOverTimer->stop();
}

// ---- the relay ----

LiveTee *LiveTee::shared() {
    static LiveTee *tee = new LiveTee;
    return tee;
}

LiveTee::LiveTee(QObject *parent) : QObject(parent) {}

LiveTee::~LiveTee() {
    for (auto &[token, entry] : m_entries)
        tearDown(entry);
}

HttpServer *LiveTee::ensureServer() {
    // A server that no longer listens is replaced, and the new one may get another port, since
    // port 0 lets the system choose.
    if (m_server && m_server->isListening())
        return m_server;
    // One bind, made here at once: concurrent callers all find it done.
    auto *server = new HttpServer(this);
    HttpServer::Limits limits = server->limits();
    limits.keepAliveIdleMs = 30000;
    server->setLimits(limits);
    server->setFallback([this](HttpExchange *ex) { handle(ex); });
    if (!server->listen(QHostAddress::LocalHost, 0)) {
        // m_server is not set on failure, so the next call tries to listen again.
        delete server;
        return nullptr;
    }
    m_server = server;
    return server;
}

void LiveTee::stopServerForTest() {
    if (!m_server)
        return;
    m_server->close();
    m_server->deleteLater();
    m_server = nullptr;
}

quint16 LiveTee::port() const { return m_server && m_server->isListening() ? m_server->port() : 0; }

QNetworkAccessManager *LiveTee::client() {
    if (!m_client)
        m_client = new QNetworkAccessManager(this);
    return m_client;
}

// Throws when the address is not a web URL or the server cannot listen; no entry is filed in
// either case.
QCoro::Task<QString> LiveTee::urlFor(QString upstream) {
    const QUrl url(upstream, QUrl::StrictMode);
    if (!UpstreamBody::isWebUrl(url))
        throw LiveTeeUrlException("only http and https streams are relayed");
    HttpServer *server = ensureServer();
    if (!server)
        throw std::runtime_error("the live relay could not listen");
    QByteArray raw(16, Qt::Uninitialized);
    // The 16 bytes are filled as four 32-bit numbers and become 32 hex digits. The token is what a
    // request is matched by, so it comes from the system generator.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(raw.data()),
                                         reinterpret_cast<quint32 *>(raw.data() + 16));
    const QString token = QString::fromLatin1(raw.toHex());
    auto entry = std::make_shared<LiveTeeEntry>();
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
            return !e->recordingFile && !e->held && !e->shift && !e->replay;
        });
        // With every entry in use nothing is removed, and the count stays above kMaxEntries until
        // a later call finds a free one.
        if (it == m_order.end())
            return;
        // The copy keeps the entry alive for tearDown() once the map has let go of it.
        const std::shared_ptr<LiveTeeEntry> entry = m_entries[*it];
        m_entries.erase(*it);
        m_order.erase(it);
        tearDown(entry);
    }
}

// Only the held feed is ended. A feed that is serving a client without being held goes on after
// its entry has left m_entries.
void LiveTee::tearDown(const std::shared_ptr<LiveTeeEntry> &entry) {
    entry->tap = nullptr;
    if (entry->shift) {
        entry->shift->dispose();
        entry->shift.reset();
    }
    if (entry->replay) {
        entry->replay->dispose();
        entry->replay.reset();
    }
    if (entry->held) {
        const std::shared_ptr<LiveTeeFeed> held = entry->held;
        entry->clearHeld();
        held->end();
    }
}

// The host is compared as text, so the same address written with "localhost" is not owned.
bool LiveTee::owns(const QString &url) const {
    const QUrl u(url);
    if (!u.isValid() || u.host() != QLatin1String("127.0.0.1") || !m_server || !m_server->isListening())
        return false;
    if (u.port() != int(m_server->port()))
        return false;
    return m_entries.count(tokenOf(url)) > 0;
}

// Looks at the token alone; host and port are checked only in owns().
std::shared_ptr<LiveTeeEntry> LiveTee::entryOf(const QString &url) const {
    const auto it = m_entries.find(tokenOf(url));
    return it == m_entries.end() ? nullptr : it->second;
}

// Replaces the tap and the recording mark together. While the mark is set, evict() passes the
// entry over. An unknown URL is ignored.
void LiveTee::setTap(const QString &url, std::function<void(const QByteArray &)> tap, bool recordingFile) {
    if (const auto entry = entryOf(url)) {
        entry->tap = std::move(tap);
        entry->recordingFile = recordingFile;
    }
}

void LiveTee::setShift(const QString &url, std::shared_ptr<LiveTeeKept> shift) {
    if (const auto entry = entryOf(url))
        entry->shift = std::move(shift);
}

void LiveTee::setReplay(const QString &url, std::shared_ptr<LiveTeeKept> replay) {
    if (const auto entry = entryOf(url))
        entry->replay = std::move(replay);
}

// Marks the newest feed as held so that its upstream survives the loss of its client. False when
// that feed is gone or has no upstream at the moment, for example while it waits to connect again.
bool LiveTee::holdNewest(const QString &url) {
    const auto entry = entryOf(url);
    if (!entry)
        return false;
    const auto it = entry->feeds.find(entry->lastFeedId);
    if (it == entry->feeds.end() || !it->second->hasUpstream())
        return false;
    const std::shared_ptr<LiveTeeFeed> feed = it->second;
    entry->hold(feed);
    if (!entry->takeOverTimer)
        entry->takeOverTimer = Clock::timer();
    // The entry owns the timer, so a strong pointer in the callback would keep the entry alive
    // through itself.
    std::weak_ptr<LiveTeeEntry> weak = entry;
    std::weak_ptr<LiveTeeFeed> weakFeed = feed;
    // Unless hold() or clearHeld() stops the timer first, the feed ends after kTakeOverMs. The
    // comparison with held leaves a feed alone that has since been replaced.
    entry->takeOverTimer->start(kTakeOverMs, [weak, weakFeed] {
        const auto e = weak.lock();
        const auto f = weakFeed.lock();
        if (!e || !f || e->held != f)
            return;
        e->clearHeld();
        f->end();
    });
    return true;
}

// Also ends a held feed when no replay is set.
void LiveTee::endReplay(const QString &url) {
    const auto entry = entryOf(url);
    if (!entry)
        return;
    if (entry->replay) {
        entry->replay->dispose();
        entry->replay.reset();
    }
    if (entry->held) {
        const std::shared_ptr<LiveTeeFeed> held = entry->held;
        entry->clearHeld();
        held->end();
    }
}

bool LiveTee::hasHeld(const QString &url) const {
    const auto entry = entryOf(url);
    return entry && entry->held;
}

int LiveTee::feedCount(const QString &url) const {
    const auto entry = entryOf(url);
    return entry ? int(entry->feeds.size()) : 0;
}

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
    const std::shared_ptr<LiveTeeEntry> entry = it->second;
    // The shift goes before the replay when both are set.
    std::shared_ptr<LiveTeeKept> source = entry->shift ? entry->shift : entry->replay;
    // A replay played to its end gives way to the live stream: endReplay() clears the held feed
    // too, so the request goes on to openNew().
    if (source && source == entry->replay && source->finished() && !source->disposed()) {
        endReplay(r.path);
        source.reset();
    }
    if (source) {
        const int id = ++entry->lastFeedId;
        auto feed = std::make_shared<LiveTeeFeed>(entry, id, nullptr, LiveTeeFeed::Reopen{});
        entry->feeds[id] = feed;
        // serve() comes before feedFrom(), so the client is in place when the source calls
        // canTake() or deliver().
        feed->serve(exchange, false);
        feed->feedFrom(source);
        return;
    }
    if (entry->held) {
        const std::shared_ptr<LiveTeeFeed> held = entry->held;
        entry->clearHeld();
        if (!held->isCancelled() && held->hasUpstream()) {
            // The adopted feed gets the newest id, which keeps its bytes going to the tap although
            // it is no longer held.
            held->adopt(++entry->lastFeedId, exchange);
            return;
        }
        held->end();
    }
    openNew(QPointer<HttpExchange>(exchange), entry);
}

// handle() does not wait for this coroutine, so the arguments are taken by value and the exchange
// through a QPointer, which reads null once the client's exchange is deleted.
QCoro::Task<> LiveTee::openNew(QPointer<HttpExchange> exchange, std::shared_ptr<LiveTeeEntry> entry) {
    HttpHeaderList headers;
    for (const auto &h : exchange->request().headers)
        if (!dropsHeader(h.first))
            headers.append(h);
    const QByteArray method = exchange->request().method;
    UpstreamBody::Options options;
    options.method = method;
    options.headers = headers;
    options.followRedirects = 5;
    options.webOnly = true;
    QPointer<LiveTee> self(this);
    auto *body = new UpstreamBody(client(), entry->upstream, options, this);
    co_await answeredOf(body);
    // The relay itself may be gone after the wait; its members must not be touched then.
    if (!self)
        co_return;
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
    for (const char *name : {"content-type", "content-range", "accept-ranges", "icy-name", "icy-metaint"})
        if (body->hasHeader(name))
            copied.append({QByteArray(name), body->header(name)});
    exchange->beginStream(body->status(), copied, body->length().value_or(-1));
    // The id is taken after the wait, so of two requests opening at once the one answered last
    // counts as newest.
    const int id = ++entry->lastFeedId;
    LiveTeeFeed::Reopen reopen;
    // A HEAD request or a body of known length gets no reopen function, and lost() then ends the
    // feed at the first break.
    if (method == "GET" && !body->length()) {
        // A live, unbounded body: worth connecting again when it breaks.
        reopen = [self, url = entry->upstream, options]() -> QCoro::Task<UpstreamBody *> {
            if (!self)
                co_return nullptr;
            auto *again = new UpstreamBody(self->client(), url, options, self.data());
            co_await answeredOf(again);
            if (again->hasHead() && again->isSuccess() && !again->isFinished())
                co_return again;
            again->cancel();
            again->deleteLater();
            co_return nullptr;
        };
    }
    auto feed = std::make_shared<LiveTeeFeed>(entry, id, body, std::move(reopen));
    // Filed before listen(), which pumps at once and may already lead to gone(), where the feed is
    // looked up by its id.
    entry->feeds[id] = feed;
    feed->serve(exchange, true);
    feed->listen(body->isSuccess());
}

// ---- one feed ----

LiveTeeFeed::LiveTeeFeed(std::shared_ptr<LiveTeeEntry> entry, int id, UpstreamBody *response, Reopen reopen)
    : m_entry(std::move(entry)), m_id(id), m_response(response), m_reopen(std::move(reopen)) {
    if (m_response)
        m_response->setParent(this);
}

LiveTeeFeed::~LiveTeeFeed() {
    if (m_response)
        m_response->cancel();
}

bool LiveTeeFeed::isHeld() const { return m_entry->held.get() == this; }

// A feed can change clients, so each handler remembers its exchange and compares it with m_out; a
// late signal from a replaced client is ignored.
void LiveTeeFeed::wire(HttpExchange *exchange) {
    connect(exchange, &HttpExchange::drained, this, [this, exchange] {
        if (m_out != exchange)
            return;
        m_paused = false;
        if (m_source)
            m_source->wake();
        pump();
    });
    auto away = [this, exchange] {
        // A client that was handed on to another feed, or replaced by adoption, is not ours.
        if (m_out == exchange || (!m_out && !m_gone))
            gone();
    };
    connect(exchange, &HttpExchange::peerClosed, this, away);
    connect(exchange, &QObject::destroyed, this, away);
}

void LiveTeeFeed::serve(HttpExchange *exchange, bool headSent) {
    m_out = exchange;
    wire(exchange);
    if (!headSent)
        exchange->beginStream(200, kStreamHead, -1);
}

// ok is false for an upstream error status: the client still gets that body, but the tap does not,
// and no new connection is tried. The closing pump() takes bytes that came before the signals were
// connected.
void LiveTeeFeed::listen(bool ok) {
    m_ok = ok;
    m_connectedAt = Clock::monotonicMs();
    if (!m_response)
        return;
    connect(m_response, &UpstreamBody::readyRead, this, &LiveTeeFeed::pump);
    connect(m_response, &UpstreamBody::finished, this, &LiveTeeFeed::pump);
    pump();
}

void LiveTeeFeed::pump() {
    const std::shared_ptr<LiveTeeFeed> keep = shared_from_this();
    // m_response is tested on each turn, because handing on a chunk can cancel the upstream.
    // Returning while paused leaves the rest unread, and the drained signal calls pump() again.
    while (m_response && m_response->bytesAvailable() > 0) {
        // A client that cannot take more holds its upstream back (unless it reads from disk).
        if (!m_source && m_paused && !m_gone)
            return;
        onChunk(m_response->read(64 * 1024));
    }
    // Reached only when no bytes are left, so the tail of a finished body is passed on before the
    // loss is handled.
    if (m_response && m_response->isFinished())
        onUpstreamDone();
}

void LiveTeeFeed::onChunk(QByteArray chunk) {
    // After a reconnect the bytes may start inside a packet. Chunks are dropped until one holds a
    // sync point, and the rest goes to tap, shift and client alike: with a sync at 100, a
    // 1000-byte chunk keeps its last 900.
    if (m_resync) {
        const qsizetype at = tsSyncAt(chunk);
        if (at < 0)
            return;
        m_resync = false;
        if (at > 0)
            chunk = chunk.sliced(at);
    }
    LiveTeeEntry &entry = *m_entry;
    // An older feed that is not held is kept out of the tap, so two connections running side by
    // side do not mix in a recording.
    if (m_ok && (m_id == entry.lastFeedId || isHeld()) && entry.tap)
        entry.tap(chunk);
    // The held feed writes only to the shift; clients are then served from there.
    if (entry.shift && isHeld()) {
        entry.shift->append(chunk);
        return;
    }
    if (m_source || m_gone || !m_out || m_out->isFinished() || m_out->peerGone())
        return;
    // Set by adopt() for the new client alone. It comes after the tap, which has followed the
    // stream all along and must not lose these bytes.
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
    m_out->write(chunk);
    if (full)
        m_paused = true;
}

void LiveTeeFeed::onUpstreamDone() {
    UpstreamBody *done = m_response;
    // Cleared before anything else, so a nested pump() finds no upstream and cannot handle the
    // same end twice.
    m_response = nullptr;
    if (done) {
        done->disconnect(this);
        done->deleteLater();
    }
    lost();
}

// Runs on after the caller has returned; keep holds the feed, and the m_reopen function with it,
// through the waits. After each wait the feed may have been cancelled or have lost its client, so
// the same test is repeated.
QCoro::Task<> LiveTeeFeed::lost() {
    const std::shared_ptr<LiveTeeFeed> keep = shared_from_this();
    if (m_cancelled || (m_gone && !isHeld()))
        co_return;
    const qint64 age = m_connectedAt ? Clock::monotonicMs() - *m_connectedAt : 0;
    // A connection that broke within a second is not tried again.
    if (!m_reopen || !m_ok || age < 1000) {
        ended();
        co_return;
    }
    // More than 30 seconds of streaming earns a fresh set of retries. With connections of 5
    // seconds each, four losses wait for kWaits[0] to kWaits[3] and the fifth ends the feed.
    if (age > 30000)
        m_retries = 0;
    if (m_retries >= 4) {
        ended();
        co_return;
    }
    co_await Clock::delay(kWaits[m_retries]);
    ++m_retries;
    if (m_cancelled || (m_gone && !isHeld()))
        co_return;
    UpstreamBody *again = co_await m_reopen();
    // A failed reconnect ends the feed at once; the remaining retries are for streams that connect
    // and break again.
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

// A held feed stays held and marks its kept data as ended. A feed reading from a source leaves the
// client open, since the source still supplies it.
void LiveTeeFeed::ended() {
    if (isHeld()) {
        if (m_entry->shift)
            m_entry->shift->markEnded();
        if (m_entry->replay)
            m_entry->replay->markEnded();
        if (!m_entry->shift && !m_entry->replay)
            m_entry->clearHeld();
        return;
    }
    if (!m_source)
        closeOut();
}

void LiveTeeFeed::closeOut() {
    if (m_out && !m_out->isFinished())
        m_out->finish();
}

void LiveTeeFeed::gone() {
    if (m_gone)
        return;
    const std::shared_ptr<LiveTeeFeed> keep = shared_from_this();
    m_gone = true;
    // A held feed goes on without a client, and a pause left set would outlive the client whose
    // drain could lift it.
    m_paused = false;
    const auto it = m_entry->feeds.find(m_id);
    if (it != m_entry->feeds.end() && it->second.get() == this)
        m_entry->feeds.erase(it);
    // Held, the upstream stays open for adopt() or the shift; otherwise nobody needs it.
    if (!isHeld())
        cancelUpstream();
    releaseLater(keep);
}

// Unlike gone(), this closes the client and cancels the upstream whether or not the feed is held.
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
    // Tells a lost() that is still waiting to stop when it wakes up.
    m_cancelled = true;
    if (UpstreamBody *r = m_response) {
        m_response = nullptr;
        // Disconnected before cancel(), so a finished signal from it cannot start a reconnect.
        r->disconnect(this);
        r->cancel();  // closed now, not drained
        r->deleteLater();
    }
}

void LiveTeeFeed::adopt(int id, HttpExchange *exchange) {
    const std::shared_ptr<LiveTeeFeed> keep = shared_from_this();
    m_id = id;
    QPointer<HttpExchange> old = m_out;
    // Swapped before the old exchange is finished, so its closing signals no longer match m_out
    // and do not count as this feed's client leaving.
    m_out = exchange;
    wire(exchange);
    if (old && old != exchange && !old->isFinished())
        old->finish();
    m_gone = false;
    m_source.reset();
    // The new client joins in mid-stream and must start at a packet boundary.
    m_needSync = true;
    m_paused = false;
    m_entry->feeds[id] = keep;
    exchange->beginStream(200, kStreamHead, -1);
    pump();
}

void LiveTeeFeed::feedFrom(std::shared_ptr<LiveTeeKept> source) {
    m_source = std::move(source);
    if (m_source)
        m_source->feedFrom(this);
}

// Does not look at the fill level; a source asks canTake() for that, and a drained client wakes it
// again.
void LiveTeeFeed::deliver(const QByteArray &bytes) {
    if (m_out && !m_out->isFinished() && !m_out->peerGone())
        m_out->write(bytes);
}

bool LiveTeeFeed::canTake() const {
    return m_out && !m_out->isFinished() && !m_out->peerGone() && m_out->bufferedBytes() < HttpExchange::kDrainMark;
}

}  // namespace vexo
