// Real Debian servers and private networks for tests of the home-media clients.
//
// Servers (Samba, ProFTPD, lighttpd with WebDAV, MiniDLNA, Gerbera) run from a temporary configuration
// in a temporary folder, on 127.0.0.1 at a free port unless told otherwise, and stop when their
// object dies (also when the test process crashes: each one runs in a PID namespace of its own
// that dies with the test). Every wait is bounded; start() answers false with a reason and the
// server's log in error() instead of hanging.
//
//     test::WebdavServer dav({.user = "vexo", .password = "pw"});
//     QVERIFY2(dav.start(), qPrintable(dav.error()));
//     writeFile(dav.root() + "/movie.mkv", bytes);      // the served folder, writable
//     WebdavClient client(dav.url(), "vexo", "pw");    // "http://127.0.0.1:<port>"
//
//     test::SambaServer smb;                             // share "media", user "vexo" / "vexo-pass"
//     test::FtpServer ftp({.anonymous = true});          // user login plus anonymous, MLSD on
//
// Network namespaces (the tests run as root) give a test its own network with no link to the
// host's: multicast, fixed ports (445, 21, 8200, 1900) and "remote" addresses without touching
// anything outside the test. A NetnsPair is two namespaces joined by a veth pair named eth0 on
// both sides (10.77.0.1/24 and 10.77.0.2/24 unless told otherwise, multicast routed over eth0):
//
//     auto pair = test::NetnsPair::create(&why);         // null with a reason when not possible
//     test::SambaServer smb({.place = {.ns = &pair->b(), .address = pair->addressB()}}); // port 445
//     { test::NetnsScope in(pair->a());                    // this thread now lives in side a
//       QTcpSocket s; s.connectToHost(pair->addressB(), smb.port()); ... }
//
// MiniDLNA and Gerbera announce themselves by multicast on every interface they find, so
// DlnaServer and GerberaServer refuse to start outside a namespace of the test.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace vexo::test {

// ---- network namespaces

// A network namespace made by this test, with only its loopback (up). Deleted with the object.
class Netns {
public:
    // Null (and *error set) when namespaces cannot be made here (not root, no `ip`).
    static std::unique_ptr<Netns> create(QString *error = nullptr);
    ~Netns();
    Netns(const Netns &) = delete;
    Netns &operator=(const Netns &) = delete;

    // The name under /run/netns ("vexo-<pid>-<n>").
    const QString &name() const { return m_name; }
    // Runs a command inside, bounded by timeoutMs; answers its exit code (-1 when it did not
    // finish or could not start). stdout and stderr go to *output when given.
    int run(const QString &program, const QStringList &args, QByteArray *output = nullptr,
            int timeoutMs = 10000) const;
    // `ip <args>` inside the namespace; true on success.
    bool ip(const QStringList &args, QString *error = nullptr) const;

private:
    explicit Netns(QString name) : m_name(std::move(name)) {}
    friend class NetnsPair;
    QString m_name;
};

// While alive, the calling thread lives in `ns`: sockets it opens now stay in that namespace
// after the scope ends, and threads it starts now stay there for good (a QNetworkAccessManager
// starts its thread on its first request: make that request inside the scope). Scopes nest.
class NetnsScope {
public:
    explicit NetnsScope(const Netns &ns);
    ~NetnsScope();
    NetnsScope(const NetnsScope &) = delete;
    NetnsScope &operator=(const NetnsScope &) = delete;
    bool ok() const { return m_ok; }

private:
    int m_previous = -1;
    bool m_ok = false;
};

// Two namespaces a and b joined by veth ends both named eth0; no link to the host namespace.
// Each side has its address on eth0 (/24), a route for 224.0.0.0/4 and a default route over
// eth0, so any address added on the other side with addAddress is reachable.
class NetnsPair {
public:
    static std::unique_ptr<NetnsPair> create(QString *error = nullptr, const QString &addressA = QStringLiteral("10.77.0.1"),
                                             const QString &addressB = QStringLiteral("10.77.0.2"));
    Netns &a() { return *m_a; }
    Netns &b() { return *m_b; }
    const QString &addressA() const { return m_addressA; }
    const QString &addressB() const { return m_addressB; }
    // Adds one more address (CIDR, e.g. "203.0.113.7/32") on eth0 of a side.
    bool addAddress(Netns &side, const QString &cidr, QString *error = nullptr);

private:
    NetnsPair() = default;
    std::unique_ptr<Netns> m_a, m_b;
    QString m_addressA, m_addressB;
};

// Whether a TCP connection to address:port opens within timeoutMs, made inside `ns` when given.
// Without a namespace only loopback addresses are tried (anything else answers false at once):
// a test never sends traffic from the host's network to another address.
bool canConnect(const QString &address, quint16 port, int timeoutMs = 500, const Netns *ns = nullptr);
// A TCP port nobody listens on at 127.0.0.1 right now.
quint16 freeTcpPort();
bool isLoopback(const QString &address);

// Writes `files` under `root` (a name ending in "/" is a folder), readable and writable by the
// servers' own users; false when a file could not be written.
bool writeTree(const QString &root, const QList<QPair<QString, QByteArray>> &files);

// ---- servers

// Where a server listens. Port 0: a free port on the host, the protocol's own port (445, 21,
// 80/443, 8200) inside a namespace. Outside a namespace only a loopback address is accepted.
struct ServerPlace {
    const Netns *ns = nullptr;
    QString address = QStringLiteral("127.0.0.1");
    quint16 port = 0;
};

// What every server has. Stops in the destructor.
class ServerProcess {
public:
    virtual ~ServerProcess();
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // Writes the configuration, starts the server and waits (at most ~15 s) until it answers.
    bool start();
    // Stops the server and every process it started. Safe to call twice.
    void stop();
    bool running() const;

    const QString &host() const { return m_place.address; }
    quint16 port() const { return m_port; }
    const Netns *ns() const { return m_place.ns; }
    // The served folder (first share of Samba, the user's home folder of FTP): writable.
    QString root() const { return dir(QStringLiteral("root")); }
    // Why start() failed, with the end of the server's own log.
    const QString &error() const { return m_error; }
    // The server's log so far (its stdout/stderr and log files).
    QString logText() const;
    // The private folder of this server: configuration, state, logs.
    QString dir(const QString &relative = {}) const;

protected:
    ServerProcess(ServerPlace place, quint16 defaultPort);
    // Writes configuration and users; fills program and arguments. False with m_error set.
    virtual bool prepare(QString &program, QStringList &args, QProcessEnvironment &env) = 0;
    // Extra readiness beyond an open port (e.g. a finished media scan). Polled until true.
    virtual bool ready() { return true; }
    virtual QStringList logFiles() const { return {}; }
    // Runs a helper program to completion (bounded) in the server's environment.
    bool runTool(const QString &program, const QStringList &args, const QProcessEnvironment &env,
                 const QByteArray &input, QString *output = nullptr);
    bool writeText(const QString &relative, const QByteArray &text);
    bool startOnce(bool &retry);
    bool fail(const QString &why);

    ServerPlace m_place;
    quint16 m_port = 0;
    QString m_error;

private:
    quint16 m_defaultPort;
    QTemporaryDir m_dir;
    QProcess m_process;
};

// smbd (SMB2/SMB3, NTLMv2) with users that exist only for this server (nss_wrapper).
class SambaServer : public ServerProcess {
public:
    struct Share {
        QString name = QStringLiteral("media");
        bool readOnly = false;
        bool guestOk = false;   // reachable without signing in
        QString comment;        // the remark a share listing shows
    };
    struct Options {
        QString user = QStringLiteral("vexo");
        QString password = QStringLiteral("vexo-pass");
        // Empty: only "media" (read-write, sign-in needed). The first share's folder is root().
        QList<Share> shares;
        QString minProtocol = QStringLiteral("SMB2_02");
        QString maxProtocol = QStringLiteral("SMB3_11");
        // Extra "[global]" lines, e.g. "server signing = mandatory".
        QStringList globalLines;
        ServerPlace place;
    };
    SambaServer() : SambaServer(Options{}) {}
    explicit SambaServer(Options options);
    const Options &options() const { return m_options; }
    // The folder served as share `name`.
    QString sharePath(const QString &name) const;

protected:
    bool prepare(QString &program, QStringList &args, QProcessEnvironment &env) override;
    QStringList logFiles() const override;

private:
    Options m_options;
};

// ProFTPD (passive mode, MLSD and LIST) with users from its own password file.
class FtpServer : public ServerProcess {
public:
    struct Options {
        QString user = QStringLiteral("vexo");
        QString password = QStringLiteral("vexo-pass");
        // Also let "anonymous" in; its folder is anonymousRoot().
        bool anonymous = false;
        // Off: MLSD is refused (550) so clients must fall back to LIST.
        bool mlsd = true;
        // Extra configuration lines at the end of proftpd.conf.
        QStringList extraLines;
        ServerPlace place;
    };
    FtpServer() : FtpServer(Options{}) {}
    explicit FtpServer(Options options);
    const Options &options() const { return m_options; }
    QString anonymousRoot() const { return dir(QStringLiteral("anon")); }
    // "ftp://host:port".
    QString url() const;

protected:
    bool prepare(QString &program, QStringList &args, QProcessEnvironment &env) override;
    QStringList logFiles() const override;

private:
    Options m_options;
};

// lighttpd with mod_webdav (PROPFIND, MKCOL, PUT, MOVE, COPY, DELETE, locks) over root().
class WebdavServer : public ServerProcess {
public:
    struct Options {
        // Empty user: no sign-in asked. Otherwise Basic sign-in over the whole tree.
        QString user;
        QString password;
        bool readOnly = false;
        // https with the untrusted test certificate of tests/fixtures/tls.
        bool tls = false;
        // Extra lines at the end of lighttpd.conf.
        QStringList extraLines;
        ServerPlace place;
    };
    WebdavServer() : WebdavServer(Options{}) {}
    explicit WebdavServer(Options options);
    const Options &options() const { return m_options; }
    // "http://host:port" or "https://host:port", without a trailing slash.
    QString url() const;

protected:
    bool prepare(QString &program, QStringList &args, QProcessEnvironment &env) override;
    QStringList logFiles() const override;

private:
    Options m_options;
};

// MiniDLNA (SSDP, device description, ContentDirectory) over root(); only inside a namespace.
// Ready once its first media scan has finished.
class DlnaServer : public ServerProcess {
public:
    struct Options {
        QString friendlyName = QStringLiteral("Vexo Test Media");
        // The UDN without "uuid:".
        QString uuid = QStringLiteral("4d696e69-444c-164e-9d41-0000000a0001");
        // Seconds between the server's multicast announcements.
        int notifyInterval = 30;
        // The interface MiniDLNA serves on inside the namespace.
        QString interface = QStringLiteral("eth0");
        ServerPlace place;
    };
    explicit DlnaServer(Options options);
    const Options &options() const { return m_options; }
    // The device description URL: "http://host:port/rootDesc.xml".
    QString descriptionUrl() const;

protected:
    bool prepare(QString &program, QStringList &args, QProcessEnvironment &env) override;
    bool ready() override;
    QStringList logFiles() const override;

private:
    Options m_options;
};

// Gerbera (libupnp: SSDP, description, ContentDirectory) importing root() at start; only inside a
// namespace, port 49152 there (its UPnP stack takes no lower port). The import runs on after
// start() answers: wait for the entries to appear.
class GerberaServer : public ServerProcess {
public:
    struct Options {
        QString friendlyName = QStringLiteral("Vexo Test Gerbera");
        // The UDN without "uuid:".
        QString uuid = QStringLiteral("5a2c1e70-0000-4000-8000-00000000b001");
        QString interface = QStringLiteral("eth0");
        ServerPlace place;
    };
    explicit GerberaServer(Options options);
    const Options &options() const { return m_options; }
    // "http://host:port/description.xml".
    QString descriptionUrl() const;

protected:
    bool prepare(QString &program, QStringList &args, QProcessEnvironment &env) override;
    QStringList logFiles() const override;

private:
    Options m_options;
};

}  // namespace vexo::test
