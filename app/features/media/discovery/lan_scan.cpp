/*
 * Searches the local network for DLNA servers and for hosts with SMB, FTP or WebDAV, and returns
 * one sorted result. A multicast search and a TCP sweep of the private networks run side by side;
 * a host that shows itself in either is probed further, and description addresses from searches
 * and probes meet in one place that fetches each at most once. Follow-up work goes on a list and
 * is not awaited by its starter, so the scan waits out the replies, closes its UDP sockets and
 * drains that list before it ends. Pools bound how much runs at once.
 */
#include "features/media/discovery/lan_scan.h"

#include "core/clock.h"

#include <QCoreApplication>
#include <QHash>
#include <QHostAddress>
#include <QRegularExpression>

#include <algorithm>
#include <coroutine>
#include <deque>
#include <memory>
#include <vector>

namespace vexo {

// The id in the description wins over the one from the search reply; blank ones count as missing.
// add() uses it to tell whether two locations are the same server.
std::optional<QString> LanMediaServer::udn() const {
    const QString own = server.udn.trimmed();
    if (!own.isEmpty())
        return own;
    if (ssdpUdn && !ssdpUdn->trimmed().isEmpty())
        return ssdpUdn->trimmed();
    return std::nullopt;
}

LanScanResult LanScanResult::withWebdav(QList<LanWebdav> list) const {
    LanScanResult copy = *this;
    copy.webdav = std::move(list);
    return copy;
}

QStringList LanScanResult::serviceHosts() const {
    QStringList out;
    auto add = [&out](const QString &host) {
        if (!host.isEmpty() && !out.contains(host))
            out.append(host);
    };
    for (const LanMediaServer &m : mediaServers)
        add(QUrl(m.location).host());
    for (const LanSmbHost &h : smbHosts)
        add(h.host);
    for (const LanFtpHost &h : ftpHosts)
        add(h.host);
    for (const LanWebdav &w : webdav)
        add(w.host);
    return out;
}

namespace {

bool isIpv4Text(const QString &text) {
    static const QRegularExpression dotted(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    if (!dotted.match(text).hasMatch())
        return false;
    QHostAddress a;
    return a.setAddress(text) && a.protocol() == QAbstractSocket::IPv4Protocol;
}

bool isPrivateIpv4(quint32 a) {
    const quint32 first = a >> 24, second = (a >> 16) & 0xff;
    return first == 10 || (first == 172 && second >= 16 && second <= 31) || (first == 192 && second == 168);
}

// Resumed from the event loop, so a long chain of finishing tasks never nests on the stack.
void resumeLater(std::coroutine_handle<> h) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
}

// A one-way signal that any number of coroutines can wait for.
class Gate {
public:
    // Opens the gate before waking, so a coroutine that comes later passes without suspending. The
    // waiters are swapped out and resumed from the event loop; none runs inside fire().
    void fire() {
        m_open = true;
        std::vector<std::coroutine_handle<>> waiters;
        waiters.swap(m_waiters);
        for (std::coroutine_handle<> h : waiters)
            resumeLater(h);
    }
    struct Awaiter {
        Gate *gate;
        bool await_ready() const noexcept { return gate->m_open; }
        void await_suspend(std::coroutine_handle<> h) { gate->m_waiters.push_back(h); }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{this}; }

private:
    bool m_open = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

// At most `limit` tasks run at once; the others wait, urgent ones at the front of the queue.
class Pool {
public:
    explicit Pool(int limit) : m_limit(limit) {}

    // The slot is given back on success and on an error, which goes on to the caller. A task must
    // not wait for another run of the same pool while it holds a slot, or a full pool could stand
    // still.
    template <typename T>
    QCoro::Task<T> run(std::function<QCoro::Task<T>()> task, bool urgent = false) {
        co_await acquire(urgent);
        try {
            T value = co_await task();
            release();
            co_return value;
        } catch (...) {
            release();
            throw;
        }
    }
    QCoro::Task<> runVoid(std::function<QCoro::Task<>()> task, bool urgent = false) {
        co_await acquire(urgent);
        try {
            co_await task();
        } catch (...) {
            release();
            throw;
        }
        release();
    }

private:
    // Takes a free slot at once or queues. A woken waiter does not count itself, because release()
    // has already counted the slot for it.
    QCoro::Task<> acquire(bool urgent) {
        if (m_running < m_limit) {
            ++m_running;
            co_return;
        }
        auto gate = std::make_shared<Gate>();
        if (urgent)
            m_waiting.push_front(gate);
        else
            m_waiting.push_back(gate);
        co_await gate->wait();
    }
    // Hands slots on before returning, so tasks wait only while the pool is full. With a limit of
    // 2, two running and one waiting, the count goes from 2 to 1 and back to 2 before the waiter
    // resumes; a newcomer in between finds no free slot.
    void release() {
        --m_running;
        while (!m_waiting.empty() && m_running < m_limit) {
            std::shared_ptr<Gate> next = m_waiting.front();
            m_waiting.pop_front();
            ++m_running;  // the slot is the waiter's from now on
            next->fire();
        }
    }

    int m_limit;
    int m_running = 0;
    std::deque<std::shared_ptr<Gate>> m_waiting;
};

QCoro::Task<> swallow(QCoro::Task<> task) {
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

QCoro::Task<> discard(QCoro::Task<bool> task) {
    co_await std::move(task);
}

// Every task is waited for, whatever the others do.
QCoro::Task<> awaitAll(std::vector<QCoro::Task<>> tasks) {
    for (QCoro::Task<> &t : tasks) {
        try {
            co_await std::move(t);
        } catch (...) {
        }
    }
}

// A hash that remembers the order of first insertion. Replacing a value keeps its place; at()
// needs a key that is present, and a pointer from find() holds only until the next insert.
template <typename T>
class InsertionMap {
public:
    bool contains(const QString &key) const { return m_values.contains(key); }
    void insert(const QString &key, T value) {
        if (!m_values.contains(key))
            m_keys.append(key);
        m_values.insert(key, std::move(value));
    }
    T *find(const QString &key) {
        auto it = m_values.find(key);
        return it == m_values.end() ? nullptr : &*it;
    }
    const QStringList &keys() const { return m_keys; }
    const T &at(const QString &key) const { return *m_values.constFind(key); }
    T &at(const QString &key) { return *m_values.find(key); }

private:
    QStringList m_keys;
    QHash<QString, T> m_values;
};

struct DescriptionPorts {
    quint16 port;
    QStringList paths;
};

const QList<DescriptionPorts> &descriptionPorts() {
    static const QList<DescriptionPorts> table{
        {8200, {QStringLiteral("/rootDesc.xml")}},
        {50001, {QStringLiteral("/description.xml"), QStringLiteral("/desc/device.xml")}},
        {32469, {QStringLiteral("/DeviceDescription.xml")}},
        {9000, {QStringLiteral("/description.xml"), QStringLiteral("/TMSDeviceDescription.xml")}},
    };
    return table;
}

struct WebdavPort {
    quint16 port;
    bool tls;
};

// The order is the preference: walkWebdav() takes the first port with a WebDAV root.
// probeServices() starts one task for each row in this order, and the two are matched by index.
constexpr WebdavPort kWebdavPorts[] = {{5005, false}, {5006, true}, {80, false}, {443, true}, {8080, false}};

class Scan;

// One UDP sender of a scan: keeps a socket, binds a new one when it died (up to a limit) and
// sends the searches of the last moments again on the new one.
class Sender {
public:
    Sender(Scan *scan, int rebindLimit, bool resend) : m_scan(scan), m_rebindLimit(rebindLimit), m_resend(resend) {}

    LanUdpSocket *open();
    bool send(const QString &address, const QList<QByteArray> &packets, quint16 port = 1900);

private:
    struct Recent {
        QString address;
        QList<QByteArray> packets;
        qint64 at;
    };
    static bool sendNow(LanUdpSocket *socket, const QString &address, const QList<QByteArray> &packets, quint16 port);

    Scan *m_scan;
    // Counts binds after the first: a limit of 4 allows five in all, and a failed bind uses one up
    // too.
    int m_rebindLimit;
    // False for the canary, which keeps no recent packets; send() then also reports true when no
    // socket can be had.
    bool m_resend;
    std::shared_ptr<LanUdpSocket> m_socket;
    int m_binds = 0;
    std::vector<Recent> m_recent;
};

class Scan {
public:
    // Keeps a reference to the scanner, which must outlive the scan. Answering hosts, silent hosts
    // and the canary packets have sockets of their own, so an error on one leaves the others open.
    explicit Scan(const LanScanner &settings)
        : m_s(settings), m_answered(this, 4, true), m_silent(this, 8, true), m_canary(this, 256, false) {}

    QCoro::Task<LanScanResult> go();

    qint64 elapsed() const { return Clock::monotonicMs() - m_start; }
    bool closed() const { return m_closed; }
    std::shared_ptr<LanUdpSocket> bindUdp();
    void searchedAt(qint64 at) { m_lastSearchAt = at; }

private:
    // Inside tasks an error of the caller's test winds the task down like a cancel.
    bool isCancelled() const {
        try {
            return m_s.cancelled && m_s.cancelled();
        } catch (...) {
            return true;
        }
    }
    void addPending(QCoro::Task<> task) { m_pending.push_back(swallow(std::move(task))); }

    QCoro::Task<> multicast();
    QCoro::Task<> sweepThenSwept();
    QCoro::Task<> sweepOne(QString host);
    QCoro::Task<> probeDescriptionPort(QString host, quint16 port, QStringList paths);
    void searchHost(const QString &host, bool answered);
    QCoro::Task<> searchAgain(Sender *sender, QString host, QList<QByteArray> packets);
    void noteUp(const QString &host);
    void probeServices(const QString &host);
    QCoro::Task<> probeFtp(QString host);
    QCoro::Task<bool> portOpen(QString host, quint16 port);
    QCoro::Task<> walkWebdav(QString host, std::vector<QCoro::Task<bool>> ports);
    QCoro::Task<std::optional<QUrl>> webdavOn(QString host, quint16 port, bool tls);
    void onDatagram(const LanDatagram &datagram);
    void onSsdp(const SsdpDevice &device, const QString &way);
    QCoro::Task<bool> describe(QString location, QString way, std::optional<QString> ssdpUdn, qint64 timeoutMs);
    QCoro::Task<bool> describeNow(QString location, QString way, std::optional<QString> ssdpUdn, qint64 timeoutMs);
    void add(LanMediaServer server);
    void noteVia(const QString &key, const QString &way);
    QCoro::Task<> unicastAnswers();
    void swept();
    void closeUdp();
    QCoro::Task<> drainPending();
    LanScanResult result() const;

    struct Description {
        Gate done;
        bool found = false;
    };

    const LanScanner &m_s;
    qint64 m_start = 0;
    QStringList m_targets;
    InsertionMap<LanMediaServer> m_servers;
    InsertionMap<LanSmbHost> m_smb;
    InsertionMap<LanFtpHost> m_ftp;
    InsertionMap<LanWebdav> m_webdav;
    QSet<QString> m_probed;
    // By location key, fetches running and finished. Entries stay until the scan ends, so a
    // location that failed is not fetched again either.
    QHash<QString, std::shared_ptr<Description>> m_describing;
    std::vector<QCoro::Task<>> m_pending;
    // This machine's addresses: they are swept like others, but left out of the SMB, FTP and
    // WebDAV results and of the hosts that are up.
    QSet<QString> m_own;
    QSet<QString> m_up;
    QSet<QString> m_ssdpLocations;
    std::vector<std::shared_ptr<LanUdpSocket>> m_sockets;
    std::vector<QMetaObject::Connection> m_subscriptions;
    std::optional<qint64> m_lastSearchAt;
    bool m_truncated = false;
    bool m_closed = false;
    Pool m_describePool{LanScanner::describeConcurrency};
    Pool m_connectPool{LanScanner::connectConcurrency};
    Pool m_davPool{LanScanner::describeConcurrency};
    Sender m_answered;
    Sender m_silent;
    Sender m_canary;
};

bool Sender::sendNow(LanUdpSocket *socket, const QString &address, const QList<QByteArray> &packets, quint16 port) {
    bool any = false;
    // The call stands before the ||, so each packet is sent even after one has succeeded.
    for (const QByteArray &p : packets)
        any = socket->send(p, address, port) || any;
    return any;
}

// Gives the live socket, or binds one. None once the scan has closed, so a repeat that wakes late
// during the drain sends nothing.
LanUdpSocket *Sender::open() {
    if (m_scan->closed())
        return nullptr;
    if (m_socket && m_socket->isOpen())
        return m_socket.get();
    if (m_binds > m_rebindLimit)
        return nullptr;
    ++m_binds;
    std::shared_ptr<LanUdpSocket> fresh = m_scan->bindUdp();
    if (!fresh)
        return nullptr;
    const bool replaces = m_socket != nullptr;
    m_socket = fresh;
    if (replaces) {
        // What was sent just before the old socket died may never have gone out.
        const qint64 now = m_scan->elapsed();
        std::vector<Recent> sent;
        // Searches still within the reply window go out again and get a new time; those that fail
        // or are older are forgotten. Port 1900 fits all of them, since the canary, which uses
        // another port, records none.
        for (const Recent &r : m_recent)
            if (now - r.at < LanScanner::replyWindow && sendNow(fresh.get(), r.address, r.packets, 1900))
                sent.push_back(Recent{r.address, r.packets, now});
        m_recent = std::move(sent);
        if (!m_recent.empty())
            m_scan->searchedAt(now);
    }
    return fresh.get();
}

bool Sender::send(const QString &address, const QList<QByteArray> &packets, quint16 port) {
    LanUdpSocket *socket = open();
    // Without a socket a search has failed, but the canary reports true: it could not test the
    // host, so the search itself still goes ahead.
    if (!socket)
        return !m_resend;
    const qint64 now = m_scan->elapsed();
    std::erase_if(m_recent, [now](const Recent &r) { return now - r.at >= LanScanner::replyWindow; });
    if (!sendNow(socket, address, packets, port))
        return false;
    if (m_resend)
        m_recent.push_back(Recent{address, packets, now});
    return true;
}

std::shared_ptr<LanUdpSocket> Scan::bindUdp() {
    std::shared_ptr<LanUdpSocket> socket;
    try {
        socket = m_s.net->bindUdp();
    } catch (...) {
        return nullptr;
    }
    if (!socket)
        return nullptr;
    m_sockets.push_back(socket);
    m_subscriptions.push_back(
        QObject::connect(socket.get(), &LanUdpSocket::datagram, socket.get(), [this](const LanDatagram &d) { onDatagram(d); }));
    return socket;
}

void Scan::onDatagram(const LanDatagram &datagram) {
    if (m_closed)
        return;
    noteUp(datagram.address);
    if (const std::optional<SsdpDevice> device = DlnaClient::parseSsdp(datagram.text))
        onSsdp(*device, QStringLiteral("unicast"));
}

QCoro::Task<LanScanResult> Scan::go() {
    m_start = Clock::monotonicMs();
    try {
        const QList<LanAddress> addresses = m_s.net->localAddresses();
        for (const LanAddress &a : addresses)
            m_own.insert(a.address.toString());
        m_targets = LanScanner::sweepTargets(addresses);
    } catch (...) {
        m_own.clear();
        m_targets.clear();
    }
    // Bound before the first host is probed. With no targets no socket is opened at all, and the
    // wait for replies below is skipped.
    if (!m_targets.isEmpty())
        m_answered.open();

    std::exception_ptr failure;
    try {
        // Both stages start when called and run side by side; awaiting them in turn only collects
        // them. A failed multicast search is swallowed and does not stop the sweep.
        QCoro::Task<> multicastStage = swallow(multicast());
        QCoro::Task<> sweepStage = sweepThenSwept();
        co_await std::move(multicastStage);
        co_await std::move(sweepStage);
        if (!m_sockets.empty())
            co_await unicastAnswers();
    } catch (...) {
        // Kept and thrown later, because a catch block cannot co_await and the drain has to come
        // first.
        failure = std::current_exception();
    }
    // Closed before the drain, so that late datagrams add no new work to the list being emptied.
    closeUdp();
    // Also on failure: nothing of the scan may outlive it.
    co_await drainPending();
    if (failure)
        std::rethrow_exception(failure);
    co_return result();
}

QCoro::Task<> Scan::multicast() {
    if (!m_s.multicastSearch)
        co_return;
    const QList<SsdpDevice> devices = co_await m_s.multicastSearch(LanScanner::multicastWindow);
    for (const SsdpDevice &d : devices) {
        const QString host = QUrl(d.location.trimmed()).host();
        if (!host.isEmpty())
            noteUp(host);
        onSsdp(d, QStringLiteral("multicast"));
    }
}

QCoro::Task<> Scan::sweepThenSwept() {
    std::vector<QCoro::Task<>> tasks;
    tasks.reserve(size_t(m_targets.size()));
    for (const QString &host : std::as_const(m_targets))
        tasks.push_back(m_connectPool.runVoid([this, host] { return sweepOne(host); }));
    co_await awaitAll(std::move(tasks));
    swept();
}

QCoro::Task<> Scan::sweepOne(QString host) {
    if (isCancelled())
        co_return;
    // Checked when a slot is had, not when queued: hosts still waiting after the budget are passed
    // over and the result is marked as truncated.
    if (elapsed() >= LanScanner::sweepBudget) {
        m_truncated = true;
        co_return;
    }
    const TcpProbe probe = co_await m_s.net->probeTcp(host, 445, LanScanner::connectTimeout);
    const bool answered = probe == TcpProbe::open || probe == TcpProbe::closed;
    // An unreachable host gets no search, but a silent one does: it may drop TCP and still answer
    // over UDP.
    if (probe != TcpProbe::unreachable)
        searchHost(host, answered);
    if (!answered)
        co_return;
    noteUp(host);
    if (probe == TcpProbe::open && !m_own.contains(host))
        m_smb.insert(host, LanSmbHost{host, 445, std::nullopt});
    for (const DescriptionPorts &row : descriptionPorts()) {
        const quint16 port = row.port;
        const QStringList paths = row.paths;
        // Urgent, so a host that answered is looked at before the sweep goes on to further
        // addresses. Only queued here, since waiting would hold this task's slot in the same pool.
        addPending(m_connectPool.runVoid([this, host, port, paths] { return probeDescriptionPort(host, port, paths); }, true));
    }
}

QCoro::Task<> Scan::probeDescriptionPort(QString host, quint16 port, QStringList paths) {
    if (isCancelled())
        co_return;
    const TcpProbe probe = co_await m_s.net->probeTcp(host, port, LanScanner::connectTimeout);
    if (probe != TcpProbe::open || isCancelled())
        co_return;
    for (const QString &path : paths) {
        const QString location = QStringLiteral("http://%1:%2%3").arg(host).arg(port).arg(path);
        addPending(discard(describe(location, QStringLiteral("probe"), std::nullopt, LanScanner::probeDescribeTimeout)));
    }
}

void Scan::searchHost(const QString &host, bool answered) {
    if (isCancelled())
        return;
    // A silent host first gets one byte on another socket. If that cannot be sent the search is
    // dropped, and an error it causes closes the canary's socket and not the one that awaits
    // replies.
    if (!answered && !m_canary.send(host, {QByteArray(1, '\0')}, 9))
        return;
    Sender &sender = answered ? m_answered : m_silent;
    const QString to = host + QStringLiteral(":1900");
    QList<QByteArray> packets;
    if (answered)
        packets << DlnaClient::mSearch(QString::fromLatin1(DlnaClient::kContentDirectory), to, 1);
    packets << DlnaClient::mSearch(QString::fromLatin1(DlnaClient::kMediaServer), to, 1);
    if (!sender.send(host, packets))
        return;
    m_lastSearchAt = elapsed();
    if (answered)
        addPending(searchAgain(&sender, host, packets));
}

QCoro::Task<> Scan::searchAgain(Sender *sender, QString host, QList<QByteArray> packets) {
    // A quarter of the reply window later, in case the first datagrams were lost.
    co_await Clock::delay(LanScanner::replyWindow / 4);
    sender->send(host, packets);
}

// Own addresses are ignored. Names from a multicast reply count as up too, though probeServices()
// takes only dotted IPv4 texts.
void Scan::noteUp(const QString &host) {
    if (m_own.contains(host))
        return;
    m_up.insert(host);
    probeServices(host);
}

void Scan::probeServices(const QString &host) {
    if (isCancelled() || m_probed.contains(host) || !isIpv4Text(host))
        return;
    m_probed.insert(host);
    addPending(m_connectPool.runVoid([this, host] { return probeFtp(host); }, true));
    std::vector<QCoro::Task<bool>> ports;
    for (const WebdavPort &p : kWebdavPorts) {
        const quint16 port = p.port;
        // All port tasks start now and share the pool; walkWebdav() runs outside it, so it holds
        // no slot while it waits for them.
        ports.push_back(m_connectPool.run<bool>([this, host, port] { return portOpen(host, port); }, true));
    }
    addPending(walkWebdav(host, std::move(ports)));
}

QCoro::Task<> Scan::probeFtp(QString host) {
    if (isCancelled())
        co_return;
    if (co_await m_s.net->probeTcp(host, 21, LanScanner::connectTimeout) == TcpProbe::open)
        m_ftp.insert(host, LanFtpHost{host, 21, std::nullopt});
}

QCoro::Task<bool> Scan::portOpen(QString host, quint16 port) {
    if (isCancelled())
        co_return false;
    co_return co_await m_s.net->probeTcp(host, port, LanScanner::connectTimeout) == TcpProbe::open;
}

// Goes by the table's order and not by which port answers first. If 5005 is closed and 5006 and 80
// are open, 5006 is asked first, and 80 only when 5006 shows no WebDAV root.
QCoro::Task<> Scan::walkWebdav(QString host, std::vector<QCoro::Task<bool>> ports) {
    bool found = false;
    for (size_t i = 0; i < ports.size(); ++i) {
        bool open = false;
        try {
            open = co_await std::move(ports[i]);
        } catch (...) {
        }
        // The remaining port tasks are still waited for: they run on this scan.
        if (found || !open || isCancelled())
            continue;
        const std::optional<QUrl> root = co_await webdavOn(host, kWebdavPorts[i].port, kWebdavPorts[i].tls);
        if (root) {
            m_webdav.insert(host, LanWebdav{host, *root, false, std::nullopt, std::nullopt});
            found = true;
        }
    }
}

// Asks all paths at once and judges them together, since the choice for one path can depend on the
// reply for another. A failed request is stored as no reply.
QCoro::Task<std::optional<QUrl>> Scan::webdavOn(QString host, quint16 port, bool tls) {
    const QString scheme = tls ? QStringLiteral("https") : QStringLiteral("http");
    std::vector<QCoro::Task<std::optional<LanHttpReply>>> probes;
    for (const QString &path : LanScanner::probePaths()) {
        QUrl url;
        url.setScheme(scheme);
        url.setHost(host);
        url.setPort(port);
        url.setPath(path);
        probes.push_back(m_davPool.run<std::optional<LanHttpReply>>(
            [this, url] { return m_s.net->propfind(url, LanScanner::propfindTimeout); }));
    }
    QMap<QString, std::optional<LanHttpReply>> replies;
    for (size_t i = 0; i < probes.size(); ++i) {
        std::optional<LanHttpReply> reply;
        try {
            reply = co_await std::move(probes[i]);
        } catch (...) {
        }
        replies.insert(LanScanner::probePaths().at(qsizetype(i)), reply);
    }
    const std::optional<QString> root = LanScanner::webdavRoot(port, replies);
    if (!root)
        co_return std::nullopt;
    QUrl url;
    url.setScheme(scheme);
    url.setHost(host);
    url.setPort(port);
    url.setPath(*root);
    co_return url;
}

void Scan::onSsdp(const SsdpDevice &device, const QString &way) {
    if (isCancelled())
        return;
    const std::optional<QString> key = LanScanner::locationKey(device.location);
    if (!key)
        return;
    if (!m_ssdpLocations.contains(*key)) {
        if (m_ssdpLocations.size() >= LanScanner::maxSsdpLocations)
            return;
        m_ssdpLocations.insert(*key);
    }
    addPending(discard(describe(device.location, way, device.udn(), LanScanner::describeTimeout)));
}

QCoro::Task<bool> Scan::describe(QString location, QString way, std::optional<QString> ssdpUdn, qint64 timeoutMs) {
    const std::optional<QString> key = LanScanner::locationKey(location);
    if (!key)
        co_return false;
    // A second caller for the same location waits for the first one's result. Its own time limit
    // and id play no part.
    if (const auto it = m_describing.constFind(*key); it != m_describing.constEnd()) {
        const std::shared_ptr<Description> running = *it;
        co_await running->done.wait();
        if (running->found)
            noteVia(*key, way);
        co_return running->found;
    }
    auto job = std::make_shared<Description>();
    // Entered before the fetch is awaited, so no other caller can start the same one in between.
    m_describing.insert(*key, job);
    bool found = false;
    try {
        found = co_await m_describePool.run<bool>(
            [this, location, way, ssdpUdn, timeoutMs] { return describeNow(location, way, ssdpUdn, timeoutMs); });
    } catch (...) {
        found = false;
    }
    // Set before the gate opens, as the waiters read it when they resume. It is reached after an
    // error too, otherwise they would wait for good.
    job->found = found;
    job->done.fire();
    co_return found;
}

QCoro::Task<bool> Scan::describeNow(QString location, QString way, std::optional<QString> ssdpUdn, qint64 timeoutMs) {
    std::optional<DlnaServer> server;
    if (m_s.describe)
        server = co_await m_s.describe(location, timeoutMs);
    else if (m_s.dlna)
        server = co_await m_s.dlna->describe(location, timeoutMs);
    if (!server)
        co_return false;
    add(LanMediaServer{*server, location, ssdpUdn, {way}});
    co_return true;
}

void Scan::add(LanMediaServer server) {
    const std::optional<QString> udn = server.udn();
    // Prefixes keep ids and locations apart. A server seen at two addresses with the same id, in
    // whatever case, stays one entry with the first location; only the ways are joined.
    const QString key = udn ? QStringLiteral("udn:") + udn->toLower()
                            : QStringLiteral("loc:") + LanScanner::locationKey(server.location).value_or(server.location);
    if (LanMediaServer *known = m_servers.find(key)) {
        known->via.unite(server.via);
        return;
    }
    m_servers.insert(key, std::move(server));
}

void Scan::noteVia(const QString &key, const QString &way) {
    for (const QString &k : m_servers.keys()) {
        LanMediaServer &s = m_servers.at(k);
        if (LanScanner::locationKey(s.location) == key)
            s.via.insert(way);
    }
}

QCoro::Task<> Scan::unicastAnswers() {
    qint64 end = LanScanner::multicastWindow;
    // The wait ends one window after the last search, but not before the multicast window is over.
    // The repeat from searchAgain() thus has about three quarters of its window left.
    if (m_lastSearchAt)
        end = std::max(end, *m_lastSearchAt + LanScanner::replyWindow);
    while (true) {
        // An error of the caller's test reaches the caller here.
        if (m_s.cancelled && m_s.cancelled())
            break;
        const qint64 left = end - elapsed();
        if (left <= 0)
            break;
        // Short steps, so that a cancel is noticed within about 100 ms; with 30 ms left it waits
        // 30.
        co_await Clock::delay(std::min<qint64>(100, left));
    }
}

// Tells the caller the hosts found so far, each once; the final result may hold more. An error of
// the callback is dropped.
void Scan::swept() {
    if (isCancelled() || !m_s.onSwept)
        return;
    QStringList hosts;
    auto add = [&hosts](const QString &h) {
        if (!h.isEmpty() && !hosts.contains(h))
            hosts.append(h);
    };
    for (const QString &h : m_smb.keys())
        add(h);
    for (const QString &h : m_ftp.keys())
        add(h);
    for (const QString &h : m_webdav.keys())
        add(h);
    for (const QString &k : m_servers.keys())
        add(QUrl(m_servers.at(k).location.trimmed()).host());
    try {
        m_s.onSwept(hosts);
    } catch (...) {
    }
}

void Scan::closeUdp() {
    m_closed = true;
    for (const QMetaObject::Connection &c : m_subscriptions)
        QObject::disconnect(c);
    m_subscriptions.clear();
    for (const std::shared_ptr<LanUdpSocket> &s : m_sockets)
        s->close();
}

QCoro::Task<> Scan::drainPending() {
    // Tasks add further tasks while they finish, so it goes on until a round adds none. The batch
    // is swapped out because m_pending may grow during the wait.
    while (!m_pending.empty()) {
        std::vector<QCoro::Task<>> batch;
        batch.swap(m_pending);
        co_await awaitAll(std::move(batch));
    }
}

LanScanResult Scan::result() const {
    LanScanResult r;
    auto locationOrder = [](const LanMediaServer &m) {
        const QUrl u(m.location.trimmed());
        return LanScanner::hostOrder(u.host(), u.port(u.scheme() == QLatin1String("https") ? 443 : 80));
    };
    for (const QString &k : m_servers.keys())
        r.mediaServers.append(m_servers.at(k));
    std::stable_sort(r.mediaServers.begin(), r.mediaServers.end(),
                     [&](const LanMediaServer &a, const LanMediaServer &b) { return locationOrder(a) < locationOrder(b); });
    // With several servers on one host, the first in sorted order gives the name shown for its
    // SMB, FTP and WebDAV entries.
    QHash<QString, QString> names;
    for (const LanMediaServer &m : std::as_const(r.mediaServers)) {
        const QString host = QUrl(m.location.trimmed()).host();
        if (!names.contains(host))
            names.insert(host, m.server.name);
    }
    auto nameOf = [&names](const QString &host) -> std::optional<QString> {
        const auto it = names.constFind(host);
        return it == names.constEnd() ? std::nullopt : std::optional<QString>(*it);
    };
    for (const QString &h : m_smb.keys())
        r.smbHosts.append(LanSmbHost{h, 445, nameOf(h)});
    std::stable_sort(r.smbHosts.begin(), r.smbHosts.end(),
                     [](const LanSmbHost &a, const LanSmbHost &b) { return LanScanner::hostOrder(a.host, 445) < LanScanner::hostOrder(b.host, 445); });
    for (const QString &h : m_ftp.keys())
        r.ftpHosts.append(LanFtpHost{h, 21, nameOf(h)});
    std::stable_sort(r.ftpHosts.begin(), r.ftpHosts.end(),
                     [](const LanFtpHost &a, const LanFtpHost &b) { return LanScanner::hostOrder(a.host, 21) < LanScanner::hostOrder(b.host, 21); });
    for (const QString &h : m_webdav.keys()) {
        LanWebdav w = m_webdav.at(h);
        if (const std::optional<QString> n = nameOf(w.host))
            w.name = n;
        r.webdav.append(w);
    }
    std::stable_sort(r.webdav.begin(), r.webdav.end(), [](const LanWebdav &a, const LanWebdav &b) {
        return LanScanner::hostOrder(a.host, a.root.port()) < LanScanner::hostOrder(b.host, b.root.port());
    });
    // A set has no fixed order. Host names all share one number in hostOrder(), so their text
    // breaks the tie.
    r.hostsUp = QStringList(m_up.begin(), m_up.end());
    std::stable_sort(r.hostsUp.begin(), r.hostsUp.end(), [](const QString &a, const QString &b) {
        const quint64 oa = LanScanner::hostOrder(a, 0), ob = LanScanner::hostOrder(b, 0);
        return oa != ob ? oa < ob : a < b;
    });
    r.targetCount = int(m_targets.size());
    r.upCount = int(m_up.size());
    r.truncated = m_truncated;
    r.elapsedMs = elapsed();
    return r;
}

}  // namespace

QCoro::Task<LanScanResult> LanScanner::scan() const {
    // Tasks point to this object, so it stays in one place on the heap until go() has drained
    // them. The scanner itself must live until the coroutine ends.
    auto run = std::make_unique<Scan>(*this);
    co_return co_await run->go();
}

bool LanScanner::skipInterface(const QString &name) {
    // The first pattern matches at the start of the name, the second anywhere. The "$" after "lo"
    // takes lo and lo0 but not a longer word, and the lookahead lets "vEthernet" pass, while
    // "vEthernet (WSL)" is caught by the second.
    static const QRegularExpression atStart(
        QStringLiteral("^(lo\\d*$|utun|ipsec|pdp_ip|rmnet|ccmni|wwan|tun|tap|ppp|wg|awdl|llw|anpi|gif|stf|bridge|docker|"
                       "veth(?!ernet)|br-|virbr|vmnet|vboxnet|zt|tailscale|nordlynx|dummy|p2p)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression anywhere(
        QStringLiteral("(cellular|mobile|virtual|vmware|vbox|hyper-v|default switch|loopback|vpn|tailscale|zerotier|wsl)"),
        QRegularExpression::CaseInsensitiveOption);
    return atStart.match(name).hasMatch() || anywhere.match(name).hasMatch();
}

QStringList LanScanner::sweepTargets(const QList<LanAddress> &addresses) {
    static const QRegularExpression prefer(QStringLiteral("^(en|eth|wlan|wl|wi-?fi|ethernet)"), QRegularExpression::CaseInsensitiveOption);
    QList<quint32> preferred, rest;
    for (const LanAddress &a : addresses) {
        if (a.address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        const quint32 v4 = a.address.toIPv4Address();
        if (!isPrivateIpv4(v4) || skipInterface(a.name))
            continue;
        (prefer.match(a.name).hasMatch() ? preferred : rest).append(v4);
    }
    QStringList out;
    QSet<quint32> networks, taken;
    // Wired and wireless names go first, so that when maxHosts is reached the other interfaces are
    // the ones cut.
    for (const QList<quint32> *group : {&preferred, &rest}) {
        for (quint32 a : *group) {
            const quint32 network = a & 0xffffff00u;
            if (networks.contains(network))
                continue;
            networks.insert(network);
            for (quint32 h = network + 1; h < network + 255; ++h) {
                if (out.size() >= maxHosts)
                    return out;
                if (taken.contains(h))
                    continue;
                taken.insert(h);
                out.append(QHostAddress(h).toString());
            }
        }
    }
    return out;
}

const QStringList &LanScanner::probePaths() {
    // webdavRoot() relies on the order: it takes the first three as the paths other than "/", and
    // the first that fits wins.
    static const QStringList paths{QStringLiteral("/webdav/"), QStringLiteral("/dav/"), QStringLiteral("/remote.php/webdav/"),
                                   QStringLiteral("/")};
    return paths;
}

std::optional<QString> LanScanner::webdavRoot(int port, const QMap<QString, std::optional<LanHttpReply>> &replies) {
    auto replyOf = [&replies](const QString &path) { return replies.value(path, std::nullopt); };
    // A 207 or a dav header settles it on any port and comes before sign-in requests, even if that
    // path itself answered 401.
    for (const QString &path : probePaths()) {
        const std::optional<LanHttpReply> r = replyOf(path);
        if (r && (r->status == 207 || r->headers.contains(QStringLiteral("dav"))))
            return path;
    }
    auto asks = [&](const QString &path) {
        const std::optional<LanHttpReply> r = replyOf(path);
        return r && r->asksSignIn();
    };
    // On these two ports a sign-in request on one of the paths is enough, and the root is "/"
    // whichever path it was.
    if (port == 5005 || port == 5006) {
        for (const QString &path : probePaths())
            if (asks(path))
                return QStringLiteral("/");
        return std::nullopt;
    }
    // When "/" itself asks for a sign-in, a 401 further down says nothing about WebDAV. So on port
    // 80 a 401 with Basic for /dav/ alone gives /dav/, and the same for / as well gives none.
    if (asks(QStringLiteral("/")))
        return std::nullopt;
    for (const QString &path : probePaths().mid(0, 3))
        if (asks(path))
            return path;
    return std::nullopt;
}

// Makes one text of equal addresses: a host written Nas without a port under http and nas:80 get
// the same key. The path keeps its case, and a fragment is dropped. None for anything that is not
// an http or https URL with a host.
std::optional<QString> LanScanner::locationKey(const QString &location) {
    const QUrl u(location.trimmed(), QUrl::StrictMode);
    if (!u.isValid())
        return std::nullopt;
    const QString scheme = u.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || u.host().isEmpty())
        return std::nullopt;
    const int port = u.port(scheme == QLatin1String("https") ? 443 : 80);
    QString path = u.path(QUrl::FullyEncoded);
    if (path.isEmpty())
        path = QStringLiteral("/");
    QString key = scheme + QStringLiteral("://") + u.host().toLower() + QLatin1Char(':') + QString::number(port) + path;
    if (u.hasQuery())
        key += QLatin1Char('?') + u.query(QUrl::FullyEncoded);
    return key;
}

quint64 LanScanner::hostOrder(const QString &host, int port) {
    const quint64 number = isIpv4Text(host) ? quint64(QHostAddress(host).toIPv4Address()) : 4294967295ULL;
    return number * 65536ULL + quint64(port < 0 ? 0 : port);
}

}  // namespace vexo
