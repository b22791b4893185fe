/*
 * Starts real Samba, FTP, WebDAV, DLNA and Gerbera servers for tests, each in a temporary folder
 * of its own, and makes the network namespaces they can run in. The base class picks a port, lets
 * the subclass's prepare() write the configuration and name the command line, runs that in a PID
 * namespace and waits until the port answers and ready() agrees. Tools reach another network
 * namespace through the ip program, sockets through a NetnsScope that moves the calling thread for
 * a moment. Failures are kept as text, for servers together with the end of their log.
 */
#include "support/server_harness.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QThread>

#include <atomic>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vexo::test {

namespace {

// Bounds on a hang only: on a busy machine a server or tool may take long to start.
constexpr int kStartMs = kHangMs;
constexpr int kToolMs = kHangMs;

// Tells apart the namespaces of one process, also when several threads make them at once; the pid
// in the name tells the processes apart.
std::atomic<int> g_nsCounter{0};

void setError(QString *error, const QString &why) {
    if (error)
        *error = why;
}

// Runs a program to completion, bounded; exit code or -1.
int runBounded(const QString &program, const QStringList &args, QByteArray *output, int timeoutMs,
               const QByteArray &input = {}, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    // Standard error is merged in, so the output that callers quote in their messages holds the
    // tool's complaints too.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForStarted(kStartMs)) {
        if (output)
            *output = p.errorString().toUtf8();
        return -1;
    }
    if (!input.isEmpty())
        p.write(input);
    // Closed even when there is no input: a tool that reads standard input then sees its end and
    // does not wait until the timeout.
    p.closeWriteChannel();
    const bool finished = p.waitForFinished(timeoutMs);
    // A program that ran out of time is killed, yet what it wrote until then is still handed back
    // below.
    if (!finished) {
        p.kill();
        p.waitForFinished(2000);
    }
    if (output)
        *output = p.readAll();
    // A crash and a timeout both give -1, which no normal exit code can be, so callers compare
    // with 0 only.
    return finished && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Signal 0 sends nothing and only tests whether the process exists. EPERM means that it exists
// under another user, so it counts as alive and its namespace stays.
bool pidAlive(qint64 pid) { return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM); }

// Namespaces left behind by test processes that died: "vexo-<pid>-<n>" with a dead pid.
void dropStaleNamespaces() {
    const QStringList names = QDir(QStringLiteral("/run/netns")).entryList(QDir::Files | QDir::System, QDir::Name);
    int handled = 0;
    for (const QString &n : names) {
        // Every entry counts, also those with foreign names, so the sweep ends at the 257th
        // whatever it is.
        if (++handled > 256)
            break;
        const QStringList parts = n.split(QLatin1Char('-'));
        // "vexo-1234-0" splits into three parts and 1234 is the pid to test. A name of another
        // shape was not made here and is left alone.
        if (parts.size() != 3 || parts[0] != QLatin1String("vexo"))
            continue;
        bool ok = false;
        const qint64 pid = parts[1].toLongLong(&ok);
        if (ok && !pidAlive(pid))
            runBounded(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("delete"), n}, nullptr, 5000);
    }
}

// A socket opened inside `ns` (the current namespace when null); -1 on failure.
int socketIn(const Netns *ns, int domain, int type) {
    if (!ns)
        return ::socket(domain, type | SOCK_CLOEXEC, 0);
    // A socket stays in the network namespace it was made in. So the thread can return as soon as
    // the socket exists, and the caller uses it from outside.
    NetnsScope scope(*ns);
    if (!scope.ok())
        return -1;
    return ::socket(domain, type | SOCK_CLOEXEC, 0);
}

// Keeps the end of the text: of 100 lines with the default of 40, the 61st to the 100th remain.
QString tail(const QString &text, int lines = 40) {
    QStringList all = text.split(QLatin1Char('\n'));
    if (all.size() > lines)
        all = all.mid(all.size() - lines);
    return all.join(QLatin1Char('\n'));
}

}  // namespace

// ---- Netns

std::unique_ptr<Netns> Netns::create(QString *error) {
    if (::geteuid() != 0) {
        setError(error, QStringLiteral("network namespaces need root"));
        return nullptr;
    }
    // A process that was killed never ran ~Netns, so its namespaces are removed here, by the next
    // process that makes one.
    dropStaleNamespaces();
    // Process 1234 makes vexo-1234-0, then vexo-1234-1. dropStaleNamespaces() reads the pid back
    // out of this form, so the two must change together.
    const QString name = QStringLiteral("vexo-%1-%2").arg(QCoreApplication::applicationPid()).arg(g_nsCounter++);
    QByteArray out;
    if (runBounded(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("add"), name}, &out, 5000) != 0) {
        setError(error, QStringLiteral("ip netns add failed: ") + QString::fromUtf8(out));
        return nullptr;
    }
    // From here on the object owns the namespace, so the early return below deletes it again
    // through the destructor.
    std::unique_ptr<Netns> ns(new Netns(name));
    QString why;
    // The loopback of a new network namespace is down; without this step nothing inside could
    // connect to itself.
    if (!ns->ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")}, &why)) {
        setError(error, why);
        return nullptr;
    }
    return ns;
}

// This removes the name. The kernel keeps the namespace itself until the last process or
// descriptor in it is gone.
Netns::~Netns() {
    runBounded(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("delete"), m_name}, nullptr, 5000);
}

// `ip netns exec` replaces itself with the program, so the exit code and the output are the
// program's own once it runs.
int Netns::run(const QString &program, const QStringList &args, QByteArray *output, int timeoutMs) const {
    return runBounded(QStringLiteral("ip"), QStringList{QStringLiteral("netns"), QStringLiteral("exec"), m_name, program} + args,
                      output, timeoutMs);
}

// Runs one ip command inside the namespace. On failure the reason holds the whole command and what
// ip printed, as in "ip -n vexo-1234-0 link set lo up: ...".
bool Netns::ip(const QStringList &args, QString *error) const {
    QByteArray out;
    const int rc = runBounded(QStringLiteral("ip"), QStringList{QStringLiteral("-n"), m_name} + args, &out, 5000);
    if (rc != 0)
        setError(error, QStringLiteral("ip -n %1 %2: %3").arg(m_name, args.join(QLatin1Char(' ')), QString::fromUtf8(out).trimmed()));
    return rc == 0;
}

// ---- NetnsScope

NetnsScope::NetnsScope(const Netns &ns) {
    // setns() moves only the calling thread, so the way back is taken from thread-self; /proc/self
    // would name the namespace of the main thread.
    m_previous = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const QByteArray path = QByteArray("/run/netns/") + ns.name().toLocal8Bit();
    const int target = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    // Without a descriptor for the way back the thread is not moved at all.
    if (m_previous >= 0 && target >= 0)
        m_ok = ::setns(target, CLONE_NEWNET) == 0;
    if (target >= 0)
        ::close(target);
}

// Has to run on the thread that made the scope, because setns() acts on the caller. Without a
// saved descriptor the thread never moved and there is nothing to undo.
NetnsScope::~NetnsScope() {
    if (m_previous < 0)
        return;
    // Ends the process, because a thread stuck in the test's namespace would do all its later
    // network work in the wrong place.
    if (m_ok && ::setns(m_previous, CLONE_NEWNET) != 0)
        qFatal("cannot return to the previous network namespace");
    ::close(m_previous);
}

// ---- NetnsPair

std::unique_ptr<NetnsPair> NetnsPair::create(QString *error, const QString &addressA, const QString &addressB) {
    // Each early return below destroys the pair and with it the namespaces made so far; a veth
    // link goes away with them.
    std::unique_ptr<NetnsPair> pair(new NetnsPair);
    pair->m_a = Netns::create(error);
    if (!pair->m_a)
        return nullptr;
    pair->m_b = Netns::create(error);
    if (!pair->m_b)
        return nullptr;
    pair->m_addressA = addressA;
    pair->m_addressB = addressB;
    // Interface names are unique only within a namespace, so both ends can be eth0, the name
    // addAddress() counts on.
    const QString eth0 = QStringLiteral("eth0");
    // Made inside a, the peer created straight in b: no end ever exists in the host namespace.
    if (!pair->m_a->ip({QStringLiteral("link"), QStringLiteral("add"), eth0, QStringLiteral("type"), QStringLiteral("veth"),
                        QStringLiteral("peer"), QStringLiteral("name"), eth0, QStringLiteral("netns"), pair->m_b->name()},
                       error))
        return nullptr;
    // The order matters: the kernel refuses a route over a link that is down, so both routes come
    // after "up". With /24 the two sides are in one network when the first three numbers of their
    // addresses agree.
    for (auto [ns, address] : {std::pair{pair->m_a.get(), addressA}, std::pair{pair->m_b.get(), addressB}}) {
        // No IPv6 link-local address: while it is still tentative, UPnP servers fail to bind.
        if (!ns->ip({QStringLiteral("link"), QStringLiteral("set"), eth0, QStringLiteral("addrgenmode"), QStringLiteral("none")}, error) ||
            !ns->ip({QStringLiteral("addr"), QStringLiteral("add"), address + QStringLiteral("/24"), QStringLiteral("dev"), eth0}, error) ||
            !ns->ip({QStringLiteral("link"), QStringLiteral("set"), eth0, QStringLiteral("up")}, error) ||
            // Its own metric: two routes alike in all else share one kernel nexthop and its route
            // cache, and a multicast send would leave an entry that makes the next TCP connect over
            // the default route fail with "network unreachable".
            !ns->ip({QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("224.0.0.0/4"), QStringLiteral("dev"), eth0,
                     QStringLiteral("metric"), QStringLiteral("5")},
                    error) ||
            !ns->ip({QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"), QStringLiteral("dev"), eth0}, error))
            return nullptr;
    }
    // The link needs a moment to come up on both ends (bounded).
    QDeadlineTimer deadline(3000);
    // Both ends share the three seconds. Running out of them is no failure: the pair is returned
    // as it is.
    for (Netns *ns : {pair->m_a.get(), pair->m_b.get()}) {
        while (!deadline.hasExpired()) {
            QByteArray out;
            ns->run(QStringLiteral("ip"), {QStringLiteral("-o"), QStringLiteral("link"), QStringLiteral("show"), eth0}, &out, 2000);
            // Either sign is enough: the operational state UP, or the LOWER_UP flag, which says
            // that the link has a carrier.
            if (out.contains("state UP") || out.contains(",LOWER_UP"))
                break;
            QThread::msleep(20);
        }
    }
    return pair;
}

// The other side needs no new route for an IPv4 address added here: its default route has no
// gateway, so it looks for any address directly on eth0.
bool NetnsPair::addAddress(Netns &side, const QString &cidr, QString *error) {
    return side.ip({QStringLiteral("addr"), QStringLiteral("add"), cidr, QStringLiteral("dev"), QStringLiteral("eth0")}, error);
}

// ---- sockets

bool writeTree(const QString &root, const QList<QPair<QString, QByteArray>> &files) {
    // Open to everyone, because a server may run as another user than the test; the FTP one is set
    // to run as nobody. Set explicitly, since the umask narrows what mkpath() and open() create.
    const auto all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup |
                     QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QFile::setPermissions(root, all);
    for (const auto &f : files) {
        const QString path = root + QLatin1Char('/') + f.first;
        // A name that ends in a slash asks for a folder only, and its content is ignored: "a/b/"
        // makes a and a/b, while "a/b.txt" makes a and the file.
        const bool folder = f.first.endsWith(QLatin1Char('/'));
        const QString dir = folder ? path : QFileInfo(path).absolutePath();
        QDir().mkpath(dir);
        // Climbs from the deepest folder and stops below `root`: for "a/b.txt" only a is opened
        // up. `root` must be absolute, because absolutePath() gives absolute paths and a relative
        // start would never match them.
        for (QString d = dir; d.startsWith(root) && d.size() > root.size(); d = QFileInfo(d).absolutePath())
            QFile::setPermissions(d, all);
        if (folder)
            continue;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(f.second) != f.second.size())
            return false;
        file.close();
        QFile::setPermissions(path, all);
    }
    return true;
}

// Takes literal addresses only: a host name does not parse, leaves the address null and gives
// false.
bool isLoopback(const QString &address) {
    const QHostAddress a(address);
    return !a.isNull() && a.isLoopback();
}

// True when a TCP connection comes about within `timeoutMs`; nothing is sent over it. Only literal
// addresses work, as inet_pton() looks up no names.
bool canConnect(const QString &address, quint16 port, int timeoutMs, const Netns *ns) {
    // From the host namespace only the loopback is ever a target.
    if (!ns && !isLoopback(address))
        return false;
    const bool v6 = address.contains(QLatin1Char(':'));
    sockaddr_storage sa{};
    socklen_t len = 0;
    const QByteArray a = address.toLatin1();
    if (v6) {
        auto *s6 = reinterpret_cast<sockaddr_in6 *>(&sa);
        s6->sin6_family = AF_INET6;
        s6->sin6_port = htons(port);
        if (::inet_pton(AF_INET6, a.constData(), &s6->sin6_addr) != 1)
            return false;
        len = sizeof(sockaddr_in6);
    } else {
        auto *s4 = reinterpret_cast<sockaddr_in *>(&sa);
        s4->sin_family = AF_INET;
        s4->sin_port = htons(port);
        if (::inet_pton(AF_INET, a.constData(), &s4->sin_addr) != 1)
            return false;
        len = sizeof(sockaddr_in);
    }
    // Non-blocking, so that connect() returns at once and poll() below sets the limit. A blocking
    // connect to a silent address would last as long as the kernel keeps trying.
    const int fd = socketIn(ns, v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK);
    if (fd < 0)
        return false;
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), len) == 0) {
        ok = true;
    } else if (errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, timeoutMs) == 1) {
            // The socket becomes writable when the attempt ends, well or badly. SO_ERROR tells
            // which: 0 is connected, ECONNREFUSED means that no one listens.
            int err = 0;
            socklen_t el = sizeof(err);
            ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &el) == 0 && err == 0;
        }
    }
    ::close(fd);
    return ok;
}

// Listening on port 0 lets the kernel choose. A result of 0 means that even this failed, which
// startOnce() reports as no free port.
quint16 freeTcpPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// ---- ServerProcess

ServerProcess::ServerProcess(ServerPlace place, quint16 defaultPort)
    : m_place(std::move(place)), m_defaultPort(defaultPort), m_dir(QDir::tempPath() + QStringLiteral("/vexo-srv-XXXXXX")) {
    // Servers drop their rights to other users: they must be able to walk into the folder.
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                            QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    QDir(m_dir.path()).mkpath(QStringLiteral("root"));
    // Qt writes permissions as four hex digits for owner, user, group and other, each the sum of 4
    // read, 2 write and 1 execute. So 0x7777 is mode 0777.
    QFile::setPermissions(dir(QStringLiteral("root")), QFileDevice::Permissions(0x7777));
}

ServerProcess::~ServerProcess() { stop(); }

QString ServerProcess::dir(const QString &relative) const {
    return relative.isEmpty() ? m_dir.path() : m_dir.filePath(relative);
}

// Gives false so that callers can return it directly. The reason comes first and up to 40 lines
// from the end of the log follow, since the server's own words often hold the cause.
bool ServerProcess::fail(const QString &why) {
    m_error = why;
    const QString log = logText();
    if (!log.trimmed().isEmpty())
        m_error += QStringLiteral("\n--- server log ---\n") + tail(log);
    return false;
}

// Replaces the old text, so a further start attempt gets a configuration with the new port and
// nothing of the one before.
bool ServerProcess::writeText(const QString &relative, const QByteArray &text) {
    QFile f(dir(relative));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        return fail(QStringLiteral("cannot write ") + f.fileName());
    return true;
}

// `output` is filled on success and on failure, and holds standard error as well. A failure leaves
// the exit code and that text in the error.
bool ServerProcess::runTool(const QString &program, const QStringList &args, const QProcessEnvironment &env,
                            const QByteArray &input, QString *output) {
    QByteArray out;
    const int rc = runBounded(program, args, &out, kToolMs, input, env);
    if (output)
        *output = QString::fromUtf8(out);
    if (rc != 0)
        return fail(QStringLiteral("%1 failed (%2): %3").arg(program).arg(rc).arg(QString::fromUtf8(out).trimmed()));
    return true;
}

// What the server printed comes first, then the log files the subclass names. A file that cannot
// be opened is skipped, so this also works before the server has written anything.
QString ServerProcess::logText() const {
    QString text;
    QStringList files = logFiles();
    files.prepend(dir(QStringLiteral("server.out")));
    for (const QString &f : files) {
        QFile file(f);
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

bool ServerProcess::running() const { return m_process.state() != QProcess::NotRunning; }

bool ServerProcess::start() {
    // A free port picked here may be taken by another test before the server binds it: such a
    // start is tried again on another port, at most three times.
    for (int attempt = 0;; ++attempt) {
        bool retry = false;
        if (startOnce(retry))
            return true;
        // Another attempt helps only where the port was picked here: a fixed port, or the default
        // one inside a namespace, would be the same again. Attempts count from 0, so 2 is the
        // third and last.
        if (!retry || m_place.port != 0 || m_place.ns || attempt == 2)
            return false;
    }
}

bool ServerProcess::startOnce(bool &retry) {
    // Starting a running server thus restarts it, and the port test below cannot meet the old
    // process.
    stop();
    m_error.clear();
    if (!m_dir.isValid())
        return fail(QStringLiteral("no temporary folder"));
    if (!m_place.ns && !isLoopback(m_place.address))
        return fail(QStringLiteral("outside a test namespace a server listens on the loopback only, not on ") + m_place.address);
    // A port that was asked for wins. Inside a namespace the usual port is taken, such as 445 for
    // Samba, because the host's servers are not in the way there. On the host a free one is
    // picked.
    m_port = m_place.port ? m_place.port : (m_place.ns ? m_defaultPort : freeTcpPort());
    if (m_port == 0)
        return fail(QStringLiteral("no free port"));
    // Someone else answering there would pass for this server.
    if (canConnect(m_place.address, m_port, 200, m_place.ns)) {
        retry = true;
        return fail(QStringLiteral("port %1 is already in use").arg(m_port));
    }
    QString program;
    QStringList args;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Called anew for each attempt, because the port is written into the configuration or the
    // arguments. It has already set the error when it gives false.
    if (!prepare(program, args, env))
        return false;
    // A PID namespace of its own whose first process is a small shell: it ends when the server
    // ends or when its standard input closes (stop(), or this test process dying). When it ends
    // the kernel ends every process of the namespace, whatever process group they chose.
    static const QString init = QStringLiteral(
        "exec 3<&0\n"
        "\"$@\" </dev/null &\n"
        "server=$!\n"
        "{ read -r _ <&3; kill -KILL \"$server\" 2>/dev/null; } &\n"
        "wait \"$server\"\n");
    // --pid applies to the children of unshare and not to unshare itself, so --fork is needed: the
    // forked child becomes the first process of the new namespace.
    QStringList wrapped{QStringLiteral("--pid"), QStringLiteral("--fork")};
    // `ip netns exec` replaces itself with the shell, so the shell is still the first process of
    // the PID namespace.
    if (m_place.ns)
        wrapped << QStringLiteral("ip") << QStringLiteral("netns") << QStringLiteral("exec") << m_place.ns->name();
    // The word after the script becomes $0 and the rest "$@", so the program and its arguments
    // need no quoting. Descriptor 3 in the script keeps the input pipe for the part that watches
    // it, while the server itself reads from /dev/null.
    wrapped << QStringLiteral("sh") << QStringLiteral("-c") << init << QStringLiteral("sh") << program << args;
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // A file needs no reader while the server runs, so a talkative server cannot stall on a full
    // pipe, and logText() can read it at any time.
    m_process.setStandardOutputFile(dir(QStringLiteral("server.out")));
    // Runs in the child before the exec. The signal is tied to the thread that called start() and
    // not to the process, so that thread has to outlive the server.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process.start(QStringLiteral("unshare"), wrapped);
    if (!m_process.waitForStarted(kStartMs))
        return fail(QStringLiteral("cannot start %1: %2").arg(program, m_process.errorString()));
    QDeadlineTimer deadline(kStartMs);
    bool listening = false;
    while (!deadline.hasExpired()) {
        // An early end may mean a lost race for the port, so another try is allowed. A server that
        // rejects its configuration ends here too, and on a picked port is reported after the
        // third attempt.
        if (m_process.state() == QProcess::NotRunning) {
            retry = true;
            return fail(QStringLiteral("%1 exited with code %2 while starting").arg(program).arg(m_process.exitCode()));
        }
        // Once the port has answered it is not tried again; the remaining rounds wait for ready()
        // alone.
        if (!listening)
            listening = canConnect(m_place.address, m_port, 200, m_place.ns);
        if (listening && ready())
            return true;
        // The pause between two rounds. It is cut short when the process ends and lets QProcess
        // notice that end without an event loop.
        m_process.waitForFinished(50);
    }
    // The server is stopped before fail() collects the log, so the log also holds what was written
    // while stopping.
    const QString why = QStringLiteral("%1 did not answer on %2:%3 within %4 ms").arg(program, m_place.address).arg(m_port).arg(kStartMs);
    stop();
    return fail(why);
}

void ServerProcess::stop() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    // End of input: the namespace's first process kills the server and ends, and with it the
    // whole namespace.
    m_process.closeWriteChannel();
    if (m_process.waitForFinished(5000))
        return;
    // Not answering: kill the namespace's first process (unshare's child) directly.
    const qint64 pid = m_process.processId();
    // The kernel lists the child pids with a space after each one. The empty piece behind the last
    // space converts to 0 and must be passed over, as kill() with 0 would hit this process's own
    // group.
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (children.open(QIODevice::ReadOnly))
        for (const QByteArray &child : children.readAll().split(' '))
            if (const int c = child.trimmed().toInt(); c > 0)
                ::kill(pid_t(c), SIGKILL);
    // Comes after the child: unshare is only the parent outside the namespace, and its end alone
    // does not take the namespace's first process with it.
    m_process.kill();
    m_process.waitForFinished(3000);
}

// ---- Samba

SambaServer::SambaServer(Options options) : ServerProcess(options.place, 445), m_options(std::move(options)) {
    // An empty list becomes one share with the default settings, so there is a first share for
    // sharePath() to map to the root.
    if (m_options.shares.isEmpty())
        m_options.shares.append(Share{});
}

// The first share is the server's root folder, so files put there show up in it. Any other has a
// folder of its own: "films" is kept in share-films.
QString SambaServer::sharePath(const QString &name) const {
    if (!m_options.shares.isEmpty() && m_options.shares.first().name == name)
        return root();
    return dir(QStringLiteral("share-") + name);
}

QStringList SambaServer::logFiles() const { return {dir(QStringLiteral("log/smbd.log"))}; }

bool SambaServer::prepare(QString &program, QStringList &args, QProcessEnvironment &env) {
    QDir base(dir());
    // The configuration below points Samba's working folders here and away from the system's own;
    // they are made first because pdbedit already uses some of them.
    for (const char *d : {"private", "lock", "state", "cache", "pid", "log", "ncalrpc"})
        base.mkpath(QString::fromLatin1(d));
    for (const Share &s : m_options.shares) {
        base.mkpath(sharePath(s.name));
        QFile::setPermissions(sharePath(s.name), QFileDevice::Permissions(0x7777));
    }
    // Users that exist only for this server's processes.
    const QByteArray user = m_options.user.toUtf8();
    if (!writeText(QStringLiteral("passwd"), "root:x:0:0:root:/root:/bin/false\n"
                                             "nobody:x:65534:65534:nobody:/nonexistent:/bin/false\n" +
                                                 user + ":x:4711:4711:" + user + ":" + dir().toUtf8() + ":/bin/false\n") ||
        !writeText(QStringLiteral("group"), "root:x:0:\nnogroup:x:65534:\n" + user + ":x:4711:\n"))
        return false;
    // libnss_wrapper answers user and group lookups from the two files just written. The same
    // `env` goes to pdbedit and to the server, so both know the account although the machine does
    // not.
    env.insert(QStringLiteral("NSS_WRAPPER_PASSWD"), dir(QStringLiteral("passwd")));
    env.insert(QStringLiteral("NSS_WRAPPER_GROUP"), dir(QStringLiteral("group")));
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral("libnss_wrapper.so"));

    QByteArray conf = "[global]\n";
    // Appends to whichever section was opened last, so the order of the calls decides what a line
    // applies to.
    auto line = [&conf](const QString &key, const QString &value) { conf += "  " + key.toUtf8() + " = " + value.toUtf8() + "\n"; };
    line(QStringLiteral("server role"), QStringLiteral("standalone server"));
    line(QStringLiteral("smb ports"), QString::number(m_port));
    line(QStringLiteral("interfaces"), m_place.address);
    // Without this smbd would listen on every address, whatever `interfaces` says.
    line(QStringLiteral("bind interfaces only"), QStringLiteral("yes"));
    line(QStringLiteral("disable netbios"), QStringLiteral("yes"));
    line(QStringLiteral("private dir"), dir(QStringLiteral("private")));
    line(QStringLiteral("lock directory"), dir(QStringLiteral("lock")));
    line(QStringLiteral("state directory"), dir(QStringLiteral("state")));
    line(QStringLiteral("cache directory"), dir(QStringLiteral("cache")));
    line(QStringLiteral("pid directory"), dir(QStringLiteral("pid")));
    line(QStringLiteral("ncalrpc dir"), dir(QStringLiteral("ncalrpc")));
    line(QStringLiteral("log file"), dir(QStringLiteral("log/smbd.log")));
    line(QStringLiteral("passdb backend"), QStringLiteral("tdbsam:") + dir(QStringLiteral("private/passdb.tdb")));
    line(QStringLiteral("server min protocol"), m_options.minProtocol);
    line(QStringLiteral("server max protocol"), m_options.maxProtocol);
    line(QStringLiteral("load printers"), QStringLiteral("no"));
    line(QStringLiteral("printing"), QStringLiteral("bsd"));
    line(QStringLiteral("printcap name"), QStringLiteral("/dev/null"));
    line(QStringLiteral("disable spoolss"), QStringLiteral("yes"));
    line(QStringLiteral("guest account"), QStringLiteral("nobody"));
    // An unknown user name is let in as the guest, while a wrong password for a known user is
    // refused. "guest ok" then decides for each share.
    line(QStringLiteral("map to guest"), QStringLiteral("Bad User"));
    line(QStringLiteral("usershare path"), QString());
    // These must come before the first share header, or they would belong to that share.
    for (const QString &extra : m_options.globalLines)
        conf += "  " + extra.toUtf8() + "\n";
    for (const Share &s : m_options.shares) {
        conf += "[" + s.name.toUtf8() + "]\n";
        line(QStringLiteral("path"), sharePath(s.name));
        line(QStringLiteral("read only"), s.readOnly ? QStringLiteral("yes") : QStringLiteral("no"));
        line(QStringLiteral("guest ok"), s.guestOk ? QStringLiteral("yes") : QStringLiteral("no"));
        if (!s.comment.isEmpty())
            line(QStringLiteral("comment"), s.comment);
    }
    if (!writeText(QStringLiteral("smb.conf"), conf))
        return false;
    const QByteArray pw = m_options.password.toUtf8();
    // With -t pdbedit reads the password from standard input, once to set and once to confirm,
    // hence the two lines. It needs the finished smb.conf to find the password database.
    if (!runTool(QStringLiteral("pdbedit"), {QStringLiteral("-s"), dir(QStringLiteral("smb.conf")), QStringLiteral("-a"),
                                             QStringLiteral("-t"), QStringLiteral("-u"), m_options.user},
                 env, pw + "\n" + pw + "\n"))
        return false;
    program = QStringLiteral("smbd");
    // The server must stay in the foreground: the wrapping shell waits for it, and one that
    // detached would look ended and be killed with its namespace.
    args = {QStringLiteral("--foreground"), QStringLiteral("--no-process-group"), QStringLiteral("--debug-stdout"),
            QStringLiteral("-s"), dir(QStringLiteral("smb.conf"))};
    return true;
}

// ---- FTP

FtpServer::FtpServer(Options options) : ServerProcess(options.place, 21), m_options(std::move(options)) {}

QString FtpServer::url() const { return QStringLiteral("ftp://%1:%2").arg(host()).arg(port()); }

QStringList FtpServer::logFiles() const { return {dir(QStringLiteral("proftpd.log"))}; }

bool FtpServer::prepare(QString &program, QStringList &args, QProcessEnvironment &) {
    QDir(dir()).mkpath(QStringLiteral("anon"));
    // Crypt hash for the password file (SHA-512 crypt, as /etc/shadow holds it).
    QString hash;
    if (!runTool(QStringLiteral("openssl"), {QStringLiteral("passwd"), QStringLiteral("-6"), QStringLiteral("-stdin")},
                 QProcessEnvironment::systemEnvironment(), m_options.password.toUtf8() + "\n", &hash))
        return false;
    // The fields are name, hash, uid, gid, comment, home and shell. The home is the root folder,
    // which "DefaultRoot ~" makes the top of what the user sees. No password matches the "*" of
    // ftp, so that entry serves the anonymous login only.
    const QByteArray users = m_options.user.toUtf8() + ":" + hash.trimmed().toUtf8() + ":65534:65534::" + root().toUtf8() +
                             ":/bin/false\nftp:*:65534:65534::" + anonymousRoot().toUtf8() + ":/bin/false\n";
    if (!writeText(QStringLiteral("passwd"), users) || !writeText(QStringLiteral("group"), "nogroup:x:65534:\n"))
        return false;
    // proftpd refuses a password file that everyone can read, so the mode is narrowed before the
    // server starts.
    QFile::setPermissions(dir(QStringLiteral("passwd")), QFile::ReadOwner | QFile::WriteOwner);

    QByteArray conf;
    auto line = [&conf](const QString &text) { conf += text.toUtf8() + "\n"; };
    line(QStringLiteral("ServerName \"Vexo test FTP\""));
    line(QStringLiteral("ServerType standalone"));
    line(QStringLiteral("Port %1").arg(m_port));
    line(QStringLiteral("DefaultAddress %1").arg(m_place.address));
    // Binds to DefaultAddress alone; otherwise proftpd would listen on every address of the
    // machine.
    line(QStringLiteral("SocketBindTight on"));
    line(QStringLiteral("UseIPv6 off"));
    line(QStringLiteral("User nobody"));
    line(QStringLiteral("Group nogroup"));
    line(QStringLiteral("Umask 022"));
    line(QStringLiteral("MaxInstances 64"));
    line(QStringLiteral("PidFile ") + dir(QStringLiteral("proftpd.pid")));
    line(QStringLiteral("ScoreboardFile ") + dir(QStringLiteral("proftpd.scoreboard")));
    line(QStringLiteral("DelayTable none"));
    line(QStringLiteral("WtmpLog off"));
    // No name lookup for a connecting client, which could hold up the login where no resolver
    // answers.
    line(QStringLiteral("UseReverseDNS off"));
    line(QStringLiteral("SystemLog ") + dir(QStringLiteral("proftpd.log")));
    line(QStringLiteral("TransferLog none"));
    // Only the files written above decide about a login; PAM and the machine's own accounts are
    // not asked.
    line(QStringLiteral("AuthOrder mod_auth_file.c"));
    line(QStringLiteral("AuthUserFile ") + dir(QStringLiteral("passwd")));
    line(QStringLiteral("AuthGroupFile ") + dir(QStringLiteral("group")));
    line(QStringLiteral("RequireValidShell off"));
    line(QStringLiteral("DefaultRoot ~"));
    line(QStringLiteral("<Directory />\n  AllowOverwrite on\n</Directory>"));
    // Both commands are refused, so a client has to get its listings another way, such as LIST.
    if (!m_options.mlsd)
        line(QStringLiteral("<Limit MLSD MLST>\n  DenyAll\n</Limit>"));
    // UserAlias turns the login name "anonymous" into the ftp entry of the password file.
    if (m_options.anonymous)
        line(QStringLiteral("<Anonymous %1>\n  User ftp\n  Group nogroup\n  UserAlias anonymous ftp\n  RequireValidShell off\n</Anonymous>")
                 .arg(anonymousRoot()));
    for (const QString &extra : m_options.extraLines)
        line(extra);
    if (!writeText(QStringLiteral("proftpd.conf"), conf))
        return false;
    program = QStringLiteral("proftpd");
    args = {QStringLiteral("--nodaemon"), QStringLiteral("-c"), dir(QStringLiteral("proftpd.conf"))};
    return true;
}

// ---- WebDAV

WebdavServer::WebdavServer(Options options)
    : ServerProcess(options.place, options.tls ? 443 : 80), m_options(std::move(options)) {}

QString WebdavServer::url() const {
    // An IPv6 address has colons of its own; the brackets keep them apart from the one before the
    // port.
    const QString h = host().contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host()) : host();
    return QStringLiteral("%1://%2:%3").arg(m_options.tls ? QStringLiteral("https") : QStringLiteral("http"), h).arg(port());
}

QStringList WebdavServer::logFiles() const { return {dir(QStringLiteral("error.log"))}; }

bool WebdavServer::prepare(QString &program, QStringList &args, QProcessEnvironment &) {
    // Puts quotes around the text and escapes nothing, so the text must not hold a double quote
    // itself.
    auto quoted = [](const QString &s) { return "\"" + s.toUtf8() + "\""; };
    QByteArray conf = "server.modules = (\"mod_webdav\", \"mod_auth\", \"mod_authn_file\"";
    if (m_options.tls)
        conf += ", \"mod_openssl\"";
    conf += ")\n";
    conf += "server.document-root = " + quoted(root()) + "\n";
    conf += "server.bind = " + quoted(m_place.address) + "\n";
    conf += "server.port = " + QByteArray::number(m_port) + "\n";
    conf += "server.pid-file = " + quoted(dir(QStringLiteral("lighttpd.pid"))) + "\n";
    conf += "server.errorlog = " + quoted(dir(QStringLiteral("error.log"))) + "\n";
    // Large request bodies are buffered in the server's own folder and go away with it.
    conf += "server.upload-dirs = (" + quoted(dir()) + ")\n";
    conf += "mimetype.assign = (\".mkv\" => \"video/x-matroska\", \".mp4\" => \"video/mp4\", \".srt\" => \"application/x-subrip\", "
            "\".txt\" => \"text/plain\", \"\" => \"application/octet-stream\")\n";
    conf += "webdav.activate = \"enable\"\n";
    conf += QByteArray("webdav.is-readonly = ") + (m_options.readOnly ? "\"enable\"" : "\"disable\"") + "\n";
    // mod_webdav keeps properties and locks in this database; without it clients could not lock
    // files.
    conf += "webdav.sqlite-db-name = " + quoted(dir(QStringLiteral("webdav.db"))) + "\n";
    // Without a user name the server is open to all. The users file holds one name:password line
    // in plain text, so the name must not contain a colon.
    if (!m_options.user.isEmpty()) {
        if (!writeText(QStringLiteral("users"), m_options.user.toUtf8() + ":" + m_options.password.toUtf8() + "\n"))
            return false;
        conf += "auth.backend = \"plain\"\n";
        conf += "auth.backend.plain.userfile = " + quoted(dir(QStringLiteral("users"))) + "\n";
        conf += "auth.require = (\"/\" => (\"method\" => \"basic\", \"realm\" => \"vexo\", \"require\" => \"valid-user\"))\n";
    }
    if (m_options.tls) {
        const QString tls = vexo::test::sourceDir() + QStringLiteral("/tests/fixtures/tls/");
        conf += "ssl.engine = \"enable\"\n";
        // The certificate and its key are separate fixture files, so both settings are needed;
        // alone, the pemfile would have to hold the key as well.
        conf += "ssl.pemfile = " + quoted(tls + QStringLiteral("untrusted.crt")) + "\n";
        conf += "ssl.privkey = " + quoted(tls + QStringLiteral("untrusted.key")) + "\n";
    }
    for (const QString &extra : m_options.extraLines)
        conf += extra.toUtf8() + "\n";
    if (!writeText(QStringLiteral("lighttpd.conf"), conf))
        return false;
    program = QStringLiteral("lighttpd");
    args = {QStringLiteral("-D"), QStringLiteral("-f"), dir(QStringLiteral("lighttpd.conf"))};
    return true;
}

// ---- DLNA

DlnaServer::DlnaServer(Options options) : ServerProcess(options.place, 8200), m_options(std::move(options)) {}

QString DlnaServer::descriptionUrl() const { return QStringLiteral("http://%1:%2/rootDesc.xml").arg(host()).arg(port()); }

QStringList DlnaServer::logFiles() const { return {dir(QStringLiteral("log/minidlna.log"))}; }

bool DlnaServer::prepare(QString &program, QStringList &args, QProcessEnvironment &) {
    if (!m_place.ns)
        return fail(QStringLiteral("MiniDLNA announces itself on every interface: start it inside a test namespace"));
    QDir base(dir());
    base.mkpath(QStringLiteral("db"));
    base.mkpath(QStringLiteral("log"));
    QByteArray conf;
    conf += "media_dir=" + root().toUtf8() + "\n";
    conf += "db_dir=" + dir(QStringLiteral("db")).toUtf8() + "\n";
    conf += "log_dir=" + dir(QStringLiteral("log")).toUtf8() + "\n";
    conf += "port=" + QByteArray::number(m_port) + "\n";
    conf += "network_interface=" + m_options.interface.toUtf8() + "\n";
    conf += "friendly_name=" + m_options.friendlyName.toUtf8() + "\n";
    conf += "uuid=" + m_options.uuid.toUtf8() + "\n";
    // Files added while the server runs are not noticed. With -R below the library is rebuilt at
    // each start, so the test has to fill the root folder before start().
    conf += "inotify=no\n";
    conf += "notify_interval=" + QByteArray::number(m_options.notifyInterval) + "\n";
    conf += "strict_dlna=no\n";
    if (!writeText(QStringLiteral("minidlna.conf"), conf))
        return false;
    program = QStringLiteral("minidlnad");
    args = {QStringLiteral("-S"), QStringLiteral("-R"), QStringLiteral("-f"), dir(QStringLiteral("minidlna.conf")),
            QStringLiteral("-P"), dir(QStringLiteral("minidlna.pid"))};
    return true;
}

// The port can answer while the first scan is still running, and a client would then see an empty
// or partial library. The log tells when the scan is over.
bool DlnaServer::ready() {
    const QString text = logText();
    return text.contains(QLatin1String("Scanning ")) && text.contains(QLatin1String(" finished"));
}

// ---- Gerbera

GerberaServer::GerberaServer(Options options) : ServerProcess(options.place, 49152), m_options(std::move(options)) {}

QString GerberaServer::descriptionUrl() const {
    return QStringLiteral("http://%1:%2/description.xml").arg(host()).arg(port());
}

QStringList GerberaServer::logFiles() const { return {dir(QStringLiteral("gerbera.log"))}; }

bool GerberaServer::prepare(QString &program, QStringList &args, QProcessEnvironment &) {
    if (!m_place.ns)
        return fail(QStringLiteral("Gerbera announces itself on every interface: start it inside a test namespace"));
    QDir(dir()).mkpath(QStringLiteral("home"));
    // Names and paths go into XML, where a bare "&" or "<" in a friendly name would make the whole
    // configuration unreadable.
    auto escaped = [](const QString &text) { return text.toHtmlEscaped().toUtf8(); };
    QByteArray conf;
    conf += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config version=\"2\" xmlns=\"http://mediatomb.cc/config/2\">\n";
    conf += "<server><ui enabled=\"no\"/><name>" + escaped(m_options.friendlyName) + "</name>";
    conf += "<udn>uuid:" + escaped(m_options.uuid) + "</udn><home>" + escaped(dir(QStringLiteral("home"))) + "</home>";
    conf += "<webroot>/usr/share/gerbera/web</webroot><alive>1800</alive>";
    conf += "<storage><sqlite3 enabled=\"yes\"><database-file>gerbera.db</database-file></sqlite3></storage></server>\n";
    // The virtual layout needs scripts; the plain folder tree is enough. Online content would
    // try to reach the internet: off.
    conf += "<import hidden-files=\"no\"><scripting script-charset=\"UTF-8\"><virtual-layout type=\"disabled\"/></scripting>";
    // Sets the types of .mkv and .srt by their ending, then gives every video type the UPnP class
    // that clients list as a video.
    conf += "<mappings><extension-mimetype ignore-unknown=\"no\"><map from=\"mkv\" to=\"video/x-matroska\"/>"
            "<map from=\"srt\" to=\"text/srt\"/></extension-mimetype>"
            "<mimetype-upnpclass><map from=\"video/*\" to=\"object.item.videoItem\"/></mimetype-upnpclass></mappings>";
    conf += "<online-content><YouTube enabled=\"no\"/></online-content></import>\n";
    conf += "<transcoding enabled=\"no\"/>\n</config>\n";
    if (!writeText(QStringLiteral("config.xml"), conf))
        return false;
    program = QStringLiteral("gerbera");
    // --add imports the root folder as the server starts, so the files should be there before. The
    // port is given here and not in config.xml, and has to be the one startOnce() waits on.
    // Gerbera stays in the foreground without a switch.
    args = {QStringLiteral("-c"), dir(QStringLiteral("config.xml")), QStringLiteral("-e"), m_options.interface,
            QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-l"), dir(QStringLiteral("gerbera.log")),
            QStringLiteral("--add"), root()};
    return true;
}

}  // namespace vexo::test
