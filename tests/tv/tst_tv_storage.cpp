// The TV's disk list against a scripted storage channel on the host side of a messenger: the
// record rules, the write test on the manual clock, the change events, the answers of every call
// when the channel fails or is missing, and the host's "volumesChanged".
#include "core/clock.h"
#include "features/storage/tv_storage.h"
#include "platform/host_link.h"
#include "support/test_support.h"

#include <vexo/abi/method_channel.h>

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

using namespace vexo;

namespace {

// The fake's handler and callApp() both use this name, so it has to match the channel TvStorage
// asks on. With another name the scripted answers would never be reached.
const QString kChannel = QStringLiteral("vexotv/storage");

// The host side of "vexotv/storage": each method answers what the test scripted, else an error.
struct FakeStorageHost {
    // HostLink is given this object's address and the handler captures `this`, so the fake must
    // stay where it was built. Tests declare it before their TvStorage, which makes the storage go
    // first and the host last.
    abi::Messenger messenger;
    // A method without an entry is the failing case, so a new host fails every call until a test
    // scripts it. The table is read at each call, which lets a test change an answer between two
    // calls on the same storage.
    QHash<QString, std::function<abi::MethodResult(const QVariant &)>> answers;
    // Filled in step with `arguments`, one entry per call that reaches the handler, failing calls
    // included. That is why arguments.last() belongs to the latest call.
    QStringList calls;
    QVariantList arguments;

    // With `serve` false the messenger is attached but nobody listens on the channel. That is a
    // different case from having no messenger at all, and aMissingChannelGivesTheDesktopAnswers()
    // goes through both.
    explicit FakeStorageHost(bool serve = true) {
        if (serve)
            messenger.setHandler(abi::Side::Host, kChannel, [this](const abi::MethodCall &c, abi::Reply reply) {
                calls << c.method;
                arguments << c.arguments;
                const auto it = answers.constFind(c.method);
                reply(it == answers.constEnd() ? abi::MethodResult::error("Failed", "scripted failure")
                                               : (*it)(c.arguments));
            });
        HostLink::attachMessenger(&messenger);
    }
    // The body of a destructor runs before the members are destroyed, so HostLink lets go of the
    // messenger while it is still alive.
    ~FakeStorageHost() { HostLink::detach(); }

    // An invalid QVariant as the value scripts a call that succeeds with nothing in it. This is
    // not the same as fail(), and several calls answer the two cases differently.
    void answer(const QString &method, QVariant value) {
        answers[method] = [value](const QVariant &) { return abi::MethodResult::success(value); };
    }
    // Taking the entry out is enough: the handler then finds nothing and replies with the error
    // code "Failed". It does no harm for a method that was never scripted.
    void fail(const QString &method) { answers.remove(method); }
    void volumes(const QVariantList &records) { answer("volumes", records); }
    int count(const QString &method) const { return int(calls.count(method)); }

    // A call the host makes to the App; the App's reply.
    std::optional<abi::MethodResult> callApp(const QString &method) {
        // The callback fills this by reference, possibly after send() has returned, hence the wait
        // below. An empty result tells the test that no reply came in time.
        std::optional<abi::MethodResult> got;
        messenger.send(abi::Side::Host, kChannel, abi::MethodCall{method, {}},
                       [&got](abi::MethodResult r) { got = std::move(r); });
        test::waitFor([&] { return got.has_value(); });
        return got;
    }
};

// Builds a record that passes the rules for a writable volume, so a test row states only what it
// changes. For "/m/a" the folder is "/m/a/Vexo Player", the uuid "U-a" and the id that follows
// "usb:U-a". In `extra`, kAbsent takes a key out, while any other value replaces it, even one of
// the wrong type.
QVariantMap disk(const QString &top, QVariantMap extra = {}) {
    QVariantMap m{{"dir", top + "/Vexo Player"}, {"root", top}, {"state", "mounted"}, {"removable", true},
                  {"primary", false}, {"uuid", "U-" + QFileInfo(top).fileName()}, {"label", "Stick"},
                  {"fs", "exfat"}, {"total", qint64(64) << 30}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        if (it.value().typeId() == QMetaType::Nullptr)
            m.remove(it.key());
        else
            m.insert(it.key(), it.value());
    }
    return m;
}

const QVariant kAbsent = QVariant::fromValue(nullptr);  // removes the key from a record

QStringList ids(const QList<TvVolume> &volumes) {
    QStringList out;
    for (const TvVolume &v : volumes)
        out << v.id;
    return out;
}

}  // namespace

// Qt Test runs each private slot as a test and calls it once per row of the slot with the same
// name plus "_data". The tests that need a host or a storage build their own, so lists, cached
// modes and scripts do not carry over from one to the next.
class TestTvStorage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void recordRules_data() {
        QTest::addColumn<QVariantMap>("record");
        // Picks the branch recordRules() takes. Rows with "none" still have to fill the later
        // columns, but those values are not looked at, and "unreadable" rows use only the id and
        // the label.
        QTest::addColumn<QString>("want");  // "none", "unreadable" or "volume"
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QVariant>("root");   // invalid: absent
        QTest::addColumn<QVariant>("fs");     // invalid: absent
        QTest::addColumn<QVariant>("total");  // invalid: absent
        QTest::addColumn<bool>("readOnly");
        const QVariant none;
        const qint64 size = qint64(64) << 30;
        QTest::newRow("id from uuid, label trimmed")
            << disk("/m/a", {{"label", "  Photos \t"}}) << "volume" << "usb:U-a" << "Photos" << QVariant("/m/a")
            << QVariant("exfat") << QVariant(size) << false;
        QTest::newRow("empty uuid: id from root")
            << disk("/m/a", {{"uuid", ""}}) << "volume" << "usb:/m/a" << "Stick" << QVariant("/m/a") << QVariant("exfat")
            << QVariant(size) << false;
        // With the rows above, this shows the order in which an id is found: a non-empty uuid,
        // then the root, then the folder itself.
        QTest::newRow("no uuid, no root: id from dir")
            << disk("/m/a", {{"uuid", kAbsent}, {"root", kAbsent}}) << "volume" << "usb:/m/a/Vexo Player" << "Stick"
            << none << QVariant("exfat") << QVariant(size) << false;
        // An empty uuid is passed over, but an empty root counts as present. It therefore ends the
        // search and leaves the bare prefix "usb:" as the id, although a usable folder is there.
        QTest::newRow("empty root is kept and names the disk")
            << disk("/m/a", {{"uuid", kAbsent}, {"root", ""}}) << "volume" << "usb:" << "Stick" << QVariant("")
            << QVariant("exfat") << QVariant(size) << false;
        // A root of the wrong type is treated like a missing one: the volume has no root, and the
        // id falls through to the folder.
        QTest::newRow("root not text") << disk("/m/a", {{"uuid", kAbsent}, {"root", 7}}) << "volume"
                                       << "usb:/m/a/Vexo Player" << "Stick" << none << QVariant("exfat") << QVariant(size)
                                       << false;
        QTest::newRow("blank label") << disk("/m/a", {{"label", "   "}}) << "volume" << "usb:U-a" << "USB"
                                     << QVariant("/m/a") << QVariant("exfat") << QVariant(size) << false;
        QTest::newRow("label not text") << disk("/m/a", {{"label", 5}}) << "volume" << "usb:U-a" << "USB"
                                        << QVariant("/m/a") << QVariant("exfat") << QVariant(size) << false;
        // An empty file system name and a size of zero mean "not known", so both fields end up
        // without a value instead of holding "" and 0.
        QTest::newRow("empty fs, zero total") << disk("/m/a", {{"fs", ""}, {"total", 0}}) << "volume" << "usb:U-a"
                                              << "Stick" << QVariant("/m/a") << none << none << false;
        // Nothing is converted between types: the text "1000" is not read as a number, and the
        // size stays unknown.
        QTest::newRow("fs not text, total as text")
            << disk("/m/a", {{"fs", 3}, {"total", "1000"}}) << "volume" << "usb:U-a" << "Stick" << QVariant("/m/a")
            << none << none << false;
        QTest::newRow("total real or negative") << disk("/m/a", {{"total", 1.5}}) << "volume" << "usb:U-a" << "Stick"
                                                << QVariant("/m/a") << QVariant("exfat") << none << false;
        // The smallest size that is kept, next to the zero row above. The record holds a plain int
        // here, so the parser must accept more than 64-bit values.
        QTest::newRow("total of one byte") << disk("/m/a", {{"total", 1}}) << "volume" << "usb:U-a" << "Stick"
                                           << QVariant("/m/a") << QVariant("exfat") << QVariant(qint64(1)) << false;
        // The state alone settles it. recordRules() checks that the write test was not called at
        // all for this record.
        QTest::newRow("mounted_ro: read-only without a write test")
            << disk("/m/a", {{"state", "mounted_ro"}}) << "volume" << "usb:U-a" << "Stick" << QVariant("/m/a")
            << QVariant("exfat") << QVariant(size) << true;
        // The record is still marked removable, so this shows that `primary` rules a disk out by
        // itself.
        QTest::newRow("primary") << disk("/m/a", {{"primary", true}}) << "none" << "" << "" << none << none << none
                                 << false;
        // Only a real boolean counts. The text "true" is handled like a missing flag, and the disk
        // is left out.
        QTest::newRow("removable as text") << disk("/m/a", {{"removable", "true"}}) << "none" << "" << "" << none << none
                                           << none << false;
        QTest::newRow("removable missing") << disk("/m/a", {{"removable", kAbsent}}) << "none" << "" << "" << none
                                           << none << none << false;
        QTest::newRow("empty dir") << disk("/m/a", {{"dir", ""}}) << "none" << "" << "" << none << none << none << false;
        QTest::newRow("dir not text") << disk("/m/a", {{"dir", 1}}) << "none" << "" << "" << none << none << none
                                      << false;
        QTest::newRow("state unmounted") << disk("/m/a", {{"state", "unmounted"}}) << "none" << "" << "" << none << none
                                         << none << false;
        QTest::newRow("state missing") << disk("/m/a", {{"state", kAbsent}}) << "none" << "" << "" << none << none
                                       << none << false;
        QTest::newRow("unmountable with uuid")
            << QVariantMap{{"state", "unmountable"}, {"removable", true}, {"uuid", "AA"}, {"label", " Old "}}
            << "unreadable" << "usb:AA" << "Old" << none << none << none << false;
        // An unreadable disk has its own order for the id: an empty uuid is passed over here too,
        // and the label comes next.
        QTest::newRow("nofs: id from the label")
            << QVariantMap{{"state", "nofs"}, {"removable", true}, {"uuid", ""}, {"label", "Blank"}} << "unreadable"
            << "usb:Blank" << "Blank" << none << none << none << false;
        // The default label "USB" is for display only. It does not get into the id, which stays at
        // the bare prefix.
        QTest::newRow("nofs without label") << QVariantMap{{"state", "nofs"}, {"removable", true}} << "unreadable"
                                            << "usb:" << "USB" << none << none << none << false;
        QTest::newRow("nofs without label: id from the device")
            << QVariantMap{{"state", "nofs"}, {"removable", true}, {"device", "/dev/sdd"}} << "unreadable"
            << "usb:/dev/sdd" << "USB" << none << none << none << false;
        QTest::newRow("nofs on the primary disk")
            << QVariantMap{{"state", "nofs"}, {"removable", true}, {"primary", true}} << "none" << "" << "" << none
            << none << none << false;
        QTest::newRow("unmountable, not removable") << QVariantMap{{"state", "unmountable"}, {"removable", false}}
                                                    << "none" << "" << "" << none << none << none << false;
    }
    // Each record goes through both parsers, which shows that no row is taken as a volume and as
    // an unreadable disk at once.
    void recordRules() {
        QFETCH(QVariantMap, record);
        QFETCH(QString, want);
        TvStorage storage;
        // Atomic, so that the count is right whichever thread the storage runs the write test on.
        std::atomic<int> tests{0};
        storage.setWriteTest([&tests](const QString &) {
            ++tests;
            return true;
        });
        const std::optional<TvUnreadableDisk> unreadable = TvStorage::parseUnreadable(record);
        // Two layers: the outer optional says whether the task finished, the inner one whether the
        // record is a usable volume. A hanging parse() thus fails the test instead of passing as
        // "no volume".
        const std::optional<std::optional<TvVolume>> parsed = test::await(storage.parse(record));
        QVERIFY(parsed.has_value());
        const std::optional<TvVolume> volume = *parsed;
        if (want == "none") {
            QVERIFY(!unreadable);
            QVERIFY(!volume);
            return;
        }
        QFETCH(QString, id);
        QFETCH(QString, label);
        if (want == "unreadable") {
            QVERIFY(unreadable);
            QVERIFY(!volume);
            QCOMPARE(unreadable->id, id);
            QCOMPARE(unreadable->label, label);
            return;
        }
        QFETCH(QVariant, root);
        QFETCH(QVariant, fs);
        QFETCH(QVariant, total);
        QFETCH(bool, readOnly);
        QVERIFY(!unreadable);
        QVERIFY(volume);
        QCOMPARE(volume->id, id);
        QCOMPARE(volume->label, label);
        QCOMPARE(volume->dir, record.value("dir").toString());
        // Presence is compared before the value. A failed QCOMPARE leaves the function, so the
        // dereference after it is reached only when the optional holds something.
        QCOMPARE(volume->root.has_value(), root.isValid());
        if (root.isValid())
            QCOMPARE(*volume->root, root.toString());
        QCOMPARE(volume->fs.has_value(), fs.isValid());
        if (fs.isValid())
            QCOMPARE(*volume->fs, fs.toString());
        QCOMPARE(volume->total.has_value(), total.isValid());
        if (total.isValid())
            QCOMPARE(*volume->total, total.toLongLong());
        QCOMPARE(volume->readOnly, readOnly);
        // The scripted write test succeeds at once, so a writable volume costs exactly one call. A
        // second call would mean that the retries go on after a success.
        QCOMPARE(tests.load(), readOnly ? 0 : 1);
    }

    void formats_data() {
        QTest::addColumn<QVariant>("fs");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("name");  // empty: none
        QTest::addColumn<bool>("fat32Limit");
        const QVariant none;
        QTest::newRow("absent") << none << int(TvDiskFormat::unknown) << "" << false;
        QTest::newRow("empty") << QVariant("") << int(TvDiskFormat::unknown) << "" << false;
        // This name is grouped with the absent and empty ones: the format is unknown and there is
        // no display name. An unlisted name such as "ext4" gives `other` and is shown in capitals.
        QTest::newRow("fuseblk") << QVariant("fuseblk") << int(TvDiskFormat::unknown) << "" << false;
        // The mixed case in these lists is deliberate: "FAT", "sdFAT" and "UFSD" must match
        // without regard to case.
        for (const char *fat : {"vfat", "msdos", "FAT", "fat32"})
            QTest::newRow(fat) << QVariant(fat) << int(TvDiskFormat::fat32) << "FAT32" << true;
        for (const char *ex : {"exfat", "texfat", "sdFAT"})
            QTest::newRow(ex) << QVariant(ex) << int(TvDiskFormat::exfat) << "exFAT" << false;
        for (const char *nt : {"ntfs", "ntfs3", "tntfs", "UFSD"})
            QTest::newRow(nt) << QVariant(nt) << int(TvDiskFormat::ntfs) << "NTFS" << false;
        QTest::newRow("ext4") << QVariant("ext4") << int(TvDiskFormat::other) << "EXT4" << false;
        // The table is matched on whole names. "ntfs-3g" starts with "ntfs" and still ends up as
        // `other`.
        QTest::newRow("ntfs-3g is not in the table") << QVariant("ntfs-3g") << int(TvDiskFormat::other) << "NTFS-3G"
                                                     << false;
    }
    void formats() {
        QFETCH(QVariant, fs);
        QFETCH(int, format);
        QFETCH(QString, name);
        QFETCH(bool, fat32Limit);
        // Aggregate initialisation, so the values follow the order of the fields: id, label, dir,
        // root, readOnly, fs, total. Reordering TvVolume would silently change what such lines
        // mean wherever the types still fit.
        TvVolume v{"usb:1", "USB", "/d", std::nullopt, false, std::nullopt, std::nullopt};
        if (fs.isValid())
            v.fs = fs.toString();
        QCOMPARE(int(tvDiskFormatOf(v.fs)), format);
        QCOMPARE(int(v.format()), format);
        QCOMPARE(tvDiskFormatName(v).value_or(QString()), name);
        // The limit is 2^32 - 1 bytes, one byte short of 4 GiB, the largest file FAT32 can hold.
        // The other formats report no limit at all, not a very large number.
        QCOMPARE(v.maxFileBytes(), fat32Limit ? std::optional<qint64>(4294967295LL) : std::nullopt);
    }

    void volumeEqualityAndText() {
        const TvVolume a{"usb:1", "USB", "/d", QString("/r"), false, QString("vfat"), 10};
        TvVolume b = a;
        b.root = std::nullopt;  // the top folder does not make another volume
        QVERIFY(a == b);
        // Equal volumes must have equal hashes or QSet and QHash would keep both. Since equality
        // leaves the root out, the hash has to leave it out as well.
        QCOMPARE(qHash(a), qHash(b));
        b.total = 11;
        QVERIFY(a != b);
        TvVolume ro = a;
        ro.readOnly = true;
        QVERIFY(a != ro);
        // The text holds "ro" only for a read-only volume, and the file system only when it is
        // known. The next check drops the latter.
        QCOMPARE(ro.debugText(), QString("TvVolume(usb:1, USB, ro, vfat)"));
        ro.fs.reset();
        QCOMPARE(ro.debugText(), QString("TvVolume(usb:1, USB, ro)"));
        QCOMPARE((TvUnreadableDisk{"usb:x", "Old"}).debugText(), QString("TvUnreadableDisk(usb:x, Old)"));
        QVERIFY(isTvDocumentUri("content://com.android/tree/1"));
        // The scheme counts only at the start of the text. A plain path that contains it further
        // on is still a path.
        QVERIFY(!isTvDocumentUri("/storage/content://x"));
    }

    // Five write tests 750 ms apart on the manual clock; the first success ends them.
    void theWriteTestRetries_data() {
        // How many tests fail before one works. With 2, the third run is the first for which
        // ran.size() > failures holds, and it comes at 2 * 750 = 1500 ms.
        QTest::addColumn<int>("failures");
        QTest::addColumn<QList<qint64>>("at");  // when each test ran, ms after the start
        QTest::addColumn<bool>("readOnly");
        // Five tests have four waits between them, so the last one runs at 4 * 750 = 3000 ms. No
        // wait follows the fifth failure.
        QTest::newRow("fails always: read-only after five") << 99 << QList<qint64>{0, 750, 1500, 2250, 3000} << true;
        QTest::newRow("fails twice") << 2 << QList<qint64>{0, 750, 1500} << false;
        QTest::newRow("fails four times") << 4 << QList<qint64>{0, 750, 1500, 2250, 3000} << false;
        QTest::newRow("works at once") << 0 << QList<qint64>{0} << false;
    }
    void theWriteTestRetries() {
        QFETCH(int, failures);
        QFETCH(QList<qint64>, at);
        QFETCH(bool, readOnly);
        // Put in place before the start time is read and before the storage exists, so that both
        // sides count on the same clock.
        ManualClockScope clock;
        const qint64 start = Clock::monotonicMs();
        FakeStorageHost host;
        host.volumes({disk("/m/a")});
        TvStorage storage;
        // Guards `ran`, since the write test may be called from another thread. The final
        // comparison needs no lock because it comes after the refresh has finished.
        QMutex lock;
        QList<qint64> ran;
        storage.setWriteTest([&](const QString &dir) {
            QMutexLocker l(&lock);
            ran << Clock::monotonicMs() - start;
            // The run has already been added when the size is read, so the size is the number of
            // the current test. The folder is checked too: a wrong one never succeeds and shows up
            // as a read-only volume.
            return dir == "/m/a/Vexo Player" && ran.size() > failures;
        });
        bool done = false;
        // A coroutine lambda reads its captures from the closure object, so the closure needs a
        // name and must outlive the task. Calling a temporary lambda here would leave the captures
        // dangling after the first suspension.
        auto body = [&]() -> QCoro::Task<> {
            co_await storage.refresh();
            done = true;
        };
        auto runner = body();
        // Each round plays one wait. The longest row needs four, and the bound of 20 only keeps a
        // broken retry loop from running forever.
        for (int step = 0; step < 20 && !done; ++step) {
            // The timer must be armed before the clock moves. Otherwise the advance would be lost
            // and the next test would come later than the row expects.
            QVERIFY(test::waitFor([&] { return done || clock.clock.activeTimers() > 0; }));
            if (done)
                break;
            clock.clock.advance(749);
            // Gives a test that fires too early the time to run, so that the check below can catch
            // it.
            test::settle(20);
            QVERIFY(!done);  // never before the full wait
            clock.clock.advance(1);
        }
        QVERIFY(test::waitFor([&] { return done; }));
        QCOMPARE(ran, at);
        QCOMPARE(storage.volumes().size(), 1);
        QCOMPARE(storage.volumes().first().readOnly, readOnly);
    }

    // The real write test: it makes the folder with its parents, leaves nothing behind, and
    // fails where no folder can be made (root passes every permission check, a file does not).
    void theRealWriteTest() {
        QTemporaryDir tmp;
        // Neither "disk" nor the folder in it exists yet, so canWrite() must create the whole
        // path.
        const QString dir = tmp.filePath("disk/Vexo Player");
        QVERIFY(TvStorage::canWrite(dir));
        QVERIFY(QFileInfo(dir).isDir());
        // Hidden entries are listed as well, since a forgotten probe file could have a name that
        // starts with a dot.
        QVERIFY(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
        QFile file(tmp.filePath("plain"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // The parent is a regular file, so creating the folder fails for every user, root
        // included.
        QVERIFY(!TvStorage::canWrite(tmp.filePath("plain/Vexo Player")));
        QVERIFY(!TvStorage::canWrite("/proc/vexo-write-test"));
    }

    // Events by id, added first, removed after; equal lists quiet; a changed field notifies
    // without an event; the unreadable list notifies alone.
    void refreshEvents() {
        FakeStorageHost host;
        TvStorage storage;
        std::atomic<bool> writable{true};
        // Read on each call, so flipping the flag changes what the next refresh finds without
        // building a new storage.
        storage.setWriteTest([&writable](const QString &) { return writable.load(); });
        QSignalSpy notified(&storage, &TvStorage::changed);
        QList<std::pair<bool, QString>> events;
        QList<TvVolume> eventVolumes;
        connect(&storage, &TvStorage::changes, this, [&](bool added, const TvVolume &v) {
            events.append({added, v.id});
            eventVolumes.append(v);
            // The lists were replaced before anyone hears of a change.
            QCOMPARE(storage.byId(v.id).has_value(), added);
        });
        // Scripts the records, clears what was collected before, refreshes and lets the events
        // arrive. The checks after each call therefore see that single refresh only.
        auto refresh = [&](const QVariantList &records) {
            host.volumes(records);
            events.clear();
            eventVolumes.clear();
            notified.clear();
            QVERIFY(test::await(storage.refresh()));
            test::settle(30);  // the events are delivered after the refresh
        };
        const QVariantMap a = disk("/m/a"), b = disk("/m/b"), c = disk("/m/c");
        const QVariantMap bad{{"state", "nofs"}, {"removable", true}, {"uuid", "X"}};

        refresh({a, b, disk("/m/a2", {{"uuid", "U-a"}})});  // the second U-a is dropped
        QCOMPARE(ids(storage.volumes()), (QStringList{"usb:U-a", "usb:U-b"}));
        // The first of two records with the same id wins: the folder is the one under /m/a, not
        // /m/a2.
        QCOMPARE(storage.volumes().first().dir, QString("/m/a/Vexo Player"));
        QCOMPARE(events, (QList<std::pair<bool, QString>>{{true, "usb:U-a"}, {true, "usb:U-b"}}));
        // Two disks were added, but `changed` is sent once for the whole refresh.
        QCOMPARE(notified.count(), 1);

        refresh({a, b});
        QVERIFY(events.isEmpty());
        QCOMPARE(notified.count(), 0);

        refresh({b, a});  // a mere reordering
        QVERIFY(events.isEmpty());
        // The order is part of comparing the lists, so listeners are told, while the events go by
        // id and find nothing new.
        QCOMPARE(notified.count(), 1);
        QCOMPARE(ids(storage.volumes()), (QStringList{"usb:U-b", "usb:U-a"}));

        writable = false;  // the disk now refuses writes (five tries on the real clock: 3 s)
        refresh({b, a});
        // Turning read-only makes the volume unequal to its former self but leaves its id alone.
        // It is neither added nor removed.
        QVERIFY(events.isEmpty());
        QCOMPARE(notified.count(), 1);
        QVERIFY(storage.byId("usb:U-a")->readOnly);
        writable = true;

        refresh({b, a, bad, bad});
        QVERIFY(events.isEmpty());
        QCOMPARE(notified.count(), 1);
        // Unreadable disks are also kept once per id, so the repeated record leaves one entry.
        QCOMPARE(storage.unreadable().size(), 1);
        QCOMPARE(storage.unreadable().first().id, QString("usb:X"));

        refresh({c, bad, b});  // one came, one went: added before removed
        // Disk b is in both lists and gets no event, although its place has changed.
        QCOMPARE(events, (QList<std::pair<bool, QString>>{{true, "usb:U-c"}, {false, "usb:U-a"}}));
        QCOMPARE(eventVolumes.last().dir, QString("/m/a/Vexo Player"));  // the volume as it was

        // Done by hand because the helper above would script the records again and undo the
        // failure.
        host.fail("volumes");  // a failing call: every disk counts as gone
        events.clear();
        QVERIFY(test::await(storage.refresh()));
        test::settle(30);
        // Removed volumes are reported in the order of the old list, c before b.
        QCOMPARE(events, (QList<std::pair<bool, QString>>{{false, "usb:U-c"}, {false, "usb:U-b"}}));
        QVERIFY(storage.volumes().isEmpty());
        QVERIFY(storage.unreadable().isEmpty());

        host.answer("volumes", QVariant());  // an absent reply is an empty list too
        notified.clear();
        QVERIFY(test::await(storage.refresh()));
        // The lists were already empty, so this refresh changes nothing and stays silent.
        QCOMPARE(notified.count(), 0);
    }

    void capsAndIssues_data() {
        QTest::addColumn<QVariant>("reply");
        QTest::addColumn<QString>("fs");
        QTest::addColumn<int>("issue");
        // Formatting is ruled out only by an explicit `adoptable` of false. If the TV says nothing
        // about it, the answer is yes.
        QTest::addColumn<bool>("canFormat");
        QTest::addColumn<QVariant>("size");  // invalid: unknown
        QTest::addColumn<bool>("formatsExfat");
        // The comparison is strict: a disk of exactly this size does not get exFAT, one byte more
        // does. An unknown size is treated like a large one, provided the TV says that it can
        // format exFAT.
        const qint64 edge = 34493956096LL;
        const QVariant none;
        QTest::newRow("unknown caps, FAT32") << none << "vfat" << int(TvDiskIssue::fat32) << true << none << false;
        // The text "true" and the number 1 are not booleans, so both fields stay unknown and the
        // answers equal those of the row above.
        QTest::newRow("not booleans") << QVariant(QVariantMap{{"exfatFormat", "true"}, {"adoptable", 1}}) << "vfat"
                                      << int(TvDiskIssue::fat32) << true << none << false;
        const QVariantMap exfatOnly{{"exfatFormat", true}};
        QTest::newRow("exFAT formatting, at the edge") << QVariant(exfatOnly) << "exfat" << int(TvDiskIssue::none) << true
                                                       << QVariant(edge) << false;
        QTest::newRow("exFAT formatting, one byte more") << QVariant(exfatOnly) << "exfat" << int(TvDiskIssue::none)
                                                         << true << QVariant(edge + 1) << true;
        QTest::newRow("exFAT formatting, unknown size")
            << QVariant(exfatOnly) << "exfat" << int(TvDiskIssue::none) << true << none << true;
        QTest::newRow("not adoptable") << QVariant(QVariantMap{{"exfatFormat", true}, {"adoptable", false}}) << "vfat"
                                       << int(TvDiskIssue::fat32) << false << none << false;
        // The FAT32 issue is not raised once the TV has said that it cannot mount exFAT. While
        // that is unknown, it is raised.
        QTest::newRow("FAT32 where exFAT cannot mount")
            << QVariant(QVariantMap{{"exfatMount", false}}) << "vfat" << int(TvDiskIssue::none) << true << none << false;
        // "ro" is not a file system but a mark for the test body, which turns it into a read-only
        // vfat volume. Being read-only is reported even though the FAT32 issue would not be raised
        // with these capabilities.
        QTest::newRow("read-only first") << QVariant(QVariantMap{{"exfatMount", false}}) << "ro" << int(TvDiskIssue::readOnly)
                                         << true << none << false;
    }
    void capsAndIssues() {
        QFETCH(QVariant, reply);
        QFETCH(QString, fs);
        QFETCH(int, issue);
        QFETCH(bool, canFormat);
        QFETCH(QVariant, size);
        QFETCH(bool, formatsExfat);
        FakeStorageHost host;
        host.volumes({});
        // An invalid reply leaves "formatCaps" unscripted, so the call fails. After init() the
        // capabilities still count as fetched, with every field unknown.
        if (reply.isValid())
            host.answer("formatCaps", reply);
        TvStorage storage;
        QVERIFY(!storage.hasCaps());
        QVERIFY(test::await(storage.init()));
        QVERIFY(storage.hasCaps());
        QCOMPARE(storage.caps(), TvFormatCaps::fromMap(reply));
        TvVolume v{"usb:1", "USB", "/d", std::nullopt, fs == "ro", fs == "ro" ? QString("vfat") : fs, std::nullopt};
        QCOMPARE(int(storage.issueOf(v)), issue);
        QCOMPARE(storage.tvCanFormat(), canFormat);
        QCOMPARE(storage.tvFormatsExfat(size.isValid() ? std::optional<qint64>(size.toLongLong()) : std::nullopt),
                 formatsExfat);
    }

    // Once per process: the capabilities are fetched once, later calls ask nothing.
    void initRunsOnce() {
        FakeStorageHost host;
        host.volumes({disk("/m/a")});
        host.answer("formatCaps", QVariantMap{{"exfatFormat", true}, {"exfatMount", true}, {"adoptable", false}});
        TvStorage storage;
        storage.setWriteTest([](const QString &) { return true; });
        test::LogCapture log;
        QVERIFY(test::await(storage.init()));
        QVERIFY(storage.initialized());
        QCOMPARE(storage.caps().adoptable, std::optional<bool>(false));
        // The capabilities are asked for before the disks, and the comparison fixes that order.
        QCOMPARE(host.calls, (QStringList{"formatCaps", "volumes"}));
        QVERIFY(log.contains("[Vexo][disk] storage.init: 1 volumes, 0 unreadable"));
        QVERIFY(test::await(storage.init()));
        // Still the two calls of the first init(): the second one succeeds without asking the host
        // anything.
        QCOMPARE(host.calls.size(), 2);
    }

    // The host's "volumesChanged" makes a refresh; every host call gets an empty answer.
    void theHostsCalls() {
        FakeStorageHost host;
        host.volumes({});
        TvStorage storage;
        storage.setWriteTest([](const QString &) { return true; });
        QVERIFY(test::await(storage.init()));
        QSignalSpy added(&storage, &TvStorage::changes);
        // Scripted after init(), so the new disk can only come in through the refresh that the
        // host's call sets off.
        host.volumes({disk("/m/a")});
        const std::optional<abi::MethodResult> r = host.callApp("volumesChanged");
        QVERIFY(r && r->isValue());
        QVERIFY(!r->value.isValid());
        // The reply says nothing about the refresh being finished, so the test waits for the event
        // itself.
        QVERIFY(test::waitFor([&] { return added.count() == 1; }));
        QCOMPARE(added.first().at(0).toBool(), true);
        // One request from init() and one from "volumesChanged". The unknown method below gets its
        // empty answer but must not add a third.
        QCOMPARE(host.count("volumes"), 2);
        const std::optional<abi::MethodResult> other = host.callApp("somethingElse");
        QVERIFY(other && other->isValue() && !other->value.isValid());
        test::settle(30);
        QCOMPARE(host.count("volumes"), 2);
    }

    // The answers of the calls: what the TV says, and the defined answer when the call fails.
    void theCalls() {
        FakeStorageHost host;
        TvStorage storage;
        const TvVolume v{"usb:1", "USB", "/m/a/Vexo Player", std::nullopt, false, std::nullopt, std::nullopt};
        // Runs in step with `names`: entry i of one is the method that sends entry i of the other.
        // The four share one rule, that only a boolean true gives true.
        const QList<QCoro::Task<bool> (TvStorage::*)()> flags{&TvStorage::openStorageSettings, &TvStorage::adoptedDisk,
                                                              &TvStorage::hasReadAccess, &TvStorage::requestReadAccess};
        const QStringList names{"openStorageSettings", "adoptedDisk", "hasReadAccess", "requestReadAccess"};
        for (int i = 0; i < flags.size(); ++i) {
            QCOMPARE(test::await((storage.*flags[i])()), std::optional<bool>(false));  // failing
            host.answer(names[i], QVariant());
            QCOMPARE(test::await((storage.*flags[i])()), std::optional<bool>(false));  // absent
            host.answer(names[i], "yes");
            QCOMPARE(test::await((storage.*flags[i])()), std::optional<bool>(false));  // not a boolean
            host.answer(names[i], true);
            QCOMPARE(test::await((storage.*flags[i])()), std::optional<bool>(true));
        }

        // The star takes off the optional of test::await(). What is compared is the method's own
        // answer, empty for a failed call and for an empty text alike.
        QCOMPARE(*test::await(storage.diskTree(v)), std::optional<QString>());
        host.answer("diskTree", "");
        QCOMPARE(*test::await(storage.diskTree(v)), std::optional<QString>());
        host.answer("diskTree", "content://t/1");
        QCOMPARE(*test::await(storage.diskTree(v)), std::optional<QString>("content://t/1"));
        // The host is told the folder only, neither the id nor the root of the volume.
        QCOMPARE(host.arguments.last(), QVariant(QVariantMap{{"dir", "/m/a/Vexo Player"}}));

        // An invalid reply already stands for a failing call, so a null pointer value marks the
        // other case, a call that succeeds with nothing in it. The loop turns that mark back into
        // an invalid QVariant for the script.
        struct Pick {
            QVariant reply;  // invalid: the call fails
            std::optional<TvPickFailure> failure;
            std::optional<QString> tree;
        };
        // A failed call means that there is no picker, while an empty or unknown answer counts as
        // cancelled. An empty tree is not a choice, so in the third row the error decides.
        const QList<Pick> picks{
            {QVariant(), TvPickFailure::noPicker, std::nullopt},
            {QVariant(QVariantMap{{"tree", "content://t/2"}}), std::nullopt, QString("content://t/2")},
            {QVariant(QVariantMap{{"tree", ""}, {"error", "otherDisk"}}), TvPickFailure::otherDisk, std::nullopt},
            {QVariant(QVariantMap{{"error", "noPicker"}}), TvPickFailure::noPicker, std::nullopt},
            {QVariant(QVariantMap{{"error", "whatever"}}), TvPickFailure::cancelled, std::nullopt},
            {QVariant(QVariantMap{}), TvPickFailure::cancelled, std::nullopt},
            {QVariant::fromValue(nullptr), TvPickFailure::cancelled, std::nullopt},
        };
        for (const Pick &p : picks) {
            if (p.reply.isValid())
                host.answer("pickDiskTree", p.reply.typeId() == QMetaType::Nullptr ? QVariant() : p.reply);
            else
                host.fail("pickDiskTree");
            const TvPickResult got = *test::await(storage.pickDiskTree(v));
            QCOMPARE(got.failure, p.failure);
            QCOMPARE(got.tree, p.tree);
        }

        QCOMPARE(*test::await(storage.readDocument("content://d/1")), std::optional<QByteArray>());
        host.answer("readDocument", QByteArray("1\n00:00"));
        QCOMPARE(*test::await(storage.readDocument("content://d/1")), std::optional<QByteArray>("1\n00:00"));
        // Each read carries a size limit for the host, 8388608 bytes, which is 8 * 1024 * 1024.
        QCOMPARE(host.arguments.last(), QVariant(QVariantMap{{"uri", "content://d/1"}, {"max", 8388608}}));
    }

    void theReadModeIsCachedAfterASuccess() {
        FakeStorageHost host;
        TvStorage storage;
        // The host has no script yet, so this is the fallback. Keeping it would hide the real mode
        // for as long as the storage lives.
        QCOMPARE(*test::await(storage.readMode()), TvReadMode::permission);  // failing: not kept
        host.answer("readMode", "picker");
        QCOMPARE(*test::await(storage.readMode()), TvReadMode::picker);
        host.answer("readMode", "none");
        // The host would now say "none", but the earlier success is still used. The count below is
        // 2 for three calls: the failed one and the first that worked.
        QCOMPARE(*test::await(storage.readMode()), TvReadMode::picker);
        QCOMPARE(host.count("readMode"), 2);

        for (const auto &[reply, mode] : QList<std::pair<QVariant, TvReadMode>>{
                 {QVariant("none"), TvReadMode::none}, {QVariant("other"), TvReadMode::permission},
                 {QVariant(), TvReadMode::permission}}) {
            // The mode is cached per object, so each reply needs a storage that has not asked yet.
            TvStorage fresh;
            host.answer("readMode", reply);
            QCOMPARE(*test::await(fresh.readMode()), mode);
        }
    }

    void theDocumentListing() {
        FakeStorageHost host;
        TvStorage storage;
        // Turns the outcome into one text, so a listing and the two kinds of exception can be
        // compared in the same way. A folder gets a "/", a known size an "=" and the number.
        auto list = [&]() -> QCoro::Task<QString> {
            try {
                const QList<TvDocument> docs = co_await storage.listDocuments("content://t/1");
                QStringList out;
                for (const TvDocument &d : docs)
                    out << d.name + (d.isDir ? "/" : "") + (d.size ? "=" + QString::number(*d.size) : "");
                co_return out.join(',');
            } catch (const TvChannelException &e) {
                co_return "channel " + e.code();
            } catch (const TvFileSystemException &e) {
                co_return e.message() + " " + e.path();
            }
        };
        QCOMPARE(*test::await(list()), QString("channel Failed"));
        host.answer("listDocuments", QVariant());
        // Here an absent reply is an error that names the tree, unlike for the disk list, where it
        // means that there are none.
        QCOMPARE(*test::await(list()), QString("unreadable content://t/1"));
        // The last three entries are dropped: a uri that is not text, a missing name, and
        // something that is not a map. Entry "c" stays, but its `dir` and `size` are texts, so it
        // is a file of unknown size.
        host.answer("listDocuments",
                    QVariantList{QVariantMap{{"uri", "content://t/1/a"}, {"name", "a.mkv"}, {"size", 12}},
                                 QVariantMap{{"uri", "content://t/1/b"}, {"name", "Films"}, {"dir", true}},
                                 QVariantMap{{"uri", "content://t/1/c"}, {"name", "c"}, {"dir", "true"}, {"size", "9"}},
                                 QVariantMap{{"uri", 5}, {"name", "no uri"}}, QVariantMap{{"uri", "content://x"}},
                                 QVariant("not a map")});
        QCOMPARE(*test::await(list()), QString("a.mkv=12,Films/,c"));
    }

    // No handler on the host side, or no messenger at all: the desktop's answers.
    void aMissingChannelGivesTheDesktopAnswers() {
        for (const bool messenger : {true, false}) {
            // Declared before the storage so that it is destroyed after it. It stays empty in the
            // second round, where nothing is attached.
            std::optional<FakeStorageHost> host;
            if (messenger)
                host.emplace(false);
            TvStorage storage;
            QVERIFY(test::await(storage.init()));
            QVERIFY(storage.volumes().isEmpty());
            QVERIFY(storage.unreadable().isEmpty());
            QCOMPARE(storage.caps(), TvFormatCaps{});
            QVERIFY(!storage.workDisk());
            QCOMPARE(*test::await(storage.readMode()), TvReadMode::permission);
            QCOMPARE(*test::await(storage.hasReadAccess()), false);
            QCOMPARE(test::await(storage.pickDiskTree(TvVolume{}))->failure, std::optional(TvPickFailure::noPicker));
            // Set only for the code "MissingPlugin", so an exception with the code of a scripted
            // failure, "Failed", would not pass.
            bool threw = false;
            auto list = [&]() -> QCoro::Task<> {
                try {
                    co_await storage.listDocuments("content://t");
                } catch (const TvChannelException &e) {
                    threw = e.code() == "MissingPlugin";
                }
            };
            QVERIFY(test::await(list()));
            QVERIFY(threw);
        }
    }

    // The most free bytes wins, strictly; the first writable disk is a candidate even with
    // nothing free (the /proc file system reports 0).
    void theWorkDisk() {
        QTemporaryDir tmp;
        FakeStorageHost host;
        TvStorage storage;
        storage.setWriteTest([](const QString &) { return true; });
        // Leaves out root, label and total, so the id comes from the uuid alone, and the free
        // space has to be measured at `dir`.
        auto rec = [](const QString &dir, const QString &uuid, bool ro) {
            return QVariantMap{{"dir", dir}, {"state", ro ? "mounted_ro" : "mounted"}, {"removable", true}, {"uuid", uuid}};
        };
        host.volumes({rec("/proc/vexo-a", "a", false), rec("/proc/vexo-b", "b", false)});
        QVERIFY(test::await(storage.refresh()));
        // Both disks have 0 bytes free. The first becomes the candidate without any free space,
        // and the second does not replace it because 0 is not more than 0.
        QCOMPARE(storage.workDisk()->id, QString("usb:a"));
        host.volumes({rec(tmp.path(), "ro", true), rec("/proc/vexo-a", "a", false), rec(tmp.path(), "t", false)});
        QVERIFY(test::await(storage.refresh()));
        QCOMPARE(ids(storage.writableDisks()), (QStringList{"usb:a", "usb:t"}));
        // The read-only record points at the same roomy folder and comes first, yet it is no
        // candidate. Among the writable ones "t" has more free space than the 0 of "a" and takes
        // its place.
        QCOMPARE(storage.workDisk()->id, QString("usb:t"));
        host.volumes({rec(tmp.path(), "ro", true)});
        QVERIFY(test::await(storage.refresh()));
        QVERIFY(!storage.workDisk());
    }
};

// Provides a main() with a QCoreApplication, so timers, queued signals and coroutines have an
// event loop without needing a display.
QTEST_GUILESS_MAIN(TestTvStorage)
#include "tst_tv_storage.moc"
