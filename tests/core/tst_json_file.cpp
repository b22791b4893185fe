#include "core/clock.h"
#include "core/json_file.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace vexo;

namespace {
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
    void loadKeepsOrResetsTheMap_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("list keeps the map") << QByteArray("[]") << QByteArray(R"({"old":1})");
        QTest::newRow("number keeps the map") << QByteArray("42") << QByteArray(R"({"old":1})");
        QTest::newRow("null keeps the map") << QByteArray("null") << QByteArray(R"({"old":1})");
        QTest::newRow("broken json empties it") << QByteArray("{") << QByteArray("{}");
        QTest::newRow("invalid utf-8 empties it") << QByteArray("{\"a\":\"\xff\"}") << QByteArray("{}");
        QTest::newRow("an object replaces it") << QByteArray(R"({"b":2,"a":1})") << QByteArray(R"({"b":2,"a":1})");
    }
    void loadKeepsOrResetsTheMap() {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath("x.json");
        writeAll(path, content);
        JsonFile file(path);
        file.map()["old"] = 1;
        QVERIFY(test::await(file.load()));
        QCOMPARE(QByteArray::fromStdString(file.map().dump()), expected);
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
