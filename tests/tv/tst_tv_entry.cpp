// The TV entry: the multicast hooks around a LAN scan, the guarded TV start and the size probe
// of the TV downloads front.
#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "features/download_service.h"
#include "fixtures/provider_fixture.h"
#include "platform/host_link.h"
#include "state/app_state.h"
#include "support/fake_iptv_source.h"
#include "support/secure_store_session.h"
#include "support/test_support.h"
#include "app_entry.h"
#include "tv/tv_app.h"
#include "tv/tv_downloads_adapter.h"
#include "tv/tv_media_adapter.h"

#include <vexo/abi/host_bridge.h>

#include <QFile>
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
        TvMediaAdapter::beforeDiscovery = {};
        TvMediaAdapter::afterDiscovery = {};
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
        QVERIFY(test::await(TvMediaAdapter::aroundDiscovery(scan)));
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
                co_await TvMediaAdapter::aroundDiscovery([]() -> QCoro::Task<> {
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
        QTest::newRow("with the downloads front") << true;
        QTest::newRow("a failing step") << false;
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
        TvDownloadsAdapter adapter(&service, [](QString, qint64) -> QCoro::Task<std::optional<qint64>> {
            co_return std::nullopt;
        });
        test::LogCapture log;
        int shown = 0;
        QVERIFY(test::await(runTvApp(&state, withAdapter ? &adapter : nullptr, [&shown] {
            ++shown;
            return true;
        })));
        QCOMPARE(shown, 1);
        QCOMPARE(platformTag(), QString("android-tv"));
        QVERIFY(test::waitFor([&] { return state.active() && state.active()->id() == "pb"; }));
        if (withAdapter) {
            QCOMPARE(tvDownloads(), &adapter);
            QVERIFY(service.initialized());
            QCOMPARE(service.activeProfile(), std::optional<QString>("pb"));  // the opened profile's queue
        } else {
            QVERIFY(log.contains("runTvApp downloads.init failed: no downloads adapter"));
        }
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
