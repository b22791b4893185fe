// The SMB2 client's shares, folders and files: against a real Samba (big folders, ranged reads,
// size, rename, recursive delete, link loops, many shares), and against a scripted server for
// paged share lists, answers split over pipe reads and broken answers.
#include "core/clock.h"
#include "features/media/smb/smb_client.h"
#include "support/server_harness.h"
#include "support/smb_scripted_server.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTimer>
#include <QtTest>

using namespace vexo;
using test::ScriptedServer;
using test::hex;

namespace {

// What a task came to, as plain data a test can compare. When code is not empty, value is empty,
// so a test compares code first and only then dereferences value.
template <typename T>
struct Outcome {
    std::optional<T> value;
    QString code;  // the SmbException code; empty on success
};

// Runs a task to its end in a test function, which is no coroutine itself. An SmbException becomes
// its code; other exceptions are not caught here. If await gives back nothing, the code is
// "unfinished", so a hang shows up as a failed comparison with a readable text.
template <typename T>
Outcome<T> run(QCoro::Task<T> &&task, int timeoutMs = 60000) {
    // The lambda captures nothing and takes the task as a parameter. Parameters are moved into the
    // coroutine's frame and live as long as it does, while captures would stay in the lambda
    // object, which may be gone when the coroutine resumes.
    auto wrapped = [](QCoro::Task<T> t) -> QCoro::Task<Outcome<T>> {
        try {
            T value = co_await std::move(t);
            co_return Outcome<T>{std::move(value), QString()};
        } catch (const SmbException &e) {
            co_return Outcome<T>{std::nullopt, e.code()};
        }
    };
    return test::await(wrapped(std::move(task)), timeoutMs).value_or(Outcome<T>{std::nullopt, QStringLiteral("unfinished")});
}

// The counterpart of run() for tasks without a value, where an empty string means success. It is
// separate because a void result cannot be held in Outcome's optional.
QString codeOf(QCoro::Task<> &&task, int timeoutMs = 60000) {
    auto wrapped = [](QCoro::Task<> t) -> QCoro::Task<QString> {
        try {
            co_await std::move(t);
            co_return QString();
        } catch (const SmbException &e) {
            co_return e.code();
        }
    };
    return test::await(wrapped(std::move(task)), timeoutMs).value_or(QStringLiteral("unfinished"));
}

// What a stream gave until it stopped: the size of each chunk in order, the joined bytes, and the
// failure code. Chunks and data that came before a failure are kept.
struct ReadResult {
    QList<qsizetype> chunks;
    QByteArray data;
    QString code;
};

// Reads a stream to its end (or its failure).
ReadResult readAll(SmbReadStream &stream) {
    // The result is filled through a pointer and not returned, so the chunks read before an
    // exception are still there when codeOf() reports the code.
    auto body = [](SmbReadStream *s, ReadResult *r) -> QCoro::Task<> {
        // An empty chunk is the end of the stream. The bound of 10000 chunks stops the loop on a
        // stream that keeps giving data; it then returns what it has, without an error code.
        for (int i = 0; i < 10000; ++i) {
            const QByteArray chunk = co_await s->next();
            if (chunk.isEmpty())
                break;
            r->chunks << chunk.size();
            r->data += chunk;
        }
    };
    ReadResult r;
    r.code = codeOf(body(&stream, &r));
    return r;
}

QStringList namesOf(const QList<SmbEntry> &entries) {
    QStringList out;
    for (const SmbEntry &e : entries)
        out << e.name;
    return out;
}

// Writes a file below a share, making the folders on the way writable for the server's user
// (the test runs as another user than the one Samba acts as).
bool writeFile(const QString &path, const QByteArray &bytes) {
    const QString folder = QFileInfo(path).path();
    QDir().mkpath(folder);
    QDir d(folder);
    // Goes from the file's folder upwards and opens each one to everybody, until it meets a folder
    // that others can already write to or there is no parent left. For a second file in the same
    // folder the first check already ends the loop. 0x7777 is read, write and execute for Qt's
    // owner, user, group and other bits.
    while (!(QFile::permissions(d.path()) & QFileDevice::WriteOther)) {
        QFile::setPermissions(d.path(), QFileDevice::Permissions(0x7777));
        if (!d.cdUp())
            break;
    }
    QFile f(path);
    // An empty byte array passes too: write() returns 0, which equals its size. False means the
    // file could not be opened or was written only in part.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

constexpr qint64 kMiB = 1 << 20;

// ---- scripted answers

QByteArray createAnswer(quint64 endOfFile, char id) {
    // Builds only the body; ScriptedServer::reply() is given the request along with it. The fields
    // before endOfFile take 48 bytes and the 16-byte file handle starts at byte 64. The handle is
    // the id character repeated, such as 'p' for a pipe or 'f' for a file.
    SmbWriter w;
    w.u16(89).u8(0).u8(0).u32(1).u64(0).u64(0).u64(0).u64(0).u64(0).u64(endOfFile).u32(0x20).u32(0);
    w.bytes(QByteArray(16, id)).u32(0).u32(0).u8(0);
    return w.data();
}

QByteArray readAnswer(const QByteArray &data) {
    SmbWriter w;
    // The data offset counts from the start of the 64-byte SMB2 header: 64 + 16 bytes of fixed
    // fields = 80. The data length is the u32 at byte 4 of this body, the field that
    // readStreamsOnAScriptedServer() damages.
    w.u16(17).u8(80).u8(0).u32(quint32(data.size())).u32(0).u32(0).bytes(data);
    return w.data();
}

QByteArray ioctlAnswer(const QByteArray &output) {
    SmbWriter w;
    // Both offsets are 64 bytes of header + 48 bytes of fixed fields = 112. The input part has
    // length 0, so the output starts at that same place. A field added or dropped here must change
    // the 112 as well.
    w.u16(49).u16(0).u32(0x0011C017).bytes(QByteArray(16, 'p')).u32(112).u32(0).u32(112).u32(quint32(output.size()));
    w.u32(0).u32(0).bytes(output);
    return w.data();
}

QByteArray queryAnswer(const QByteArray &buffer) {
    SmbWriter w;
    // The buffer offset is 64 bytes of header + 8 bytes of fixed fields = 72.
    w.u16(9).u16(72).u32(quint32(buffer.size())).bytes(buffer);
    return w.data();
}

// A request starts with its 64-byte SMB2 header, which holds the command at byte 12. The scripted
// servers therefore find body fields at 64 + their offset.
quint16 commandOf(const QByteArray &request) { return smb::u16(request, 12); }

// The commands a scripted server has received after the sign-in, in order.
QList<quint16> commandsAfterSignIn(const ScriptedServer &s) {
    // Filters by command number, not by time: negotiate, session setup and tree connect have the
    // lowest numbers in SMB2, so whatever lies above treeConnect is work on files, folders or
    // pipes.
    QList<quint16> out;
    for (const QByteArray &r : s.received)
        if (commandOf(r) > SmbClient::treeConnect)
            out << commandOf(r);
    return out;
}

}  // namespace

// Two groups of tests. Those against Samba share one server and one folder on disk, so each
// removes what it wrote; the first one compares the whole content of the share's root. The others
// start a server of their own, and the scripted ones also check which requests the client sent and
// that the last one closes the handle.
class TestSmbFiles : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SambaServer> m_smb;

    // A new, connected client for each test, so limits set in one test do not reach another.
    // QVERIFY cannot be used here because it leaves the function with a plain return; a failed
    // connect is logged instead, and the client is returned all the same.
    std::unique_ptr<SmbClient> client(const QString &share = QStringLiteral("media")) {
        auto c = std::make_unique<SmbClient>(SmbClient::Options{.host = m_smb->host(), .port = m_smb->port(), .share = share,
                                                                .username = "vexo", .password = "vexo-pass", .domain = {}});
        const QString code = codeOf(c->connect());
        if (!code.isEmpty())
            qWarning("connect: %s", qPrintable(code));
        return c;
    }

private Q_SLOTS:
    // Qt Test calls this once before the first test. If the server does not start, the test
    // functions are not run, so they may use m_smb without checking it.
    void initTestCase() {
        m_smb = std::make_unique<test::SambaServer>();
        QVERIFY2(m_smb->start(), qPrintable(m_smb->error()));
    }

    // ---- a real Samba

    void listsAFolderOfThreeThousandEntries() {
        const QString folder = m_smb->root() + "/big";
        QSet<QString> expected;
        for (int i = 0; i < 3000; ++i) {
            const QString name = QString("episode %1 with a longer name.mkv").arg(i, 4, 10, QChar('0'));
            // The size follows from the number, i % 7: episode 0003 holds 3 bytes, which the
            // listing must report further down, and every seventh file is empty.
            QVERIFY(writeFile(folder + "/" + name, QByteArray(i % 7, 'x')));
            expected << name;
        }
        // Writing a file and removing it again leaves an empty folder behind that has already been
        // made writable by writeFile().
        QVERIFY(writeFile(folder + "/Extras/.keep", {}) && QFile::remove(folder + "/Extras/.keep"));
        expected << "Extras";
        QVERIFY(writeFile(m_smb->root() + "/top.txt", "top"));
        {
            // A fixed modification time makes the reported time comparable. setFileTime() needs an
            // open file, and the scope closes it before the client lists the folder.
            QFile f(folder + "/episode 0003 with a longer name.mkv");
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(QDateTime(QDate(2021, 6, 1), QTime(12, 0), Qt::UTC), QFileDevice::FileModificationTime));
        }

        auto c = client();
        // The same folder in three spellings: bare, with slashes around it, and with a leading
        // backslash. Each must give the same 3001 entries, 3000 files and one folder.
        for (const QString &path : {QString("big"), QString("/big/"), QString("\\big")}) {
            const Outcome<QList<SmbEntry>> got = run(c->list(path));
            QCOMPARE(got.code, QString());
            // The count is checked before the names because the comparison below goes through a
            // set, which would hide an entry reported twice.
            QCOMPARE(got.value->size(), 3001);
            const QStringList names = namesOf(*got.value);
            QCOMPARE(QSet<QString>(names.begin(), names.end()), expected);
            for (const SmbEntry &e : *got.value) {
                if (e.name == "Extras") {
                    QVERIFY(e.isDir && !e.size);
                } else if (e.name == "episode 0003 with a longer name.mkv") {
                    QCOMPARE(e.size, std::optional<qint64>(3));
                    QCOMPARE(e.modified->toUTC(), QDateTime(QDate(2021, 6, 1), QTime(12, 0), Qt::UTC));
                }
            }
        }
        // The share's root, where "." and ".." never show.
        const Outcome<QList<SmbEntry>> root = run(c->list(""));
        QCOMPARE(root.code, QString());
        QStringList rootNames = namesOf(*root.value);
        rootNames.sort();
        QCOMPARE(rootNames, (QStringList{"big", "top.txt"}));
        // The server's refusal comes through as its status in the code. A missing path and a file
        // listed as if it were a folder give different ones, so callers can tell them apart.
        QCOMPARE(run(c->list("missing")).code, QString("status 0xc0000034"));
        QCOMPARE(run(c->list("top.txt")).code, QString("status 0xc0000103"));
        QVERIFY(QDir(folder).removeRecursively());
        QFile::remove(m_smb->root() + "/top.txt");
    }

    // A folder whose listing takes more than one answer, however large the answers are.
    void listsAFolderLargerThanOneAnswer() {
        const QString folder = m_smb->root() + "/huge";
        QSet<QString> expected;
        // Each name has 4 + 1 + 80 + 4 = 89 characters, 178 bytes in UTF-16. The 6000 names alone
        // come to 1,068,000 bytes, just over 1 MiB, before any of the other fields of an entry.
        const QString longer(80, QChar('n'));
        for (int i = 0; i < 6000; ++i) {
            const QString name = QString("%1 %2.mkv").arg(i, 4, 10, QChar('0')).arg(longer);
            QVERIFY(writeFile(folder + "/" + name, {}));
            expected << name;
        }
        auto c = client();
        const Outcome<QList<SmbEntry>> got = run(c->list("huge"));
        QCOMPARE(got.code, QString());
        QCOMPARE(got.value->size(), 6000);
        const QStringList names = namesOf(*got.value);
        QCOMPARE(QSet<QString>(names.begin(), names.end()), expected);
        QVERIFY(QDir(folder).removeRecursively());  // the share's root stays as other tests expect it
    }

    void readsRangesByteExact() {
        // One byte more than three full reads, so the last read is as short as it can be. The
        // fixed seed gives the same bytes on each run, and random bytes make a swapped or shifted
        // chunk show up.
        QByteArray content(3 * kMiB + 1, Qt::Uninitialized);
        QRandomGenerator rng(47);
        for (char &b : content)
            b = char(rng.bounded(256));
        QVERIFY(writeFile(m_smb->root() + "/film.bin", content));
        auto c = client();
        QCOMPARE(run(c->fileSize("film.bin")).value, std::optional<qint64>(content.size()));
        QCOMPARE(run(c->fileSize("/film.bin")).value, std::optional<qint64>(content.size()));
        QCOMPARE(run(c->fileSize("nothing.bin")).code, QString("status 0xc0000034"));

        // From 0 without an end: 1 MiB reads, the last one a single byte.
        std::unique_ptr<SmbReadStream> whole = c->openRead("film.bin");
        ReadResult r = readAll(*whole);
        QCOMPARE(r.code, QString());
        QCOMPARE(r.chunks, (QList<qsizetype>{kMiB, kMiB, kMiB, 1}));
        QVERIFY(r.data == content);
        QVERIFY(whole->atEnd());

        struct Range {
            qint64 start;
            std::optional<qint64> end;
        };
        // The end is exclusive, so {5, 5} is empty and {kMiB - 3, kMiB + 5} is 8 bytes across a 1
        // MiB edge. {3 * kMiB, none} is the last byte alone, {3 * kMiB + 1, none} starts exactly
        // at the file's end and {5 * kMiB, none} beyond it. Starting at or past the end must give
        // no bytes and no error.
        const Range ranges[] = {
            {0, 0}, {5, 5}, {kMiB - 3, kMiB + 5}, {3 * kMiB, std::nullopt}, {3 * kMiB + 1, std::nullopt},
            {100, 3 * kMiB + 1000}, {2 * kMiB, 2 * kMiB + 1}, {17, 2 * kMiB + 17}, {5 * kMiB, std::nullopt},
        };
        for (const Range &range : ranges) {
            std::unique_ptr<SmbReadStream> s = c->openRead("film.bin", range.start, range.end);
            r = readAll(*s);
            QCOMPARE(r.code, QString());
            // An end past the file is cut to its size. For {100, 3 MiB + 1000} this expects
            // 3,145,729 - 100 = 3,145,629 bytes. A start at or after that end expects nothing.
            const qint64 to = std::min<qint64>(range.end.value_or(content.size()), content.size());
            const QByteArray want = range.start < to ? content.mid(range.start, to - range.start) : QByteArray();
            QVERIFY2(r.data == want, qPrintable(QString("range %1..%2: %3 bytes").arg(range.start).arg(range.end.value_or(-1)).arg(r.data.size())));
            for (qsizetype n : r.chunks)
                QVERIFY(n <= kMiB);
        }
        // A stream stopped early closes its file: the file can be deleted afterwards.
        std::unique_ptr<SmbReadStream> early = c->openRead("film.bin");
        // The first read is what opens the file on the server, so cancel() has a handle to close.
        // After it next() gives an empty chunk, the same as at a normal end, and no error.
        QVERIFY(!run(early->next()).value->isEmpty());
        QCOMPARE(codeOf(early->cancel()), QString());
        QVERIFY(run(early->next()).value->isEmpty());
        // openRead() itself reports nothing about a missing file; the status arrives with the
        // first read.
        QCOMPARE(readAll(*c->openRead("missing.bin")).code, QString("status 0xc0000034"));
        QCOMPARE(codeOf(c->remove("film.bin", false)), QString());
        QVERIFY(!QFile::exists(m_smb->root() + "/film.bin"));
    }

    void renamesAndMoves() {
        QVERIFY(writeFile(m_smb->root() + "/r/a.mkv", "A"));
        QVERIFY(writeFile(m_smb->root() + "/r/b.mkv", "B"));
        QVERIFY(writeFile(m_smb->root() + "/r/sub/inner.txt", "I"));
        auto c = client();
        // Onto an existing name: refused, both files as they were.
        QCOMPARE(codeOf(c->rename("r/a.mkv", "r/b.mkv", false)), QString("status 0xc0000035"));
        QCOMPARE(QFile(m_smb->root() + "/r/b.mkv").size(), qint64(1));
        QVERIFY(QFile::exists(m_smb->root() + "/r/a.mkv"));
        // A folder moved onto an existing file is refused with the same status as a file moved
        // onto a file. The last argument is true when the source is a folder.
        QCOMPARE(codeOf(c->rename("r/sub", "r/a.mkv", true)), QString("status 0xc0000035"));
        // Renames and moves, "/" or "\" written.
        QCOMPARE(codeOf(c->rename("/r/a.mkv", "r/c.mkv", false)), QString());
        // The file goes into the folder first, and then the folder is renamed with it inside. That
        // is why the listing of r/moved must show both c.mkv and inner.txt.
        QCOMPARE(codeOf(c->rename("r\\c.mkv", "r/sub/c.mkv", false)), QString());
        QCOMPARE(codeOf(c->rename("r/sub", "r/moved", true)), QString());
        QStringList names = namesOf(*run(c->list("r/moved")).value);
        names.sort();
        QCOMPARE(names, (QStringList{"c.mkv", "inner.txt"}));
        QCOMPARE(codeOf(c->rename("r/gone.mkv", "r/x.mkv", false)), QString("status 0xc0000034"));
        QVERIFY(QDir(m_smb->root() + "/r").removeRecursively());
    }

    void deletesFoldersWithEverythingInside() {
        const QString base = m_smb->root() + "/tree";
        // The tree has files at four depths. With .keep removed and d.mkv deleted on its own, it
        // also has two empty folders, one directly below tree and one three levels down, which the
        // recursive delete must take as well.
        for (const char *f : {"a.mkv", "one/b.mkv", "one/two/c.mkv", "one/two/three/d.mkv", "empty/.keep", "other/e.srt"})
            QVERIFY(writeFile(base + "/" + f, "data"));
        QVERIFY(QFile::remove(base + "/empty/.keep"));
        QVERIFY(writeFile(m_smb->root() + "/keep.txt", "k"));
        auto c = client();
        QCOMPARE(codeOf(c->remove("tree/one/two/three/d.mkv", false)), QString());
        QVERIFY(!QFile::exists(base + "/one/two/three/d.mkv"));
        QCOMPARE(codeOf(c->remove("/tree/", true)), QString());
        QVERIFY(!QFileInfo::exists(base));
        // A file beside the deleted folder must survive. Deleting the folder a second time gives
        // the status of a missing path and does not count as success.
        QVERIFY(QFile::exists(m_smb->root() + "/keep.txt"));
        QCOMPARE(codeOf(c->remove("tree", true)), QString("status 0xc0000034"));
        QFile::remove(m_smb->root() + "/keep.txt");
    }

    void recursiveDeleteEndsAtLinkLoopsAndLimits() {
        // A link back up makes the folder endless on the server's side.
        const QString loop = m_smb->root() + "/loop";
        QVERIFY(writeFile(loop + "/file.txt", "f"));
        // The link's target is ".", the folder the link lies in, so loop/again is loop itself and
        // each further "again" leads to the same place. A delete that walks into it finds no
        // bottom, and the depth limit has to end it with "too-deep".
        QVERIFY(QFile::link(".", loop + "/again"));
        auto c = client();
        const Outcome<QList<SmbEntry>> deep = run(c->list("loop/again/again/again"));
        QCOMPARE(deep.code, QString());
        QVERIFY(namesOf(*deep.value).contains("again"));
        QCOMPARE(codeOf(c->remove("loop", true)), QString("too-deep"));
        QVERIFY(QFileInfo::exists(loop));

        // A folder with more entries than one delete may visit: nothing of it is deleted.
        const QString many = m_smb->root() + "/many";
        for (int i = 0; i < 30; ++i)
            QVERIFY(writeFile(many + QString("/f%1").arg(i), "x"));
        SmbClient::Limits limits;
        // 30 files against a limit of 20. All 30 must still be there afterwards, so the entries
        // have to be counted before the first one is deleted; deleting while walking would leave a
        // folder half empty.
        limits.deleteEntries = 20;
        c->setLimits(limits);
        QCOMPARE(codeOf(c->remove("many", true)), QString("too-many"));
        QCOMPARE(QDir(many).entryList(QDir::Files).size(), 30);
        // Default limits again: the same delete on the same client now goes through, which shows
        // that the earlier refusal left nothing behind in the client.
        c->setLimits({});
        QCOMPARE(codeOf(c->remove("many", true)), QString());
        QVERIFY(!QFileInfo::exists(many));
        QVERIFY(QFile::remove(loop + "/again"));
        QVERIFY(QDir(loop).removeRecursively());
    }

    void listsSixtySharesOverSeveralFragments() {
        // Needs a server of its own, because the list of shares is set before it starts. The long
        // comments make the answer big: about 108 characters each, so some 13,000 bytes in UTF-16
        // for 60 shares, names not counted.
        test::SambaServer::Options o;
        for (int i = 0; i < 60; ++i)
            o.shares.append({.name = QString("share%1-with-a-long-name").arg(i, 2, 10, QChar('0')),
                             .comment = QString("Films and series of room %1 ").arg(i) + QString(80, 'r')});
        // A share that must not show up in the result: the expected list has the 60 numbered names
        // and nothing else.
        o.shares.append({.name = "hidden$"});
        test::SambaServer smb(o);
        QVERIFY2(smb.start(), qPrintable(smb.error()));
        SmbClient c({.host = smb.host(), .port = smb.port(), .share = "IPC$", .username = "vexo", .password = "vexo-pass"});
        QCOMPARE(codeOf(c.connect()), QString());
        const Outcome<QStringList> got = run(c.listShares());
        QCOMPARE(got.code, QString());
        QStringList expected;
        for (int i = 0; i < 60; ++i)
            expected << QString("share%1-with-a-long-name").arg(i, 2, 10, QChar('0'));
        QStringList names = *got.value;
        names.sort();
        QCOMPARE(names, expected);
        // The pipe was closed: a second listing on the same client works the same way.
        QCOMPARE(run(c.listShares()).value->size(), 60);
    }



    // ---- a scripted server

    void shareListsInPagesAndPipeReads() {
        ScriptedServer server;
        // State kept between requests: an IOCTL fills the pipe, and the READs that follow empty it
        // piece by piece. resumes records the resume handle of each enumeration request, to be
        // compared at the end.
        QList<QByteArray> pipe;  // what waits in the pipe after an IOCTL
        QList<quint32> resumes;
        server.answer = [&](const QByteArray &request) -> QList<QByteArray> {
            switch (commandOf(request)) {
            case SmbClient::create:
                return {ScriptedServer::reply(request, 0, createAnswer(0, 'p'))};
            case SmbClient::closeFile:
                return {ScriptedServer::reply(request, 0, hex("3c00"))};
            case SmbClient::ioctl: {
                // The RPC message starts after the 64-byte header and the 56 bytes of fixed IOCTL
                // fields. Its byte 2 is the packet type; 11 is a bind, which has to be
                // acknowledged before the list is asked for.
                const QByteArray rpc = request.mid(64 + 56);
                if (rpc[2] == 11)
                    return {ScriptedServer::reply(request, 0, ioctlAnswer(test::rpcBindAck()))};
                // The resume handle is the last u32 of the enumeration request. It is 0 on the
                // first page; the second must carry the 40 that page one handed out, and so gets
                // the shares 40-0 to 40-39.
                const quint32 resume = smb::u32(rpc, rpc.size() - 4);
                resumes << resume;
                QList<test::ShareRecord> shares;
                for (int i = 0; i < 40; ++i)
                    shares.append({QString("%1-%2").arg(resume).arg(i), 0, QString(60, 'm')});
                // Page one says "more data" with resume handle 40; page two ends the list.
                const QByteArray stub = test::shareStub(shares, resume == 0 ? 40 : 80, resume == 0 ? 234 : 0);
                // The 40 comments of 60 characters alone are 4800 bytes in UTF-16, so a page
                // cannot fit into the IOCTL's 3000 bytes. The client has to read the pipe and join
                // several fragments before it can parse the list.
                const QByteArray all = test::rpcFragments(stub, 1000);
                // The IOCTL carries the first 3000 bytes; the rest is read from the pipe in
                // pieces of 2000.
                pipe.clear();
                for (qsizetype at = 3000; at < all.size(); at += 2000)
                    pipe << all.mid(at, 2000);
                return {ScriptedServer::reply(request, SmbClient::kStatusBufferOverflow, ioctlAnswer(all.left(3000)))};
            }
            case SmbClient::read:
                if (pipe.isEmpty())
                    return {ScriptedServer::reply(request, SmbClient::kStatusEndOfFile, hex("0900"))};
                return {ScriptedServer::reply(request, pipe.size() > 1 ? SmbClient::kStatusBufferOverflow : 0, readAnswer(pipe.takeFirst()))};
            }
            return ScriptedServer::plainSignIn(request);
        };
        SmbClient c({.host = "127.0.0.1", .port = server.port(), .share = "IPC$"});
        QCOMPARE(codeOf(c.connect()), QString());
        const Outcome<QStringList> got = run(c.listShares());
        QCOMPARE(got.code, QString());
        QCOMPARE(got.value->size(), 80);
        QCOMPARE(got.value->first(), QString("0-0"));
        QCOMPARE(got.value->last(), QString("40-39"));
        // Exactly two enumeration requests: the client passes on the handle it was given and stops
        // once a page no longer says that more follows.
        QCOMPARE(resumes, (QList<quint32>{0, 40}));
        QCOMPARE(commandsAfterSignIn(server).last(), quint16(SmbClient::closeFile));
    }

    void shareListFailuresCloseThePipe() {
        // One scripted conversation: the answer to the bind, the answer to the enumeration, and
        // the expected code. names counts only when code is empty.
        struct Case {
            const char *name;
            QByteArray bindAnswer;
            QByteArray enumAnswer;
            QString code;
            int names;
        };
        const QByteArray good = test::rpcFragments(test::shareStub({{"media", 0, "m"}}));
        // The list cut after 30 bytes is followed by END_OF_FILE on the pipe, so waiting for the
        // rest must end in "rpc-fault" and not go on forever. A complete answer whose stub makes
        // no sense is different: it gives an empty list without an error.
        const Case cases[] = {
            {"bind refused", test::rpcFragments("x", 4256, 13), good, "rpc-bind", 0},
            {"fault", test::rpcBindAck(), test::rpcFragments("\x05\0\0\x1c", 4256, 3), "rpc-fault", 0},
            {"fragments never complete", test::rpcBindAck(), good.left(30), "rpc-fault", 0},
            {"malformed stub", test::rpcBindAck(), test::rpcFragments("abcdefgh"), "", 0},
            {"one share", test::rpcBindAck(), good, "", 1},
        };
        for (const Case &k : cases) {
            // A fresh server for each case, so its received list holds the requests of this case
            // alone and the check for the final close cannot be met by an earlier one.
            ScriptedServer server;
            server.answer = [&](const QByteArray &request) -> QList<QByteArray> {
                switch (commandOf(request)) {
                case SmbClient::create:
                    return {ScriptedServer::reply(request, 0, createAnswer(0, 'p'))};
                case SmbClient::closeFile:
                    return {ScriptedServer::reply(request, 0, hex("3c00"))};
                case SmbClient::ioctl:
                    return {ScriptedServer::reply(request, 0, ioctlAnswer(request[64 + 56 + 2] == 11 ? k.bindAnswer : k.enumAnswer))};
                case SmbClient::read:
                    return {ScriptedServer::reply(request, SmbClient::kStatusEndOfFile, hex("0900"))};
                }
                return ScriptedServer::plainSignIn(request);
            };
            SmbClient c({.host = "127.0.0.1", .port = server.port(), .share = "IPC$"});
            QCOMPARE(codeOf(c.connect()), QString());
            const Outcome<QStringList> got = run(c.listShares());
            QVERIFY2(got.code == k.code, k.name);
            // Only a successful outcome has a value to look at; with an error code the optional is
            // empty.
            if (k.code.isEmpty())
                QVERIFY2(got.value->size() == k.names, k.name);
            QVERIFY2(commandsAfterSignIn(server).last() == SmbClient::closeFile, k.name);
        }
    }

    void readStreamsOnAScriptedServer() {
        ScriptedServer server;
        QByteArray file(2500, 'z');
        bool breakReads = false;
        server.answer = [&](const QByteArray &request) -> QList<QByteArray> {
            switch (commandOf(request)) {
            case SmbClient::create:
                return {ScriptedServer::reply(request, 0, createAnswer(quint64(file.size()), 'f'))};
            case SmbClient::closeFile:
                return {ScriptedServer::reply(request, 0, hex("3c00"))};
            case SmbClient::read: {
                // In a READ request the length is at byte 4 and the offset at byte 8 of the body,
                // which follows the 64-byte header. An offset at or past the size gets
                // END_OF_FILE; mid() cuts a longer read at the file's end.
                const quint64 offset = smb::u64(request, 64 + 8);
                const quint32 length = smb::u32(request, 64 + 4);
                if (offset >= quint64(file.size()))
                    return {ScriptedServer::reply(request, SmbClient::kStatusEndOfFile, hex("0900"))};
                QByteArray a = readAnswer(file.mid(qsizetype(offset), length));
                // Byte 4 is the low byte of the data length. The whole file is 2500 bytes, 0x09c4;
                // with 0xff in that byte the answer claims 0x09ff, 2559 bytes, 59 more than it
                // holds.
                if (breakReads)
                    a[4] = char(0xff);  // a data length past the answer
                return {ScriptedServer::reply(request, 0, a)};
            }
            }
            return ScriptedServer::plainSignIn(request);
        };
        SmbClient c({.host = "127.0.0.1", .port = server.port(), .share = "s"});
        QCOMPARE(codeOf(c.connect()), QString());
        QCOMPARE(c.maxReadSize(), quint32(65536));  // a 2.0.2 server without large transfers

        // Nothing goes out before the first read; start == end opens, reads nothing, closes.
        std::unique_ptr<SmbReadStream> empty = c.openRead("a.bin", 7, 7);
        // Gives a request that was sent too early the time to arrive; without the wait, the empty
        // list below would prove little.
        test::settle(20);
        QVERIFY(commandsAfterSignIn(server).isEmpty());
        QCOMPARE(readAll(*empty).data, QByteArray());
        QCOMPARE(commandsAfterSignIn(server), (QList<quint16>{SmbClient::create, SmbClient::closeFile}));

        // At the end of the file: END_OF_FILE ends the stream without an error.
        server.received.clear();
        ReadResult r = readAll(*c.openRead("a.bin", 2500));
        QCOMPARE(r.code, QString());
        QVERIFY(r.data.isEmpty());
        QCOMPARE(commandsAfterSignIn(server), (QList<quint16>{SmbClient::create, SmbClient::read, SmbClient::closeFile}));

        // An exact end at the file's end needs no extra read.
        server.received.clear();
        r = readAll(*c.openRead("a.bin", 500, 2500));
        QCOMPARE(r.data, file.mid(500));
        QCOMPARE(commandsAfterSignIn(server), (QList<quint16>{SmbClient::create, SmbClient::read, SmbClient::closeFile}));

        // A broken answer fails the stream after its file is closed.
        server.received.clear();
        breakReads = true;
        r = readAll(*c.openRead("a.bin"));
        QCOMPARE(r.code, QString("bad-answer"));
        QCOMPARE(commandsAfterSignIn(server), (QList<quint16>{SmbClient::create, SmbClient::read, SmbClient::closeFile}));
    }

    // A server of large transfers that grants `grant` credits per answer: READs of 1 MiB (16
    // credits each) go out several at once as far as the credits allow, never more than the
    // stream's window, and the bytes still come in file order. A file that turns out shorter
    // than its CREATE answer said ends the stream where its data ends.
    void readsKeepSeveralRequestsInFlightWithinTheCredits_data() {
        QTest::addColumn<int>("grant");
        QTest::addColumn<qint64>("served");  // bytes the server really has
        QTest::addColumn<int>("mostInFlight");
        // A 1 MiB READ costs 16 credits. With one credit an answer the balance never gets that
        // far, so a READ may go out only while no other is outstanding. Three at once need 48
        // credits and a fourth would need 64, so the second row also pins down how the credits are
        // counted during sign-in.
        QTest::newRow("one credit an answer: one at a time") << 1 << 12 * kMiB << 1;
        QTest::newRow("16 credits an answer: three") << 16 << 12 * kMiB << 3;
        QTest::newRow("64 credits an answer: the whole window") << 64 << 12 * kMiB << SmbReadStream::kReadsInFlight;
        QTest::newRow("the file ends early") << 64 << 5 * kMiB + 77 << SmbReadStream::kReadsInFlight;
    }
    void readsKeepSeveralRequestsInFlightWithinTheCredits() {
        QFETCH(int, grant);
        QFETCH(qint64, served);
        QFETCH(int, mostInFlight);
        const qint64 announced = 12 * kMiB;
        QByteArray file(served, Qt::Uninitialized);
        // i * 131 alone repeats every 256 bytes, so all 1 MiB chunks would look alike and a wrong
        // order would pass. The second term changes every 7919 bytes: the byte at 0 is 0, the one
        // at 1 MiB is 132.
        for (qint64 i = 0; i < served; ++i)
            file[i] = char((i * 131 + i / 7919) & 0xff);
        ScriptedServer server;
        // READ answers wait here until no new READ has come for 30 ms, since each READ starts the
        // timer again. The number held at that moment is how many the client had in flight
        // together, and most keeps the highest.
        QList<QByteArray> held;
        int most = 0;
        // Both are running totals over the connection: the credits the client has been given,
        // starting with the one an SMB2 client may use before any answer, and the credits its
        // requests have cost.
        qint64 granted = 1, charged = 0;
        bool overdrawn = false;
        QTimer release;
        release.setSingleShot(true);
        release.setInterval(30);
        QObject::connect(&release, &QTimer::timeout, [&] {
            most = std::max(most, int(held.size()));
            // held is emptied before the answers go out, so READs that the client sends in reply
            // gather as the next batch.
            for (const QByteArray &r : std::exchange(held, {})) {
                granted += grant;  // the client learns of them only now
                server.push(r);
            }
        });
        // Writes the grant into the header's credit field, bytes 14 and 15, low byte first. With
        // now = false the credits are not counted yet: a held answer has not reached the client,
        // and counting it early would hide an overdraft.
        auto granting = [&](QByteArray r, bool now = true) {
            r[14] = char(grant & 0xff);
            r[15] = char(grant >> 8);
            if (now)
                granted += grant;
            return r;
        };
        server.answer = [&](const QByteArray &request) -> QList<QByteArray> {
            // Bytes 6 and 7 of the header are the request's credit charge. The sum is taken for
            // every command, sign-in included, because all of them draw on the same balance.
            charged += smb::u16(request, 6);
            // Beyond the granted credits only with nothing else outstanding.
            if (charged > granted && !held.isEmpty())
                overdrawn = true;
            switch (commandOf(request)) {
            case SmbClient::negotiate: {
                SmbWriter w;
                // The three limits of 8 MiB would allow larger reads than 1 MiB, so the chunk size
                // checked below is the client's own bound, not the server's.
                w.u16(65).u16(1).u16(0x0210).u16(0).bytes(QByteArray(16, 'g')).u32(0x4).u32(8 << 20).u32(8 << 20).u32(8 << 20);
                w.u64(0).u64(0).u16(0).u16(0).u32(0);
                return {granting(ScriptedServer::reply(request, 0, w.data()))};
            }
            case SmbClient::create:
                return {granting(ScriptedServer::reply(request, 0, createAnswer(quint64(announced), 'f')))};
            case SmbClient::closeFile:
                return {granting(ScriptedServer::reply(request, 0, hex("3c00")))};
            case SmbClient::read: {
                const quint64 offset = smb::u64(request, 64 + 8);
                const quint32 length = smb::u32(request, 64 + 4);
                // When the file ends early at 5 MiB + 77, the READ at 5 MiB gets 77 bytes and
                // those from 6 MiB on get END_OF_FILE, though the CREATE answer announced 12 MiB.
                // The client may have sent several of them already; the stream must end after the
                // 77 bytes, without an error.
                held << granting(offset >= quint64(file.size())
                                     ? ScriptedServer::reply(request, SmbClient::kStatusEndOfFile, hex("0900"))
                                     : ScriptedServer::reply(request, 0, readAnswer(file.mid(qsizetype(offset), length))),
                                 false);
                release.start();
                return {};
            }
            }
            QList<QByteArray> out;
            // Sign-in answers carry the grant too, so the client enters its first READ with the
            // credits collected up to then.
            for (const QByteArray &r : ScriptedServer::plainSignIn(request))
                out << granting(r);
            return out;
        };
        SmbClient c({.host = "127.0.0.1", .port = server.port(), .share = "s"});
        QCOMPARE(codeOf(c.connect()), QString());
        QVERIFY(c.largeTransfers());
        const ReadResult r = readAll(*c.openRead("big.bin"));
        QCOMPARE(r.code, QString());
        // The sizes are compared first, for a failure message with numbers in it; the 12 MiB of
        // content only as true or false.
        QCOMPARE(r.data.size(), file.size());
        QVERIFY(r.data == file);
        for (qsizetype n : r.chunks)
            QVERIFY(n <= kMiB);
        QCOMPARE(most, mostInFlight);
        QVERIFY(!overdrawn);
        QCOMPARE(commandsAfterSignIn(server).last(), SmbClient::closeFile);
    }

    void aListingThatNeverEndsStops() {
        ScriptedServer server;
        int queries = 0;
        server.answer = [&](const QByteArray &request) -> QList<QByteArray> {
            switch (commandOf(request)) {
            case SmbClient::create:
                return {ScriptedServer::reply(request, 0, createAnswer(0, 'd'))};
            case SmbClient::closeFile:
                return {ScriptedServer::reply(request, 0, hex("3c00"))};
            case SmbClient::queryDirectory:
                // Every query succeeds with the same two entries, and the answer that ends a
                // listing never comes. Only the client's own limit can stop it.
                ++queries;
                return {ScriptedServer::reply(request, 0, queryAnswer(test::dirBuffer({test::dirEntry("same", 0x20, 1, 0),
                                                                                        test::dirEntry("../../etc", 0x20, 1, 0)})))};
            }
            return ScriptedServer::plainSignIn(request);
        };
        SmbClient c({.host = "127.0.0.1", .port = server.port(), .share = "s"});
        QCOMPARE(codeOf(c.connect()), QString());
        SmbClient::Limits limits;
        limits.listEntries = 50;
        c.setLimits(limits);
        QCOMPARE(run(c.list("x")).code, QString("too-many"));
        // One entry counts per answer: 50 answers reach the limit of 50 and the 51st goes over it.
        // If "../../etc" were taken into the list as well, 26 queries would be enough.
        QCOMPARE(queries, 51);
        QCOMPARE(commandsAfterSignIn(server).last(), quint16(SmbClient::closeFile));
        // The first request restarts the scan, later ones go on.
        const QList<QByteArray> &got = server.received;
        // The flags byte is at offset 3 of the query's body, after the 64-byte header.
        QList<quint8> flags;
        for (const QByteArray &q : got)
            if (commandOf(q) == SmbClient::queryDirectory)
                flags << quint8(q[64 + 3]);
        QCOMPARE(flags.first(), quint8(1));
        QCOMPARE(flags.last(), quint8(0));
    }
};

// The guiless main makes a QCoreApplication: the event loop that sockets, timers and coroutines
// need, without a display.
QTEST_GUILESS_MAIN(TestSmbFiles)
#include "tst_smb_files.moc"
