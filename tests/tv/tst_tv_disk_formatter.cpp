// Following a disk the user formats, on the manual clock with the disks of a scripted storage
// channel and a real settings store: the two-hour window, the size rule, disks that were there
// before, the outcome by file system, the adoption reported once, the targets and lists moved
// over, and the Linux layer opening the disk utility.
#include "core/clock.h"
#include "data/stores/settings_store.h"
#include "features/storage/tv_disk_formatter.h"
#include "platform/host_link.h"
#include "platform/linux_storage.h"
#include "support/test_support.h"
#include "tv_storage_script.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

namespace {

// Each test plays a disk being formatted in steps. The scripted host lists the attached volumes
// and TvStorage is refreshed from that list, then start() opens the host's storage settings and
// keeps a request in the settings store. The list is then changed to what the user would plug in
// afterwards, and check() either reports a match and ends the request, or leaves it waiting until
// its time is up. The first listing has to come before start(), because the ids attached at that
// moment are saved with the request and ruled out later. The last test swaps the script for the
// real Linux storage layer.
constexpr qint64 kGb = 1000LL * 1000 * 1000;

// The formatter knows a volume as "usb:" plus its uuid, so uuid "A" here is "usb:A" in the
// requests, targets and lists. With no total the key is left out altogether, which is how a disk
// of unknown size is played.
QVariantMap volume(const QString &dir, const QString &uuid, std::optional<qint64> total, const QString &fs = "exfat",
                   const QString &label = "Stick") {
    QVariantMap m{{"dir", dir}, {"state", "mounted_ro"}, {"removable", true}, {"uuid", uuid}, {"label", label},
                  {"fs", fs}};
    if (total)
        m.insert("total", *total);
    return m;
}

// A disk that is attached but can't be mounted: it has an id but no folder, size or file system to
// judge it by.
QVariantMap unreadable(const QString &uuid) {
    return {{"state", "unmountable"}, {"removable", true}, {"uuid", uuid}, {"label", "Raw"}};
}

TvRecording recording(const QString &id, const QString &target) {
    TvRecording r;
    r.id = id;
    r.channel = "News";
    r.target = target;
    return r;
}

// A disk of nullopt stands for a download that lies on no external disk.
TvDownload download(const QString &id, std::optional<QString> disk) {
    TvDownload d;
    d.id = id;
    d.diskId = std::move(disk);
    return d;
}

}  // namespace

class TestTvDiskFormatter : public QObject {
    Q_OBJECT

    // A formatter over its own storage and settings store.
    struct Rig {
        // Members are destroyed from the bottom up, so the formatter goes before the storage and
        // settings it points to, and the folder holding settings.json goes last. Keep that order
        // when adding members.
        QTemporaryDir dir;
        test::StorageScript host;
        TvStorage storage;
        std::unique_ptr<SettingsStore> settings;
        TvDiskFormatter formatter;
        bool withSettings = true;
        QList<TvRecording> recordings;
        QStringList removedRecordings, removedDownloads;
        QList<TvDownload> downloads;
        QString failingDownload;

        Rig() {
            settings = std::make_unique<SettingsStore>(dir.filePath("settings.json"));
            test::await(settings->load());
            // The default is that the settings open, so start() succeeds unless a test changes
            // this answer.
            host.answers.insert("openStorageSettings", true);
            formatter.setStorage(&storage);
            // Asked anew at each use, so a test can take the store away and give it back in the
            // middle of a run.
            formatter.settings = [this] { return withSettings ? settings.get() : nullptr; };
            // Hands out a copy, so removeRecording below can shrink the list while the formatter
            // is still walking the one it got.
            formatter.recordings = [this] { return recordings; };
            formatter.removeRecording = [this](TvRecording r) -> QCoro::Task<> {
                removedRecordings << r.id;
                recordings.removeIf([&](const TvRecording &x) { return x.id == r.id; });
                co_return;
            };
            formatter.downloads = [this] { return downloads; };
            formatter.removeDownload = [this](QString id) -> QCoro::Task<> {
                // Lets one chosen download fail with an exception, while the others are noted in
                // removedDownloads.
                if (id == failingDownload)
                    throw std::runtime_error("file busy");
                removedDownloads << id;
                co_return;
            };
        }
        // Replaces the whole list of attached disks: a volume missing from the records counts as
        // unplugged.
        bool show(const QVariantList &records) {
            host.answers.insert("volumes", records);
            return test::await(storage.refresh());
        }
        // Gives a path only and creates nothing. A disk therefore looks unused until a test makes
        // folders below it.
        QString dirOf(const QString &name) { return dir.filePath(name + "/Vexo Player"); }
        // await() wraps the value in an optional of its own. The star takes that one off, so an
        // empty result here means the formatter had nothing to report.
        std::optional<TvFormatResult> check() { return *test::await(formatter.check()); }
        bool start(const QString &id, std::optional<qint64> total = 60 * kGb) {
            return *test::await(formatter.start(id, "Old Stick", total));
        }
    };

private Q_SLOTS:
    void theRequestAsStored() {
        ManualClockScope clock;
        Rig rig;
        // All three kinds of neighbour are attached before the request: the disk itself, a second
        // one of another size and an unreadable one. Each must turn up in "ids".
        QVERIFY(rig.show({volume(rig.dirOf("a"), "A", 60 * kGb), volume(rig.dirOf("b"), "B", 8 * kGb), unreadable("R")}));
        QVERIFY(!rig.formatter.pending());
        QVERIFY(rig.start("usb:A"));
        QVERIFY(rig.formatter.pending());
        const Json r = *rig.settings->tvDiskFormatting();
        QCOMPARE(r["id"].get<std::string>(), std::string("usb:A"));
        QCOMPARE(r["label"].get<std::string>(), std::string("Old Stick"));
        QCOMPARE(r["total"].get<qint64>(), 60 * kGb);
        // The manual clock stands still between start() and here, so the times can be compared
        // exactly.
        QCOMPARE(r["at"].get<qint64>(), clock.clock.nowMs());
        QCOMPARE(r["ids"], Json::parse(R"(["usb:A","usb:B","usb:R"])"));
        // "half" is added only once an adoption has been reported, so a fresh request has no such
        // key.
        QVERIFY(!r.contains("half"));
        QVERIFY(rig.host.calls.contains("openStorageSettings"));

        // Unknown size: null.
        QVERIFY(rig.start("usb:B", std::nullopt));
        QVERIFY((*rig.settings->tvDiskFormatting())["total"].is_null());

        // The settings did not open: nothing kept.
        rig.host.answers.insert("openStorageSettings", false);
        QVERIFY(!rig.start("usb:A"));
        // The request for usb:B was still stored before this start, so a start that fails also
        // drops the earlier request.
        QVERIFY(!rig.formatter.pending());
        rig.host.answers.remove("openStorageSettings");  // the call fails
        QVERIFY(!rig.start("usb:A"));
        QVERIFY(!rig.formatter.pending());
    }

    void withoutASettingsStore() {
        ManualClockScope clock;
        Rig rig;
        QVERIFY(rig.show({volume(rig.dirOf("a"), "A", 60 * kGb)}));
        rig.withSettings = false;
        QVERIFY(rig.start("usb:A"));  // the TV's settings still open
        QVERIFY(!rig.formatter.pending());
        // With nowhere to keep the request there is nothing to match, and check() must cope with
        // the null store.
        QVERIFY(!rig.check());
        rig.withSettings = true;
        // The request isn't written belatedly when the store comes back.
        QVERIFY(!rig.formatter.pending());
    }

    void window_data() {
        QTest::addColumn<qint64>("later");  // ms after the request
        QTest::addColumn<bool>("checked");
        // The limit itself still counts: at 7,200,000 ms the request is alive, at 7,200,001 it is
        // gone.
        QTest::newRow("two hours to the millisecond") << TvDiskFormatter::kKeepMs << true;
        QTest::newRow("one millisecond more") << TvDiskFormatter::kKeepMs + 1 << false;
        // An hour before the request, as when the TV's clock is set back. A negative age counts as
        // within the window.
        QTest::newRow("a request from the future") << qint64(-3600000) << true;
        QTest::newRow("at once") << qint64(0) << true;
    }
    void window() {
        QFETCH(qint64, later);
        QFETCH(bool, checked);
        ManualClockScope clock;
        Rig rig;
        QVERIFY(rig.show({volume(rig.dirOf("a"), "A", 60 * kGb)}));
        QVERIFY(rig.start("usb:A"));
        // The new list leaves out usb:A and brings in usb:N with the same size, so time alone
        // decides whether it matches.
        QVERIFY(rig.show({volume(rig.dirOf("n"), "N", 60 * kGb)}));
        clock.clock.setNow(clock.clock.nowMs() + later);
        const std::optional<TvFormatResult> result = rig.check();
        QCOMPARE(result.has_value(), checked);
        QVERIFY(!rig.formatter.pending());  // matched or forgotten
        if (checked)
            QCOMPARE(result->volume->id, QString("usb:N"));
    }

    void aMalformedRequestIsForgotten() {
        ManualClockScope clock;
        Rig rig;
        rig.settings->setTvDiskFormatting(Json::parse(R"({"id":"usb:A","at":"yesterday"})"));
        // pending() goes by a request being stored, not by its being readable; check() is what
        // reads it and throws it out.
        QVERIFY(rig.formatter.pending());
        QVERIFY(!rig.check());
        QVERIFY(!rig.formatter.pending());
    }

    void matching_data() {
        // An invalid QVariant stands for an unknown size and is turned into nullopt in the test.
        QTest::addColumn<QVariant>("asked");  // invalid: unknown
        QTest::addColumn<QVariant>("found");  // invalid: unknown
        QTest::addColumn<bool>("match");
        // Around 60 GB asked, 62 and 57 (5 % under) still fit, while 64 and 56 (4 GB off, about
        // 6.7 %) don't. The slack covers a size that is reported a little differently after
        // formatting.
        QTest::newRow("60 GB asked, 62 GB found") << QVariant(60 * kGb) << QVariant(62 * kGb) << true;
        QTest::newRow("60 GB asked, 64 GB found") << QVariant(60 * kGb) << QVariant(64 * kGb) << false;
        QTest::newRow("60 GB asked, 57 GB found") << QVariant(60 * kGb) << QVariant(57 * kGb) << true;
        QTest::newRow("60 GB asked, 56 GB found") << QVariant(60 * kGb) << QVariant(56 * kGb) << false;
        // A size missing on either side can't rule a disk out, so even 2000 GB matches here.
        QTest::newRow("asked size unknown") << QVariant() << QVariant(2000 * kGb) << true;
        QTest::newRow("found size unknown") << QVariant(60 * kGb) << QVariant() << true;
    }
    void matching() {
        QFETCH(QVariant, asked);
        QFETCH(QVariant, found);
        QFETCH(bool, match);
        ManualClockScope clock;
        Rig rig;
        QVERIFY(rig.show({volume(rig.dirOf("a"), "A", 60 * kGb)}));
        QVERIFY(rig.start("usb:A", asked.isValid() ? std::optional<qint64>(asked.toLongLong()) : std::nullopt));
        QVERIFY(rig.show({volume(rig.dirOf("n"), "N",
                                 found.isValid() ? std::optional<qint64>(found.toLongLong()) : std::nullopt)}));
        QCOMPARE(rig.check().has_value(), match);
        // A disk of the wrong size doesn't end the request, which goes on waiting for the right
        // one.
        QCOMPARE(rig.formatter.pending(), !match);
    }

    void waitingAndOtherDisks() {
        ManualClockScope clock;
        Rig rig;
        // The target follows the disk only on a match, so it also shows below that the refused
        // disks changed nothing.
        rig.settings->setTvDownloadTarget(QString("usb:A"));
        const QVariantMap other = volume(rig.dirOf("b"), "B", 60 * kGb);
        QVERIFY(rig.show({volume(rig.dirOf("a"), "A", 60 * kGb), other}));
        QVERIFY(rig.start("usb:A"));
        // Still there, or back unreadable under the same id: not formatted yet.
        QVERIFY(!rig.check());
        QVERIFY(rig.show({unreadable("A"), other}));
        QVERIFY(!rig.check());
        // The disk that was attached all along never counts, though its size fits.
        QVERIFY(rig.show({other}));
        QVERIFY(!rig.check());
        QVERIFY(rig.formatter.pending());
        // A disk plugged in meanwhile that carries our recordings was in use before: not it.
        const QString used = rig.dirOf("c");
        QVERIFY(QDir().mkpath(used + "/Vexo Player Kayıtlar/News"));
        QVERIFY(rig.show({other, volume(used, "C", 60 * kGb)}));
        QVERIFY(!rig.check());
        // Nor one with our downloads; an empty downloads folder says nothing.
        const QString loaded = rig.dirOf("d");
        QVERIFY(QDir().mkpath(loaded));
        // This QFile only carries the path: a folder is made under its name, and the movie is a
        // file inside it. The movie stays empty, since its being there is enough to mark the disk
        // as used.
        QFile f(loaded + "/Vexo Player İndirilenler");
        QVERIFY(QDir().mkpath(f.fileName()));
        QFile movie(f.fileName() + "/m1.mkv");
        QVERIFY(movie.open(QIODevice::WriteOnly));
        movie.close();
        const QString fresh = rig.dirOf("e");
        QVERIFY(QDir().mkpath(fresh + "/Vexo Player İndirilenler"));
        QVERIFY(rig.show({other, volume(used, "C", 60 * kGb), volume(loaded, "D", 60 * kGb)}));
        QVERIFY(!rig.check());
        QCOMPARE(rig.settings->tvDownloadTarget(), std::optional<QString>("usb:A"));
        // With C and D still attached, E is the one left that is new, unused and of a fitting
        // size: 61 GB against 60.
        QVERIFY(rig.show({other, volume(used, "C", 60 * kGb), volume(loaded, "D", 60 * kGb),
                          volume(fresh, "E", 61 * kGb, "vfat", "NEW")}));
        const std::optional<TvFormatResult> result = rig.check();
        QVERIFY(result);
        QCOMPARE(result->outcome, TvFormatOutcome::fat32);
        // The label comes from the disk that was found, not from the request, which said "Old
        // Stick".
        QCOMPARE(result->label, QString("NEW"));
        QCOMPARE(rig.settings->tvDownloadTarget(), std::optional<QString>("usb:E"));
        // The same id coming back is never a match: the request only ends by time.
        QVERIFY(rig.start("usb:E"));
        QVERIFY(rig.show({volume(fresh, "E", 61 * kGb, "exfat")}));
        QVERIFY(!rig.check());
        clock.clock.setNow(clock.clock.nowMs() + TvDiskFormatter::kKeepMs + 1);
        QVERIFY(!rig.check());
        QVERIFY(!rig.formatter.pending());
    }

    void outcome_data() {
        QTest::addColumn<QString>("fs");
        QTest::addColumn<TvFormatOutcome>("outcome");
        // Just exfat and vfat have outcomes of their own; any other name in these rows, the empty
        // one included, gives "other". The disk still matches, so the user hears about an
        // unsuitable format too.
        QTest::newRow("exfat") << "exfat" << TvFormatOutcome::exfat;
        QTest::newRow("FAT32 again") << "vfat" << TvFormatOutcome::fat32;
        QTest::newRow("NTFS") << "ntfs3" << TvFormatOutcome::other;
        QTest::newRow("fuseblk") << "fuseblk" << TvFormatOutcome::other;
        QTest::newRow("ext4") << "ext4" << TvFormatOutcome::other;
        QTest::newRow("unknown") << "" << TvFormatOutcome::other;
    }
    void outcome() {
        QFETCH(QString, fs);
        QFETCH(TvFormatOutcome, outcome);
        ManualClockScope clock;
        Rig rig;
        QVERIFY(rig.show({volume(rig.dirOf("a"), "A", 60 * kGb)}));
        QVERIFY(rig.start("usb:A"));
        QVERIFY(rig.show({volume(rig.dirOf("n"), "N", 60 * kGb, fs, "Fresh")}));
        const std::optional<TvFormatResult> result = rig.check();
        QVERIFY(result);
        QCOMPARE(result->outcome, outcome);
        QCOMPARE(result->label, QString("Fresh"));
        QCOMPARE(result->moved, 0);
    }

    void adoptionIsReportedOnce() {
        ManualClockScope clock;
        Rig rig;
        QVERIFY(rig.show({volume(rig.dirOf("a"), "A", 60 * kGb)}));
        QVERIFY(rig.start("usb:A"));
        QVERIFY(rig.show({}));
        QVERIFY(!rig.check());  // "adoptedDisk" fails: no adoption
        rig.host.answers.insert("adoptedDisk", true);
        const std::optional<TvFormatResult> half = rig.check();
        QVERIFY(half);
        QCOMPARE(half->outcome, TvFormatOutcome::half);
        // No volume was found, so the label is the one saved with the request.
        QCOMPARE(half->label, QString("Old Stick"));
        QVERIFY(!half->volume);
        QCOMPARE(half->moved, 0);
        // Unlike a match, an adoption keeps the request alive. The "half" mark stored in it is
        // what silences the checks that follow.
        QVERIFY(rig.formatter.pending());
        QCOMPARE((*rig.settings->tvDiskFormatting())["half"], Json(true));
        QVERIFY(!rig.check());
        QVERIFY(!rig.check());
        // A later match still ends it.
        QVERIFY(rig.show({volume(rig.dirOf("n"), "N", 60 * kGb)}));
        QVERIFY(rig.check());
        QVERIFY(!rig.formatter.pending());
    }

    void theOldDisksFilesMoveOver() {
        ManualClockScope clock;
        Rig rig;
        rig.settings->setTvDownloadTarget(QString("usb:A"));
        rig.settings->setTvRecordTarget(QString("usb:A"));
        // Targets are compared whole: "srv-usb:A" contains the old id but is another place, so r5
        // stays.
        rig.recordings = {recording("r1", "usb:A"), recording("r2", "tv"), recording("r3", "usb:A"),
                          recording("r4", "usb:B"), recording("r5", "srv-usb:A")};
        rig.downloads = {download("d1", QString("usb:A")), download("d2", std::nullopt), download("d3", QString("usb:B"))};
        QVERIFY(rig.show({volume(rig.dirOf("a"), "A", 60 * kGb)}));
        QVERIFY(rig.start("usb:A"));
        QVERIFY(rig.show({volume(rig.dirOf("n"), "N", 62 * kGb)}));
        const std::optional<TvFormatResult> result = rig.check();
        QVERIFY(result);
        // Two recordings and one download were on usb:A, 2 + 1 = 3. The count is of list entries
        // removed; the targets aren't part of it.
        QCOMPARE(result->moved, 3);
        QCOMPARE(rig.removedRecordings, (QStringList{"r1", "r3"}));
        QCOMPARE(rig.removedDownloads, QStringList{"d1"});
        QCOMPARE(rig.settings->tvDownloadTarget(), std::optional<QString>("usb:N"));
        QCOMPARE(rig.settings->tvRecordTarget(), std::optional<QString>("usb:N"));
    }

    void failuresAreLoggedAndSkipped() {
        ManualClockScope clock;
        Rig rig;
        rig.settings->setTvRecordTarget(QString("tv"));
        rig.recordings = {recording("r1", "usb:A"), recording("r2", "usb:A")};
        int removed = 0;
        rig.formatter.removeRecording = [&](TvRecording r) -> QCoro::Task<> {
            if (r.id == "r2")
                throw std::runtime_error("parts in use");
            ++removed;
            co_return;
        };
        rig.downloads = {download("d1", QString("usb:A")), download("d2", QString("usb:A")),
                         download("d3", QString("usb:A"))};
        rig.failingDownload = "d2";
        // Has to be in place before moveOver() runs, or its log lines would be missed.
        test::LogCapture log;
        const std::optional<int> moved = test::await(rig.formatter.moveOver("usb:A", "usb:N"));
        // r1 from the recordings, d1 and d3 from the downloads. d3 comes after the failing d2, so
        // one bad download doesn't stop the rest.
        QCOMPARE(moved, std::optional<int>(1 + 2));
        QCOMPARE(removed, 1);
        QVERIFY(log.contains("[Vexo][disk] recordings of usb:A: parts in use"));
        QVERIFY(log.contains("[Vexo][disk] download d2: file busy"));
        QCOMPARE(rig.removedDownloads, (QStringList{"d1", "d3"}));
        QCOMPARE(rig.settings->tvRecordTarget(), std::optional<QString>("tv"));  // another target stays

        // Without a settings store the targets are left alone.
        rig.withSettings = false;
        rig.settings->setTvDownloadTarget(QString("usb:A"));
        // Checks that the call finishes without a store, not how many entries it removed.
        QVERIFY(test::await(rig.formatter.moveOver("usb:A", "usb:N")));
        QCOMPARE(rig.settings->tvDownloadTarget(), std::optional<QString>("usb:A"));
    }

    // The Linux layer answers "openStorageSettings" by starting the disk utility.
    void withTheLinuxLayer() {
        QTemporaryDir tools;
        QTemporaryDir data;
        const QString argsFile = tools.filePath("args");
        abi::Messenger messenger;
        LinuxStorageOptions options;
        // No connection was opened under this name, so Qt gives a disconnected one and the real
        // disks of the machine stay out of the test.
        options.bus = QDBusConnection(QStringLiteral("vexo-no-bus"));
        // The temporary folder is the single place to look for tools, so a disk utility installed
        // on the machine isn't started.
        options.toolPaths = {tools.path()};
        options.sysBlockPath = tools.filePath("no-sys");
        SettingsStore settings(data.filePath("settings.json"));
        QVERIFY(test::await(settings.load()));
        {
            // The inner scope ends this host, storage and formatter before a second set is
            // attached to the same messenger.
            LinuxStorageHost host(&messenger, options);
            HostLink::attachMessenger(&messenger);
            TvStorage storage;
            TvDiskFormatter formatter;
            formatter.setStorage(&storage);
            formatter.settings = [&] { return &settings; };
            QCOMPARE(*test::await(formatter.start("usb:A", "Stick", 60 * kGb)), false);  // no disk utility here
            QVERIFY(!formatter.pending());
            HostLink::detach();
        }
        QFile tool(tools.filePath("gnome-disks"));
        QVERIFY(tool.open(QIODevice::WriteOnly));
        tool.write(("#!/bin/sh\necho started > '" + argsFile + "'\n").toUtf8());
        // Closing writes the script out and must come before it is run: Linux refuses to execute a
        // file that is still open for writing.
        tool.close();
        QVERIFY(tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        LinuxStorageHost host(&messenger, options);
        HostLink::attachMessenger(&messenger);
        TvStorage storage;
        TvDiskFormatter formatter;
        formatter.setStorage(&storage);
        formatter.settings = [&] { return &settings; };
        QCOMPARE(*test::await(formatter.start("usb:A", "Stick", 60 * kGb)), true);
        QVERIFY(formatter.pending());
        // The utility is a process of its own, so start() can return before the script has written
        // its file.
        QVERIFY(test::waitFor([&] { return QFile::exists(argsFile); }));
        // Detached while the messenger still exists, as it is a local that goes away at the end of
        // the test.
        HostLink::detach();
    }
};

// Needs an event loop for the awaited calls but no display, so it runs without a GUI application.
QTEST_GUILESS_MAIN(TestTvDiskFormatter)
#include "tst_tv_disk_formatter.moc"
