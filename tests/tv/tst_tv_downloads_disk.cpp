// A TV download to a real disk: an ext4 image on a loop device, mounted in this process's own
// mount namespace (root only) and seen through the Linux storage layer, chosen as the download
// target; a movie of the provider fixture through the real download facility. The disk goes and
// comes back while its download is listed.
#include "features/download_service.h"
#include "features/storage/tv_storage.h"
#include "features/tv_downloads_adapter.h"
#include "fixtures/provider_fixture.h"
#include "l10n/app_localizations.h"
#include "platform/linux_storage.h"
#include "support/loop_disks.h"
#include "tv_downloads_fixture.h"
#include "tv_home_fixture.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QtTest>

#include <atomic>

using namespace vexo;

// Takes one movie from enqueue to landed file on a mounted disk, then unmounts and remounts the
// disk to see how the listed download reports itself. The storage host and the facility's secret
// store share the home fixture's messenger, and the adapter joins storage, download service and
// profile state. The disk is mounted only after storage and adapter are initialised, so its
// arrival has to be noticed while they run. Without root, a mount namespace or a free loop device
// the scenario is skipped, not failed.
class TestTvDownloadsDisk : public QObject {
    Q_OBJECT
    bool m_namespace = false;

private Q_SLOTS:
    void initTestCase() { m_namespace = test::privateMountNamespace(); }

    void aDownloadOnAnExt4Disk() {
        if (!m_namespace)
            QSKIP("needs root and a mount namespace of its own");
        test::LoopDisks disks;
        // The UUID is fixed here because the storage id is "usb:" plus that UUID, which the test
        // must know in advance; the label is the disk name that the status lines show.
        const QString device = disks.attach("stick", 256, {"mkfs.ext4", "-q", "-F", "-L", "DiskOne", "-U",
                                                          "0b7c3f5e-4444-4c2a-9d1e-000000000004"});
        if (device.isEmpty())
            QSKIP("no free loop device");

        test::ProviderFixture fixture;
        // 4194304 bytes: the size the probe has to report, shown as "4.0 MB" in the status line
        // and compared byte for byte with the landed file.
        const QByteArray body(4 * 1024 * 1024, 'm');
        fixture.setStreamBodyFor("1.mkv", body);
        // Slow enough that the partial file can be seen where it gathers.
        fixture.setFault("/movie/", test::Fault::slow(64 * 1024, 15));

        test::HomeFixture home;
        QVERIFY(home.app.start({test::shellProfile("p1", "One")}));
        home.state()->sourceFactory = [&](const Profile &p) -> std::shared_ptr<IptvSource> {
            auto s = std::make_shared<test::FixtureSource>(home.app.script(p.id()));
            s->base = fixture.baseUrl();
            return s;
        };
        abi::Messenger &messenger = home.app.secure.messenger();
        LinuxStorageOptions options;
        // Constructing a QDBusConnection from a name does not open a connection, so the host gets
        // no live bus here.
        options.bus = QDBusConnection(QStringLiteral("vexo-no-bus"));
        options.removable = [device](const QString &d) { return d == device; };
        options.settleMs = 20;
        LinuxStorageHost host(&messenger, options);
        TvStorage storage;
        QVERIFY(test::await(storage.init()));

        // On the transfer thread after each piece: where the bytes gather meanwhile.
        std::atomic<int> partialSeen{0}, targetSeen{0}, pieces{0};
        QString lastTask;
        QString folder;  // set before the download starts
        // Guards folder, which this thread writes and the transfer thread reads; the counters are
        // atomic because they are read below without the lock.
        QMutex folderLock;
        DownloadService service;
        HttpDownloadFacility::Options fo;
        fo.tableFolder = home.app.data.path();
        fo.secrets = SecureStore(&messenger);
        fo.retryDelayMs = 20;
        fo.progressEveryMs = 0;
        // The hook refers to locals declared before service. Locals are destroyed in reverse
        // order, so the service and the facility it owns go before the things the hook touches.
        fo.afterPiece = [&](const QString &taskId, qint64, qint64 fileBytes) {
            QMutexLocker l(&folderLock);
            ++pieces;
            lastTask = taskId;
            if (fileBytes > 0 && QFileInfo(folder + "/.part/" + taskId + ".mkv").isFile())
                ++partialSeen;
            if (QFile::exists(folder + "/" + taskId + ".mkv"))
                ++targetSeen;
        };
        service.setFacility(std::make_unique<HttpDownloadFacility>(std::move(fo)));
        // Only adapts the argument order: the adapter passes the headers before the timeout, the
        // probe takes them after it.
        TvDownloadsAdapter adapter(&service, [](QString url, HttpHeaders headers, qint64 timeoutMs) {
            return probeDownloadSize(url, timeoutMs, headers);
        });
        adapter.setStorage(&storage);
        QVERIFY(test::await(adapter.init(home.state())));
        QVERIFY(home.openWith(test::homeCatalog()));

        const QString point = disks.mount(device, "stick", false);
        QVERIFY(!point.isEmpty());
        // The mount is noticed asynchronously; the target is set only once storage knows the id.
        QVERIFY(test::waitFor([&] { return storage.byId("usb:0b7c3f5e-4444-4c2a-9d1e-000000000004").has_value(); }));
        home.state()->settings().setTvDownloadTarget(QStringLiteral("usb:0b7c3f5e-4444-4c2a-9d1e-000000000004"));
        QCOMPARE(adapter.targetDisk(), std::optional<QString>("DiskOne"));
        const auto free = test::await(adapter.freeBytes());
        // Each && protects the dereference after it. The upper bound is the image size, 256 << 20
        // = 268435456 bytes.
        QVERIFY(free && *free && **free > 0 && **free < qint64(256) << 20);  // the disk's, not this machine's

        {
            QMutexLocker l(&folderLock);
            // Has to be set before enqueue(), since pieces may arrive from then on and the hook
            // would look below an empty folder name.
            folder = point + "/Vexo Player/Vexo Player İndirilenler";
        }
        // Catalogue items are const, so a copy gets the extension; "mkv" matches the "1.mkv" body
        // set on the fixture.
        auto movie = std::make_shared<Movie>(*std::dynamic_pointer_cast<const Movie>(home.state()->catalog()->item("movie:1")));
        movie->containerExtension = "mkv";
        const auto result = test::await(adapter.enqueue("p1", {TvDownloadRequest{movie, std::nullopt, std::nullopt}}));
        QVERIFY(result);
        QCOMPARE(result->queued, 1);
        QCOMPARE(result->diskName, std::optional<QString>("DiskOne"));
        // A copy taken at this moment; later states are asked from the service by id.
        const OfflineItem record = *service.itemFor("p1", "movie:1");
        QCOMPARE(record.bytes, qint64(body.size()));  // the probe's size, before the transfer
        const QString partial = folder + "/.part/" + record.file;
        QVERIFY(test::waitFor([&] { return service.byId(record.id)->status == OfflineStatus::done; }, 30000));
        QVERIFY2(partialSeen > 3, qPrintable(QString("%1 of %2 pieces, %3").arg(int(partialSeen)).arg(int(pieces)).arg(lastTask)));  // the pieces gathered in "<disk folder>/.part"
        QCOMPARE(int(targetSeen), 0);  // and nothing lay in the folder before the end
        QVERIFY(!QFile::exists(partial));
        QFile landed(folder + "/" + record.file);
        QVERIFY(landed.open(QIODevice::ReadOnly));
        QCOMPARE(landed.readAll(), body);
        landed.close();

        const auto &en = AppLocalizationsEn::instance();
        // Fetched anew on each call, so the checks below see the disk's present state.
        auto row = [&] { return *adapter.itemFor("p1", "movie:1"); };
        // The start and the end are checked separately, which leaves the text between them open.
        QVERIFY(tvDownloadStatus(en, row()).startsWith("4.0 MB · Deleted in 6 d 23 h"));
        QVERIFY(tvDownloadStatus(en, row()).endsWith(" · DiskOne"));
        QCOMPARE(adapter.fileOf(row()), std::optional<QString>(folder + "/" + record.file));

        QVERIFY(disks.unmount(point));
        QVERIFY(test::waitFor([&] { return storage.volumes().isEmpty(); }));
        QVERIFY(row().diskMissing);
        QCOMPARE(tvDownloadStatus(en, row()), QString("This download is on DiskOne; the disk isn't plugged in."));
        QCOMPARE(tvDownloadStatus(AppLocalizationsTr::instance(), row()),
                 QString("Bu indirme DiskOne diskinde; disk takılı değil."));
        QVERIFY(!adapter.fileOf(row()));
        QVERIFY(!adapter.targetDisk());  // downloads go to this TV meanwhile

        // The target setting is not touched again, and the file is expected at its old path, so
        // this mount has to land on the same point as the first.
        QVERIFY(!disks.mount(device, "stick", false).isEmpty());
        QVERIFY(test::waitFor([&] { return !storage.volumes().isEmpty(); }));
        QVERIFY(!row().diskMissing);
        QVERIFY(tvDownloadStatus(en, row()).endsWith(" · DiskOne"));
        QVERIFY(!tvDownloadStatus(en, row()).contains("plugged"));
        QCOMPARE(adapter.fileOf(row()), std::optional<QString>(folder + "/" + record.file));
    }
};

QTEST_GUILESS_MAIN(TestTvDownloadsDisk)
#include "tst_tv_downloads_disk.moc"
