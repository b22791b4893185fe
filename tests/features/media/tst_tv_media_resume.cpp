// The resume store of home-media files: what a save keeps and skips, when a file counts as
// resumable or watched, marks, re-keying under a folder or a server, the cap, and the file
// itself: its exact bytes, members of the wrong shape, atomic replacement under a kill, damaged
// and unreadable files, a late bind and a folder that refuses writes for a while.
#include "core/clock.h"
#include "core/json_file.h"
#include "features/media/tv_media_resume.h"
#include "support/test_support.h"

#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <cstdlib>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace vexo;

namespace {

constexpr qint64 kStart = 1767225600000;  // the manual clock's start

QString key(const QString &entry) { return TvMediaResume::keyFor(QStringLiteral("srv"), entry); }

QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Takes the file-permission override away from this thread while alive, so a test running as
// root meets read-only folders and unreadable files as a user does. The store reads on this
// thread, and its writer thread starts from here with this thread's rights.
class NoPermissionOverride {
public:
    NoPermissionOverride() {
        m_head.version = _LINUX_CAPABILITY_VERSION_3;
        m_head.pid = 0;
        if (syscall(SYS_capget, &m_head, m_saved) != 0)
            return;
        __user_cap_data_struct dropped[2] = {m_saved[0], m_saved[1]};
        dropped[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        m_ok = syscall(SYS_capset, &m_head, dropped) == 0;
    }
    ~NoPermissionOverride() {
        if (m_ok)
            syscall(SYS_capset, &m_head, m_saved);
    }
    bool ok() const { return m_ok; }

private:
    __user_cap_header_struct m_head{};
    __user_cap_data_struct m_saved[2]{};
    bool m_ok = false;
};

// A store on its own file in a private folder, on the manual clock.
struct Bound {
    ManualClockScope clock;
    test::DataDir dir;
    QString path = dir.file("tv_media_resume.json");
    TvMediaResume r;
    Bound() { r.bind(path); }
    // The file once the writes on their way have landed.
    QByteArray bytes() {
        r.waitForWrites();
        return readAll(path);
    }
    void advance(qint64 ms) { clock.clock.advance(ms); }
};

// The child process of the kill test: a stream of saves, each reported after it returned with
// the number of writes on the disk. Every other save waits for the writer, so the kill finds
// it in the middle of a write as often as between two.
int childSaves(const QString &path) {
    TvMediaResume r;
    r.bind(path);
    for (int i = 0; i < 999; ++i) {
        r.save(key(QStringLiteral("/f%1.mkv").arg(i)), 60000 + i, 600000);
        if (i % 2 == 1)
            r.waitForWrites();
        std::printf("%d %d\n", i, r.writesDone());
        std::fflush(stdout);
    }
    return 0;
}

// The child of the quit test: a full store, a last change, and the event loop quits at once.
// The process then ends without running any destructor, as a platform ending it would.
int childQuits(QCoreApplication &app, const QString &path) {
    TvMediaResume *r = TvMediaResume::instance();
    r->bind(path);
    QTimer::singleShot(0, &app, [&app, r] {
        QStringList keys;
        for (int i = 0; i < TvMediaResume::kMaxKeys; ++i)
            keys << key(QStringLiteral("/Series/Season %1/Episode %2 1080p.mkv").arg(i / 20).arg(i));
        r->setWatchedMany(keys, true);
        for (int i = 0; i < 20; ++i)
            r->save(keys[i], 60000 + i * 5000, 3600000);
        r->save(key("/last.mkv"), 123000, 3600000);
        app.quit();
    });
    app.exec();
    std::_Exit(0);
}

int runChild(QProcess &child, const QString &path, const char *mode) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VEXO_RESUME_CHILD", path);
    env.insert("VEXO_RESUME_CHILD_MODE", mode);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    return child.waitForStarted();
}

}  // namespace

class TestTvMediaResume : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void savesSkipZeroAndSmallSteps() {
        Bound b;
        const QString k = key("/a.mkv");
        b.r.save(k, 500, 3600000);
        QCOMPARE(b.r.pointOf(k)->position, 500);
        const int writes = b.r.writeCount();
        b.r.save(k, 1400, 3600000);  // 900 ms from the stored one
        QCOMPARE(b.r.pointOf(k)->position, 500);
        QCOMPARE(b.r.writeCount(), writes);
        b.r.save(k, 1500, 3600000);
        QCOMPARE(b.r.pointOf(k)->position, 1500);
        b.r.save(key("/b.mkv"), 0, 3600000);
        b.r.save(key("/c.mkv"), -5, 3600000);
        QVERIFY(!b.r.pointOf(key("/b.mkv")) && !b.r.pointOf(key("/c.mkv")));
        QCOMPARE(b.r.writeCount(), writes + 1);
    }

    void resumableFinishedAndProgress_data() {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<bool>("resumable");
        QTest::addColumn<bool>("watched");
        QTest::addColumn<double>("progress");  // -1: none
        QTest::newRow("15 000 ms is not yet") << qint64(15000) << qint64(3600000) << false << false << -1.0;
        QTest::newRow("15 001 ms resumes") << qint64(15001) << qint64(3600000) << true << false << 15001.0 / 3600000;
        QTest::newRow("exactly 90 s left") << qint64(3510000) << qint64(3600000) << false << true << -1.0;
        QTest::newRow("95 % of a long recording") << qint64(38000000) << qint64(40000000) << false << true << -1.0;
        QTest::newRow("just under 95 %") << qint64(37999000) << qint64(40000000) << true << false << 37999000.0 / 40000000;
        QTest::newRow("no duration") << qint64(20000) << qint64(0) << true << false << -1.0;
        QTest::newRow("far in, no duration") << qint64(99000000) << qint64(0) << true << false << -1.0;
    }
    void resumableFinishedAndProgress() {
        QFETCH(qint64, position);
        QFETCH(qint64, duration);
        QFETCH(bool, resumable);
        QFETCH(bool, watched);
        QFETCH(double, progress);
        Bound b;
        b.advance(5000);
        const QString k = key("/f.mkv");
        b.r.save(k, position, duration);
        QCOMPARE(b.r.resumeAt(k), resumable ? std::optional<qint64>(position) : std::nullopt);
        QCOMPARE(b.r.isWatched(k), watched);
        const TvMediaResume::Point p = *b.r.pointOf(k);
        QCOMPARE(p.savedAt, kStart + 5000);
        QCOMPARE(p.watchedAt, watched ? std::optional<qint64>(kStart + 5000) : std::nullopt);
        const std::optional<double> got = b.r.progressOf(k);
        if (progress < 0)
            QVERIFY(!got);
        else
            QCOMPARE(*got, progress);
    }

    void aRewatchHidesTheMarkUntilItEndsOrGoesBack() {
        Bound b;
        const QString k = key("/film.mkv");
        b.r.save(k, 3550000, 3600000);
        QVERIFY(b.r.isWatched(k));
        b.advance(86400000);
        b.r.save(k, 600000, 3600000);  // a rewatch under way
        QVERIFY(!b.r.isWatched(k));
        QCOMPARE(b.r.pointOf(k)->watchedAt, std::optional<qint64>(kStart));  // kept for later
        QCOMPARE(b.r.resumeAt(k), std::optional<qint64>(600000));
        b.r.save(k, 10000, 3600000);  // back near the start
        QVERIFY(b.r.isWatched(k));
        b.r.save(k, 600000, 3600000);
        QVERIFY(!b.r.isWatched(k));
        b.r.save(k, 3400000, 3600000);  // within the closing 300 000 ms
        QVERIFY(b.r.isWatched(k));
        QCOMPARE(b.r.pointOf(k)->watchedAt, std::optional<qint64>(kStart));
    }

    void aFinishedThreeValueEntryIsWatchedSinceItsSave() {
        Bound b;
        const QString k = key("/old.mkv");
        QVERIFY(writeBytes(b.path, "{\"srv\\u0000/old.mkv\":[3550000,3600000,1700000000000]}"));
        TvMediaResume r;
        r.bind(b.path);
        QVERIFY(r.isWatched(k));
        QVERIFY(!r.resumeAt(k));
        b.advance(1000);
        r.save(k, 60000, 3600000);  // started again: the old finish is kept as its fourth value
        QCOMPARE(r.pointOf(k)->watchedAt, std::optional<qint64>(1700000000000));
        QVERIFY(!r.isWatched(k));
        r.save(k, 3500000, 3600000);
        QVERIFY(r.isWatched(k));
    }

    void marks() {
        Bound b;
        b.advance(1000);
        const QString none = key("/none.mkv");
        b.r.setWatched(none, true);
        QCOMPARE(*b.r.pointOf(none), (TvMediaResume::Point{1, 1, kStart + 1000, kStart + 1000}));
        const QString film = key("/film.mkv");
        b.r.save(film, 60000, 5400000);
        b.advance(1000);
        b.r.setWatched(film, true);
        QCOMPARE(*b.r.pointOf(film), (TvMediaResume::Point{5400000, 5400000, kStart + 2000, kStart + 2000}));
        int writes = b.r.writeCount();
        b.r.setWatched(film, true);  // already watched: nothing changes
        QCOMPARE(b.r.writeCount(), writes);
        b.r.setWatched(film, false);  // the resume point goes with the mark
        QVERIFY(!b.r.pointOf(film));
        QCOMPARE(b.r.writeCount(), writes + 1);
        b.r.setWatched(film, false);  // nothing to remove: no write
        QCOMPARE(b.r.writeCount(), writes + 1);
    }

    void setWatchedManyWritesOnce() {
        Bound b;
        QStringList keys;
        for (int i = 0; i < 500; ++i)
            keys << key(QStringLiteral("/s/e%1.mkv").arg(i));
        const int writes = b.r.writeCount();
        b.r.setWatchedMany(keys, true);
        QCOMPARE(b.r.writeCount(), writes + 1);
        b.r.waitForWrites();
        QCOMPARE(b.r.writesDone(), b.r.writeCount());
        TvMediaResume back;
        back.bind(b.path);
        QCOMPARE(back.count(), 500);
        QVERIFY(back.isWatched(keys.last()));
        b.r.setWatchedMany(keys.mid(0, 250), false);
        QCOMPARE(b.r.writeCount(), writes + 2);
        QCOMPARE(b.r.count(), 250);
        // The writes come back after the loop: the next single change writes again.
        b.r.save(key("/x.mkv"), 60000, 600000);
        QCOMPARE(b.r.writeCount(), writes + 3);
    }

    void evictsTheOldestSavedAtAboveAThousand() {
        Bound b;
        // "a" and "b" share the oldest time; "a" comes first. "z" is first in order but newer.
        b.r.save(key("/z"), 60000, 0);
        b.advance(10);
        b.r.save(key("/a"), 60000, 0);
        b.r.save(key("/b"), 60000, 0);
        for (int i = 0; i < 997; ++i) {
            b.advance(10);
            b.r.save(key(QStringLiteral("/f%1").arg(i)), 60000, 0);
        }
        b.advance(10);
        b.r.save(key("/z"), 70000, 0);  // an existing key: its place stays, nothing goes
        QCOMPARE(b.r.count(), 1000);
        QCOMPARE(b.r.keys().first(), key("/z"));
        b.r.save(key("/new1"), 60000, 0);
        QCOMPARE(b.r.count(), 1000);
        QVERIFY(!b.r.pointOf(key("/a")));
        QVERIFY(b.r.pointOf(key("/b")) && b.r.pointOf(key("/z")));
        b.r.save(key("/new2"), 60000, 0);
        QVERIFY(!b.r.pointOf(key("/b")));
        QVERIFY(b.r.pointOf(key("/f0")));
        b.r.waitForWrites();
        TvMediaResume back;
        back.bind(b.path);
        QCOMPARE(back.count(), 1000);
    }

    void reKeysUnderAFolder() {
        Bound b;
        const QString other = TvMediaResume::keyFor("other", "/A/x.mkv");
        for (const char *p : {"/A", "/A/x.mkv", "/A/s/y.mkv", "/AB/z.mkv", "/C.mkv"})
            b.r.save(key(p), 60000, 600000);
        b.r.save(other, 60000, 600000);
        b.r.moveEntry("srv", "/A/", "/B");
        QStringList expected{key("/AB/z.mkv"), key("/C.mkv"), other, key("/B"), key("/B/x.mkv"), key("/B/s/y.mkv")};
        QCOMPARE(b.r.keys(), expected);  // moved entries go to the end, in their order
        const int writes = b.r.writeCount();
        b.r.moveEntry("srv", "/nothing", "/B");
        QCOMPARE(b.r.writeCount(), writes);
        b.r.forgetEntry("srv", "/B/");
        expected = QStringList{key("/AB/z.mkv"), key("/C.mkv"), other};
        QCOMPARE(b.r.keys(), expected);
        b.r.forgetEntry("srv", "/B");
        QCOMPARE(b.r.writeCount(), writes + 1);
        b.r.forgetConnection("srv");
        QCOMPARE(b.r.keys(), QStringList{other});
        b.r.forgetConnection("sr");  // a prefix of another id is not that server
        QCOMPARE(b.r.keys(), QStringList{other});
        b.r.clear();
        QCOMPARE(b.bytes(), QByteArray("{}"));
    }

    void theFileIsCompactWithEscapedNulAndIntegers() {
        Bound b;
        b.r.save(key("/a.mkv"), 60000, 600000);
        b.advance(1);
        b.r.save(key("/b.mkv"), 599000, 600000);
        const QByteArray expected = QByteArray("{\"srv\\u0000/a.mkv\":[60000,600000,1767225600000],") +
                                    "\"srv\\u0000/b.mkv\":[599000,600000,1767225600001,1767225600001]}";
        QCOMPARE(b.bytes(), expected);
        // Names with quotes, line breaks and Turkish letters are written as the JSON encoder writes them.
        const QString odd = TvMediaResume::keyFor("s\"v", QString::fromUtf8("/Dizi\\Bölüm\n\t\x01İ.mkv"));
        b.r.save(odd, 60000, 0);
        const QByteArray bytes = b.bytes();
        QCOMPARE(bytes, QByteArray::fromStdString(Json::parse(bytes.toStdString()).dump()));
        TvMediaResume back;
        back.bind(b.path);
        QCOMPARE(back.resumeAt(odd), std::optional<qint64>(60000));
        QCOMPARE(back.keys().first(), key("/a.mkv"));
    }

    void membersOfTheWrongShapeAreSkipped() {
        Bound b;
        const QByteArray nul = "\\u0000";
        QVERIFY(writeBytes(b.path, "{\"srv" + nul + "/1\":[60000,600000,1]," + "\"srv" + nul + "/two\":[60000,600000]," +
                                       "\"srv" + nul + "/2\":[60000,600000,1,2]," + "\"srv" + nul + "/frac\":[60000.5,600000,1]," +
                                       "\"srv" + nul + "/text\":[\"60000\",600000,1]," + "\"srv" + nul + "/five\":[1,2,3,4,5]," +
                                       "\"srv" + nul + "/null\":[60000,600000,null]," + "\"srv" + nul + "/obj\":{\"a\":1}," +
                                       "\"srv" + nul + "/3\":[70000,0,1]}"));
        TvMediaResume r;
        r.bind(b.path);
        QCOMPARE(r.keys(), (QStringList{key("/1"), key("/2"), key("/3")}));
        QCOMPARE(r.pointOf(key("/2"))->watchedAt, std::optional<qint64>(2));
        QVERIFY(!r.keptAsidePath());
        r.save(key("/4"), 60000, 0);  // the next write leaves the bad members out
        r.waitForWrites();
        QVERIFY(!b.bytes().contains("frac"));
        QVERIFY(b.bytes().contains("/3"));
    }

    void aKilledWriterLeavesItsLastCompleteFile() {
        Bound b;
        QProcess child;
        QVERIFY(runChild(child, b.path, "stream"));
        int lastDone = -1;
        int landed = 0;
        QByteArray out;
        const auto readLines = [&] {
            out += child.readAllStandardOutput();
            const qsizetype end = out.lastIndexOf('\n');
            if (end < 0)
                return;
            const QList<QByteArray> last = out.left(end).split('\n').last().split(' ');
            lastDone = last.value(0).toInt();
            landed = last.value(1).toInt();
        };
        QVERIFY(test::waitFor([&] {
            readLines();
            return lastDone >= 120;
        }));
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished());
        readLines();
        QVERIFY(lastDone < 998);  // killed in the stream, not after it
        // A new start reads one whole write: at least the one reported on the disk, at most
        // the saves reported done and one more, and exactly the entries of that save.
        TvMediaResume back;
        back.bind(b.path);
        QVERIFY(!back.keptAsidePath());
        QVERIFY2(back.count() >= landed && back.count() <= lastDone + 2,
                 qPrintable(QStringLiteral("%1 of %2..%3").arg(back.count()).arg(landed).arg(lastDone + 2)));
        const QString first = key("/f0.mkv");
        QVERIFY(first.contains(QChar(u'\0')));
        for (int i = 0; i < back.count(); ++i) {
            QCOMPARE(back.keys().at(i), key(QStringLiteral("/f%1.mkv").arg(i)));
            QCOMPARE(back.resumeAt(back.keys().at(i)), std::optional<qint64>(60000 + i));
        }
    }

    // A change made just before the app quits is on the disk when the process ends.
    void aQuitRightAfterAChangeStillWritesIt() {
        Bound b;
        QProcess child;
        QVERIFY(runChild(child, b.path, "quit"));
        QVERIFY(child.waitForFinished());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        TvMediaResume back;
        back.bind(b.path);
        QCOMPARE(back.count(), TvMediaResume::kMaxKeys);
        QCOMPARE(back.resumeAt(key("/last.mkv")), std::optional<qint64>(123000));
    }

    // Changes made while a write is on its way go out together: every one of them lands.
    void changesDuringAWriteGoOutInTheNext() {
        Bound b;
        for (int i = 0; i < 200; ++i)
            b.r.save(key(QStringLiteral("/c%1.mkv").arg(i)), 60000 + i, 600000);
        QCOMPARE(b.r.writeCount(), 200);
        QVERIFY(test::await(b.r.flush()));
        QCOMPARE(b.r.writesDone(), 200);
        QVERIFY(!b.r.lastWriteFailed());
        TvMediaResume back;
        back.bind(b.path);
        QCOMPARE(back.keys(), b.r.keys());
        QCOMPARE(back.resumeAt(key("/c199.mkv")), std::optional<qint64>(60199));
    }

    void aDamagedFileIsKeptAside_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("cut off") << QByteArray("{\"srv\\u0000/a.mkv\":[60000,6");
        QTest::newRow("not JSON") << QByteArray("resume points");
        QTest::newRow("not an object") << QByteArray("[[60000,600000,1]]");
        QTest::newRow("empty") << QByteArray();
    }
    void aDamagedFileIsKeptAside() {
        QFETCH(QByteArray, bytes);
        Bound b;
        QVERIFY(writeBytes(b.path, bytes));
        test::LogCapture log;
        TvMediaResume r;
        r.bind(b.path);
        QCOMPARE(r.count(), 0);
        const QString aside = b.path + ".unreadable-1767225600000";
        QCOMPARE(r.keptAsidePath(), std::optional<QString>(aside));
        QVERIFY(log.contains("kept as tv_media_resume.json.unreadable-1767225600000"));
        r.save(key("/new.mkv"), 60000, 600000);
        r.waitForWrites();
        QCOMPARE(readAll(aside), bytes);
        TvMediaResume back;
        back.bind(b.path);
        QCOMPARE(back.keys(), QStringList{key("/new.mkv")});
    }

    void anUnreadableFileIsNeverWrittenOver() {
        Bound b;
        const QByteArray old = "{\"srv\\u0000/old.mkv\":[60000,600000,1]}";
        QVERIFY(writeBytes(b.path, old));
        QVERIFY(QFile::setPermissions(b.path, QFileDevice::Permissions()));
        TvMediaResume r;
        r.bind(b.path);
        {
            NoPermissionOverride user;
            if (!user.ok())
                QSKIP("cannot drop the permission override");
            test::LogCapture log;
            r.save(key("/new.mkv"), 70000, 600000);
            QVERIFY(log.contains("cannot be opened"));
            QCOMPARE(r.resumeAt(key("/new.mkv")), std::optional<qint64>(70000));
        }
        QVERIFY(QFile::setPermissions(b.path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(readAll(b.path), old);
        QVERIFY(!QFile::exists(b.path + ".unreadable-1767225600000"));
        // Readable again: the next write reads it first and keeps both.
        QVERIFY(test::await(r.flush()));
        TvMediaResume back;
        back.bind(b.path);
        QCOMPARE(back.keys(), (QStringList{key("/old.mkv"), key("/new.mkv")}));
    }

    void aReadBeforeTheBindKeepsTheFile() {
        Bound b;
        QVERIFY(writeBytes(b.path, "{\"srv\\u0000/file.mkv\":[60000,600000,1],\"srv\\u0000/both.mkv\":[60000,600000,1]}"));
        TvMediaResume r;
        QVERIFY(!r.resumeAt(key("/file.mkv")));  // read while unbound
        r.save(key("/meanwhile.mkv"), 80000, 600000);
        r.save(key("/both.mkv"), 90000, 600000);
        QCOMPARE(r.writeCount(), 0);
        r.bind(b.path);
        QCOMPARE(r.keys(), (QStringList{key("/file.mkv"), key("/both.mkv"), key("/meanwhile.mkv")}));
        QCOMPARE(r.resumeAt(key("/both.mkv")), std::optional<qint64>(90000));
        r.waitForWrites();
        TvMediaResume back;
        back.bind(b.path);
        QCOMPARE(back.keys(), r.keys());
        QCOMPARE(back.resumeAt(key("/both.mkv")), std::optional<qint64>(90000));
        // Bound once: a later bind elsewhere changes nothing.
        r.bind(b.dir.file("elsewhere.json"));
        QCOMPARE(r.filePath(), std::optional<QString>(b.path));
    }

    void aReadOnlyFolderKeepsTheEntriesForTheNextWrite() {
        Bound b;
        b.r.save(key("/first.mkv"), 60000, 600000);
        const QByteArray before = b.bytes();
        QVERIFY(QFile::setPermissions(b.dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        {
            NoPermissionOverride user;
            if (!user.ok())
                QSKIP("cannot drop the permission override");
            test::LogCapture log;
            b.r.save(key("/second.mkv"), 70000, 600000);
            b.r.waitForWrites();  // written with this thread's rights
            QVERIFY(b.r.lastWriteFailed());
            QVERIFY(log.contains("write of tv_media_resume.json failed"));
        }
        QVERIFY(QFile::setPermissions(b.dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QCOMPARE(b.bytes(), before);
        QCOMPARE(b.r.resumeAt(key("/second.mkv")), std::optional<qint64>(70000));
        b.r.save(key("/third.mkv"), 80000, 600000);
        b.r.waitForWrites();
        QVERIFY(!b.r.lastWriteFailed());
        TvMediaResume back;
        back.bind(b.path);
        QCOMPARE(back.keys(), (QStringList{key("/first.mkv"), key("/second.mkv"), key("/third.mkv")}));
    }

    void keyForms() {
        QCOMPARE(TvMediaResume::keyFor("id", "/a"), QString("id") + QChar(u'\0') + "/a");
        QCOMPARE(TvMediaResume::offlineKey("d1"), QString("offline:d1"));
        QCOMPARE(TvMediaResume::recordingKey("r7", 0), QString("rec:r7:0"));
    }
};

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsSet("VEXO_RESUME_CHILD")) {
        QCoreApplication app(argc, argv);
        if (qEnvironmentVariable("VEXO_RESUME_CHILD_MODE") == "quit")
            return childQuits(app, qEnvironmentVariable("VEXO_RESUME_CHILD"));
        return childSaves(qEnvironmentVariable("VEXO_RESUME_CHILD"));
    }
    QCoreApplication app(argc, argv);
    TestTvMediaResume t;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&t, argc, argv);
}

#include "tst_tv_media_resume.moc"
