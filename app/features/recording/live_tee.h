// The loopback relay of live transport streams: one local URL per upstream stream,
// http://127.0.0.1:<port>/<token>/live.ts. Each request gets a feed of its own (a new upstream
// connection, the held one handed on, or bytes kept on disk); a feed reconnects after a drop
// and can be kept alive without a client so that its bytes go on reaching the recording files
// and the time-shift ring. The newest (or held) feed's bytes are written to the entry's
// recording file before they go anywhere else, so a paused client can go on from the file at
// the byte where it stopped. One relay per process, on the UI thread.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace vexo {

class ClockTimer;
class DiskSink;
class HttpExchange;
class HttpServer;
class TeeCompletion;
class TeeKept;
class TeeReplay;
class TeeShift;
class UpstreamBody;
struct TeeFile;

// The upstream URL given to the relay cannot be relayed (it does not parse, or is not http or
// https: the network layer would open local files for it).
class LiveTeeUrlException : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class LiveTeeFeed;

// One relayed upstream URL: its feeds, its kept sources and its recording tap.
struct TeeEntry : std::enable_shared_from_this<TeeEntry> {
    static constexpr qint64 kSwitchIdleMs = 600;

    QUrl upstream;
    int lastFeedId = 0;
    std::map<int, std::shared_ptr<LiveTeeFeed>> feeds;
    std::shared_ptr<TeeShift> shift;
    std::shared_ptr<TeeReplay> replay;
    std::shared_ptr<LiveTeeFeed> held;
    std::unique_ptr<ClockTimer> takeOverTimer;

    // The recording tap.
    std::unique_ptr<DiskSink> sink;
    bool synced = false;
    std::vector<std::shared_ptr<TeeFile>> files;
    std::shared_ptr<TeeFile> current;
    std::shared_ptr<TeeFile> tail;
    qint64 written = 0;
    bool failed = false;
    bool switchPending = false;
    std::optional<QString> switchTarget;
    std::shared_ptr<TeeCompletion> switchDone;
    std::unique_ptr<ClockTimer> switchTimer;

    TeeEntry();
    ~TeeEntry();

    void hold(std::shared_ptr<LiveTeeFeed> feed);
    void clearHeld();
    std::shared_ptr<LiveTeeFeed> newest() const;

    // A chunk of the newest or held feed with a 2xx upstream.
    void write(const QByteArray &chunk);
    // Starts a file at once when none is open; else the switch waits for the next chunk (or
    // 600 ms without one) and completes then, for every caller of that switch. None stops.
    QCoro::Task<> switchTo(std::optional<QString> path);
    // Closes the recording file (eviction); not awaited.
    void closeSink();

private:
    void doSwitch(QByteArray chunk);
    void open(const QString &path, bool startSynced);
    void add(QByteArray chunk);
    void wakeReplay();
    static QCoro::Task<> closeOld(std::weak_ptr<TeeEntry> entry, std::unique_ptr<DiskSink> old,
                                  std::shared_ptr<TeeFile> file, std::shared_ptr<TeeCompletion> done);
};

class LiveTee : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxEntries = 32;
    static constexpr qint64 kTakeOverMs = 10000;
    static constexpr qint64 kMinWindow = 524288;
    static constexpr qint64 kMaxWindow = 16777216;

    static LiveTee *shared();
    explicit LiveTee(QObject *parent = nullptr);
    ~LiveTee() override;

    // A new relay URL for `upstream` on every call. Throws LiveTeeUrlException for an URL
    // that cannot be relayed, std::runtime_error when no loopback port can be bound.
    QCoro::Task<QString> urlFor(QString upstream);
    // A relay URL of this relay's bound server naming a live entry.
    bool owns(const QString &url) const;

    // Recording files: every file starts at a packet start and the files of one entry join
    // into one stream.
    QCoro::Task<> recordTo(QString url, std::optional<QString> path);
    qint64 written(const QString &url) const;
    bool writeFailed(const QString &url) const;
    std::optional<QDateTime> recordedSince(const QString &url) const;
    // Never the file being written nor one a replay reads.
    void forget(const QString &path);

    // The time-shift ring (from live mode only). A folder that cannot be made throws
    // std::runtime_error.
    QCoro::Task<bool> startShift(QString url, QString folder, qint64 limitBytes);
    QCoro::Task<> stopShift(QString url);
    bool isShifting(const QString &url) const;
    void setShiftLimit(const QString &url, qint64 bytes);
    qint64 shiftKept(const QString &url) const;
    qint64 shiftReceived(const QString &url) const;
    bool shiftFailed(const QString &url) const;
    bool shiftDropped(const QString &url);

    // Replay of the recording files.
    bool replayHere(const QString &url);
    QCoro::Task<std::optional<QDateTime>> replayFrom(QString url, QDateTime time, bool after);
    void replayToLive(const QString &url);
    void endReplay(const QString &url);
    bool isReplaying(const QString &url) const;
    bool replayNeeds(const QString &url, const QString &path) const;

    struct Located {
        std::shared_ptr<TeeFile> file;
        std::optional<QByteArray> head;
        qint64 ms = 0;
        qint64 offset = 0;
    };
    // The key frame before (or after) the time, within a window around it in the entry's files.
    static QCoro::Task<std::optional<Located>> locate(std::shared_ptr<TeeEntry> entry, qint64 ms, bool after);

    bool hasHeld(const QString &url) const;
    quint16 port() const;
    int entryCount() const { return int(m_order.size()); }
    // Feeds with a client, of the entry.
    int feedCount(const QString &url) const;
    std::shared_ptr<TeeEntry> entryOf(const QString &url) const;
    // The server ends as if the system closed it; the next urlFor binds another port.
    void stopServerForTest();

private:
    friend class LiveTeeFeed;
    HttpServer *ensureServer();
    void handle(HttpExchange *exchange);
    QCoro::Task<> openNew(QPointer<HttpExchange> exchange, std::shared_ptr<TeeEntry> entry);
    void evict();
    void tearDown(const std::shared_ptr<TeeEntry> &entry);
    void endReplayOf(const std::shared_ptr<TeeEntry> &entry);
    void awaitTakeOver(const std::shared_ptr<TeeEntry> &entry);

    QPointer<HttpServer> m_server;
    std::map<QString, std::shared_ptr<TeeEntry>> m_entries;
    std::vector<QString> m_order;  // oldest first
};

// One upstream connection and the one client it serves at a time.
class LiveTeeFeed : public QObject, public std::enable_shared_from_this<LiveTeeFeed> {
    Q_OBJECT
public:
    // Reconnection waits by tries of one burst, ms.
    static constexpr qint64 kWaits[4] = {300, 1000, 2000, 4000};

    using Reopen = std::function<QCoro::Task<UpstreamBody *>()>;

    LiveTeeFeed(std::shared_ptr<TeeEntry> entry, int id, UpstreamBody *response, Reopen reopen);
    ~LiveTeeFeed() override;

    int id() const { return m_id; }
    bool isGone() const { return m_gone; }
    bool isCancelled() const { return m_cancelled; }
    // Made with an upstream answer (not only to serve kept bytes).
    bool hasResponse() const { return m_hadResponse; }
    // Reading the upstream now (not lost or cancelled).
    bool hasUpstream() const { return m_response != nullptr; }
    int retries() const { return m_retries; }
    const std::shared_ptr<TeeKept> &source() const { return m_source; }

    // Serves this feed's bytes to the client.
    void serve(HttpExchange *exchange, bool headSent);
    // Reads the upstream (a feed made with one).
    void listen(bool ok);
    // The client is fed from `source` from now on, by a pump paced by the client; with
    // `goOn` a replay goes on exactly where it stands, without the head.
    void feedFrom(std::shared_ptr<TeeKept> source, bool goOn = false);
    // The client gets nothing more from the upstream and no pump runs: its player is to
    // open the URL again.
    void parkOn(std::shared_ptr<TeeKept> source);
    void end();
    void adopt(int id, HttpExchange *exchange);

private:
    void pump();
    QCoro::Task<> pumpKept(std::shared_ptr<TeeKept> source, int generation);
    void onChunk(QByteArray chunk);
    void onUpstreamDone();
    QCoro::Task<> lost();
    void ended();
    void gone();
    void cancelUpstream();
    void closeOut();
    void wire(HttpExchange *exchange);
    void resumeUpstream();
    bool isHeld() const;
    bool clientTakes() const;

    std::shared_ptr<TeeEntry> m_entry;
    int m_id;
    UpstreamBody *m_response = nullptr;
    bool m_hadResponse = false;
    Reopen m_reopen;
    QPointer<HttpExchange> m_out;
    std::shared_ptr<TeeKept> m_source;
    int m_pumpGeneration = 0;
    bool m_gone = false;
    bool m_needSync = false;
    bool m_ok = false;
    int m_retries = 0;
    std::optional<qint64> m_connectedAt;
    bool m_resync = false;
    bool m_cancelled = false;
    bool m_paused = false;
};

}  // namespace vexo
