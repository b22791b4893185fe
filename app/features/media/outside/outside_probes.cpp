/*
 * Gathers the names a host shows on the wire, through hand-built DNS and TLS messages and Qt
 * sockets. ptrNames builds a query with Dns, sends it through the RemoteNet it is given and parses
 * the reply under the same id. tlsPeer first lets TlsCertPeek send a hello, feeds what arrives to
 * TlsFlightReader and scans the certificate with X509Names; when that gives nothing and a server
 * name is known, it makes a real handshake in the time left. The parsers check lengths before
 * reading and report bad input as none or as an exception, which the coroutines turn into an empty
 * result. The socket waits share one pattern: handlers set a flag and wake a Wakeup, and a loop
 * checks the flag against a monotonic deadline.
 */
#include "features/media/outside/outside_probes.h"

#include "core/clock.h"
#include "features/media/host_rules.h"
#include "features/media/wakeup.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslSocket>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QUdpSocket>

#include <memory>

namespace vexo {

namespace {

// The cast keeps a byte such as 0xC0 at 192; a signed char would turn negative and spoil the
// shifts and comparisons. The index is not checked here, so callers must test the size first.
quint8 at(const QByteArray &b, qint64 i) { return quint8(b[qsizetype(i)]); }
// Big-endian, as DNS and TLS write their numbers: bytes 01 2C give 300.
int u16(const QByteArray &b, qint64 i) { return (at(b, i) << 8) | at(b, i + 1); }
qint64 u24(const QByteArray &b, qint64 i) { return (qint64(at(b, i)) << 16) | (at(b, i + 1) << 8) | at(b, i + 2); }

// Invalid UTF-8 becomes replacement characters instead of an error, so a badly encoded name still
// yields a text.
QString utf8(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    return decoder.decode(bytes);
}

// Writes the high byte first and keeps just the low 16 bits, so callers must stay at or below
// 65535.
void put16(QByteArray &out, int v) {
    out.append(char((v >> 8) & 0xff));
    out.append(char(v & 0xff));
}

void put24(QByteArray &out, qint64 v) {
    out.append(char((v >> 16) & 0xff));
    out.append(char((v >> 8) & 0xff));
    out.append(char(v & 0xff));
}

}  // namespace

// ---- DNS

QString Dns::reverseName(const QString &ipv4) {
    // The parts are reversed without a check that they form an IPv4 address; an overlong part is
    // caught later, when query throws.
    QStringList parts = ipv4.trimmed().split(QLatin1Char('.'));
    std::reverse(parts.begin(), parts.end());
    return parts.join(QLatin1Char('.')) + QStringLiteral(".in-addr.arpa");
}

QByteArray Dns::query(quint16 id, const QString &name) {
    QByteArray out;
    // The 12-byte header: the id, the flags, one question, and zero for the three other record
    // counts.
    put16(out, id);
    out.append(char(0x01)).append(char(0x00));
    put16(out, 1);
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    // Empty parts are skipped because an empty label would write a zero length byte, which ends
    // the name early.
    for (const QString &label : normalizeName(name).split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        const QByteArray bytes = label.toUtf8();
        // A length byte has six bits for the size, since its top two bits mark a compression
        // pointer; 64 would already set one of them.
        if (bytes.size() > 63)
            throw DnsArgumentError(name);
        out.append(char(bytes.size()));
        out.append(bytes);
    }
    // The zero length byte ends the name; type 12 (PTR) and class 1 (Internet) follow it.
    out.append(char(0));
    put16(out, 12);
    put16(out, 1);
    return out;
}

// Collects labels until a zero length byte, following compression pointers anywhere in the
// message. `bytes` must therefore be the whole message, not a slice, because pointers count from
// its start.
std::optional<std::pair<QString, int>> Dns::readName(const QByteArray &bytes, int offset) {
    const int n = int(bytes.size());
    int pos = offset;
    int jumps = 0;
    int total = 0;
    // Set at the first pointer only: the record goes on right behind that pointer, however far the
    // name then jumps.
    std::optional<int> after;
    QStringList labels;
    while (true) {
        if (pos < 0 || pos >= n)
            return std::nullopt;
        const quint8 b = at(bytes, pos);
        if (b == 0)
            return std::pair<QString, int>(labels.join(QLatin1Char('.')), after.value_or(pos + 1));
        if ((b & 0xC0) == 0xC0) {
            if (pos + 1 >= n)
                return std::nullopt;
            // The low 14 bits are the target offset: C0 0C gives 12, the first byte after the
            // header.
            const int target = ((b & 0x3F) << 8) | at(bytes, pos + 1);
            // Pointers may form a circle, so the number of jumps is capped; without the cap a
            // small message could loop forever.
            if (target >= n || ++jumps > kMaxPointers)
                return std::nullopt;
            if (!after)
                after = pos + 2;
            pos = target;
            continue;
        }
        // The prefixes 01 and 10 are neither a plain label nor a pointer, so the name counts as
        // unreadable.
        if ((b & 0xC0) != 0)
            return std::nullopt;
        if (pos + 1 + b > n)
            return std::nullopt;
        // Counts each label with its length byte, so a name pieced together through pointers also
        // stays within 255 bytes.
        total += b + 1;
        if (total > 255)
            return std::nullopt;
        labels << utf8(bytes.mid(pos + 1, b));
        pos += 1 + b;
    }
}

std::optional<QList<DnsRecord>> Dns::parse(const QByteArray &bytes, quint16 id) {
    const qint64 n = bytes.size();
    // Needs a full header, the id that was asked, and the top bit of the third byte, which marks a
    // response.
    if (n < 12 || u16(bytes, 0) != id || !(at(bytes, 2) & 0x80))
        return std::nullopt;
    const int questions = u16(bytes, 4);
    const int answers = u16(bytes, 6);
    int pos = 12;
    for (int i = 0; i < questions; ++i) {
        const auto name = readName(bytes, pos);
        if (!name)
            return std::nullopt;
        // Skips the type and class of the question, two bytes each.
        pos = name->second + 4;
        if (pos > n)
            return std::nullopt;
    }
    QList<DnsRecord> out;
    // The low four bits are the response code. The questions are walked first, so a broken
    // question section gives none even when the code reports an error.
    if ((at(bytes, 3) & 0x0F) != 0)
        return out;
    for (int i = 0; i < answers; ++i) {
        const auto owner = readName(bytes, pos);
        if (!owner)
            return std::nullopt;
        pos = owner->second;
        // Ten fixed bytes follow the owner name: type 2, class 2, time to live 4 and data length
        // 2, which puts the length at offset 8.
        if (pos + 10 > n)
            return std::nullopt;
        DnsRecord r;
        r.name = owner->first;
        r.type = u16(bytes, pos);
        const int length = u16(bytes, pos + 8);
        pos += 10;
        if (pos + length > n)
            return std::nullopt;
        // The name is read from the whole message because it may point backwards. If it cannot be
        // read, the record is kept without a value.
        if (r.type == 12 || r.type == 5) {
            if (const auto value = readName(bytes, pos))
                r.value = value->first;
        } else if (r.type == 1 && length == 4) {
            r.value = QStringLiteral("%1.%2.%3.%4").arg(at(bytes, pos)).arg(at(bytes, pos + 1)).arg(at(bytes, pos + 2)).arg(at(bytes, pos + 3));
        }
        // Moves on by the stated length, not by where readName stopped, so the next record is
        // found whatever this one holds.
        pos += length;
        out.append(r);
    }
    return out;
}

// ---- TLS first flight

std::optional<QByteArray> TlsFlightReader::add(const QByteArray &bytes) {
    // Counts across calls, including bytes already consumed, so a server cannot keep the reader
    // busy without end.
    m_byteCount += bytes.size();
    if (m_byteCount > kMaxBytes)
        throw TlsFormatError("first flight too long");
    // TCP may cut the stream anywhere, so an incomplete record or message stays buffered until the
    // next call.
    m_records += bytes;
    // A record starts with five bytes: the type, two for the version and two for the length. With
    // a length of 100 the loop waits for 105 bytes.
    while (m_records.size() >= 5) {
        const quint8 type = at(m_records, 0);
        if (type == 21)
            throw TlsFormatError("alert");
        if (type != 22 || at(m_records, 1) != 3)
            throw TlsFormatError("not a TLS handshake");
        const int length = u16(m_records, 3);
        if (m_records.size() < 5 + length)
            break;
        if (++m_recordCount > kMaxRecords)
            throw TlsFormatError("too many records");
        // Record payloads are joined before messages are cut out of them, since one message may
        // span several records and one record may hold several messages.
        m_handshake += m_records.mid(5, length);
        m_records.remove(0, 5 + length);
    }
    // A handshake message has a one-byte type and a three-byte length before its body.
    while (m_handshake.size() >= 4) {
        const quint8 type = at(m_handshake, 0);
        const qint64 length = u24(m_handshake, 1);
        if (m_handshake.size() < 4 + length)
            break;
        const QByteArray body = m_handshake.mid(4, length);
        // A ServerHello body opens with the version. Anything but 3, 3 is refused, and the length
        // test keeps both reads inside the body.
        if (type == 2 && length > 1 && !(at(body, 0) == 3 && at(body, 1) == 3))
            throw TlsFormatError("not TLS 1.2");
        // Three bytes give the list length and three the length of the first certificate, which is
        // the server's own, so its DER starts at offset 6. A certificate of 1000 bytes needs a
        // body of at least 1006.
        if (type == 11) {
            if (length < 6)
                throw TlsFormatError("empty certificate list");
            const qint64 first = u24(body, 3);
            if (first + 6 > length)
                throw TlsFormatError("bad certificate");
            return body.mid(6, first);
        }
        // ServerHelloDone closes the flight, so no certificate can follow it.
        if (type == 14)
            throw TlsFormatError("no certificate");
        m_handshake.remove(0, 4 + length);
    }
    return std::nullopt;
}

// ---- certificate names

std::optional<std::pair<qint64, qint64>> X509Names::len(const QByteArray &bytes, qint64 offset) {
    // Reads the length only; whether the content fits into `bytes` is left to the caller.
    const qint64 n = bytes.size();
    if (offset < 0 || offset >= n)
        return std::nullopt;
    const quint8 b = at(bytes, offset);
    if (b < 128)
        return std::pair<qint64, qint64>(b, offset + 1);
    // Long form with one to three length bytes. The indefinite form 0x80 and longer counts are
    // refused. 82 01 2C at offset 10 gives length 300 and content offset 13.
    if (b < 0x81 || b > 0x83)
        return std::nullopt;
    const int count = b - 0x80;
    if (offset + count >= n)
        return std::nullopt;
    qint64 length = 0;
    for (int i = 1; i <= count; ++i)
        length = (length << 8) | at(bytes, offset + i);
    return std::pair<qint64, qint64>(length, offset + 1 + count);
}

// Looks for the encoded extension identifier instead of parsing the whole certificate, then checks
// the structure behind it: an optional critical flag, an octet string, and a sequence of tagged
// names.
QStringList X509Names::subjectAltNames(const QByteArray &der) {
    static const QByteArray oid("\x06\x03\x55\x1D\x11", 5);
    const qint64 n = der.size();
    for (qint64 pos = 0; pos + 5 < n; ++pos) {
        if (der.mid(pos, 5) != oid)
            continue;
        qint64 p = pos + 5;
        // The critical flag is a boolean, 01 01 FF. Its length is read one byte on, and p ends
        // three bytes further, at the octet string.
        if (p < n && at(der, p) == 0x01) {
            const auto critical = len(der, p + 1);
            if (!critical)
                return {};
            p = critical->second + critical->first;
        }
        // The five bytes may also turn up by chance in other data, so a wrong tag resumes the
        // search instead of ending it.
        if (p >= n || at(der, p) != 0x04)
            continue;
        const auto octets = len(der, p + 1);
        if (!octets)
            continue;
        const qint64 c = octets->second;
        if (c >= n || at(der, c) != 0x30)
            continue;
        const auto sequence = len(der, c + 1);
        if (!sequence)
            continue;
        // Clamped to the buffer, so an overstated sequence length cannot carry the loop past the
        // end.
        const qint64 end = std::min(sequence->second + sequence->first, n);
        QStringList names;
        for (qint64 q = sequence->second; q < end;) {
            const quint8 tag = at(der, q);
            const auto element = len(der, q + 1);
            if (!element || element->second + element->first > n)
                break;
            // Tag 0x82 is a DNS name; other kinds, such as IP addresses, are stepped over.
            if (tag == 0x82)
                names << QString::fromLatin1(der.mid(element->second, element->first));
            // The content offset lies beyond q even for an empty element, so each pass moves
            // forward.
            q = element->second + element->first;
        }
        return names;
    }
    return {};
}

// Keeps the last match: a certificate states its issuer before its subject, so the subject's
// common name replaces the issuer's.
std::optional<QString> X509Names::commonNameFromDer(const QByteArray &der) {
    static const QByteArray oid("\x06\x03\x55\x04\x03", 5);
    const qint64 n = der.size();
    std::optional<QString> last;
    for (qint64 pos = 0; pos + 7 < n; ++pos) {
        if (der.mid(pos, 5) != oid)
            continue;
        const quint8 tag = at(der, pos + 5);
        // Accepts the UTF8, Printable and IA5 string types; a value in another type is passed
        // over.
        if (tag != 0x0C && tag != 0x13 && tag != 0x16)
            continue;
        const auto l = len(der, pos + 6);
        if (!l || l->second + l->first > n)
            continue;
        last = utf8(der.mid(l->second, l->first));
    }
    return last;
}

std::optional<QString> X509Names::commonName(const QString &subject) {
    // CN must stand at the start or behind a slash or comma, so "OCN=x" does not match, and the
    // value ends at the next slash or comma.
    static const QRegularExpression cn(QStringLiteral("(?:^|[/,]\\s*)CN=([^/,]+)"));
    const QRegularExpressionMatch m = cn.match(subject);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).trimmed();
}

// ---- the certificate peek

QByteArray TlsCertPeek::clientHello(const std::optional<QString> &serverName) {
    // Built from the inside out, because each outer length needs the finished content: body,
    // extensions, handshake header, record header.
    QByteArray body;
    // Offers TLS 1.2. Version 1.3 would have to be offered in an extension, which is not sent, and
    // it would encrypt the certificate this peek wants to read.
    body.append(char(3)).append(char(3));
    char random[32];
    // Eight 32-bit words fill exactly the 32 random bytes.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(random), 8);
    body.append(random, 32);
    body.append(char(0));
    static const int suites[] = {0xC02F, 0xC030, 0xC02B, 0xC02C, 0xCCA8, 0xCCA9, 0xC013, 0xC014, 0xC009, 0xC00A, 0x009C, 0x009D, 0x002F, 0x0035};
    // The length is in bytes: 14 suites make 28.
    put16(body, int(std::size(suites)) * 2);
    for (int s : suites)
        put16(body, s);
    body.append(char(1)).append(char(0));

    QByteArray ext;
    if (serverName) {
        const QString name = normalizeName(*serverName);
        // An empty name leaves the extension out, as if none had been given.
        if (!name.isEmpty()) {
            for (QChar c : name)
                if (c.unicode() > 127)
                    throw TlsFormatError("server name is not ASCII");
            const QByteArray ascii = name.toLatin1();
            put16(ext, 0x0000);
            // Nested lengths: the 15 characters of "nas.example.net" give 20 for the extension, 18
            // for the list and 15 for the name.
            put16(ext, int(ascii.size()) + 5);
            put16(ext, int(ascii.size()) + 3);
            ext.append(char(0));
            put16(ext, int(ascii.size()));
            ext.append(ascii);
        }
    }
    put16(ext, 0x000A);
    // Three groups take 6 bytes, and the list's own length field makes 8.
    put16(ext, 8);
    put16(ext, 6);
    for (int g : {0x001D, 0x0017, 0x0018})
        put16(ext, g);
    put16(ext, 0x000B);
    put16(ext, 2);
    ext.append(char(1)).append(char(0));
    put16(ext, 0x000D);
    // Ten algorithms take 20 bytes, and with their length field 22; adding one means raising both
    // numbers.
    put16(ext, 22);
    put16(ext, 20);
    for (int a : {0x0403, 0x0503, 0x0603, 0x0804, 0x0805, 0x0806, 0x0401, 0x0501, 0x0601, 0x0201})
        put16(ext, a);
    put16(ext, 0xFF01);
    put16(ext, 1);
    ext.append(char(0));
    put16(body, int(ext.size()));
    body.append(ext);

    QByteArray handshake;
    handshake.append(char(1));
    put24(handshake, body.size());
    handshake.append(body);
    QByteArray record;
    record.append(char(0x16)).append(char(3)).append(char(1));
    put16(record, int(handshake.size()));
    record.append(handshake);
    return record;
}

namespace {

// Opens a TCP connection within `ms`; false otherwise.
QCoro::Task<bool> connectWithin(QTcpSocket *socket, QString host, quint16 port, qint64 ms) {
    // The handlers are connected before connectToHost, so no early signal is missed.
    Wakeup wake;
    bool done = false, failed = false;
    auto c1 = QObject::connect(socket, &QTcpSocket::connected, socket, [&] {
        done = true;
        wake.wake();
    });
    auto c2 = QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [&] {
        failed = true;
        wake.wake();
    });
    socket->connectToHost(host, port);
    const qint64 deadline = Clock::monotonicMs() + ms;
    // The time left is worked out anew on each pass, so several wakes cannot stretch the limit.
    while (!done && !failed) {
        const qint64 left = deadline - Clock::monotonicMs();
        if (left <= 0 || !co_await wake.wait(left))
            break;
    }
    // The handlers refer to locals of this coroutine, while the socket belongs to the caller and
    // lives on; left connected, they would touch a finished frame.
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    // The state is tested too, since the peer may have dropped the connection after the signal.
    co_return done && socket->state() == QAbstractSocket::ConnectedState;
}

TlsPeer peerOf(const std::optional<QString> &commonName, const QStringList &altNames) {
    TlsPeer peer;
    if (commonName)
        peer.names << *commonName;
    peer.names << altNames;
    return peer;
}

}  // namespace

QCoro::Task<std::optional<TlsPeer>> TlsCertPeek::read(QString host, quint16 port, std::optional<QString> serverName, qint64 ms) {
    QByteArray hello;
    // The hello is built before any socket opens, so an unusable server name costs no connection.
    try {
        hello = clientHello(serverName);
    } catch (const TlsFormatError &) {
        co_return std::nullopt;
    }
    QTcpSocket socket;
    if (!co_await connectWithin(&socket, host, port, ms))
        co_return std::nullopt;
    TlsFlightReader reader;
    std::optional<QByteArray> certificate;
    bool over = false;
    Wakeup wake;
    auto finish = [&] {
        over = true;
        wake.wake();
    };
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] {
        // Data arriving after the end is ignored, so the reader is not fed again after it threw or
        // delivered.
        if (over)
            return;
        // Caught here because an exception must not pass through Qt's signal delivery.
        try {
            certificate = reader.add(socket.readAll());
            if (certificate)
                finish();
        } catch (const TlsFormatError &) {
            finish();
        }
    });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &socket, finish);
    QObject::connect(&socket, &QTcpSocket::disconnected, &socket, finish);
    socket.write(hello);
    const qint64 deadline = Clock::monotonicMs() + ms;
    while (!over) {
        const qint64 left = deadline - Clock::monotonicMs();
        if (left <= 0 || !co_await wake.wait(left))
            break;
    }
    // Disconnected before abort, which can itself emit signals and would run finish again.
    QObject::disconnect(&socket, nullptr, nullptr, nullptr);
    socket.abort();
    if (!certificate)
        co_return std::nullopt;
    co_return peerOf(X509Names::commonNameFromDer(*certificate), X509Names::subjectAltNames(*certificate));
}

// ---- other exchanges

QCoro::Task<std::optional<QByteArray>> IoRemoteNet::udpRequest(QString host, quint16 port, QByteArray payload, qint64 ms) const {
    // QHostAddress takes literals and resolves no names, so a host name ends here with none.
    const QHostAddress to(host.trimmed());
    if (to.isNull() || ms <= 0)
        co_return std::nullopt;
    QUdpSocket socket;
    if (!socket.bind(QHostAddress::AnyIPv4, 0))
        co_return std::nullopt;
    std::optional<QByteArray> answer;
    bool failed = false;
    Wakeup wake;
    QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [&] {
        // Drains the queue: readyRead is not emitted again while a datagram is left unread.
        while (socket.hasPendingDatagrams()) {
            const QNetworkDatagram d = socket.receiveDatagram(65536);
            QHostAddress from = d.senderAddress();
            bool mapped = false;
            const quint32 v4 = from.toIPv4Address(&mapped);
            if (mapped)
                from = QHostAddress(v4);
            // Datagrams from another address or port are dropped and the wait goes on; of the
            // matching ones the first counts.
            if (!answer && from == to && d.senderPort() == port)
                answer = d.data();
        }
        if (answer)
            wake.wake();
    });
    QObject::connect(&socket, &QUdpSocket::errorOccurred, &socket, [&] {
        failed = true;
        wake.wake();
    });
    auto resend = Clock::timer();
    socket.writeDatagram(payload, to, port);
    // UDP may lose the question, so with 600 ms it is repeated after 300 unless an answer is
    // there.
    resend->start(ms / 2, [&] {
        if (!answer)
            socket.writeDatagram(payload, to, port);
    });
    const qint64 deadline = Clock::monotonicMs() + ms;
    while (!answer && !failed) {
        const qint64 left = deadline - Clock::monotonicMs();
        if (left <= 0 || !co_await wake.wait(left))
            break;
    }
    resend->stop();
    QObject::disconnect(&socket, nullptr, nullptr, nullptr);
    socket.close();
    // A socket error outweighs an answer that has already arrived.
    co_return failed ? std::nullopt : answer;
}

QCoro::Task<QStringList> IoRemoteNet::systemReverse(QString address, qint64 ms) const {
    const QString text = address.trimmed();
    if (QHostAddress(text).isNull() || ms <= 0)
        co_return QStringList();
    // Shared with the callback, which holds its own reference to the state it writes.
    struct State {
        bool done = false;
        QString name;
        Wakeup wake;
    };
    auto state = std::make_shared<State>();
    // Ties the callback to this call: once the object is gone, Qt no longer delivers the result.
    QObject context;
    const int id = QHostInfo::lookupHost(text, &context, [state](const QHostInfo &info) {
        state->done = true;
        state->name = info.error() == QHostInfo::NoError ? info.hostName() : QString();
        state->wake.wake();
    });
    if (!state->done)
        co_await state->wake.wait(ms);
    if (!state->done) {
        QHostInfo::abortHostLookup(id);
        co_return QStringList();
    }
    // A lookup without a name can hand back the address itself, which is no new name.
    if (state->name.isEmpty() || state->name == text)
        co_return QStringList();
    co_return QStringList{state->name};
}

QCoro::Task<std::optional<TlsPeer>> IoRemoteNet::tlsPeer(QString host, quint16 port, qint64 ms, std::optional<QString> serverName) const {
    // Taken before the peek, so the handshake below gets just what the peek left of `ms`.
    const qint64 start = Clock::monotonicMs();
    if (ms <= 0)
        co_return std::nullopt;
    if (std::optional<TlsPeer> peeked = co_await TlsCertPeek::read(host, port, serverName, ms))
        co_return peeked;
    if (!serverName || serverName->trimmed().isEmpty())
        co_return std::nullopt;
    const qint64 deadline = start + ms;
    if (deadline - Clock::monotonicMs() <= 0)
        co_return std::nullopt;
    // Any certificate is taken here, and only here: the names read are candidates that get
    // verified https later, never credentials.
    QSslSocket socket;
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    if (!co_await connectWithin(&socket, host, port, deadline - Clock::monotonicMs()))
        co_return std::nullopt;
    Wakeup wake;
    bool done = false, failed = false;
    QObject::connect(&socket, &QSslSocket::encrypted, &socket, [&] {
        done = true;
        wake.wake();
    });
    QObject::connect(&socket, &QSslSocket::errorOccurred, &socket, [&] {
        failed = true;
        wake.wake();
    });
    // The errors have to be ignored while the signal is being delivered, or the handshake would
    // stop.
    QObject::connect(&socket, &QSslSocket::sslErrors, &socket, [&socket](const QList<QSslError> &) { socket.ignoreSslErrors(); });
    socket.setPeerVerifyName(normalizeName(*serverName));
    socket.startClientEncryption();
    while (!done && !failed) {
        const qint64 left = deadline - Clock::monotonicMs();
        if (left <= 0 || !co_await wake.wait(left))
            break;
    }
    std::optional<TlsPeer> out;
    if (done) {
        const QSslCertificate certificate = socket.peerCertificate();
        if (!certificate.isNull()) {
            const QStringList cn = certificate.subjectInfo(QSslCertificate::CommonName);
            std::optional<QString> commonName;
            if (!cn.isEmpty() && !cn.first().trimmed().isEmpty())
                commonName = cn.first().trimmed();
            // The alternative names go through the same scan as in the peek, so both ways give
            // names in the same order.
            out = peerOf(commonName, X509Names::subjectAltNames(certificate.toDer()));
        }
    }
    QObject::disconnect(&socket, nullptr, nullptr, nullptr);
    socket.abort();
    co_return out;
}

QCoro::Task<QStringList> ptrNames(const RemoteNet &net, QString gateway, QString host, qint64 limitMs) {
    if (limitMs <= 0)
        co_return QStringList();
    // A fresh random id per question; parse refuses a reply that carries a different one.
    const quint16 id = quint16(QRandomGenerator::system()->bounded(65536));
    QByteArray question;
    try {
        question = Dns::query(id, Dns::reverseName(host));
    } catch (const DnsArgumentError &) {
        co_return QStringList();
    }
    const std::optional<QByteArray> answer = co_await net.udpRequest(gateway, 53, question, limitMs);
    if (!answer)
        co_return QStringList();
    QStringList names;
    // A malformed reply and an error code both end as no names, and CNAME records in the answer
    // are skipped.
    for (const DnsRecord &r : Dns::parse(*answer, id).value_or(QList<DnsRecord>()))
        if (r.type == 12 && r.value && !r.value->isEmpty())
            names << *r.value;
    co_return names;
}

}  // namespace vexo
