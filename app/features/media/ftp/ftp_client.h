// The app's own FTP client for home servers: one control connection, passive data connections,
// binary transfers only. A caller connects, runs one operation and closes the client.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <exception>
#include <memory>
#include <optional>

class QTcpSocket;

namespace vexo {

class ClockTimer;

struct FtpEntry {
    QString name;
    bool isDir = false;
    std::optional<qint64> size;
    std::optional<QDateTime> modified;  // local time; MLSD listings only
};

// Codes: "closed", "timeout", "pasv", "unexpected NNN: <reply>", and
// "socket" (a TCP failure; message() has the system's text), "argument" (CR, LF or NUL in a
// command's argument: refused before anything is sent), "insecure" (a password for a host
// outside the home network over plain FTP without the user's consent), "tooBig" (a listing
// over its size cap).
class FtpException : public std::exception {
public:
    explicit FtpException(QString code, QString message = {});
    const QString &code() const { return m_code; }
    const QString &message() const { return m_message; }
    // "FtpException(<code>)"
    QString text() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_code;
    QString m_message;
    QByteArray m_what;
};

// The bounds of one client's waits and listings, in milliseconds and bytes.
struct FtpLimits {
    qint64 connectMs = 10000;                  // each TCP connection
    qint64 lineMs = 15000;                     // each awaited control line
    qint64 listingMs = 60000;                  // a listing, MLSD and its LIST fallback together
    qint64 listingBytes = 32LL * 1024 * 1024;  // a listing's bytes
    qint64 readGapMs = 30000;                  // quiet on a file's data connection while read
};

class Wakeup;

// The passive data connection of one file transfer. The client owns it; it lives until
// finishRead, abort or the client's close.
class FtpDataConnection : public QObject {
    Q_OBJECT
public:
    FtpDataConnection(QTcpSocket *socket, qint64 gapMs, QObject *parent);
    ~FtpDataConnection() override;

    // The next bytes of the file, at most maxBytes; empty once the server has closed the
    // connection and everything is read. Fails with "timeout" when nothing arrives within the
    // read-gap limit.
    QCoro::Task<QByteArray> read(qint64 maxBytes = 256 * 1024);
    // Like read, with a wait of its own (0: no limit).
    QCoro::Task<QByteArray> readWithin(qint64 maxBytes, qint64 waitMs);
    bool atEnd() const;
    void abort();
    QTcpSocket *socket() const { return m_socket; }

private:
    QTcpSocket *m_socket;
    qint64 m_gapMs;
    bool m_ended = false;
    std::unique_ptr<Wakeup> m_wake;
};

class FtpClient : public QObject {
    Q_OBJECT
public:
    struct Config {
        QString host;
        int port = 21;
        QString username;  // "anonymous" when the saved server has none
        QString password;  // "anonymous@" when the saved server has none
        // The user's consent to send the password to a host outside the home network over
        // plain FTP; without it such a connect fails with "insecure" before anything is sent.
        bool allowPlainPassword = false;
    };

    explicit FtpClient(Config config, QObject *parent = nullptr);
    ~FtpClient() override;

    const Config &config() const { return m_config; }
    const QString &host() const { return m_config.host; }
    int port() const { return m_config.port; }
    bool isAnonymous() const;
    void setLimits(const FtpLimits &limits) { m_limits = limits; }
    const FtpLimits &limits() const { return m_limits; }

    // Opens the control connection and signs in (USER, PASS when due, TYPE I).
    QCoro::Task<> connect();
    // Signed in, connected, no transfer open and no word of the server left unread: ready for
    // the next operation.
    bool isIdle() const;
    // The folder's entries (MLSD, else LIST); the empty path lists "/".
    QCoro::Task<QList<FtpEntry>> list(QString path);
    // SIZE (kept as readSize), PASV, REST when start > 0, RETR. Read the returned connection to
    // its end, then call finishRead; or stop early and close the client.
    QCoro::Task<FtpDataConnection *> openRead(QString path, qint64 start = 0);
    QCoro::Task<> finishRead();
    std::optional<qint64> readSize() const { return m_readSize; }
    // The size from SIZE, or none when that fails in any way.
    QCoro::Task<std::optional<qint64>> size(QString path);
    QCoro::Task<> rename(QString from, QString to);
    // DELE for a file; for a folder every entry inside first, then RMD.
    QCoro::Task<> remove(QString path, bool isDir);
    // QUIT without waiting for the answer; never fails.
    void close();

    // The plain ftp URL of a path on an anonymous server (no user name or password in it).
    static QString anonymousUrl(const QString &host, int port, const QString &path);
    static QList<FtpEntry> parseList(const QString &text);
    static QList<FtpEntry> parseMlsd(const QString &text);

private:
    struct Reply {
        int code = 0;
        QString text;
    };

    void onReadyRead();
    void onEnded();
    void pushLine(const QByteArray &bytes);
    QCoro::Task<QString> nextLine();
    QCoro::Task<Reply> readReply(QString accept = {});
    QCoro::Task<Reply> cmd(QString text, QString accept = {});
    QCoro::Task<QTcpSocket *> openPassive();
    QCoro::Task<QList<FtpEntry>> dataListing(QString command, QString path);
    QCoro::Task<QByteArray> collectListing(QTcpSocket *data);
    void dropTransfer();

    Config m_config;
    FtpLimits m_limits;
    QPointer<QTcpSocket> m_socket;
    QByteArray m_partial;
    bool m_skipLf = false;
    std::deque<QString> m_lines;
    qint64 m_queuedBytes = 0;
    bool m_closed = false;
    bool m_signedIn = false;
    std::unique_ptr<Wakeup> m_wake;
    QPointer<FtpDataConnection> m_transfer;
    std::optional<qint64> m_readSize;
    qint64 m_listDeadline = 0;  // while a listing runs: when it must have ended (app clock)
};

}  // namespace vexo
