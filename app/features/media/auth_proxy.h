// The loopback relay: a small HTTP server on 127.0.0.1 that hands the player one URL per file,
// http://127.0.0.1:<port>/<token>/<name>. A request is answered by fetching the file from its
// WebDAV server with the stored Authorization added (pass-through entry), or by reading it from
// a RelaySource over SMB or FTP. Tokens are 16 random bytes; only registered entries are served,
// and the newest 64 stay valid. One relay per process; its server, its upstream connections and
// its sources' readers run on a thread of their own, so a film streaming at loopback speed never
// holds up the window. The public calls are made on the UI thread.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include <atomic>
#include <exception>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <vector>


class QThread;

namespace vexo {

class HttpExchange;
class HttpServer;
class Wakeup;


// What a reader whose bytes come off a socket as they are hands to the relay, to move in the
// kernel: the bytes it had read already (they go out first), a descriptor of the socket that is
// the relay's own to close, the bytes still to come on it, and how long it may stay quiet.
struct RelayHandOff {
    QByteArray first;
    qintptr descriptor = -1;
    qint64 left = 0;
    qint64 quietMs = 0;  // 0: no limit
};

// The bytes [start, end) of one file, chunk by chunk. next() gives an empty chunk at the end.
class RelayReader {
public:
    virtual ~RelayReader() = default;
    virtual QCoro::Task<QByteArray> next() = 0;
    // Opens the read and hands its socket over, instead of next(); none when it cannot, and
    // next() then goes on as usual. cancel() still ends the read.
    virtual QCoro::Task<std::optional<RelayHandOff>> handOff() { co_return std::nullopt; }
    // Stops early and closes the connection; never fails.
    virtual QCoro::Task<> cancel() = 0;
};

// What the relay serves for SMB and FTP files. size() and read() are called, and the readers
// used, on the relay's thread.
class RelaySource {
public:
    virtual ~RelaySource() = default;
    virtual QCoro::Task<qint64> size() = 0;
    // Nothing is sent before the first next().
    virtual std::unique_ptr<RelayReader> read(qint64 start, qint64 end) = 0;
};

// A refused argument: name() is the argument, value() the refused value.
class RelayArgumentException : public std::exception {
public:
    RelayArgumentException(QString name, QString value, QString message);
    const QString &name() const { return m_name; }
    const QString &value() const { return m_value; }
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_name, m_value, m_message;
    QByteArray m_what;
};

// The relay server could not be started.
class RelayStartException : public std::exception {
public:
    const char *what() const noexcept override { return "the loopback relay could not listen"; }
};

class AuthProxy : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxEntries = 64;
    static constexpr const char *kUserAgent = "Vexo Streamer/1.0";
    static constexpr qint64 kUpstreamConnectMs = 15000;

    static AuthProxy *instance();

    // A pass-through entry. A sign-in over plain http to a host outside the home network is
    // refused (RelayArgumentException "upstream"); nothing is registered then.
    QCoro::Task<QString> urlFor(QString upstream, std::optional<QByteArray> authorization, QString name);
    QCoro::Task<QString> urlForSource(std::shared_ptr<RelaySource> source, QString name);
    // Host exactly 127.0.0.1 and a first path segment that is a live token; the port is not compared.
    bool isRelayUrl(const QString &url) const;
    // Probes the server and starts it again (preferring the last port) when it does not answer.
    QCoro::Task<> ensureRunning();

    static bool isLocalHost(const QString &host);

    struct Range {
        enum Kind { none, unsatisfiable, bytes } kind = none;
        qint64 start = 0;
        qint64 end = 0;  // exclusive
        bool operator==(const Range &) const = default;
    };
    // Throws std::overflow_error for a number too long to be a position.
    static Range parseRange(const QByteArray &header, qint64 size);
    static QByteArray mimeOf(const QString &name);

    // For tests: the bound port (0 when not listening), the entry count, and a server that
    // stops answering as a killed one would.
    quint16 port() const;
    int entryCount() const;
    int requestsForTest() const { return m_requests.load(); }
    void stopListeningForTest();

    // Drops every connection and stops the relay's thread; the next URL starts them again.
    // Called when the application quits.
    void shutdown();

private:
    struct Entry {
        QString upstream;
        std::optional<QByteArray> authorization;
        std::shared_ptr<RelaySource> source;
        std::optional<qint64> size;
    };

    AuthProxy();
    QCoro::Task<QString> add(std::shared_ptr<Entry> entry, QString name);
    bool ensureServer();
    // Runs fn on the relay's thread and waits for it (a few microseconds: no I/O in there).
    void onRelayThread(const std::function<void()> &fn);
    // On the relay's thread.
    bool listenOnRelay();
    void closeOnRelay();
    void handle(HttpExchange *exchange);
    QCoro::Task<> serve(QPointer<HttpExchange> exchange, std::shared_ptr<Entry> entry);
    // The body of a source reader that handed its socket over; true when all of it went out.
    QCoro::Task<bool> moveHandedOff(QPointer<HttpExchange> exchange, RelayHandOff handed, Wakeup &wake);
    void passThrough(HttpExchange *exchange, const Entry &entry);
    std::shared_ptr<Entry> entryFor(const QString &token) const;

    QThread *m_thread = nullptr;
    QObject *m_home = nullptr;        // lives on m_thread: the context of calls made there
    QPointer<HttpServer> m_server;     // used on the relay's thread only
    std::atomic<quint16> m_port{0};    // 0 while not listening
    std::atomic<int> m_serverGeneration{0};
    quint16 m_lastPort = 0;
    mutable std::mutex m_mutex;        // guards the entries, which both threads read
    std::map<QString, std::shared_ptr<Entry>> m_entries;
    std::vector<QString> m_order;  // tokens, oldest first
    std::atomic<int> m_requests{0};
};

}  // namespace vexo
