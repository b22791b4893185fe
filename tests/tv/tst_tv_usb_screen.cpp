// Home Media with the TV's disks: the USB backend over a fake saved-servers backend with two
// servers, and one disk in a temporary folder reported by a scripted storage channel. The disk
// row and its free space, and opening the disk in each read mode with each answer of the
// options dialog, the picker and the permission prompt.
#include "core/text_helpers.h"
#include "features/media/posters/media_posters.h"
#include "features/media/tv_media_resume.h"
#include "features/storage/tv_usb_media_backend.h"
#include "support/disk_free_text.h"
#include "support/fake_tv_media_backend.h"
#include "support/test_support.h"
#include "tv/media/tv_server_screen.h"
#include "tv_storage_script.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;
using test::FakeTvMediaBackend;

namespace {

// The texts expected from the screen. `kNotAllowed` is a whole short note; the other three are the
// first paragraph of a long one, which `ownFolderNote` completes.
const QString kNoWindow = "This TV has no window for choosing a disk: only the Vexo Player folder is shown.";
const QString kNotChosen = "No disk chosen: only the Vexo Player folder is shown.";
const QString kOtherDisk = "The folder chosen isn't on this disk: only the Vexo Player folder is shown.";
const QString kNotAllowed = "Not allowed: only the app's own recordings are shown.";

// Builds the long note as the screen should word it: the message, a blank line, then the advice
// naming the folder where the user can copy videos.
QString ownFolderNote(const QString &message, const QString &folder) {
    return message + "\n\nTo see your own videos too, copy them into the " + folder +
           " folder on the disk. If the app is uninstalled while the disk is plugged in, this folder is deleted.";
}

// A complete setup for one test: a disk in a temporary folder, the scripted channel, the storage,
// the backend and the screen, with the screen's steps replaced by recorders. `usb` points at
// `storage` and `screen` at `usb`, so the declaration order matters: destruction runs backwards
// and takes the user of each object first. The steps capture `this`, so a Rig must stay where it
// was built.
struct Rig {
    QTemporaryDir dir;
    test::StorageScript host;
    TvStorage storage;
    // Borrowed: `usb` owns the fake, and this pointer only lets the tests read its recorded calls.
    FakeTvMediaBackend *servers = nullptr;
    std::unique_ptr<TvUsbMediaBackend> usb;
    TvServerScreenModel screen;
    // `notes` and `noteMs` grow together, so the same index gives a note's text and how long it is
    // shown.
    QStringList notes;
    QList<int> noteMs;
    QStringList dialogs;  // title, then the option ids and labels
    QString dialogNote;
    // What the options dialog will return; nullopt stands for Cancel or Back.
    std::optional<QString> answer;

    explicit Rig(const QString &mode) {
        const QString top = dir.path();
        QFile own(top + "/Vexo Player/own.mkv");
        QDir().mkpath(top + "/Vexo Player");
        own.open(QIODevice::WriteOnly);
        own.close();
        QFile other(top + "/Movies/film.mkv");
        QDir().mkpath(top + "/Movies");
        other.open(QIODevice::WriteOnly);
        other.close();
        // `dir` is the app's folder and `root` the disk's top. The id "U-1" makes the connection
        // "usb:U-1", and the label becomes its name. The size is 64 × 2^30 = 68,719,476,736 bytes;
        // the shift is done on a qint64 because it would overflow an int.
        host.answers.insert("volumes", QVariantList{QVariantMap{
                                           {"dir", top + "/Vexo Player"}, {"root", top}, {"state", "mounted"},
                                           {"removable", true}, {"uuid", "U-1"}, {"label", "KINGSTON"},
                                           {"fs", "exfat"}, {"total", qint64(64) << 30}}});
        host.answers.insert("readMode", mode);
        // Replaces the storage's write check with one that just creates the folder and reports
        // whether that worked.
        storage.setWriteTest([](const QString &d) { return QDir().mkpath(d); });
        auto inner = std::make_unique<FakeTvMediaBackend>();
        // Taken before `inner` is moved into the backend below, after which the unique_ptr is
        // empty.
        servers = inner.get();
        // Two servers and one disk make three rows, which is the count the tests wait for before
        // they act.
        servers->saved = {FakeTvMediaBackend::server("nas", TvServerKind::smb, "10.0.0.5"),
                          FakeTvMediaBackend::server("dav", TvServerKind::webdav, "10.0.0.6")};
        usb = std::make_unique<TvUsbMediaBackend>(std::move(inner), &storage);
        TvServerScreenSteps steps;
        steps.note = [this](QString text, int ms) {
            notes << text;
            noteMs << ms;
        };
        // A coroutine that takes its parameters by value, so they live in its own frame. Each
        // question adds its title and then one "id=label" string per option, such as "own=Vexo
        // Player folder", and is answered at once with `answer`.
        steps.options = [this](QString title, QList<TvOption> options, QString note) -> QCoro::Task<std::optional<QString>> {
            dialogs << title;
            for (const TvOption &o : options)
                dialogs << o.id + "=" + o.label;
            dialogNote = note;
            co_return std::optional<QString>(answer);
        };
        screen.setSteps(steps);
        screen.setBackend(usb.get());
    }
    QString diskId() const { return "usb:U-1"; }
};

}  // namespace

class TestTvUsbScreen : public QObject {
    Q_OBJECT
    std::unique_ptr<test::DataDir> m_data;

private Q_SLOTS:
    // Qt Test calls `init` and `cleanup` around each data row as well, so no row sees data left by
    // the one before.
    void init() { m_data = std::make_unique<test::DataDir>(); }
    void cleanup() { m_data.reset(); }

    void theDiskRowComesFirst() {
        Rig rig("permission");
        // The list fills in when the disks are read: the screen does not wait for it.
        QVERIFY(test::waitFor([&] { return rig.screen.saved().size() == 3; }));
        const QVariantList rows = rig.screen.saved();
        QCOMPARE(rows[0].toMap()["id"].toString(), rig.diskId());
        QCOMPARE(rows[0].toMap()["name"].toString(), QString("KINGSTON"));
        QVERIFY(rows[0].toMap()["disk"].toBool());
        QCOMPARE(rows[0].toMap()["badge"].toString(), QString("USB"));
        const std::optional<qint64> free = diskFreeBytes(rig.dir.path() + "/Vexo Player");
        QVERIFY(free);
        const QString line = rows[0].toMap()["line"].toString();
        QVERIFY2(line.startsWith("USB disk · ") && line.endsWith(" free"), qPrintable(line));
        // The folder lies on a real file system whose free space can change between the screen's
        // reading and this one, so the texts aren't compared for equality.
        QVERIFY2(test::readsAsFreeNow(line.mid(11).chopped(5), *free), qPrintable(line + " / " + formatBytes(*free)));
        // The servers follow the disk in the order in which they were saved.
        QCOMPARE(rows[1].toMap()["id"].toString(), QString("nas"));
        QCOMPARE(rows[2].toMap()["id"].toString(), QString("dav"));

        // The disk goes: its row goes, and a disk the list no longer has reads "USB disk" alone.
        rig.host.answers.insert("volumes", QVariantList{});
        // Changing the scripted answer does nothing by itself; the storage reads it on this
        // refresh, and the row must then be gone without a reload of the screen.
        QVERIFY(test::await(rig.storage.refresh()));
        QCOMPARE(rig.screen.saved().size(), 2);
    }

    // Each row sets a read mode, extra channel replies and the dialog's answer, then says what
    // must follow. Take "picker: another disk chosen": the dialog is answered "allow",
    // `pickDiskTree` replies with the error "otherDisk", the long note opens with `kOtherDisk`,
    // and the disk opens all the same, on the app's folder. Only Back leaves the disk closed.
    void openingADisk_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QVariantMap>("replies");  // more channel answers
        QTest::addColumn<QString>("answer");       // of the dialog; "" for Cancel or Back
        QTest::addColumn<bool>("dialog");          // whether it was asked
        QTest::addColumn<QString>("note");         // "" none; the short note
        QTest::addColumn<QString>("message");      // "" none; the long note's first paragraph
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("asked");  // a channel call that must (or, with "!", must not) have been made
        // This mode has nothing to ask for, so the disk opens straight away, and the long note
        // explains why only the app's folder shows.
        QTest::newRow("none: no window, the own folder note") << "none" << QVariantMap{} << "" << false << "" << kNoWindow
                                                              << true << "!requestReadAccess";
        QTest::newRow("permission held") << "permission" << QVariantMap{{"hasReadAccess", true}} << "" << false << ""
                                         << "" << true << "!requestReadAccess";
        // No `hasReadAccess` reply is scripted here, unlike in the row above, so the question
        // comes up first and "allow" leads on to the system prompt.
        QTest::newRow("permission granted in the prompt")
            << "permission" << QVariantMap{{"requestReadAccess", true}} << "allow" << true << "" << "" << true
            << "requestReadAccess";
        // A refusal doesn't stop the disk from opening; it adds the short note.
        QTest::newRow("permission refused in the prompt")
            << "permission" << QVariantMap{{"requestReadAccess", false}} << "allow" << true << kNotAllowed << "" << true
            << "requestReadAccess";
        // The prompt would be granted if it were called, so the row shows that choosing the own
        // folder skips it.
        QTest::newRow("permission: the own folder chosen")
            << "permission" << QVariantMap{{"requestReadAccess", true}} << "own" << true << kNotAllowed << "" << true
            << "!requestReadAccess";
        QTest::newRow("permission: Back") << "permission" << QVariantMap{} << "" << true << "" << "" << false
                                          << "!requestReadAccess";
        // A tree that the channel already reports makes both the dialog and the picker
        // unnecessary.
        QTest::newRow("picker: a tree granted before")
            << "picker" << QVariantMap{{"diskTree", "content://d/tree/U-1%3A"}} << "" << false << "" << "" << true
            << "!pickDiskTree";
        // `pickDiskTree` replies with a map that holds either "tree" on success or "error" with a
        // reason; the rows below go through the reasons.
        QTest::newRow("picker: the disk chosen")
            << "picker" << QVariantMap{{"pickDiskTree", QVariantMap{{"tree", "content://d/tree/U-1%3A"}}}} << "allow"
            << true << "" << "" << true << "pickDiskTree";
        QTest::newRow("picker: no picker on this TV")
            << "picker" << QVariantMap{{"pickDiskTree", QVariantMap{{"error", "noPicker"}}}} << "allow" << true << ""
            << kNoWindow << true << "pickDiskTree";
        QTest::newRow("picker: another disk chosen")
            << "picker" << QVariantMap{{"pickDiskTree", QVariantMap{{"error", "otherDisk"}}}} << "allow" << true << ""
            << kOtherDisk << true << "pickDiskTree";
        QTest::newRow("picker: nothing chosen")
            << "picker" << QVariantMap{{"pickDiskTree", QVariantMap{{"error", "cancelled"}}}} << "allow" << true << ""
            << kNotChosen << true << "pickDiskTree";
        // The same choice reads differently in the two modes: permission mode shows the short
        // `kNotAllowed`, while picker mode shows the long note, with the same text as when the
        // picker is cancelled.
        QTest::newRow("picker: the own folder chosen") << "picker" << QVariantMap{} << "own" << true << "" << kNotChosen
                                                       << true << "!pickDiskTree";
        QTest::newRow("picker: Back") << "picker" << QVariantMap{} << "" << true << "" << "" << false << "!pickDiskTree";
    }
    void openingADisk() {
        QFETCH(QString, mode);
        QFETCH(QVariantMap, replies);
        QFETCH(QString, answer);
        QFETCH(bool, dialog);
        QFETCH(QString, note);
        QFETCH(QString, message);
        QFETCH(bool, opens);
        QFETCH(QString, asked);
        Rig rig(mode);
        for (auto it = replies.cbegin(); it != replies.cend(); ++it)
            rig.host.answers.insert(it.key(), it.value());
        // An empty answer leaves `rig.answer` unset, which the dialog step returns as Cancel or
        // Back.
        if (!answer.isEmpty())
            rig.answer = answer;
        QVERIFY(test::waitFor([&] { return rig.screen.saved().size() == 3; }));

        // The disk is the first connection, ahead of the servers. Awaiting the whole opening means
        // that the dialogs, notes, calls and listing are all final when they are compared below.
        QVERIFY(test::await(rig.screen.openDiskNow(rig.usb->connections().first())));
        if (dialog) {
            QCOMPARE(rig.dialogs.value(0), QString("Videos on the Disk"));
            QCOMPARE(rig.dialogs.value(1), mode == "picker" ? QString("allow=Choose the Disk") : QString("allow=Allow"));
            QCOMPARE(rig.dialogs.value(2), QString("own=Vexo Player folder"));
            QVERIFY(rig.dialogNote.endsWith("\n\nThe app's own recordings and downloads show without it."));
        } else {
            QVERIFY(rig.dialogs.isEmpty());
        }
        // The expected lists start empty and are compared whole, so a note too many fails the row
        // as surely as a missing one. No row expects both kinds.
        QStringList wantNotes;
        QList<int> wantMs;
        if (!note.isEmpty()) {
            wantNotes << note;
            wantMs << TvServerScreenModel::kNoteMs;
        }
        if (!message.isEmpty()) {
            wantNotes << ownFolderNote(message, "Vexo Player");  // the app's folder lies at the disk's top
            wantMs << TvServerScreenModel::kLongNoteMs;
        }
        QCOMPARE(rig.notes, wantNotes);
        QCOMPARE(rig.noteMs, wantMs);
        QCOMPARE(rig.screen.browsing(), opens);
        // A leading "!" turns the check round: "!pickDiskTree" is cut to "pickDiskTree", which
        // must not be among the recorded calls.
        if (asked.startsWith('!'))
            QVERIFY(!rig.host.calls.contains(asked.mid(1)));
        else
            QVERIFY(rig.host.calls.contains(asked));
        if (opens) {
            QCOMPARE(rig.screen.openName(), QString("KINGSTON"));
            QVERIFY(!rig.screen.listing());
        }
        QVERIFY(rig.servers->calls.filter("list:").isEmpty());  // a disk never reaches the servers
    }

    // OK on the disk row goes through the read access; a server's row opens at once.
    void openFromTheRow() {
        Rig rig("none");
        QVERIFY(test::waitFor([&] { return rig.screen.saved().size() == 3; }));
        // `open()` gives nothing to await, so the test waits for the browser to be up and its
        // listing finished.
        rig.screen.open(rig.diskId());
        QVERIFY(test::waitFor([&] { return rig.screen.browsing() && !rig.screen.listing(); }));
        QCOMPARE(rig.notes, QStringList{ownFolderNote(kNoWindow, "Vexo Player")});
        QCOMPARE(rig.screen.entryNames(), QStringList{"own.mkv"});  // the app's folder alone
        QVERIFY(rig.screen.up());
        rig.screen.open("nas");
        QVERIFY(test::waitFor([&] { return rig.servers->calls.contains("list:nas"); }));
        // Still the one note from the disk: opening the server must not add another.
        QCOMPARE(rig.notes.size(), 1);
    }

    // Without the disk backend the disk row opens like any server.
    void aBareBackendHasNoDiskSteps() {
        // No Rig here: the fake is given to the screen directly, with no TvUsbMediaBackend around
        // it, though its one connection is of the usb kind.
        FakeTvMediaBackend backend;
        TvServerConnection disk = FakeTvMediaBackend::server("usb:X", TvServerKind::usb, "USB");
        backend.saved = {disk};
        TvServerScreenModel screen;
        int asked = 0;
        TvServerScreenSteps steps;
        // Counts the questions and would answer Back, so a dialog shown by mistake would be
        // noticed.
        steps.options = [&](QString, QList<TvOption>, QString) -> QCoro::Task<std::optional<QString>> {
            ++asked;
            co_return std::nullopt;
        };
        steps.note = [](QString, int) {};
        screen.setSteps(steps);
        screen.setBackend(&backend);
        // Without the disk backend there is no free space to show, so the line is "USB disk" with
        // nothing after it.
        QCOMPARE(screen.saved().value(0).toMap()["line"].toString(), QString("USB disk"));
        screen.open("usb:X");
        // The fake records each listing as "list:" and the connection's id, so this entry shows
        // that the request went straight to it.
        QVERIFY(test::waitFor([&] { return backend.calls.contains("list:usb:X"); }));
        QCOMPARE(asked, 0);
    }
};

QTEST_MAIN(TestTvUsbScreen)
#include "tst_tv_usb_screen.moc"
