// The disk-format advice without a window: the three dialogs' texts, keys and buttons for the
// disks and capabilities a scripted storage channel reports (English and Turkish), and the host's
// check over a real navigator and a real settings store: which disk is offered, in what order,
// only on the first route, a pending result on any route, the remembered keys, and one check
// for a burst of changes.
#include "core/text_helpers.h"
#include "data/stores/settings_store.h"
#include "l10n/app_localizations.h"
#include "l10n/ui_language.h"
#include "platform/lifecycle.h"
#include "state/nav/navigator.h"
#include "support/test_support.h"
#include "tv/downloads/tv_disk_format_host.h"
#include "tv/downloads/tv_disk_format_ui.h"
#include "tv_storage_script.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

namespace {

// Decimal gigabytes as a 64-bit value, so 64 * kGB is computed as 64,000,000,000 instead of
// overflowing a 32-bit int. The free space in results() is built with 1024-based factors instead.
constexpr qint64 kGB = 1000LL * 1000 * 1000;

// Builds one record of the channel's "volumes" answer for a mounted disk. Read-only is expressed
// through the state, not through a flag of its own. Without a total the key is left out
// altogether, and subjects() expects such a disk to come through with no size.
QVariantMap volume(const QString &dir, const QString &uuid, const QString &label, const QString &fs, bool readOnly,
                   std::optional<qint64> total) {
    QVariantMap m{{"dir", dir}, {"state", readOnly ? "mounted_ro" : "mounted"}, {"removable", true}, {"uuid", uuid},
                  {"label", label}, {"fs", fs}};
    if (total)
        m.insert("total", *total);
    return m;
}
// A disk the TV sees but could not mount: the record has no dir, no file system and no total. In
// steps() a storage that lists no volumes stands for this case.
QVariantMap unreadable(const QString &uuid, const QString &label) {
    return {{"state", "unmountable"}, {"removable", true}, {"uuid", uuid}, {"label", label}};
}
QVariantMap allCaps() { return {{"exfatFormat", true}, {"exfatMount", true}, {"adoptable", true}}; }

// Keeps the order of the body lines, so comparing the list checks at once which lines are present,
// how they are ordered and that there is no extra one.
QStringList keysOf(const TvDiskDialog &d) {
    QStringList out;
    for (const TvDiskDialogLine &l : d.body)
        out << l.key;
    return out;
}
QStringList buttonsOf(const TvDiskDialog &d) {
    QStringList out;
    for (const TvDiskDialogButton &b : d.buttons)
        out << b.key;
    return out;
}
QString text(const TvDiskDialog &d, const QString &key) {
    const TvDiskDialogLine *l = d.line(key);
    return l ? l->text : QStringLiteral("<none>");
}

}  // namespace

// The dialog tests call the builder functions and read the returned data, so they need no window.
// The host tests drive a model through the Host fixture and wait for its checks. QtTest runs each
// private slot as a test, and a slot ending in _data supplies the rows for the slot of the same
// name.
class TestTvDiskOffer : public QObject {
    Q_OBJECT

    // A storage over the scripted channel with the given capabilities (none: the TV gives none).
    struct Disks {
        QTemporaryDir dir;
        // Declared before the storage, so it is destroyed after it and the scripted answers
        // outlive the storage that asks for them.
        test::StorageScript host;
        TvStorage storage;
        // The answers have to be in place before init() is awaited. Passing no capabilities leaves
        // "formatCaps" out of the script, which is a different case from an empty map that is
        // given as an answer.
        explicit Disks(std::optional<QVariantMap> caps) {
            if (caps)
                host.answers.insert("formatCaps", *caps);
            host.answers.insert("volumes", QVariantList{});
            // The write test always succeeds, so whether a disk counts as read-only depends on its
            // record and not on a real write to made-up paths such as "/a".
            storage.setWriteTest([](const QString &) { return true; });
            test::await(storage.init());
        }
        // Replaces the whole list, so a disk that is not in the records is gone after the refresh.
        // Returns what refresh() gave.
        bool show(const QVariantList &records) {
            host.answers.insert("volumes", records);
            return test::await(storage.refresh());
        }
        // Only composes a path below the temporary directory; nothing is created there.
        QString dirOf(const QString &name) const { return dir.filePath(name + "/Vexo Player"); }
    };

    // Concrete language objects are passed to the builders, so the expected texts don't depend on
    // the language of the machine running the tests.
    AppLocalizationsEn m_en;
    AppLocalizationsTr m_tr;

private Q_SLOTS:
    void offerTexts_data() {
        // The enum travels as a plain int, a type QtTest columns know already, and is cast back in
        // the test.
        QTest::addColumn<int>("issue");
        QTest::addColumn<bool>("exfatMount");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("gainsStart");
        // Whether the gains end with the extra line about files over 4 GB. It is false for the
        // FAT32 disk, whose gains already start with that point, and false when FAT32 is the
        // wanted format, because FAT32 itself can't hold such files.
        QTest::addColumn<bool>("bigFiles");
        QTest::newRow("fat32") << int(TvDiskIssue::fat32) << true << "Stick is formatted FAT32" << "Formatted as exFAT:"
                               << "• Films and episodes over 4 GB" << false;
        QTest::newRow("readOnly") << int(TvDiskIssue::readOnly) << true << "Stick can't be written to" << "Formatted as exFAT:"
                                  << "• Recordings, rolling recording" << true;
        QTest::newRow("unreadable, FAT32 wanted") << int(TvDiskIssue::unreadable) << false << "The TV can't read Stick"
                                                  << "Formatted as FAT32:" << "• Recordings, rolling recording" << false;
    }
    void offerTexts() {
        QFETCH(int, issue);
        QFETCH(bool, exfatMount);
        TvFormatCaps caps;
        caps.exfatMount = exfatMount;
        const TvDiskDialog d = tvDiskOfferDialog(m_en, TvDiskIssue(issue), "Stick", caps);
        QTEST(d.title, "title");
        QVERIFY(d.warningIcon);
        // The full list in order: the warning has to be the last line of the body.
        QCOMPARE(keysOf(d), (QStringList{"tvDiskOfferBody", "tvDiskOfferHeading", "tvDiskOfferGains", "tvDiskWarning"}));
        QTEST(text(d, "tvDiskOfferHeading"), "heading");
        QFETCH(QString, gainsStart);
        QVERIFY2(text(d, "tvDiskOfferGains").startsWith(gainsStart), qPrintable(text(d, "tvDiskOfferGains")));
        // Compares in both directions: the closing line must be there when bigFiles is true and
        // must be absent when it is false.
        QTEST(text(d, "tvDiskOfferGains").endsWith("\n• Files over 4 GB fit too"), "bigFiles");
        QCOMPARE(d.line("tvDiskWarning")->style, QString("warning"));
        QCOMPARE(buttonsOf(d), (QStringList{"tvDiskOfferLater", "tvDiskOfferHow"}));
        // Focus starts on the button that leads on to the steps, which is also the leading and
        // primary one, while "later" stays a plain button.
        QCOMPARE(d.focusKey(), QString("tvDiskOfferHow"));
        QVERIFY(d.button("tvDiskOfferHow")->leading && d.button("tvDiskOfferHow")->primary);
        QVERIFY(!d.button("tvDiskOfferLater")->leading);
    }

    void offerInTurkish() {
        // Default capabilities leave exfatMount unset, which still means exFAT is wanted;
        // wantedFormatAndNames() pins that rule.
        const TvDiskDialog d = tvDiskOfferDialog(m_tr, TvDiskIssue::unreadable, "Stick", {});
        QCOMPARE(d.title, QString::fromUtf8("Stick: TV okuyamıyor"));
        QCOMPARE(text(d, "tvDiskOfferHeading"), QString::fromUtf8("exFAT olarak biçimlendirirseniz:"));
        QVERIFY(text(d, "tvDiskOfferGains").endsWith(QString::fromUtf8("• 4 GB'tan büyük dosyalar da sığar")));
        QCOMPARE(d.button("tvDiskOfferHow")->label, QString::fromUtf8("Nasıl biçimlendirilir?"));
        QCOMPARE(tvDiskOfferDialog(m_tr, TvDiskIssue::fat32, "Stick", {}).title, QString::fromUtf8("Stick: FAT32 biçiminde"));
    }

    // The steps by disk and what the TV reports.
    void steps_data() {
        QTest::addColumn<bool>("withCaps");
        QTest::addColumn<QVariantMap>("caps");
        QTest::addColumn<QVariantMap>("disk");
        QTest::addColumn<QString>("title");
        // True when the dialog also describes formatting on the TV itself. That adds the intro and
        // TV lines, a second button, and moves the focus to it.
        QTest::addColumn<bool>("tvRoute");
        QTest::addColumn<QString>("outcomeStart");
        QTest::addColumn<QString>("focus");
        const QString small = "This disk is 32 GB or smaller";
        // Against the 64 GB FAT32 row below, only the size and its outcome differ: with the same
        // capabilities 16 GB gets the computer route alone and 64 GB gets the TV route too.
        QTest::newRow("16 GB FAT32, all caps") << true << allCaps() << volume("/a", "A", "Stick", "vfat", false, 16 * kGB)
                                               << "Formatting the disk as exFAT" << false << small << "tvDiskStepsClose";
        QTest::newRow("64 GB read-only, all caps") << true << allCaps() << volume("/a", "A", "Stick", "ntfs", true, 64 * kGB)
                                                   << "Formatting the disk as exFAT" << true
                                                   << "The TV formats this disk as exFAT." << "tvDiskOpenSettings";
        QTest::newRow("64 GB FAT32, all caps") << true << allCaps() << volume("/a", "A", "Stick", "vfat", false, 64 * kGB)
                                               << "Formatting the disk as exFAT" << true
                                               << "The TV formats this disk as exFAT." << "tvDiskOpenSettings";
        // An unreadable disk gets no TV route even with all capabilities. The adoptable capability
        // only changes the explanation, as the next row shows.
        QTest::newRow("unreadable, all caps") << true << allCaps() << unreadable("R", "Raw") << "Formatting the disk as exFAT"
                                              << false << "The TV's Settings › Storage can't format" << "tvDiskStepsClose";
        QTest::newRow("unreadable, not adoptable")
            << true << QVariantMap{{"adoptable", false}} << unreadable("R", "Raw") << "Formatting the disk as exFAT" << false
            << "This TV's Settings can't format a disk; format it on a computer." << "tvDiskStepsClose";
        // Without capabilities a FAT32 disk loses the TV route even at 64 GB, whereas the
        // read-only disk in the next row keeps it.
        QTest::newRow("FAT32, no caps") << false << QVariantMap() << volume("/a", "A", "Stick", "vfat", false, 64 * kGB)
                                        << "Formatting the disk as exFAT" << false << small << "tvDiskStepsClose";
        QTest::newRow("read-only, no caps") << false << QVariantMap() << volume("/a", "A", "Stick", "ntfs", true, 64 * kGB)
                                            << "Formatting the disk as exFAT" << true << small << "tvDiskOpenSettings";
        // An exfatMount that is explicitly false turns the wanted format into FAT32, which shows
        // in the title and, through the title, in the check of the computer instructions.
        QTest::newRow("read-only, exFAT not mountable")
            << true << QVariantMap{{"exfatMount", false}, {"adoptable", true}} << volume("/a", "A", "Stick", "ntfs", true, 64 * kGB)
            << "Formatting the disk as FAT32" << true << small << "tvDiskOpenSettings";
    }
    void steps() {
        QFETCH(bool, withCaps);
        QFETCH(QVariantMap, caps);
        QFETCH(QVariantMap, disk);
        QFETCH(bool, tvRoute);
        // Keeps "no capabilities reported" apart from "an empty map reported", since the caps
        // column has to hold some map in either case.
        Disks disks(withCaps ? std::optional<QVariantMap>(caps) : std::nullopt);
        QVERIFY(disks.show({disk}));
        // These starting values stand for a disk that is not among the readable volumes. If the
        // storage lists a volume, its own issue and size replace them, so the dialog gets what the
        // storage really worked out from the record.
        TvDiskIssue issue = TvDiskIssue::unreadable;
        std::optional<qint64> size;
        if (!disks.storage.volumes().isEmpty()) {
            const TvVolume v = disks.storage.volumes().first();
            issue = disks.storage.issueOf(v);
            size = v.total;
        }
        // Guards the rows themselves: a record the storage finds nothing wrong with would make the
        // rest of the test meaningless.
        QVERIFY(issue != TvDiskIssue::none);
        const TvDiskDialog d = tvDiskStepsDialog(m_en, issue, size, disks.storage);
        QTEST(d.title, "title");
        QVERIFY(!d.warningIcon);
        const QStringList expected = tvRoute ? QStringList{"tvDiskStepsIntro", "tvDiskStepsTv", "tvDiskStepsOutcome",
                                                           "tvDiskStepsPc", "tvDiskWarning"}
                                             : QStringList{"tvDiskStepsOutcome", "tvDiskStepsPc", "tvDiskWarning"};
        QCOMPARE(keysOf(d), expected);
        QFETCH(QString, outcomeStart);
        QVERIFY2(text(d, "tvDiskStepsOutcome").startsWith(outcomeStart), qPrintable(text(d, "tvDiskStepsOutcome")));
        // The computer instructions name the wanted format twice.
        const QString wanted = d.title.mid(QString("Formatting the disk as ").size());
        // The wanted format is cut from the title, which was compared with its row above:
        // "Formatting the disk as FAT32" leaves "FAT32", so ": FAT32" must occur exactly twice.
        QCOMPARE(text(d, "tvDiskStepsPc").count(": " + wanted), 2);
        const QStringList buttons = tvRoute ? QStringList{"tvDiskStepsClose", "tvDiskOpenSettings"} : QStringList{"tvDiskStepsClose"};
        QCOMPARE(buttonsOf(d), buttons);
        QTEST(d.focusKey(), "focus");
        if (tvRoute) {
            QVERIFY(text(d, "tvDiskStepsTv").startsWith("1. On the Storage page that opens"));
            // Four line breaks mean five lines of TV instructions.
            QCOMPARE(text(d, "tvDiskStepsTv").count('\n'), 4);
            QVERIFY(d.button("tvDiskOpenSettings")->leading);
        }
        // The close button is never the leading one, even when it is the only button and has the
        // focus.
        QVERIFY(!d.button("tvDiskStepsClose")->leading);
    }

    void stepsInTurkish() {
        Disks disks(allCaps());
        QVERIFY(disks.show({volume("/a", "A", "Stick", "ntfs", true, 64 * kGB)}));
        const TvDiskDialog d = tvDiskStepsDialog(m_tr, TvDiskIssue::readOnly, 64 * kGB, disks.storage);
        QCOMPARE(d.title, QString::fromUtf8("Diski exFAT olarak biçimlendirme"));
        QCOMPARE(text(d, "tvDiskStepsOutcome"), QString::fromUtf8("TV bu diski exFAT yapar."));
        QCOMPARE(d.button("tvDiskOpenSettings")->label, QString::fromUtf8("TV Ayarlarını aç"));
        QCOMPARE(text(d, "tvDiskStepsPc").count(QString::fromUtf8(": exFAT")), 2);
    }

    void wantedFormatAndNames() {
        TvFormatCaps caps;
        // The capability has three states. Unset and true both give exFAT; only an explicit false
        // gives FAT32.
        QCOMPARE(tvWantedFormat(caps), QString("exFAT"));
        caps.exfatMount = true;
        QCOMPARE(tvWantedFormat(caps), QString("exFAT"));
        caps.exfatMount = false;
        QCOMPARE(tvWantedFormat(caps), QString("FAT32"));
        // The key joins the disk's id and the issue, so one disk can be remembered separately for
        // each problem it has.
        QCOMPARE(tvDiskWarnKey("usb:1A2B-3C4D", TvDiskIssue::fat32), QString("usb:1A2B-3C4D:fat32"));
        QCOMPARE(tvDiskWarnKey("usb:X", TvDiskIssue::readOnly), QString("usb:X:readOnly"));
        QCOMPARE(tvDiskWarnKey("usb:X", TvDiskIssue::unreadable), QString("usb:X:unreadable"));
    }

    void results_data() {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("withVolume");
        // The number of moved entries in the result. Above zero it adds the line saying that
        // earlier recordings and downloads were removed from the lists.
        QTest::addColumn<int>("moved");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("textStart");
        QTest::addColumn<bool>("warning");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("focus");
        const QStringList ok{"tvDiskResultOk"};
        // The expected text stops at the bracket, because the free space after it comes from
        // formatBytes() and is compared separately in results().
        QTest::newRow("exfat") << int(TvFormatOutcome::exfat) << true << 0 << "Disk formatted" << "New is exFAT now (" << false
                               << ok << "tvDiskResultOk";
        // A successful format whose free space can't be read shows "?" in place of the number; the
        // result is still no warning.
        QTest::newRow("exfat, unreadable free") << int(TvFormatOutcome::exfat) << false << 2 << "Disk formatted"
                                                << "New is exFAT now (? free)" << false << ok << "tvDiskResultOk";
        QTest::newRow("fat32") << int(TvFormatOutcome::fat32) << true << 0 << "Disk formatted"
                               << "New was formatted, but the TV made it FAT32 again" << true << ok << "tvDiskResultOk";
        QTest::newRow("other") << int(TvFormatOutcome::other) << true << 1 << "Disk formatted" << "New is formatted (" << false
                               << ok << "tvDiskResultOk";
        // The one result with a second button: it sends the user back to the TV's settings and
        // takes the focus there.
        QTest::newRow("half") << int(TvFormatOutcome::half) << false << 0 << "Formatting isn't finished"
                              << "The disk is formatted as the TV's own storage now" << true
                              << QStringList{"tvDiskResultOk", "tvDiskOpenSettings"} << "tvDiskOpenSettings";
    }
    void results() {
        QFETCH(int, outcome);
        QFETCH(bool, withVolume);
        QFETCH(int, moved);
        TvFormatResult r;
        r.outcome = TvFormatOutcome(outcome);
        r.label = "New";
        r.moved = moved;
        const std::optional<qint64> free = withVolume ? std::optional<qint64>(5LL * 1024 * 1024 * 1024) : std::nullopt;
        const TvDiskDialog d = tvDiskResultDialog(m_en, r, free);
        QTEST(d.title, "title");
        QFETCH(QString, textStart);
        QVERIFY2(text(d, "tvDiskResultText").startsWith(textStart), qPrintable(text(d, "tvDiskResultText")));
        // The FAT32 text is left out because its row does not expect a free-space figure. The
        // "half" row passes no free space, so it doesn't get here either.
        if (free && r.outcome != TvFormatOutcome::fat32)
            QVERIFY(text(d, "tvDiskResultText").contains("(" + formatBytes(*free) + " free)"));
        // Read as an implication: an unfinished format must not mention free space.
        QVERIFY(!text(d, "tvDiskResultText").contains(" free)") || r.outcome != TvFormatOutcome::half);
        QTEST(d.warningIcon, "warning");
        // The line exists exactly when something was moved: the rows with 2 and 1 have it, the
        // rows with 0 don't.
        QCOMPARE(d.line("tvDiskResultRemoved") != nullptr, moved > 0);
        QTEST(buttonsOf(d), "buttons");
        QTEST(d.focusKey(), "focus");
        QVERIFY(!d.button("tvDiskResultOk")->leading);
    }

    void resultInTurkish() {
        TvFormatResult r;
        r.outcome = TvFormatOutcome::exfat;
        r.label = "New";
        r.moved = 1;
        // One moved entry and no free space bring out both optional parts of the text in one
        // dialog: the "?" and the removal line.
        const TvDiskDialog d = tvDiskResultDialog(m_tr, r, std::nullopt);
        QCOMPARE(d.title, QString::fromUtf8("Disk biçimlendirildi"));
        QVERIFY(text(d, "tvDiskResultText").startsWith(QString::fromUtf8("New artık exFAT (? boş)")));
        QCOMPARE(text(d, "tvDiskResultRemoved"), QString::fromUtf8("Diskte önceden olan kayıt ve indirmeler listelerden kaldırıldı."));
        QCOMPARE(tvDiskSettingsFailedText(m_tr), QString::fromUtf8("TV'nin Ayarlar'ı açılamadı: Ayarlar › Cihaz Tercihleri › Depolama'ya gidin."));
    }

    // --- which disk is offered --------------------------------------------------------------

    void subjects() {
        Disks disks(allCaps());
        // Four disks with three problems. The healthy exFAT disk comes first to show that it is
        // skipped and doesn't end the search.
        QVERIFY(disks.show({volume(disks.dirOf("ok"), "OK", "Fine", "exfat", false, 64 * kGB),
                            volume(disks.dirOf("fat"), "F", "Fat", "vfat", false, 16 * kGB),
                            volume(disks.dirOf("ro"), "R", "Ntfs", "ntfs", true, std::nullopt), unreadable("U", "Raw")}));
        QStringList warned;
        QList<TvDiskSubject> order;
        // Each call returns the first problem whose key is not in the list, so adding that key
        // moves on to the next: an empty list gives usb:F, then "usb:F:fat32" lets usb:R through,
        // then usb:U. The loop ends only because tvDiskWarnKey() builds the same keys that
        // tvDiskSubject() looks up.
        while (const std::optional<TvDiskSubject> s = tvDiskSubject(disks.storage, warned)) {
            order << *s;
            warned << tvDiskWarnKey(s->id, s->issue);
        }
        // Readable volumes in the TV's order first, then the unreadable disks.
        QCOMPARE(order.size(), 3);
        // The id is the volume's uuid with "usb:" in front, so uuid "F" becomes "usb:F".
        QCOMPARE(order[0], (TvDiskSubject{"usb:F", TvDiskIssue::fat32, "Fat", 16 * kGB}));
        QCOMPARE(order[1], (TvDiskSubject{"usb:R", TvDiskIssue::readOnly, "Ntfs", std::nullopt}));
        QCOMPARE(order[2], (TvDiskSubject{"usb:U", TvDiskIssue::unreadable, "Raw", std::nullopt}));
    }

    void fat32IsNoProblemWithoutExfat() {
        // If the TV can't mount exFAT, the wanted format is FAT32 itself, so there is nothing
        // better to offer for this disk.
        Disks disks(QVariantMap{{"exfatMount", false}});
        QVERIFY(disks.show({volume(disks.dirOf("fat"), "F", "Fat", "vfat", false, 16 * kGB)}));
        QVERIFY(!tvDiskSubject(disks.storage, {}));
        // Without capabilities FAT32 is one.
        Disks none(std::nullopt);
        QVERIFY(none.show({volume(none.dirOf("fat"), "F", "Fat", "vfat", false, 16 * kGB)}));
        QCOMPARE(tvDiskSubject(none.storage, {})->issue, TvDiskIssue::fat32);
    }

    // --- the host ----------------------------------------------------------------------------

private:
    // The host over a navigator with a home route, a scripted storage, a real settings store and
    // recording dialogs; each dialog stays open until the test answers it.
    struct Host {
        // The model further down receives pointers to the storage, navigator, route observer,
        // formatter and lifecycle. It is declared after them, so it is destroyed first and never
        // outlives what it points to. Keep that order when adding members.
        Disks disks{allCaps()};
        QTemporaryDir dir;
        // Declared after the temporary directory, so the store is gone before the directory
        // holding its file is removed.
        std::unique_ptr<SettingsStore> settings;
        Navigator nav;
        QQuickItem hostItem;
        TvRouteObserver routes;
        TvDiskFormatter formatter;
        AppLifecycle life;
        TvDiskFormatHostModel model;
        QList<TvDiskSubject> offers;
        QList<TvFormatResult> results;
        QList<NavRoute *> open;  // the dialogs shown, as routes the test closes
        // Makes the model's settings callback return null, as if the settings weren't available
        // yet. The formatter has its own callback and is not affected.
        bool withSettings = true;

        Host() {
            settings = std::make_unique<SettingsStore>(dir.filePath("settings.json"));
            // The store is loaded before the model is wired up, so the first check already sees
            // the stored keys.
            test::await(settings->load());
            // With no transition time, pushes and pops don't make the tests wait for animations.
            nav.setPageTransitionMs(0);
            nav.setPopupTransitionMs(0);
            nav.setHost(&hostItem);
            // Home goes in before the observer starts watching, so it isn't counted in
            // routes.changes(); aBurstGivesOneCheck() relies on that for its exact number.
            nav.push(new QQuickItem);  // home
            routes.observe(&nav);
            formatter.setStorage(&disks.storage);
            formatter.settings = [this] { return settings.get(); };
            disks.host.answers.insert("openStorageSettings", true);
            TvDiskFormatHostServices s;
            s.storage = &disks.storage;
            s.formatter = &formatter;
            s.settings = [this] { return withSettings ? settings.get() : nullptr; };
            s.lifecycle = &life;
            // Notes the subject before the dialog opens, so a test can wait for the size of offers
            // and then find the dialog still unanswered. The subject is taken by value, because a
            // reference could dangle once the coroutine is suspended.
            s.offer = [this](QQuickItem *, TvDiskSubject subject) -> QCoro::Task<> {
                offers << subject;
                co_await dialog();
            };
            s.result = [this](QQuickItem *, TvFormatResult result) -> QCoro::Task<> {
                results << result;
                co_await dialog();
            };
            model.setServices(std::move(s));
            model.setNavigator(&nav);
            model.setRoutes(&routes);
        }
        // Pushes an empty item as a dialog route and suspends until that route gives its result,
        // which happens when the test pops it.
        QCoro::Task<> dialog() {
            QPointer<NavRoute> r = nav.push(new QQuickItem, NavRoute::Kind::dialog);
            open << r.data();
            co_await r->result();
        }
        // Closes the top dialog as "Not now" would.
        void answer() { nav.popWith(false, true); }
        // True once no check is scheduled or running; false if that doesn't happen within the time
        // waitFor() allows.
        bool idle() {
            return test::waitFor([this] { return !model.scheduled() && !model.busy(); });
        }
        // Waits for the check that follows a change and for what it showed.
        bool settleAfter(int checks) {
            // The caller reads checks() before the events that run the new check are processed.
            // With a count read too late the check would already be included, and the wait would
            // time out. Afterwards idle() also waits for work the check started.
            return test::waitFor([&] { return model.checks() > checks && !model.scheduled(); }) && idle();
        }
    };

private Q_SLOTS:

    void offersOneDiskPerCheckInOrder() {
        Host h;
        QVERIFY(h.idle());
        // Taken once the start-up check is over, so a higher count later proves that the disks
        // caused a new one.
        const int before = h.model.checks();
        QVERIFY(h.disks.show({volume(h.disks.dirOf("a"), "A", "First", "vfat", false, 16 * kGB),
                              volume(h.disks.dirOf("b"), "B", "Second", "ntfs", true, 64 * kGB)}));
        QVERIFY(test::waitFor([&] { return h.offers.size() == 1; }));
        QVERIFY(h.model.checks() > before);
        QCOMPARE(h.offers[0].id, QString("usb:A"));
        // Remembered before it showed.
        QCOMPARE(h.settings->tvDiskWarned(), QStringList{"usb:A:fat32"});
        // "Not now": the second disk follows after the next check.
        h.answer();
        // No storage change is made here: closing the dialog brings the home route back to the
        // front, and that alone leads to the next check.
        QVERIFY(test::waitFor([&] { return h.offers.size() == 2; }));
        QCOMPARE(h.offers[1].id, QString("usb:B"));
        QCOMPARE(h.offers[1].issue, TvDiskIssue::readOnly);
        h.answer();
        const int checks = h.model.checks();
        // Waiting for one more finished check makes the next line meaningful: a check really ran
        // and found nothing, instead of the test looking too early.
        QVERIFY(h.settleAfter(checks));
        QCOMPARE(h.offers.size(), 2);  // nothing left to offer
        QCOMPARE(h.settings->tvDiskWarned(), (QStringList{"usb:A:fat32", "usb:B:readOnly"}));
    }

    void noOfferAbovetheFirstRoute() {
        Host h;
        QVERIFY(h.idle());
        QPointer<NavRoute> page = h.nav.push(new QQuickItem);
        const int checks = h.model.checks();
        QVERIFY(h.disks.show({volume(h.disks.dirOf("a"), "A", "First", "vfat", false, 16 * kGB)}));
        QVERIFY(h.settleAfter(checks));
        QVERIFY(h.offers.isEmpty());
        // A held-back offer must not be remembered. Otherwise the disk would count as already
        // offered and would not come up when the page closes.
        QVERIFY(h.settings->tvDiskWarned().isEmpty());
        // Returning to home is enough for a new check; the disks have not changed since the last
        // one.
        h.nav.popWith();
        QVERIFY(test::waitFor([&] { return h.offers.size() == 1; }));
        h.answer();
    }

    void noCheckWithoutSettingsOrNavigator() {
        Host h;
        h.withSettings = false;
        QVERIFY(h.idle());
        int checks = h.model.checks();
        QVERIFY(h.disks.show({volume(h.disks.dirOf("a"), "A", "First", "vfat", false, 16 * kGB)}));
        // The check counter rises even when a check stops early for lack of settings, which is
        // what lets the test wait for it.
        QVERIFY(h.settleAfter(checks));
        QVERIFY(h.offers.isEmpty());
        h.withSettings = true;
        // Now the settings are back and the navigator is missing, so each precondition is tested
        // alone. The check has to be asked for with schedule(), since no disk or route changes
        // here.
        h.model.setNavigator(nullptr);
        checks = h.model.checks();
        h.model.schedule();
        QVERIFY(h.settleAfter(checks));
        QVERIFY(h.offers.isEmpty());
        // Both back: the next change offers.
        h.model.setNavigator(&h.nav);
        // Setting the navigator brings on a check by itself, and the disk is still unremembered
        // after the two checks that stopped early.
        QVERIFY(test::waitFor([&] { return h.offers.size() == 1; }));
        h.answer();
    }

    // A pending format request: its result shows over any page; "half" keeps the request.
    void aPendingResultShowsOnAnyRoute() {
        Host h;
        // The old disk is offered and dismissed first, so its key is remembered and the offer
        // can't get in the way of the result later.
        QVERIFY(h.disks.show({volume(h.disks.dirOf("old"), "OLD", "Old", "vfat", false, 64 * kGB)}));
        QVERIFY(test::waitFor([&] { return h.offers.size() == 1; }));
        h.answer();
        QVERIFY(h.idle());
        // Leaves a format request for the old disk pending, which later checks look at.
        QVERIFY(*test::await(h.formatter.start("usb:OLD", "Old", 64 * kGB)));
        QPointer<NavRoute> page = h.nav.push(new QQuickItem);
        // Lets the check caused by the new page finish while the old disk is still listed, so the
        // result below can only come from the resume.
        QVERIFY(h.idle());
        // The disk comes back formatted under a new id; the app resumes.
        h.disks.host.answers.insert("volumes", QVariantList{volume(h.disks.dirOf("new"), "NEW", "New", "exfat", false, 64 * kGB)});
        h.life.setApplicationState(Qt::ApplicationInactive);
        h.life.setApplicationState(Qt::ApplicationActive);
        QVERIFY(test::waitFor([&] { return h.results.size() == 1; }));
        QCOMPARE(h.results[0].outcome, TvFormatOutcome::exfat);
        // The label is that of the disk found now, not the "Old" the request was started with.
        QCOMPARE(h.results[0].label, QString("New"));
        QVERIFY(!h.formatter.pending());
        // Still only the offer from the start: the new disk is exFAT and has no problem to offer.
        QVERIFY(h.offers.size() == 1);
        h.answer();
        QVERIFY(h.idle());
    }

    void aBurstGivesOneCheck() {
        Host h;
        QVERIFY(h.idle());
        const int before = h.model.checks();
        // Each round gives one storage change and two route changes, 15 triggers in all. The loop
        // never returns to the event loop, so they gather into one scheduled check.
        for (int i = 0; i < 5; ++i) {
            Q_EMIT h.disks.storage.changed();
            h.nav.push(new QQuickItem);
            h.nav.popWith();
        }
        QVERIFY(h.model.scheduled());
        QVERIFY(h.settleAfter(before));
        QCOMPARE(h.model.checks(), before + 1);
        // Five pushes and five pops. This shows that the route changes really arrived and were
        // merged into one check, not missed.
        QCOMPARE(h.routes.changes(), 10);
    }

    void rememberedKeys() {
        QTemporaryDir dir;
        {
            // The inner scope destroys the first store before a second one opens the same file, so
            // the keys below come from disk and not from memory.
            SettingsStore s(dir.filePath("settings.json"));
            QVERIFY(test::await(s.load()));
            for (int i = 1; i <= 21; ++i)
                s.tvDiskWarn(QStringLiteral("usb:%1:fat32").arg(i));
            // Without waiting for the flush, the second store could read the file before the keys
            // were written.
            QVERIFY(test::await(s.flush()));
        }
        SettingsStore again(dir.filePath("settings.json"));
        QVERIFY(test::await(again.load()));
        const QStringList kept = again.tvDiskWarned();
        // The list holds 20 keys and drops the oldest: after 21 entries "usb:1:fat32" is gone and
        // 2 to 21 remain in the order they were added.
        QCOMPARE(kept.size(), 20);
        QCOMPARE(kept.first(), QString("usb:2:fat32"));
        QCOMPARE(kept.last(), QString("usb:21:fat32"));
    }
};

// Supplies main() with the application object and event loop the tests need. The moc file is
// included after it because a class with Q_OBJECT declared in a .cpp file needs its generated code
// in the same translation unit.
QTEST_MAIN(TestTvDiskOffer)
#include "tst_tv_disk_offer.moc"
