#include "features/media/auth_proxy.h"

#include "core/http_server.h"
#include "features/media/host_rules.h"
#include "features/media/media_clients.h"
#include "features/media/upstream_body.h"
#include "features/media/wakeup.h"
#include "platform/socket_splice.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <climits>
#include <stdexcept>

namespace vexo {

RelayArgumentException::RelayArgumentException(QString name, QString value, QString message)
    : m_name(std::move(name)), m_value(std::move(value)), m_message(std::move(message)),
      m_what((QStringLiteral("Invalid argument (") + m_name + QStringLiteral("): ") + m_message + QStringLiteral(": ") + m_value)
                 .toUtf8()) {}

namespace {

QString lastSegment(const QString &path) {
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

qint64 parsePosition(const QString &digits) {
    // 18 digits always fit a qint64; more is no position any file has.
    if (digits.size() > 18)
        throw std::overflow_error("range number too long");
    return digits.toLongLong();
}

// Sized for a film read over loopback at gigabit speeds and more: fewer, larger turns of the
// relay's loop per megabyte.
constexpr qint64 kUpstreamBufferBytes = 4 * 1024 * 1024;
constexpr qint64 kPieceBytes = 1024 * 1024;

// Moves `left` bytes from a socket that is its own (closed when it goes) into a player's
// socket, inside the kernel through a pipe: the pages change hands instead of being copied out
// to us and back in. `ended` is called once: true when all went out, false when the source
// ended short, failed or stayed quiet too long (quietMs, 0: no limit), or the player went away.
class KernelMove : public QObject {
public:
    // `pipe`: one made already (it must be open), else the mover makes its own.
    KernelMove(qintptr in, qintptr out, qint64 left, qint64 quietMs, HttpExchange *exchange,
               std::unique_ptr<SplicePipe> pipe, std::function<void(bool)> ended)
        : m_pipe(pipe ? std::move(pipe) : std::make_unique<SplicePipe>()), m_in(in), m_out(out), m_left(left),
          m_exchange(exchange), m_ended(std::move(ended)) {
        m_readable = std::make_unique<QSocketNotifier>(m_in, QSocketNotifier::Read);
        m_writable = std::make_unique<QSocketNotifier>(m_out, QSocketNotifier::Write);
        m_writable->setEnabled(false);
        connect(m_readable.get(), &QSocketNotifier::activated, this, [this] { move(); });
        connect(m_writable.get(), &QSocketNotifier::activated, this, [this] { move(); });
        if (quietMs > 0) {
            m_quiet.setSingleShot(true);
            m_quiet.setInterval(int(std::min<qint64>(quietMs, INT_MAX)));
            connect(&m_quiet, &QTimer::timeout, this, [this] { stop(false); });
            m_quiet.start();
        }
        // The player's socket is on loopback: pacing there (BBR, where it is the system's
        // choice) left the player waiting on a sender that had the bytes and the window.
        SplicePipe::sendUnpaced(m_out);
        // Woken only once a good part of the pipe can be filled, a move takes hundreds of
        // kilobytes instead of a segment; a slow source is still taken up every few
        // milliseconds, so the player never waits long on bytes that are there.
        m_sweep.setInterval(kSweepMs);
        connect(&m_sweep, &QTimer::timeout, this, [this] { move(); });
    }
    ~KernelMove() override { SplicePipe::close(m_in); }
    bool isOpen() const { return m_pipe->isOpen(); }
    // Stops without a word to `ended`.
    void halt() {
        if (!m_done)
            stop(std::nullopt);
    }

    void move() {
        if (m_done)
            return;
        if (!m_exchange || m_exchange->peerGone()) {
            stop(false);
            return;
        }
        // A short move means the other side is dry (or full) for now: asking again at once
        // would only be refused, so the loop stops at the first turn that moves nothing.
        bool inDry = false, outFull = false, fillRefused = false;
        for (bool moved = true; moved;) {
            moved = false;
            if (m_left > 0 && !inDry) {
                const qint64 asked = std::min(m_left, m_pipe->capacity() - m_pipe->held());
                const qint64 n = m_pipe->fill(m_in, m_left);
                if (n == 0 || n == SplicePipe::kFailed) {
                    stop(false);
                    return;
                }
                fillRefused = n == SplicePipe::kWouldBlock;
                if (fillRefused) {
                    inDry = true;
                } else {
                    m_left -= n;
                    moved = true;
                    inDry = n < asked;
                    if (m_quiet.isActive())
                        m_quiet.start();
                }
            }
            if (m_pipe->held() > 0 && !outFull) {
                const qint64 held = m_pipe->held();
                const qint64 n = m_pipe->drain(m_out);
                if (n == SplicePipe::kFailed) {
                    stop(false);
                    return;
                }
                if (n == SplicePipe::kWouldBlock) {
                    outFull = true;
                } else {
                    m_exchange->bodyMoved(n);
                    moved = true;
                    outFull = n < held;
                }
            }
        }
        if (m_left == 0 && m_pipe->held() == 0) {
            stop(true);
            return;
        }
        // A refused fill with bytes in the pipe may be a full pipe (it counts pages, not
        // bytes): reading waits for the next drain, or a readable socket would wake us for
        // nothing again and again. Bytes left in the pipe always mean the player's socket is
        // full, so the writable wake comes.
        const bool reading = m_left > 0 && !(fillRefused && m_pipe->held() > 0) && m_pipe->held() < m_pipe->capacity();
        if (reading) {
            // Never more than is still to come, or the last bytes would not wake us.
            const qint64 mark = std::min(m_left, kReadMark);
            if (mark != m_mark && SplicePipe::setReadMark(m_in, mark))
                m_mark = mark;
        }
        m_readable->setEnabled(reading);
        m_writable->setEnabled(m_pipe->held() > 0);
        if (reading && m_mark > 1) {
            if (!m_sweep.isActive())
                m_sweep.start();
        } else {
            m_sweep.stop();
        }
    }

private:
    // A quarter of the pipe; a larger mark saved no further turns.
    static constexpr qint64 kReadMark = 256 * 1024;
    static constexpr int kSweepMs = 5;

    // `whole` none: nobody is told.
    void stop(std::optional<bool> whole) {
        if (m_done)
            return;
        m_done = true;
        m_quiet.stop();
        m_sweep.stop();
        m_readable.reset();
        m_writable.reset();
        if (whole)
            m_ended(*whole);
    }

    std::unique_ptr<SplicePipe> m_pipe;
    qintptr m_in, m_out;
    qint64 m_left;
    qint64 m_mark = 1;
    QPointer<HttpExchange> m_exchange;
    std::function<void(bool)> m_ended;
    std::unique_ptr<QSocketNotifier> m_readable, m_writable;
    QTimer m_quiet;
    QTimer m_sweep;
    bool m_done = false;
};

// One pass-through answer: the upstream body is read only as fast as the player takes the
// bytes, so a paused player holds the upstream back instead of filling memory.
class UpstreamRelay : public QObject {
public:
    UpstreamRelay(HttpExchange *exchange, const QString &upstream,
                  const std::optional<QByteArray> &authorization)
        : m_exchange(exchange) {
        const HttpRequest &in = exchange->request();
        UpstreamBody::Options options;
        options.method = in.method == "HEAD" ? QByteArray("HEAD") : QByteArray("GET");
        if (authorization)
            options.headers.append({QByteArray("Authorization"), *authorization});
        options.headers.append({QByteArray("User-Agent"), QByteArray(AuthProxy::kUserAgent)});
        for (const char *name : {"Range", "If-Range", "Accept", "Accept-Encoding"})
            if (in.hasHeader(name))
                options.headers.append({QByteArray(name), in.header(name)});
        // Redirects go to the player as they are.
        options.readBufferBytes = kUpstreamBufferBytes;
        m_body = new UpstreamBody(QUrl(upstream), std::move(options), this);
        connect(m_body, &UpstreamBody::headReady, this, [this] { onHead(); });
        connect(m_body, &UpstreamBody::readyRead, this, [this] { pump(); });
        connect(m_body, &UpstreamBody::finished, this, [this] { onFinished(); });
        connect(exchange, &HttpExchange::drained, this, [this] { pump(); });
        connect(exchange, &HttpExchange::peerClosed, this, [this] { drop(); });
        connect(exchange, &QObject::destroyed, this, [this] { drop(); });
    }

private:
    void onHead() {
        if (m_headSent || m_ended)
            return;
        if (!m_exchange) {
            drop();
            return;
        }
        HttpHeaderList headers;
        for (const char *name : {"Content-Type", "Content-Range", "Accept-Ranges", "Last-Modified", "ETag"})
            if (m_body->hasHeader(name))
                headers.append({QByteArray(name), m_body->header(name)});
        m_headSent = true;
        m_exchange->beginStream(m_body->status(), headers, m_body->length().value_or(-1));
        // A plain body is to move in the kernel: what was read with the head goes out first,
        // and nothing more is read ahead meanwhile, or a fast upstream would always leave some
        // in hand and the move would never start.
        if (m_exchange->canMoveBody() && m_body->canHandOff()) {
            auto pipe = std::make_unique<SplicePipe>();
            if (pipe->isOpen()) {
                m_pipe = std::move(pipe);
                m_body->holdReadAhead();
            }
        }
        pump();
    }

    void pump() {
        if (!m_headSent || m_ended || !m_exchange)
            return;
        if (m_move) {
            m_move->move();
            return;
        }
        while (m_exchange && m_exchange->bufferedBytes() < HttpExchange::kDrainMark && m_body->bytesAvailable() > 0)
            m_exchange->write(m_body->read(kPieceBytes));
        if (m_body->isFinished() && !m_body->failed() && m_body->bytesAvailable() == 0) {
            complete();
            return;
        }
        if (m_pipe && m_exchange && m_body->bytesAvailable() == 0)
            trySplice();
    }

    // Once all that came with the head has gone out, the rest of a plain body moves from one
    // socket to the other inside the kernel: copying it out to us and back in was what the
    // relay spent its time on. The mover takes a descriptor of its own, and the upstream's
    // socket lets go of the connection.
    void trySplice() {
        // Until what is queued has gone out (the exchange calls again once it drains).
        const qintptr out = m_exchange->bodyDescriptor();
        if (out < 0)
            return;
        qint64 left = 0;
        const qintptr own = m_body->handOffBody(&left);
        if (own < 0)
            return;  // bytes still in hand: again once they have gone out
        const qintptr in = SplicePipe::duplicate(own);
        m_body->cancel();
        if (in < 0) {
            // No descriptor to spare: the player must not take what it got for the whole body.
            m_exchange->abortConnection();
            end();
            return;
        }
        m_move = std::make_unique<KernelMove>(in, out, left, 0, m_exchange.data(), std::move(m_pipe), [this](bool whole) {
            if (whole) {
                complete();
                return;
            }
            // The upstream ended short or broke, or the player went away: the player must
            // not take the body for whole.
            if (m_exchange)
                m_exchange->abortConnection();
            end();
        });
        m_move->move();
    }

    void onFinished() {
        if (m_ended)
            return;
        if (!m_headSent) {
            failBeforeBody();
            return;
        }
        if (m_body->failed()) {
            if (m_exchange)
                m_exchange->abortConnection();
            end();
            return;
        }
        pump();
    }

    void failBeforeBody() {
        if (m_exchange && !m_exchange->isAnswered())
            m_exchange->respond(502);
        else if (m_exchange)
            m_exchange->abortConnection();
        end();
    }

    void complete() {
        if (m_exchange)
            m_exchange->finish();
        end();
    }

    void drop() { end(); }

    void end() {
        if (m_ended)
            return;
        m_ended = true;
        if (m_move)
            m_move->halt();
        m_body->cancel();
        // The mover may be the caller: it goes with this object, later.
        deleteLater();
    }

    QPointer<HttpExchange> m_exchange;
    UpstreamBody *m_body = nullptr;
    bool m_headSent = false;
    bool m_ended = false;
    // Made at the head when the body can move in the kernel; the mover once it does.
    std::unique_ptr<SplicePipe> m_pipe;
    std::unique_ptr<KernelMove> m_move;
};

}  // namespace

AuthProxy *AuthProxy::instance() {
    static AuthProxy *proxy = new AuthProxy;
    return proxy;
}

AuthProxy::AuthProxy() {
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &AuthProxy::shutdown);
    // Tests end without aboutToQuit; the thread must not outlive the application object.
    qAddPostRoutine([] { AuthProxy::instance()->shutdown(); });
}

bool AuthProxy::isLocalHost(const QString &host) { return vexo::isLocalHost(host); }

quint16 AuthProxy::port() const { return m_port.load(); }

void AuthProxy::onRelayThread(const std::function<void()> &fn) {
    if (!m_thread) {
        m_thread = new QThread;
        m_thread->setObjectName(QStringLiteral("vexo-relay"));
        m_home = new QObject;
        m_home->moveToThread(m_thread);
        m_thread->start();
        // The relay splices into players' sockets: one that went away fails the call.
        QMetaObject::invokeMethod(m_home, [] { SplicePipe::ignoreBrokenPipesOnThisThread(); }, Qt::BlockingQueuedConnection);
    }
    QMetaObject::invokeMethod(m_home, fn, Qt::BlockingQueuedConnection);
}

void AuthProxy::stopListeningForTest() {
    if (m_thread)
        onRelayThread([this] {
            if (m_server)
                m_server->close();
            m_port = 0;
        });
}

void AuthProxy::shutdown() {
    if (!m_thread)
        return;
    onRelayThread([this] { closeOnRelay(); });
    m_thread->quit();
    // Readers still waiting on a server are dropped with the thread's objects; a thread stuck
    // past this is left behind rather than holding up the quit.
    if (!m_thread->wait(5000)) {
        qDebug().noquote() << "[Vexo][relay] the relay's thread did not stop in time";
        m_thread = nullptr;
        m_home = nullptr;
        return;
    }
    delete m_home;
    delete m_thread;
    m_home = nullptr;
    m_thread = nullptr;
}

void AuthProxy::closeOnRelay() {
    if (m_server) {
        m_server->close();
        delete m_server.data();
    }
    m_port = 0;
}

bool AuthProxy::ensureServer() {
    bool ok = false;
    onRelayThread([&] { ok = listenOnRelay(); });
    return ok;
}

bool AuthProxy::listenOnRelay() {
    if (m_server && m_server->isListening())
        return true;
    if (m_server)
        m_server->deleteLater();
    auto *server = new HttpServer(m_home);
    HttpServer::Limits limits = server->limits();
    limits.keepAliveIdleMs = 30000;
    server->setLimits(limits);
    server->setFallback([this](HttpExchange *ex) { handle(ex); });
    // The last port first, so URLs the player already holds keep working after a restart.
    if (!(m_lastPort && server->listen(QHostAddress::LocalHost, m_lastPort)) && !server->listen(QHostAddress::LocalHost, 0)) {
        delete server;
        m_server = nullptr;
        m_port = 0;
        return false;
    }
    m_lastPort = server->port();
    m_server = server;
    m_port = server->port();
    ++m_serverGeneration;
    return true;
}

QCoro::Task<QString> AuthProxy::add(std::shared_ptr<Entry> entry, QString name) {
    if (!ensureServer())
        throw RelayStartException();
    QByteArray raw(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(raw.data()), reinterpret_cast<quint32 *>(raw.data() + 16));
    const QString token = QString::fromLatin1(raw.toHex());
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_entries[token] = std::move(entry);
        m_order.push_back(token);
        while (int(m_order.size()) > kMaxEntries) {
            m_entries.erase(m_order.front());
            m_order.erase(m_order.begin());
        }
    }
    co_return QStringLiteral("http://127.0.0.1:") + QString::number(port()) + QLatin1Char('/') + token +
        QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(name));
}

QCoro::Task<QString> AuthProxy::urlFor(QString upstream, std::optional<QByteArray> authorization, QString name) {
    const QUrl u(upstream);
    if (authorization && u.scheme() != QLatin1String("https") && !isLocalHost(u.host()))
        throw RelayArgumentException(QStringLiteral("upstream"), u.scheme() + QStringLiteral("://") + u.host(),
                                     QStringLiteral("a sign-in is sent over https only"));
    if (name.isEmpty())
        name = lastSegment(u.path(QUrl::FullyDecoded));
    if (name.isEmpty())
        name = QStringLiteral("file");
    auto entry = std::make_shared<Entry>();
    entry->upstream = upstream;
    entry->authorization = std::move(authorization);
    co_return co_await add(std::move(entry), name);
}

QCoro::Task<QString> AuthProxy::urlForSource(std::shared_ptr<RelaySource> source, QString name) {
    auto entry = std::make_shared<Entry>();
    entry->source = std::move(source);
    co_return co_await add(std::move(entry), name.isEmpty() ? QStringLiteral("file") : name);
}

int AuthProxy::entryCount() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_order.size());
}

bool AuthProxy::isRelayUrl(const QString &url) const {
    const QUrl u(url);
    if (!u.isValid() || u.host() != QLatin1String("127.0.0.1"))
        return false;
    const QStringList parts = u.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const std::lock_guard<std::mutex> lock(m_mutex);
    return !parts.isEmpty() && m_entries.count(parts.first()) > 0;
}

QCoro::Task<> AuthProxy::ensureRunning() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_entries.empty())
            co_return;
    }
    const int probed = m_serverGeneration.load();
    const quint16 probedPort = port();
    if (probedPort && co_await tcpConnects(QStringLiteral("127.0.0.1"), probedPort, 300))
        co_return;
    bool ok = false;
    onRelayThread([&] {
        // Only the server that failed the probe goes; one started meanwhile stays.
        if (m_server && m_serverGeneration.load() == probed) {
            m_server->close();
            m_server->deleteLater();
            m_server = nullptr;
            m_port = 0;
        }
        ok = listenOnRelay();
    });
    if (!ok)
        qDebug().noquote() << "[Vexo][relay] the loopback relay could not listen again";
}

std::shared_ptr<AuthProxy::Entry> AuthProxy::entryFor(const QString &token) const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_entries.find(token);
    return it == m_entries.end() ? nullptr : it->second;
}

void AuthProxy::handle(HttpExchange *exchange) {
    ++m_requests;
    const HttpRequest &r = exchange->request();
    const QStringList parts = r.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const std::shared_ptr<Entry> entry = parts.isEmpty() ? nullptr : entryFor(parts.first());
    if (!entry) {
        exchange->respond(404);
        return;
    }
    if (r.method != "GET" && r.method != "HEAD") {
        exchange->respond(405);
        return;
    }
    if (entry->source) {
        auto running = serve(QPointer<HttpExchange>(exchange), entry);
        return;
    }
    passThrough(exchange, *entry);
}

void AuthProxy::passThrough(HttpExchange *exchange, const Entry &entry) {
    new UpstreamRelay(exchange, entry.upstream, entry.authorization);
}

QCoro::Task<> AuthProxy::serve(QPointer<HttpExchange> exchange, std::shared_ptr<Entry> entry) {
    Range range;
    qint64 size = 0;
    HttpHeaderList headers;
    try {
        if (!entry->size)
            entry->size = co_await entry->source->size();
        size = *entry->size;
        if (!exchange)
            co_return;
        headers.append(qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes")));
        headers.append(qMakePair(QByteArray("Content-Type"), mimeOf(lastSegment(exchange->request().path))));
        range = exchange->request().hasHeader("Range") ? parseRange(exchange->request().header("Range"), size) : Range{};
    } catch (const std::exception &) {
        if (exchange)
            exchange->respond(502);
        co_return;
    }
    if (range.kind == Range::unsatisfiable) {
        headers.append(qMakePair(QByteArray("Content-Range"), "bytes */" + QByteArray::number(size)));
        exchange->respond(416, {}, {}, headers);
        co_return;
    }
    qint64 start = 0, end = size;
    if (range.kind == Range::bytes) {
        start = range.start;
        end = range.end;
        headers.append(qMakePair(QByteArray("Content-Range"), "bytes " + QByteArray::number(start) + "-" +
                                                                  QByteArray::number(end - 1) + "/" + QByteArray::number(size)));
        exchange->beginStream(206, headers, end - start);
    } else {
        exchange->beginStream(200, headers, size);
    }
    if (exchange->isHead() || end <= start) {
        exchange->finish();
        co_return;
    }
    std::unique_ptr<RelayReader> reader = entry->source->read(start, end);
    Wakeup wake;
    QObject context;
    HttpExchange *ex = exchange.data();
    connect(ex, &HttpExchange::drained, &context, [&wake] { wake.wake(); });
    connect(ex, &HttpExchange::peerClosed, &context, [&wake] { wake.wake(); });
    connect(ex, &QObject::destroyed, &context, [&wake] { wake.wake(); });
    if (exchange->canMoveBody()) {
        // A reader that hands its socket over: the file moves in the kernel.
        std::optional<RelayHandOff> handed;
        bool refused = false;
        try {
            handed = co_await reader->handOff();
        } catch (const std::exception &e) {
            qDebug().noquote() << "[Vexo][relay] a read failed:" << QString::fromUtf8(e.what());
            refused = true;
        }
        if (refused) {
            co_await reader->cancel();
            if (exchange)
                exchange->abortConnection();
            co_return;
        }
        if (handed) {
            const bool whole = co_await moveHandedOff(exchange, std::move(*handed), wake);
            co_await reader->cancel();
            if (exchange && !exchange->peerGone()) {
                if (whole)
                    exchange->finish();
                else
                    exchange->abortConnection();
            }
            co_return;
        }
    }
    bool failed = false;
    // The next chunk is asked for while the last one goes out to the player, so the server's
    // round trip and our sending overlap.
    std::optional<QCoro::Task<QByteArray>> pending;
    pending.emplace(reader->next());
    try {
        for (;;) {
            QCoro::Task<QByteArray> asked = std::move(*pending);
            pending.reset();
            const QByteArray chunk = co_await std::move(asked);
            if (chunk.isEmpty() || !exchange || exchange->peerGone())
                break;
            exchange->write(chunk);
            pending.emplace(reader->next());
            while (exchange && !exchange->peerGone() && exchange->bufferedBytes() >= HttpExchange::kDrainMark)
                co_await wake.wait(0);
            if (!exchange || exchange->peerGone())
                break;
        }
    } catch (const std::exception &e) {
        failed = true;
        qDebug().noquote() << "[Vexo][relay] a read failed:" << QString::fromUtf8(e.what());
    }
    // A read still under way must end before the reader may go.
    if (pending) {
        try {
            co_await std::move(*pending);
        } catch (const std::exception &) {
        }
    }
    if (!exchange || exchange->peerGone() || failed) {
        co_await reader->cancel();
        if (failed && exchange)
            exchange->abortConnection();
        co_return;
    }
    exchange->finish();
}

QCoro::Task<bool> AuthProxy::moveHandedOff(QPointer<HttpExchange> exchange, RelayHandOff handed, Wakeup &wake) {
    qintptr in = handed.descriptor;
    auto closeIn = qScopeGuard([&in] { SplicePipe::close(in); });
    if (!exchange || exchange->peerGone())
        co_return false;
    exchange->write(handed.first);
    if (handed.left <= 0)
        co_return true;
    // What was read already goes out first; the exchange tells when its socket is free.
    qintptr out = -1;
    while (exchange && !exchange->peerGone() && (out = exchange->bodyDescriptor()) < 0)
        co_await wake.wait(0);
    if (!exchange || exchange->peerGone())
        co_return false;
    std::optional<bool> result;
    in = -1;  // the mover's now
    auto *mover = new KernelMove(handed.descriptor, out, handed.left, handed.quietMs, exchange.data(), nullptr,
                                 [&result, &wake](bool whole) {
                                     result = whole;
                                     wake.wake();
                                 });
    if (!mover->isOpen()) {
        delete mover;
        co_return false;
    }
    mover->move();
    while (!result && exchange && !exchange->peerGone())
        co_await wake.wait(0);
    // Resumed from the event loop, never from inside the mover's own call.
    delete mover;
    co_return result.value_or(false);
}

AuthProxy::Range AuthProxy::parseRange(const QByteArray &header, qint64 size) {
    static const QRegularExpression re(QStringLiteral("^\\s*bytes\\s*=\\s*(\\d*)\\s*-\\s*(\\d*)\\s*$"));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(header));
    if (!m.hasMatch())
        return {};
    const QString first = m.captured(1), last = m.captured(2);
    if (first.isEmpty() && last.isEmpty())
        return {};
    if (size <= 0)
        return {Range::unsatisfiable};
    if (first.isEmpty()) {
        const qint64 n = parsePosition(last);
        if (n == 0)
            return {Range::unsatisfiable};
        return {Range::bytes, qMax<qint64>(0, size - n), size};
    }
    const qint64 a = parsePosition(first);
    if (a >= size)
        return {Range::unsatisfiable};
    const qint64 b = last.isEmpty() ? size - 1 : parsePosition(last);
    if (b < a)
        return {};
    return {Range::bytes, a, qMin(b, size - 1) + 1};
}

QByteArray AuthProxy::mimeOf(const QString &name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    static const QHash<QString, QByteArray> table{
        {"mp4", "video/mp4"}, {"m4v", "video/mp4"}, {"mkv", "video/x-matroska"}, {"webm", "video/webm"},
        {"avi", "video/x-msvideo"}, {"mov", "video/quicktime"}, {"ts", "video/mp2t"}, {"m2ts", "video/mp2t"},
        {"mts", "video/mp2t"}, {"mpg", "video/mpeg"}, {"mpeg", "video/mpeg"}, {"wmv", "video/x-ms-wmv"},
        {"flv", "video/x-flv"}, {"mp3", "audio/mpeg"}, {"m4a", "audio/mp4"}, {"aac", "audio/mp4"},
        {"flac", "audio/flac"}, {"wav", "audio/wav"}, {"ogg", "audio/ogg"}, {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"}, {"png", "image/png"}, {"srt", "application/x-subrip"}, {"vtt", "text/vtt"},
    };
    return table.value(ext, QByteArrayLiteral("application/octet-stream"));
}

}  // namespace vexo
