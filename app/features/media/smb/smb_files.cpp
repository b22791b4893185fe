// Shares, folders and files over a connected SmbClient: CREATE, READ, QUERY_DIRECTORY,
// SET_INFO, CLOSE, and NetrShareEnum through the srvsvc pipe.
#include "features/media/smb/smb_client.h"
#include "features/media/local_offsets.h"

#include <QtEndian>

#include <QCoro/QCoroFuture>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vexo {

namespace {

// Turns path-based share operations into SMB2 request bodies, sends them through sendRecv(), and
// cuts handles, data and listings out of the answers. Static builders and parsers do the byte
// work, and the coroutines above them follow one pattern: open a handle, use it, close it, then
// rethrow any failure. Share listing runs a bind and then paged calls over a pipe handle.
// SmbReadStream opens its file on the first next(), keeps several reads in flight and hands their
// data out in order until the range or file ends.
constexpr quint32 kAccessList = 0x00000081;
constexpr quint32 kAccessRead = 0x00000081;
constexpr quint32 kAccessAttributes = 0x00000080;
constexpr quint32 kAccessDelete = 0x00010080;
constexpr quint32 kAccessPipe = 0x0012019F;
constexpr quint32 kListOutput = 1u << 20;  // one QUERY_DIRECTORY answer at most
constexpr quint32 kRpcMoreData = 234;  // ERROR_MORE_DATA
constexpr quint8 kRpcResponse = 2;
constexpr quint8 kRpcBindAck = 12;

// Two bytes make one character, so an odd last byte is dropped: 5 bytes give 2 characters. The
// string is created uninitialized because the conversion fills it completely.
QString fromUtf16(QByteArrayView b) {
    QString out(b.size() / 2, Qt::Uninitialized);
    qFromLittleEndian<char16_t>(b.data(), out.size(), out.data());
    return out;
}

// Milliseconds from 1601-01-01, where FILETIME starts, to 1970-01-01, where Qt's epoch time
// starts: 134774 days of 86400000 ms.
constexpr qint64 kFiletimeEpochMs = 11644473600000;

// Throws the same exception type as the smb::u16/u32/u64 readers, so one catch in parseSharePage
// covers both a short read and a failed length check.
[[noreturn]] void badAnswer() { throw SmbException(u"bad-answer"_s); }

}  // namespace

// ---- wire forms and parsers

QString SmbClient::smbPath(const QString &path) {
    // Gives the form used on the wire: backslashes, none at either end. "/docs/a/" becomes
    // "docs\a", and "/" becomes the empty string, which names the share's root. Doubled separators
    // inside the path stay as they are.
    QString p = path;
    p.replace(u'/', u'\\');
    qsizetype from = 0, to = p.size();
    while (from < to && p[from] == u'\\')
        ++from;
    // Stopping at `from` keeps the slice length from going negative when the path holds nothing
    // but separators.
    while (to > from && p[to - 1] == u'\\')
        --to;
    return p.sliced(from, to - from);
}

// Tests a single name, not a path. Both separator styles are refused because smbPath() later turns
// "/" into "\", so either would split the name in two.
bool SmbClient::safeName(const QString &name) {
    return !name.isEmpty() && name != u"."_s && name != u".."_s && !name.contains(u'/') && !name.contains(u'\\');
}

// The name offset 120 is the 64-byte SMB2 header plus the 56 fixed bytes written here; a field
// added or removed must move it too. The name length counts bytes, not characters.
QByteArray SmbClient::createRequest(const QString &path, bool isDir, quint32 access) {
    const QByteArray name = utf16(smbPath(path));
    SmbWriter w;
    w.u16(57).u8(0).u8(0).u32(2).u64(0).u64(0).u32(access).u32(0).u32(7).u32(1);
    w.u32(isDir ? 0x00000001 : 0x00000040).u16(120).u16(quint16(name.size())).u32(0).u32(0);
    // The root has an empty name: its length field says 0, yet one filler byte follows, since the
    // structure size of 57 counts at least one byte after the fixed 56.
    w.bytes(name.isEmpty() ? QByteArray(1, '\0') : name);
    return w.data();
}

// The 16-byte handle ends at byte 80, hence the size check. It is copied because the body is only
// a view on the answer's frame, while the handle is needed for later requests.
QByteArray SmbClient::createFileId(QByteArrayView body) {
    if (body.size() < 80)
        badAnswer();
    return body.sliced(64, 16).toByteArray();
}

// A body too short to hold the size counts as size 0 instead of an error. Both callers run
// createFileId() first, which already demands 80 bytes.
qint64 SmbClient::createEndOfFile(QByteArrayView body) {
    return body.size() < 56 ? 0 : qint64(smb::u64(body, 48));
}

QByteArray SmbClient::readRequest(QByteArrayView fileId, quint64 offset, quint32 length) {
    SmbWriter w;
    w.u16(49).u8(0).u8(0).u32(length).u64(offset).bytes(fileId).u32(0).u32(0).u32(0).u16(0).u16(0).u8(0);
    return w.data();
}

// The result is a view into answer.frame and is valid only as long as that buffer lives. End of
// file is checked before the body is parsed and gives an empty view, just like a zero length.
QByteArrayView SmbClient::readData(const Smb2Message &answer) {
    if (answer.status == kStatusEndOfFile)
        return {};
    const QByteArrayView body = answer.body();
    if (body.size() < 8)
        badAnswer();
    const quint8 offset = quint8(body[2]);
    const quint32 length = smb::u32(body, 4);
    if (length == 0)
        return {};
    // Offsets on the wire count from the start of the header, and the body starts 64 bytes later.
    // With offset 80 and length 10 the data begins at body byte 16, so the body needs 26 bytes.
    // The sum is done in 64 bits so that a huge length cannot wrap around.
    if (offset < 64 || qint64(offset) - 64 + length > body.size())
        badAnswer();
    return body.sliced(offset - 64, length);
}

// An empty view means there are no entries, and list() stops on it. Only a buffer that claims to
// reach past the body is an error.
QByteArrayView SmbClient::queryDirectoryBuffer(QByteArrayView body) {
    const quint16 offset = smb::u16(body, 2);
    const quint32 length = smb::u32(body, 4);
    if (offset < 64 || length == 0)
        return {};
    if (qint64(offset) - 64 + length > body.size())
        badAnswer();
    return body.sliced(offset - 64, length);
}

// FILETIME counts 100 ns steps, so 10000 of them make a millisecond. Zero, negative values and
// times up to and including the start of 1970 count as no date.
std::optional<QDateTime> SmbClient::fromFiletime(qint64 filetime) {
    if (filetime <= 0)
        return std::nullopt;
    const qint64 ms = filetime / 10000;
    if (ms <= kFiletimeEpochMs)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(ms - kFiletimeEpochMs, Qt::UTC).toLocalTime();
}

QList<SmbEntry> SmbClient::parseDirectoryInfo(QByteArrayView buffer) {
    LocalOffsets offsets;
    // As fromFiletime, with the zone asked once per hour of the folder's times.
    auto modified = [&offsets](qint64 filetime) -> std::optional<QDateTime> {
        const qint64 ms = filetime / 10000;
        if (filetime <= 0 || ms <= kFiletimeEpochMs)
            return std::nullopt;
        return offsets.toLocal(QDateTime::fromMSecsSinceEpoch(ms - kFiletimeEpochMs, Qt::UTC));
    };
    QList<SmbEntry> out;
    qsizetype at = 0;
    // Each record has 104 fixed bytes before its name. An incomplete record ends the walk, and the
    // entries read so far are kept. If `next` points past the buffer, the remaining size is
    // negative and the loop ends here.
    while (buffer.size() - at >= 104) {
        const QByteArrayView e = buffer.sliced(at);
        const quint32 next = smb::u32(e, 0);
        const qint64 lastWrite = qint64(smb::u64(e, 24));
        const qint64 endOfFile = qint64(smb::u64(e, 40));
        const quint32 attributes = smb::u32(e, 56);
        const quint32 nameLength = smb::u32(e, 60);
        // The name length is in bytes and is checked against the rest of the buffer before
        // slicing; widening to 64 bits keeps the sum from wrapping.
        if (104 + qint64(nameLength) > e.size())
            break;
        const QString name = fromUtf16(e.sliced(104, nameLength));
        // A name that is not one segment would become some other path once joined: such
        // entries are refused here, before any caller builds a path of them.
        if (safeName(name)) {
            SmbEntry entry;
            entry.name = name;
            entry.isDir = (attributes & 0x10) != 0;
            // Either of the two bits is enough to mark the entry hidden.
            entry.hidden = (attributes & 0x06) != 0;
            if (!entry.isDir)
                entry.size = endOfFile;
            entry.modified = modified(lastWrite);
            out.append(std::move(entry));
        }
        // Zero marks the last record. It must be caught before the step, since adding 0 would
        // parse the same record forever; a nonzero step moves `at` forward, so the walk ends.
        if (next == 0)
            break;
        at += next;
    }
    return out;
}

// The first byte asks the server not to replace an existing target. The name follows 20 fixed
// bytes and is a whole path from the share's root, so a rename can also move an entry to another
// folder.
QByteArray SmbClient::renameInfo(const QString &newPath) {
    const QByteArray name = utf16(smbPath(newPath));
    SmbWriter w;
    w.u8(0).bytes(QByteArray(7, '\0')).u64(0).u32(quint32(name.size())).bytes(name);
    return w.data();
}

// Offset and count are 32 bits wide here, unlike in readData(). A body too short to hold them
// throws inside smb::u32.
QByteArrayView SmbClient::ioctlOutput(QByteArrayView body) {
    const quint32 offset = smb::u32(body, 32);
    const quint32 count = smb::u32(body, 36);
    if (offset < 64 || count == 0)
        return {};
    if (qint64(offset) - 64 + count > body.size())
        badAnswer();
    return body.sliced(offset - 64, count);
}

QByteArray SmbClient::dceBind() {
    // srvsvc 4b324fc8-1670-01d3-1278-5a47bf6ee188 v3.0 over NDR 8a885d04-1ceb-11c9-9fe8-08002b104860 v2.
    SmbWriter w;
    // The 72 is the length of the whole message: 16 bytes of common header, 16 of bind fields,
    // then 20 for each of the two interface identifiers with their versions. Call id 1 is used
    // here, and listShares() numbers its calls from 2.
    w.u8(5).u8(0).u8(11).u8(3).bytes(QByteArrayView("\x10\0\0\0", 4)).u16(72).u16(0).u32(1);
    w.u16(4280).u16(4280).u32(0).u8(1).bytes(QByteArray(3, '\0')).u16(0).u8(1).u8(0);
    // The first three groups of each identifier are little-endian, so 4b324fc8 is written
    // c84f324b; the last two groups keep their order.
    w.bytes(QByteArray::fromHex("c84f324b7016d30112785a47bf6ee188")).u16(3).u16(0);
    w.bytes(QByteArray::fromHex("045d888aeb1cc9119fe808002b104860")).u32(2);
    return w.data();
}

QByteArray SmbClient::dceShareEnum(const QString &host, quint32 resumeHandle, quint32 callId) {
    const QString server = u"\\\\"_s + host;
    // The count includes the terminating zero, which is written separately. Host "nas1" gives 6
    // characters with the two backslashes, so 7 here.
    const quint32 chars = quint32(server.size()) + 1;
    SmbWriter stub;
    stub.u32(0x00020000).u32(chars).u32(0).u32(chars).bytes(utf16(server)).u16(0);
    // The next field must start on a multiple of 4. For "nas1" the stub is 16 + 14 = 30 bytes and
    // gets 2 zero bytes.
    while (stub.size() % 4 != 0)
        stub.u8(0);
    stub.u32(1).u32(1).u32(0x00020004).u32(0).u32(0);
    stub.u32(0xFFFFFFFF);
    stub.u32(0x00020008).u32(resumeHandle);
    SmbWriter w;
    // The fragment length is the stub plus 24 bytes of header: 16 common ones and the 8 written on
    // the next line before the stub.
    w.u8(5).u8(0).u8(0).u8(3).bytes(QByteArrayView("\x10\0\0\0", 4)).u16(quint16(24 + stub.size())).u16(0).u32(callId);
    w.u32(quint32(stub.size())).u16(0).u16(15).bytes(stub.data());
    return w.data();
}

// Starts from the first byte on each call and keeps no state, so rpcCall() can append more pipe
// data and simply parse again. The answer is partial as long as a header or a fragment's announced
// length is not fully there.
SmbClient::RpcAnswer SmbClient::parseRpcAnswer(QByteArrayView bytes) {
    RpcAnswer out;
    qsizetype at = 0;
    bool first = true;
    while (true) {
        if (bytes.size() - at < 16) {
            out.state = RpcAnswer::partial;
            return out;
        }
        const QByteArrayView f = bytes.sliced(at);
        const quint8 type = quint8(f[2]);
        const quint8 flags = quint8(f[3]);
        const quint16 length = smb::u16(f, 8);
        const quint16 authLength = smb::u16(f, 10);
        // A length below the 16-byte header is refused; with a length of 0 the loop would
        // otherwise never move on.
        if (quint8(f[0]) != 5 || length < 16) {
            out.state = RpcAnswer::malformed;
            return out;
        }
        if (f.size() < length) {
            out.state = RpcAnswer::partial;
            return out;
        }
        // The first fragment sets the packet type for the caller to check. Later ones may only
        // continue a response.
        if (first)
            out.packetType = type;
        else if (type != kRpcResponse) {
            out.state = RpcAnswer::malformed;
            return out;
        }
        first = false;
        if (type != kRpcResponse) {
            // A bind answer or a fault: one fragment, read for its type.
            out.state = RpcAnswer::complete;
            return out;
        }
        // The stub runs from after the 24-byte header to the authentication trailer.
        const qint64 stubEnd = qint64(length) - authLength - (authLength ? 8 : 0);
        if (stubEnd < 24) {
            out.state = RpcAnswer::malformed;
            return out;
        }
        out.stub.append(f.sliced(24, stubEnd - 24));
        at += length;
        // The last-fragment flag; without it the loop goes on to the next fragment, or returns
        // partial when that has not arrived.
        if (flags & 0x02) {
            out.state = RpcAnswer::complete;
            return out;
        }
    }
}

// Reads the stub strictly in order through one cursor, so even unused fields must be consumed.
// Running past the end anywhere gives nullopt, and names already gathered from this page are
// dropped.
std::optional<SmbSharePage> SmbClient::parseSharePage(QByteArrayView stub) {
    qsizetype at = 0;
    auto next = [&]() {
        const quint32 v = smb::u32(stub, at);
        at += 4;
        return v;
    };
    // The count is in characters and includes the terminating zero, which is cut off. Strings are
    // padded to 4 bytes from the start of the stub: a 5-character string at 100 ends at 110 and
    // the cursor moves to 112.
    auto string = [&]() {
        next();  // maximum count
        next();  // offset
        const quint32 count = next();
        if (qint64(count) * 2 > stub.size() - at)
            badAnswer();
        QString text = fromUtf16(stub.sliced(at, qsizetype(count) * 2));
        at += qsizetype(count) * 2;
        at = (at + 3) & ~qsizetype(3);
        if (!text.isEmpty() && text.back() == QChar(0))
            text.chop(1);
        return text;
    };
    try {
        SmbSharePage page;
        next();  // information level
        next();  // union selector
        // A zero reference means the part it stands for is absent, so nothing of it may be read;
        // the same holds for the array below.
        if (next() != 0) {
            const quint32 count = next();
            if (next() != 0) {
                next();  // the array's maximum count
                struct Record {
                    bool hasName;
                    quint32 type;
                    bool hasRemark;
                };
                // The fixed parts of the records come first, and their strings follow after the
                // whole array. The flags are kept here to know which strings to expect in the
                // second pass.
                QList<Record> records;
                // The count comes from the server but cannot run away: each round consumes 12
                // bytes, and next() throws at the end of the stub.
                for (quint32 i = 0; i < count; ++i) {
                    const bool hasName = next() != 0;
                    const quint32 type = next();
                    const bool hasRemark = next() != 0;
                    records.append({hasName, type, hasRemark});
                }
                for (const Record &r : records) {
                    const QString name = r.hasName ? string() : QString();
                    // The remark is not used, but it has to be read to bring the cursor to the
                    // next record's name.
                    if (r.hasRemark)
                        string();
                    // Ordinary disk shares only: no system, hidden ("$") or other kinds, and
                    // nothing that could not be one path segment.
                    if (r.hasName && !name.endsWith(u'$') && (r.type & 0x80000000) == 0 && (r.type & 0xff) == 0 &&
                        safeName(name))
                        page.names.append(name);
                }
            }
        }
        next();  // total entries
        // The resume handle is present only when its reference is nonzero; the call's result
        // follows in either case.
        if (next() != 0)
            page.resumeHandle = next();
        page.result = next();
        return page;
    } catch (const SmbException &) {
        return std::nullopt;
    }
}

// An unreadable stub gives an empty list, the same as a server without matching shares.
QStringList SmbClient::parseShareEnum(QByteArrayView stub) {
    std::optional<SmbSharePage> page = parseSharePage(stub);
    return page ? page->names : QStringList();
}

// ---- operations

quint32 SmbClient::readChunk() const { return std::min(kReadChunk, maxReadSize()); }

// The caller owns the returned handle and must pass it to closeHandle() on the failure path too. A
// refused CREATE throws in sendRecv(), so then there is nothing to close.
QCoro::Task<QByteArray> SmbClient::open(QString path, bool isDir, quint32 access) {
    const Smb2Message m = co_await sendRecv(create, createRequest(path, isDir, access));
    co_return createFileId(m.body());
}

// Swallows SMB failures so that callers can await it before rethrowing their own exception without
// having that one replaced.
QCoro::Task<> SmbClient::closeHandle(QByteArray fileId) {
    SmbWriter w;
    w.u16(24).u16(0).u32(0).bytes(fileId);
    try {
        co_await sendRecv(closeFile, w.data());
    } catch (const SmbException &) {
        // A handle the server could not close goes with the connection.
    }
}

QCoro::Task<> SmbClient::setInfoOn(QByteArray fileId, quint8 infoClass, QByteArray block) {
    SmbWriter w;
    // The block starts at 96: the 64-byte header plus the 32 fixed bytes written here.
    w.u16(33).u8(1).u8(infoClass).u32(quint32(block.size())).u16(96).u16(0).u32(0).bytes(fileId).bytes(block);
    co_await sendRecv(setInfo, w.data());
}

QCoro::Task<QList<SmbEntry>> SmbClient::list(QString path) {
    const QByteArray fileId = co_await open(path, true, kAccessList);
    // Where the server takes large transfers, one answer holds a folder of thousands of
    // entries instead of a round trip per 64 KiB of them (what counts on a slower network).
    const quint32 output = m_largeMtu ? std::clamp<quint32>(m_maxTransactSize, kDirectoryOutput, kListOutput) : kDirectoryOutput;
    QList<SmbEntry> entries;
    std::exception_ptr failure;
    try {
        for (bool first = true;; first = false) {
            SmbWriter w;
            // Only the first request restarts the scan; later ones go on from the position the
            // server keeps with the handle. The 96 and 2 are the offset and byte length of the "*"
            // pattern.
            w.u16(33).u8(0x25).u8(first ? 0x01 : 0).u32(0).bytes(fileId).u16(96).u16(2).u32(output).bytes(utf16(u"*"_s));
            // The no-more-files status is listed as expected, so the normal end of a listing comes
            // back as an answer instead of an exception.
            const Smb2Message m = co_await sendRecv(queryDirectory, w.data(), {0, kStatusNoMoreFiles}, true, output);
            if (m.status == kStatusNoMoreFiles)
                break;
            const QByteArrayView buffer = queryDirectoryBuffer(m.body());
            if (buffer.isEmpty())
                break;
            entries += parseDirectoryInfo(buffer);
            // A server that never says "no more" ends here instead of listing forever.
            if (entries.size() > m_limits.listEntries)
                throw SmbException(u"too-many"_s);
        }
    } catch (...) {
        // co_await is not allowed inside a catch handler, so the exception is stored, the handle
        // closed below, and the failure rethrown after that.
        failure = std::current_exception();
    }
    co_await closeHandle(fileId);
    if (failure)
        std::rethrow_exception(failure);
    co_return entries;
}

// Sends nothing yet: the file is opened by the first next(), so a missing file shows up there.
// `end` is exclusive, and without it the stream reads to the end of the file.
std::unique_ptr<SmbReadStream> SmbClient::openRead(QString path, qint64 start, std::optional<qint64> end) {
    return std::make_unique<SmbReadStream>(this, std::move(path), start, end);
}

// The size is already in the CREATE answer, so no separate query is needed.
QCoro::Task<qint64> SmbClient::fileSize(QString path) {
    const Smb2Message m = co_await sendRecv(create, createRequest(path, false, kAccessAttributes));
    const QByteArray fileId = createFileId(m.body());
    const qint64 size = createEndOfFile(m.body());
    co_await closeHandle(fileId);
    co_return size;
}

QCoro::Task<> SmbClient::rename(QString path, QString newPath, bool isDir) {
    const QByteArray fileId = co_await open(path, isDir, kAccessDelete);
    std::exception_ptr failure;
    try {
        co_await setInfoOn(fileId, 10, renameInfo(newPath));
    } catch (...) {
        failure = std::current_exception();
    }
    co_await closeHandle(fileId);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> SmbClient::remove(QString path, bool isDir) {
    qint64 visited = 0;
    // The counter lives in this coroutine's frame and is shared by the whole recursion, so the
    // entry limit holds for the tree and not for each folder. The pointer stays valid because the
    // walk is awaited here.
    co_await removeTree(smbPath(path), isDir, 0, &visited);
}

// Deletes depth first, because a folder must be empty before it can go. A failure stops the walk,
// and what was deleted before it stays deleted.
QCoro::Task<> SmbClient::removeTree(QString path, bool isDir, int depth, qint64 *visited) {
    if (isDir) {
        // A link on the server that leads back up makes the tree endless: the walk ends at
        // its limits instead.
        if (depth > m_limits.deleteDepth)
            throw SmbException(u"too-deep"_s);
        // list() has closed its own handle by the time it returns, so the folder is not held open
        // while its contents and then the folder itself are deleted.
        const QList<SmbEntry> entries = co_await list(path);
        *visited += entries.size();
        if (*visited > m_limits.deleteEntries)
            throw SmbException(u"too-many"_s);
        for (const SmbEntry &e : entries)
            co_await removeTree(path.isEmpty() ? e.name : path + u'\\' + e.name, e.isDir, depth + 1, visited);
    }
    const QByteArray fileId = co_await open(path, isDir, kAccessDelete);
    std::exception_ptr failure;
    try {
        // This only marks the entry for deletion; the server removes it when the handle is closed,
        // so the closeHandle() below is part of the delete.
        co_await setInfoOn(fileId, 13, QByteArray(1, '\1'));
    } catch (...) {
        failure = std::current_exception();
    }
    co_await closeHandle(fileId);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<SmbClient::RpcAnswer> SmbClient::rpcCall(QByteArray fileId, QByteArray message) {
    SmbWriter w;
    // The message starts at 120, after the 64-byte header and the 56 fixed bytes of this request.
    // The output limit of 65536 is repeated as the payload size given to sendRecv().
    w.u16(57).u16(0).u32(0x0011C017).bytes(fileId).u32(120).u32(quint32(message.size())).u32(0);
    w.u32(0).u32(0).u32(65536).u32(1).u32(0).bytes(message);
    // The overflow status means that the output holds only the first part of the answer, so it is
    // accepted and the rest is read below.
    const Smb2Message m = co_await sendRecv(ioctl, w.data(), {0, kStatusBufferOverflow}, true, 65536);
    QByteArray bytes = ioctlOutput(m.body()).toByteArray();
    // A long answer comes in several fragments; what did not fit in the IOCTL's output waits
    // in the pipe and is read from there.
    for (int round = 0; round < m_limits.rpcRounds; ++round) {
        RpcAnswer answer = parseRpcAnswer(bytes);
        if (answer.state != RpcAnswer::partial)
            co_return answer;
        const Smb2Message r =
            co_await sendRecv(read, readRequest(fileId, 0, 65536), {0, kStatusBufferOverflow, kStatusEndOfFile}, true, 65536);
        const QByteArrayView more = readData(r);
        if (more.isEmpty())
            break;
        bytes.append(more);
        if (bytes.size() > m_limits.rpcBytes)
            throw SmbException(u"too-many"_s);
    }
    // The last round may have appended bytes that were not parsed yet. An answer still partial now
    // will not be completed, so it is reported as malformed and callers need to test only for
    // complete.
    RpcAnswer answer = parseRpcAnswer(bytes);
    if (answer.state == RpcAnswer::partial)
        answer.state = RpcAnswer::malformed;
    co_return answer;
}

QCoro::Task<QStringList> SmbClient::listShares() {
    const QByteArray pipe = co_await open(u"srvsvc"_s, false, kAccessPipe);
    QStringList names;
    std::exception_ptr failure;
    try {
        // The bind has to succeed on this same pipe handle before the enumeration calls can use
        // the interface.
        const RpcAnswer bound = co_await rpcCall(pipe, dceBind());
        if (bound.state != RpcAnswer::complete || bound.packetType != kRpcBindAck)
            throw SmbException(u"rpc-bind"_s);
        // The server may answer in pages ("more data" with a resume handle): ask until it has
        // given everything, within a bounded number of rounds.
        quint32 resume = 0;
        for (int round = 0; round < m_limits.rpcRounds; ++round) {
            const RpcAnswer answer = co_await rpcCall(pipe, dceShareEnum(m_o.host, resume, quint32(2 + round)));
            if (answer.state != RpcAnswer::complete || answer.packetType != kRpcResponse)
                throw SmbException(u"rpc-fault"_s);
            const std::optional<SmbSharePage> page = parseSharePage(answer.stub);
            // An unreadable page ends the listing without an error, and the names from earlier
            // pages are still returned.
            if (!page)
                break;
            names += page->names;
            // A repeated resume handle would fetch the same page again, so it ends the loop just
            // as a missing one does.
            if (page->result != kRpcMoreData || !page->resumeHandle || *page->resumeHandle == resume)
                break;
            resume = *page->resumeHandle;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_await closeHandle(pipe);
    if (failure)
        std::rethrow_exception(failure);
    co_return names;
}

// ---- reading a range

SmbReadStream::SmbReadStream(SmbClient *client, QString path, qint64 start, std::optional<qint64> end)
    : m_client(client), m_path(std::move(path)), m_position(start), m_end(end) {}

// Destruction sends no CLOSE. A stream dropped before its end should have cancel() awaited first,
// so that the server's handle is released.
SmbReadStream::~SmbReadStream() = default;

QCoro::Task<> SmbReadStream::finish() {
    m_ended = true;
    // Answers still on their way find nobody waiting; the handle's CLOSE follows them.
    m_inFlight.clear();
    // The handle is taken out of the member before the await, so a second finish(), for example
    // from cancel(), finds none and does not close it twice.
    if (std::optional<QByteArray> id = std::exchange(m_fileId, std::nullopt); id && m_client)
        co_await m_client->closeHandle(*id);
}

QCoro::Task<> SmbReadStream::cancel() { co_await finish(); }

// Needs an open file and a live client. m_sentTo is how far reads have been requested and
// m_position how far data has been delivered; the gap between them is what is in flight. With 64
// KiB chunks, a range from 0 to 150000 is asked for as 65536, 65536 and 18928 bytes.
void SmbReadStream::fill() {
    const qint64 chunk = m_client->readChunk();
    while (int(m_inFlight.size()) < kReadsInFlight && (!m_end || m_sentTo < *m_end)) {
        const quint32 want = quint32(m_end ? std::min<qint64>(*m_end - m_sentTo, chunk) : chunk);
        // Reading ahead stops at the known file size or when credits run short. With nothing in
        // flight the read is sent regardless, so next() has an answer to wait for, and a file that
        // has grown is still read on.
        if (!m_inFlight.empty() && (m_sentTo >= m_fileSize || m_client->credits() < m_client->creditCharge(want)))
            break;
        m_inFlight.push_back(
            {want, m_client->post(SmbClient::read, SmbClient::readRequest(*m_fileId, quint64(m_sentTo), want), true, want)});
        m_sentTo += want;
    }
}

QCoro::Task<QByteArray> SmbReadStream::next() {
    if (m_ended)
        co_return QByteArray();
    if (!m_client)
        throw SmbException(u"closed"_s);
    QByteArray data;
    std::exception_ptr failure;
    try {
        // Opened only once, on the first call. Requests start from m_position, which still holds
        // the start of the range.
        if (!m_fileId) {
            const Smb2Message m = co_await m_client->sendRecv(SmbClient::create, SmbClient::createRequest(m_path, false, kAccessRead));
            m_fileId = SmbClient::createFileId(m.body());
            m_fileSize = SmbClient::createEndOfFile(m.body());
            m_sentTo = m_position;
        }
        // The client may have gone away while the CREATE was awaited, so it is checked again
        // before fill() uses it.
        if (!m_client)
            throw SmbException(u"closed"_s);
        if (!m_end || m_position < *m_end) {
            fill();
            // Reads are queued in file order, so the front one begins exactly at m_position even
            // if later answers arrive sooner.
            InFlight read = std::move(m_inFlight.front());
            m_inFlight.pop_front();
            Smb2Message m = co_await read.answer;
            read.answer = QFuture<Smb2Message>();  // its copy of the answer goes
            if (m.status != 0 && m.status != SmbClient::kStatusEndOfFile)
                throw SmbException(SmbException::statusCode(m.status));
            const QByteArrayView view = SmbClient::readData(m);
            // The data is cut out of the answer's own buffer in place (more than was asked for
            // is not this range's): a megabyte is moved, not allocated and copied.
            const qsizetype at = view.isEmpty() ? 0 : view.data() - m.frame.constData();
            const qsizetype length = std::min<qsizetype>(view.size(), qsizetype(read.want));
            // `at` was computed while the view and m.frame still shared a buffer. After this
            // exchange the frame is empty, and m.body() must not be called again.
            data = std::exchange(m.frame, QByteArray());
            data.remove(0, at);
            data.truncate(length);
            m_position += data.size();
            // A short answer marks the end of the file: 34464 bytes for a request of 65536 are
            // delivered, and the stream ends. A file ending exactly on a chunk boundary takes one
            // more read, which comes back empty.
            if (data.size() < qsizetype(read.want))
                m_ended = true;  // the file ends here; what was asked beyond it is dropped
            else if (m_client)
                fill();
        }
        // Ending here closes the file together with the last piece of data, so the following call
        // returns empty without contacting the server.
        if (m_end && m_position >= *m_end)
            m_ended = true;
    } catch (...) {
        failure = std::current_exception();
    }
    // The file is closed before a failure is handed on.
    if (failure || m_ended)
        co_await finish();
    if (failure)
        std::rethrow_exception(failure);
    co_return data;
}

}  // namespace vexo
