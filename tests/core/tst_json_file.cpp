#include "core/clock.h"
#include "core/json_file.h"
#include "core/private_files.h"
#include "support/parked_pool.h"
#include "support/test_support.h"

#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "features/download_service.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThreadPool>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace vexo;

namespace {
// While alive, no further file can be opened in this process (EMFILE).
class FileLimit {
public:
    FileLimit() {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        // A new descriptor always takes the lowest free number: that number is the limit.
        const int lowestFree = ::open("/dev/null", O_RDONLY);
        if (lowestFree < 0)
            return;
        ::close(lowestFree);
        rlimit tight = m_saved;
        tight.rlim_cur = rlim_t(lowestFree);
        if (::setrlimit(RLIMIT_NOFILE, &tight) != 0)
            return;
        const int probe = ::open("/dev/null", O_RDONLY);
        m_ok = probe < 0 && errno == EMFILE;
        if (probe >= 0)
            ::close(probe);
    }
    ~FileLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
    bool ok() const { return m_ok; }

private:
    rlimit m_saved{};
    bool m_ok = false;
};

int modeOf(const QString &path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
void writeAll(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
}  // namespace

class TestJsonFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void anObjectReplacesTheMap() {
        QTemporaryDir dir;
        const QString path = dir.filePath("x.json");
        writeAll(path, R"({"b":2,"a":1})");
        JsonFile file(path);
        file.map()["old"] = 1;
        QVERIFY(test::await(file.load()));
        QCOMPARE(QByteArray::fromStdString(file.map().dump()), QByteArray(R"({"b":2,"a":1})"));
        QVERIFY(!file.keptAsidePath());
    }

    void aDamagedFileIsKeptAsideAndTheMapStartsEmpty_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("cut off") << QByteArray(R"({"prog":{"movie:1":)");
        QTest::newRow("not JSON") << QByteArray("hello");
        QTest::newRow("invalid utf-8") << QByteArray("{\"a\":\"\xff\"}");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("list") << QByteArray("[1,2]");
        QTest::newRow("number") << QByteArray("42");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("text") << QByteArray("\"x\"");
    }
    void aDamagedFileIsKeptAsideAndTheMapStartsEmpty() {
        QFETCH(QByteArray, content);
        ManualClockScope clock;
        QTemporaryDir dir;
        const QString path = dir.filePath("x.json");
        writeAll(path, content);
        test::LogCapture log;
        JsonFile file(path);
        file.map()["old"] = 1;
        QVERIFY(test::await(file.load()));
        QCOMPARE(QByteArray::fromStdString(file.map().dump()), QByteArray("{}"));
        QVERIFY(file.keptAsidePath());
        QCOMPARE(*file.keptAsidePath(), path + ".unreadable-" + QString::number(clock.clock.nowMs()));
        QCOMPARE(readAll(*file.keptAsidePath()), content);
        QVERIFY(!QFile::exists(path));
        QVERIFY(log.contains("[Vexo][store] x.json could not be read"));
        QVERIFY(!file.lastLoadFailed());
        // The owner goes on with an empty file; the kept copy stays as it was.
        file.map()["new"] = 2;
        QVERIFY(test::await(file.flush()));
        QCOMPARE(readAll(path), QByteArray(R"({"new":2})"));
        QCOMPARE(readAll(*file.keptAsidePath()), content);
    }

    // Settings, user data and the download queue each keep a damaged file aside.
    void everyOwnerKeepsADamagedFileAside_data() {
        QTest::addColumn<QString>("owner");
        QTest::newRow("settings") << "settings.json";
        QTest::newRow("user data") << "user_p1.json";
        QTest::newRow("download queue") << "offline.json";
    }
    void everyOwnerKeepsADamagedFileAside() {
        QFETCH(QString, owner);
        test::DataDir data;
        const QString path = data.file(owner);
        writeAll(path, "[\"not an object\"]");
        if (owner == "settings.json") {
            SettingsStore s(path, SecureStore(nullptr));
            QVERIFY(test::await(s.load()));
            s.setMergeChannels(false);
            QVERIFY(test::await(s.flush()));
        } else if (owner == "offline.json") {
            DownloadService d;
            QVERIFY(test::await(d.init(data.path())));
            QVERIFY(test::await(d.flush()));
        } else {
            UserStore u(path);
            QVERIFY(test::await(u.load()));
            u.toggleFavorite("live:1");
            QVERIFY(test::await(u.flush()));
        }
        const QStringList kept = QDir(data.path()).entryList({owner + ".unreadable-*"}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(readAll(data.file(kept.first())), QByteArray("[\"not an object\"]"));
        QVERIFY(readAll(path).startsWith("{"));
    }

    // The stores are the user's alone: under the usual umask, a new data folder is 0700 and
    // each store 0600 from the first write; an existing folder and files of a wider mode are
    // narrowed at start.
    void everyOwnerWritesItsFilePrivate_data() {
        QTest::addColumn<QString>("owner");
        QTest::newRow("settings") << "settings.json";
        QTest::newRow("user data") << "user_p1.json";
        QTest::newRow("download queue") << "offline.json";
    }
    void everyOwnerWritesItsFilePrivate() {
        QFETCH(QString, owner);
        const mode_t savedMask = ::umask(022);
        QTemporaryDir dir;
        const QString folder = dir.filePath("support/Vexo Player");
        const QString path = folder + "/" + owner;
        if (owner == "settings.json") {
            SettingsStore s(path, SecureStore(nullptr));
            QVERIFY(test::await(s.load()));
            s.setMergeChannels(false);
            QVERIFY(test::await(s.flush()));
        } else if (owner == "offline.json") {
            DownloadService d;
            QVERIFY(test::await(d.init(folder)));
            QVERIFY(test::await(d.flush()));
        } else {
            UserStore u(path);
            QVERIFY(test::await(u.load()));
            u.toggleFavorite("live:1");
            QVERIFY(test::await(u.flush()));
        }
        ::umask(savedMask);
        QVERIFY(QFile::exists(path));
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(modeOf(folder), 0700);
        for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            QVERIFY2(modeOf(folder + "/" + name) == 0600, qPrintable(name));
        QCOMPARE(modeOf(dir.filePath("support")), 0700);
    }
    void aWideDataFolderIsNarrowedAtStart() {
        QTemporaryDir dir;
        const QString folder = dir.filePath("data");
        QVERIFY(QDir().mkpath(folder + "/catalog"));
        writeAll(folder + "/user_p1.json", "{}");
        writeAll(folder + "/offline.json", "{}");
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(folder + "/user_p1.json").constData(), 0644) == 0);
        QVERIFY(::chmod(QFile::encodeName(folder + "/offline.json").constData(), 0666) == 0);
        // A link in the folder is not followed: what it points at is not the app's.
        writeAll(dir.filePath("elsewhere.txt"), "x");
        QVERIFY(::chmod(QFile::encodeName(dir.filePath("elsewhere.txt")).constData(), 0644) == 0);
        QVERIFY(QFile::link(dir.filePath("elsewhere.txt"), folder + "/link.json"));
        makeDataFolderPrivate(folder);
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(folder + "/user_p1.json"), 0600);
        QCOMPARE(modeOf(folder + "/offline.json"), 0600);
        QCOMPARE(modeOf(dir.filePath("elsewhere.txt")), 0644);
    }

    // An I/O failure is no damaged file: nothing is kept aside, and nothing is written over it.
    void aFileThatCannotBeOpenedIsNeverWrittenOver() {
        QTemporaryDir dir;
        const QString path = dir.filePath("io.json");
        writeAll(path, R"({"keep":1})");
        JsonFile file(path);
        QVERIFY(test::await(JsonFile(dir.filePath("warm.json")).load()));  // the worker thread exists
        {
            FileLimit tight;
            QVERIFY(tight.ok());
            QVERIFY(test::await(file.load()));
        }
        QVERIFY(file.lastLoadFailed());
        QVERIFY(!file.keptAsidePath());
        file.map()["x"] = 1;
        file.save();
        QVERIFY(test::await(file.flush()));
        QCOMPARE(readAll(path), QByteArray(R"({"keep":1})"));
        QCOMPARE(QDir(dir.path()).entryList({"io.json*"}, QDir::Files), QStringList{"io.json"});
        // Once it can be read again, the owner has it back and may write.
        QVERIFY(test::await(file.load()));
        QVERIFY(!file.lastLoadFailed());
        QCOMPARE(QByteArray::fromStdString(file.map().dump()), QByteArray(R"({"keep":1})"));
    }

    // A file whose owner goes with a save still scheduled writes it first.
    void aScheduledSaveIsWrittenWhenTheFileGoes() {
        ManualClockScope clock;
        QTemporaryDir dir;
        const QString path = dir.filePath("gone.json");
        {
            JsonFile file(path);
            file.map()["last"] = "change";
            file.save();
        }
        QCOMPARE(readAll(path), QByteArray(R"({"last":"change"})"));
        clock.clock.advance(1000);
        test::settle();
        QCOMPARE(readAll(path), QByteArray(R"({"last":"change"})"));
    }

    void missingFileLeavesTheMap() {
        QTemporaryDir dir;
        JsonFile file(dir.filePath("none.json"));
        QVERIFY(test::await(file.load()));
        QCOMPARE(QByteArray::fromStdString(file.map().dump()), QByteArray("{}"));
        QVERIFY(!file.lastLoadFailed());
    }

    void savesAreDebouncedToOneWrite() {
        ManualClockScope clock;
        QTemporaryDir dir;
        const QString path = dir.filePath("s.json");
        JsonFile file(path);  // 600 ms
        for (int i = 0; i < 3; ++i) {
            file.map()["n"] = i;
            file.save();
            clock.clock.advance(100);
        }
        test::settle();
        QVERIFY(!QFile::exists(path));
        clock.clock.advance(499);  // 599 ms after the third call
        test::settle();
        QVERIFY(!QFile::exists(path));
        clock.clock.advance(1);
        QVERIFY(test::waitFor([&] { return QFile::exists(path); }));
        QCOMPARE(readAll(path), QByteArray(R"({"n":2})"));
        QVERIFY(!QFile::exists(path + ".tmp"));
    }

    void flushCancelsTheScheduledWrite() {
        ManualClockScope clock;
        QTemporaryDir dir;
        const QString path = dir.filePath("f.json");
        JsonFile file(path);
        file.map()["a"] = 1;
        file.save();
        QVERIFY(file.savePending());
        QVERIFY(test::await(file.flush()));
        QVERIFY(!file.savePending());
        QCOMPARE(readAll(path), QByteArray(R"({"a":1})"));
        QFile::remove(path);
        clock.clock.advance(10000);
        test::settle();
        QVERIFY(!QFile::exists(path));  // the scheduled write never happened
    }

    void flushOfAnEmptyMapCreatesMissingFolders() {
        QTemporaryDir dir;
        const QString path = dir.filePath("deep/er/e.json");
        JsonFile file(path);
        QVERIFY(test::await(file.flush()));
        QCOMPARE(readAll(path), QByteArray("{}"));
        QVERIFY(!QFile::exists(path + ".tmp"));
    }

    void removeThenSaveWritesAgain() {
        ManualClockScope clock;
        QTemporaryDir dir;
        const QString path = dir.filePath("d.json");
        JsonFile file(path, 0);
        QVERIFY(test::await(file.remove()));  // missing: nothing happens
        file.map()["k"] = "v";
        QVERIFY(test::await(file.flush()));
        QVERIFY(test::await(file.remove()));
        QVERIFY(!QFile::exists(path));
        file.save();
        clock.clock.advance(0);
        QVERIFY(test::waitFor([&] { return QFile::exists(path); }));
        QCOMPARE(readAll(path), QByteArray(R"({"k":"v"})"));
    }

    void keysKeepTheirOrder() {
        QTemporaryDir dir;
        const QString path = dir.filePath("o.json");
        writeAll(path, R"({"z":1,"a":2,"m":3})");
        JsonFile file(path);
        QVERIFY(test::await(file.load()));
        file.map()["b"] = 4;
        QVERIFY(test::await(file.flush()));
        QCOMPARE(readAll(path), QByteArray(R"({"z":1,"a":2,"m":3,"b":4})"));
    }

    // Many flushes of one file in flight at once: the file always ends valid and newest.
    void overlappingFlushesKeepAValidNewestFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("race.json");
        JsonFile a(path);
        JsonFile b(path);
        std::vector<QCoro::Task<>> tasks;
        std::string big(200000, 'x');
        for (int i = 0; i < 40; ++i) {
            JsonFile &f = i % 2 ? a : b;
            f.map()["i"] = i;
            f.map()["pad"] = big;
            tasks.push_back(f.flush());
        }
        for (auto &t : tasks)
            QVERIFY(test::await(std::move(t)));
        const auto parsed = Json::parse(readAll(path).toStdString());
        QCOMPARE(parsed["i"].get<int>(), 39);
        QVERIFY(!QFile::exists(path + ".tmp"));
    }

    // An owner that opens a file right after the last one let it go reads what that one left,
    // also while the write or removal still waits for a free worker.
    void aNewOwnerReadsWhatTheLastOneLeft_data() {
        QTest::addColumn<bool>("removed");
        QTest::newRow("written") << false;
        QTest::newRow("removed") << true;
    }
    void aNewOwnerReadsWhatTheLastOneLeft() {
        QFETCH(bool, removed);
        const test::ParkedPool pool;
        QTemporaryDir dir;
        const QString path = dir.filePath("handed.json");
        // One round rarely loses the race where workers run side by side: a few hundred lose it
        // nearly always.
        for (int round = 1; round <= 200; ++round) {
            writeAll(path, QByteArray(R"({"round":0})"));
            const auto gate = pool.park();
            QVERIFY(gate);
            {
                JsonFile last(path, 0);
                last.map()["round"] = round;
                // Not awaited, as the debounce timer's flush: the owner goes at once.
                if (removed)
                    last.remove();
                else
                    last.flush();
            }
            JsonFile next(path);
            QCoro::Task<> load = next.load();
            gate->release(pool.workers());
            QVERIFY(test::await(std::move(load)));
            QCOMPARE(next.map().value("round", -1), removed ? -1 : round);
        }
    }

    void failedWriteIsLogged() {
        QTemporaryDir dir;
        const QString blocker = dir.filePath("file");
        writeAll(blocker, "x");
        test::LogCapture log;
        JsonFile file(blocker + "/sub/x.json");  // a folder below a plain file cannot be made
        QVERIFY(test::await(file.flush()));
        QVERIFY(log.contains("[Vexo][store] write of x.json failed"));
    }
};

QTEST_GUILESS_MAIN(TestJsonFile)
#include "tst_json_file.moc"
