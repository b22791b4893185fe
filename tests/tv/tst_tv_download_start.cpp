// Starting TV downloads: the outcome texts of every branch in both languages; the movie page's
// button and the episode marks over a real queue; the busy guard; and whole starts through the
// real adapter, size probe and queue against the provider fixture, on a FAT32 disk and on
// this TV.
#include "core/clock.h"
#include "features/download_service.h"
#include "features/tv_downloads_adapter.h"
#include "fixtures/provider_fixture.h"
#include "l10n/app_localizations.h"
#include "support/fake_download_facility.h"
#include "support/tv_disk_fixture.h"
#include "tv/detail/tv_download_start.h"
#include "tv/detail/tv_movie_page.h"
#include "tv/detail/tv_series_page.h"
#include "tv_downloads_fixture.h"
#include "tv_home_fixture.h"

#include <QQuickItem>
#include <QtTest>

using namespace vexo;

namespace {

// Binary units, the same the messages count in: 800 * MiB is shown as "800 MB" below.
constexpr qint64 MiB = 1024 * 1024;

// Takes the counts and sizes in the field order of TvDownloadResult. The last three default to
// nothing too big and no disk, so a row that leaves them out describes a download to this TV.
TvDownloadResult result(int queued, int noRoom, int refused, std::optional<qint64> needed, std::optional<qint64> room,
                        int tooBig = 0, std::optional<qint64> tooBigBytes = {}, std::optional<QString> disk = {}) {
    return TvDownloadResult{queued, noRoom, refused, needed, room, tooBig, tooBigBytes, disk};
}

}  // namespace

// Lets the struct travel as a QVariant, which the column and the QFETCH of theResultText need.
Q_DECLARE_METATYPE(vexo::TvDownloadResult)

class TestTvDownloadStart : public QObject {
    Q_OBJECT

    std::unique_ptr<test::HomeFixture> m_home;
    std::unique_ptr<test::TvDiskFixture> m_disks;
    // The source factory reads this fixture's address when a source is made, so start() creates it
    // before the app opens a profile.
    std::unique_ptr<test::ProviderFixture> m_provider;
    // The adapter holds a plain pointer to this service, so cleanup() drops the adapter first.
    std::unique_ptr<DownloadService> m_service;
    std::unique_ptr<TvDownloadsAdapter> m_adapter;
    std::unique_ptr<QTemporaryDir> m_top;
    // An item in no window and with no navigator above it; it stands in for the page a start is
    // asked from.
    std::unique_ptr<QQuickItem> m_view;
    // The free-space answer, read at the moment it is asked for, so a test may set it after
    // start(). Empty means the reading is unknown.
    std::optional<qint64> m_free;
    // Handed to the adapter inside start(), so a test that wants its own probe has to set it
    // before that call. Empty selects the real one.
    TvDownloadsAdapter::SizeProbe m_probe;
    // The messages sent to the snack sink in order, as text and milliseconds. An empty text with 0
    // ms is the request to clear them.
    QList<QPair<QString, int>> m_snacks;

    AppState *state() { return m_home->state(); }

    // A real app state and queue (a scripted facility) with the real probe against the provider
    // fixture unless `m_probe` was set first.
    void start() {
        m_provider = std::make_unique<test::ProviderFixture>();
        m_home = std::make_unique<test::HomeFixture>();
        QVERIFY(m_home->app.start({test::shellProfile("p1", "One")}));
        // Gives the profile's source the provider fixture's address as its base, so the stream
        // addresses that get probed lead to the local server and the sizes set there.
        state()->sourceFactory = [this](const Profile &p) -> std::shared_ptr<IptvSource> {
            auto s = std::make_shared<test::FixtureSource>(m_home->app.script(p.id()));
            s->base = m_provider->baseUrl();
            return s;
        };
        // Built on the messenger of the app in m_home, so it comes after m_home here and goes
        // before it in cleanup().
        m_disks = std::make_unique<test::TvDiskFixture>(m_home->app.secure.messenger());
        m_top = std::make_unique<QTemporaryDir>();
        m_service = std::make_unique<DownloadService>();
        m_service->setFacility(std::make_unique<test::FakeDownloadFacility>());
        TvDownloadsAdapter::SizeProbe probe = m_probe;
        if (!probe)
            probe = [](QString url, HttpHeaders headers, qint64 timeoutMs) {
                // The adapter's probe takes url, headers, timeout while probeDownloadSize() takes
                // url, timeout, headers; the lambda exists to swap the last two.
                return probeDownloadSize(url, timeoutMs, headers);
            };
        m_adapter = std::make_unique<TvDownloadsAdapter>(m_service.get(), probe);
        m_adapter->setStorage(&m_disks->storage);
        // Ignores the path and answers for this TV and a disk alike; which folder is asked about
        // is checked in tst_tv_downloads.cpp.
        m_adapter->setFreeSpace([this](const QString &) { return m_free; });
        QVERIFY(test::await(m_adapter->init(state())));
        QVERIFY(m_home->openWith(test::homeCatalog()));
        // tvStartDownloads() and the pages are given no adapter by the tests; they find it through
        // this global, which has to be cleared before the adapter is destroyed.
        setTvDownloads(m_adapter.get());
        m_view = std::make_unique<QQuickItem>();
        setTvSnackSink([this](const QString &text, int ms) { m_snacks.append({text, ms}); });
        // A non-zero time counts as accepted terms. With 0 the pre-check would stop each start
        // before the queue, as the end of thePreCheck shows.
        state()->settings().setOfflineTermsAcceptedAt(1);
    }
    // Plugs in a vfat volume and makes it the target. The setting is "usb:" plus the volume's id,
    // so the two have to change together. Needs start() first, for the disks, the folder and the
    // settings.
    void fat32Disk() {
        QVERIFY(m_disks->show({test::TvDiskFixture::volume(m_top->path(), "U-1", "Stick", "vfat")}));
        state()->settings().setTvDownloadTarget(QStringLiteral("usb:U-1"));
    }
    ItemPtr item(const QString &key) { return state()->catalog()->item(key); }
    // Builds requests for series:7 with episode numbers by position, so {"e2", "e3"} gives e2 as
    // "S1 E1" and e3 as "S1 E2". The tests look records up by id, so the numbering does not matter
    // to them.
    QList<TvDownloadRequest> season(const QStringList &ids) {
        QList<TvDownloadRequest> out;
        for (int i = 0; i < ids.size(); ++i)
            out << TvDownloadRequest{item("series:7"), test::tvEpisode(ids[i], i + 1), QStringLiteral("S1 E%1").arg(i + 1)};
        return out;
    }
    // Waits for the whole start, so the messages and the queue can be checked as soon as it
    // returns.
    void run(QList<TvDownloadRequest> requests) { QVERIFY(test::await(tvStartDownloads(m_view.get(), std::move(requests)))); }
private Q_SLOTS:
    // QtTest calls this after each test function and each data row, also after a failed one. The
    // two globals go first because they refer to members of this object; then users go before what
    // they use: view, adapter, service, disks, app.
    void cleanup() {
        setTvSnackSink({});
        setTvDownloads(nullptr);
        m_view.reset();
        m_adapter.reset();
        m_service.reset();
        m_disks.reset();
        m_home.reset();
        m_provider.reset();
        m_top.reset();
        // Back to an unknown reading and the real probe, so that a test does not inherit the setup
        // of the one before it.
        m_free.reset();
        m_probe = {};
        m_snacks.clear();
    }

    // A row is a result, the three inputs that shape the wording (several, oneConnection, days)
    // and the text expected in both languages.
    void theResultText_data() {
        QTest::addColumn<TvDownloadResult>("r");
        QTest::addColumn<bool>("several");
        QTest::addColumn<bool>("oneConnection");
        QTest::addColumn<int>("days");
        QTest::addColumn<QString>("en");  // "-": no text
        QTest::addColumn<QString>("tr");
        // The one-connection sentence belongs to something having been queued: the rows with the
        // flag set but nothing queued, such as "none fit" and "several, nothing left", expect it
        // to be absent.
        const QString one = " Your account allows 1 connection, so the download pauses while you watch something.";
        const QString oneTr = " Hesabınız 1 bağlantıya izin verdiği için bir şey izlerken indirme duraklar.";
        const QString room = " Delete something from Downloads to make room.";
        const QString roomTr = " Yer açmak için İndirilenler'den bir şey silin.";
        QTest::newRow("one queued") << result(1, 0, 0, {}, {}) << false << false << 7
                                    << "Added to the download queue. It is deleted automatically 7 days after it finishes."
                                    << "İndirme kuyruğuna eklendi. Bittikten 7 gün sonra otomatik silinir.";
        // One day takes the singular "1 day" in English, while the Turkish word stays the same.
        QTest::newRow("one queued, one connection, one day")
            << result(1, 0, 0, {}, {}) << false << true << 1
            << "Added to the download queue. It is deleted automatically 1 day after it finishes." + one
            << "İndirme kuyruğuna eklendi. Bittikten 1 gün sonra otomatik silinir." + oneTr;
        // 5000000000 / 1024^3 is 4.66, shown as 4.7 GB. A single file that is too big gets its
        // size and the ways out instead of a count.
        QTest::newRow("one too big") << result(0, 0, 0, {}, {}, 1, 5000000000, "Stick") << false << false << 7
                                     << "This file is 4.7 GB: Stick is FAT32, which takes no file of 4 GB or more. Format "
                                        "the disk as exFAT (Settings › Recording & Storage) or download to this TV."
                                     << "Bu dosya 4.7 GB: Stick FAT32 biçiminde ve 4 GB ve üstü dosya alamaz. Diski exFAT "
                                        "yapın (Ayarlar › Kayıt ve Depolama) ya da Bu TV'ye indirin.";
        // Both figures are known, so the text can name them: 800 MiB needed against 348 MiB of
        // room.
        QTest::newRow("one without room, sizes known") << result(0, 1, 0, 800 * MiB, 348 * MiB) << false << false << 7
                                                       << "Not enough space: this video is 800 MB, the TV has room for 348 MB." + room
                                                       << "Yer yetmiyor: bu video 800 MB, TV'de 348 MB yer var." + roomTr;
        // With a disk name the room sentence speaks of the disk instead of the TV; the numbers
        // stay the same.
        QTest::newRow("one without room on a disk") << result(0, 1, 0, 800 * MiB, 348 * MiB, 0, {}, "Stick") << false << false << 7
                                                    << "Not enough space: this video is 800 MB, Stick has room for 348 MB." + room
                                                    << "Yer yetmiyor: bu video 800 MB, Stick içinde 348 MB yer var." + roomTr;
        QTest::newRow("one, no room at all") << result(0, 1, 0, {}, 0) << false << false << 7
                                             << "The TV has no room left for downloads." + room
                                             << "TV'de indirmeye yer kalmadı." + roomTr;
        // There are 40 MiB left, but without the video's size there is nothing to compare them
        // with, so the text is the one for a full disk.
        QTest::newRow("one, unknown size") << result(0, 1, 0, {}, 40 * MiB, 0, {}, "Stick") << false << false << 7
                                           << "Stick has no room left for downloads." + room
                                           << "Stick içinde indirmeye yer kalmadı." + roomTr;
        QTest::newRow("one refused") << result(0, 0, 1, {}, {}) << false << false << 7 << "Download failed."
                                     << "İndirme başarısız.";
        // All counts are zero, which for a single item means it is queued or downloaded already.
        // The function returns no text at all, and the one-connection flag does not change that.
        QTest::newRow("one already queued") << result(0, 0, 0, {}, {}) << false << true << 7 << "-" << "-";
        // The wording for several follows the flag and not the count: one queued episode out of a
        // season still reads "1 episode", and the days are not mentioned.
        QTest::newRow("several fit") << result(1, 0, 0, {}, {}) << true << false << 7 << "1 episode added to the download queue."
                                     << "1 bölüm indirme kuyruğuna eklendi.";
        QTest::newRow("several fit, one connection") << result(3, 0, 0, {}, {}) << true << true << 7
                                                     << "3 episodes added to the download queue." + one
                                                     << "3 bölüm indirme kuyruğuna eklendi." + oneTr;
        // Once something was queued, the sizes in the result are dropped from the text; the rest
        // is described as not fitting, without a number.
        QTest::newRow("some don't fit on the TV") << result(2, 3, 0, 800 * MiB, 348 * MiB) << true << false << 7
                                                  << "2 episodes added to the download queue; the rest don't fit on the TV."
                                                  << "2 bölüm indirme kuyruğuna eklendi; kalanlar TV'ye sığmıyor.";
        // Fixes the order when everything applies: what was added, what did not fit, what FAT32
        // left out, and the one-connection sentence last.
        QTest::newRow("some don't fit on a disk, with FAT32")
            << result(2, 3, 0, 800 * MiB, 348 * MiB, 1, 4294967296, "Stick") << true << true << 7
            << "2 episodes added to the download queue; the rest don't fit on Stick. 1 episode of 4 GB or more was left "
               "out: Stick is FAT32." + one
            << "2 bölüm indirme kuyruğuna eklendi; kalanlar Stick içine sığmıyor. 4 GB ve üstü 1 bölüm atlandı: Stick "
               "FAT32 biçiminde." + oneTr;
        // Nothing lacked room here, so the disk's name appears only in the FAT32 sentence.
        QTest::newRow("all fit but two too big") << result(4, 0, 0, {}, {}, 2, 4294967296, "Stick") << true << false << 7
                                                 << "4 episodes added to the download queue. 2 episodes of 4 GB or more were "
                                                    "left out: Stick is FAT32."
                                                 << "4 bölüm indirme kuyruğuna eklendi. 4 GB ve üstü 2 bölüm atlandı: Stick "
                                                    "FAT32 biçiminde.";
        // If no episode fitted, a season gets the same text as a single video, with the size and
        // room from the result; the count of 5 is not told.
        QTest::newRow("none fit") << result(0, 5, 0, 800 * MiB, 348 * MiB) << true << true << 7
                                  << "Not enough space: this video is 800 MB, the TV has room for 348 MB." + room
                                  << "Yer yetmiyor: bu video 800 MB, TV'de 348 MB yer var." + roomTr;
        // The FAT32 note is added after the hint to make room, so both reasons for an empty result
        // are given.
        QTest::newRow("none fit, with FAT32") << result(0, 2, 0, {}, 0, 1, 4294967296, "Stick") << true << false << 7
                                              << "Stick has no room left for downloads." + room +
                                                     " 1 episode of 4 GB or more was left out: Stick is FAT32."
                                              << "Stick içinde indirmeye yer kalmadı." + roomTr +
                                                     " 4 GB ve üstü 1 bölüm atlandı: Stick FAT32 biçiminde.";
        // One file too big and nothing else to report uses the long single-file text even for a
        // season. 4294967296 / 1024^3 is exactly 4, printed with its decimal as 4.0 GB.
        QTest::newRow("several, the one new too big") << result(0, 0, 0, {}, {}, 1, 4294967296, "Stick") << true << false << 7
                                                      << "This file is 4.0 GB: Stick is FAT32, which takes no file of 4 GB or "
                                                         "more. Format the disk as exFAT (Settings › Recording & Storage) or "
                                                         "download to this TV."
                                                      << "Bu dosya 4.0 GB: Stick FAT32 biçiminde ve 4 GB ve üstü dosya alamaz. "
                                                         "Diski exFAT yapın (Ayarlar › Kayıt ve Depolama) ya da Bu TV'ye indirin.";
        // From two files on, a single size would not describe them all, so the count replaces size
        // and advice.
        QTest::newRow("several, all too big") << result(0, 0, 0, {}, {}, 3, 4294967296, "Stick") << true << false << 7
                                              << "3 episodes of 4 GB or more were left out: Stick is FAT32."
                                              << "4 GB ve üstü 3 bölüm atlandı: Stick FAT32 biçiminde.";
        // The same all-zero result that gives no text for one item has to be explained for a
        // season, as the user asked for several episodes and sees none added.
        QTest::newRow("several, nothing left") << result(0, 0, 0, {}, {}) << true << true << 7
                                               << "All episodes of this season are already downloaded or queued."
                                               << "Bu sezonun tüm bölümleri zaten indirildi ya da sırada.";
        QTest::newRow("several refused") << result(0, 0, 2, {}, {}) << true << false << 7 << "Download failed."
                                         << "İndirme başarısız.";
    }
    void theResultText() {
        QFETCH(TvDownloadResult, r);
        QFETCH(bool, several);
        QFETCH(bool, oneConnection);
        QFETCH(int, days);
        QFETCH(QString, en);
        QFETCH(QString, tr);
        const auto gotEn = tvDownloadResultText(AppLocalizationsEn::instance(), r, days, several, oneConnection);
        const auto gotTr = tvDownloadResultText(AppLocalizationsTr::instance(), r, days, several, oneConnection);
        // Absent text becomes "-" so that it can stand in a QString column. An empty string would
        // not match it, so returning "" instead of nothing fails the test.
        QCOMPARE(gotEn.value_or("-"), en);
        QCOMPARE(gotTr.value_or("-"), tr);
    }

    // The button's and the marks' states from the queue: none, queued, running, paused, done,
    // and a failed one, which the button never shows.
    void theButtonAndTheMarks() {
        start();
        auto page = std::make_unique<TvMoviePage>(std::dynamic_pointer_cast<const Movie>(item("movie:1")), ItemList{},
                                                  TvMoviePageServices{state()});
        page->start();
        QVERIFY(page->downloadShown());
        // Made after the page has started, so signals from loading the page are not taken for
        // queue changes.
        QSignalSpy redrawn(page.get(), &TvMoviePage::downloadChanged);
        const auto &en = AppLocalizationsEn::instance();
        const auto &tr = AppLocalizationsTr::instance();
        // Each row gives a record's status and progress, the page's state name and the button's
        // text in English and Turkish. 0.376 is shown rounded as 38%.
        const struct {
            std::optional<OfflineStatus> status;
            double progress;
            const char *state;
            QString button, buttonTr;
        } rows[] = {
            {std::nullopt, 0, "none", "Download", "İndir"},
            {OfflineStatus::queued, 0, "queued", "In queue · #1", "Sırada · 1."},
            {OfflineStatus::running, 0.376, "running", "Downloading 38%", "İndiriliyor %38"},
            {OfflineStatus::paused, 0.5, "paused", "Paused", "Duraklatıldı"},
            {OfflineStatus::done, 1, "done", "Downloaded", "İndirildi"},
            {OfflineStatus::failed, 0.2, "none", "Download", "İndir"},
        };
        for (const auto &row : rows) {
            QVERIFY(test::await(m_service->removeAll()));
            // The first row places no record, so for it the change signal has to have come by the
            // time removeAll() is done.
            if (row.status)
                m_service->place(test::offlineRecord("offM", "movie:1", *row.status, 0, row.progress));
            QVERIFY(!redrawn.isEmpty());
            redrawn.clear();
            QCOMPARE(page->downloadState(), QString(row.state));
            QCOMPARE(page->downloadText(), row.button);
            // The page gives its text in one language, so the Turkish one is made straight from
            // the page's row.
            QCOMPARE(tvDownloadButtonText(tr, page->downloadRow()), row.buttonTr);
            if (row.status) {
                const TvDownload d = TvDownloadsAdapter::rowOf(*m_service->byId("offM"), *m_service, nullptr);
                const QString mark = tvDownloadMarkText(en, d);
                // A failed record is where mark and button part: the mark tells of the failure,
                // while the button offers the download again.
                QCOMPARE(mark, *row.status == OfflineStatus::failed ? QString("Download failed.") : row.button);
            }
        }

        // The series page: a mark per episode with a download of this profile.
        auto series = std::make_unique<TvSeriesPage>(std::dynamic_pointer_cast<const Series>(item("series:7")),
                                                     TvSeriesPageServices{state()});
        series->start();
        QSignalSpy marks(series.get(), &TvSeriesPage::downloadsChanged);
        // The queue's key is "ep:" plus the episode's id, whereas the page is asked with the bare
        // id. An episode without a download gives an empty map.
        m_service->place(test::offlineRecord("offE", "ep:e2", OfflineStatus::queued));
        QVERIFY(!marks.isEmpty());
        QVERIFY(series->downloadOf("e1").isEmpty());
        QCOMPARE(series->downloadOf("e2").value("state").toString(), QString("queued"));
        QCOMPARE(series->downloadOf("e2").value("label").toString(), QString("In queue · #1"));
    }

    // A second OK while a start runs starts nothing; a failed start clears the busy flag.
    void theBusyGuard() {
        auto gate = std::make_shared<test::Gate>();
        gate->closed = true;
        int probes = 0;
        // Counts the call, then stays suspended until the gate opens, and throws. The counter is a
        // local taken by reference, so the start has to end inside this test; the wait for the
        // busy flag sees to that.
        m_probe = [gate, &probes](QString, HttpHeaders, qint64) -> QCoro::Task<std::optional<qint64>> {
            ++probes;
            if (gate->closed)
                co_await qCoro(gate.get(), &test::Gate::opened);
            throw std::runtime_error("probe failure");
        };
        start();
        // With an unknown free space a download to this TV is queued without probing, so the gate
        // would never be reached. The figure is large enough for room to play no part.
        m_free = 100000 * MiB;
        auto page = std::make_unique<TvMoviePage>(std::dynamic_pointer_cast<const Movie>(item("movie:1")), ItemList{},
                                                  TvMoviePageServices{state()});
        page->view = m_view.get();
        page->start();
        test::LogCapture log;
        page->download();
        QVERIFY(test::waitFor([&] { return probes == 1; }));
        QVERIFY(page->downloadBusy());
        page->download();
        page->download();
        // Gives a second start, if one had wrongly begun, time to reach the probe and raise the
        // count.
        test::settle(50);
        QCOMPARE(probes, 1);
        gate->open();
        QVERIFY(test::waitFor([&] { return !page->downloadBusy(); }));
        QVERIFY(log.contains("probe failure"));
        // A probe that throws ends the start without a record, unlike one that returns no size,
        // after which the download is still queued.
        QVERIFY(!m_service->itemFor("p1", "movie:1"));
    }

    // Without the terms accepted and loaded settings, or without an adapter: nothing starts.
    void thePreCheck() {
        start();
        // await() gives nothing if the task does not finish. The fallback is chosen against the
        // expected answer, false here and true two lines below, so a task that hangs fails the
        // test both times.
        QVERIFY(test::await(tvDownloadPreCheck(m_view.get())).value_or(false));
        setTvDownloads(nullptr);
        QVERIFY(!test::await(tvDownloadPreCheck(m_view.get())).value_or(true));
        run({TvDownloadRequest{item("movie:1"), std::nullopt, std::nullopt}});
        QVERIFY(!m_service->itemFor("p1", "movie:1"));
        QVERIFY(m_snacks.isEmpty());
        // Puts the adapter back so that the terms alone are left to stop the next start.
        setTvDownloads(m_adapter.get());
        // Not accepted, and no navigator to ask on: false, nothing queued.
        state()->settings().setOfflineTermsAcceptedAt(0);
        run({TvDownloadRequest{item("movie:1"), std::nullopt, std::nullopt}});
        QVERIFY(!m_service->itemFor("p1", "movie:1"));
    }

    // A season on a FAT32 disk against the provider fixture: the episode at the limit is queued,
    // the one above it left out with the FAT32 note, one without a size queued; 6 s.
    void aSeasonOnAFat32Disk() {
        start();
        fat32Disk();
        // 64 GiB, far more than the four episodes need, so only the file limit can leave one out.
        m_free = qint64(64) << 30;
        // 4294967296 is 2^32 and one byte over what a FAT32 file can hold; the next episode, at
        // 4294967295, is the largest that fits.
        m_provider->setStreamSize("e1.mp4", 4294967296);
        m_provider->setStreamSize("e2.mp4", 4294967295);
        m_provider->setStreamSize("e3.mp4", 1000000);
        m_provider->setStreamSize("e4.mp4", 0, false);  // no size at all
        run(season({"e1", "e2", "e3", "e4"}));
        QCOMPARE(m_snacks.size(), 2);
        QCOMPARE(m_snacks[0], (QPair<QString, int>("Checking the space on Stick…", 3000)));
        QCOMPARE(m_snacks[1], (QPair<QString, int>("3 episodes added to the download queue. 1 episode of 4 GB or more "
                                                   "was left out: Stick is FAT32.",
                                                   6000)));
        QVERIFY(!m_service->itemFor("p1", "ep:e1"));
        // The record keeps the probed size; the 0 on e4 below stands for a size nobody could tell.
        QCOMPARE(m_service->itemFor("p1", "ep:e2")->bytes, qint64(4294967295));
        QVERIFY(m_service->itemFor("p1", "ep:e3"));
        QCOMPARE(m_service->itemFor("p1", "ep:e4")->bytes, qint64(0));

        m_snacks.clear();
        // Leaves out e1, which was never queued: it would be checked again, found too big and
        // change the text.
        run(season({"e2", "e3", "e4"}));
        QCOMPARE(m_snacks.last(), (QPair<QString, int>("All episodes of this season are already downloaded or queued.", 3000)));
    }

    // One movie already queued: no "Checking" message and no text (the messages are cleared).
    // A room too small names the size and the room.
    void oneMovieOnThisTv() {
        start();
        // 100 MiB are held back, so 800 remain. The first movie takes 600 and leaves the 200 MB
        // named at the end, which the second, at 300, does not fit into.
        m_free = 900 * MiB;
        m_provider->setStreamSize("1.", 600 * MiB);
        m_provider->setStreamSize("2.", 300 * MiB);
        run({TvDownloadRequest{item("movie:1"), std::nullopt, std::nullopt}});
        // Comparing the whole list also shows that a single movie on this TV gets no message
        // before the result.
        QCOMPARE(m_snacks, (QList<QPair<QString, int>>{
                               {"Added to the download queue. It is deleted automatically 7 days after it finishes.", 3000}}));
        m_snacks.clear();
        run({TvDownloadRequest{item("movie:1"), std::nullopt, std::nullopt}});
        QCOMPARE(m_snacks, (QList<QPair<QString, int>>{{QString(), 0}}));
        m_snacks.clear();
        run({TvDownloadRequest{item("movie:2"), std::nullopt, std::nullopt}});
        QCOMPARE(m_snacks, (QList<QPair<QString, int>>{
                               {"Not enough space: this video is 300 MB, the TV has room for 200 MB. Delete something "
                                "from Downloads to make room.",
                                6000}}));
    }
};

// Runs on a core application without a GUI. The moc file is included below because the Q_OBJECT
// class is defined in this source file.
QTEST_GUILESS_MAIN(TestTvDownloadStart)
#include "tst_tv_download_start.moc"
