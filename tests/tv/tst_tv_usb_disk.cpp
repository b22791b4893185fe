// The USB backend on a real disk: an ext4 image on a loop device, mounted in this process's own
// mount namespace and reported by the Linux storage layer. The app's folder lies at the disk's
// top there; it shows once, and libmpv plays a video from the disk through `resolveUrl`.
#include "features/storage/tv_storage.h"
#include "features/storage/tv_usb_media_backend.h"
#include "platform/host_link.h"
#include "platform/linux_storage.h"
#include "player/engine_player.h"
#include "player/media_fixture.h"
#include "player/mpv_engine.h"
#include "player/player_slot.h"
#include "support/fake_tv_media_backend.h"
#include "support/loop_disks.h"
#include "support/test_support.h"

#include <vexo/abi/method_channel.h>

#include <QDBusConnection>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

namespace {

QStringList names(const QList<TvServerEntry> &entries) {
    QStringList out;
    for (const TvServerEntry &e : entries)
        out << e.name;
    return out;
}

// Runs the task to its end and returns the text of the exception it threw, or nullopt when it
// threw none. `out` and `done` are captured by reference, so the function waits for `done` before
// it returns.
std::optional<QString> failureOf(QCoro::Task<QList<TvServerEntry>> task) {
    std::optional<QString> out;
    bool done = false;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (const TvFileSystemException &e) {
            out = e.message();
        } catch (const std::exception &e) {
            out = QString::fromUtf8(e.what());
        }
        // Set after both handlers, so a task that throws ends the wait just as one that succeeds.
        done = true;
    };
    // The coroutine reaches its captures through the lambda object, so `runner` has to be a named
    // local that outlives it, not a lambda called in place.
    auto t = runner();
    test::waitFor([&] { return done; });
    return out;
}

}  // namespace

class TestTvUsbDisk : public QObject {
    Q_OBJECT
    bool m_namespace = false;
    // Holds the clip outside the loop disk, so its size can be compared with what the disk's
    // listing reports.
    QTemporaryDir m_media;

private Q_SLOTS:
    void initTestCase() {
        // The result is kept and not asserted here: without the rights to mount, the test below is
        // skipped, not failed.
        m_namespace = test::privateMountNamespace();
        // Null outputs let mpv decode and advance its clock with no display or sound device. They
        // are set before the engine is created.
        MpvEngine::setGlobalOptions({{"vo", "null"}, {"ao", "null"}});
    }

    void aLoopDiskListsAndPlays() {
        if (!m_namespace)
            QSKIP("needs root and a mount namespace of its own");
        QVERIFY2(test::makeMedia(m_media.filePath("clip.mp4"), 6), "ffmpeg could not make the clip");
        test::LoopDisks disks;
        const QString uuid = "0b7c3f5e-5555-4c2a-9d1e-000000000115";
        // The label and UUID written by mkfs are the ones expected back: "Films" as the
        // connection's name, and the UUID after "usb:" as its id.
        const QString device = disks.attach("media", 64, {"mkfs.ext4", "-q", "-F", "-L", "Films", "-U", uuid});
        if (device.isEmpty())
            QSKIP("no free loop device");
        const QString point = disks.mount(device, "media", false);
        QVERIFY(!point.isEmpty());
        // Two folders share one name on purpose: the `Android` at the disk's top must be left out
        // of the listing, while this one inside `Movies` must stay.
        QVERIFY(QDir().mkpath(point + "/Movies/Android"));
        QVERIFY(QDir().mkpath(point + "/Android"));
        QVERIFY(QFile::copy(m_media.filePath("clip.mp4"), point + "/Movies/Clip.MP4"));
        QVERIFY(QFile::copy(m_media.filePath("clip.mp4"), point + "/.hidden.mp4"));

        abi::Messenger messenger;
        LinuxStorageOptions options;
        // A QDBusConnection made from a name nobody connected is a disconnected one, so the result
        // doesn't depend on a bus or on the services running there.
        options.bus = QDBusConnection(QStringLiteral("vexo-no-bus"));
        // Only the loop device counts as removable, which keeps the machine's other disks out and
        // lets the test expect exactly one connection.
        options.removable = [device](const QString &d) { return d == device; };
        options.settleMs = 20;
        LinuxStorageHost host(&messenger, options);
        // TvStorage is handed no messenger and reaches the host through this link, so the link is
        // attached before `init()`.
        HostLink::attachMessenger(&messenger);
        TvStorage storage;
        QVERIFY(test::await(storage.init()));
        TvUsbMediaBackend usb(std::make_unique<test::FakeTvMediaBackend>(), &storage);
        QVERIFY(test::await(usb.loadConnections()));
        QCOMPARE(usb.connections().size(), 1);
        const TvServerConnection disk = usb.connections().first();
        QCOMPARE(disk.id, "usb:" + uuid);
        QCOMPARE(disk.name, QString("Films"));
        QCOMPARE(disk.kind, TvServerKind::usb);

        // The first refresh made the app's folder right at the top: one entry for it, first.
        QVERIFY(QFileInfo(point + "/Vexo Player").isDir());
        QCOMPARE(*test::await(usb.readAccess(disk)), (TvUsbMediaBackend::ReadAccess{true, TvReadMode::permission}));
        QCOMPARE(usb.ownFolderOf(disk), QString("Vexo Player"));
        const auto top = test::await(usb.list(disk, std::nullopt));
        QVERIFY(top);
        QCOMPARE(top->first().name, QString("Vexo Player"));
        QCOMPARE(top->first().id, point + "/Vexo Player");
        // Only the app's folder has a checked position; the others are sorted first, so their
        // order on the disk doesn't matter. `Android` and `.hidden.mp4` must be missing, while
        // `lost+found`, which mkfs.ext4 creates, is listed.
        QStringList rest = names(*top).mid(1);
        rest.sort();
        QCOMPARE(rest, (QStringList{"Movies", "lost+found"}));
        const auto movies = test::await(usb.list(disk, point + "/Movies"));
        QCOMPARE(names(*movies).size(), 2);
        QVERIFY(names(*movies).contains("Android"));  // kept below the top
        TvServerEntry clip;
        for (const TvServerEntry &e : *movies)
            if (!e.isFolder)
                clip = e;
        QCOMPARE(clip.name, QString("Clip.MP4"));
        QCOMPARE(clip.size, std::optional<qint64>(QFileInfo(m_media.filePath("clip.mp4")).size()));

        const auto url = test::await(usb.resolveUrl(disk, clip));
        // Two optionals are nested here: the outer one comes from the await, the inner one from
        // the backend. Both must be set before `**url` is read.
        QVERIFY(url && *url);
        QCOMPARE(**url, point + "/Movies/Clip.MP4");
        auto engine = createEngine(PlayerSlot::configFor(false));
        QStringList errors;
        // Connected before `open()`, so errors raised while the file is loading are collected too.
        QObject::connect(engine.get(), &EnginePlayer::errorOccurred, [&](const QString &e) { errors << e; });
        QVERIFY(test::await(engine->open(EngineMedia{**url, std::nullopt, std::nullopt}), 20000));
        QVERIFY(test::waitFor([&] { return engine->playing() && engine->position() > 1000; }));
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join("; ")));
        // An open file keeps a mount busy, so the engine has to go before the disk can be
        // unmounted.
        engine.reset();

        // Unplugged: the listing says so. The player lets go of the file on its own thread.
        QVERIFY(test::waitFor([&] { return disks.unmount(point); }));
        // No refresh is requested: the host has to notice the unmount and pass it on by itself.
        QVERIFY(test::waitFor([&] { return !storage.byId(disk.id); }));
        QVERIFY(usb.connections().isEmpty());
        QCOMPARE(failureOf(usb.list(disk, std::nullopt)), std::optional<QString>("unplugged"));
        // `messenger` is a local, so the link to it is dropped before it goes out of scope.
        HostLink::detach();
    }
};

// A QCoreApplication is enough, since video goes to mpv's null output and no window is opened.
QTEST_GUILESS_MAIN(TestTvUsbDisk)
#include "tst_tv_usb_disk.moc"
