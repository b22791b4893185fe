// The TV's downloads front over a real app state and download queue (a scripted facility, a
// scripted disk list, a fake free-space reading and size probe): the room and FAT32 checks of a
// batch, what a queued record carries, the rows and their status lines in both languages, the
// facility's options per transfer; and the real size probe against the provider fixture.
#include "features/download_service.h"
#include "features/tv_downloads_adapter.h"
#include "fixtures/provider_fixture.h"
#include "l10n/app_localizations.h"
#include "support/fake_download_facility.h"
#include "support/tv_disk_fixture.h"
#include "tv_downloads_fixture.h"
#include "tv_home_fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

using namespace vexo;

namespace {

constexpr qint64 MiB = 1024 * 1024;

// A facility that lacks the free-space option but otherwise behaves like the fake, to show that
// the lack does not stop the downloads from coming up.
class ThrowingFacility : public test::FakeDownloadFacility {
public:
    void setFreeSpaceToKeepMb(qint64) override { throw std::runtime_error("no such option"); }
};

}  // namespace

Q_DECLARE_METATYPE(vexo::TvDownloadResult)

class TestTvDownloads : public QObject {
    Q_OBJECT

    std::unique_ptr<test::HomeFixture> m_home;
    // Uses the messenger of the app in m_home, so it is created after it and destroyed before it.
    std::unique_ptr<test::TvDiskFixture> m_disks;
    std::unique_ptr<DownloadService> m_service;
    std::unique_ptr<TvDownloadsAdapter> m_adapter;
    // Not owned: the service owns the facility, so this pointer is good from start() until
    // cleanup() resets the service.
    test::FakeDownloadFacility *m_facility = nullptr;
    std::unique_ptr<QTemporaryDir> m_top;
    // The probe's answers by the stream's file name without extension; missing: none.
    QHash<QString, qint64> m_sizes;
    // The names the probe was asked for, in order, which shows both how many files were probed and
    // where probing stopped.
    QStringList m_probed;
    QList<HttpHeaders> m_probeHeaders;
    // Read at the time of the check, so it may be set after start(); empty means unknown.
    std::optional<qint64> m_free;
    // The folders whose free space was asked for, one entry per ask.
    QStringList m_freeAsked;

    AppState *state() { return m_home->state(); }

    // Builds app, disks, service and adapter and opens p1 with the home catalogue. A test may pass
    // its own facility; otherwise it gets the plain fake.
    void start(std::unique_ptr<test::FakeDownloadFacility> facility = nullptr) {
        m_home = std::make_unique<test::HomeFixture>();
        QVERIFY(m_home->app.start({test::shellProfile("p1", "One"), test::shellProfile("p2", "Two")}));
        state()->sourceFactory = [this](const Profile &p) -> std::shared_ptr<IptvSource> {
            auto s = std::make_shared<test::FixtureSource>(m_home->app.script(p.id()));
            // The account's own user agent, which has to reach both the size probe and the
            // transfer; tests below look for it in each place.
            s->headers = StreamHeaders{{QStringLiteral("User-Agent"), QStringLiteral("Account/7")}};
            return s;
        };
        m_disks = std::make_unique<test::TvDiskFixture>(m_home->app.secure.messenger());
        m_top = std::make_unique<QTemporaryDir>();
        m_service = std::make_unique<DownloadService>();
        if (!facility)
            facility = std::make_unique<test::FakeDownloadFacility>();
        // Taken before the move, after which the local unique_ptr is empty.
        m_facility = facility.get();
        m_service->setFacility(std::move(facility));
        m_adapter = std::make_unique<TvDownloadsAdapter>(
            m_service.get(), [this](QString url, HttpHeaders headers, qint64 timeoutMs) -> QCoro::Task<std::optional<qint64>> {
                // QCOMPARE leaves with a plain return when it fails, which a coroutine does not
                // allow, so it sits in a small lambda of its own.
                [&] { QCOMPARE(timeoutMs, qint64(6000)); }();
                // Cuts the address down to the key of m_sizes: a file e1.mkv becomes "e1", a
                // movie's file becomes its number.
                const QString name = QUrl(url).fileName().section('.', 0, 0);
                m_probed << name;
                m_probeHeaders << headers;
                co_return m_sizes.contains(name) ? std::optional<qint64>(m_sizes.value(name)) : std::nullopt;
            });
        m_adapter->setStorage(&m_disks->storage);
        m_adapter->setFreeSpace([this](const QString &path) {
            m_freeAsked << path;
            return m_free;
        });
        QVERIFY(test::await(m_adapter->init(state())));
        QVERIFY(m_home->openWith(test::homeCatalog()));
        QCOMPARE(m_service->activeProfile(), std::optional<QString>("p1"));
    }
    // Chooses the download disk: "" this TV, else a disk of that file system.
    void target(const QString &fs, bool readOnly = false) {
        // Call after start(). Without a target setting, downloads go to this TV.
        if (fs.isEmpty()) {
            state()->settings().setTvDownloadTarget(std::nullopt);
            return;
        }
        // Showing the same volume id again replaces its file system or read-only flag, which is
        // how theQueuedRecord turns its disk read-only.
        QVERIFY(m_disks->show({test::TvDiskFixture::volume(m_top->path(), "U-1", "Stick", fs, readOnly)}));
        state()->settings().setTvDownloadTarget(QStringLiteral("usb:U-1"));
    }
    ItemPtr item(const QString &key) { return state()->catalog()->item(key); }
    // Episodes e1, e2 and so on up to the count, as mkv files and with matching "S1 E1" lines.
    QList<TvDownloadRequest> season(int count, const QString &series = "series:7") {
        QList<TvDownloadRequest> out;
        for (int i = 1; i <= count; ++i)
            out << TvDownloadRequest{item(series), test::tvEpisode(QStringLiteral("e%1").arg(i), i, QStringLiteral("mkv")), QStringLiteral("S1 E%1").arg(i)};
        return out;
    }
    // If the task does not finish, the result is an all-zero one, so a test that expects an
    // all-zero result needs a second check beside it.
    TvDownloadResult enqueue(QList<TvDownloadRequest> requests) {
        return test::await(m_adapter->enqueue("p1", std::move(requests))).value_or(TvDownloadResult{});
    }
private Q_SLOTS:
    // Runs after each data row too. The adapter goes before the service it points to, and the
    // disks before the app whose messenger they use.
    void cleanup() {
        m_adapter.reset();
        m_service.reset();
        m_disks.reset();
        m_home.reset();
        m_top.reset();
        m_sizes.clear();
        m_probed.clear();
        m_probeHeaders.clear();
        m_free.reset();
        m_freeAsked.clear();
    }

    // The checks of a batch. Sizes: -1 the probe gives none. Pending: MiB still to come of an
    // unfinished download on the same target (a paused one, half done).
    void theBatchCheck_data() {
        QTest::addColumn<QString>("fs");  // "": this TV
        QTest::addColumn<bool>("movies");
        QTest::addColumn<qint64>("free");  // -1: unknown
        QTest::addColumn<qint64>("pendingMiB");
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::addColumn<TvDownloadResult>("want");
        QTest::addColumn<int>("probes");
        // Five equal episodes, so the outcome depends on how many fit and not on which.
        const QList<qint64> five{800 * MiB, 800 * MiB, 800 * MiB, 800 * MiB, 800 * MiB};
        // 3072 free less 1024 pending less 100 held back is 1948 MiB. Two episodes take 1600 and
        // leave 348; the third is probed and does not fit, and the last two are counted as without
        // room unprobed, hence 3 probes.
        QTest::newRow("room for two of five") << "" << false << 3072 * MiB << qint64(1024) << five
                                              << TvDownloadResult{2, 3, 0, 800 * MiB, 348 * MiB, 0, {}, {}} << 3;
        // With no figure to compare against, sizes would not help on this TV, so nothing is probed
        // and all are queued.
        QTest::newRow("unknown free space takes all") << "" << false << qint64(-1) << qint64(1024) << five
                                                      << TvDownloadResult{5, 0, 0, {}, {}, 0, {}, {}} << 0;
        // After one probe without an answer the rest of the batch is not asked, so a provider that
        // gives no sizes costs a single wait. The files are queued with unknown size.
        QTest::newRow("a failed probe ends probing") << "" << false << 100000 * MiB << qint64(0)
                                                     << QList<qint64>{-1, 800 * MiB, 800 * MiB}
                                                     << TvDownloadResult{3, 0, 0, {}, {}, 0, {}, {}} << 1;
        // 900 MiB are usable and the first takes 800. The second has no size, but 100 are left, so
        // it is queued and probing ends; the third is then treated as unknown too, although its
        // 800 would not have fitted.
        QTest::newRow("unknown sizes fit while room is left")
            << "" << false << 1000 * MiB << qint64(0) << QList<qint64>{800 * MiB, -1, 800 * MiB}
            << TvDownloadResult{3, 0, 0, {}, {}, 0, {}, {}} << 2;
        // 50 less the 100 held back is below zero, reported as a room of 0. Nothing can fit, so
        // nothing is probed and no needed size is given.
        QTest::newRow("less than the reserve") << "" << false << 50 * MiB << qint64(0) << QList<qint64>{800 * MiB, 1}
                                               << TvDownloadResult{0, 2, 0, {}, 0, 0, {}, {}} << 0;
        // Being too big skips that one file and not the rest: the second is still probed and
        // queued.
        QTest::newRow("FAT32: 5 GB too big, 3 GB queued")
            << "vfat" << true << 100000 * MiB << qint64(0) << QList<qint64>{5000000000, 3000000000}
            << TvDownloadResult{1, 0, 0, {}, {}, 1, 5000000000, "Stick"} << 2;
        // 2^32 bytes is one too many for FAT32, and 2^32 - 1 is the largest file it takes.
        QTest::newRow("FAT32 at its limit") << "vfat" << true << 100000 * MiB << qint64(0)
                                            << QList<qint64>{4294967296, 4294967295}
                                            << TvDownloadResult{1, 0, 0, {}, {}, 1, 4294967296, "Stick"} << 2;
        // On FAT32 the sizes are needed for the file limit as well, so unlike on this TV an
        // unknown free space does not save the probes.
        QTest::newRow("FAT32 probed without a free-space figure")
            << "vfat" << true << qint64(-1) << qint64(0) << QList<qint64>{5000000000, 1000000000}
            << TvDownloadResult{1, 0, 0, {}, {}, 1, 5000000000, "Stick"} << 2;
        // The 5 GB that FAT32 refused are taken here; the result still carries the disk's name.
        QTest::newRow("ext4 has no file limit") << "ext4" << true << 100000 * MiB << qint64(0)
                                                << QList<qint64>{5000000000} << TvDownloadResult{1, 0, 0, {}, {}, 0, {}, "Stick"}
                                                << 1;
        // The same figures as the first row, now on a disk: the paused download counts because its
        // record names that disk.
        QTest::newRow("the disk's pending bytes count") << "ext4" << false << 3072 * MiB << qint64(1024) << five
                                                        << TvDownloadResult{2, 3, 0, 800 * MiB, 348 * MiB, 0, {}, "Stick"} << 3;
    }
    void theBatchCheck() {
        QFETCH(QString, fs);
        QFETCH(bool, movies);
        QFETCH(qint64, free);
        QFETCH(qint64, pendingMiB);
        QFETCH(QList<qint64>, sizes);
        QFETCH(TvDownloadResult, want);
        QFETCH(int, probes);
        start();
        target(fs);
        // A negative figure leaves m_free empty, which the adapter takes as an unknown reading.
        if (free >= 0)
            m_free = free;
        // Still to come on this target, and what never counts: another disk, a server, done.
        OfflineItem paused = test::offlineRecord("offP", "movie:900", OfflineStatus::paused, 2 * pendingMiB * MiB, 0.5);
        // The half-done record is twice the pending size, so 1024 to come means 2048 MiB at 0.5.
        // On a disk it also needs the disk's id and folder to belong to the same target as the
        // batch.
        if (!fs.isEmpty()) {
            paused.rootDisk = "usb:U-1";
            paused.root = TvDownloadsAdapter::diskFolder(*m_disks->storage.byId("usb:U-1"));
        }
        m_service->place(paused);
        OfflineItem elsewhere = test::offlineRecord("offE", "movie:901", OfflineStatus::paused, 50000 * MiB, 0);
        // Puts this one on whichever target is not under test: another disk when downloading to
        // this TV, this TV when downloading to a disk. At 50000 MiB it would use up the 3072 MiB
        // rows if it were counted.
        elsewhere.rootDisk = fs.isEmpty() ? "usb:U-9" : QString();
        m_service->place(elsewhere);
        OfflineItem upload = test::offlineRecord("offU", "movie:902", OfflineStatus::paused, 50000 * MiB, 0);
        upload.destId = "srv";
        m_service->place(upload);
        m_service->place(test::offlineRecord("offD", "movie:903", OfflineStatus::done, 50000 * MiB, 1));

        QList<TvDownloadRequest> requests;
        QStringList names;
        for (int i = 0; i < sizes.size(); ++i) {
            if (movies) {
                // Movies are found in the catalogue by number, and their streams carry that number
                // as file name, so the probe's key is "1", "2" and so on.
                requests << TvDownloadRequest{item(QStringLiteral("movie:%1").arg(i + 1)), std::nullopt, std::nullopt};
                names << QString::number(i + 1);
            } else {
                requests << season(int(sizes.size()))[i];
                names << QStringLiteral("e%1").arg(i + 1);
            }
            // A size of -1 gets no entry, which makes the probe answer with nothing.
            if (sizes[i] >= 0)
                m_sizes.insert(names.last(), sizes[i]);
        }
        // The fields are compared one by one so that a failure names the one that differs.
        const TvDownloadResult got = enqueue(requests);
        QCOMPARE(got.queued, want.queued);
        QCOMPARE(got.noRoom, want.noRoom);
        QCOMPARE(got.refused, want.refused);
        QCOMPARE(got.neededBytes, want.neededBytes);
        QCOMPARE(got.roomBytes, want.roomBytes);
        QCOMPARE(got.tooBig, want.tooBig);
        QCOMPARE(got.tooBigBytes, want.tooBigBytes);
        QCOMPARE(got.diskName, want.diskName);
        // The first names in batch order and no more: the probes run one after the other and stop
        // where the row says.
        QCOMPARE(m_probed, names.mid(0, probes));
        for (const HttpHeaders &h : std::as_const(m_probeHeaders))
            QCOMPARE(h, (HttpHeaders{{"User-Agent", "Account/7"}}));
        // Free space is read at the disk's "Vexo Player" folder, one level above the folder the
        // files go to.
        const QString folder = fs.isEmpty() ? m_service->dir() : m_top->path() + "/Vexo Player";
        // Asked once per batch, not once per file, and also when the answer turns out to be
        // unknown.
        QCOMPARE(m_freeAsked, QStringList{folder});
        // The queued ones carry their probed sizes, so the next batch counts them.
        int queued = 0;
        for (int i = 0; i < sizes.size(); ++i) {
            const QString key = movies ? QStringLiteral("movie:%1").arg(i + 1) : QStringLiteral("ep:e%1").arg(i + 1);
            const std::optional<OfflineItem> r = m_service->itemFor("p1", key);
            if (!r)
                continue;
            ++queued;
            // A file queued after probing had stopped carries 0 even if the table has a size for
            // it. In "a failed probe ends probing", e2 and e3 have 800 MiB in the table and 0 in
            // their records.
            QCOMPARE(r->bytes, i < probes && sizes[i] > 0 ? sizes[i] : qint64(0));
            QCOMPARE(r->rootDisk, fs.isEmpty() ? QString() : QString("usb:U-1"));
        }
        // The records placed beforehand use keys from movie:900 on, so the loop met just those of
        // this batch.
        QCOMPARE(queued, want.queued);
    }

    // The sizes the first batch queued are still to come when the next batch is checked.
    void aSecondBatchCountsTheFirst() {
        start();
        m_free = 3072 * MiB;
        for (int i = 1; i <= 4; ++i)
            m_sizes.insert(QStringLiteral("e%1").arg(i), 800 * MiB);
        // Takes e1 and e2; the next batch takes e3 and e4, so no key repeats and the difference
        // comes from the pending bytes alone.
        QCOMPARE(enqueue(season(4).mid(0, 2)).queued, 2);
        const TvDownloadResult next = enqueue(season(4).mid(2));
        QCOMPARE(next.queued, 1);  // 3072 - 1600 - 100 leaves 1372
        QCOMPARE(next.noRoom, 1);
        // The 1372 MiB less the 800 of e3 leave 572, too little for e4.
        QCOMPARE(next.roomBytes, std::optional<qint64>(572 * MiB));
    }

    // A season queued or downloaded already: nothing probed, queued or counted.
    void liveKeysCountNowhere() {
        start();
        m_free = 100000 * MiB;
        m_service->place(test::offlineRecord("offDone", "ep:e3", OfflineStatus::done, 10, 1));
        // The finished e3 is passed over, so two of the three are queued. No sizes are set, so
        // they go in as unknown.
        QCOMPARE(enqueue(season(3)).queued, 2);
        m_probed.clear();
        QCOMPARE(enqueue(season(3)), TvDownloadResult{});
        // Tells an all-zero result from a batch that was passed over apart from one that was
        // probed and dropped.
        QVERIFY(m_probed.isEmpty());
        // A key that is live on this TV is not downloaded a second time to a disk. The result is
        // empty but for the name of the new target.
        target("ext4");
        TvDownloadResult onDisk;
        onDisk.diskName = "Stick";
        QCOMPARE(enqueue(season(3)), onDisk);
    }

    // A failed download of the same episode goes before the new one is added, never beside it.
    void aFailedDownloadIsReplaced() {
        start();
        m_service->place(test::offlineRecord("offOld", "ep:e1", OfflineStatus::failed, 0, 0.3));
        bool both = false;
        // The end state could not show the order of the two steps, so the queue is examined at
        // each change, and the flag stays set once old and new were seen together. Connected after
        // the failed record is placed, so that change is not looked at.
        connect(m_service.get(), &DownloadService::changed, this, [&] {
            both = both || (m_service->byId("offOld") && m_service->itemFor("p1", "ep:e1"));
        });
        QCOMPARE(enqueue(season(1)).queued, 1);
        QVERIFY(!both);
        QVERIFY(!m_service->byId("offOld"));
        QVERIFY(m_service->itemFor("p1", "ep:e1"));
    }

    // What a queued record carries, on a disk and on this TV; a read-only disk means this TV.
    void theQueuedRecord() {
        start();
        target("exfat");
        QCOMPARE(m_adapter->targetDisk(), std::optional<QString>("Stick"));
        // Has no container extension, to show that the record falls back to mp4.
        Episode e = test::tvEpisode("e7", 2, "");
        e.image = "http://img/e7.jpg";
        // An episode and a movie in one batch, so the fields of both kinds can be compared. With
        // the free space unknown and no FAT32 limit, neither is probed.
        QCOMPARE(enqueue({TvDownloadRequest{item("series:8"), e, "S1 E2 · Part 2"},
                          TvDownloadRequest{item("movie:2"), std::nullopt, std::nullopt}})
                     .queued,
                 2);
        const QString folder = m_top->path() + "/Vexo Player/Vexo Player İndirilenler";
        // The folder did not exist in the fresh temporary directory; queueing has made it.
        QVERIFY(QFileInfo(folder).isDir());
        // An episode is looked up under its own "ep:" key, while itemKey names the series it
        // belongs to.
        const OfflineItem ep = *m_service->itemFor("p1", "ep:e7");
        QCOMPARE(ep.itemKey, QString("series:8"));
        QCOMPARE(ep.title, QString("Late"));
        QCOMPARE(ep.subLine, QString("S1 E2 · Part 2"));
        QCOMPARE(ep.picture, QString("http://img/e7.jpg"));
        QCOMPARE(ep.containerExtension, QString("mp4"));
        QCOMPARE(ep.episode["id"], Json("e7"));
        QCOMPARE(ep.episode["number"], Json(2));
        QVERIFY(ep.adult);  // "Yetişkin +18"
        QCOMPARE(ep.root, folder);
        QCOMPARE(ep.rootDisk, QString("usb:U-1"));
        QCOMPARE(ep.rootName, QString("Stick"));
        const OfflineItem movie = *m_service->itemFor("p1", "movie:2");
        // The adult mark is set per record: the movie from the same batch has none.
        QVERIFY(!movie.isEpisode());
        QVERIFY(!movie.adult);
        QCOMPARE(movie.title, QString("Alien"));

        // The target setting still names the disk; being read-only is enough for the adapter to
        // pass it over.
        target("exfat", true);
        QVERIFY(!m_adapter->targetDisk());
        QVERIFY(!enqueue({TvDownloadRequest{item("movie:4"), std::nullopt, std::nullopt}}).diskName);
        // An empty root stands for this TV's own download folder.
        QCOMPARE(m_service->itemFor("p1", "movie:4")->root, QString());
    }

    // The facility's options per transfer: a disk's partial files stay under its download
    // folder and only this TV keeps the facility's own free-space check.
    void theFacilityPerTransfer() {
        start();
        // Set while the adapter starts up, before any transfer: this TV keeps 100 MB free.
        QCOMPARE(m_facility->keepMb, qint64(100));
        target("ext4");
        QCOMPARE(enqueue({TvDownloadRequest{item("movie:1"), std::nullopt, std::nullopt}}).queued, 1);
        const OfflineItem first = *m_service->itemFor("p1", "movie:1");
        // The transfer begins some time after enqueue() returns, so the test waits until the
        // facility has a task with the record's id. The options below are set by then.
        QVERIFY(test::waitFor([&] { return m_facility->tasks.contains(first.id); }));
        QCOMPARE(m_facility->keepMb, qint64(0));
        QCOMPARE(m_facility->partialFolder, QString());  // ".part" beside the target
        const QString root = m_top->path() + "/Vexo Player/Vexo Player İndirilenler";
        QCOMPARE(m_facility->tasks.value(first.id).directory, root);
        // The folder for partial files has been created as well, inside the download folder.
        QVERIFY(QFileInfo(root + "/.part").isDir());
        // Ends the transfer on the disk first, so the options read next are those of the one on
        // this TV.
        m_facility->report(first.id, DownloadTaskStatus::complete);
        target("");
        QCOMPARE(enqueue({TvDownloadRequest{item("movie:2"), std::nullopt, std::nullopt}}).queued, 1);
        const OfflineItem second = *m_service->itemFor("p1", "movie:2");
        QVERIFY(test::waitFor([&] { return m_facility->tasks.contains(second.id); }));
        // The 0 used for the disk has to be taken back, or this TV would lose its free-space check
        // from then on.
        QCOMPARE(m_facility->keepMb, qint64(100));
        QCOMPARE(m_facility->tasks.value(second.id).directory, m_service->dir());
        QCOMPARE(m_facility->tasks.value(second.id).headers, (HttpHeaders{{"User-Agent", "Account/7"}}));
    }

    void aFacilityWithoutTheOptionIsLogged() {
        // Starts capturing before start(), because the option is first set, and fails, during the
        // adapter's start-up.
        test::LogCapture log;
        start(std::make_unique<ThrowingFacility>());
        QVERIFY(log.contains("[Vexo][offline] tv space check: no such option"));
        // The exception is logged and goes no further, so the queue is ready all the same.
        QVERIFY(m_service->initialized());
    }

    // Rows: no uploads, the file's length for a finished record without a size, the disk line.
    void theRows() {
        start();
        QVERIFY(m_disks->show({test::TvDiskFixture::volume(m_top->path(), "U-1", "Stick", "ext4")}));
        // Finished but with 0 bytes on record, so its length has to come from the file written
        // below.
        OfflineItem done = test::offlineRecord("offA", "movie:1", OfflineStatus::done, 0, 1);
        done.file = "offA.mp4";
        done.finishedAtMs = Clock::nowMs();
        m_service->place(done);
        QVERIFY(QDir().mkpath(m_service->dir()));
        QFile f(m_service->dir() + "/offA.mp4");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1500, 'x'));
        // Closing writes out the buffered bytes; until then the length on disk might not be 1500.
        f.close();
        OfflineItem onDisk = test::offlineRecord("offB", "ep:e1", OfflineStatus::running, 2000, 0.25);
        onDisk.episode = OfflineItem::episodeJson("e1", 2, 5, "Five", "mkv");
        onDisk.rootDisk = "usb:U-1";
        onDisk.rootName = "Stick";
        m_service->place(onDisk);
        // Lies on a volume that is not among the shown ones, which is what makes a disk count as
        // missing.
        OfflineItem gone = test::offlineRecord("offC", "movie:3", OfflineStatus::queued, 0, 0);
        gone.rootDisk = "usb:U-2";
        gone.rootName = "Old";
        gone.order = 5;
        m_service->place(gone);
        OfflineItem upload = test::offlineRecord("offU", "movie:4", OfflineStatus::queued, 0, 0);
        upload.destId = "srv";
        upload.order = 9;
        m_service->place(upload);

        QHash<QString, TvDownload> rows;
        // Keyed by id because the order of items() is not what this test is about.
        for (const TvDownload &r : m_adapter->items())
            rows.insert(r.id, r);
        QCOMPARE(int(rows.size()), 3);
        QVERIFY(!rows.contains("offU"));
        QVERIFY(!m_adapter->itemFor("p1", "movie:4"));
        QCOMPARE(rows["offA"].bytes, qint64(1500));
        QCOMPARE(rows["offA"].state, TvDownloadState::done);
        QCOMPARE(m_adapter->fileOf(rows["offA"]), std::optional<QString>(m_service->dir() + "/offA.mp4"));
        QCOMPARE(rows["offB"].state, TvDownloadState::running);
        QCOMPARE(rows["offB"].episode->season, 2);
        QCOMPARE(rows["offB"].episode->episodeNum, 5);
        QCOMPARE(rows["offB"].episode->containerExtension, QString("mkv"));
        QVERIFY(!rows["offB"].diskMissing);
        QVERIFY(rows["offC"].diskMissing);
        // The place is the position among waiting downloads and not the stored order of 5: the
        // running record is not counted, so this one is first.
        QCOMPARE(rows["offC"].queuePlace, std::optional<int>(1));
        const auto &en = AppLocalizationsEn::instance();
        QCOMPARE(tvDownloadStatus(en, rows["offB"]), QString("Downloading 25% · Stick"));
        // With its disk gone, a download shows the disk line in place of its queue status.
        QCOMPARE(tvDownloadStatus(en, rows["offC"]), QString("This download is on Old; the disk isn't plugged in."));

        int heard = 0;
        const int handle = m_adapter->addListener([&heard] { ++heard; });
        // Placing the same record again still notifies the listeners, which makes it a handy
        // trigger before and after removal.
        m_service->place(gone);
        QVERIFY(heard > 0);
        const int before = heard;
        m_adapter->removeListener(handle);
        m_service->place(gone);
        QCOMPARE(heard, before);
    }

    void theStatusLine_data() {
        // Cast to TvDownloadState, so the numbers follow that enum: 0 queued, 1 running, 2 paused,
        // 3 done, 4 failed.
        QTest::addColumn<int>("state");
        QTest::addColumn<double>("progress");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<int>("place");        // 0: none
        QTest::addColumn<qint64>("dueInMin");  // -1: no expiry
        QTest::addColumn<QString>("disk");     // "": this TV; "-" prefix: not plugged in
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("tr");
        QTest::newRow("queued") << 0 << 0.0 << qint64(0) << 3 << qint64(-1) << "" << "In queue · #3" << "Sırada · 3.";
        // A queued row without a known place reads as the first in the queue.
        QTest::newRow("queued without a place") << 0 << 0.0 << qint64(0) << 0 << qint64(-1) << "" << "In queue · #1"
                                                << "Sırada · 1.";
        // 42.6 percent is rounded up to 43, not cut off.
        QTest::newRow("running") << 1 << 0.426 << qint64(0) << 0 << qint64(-1) << "" << "Downloading 43%" << "İndiriliyor %43";
        QTest::newRow("paused") << 2 << 0.5 << qint64(0) << 0 << qint64(-1) << "" << "Paused" << "Duraklatıldı";
        // 1536 MiB is 1.5 GB, and 1500 minutes are 25 hours, written as 1 d 1 h. From a day on,
        // the minutes are dropped.
        QTest::newRow("done in 25 hours") << 3 << 1.0 << qint64(1536) * MiB << 0 << qint64(1500) << ""
                                          << "1.5 GB · Deleted in 1 d 1 h" << "1.5 GB · 1 gün 1 sa sonra silinecek";
        // Below a day the line changes to hours and minutes, and a size of 0 leaves out the size
        // part.
        QTest::newRow("done in 59 minutes") << 3 << 1.0 << qint64(0) << 0 << qint64(59) << "" << "Deleted in 0 h 59 min"
                                            << "0 sa 59 dk sonra silinecek";
        // A time already past is shown as zero, not as a negative span.
        QTest::newRow("done and overdue") << 3 << 1.0 << qint64(0) << 0 << qint64(-30) << "" << "Deleted in 0 h 0 min"
                                          << "0 sa 0 dk sonra silinecek";
        QTest::newRow("done, no expiry") << 3 << 1.0 << qint64(0) << 0 << qint64(-1) << "" << "Deleted in 0 h 0 min"
                                         << "0 sa 0 dk sonra silinecek";
        // 20000000 minutes are about 13889 days; the line stops at 3650 days and 0 hours.
        QTest::newRow("done far off") << 3 << 1.0 << qint64(0) << 0 << qint64(20000000) << "" << "Deleted in 3650 d 0 h"
                                      << "3650 gün 0 sa sonra silinecek";
        QTest::newRow("failed") << 4 << 0.2 << qint64(0) << 0 << qint64(-1) << "" << "Download failed."
                                << "İndirme başarısız.";
        QTest::newRow("on a disk") << 2 << 0.2 << qint64(0) << 0 << qint64(-1) << "Stick" << "Paused · Stick"
                                   << "Duraklatıldı · Stick";
        // The state is running, yet the missing disk takes over the whole line and the percentage
        // is gone.
        QTest::newRow("disk not plugged in") << 1 << 0.2 << qint64(0) << 0 << qint64(-1) << "-Stick"
                                             << "This download is on Stick; the disk isn't plugged in."
                                             << "Bu indirme Stick diskinde; disk takılı değil.";
    }
    void theStatusLine() {
        QFETCH(int, state);
        QFETCH(double, progress);
        QFETCH(qint64, bytes);
        QFETCH(int, place);
        QFETCH(qint64, dueInMin);
        QFETCH(QString, disk);
        QFETCH(QString, en);
        QFETCH(QString, tr);
        // Holds the clock still. Otherwise the few milliseconds between setting the expiry and
        // making the text could turn 59 minutes into 58.
        ManualClockScope clock;
        TvDownload row;
        row.state = TvDownloadState(state);
        row.progress = progress;
        row.bytes = bytes;
        if (place > 0)
            row.queuePlace = place;
        // -1 is kept for "no expiry", so an overdue row has to use another negative number, such
        // as -30.
        if (dueInMin != -1)
            row.expiresAt = Clock::nowMs() + dueInMin * 60000;
        if (!disk.isEmpty()) {
            // The leading "-" is a mark of the table and is cut off before the name is stored.
            row.diskMissing = disk.startsWith('-');
            row.diskName = disk.mid(row.diskMissing ? 1 : 0);
            row.diskId = "usb:x";
        }
        QCOMPARE(tvDownloadStatus(AppLocalizationsEn::instance(), row), en);
        QCOMPARE(tvDownloadStatus(AppLocalizationsTr::instance(), row), tr);
    }

    // The real probe against the provider fixture, with the account's headers.
    void theProbe_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<qint64>("want");  // -1: none
        QTest::newRow("HEAD without a length, then the range's total") << "5.mkv" << qint64(123456789);
        QTest::newRow("HEAD with a length") << "6.mkv" << qint64(4294967296);
        QTest::newRow("a body of its own") << "7.mp4" << qint64(2048);
        // The first ask goes without headers and finds no size; the test then repeats it with
        // them.
        QTest::newRow("the account's headers missing") << "8.mp4" << qint64(-1);
    }
    void theProbe() {
        QFETCH(QString, file);
        QFETCH(qint64, want);
        test::ProviderFixture fixture;
        // The last argument makes the fixture leave the length out of its HEAD answer, which
        // forces the probe to its second step.
        fixture.setStreamSize("5.mkv", 123456789, false);
        fixture.setStreamSize("6.mkv", 4294967296);
        fixture.setStreamBodyFor("7.mp4", QByteArray(2048, 'v'));
        // A provider that turns away a player without the account's user agent.
        fixture.server().route("/guarded/", [](HttpExchange *ex) {
            if (ex->request().header("user-agent") == "Account/7")
                ex->respondBytes(QByteArray(99, 'g'), "video/mp4");
            else
                ex->respond(403, "no", "text/plain");
        });
        const QString url = file == "8.mp4" ? fixture.baseUrl() + "/guarded/8.mp4"
                                            : fixture.baseUrl() + "/movie/fixture-user/fixture-pass/" + file;
        // Two layers of optional: the outer one says that the task finished in time, the inner one
        // that a size was found.
        const auto got = test::await(probeDownloadSize(url, 2000));
        QVERIFY(got.has_value());
        QCOMPARE(got->value_or(-1), want);
        // The 403 answer has a short body of its own, whose length must not be taken for the
        // file's. With the account's user agent the same address gives the 99 bytes.
        if (file == "8.mp4") {
            const auto with = test::await(probeDownloadSize(url, 2000, {{"User-Agent", "Account/7"}}));
            QCOMPARE(with->value_or(-1), qint64(99));
        }
        if (file == "5.mkv") {
            const QList<test::ProviderFixture::Seen> &seen = fixture.requests();
            QCOMPARE(seen.size(), 2);
            QCOMPARE(seen[0].method, QByteArray("HEAD"));
            QCOMPARE(seen[1].method, QByteArray("GET"));
            // Asks for one byte only; the size is taken from the total the answer states, so the
            // video itself is not fetched.
            QCOMPARE(seen[1].header("range"), QByteArray("bytes=0-0"));
        }
    }

    void aProbeThatNeverHearsBack() {
        test::ProviderFixture fixture;
        // The server accepts the requests under /movie/ but holds back the answer, so just the
        // probe's own timeout can end them.
        fixture.setFault("/movie/", test::Fault::stallHead());
        QElapsedTimer timer;
        timer.start();
        const auto got = test::await(probeDownloadSize(fixture.baseUrl() + "/movie/fixture-user/fixture-pass/1.mp4", 300));
        // The probe has to finish by itself and report no size, rather than be given up on by
        // await().
        QVERIFY(got.has_value());
        QVERIFY(!*got);
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));  // two asks of 300 ms
        timer.restart();
        // An address that is not http is turned down at once, well inside the 300 ms a single ask
        // may take. The port is the fixture's, so a request sent anyway would have had a server to
        // reach.
        QVERIFY(!*test::await(probeDownloadSize(QString("ftp://127.0.0.1:%1/movie/1.mp4").arg(fixture.port()), 300)));
        QVERIFY(timer.elapsed() < 100);
        QCOMPARE(fixture.requests().size(), 2);  // the HEAD and the ranged GET; nothing for ftp
    }
};

// No GUI is needed here: the rows and status lines are plain values. The moc file included below
// belongs to the test class defined in this source file.
QTEST_GUILESS_MAIN(TestTvDownloads)
#include "tst_tv_downloads.moc"
