// The loopback relay of live transport streams: one local URL per upstream stream,
// http://127.0.0.1:<port>/<token>/live.ts. Each request gets a feed of its own (a new upstream
// connection, the held one handed on, or bytes kept on disk); a feed reconnects after a drop
// and can be kept alive without a client so that its bytes go on reaching the recording tap.
// One relay per process, on the UI thread.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <stdexcept>
#include <vector>

class QNetworkAccessManager;

namespace vexo {

class ClockTimer;
class HttpExchange;
class HttpServer;
class UpstreamBody;

// The upstream URL given to the relay cannot be relayed (it does not parse, or is not http or
// https: the network layer would open local files for it).
class LiveTeeUrlException : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class LiveTee;
struct LiveTeeEntry;
class LiveTeeFeed;

// Bytes kept on disk that a client reads instead of the upstream (a replay of the recording
// files, or the time-shift ring). One reader at a time.
class LiveTeeKept {
public:
    virtual ~LiveTeeKept() = default;
    // The feed is now the one reader; it is fed through LiveTeeFeed::deliver.
    virtual void feedFrom(LiveTeeFeed *feed) = 0;
    // The reader's client can take more.
    virtual void wake() = 0;
    // The held upstream ended for good.
    virtual void markEnded() = 0;
    // Every kept byte was delivered after the end.
    virtual bool finished() const { return false; }
    virtual bool disposed() const { return false; }
    virtual void dispose() {}
    // Upstream bytes of the held feed while shifting.
    virtual void append(const QByteArray &chunk) { Q_UNUSED(chunk); }
};

class LiveTee : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxEntries = 32;
    static constexpr qint64 kTakeOverMs = 10000;
    static constexpr qint64 kUpstreamIdleMs = 15000;

    static LiveTee *shared();
    explicit LiveTee(QObject *parent = nullptr);
    ~LiveTee() override;

    // A new relay URL for `upstream` on every call. Throws LiveTeeUrlException for an URL
    // that cannot be relayed, std::runtime_error when no loopback port can be bound.
    QCoro::Task<QString> urlFor(QString upstream);
    // A relay URL of this relay's bound server naming a live entry.
    bool owns(const QString &url) const;

    // What the recording files, the ring and replay hang on an entry (they are all optional):
    // the tap gets the chunks of the newest feed, or of the held one; an entry with a
    // recording file, a held feed, a ring or a replay is never evicted.
    void setTap(const QString &url, std::function<void(const QByteArray &)> tap, bool recordingFile);
    void setShift(const QString &url, std::shared_ptr<LiveTeeKept> shift);
    void setReplay(const QString &url, std::shared_ptr<LiveTeeKept> replay);
    // Keeps the newest feed's upstream alive without its client, for the next request to take
    // over within 10 s; false without a feed to hold.
    bool holdNewest(const QString &url);
    // Ends the replay and the held feed; back to live.
    void endReplay(const QString &url);
    bool hasHeld(const QString &url) const;

    quint16 port() const;
    int entryCount() const { return int(m_order.size()); }
    // Feeds with a client or held, of the entry.
    int feedCount(const QString &url) const;
    // The server ends as if the system closed it; the next urlFor binds another port.
    void stopServerForTest();

private:
    friend class LiveTeeFeed;
    HttpServer *ensureServer();
    std::shared_ptr<LiveTeeEntry> entryOf(const QString &url) const;
    void handle(HttpExchange *exchange);
    QCoro::Task<> openNew(QPointer<HttpExchange> exchange, std::shared_ptr<LiveTeeEntry> entry);
    QNetworkAccessManager *client();
    void evict();
    void tearDown(const std::shared_ptr<LiveTeeEntry> &entry);

    QPointer<HttpServer> m_server;
    QNetworkAccessManager *m_client = nullptr;
    std::map<QString, std::shared_ptr<LiveTeeEntry>> m_entries;
    std::vector<QString> m_order;  // oldest first
};

// One upstream connection and the one client it serves at a time.
class LiveTeeFeed : public QObject, public std::enable_shared_from_this<LiveTeeFeed> {
    Q_OBJECT
public:
    // Reconnection waits by tries of one burst, ms.
    static constexpr qint64 kWaits[4] = {300, 1000, 2000, 4000};

    using Reopen = std::function<QCoro::Task<UpstreamBody *>()>;

    LiveTeeFeed(std::shared_ptr<LiveTeeEntry> entry, int id, UpstreamBody *response, Reopen reopen);
    ~LiveTeeFeed() override;

    int id() const { return m_id; }
    bool isGone() const { return m_gone; }
    bool isCancelled() const { return m_cancelled; }
    bool hasUpstream() const { return m_response != nullptr; }
    int retries() const { return m_retries; }

    // Serves this feed's bytes to the client.
    void serve(HttpExchange *exchange, bool headSent);
    // Reads the upstream (a feed made with one).
    void listen(bool ok);
    // A kept source takes over the client's feed; its bytes arrive through deliver.
    void feedFrom(std::shared_ptr<LiveTeeKept> source);
    void deliver(const QByteArray &bytes);
    // The client can take more bytes now.
    bool canTake() const;
    void end();
    void adopt(int id, HttpExchange *exchange);

private:
    void pump();
    void onChunk(QByteArray chunk);
    void onUpstreamDone();
    QCoro::Task<> lost();
    void ended();
    void gone();
    void cancelUpstream();
    void closeOut();
    void wire(HttpExchange *exchange);
    bool isHeld() const;

    std::shared_ptr<LiveTeeEntry> m_entry;
    int m_id;
    UpstreamBody *m_response = nullptr;
    Reopen m_reopen;
    QPointer<HttpExchange> m_out;
    std::shared_ptr<LiveTeeKept> m_source;
    bool m_gone = false;
    bool m_needSync = false;
    bool m_ok = false;
    int m_retries = 0;
    std::optional<qint64> m_connectedAt;
    bool m_resync = false;
    bool m_cancelled = false;
    bool m_paused = false;
};

struct LiveTeeEntry {
    QUrl upstream;
    int lastFeedId = 0;
    std::map<int, std::shared_ptr<LiveTeeFeed>> feeds;
    std::shared_ptr<LiveTeeKept> shift;
    std::shared_ptr<LiveTeeKept> replay;
    std::shared_ptr<LiveTeeFeed> held;
    std::unique_ptr<ClockTimer> takeOverTimer;
    std::function<void(const QByteArray &)> tap;
    bool recordingFile = false;

    void hold(std::shared_ptr<LiveTeeFeed> feed);
    void clearHeld();
};

}  // namespace vexo
