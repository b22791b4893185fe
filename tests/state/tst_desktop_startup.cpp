/*
 * Exercises how the desktop app starts and quits: the isolated start steps, opening a saved
 * profile, wiring the download service, and the exit that may ask a question, writes the stores
 * and limits the sync. Each case gets a fresh data folder, secure-store session and AppState, then
 * drives DesktopStartup and reads the outcome from the state, the files or the root model's
 * signals. The download, sync, media source and root model objects are process-wide singletons
 * that outlive a case, so whatever a case sets on them has to be put back by the case itself or by
 * cleanup().
 */
#include "core/clock.h"
#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "desktop_startup.h"
#include "features/media/tv_media_resume.h"
#include "features/adult_lock.h"
#include "features/download_service.h"
#include "features/media/media_source_service.h"
#include "features/sync_service.h"
#include "platform/host_link.h"
#include "state/app_state.h"
#include "support/fake_iptv_source.h"
#include "support/secure_store_session.h"
#include "support/test_support.h"
#include "ui/desktop_root_model.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using namespace vexo;

class TestDesktopStartup : public QObject {
    Q_OBJECT
    std::unique_ptr<test::DataDir> m_data;
    // Declared between the folder and the state, so destruction runs state, session, folder: the
    // state goes while the things it was built on still exist. cleanup() keeps the same order for
    // the first two.
    std::unique_ptr<test::SecureStoreSession> m_secure;
    std::unique_ptr<AppState> m_state;

    // Replaces the source factory so that opening a profile gets a fake source, whatever address
    // the profile carries. The lambda shares ownership of the script, which therefore outlives
    // this function and is common to the sources made from it.
    void startState() {
        m_state = std::make_unique<AppState>();
        auto script = std::make_shared<test::FakeIptvSource::Script>();
        m_state->sourceFactory = [script](const Profile &) -> std::shared_ptr<IptvSource> {
            return std::make_shared<test::FakeIptvSource>(script);
        };
    }

    // Builds the smallest item these cases need; the status can be something other than running.
    // The key is fixed at "movie:7", so items differ only by profile and status unless the caller
    // changes more.
    static OfflineItem running(const QString &profile, OfflineStatus status = OfflineStatus::running) {
        OfflineItem i;
        i.profileId = profile;
        i.key = "movie:7";
        i.itemKey = "movie:7";
        i.status = status;
        return i;
    }

private Q_SLOTS:
    void init() {
        m_data.reset();  // restore the variable before the next folder takes it
        m_data = std::make_unique<test::DataDir>();
        // Dropped before the new one is made: a plain assignment would construct the new session
        // first and destroy the old one afterwards, so the two would overlap.
        m_secure.reset();
        m_secure = std::make_unique<test::SecureStoreSession>(QStringLiteral("startup"));
        // Last, so that the state is created with the new folder and session already in place.
        startState();
    }

    void cleanup() {
        // Some cases never initialise the state, and then there are no profiles to remove.
        if (m_state && m_state->hasSettings()) {
            // Held as a separate list, so removing a profile can't disturb the loop that walks it.
            const QList<Profile> saved = m_state->profiles().profiles();
            for (const Profile &p : saved)
                test::await(m_state->profiles().remove(p.id()));
        }
        m_state.reset();
        m_secure.reset();
        // The override and the view flag sit on singletons and would otherwise carry over into the
        // next case.
        SyncService::instance()->passOverride = {};
        DesktopRootModel::instance()->setHasView(false);
    }

    void aFailingStepIsLoggedAndTheSequenceGoesOn() {
        test::LogCapture log;
        bool after = false;
        QVERIFY(test::await(DesktopStartup::step("boom.step", []() -> QCoro::Task<> {
            throw std::runtime_error("it broke");
            // Never reached, but it makes the lambda a coroutine. The exception is then stored in
            // the task and surfaces when step() awaits it; without this line it would be thrown by
            // the call itself.
            co_return;
        })));
        DesktopStartup::stepSync("sync.boom", [] { throw std::runtime_error("sync broke"); });
        after = true;
        // An exception escaping stepSync() would have left the test function before this point.
        QVERIFY(after);
        QVERIFY(log.contains("desktop start boom.step failed: it broke"));
        QVERIFY(log.contains("desktop start sync.boom failed: sync broke"));
    }

    void bootstrapOpensTheLastProfileOrTheFirst_data() {
        QTest::addColumn<QString>("lastProfile");
        QTest::addColumn<QString>("opened");
        QTest::newRow("last profile") << "pb" << "pb";
        // "zz" matches neither saved profile, so the start falls back to the first one, "pa".
        QTest::newRow("gone last profile") << "zz" << "pa";
        QTest::newRow("no last profile") << "" << "pa";
    }
    void bootstrapOpensTheLastProfileOrTheFirst() {
        QFETCH(QString, lastProfile);
        QFETCH(QString, opened);
        {
            // A previous run saved two profiles and the last one used.
            ProfileStore store;
            QVERIFY(test::await(store.load()));
            // value() unwraps the await's result; the upsert result inside has to be falsy for the
            // test to go on.
            QVERIFY(!test::await(store.upsert(Profile("pa", "A", "http://127.0.0.1:1", "u", "p", ProfileKind::xtream))).value());
            QVERIFY(!test::await(store.upsert(Profile("pb", "B", "http://127.0.0.1:1", "u", "p", ProfileKind::xtream))).value());
            SettingsStore settings(m_data->file("settings.json"));
            QVERIFY(test::await(settings.load()));
            // The empty string of the third row stands for no last profile and is stored as
            // nullopt, not as an empty id.
            settings.setLastProfileId(lastProfile.isEmpty() ? std::nullopt : std::optional<QString>(lastProfile));
            // Flushed here so that the value is in settings.json before bootstrap() reads it
            // through a different store object.
            QVERIFY(test::await(settings.flush()));
        }
        bool shown = false;
        // The callback's assignment doubles as its return value, so it records the call and
        // reports true.
        QVERIFY(test::await(DesktopStartup::bootstrap(m_state.get(), nullptr, [&] { return shown = true; })));
        QVERIFY(shown);
        // Waited for separately, because the profile may become active only after bootstrap() has
        // finished.
        QVERIFY(test::waitFor([&] { return m_state->active().has_value(); }));
        QCOMPARE(m_state->active()->id(), opened);
    }

    void noSavedProfileOpensNothing() {
        bool shown = false;
        QVERIFY(test::await(DesktopStartup::bootstrap(m_state.get(), nullptr, [&] { return shown = true; })));
        QVERIFY(shown);
        // Gives a profile that opens late the time to show up before its absence is checked.
        test::settle(100);
        QVERIFY(!m_state->active());
        QCOMPARE(m_state->catalogStatus(), CatalogStatus::noAccount);
        // The resume store is bound to the support folder before any screen reads it.
        QVERIFY(TvMediaResume::instance()->bound());
    }

    // The start-up tells the queue which profile is open, so a queued download of it makes the
    // quit question ask; and what was queued is still there at the next start.
    void aQueuedDownloadIsKeptAcrossARestartAndHoldsTheQuit() {
        {
            ProfileStore store;
            QVERIFY(test::await(store.load()));
            QVERIFY(!test::await(store.upsert(Profile("pa", "A", "http://127.0.0.1:1", "u", "p", ProfileKind::xtream))).value());
        }
        QVERIFY(test::await(DesktopStartup::bootstrap(m_state.get(), nullptr, [] { return true; })));
        QVERIFY(test::waitFor([&] { return m_state->active().has_value(); }));
        DownloadService *d = DownloadService::instance();
        QCOMPARE(d->activeProfile(), std::optional<QString>("pa"));
        OfflineItem item = running("pa", OfflineStatus::queued);
        item.key = "movie:7";
        item.itemKey = "movie:7";
        item.title = "Film";
        item.containerExtension = "mkv";
        item.adult = true;
        item.destId = QString("nas");
        item.destName = "NAS";
        QVERIFY(d->enqueue(item));
        // The test sets no id on the item, so the queue's own copy is read back to learn it.
        const QString id = d->itemsFor("pa").value(0).id;
        QVERIFY(DesktopStartup::downloading());
        // What the quit writes (no flush of the test's own), read as the next start reads it.
        QCOMPARE(test::await(DesktopStartup::onDesktopExit(m_state.get(), false)), std::optional<bool>(true));

        // A second service object, not the singleton, so what it lists can only come from what the
        // exit wrote to disk.
        DownloadService next;
        QVERIFY(test::await(next.init(m_state->root())));
        const QList<OfflineItem> kept = next.itemsFor("pa");
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept[0].id, id);
        QCOMPARE(kept[0].key, QString("movie:7"));
        QCOMPARE(kept[0].title, QString("Film"));
        QCOMPARE(kept[0].containerExtension, QString("mkv"));
        // Not set by the test: the "7" comes from the "movie:7" key.
        QCOMPARE(kept[0].sourceId(), QString("7"));
        // Queued still, or running where the facility took it up before the quit.
        QVERIFY2(kept[0].status == OfflineStatus::queued || kept[0].status == OfflineStatus::running,
                 qPrintable(QString::number(int(kept[0].status))));
        QVERIFY(kept[0].adult);
        QCOMPARE(kept[0].destId, std::optional<QString>("nas"));
        QCOMPARE(kept[0].destName, QString("NAS"));
        QVERIFY(next.itemFor("pa", "movie:7"));
        // The singleton's queue outlasts the case; the removal is flushed so the saved queue loses
        // the item too.
        d->setActiveProfile(std::nullopt);
        test::await(d->remove(id));
        QVERIFY(test::await(d->flush()));
    }

    void bootstrapGivesTheDownloadServiceAllThreeServerProviders() {
        MediaSourceStore *servers = MediaSourceService::instance()->store();
        auto server = [](const char *id, const char *name, MediaSourceType type) {
            MediaConnection::Fields f;
            f.id = id;
            f.name = name;
            f.type = type;
            f.host = "127.0.0.1";
            return MediaConnection(f);
        };
        servers->setServersForTest({server("w", "Web", MediaSourceType::webdav), server("s", "Share", MediaSourceType::smb),
                                    server("f", "Ftp", MediaSourceType::ftp), server("d", "Tv", MediaSourceType::dlna)});
        DownloadService *d = DownloadService::instance();
        // Cleared first, since an earlier bootstrap in the same process may have set them and the
        // check below would then prove nothing.
        d->destinationsProvider = {};
        d->otherServersProvider = {};
        d->destinationById = {};
        QVERIFY(test::await(DesktopStartup::bootstrap(m_state.get(), nullptr, [] { return true; })));
        QVERIFY(d->destinationsProvider && d->otherServersProvider && d->destinationById);
        QStringList names;
        for (const auto &dest : d->destinations())
            names << dest->name();
        // Of the four servers, WebDAV and FTP become destinations, in saved order; the SMB and
        // DLNA ones are listed by otherServers() and "s" can't be found as a destination.
        QCOMPARE(names, (QStringList{"Web", "Ftp"}));
        QCOMPARE(d->otherServers(), (QList<QPair<bool, QString>>{{false, "Share"}, {true, "Tv"}}));
        QVERIFY(d->destinationById("f"));
        QCOMPARE(d->destinationById("f")->name(), QString("Ftp"));
        QVERIFY(!d->destinationById("s"));
        QVERIFY(!d->destinationById("gone"));
        // The providers read the saved servers each time they are asked.
        servers->setServersForTest({server("w2", "Other", MediaSourceType::webdav)});
        QCOMPARE(d->destinations().size(), 1);
        QVERIFY(!d->destinationById("f"));
        QVERIFY(d->destinationById("w2"));
        servers->setServersForTest({});
    }

    void aSignalWhileTheQuestionIsOpenCancelsItAndQuits() {
        QVERIFY(test::await(m_state->init()));
        QVERIFY(test::await(DownloadService::instance()->init(m_data->path())));
        m_state->settings().setMergeChannels(false);
        // A sync pass that ends at once, so the exit doesn't wait for one.
        SyncService::instance()->passOverride = []() -> QCoro::Task<> { co_return; };
        DownloadService *d = DownloadService::instance();
        d->setActiveProfile(QString("pa"));
        d->enqueue(running("pa"));
        DesktopRootModel *root = DesktopRootModel::instance();
        root->setHasView(true);
        QSignalSpy asked(root, &DesktopRootModel::confirmRequested);
        QSignalSpy answered(root, &DesktopRootModel::confirmAnswered);
        std::optional<bool> byUser, bySignal;
        // The lambda is kept in a named local because a coroutine lambda reads its captures from
        // the lambda object, which has to live until the coroutine ends.
        auto user = [&]() -> QCoro::Task<> { byUser = co_await DesktopStartup::onDesktopExit(m_state.get(), true); };
        auto t1 = user();
        // The second exit must start only once the question is open, or the two calls wouldn't
        // meet.
        QVERIFY(test::waitFor([&] { return asked.count() == 1; }));
        auto signal = [&]() -> QCoro::Task<> { bySignal = co_await DesktopStartup::onDesktopExit(m_state.get(), false); };
        auto t2 = signal();
        QVERIFY(test::waitFor([&] { return byUser && bySignal; }));
        QCOMPARE(*byUser, false);
        QCOMPARE(*bySignal, true);
        // The question was answered "no" on the user's behalf, and the stores were written.
        QCOMPARE(answered.count(), 1);
        // The first argument of both signals is the question's id, the same one answerConfirm()
        // takes.
        QCOMPARE(answered.first().at(0), asked.first().at(0));
        QCOMPARE(answered.first().at(1).toBool(), false);
        QFile f(m_data->file("settings.json"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("\"mergeChannels\":false"));
        QVERIFY(QFile::exists(m_data->file("offline.json")));
        d->setActiveProfile(std::nullopt);
        test::await(d->removeAll());
    }

    void quitWritesTheStoresAndCutsAHangingSync() {
        QVERIFY(test::await(m_state->init()));
        QVERIFY(test::await(DownloadService::instance()->init(m_data->path())));
        m_state->settings().setMergeChannels(false);
        auto hang = std::make_shared<test::Gate>();
        hang->closed = true;
        // The pass waits for a signal that nothing in this case emits, so only the time limit can
        // end it.
        SyncService::instance()->passOverride = [hang]() -> QCoro::Task<> {
            co_await qCoro(hang.get(), &test::Gate::opened);
        };
        // Installed before the exit begins, so that the exit's timer is created on the manual
        // clock.
        ManualClockScope clock;
        std::optional<bool> answer;
        auto run = [&]() -> QCoro::Task<> { answer = co_await DesktopStartup::onDesktopExit(m_state.get(), true); };
        auto task = run();
        // Settings must be on disk while the sync still hangs, and the timer must exist before
        // time moves, or the advance would pass it by.
        QVERIFY(test::waitFor([&] { return QFile::exists(m_data->file("settings.json")) && clock.clock.activeTimers() > 0; }));
        // Pins the limit at exactly 3000 ms: no answer after 2999, an answer after one more.
        clock.clock.advance(2999);
        test::settle();
        QVERIFY(!answer);
        clock.clock.advance(1);
        QVERIFY(test::waitFor([&] { return answer.has_value(); }));
        QVERIFY(*answer);
        QFile f(m_data->file("settings.json"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("\"mergeChannels\":false"));
    }

    void quitAsksOnlyWhileDownloadsOfTheActiveProfileRun_data() {
        QTest::addColumn<bool>("held");
        QTest::addColumn<QString>("itemProfile");
        QTest::addColumn<bool>("asks");
        // Only this row meets all the conditions: the queue isn't held and the item belongs to
        // "pa", the active profile. An empty itemProfile means nothing is enqueued.
        QTest::newRow("running download") << false << "pa" << true;
        QTest::newRow("nothing downloading") << false << "" << false;
        QTest::newRow("another profile's download") << false << "px" << false;
        QTest::newRow("held queue") << true << "pa" << false;
    }
    void quitAsksOnlyWhileDownloadsOfTheActiveProfileRun() {
        QFETCH(bool, held);
        QFETCH(QString, itemProfile);
        QFETCH(bool, asks);
        QVERIFY(test::await(m_state->init()));
        DownloadService *d = DownloadService::instance();
        d->setActiveProfile(QString("pa"));
        test::await(d->setQueuePaused(held));
        if (!itemProfile.isEmpty())
            d->enqueue(running(itemProfile, itemProfile == "pa" ? OfflineStatus::running : OfflineStatus::queued));
        DesktopRootModel *root = DesktopRootModel::instance();
        root->setHasView(true);
        QSignalSpy asked(root, &DesktopRootModel::confirmRequested);
        std::optional<bool> answer;
        auto run = [&]() -> QCoro::Task<> { answer = co_await DesktopStartup::onDesktopExit(m_state.get(), true); };
        auto task = run();
        if (asks) {
            QVERIFY(test::waitFor([&] { return asked.count() == 1; }));
            QCOMPARE(asked.first().at(1).toString(), QString("Downloads in Progress"));
            // A second request while the prompt is open is cancelled at once.
            std::optional<bool> second;
            auto again = [&]() -> QCoro::Task<> { second = co_await DesktopStartup::onDesktopExit(m_state.get(), true); };
            auto t2 = again();
            QVERIFY(test::waitFor([&] { return second.has_value(); }));
            QCOMPARE(*second, false);
            // Answering no makes the first exit return false, so the app stays open.
            root->answerConfirm(asked.first().at(0).toInt(), false);
            QVERIFY(test::waitFor([&] { return answer.has_value(); }));
            QCOMPARE(*answer, false);
        } else {
            QVERIFY(test::waitFor([&] { return answer.has_value(); }, vexo::test::kHangMs));
            QCOMPARE(asked.count(), 0);
            QCOMPARE(*answer, true);
        }
        // Undoes the active profile, the pause of the "held queue" row and the items, which later
        // cases would otherwise inherit.
        d->setActiveProfile(std::nullopt);
        test::await(d->setQueuePaused(false));
        test::await(d->removeAll());
    }
};

// Runs on a core application without a GUI; the root model is used here through its signals and
// calls alone, with no window.
QTEST_GUILESS_MAIN(TestDesktopStartup)
#include "tst_desktop_startup.moc"
