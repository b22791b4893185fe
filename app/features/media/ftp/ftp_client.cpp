/*
 * Implements an FTP client as coroutines on Qt sockets, with one control connection and a new
 * passive data connection for each listing or file read. Control bytes go from onReadyRead through
 * pushLine into a line queue; cmd writes a command, and readReply takes the answer from that queue
 * line by line through nextLine. Listings and reads open the data socket first, then send their
 * command, and the closing 2xx reply must be read before another command is sent. Socket signals
 * set flags and wake a Wakeup, which suspended coroutines wait on. Errors raised here are
 * FtpException objects with a short code.
 */
#include "features/media/ftp/ftp_client.h"

#include "core/clock.h"
#include "features/media/host_rules.h"
#include "features/media/local_offsets.h"
#include "features/media/wakeup.h"

#include <QHash>
#include <QHostAddress>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QTimeZone>
#include <QUrl>

namespace vexo {

namespace {

// A control line longer than this is cut; queued control text beyond the cap ends the session.
constexpr qsizetype kMaxLineBytes = 64 * 1024;
constexpr qint64 kMaxQueuedBytes = 1024 * 1024;
// Bounds one multi-line reply as a whole. The queue cap cannot do this, because nextLine takes
// lines off the queue while readReply keeps adding them to the reply text.
constexpr qsizetype kMaxReplyChars = 1024 * 1024;
// Serves both as the data socket's read buffer and as the largest piece collectListing asks for.
// With a bounded buffer, a slow reader holds the server back through TCP instead of filling
// memory.
constexpr qint64 kDataReadBuffer = 1024 * 1024;

QString decodeUtf8(const QByteArray &bytes) {
    // Malformed sequences become U+FFFD.
    QStringDecoder decoder(QStringDecoder::Utf8);
    return decoder.decode(bytes);
}

bool hasControlChars(const QString &text) {
    for (QChar c : text)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
            return true;
    return false;
}

// Opens a TCP connection within `ms`; fails with "socket" or "timeout".
QCoro::Task<> connectSocket(QTcpSocket *socket, QString host, quint16 port, qint64 ms) {
    const TcpConnect opened = co_await connectTcp(socket, std::move(host), port, ms);
    if (opened.ok)
        co_return;
    // Ends the attempt at once, so a late connection cannot come up behind the exception. The
    // socket object itself still belongs to the caller.
    socket->abort();
    if (!opened.timedOut)
        throw FtpException(QStringLiteral("socket"), opened.error);
    throw FtpException(QStringLiteral("timeout"), QStringLiteral("connecting took too long"));
}

// "/" and "a" give "/a"; "/pub" and "a" give "/pub/a".
QString joinPath(const QString &folder, const QString &name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Accepts plain digits only: a sign, a space or empty text gives nullopt, not zero.
std::optional<qint64> parseDecimal(QStringView text) {
    // 18 digits always fit; more is no size or time a server has.
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 v = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        v = v * 10 + (c.unicode() - '0');
    }
    return v;
}

// Reads the first 14 characters as a UTC time and ignores what follows, so "20240102030405.123"
// becomes 2024-01-02 03:04:05 UTC before the conversion to local time.
std::optional<QDateTime> parseMlsdTime(QStringView value, LocalOffsets &offsets) {
    if (value.size() < 14)
        return std::nullopt;
    int parts[6];
    const int widths[6] = {4, 2, 2, 2, 2, 2};
    int at = 0;
    for (int i = 0; i < 6; ++i) {
        const auto v = parseDecimal(value.sliced(at, widths[i]));
        if (!v)
            return std::nullopt;
        parts[i] = int(*v);
        at += widths[i];
    }
    const QDate date(parts[0], parts[1], parts[2]);
    const QTime time(parts[3], parts[4], parts[5]);
    // Digits alone do not make a date: month 13 or second 60 ends here, and the entry simply has
    // no time.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return offsets.toLocal(QDateTime(date, time, Qt::UTC));
}

// Calls `take` with each line of `text` (CR LF, CR or LF ends one), trimmed.
template <typename Take>
void forEachLine(const QString &text, Take take) {
    const QStringView all(text);
    qsizetype at = 0;
    while (at < all.size()) {
        qsizetype end = at;
        while (end < all.size() && all[end] != u'\r' && all[end] != u'\n')
            ++end;
        // The line is a view into `text`, so `take` must copy whatever it keeps. Empty lines are
        // passed on too.
        const QStringView line = all.sliced(at, end - at);
        // Steps over the line end, two characters for CR LF and one otherwise. In "a\r\nb" the
        // first line ends at 1 and the next starts at 3. After a last line without an ending, `at`
        // becomes size + 1, which stops the loop.
        at = end + (end + 1 < all.size() && all[end] == u'\r' && all[end + 1] == u'\n' ? 2 : 1);
        take(line);
    }
}

}  // namespace

// m_what is built from text(), which reads m_code, so m_code has to stay declared before m_what in
// the class. what() hands out a pointer into m_what, valid as long as the exception lives.
FtpException::FtpException(QString code, QString message)
    : m_code(std::move(code)), m_message(std::move(message)), m_what(text().toUtf8()) {}

QString FtpException::text() const { return QStringLiteral("FtpException(") + m_code + QLatin1Char(')'); }

// --- data connection ---

FtpDataConnection::FtpDataConnection(QTcpSocket *socket, qint64 gapMs, QObject *parent)
    : QObject(parent), m_socket(socket), m_gapMs(gapMs), m_wake(std::make_unique<Wakeup>()) {
    // Takes ownership: the socket came in as a child of the client and is now destroyed with this
    // connection.
    m_socket->setParent(this);
    QObject::connect(m_socket, &QTcpSocket::readyRead, this, [this] { m_wake->wake(); });
    QObject::connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        m_ended = true;
        m_wake->wake();
    });
    QObject::connect(m_socket, &QTcpSocket::errorOccurred, this, [this] {
        m_ended = true;
        m_wake->wake();
    });
    // A server can send a short file and close before this object exists. The disconnected signal
    // was then missed, and without this check a read would wait for an end that has already
    // happened.
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        m_ended = true;
}

// Defined here because the header only forward-declares Wakeup, and the unique_ptr needs the
// complete type to delete it.
FtpDataConnection::~FtpDataConnection() = default;

bool FtpDataConnection::atEnd() const { return m_ended && m_socket->bytesAvailable() == 0; }

// Wakes a read that is still waiting, so that it returns empty instead of sitting out its time
// limit.
void FtpDataConnection::abort() {
    m_ended = true;
    m_socket->abort();
    m_wake->wake();
}

QCoro::Task<QByteArray> FtpDataConnection::read(qint64 maxBytes) { return readWithin(maxBytes, m_gapMs); }

QCoro::Task<QByteArray> FtpDataConnection::readWithin(qint64 maxBytes, qint64 waitMs) {
    QPointer<FtpDataConnection> self(this);
    while (true) {
        if (m_socket->bytesAvailable() > 0)
            co_return m_socket->read(maxBytes);
        // Checked only after the buffered bytes: the server's close may arrive while data is still
        // unread, and that data must be delivered before the empty result that means the end.
        if (m_ended)
            co_return QByteArray();
        const bool inTime = co_await m_wake->wait(waitMs);
        // The connection may have been deleted while this coroutine was suspended, so no member
        // may be touched before this check.
        if (!self)
            throw FtpException(QStringLiteral("closed"));
        if (!inTime)
            throw FtpException(QStringLiteral("timeout"), QStringLiteral("the data connection went quiet"));
    }
}

// --- control connection ---

FtpClient::FtpClient(Config config, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_wake(std::make_unique<Wakeup>()) {}

FtpClient::~FtpClient() { close(); }

// Unread lines, a half-received line or bytes still in the socket all count as busy, since the
// next command would take them for its own reply.
bool FtpClient::isIdle() const {
    return m_socket && !m_closed && m_signedIn && m_socket->state() == QAbstractSocket::ConnectedState && !m_transfer &&
           m_lines.empty() && m_partial.isEmpty() && m_socket->bytesAvailable() == 0 && m_listDeadline == 0;
}

// An empty user name counts as anonymous, and so does "Anonymous" in any letter case.
bool FtpClient::isAnonymous() const {
    return m_config.username.isEmpty() || m_config.username.compare(QLatin1String("anonymous"), Qt::CaseInsensitive) == 0;
}

// Splits the incoming bytes into lines at CR, LF or CR LF. Text after the last line end stays in
// m_partial until a later call completes it.
void FtpClient::onReadyRead() {
    if (!m_socket)
        return;
    const QByteArray bytes = m_socket->readAll();
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // The CR has already ended the line, so this LF belongs to it and must not produce an
        // empty one. The flag is a member because CR and LF can arrive in separate reads.
        if (c == '\n' && m_skipLf) {
            m_skipLf = false;
            start = i + 1;
            continue;
        }
        m_skipLf = false;
        if (c == '\r' || c == '\n') {
            m_partial.append(bytes.constData() + start, i - start);
            pushLine(m_partial);
            m_partial.clear();
            m_skipLf = c == '\r';
            start = i + 1;
        }
    }
    m_partial.append(bytes.constData() + start, bytes.size() - start);
    // Applies to a line whose end has not arrived yet. With 150,000 bytes pending, two pieces of
    // 65,536 are queued and 18,928 bytes stay in m_partial.
    while (m_partial.size() > kMaxLineBytes) {
        pushLine(m_partial.left(kMaxLineBytes));
        m_partial.remove(0, kMaxLineBytes);
    }
}

void FtpClient::pushLine(const QByteArray &bytes) {
    // onReadyRead may still be looping over its bytes after the cap below has closed the session;
    // the remaining lines are dropped here.
    if (m_closed)
        return;
    m_queuedBytes += bytes.size();
    if (m_queuedBytes > kMaxQueuedBytes) {
        // A server that floods the control connection is not read any further.
        if (m_socket)
            m_socket->abort();
        onEnded();
        return;
    }
    m_lines.push_back(decodeUtf8(bytes));
    m_wake->wake();
}

// Leaves m_lines alone: lines that arrived before the connection ended can still be read, and
// nextLine reports "closed" only once the queue is empty.
void FtpClient::onEnded() {
    m_closed = true;
    m_wake->wake();
}

QCoro::Task<QString> FtpClient::nextLine() {
    QPointer<FtpClient> self(this);
    if (m_lines.empty()) {
        if (m_closed)
            throw FtpException(QStringLiteral("closed"));
        qint64 waitMs = m_limits.lineMs;
        if (m_listDeadline > 0) {
            const qint64 left = m_listDeadline - Clock::nowMs();
            if (left <= 0)
                throw FtpException(QStringLiteral("timeout"), QStringLiteral("the listing did not end in time"));
            // Within a listing the wait is the shorter of the two limits: with lineMs at 15000 and
            // 4000 ms left until the deadline, it is 4000.
            waitMs = std::min(waitMs, left);
        }
        const bool inTime = co_await m_wake->wait(waitMs);
        if (!self)
            throw FtpException(QStringLiteral("closed"));
        if (!inTime)
            throw FtpException(QStringLiteral("timeout"));
    }
    // A wake-up without a queued line comes from the session ending, through onEnded or close.
    if (m_lines.empty())
        throw FtpException(QStringLiteral("closed"));
    QString line = std::move(m_lines.front());
    m_lines.pop_front();
    m_queuedBytes -= line.size();
    if (m_queuedBytes < 0)
        m_queuedBytes = 0;
    co_return line;
}

// Collects lines until one starts with three digits and a space. "220-Welcome" has a hyphen, so
// reading goes on; "220 Ready" ends the reply with code 220. `accept` lists the allowed first
// digits: "23" takes 230 and 331 but refuses 530, and an empty string takes any code.
QCoro::Task<FtpClient::Reply> FtpClient::readReply(QString accept) {
    static const QRegularExpression last(QStringLiteral("^(\\d{3})([ -])"));
    Reply reply;
    while (true) {
        const QString line = co_await nextLine();
        reply.text += line + QLatin1Char('\n');
        if (reply.text.size() > kMaxReplyChars) {
            if (m_socket)
                m_socket->abort();
            onEnded();
            throw FtpException(QStringLiteral("closed"), QStringLiteral("the reply is too long"));
        }
        const QRegularExpressionMatch m = last.match(line);
        if (m.hasMatch() && m.capturedView(2) == QLatin1String(" ")) {
            reply.code = m.capturedView(1).toInt();
            break;
        }
    }
    if (!accept.isEmpty()) {
        const QChar first = QString::number(reply.code).at(0);
        // The whole reply goes into the exception's code, not its message, for example "unexpected
        // 550: 550 Not found". Callers cannot compare the code for equality here.
        if (!accept.contains(first))
            throw FtpException(QStringLiteral("unexpected ") + QString::number(reply.code) + QStringLiteral(": ") +
                               reply.text.trimmed());
    }
    co_return reply;
}

QCoro::Task<FtpClient::Reply> FtpClient::cmd(QString text, QString accept) {
    // A CR, LF or NUL would let a name smuggle a second command onto the connection.
    if (hasControlChars(text))
        throw FtpException(QStringLiteral("argument"), QStringLiteral("a line break or NUL in a command"));
    if (!m_socket)
        throw FtpException(QStringLiteral("closed"));
    // Replies are matched to commands by order alone, so only one command may be under way and the
    // replies to earlier ones must have been read.
    m_socket->write(text.toUtf8() + "\r\n");
    co_return co_await readReply(std::move(accept));
}

QCoro::Task<> FtpClient::connect() {
    if (hasControlChars(m_config.username) || hasControlChars(m_config.password))
        throw FtpException(QStringLiteral("argument"), QStringLiteral("a line break or NUL in the sign-in"));
    // An anonymous sign-in never sends the configured password: PASS is left out when that is
    // empty, and otherwise carries the fixed "anonymous@". That is why the consent check below
    // concerns named users only.
    const bool sendsPassword = !(isAnonymous() && m_config.password.isEmpty());
    // Plain FTP carries the password in the clear: outside the home network only with consent.
    if (!isAnonymous() && !m_config.password.isEmpty() && !m_config.allowPlainPassword &&
        !isLocalHost(m_config.host))
        throw FtpException(QStringLiteral("insecure"),
                           QStringLiteral("a password goes to a host outside the home network only when allowed"));
    // Ends any earlier session first; the resets that follow keep its leftover lines and half line
    // from being read as the new server's greeting.
    close();
    m_signedIn = false;
    m_closed = false;
    m_lines.clear();
    m_queuedBytes = 0;
    m_partial.clear();
    m_skipLf = false;
    auto *socket = new QTcpSocket(this);
    m_socket = socket;
    QObject::connect(socket, &QTcpSocket::readyRead, this, &FtpClient::onReadyRead);
    QObject::connect(socket, &QTcpSocket::disconnected, this, &FtpClient::onEnded);
    QObject::connect(socket, &QTcpSocket::errorOccurred, this, [this] { onEnded(); });
    try {
        co_await connectSocket(socket, m_config.host, quint16(m_config.port), m_limits.connectMs);
    } catch (...) {
        // Marks the session as ended, so a later wait for a line fails with "closed" at once.
        m_closed = true;
        throw;
    }
    m_closed = false;
    co_await readReply();  // the greeting, whatever it says
    // A 2xx answer means the server wants no password, a 3xx answer that it does.
    co_await cmd(QStringLiteral("USER ") + (isAnonymous() ? QStringLiteral("anonymous") : m_config.username),
                 QStringLiteral("23"));
    if (sendsPassword)
        co_await cmd(QStringLiteral("PASS ") + (isAnonymous() ? QStringLiteral("anonymous@") : m_config.password),
                     QStringLiteral("2"));
    co_await cmd(QStringLiteral("TYPE I"), QStringLiteral("2"));
    // Set only after every sign-in step has succeeded, so isIdle stays false for a session that is
    // half set up.
    m_signedIn = true;
}

// Asks the server for a data port and connects to it. The returned socket is a child of the client
// until an FtpDataConnection takes it over.
QCoro::Task<QTcpSocket *> FtpClient::openPassive() {
    static const QRegularExpression six(QStringLiteral("(\\d+),(\\d+),(\\d+),(\\d+),(\\d+),(\\d+)"));
    const Reply reply = co_await cmd(QStringLiteral("PASV"), QStringLiteral("2"));
    const QRegularExpressionMatch m = six.match(reply.text);
    if (!m.hasMatch())
        throw FtpException(QStringLiteral("pasv"));
    bool okHi = false, okLo = false;
    const int hi = m.capturedView(5).toInt(&okHi);
    const int lo = m.capturedView(6).toInt(&okLo);
    // The last two numbers are the high and low byte of the port: 19,137 gives 19 * 256 + 137 =
    // 5001. Values over 255, digits too many for an int and port 0 are refused.
    if (!okHi || !okLo || hi > 255 || lo > 255 || (hi == 0 && lo == 0))
        throw FtpException(QStringLiteral("pasv"));
    if (!m_socket)
        throw FtpException(QStringLiteral("closed"));
    // The address in the reply is never used: data goes to the host we are signed in to, so a
    // server cannot point the client at another machine.
    const QHostAddress peer = m_socket->peerAddress();
    auto *data = new QTcpSocket(this);
    data->setReadBufferSize(kDataReadBuffer);
    try {
        co_await connectSocket(data, peer.toString(), quint16(hi * 256 + lo), m_limits.connectMs);
    } catch (...) {
        data->deleteLater();
        throw;
    }
    co_return data;
}

QCoro::Task<QByteArray> FtpClient::collectListing(QTcpSocket *data) {
    // The listing is bounded in time from the moment the data connection is open, and in size.
    qint64 deadline = Clock::nowMs() + m_limits.listingMs;
    if (m_listDeadline > 0)
        deadline = std::min(deadline, m_listDeadline);
    // The gap limit of 0 is not used, because each readWithin call below gets its own wait.
    auto *conn = new FtpDataConnection(data, 0, this);
    QPointer<FtpDataConnection> guard(conn);
    QByteArray all;
    try {
        while (true) {
            const qint64 left = deadline - Clock::nowMs();
            // Also keeps a wait of 0 from reaching readWithin, which would treat it as no limit.
            if (left <= 0)
                throw FtpException(QStringLiteral("timeout"), QStringLiteral("the listing did not end in time"));
            const QByteArray piece = co_await conn->readWithin(kDataReadBuffer, left);
            if (piece.isEmpty())
                break;
            // Checked before appending, so `all` never grows past listingBytes.
            if (all.size() + piece.size() > m_limits.listingBytes)
                throw FtpException(QStringLiteral("tooBig"), QStringLiteral("the listing is too large"));
            all += piece;
        }
    } catch (...) {
        if (guard) {
            guard->abort();
            guard->deleteLater();
        }
        throw;
    }
    if (guard)
        guard->deleteLater();
    co_return all;
}

// Runs one listing command in the order the protocol needs: data connection, command with its 1xx
// reply, all the data, then the closing 2xx reply. A refused command drops the unused data socket.
QCoro::Task<QList<FtpEntry>> FtpClient::dataListing(QString command, QString path) {
    QTcpSocket *data = co_await openPassive();
    // Bytes that arrive before the command's reply wait in the socket until collected.
    QPointer<QTcpSocket> guard(data);
    try {
        co_await cmd(command + QLatin1Char(' ') + (path.isEmpty() ? QStringLiteral("/") : path), QStringLiteral("1"));
    } catch (...) {
        if (guard) {
            guard->abort();
            guard->deleteLater();
        }
        throw;
    }
    if (!guard)
        throw FtpException(QStringLiteral("closed"));
    const QByteArray bytes = co_await collectListing(data);
    co_await readReply(QStringLiteral("2"));
    const QString text = decodeUtf8(bytes);
    co_return command == QLatin1String("MLSD") ? parseMlsd(text) : parseList(text);
}

QCoro::Task<QList<FtpEntry>> FtpClient::list(QString path) {
    // MLSD and its LIST fallback share one deadline: a silent server costs one listing's time.
    QPointer<FtpClient> self(this);
    // Saved so that the earlier value can be put back at the end. The deadline is a member because
    // nextLine and collectListing both read it.
    const qint64 outer = m_listDeadline;
    if (outer == 0)
        m_listDeadline = Clock::nowMs() + m_limits.listingMs;
    QList<FtpEntry> out;
    std::exception_ptr failure;
    bool listed = false;
    try {
        out = co_await dataListing(QStringLiteral("MLSD"), path);
        listed = true;
    } catch (const std::exception &) {
        // Any failure of MLSD (not supported, a time limit, a lost data connection): try LIST.
    }
    // The fallback runs outside the handler because C++ does not allow co_await inside a catch
    // block.
    if (!listed && self) {
        try {
            out = co_await dataListing(QStringLiteral("LIST"), path);
        } catch (...) {
            // Kept instead of thrown right away, so that m_listDeadline is restored first. A
            // deadline left behind would keep isIdle false and cut short the waits of later
            // commands.
            failure = std::current_exception();
        }
    }
    if (!self)
        throw FtpException(QStringLiteral("closed"));
    m_listDeadline = outer;
    if (failure)
        std::rethrow_exception(failure);
    co_return out;
}

// Does nothing when no transfer is open. The deletion is deferred because a read may still be
// suspended on the connection.
void FtpClient::dropTransfer() {
    if (m_transfer) {
        m_transfer->abort();
        m_transfer->deleteLater();
    }
    m_transfer = nullptr;
}

QCoro::Task<FtpDataConnection *> FtpClient::openRead(QString path, qint64 start) {
    // Checked up front because size() turns every failure into "no size", which would hide this
    // error until after a data connection had been opened.
    if (hasControlChars(path))
        throw FtpException(QStringLiteral("argument"), QStringLiteral("a line break or NUL in a command"));
    dropTransfer();
    // The size the server reports for the whole file; `start` is not subtracted.
    m_readSize = co_await size(path);
    QTcpSocket *data = co_await openPassive();
    auto *conn = new FtpDataConnection(data, m_limits.readGapMs, this);
    QPointer<FtpDataConnection> guard(conn);
    try {
        // REST has to come directly before RETR, as it sets the offset for the transfer that
        // follows. The server confirms it with a 3xx reply.
        if (start > 0)
            co_await cmd(QStringLiteral("REST ") + QString::number(start), QStringLiteral("3"));
        co_await cmd(QStringLiteral("RETR ") + path, QStringLiteral("1"));
    } catch (...) {
        if (guard) {
            guard->abort();
            guard->deleteLater();
        }
        throw;
    }
    if (!guard)
        throw FtpException(QStringLiteral("closed"));
    // Recorded only once the server has accepted RETR; until then the catch block above cleans up
    // the connection.
    m_transfer = conn;
    co_return conn;
}

// Reads the closing reply to RETR and then drops the transfer, whether or not that reply is a 2xx.
// Call it after the data has been read, as dropping aborts the data socket.
QCoro::Task<> FtpClient::finishRead() {
    QPointer<FtpClient> self(this);
    try {
        co_await readReply(QStringLiteral("2"));
    } catch (...) {
        if (self)
            dropTransfer();
        throw;
    }
    dropTransfer();
}

QCoro::Task<std::optional<qint64>> FtpClient::size(QString path) {
    try {
        const Reply reply = co_await cmd(QStringLiteral("SIZE ") + path, QStringLiteral("2"));
        const QString text = reply.text.trimmed();
        // Takes the last word of the reply: "213 1048576" gives 1048576. Anything but digits there
        // yields no size.
        const QString word = text.mid(text.lastIndexOf(QLatin1Char(' ')) + 1).trimmed();
        co_return parseDecimal(word);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<> FtpClient::rename(QString from, QString to) {
    // Both names are checked before RNFR goes out, so a bad target cannot leave the server waiting
    // for an RNTO that never comes.
    if (hasControlChars(from) || hasControlChars(to))
        throw FtpException(QStringLiteral("argument"), QStringLiteral("a line break or NUL in a command"));
    co_await cmd(QStringLiteral("RNFR ") + from, QStringLiteral("3"));
    co_await cmd(QStringLiteral("RNTO ") + to, QStringLiteral("2"));
}

// Works depth first, since RMD needs an empty folder. The first failure stops the run, and what
// was deleted before it stays deleted.
QCoro::Task<> FtpClient::remove(QString path, bool isDir) {
    if (hasControlChars(path))
        throw FtpException(QStringLiteral("argument"), QStringLiteral("a line break or NUL in a command"));
    if (isDir) {
        const QList<FtpEntry> entries = co_await list(path);
        for (const FtpEntry &e : entries) {
            // Following ".." would go on to delete the contents of the parent folder.
            if (e.name == QLatin1String(".") || e.name == QLatin1String(".."))
                continue;
            // Each subfolder gets a listing time of its own, because list() has already finished
            // and reset the deadline. A symbolic link in a LIST result is not a folder here, so it
            // gets DELE and is not entered.
            co_await remove(joinPath(path, e.name), e.isDir);
        }
        co_await cmd(QStringLiteral("RMD ") + path, QStringLiteral("2"));
        co_return;
    }
    co_await cmd(QStringLiteral("DELE ") + path, QStringLiteral("2"));
}

void FtpClient::close() {
    dropTransfer();
    if (QTcpSocket *socket = m_socket) {
        m_socket = nullptr;
        // The old socket can still signal after this point. Without the disconnect, its late end
        // would reach onEnded and close a session that connect() has opened since.
        QObject::disconnect(socket, nullptr, this, nullptr);
        if (socket->state() == QAbstractSocket::ConnectedState) {
            socket->write("QUIT\r\n");
            socket->flush();
            socket->disconnectFromHost();
        }
        socket->deleteLater();
    }
    m_closed = true;
    m_signedIn = false;
    // Lets a coroutine waiting in nextLine continue and fail with "closed".
    m_wake->wake();
}

QString FtpClient::anonymousUrl(const QString &host, int port, const QString &path) {
    const QString p = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    QStringList segments = p.split(QLatin1Char('/'));
    // Encodes each segment on its own, so the slashes between them survive: "a b/c" becomes
    // "/a%20b/c".
    for (QString &s : segments)
        s = QString::fromLatin1(QUrl::toPercentEncoding(s, "!~*'()"));
    // An IPv6 literal needs its brackets to stay a valid URL.
    const QString h = host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('['))
                          ? QLatin1Char('[') + host + QLatin1Char(']')
                          : host;
    return QStringLiteral("ftp://") + h + (port == 21 ? QString() : QLatin1Char(':') + QString::number(port)) +
           segments.join(QLatin1Char('/'));
}

QList<FtpEntry> FtpClient::parseMlsd(const QString &text) {
    QList<FtpEntry> out;
    LocalOffsets offsets;
    // One pass over the text, on views: a listing of many thousand files costs no more than
    // reading it.
    forEachLine(text, [&](QStringView raw) {
        const QStringView line = raw.trimmed();
        // The first space separates the facts from the name, so the name may contain spaces
        // itself: "type=file;size=12; a b.txt" names "a b.txt".
        const qsizetype space = line.indexOf(u' ');
        if (space < 0)
            return;
        const QStringView facts = line.first(space);
        const QStringView name = line.sliced(space + 1);
        if (name.isEmpty() || name == u"." || name == u"..")
            return;
        // The last of a repeated fact counts.
        std::optional<QStringView> type, size, modify;
        // The usual semicolon after the last fact leaves an empty piece, which the check for "="
        // skips. Once the last piece is read, `from` is size + 1 and the loop ends.
        for (qsizetype from = 0; from <= facts.size();) {
            qsizetype semi = facts.indexOf(u';', from);
            if (semi < 0)
                semi = facts.size();
            const QStringView fact = facts.sliced(from, semi - from);
            from = semi + 1;
            const qsizetype eq = fact.indexOf(u'=');
            if (eq < 1)
                continue;
            const QStringView key = fact.first(eq);
            const QStringView value = fact.sliced(eq + 1);
            if (key.compare(u"type", Qt::CaseInsensitive) == 0)
                type = value;
            else if (key.compare(u"size", Qt::CaseInsensitive) == 0)
                size = value;
            else if (key.compare(u"modify", Qt::CaseInsensitive) == 0)
                modify = value;
        }
        const QStringView kind = type.value_or(QStringView());
        // These entries stand for the listed folder itself and its parent, under whatever name the
        // server gives them, so the name check above is not enough.
        if (kind.compare(u"cdir", Qt::CaseInsensitive) == 0 || kind.compare(u"pdir", Qt::CaseInsensitive) == 0)
            return;
        FtpEntry e;
        e.name = name.toString();
        e.isDir = kind.compare(u"dir", Qt::CaseInsensitive) == 0;
        // A size or time that cannot be parsed leaves that field empty; the entry is still listed.
        if (size)
            e.size = parseDecimal(*size);
        if (modify)
            e.modified = parseMlsdTime(*modify, offsets);
        out.append(std::move(e));
    });
    return out;
}

// Reads Unix-style lines such as "-rw-r--r-- 1 user group 1234 Jan 5 10:30 a b.txt": kind "-",
// size 1234, name "a b.txt". Lines of another shape, such as "total 12", are skipped. The date is
// matched only to find where the name starts, so `modified` stays empty.
QList<FtpEntry> FtpClient::parseList(const QString &text) {
    static const QRegularExpression unixLine(QStringLiteral(
        "^([\\-dl])\\S*\\s+\\d+\\s+\\S+\\s+\\S+\\s+(\\d+)\\s+(\\w+\\s+\\d+\\s+[\\d:]+)\\s+(.+)$"));
    static const QRegularExpression trailing(QStringLiteral("\\s+$"));
    QList<FtpEntry> out;
    forEachLine(text, [&](QStringView raw) {
        QString line = raw.toString();
        line.remove(trailing);
        const QRegularExpressionMatch m = unixLine.match(line);
        if (!m.hasMatch())
            return;
        const QChar kind = m.capturedView(1).at(0);
        QString name = m.captured(4);
        if (kind == QLatin1Char('l')) {
            // A link is listed as "name -> target"; only the part before the first arrow is its
            // name.
            const qsizetype arrow = name.indexOf(QLatin1String(" -> "));
            if (arrow >= 0)
                name = name.left(arrow);
        }
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            return;
        FtpEntry e;
        e.name = name;
        e.isDir = kind == QLatin1Char('d');
        if (!e.isDir)
            e.size = parseDecimal(m.capturedView(2));
        out.append(e);
    });
    return out;
}

}  // namespace vexo
