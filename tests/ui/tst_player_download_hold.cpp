// The player screen's download hold on a single-connection account: a provider stream pauses the
// running download and closing the screen resumes it; a local copy holds nothing; opening the
// network player closes that screen and the download runs again.
#include "features/download_service.h"
#include "../player/player_screen_fixture.h"
#include "support/fake_download_facility.h"
#include "support/secure_store_session.h"
#include "support/test_support.h"
#include "player/open_playbacks.h"
#include "ui/netplayer/network_player_model.h"
#include "ui/player/player_screen_model.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

// One download is queued in initTestCase and shared by the tests. Each expects to find it running
// and has to leave it so, and each clears the fake's call list first, so that it compares only the
// calls it caused.
class TestPlayerDownloadHold : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    std::unique_ptr<test::SecureStoreSession> m_secure;
    std::shared_ptr<test::FakeIptvSource::Script> m_script = std::make_shared<test::FakeIptvSource::Script>();
    std::vector<ChannelPtr> m_channels;
    QTemporaryDir m_queue;
    // Not owned: the download service takes the facility over in initTestCase, and this pointer
    // stays behind to read its calls and send reports.
    test::FakeDownloadFacility *m_f = nullptr;
    QString m_id;

    DownloadService *d() { return DownloadService::instance(); }

private Q_SLOTS:
    void initTestCase() {
        m_secure = std::make_unique<test::SecureStoreSession>(QStringLiteral("download-hold"));
        m_script->live = {"News One", "Sport Two"};
        // One connection is the case under test: the stream and the download cannot both have it.
        m_script->account.maxConnections = 1;
        // The wait ends when both scripted channels are in the catalog; the copy taken next would
        // otherwise be short.
        QVERIFY(test::openFakeProvider(m_script, {test::fakeProfile("pa")},
                                       [] { return AppState::instance()->catalog()->channels().size() == 2; }));
        m_channels = AppState::instance()->catalog()->channels();
        auto f = std::make_unique<test::FakeDownloadFacility>();
        // Taken before the move, after which f is empty.
        m_f = f.get();
        d()->setFacility(std::move(f));
        QVERIFY(test::await(d()->init(m_queue.path())));
        d()->streamUrlFor = [](const OfflineItem &) { return std::optional<QString>("http://127.0.0.1:9/movie/1.mp4"); };
        // The same id as the opened profile and as the item's profileId below; the three have to
        // agree.
        d()->setActiveProfile(QString("pa"));
        OfflineItem i;
        i.profileId = "pa";
        i.key = "movie:1";
        i.itemKey = "movie:1";
        i.title = "Film";
        QVERIFY(d()->enqueue(i));
        // value(0) gives a default item for an empty list instead of reading out of range.
        m_id = d()->itemsFor("pa").value(0).id;
        // The starting point the tests rely on.
        QCOMPARE(d()->byId(m_id)->status, OfflineStatus::running);
    }

    void cleanupTestCase() {
        // The hook is static and a failed check leaves a test early, so it is cleared here too.
        PlayerScreenModel::localPathOf = nullptr;
        test::await(d()->removeAll());
        test::removeSavedProfiles();
    }

    void aProviderStreamPausesTheDownloadUntilTheScreenCloses() {
        m_f->calls.clear();
        {
            // The inner block is the life of the screen: its end destroys the fake screen, and
            // that is the closing under test.
            test::FakeScreen s(test::liveRoute(m_channels));
            QVERIFY(s.model.heldDownloads());
            QVERIFY(d()->holdingForPlayback());
            QCOMPARE(m_f->calls, QStringList({"pause:" + m_id}));
            // The pause call is only a request. The test plays the facility's part and reports the
            // pause as done, and the item is checked after that.
            m_f->report(m_id, DownloadTaskStatus::paused);
            QCOMPARE(d()->byId(m_id)->status, OfflineStatus::paused);
        }
        // Gives work queued by the closing a chance to run before the hold is checked.
        test::settle(20);
        QVERIFY(!d()->holdingForPlayback());
        // The exact list shows one pause and one resume, in that order, with nothing repeated.
        QCOMPARE(m_f->calls, QStringList({"pause:" + m_id, "resume:" + m_id}));
        QCOMPARE(d()->byId(m_id)->status, OfflineStatus::running);
    }

    void theNetworkPlayerClosesTheIptvPlayerAndTheDownloadRunsAgain() {
        m_f->calls.clear();
        // This screen lives to the end of the test, so the resume checked below cannot come from
        // its destructor, only from the screen being told to leave.
        test::FakeScreen s(test::liveRoute(m_channels));
        s.showPlaying(1000);
        QVERIFY(d()->holdingForPlayback());
        m_f->report(m_id, DownloadTaskStatus::paused);
        // With null nothing is left out, so this confirms that the IPTV screen is registered as an
        // open playback before the network player looks for others.
        QVERIFY(OpenPlaybacks::othersThan(nullptr));
        NetworkPlayerScreen in;
        in.url = QStringLiteral("http://127.0.0.1:9/home/film.mkv");
        in.title = QStringLiteral("film.mkv");
        // Declared outside the block so that it outlives the model that is given its address.
        QQuickItem view;
        view.setSize({1280, 720});
        {
            NetworkPlayerModel net;
            net.setInput(std::move(in));
            net.setView(&view);
            net.start();
            // Within a second on the player's clock the IPTV player is gone, its hold handed over
            // and let go, and the download runs again.
            test::pump(s.clock(), 1000);
            QVERIFY(s.model.leaving());
            QVERIFY(!d()->holdingForPlayback());
            QCOMPARE(m_f->calls, QStringList({"pause:" + m_id, "resume:" + m_id}));
            QCOMPARE(d()->byId(m_id)->status, OfflineStatus::running);
        }
        // Lets what is still due on the player's clock run before the screen is destroyed.
        test::pump(s.clock(), 100);
    }

    void aLocalCopyHoldsNothing() {
        m_f->calls.clear();
        // Set before the screen is built, because the hold is checked straight after construction.
        // It answers with a path for whatever target it is asked about.
        PlayerScreenModel::localPathOf = [](const VodTarget &) { return std::optional<QString>("/tmp/film.mp4"); };
        auto movie = std::make_shared<Movie>();
        movie->key = "movie:1";
        movie->streamId = 1;
        movie->name = movie->title = "Film";
        VodTarget target;
        target.item = movie;
        {
            test::FakeScreen s(test::vodRoute(target));
            QVERIFY(!s.model.heldDownloads());
            QVERIFY(!d()->holdingForPlayback());
        }
        // A pause that came late would show up in this time; without the wait the checks below
        // could pass too early.
        test::settle(20);
        PlayerScreenModel::localPathOf = nullptr;
        // Looks only for a pause of this item, so other calls to the facility do not matter here.
        QVERIFY(!m_f->calls.contains("pause:" + m_id));
        QCOMPARE(d()->byId(m_id)->status, OfflineStatus::running);
    }
};

QTEST_MAIN(TestPlayerDownloadHold)
#include "tst_player_download_hold.moc"
