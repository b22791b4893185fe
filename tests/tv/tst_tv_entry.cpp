// The TV entry: the multicast hooks around a LAN scan, the guarded TV start and the size probe
// of the TV downloads front.
#include "app_entry.h"
#include "core/clock.h"
#include "core/text_helpers.h"
#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "features/download_service.h"
#include "features/media/tv_media_adapter.h"
#include "features/media/tv_media_resume.h"
#include "features/recording/tv_recorder.h"
#include "features/storage/tv_storage.h"
#include "features/storage/tv_usb_media_backend.h"
#include "features/tv_downloads_adapter.h"
#include "fixtures/provider_fixture.h"
#include "l10n/ui_language.h"
#include "platform/host_link.h"
#include "platform/platform_tag.h"
#include "platform/tv_autostart.h"
#include "plugins/tv_autostart_plugin.h"
#include "state/app_state.h"
#include "support/fake_iptv_source.h"
#include "support/secure_store_session.h"
#include "support/test_support.h"
#include "tv/downloads/tv_recording_notices.h"
#include "tv/toolkit/tv_notices.h"
#include "tv/tv_app.h"

#include <vexo/abi/host_bridge.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

namespace {

QByteArray fileBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

Profile xtream(const QString &id) {
    return Profile(id, "Profile " + id, "http://127.0.0.1:1", "user", "pass", ProfileKind::xtream);
}

}  // namespace

class TestTvEntry : public QObject {
    Q_OBJECT
    std::unique_ptr<test::DataDir> m_data;
    std::unique_ptr<test::SecureStoreSession> m_secure;

private Q_SLOTS:
    void init() {
        m_data.reset();  // restore the variable before the next folder takes it
        m_data = std::make_unique<test::DataDir>();
        m_secure.reset();
        m_secure = std::make_unique<test::SecureStoreSession>(QStringLiteral("tv"));
    }
    void cleanup() {
        TvMediaAdapter::beforeScan = {};
        TvMediaAdapter::afterScan = {};
        m_secure.reset();
    }

    void theMulticastLockWrapsTheScan_data() {
        QTest::addColumn<int>("reply");  // -1: no handler, 0: a value, 1: an error
        QTest::newRow("no native handler") << -1;
        QTest::newRow("granted") << 0;
        QTest::newRow("refused") << 1;
    }
    void theMulticastLockWrapsTheScan() {
        QFETCH(int, reply);
        QStringList seen;
        if (reply >= 0) {
            m_secure->messenger().setHandler(abi::Side::Host, "vexotv/multicast",
                                    [&seen, reply](const abi::MethodCall &call, abi::Reply answer) {
                                        seen << call.method;
                                        answer(reply == 0 ? abi::MethodResult::success()
                                                          : abi::MethodResult::error("denied", "no lock"));
                                    });
        }
        wireTvMulticastLock();
        auto scan = [&seen]() -> QCoro::Task<> {
            seen << "scan";
            co_return;
        };
        QVERIFY(test::await(TvMediaAdapter::aroundScan(scan)));
        QCOMPARE(seen, reply >= 0 ? QStringList({"acquire", "scan", "release"}) : QStringList({"scan"}));
    }

    void aFailedScanStillReleasesTheLock() {
        QStringList seen;
        m_secure->messenger().setHandler(abi::Side::Host, "vexotv/multicast", [&seen](const abi::MethodCall &call, abi::Reply answer) {
            seen << call.method;
            answer(abi::MethodResult::success());
        });
        wireTvMulticastLock();
        bool failed = false;
        auto run = [&]() -> QCoro::Task<> {
            try {
                co_await TvMediaAdapter::aroundScan([]() -> QCoro::Task<> {
                    throw std::runtime_error("scan broke");
                    co_return;
                });
            } catch (const std::runtime_error &) {
                failed = true;
            }
        };
        QVERIFY(test::await(run()));
        QVERIFY(failed);
        QCOMPARE(seen, QStringList({"acquire", "release"}));
    }

    void theTvStartOpensTheLastProfileAndShowsTheRoot_data() {
        QTest::addColumn<bool>("withAdapter");
        // The failing start first: the front is process-wide and set once.
        QTest::newRow("a failing downloads start") << false;
        QTest::newRow("with the downloads front") << true;
    }
    void theTvStartOpensTheLastProfileAndShowsTheRoot() {
        QFETCH(bool, withAdapter);
        {
            QFile f(m_data->file("settings.json"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(R"({"lastProfile":"pb","usageAnalytics":false})");
        }
        AppState state;
        auto script = std::make_shared<test::FakeIptvSource::Script>();
        state.sourceFactory = [script](const Profile &) -> std::shared_ptr<IptvSource> {
            return std::make_shared<test::FakeIptvSource>(script);
        };
        {
            ProfileStore saved;
            QVERIFY(test::await(saved.load()));
            QVERIFY(!test::await(saved.upsert(xtream("pa"))).value());
            QVERIFY(!test::await(saved.upsert(xtream("pb"))).value());
        }
        DownloadService service;
        TvDownloadsAdapter adapter(&service, [](QString, HttpHeaders, qint64) -> QCoro::Task<std::optional<qint64>> {
            co_return std::nullopt;
        });
        // The host's start-on-boot and storage sides, in the order the start-up reaches them.
        QStringList order;
        m_secure->messenger().setHandler(abi::Side::Host, "vexotv/autostart", [&](const abi::MethodCall &c, abi::Reply r) {
            order << "autostart." + c.method;
            r(abi::MethodResult::success());
        });
        m_secure->messenger().setHandler(abi::Side::Host, "vexotv/storage", [&](const abi::MethodCall &c, abi::Reply r) {
            order << "storage." + c.method + (service.initialized() ? " after downloads.init" : "");
            r(abi::MethodResult::error("Failed", "no disks here"));
        });
        test::LogCapture log;
        int shown = 0;
        QVERIFY(test::await(runTvApp(&state, withAdapter ? &adapter : nullptr, [&shown] {
            ++shown;
            return true;
        })));
        QCOMPARE(shown, 1);
        QCOMPARE(platformTag(), QString("android-tv"));
        QVERIFY(tvUsbMediaBackend());
        QCOMPARE(tvMediaBackend(), static_cast<TvMediaBackend *>(tvUsbMediaBackend()));
        QVERIFY(qobject_cast<TvMediaAdapter *>(tvUsbMediaBackend()->adapter()));
        QVERIFY(TvMediaResume::instance()->bound());
        QVERIFY(test::waitFor([&] { return state.active() && state.active()->id() == "pb"; }));
        if (withAdapter) {
            QCOMPARE(tvDownloads(), &adapter);
            QVERIFY(service.initialized());
            QCOMPARE(service.activeProfile(), std::optional<QString>("pb"));  // the opened profile's queue
        } else {
            QVERIFY(log.contains("runTvApp downloads.init failed: no downloads adapter"));
            QCOMPARE(tvDownloads(), nullptr);
        }
        QVERIFY(TvStorage::instance()->initialized());
        if (!withAdapter) {
            // The storage is started once per process: only the first start asks the host.
            QCOMPARE(order, (QStringList{"autostart.setEnabled", "storage.formatCaps", "storage.volumes"}));
            QVERIFY(log.contains("[Vexo][disk] storage.init: 0 volumes, 0 unreadable"));
        }
        QVERIFY(TvStorage::instance()->volumes().isEmpty());  // a failing storage side: no disks, no failure
        m_secure->messenger().setHandler(abi::Side::Host, "vexotv/autostart", {});
        m_secure->messenger().setHandler(abi::Side::Host, "vexotv/storage", {});
        QVERIFY(test::waitFor([] { return TvRecorder::instance()->loaded(); }));
        for (const QString &line : log.lines())
            if (line.contains("runTvApp") && !line.contains("downloads.init"))
                QFAIL(qPrintable(line));
        const QList<Profile> saved = state.profiles().profiles();
        for (const Profile &p : saved)
            test::await(state.profiles().remove(p.id()));
    }

    // The real TV entry's exit handler: the user store and the settings are on disk before it
    // grants the exit.
    void theTvExitWritesTheStoresFirst() {
        {
            QFile f(m_data->file("settings.json"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(R"({"usageAnalytics":false})");
            ProfileStore saved;
            QVERIFY(test::await(saved.load()));
            QVERIFY(!test::await(saved.upsert(xtream("tv1"))).value());
        }
        AppState *state = AppState::instance();
        auto script = std::make_shared<test::FakeIptvSource::Script>();
        state->sourceFactory = [script](const Profile &) -> std::shared_ptr<IptvSource> {
            return std::make_shared<test::FakeIptvSource>(script);
        };
        abi::ExitRequestHandler handler;
        abi::HostBridge bridge;
        bridge.messenger = &m_secure->messenger();
        bridge.setExitRequestHandler = [&](abi::ExitRequestHandler h) { handler = std::move(h); };
        QCOMPARE(startTv(&bridge), 0);
        QVERIFY(handler);
        QVERIFY(test::waitFor([&] { return state->user() != nullptr; }, vexo::test::kHangMs));
        state->settings().setMergeChannels(false);
        state->user()->toggleFavorite("live:7");
        std::optional<bool> granted;
        QByteArray settingsAtExit, userAtExit;
        handler(abi::ExitReason::Signal, [&](bool quit) {
            granted = quit;
            settingsAtExit = fileBytes(m_data->file("settings.json"));
            userAtExit = fileBytes(m_data->file("user_tv1.json"));
        });
        QVERIFY(test::waitFor([&] { return granted.has_value(); }));
        QVERIFY(*granted);
        QVERIFY(settingsAtExit.contains("\"mergeChannels\":false"));
        QVERIFY(userAtExit.contains("live:7"));
        test::await(state->profiles().remove("tv1"));
    }

    // A saved last profile that is gone: the first saved profile opens.
    void aMissingLastProfileOpensTheFirstSaved() {
        {
            QFile f(m_data->file("settings.json"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(R"({"lastProfile":"gone","usageAnalytics":false})");
        }
        AppState state;
        auto script = std::make_shared<test::FakeIptvSource::Script>();
        state.sourceFactory = [script](const Profile &) -> std::shared_ptr<IptvSource> {
            return std::make_shared<test::FakeIptvSource>(script);
        };
        {
            ProfileStore saved;
            QVERIFY(test::await(saved.load()));
            QVERIFY(!test::await(saved.upsert(xtream("first"))).value());
            QVERIFY(!test::await(saved.upsert(xtream("second"))).value());
        }
        QVERIFY(test::await(runTvApp(&state, nullptr, [] { return true; })));
        QVERIFY(test::waitFor([&] { return state.active() && state.active()->id() == "first"; }));
        for (const Profile &p : state.profiles().profiles())
            test::await(state.profiles().remove(p.id()));
    }

    // A failing step's line goes through the redaction: a link with a password never reaches the log.
    void aFailingStepIsLoggedRedacted() {
        test::LogCapture log;
        QVERIFY(test::await(tvGuard("app.init", []() -> QCoro::Task<> {
            throw std::runtime_error("cannot read http://host.example:8080/get.php?username=alice&password=s3cretPw");
            co_return;
        })));
        tvGuardSync("sync.init", [] { throw std::runtime_error("http://bob:hunter2pass@host.example/list.m3u"); });
        QVERIFY(log.contains("runTvApp app.init failed: cannot read"));
        QVERIFY(log.contains("runTvApp sync.init failed:"));
        for (const QString &line : log.lines()) {
            QVERIFY2(!line.contains("s3cretPw"), qPrintable(line));
            QVERIFY2(!line.contains("hunter2pass"), qPrintable(line));
        }
    }

    void subtitleSettingsAreOffOnTizenOnly() {
        const QString before = platformTag();
        for (const char *tag : {"android-tv", "desktop", "tizen"}) {
            setPlatformTag(QString::fromLatin1(tag));
            QCOMPARE(tvSubtitleSettings(), QByteArray(tag) != "tizen");
        }
        setPlatformTag(before);
    }

    void theNoticeTexts_data() {
        QTest::addColumn<int>("kind");  // 0 disk added, 1 disk removed, 2..: recorder events
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("fs");
        QTest::addColumn<int>("event");
        QTest::addColumn<int>("clip");  // 0: not a clip
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("turkish");
        QTest::newRow("removed") << 1 << false << "" << 0 << 0 << "" << "USB unplugged." << "USB çıkarıldı.";
        QTest::newRow("read-only")
            << 0 << true << "ntfs" << 0 << 0 << ""
            << "USB plugged in but can't be written to (read-only). Its videos can be watched; use an exFAT disk to record."
            << "USB takıldı ama yazılamıyor (salt okunur). Videoları izlenebilir; kayıt için exFAT biçimli bir disk kullanın.";
        QTest::newRow("writable, no format") << 0 << false << "" << 0 << 0 << ""
                                             << "USB plugged in (FREE free): recordings and downloads can go there."
                                             << "USB takıldı (FREE boş): kayıt ve indirmeler buraya yapılabilir.";
        QTest::newRow("writable, exFAT") << 0 << false << "exfat" << 0 << 0 << ""
                                         << "USB plugged in (FREE free, exFAT): recordings and downloads can go there."
                                         << "USB takıldı (FREE boş, exFAT): kayıt ve indirmeler buraya yapılabilir.";
        QTest::newRow("writable, ext4") << 0 << false << "ext4" << 0 << 0 << ""
                                        << "USB plugged in (FREE free, EXT4): recordings and downloads can go there."
                                        << "USB takıldı (FREE boş, EXT4): kayıt ve indirmeler buraya yapılabilir.";
        QTest::newRow("saved to this TV") << 2 << false << "" << int(TvRecordEvent::saved) << 0 << "tv"
                                          << "Recording of News saved to This TV" << "News kaydı Bu TV içine kaydedildi";
        QTest::newRow("clip saved to a server") << 2 << false << "" << int(TvRecordEvent::saved) << 30 << "nas"
                                                << "News: the last 30 s saved to Home NAS"
                                                << "News: son 30 sn Home NAS içine kaydedildi";
        QTest::newRow("upload failed")
            << 2 << false << "" << int(TvRecordEvent::failed) << 0 << "nas"
            << "The recording of News couldn't reach Home NAS. It stays on this TV and is sent again next time."
            << "News kaydı Home NAS hedefine gönderilemedi. Bu TV'de duruyor, bir sonraki açılışta yeniden gönderilecek.";
        QTest::newRow("clip failed") << 2 << false << "" << int(TvRecordEvent::clipFailed) << 60 << "tv"
                                     << "The last 60 s of News couldn't be saved." << "News kanalının son 60 sn'si kaydedilemedi.";
    }
    void theNoticeTexts() {
        QFETCH(int, kind);
        QFETCH(bool, readOnly);
        QFETCH(QString, fs);
        QFETCH(int, event);
        QFETCH(int, clip);
        QFETCH(QString, target);
        QFETCH(QString, english);
        QFETCH(QString, turkish);
        for (const bool tr : {false, true}) {
            QString got;
            if (kind < 2) {
                const TvVolume v{QStringLiteral("usb:1"), QStringLiteral("USB"), m_data->path(), std::nullopt, readOnly, fs, std::nullopt};
                got = tvDiskNoticeText(kind == 0, v, qint64(5) << 30, tr);
            } else {
                TvRecording r;
                r.channel = QStringLiteral("News");
                r.target = target;
                r.targetName = target == "tv" ? QString() : QStringLiteral("Home NAS");
                if (clip > 0)
                    r.clipSeconds = clip;
                got = tvRecordingNoticeText(TvRecordEvent(event), r, tr);
            }
            QString want = tr ? turkish : english;
            want.replace("FREE", formatBytes(qint64(5) << 30));
            QCOMPARE(got, want);
        }
    }

    // The notice line: the second event replaces the first, a hidden adult recording shows none,
    // events without a host on screen are dropped, and a notice goes after its time.
    void theNoticesFollowTheEvents() {
        ManualClockScope clock;
        TvNotices &notices = *TvNotices::instance();
        const int serial = notices.serial();
        TvStorage storage;
        TvRecorder recorder;
        listenTvRecordings(&storage, &recorder, &notices);
        listenTvRecordings(&storage, &recorder, &notices);  // once only
        const TvVolume usb{QStringLiteral("usb:1"), QStringLiteral("USB"), m_data->path(), std::nullopt, true, {}, std::nullopt};

        storage.announce(true, usb);
        QVERIFY(!notices.shown());  // no host yet: dropped, not queued
        QObject host;
        notices.attachHost(&host);
        QVERIFY(!notices.shown());

        storage.announce(true, usb);
        QVERIFY(notices.shown());
        QCOMPARE(notices.serial(), serial + 1);
        storage.announce(false, usb);
        QCOMPARE(notices.text(), QString("USB unplugged."));
        QCOMPARE(notices.serial(), serial + 2);
        clock.clock.advance(kTvDiskNoticeMs - 1);
        QVERIFY(notices.shown());
        clock.clock.advance(1);
        QVERIFY(!notices.shown());

        TvRecording adult;
        adult.channel = QStringLiteral("XXX Night");
        adult.adult = true;
        QVERIFY(adult.hidden());  // adult content is not shown without the setting
        recorder.report(TvRecordEvent::saved, adult);
        QVERIFY(!notices.shown());
        TvRecording news;
        news.channel = QStringLiteral("News");
        recorder.report(TvRecordEvent::saved, news);
        QVERIFY(notices.shown());
        QCOMPARE(notices.text(), QString("Recording of News saved to This TV"));
        clock.clock.advance(kTvRecordingNoticeMs);
        QVERIFY(!notices.shown());

        // A short confirmation: 2 s, replacing what shows.
        QVERIFY(notices.show("first"));
        QVERIFY(notices.show("second"));
        QCOMPARE(notices.text(), QString("second"));
        clock.clock.advance(TvNotices::kShortMs - 1);
        QVERIFY(notices.shown());
        clock.clock.advance(1);
        QVERIFY(!notices.shown());
        notices.detachHost(&host);
        QVERIFY(!notices.show("nobody sees this"));
    }

    // Start on boot: the host's plug-in writes and removes an XDG autostart entry.
    void autostartWritesAndRemovesTheEntry() {
        QTemporaryDir config;
        const QByteArray before = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        const QString entry = config.path() + "/autostart/vexo-player-tv.desktop";
        QCOMPARE(host::TvAutostartPlugin::entryPath(), entry);

        // No plug-in serves the channel: the call does nothing and does not fail.
        QVERIFY(test::await(TvAutostart::setEnabled(true)));
        QVERIFY(!QFile::exists(entry));

        host::TvAutostartPlugin plugin;
        host::PluginRegistrar registrar{plugin.registrationKey(), &m_secure->messenger(), nullptr};
        plugin.registerWith(registrar);
        QVERIFY(test::await(TvAutostart::setEnabled(true)));
        QVERIFY(QFile::exists(entry));
        const QByteArray text = fileBytes(entry);
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        QVERIFY(text.contains("\nType=Application\n"));
        QVERIFY(text.contains("\nExec=vexo-player --tv\n"));
        QVERIFY(test::await(TvAutostart::setEnabled(false)));
        QVERIFY(!QFile::exists(entry));
        QVERIFY(test::await(TvAutostart::setEnabled(false)));  // nothing to remove: fine

        // A folder that cannot be made: the plug-in answers its error, which the call ignores.
        QFile blocker(config.path() + "/file");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        qputenv("XDG_CONFIG_HOME", (config.path() + "/file").toUtf8());
        test::LogCapture log;
        QVERIFY(test::await(TvAutostart::setEnabled(true)));
        QVERIFY(log.contains("start on boot not changed: autostart_failed"));

        m_secure->messenger().setHandler(abi::Side::Host, "vexotv/autostart", {});
        if (before.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", before);
    }

    void theSizeProbe_data() {
        QTest::addColumn<QString>("path");  // "" : an address of another scheme
        QTest::addColumn<qint64>("size");    // -1: none
        QTest::newRow("a stream") << "/movie/fixture-user/fixture-pass/1.mkv" << qint64(4096);
        QTest::newRow("refused stream") << "/movie/someone/else/1.mkv" << qint64(-1);
        QTest::newRow("a file") << "/files/a.mp4" << qint64(1234);
        QTest::newRow("missing") << "/nothing-here" << qint64(-1);
        QTest::newRow("ftp") << "" << qint64(-1);
    }
    void theSizeProbe() {
        QFETCH(QString, path);
        QFETCH(qint64, size);
        test::ProviderFixture fixture;
        fixture.setFile("/files/a.mp4", QByteArray(1234, 'x'), "video/mp4");
        const QString url = path.isEmpty() ? QString("ftp://127.0.0.1/a.mp4") : fixture.baseUrl() + path;
        const auto got = test::await(probeDownloadSize(url, 2000));
        QVERIFY(got.has_value());
        QCOMPARE(got->value_or(-1), size);
    }
};

QTEST_GUILESS_MAIN(TestTvEntry)
#include "tst_tv_entry.moc"
