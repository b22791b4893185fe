// The per-download menu's entries by state and action, the free-space and info lines in both
// languages, and the free-space figure re-read at most once per 2 s however often the queue
// changes (manual clock, a counting free-space reading).
#include "core/clock.h"
#include "features/download_service.h"
#include "l10n/app_localizations.h"
#include "support/fake_download_facility.h"
#include "support/tv_disk_fixture.h"
#include "tv/detail/tv_download_menu.h"
#include "tv_downloads_fixture.h"
#include "tv_home_fixture.h"

#include <QtTest>

using namespace vexo;

// Checks the texts and lists behind the TV downloads screen by calling the functions that build
// them with hand-made rows, without a window. Entries, titles, lines and sections are compared as
// plain strings or joined ids, so their order is tested as well as their content. The last test
// alone needs a running app state: it connects a DownloadService with a fake facility to a
// TvDownloadsAdapter and counts how often TvFreeSpace reads through it while a manual clock
// advances.
class TestTvDownloadMenu : public QObject {
    Q_OBJECT

    static QStringList ids(const QList<TvOption> &options) {
        QStringList out;
        for (const TvOption &o : options)
            out << o.id;
        return out;
    }

private Q_SLOTS:
    void theEntries_data() {
        // The state travels as a number and is cast to TvDownloadState in the test, so the rows
        // depend on the order of that enum: 0 queued, 1 running, 2 paused, 3 done, 4 failed.
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("actions");  // play, from start and retry given
        QTest::addColumn<bool>("openList");
        QTest::addColumn<QStringList>("want");
        QTest::newRow("queued") << 0 << false << true << QStringList{"pause", "list", "cancel"};
        QTest::newRow("running, no list") << 1 << false << false << QStringList{"pause", "cancel"};
        QTest::newRow("paused") << 2 << false << true << QStringList{"resume", "list", "cancel"};
        // All three actions are given here, but retry is left out because the download did not
        // fail.
        QTest::newRow("done and playable") << 3 << true << false << QStringList{"play", "start", "delete"};
        QTest::newRow("failed with its item") << 4 << true << false << QStringList{"play", "start", "retry", "delete"};
        // Without the callbacks play, start and retry all disappear; the list and delete entries
        // do not depend on them.
        QTest::newRow("failed without") << 4 << false << true << QStringList{"list", "delete"};
    }
    void theEntries() {
        QFETCH(int, state);
        QFETCH(bool, actions);
        QFETCH(bool, openList);
        QFETCH(QStringList, want);
        // The list entry needs both openList and an installed opener. The opener is global, so
        // each row installs it again after the previous row cleared it.
        setTvDownloadsScreenOpener([](QQuickItem *) -> QCoro::Task<> { co_return; });
        TvDownload row;
        row.state = TvDownloadState(state);
        TvDownloadMenuActions a;
        if (actions)
            a = {[] {}, [] {}, [] {}};
        QCOMPARE(ids(tvDownloadMenuOptions(AppLocalizationsEn::instance(), row, openList, a)), want);
        // Without the downloads screen there is nothing to show.
        setTvDownloadsScreenOpener({});
        QVERIFY(!ids(tvDownloadMenuOptions(AppLocalizationsEn::instance(), row, openList, a)).contains("list"));
        const QList<TvOption> tr = tvDownloadMenuOptions(AppLocalizationsTr::instance(), row, false, a);
        QVERIFY(!tr.isEmpty());
        // The last entry removes the download, and its wording depends on the state: cancel for
        // queued, running and paused, delete for done and failed.
        QVERIFY(tr.last().label == QString("İndirmeyi iptal et") || tr.last().label == QString("İndirileni sil"));
    }

    // The subtitle is joined with a middle dot when there is one; an empty subtitle leaves no
    // separator behind.
    void theTitle() {
        TvDownload row;
        row.title = "Lost";
        QCOMPARE(tvDownloadTitle(row), QString("Lost"));
        row.sub = "S1 E2 · Pilot";
        QCOMPARE(tvDownloadTitle(row), QString("Lost · S1 E2 · Pilot"));
    }

    void theLines_data() {
        QTest::addColumn<QString>("disk");  // "": this TV
        QTest::addColumn<qint64>("bytes");  // -1: unknown
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("tr");
        // The units are binary: 1536 * 1024 * 1024 bytes divided by 1024 three times gives 1.5 GB.
        QTest::newRow("TV") << "" << qint64(1536) * 1024 * 1024 << "Free on this TV: 1.5 GB" << "Bu TV'de boş: 1.5 GB";
        QTest::newRow("TV unknown") << "" << qint64(-1) << "Free space on this TV: unknown" << "Bu TV'deki boş yer bilinmiyor";
        // Zero bytes is a known figure and prints as 0 MB; it must not be mistaken for an unknown
        // size.
        QTest::newRow("disk") << "Stick" << qint64(0) << "Free on Stick: 0 MB" << "Stick içinde boş: 0 MB";
        QTest::newRow("disk unknown") << "Stick" << qint64(-1) << "Free space on Stick: unknown"
                                      << "Stick içindeki boş yer bilinmiyor";
    }
    void theLines() {
        QFETCH(QString, disk);
        QFETCH(qint64, bytes);
        QFETCH(QString, en);
        QFETCH(QString, tr);
        // The table cannot hold empty optionals conveniently, so an empty name and a negative size
        // stand for them and are converted here.
        const std::optional<QString> d = disk.isEmpty() ? std::nullopt : std::optional<QString>(disk);
        const std::optional<qint64> b = bytes < 0 ? std::nullopt : std::optional<qint64>(bytes);
        QCOMPARE(tvFreeSpaceText(AppLocalizationsEn::instance(), d, b, true), en);
        QCOMPARE(tvFreeSpaceText(AppLocalizationsTr::instance(), d, b, true), tr);
        // With the last argument false the line stays empty, even when the size is known.
        QCOMPARE(tvFreeSpaceText(AppLocalizationsEn::instance(), d, b, false), QString());
    }

    void theInfoLine() {
        const auto &en = AppLocalizationsEn::instance();
        // No disk name means the TV's own storage. The values 1 and 30 cover the singular and
        // plural forms of day in English.
        QCOMPARE(tvDownloadsInfoText(en, std::nullopt, 1),
                 QString("Downloads stay on this TV, inside the app, and play without internet. Each one deletes "
                         "itself 1 day after it finished."));
        QCOMPARE(tvDownloadsInfoText(en, QString("Stick"), 30),
                 QString("Downloads are saved on Stick and play without internet. Each one deletes itself 30 days "
                         "after it finished."));
        QCOMPARE(tvDownloadsInfoText(AppLocalizationsTr::instance(), QString("Stick"), 30),
                 QString("İndirilenler Stick içine kaydedilir ve internetsiz oynar. Her biri, indirme bittikten 30 gün "
                         "sonra kendiliğinden silinir."));
    }

    // Own downloads by state, other saved accounts in the store's order, removed accounts; no
    // open profile puts everything under other or removed accounts.
    void theSections() {
        auto row = [](const QString &id, const QString &profile, TvDownloadState state) {
            TvDownload r;
            r.id = id;
            r.profile = profile;
            r.state = state;
            return r;
        };
        using S = TvDownloadState;
        // Rows of the same account are deliberately scattered, so the expected ids show that each
        // section keeps the order of this list. The account "gone" is missing from the profiles
        // below, which makes row d a removed one.
        const QList<TvDownload> rows{row("a", "p1", S::running), row("b", "p2", S::failed), row("c", "p1", S::queued),
                                     row("d", "gone", S::queued), row("e", "p1", S::paused), row("f", "p3", S::done),
                                     row("g", "p1", S::failed), row("h", "p1", S::done), row("i", "p2", S::done)};
        // Three comes first here although row b of Two precedes row f in the list, so the groups
        // must follow this order and not that of the rows.
        const QList<QPair<QString, QString>> profiles{{"p3", "Three"}, {"p1", "One"}, {"p2", "Two"}};
        auto ids = [](const QList<TvDownload> &list) {
            QStringList out;
            for (const TvDownload &r : list)
                out << r.id;
            return out.join(",");
        };
        // With p1 open, a and c are active, e is paused, and the failed g joins the finished h
        // under ready. The rows of p3 and p2 form the two other groups.
        const TvDownloadSections s = tvDownloadSections(rows, QString("p1"), profiles);
        QCOMPARE(ids(s.active), QString("a,c"));
        QCOMPARE(ids(s.paused), QString("e"));
        QCOMPARE(ids(s.ready), QString("g,h"));
        QCOMPARE(ids(s.own()), QString("a,c,e,g,h"));
        QCOMPARE(int(s.others.size()), 2);
        QCOMPARE(s.others[0].name, QString("Three"));
        QCOMPARE(ids(s.others[0].rows), QString("f"));
        QCOMPARE(ids(s.others[1].rows), QString("b,i"));
        QCOMPARE(ids(s.removed), QString("d"));

        // Without an open profile p1 becomes an ordinary group at index 1, with all five of its
        // rows together whatever their state.
        const TvDownloadSections none = tvDownloadSections(rows, std::nullopt, profiles);
        QVERIFY(none.own().isEmpty());
        QCOMPARE(int(none.others.size()), 3);
        QCOMPARE(ids(none.others[1].rows), QString("a,c,e,g,h"));
        QCOMPARE(ids(none.removed), QString("d"));
        QVERIFY(tvDownloadSections({}, QString("p1"), profiles).empty());

        const auto &en = AppLocalizationsEn::instance();
        const auto &tr = AppLocalizationsTr::instance();
        QCOMPARE(tvDownloadRowStatus(en, rows[3], true), QString("Can't continue: its IPTV account was removed"));
        QCOMPARE(tvDownloadRowStatus(tr, rows[4], true), QString("Devam edemez: IPTV hesabı silindi"));
        QCOMPARE(tvDownloadRowStatus(en, rows[2], false), QString("In queue · #1"));
        // The true flag marks a removed account. It stops the unfinished rows d and e above, but
        // the finished row h still shows when it will be deleted.
        QCOMPARE(tvDownloadRowStatus(en, rows[7], true).left(10), QString("Deleted in"));
        QCOMPARE(tvDownloadSectionHeader(en, 3), QString("READY TO WATCH OFFLINE"));
        QCOMPARE(tvDownloadSectionHeader(tr, 3), QString("İNTERNETSİZ İZLEMEYE HAZIR"));
        QCOMPARE(tvDownloadSectionHeader(tr, 4), QString("DİĞER IPTV HESAPLARINDAN"));
    }

    // Ten quick changes of the queue read the free space at most once per 2 s.
    void theFreeSpaceReloads() {
        test::HomeFixture home;
        QVERIFY(home.app.start({test::shellProfile("p1", "One")}));
        test::TvDiskFixture disks(home.app.secure.messenger());
        DownloadService service;
        service.setFacility(std::make_unique<test::FakeDownloadFacility>());
        // The size probe always answers unknown; this test places its records directly and starts
        // no download.
        TvDownloadsAdapter adapter(&service, [](QString, HttpHeaders, qint64) -> QCoro::Task<std::optional<qint64>> {
            co_return std::nullopt;
        });
        adapter.setStorage(&disks.storage);
        int reads = 0;
        adapter.setFreeSpace([&reads](const QString &) {
            ++reads;
            return std::optional<qint64>(5 * 1024 * 1024);
        });
        QVERIFY(test::await(adapter.init(home.state())));
        // The manual clock must be in place before TvFreeSpace is created, so that the 2 s limit
        // is measured in the time this test advances.
        ManualClockScope clock;
        TvFreeSpace line(&adapter);
        QVERIFY(test::waitFor([&] { return line.loaded(); }));
        QCOMPARE(line.text(), QString("Free on this TV: 5.0 MB"));
        QCOMPARE(reads, 1);
        // The changes fall at 0, 150 and so on up to 1350 ms, and the clock stands at 1500 ms
        // after the loop. Each record has its own id and key, so each one adds to the queue.
        for (int i = 0; i < 10; ++i) {
            service.place(test::offlineRecord(QStringLiteral("off%1").arg(i), QStringLiteral("movie:%1").arg(i),
                                              OfflineStatus::paused));
            clock.clock.advance(150);
        }
        // 1500 ms of changes: the reload waits for the 2 s after the first of them.
        test::settle(20);
        // Letting the event loop run first gives a reload that came too early the chance to show
        // up in the count.
        QCOMPARE(reads, 1);
        // 1500 + 500 reaches exactly 2000 ms after the first change, and the ten changes together
        // cost one more read.
        clock.clock.advance(500);
        QVERIFY(test::waitFor([&] { return reads == 2; }));
        clock.clock.advance(5000);
        test::settle(20);
        QCOMPARE(reads, 2);  // no change since
    }
};

QTEST_GUILESS_MAIN(TestTvDownloadMenu)
#include "tst_tv_download_menu.moc"
