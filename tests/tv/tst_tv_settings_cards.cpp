// The storage and downloads cards of the TV settings page, built through a real TvStorage over
// the scripted "vexotv/storage" host (disks as records, free space given by the test) and a
// downloads front given by the test: every line the cards show, the buttons they offer, the
// target choice and "Delete all downloads" with its question, refusal and failure.
#include "core/text_helpers.h"
#include "data/stores/settings_store.h"
#include "l10n/app_localizations.h"
#include "l10n/ui_language.h"
#include "support/test_support.h"
#include "tv/detail/tv_download_menu.h"
#include "tv/settings/tv_settings_cards.h"
#include "tv_storage_script.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

namespace {

// One decimal gigabyte, 1,000,000,000 bytes. Being a qint64, it keeps products such as 64 * kGB
// (64,000,000,000) out of 32-bit int arithmetic, where they would overflow.
constexpr qint64 kGB = 1000LL * 1000 * 1000;

const AppLocalizations &en() { return AppLocalizationsEn::instance(); }

// A volume record with a file system. The free space is not part of it: the card gets that through
// Disks::freeBytes. Passing top puts the root in a real folder, which theRoomierDiskWorks needs to
// compare real file systems.
QVariantMap disk(const QString &uuid, const QString &label, const QString &fs, bool readOnly = false,
                 const QString &top = {}) {
    // For uuid "S" the root is "/media/S" and the dir "/media/S/Vexo Player". Entries in
    // Disks::free must use that full dir as their key, not the root.
    const QString root = top.isEmpty() ? "/media/" + uuid : top;
    return {{"dir", root + "/Vexo Player"}, {"root", root}, {"state", readOnly ? "mounted_ro" : "mounted"},
            {"removable", true}, {"primary", false}, {"uuid", uuid}, {"label", label}, {"fs", fs},
            {"total", 64 * kGB}};
}
// A disk without a readable file system. It has no dir, root, fs or total, so the format offer for
// it carries no size.
QVariantMap blank(const QString &uuid, const QString &label) {
    return {{"state", "nofs"}, {"removable", true}, {"uuid", uuid}, {"label", label}};
}

// One card's rows, as the page would show them.
struct Built {
    QList<TvSettingsRow> rows;
    QHash<QString, TvSettingsBuilder::Action> actions;
    // Gives the first row with this key, or null. The pointer leads into rows, so it is valid only
    // as long as this Built lives and its rows stay unchanged.
    const TvSettingsRow *row(const QString &key) const {
        for (const TvSettingsRow &r : rows)
            if (r.key == key)
                return &r;
        return nullptr;
    }
    // Returns a marker for a missing row, so a failed comparison tells "no such row" from "row
    // with an empty text".
    QString text(const QString &key) const {
        const TvSettingsRow *r = row(key);
        return r ? r->data.value("text").toString() : QString("<absent>");
    }
    // Collects the rows of kind "text" in page order, so comparing the list checks order and
    // completeness at once. The title row has another kind and stays out of it.
    QStringList texts() const {
        QStringList out;
        for (const TvSettingsRow &r : rows)
            if (r.kind == "text")
                out << r.data.value("text").toString();
        return out;
    }
    QVariantList buttons(const QString &rowKey) const {
        const TvSettingsRow *r = row(rowKey);
        return r ? r->data.value("buttons").toList() : QVariantList();
    }
    // Flattens the buttons of all rows in page order; a button that should not be offered
    // therefore shows up as an extra key.
    QStringList buttonKeys() const {
        QStringList out;
        for (const TvSettingsRow &r : rows)
            for (const QVariant &b : r.data.value("buttons").toList())
                out << b.toMap().value("key").toString();
        return out;
    }
};

// The TV's disks: the scripted host, a storage over it and the free space per folder.
struct Disks {
    // Declared before storage, so it is constructed first and destroyed last.
    test::StorageScript host;
    TvStorage storage;
    // An entry holding nullopt differs from a missing entry: it makes the folder's room unknown,
    // while a missing one falls back to the default.
    QHash<QString, std::optional<qint64>> free;  // by folder; absent: 10 GB
    // The TV's own room. Resetting it makes that room unknown to the card.
    std::optional<qint64> own = 50 * kGB;
    TvCardDisks card;

    // The card's callbacks and its storage pointer refer to this very object, so a Disks must not
    // be copied or moved and has to outlive the cards built on it.
    Disks(const QVariantList &records, const QVariant &caps = {}) {
        // The answers are in place before ready() starts the storage, so its first look at the
        // disks already finds these records.
        host.answers["volumes"] = records;
        if (caps.isValid())
            host.answers["formatCaps"] = caps;
        // Passes for every folder, so that made-up paths such as "/media/S/Vexo Player" can count
        // as writable without existing.
        storage.setWriteTest([](const QString &) { return true; });
        card.storage = &storage;
        // The own folder is answered from own, every other path from free. For example
        // "/media/C/Vexo Player" without an entry gives 10 GB.
        card.freeBytes = [this](const QString &path) -> std::optional<qint64> {
            if (path == "/own")
                return own;
            return free.value(path, 10 * kGB);
        };
        // Has to be the same string that freeBytes compares with; otherwise the TV's own room
        // would come out as the 10 GB default instead of 50 GB.
        card.root = [] { return QString("/own"); };
    }
    // Runs the storage's init to its end. Tests that expect disks on a card call this before
    // building it.
    bool ready() { return test::await(storage.init()); }
};

// Returns a snapshot: rows and actions are taken out of a local builder, so a later change to the
// disks or settings shows only after another build().
Built build(TvStorageSettingsCard &card) {
    TvSettingsBuilder b;
    card.build(b, en());
    return {b.takeRows(), b.takeActions()};
}
Built build(TvDownloadsSettingsCard &card) {
    TvSettingsBuilder b;
    card.build(b, en(), nullptr);
    return {b.takeRows(), b.takeActions()};
}

// The id doubles as the title. The bytes are set whatever the state, which lets countAndSize show
// that unfinished downloads don't add to the size.
TvDownload download(const QString &id, TvDownloadState state, qint64 bytes) {
    TvDownload d;
    d.id = id;
    d.title = id;
    d.state = state;
    d.bytes = bytes;
    return d;
}

// A downloads front as the card reads it.
struct Front {
    QList<TvDownload> items;
    int days = 7;
    int removals = 0;
    bool removalFails = false;
    // The callbacks read this Front at call time, so changing days or items shows at the next
    // build. They capture this, so the Front must outlive the card that holds the source.
    TvDownloadsSettingsCard::Source source() {
        TvDownloadsSettingsCard::Source s;
        s.items = [this] { return items; };
        s.retentionDays = [this] { return days; };
        s.removeAll = [this]() -> QCoro::Task<> {
            // Counted before the possible throw, so a failed attempt counts too, and in that case
            // items stays as it was.
            ++removals;
            if (removalFails)
                throw std::runtime_error("disk gone");
            items.clear();
            co_return;
        };
        // Accepts the listener but doesn't keep it: changes to this Front redraw nothing, and the
        // tests build the card again themselves.
        s.addListener = [](std::function<void()>) { return 1; };
        s.removeListener = [](int) {};
        return s;
    }
};

}  // namespace

// Qt Test runs each private slot as a test. A slot named like another plus "_data" fills the table
// for it, and the test then runs once per row.
class TestTvSettingsCards : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before every test and every data row. A failed check in turkish() returns before its
    // last line, and without this reset the following tests would run in Turkish.
    void init() { UiLanguage::instance()->setLocale(QLocale(QLocale::English)); }

    void storageCard_data() {
        QTest::addColumn<QVariantList>("records");
        QTest::addColumn<QVariant>("caps");
        // Becomes the card's onlyTvToRecord answer; true adds the advice line at the end.
        QTest::addColumn<bool>("onlyTv");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("buttons");
        const QString work = "Rolling recording and pause-and-resume use ";
        // The amount must match the default of Disks::own, just as the next line matches the
        // default for folders without an entry.
        const QString own = "This TV: " + formatBytes(50 * kGB) + " free";
        const QString ten = formatBytes(10 * kGB);
        const QString advice =
            "A USB disk plugged into the TV or a network disk in Home Network works better; otherwise the TV fills up and "
            "can't record.";
        QTest::newRow("no disk, nowhere else to record")
            << QVariantList{} << QVariant() << true
            << QStringList{"No USB disk plugged in.", own, work + "the TV's own storage.", advice}
            << QStringList{"tvStorageMoreInfo"};
        QTest::newRow("no disk, a server takes recordings")
            << QVariantList{} << QVariant() << false
            << QStringList{"No USB disk plugged in.", own, work + "the TV's own storage."} << QStringList{"tvStorageMoreInfo"};
        // A disk that can't be written to is still listed, with the reason, and gets a format
        // button, but the work line falls back to the TV's own storage.
        QTest::newRow("read-only NTFS")
            << QVariantList{disk("K", "KINGSTON", "ntfs", true)} << QVariant() << false
            << QStringList{"KINGSTON (USB): read-only, can't be written to", own, work + "the TV's own storage."}
            << QStringList{"tvDiskFormat-usb:K", "tvStorageMoreInfo"};
        // FAT32 brings a warning line and a format button, yet the disk is writable, so it remains
        // the one the recordings use.
        QTest::newRow("FAT32")
            << QVariantList{disk("S", "STICK", "vfat")} << QVariant() << false
            << QStringList{"STICK (USB, FAT32): " + ten + " free", "FAT32: takes no file of 4 GB or more.", own, work + "STICK."}
            << QStringList{"tvDiskFormat-usb:S", "tvStorageMoreInfo"};
        // The same disk as in the row above, but with exfatMount false both the warning and the
        // format button are gone.
        QTest::newRow("FAT32 where the TV mounts no exFAT")
            << QVariantList{disk("S", "STICK", "vfat")} << QVariant(QVariantMap{{"exfatMount", false}}) << false
            << QStringList{"STICK (USB, FAT32): " + ten + " free", own, work + "STICK."} << QStringList{"tvStorageMoreInfo"};
        // Nothing sets the two apart, so the order of the records decides.
        QTest::newRow("two equal disks: the first works")
            << QVariantList{disk("C", "ONE", "exfat"), disk("D", "TWO", "exfat")} << QVariant() << false
            << QStringList{"ONE (USB, exFAT): " + ten + " free", "TWO (USB, exFAT): " + ten + " free", own, work + "ONE."}
            << QStringList{"tvStorageMoreInfo"};
        // A disk without a file system gets a line and a format button, but is not picked for the
        // work line.
        QTest::newRow("an unreadable disk alone")
            << QVariantList{blank("Z", "Blank")} << QVariant() << false
            << QStringList{"Blank (USB): the TV can't read this disk", own, work + "the TV's own storage."}
            << QStringList{"tvDiskFormat-usb:Z", "tvStorageMoreInfo"};
        // Unknown room is shown as "?" and does not rule the disk out: the work line still names
        // it.
        QTest::newRow("free space that cannot be read")
            << QVariantList{disk("Q", "ODD", "exfat")} << QVariant() << false
            << QStringList{"ODD (USB, exFAT): ? free", own, work + "ODD."} << QStringList{"tvStorageMoreInfo"};
    }
    void storageCard() {
        QFETCH(QVariantList, records);
        QFETCH(QVariant, caps);
        QFETCH(bool, onlyTv);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, buttons);
        Disks disks(records, caps);
        disks.free["/media/A/Vexo Player"] = 2 * kGB;
        // Meant for the row with disk "Q". It has to be an entry holding nullopt, since leaving it
        // out would give 10 GB.
        disks.free["/media/Q/Vexo Player"] = std::nullopt;
        QVERIFY(disks.ready());
        TvStorageSettingsCard card(&disks.card, {});
        card.onlyTvToRecord = [onlyTv] { return onlyTv; };
        const Built b = build(card);
        QCOMPARE(b.rows.first().key, QString("tvStorageTitle"));
        QCOMPARE(b.rows.first().card, QString("tvStorageSettings"));
        QCOMPARE(b.texts(), texts);
        QCOMPARE(b.buttonKeys(), buttons);
        // Each disk's line carries the disk's key; the FAT32 line is in the warning colour.
        for (const QVariant &r : records) {
            const QString id = "usb:" + r.toMap()["uuid"].toString();
            QVERIFY2(b.row("tvStorageDisk-" + id), qPrintable(id));
            // Passes quietly when there is no FAT32 row; whether the row should exist is settled
            // by the comparison of texts above.
            if (const TvSettingsRow *fat = b.row("tvStorageFat32-" + id))
                QCOMPARE(fat->data.value("tone").toString(), QString("warning"));
        }
    }

    // Two disks on file systems with different room (the shared memory one and the temporary
    // folder's): the work line names the roomier one, whichever it is here.
    void theRoomierDiskWorks() {
        QTemporaryDir a;
        // Qt replaces the XXXXXX with a unique suffix. The folder can't be made where /dev/shm is
        // absent or not writable, and then the test is skipped.
        QTemporaryDir b(QString("/dev/shm/vexo-cards-XXXXXX"));
        if (!b.isValid())
            QSKIP("no /dev/shm here");
        // Measured on the real file systems, because the scripted freeBytes gives 10 GB for both
        // folders and could not explain a preference. An unreadable one counts as 0, so two
        // unreadable ones are equal and skip the test below.
        const qint64 freeA = diskFreeBytes(a.path()).value_or(0), freeB = diskFreeBytes(b.path()).value_or(0);
        if (freeA == freeB)
            QSKIP("both file systems have the same room");
        // The real folders are passed as top, so each disk's root lies on the file system measured
        // above.
        Disks disks({disk("A", "TMP", "exfat", false, a.path()), disk("B", "SHM", "exfat", false, b.path())});
        QVERIFY(disks.ready());
        TvStorageSettingsCard card(&disks.card, {});
        card.onlyTvToRecord = [] { return false; };
        QCOMPARE(build(card).text("tvStorageWork"),
                 QString("Rolling recording and pause-and-resume use %1.").arg(freeA > freeB ? "TMP" : "SHM"));
    }

    // The format button opens the offer for its disk; "More Info" the information.
    void theButtonsOpenTheOfferAndTheInformation() {
        Disks disks({disk("K", "KINGSTON", "ntfs", true), blank("Z", "Blank")});
        QVERIFY(disks.ready());
        TvStorageSettingsCard card(&disks.card, {});
        card.onlyTvToRecord = [] { return false; };
        QStringList offers;
        int infos = 0;
        // Writes each offer as one string, with the issue as a number and -1 for an unknown size,
        // so that all offers can be compared in one go.
        card.openOffer = [&](QString id, TvDiskIssue issue, QString label, std::optional<qint64> size) {
            offers << QString("%1 %2 %3 %4").arg(id).arg(int(issue)).arg(label).arg(size.value_or(-1));
        };
        card.openInfo = [&] { ++infos; };
        const Built b = build(card);
        b.actions.value("tvDiskFormat-usb:K")();
        b.actions.value("tvDiskFormat-usb:Z")();
        b.actions.value("tvStorageMoreInfo")();
        // The 64 GB come from the record's total; the blank disk's record has none, hence -1.
        QCOMPARE(offers, (QStringList{QString("usb:K %1 KINGSTON %2").arg(int(TvDiskIssue::readOnly)).arg(64 * kGB),
                                      QString("usb:Z %1 Blank -1").arg(int(TvDiskIssue::unreadable))}));
        QCOMPARE(infos, 1);
    }

    // A disk plugged in while the card is shown redraws it.
    void aDiskChangeRedraws() {
        Disks disks({});
        QVERIFY(disks.ready());
        int redraws = 0;
        // The card is created after the first load, so the count starts at zero and covers just
        // the refresh below.
        TvStorageSettingsCard card(&disks.card, [&] { ++redraws; });
        // Changing the script alone does nothing to the storage; refresh() has to ask the host
        // again.
        disks.host.answers["volumes"] = QVariantList{disk("S", "STICK", "exfat")};
        QVERIFY(test::await(disks.storage.refresh()));
        // Exactly one redraw for one change; a second call would mean the page is rebuilt twice.
        QCOMPARE(redraws, 1);
        QVERIFY(build(card).row("tvStorageDisk-usb:S"));
    }

    void downloadsWithoutAWritableDisk() {
        Disks disks({disk("K", "KINGSTON", "ntfs", true)});
        QVERIFY(disks.ready());
        QTemporaryDir dir;
        // The temporary folder is declared before the store, so it is removed only after the store
        // is destroyed.
        SettingsStore settings(dir.filePath("settings.json"), SecureStore(nullptr));
        // The stored target is a disk that is present but read-only, so the card must fall back to
        // the TV.
        settings.setTvDownloadTarget(QString("usb:K"));
        Front front;
        TvDownloadsSettingsCard card(front.source(), &disks.card, &settings, {});
        const Built b = build(card);
        QCOMPARE(b.rows.first().card, QString("tvDownloadsSettings"));
        // With no writable disk there is nothing to choose, so a plain sentence stands in place of
        // the row of target buttons.
        QCOMPARE(b.text("tvDownloadsWhere"), QString("Saved on this TV, in the app's own storage"));
        QVERIFY(!b.row("tvDownloadTargets"));
        QCOMPARE(b.text("tvDownloadsCount"), QString("Nothing downloaded yet"));
        QCOMPARE(b.text("tvDownloadsKeep"), QString("Each download deletes itself 7 days after it finished."));
        // The second button is "Delete all downloads"; it stays on the card but is disabled while
        // the list is empty.
        QVERIFY(!b.buttons("tvDownloadsButtons")[1].toMap()["enabled"].toBool());
        front.days = 1;
        QCOMPARE(build(card).text("tvDownloadsKeep"), QString("Each download deletes itself 1 day after it finished."));
    }

    void theTargetChoice() {
        Disks disks({disk("A", "SMALL", "exfat"), disk("B", "BIG", "exfat"), disk("K", "KINGSTON", "ntfs", true)});
        // BIG stays writable but its room is unknown, so it must remain a choice.
        disks.free["/media/B/Vexo Player"] = std::nullopt;
        QVERIFY(disks.ready());
        QTemporaryDir dir;
        SettingsStore settings(dir.filePath("settings.json"), SecureStore(nullptr));
        // A disk that is gone: this TV is selected and the setting stays until a pick.
        settings.setTvDownloadTarget(QString("usb:GONE"));
        Front front;
        int redraws = 0;
        TvDownloadsSettingsCard card(front.source(), &disks.card, &settings, [&] { ++redraws; });
        Built b = build(card);
        QVERIFY(!b.row("tvDownloadsWhere"));
        QCOMPARE(b.row("tvDownloadTargets")->data.value("label").toString(), QString("Downloads go to:"));
        QStringList labels, selected;
        for (const QVariant &v : b.buttons("tvDownloadTargets")) {
            labels << v.toMap()["label"].toString();
            if (v.toMap()["selected"].toBool())
                selected << v.toMap()["key"].toString();
        }
        // The read-only disk is no choice; a disk whose room is unknown shows its label alone.
        QCOMPARE(labels, (QStringList{"SMALL · " + formatBytes(10 * kGB) + " free", "BIG",
                                      "This TV · " + formatBytes(50 * kGB) + " free"}));
        QCOMPARE(selected, QStringList{"tvDownloadTarget-tv"});
        QCOMPARE(settings.tvDownloadTarget(), std::optional<QString>("usb:GONE"));
        // The stored disk is missing, so the line gives the TV's own 50 GB and no disk name.
        QCOMPARE(b.text("tvDownloadsFree"), tvFreeSpaceText(en(), std::nullopt, 50 * kGB, true));
        // Picking a disk stores it and names it in the free-space line.
        b.actions.value("tvDownloadTarget-usb:A")();
        QCOMPARE(settings.tvDownloadTarget(), std::optional<QString>("usb:A"));
        QCOMPARE(redraws, 1);
        // The earlier snapshot still has the old selection, so the card is built again to see the
        // pick.
        b = build(card);
        QCOMPARE(b.buttons("tvDownloadTargets")[0].toMap()["selected"].toBool(), true);
        QCOMPARE(b.text("tvDownloadsFree"), tvFreeSpaceText(en(), QString("SMALL"), 10 * kGB, true));
        // Picking the TV stores the explicit value "tv" and does not clear the setting.
        b.actions.value("tvDownloadTarget-tv")();
        QCOMPARE(settings.tvDownloadTarget(), std::optional<QString>("tv"));
        // Without this TV's room the choice is the bare name.
        disks.own.reset();
        QCOMPARE(build(card).buttons("tvDownloadTargets").last().toMap()["label"].toString(), QString("This TV"));
    }

    void countAndSize_data() {
        // The states travel through the table as ints and are cast back in the test.
        QTest::addColumn<QList<int>>("states");
        QTest::addColumn<QString>("line");
        // Both downloads hold 3 GB but only the finished one is summed: the line counts 2
        // downloads and shows 3 GB, not 6.
        QTest::newRow("one of two finished") << QList<int>{int(TvDownloadState::done), int(TvDownloadState::running)}
                                             << "2 downloads · " + formatBytes(3 * kGB);
        // Nothing is finished, so the size is "0 MB" even though each item carries 3 GB.
        QTest::newRow("only unfinished") << QList<int>{int(TvDownloadState::queued), int(TvDownloadState::paused)}
                                         << QString("2 downloads · 0 MB");
        QTest::newRow("one") << QList<int>{int(TvDownloadState::done)} << "1 download · " + formatBytes(3 * kGB);
    }
    void countAndSize() {
        QFETCH(QList<int>, states);
        QFETCH(QString, line);
        Front front;
        for (int i = 0; i < states.size(); ++i)
            front.items << download(QString::number(i), TvDownloadState(states[i]), 3 * kGB);
        QCOMPARE(TvDownloadsSettingsCard::countLine(en(), front.items), line);
    }

    void deleteAll_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("status");
        // A single download has its own wording without a number.
        QTest::newRow("one, yes") << 1 << true << false
                                  << "Delete the download on this TV? Downloads in progress stop too."
                                  << "All downloads deleted.";
        QTest::newRow("three, yes") << 3 << true << false
                                    << "Delete all 3 downloads on this TV? Downloads in progress stop too."
                                    << "All downloads deleted.";
        // Declining leaves the status empty: no removal, and no message either.
        QTest::newRow("declined") << 2 << false << false
                                  << "Delete all 2 downloads on this TV? Downloads in progress stop too." << "";
        QTest::newRow("removal fails") << 2 << true << true
                                       << "Delete all 2 downloads on this TV? Downloads in progress stop too."
                                       << "Couldn't delete the downloads. Try again.";
    }
    void deleteAll() {
        QFETCH(int, count);
        QFETCH(bool, yes);
        QFETCH(bool, fails);
        QFETCH(QString, message);
        QFETCH(QString, status);
        Disks disks({});
        QVERIFY(disks.ready());
        Front front;
        for (int i = 0; i < count; ++i)
            front.items << download(QString::number(i), TvDownloadState::done, kGB);
        front.removalFails = fails;
        // These tests pass no settings store, so building the card and deleting must work with a
        // null one.
        TvDownloadsSettingsCard card(front.source(), &disks.card, nullptr, {});
        QList<TvConfirm> asked;
        // Stands in for the dialog: it records the question and gives the row's answer at once. It
        // must be set before deleteAll() is called.
        card.confirm = [&](QQuickItem *, TvConfirm ask) -> QCoro::Task<bool> {
            asked << ask;
            co_return yes;
        };
        const Built before = build(card);
        QVERIFY(before.buttons("tvDownloadsButtons")[1].toMap()["enabled"].toBool());
        // This holds in the failing row too, so the exception from removeAll has to end inside
        // deleteAll and become the status text.
        QVERIFY(test::await(card.deleteAll(nullptr, count)));
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].title, QString("Delete all downloads"));
        QCOMPARE(asked[0].message, message);
        QCOMPARE(asked[0].no, QString("Cancel"));
        QCOMPARE(asked[0].yes, QString("Delete"));
        // The failing row expects 1 as well: removal is tried once and not repeated.
        QCOMPARE(front.removals, yes ? 1 : 0);
        QCOMPARE(card.status(), status);
        const Built after = build(card);
        // The status is also shown on the card, as the note of the buttons row; it is empty after
        // a refusal.
        QCOMPARE(after.row("tvDownloadsButtons")->data.value("note").toString(), status);
        // A failure leaves what is left on show.
        QCOMPARE(after.text("tvDownloadsCount"), yes && !fails ? QString("Nothing downloaded yet")
                                                               : TvDownloadsSettingsCard::countLine(en(), front.items));
    }
    void nothingToDeleteAsksNothing() {
        Disks disks({});
        QVERIFY(disks.ready());
        Front front;
        TvDownloadsSettingsCard card(front.source(), &disks.card, nullptr, {});
        int asks = 0;
        // Would agree if asked, so a question put by mistake would also show up as a removal.
        card.confirm = [&](QQuickItem *, TvConfirm) -> QCoro::Task<bool> {
            ++asks;
            co_return true;
        };
        QVERIFY(test::await(card.deleteAll(nullptr, 0)));
        QCOMPARE(asks, 0);
        QCOMPARE(front.removals, 0);
    }
    void withoutAFrontTheCardIsEmpty() {
        // The storage is not started here: without a front the card adds no row at all, not even
        // its title.
        Disks disks({});
        TvDownloadsSettingsCard card(std::nullopt, &disks.card, nullptr, {});
        QVERIFY(build(card).rows.isEmpty());
    }

    void turkish() {
        UiLanguage::instance()->setLocale(QLocale("tr_TR"));
        // Fetched after setLocale, so that it refers to the Turkish texts.
        const AppLocalizations &tr = UiLanguage::instance()->l10n();
        QCOMPARE(TvDownloadsSettingsCard::keepLine(tr, 7), QString("Her indirme, bittikten 7 gün sonra kendiliğinden silinir."));
        QCOMPARE(TvDownloadsSettingsCard::deleteQuestion(tr, 4).message,
                 QString("Bu TV'deki 4 indirmenin hepsi silinsin mi? Süren indirmeler de durur."));
        QCOMPARE(TvDownloadsSettingsCard::countLine(tr, {download("a", TvDownloadState::queued, 1)}),
                 QString("1 indirme · 0 MB"));
        Disks disks({disk("S", "STICK", "vfat"), blank("Z", "Boş")});
        QVERIFY(disks.ready());
        TvStorageSettingsCard card(&disks.card, {});
        card.onlyTvToRecord = [] { return false; };
        // Built by hand because the build() helper passes the English texts.
        TvSettingsBuilder b;
        card.build(b, tr);
        // The actions are left empty, as only texts are checked here.
        const Built built{b.takeRows(), {}};
        QCOMPARE(built.text("tvStorageTitle"), QString("Kayıt ve Depolama"));
        QCOMPARE(built.text("tvStorageDisk-usb:S"), "STICK (USB, FAT32): " + formatBytes(10 * kGB) + " boş");
        QCOMPARE(built.text("tvStorageFat32-usb:S"), QString("FAT32: 4 GB ve üstü dosya alamaz."));
        // The leading "Boş" is the disk's label from its record, not a translated word.
        QCOMPARE(built.text("tvStorageDisk-usb:Z"), QString("Boş (USB): TV bu diski okuyamıyor"));
        QCOMPARE(built.text("tvStorageWork"), QString("Takipli kayıt ve duraklatınca kaçırma STICK diskini kullanıyor."));
        UiLanguage::instance()->setLocale(QLocale(QLocale::English));
    }
};

// Supplies main(). The .moc file is included after it because the Q_OBJECT class is defined in
// this source file rather than in a header.
QTEST_MAIN(TestTvSettingsCards)
#include "tst_tv_settings_cards.moc"
