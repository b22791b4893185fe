// The SMB2 client's parsers of what servers send and the wire forms it builds: frames,
// directory entries, READ and QUERY_DIRECTORY answers, RPC fragments and share lists. No
// network: these run again under the sanitizers.
#include "features/media/smb/smb_client.h"
#include "support/smb_wire.h"

#include <QtTest>

using namespace vexo;
using namespace vexo::test;

namespace {

// The SmbException code of a call, "" when it returns.
template <typename F>
QString failureOf(F &&f) {
    // Any other exception type is not caught here; it leaves the helper and fails the test, so a
    // parser can't pass a failure check by throwing something else.
    try {
        f();
        return {};
    } catch (const SmbException &e) {
        return e.code();
    }
}

// Puts 64 zero bytes in front of the body because offsets inside an answer count from the start of
// the frame: body byte 0 is offset 64. The status is set in the struct alone and the header bytes
// stay zero, so readData has to take it from the field.
Smb2Message answerWith(quint32 status, const QByteArray &body) {
    Smb2Message m;
    m.status = status;
    m.frame = QByteArray(64, '\0') + body;
    return m;
}

// A READ answer body: DataOffset, DataLength, then the data at that offset.
QByteArray readBody(quint8 offset, quint32 length, const QByteArray &data) {
    // The fixed part is 2+1+1+4+4+4 = 16 bytes, so data placed right behind it sits at offset 64 +
    // 16 = 80. Offset and length are written as given and never checked against the data, which
    // lets the tests lie about both.
    SmbWriter w;
    w.u16(17).u8(offset).u8(0).u32(length).u32(0).u32(0);
    return w.data() + data;
}

// FILETIME counts 100 ns steps from 1601. Less the 116444736000000000 steps up to 1970 this leaves
// 15778368000000000, or 1577836800 seconds of Unix time.
constexpr qint64 kFiletime2020 = 132223104000000000;  // 2020-01-01 00:00 UTC

}  // namespace

// Qt Test runs the private slots one by one. A slot ending in _data fills the table for the slot
// of the same name, which then runs once per row and reads its columns with QFETCH; column names
// and types must therefore match in both.
class TestSmbParsers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // takeFrame works on a receive buffer that grows as bytes arrive: it removes one frame from
    // the front, without its 4-byte prefix, or returns nothing and waits for more.
    void framesAreCutWhole() {
        const QByteArray a = QByteArray(64, 'a'), b = QByteArray(70, 'b');
        // The length is the last three prefix bytes, high byte first: 000040 is 64 and 000046 is
        // 70. Ten of the second frame's 70 bytes are there at first.
        QByteArray buffer;
        // Byte 0 of the prefix is not part of the length.
        buffer += QByteArray::fromHex("ff000040") + a + QByteArray::fromHex("00000046") + b.left(10);
        QCOMPARE(SmbClient::takeFrame(buffer), std::optional<QByteArray>(a));
        // A refusal must leave the prefix and the ten bytes in the buffer; otherwise adding the
        // other 60 could not produce the whole of b.
        QVERIFY(!SmbClient::takeFrame(buffer));
        buffer += b.mid(10);
        QCOMPARE(SmbClient::takeFrame(buffer), std::optional<QByteArray>(b));
        QVERIFY(buffer.isEmpty());
        QVERIFY(!SmbClient::takeFrame(buffer));
        // Three bytes are less than the prefix itself, so there is no length to read yet.
        QByteArray three = QByteArray::fromHex("000000");
        QVERIFY(!SmbClient::takeFrame(three));
        // A header cut short is no message; a whole one is read by its fields.
        QVERIFY(!SmbClient::parseMessage(QByteArray(63, '\0')));
        QByteArray header(64, '\0');
        // Fields are little-endian: bytes 8 to 11 are 22 00 00 c0 and read as 0xc0000022. The
        // other values fit in one byte and mark where the message, tree and session ids begin, at
        // 24, 36 and 40.
        header[8] = char(0x22), header[11] = char(0xc0), header[24] = 5, header[36] = 9, header[40] = 3;
        const std::optional<Smb2Message> m = SmbClient::parseMessage(header + "xy");
        QVERIFY(m);
        QCOMPARE(m->status, quint32(0xc0000022));
        QCOMPARE(m->messageId, quint64(5));
        QCOMPARE(m->treeId, quint32(9));
        QCOMPARE(m->sessionId, quint64(3));
        QCOMPARE(m->body().toByteArray(), QByteArray("xy"));
    }

    // Paths go out relative to the share: backslashes between segments, none at either end. A path
    // made of separators alone becomes the empty path, the same as the root.
    void paths_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("sent");
        QTest::newRow("root") << "" << "";
        QTest::newRow("slashes") << "/a/b/c.mkv" << "a\\b\\c.mkv";
        QTest::newRow("backslashes") << "a\\b\\c.mkv" << "a\\b\\c.mkv";
        QTest::newRow("trailing") << "a/b/" << "a\\b";
        QTest::newRow("only separators") << "//\\" << "";
    }
    void paths() {
        QFETCH(QString, path);
        QFETCH(QString, sent);
        QCOMPARE(SmbClient::smbPath(path), sent);
    }

    void requestWireForms() {
        // The body is 56 fixed bytes plus the name, 12 characters of UTF-16 or 24 bytes. The size
        // field says 57 all the same, because the protocol counts one byte of the variable part in
        // it.
        QByteArray c = SmbClient::createRequest("/Movies/a.mkv", false, 0x81);
        QCOMPARE(c.size(), 56 + 24);
        QCOMPARE(smb::u16(c, 0), quint16(57));
        QCOMPARE(smb::u32(c, 24), quint32(0x81));
        QCOMPARE(smb::u32(c, 32), quint32(7));
        QCOMPARE(smb::u32(c, 36), quint32(1));
        // The options word follows the second argument: 0x40 when it is false, 1 when it is true,
        // as checked for the root below.
        QCOMPARE(smb::u32(c, 40), quint32(0x40));
        // The name offset counts from the start of the frame: 64 bytes of header plus 56 of fixed
        // body make 120.
        QCOMPARE(smb::u16(c, 44), quint16(120));
        QCOMPARE(smb::u16(c, 46), quint16(24));
        QCOMPARE(c.mid(56), SmbClient::utf16("Movies\\a.mkv"));
        c = SmbClient::createRequest("", true, 0x81);
        QCOMPARE(smb::u32(c, 40), quint32(1));
        QCOMPARE(smb::u16(c, 46), quint16(0));
        // An empty name still sends one zero byte after the fixed part, so the body reaches the 57
        // bytes its size field announces. The name length stays 0.
        QCOMPARE(c.mid(56), QByteArray(1, '\0'));

        // The length at byte 16 is in bytes, not characters: x\new.mkv has 9 characters, so 18, or
        // 0x12. The new name passes through the same path rules as an opened one and loses its
        // leading slash.
        const QByteArray r = SmbClient::renameInfo("/x/new.mkv");
        QCOMPARE(r.left(20), QByteArray(16, '\0') + QByteArray::fromHex("12000000"));
        QCOMPARE(r.mid(20), SmbClient::utf16("x\\new.mkv"));

        // The arguments are file id, offset and length, but on the wire the length comes first, at
        // 4, and the 64-bit offset follows at 8. Different values for the two reveal a swap.
        const QByteArray read = SmbClient::readRequest(QByteArray(16, 'f'), 3u << 20, 1u << 20);
        QCOMPARE(read.size(), 49);
        QCOMPARE(smb::u32(read, 4), quint32(1u << 20));
        QCOMPARE(smb::u64(read, 8), quint64(3u << 20));
        QCOMPARE(read.mid(16, 16), QByteArray(16, 'f'));

        // The bind takes no arguments, so its bytes are the same each time and the packet can be
        // compared whole.
        QCOMPARE(SmbClient::dceBind().toHex(),
                 QByteArray("05000b031000000048000000010000"
                            "00b810b810000000000100000000000100"
                            "c84f324b7016d30112785a47bf6ee188030000"
                            "00045d888aeb1cc9119fe808002b10486002000000"));
        // Arguments are the server, the resume handle and the call id. The 9 comes back as the
        // last word of the stub and the 3 in the header at 12.
        const QByteArray e = SmbClient::dceShareEnum("10.0.0.2", 9, 3);
        QCOMPARE(e.left(4).toHex(), QByteArray("05000003"));
        // The length at 8 covers the whole fragment, while the one at 16 leaves out the 24 header
        // bytes and counts the stub alone.
        QCOMPARE(smb::u16(e, 8), quint16(e.size()));
        QCOMPARE(smb::u32(e, 12), quint32(3));
        QCOMPARE(smb::u32(e, 16), quint32(e.size() - 24));
        QCOMPARE(smb::u16(e, 22), quint16(15));
        const QByteArray stub = e.mid(24);
        // "\\10.0.0.2" and its terminator: 11 characters, then padding to 4.
        QCOMPARE(stub.left(16).toHex(), QByteArray("00000200") + "0b000000" + "00000000" + "0b000000");
        // The string's 11 characters take 22 bytes and end at 38. Two padding bytes bring the next
        // field to 40, since NDR aligns 32-bit values to 4.
        QCOMPARE(stub.mid(16, 22), SmbClient::utf16("\\\\10.0.0.2") + QByteArray(2, '\0'));
        QCOMPARE(stub.mid(40).toHex(), QByteArray("01000000010000000400020000000000") + "00000000" + "ffffffff" +
                                           "08000200" + "09000000");
    }

    void answerBuffers() {
        // READ: the data where the offset points; an end-of-file answer has none; lengths past
        // the answer fail it instead of reading beyond.
        QCOMPARE(SmbClient::readData(answerWith(0, readBody(80, 3, "abc"))).toByteArray(), QByteArray("abc"));
        // The offset decides, not the end of the fixed fields: 82 is two bytes past them, so the
        // dots are skipped.
        QCOMPARE(SmbClient::readData(answerWith(0, readBody(82, 2, "..ab"))).toByteArray(), QByteArray("ab"));
        // The end-of-file status is handled before the body is looked at; with this empty body and
        // status 0 the call would fail as a bad answer.
        QVERIFY(SmbClient::readData(answerWith(SmbClient::kStatusEndOfFile, {})).isEmpty());
        QVERIFY(SmbClient::readData(answerWith(0, readBody(80, 0, {}))).isEmpty());
        // Three ways to be refused: 80 + 4 runs one byte past the 83-byte frame, offset 10 points
        // into the header, and a two-byte body is too short to hold the offset and length.
        QCOMPARE(failureOf([] { SmbClient::readData(answerWith(0, readBody(80, 4, "abc"))); }), QString("bad-answer"));
        QCOMPARE(failureOf([] { SmbClient::readData(answerWith(0, readBody(10, 3, "abc"))); }), QString("bad-answer"));
        QCOMPARE(failureOf([] { SmbClient::readData(answerWith(0, QByteArray::fromHex("1100"))); }), QString("bad-answer"));

        // QUERY_DIRECTORY and IOCTL outputs.
        SmbWriter q;
        // These parsers get the body without its header, yet the offset inside still counts from
        // the frame start: 72 less 64 is 8, right behind the fixed fields.
        q.u16(9).u16(72).u32(4).bytes("wxyz");
        QCOMPARE(SmbClient::queryDirectoryBuffer(q.data()).toByteArray(), QByteArray("wxyz"));
        SmbWriter noBuffer;
        noBuffer.u16(9).u16(72).u32(0);
        QVERIFY(SmbClient::queryDirectoryBuffer(noBuffer.data()).isEmpty());
        SmbWriter lowOffset;
        // An offset that falls inside the header gives an empty buffer here, where the READ parser
        // fails. A length past the end, as in the next case, fails in both.
        lowOffset.u16(9).u16(10).u32(4).bytes("wxyz");
        QVERIFY(SmbClient::queryDirectoryBuffer(lowOffset.data()).isEmpty());
        SmbWriter past;
        past.u16(9).u16(72).u32(5).bytes("wxyz");
        QCOMPARE(failureOf([&] { SmbClient::queryDirectoryBuffer(past.data()); }), QString("bad-answer"));
        SmbWriter io;
        // The fixed fields take 48 bytes, so the output begins at 64 + 48 = 112. Cutting the last
        // byte off leaves two of the three announced and must fail.
        io.u16(49).u16(0).u32(0x0011C017).bytes(QByteArray(16, 'f')).u32(0).u32(0).u32(112).u32(3).u32(0).u32(0);
        io.bytes("abc");
        QCOMPARE(SmbClient::ioctlOutput(io.data()).toByteArray(), QByteArray("abc"));
        QCOMPARE(failureOf([&] { SmbClient::ioctlOutput(io.data().chopped(1)); }), QString("bad-answer"));

        // CREATE: the file id and the end of file.
        SmbWriter c;
        // The end of file is at bytes 48 to 55 and the file id at 64 to 79. The 4096 just before
        // the end of file is a different field, so reading eight bytes too early would show.
        c.u16(89).u8(0).u8(0).u32(1).u64(0).u64(0).u64(0).u64(0).u64(4096).u64(3145729).u32(0x20).u32(0).bytes(QByteArray(16, 'i'));
        QCOMPARE(SmbClient::createEndOfFile(c.data()), qint64(3145729));
        QCOMPARE(SmbClient::createFileId(c.data()), QByteArray(16, 'i'));
        // The two readers treat a short answer differently. With 55 bytes the size is incomplete
        // and becomes 0; with 79 the id is incomplete and the call throws, because later requests
        // can't do without an id.
        QCOMPARE(SmbClient::createEndOfFile(c.data().left(55)), qint64(0));
        QCOMPARE(failureOf([&] { SmbClient::createFileId(c.data().left(79)); }), QString("bad-answer"));
    }

    // Damaged buffers are not errors here: the parser keeps the entries it has read whole and
    // stops, so the expected lists are what came before the damage.
    void directoryEntries_data() {
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<QStringList>("names");

        const QByteArray movie = dirEntry("movie.mkv", 0x20, 1234, kFiletime2020);
        QTest::newRow("one") << movie << QStringList{"movie.mkv"};
        QTest::newRow("dots skipped") << dirBuffer({dirEntry(".", 0x10, 0, 0), dirEntry("..", 0x10, 0, 0), movie})
                                      << QStringList{"movie.mkv"};
        // A name holding a separator, or an empty one, could not stand as one path segment and is
        // dropped, while the entries behind it are still read. Two dots inside a longer name are
        // harmless, so ok..name stays.
        QTest::newRow("names that are not one segment") << dirBuffer({dirEntry("a/b", 0x20, 1, 0), dirEntry("..\\up", 0x20, 1, 0),
                                                                      dirEntry("x\\", 0x10, 0, 0), dirEntry("", 0x20, 1, 0),
                                                                      dirEntry("ok..name", 0x20, 1, 0)})
                                                        << QStringList{"ok..name"};
        QTest::newRow("unicode") << dirEntry(QString::fromUtf8("Фильм 🎬.mkv"), 0x20, 1, 0)
                                 << QStringList{QString::fromUtf8("Фильм 🎬.mkv")};
        // An entry cut inside its fixed part, or whose name runs past the buffer, ends it.
        QTest::newRow("cut entry") << dirBuffer({movie, dirEntry("second", 0x20, 1, 0)}).chopped(20) << QStringList{"movie.mkv"};
        // One missing byte of the name loses the entry; it is not returned with a shortened name.
        QTest::newRow("name past the end") << movie.chopped(1) << QStringList{};
        QTest::newRow("short buffer") << QByteArray(103, '\0') << QStringList{};
        // An odd last name byte is dropped.
        QByteArray odd = dirEntry("ab", 0x20, 1, 0);
        // Byte 60 is the low byte of the name length. It goes from 4 to 5 and the added "c"
        // supplies the fifth byte, so the length is in bounds and just the odd byte is at issue:
        // two characters remain.
        odd[60] = 5;
        QTest::newRow("odd name length") << odd + "c" << QStringList{"ab"};
        // NextEntryOffset 0 ends the buffer even when bytes follow.
        QTest::newRow("zero next") << movie + dirEntry("hidden behind", 0x20, 1, 0) << QStringList{"movie.mkv"};
        // An offset that points past the buffer ends it without reading there.
        QTest::newRow("next past end") << dirEntry("far", 0x20, 1, 0, 0x7fffffff) << QStringList{"far"};
    }
    void directoryEntries() {
        QFETCH(QByteArray, buffer);
        QFETCH(QStringList, names);
        QStringList got;
        for (const SmbEntry &e : SmbClient::parseDirectoryInfo(buffer))
            got << e.name;
        QCOMPARE(got, names);
    }

    void directoryEntryFields() {
        // In the attributes 0x10 marks a directory, 0x02 hidden and 0x04 system; 0x20 changes none
        // of the checked fields. Times of 0, -5 and 10000 all lie before 1970.
        const QList<SmbEntry> e = SmbClient::parseDirectoryInfo(dirBuffer({
            dirEntry("file", 0x20, 1234, kFiletime2020),
            dirEntry("folder", 0x10, 4096, 0),
            dirEntry("hidden", 0x02 | 0x20, 1, -5),
            dirEntry("system", 0x04, 1, 10000),
        }));
        QCOMPARE(e.size(), 4);
        QVERIFY(!e[0].isDir && !e[0].hidden);
        QCOMPARE(e[0].size, std::optional<qint64>(1234));
        QCOMPARE(e[0].modified, std::optional<QDateTime>(QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC).toLocalTime()));
        // A folder's reported 4096 is not passed on as a size, and a zero time means no date, not
        // one in 1601.
        QVERIFY(e[1].isDir && !e[1].size && !e[1].modified);
        QVERIFY(e[2].hidden && !e[2].modified);
        QVERIFY(e[3].hidden && !e[3].modified);  // a time before 1970 is none
        // The first instant of 1970 itself also counts as no time. 10000 steps of 100 ns later is
        // 1 ms, the earliest value checked that gives a date.
        QVERIFY(!SmbClient::fromFiletime(116444736000000000));
        QCOMPARE(SmbClient::fromFiletime(116444736000010000)->toMSecsSinceEpoch(), qint64(1));
    }

    // One RPC answer may come in several fragments, and parseRpcAnswer judges the bytes so far:
    // complete, partial when more must be read, or malformed when reading on can't help.
    void rpcFragmentsJoin_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("stub");
        using A = SmbClient::RpcAnswer;
        // The bytes repeat after 256, and 4000 is no multiple of that, so a fragment lost, doubled
        // or swapped changes the joined stub. 10000 bytes split into 4000, 4000 and 2000.
        QByteArray stub;
        for (int i = 0; i < 10000; ++i)
            stub.append(char(i * 7));
        const QByteArray many = rpcFragments(stub, 4000);
        QTest::newRow("one fragment") << rpcFragments("abcd") << int(A::complete) << 2 << QByteArray("abcd");
        QTest::newRow("three fragments") << many << int(A::complete) << 2 << stub;
        QTest::newRow("bytes after the last") << rpcFragments("abcd") + "zz" << int(A::complete) << 2 << QByteArray("abcd");
        QTest::newRow("last fragment missing") << many.left(2 * (24 + 4000)) << int(A::partial) << 2 << QByteArray();
        QTest::newRow("fragment cut") << many.chopped(1) << int(A::partial) << 2 << QByteArray();
        // Ten bytes don't hold a whole header, so no type is reported yet; with the header read,
        // as in the two rows above, the type is known even while the answer is partial.
        QTest::newRow("header cut") << many.left(10) << int(A::partial) << 0 << QByteArray();
        QTest::newRow("bind ack") << rpcBindAck() << int(A::complete) << 12 << QByteArray();
        QTest::newRow("fault") << rpcFragments("\x05\0\0\x1c", 4256, 3) << int(A::complete) << 3 << QByteArray();
        QByteArray mixed = rpcFragments(stub, 4000);
        // The second fragment starts at 24 + 4000 and its type is the third byte. The answer keeps
        // the type of the first fragment, 2, when it is rejected.
        mixed[24 + 4000 + 2] = 3;  // the second fragment is no response
        QTest::newRow("mixed types") << mixed << int(A::malformed) << 2 << QByteArray();
        QByteArray version = rpcFragments("abcd");
        version[0] = 4;
        QTest::newRow("wrong version") << version << int(A::malformed) << 0 << QByteArray();
        QByteArray tiny = rpcFragments("abcd");
        tiny[8] = 8;
        QTest::newRow("length below header") << tiny << int(A::malformed) << 0 << QByteArray();
        // Authentication bytes at the end of a fragment are not part of the stub: 16 bytes less
        // the 8-byte trailer and the 4 after it leave "abcd".
        QByteArray auth = rpcFragments("abcdefghijklmnop");
        auth[10] = 4;  // 4 bytes of authentication after an 8-byte trailer
        QTest::newRow("auth trailer") << auth << int(A::complete) << 2 << QByteArray("abcd");
        QByteArray bigAuth = rpcFragments("abcd");
        // 200 bytes of authentication cannot fit in a fragment of 28, and subtracting them
        // unchecked would give a negative stub length.
        bigAuth[10] = char(200);
        QTest::newRow("auth past fragment") << bigAuth << int(A::malformed) << 2 << QByteArray();
    }
    void rpcFragmentsJoin() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, state);
        QFETCH(int, type);
        QFETCH(QByteArray, stub);
        const SmbClient::RpcAnswer a = SmbClient::parseRpcAnswer(bytes);
        QCOMPARE(int(a.state), state);
        // In a malformed row a type of 0 means "not checked". A partial row with 0 is still
        // compared, so a cut header must really report 0.
        if (a.state != SmbClient::RpcAnswer::malformed || type != 0)
            QCOMPARE(int(a.packetType), type);
        if (a.state == SmbClient::RpcAnswer::complete)
            QCOMPARE(a.stub, stub);
    }

    void shareLists_data() {
        QTest::addColumn<QByteArray>("stub");
        QTest::addColumn<QStringList>("names");
        // Two tests decide: the type must be exactly 0, and the name must not end in $. ADMIN has
        // no $ and is dropped for its high type bit alone; hidden$ has type 0 and is dropped for
        // its name.
        QTest::newRow("kinds") << shareStub({{"media", 0, "Films"},
                                             {"ADMIN", 0x80000000, "admin"},
                                             {"hidden$", 0, ""},
                                             {"printer", 1, "laser"},
                                             {"IPC$", 0x80000003, "IPC"},
                                             {"device", 2, ""},
                                             {"music", 0, "", false}})
                               << QStringList{"media", "music"};
        QTest::newRow("names that are not one segment")
            << shareStub({{"a/b", 0, ""}, {"..", 0, ""}, {".", 0, ""}, {"c\\d", 0, ""}, {"ok", 0, ""}}) << QStringList{"ok"};
        // The nameless entry is left out, but its remark must still be stepped over, or the
        // strings of "tv" would be read from the wrong place.
        QTest::newRow("null name") << shareStub({{"", 0, "remark only"}, {"tv", 0, "x"}}) << QStringList{"tv"};
        QTest::newRow("none") << shareStub({}) << QStringList{};
        QTest::newRow("cut in a string") << shareStub({{"media", 0, "Films"}}).left(60) << QStringList{};
        // A stub with its last byte missing gives no names at all, although "media" itself was
        // complete: a list is taken whole or not.
        QTest::newRow("cut before the status") << shareStub({{"media", 0, "Films"}}).chopped(1) << QStringList{};
        SmbWriter nullContainer;
        nullContainer.u32(1).u32(1).u32(0).u32(0).u32(0).u32(0);
        QTest::newRow("null container") << nullContainer.data() << QStringList{};
        SmbWriter nullArray;
        // The container claims five entries but its array pointer is null, so there is nothing to
        // walk through and the count must not be believed.
        nullArray.u32(1).u32(1).u32(0x20000).u32(5).u32(0).u32(0).u32(0).u32(0);
        QTest::newRow("null array") << nullArray.data() << QStringList{};
        QByteArray huge = shareStub({{"media", 0, "Films"}});
        // The count follows the level, the switch value and the container pointer, hence bytes 12
        // to 15. It has to be checked against the stub before anything is reserved or looped over.
        huge[12] = huge[13] = huge[14] = huge[15] = char(0xff);  // four billion entries claimed
        QTest::newRow("count past the stub") << huge << QStringList{};
        QByteArray longString = shareStub({{"media", 0, "Films"}});
        // The container and array take 24 bytes and the one entry 12, so the name starts at 36
        // with its maximum count, then the offset at 40 and the actual count at 44. Now it claims
        // 65535 characters.
        longString[44] = char(0xff), longString[45] = char(0xff);  // the name's actual count
        QTest::newRow("string past the stub") << longString << QStringList{};
    }
    void shareLists() {
        QFETCH(QByteArray, stub);
        QFETCH(QStringList, names);
        QCOMPARE(SmbClient::parseShareEnum(stub), names);
    }

    // The caller pages through long lists with these: the resume handle goes into the next
    // dceShareEnum. A result other than 0 does not discard the names that came with it.
    void sharePagesCarryResumeHandleAndResult() {
        std::optional<SmbSharePage> p = SmbClient::parseSharePage(shareStub({{"a", 0, ""}}, 77, 234));
        QVERIFY(p);
        QCOMPARE(p->names, QStringList{"a"});
        QCOMPARE(p->resumeHandle, std::optional<quint32>(77));
        QCOMPARE(p->result, quint32(234));
        // No handle is kept apart from a handle of 0 by the optional.
        p = SmbClient::parseSharePage(shareStub({{"a", 0, ""}}, std::nullopt, 0));
        QVERIFY(p && !p->resumeHandle && p->result == 0);
        // Too short for even one 32-bit word, so there is no page, which differs from a page
        // without names.
        QVERIFY(!SmbClient::parseSharePage(QByteArray(3, '\0')));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSmbParsers)
#include "tst_smb_parsers.moc"
