// The live watchdog and reconnect of the player screen over fake engines on the manual clock:
// a stall is not a pause, five attempts then the error card, a zap ends a reconnect quietly,
// the background rounds and their stop, the idle release after 600 s hidden, and log lines
// without the stream address.
#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "platform/lifecycle.h"
#include "player/fake_engine.h"
#include "player/open_playbacks.h"
#include "player_screen_fixture.h"
#include "state/app_state.h"
#include "support/fake_iptv_source.h"
#include "support/secure_store_session.h"
#include "support/test_support.h"
#include "ui/player/player_screen_model.h"
#include "ui/shell/page_routes.h"

#include <QCoro/QCoroFuture>
#include <QQuickItem>
#include <QtTest>

using namespace vexo;
using test::pump;

namespace {

QStringList g_log;
void keepLog(QtMsgType, const QMessageLogContext &, const QString &text) {
    if (text.contains("[Vexo][reconnect]"))
        g_log << text;
}

}  // namespace

class TestLiveReconnect : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    std::unique_ptr<test::SecureStoreSession> m_secure;
    std::shared_ptr<test::FakeIptvSource::Script> m_script = std::make_shared<test::FakeIptvSource::Script>();
    std::vector<ChannelPtr> m_channels;

    struct Screen : test::FakeScreen {
        explicit Screen(const std::vector<ChannelPtr> &channels) : FakeScreen(test::liveRoute(channels)) { ready(engine()); }
        void ready(FakeEngine *e) {
            e->showFirstFrame();
            e->setPlayback(true, false, 1000);
            pump(clock(), 100);
            e->advance(300);  // a switch waits for the new stream to move
            pump(clock(), 500);
        }
        LiveReconnect *rc() { return model.liveReconnect(); }
        // Every later engine refuses to open.
        void refuseNewEngines() {
            fakes.onCreate = [](FakeEngine *e) { e->openError = "Failed to open http://127.0.0.1/live/user/pass/1.ts"; };
        }
    };

    static void setHidden(bool hidden) {
        AppLifecycle::instance()->setWindowVisibility(hidden ? QWindow::Hidden : QWindow::Windowed);
    }

private Q_SLOTS:
    void initTestCase() {
        m_secure = std::make_unique<test::SecureStoreSession>(QStringLiteral("reconnect"));
        m_script->live = {"News One", "Sport Two"};
        QVERIFY(test::openFakeProvider(m_script, {test::fakeProfile("pa")},
                                       [] { return AppState::instance()->catalog()->channels().size() == 2; }));
        m_channels = AppState::instance()->catalog()->channels();
        setHidden(false);
    }
    void cleanupTestCase() { test::removeSavedProfiles(); }
    void cleanup() {
        DualPlayer::sequentialOnly = false;
        setHidden(false);
    }

    void aStallIsNotAPause_data() {
        QTest::addColumn<bool>("playing");
        QTest::addColumn<bool>("buffering");
        QTest::addColumn<qint64>("stepMs");   // position change per 2 s tick
        QTest::addColumn<qint64>("quietMs");  // no reconnect up to here
        QTest::addColumn<qint64>("byMs");     // a reconnect by here; 0: never
        QTest::newRow("playing, still") << true << false << qint64(0) << qint64(9900) << qint64(10100);
        QTest::newRow("buffering, still") << false << true << qint64(0) << qint64(11900) << qint64(12100);
        QTest::newRow("creeping 50 ms a tick") << true << false << qint64(50) << qint64(9900) << qint64(10100);
        QTest::newRow("moving 400 ms a tick") << true << false << qint64(400) << qint64(30000) << qint64(0);
        QTest::newRow("moving back") << true << false << qint64(-500) << qint64(30000) << qint64(0);
        QTest::newRow("paused") << false << false << qint64(0) << qint64(30000) << qint64(0);
    }
    void aStallIsNotAPause() {
        QFETCH(bool, playing);
        QFETCH(bool, buffering);
        QFETCH(qint64, stepMs);
        QFETCH(qint64, quietMs);
        QFETCH(qint64, byMs);
        Screen s(m_channels);
        FakeEngine *e = s.engine();
        e->setPlayback(playing, buffering, 60000);
        s.rc()->startWatchdog();  // the stall clock starts now
        qint64 t = 0;
        bool reconnected = false;
        connect(s.rc(), &LiveReconnect::changed, &s.model, [&] { reconnected = reconnected || s.rc()->reconnecting(); });
        while (t < quietMs) {
            pump(s.clock(), 100);
            t += 100;
            if (t % 2000 == 1900 && !reconnected)
                e->setPlayback(playing, buffering, e->position() + stepMs);
        }
        QVERIFY(!reconnected);
        if (!byMs)
            return;
        pump(s.clock(), byMs - quietMs);
        QVERIFY(reconnected);
        QCOMPARE(s.model.reconnectingText(), QString("Reconnecting (1/5)"));
    }

    void fiveFailedAttemptsShowTheCard() {
        g_log.clear();
        const auto previous = qInstallMessageHandler(keepLog);
        Screen s(m_channels);
        s.refuseNewEngines();
        s.engine()->finish();  // the live stream ended
        pump(s.clock(), 20);
        QVERIFY(s.rc()->reconnecting());
        QVERIFY(!s.model.failed());
        // Attempt n waits n × 500 ms: 500 + 1000 + 1500 + 2000 + 2500.
        pump(s.clock(), 7400);
        QVERIFY(s.rc()->reconnecting());
        QCOMPARE(s.model.reconnectingText(), QString("Reconnecting (5/5)"));
        pump(s.clock(), 200);
        qInstallMessageHandler(previous);
        QVERIFY(!s.rc()->reconnecting());
        QVERIFY(s.rc()->gaveUp());
        QVERIFY(s.model.failed());
        QCOMPARE(s.model.errorTitle(), QString("Couldn't open the stream"));
        QCOMPARE(s.model.errorMessage(), QString());
        QStringList ids;
        for (const QVariant &a : s.model.errorActions())
            ids << a.toMap().value("id").toString();
        QCOMPARE(ids, QStringList({"retry", "back"}));
        QCOMPARE(g_log.size(), 5);
        QVERIFY(g_log[4].endsWith("attempt 5/5 → failed"));
        for (const QString &line : std::as_const(g_log))
            QVERIFY2(!line.contains("http") && !line.contains("pass"), qPrintable(line));
        // Given up: the watchdog waits for the user.
        pump(s.clock(), 20000, 100);
        QVERIFY(!s.rc()->reconnecting());
        // Try again: a fresh round that succeeds clears the card.
        s.fakes.onCreate = {};
        s.model.errorAction("retry");
        pump(s.clock(), 600);
        QVERIFY(s.rc()->reconnecting());
        s.ready(s.engine());
        pump(s.clock(), 600);
        QVERIFY(!s.rc()->reconnecting());
        QVERIFY(!s.model.failed());
        QVERIFY(s.rc()->watchdogActive());
    }

    // A server that takes the connection and never sends a picture: each attempt ends at its
    // bound, so the card comes after the waits and five bounds, not after five readiness limits.
    void silentAttemptsEndAtTheirBound() {
        Screen s(m_channels);
        s.engine()->finish();
        pump(s.clock(), 20);
        QVERIFY(s.rc()->reconnecting());
        const qint64 bound = LiveReconnect::timing.attemptReadyMs;
        QVERIFY(bound <= 3000);
        // 7.5 s of waits and five silent attempts; the engines open and show nothing.
        pump(s.clock(), 7500 + 5 * bound + 500, 50);
        QVERIFY(!s.rc()->reconnecting());
        QVERIFY(s.rc()->gaveUp());
        QVERIFY(s.model.failed());
        QCOMPARE(s.fakes.made, 1 + 5);
    }

    // A server that answers slowly is not a silent one: an attempt whose stream the engine has
    // opened by the bound gets the whole readiness limit, and its late picture recovers.
    void anAttemptThatOpenedWaitsPastTheBound() {
        Screen s(m_channels);
        const qint64 bound = LiveReconnect::timing.attemptReadyMs;
        s.fakes.onCreate = [](FakeEngine *e) { e->setPlayback(true, true, 0); };  // opened, still buffering
        s.engine()->finish();
        pump(s.clock(), 20);
        QVERIFY(s.rc()->reconnecting());
        // The first attempt's wait (500 ms), then past its bound without a picture.
        pump(s.clock(), 500 + bound + 1500, 50);
        QVERIFY(s.rc()->reconnecting());
        QCOMPARE(s.rc()->attempt(), 1);
        FakeEngine *late = FakeEngine::created().back();
        late->showFirstFrame();
        late->setPlayback(true, false, 1000);
        pump(s.clock(), 100);
        late->advance(400);
        pump(s.clock(), 500);
        QVERIFY(!s.rc()->reconnecting());
        QVERIFY(!s.rc()->gaveUp());
        QCOMPARE(s.fakes.made, 1 + 1);
    }

    void aZapDuringTheAttemptsEndsThemQuietly() {
        Screen s(m_channels);
        s.refuseNewEngines();
        s.engine()->finish();
        pump(s.clock(), 1200);  // inside attempt 2's wait
        QVERIFY(s.rc()->reconnecting());
        s.fakes.onCreate = {};
        s.model.zap(1);
        pump(s.clock(), 50);
        s.ready(s.engine());
        pump(s.clock(), 3000);
        QVERIFY(!s.rc()->reconnecting());
        QVERIFY(!s.rc()->gaveUp());
        QVERIFY(!s.model.failed());
        QCOMPARE(s.model.currentKey(), m_channels[1]->key);
    }

    void inTheBackgroundFailedRoundsStopTheStreamUntilItShows() {
        Screen s(m_channels);
        setHidden(true);
        s.refuseNewEngines();
        FakeEngine *first = s.engine();
        first->openError = "refused";  // reopening in place fails as well
        first->finish();
        pump(s.clock(), 20);
        QVERIFY(s.rc()->reconnecting());  // the first unattended round waits nothing
        QCOMPARE(s.rc()->governor().rounds().size(), 1);
        pump(s.clock(), 8000);
        QVERIFY(!s.rc()->reconnecting());
        QVERIFY(s.rc()->stoppedHidden());
        QVERIFY(s.model.road()->released());
        QVERIFY(first->commands.contains("stop"));
        // Back in front: the governor forgets and the channel opens again.
        s.fakes.onCreate = {};
        setHidden(false);
        pump(s.clock(), 600);
        QVERIFY(s.rc()->governor().rounds().isEmpty());
        QVERIFY(!s.model.road()->released());
        QVERIFY(s.rc()->reconnecting());
    }

    void aHiddenIdleScreenLetsTheEngineGoAfter600s() {
        Screen s(m_channels);
        FakeEngine *e = s.engine();
        e->setPlayback(false, false, 5000);  // paused
        pump(s.clock(), 20);
        setHidden(true);
        pump(s.clock(), 599000, 1000);
        QVERIFY(!e->commands.contains("stop"));
        pump(s.clock(), 2000);
        QVERIFY(e->commands.contains("stop"));
        QVERIFY(s.model.road()->released());
        QVERIFY(s.model.controlsVisible());
    }

    void showingAgainCancelsTheIdleRelease() {
        Screen s(m_channels);
        FakeEngine *e = s.engine();
        e->setPlayback(false, false, 5000);
        setHidden(true);
        pump(s.clock(), 300000, 1000);
        setHidden(false);
        pump(s.clock(), 400000, 1000);
        QVERIFY(!e->commands.contains("stop"));
    }
};

QTEST_MAIN(TestLiveReconnect)
#include "tst_live_reconnect.moc"
