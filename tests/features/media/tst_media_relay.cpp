// The loopback relay and the playback side of the Home Media service: ranges, refusals,
// eviction and rebinding against sources of our own; pass-through to a fixture upstream;
// libmpv playing and seeking relay URLs of files on real Samba, ProFTPD and signed-in lighttpd
// WebDAV servers; whole-file reads and downloads.
#include "core/clock.h"
#include "core/http_client.h"
#include "core/http_server.h"
#include "features/media/auth_proxy.h"
#include "features/media/media_readers.h"
#include "features/media/media_source_service.h"
#include "fixtures/provider_fixture.h"
#include "player/engine_player.h"
#include "player/media_fixture.h"
#include "player/mpv_engine.h"
#include "player/player_slot.h"
#include "support/server_harness.h"
#include "support/test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <climits>
#include <thread>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vexo;
using vexo::test::Outcome;

namespace {

class MemoryReader : public RelayReader {
public:
    explicit MemoryReader(QByteArray bytes) : m_left(std::move(bytes)) {}
    QCoro::Task<QByteArray> next() override {
        const QByteArray chunk = m_left.left(300);
        m_left.remove(0, chunk.size());
        co_return chunk;
    }
    QCoro::Task<> cancel() override {
        m_left.clear();
        co_return;
    }

private:
    QByteArray m_left;
};

class MemorySource : public RelaySource {
public:
    explicit MemorySource(QByteArray bytes) : data(std::move(bytes)) {}
    QCoro::Task<qint64> size() override {
        ++sizes;
        if (failSize)
            throw std::runtime_error("unreachable");
        co_return data.size();
    }
    std::unique_ptr<RelayReader> read(qint64 start, qint64 end) override {
        ++reads;
        return std::make_unique<MemoryReader>(data.mid(start, end - start));
    }
    QByteArray data;
    // Counted on the relay's thread.
    std::atomic<int> sizes{0};
    std::atomic<int> reads{0};
    bool failSize = false;
};

// A source that announces more than it has, as a server whose file shrank or that lies.
class ShortSource : public MemorySource {
public:
    ShortSource(QByteArray bytes, qint64 announced) : MemorySource(std::move(bytes)), announced(announced) {}
    QCoro::Task<qint64> size() override {
        ++sizes;
        co_return announced;
    }
    qint64 announced;
};

struct Answer {
    int status = 0;
    QByteArray body;
    HttpHeaders headers;
    QByteArray header(const QByteArray &name) const {
        for (const auto &h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return {};
    }
};

Answer ask(const QString &url, const QByteArray &method = "GET", const QByteArray &range = {}) {
    HttpClient client(HttpClient::Options{});
    HttpRequestSpec r;
    r.url = QUrl(url);
    r.method = method;
    r.deadlineMs = 20000;
    if (!range.isEmpty())
        r.headers.append({"Range", range});
    const std::optional<HttpResponse> got = test::await(client.send(r), 25000);
    if (!got)
        return Answer{-1, {}, {}};
    return Answer{got->status, got->body, got->headers};
}

QByteArray pattern(qint64 size) {
    QByteArray b(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        b[i] = char((i * 7) ^ (i >> 9));
    return b;
}

QString relayFor(std::shared_ptr<RelaySource> source, const QString &name) {
    return *test::await(AuthProxy::instance()->urlForSource(std::move(source), name));
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther |
                                    QFile::WriteOther);
}

MediaConnection server(MediaSourceType type, QString host, int port, std::optional<QString> user = std::nullopt,
                       std::function<void(MediaConnection::Fields &)> more = {}) {
    MediaConnection::Fields f;
    f.id = MediaConnection::newId();
    f.type = type;
    f.host = std::move(host);
    f.port = port;
    f.username = std::move(user);
    if (more)
        more(f);
    return MediaConnection(std::move(f));
}

MediaEntry file(QString id, std::optional<qint64> size = std::nullopt) {
    MediaEntry e;
    e.name = id.section(QLatin1Char('/'), -1);
    e.id = std::move(id);
    e.size = size;
    return e;
}

// A signed-in Samba or WebDAV server (not started yet) and our connection to it.
std::unique_ptr<test::ServerProcess> signedInHost(bool smb) {
    if (smb)
        return std::make_unique<test::SambaServer>();
    return std::make_unique<test::WebdavServer>(test::WebdavServer::Options{.user = "vexo", .password = "pw"});
}
MediaConnection connectionTo(const test::ServerProcess &host, bool smb) {
    return server(smb ? MediaSourceType::smb : MediaSourceType::webdav, host.host(), host.port(), QString("vexo"),
                  [&](MediaConnection::Fields &f) {
                      if (smb)
                          f.share = QStringLiteral("media");
                  });
}

QString errorCode(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const MediaSourceException &m) {
        return m.code();
    } catch (const std::exception &x) {
        return QString::fromUtf8(x.what());
    }
}

// A source read at a player's pace: each chunk comes a few milliseconds after it is asked for,
// as from a server over a network, so a request is still under way when the test acts on it.
struct PacedLog {
    std::atomic<int> readers{0};    // alive
    std::atomic<int> cancels{0};
    std::atomic<int> openedAt{-1};  // the start of the latest read
};
class PacedReader : public RelayReader {
public:
    PacedReader(std::shared_ptr<PacedLog> log, QByteArray bytes) : m_log(std::move(log)), m_left(std::move(bytes)) { ++m_log->readers; }
    ~PacedReader() override { --m_log->readers; }
    QCoro::Task<QByteArray> next() override {
        co_await Clock::delay(2);
        const QByteArray chunk = m_left.left(64 * 1024);
        m_left.remove(0, chunk.size());
        co_return chunk;
    }
    QCoro::Task<> cancel() override {
        ++m_log->cancels;
        m_left.clear();
        co_return;
    }

private:
    std::shared_ptr<PacedLog> m_log;
    QByteArray m_left;
};
class PacedSource : public RelaySource {
public:
    explicit PacedSource(QByteArray bytes) : data(std::move(bytes)) {}
    QCoro::Task<qint64> size() override { co_return data.size(); }
    std::unique_ptr<RelayReader> read(qint64 start, qint64 end) override {
        log->openedAt = int(start);
        return std::make_unique<PacedReader>(log, data.mid(start, end - start));
    }
    QByteArray data;
    std::shared_ptr<PacedLog> log = std::make_shared<PacedLog>();
};

// One GET on a plain blocking socket, for use on a thread of the test's own while the UI thread
// is busy or waits: the body bytes, up to `keep` of them (then the connection is dropped).
struct RawAnswer {
    QByteArray head;
    QByteArray body;
    bool ended = false;  // the server closed, or the announced length arrived
};

// Moves a whole answer head out of `in` into `out`, with its Content-Length; false while it is
// still coming.
bool takeHead(QByteArray &in, RawAnswer &out, qint64 &length) {
    const qsizetype end = in.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    out.head = in.left(end);
    in.remove(0, end + 4);
    const QRegularExpressionMatch m = QRegularExpression("(?i)content-length:\\s*(\\d+)").match(QString::fromLatin1(out.head));
    if (m.hasMatch())
        length = m.captured(1).toLongLong();
    return true;
}

RawAnswer rawGet(const QString &url, const QByteArray &range = {}, qint64 keep = -1, int idleMs = 10000) {
    RawAnswer out;
    const QUrl u(url);
    QTcpSocket s;
    s.connectToHost(u.host(), quint16(u.port()));
    if (!s.waitForConnected(5000))
        return out;
    QByteArray req = "GET " + u.path(QUrl::FullyEncoded).toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!range.isEmpty())
        req += "Range: " + range + "\r\n";
    s.write(req + "\r\n");
    qint64 length = -1;
    QByteArray in;
    for (;;) {
        if (!s.bytesAvailable() && !s.waitForReadyRead(idleMs)) {
            out.ended = s.state() != QAbstractSocket::ConnectedState;
            break;
        }
        in += s.readAll();
        if (out.head.isEmpty() && !takeHead(in, out, length))
            continue;
        out.body += in;
        in.clear();
        if (keep >= 0 && out.body.size() >= keep) {
            s.abort();
            break;
        }
        if (length >= 0 && out.body.size() >= length) {
            out.ended = true;
            break;
        }
    }
    return out;
}

// A TCP hop in front of a server: counts the connections made through it and can cut them all,
// as a server dropping a connection that sat idle does.
class CountingProxy : public QObject {
public:
    explicit CountingProxy(quint16 target) : m_target(target) {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *in = m_server.nextPendingConnection())
                relay(in);
        });
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    quint16 port() const { return m_server.serverPort(); }
    int connections = 0;
    void cutAll() {
        for (const QPointer<QTcpSocket> &s : std::as_const(m_sockets))
            if (s)
                s->abort();
    }

private:
    void relay(QTcpSocket *in) {
        ++connections;
        auto *out = new QTcpSocket(this);
        in->setParent(this);
        m_sockets << in << out;
        auto pending = std::make_shared<QByteArray>();
        connect(in, &QTcpSocket::readyRead, this, [in, out, pending] {
            if (out->state() == QAbstractSocket::ConnectedState)
                out->write(in->readAll());
            else
                *pending += in->readAll();
        });
        connect(out, &QTcpSocket::connected, this, [out, pending] {
            out->write(*pending);
            pending->clear();
        });
        connect(out, &QTcpSocket::readyRead, this, [in, out] { in->write(out->readAll()); });
        connect(in, &QTcpSocket::disconnected, out, &QTcpSocket::disconnectFromHost);
        connect(out, &QTcpSocket::disconnected, in, &QTcpSocket::disconnectFromHost);
        out->connectToHost(QHostAddress::LocalHost, m_target);
    }
    QTcpServer m_server;
    quint16 m_target;
    QList<QPointer<QTcpSocket>> m_sockets;
};

// An upstream on plain sockets and a thread of its own, so that its answer reaches the relay's
// socket while the relay's thread is held up: it takes one request, waits for `go`, then writes
// `head` and `body` in one stream, says `full` once the kernel takes no more for now, and goes on
// writing the moment there is room again (it spins rather than sleeps on a full socket).
class QueuedUpstream {
public:
    QueuedUpstream(QByteArray head, QByteArray body) : m_answer(head + body) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        if (::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0 && ::listen(m_listen, 4) == 0 &&
            ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len) == 0)
            m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~QueuedUpstream() {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    quint16 port() const { return m_port; }
    std::atomic<bool> requested{false}, go{false}, full{false};

private:
    // Waits for `events` on `fd` in short turns, so the fixture can be stopped.
    bool waitOn(int fd, short events) {
        while (!m_stop) {
            pollfd p{fd, events, 0};
            if (::poll(&p, 1, 20) > 0)
                return true;
        }
        return false;
    }
    void serve() {
        if (!waitOn(m_listen, POLLIN))
            return;
        const int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            return;
        QByteArray request;
        char buf[4096];
        while (!request.contains("\r\n\r\n") && waitOn(c, POLLIN)) {
            const ssize_t n = ::recv(c, buf, sizeof(buf), 0);
            if (n <= 0)
                break;
            request.append(buf, n);
        }
        requested = true;
        while (!go && !m_stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        qsizetype at = 0;
        while (at < m_answer.size() && !m_stop) {
            const ssize_t n = ::send(c, m_answer.constData() + at, size_t(m_answer.size() - at), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                at += n;
            else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                break;
            else
                full = true;
        }
        ::shutdown(c, SHUT_WR);
        // The relay closes its side once it has all; until then the connection stays.
        while (waitOn(c, POLLIN) && ::recv(c, buf, sizeof(buf), 0) > 0) {
        }
        ::close(c);
    }
    QByteArray m_answer;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A source whose size holds the relay's thread until released, as a busy turn of its loop would.
class HoldingSource : public MemorySource {
public:
    HoldingSource() : MemorySource(QByteArray("held")) {}
    QCoro::Task<qint64> size() override {
        holding = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        co_return data.size();
    }
    std::atomic<bool> holding{false}, release{false};
};

// One GET through a socket that takes little at a time (a small receive window), read to the
// announced length or the close.
RawAnswer narrowGet(const QString &url) {
    RawAnswer out;
    const QUrl u(url);
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int window = 16 * 1024;
    ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &window, sizeof(window));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(quint16(u.port()));
    if (::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
        ::close(s);
        return out;
    }
    const QByteArray req = "GET " + u.path(QUrl::FullyEncoded).toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(s, req.constData(), size_t(req.size()), MSG_NOSIGNAL);
    QByteArray in;
    qint64 length = -1;
    char buf[65536];
    for (;;) {
        pollfd p{s, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0)
            break;
        const ssize_t n = ::recv(s, buf, sizeof(buf), 0);
        if (n <= 0) {
            out.ended = true;
            break;
        }
        in.append(buf, n);
        if (out.head.isEmpty() && !takeHead(in, out, length))
            continue;
        out.body += in;
        in.clear();
        if (length >= 0 && out.body.size() >= length) {
            out.ended = true;
            break;
        }
    }
    ::close(s);
    return out;
}

}  // namespace

class TestMediaRelay : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_clip;

    MediaSourceService &svc() { return *MediaSourceService::instance(); }

    // libmpv plays the URL from its start, then seeks near the end: with a small read-ahead
    // the seek needs a new request (a range) through the relay, and the picture goes on from
    // there well before plain playing would have got that far.
    void playAndSeek(const QString &url) {
        auto engine = createEngine(PlayerSlot::configFor(false));
        QVERIFY(test::await(PlayerSlot::tune(engine, false, false)));
        QVERIFY(*test::await(engine->setEngineProperty("demuxer-max-bytes", "131072")));
        QVERIFY(*test::await(engine->setEngineProperty("cache", "no")));
        QVERIFY(test::await(engine->open(EngineMedia{url, std::nullopt, std::nullopt}), 15000));
        QVERIFY2(test::waitFor([&] { return engine->playing() && engine->position() > 500; }, vexo::test::kHangMs), qPrintable(url));
        QVERIFY(qAbs(engine->duration() - 20000) < 300);
        const int before = AuthProxy::instance()->requestsForTest();
        QElapsedTimer sinceSeek;
        sinceSeek.start();
        QVERIFY(*test::await(engine->seekTo(15000), 15000));
        QVERIFY(test::waitFor([&] { return engine->position() >= 15200; }, vexo::test::kHangMs));
        QVERIFY2(sinceSeek.elapsed() < 9000, qPrintable(QString::number(sinceSeek.elapsed())));
        QVERIFY(AuthProxy::instance()->requestsForTest() > before);
        QVERIFY(test::await(engine->dispose(), 15000));
    }

private Q_SLOTS:
    void initTestCase() {
        MpvEngine::setGlobalOptions({{"vo", "null"}, {"ao", "null"}});
        m_clip = m_dir.filePath("clip.mp4");
        QVERIFY2(test::makeMedia(m_clip, 20), "ffmpeg could not make the clip");
    }

    void parseRange_data() {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        const int none = AuthProxy::Range::none, bad = AuthProxy::Range::unsatisfiable, bytes = AuthProxy::Range::bytes;
        QTest::newRow("open") << QByteArray("bytes=0-") << qint64(1000) << bytes << qint64(0) << qint64(1000);
        QTest::newRow("suffix") << QByteArray("bytes=-200") << qint64(1000) << bytes << qint64(800) << qint64(1000);
        QTest::newRow("suffix past start") << QByteArray("bytes=-5000") << qint64(1000) << bytes << qint64(0) << qint64(1000);
        QTest::newRow("cut to size") << QByteArray("bytes=100-5000") << qint64(1000) << bytes << qint64(100) << qint64(1000);
        QTest::newRow("blanks") << QByteArray(" bytes = 5 - 9 ") << qint64(1000) << bytes << qint64(5) << qint64(10);
        QTest::newRow("start at size") << QByteArray("bytes=1000-") << qint64(1000) << bad << qint64(0) << qint64(0);
        QTest::newRow("suffix zero") << QByteArray("bytes=-0") << qint64(1000) << bad << qint64(0) << qint64(0);
        QTest::newRow("reversed") << QByteArray("bytes=500-100") << qint64(1000) << none << qint64(0) << qint64(0);
        QTest::newRow("two ranges") << QByteArray("bytes=0-1,5-9") << qint64(1000) << none << qint64(0) << qint64(0);
        QTest::newRow("other unit") << QByteArray("items=0-5") << qint64(1000) << none << qint64(0) << qint64(0);
        QTest::newRow("upper case unit") << QByteArray("Bytes=0-5") << qint64(1000) << none << qint64(0) << qint64(0);
        QTest::newRow("no numbers") << QByteArray("bytes=-") << qint64(1000) << none << qint64(0) << qint64(0);
        QTest::newRow("empty file") << QByteArray("bytes=0-") << qint64(0) << bad << qint64(0) << qint64(0);
        QTest::newRow("empty file suffix") << QByteArray("bytes=-5") << qint64(0) << bad << qint64(0) << qint64(0);
    }
    void parseRange() {
        QFETCH(QByteArray, header);
        QFETCH(qint64, size);
        QFETCH(int, kind);
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        const AuthProxy::Range r = AuthProxy::parseRange(header, size);
        QCOMPARE(int(r.kind), kind);
        if (kind == AuthProxy::Range::bytes) {
            QCOMPARE(r.start, start);
            QCOMPARE(r.end, end);
        }
    }

    void localHostsAndTypes() {
        for (const char *h : {"NAS.local", "localhost", "nas", "10.0.0.2", "172.16.5.5", "172.31.0.1", "192.168.1.5", "[fe80::1]", "fd00::5", "127.0.0.1"})
            QVERIFY2(AuthProxy::isLocalHost(h), h);
        for (const char *h : {"172.15.0.1", "172.32.0.1", "8.8.8.8", "2001:db8::1", "nas.lan", "media.example.org"})
            QVERIFY2(!AuthProxy::isLocalHost(h), h);
        QCOMPARE(AuthProxy::mimeOf("A.MKV"), QByteArray("video/x-matroska"));
        QCOMPARE(AuthProxy::mimeOf("x.m2ts"), QByteArray("video/mp2t"));
        QCOMPARE(AuthProxy::mimeOf("noext"), QByteArray("application/octet-stream"));
    }

    void rangesOfASource_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("length");
        QTest::newRow("whole") << QByteArray("GET") << QByteArray() << 200 << QByteArray() << qint64(0) << qint64(1000);
        QTest::newRow("open") << QByteArray("GET") << QByteArray("bytes=0-") << 206 << QByteArray("bytes 0-999/1000") << qint64(0) << qint64(1000);
        QTest::newRow("suffix") << QByteArray("GET") << QByteArray("bytes=-200") << 206 << QByteArray("bytes 800-999/1000") << qint64(800) << qint64(200);
        QTest::newRow("cut") << QByteArray("GET") << QByteArray("bytes=100-5000") << 206 << QByteArray("bytes 100-999/1000") << qint64(100) << qint64(900);
        QTest::newRow("past end") << QByteArray("GET") << QByteArray("bytes=1000-") << 416 << QByteArray("bytes */1000") << qint64(0) << qint64(0);
        QTest::newRow("suffix zero") << QByteArray("GET") << QByteArray("bytes=-0") << 416 << QByteArray("bytes */1000") << qint64(0) << qint64(0);
        QTest::newRow("reversed") << QByteArray("GET") << QByteArray("bytes=500-100") << 200 << QByteArray() << qint64(0) << qint64(1000);
        QTest::newRow("two ranges") << QByteArray("GET") << QByteArray("bytes=0-1,5-9") << 200 << QByteArray() << qint64(0) << qint64(1000);
        QTest::newRow("other unit") << QByteArray("GET") << QByteArray("lines=1-2") << 200 << QByteArray() << qint64(0) << qint64(1000);
        QTest::newRow("too long a number") << QByteArray("GET") << QByteArray("bytes=99999999999999999999-") << 502 << QByteArray() << qint64(0) << qint64(0);
        QTest::newRow("post") << QByteArray("POST") << QByteArray() << 405 << QByteArray() << qint64(0) << qint64(0);
    }
    void rangesOfASource() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(QByteArray, contentRange);
        QFETCH(qint64, from);
        QFETCH(qint64, length);
        auto source = std::make_shared<MemorySource>(pattern(1000));
        const QString url = relayFor(source, "Film A.mkv");
        QVERIFY2(url.endsWith("/Film%20A.mkv"), qPrintable(url));
        const Answer a = ask(url, method, range);
        QCOMPARE(a.status, status);
        QCOMPARE(a.header("Content-Range"), contentRange);
        if (status == 200 || status == 206) {
            QCOMPARE(a.body, source->data.mid(from, length));
            QCOMPARE(a.header("Content-Length"), QByteArray::number(length));
            QCOMPARE(a.header("Accept-Ranges"), QByteArray("bytes"));
            QCOMPARE(a.header("Content-Type"), QByteArray("video/x-matroska"));
        } else {
            QVERIFY(a.body.isEmpty());
        }
    }

    void emptySourcesHeadAndSizeOnce() {
        auto empty = std::make_shared<MemorySource>(QByteArray());
        const QString e = relayFor(empty, "e.mkv");
        QCOMPARE(ask(e, "GET", "bytes=0-").status, 416);
        QCOMPARE(ask(e, "GET", "bytes=-5").status, 416);
        const Answer whole = ask(e);
        QCOMPARE(whole.status, 200);
        QCOMPARE(whole.header("Content-Length"), QByteArray("0"));
        QCOMPARE(empty->reads.load(), 0);

        auto source = std::make_shared<MemorySource>(pattern(1000));
        const QString url = relayFor(source, "h.mp4");
        const Answer head = ask(url, "HEAD");
        QCOMPARE(head.status, 200);
        QCOMPARE(head.header("Content-Length"), QByteArray("1000"));
        QCOMPARE(source->reads.load(), 0);
        QCOMPARE(ask(url, "GET", "bytes=10-19").body, source->data.mid(10, 10));
        QCOMPARE(ask(url).body, source->data);
        QCOMPARE(source->sizes.load(), 1);  // learned once, then kept

        auto failing = std::make_shared<MemorySource>(pattern(10));
        failing->failSize = true;
        QCOMPARE(ask(relayFor(failing, "f.mkv")).status, 502);
    }

    // A source that ends before its announced size ends the answer there: the connection is
    // closed after the bytes it had, so the player sees the end at once instead of waiting for
    // bytes that never come (the relay would otherwise hold the connection until its idle limit).
    void aShortSourceEndsTheAnswerAtOnce_data() {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        const QByteArray data = pattern(1000);
        QTest::newRow("whole") << QByteArray() << 200 << data;
        QTest::newRow("from the middle") << QByteArray("bytes=600-") << 206 << data.mid(600);
        QTest::newRow("past the real end") << QByteArray("bytes=5000-5999") << 206 << QByteArray();
    }
    void aShortSourceEndsTheAnswerAtOnce() {
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        auto source = std::make_shared<ShortSource>(pattern(1000), 10000000);
        const QString url = relayFor(source, "short.mkv");
        HttpClient client(HttpClient::Options{});
        HttpRequestSpec r;
        r.url = QUrl(url);
        // Well below the relay's 30 s idle limit: a held connection ends in a time-out here.
        r.deadlineMs = 20000;
        if (!range.isEmpty())
            r.headers.append({"Range", range});
        int seenStatus = 0;
        QByteArray got;
        Outcome<HttpResponse> answer(client.stream(
            r,
            [&](const HttpResponse &head) {
                seenStatus = head.status;
                return true;
            },
            [&](const QByteArray &piece) {
                got += piece;
                return true;
            }));
        QVERIFY(answer.wait(vexo::test::kHangMs));
        QCOMPARE(seenStatus, status);
        const auto e = answer.errorAs<HttpException>();
        QVERIFY2(e, "a short body must not pass for a whole one");
        QCOMPARE(e->kind(), HttpException::Kind::interrupted);
        QCOMPARE(got, body);
    }

    void onlyRegisteredTokensAreServed() {
        auto source = std::make_shared<MemorySource>(pattern(100));
        const QString url = relayFor(source, "a.mkv");
        const QUrl u(url);
        const QString base = "http://127.0.0.1:" + QString::number(u.port());
        QCOMPARE(ask(base + "/").status, 404);
        QCOMPARE(ask(base + "/0123456789abcdef0123456789abcdef/a.mkv").status, 404);
        const QString token = u.path().section('/', 1, 1);
        QCOMPARE(token.size(), 32);
        QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(token).hasMatch());
        QCOMPARE(ask(base + "/" + token.toUpper() + "/a.mkv").status, 404);
        QCOMPARE(ask(base + "/" + token + "/any-name.bin").status, 200);
        QCOMPARE(source->reads.load(), 1);
        QVERIFY(AuthProxy::instance()->isRelayUrl(url));
        QVERIFY(AuthProxy::instance()->isRelayUrl("http://127.0.0.1:1/" + token + "/x"));
        QVERIFY(!AuthProxy::instance()->isRelayUrl("http://localhost:" + QString::number(u.port()) + "/" + token + "/a.mkv"));
        // The relay answers on the IPv4 loopback only.
        const auto *proxy = AuthProxy::instance();
        QVERIFY(!test::canConnect("127.0.0.2", proxy->port(), 300));
    }

    void theOldestOf65Goes() {
        QList<QString> urls;
        QList<std::shared_ptr<MemorySource>> sources;
        for (int i = 0; i < 65; ++i) {
            sources << std::make_shared<MemorySource>(QByteArray::number(i));
            urls << relayFor(sources.last(), "n.bin");
        }
        QCOMPARE(AuthProxy::instance()->entryCount(), 64);
        QCOMPARE(ask(urls[0]).status, 404);
        QVERIFY(!AuthProxy::instance()->isRelayUrl(urls[0]));
        QCOMPARE(ask(urls[1]).body, QByteArray("1"));
        QCOMPARE(ask(urls[64]).body, QByteArray("64"));
    }

    void rebindKeepsThePort() {
        auto source = std::make_shared<MemorySource>(pattern(50));
        const QString url = relayFor(source, "r.mkv");
        const quint16 port = AuthProxy::instance()->port();
        AuthProxy::instance()->stopListeningForTest();
        QVERIFY(!test::canConnect("127.0.0.1", port, 300));
        QVERIFY(test::await(AuthProxy::instance()->ensureRunning()));
        QCOMPARE(AuthProxy::instance()->port(), port);
        QCOMPARE(ask(url).body, source->data);
        // A live server is left alone.
        QVERIFY(test::await(AuthProxy::instance()->ensureRunning()));
        QCOMPARE(AuthProxy::instance()->port(), port);
    }

    // The relay answers while the UI thread is busy: the window's work never holds a stream up,
    // and a stream never holds the window up.
    void servesWhileTheUiThreadIsBusy() {
        auto source = std::make_shared<MemorySource>(pattern(8 * 1024 * 1024));
        const QString url = relayFor(source, "busy.mkv");
        RawAnswer got;
        std::thread reader([&] { got = rawGet(url); });
        // No event of this thread runs until the reader is done.
        reader.join();
        QVERIFY(got.ended);
        QCOMPARE(got.body.size(), source->data.size());
        QVERIFY(got.body == source->data);
    }

    // A player that drops a connection mid-read (a seek, a stop) ends that read: the reader is
    // told and goes, and the source serves the next request whole.
    void aDroppedReadIsCancelledAndTheNextOneServed() {
        auto source = std::make_shared<PacedSource>(pattern(4 * 1024 * 1024));
        const QString url = relayFor(source, "drop.mkv");
        RawAnswer first;
        std::thread reader([&] { first = rawGet(url, {}, 300 * 1024); });
        reader.join();
        QVERIFY(first.body.size() >= 300 * 1024);
        QVERIFY(first.body == source->data.left(first.body.size()));
        QVERIFY(test::waitFor([&] { return source->log->readers.load() == 0; }, 10000));
        QCOMPARE(source->log->cancels.load(), 1);
        const Answer again = ask(url, "GET", "bytes=1000-");
        QCOMPARE(again.status, 206);
        QVERIFY(again.body == source->data.mid(1000));
    }

    // A seek while a read is under way: the player opens a second request at the new place
    // before it lets go of the first; both give the right bytes, each from its own reader.
    void aSeekWhileAReadIsUnderWay() {
        auto source = std::make_shared<PacedSource>(pattern(6 * 1024 * 1024));
        const QString url = relayFor(source, "seek.mkv");
        RawAnswer playing, seeked;
        std::atomic<bool> started{false};
        std::thread first([&] {
            started = true;
            playing = rawGet(url);
        });
        QVERIFY(test::waitFor([&] { return source->log->openedAt.load() == 0; }, 10000));
        std::thread second([&] { seeked = rawGet(url, "bytes=5000000-"); });
        second.join();
        QVERIFY(seeked.head.startsWith("HTTP/1.1 206"));
        QVERIFY(seeked.ended);
        QVERIFY(seeked.body == source->data.mid(5000000));
        first.join();
        QVERIFY(playing.ended);
        QVERIFY(playing.body == source->data);
        QVERIFY(test::waitFor([&] { return source->log->readers.load() == 0; }, 10000));
    }

    // Quitting while a film streams: the relay stops at once, the player sees the connection
    // end instead of waiting on it, and a later URL starts the relay again on the same port.
    void quittingMidTransferEndsItCleanly() {
        auto source = std::make_shared<PacedSource>(pattern(16 * 1024 * 1024));
        const QString url = relayFor(source, "quit.mkv");
        const quint16 port = AuthProxy::instance()->port();
        RawAnswer got;
        std::thread reader([&] { got = rawGet(url, {}, -1, 20000); });
        QVERIFY(test::waitFor([&] { return source->log->readers.load() == 1; }, 10000));
        QElapsedTimer t;
        t.start();
        AuthProxy::instance()->shutdown();
        QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(AuthProxy::instance()->port(), quint16(0));
        reader.join();
        QVERIFY(got.ended);
        QVERIFY(got.body.size() < source->data.size());
        QVERIFY(got.body == source->data.left(got.body.size()));

        auto next = std::make_shared<MemorySource>(pattern(5000));
        const QString again = relayFor(next, "after.mkv");
        QCOMPARE(QUrl(again).port(), int(port));
        QCOMPARE(ask(again).body, next->data);
    }

    // A folder's subtitles read one after another sign in once: the connection is kept for the
    // next read. One the server dropped meanwhile is replaced without the read failing, and a
    // sign-in with another password never rides on the kept one.
    void smallReadsOfAShareSignInOnce() {
        test::SambaServer smb;
        QVERIFY2(smb.start(), qPrintable(smb.error()));
        QList<QByteArray> subs;
        for (int i = 0; i < 5; ++i) {
            subs << pattern(40 * 1024 + i);
            writeFile(smb.root() + "/Film/film." + QString::number(i) + ".srt", subs.last());
        }
        CountingProxy proxy(smb.port());
        QVERIFY(proxy.listen());
        const MediaConnection conn = server(MediaSourceType::smb, "127.0.0.1", proxy.port(), QString("vexo"),
                                            [](MediaConnection::Fields &f) { f.share = QStringLiteral("media"); });
        const QString pw = smb.options().password;
        for (int i = 0; i < 5; ++i) {
            const std::optional<QByteArray> got =
                test::await(svc().fetchBytes(conn, file("Film/film." + QString::number(i) + ".srt"), 1 << 20, pw));
            QVERIFY(got);
            QVERIFY(*got == subs[i]);
        }
        QCOMPARE(proxy.connections, 1);

        proxy.cutAll();
        test::settle(100);
        const std::optional<QByteArray> again = test::await(svc().fetchBytes(conn, file("Film/film.0.srt"), 1 << 20, pw));
        QVERIFY(again);
        QVERIFY(*again == subs[0]);
        QCOMPARE(proxy.connections, 2);

        Outcome<QByteArray> wrong(svc().fetchBytes(conn, file("Film/film.1.srt"), 1 << 20, QString("not-the-password")));
        QVERIFY(wrong.wait(vexo::test::kHangMs));
        QVERIFY(wrong.error());
        QCOMPARE(proxy.connections, 3);
    }

    // Listings of one FTP server in a row sign in once; a connection the server dropped while it
    // was kept is replaced without the listing failing, whether or not we heard of the drop yet;
    // two listings at once each get a connection; a changed password signs in anew.
    void aBurstOfFtpListingsSignsInOnce() {
        test::FtpServer ftp;
        QVERIFY2(ftp.start(), qPrintable(ftp.error()));
        for (int i = 0; i < 3; ++i)
            writeFile(ftp.root() + "/Films/film " + QString::number(i) + ".mkv", pattern(10 + i));
        CountingProxy proxy(ftp.port());
        QVERIFY(proxy.listen());
        const MediaConnection conn = server(MediaSourceType::ftp, "127.0.0.1", proxy.port(), QString("vexo"));
        const QString pw = ftp.options().password;
        auto names = [&](const std::optional<QString> &password) -> QStringList {
            const std::optional<QList<MediaEntry>> listed = test::await(svc().browse(conn, QString("/Films"), password));
            QStringList out;
            if (!listed)
                return {QStringLiteral("<failed>")};
            for (const MediaEntry &e : *listed)
                out << e.name + "=" + QString::number(e.size.value_or(-1));
            out.sort();
            return out;
        };
        const QStringList all{"film 0.mkv=10", "film 1.mkv=11", "film 2.mkv=12"};
        for (int i = 0; i < 3; ++i)
            QCOMPARE(names(pw), all);
        QCOMPARE(proxy.connections, 1);

        // Dropped and not yet noticed: the listing meets a dead connection and goes on over a new one.
        proxy.cutAll();
        QCOMPARE(names(pw), all);
        QCOMPARE(proxy.connections, 2);
        // Dropped and noticed while kept.
        proxy.cutAll();
        test::settle(100);
        QCOMPARE(names(pw), all);
        QCOMPARE(proxy.connections, 3);

        Outcome<QList<MediaEntry>> first(svc().browse(conn, QString("/Films"), pw));
        Outcome<QList<MediaEntry>> second(svc().browse(conn, QString("/"), pw));
        QVERIFY(first.wait(vexo::test::kHangMs));
        QVERIFY(second.wait(vexo::test::kHangMs));
        QVERIFY(first.ok());
        QVERIFY(second.ok());
        QCOMPARE(first.value().size(), 3);
        QCOMPARE(second.value().size(), 1);
        QCOMPARE(second.value().first().name, QStringLiteral("Films"));
        QCOMPARE(proxy.connections, 4);
        QCOMPARE(names(pw), all);
        QCOMPARE(proxy.connections, 4);

        // Another password is another sign-in: a wrong one fails as a wrong login does.
        Outcome<QList<MediaEntry>> wrong(svc().browse(conn, QString("/Films"), QString("not-the-password")));
        QVERIFY(wrong.wait(vexo::test::kHangMs));
        QVERIFY(wrong.error());
        QVERIFY2(errorCode(wrong.error()).contains("530"), qPrintable(errorCode(wrong.error())));
        QCOMPARE(proxy.connections, 5);
        QCOMPARE(names(pw), all);
        QCOMPARE(proxy.connections, 5);
    }

    void passThroughToTheUpstream() {
        HttpServer upstream;
        QVERIFY(upstream.listen());
        QList<HttpRequest> seen;
        const QByteArray body = pattern(5000);
        upstream.setFallback([&](HttpExchange *ex) {
            seen << ex->request();
            const QString p = ex->request().path;
            if (p == "/dav/a b.mkv")
                ex->respondBytes(body, "video/x-matroska", {{"ETag", "\"v1\""}, {"X-Secret", "no"}});
            else if (p == "/moved")
                ex->respond(302, {}, {}, {{"Location", "/dav/a b.mkv"}});
            else
                ex->respond(404);
        });
        const QString origin = upstream.baseUrl();
        AuthProxy *proxy = AuthProxy::instance();
        const QString url = *test::await(proxy->urlFor(origin + "/dav/a%20b.mkv", QByteArray("Basic dTpw"), QString()));
        QVERIFY2(url.endsWith("/a%20b.mkv"), qPrintable(url));
        const Answer a = ask(url, "GET", "bytes=100-199");
        QCOMPARE(a.status, 206);
        QCOMPARE(a.body, body.mid(100, 100));
        QCOMPARE(a.header("Content-Range"), QByteArray("bytes 100-199/5000"));
        QCOMPARE(a.header("ETag"), QByteArray("\"v1\""));
        QCOMPARE(a.header("X-Secret"), QByteArray());
        QCOMPARE(seen.last().header("Authorization"), QByteArray("Basic dTpw"));
        QCOMPARE(seen.last().header("User-Agent"), QByteArray("Vexo Streamer/1.0"));
        QCOMPARE(seen.last().header("Range"), QByteArray("bytes=100-199"));
        QCOMPARE(ask(url).body, body);
        const Answer head = ask(url, "HEAD");
        QCOMPARE(head.status, 200);
        QCOMPARE(head.header("Content-Length"), QByteArray("5000"));
        QCOMPARE(seen.last().method, QByteArray("HEAD"));

        // The upstream's status goes through as it is; redirects are not followed.
        const QString moved = *test::await(proxy->urlFor(origin + "/moved", std::nullopt, QString()));
        QVERIFY(moved.endsWith("/moved"));
        const int before = int(seen.size());
        QCOMPARE(ask(moved).status, 302);
        QCOMPARE(int(seen.size()), before + 1);
        QCOMPARE(ask(*test::await(proxy->urlFor(origin + "/gone", std::nullopt, QString()))).status, 404);
        QVERIFY(test::await(proxy->urlFor(origin, std::nullopt, QString()))->endsWith("/file"));
        // Nobody at the upstream: 502.
        const QString dead = *test::await(proxy->urlFor("http://127.0.0.1:" + QString::number(test::freeTcpPort()) + "/x.mkv",
                                                         std::nullopt, QString()));
        QCOMPARE(ask(dead).status, 502);

        // A sign-in over plain http to a host outside the home network is never registered.
        const int count = proxy->entryCount();
        Outcome<QString> refused(proxy->urlFor("http://media.example.org/a.mkv", QByteArray("Basic eDp5"), "a.mkv"));
        QVERIFY(refused.wait());
        const auto e = refused.errorAs<RelayArgumentException>();
        QVERIFY(e);
        QCOMPARE(e->name(), QStringLiteral("upstream"));
        QCOMPARE(e->value(), QStringLiteral("http://media.example.org"));
        QCOMPARE(proxy->entryCount(), count);
    }

    // An answer whose body follows right behind its head, the head taken by the relay's first
    // read exactly: the body moves on from where the head ended, whole and in order, while more
    // of it keeps arriving. (The relay's thread is held up until the answer fills the kernel's
    // buffers, so the head is all there when it reads; the player takes little at a time. Each
    // round gives the relay's reads and the upstream's writes another meeting.)
    void aBodyRightBehindItsHeadArrivesWhole() {
        const QByteArray body = pattern(8 * 1024 * 1024 + 3);
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " + QByteArray::number(body.size()) +
                          "\r\nX-Pad: ";
        // The relay takes a 64 KiB piece off the socket at a time: the head fills the first.
        head += QByteArray(64 * 1024 - head.size() - 4, 'p') + "\r\n\r\n";
        QCOMPARE(head.size(), 64 * 1024);
        for (int round = 0; round < 6; ++round) {
            QueuedUpstream upstream(head, body);
            QVERIFY(upstream.port());
            auto held = std::make_shared<HoldingSource>();
            const QString heldUrl = relayFor(held, "held.mkv");
            const QString url = *test::await(AuthProxy::instance()->urlFor(
                "http://127.0.0.1:" + QString::number(upstream.port()) + "/film.mkv", std::nullopt, QString()));
            RawAnswer got;
            std::atomic<bool> done{false};
            std::thread player([&] {
                got = narrowGet(url);
                done = true;
            });
            const bool requested = test::waitFor([&] { return upstream.requested.load(); }, 10000);
            std::thread other([&] { rawGet(heldUrl); });
            const bool holding = requested && test::waitFor([&] { return held->holding.load(); }, 10000);
            upstream.go = true;
            const bool full = holding && test::waitFor([&] { return upstream.full.load(); }, 10000);
            held->release = true;
            test::waitFor([&] { return done.load(); }, vexo::test::kHangMs);
            player.join();
            other.join();
            QVERIFY(requested);
            QVERIFY(holding);
            QVERIFY(full);
            QVERIFY(got.head.startsWith("HTTP/1.1 200"));
            QVERIFY2(got.body.size() == body.size() && got.body == body,
                     qPrintable(QStringLiteral("round %1: %2 bytes").arg(round).arg(got.body.size())));
        }
    }

    // A pass-through upstream that sends a little and then holds still: what it sent reaches the
    // player at once, not once more has gathered.
    void aTrickleReachesThePlayerAtOnce() {
        HttpServer upstream;
        QVERIFY(upstream.listen());
        const QByteArray body = pattern(8 * 1024 * 1024);
        constexpr qint64 kSent = 100 * 1024;
        upstream.route("/slow", [&](HttpExchange *ex) {
            ex->beginStream(200, {{"Content-Type", "video/mp4"}}, body.size());
            // The body comes after the head has gone its way, so the relay meets it on its own.
            QPointer<HttpExchange> guard(ex);
            QTimer::singleShot(300, ex, [guard, &body] {
                if (guard)
                    guard->write(body.left(kSent));
            });
        });
        const QString url = *test::await(AuthProxy::instance()->urlFor(upstream.baseUrl() + "/slow", std::nullopt, QString()));
        RawAnswer got;
        qint64 tookMs = -1;
        std::atomic<bool> done{false};
        std::thread reader([&] {
            QElapsedTimer t;
            t.start();
            got = rawGet(url, {}, kSent, 5000);
            tookMs = t.elapsed();
            done = true;
        });
        const bool finished = test::waitFor([&] { return done.load(); }, vexo::test::kHangMs);
        reader.join();
        QVERIFY(finished);
        QVERIFY2(got.body.size() == kSent, qPrintable(QString::number(got.body.size())));
        QVERIFY(got.body == body.left(kSent));
        QVERIFY2(tookMs < 3000, qPrintable(QString::number(tookMs)));
    }

    // A player that goes while the upstream holds still: the move ends at once, the upstream's
    // connection is closed, and no thread of the move is left waiting on the upstream.
    void aPlayerLeavingAQuietUpstreamEndsTheMove() {
        auto threads = [] { return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); };
        HttpServer upstream;
        QVERIFY(upstream.listen());
        const QByteArray body = pattern(8 * 1024 * 1024);
        constexpr qint64 kSent = 100 * 1024;
        int gone = 0;
        upstream.route("/still", [&](HttpExchange *ex) {
            connect(ex, &HttpExchange::peerClosed, ex, [&] { ++gone; });
            ex->beginStream(200, {{"Content-Type", "video/mp4"}}, body.size());
            QPointer<HttpExchange> guard(ex);
            QTimer::singleShot(300, ex, [guard, &body] {
                if (guard)
                    guard->write(body.left(kSent));
            });
        });
        const QString url = *test::await(AuthProxy::instance()->urlFor(upstream.baseUrl() + "/still", std::nullopt, QString()));
        // The relay's own thread is up by now; what is counted from here is the move's.
        const auto before = threads();
        RawAnswer got;
        std::atomic<bool> done{false};
        std::thread reader([&] {
            got = rawGet(url, {}, kSent, 5000);
            done = true;
        });
        const bool finished = test::waitFor([&] { return done.load(); }, vexo::test::kHangMs);
        reader.join();
        QVERIFY(finished);
        QCOMPARE(got.body.size(), kSent);
        QVERIFY2(test::waitFor([&] { return gone == 1; }, 5000), "the upstream connection stayed open");
        QVERIFY2(test::waitFor([&] { return threads() <= before; }, 5000),
                 qPrintable(QStringLiteral("%1 threads, %2 before").arg(threads()).arg(before)));
        // The relay still serves the next read.
        upstream.route("/small", [&](HttpExchange *ex) { ex->respondBytes(body.left(3 << 20), "video/mp4"); });
        const QString next = *test::await(AuthProxy::instance()->urlFor(upstream.baseUrl() + "/small", std::nullopt, QString()));
        RawAnswer again;
        std::atomic<bool> read{false};
        std::thread second([&] {
            again = rawGet(next);
            read = true;
        });
        const bool readAgain = test::waitFor([&] { return read.load(); }, vexo::test::kHangMs);
        second.join();
        QVERIFY(readAgain);
        QVERIFY(again.body == body.left(3 << 20));
    }

    // A large pass-through body reaches the player whole and in order, from its start or a
    // range; an upstream that breaks off mid-body leaves the player a closed connection short
    // of the length (never a body taken for whole); a player that lets go mid-read has the
    // upstream connection closed, and the next read is whole again.
    void passThroughOfLargeBodies_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<qint64>("keep");      // the player lets go after this much, -1: never
        QTest::addColumn<qint64>("expected");  // body bytes that arrive, -1: all asked for
        QTest::newRow("whole") << "/big" << QByteArray() << -1LL << -1LL;
        QTest::newRow("a range") << "/big" << QByteArray("bytes=5000001-") << -1LL << -1LL;
        QTest::newRow("the upstream breaks off") << "/short" << QByteArray() << -1LL << (3LL << 20);
        QTest::newRow("the player lets go") << "/big" << QByteArray() << (1LL << 20) << -1LL;
    }
    void passThroughOfLargeBodies() {
        QFETCH(QString, path);
        QFETCH(QByteArray, range);
        QFETCH(qint64, keep);
        QFETCH(qint64, expected);
        // Larger than every buffer between the upstream and a player that stopped reading.
        const QByteArray big = pattern(40 * 1024 * 1024 + 5);
        HttpServer upstream;
        QVERIFY(upstream.listen());
        int gone = 0;
        upstream.route("/big", [&](HttpExchange *ex) {
            connect(ex, &HttpExchange::peerClosed, ex, [&] { ++gone; });
            ex->respondBytes(big, "video/mp4");
        });
        upstream.route("/short", [&](HttpExchange *ex) {
            ex->beginStream(200, {{"Content-Type", "video/mp4"}}, big.size());
            auto written = std::make_shared<qint64>(0);
            QPointer<HttpExchange> guard(ex);
            auto more = [guard, written, &big] {
                while (guard && guard->bufferedBytes() < HttpExchange::kDrainMark) {
                    if (*written >= (3LL << 20)) {
                        guard->abortConnection();
                        return;
                    }
                    guard->write(big.mid(*written, 64 * 1024));
                    *written += 64 * 1024;
                }
            };
            connect(ex, &HttpExchange::drained, ex, more);
            more();
        });
        const QString url = *test::await(AuthProxy::instance()->urlFor(upstream.baseUrl() + path, std::nullopt, QString()));
        const qint64 from = range.isEmpty() ? 0 : 5000001;
        RawAnswer got;
        std::atomic<bool> done{false};
        std::thread reader([&] {
            got = rawGet(url, range, keep);
            done = true;
        });
        const bool finished = test::waitFor([&] { return done.load(); }, vexo::test::kHangMs);
        reader.join();
        QVERIFY(finished);
        if (keep >= 0) {
            QVERIFY(got.body.size() >= keep);
            QVERIFY(got.body == big.left(got.body.size()));
            QVERIFY(test::waitFor([&] { return gone > 0; }, 10000));
            const Answer again = ask(url);
            QCOMPARE(again.status, 200);
            QVERIFY(again.body == big);
            return;
        }
        QVERIFY(got.ended);
        if (expected < 0) {
            QCOMPARE(got.body.size(), big.size() - from);
            QVERIFY(got.body == big.mid(from));
        } else {
            QVERIFY2(got.body.size() < big.size(), qPrintable(QString::number(got.body.size())));
            QVERIFY(got.body.size() <= expected);
            QVERIFY(got.body == big.left(got.body.size()));
        }
    }

    void playbackRules() {
        const auto playback = [&](const MediaConnection &s, const MediaEntry &e) {
            return *test::await(svc().playbackFor(s, e, QString("pw")));
        };
        AuthProxy *proxy = AuthProxy::instance();
        const MediaEntry film = file("/Movies/A B.mkv");
        const Playback home = playback(server(MediaSourceType::webdav, "192.168.1.5", 5005, QString("u")), film);
        QVERIFY(home.url && proxy->isRelayUrl(*home.url));
        QVERIFY(home.url->endsWith("/A%20B.mkv"));
        QVERIFY(playback(server(MediaSourceType::webdav, "media.example.org", 80, QString("u")), film).mustDownload);
        const Playback outside = playback(server(MediaSourceType::webdav, "media.example.org", 443, std::nullopt,
                                                 [](MediaConnection::Fields &f) { f.isOutsideView = true; }),
                                          film);
        QVERIFY(outside.url && proxy->isRelayUrl(*outside.url));
        MediaEntry direct = film;
        direct.url = "http://192.168.1.5/Movies/A%20B.mkv";
        QCOMPARE(playback(server(MediaSourceType::webdav, "192.168.1.5", 80), direct).url, direct.url);
        QVERIFY(playback(server(MediaSourceType::webdav, "192.168.1.5", 80), film).mustDownload);
        const Playback ftp = playback(server(MediaSourceType::ftp, "192.168.1.5", 21), film);
        QVERIFY(ftp.url && proxy->isRelayUrl(*ftp.url));
        // A password over plain FTP stays in the home network: outside it the file is copied first.
        const int entries = proxy->entryCount();
        QVERIFY(playback(server(MediaSourceType::ftp, "media.example.org", 21, QString("u")), film).mustDownload);
        QVERIFY(playback(server(MediaSourceType::ftp, "203.0.113.7", 21, QString("u")), film).mustDownload);
        QCOMPARE(proxy->entryCount(), entries);
        // Unless the user agreed to send it unencrypted: then it plays through the relay.
        const Playback agreed = playback(server(MediaSourceType::ftp, "203.0.113.7", 21, QString("u"),
                                                [](MediaConnection::Fields &f) { f.allowPlainPassword = true; }),
                                         film);
        QVERIFY(agreed.url && proxy->isRelayUrl(*agreed.url));
        const Playback homeFtp = playback(server(MediaSourceType::ftp, "192.168.1.5", 21, QString("u")), film);
        QVERIFY(homeFtp.url && proxy->isRelayUrl(*homeFtp.url));
        const Playback anonymousFtp = playback(server(MediaSourceType::ftp, "media.example.org", 21, QString("anonymous")), film);
        QVERIFY(anonymousFtp.url && proxy->isRelayUrl(*anonymousFtp.url));
        QVERIFY(playback(server(MediaSourceType::dlna, "192.168.1.5", 8200), file("64$3")).mustDownload);
        MediaEntry folder = file("Movies");
        folder.isDir = true;
        QVERIFY(playback(server(MediaSourceType::smb, "192.168.1.5", 445), folder).mustDownload);
        QCOMPARE(playback(server(MediaSourceType::ftp, "192.168.1.5", 2121), MediaEntry{.id = "/A B", .name = "A B", .isDir = true}).url,
                 std::optional<QString>("ftp://192.168.1.5:2121/A%20B"));
    }

    void smbPlaysSeeksReadsAndDownloads() {
        test::SambaServer smb;
        QVERIFY2(smb.start(), qPrintable(smb.error()));
        QFile clip(m_clip);
        QVERIFY(clip.open(QIODevice::ReadOnly));
        const QByteArray clipBytes = clip.readAll();
        writeFile(smb.root() + "/Movies/clip one.mp4", clipBytes);
        const MediaConnection conn = server(MediaSourceType::smb, smb.host(), smb.port(), QString("vexo"),
                                            [](MediaConnection::Fields &f) { f.share = QStringLiteral("media"); });
        const QString pw = "vexo-pass";
        // Size unknown: the relay asks the server.
        const Playback p = *test::await(svc().playbackFor(conn, file("Movies/clip one.mp4"), pw));
        QVERIFY(p.url && AuthProxy::instance()->isRelayUrl(*p.url));
        playAndSeek(*p.url);

        // Whole reads: exactly the limit is fine, one byte less is too little; a known size
        // over the limit fails before any connection (nobody listens at that port).
        Outcome<QByteArray> whole(svc().fetchBytes(conn, file("Movies/clip one.mp4"), clipBytes.size(), pw));
        QVERIFY(whole.wait(vexo::test::kHangMs));
        QVERIFY2(whole.ok(), qPrintable(whole.errorText()));
        QCOMPARE(whole.value(), clipBytes);
        Outcome<QByteArray> over(svc().fetchBytes(conn, file("Movies/clip one.mp4"), clipBytes.size() - 1, pw));
        QVERIFY(over.wait(vexo::test::kHangMs));
        QCOMPARE(errorCode(over.error()), QStringLiteral("tooBig"));
        const MediaConnection nobody = server(MediaSourceType::smb, "127.0.0.1", test::freeTcpPort(), QString("vexo"));
        Outcome<QByteArray> known(svc().fetchBytes(nobody, file("big.mkv", 8388609), 8388608, pw));
        QVERIFY(known.wait());
        QCOMPARE(errorCode(known.error()), QStringLiteral("tooBig"));

        // Downloads: whole with progress; cancelled on the second chunk, leaving the part.
        writeFile(smb.root() + "/big.bin", pattern(3 * 1024 * 1024 + 17));
        const QString target = m_dir.filePath("down.bin");
        QList<QPair<qint64, std::optional<qint64>>> progress;
        MediaEntry big = file("big.bin", 3 * 1024 * 1024 + 17);
        QVERIFY(test::await(svc().downloadTo(conn, big, target, [] { return false; },
                                             [&](qint64 r, std::optional<qint64> t) { progress << qMakePair(r, t); }, pw),
                            30000));
        QFile copied(target);
        QVERIFY(copied.open(QIODevice::ReadOnly));
        QVERIFY(copied.readAll() == pattern(3 * 1024 * 1024 + 17));  // every chunk, in order
        copied.close();
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().first, qint64(3 * 1024 * 1024 + 17));
        QCOMPARE(progress.last().second, std::optional<qint64>(3 * 1024 * 1024 + 17));
        int chunks = 0;
        Outcome<bool> cancelled([&]() -> QCoro::Task<bool> {
            co_await svc().downloadTo(conn, big, target, [&] { return ++chunks > 1; }, {}, pw);
            co_return true;
        }());
        QVERIFY(cancelled.wait(vexo::test::kHangMs));
        QCOMPARE(errorCode(cancelled.error()), QStringLiteral("cancelled"));
        QVERIFY(QFile::exists(target));
        // What was received before the cancel still goes to the file, after the return.
        QVERIFY(test::waitFor([&] { return QFile(target).size() > 0; }));
        QVERIFY(QFile(target).size() < 3 * 1024 * 1024);
        // A disk that refuses the bytes fails the download, though the writes are off this thread.
        if (QFile::exists("/dev/full")) {
            Outcome<bool> full([&]() -> QCoro::Task<bool> {
                co_await svc().downloadTo(conn, big, QStringLiteral("/dev/full"), [] { return false; }, {}, pw);
                co_return true;
            }());
            QVERIFY(full.wait(vexo::test::kHangMs));
            QVERIFY(full.error());
            QVERIFY2(full.errorText().contains("cannot be written"), qPrintable(full.errorText()));
        }
    }

    void ftpPlaysSeeksAndReadsRanges() {
        test::FtpServer ftp({.anonymous = true});
        QVERIFY2(ftp.start(), qPrintable(ftp.error()));
        QFile clip(m_clip);
        QVERIFY(clip.open(QIODevice::ReadOnly));
        const QByteArray clipBytes = clip.readAll();
        writeFile(ftp.root() + "/Movies/clip.mp4", clipBytes);
        writeFile(ftp.anonymousRoot() + "/open.mp4", clipBytes);
        const MediaConnection conn = server(MediaSourceType::ftp, ftp.host(), ftp.port(), QString("vexo"));
        const Playback p = *test::await(svc().playbackFor(conn, file("/Movies/clip.mp4"), QString("vexo-pass")));
        QVERIFY(p.url && AuthProxy::instance()->isRelayUrl(*p.url));
        playAndSeek(*p.url);
        // Anonymous servers go through the relay too.
        const Playback anon = *test::await(svc().playbackFor(server(MediaSourceType::ftp, ftp.host(), ftp.port()), file("/open.mp4")));
        QVERIFY(anon.url && AuthProxy::instance()->isRelayUrl(*anon.url));
        QCOMPARE(ask(*anon.url, "GET", "bytes=1000-1999").body, clipBytes.mid(1000, 1000));

        // A range ends where it was asked to, whatever the server sends on.
        FtpRelaySource source(conn, file("/Movies/clip.mp4"), QString("vexo-pass"));
        std::unique_ptr<RelayReader> reader = source.read(100, 200);
        QByteArray got;
        for (int i = 0; i < 100; ++i) {
            const std::optional<QByteArray> chunk = test::await(reader->next(), 15000);
            QVERIFY(chunk);
            if (chunk->isEmpty())
                break;
            got += *chunk;
        }
        QCOMPARE(got, clipBytes.mid(100, 100));
        QCOMPARE(*test::await(source.size(), 15000), qint64(clipBytes.size()));

        // A whole download waits for the transfer's end; its total is what SIZE said.
        const QString target = m_dir.filePath("ftp.mp4");
        std::optional<qint64> total;
        QVERIFY(test::await(svc().downloadTo(conn, file("/Movies/clip.mp4"), target, {},
                                             [&](qint64, std::optional<qint64> t) { total = t; }, QString("vexo-pass")),
                            30000));
        QCOMPARE(total, std::optional<qint64>(clipBytes.size()));
        QFile down(target);
        QVERIFY(down.open(QIODevice::ReadOnly));
        QCOMPARE(down.readAll(), clipBytes);
        Outcome<QByteArray> bytes(svc().fetchBytes(conn, file("/Movies/clip.mp4"), 8388608, QString("vexo-pass")));
        QVERIFY(bytes.wait(vexo::test::kHangMs));
        QVERIFY2(bytes.ok(), qPrintable(bytes.errorText()));
        QCOMPARE(bytes.value(), clipBytes);
    }

    void signedInWebdavPlaysAndSeeks() {
        test::WebdavServer dav({.user = "vexo", .password = "pw"});
        QVERIFY2(dav.start(), qPrintable(dav.error()));
        QFile clip(m_clip);
        QVERIFY(clip.open(QIODevice::ReadOnly));
        const QByteArray clipBytes = clip.readAll();
        writeFile(dav.root() + "/Movies/A B.mp4", clipBytes);
        const MediaConnection conn = server(MediaSourceType::webdav, dav.host(), dav.port(), QString("vexo"));
        const Playback p = *test::await(svc().playbackFor(conn, file("/Movies/A B.mp4"), QString("pw")));
        QVERIFY(p.url && AuthProxy::instance()->isRelayUrl(*p.url));
        playAndSeek(*p.url);
        // A wrong password: the server's refusal goes through to the player.
        const Playback wrong = *test::await(svc().playbackFor(conn, file("/Movies/A B.mp4"), QString("nope")));
        QCOMPARE(ask(*wrong.url).status, 401);

        Outcome<QByteArray> bytes(svc().fetchBytes(conn, file("/Movies/A B.mp4"), 8388608, QString("pw")));
        QVERIFY(bytes.wait(vexo::test::kHangMs));
        QVERIFY2(bytes.ok(), qPrintable(bytes.errorText()));
        QCOMPARE(bytes.value(), clipBytes);
        Outcome<QByteArray> missing(svc().fetchBytes(conn, file("/Movies/none.mp4"), 8388608, QString("pw")));
        QVERIFY(missing.wait(vexo::test::kHangMs));
        QCOMPARE(errorCode(missing.error()), QStringLiteral("http 404"));
        Outcome<QByteArray> small(svc().fetchBytes(conn, file("/Movies/A B.mp4"), 1000, QString("pw")));
        QVERIFY(small.wait(vexo::test::kHangMs));
        QCOMPARE(errorCode(small.error()), QStringLiteral("tooBig"));
        const QString target = m_dir.filePath("dav.mp4");
        std::optional<qint64> total;
        QVERIFY(test::await(svc().downloadTo(conn, file("/Movies/A B.mp4"), target, {},
                                             [&](qint64, std::optional<qint64> t) { total = t; }, QString("pw")),
                            30000));
        QCOMPARE(total, std::optional<qint64>(clipBytes.size()));
        QCOMPARE(QFile(target).size(), qint64(clipBytes.size()));

        // Several MiB: every byte in order; a cancel leaves the part; a disk that refuses the
        // bytes fails the download, whether that shows before the last piece or only after it.
        const QByteArray big = pattern(5 * 1024 * 1024 + 3);
        writeFile(dav.root() + "/big.bin", big);
        QVERIFY(test::await(svc().downloadTo(conn, file("/big.bin"), target, {}, {}, QString("pw")), 30000));
        QFile copied(target);
        QVERIFY(copied.open(QIODevice::ReadOnly));
        QVERIFY(copied.readAll() == big);
        copied.close();
        int pieces = 0;
        Outcome<bool> cancelled([&]() -> QCoro::Task<bool> {
            co_await svc().downloadTo(conn, file("/big.bin"), target, [&] { return ++pieces > 3; }, {}, QString("pw"));
            co_return true;
        }());
        QVERIFY(cancelled.wait(vexo::test::kHangMs));
        QCOMPARE(errorCode(cancelled.error()), QStringLiteral("cancelled"));
        QVERIFY(QFile(target).size() < big.size());
        QVERIFY(big.startsWith([&] {
            QFile part(target);
            return part.open(QIODevice::ReadOnly) ? part.readAll() : QByteArray("unreadable");
        }()));
        if (QFile::exists("/dev/full")) {
            for (const QString &id : {QStringLiteral("/big.bin"), QStringLiteral("/Movies/A B.mp4")}) {
                Outcome<bool> full([&]() -> QCoro::Task<bool> {
                    co_await svc().downloadTo(conn, file(id), QStringLiteral("/dev/full"), {}, {}, QString("pw"));
                    co_return true;
                }());
                QVERIFY(full.wait(vexo::test::kHangMs));
                QVERIFY2(full.errorText().contains("cannot be written"), qPrintable(id + ": " + full.errorText()));
            }
        }
    }

    // A download's file takes no bytes until the event loop has turned while the file was
    // full: a pipe, drained by a thread of the test only once a timer of the loop saw it full.
    // Writes made on the loop's own thread would hold it in write() until the drain gives up.
    void downloadsWriteOffTheEventLoop_data() {
        QTest::addColumn<bool>("smb");
        QTest::newRow("smb") << true;
        QTest::newRow("webdav") << false;
    }
    void downloadsWriteOffTheEventLoop() {
        QFETCH(bool, smb);
        const QByteArray bytes = pattern(4 * 1024 * 1024 + 11);
        std::unique_ptr<test::ServerProcess> host = signedInHost(smb);
        QVERIFY2(host->start(), qPrintable(host->error()));
        const MediaConnection conn = connectionTo(*host, smb);
        const QString pw = smb ? "vexo-pass" : "pw";
        writeFile(host->root() + "/slow.bin", bytes);

        const QString fifo = m_dir.filePath(QStringLiteral("pipe-") + QTest::currentDataTag());
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        const int in = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(in >= 0);
        const int capacity = ::fcntl(in, F_GETPIPE_SZ);
        std::atomic<bool> full{false}, seen{false}, gaveUp{false};
        QByteArray drained;
        std::thread drain([&] {
            QDeadlineTimer hang(vexo::test::kHangMs);
            // Full: the writer waits once no page is left, the last one possibly not filled.
            for (int queued = 0; queued <= capacity - PIPE_BUF && !hang.hasExpired(); ::usleep(1000))
                ::ioctl(in, FIONREAD, &queued);
            full = true;
            while (!seen && !hang.hasExpired())
                ::usleep(1000);
            gaveUp = !seen;
            ::fcntl(in, F_SETFL, 0);
            char buffer[65536];
            for (ssize_t n; (n = ::read(in, buffer, sizeof buffer)) > 0;)
                drained.append(buffer, n);
        });
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] { seen = seen || full; });
        look.start(1);
        Outcome<bool> down([&]() -> QCoro::Task<bool> {
            co_await svc().downloadTo(conn, file(smb ? "slow.bin" : "/slow.bin"), fifo, {}, {}, pw);
            co_return true;
        }());
        const bool ended = down.wait(2 * vexo::test::kHangMs);
        drain.join();
        ::close(in);
        QVERIFY(ended);
        QVERIFY2(down.ok(), qPrintable(down.errorText()));
        QVERIFY2(!gaveUp, "the event loop stood still while the file was full");
        QVERIFY(drained == bytes);
    }

    // A disk that stops taking bytes while the reader is far ahead: a pipe drained slowly by a
    // thread, which stops draining once 20 MiB were received (more than the writer may keep
    // waiting) and goes on only after the event loop has turned meanwhile ("finish"), or after
    // a cancel asked for meanwhile has returned ("cancel"). The reader never gets much more
    // than the writer's allowance ahead of the disk, the loop never stands still, the file is
    // the source byte for byte, and a cancel ends the download with the write still stuck,
    // the file then getting what was received.
    void slowDiskNeitherFreezesNorFloods_data() {
        QTest::addColumn<bool>("smb");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("webdav, finish") << false << false;
        QTest::newRow("webdav, cancel") << false << true;
        QTest::newRow("smb, cancel") << true << true;
    }
    void slowDiskNeitherFreezesNorFloods() {
        QFETCH(bool, smb);
        QFETCH(bool, cancel);
        constexpr qint64 kStallAt = 20LL << 20;
        constexpr qint64 kAllowance = 16LL << 20;  // what the writer may keep waiting
        const QByteArray bytes = pattern(40 * 1024 * 1024 + 5);
        std::unique_ptr<test::ServerProcess> host = signedInHost(smb);
        QVERIFY2(host->start(), qPrintable(host->error()));
        const MediaConnection conn = connectionTo(*host, smb);
        writeFile(host->root() + "/stall.bin", bytes);
        const QString fifo = m_dir.filePath(QStringLiteral("stall-") + QString::number(int(smb)) +
                                            (cancel ? "c" : "f"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        const int in = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(in >= 0);

        std::atomic<qint64> received{0}, drained{0};
        std::atomic<int> ticks{0}, ticksAtStall{-1};
        std::atomic<bool> ended{false}, gaveUp{false};
        QByteArray got;
        std::thread drain([&] {
            QDeadlineTimer hang(vexo::test::kHangMs);
            char buffer[65536];
            auto readSome = [&] {
                const ssize_t n = ::read(in, buffer, sizeof buffer);
                if (n > 0) {
                    got.append(buffer, n);
                    drained += n;
                }
                return n;
            };
            while (received < kStallAt && !ended && !hang.hasExpired()) {
                readSome();
                ::usleep(1000);
            }
            ticksAtStall = ticks.load();
            while (!hang.hasExpired() && !(cancel ? ended.load() : ticks >= ticksAtStall + 20))
                ::usleep(1000);
            gaveUp = hang.hasExpired();
            // A writer that held the loop still needs the rest drained to let go of it.
            QDeadlineTimer rest(vexo::test::kHangMs);
            for (ssize_t n; !rest.hasExpired() && (n = readSome()) != 0;)
                if (n < 0)
                    ::usleep(1000);
        });
        bool cancelled = false;
        qint64 mostAhead = 0;
        QElapsedTimer pulse;
        qint64 longestGapMs = 0;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            longestGapMs = std::max(longestGapMs, pulse.restart());
            ++ticks;
            if (cancel && ticksAtStall >= 0 && ticks >= ticksAtStall + 5)
                cancelled = true;
        });
        pulse.start();
        look.start(1);
        // Named, so that the coroutine's captures outlive its first suspension.
        auto body = [&]() -> QCoro::Task<bool> {
            try {
                co_await svc().downloadTo(
                    conn, file(smb ? "stall.bin" : "/stall.bin"), fifo, [&] { return cancelled; },
                    [&](qint64 r, std::optional<qint64>) {
                        received = r;
                        mostAhead = std::max(mostAhead, r - drained.load());
                    },
                    smb ? "vexo-pass" : "pw");
            } catch (...) {
                ended = true;
                throw;
            }
            ended = true;
            co_return true;
        };
        Outcome<bool> down(body());
        const bool done = down.wait(2 * vexo::test::kHangMs);
        drain.join();
        ::close(in);
        QVERIFY(done);
        QVERIFY2(!gaveUp, "the event loop stood still while the disk took nothing");
        // The allowance, one piece or chunk over it, what the pipe holds.
        QVERIFY2(mostAhead <= kAllowance + 2 * 1024 * 1024, qPrintable(QString::number(mostAhead)));
        QVERIFY2(longestGapMs < 5000, qPrintable(QString::number(longestGapMs)));
        if (cancel) {
            QCOMPARE(errorCode(down.error()), QStringLiteral("cancelled"));
            // Everything received before the cancel, written after the return.
            QCOMPARE(got.size(), received.load());
            QVERIFY(got.size() < bytes.size());
            QVERIFY(bytes.startsWith(got));
        } else {
            QVERIFY2(down.ok(), qPrintable(down.errorText()));
            QCOMPARE(got.size(), bytes.size());
            QVERIFY(got == bytes);
        }
    }

    void urlReadsAndDlnaDownloads() {
        Outcome<QByteArray> bare(MediaSourceService::fetchUrlBytes("nas.local", 100));
        QVERIFY(bare.wait());
        QCOMPARE(errorCode(bare.error()), QStringLiteral("no url"));
        HttpServer fixture;
        QVERIFY(fixture.listen());
        fixture.setFallback([](HttpExchange *ex) {
            if (ex->request().path == "/big")
                ex->respondBytes(QByteArray(5000, 'x'), "text/plain");
            else
                ex->respond(404);
        });
        Outcome<QByteArray> big(MediaSourceService::fetchUrlBytes(fixture.baseUrl() + "/big", 4999));
        QVERIFY(big.wait());
        QCOMPARE(errorCode(big.error()), QStringLiteral("tooBig"));
        Outcome<QByteArray> fits(MediaSourceService::fetchUrlBytes(fixture.baseUrl() + "/big", 5000));
        QVERIFY(fits.wait());
        QCOMPARE(fits.value().size(), 5000);
        Outcome<QByteArray> gone(MediaSourceService::fetchUrlBytes(fixture.baseUrl() + "/gone", 5000));
        QVERIFY(gone.wait());
        QCOMPARE(errorCode(gone.error()), QStringLiteral("http 404"));
        Outcome<bool> dlna([&]() -> QCoro::Task<bool> {
            co_await svc().downloadTo(server(MediaSourceType::dlna, "127.0.0.1", 1), file("1"), m_dir.filePath("x"), {}, {});
            co_return true;
        }());
        QVERIFY(dlna.wait());
        QCOMPARE(errorCode(dlna.error()), QStringLiteral("DLNA streams directly; no download needed"));
    }
};

QTEST_GUILESS_MAIN(TestMediaRelay)
#include "tst_media_relay.moc"
