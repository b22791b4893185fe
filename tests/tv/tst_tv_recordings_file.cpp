// "recordings.json": the object form in key order, the reading rules, queued writes, and a file
// that does not read whole kept aside with the elements that did read.
#include "features/recording/tv_recorder.h"
#include "features/recording/tv_recordings_file.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

namespace {

// A file that can't be opened gives the same empty array as an empty file, so a missing file shows
// up as a failed comparison with the expected bytes.
QByteArray bytesOf(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The folder is made first because opening a QFile for writing doesn't create it. QVERIFY returns
// from this helper alone, not from the test that called it. The file closes when f goes out of
// scope, so the bytes are on disk before the caller loads them.
void put(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Sets each optional key except the clip length. One part is uploaded with no local path and one
// is still local, and the end is 3600123 ms after the start, so a loss of milliseconds would show.
TvRecording recording() {
    TvRecording r;
    r.id = "1767225600000";
    r.channel = "News";
    r.channelKey = "live:news";
    r.adult = true;
    r.started = QDateTime::fromMSecsSinceEpoch(1767225600000);
    r.ended = QDateTime::fromMSecsSinceEpoch(1767229200123);
    r.target = "srv1";
    r.targetName = "NAS";
    r.outside = true;
    r.folder = "Vexo Player Kayıtlar/News";
    r.parts = {{"1767225600000-1.ts", std::nullopt, true}, {"1767225600000-2.ts", QString("/work/2.ts"), false}};
    r.failed = true;
    return r;
}

// Leaves the target, its name and the flags at their defaults, which the expected text spells out
// as "tv", an empty name and false.
TvRecording clip() {
    TvRecording c;
    c.id = "clip-1767229300000";
    c.channel = "Sport";
    c.started = QDateTime::fromMSecsSinceEpoch(1767229000000);
    c.ended = QDateTime::fromMSecsSinceEpoch(1767229300000);
    c.folder = "Vexo Player Kayıtlar/Sport";
    // Here "up" is true while a local path is still there, so neither field can be derived from
    // the other.
    c.parts = {{"Sport clip.ts", QString("/tv/Sport clip.ts"), true}};
    c.clipSeconds = 30;
    return c;
}

}  // namespace

// The temporary folder goes with the test object. Each test works in a subfolder of its own, so no
// file of one is found by another.
class TestTvRecordingsFile : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    // Keys in their order, "channelKey", "adult" and "clip" only when set; an uploaded part has
    // "local" null and "up" true; read back it is the same.
    void roundTripInKeyOrder() {
        const QByteArray expected =
            R"([{"id":"1767225600000","channel":"News","channelKey":"live:news","adult":true,"started":1767225600000,)"
            R"("ended":1767229200123,"target":"srv1","targetName":"NAS","outside":true,"folder":"Vexo Player Kayıtlar/News",)"
            R"("parts":[{"name":"1767225600000-1.ts","local":null,"up":true},{"name":"1767225600000-2.ts","local":"/work/2.ts","up":false}],)"
            R"("failed":true},{"id":"clip-1767229300000","channel":"Sport","started":1767229000000,"ended":1767229300000,)"
            R"("target":"tv","targetName":"","outside":false,"folder":"Vexo Player Kayıtlar/Sport",)"
            R"("parts":[{"name":"Sport clip.ts","local":"/tv/Sport clip.ts","up":true}],"failed":false,"clip":30}])";
        QCOMPARE(QString::fromUtf8(TvRecordingsFile::encode({recording(), clip()})), QString::fromUtf8(expected));
        // Nothing here creates the "round" folder, so write() has to make it.
        TvRecordingsFile file(m_dir.filePath("round/recordings.json"));
        QVERIFY(test::await(file.write({recording(), clip()})));
        QCOMPARE(bytesOf(file.path()), expected);
        QVERIFY(!QFile::exists(file.path() + ".new"));
        const TvRecordingsFile::Loaded back = file.load();
        QVERIFY(!back.setAside);
        QCOMPARE(back.recordings.size(), 2);
        const TvRecording &r = back.recordings[0];
        QCOMPARE(r.id, recording().id);
        QCOMPARE(r.channelKey, recording().channelKey);
        QVERIFY(r.adult && r.outside && r.failed);
        QCOMPARE(r.started.toMSecsSinceEpoch(), 1767225600000);
        QCOMPARE(r.ended->toMSecsSinceEpoch(), 1767229200123);
        QCOMPARE(r.parts, recording().parts);
        QVERIFY(!r.clipSeconds);
        QCOMPARE(back.recordings[1].clipSeconds, std::optional<int>(30));
        // Encoding the loaded list again also catches a lost field that has no check of its own
        // above.
        QCOMPARE(TvRecordingsFile::encode(back.recordings), expected);
    }

    // Reading rules: null or missing fields, values that are only true when exactly true.
    void readingRules() {
        // A wrong type in "adult" or "outside" reads as false and keeps the element, whereas the
        // strings in the loop below make the whole element fail.
        const Json loose = Json::parse(R"({"id":"7","channel":"C","started":1000,"ended":null,"target":"usb:abc",)"
                                       R"("folder":"F","adult":"true","outside":1,"channelKey":null,"parts":null})");
        const std::optional<TvRecording> r = TvRecording::fromJson(loose);
        QVERIFY(r);
        QCOMPARE(r->targetName, QString());
        QVERIFY(!r->ended && !r->adult && !r->outside && !r->channelKey && r->parts.isEmpty());
        // Without an end the recording counts as running, although its part list is empty; with an
        // end, an empty list is done, as derivedState() shows.
        QCOMPARE(r->state(), TvRecordingState::recording);
        QVERIFY(r->local() && r->onDisk());
        // Each object breaks one rule: no id, a start as text, a fractional start, a part without
        // a name, a clip length as text. The last input is no object at all.
        for (const char *broken : {R"({"channel":"C","started":1,"target":"tv","folder":"F"})",
                                   R"({"id":"1","channel":"C","started":"1","target":"tv","folder":"F"})",
                                   R"({"id":"1","channel":"C","started":1.5,"target":"tv","folder":"F"})",
                                   R"({"id":"1","channel":"C","started":1,"target":"tv","folder":"F","parts":[{"local":"x"}]})",
                                   R"({"id":"1","channel":"C","started":1,"target":"tv","folder":"F","clip":"30"})",
                                   R"([1,2])"})
            QVERIFY2(!TvRecording::fromJson(Json::parse(broken)), broken);
    }

    // The order of precedence: failed wins even with a part still to upload, then a part not yet
    // up means uploading, and otherwise it is done. An empty list has nothing waiting, so it is
    // done too.
    void derivedState() {
        TvRecording r = recording();
        QCOMPARE(r.state(), TvRecordingState::failed);
        r.failed = false;
        QCOMPARE(r.state(), TvRecordingState::uploading);
        r.parts[1].up = true;
        QCOMPARE(r.state(), TvRecordingState::done);
        r.parts.clear();
        QCOMPARE(r.state(), TvRecordingState::done);
        QCOMPARE(r.lengthMs(), 3600123);
        QVERIFY(!r.local());
    }

    // One element that breaks a rule: the others are used, and the file is kept aside instead
    // of being lost to the next save.
    void aBrokenElementKeepsTheRest() {
        const QString path = m_dir.filePath("broken/recordings.json");
        const QByteArray good = TvRecordingsFile::encode({recording(), clip()});
        // Cutting off the closing bracket puts the broken element into the same array: its id is a
        // number, and its start, target and folder are missing.
        const QByteArray mixed = good.left(good.size() - 1) + R"(,{"id":5,"channel":"X"}])";
        put(path, mixed);
        TvRecordingsFile file(path);
        const TvRecordingsFile::Loaded got = file.load();
        QVERIFY(got.setAside);
        QCOMPARE(got.skipped, 1);
        QCOMPARE(got.recordings.size(), 2);
        // load() itself takes the file off its path, before any save, and the copy kept aside
        // holds the good elements as well.
        QVERIFY(!QFile::exists(path));
        const QStringList aside = QDir(QFileInfo(path).absolutePath()).entryList({"recordings.json.bad-*"});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(bytesOf(QFileInfo(path).absolutePath() + "/" + aside[0]), mixed);
    }

    // A file that is not a JSON array: an empty list, the file kept aside.
    void anUnreadableFileIsKeptAside() {
        for (const QByteArray &bad : {QByteArray("[{\"id\":"), QByteArray("{\"id\":\"1\"}"), QByteArray("\xff\xfe")}) {
            // A folder per input keeps the count of files set aside at one for each.
            const QString dir = m_dir.filePath("bad-" + QString::number(qHash(bad)));
            const QString path = dir + "/recordings.json";
            put(path, bad);
            const TvRecordingsFile::Loaded got = TvRecordingsFile(path).load();
            QVERIFY(got.recordings.isEmpty());
            QVERIFY(got.setAside);
            QCOMPARE(QDir(dir).entryList({"recordings.json.bad-*"}).size(), 1);
        }
        // A missing file is not a damaged one: the list is empty too, but nothing is reported as
        // set aside.
        const TvRecordingsFile::Loaded none = TvRecordingsFile(m_dir.filePath("none/recordings.json")).load();
        QVERIFY(none.recordings.isEmpty() && !none.setAside);
    }

    // Writes never overlap and land in call order.
    void writesAreQueued() {
        TvRecordingsFile file(m_dir.filePath("queued/recordings.json"));
        // The three writes are called before any is awaited, and each must answer true. The last
        // list differs from both earlier ones, so the final bytes tell which write landed last.
        auto first = file.write({recording()});
        auto second = file.write({clip()});
        auto third = file.write({recording(), clip()});
        QVERIFY(test::await(std::move(first)));
        QVERIFY(test::await(std::move(second)));
        QVERIFY(test::await(std::move(third)));
        QCOMPARE(bytesOf(file.path()), TvRecordingsFile::encode({recording(), clip()}));
    }
};

QTEST_GUILESS_MAIN(TestTvRecordingsFile)
#include "tst_tv_recordings_file.moc"
