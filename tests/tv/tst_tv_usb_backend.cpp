// The USB backend over disk trees in temporary folders, the disks reported by a scripted storage
// channel: the listing rules in each read mode, the picker's trees, subtitles and their cap, an
// unplugged disk, and the calls handed on to the saved servers' backend.
#include "features/adult_lock.h"
#include "features/storage/tv_storage.h"
#include "features/storage/tv_usb_media_backend.h"
#include "support/adult_lock_fakes.h"
#include "support/fake_tv_media_backend.h"
#include "support/test_support.h"
#include "tv_storage_script.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vexo;

namespace {

// One record as the storage channel reports it, with the app's folder directly below the disk's
// top. Leaving out the root gives a disk whose top is not known, where a listing can only show the
// app's folder.
QVariantMap volumeRecord(const QString &top, const QString &uuid, bool withRoot = true) {
    // The total is widened to 64 bits before the shift: 64 << 30 is 68,719,476,736, too large for
    // a 32-bit int.
    QVariantMap m{{"dir", top + "/Vexo Player"}, {"state", "mounted"}, {"removable", true}, {"primary", false},
                  {"uuid", uuid}, {"label", "Stick"}, {"fs", "exfat"}, {"total", qint64(64) << 30}};
    if (withRoot)
        m.insert("root", top);
    return m;
}

// Creates the missing parent folders and fills the file with the given number of x bytes. A
// failing QVERIFY marks the test as failed but returns from this helper alone, so the caller's
// next lines still run.
void touch(const QString &path, qint64 bytes = 3) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(bytes, 'x'));
}

// Keeps the order of the entries. Callers that list a real folder sort the result first, because
// the file system's order is not fixed.
QStringList names(const QList<TvServerEntry> &entries) {
    QStringList out;
    for (const TvServerEntry &e : entries)
        out << e.name;
    return out;
}

// A record as the picker's document listing gives it. A folder has no size key at all, while a
// file has one even when it is 0.
QVariantMap doc(const QString &uri, const QString &name, bool dir, qint64 size = 0) {
    QVariantMap m{{"uri", uri}, {"name", name}, {"dir", dir}};
    if (!dir)
        m.insert("size", size);
    return m;
}

// What a call threw: its type and message; none when it did not throw.
template <typename T>
std::optional<QString> failureOf(QCoro::Task<T> task) {
    std::optional<QString> out;
    bool done = false;
    // The call's exception comes out at the co_await, so the await has to stand inside the try.
    // The lambda is kept in a named variable because a coroutine reads its captures through the
    // lambda object, which therefore has to outlive it.
    auto runner = [&]() -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (const TvFileSystemException &e) {
            // The prefix lets a test tell a file system failure such as "fs:unplugged" from a file
            // action's text. Handlers are tried in order, so std::exception comes last.
            out = QStringLiteral("fs:") + e.message();
        } catch (const TvFileActionException &e) {
            out = e.text();
        } catch (const std::exception &e) {
            out = QString::fromUtf8(e.what());
        }
        // Reached after a success and after each handled failure, so the wait below ends in both
        // cases.
        done = true;
    };
    // The task is held in a variable while waitFor runs, and the locals it writes to by reference
    // stay alive until then.
    auto t = runner();
    test::waitFor([&] { return done; });
    return out;
}

}  // namespace

// Most slots read one disk tree that initTestCase builds once, so they must leave its files as
// they are. Tests that need other files make a temporary folder of their own. Each test builds its
// own Rig, which keeps the scripted answers and the remembered trees of one test out of the next.
class TestTvUsbBackend : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // The top of the pretended disk, a folder named "stick" inside the temporary one.
    QString m_top;
    test::MemoryPinStore m_pins;
    // Shared by all slots and starts with adult content hidden. A slot that turns it on has to
    // turn it off again.
    test::MemoryLockSettings m_lockSettings{false};
    // Owned here, while AdultLock's static instance holds a plain pointer to it.
    std::unique_ptr<AdultLock> m_lock;

    // A fresh storage (the read mode is kept per storage) over the host, with the disk listed.
    struct Rig {
        test::StorageScript host;
        TvStorage storage;
        // Points into the backend that usb owns, so it is valid as long as usb is. Tests use it to
        // script the saved servers and to read which calls arrived.
        test::FakeTvMediaBackend *saved = nullptr;
        // Declared last so that it is destroyed first, before the storage it has a pointer to.
        std::unique_ptr<TvUsbMediaBackend> usb;
        // Scripts the answers the storage will ask for. A test changes a later reply by editing
        // host.answers. An empty mode leaves "readMode" without an answer, which makes that call
        // fail.
        explicit Rig(const QVariantList &volumes, const QString &mode = "permission", bool access = true) {
            host.answers.insert("volumes", volumes);
            if (!mode.isEmpty())
                host.answers.insert("readMode", mode);
            host.answers.insert("hasReadAccess", access);
            // mkpath also returns true for a folder that exists already, so the app's folder on a
            // disk in a temporary folder passes, and is created if it was not there.
            storage.setWriteTest([](const QString &dir) { return QDir().mkpath(dir); });
            auto inner = std::make_unique<test::FakeTvMediaBackend>();
            // The raw pointer has to be taken before the unique pointer is moved into the USB
            // backend.
            saved = inner.get();
            saved->saved = {TvServerConnection{"srv-1", "Nas", TvServerKind::smb, "192.168.1.5"}};
            usb = std::make_unique<TvUsbMediaBackend>(std::move(inner), &storage);
        }
        // Builds the connection from the first volume the storage lists now. With no volume it
        // would be built from an empty one, so a test that unplugs the disk takes the connection
        // beforehand.
        TvServerConnection disk() const { return TvUsbMediaBackend::connectionOf(storage.volumes().value(0)); }
    };

private Q_SLOTS:
    // Builds the tree behind the listing table: for each filter there is at least one name that
    // has to go and one that has to stay.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_top = m_dir.filePath("stick");
        const QString own = m_top + "/Vexo Player";
        touch(own + "/own.mkv");
        // The recordings lie in one folder per channel. The folder name "Adult TV" is what the
        // lock below is told to hide, and "News" is the channel that stays visible.
        touch(own + "/Vexo Player Kayıtlar/Adult TV/Adult TV 2026-01-02 20.00.ts");
        touch(own + "/Vexo Player Kayıtlar/News/News 2026-01-02 20.00.ts");
        // Two spellings of lost.dir are there because the names are to be dropped whatever their
        // case.
        for (const QString &system : {"Android", "LOST.DIR", "System Volume Information", "$RECYCLE.BIN", "lost.dir"})
            QVERIFY(QDir().mkpath(m_top + "/" + system));
        touch(m_top + "/top.mp4", 1234);
        touch(m_top + "/.hidden.mp4");
        QVERIFY(QDir().mkpath(m_top + "/.Trashes"));
        const QString movies = m_top + "/Movies";
        // The same kind of names one level down. They have to stay listed, as system folders are
        // filtered at the disk's top alone.
        QVERIFY(QDir().mkpath(movies + "/android"));
        QVERIFY(QDir().mkpath(movies + "/System Volume Information"));
        // The extension is in capitals, so a case-sensitive check of media types would lose this
        // file.
        touch(movies + "/HOLIDAY.MKV", 4096);
        touch(movies + "/song.flac", 10);
        touch(movies + "/notes.pdf");
        touch(movies + "/.secret.mp4");
        touch(movies + "/Holiday.srt");
        // One link to a file and one to a folder. Both targets are listed under their own names,
        // so a link that got through would show up as an extra entry.
        QVERIFY(QFile::link(movies + "/HOLIDAY.MKV", movies + "/link.mkv"));
        QVERIFY(QFile::link(movies + "/android", movies + "/linked-folder"));
        // The adult lock hides recordings of adult channels while "showAdult" is off.
        m_lock = std::make_unique<AdultLock>(&m_pins, &m_lockSettings);
        m_lock->addAdultFolder("Adult TV");
        AdultLock::setInstance(m_lock.get());
    }
    // The static pointer is cleared before the lock is destroyed together with this object.
    void cleanupTestCase() { AdultLock::setInstance(nullptr); }

    // The disk's own top is listed when the mode is permission, access is given and the root is
    // known. If one of these is missing, the listing shows what is inside the app's folder. A
    // folder named explicitly is listed in either mode.
    void listing_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("access");
        QTest::addColumn<bool>("withRoot");
        QTest::addColumn<QString>("folder");  // below the disk's top; "" for the top itself
        QTest::addColumn<bool>("showAdult");
        QTest::addColumn<QStringList>("want");
        // What the app's folder holds, seen from inside. There is no "Vexo Player" entry here,
        // because the listing is already in it.
        const QStringList ownFolder{"Vexo Player Kayıtlar", "own.mkv"};
        QTest::newRow("none: the app's folder, no own entry") << "none" << true << true << "" << false << ownFolder;
        QTest::newRow("permission with access: own entry once, system folders gone")
            << "permission" << true << true << "" << false << QStringList{"Vexo Player", "Movies", "top.mp4"};
        QTest::newRow("permission without access") << "permission" << false << true << "" << false << ownFolder;
        QTest::newRow("permission without a root") << "permission" << true << false << "" << false << ownFolder;
        // The mode is left empty, so the storage's question gets no answer and the result has to
        // match the permission row above.
        QTest::newRow("a failing read mode counts as permission")
            << "" << true << true << "" << false << QStringList{"Vexo Player", "Movies", "top.mp4"};
        // Mode "none" restricts the top but not a folder given by path.
        QTest::newRow("below the top: system names kept, capitals and FLAC listed, no PDF, dots or links")
            << "none" << true << true << "Movies" << false
            << QStringList{"android", "System Volume Information", "HOLIDAY.MKV", "song.flac"};
        QTest::newRow("an adult channel's recordings hidden") << "permission" << true << true
                                                               << "Vexo Player/Vexo Player Kayıtlar" << false
                                                               << QStringList{"News"};
        QTest::newRow("shown with showAdult on") << "permission" << true << true << "Vexo Player/Vexo Player Kayıtlar"
                                                 << true << QStringList{"Adult TV", "News"};
        // Opening the hidden channel's folder directly must not reveal the file, so the lock has
        // to work on the recordings as well as on their folder.
        QTest::newRow("an adult recording file hidden in its folder")
            << "permission" << true << true << "Vexo Player/Vexo Player Kayıtlar/Adult TV" << false << QStringList{};
    }
    void listing() {
        QFETCH(QString, mode);
        QFETCH(bool, access);
        QFETCH(bool, withRoot);
        QFETCH(QString, folder);
        QFETCH(bool, showAdult);
        QFETCH(QStringList, want);
        // Set for each row before the listing, because the lock reads its settings from this
        // object.
        m_lockSettings.show = showAdult;
        Rig rig({volumeRecord(m_top, "U-1", withRoot)}, mode, access);
        QVERIFY(test::await(rig.usb->loadConnections()));
        const TvServerConnection disk = rig.disk();
        // No folder means the top of the disk, which is a different request from the path of the
        // top.
        const std::optional<QString> at =
            folder.isEmpty() ? std::nullopt : std::optional<QString>(m_top + "/" + folder);
        const auto listed = test::await(rig.usb->list(disk, at));
        QVERIFY(listed);
        QStringList got = names(*listed);
        // No sorting here: the file system's order, whatever it is; the own entry heads the top.
        if (!got.isEmpty() && got.first() == "Vexo Player" && want.value(0) == "Vexo Player") {
            // The app's own entry must be the first one. It is checked here and taken out of both
            // lists, since the sorting below would lose its place.
            QCOMPARE(listed->first().id, m_top + "/Vexo Player");
            QVERIFY(listed->first().isFolder);
            got.removeFirst();
            want.removeFirst();
        }
        got.sort();
        want.sort();
        QCOMPARE(got, want);
        for (const TvServerEntry &e : *listed) {
            // In a local listing the id is the full path of the entry, so it has to lie below the
            // disk's top.
            QVERIFY(e.id.startsWith(m_top));
            if (e.isFolder) {
                // A folder has neither an address nor a size, while a file has both: the address
                // equals the id, and the size is the one on disk, 1234 for top.mp4.
                QVERIFY(!e.address && !e.size);
            } else {
                QCOMPARE(e.address, std::optional<QString>(e.id));
                QCOMPARE(e.size, std::optional<qint64>(QFileInfo(e.id).size()));
            }
        }
        // Hidden again for the slots that run after this one.
        m_lockSettings.show = false;
    }

    // Follows one disk and one saved server through the backend's calls. The disk's calls are
    // answered or refused here, and the server's go to the inner backend.
    void theDiskComesFirstAsAConnection() {
        Rig rig({volumeRecord(m_top, "U-1")});
        // Connected before the load, or the signals sent during it would be missed.
        QSignalSpy changed(rig.usb.get(), &TvMediaBackend::connectionsChanged);
        QVERIFY(test::await(rig.usb->loadConnections()));
        QCOMPARE(rig.saved->calls.value(0), QString("load"));
        QVERIFY(changed.count() >= 2);  // the saved servers, then the disk list
        const QList<TvServerConnection> all = rig.usb->connections();
        QCOMPARE(all.size(), 2);
        const TvServerConnection &d = all.first();
        // The id is "usb:" plus the volume's uuid and the name is its label, so the id does not
        // change when a disk gets a new label.
        QCOMPARE(d.id, QString("usb:U-1"));
        QCOMPARE(d.name, QString("Stick"));
        QCOMPARE(d.kind, TvServerKind::usb);
        QCOMPARE(d.host, QString("USB"));
        QCOMPARE(d.port, std::optional<int>(0));
        QCOMPARE(d.reach, TvServerReach::inside);
        QVERIFY(!d.username && !d.share && !d.outsideLabel && !d.outsideUser);
        QCOMPARE(all.at(1).id, QString("srv-1"));

        // A disk's files play from where they are; the rest of the calls never reach the servers.
        TvServerEntry file{m_top + "/top.mp4", "top.mp4"};
        // For an ordinary name the player gets the plain path. A name that is not valid UTF-8 gets
        // a file URL instead, as a later test shows.
        QCOMPARE(*test::await(rig.usb->resolveUrl(d, file)), std::optional<QString>(file.id));
        QVERIFY(test::await(rig.usb->sameDeviceAs(d))->isEmpty());
        QCOMPARE(*test::await(rig.usb->openSession(d)), false);
        // Moving and deleting on a disk are refused with the "failed" action error, and the check
        // after them proves that the file was not touched.
        QCOMPARE(failureOf(rig.usb->moveEntry(d, file, m_top + "/Movies")),
                 std::optional<QString>("TvFileActionException(failed)"));
        QCOMPARE(failureOf(rig.usb->deleteEntry(d, file)), std::optional<QString>("TvFileActionException(failed)"));
        QVERIFY(QFile::exists(file.id));
        // A disk is not a saved entry, so removing it has to fail. Which exception it is stays
        // open.
        QVERIFY(failureOf(rig.usb->remove(d)).has_value());
        // A saved server's calls are handed on.
        rig.saved->entries = {TvServerEntry{"/a.mkv", "a.mkv"}};
        QCOMPARE(names(*test::await(rig.usb->list(all.at(1), std::nullopt))), QStringList{"a.mkv"});
        QVERIFY(rig.saved->calls.contains("list:srv-1"));
        // The same call with the server's connection succeeds and appears in the inner backend's
        // call list.
        QVERIFY(test::await(rig.usb->remove(all.at(1))));
        QVERIFY(rig.saved->calls.contains("remove:srv-1"));
    }

    // The files still exist in the temporary folder after the disk is gone from the volume list.
    // The failures therefore come from the backend's look at that list and not from a missing
    // path.
    void anUnpluggedDisk() {
        Rig rig({volumeRecord(m_top, "U-1")});
        QVERIFY(test::await(rig.usb->loadConnections()));
        // Taken while the disk is still listed, as a screen that is open during the unplugging
        // would hold it.
        const TvServerConnection disk = rig.disk();
        rig.host.answers.insert("volumes", QVariantList{});
        // The new answer takes effect when the storage asks again, so the refresh has to come
        // before the checks.
        QVERIFY(test::await(rig.storage.refresh()));
        QCOMPARE(rig.usb->connections().size(), 1);
        QCOMPARE(failureOf(rig.usb->list(disk, std::nullopt)), std::optional<QString>("fs:unplugged"));
        QCOMPARE(failureOf(rig.usb->list(disk, m_top + "/Movies")), std::optional<QString>("fs:unplugged"));
        // Subtitle calls answer with an empty list where list() throws, so a caller has to expect
        // both behaviours.
        QVERIFY(test::await(rig.usb->listSubtitles(disk, std::nullopt))->isEmpty());
        QVERIFY(test::await(rig.usb->subtitlesFor(disk, m_top + "/Movies", "HOLIDAY.MKV", {}))->isEmpty());
        // Without the disk the pick counts as cancelled.
        QCOMPARE(*test::await(rig.usb->pickFolder(disk)), std::optional(TvPickFailure::cancelled));
        // With no volume to compare paths with, the fixed Android path is given.
        QCOMPARE(rig.usb->ownFolderOf(disk), QString("Android/data/tv.vexo.player/files"));
    }

    // The disk is present but the folder is not. That has to be an error, because an empty list
    // would look like an empty folder. The message may depend on the system, so the prefix alone
    // is compared.
    void aFolderThatCannotBeWalkedFails() {
        Rig rig({volumeRecord(m_top, "U-1")});
        QVERIFY(test::await(rig.usb->loadConnections()));
        const std::optional<QString> failure = failureOf(rig.usb->list(rig.disk(), m_top + "/no-such-folder"));
        QVERIFY(failure && failure->startsWith("fs:"));
    }

    // A tree is a disk's top when the segment after "tree" ends in a colon: "1A2B-3C4D:" names the
    // volume with no path behind it. %3A is an encoded colon, so both spellings count.
    void diskTop_data() {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<bool>("top");
        QTest::newRow("a volume's tree") << "content://com.android.externalstorage.documents/tree/1A2B-3C4D%3A" << true;
        QTest::newRow("written plainly") << "content://com.android.externalstorage.documents/tree/1A2B-3C4D:" << true;
        QTest::newRow("a folder on it") << "content://com.android.externalstorage.documents/tree/1A2B-3C4D%3AMovies"
                                        << false;
        // The encoded slash keeps "Movies/Kids" within the same segment, and the text after the
        // colon makes it a folder.
        QTest::newRow("a folder path") << "content://x/tree/1A2B-3C4D%3AMovies%2FKids" << false;
        QTest::newRow("not a tree") << "content://x/document/1A2B-3C4D%3A" << false;
        QTest::newRow("one segment") << "content://x/tree" << false;
        // Ends in a colon like a real top, but the URI can't be parsed, so it must not be taken
        // for one.
        QTest::newRow("unparsable") << "content://x y/tree/%zz:" << false;
        QTest::newRow("empty") << "" << false;
    }
    void diskTop() {
        QFETCH(QString, uri);
        QFETCH(bool, top);
        QCOMPARE(TvUsbMediaBackend::isDiskTop(uri), top);
    }

    // The picker: the granted tree lists as documents (with the filters), remembered for the
    // subtitle calls until a top listing finds none.
    void pickerTrees() {
        // Both trees belong to the same disk. The first ends in the encoded colon and is its top,
        // the second is the folder Films.
        const QString tree = "content://docs/tree/1A2B-3C4D%3A";
        const QString folderTree = "content://docs/tree/1A2B-3C4D%3AFilms";
        Rig rig({volumeRecord(m_top, "U-1")}, "picker");
        // One document for each filter: a system folder, a wrong type, a dot name, a subtitle, and
        // an element that is no record at all and has to be skipped.
        rig.host.documents.insert(tree, {doc(tree + "/d/Android", "Android", true), doc(tree + "/d/Films", "Films", true),
                                         doc(tree + "/d/a.MP4", "a.MP4", false, 77), doc(tree + "/d/b.pdf", "b.pdf", false),
                                         doc(tree + "/d/.c.mkv", ".c.mkv", false), doc(tree + "/d/a.srt", "a.srt", false),
                                         QVariant("junk")});
        rig.host.documents.insert(folderTree, {doc(folderTree + "/d/Android", "Android", true),
                                               doc(folderTree + "/d/a.srt", "a.srt", false),
                                               doc(folderTree + "/d/a.en.srt", "a.en.srt", false)});
        // Only a.srt gets contents. Reading a.en.srt fails, although the folder lists it.
        rig.host.files.insert(folderTree + "/d/a.srt", "1\n00:00:01,000 --> 00:00:02,000\nHi\n");
        QVERIFY(test::await(rig.usb->loadConnections()));
        const TvServerConnection disk = rig.disk();

        // No tree granted yet: the app's folder alone, and the subtitles have no folder to look in.
        auto top = test::await(rig.usb->list(disk, std::nullopt));
        QCOMPARE(names(*top).contains("Vexo Player"), false);
        QVERIFY(rig.usb->grantedTrees().isEmpty());
        QVERIFY(test::await(rig.usb->subtitlesFor(disk, std::nullopt, "a.mp4", {}))->isEmpty());
        QCOMPARE(names(*test::await(rig.usb->listSubtitles(disk, std::nullopt))),
                 QStringList{"Vexo Player Kayıtlar"});  // the app's folder
        // The mode is reported together with the access, so picker mode with access missing can be
        // told from mode "none".
        QCOMPARE(*test::await(rig.usb->readAccess(disk)), (TvUsbMediaBackend::ReadAccess{false, TvReadMode::picker}));

        // From here the host reports a granted tree. The backend takes it over at the next listing
        // of the top.
        rig.host.answers.insert("diskTree", tree);
        top = test::await(rig.usb->list(disk, std::nullopt));
        // The documents keep the host's order behind the app's own entry. Android is dropped
        // because this tree is the disk's top.
        QCOMPARE(names(*top), (QStringList{"Vexo Player", "Films", "a.MP4"}));
        QCOMPARE(top->at(2).size, std::optional<qint64>(77));
        QCOMPARE(top->at(2).address, std::optional<QString>(tree + "/d/a.MP4"));
        // The tree is remembered under the connection's id, so each disk can have its own.
        QCOMPARE(rig.usb->grantedTrees().value("usb:U-1"), tree);
        QCOMPARE(test::await(rig.usb->readAccess(disk))->granted, true);

        // A tree that is one folder: not the disk's top, its "Android" stays.
        rig.host.answers.insert("diskTree", folderTree);
        // The new listing replaces the remembered tree, and the subtitle calls below look in Films
        // without being given a folder.
        top = test::await(rig.usb->list(disk, std::nullopt));
        QCOMPARE(names(*top), (QStringList{"Vexo Player", "Android"}));
        const auto subs = test::await(rig.usb->listSubtitles(disk, std::nullopt));
        // The subtitle listing includes folders so that a user can go into them, but not the app's
        // own entry.
        QCOMPARE(names(*subs), (QStringList{"Android", "a.srt", "a.en.srt"}));
        const auto chosen = test::await(rig.usb->subtitlesFor(disk, std::nullopt, "a.mkv", {"en"}));
        QCOMPARE(chosen->size(), 1);  // a.en.srt has no bytes behind it
        QCOMPARE(chosen->first().name, QString("a.srt"));
        const auto read = test::await(rig.usb->readSubtitle(disk, TvServerEntry{folderTree + "/d/a.srt", "a.srt"}));
        // The first check is that the call finished, the second that a file was found, and the
        // third reads its contents.
        QVERIFY(read && *read && (*read)->bytes.startsWith("1\n"));
        // A subtitle that has gone gives an empty result and no exception.
        QVERIFY(!*test::await(rig.usb->readSubtitle(disk, TvServerEntry{folderTree + "/d/gone.srt", "gone.srt"})));

        // The TV no longer reports a tree: forgotten.
        rig.host.answers.remove("diskTree");
        // Forgetting happens within this listing, so removing the answer alone would leave the old
        // tree in place.
        top = test::await(rig.usb->list(disk, std::nullopt));
        QVERIFY(rig.usb->grantedTrees().isEmpty());
        // A channel failure of a folder listing reaches the caller.
        QVERIFY(failureOf(rig.usb->list(disk, "content://docs/tree/unknown")).has_value());
    }

    // An invalid "want" stands for success, since pickFolder returns the reason of a failure and
    // nothing when it worked.
    void picking_data() {
        QTest::addColumn<QVariant>("reply");  // invalid: the call fails
        QTest::addColumn<QVariant>("want");   // invalid: success
        QTest::newRow("a tree") << QVariant(QVariantMap{{"tree", "content://docs/tree/X%3A"}}) << QVariant();
        QTest::newRow("no picker") << QVariant(QVariantMap{{"error", "noPicker"}})
                                   << QVariant::fromValue(int(TvPickFailure::noPicker));
        QTest::newRow("other disk") << QVariant(QVariantMap{{"error", "otherDisk"}})
                                    << QVariant::fromValue(int(TvPickFailure::otherDisk));
        // An error text the backend does not know is treated as cancelled.
        QTest::newRow("cancelled") << QVariant(QVariantMap{{"error", "whatever"}})
                                   << QVariant::fromValue(int(TvPickFailure::cancelled));
        QTest::newRow("empty tree") << QVariant(QVariantMap{{"tree", ""}}) << QVariant::fromValue(int(TvPickFailure::cancelled));
        // A call that fails altogether counts as a TV without a picker, unlike an unknown error
        // text.
        QTest::newRow("channel fails") << QVariant() << QVariant::fromValue(int(TvPickFailure::noPicker));
    }
    void picking() {
        QFETCH(QVariant, reply);
        QFETCH(QVariant, want);
        Rig rig({volumeRecord(m_top, "U-1")}, "picker");
        // With no reply scripted the call fails, which is the case the last row needs.
        if (reply.isValid())
            rig.host.answers.insert("pickDiskTree", reply);
        QVERIFY(test::await(rig.usb->loadConnections()));
        const auto picked = test::await(rig.usb->pickFolder(rig.disk()));
        // The outer optional says whether the call finished, the inner one whether there was a
        // failure, hence the double star below.
        QVERIFY(picked);
        QCOMPARE(picked->has_value(), want.isValid());
        if (want.isValid())
            QCOMPARE(int(**picked), want.toInt());
        QVERIFY(rig.usb->grantedTrees().isEmpty());  // the next top listing asks the TV
    }

    void readAccessByMode() {
        {
            // The Rig's default answer for read access is true, yet mode "none" must report that
            // none is granted.
            Rig rig({volumeRecord(m_top, "U-1")}, "none");
            QVERIFY(test::await(rig.usb->loadConnections()));
            QCOMPARE(*test::await(rig.usb->readAccess(rig.disk())), (TvUsbMediaBackend::ReadAccess{false, TvReadMode::none}));
        }
        for (const bool access : {true, false}) {
            Rig rig({volumeRecord(m_top, "U-1")}, "permission", access);
            QVERIFY(test::await(rig.usb->loadConnections()));
            QCOMPARE(*test::await(rig.usb->readAccess(rig.disk())),
                     (TvUsbMediaBackend::ReadAccess{access, TvReadMode::permission}));
            // The answer to the request is the opposite of the access reported before, so a reply
            // taken from the earlier question would be noticed.
            rig.host.answers.insert("requestReadAccess", !access);
            QCOMPARE(*test::await(rig.usb->requestReadAccess()), !access);
        }
    }

    // With a root, the folder is the path relative to it: "/media/stick/Vexo Player" below
    // "/media/stick" gives "Vexo Player". Without one, the part from "Android/" on is used, and if
    // the path has no such part, the fixed Android path.
    void ownFolder_data() {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QVariant>("root");
        QTest::addColumn<QString>("want");
        QTest::newRow("right below the disk's top") << "/media/stick/Vexo Player" << QVariant("/media/stick")
                                                    << "Vexo Player";
        QTest::newRow("the TV's app folder") << "/storage/1A2B-3C4D/Android/data/tv.vexo.player/files"
                                             << QVariant("/storage/1A2B-3C4D") << "Android/data/tv.vexo.player/files";
        QTest::newRow("no root, an Android path") << "/mnt/media_rw/X/Android/data/tv.vexo.player/files" << QVariant()
                                                  << "Android/data/tv.vexo.player/files";
        QTest::newRow("no root, elsewhere") << "/somewhere/Vexo Player" << QVariant()
                                            << "Android/data/tv.vexo.player/files";
    }
    void ownFolder() {
        QFETCH(QString, dir);
        QFETCH(QVariant, root);
        QFETCH(QString, want);
        // A disk mounted read-only still has to be listed, or disk() would find no volume to build
        // the connection from.
        QVariantMap record{{"dir", dir}, {"state", "mounted_ro"}, {"removable", true}, {"uuid", "U-9"}};
        // Without a root the key is left out of the record, not set to an empty value.
        if (root.isValid())
            record.insert("root", root);
        Rig rig({record});
        QVERIFY(test::await(rig.usb->loadConnections()));
        QCOMPARE(rig.usb->ownFolderOf(rig.disk()), want);
    }

    // Covers the subtitle calls on local files: what is listed, what is matched to a film, and how
    // large a file may be to be read.
    void localSubtitles() {
        QTemporaryDir dir;
        const QString own = dir.filePath("Vexo Player");
        touch(own + "/Film.srt");
        touch(own + "/Film.mkv");
        touch(own + "/.Film.tr.srt");
        touch(own + "/notes.txt");
        QVERIFY(QDir().mkpath(own + "/Subs"));
        const QString big = own + "/Big.srt", bigger = own + "/Bigger.srt";
        // One file is exactly at the limit and the other a single byte over it, so a mistake of
        // one in the comparison fails one of the two checks below.
        touch(big, TvUsbMediaBackend::kSubtitleMax);
        touch(bigger, TvUsbMediaBackend::kSubtitleMax + 1);
        Rig rig({volumeRecord(dir.path(), "U-2")}, "none");
        QVERIFY(test::await(rig.usb->loadConnections()));
        const TvServerConnection disk = rig.disk();

        // No folder and no tree: the listing falls back to the app's folder, the matching does not.
        QStringList listed = names(*test::await(rig.usb->listSubtitles(disk, std::nullopt)));
        listed.sort();
        // Bigger.srt is listed although it can't be read: the limit applies when the file is read.
        // The film, the text file and the dot name are left out.
        QCOMPARE(listed, (QStringList{"Big.srt", "Bigger.srt", "Film.srt", "Subs"}));
        QVERIFY(test::await(rig.usb->subtitlesFor(disk, std::nullopt, "Film.mkv", {}))->isEmpty());

        // Hidden names take part in the matching of a folder.
        const auto chosen = test::await(rig.usb->subtitlesFor(disk, own, "Film.mkv", {"tr"}));
        QStringList got;
        for (const TvSubtitleFile &f : *chosen)
            got << f.name;
        // Both names are searched for without fixing their order or what else may be chosen.
        QVERIFY(got.contains("Film.srt"));
        QVERIFY(got.contains(".Film.tr.srt"));

        const auto exact = test::await(rig.usb->readSubtitle(disk, TvServerEntry{big, "Big.srt"}));
        QVERIFY(exact && *exact);
        // The full length shows that a file at the limit arrives whole.
        QCOMPARE((*exact)->bytes.size(), qsizetype(TvUsbMediaBackend::kSubtitleMax));
        QCOMPARE((*exact)->name, QString("Big.srt"));
        // A file over the limit gives an empty result, not its first part.
        QVERIFY(!*test::await(rig.usb->readSubtitle(disk, TvServerEntry{bigger, "Bigger.srt"})));
        QVERIFY(!*test::await(rig.usb->readSubtitle(disk, TvServerEntry{own + "/none.srt", "none.srt"})));
    }

    // A FIFO beside a film (made by the user, a tool or a hostile stick) is no subtitle: it is
    // neither listed nor opened, and nothing waits for a writer that never comes. A writer
    // turns up after 8 s, so a call that does wait comes back late instead of never.
    void aFifoBesideTheFilmHoldsNothing() {
        QTemporaryDir dir;
        const QString own = dir.filePath("Vexo Player");
        const QString films = dir.filePath("Films");
        touch(films + "/film.mkv");
        touch(films + "/film.en.srt");
        // The POSIX calls need the name as bytes in the file system's encoding. The array also has
        // to outlive the thread, which reads it by reference.
        const QByteArray fifo = QFile::encodeName(films + "/film.srt");
        QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
        QVERIFY(QDir().mkpath(own));
        std::atomic<bool> stop = false;
        std::thread writer([&] {
            // 80 steps of 100 ms make the 8 s. Checking the flag at each step lets a passing test
            // end without waiting for the rest.
            for (int i = 0; i < 80 && !stop; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // Opening a FIFO for writing without blocking fails at once when nobody reads, so the
            // thread can't hang. If a reader is waiting, opening and closing gives it the end of
            // the file and releases it.
            const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        });
        // Runs on each way out, including a failed check. Destroying a thread that has not been
        // joined would end the whole program.
        auto join = qScopeGuard([&] {
            stop = true;
            writer.join();
        });
        Rig rig({volumeRecord(dir.path(), "U-9")});
        QVERIFY(test::await(rig.usb->loadConnections()));
        const TvServerConnection disk = rig.disk();
        QElapsedTimer took;
        took.start();
        // The limit of 20 s is longer than the writer's 8 s, so a blocked call still comes back
        // and is caught by the time check instead of the await running out.
        const auto chosen = test::await(rig.usb->subtitlesFor(disk, films, "film.mkv", {"en"}), 20000);
        QVERIFY(chosen);
        QStringList got;
        for (const TvSubtitleFile &f : *chosen)
            got << f.name;
        // film.srt fits the film by name, so its absence comes from its being a FIFO.
        QCOMPARE(got, QStringList{"film.en.srt"});
        QStringList listed = names(*test::await(rig.usb->listSubtitles(disk, films), 20000));
        QCOMPARE(listed, QStringList{"film.en.srt"});
        const auto read = test::await(rig.usb->readSubtitle(disk, TvServerEntry{films + "/film.srt", "film.srt"}), 20000);
        QVERIFY(read && !*read);
        // Covers all three calls. 4 s lies well below the 8 s a blocked call would take and still
        // leaves room for a slow machine.
        QVERIFY2(took.elapsed() < 4000, qPrintable(QString::number(took.elapsed())));
    }

    // A name whose bytes are not UTF-8 (as old cameras write) is listed in a readable form, and
    // the address the player gets names the very file; its subtitle beside it is found.
    void aNameThatIsNotUtf8KeepsItsBytes() {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("Vexo Player")));
        const QString films = dir.filePath("Films");
        QVERIFY(QDir().mkpath(films));
        const QByteArray folderBytes = QFile::encodeName(films);
        // The byte E9 is é in Latin-1, but followed by a space it is not valid UTF-8.
        for (const QByteArray name : {QByteArray("caf\xe9 latin1.mkv"), QByteArray("caf\xe9 latin1.srt")}) {
            const QByteArray path = folderBytes + "/" + name;
            // Created through POSIX because the path has to carry the raw byte, which a QString
            // can't be relied on to keep.
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            QVERIFY(fd >= 0);
            QVERIFY(::write(fd, "1\n", 2) == 2);
            ::close(fd);
        }
        Rig rig({volumeRecord(dir.path(), "U-10")});
        QVERIFY(test::await(rig.usb->loadConnections()));
        const TvServerConnection disk = rig.disk();
        const auto listed = test::await(rig.usb->list(disk, films));
        QVERIFY(listed);
        // The subtitle is left out of the media listing, so the film is the single entry.
        QCOMPARE(listed->size(), 1);
        const TvServerEntry film = listed->first();
        QCOMPARE(film.name, QString::fromUtf8("café latin1.mkv"));
        const auto url = test::await(rig.usb->resolveUrl(disk, film));
        QVERIFY(url && *url);
        // The readable name no longer holds the real bytes, so the address has to be a file URL
        // that carries them percent-encoded.
        QVERIFY2((*url)->startsWith("file:///"), qPrintable(**url));
        const QByteArray named = QByteArray::fromPercentEncoding((*url)->mid(7).toLatin1());
        QCOMPARE(named, folderBytes + "/caf\xe9 latin1.mkv");
        struct stat st {};
        // Asking the system about the decoded path proves that it leads to a real file and not
        // just to an equal-looking name.
        QVERIFY(::stat(named.constData(), &st) == 0 && S_ISREG(st.st_mode));
        // The film is passed by its readable name, so the matching has to bring the subtitle's
        // name into the same form and still open it by its real bytes.
        const auto subs = test::await(rig.usb->subtitlesFor(disk, films, film.name, {}));
        QVERIFY(subs);
        QCOMPARE(subs->size(), 1);
        QCOMPARE(subs->first().name, QString::fromUtf8("café latin1.srt"));
        QCOMPARE(subs->first().bytes, QByteArray("1\n"));
    }
};

// A main without a GUI application, so no display is needed. The application object is still there
// for the event loop that the awaited calls depend on.
QTEST_GUILESS_MAIN(TestTvUsbBackend)
#include "tst_tv_usb_backend.moc"
