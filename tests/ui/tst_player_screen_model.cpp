// The player screen's rules over fake engines on the manual clock: the first start, clicks,
// the wheel, the chrome's timers, the keys, the side list's opening and leaving.
#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "player/fake_engine.h"
#include "player/open_playbacks.h"
#include "../player/player_screen_fixture.h"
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

// Counts how often the engine was told this value, from the fake's log of property changes, so a
// command sent twice shows as two, which the engine's final state would hide.
int pauses(FakeEngine *e, const QString &value) {
    int n = 0;
    for (const auto &[name, v] : e->propertySets)
        if (name == "pause" && v == value)
            ++n;
    return n;
}

}  // namespace

// The test methods share one opened fake provider, but each builds its own screen and engines, so
// none depends on another's player. The last method switches profiles and has to put the first one
// and m_channels back.
class TestPlayerScreenModel : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    std::unique_ptr<test::SecureStoreSession> m_secure;
    std::shared_ptr<test::FakeIptvSource::Script> m_script = std::make_shared<test::FakeIptvSource::Script>();
    std::vector<ChannelPtr> m_channels;

    // A started screen on the first channel with its first frame shown and playing.
    struct Screen : test::FakeScreen {
        // With play set to false the screen stays before its first frame, which the first test
        // needs to see the buffering state. The check on engine() keeps a screen that made none
        // from being dereferenced.
        explicit Screen(const std::vector<ChannelPtr> &channels, bool play = true) : FakeScreen(test::liveRoute(channels)) {
            if (play && engine())
                showPlaying();
        }
    };

private Q_SLOTS:
    void initTestCase() {
        m_secure = std::make_unique<test::SecureStoreSession>(QStringLiteral("player"));
        m_script->live = {"News One", "Sport Two", "Film Three"};
        QVERIFY(test::openFakeProvider(m_script, {test::fakeProfile("pa"), test::fakeProfile("pb")},
                                       [] { return AppState::instance()->catalog()->channels().size() == 3; }));
        m_channels = AppState::instance()->catalog()->channels();
    }

    void cleanupTestCase() { test::removeSavedProfiles(); }

    void theFirstStartOpensTheChannelAndRegisters() {
        Screen s(m_channels, false);
        QVERIFY(!OpenPlaybacks::isEmpty());
        QVERIFY(s.engine());
        QCOMPARE(s.engine()->opened.size(), 1);
        QVERIFY(s.engine()->opened[0].url.endsWith(".ts"));
        QCOMPARE(s.model.title(), m_channels[0]->name);
        QVERIFY(s.model.bufferingForced());  // nothing on screen yet
        s.engine()->showFirstFrame();
        pump(s.clock(), 20);
        QVERIFY(s.model.started());
        QVERIFY(!s.model.bufferingForced());
        QCOMPARE(AppState::instance()->user()->recent().first().key, m_channels[0]->key);
    }

    // Heights are measured against 600. Two edge rows fix the top band: 95 is inside, so a click
    // there only shows the chrome, and 96 is outside, so it pauses. 491 is inside the bottom band.
    // A chrome already shown at the press changes the rule, and a click at 50 pauses too. In both
    // touch rows nothing pauses and the chrome flips.
    void clicks_data() {
        QTest::addColumn<bool>("chromeShown");
        QTest::addColumn<double>("y");
        QTest::addColumn<bool>("mouse");
        QTest::addColumn<bool>("toggles");
        QTest::addColumn<bool>("chromeAfter");
        QTest::addColumn<bool>("shownAfterPress");
        QTest::newRow("mouse on the video") << false << 300.0 << true << true << true << false;
        QTest::newRow("mouse in the top band") << false << 95.0 << true << false << true << false;
        QTest::newRow("mouse just below the top band") << false << 96.0 << true << true << true << false;
        QTest::newRow("mouse in the bottom band") << false << 491.0 << true << false << true << false;
        QTest::newRow("mouse over a shown bar") << true << 50.0 << true << true << true << false;
        QTest::newRow("touch shows the chrome") << false << 300.0 << false << false << true << false;
        QTest::newRow("touch hides the chrome") << true << 300.0 << false << false << false << false;
        // The chrome shown between the press and the end of the double-click wait: the press
        // decides, so a click in a band only shows the chrome.
        QTest::newRow("shown after the press, top band") << false << 50.0 << true << false << true << true;
        QTest::newRow("shown after the press, on the video") << false << 300.0 << true << true << true << true;
    }
    void clicks() {
        QFETCH(bool, chromeShown);
        QFETCH(double, y);
        QFETCH(bool, mouse);
        QFETCH(bool, toggles);
        QFETCH(bool, chromeAfter);
        QFETCH(bool, shownAfterPress);
        Screen s(m_channels);
        if (chromeShown)
            s.model.showControls();
        QCOMPARE(s.model.controlsVisible(), chromeShown);
        // Has to come before hoverAt: the press records whether the chrome was shown, and click()
        // decides by that record, not by what shows when it runs.
        s.model.tapDown();
        if (shownAfterPress)
            s.model.hoverAt(y, 600);
        s.model.click(y, 600, mouse);
        pump(s.clock(), 20);
        QCOMPARE(pauses(s.engine(), "yes"), toggles ? 1 : 0);
        QCOMPARE(s.model.controlsVisible(), chromeAfter);
    }

    void theChromeHidesAfterItsTimeUnlessThePointerRestsOnABar() {
        Screen s(m_channels);
        s.model.hover();
        // The two steps fall 20 ms before and 20 ms after the limit, so the test notices a timer
        // that is off in either direction by more than that.
        pump(s.clock(), PlayerScreenModel::kHideMs - 20);
        QVERIFY(s.model.controlsVisible());
        pump(s.clock(), 40);
        QVERIFY(!s.model.controlsVisible());
        s.model.hover();
        s.model.setOverBar(true);
        pump(s.clock(), PlayerScreenModel::kHideMs + 100);
        QVERIFY(s.model.controlsVisible());
        // No hover follows, so leaving the bar must itself start the time to hide; otherwise the
        // chrome would stay for good.
        s.model.setOverBar(false);
        pump(s.clock(), PlayerScreenModel::kHideMs + 100);
        QVERIFY(!s.model.controlsVisible());
    }

    void aPauseShowsTheChromeAfter300ms_data() {
        QTest::addColumn<qint64>("resumeAfter");  // 0: stays paused
        QTest::addColumn<bool>("shown");
        QTest::newRow("stays paused") << qint64(0) << true;
        QTest::newRow("resumed after 290 ms") << qint64(290) << false;
    }
    void aPauseShowsTheChromeAfter300ms() {
        QFETCH(qint64, resumeAfter);
        QFETCH(bool, shown);
        Screen s(m_channels);
        QVERIFY(!s.model.controlsVisible());
        s.engine()->setPlayback(false, false, 100);
        if (resumeAfter) {
            // The resume comes 290 ms after the pause and the check 30 ms later, at 320 ms. A
            // timer that was not cancelled by the resume would have shown the chrome by then.
            pump(s.clock(), resumeAfter);
            s.engine()->setPlayback(true, false, 100);
        } else {
            pump(s.clock(), 290);
            QVERIFY(!s.model.controlsVisible());
        }
        pump(s.clock(), 30);
        QCOMPARE(s.model.controlsVisible(), shown);
        // A shown chrome stays while paused.
        pump(s.clock(), PlayerScreenModel::kHideMs * 2);
        QCOMPARE(s.model.controlsVisible(), shown);
    }

    void theWheelNudgesTheVolume() {
        Screen s(m_channels);
        s.model.setVolume(50);
        // A negative delta turns the volume up and a positive one down, 5 for each 120: 50 goes to
        // 55, then by two steps to 45.
        s.model.wheel(-120);
        QCOMPARE(s.model.volume(), 55.0);
        s.model.wheel(120);
        s.model.wheel(120);
        QCOMPARE(s.model.volume(), 45.0);
        s.model.wheel(0);
        QCOMPARE(s.model.volume(), 45.0);
        QCOMPARE(AppState::instance()->settings().playerVolume(), 45.0);
        // 98 plus 5 would be 103; the volume stops at 100.
        s.model.setVolume(98);
        s.model.wheel(-120);
        QCOMPARE(s.model.volume(), 100.0);
        // Mute keeps the volume to come back to.
        QVERIFY(s.model.key(Qt::Key_M, 0, false));
        QCOMPARE(s.model.volume(), 0.0);
        QVERIFY(s.model.key(Qt::Key_M, 0, false));
        QCOMPARE(s.model.volume(), 100.0);
    }

    void escapeClosesTheListBeforeAnythingElse() {
        Screen s(m_channels);
        // key() returns true when the player has used the key and false when it should pass on to
        // others. The third argument marks a held key's repeat, the fourth a key typed into the
        // search field.
        QVERIFY(s.model.key(Qt::Key_C, 0, false));
        QVERIFY(s.model.listOpen());
        QCOMPARE(s.model.listOpens(), 1);
        QVERIFY(s.model.controlsVisible());
        // With the list open, Up belongs to the list; were it used here, moving through the rows
        // would zap the channel behind them.
        QVERIFY(!s.model.key(Qt::Key_Up, 0, false));  // the list's key
        QVERIFY(s.model.key(Qt::Key_Escape, 0, false));
        QVERIFY(!s.model.listOpen());
        QVERIFY(!s.model.leaving());
        QVERIFY(s.model.key(Qt::Key_C, 0, false));
        QCOMPARE(s.model.listOpens(), 2);  // a fresh list each time
        QVERIFY(!s.model.key(Qt::Key_C, 0, false, true));  // typed into the search
        QVERIFY(s.model.listOpen());
    }

    void channelKeysZapThroughTheList() {
        Screen s(m_channels);
        // Counts the engines created so far. A zap needs exactly one more, since the old engine
        // stays until the new one has a frame to show.
        const int before = s.fakes.made;
        QVERIFY(s.model.key(Qt::Key_Up, 0, false));  // previous, wrapping to the last
        pump(s.clock(), 50);
        QCOMPARE(s.fakes.made, before + 1);
        QCOMPARE(s.model.road()->pendingChannel(), m_channels[2]);
        QCOMPARE(s.model.openingText(), QString("Opening ") + m_channels[2]->name + QString("…"));
        // Used but without effect, so holding the key cannot open one stream after another.
        QVERIFY(s.model.key(Qt::Key_Down, 0, true));  // a held key zaps once
        QCOMPARE(s.fakes.made, before + 1);
        QVERIFY(s.model.key(Qt::Key_Left, 0, false));
        QVERIFY(!s.model.key(Qt::Key_F, Qt::ControlModifier, false));
    }

    void pickingTheChannelOnScreenOnlyClosesTheList() {
        Screen s(m_channels);
        s.model.openList();
        const int before = s.fakes.made;
        s.model.pickChannel(m_channels[0]->key, {});
        pump(s.clock(), 50);
        QVERIFY(!s.model.listOpen());
        QCOMPARE(s.fakes.made, before);
        // Another channel with its list: the list becomes the zap list.
        s.model.openList();
        s.model.pickChannel(m_channels[1]->key, {m_channels[1]->key, m_channels[2]->key});
        pump(s.clock(), 50);
        QCOMPARE(s.fakes.made, before + 1);
        QCOMPARE(s.model.road()->channels().size(), size_t(2));
    }

    void anEngineErrorWithoutProgressReconnectsThenShowsTheErrorCard() {
        Screen s(m_channels);
        // Applies to engines made from now on, so the running one is untouched while each
        // reconnect attempt is refused.
        s.fakes.onCreate = [](FakeEngine *e) { e->openError = "refused"; };
        // The address in the message holds an account's password, which must not reach the error
        // card; this is checked below.
        s.engine()->fail("Failed to open http://127.0.0.1/live/user/secretpass/1.ts");
        // The error alone does not start a reconnect at once. The model first waits to see whether
        // the picture moves on: still quiet at 2400 ms, reconnecting at 2600 ms.
        pump(s.clock(), 2400);
        QVERIFY(!s.model.liveReconnect()->reconnecting());
        pump(s.clock(), 200);
        QVERIFY(s.model.liveReconnect()->reconnecting());
        QVERIFY(!s.model.failed());
        pump(s.clock(), 7600);  // five attempts that fail
        QVERIFY(s.model.failed());
        QCOMPARE(s.model.errorTitle(), QString("Couldn't open the stream"));
        QVERIFY(!s.model.errorMessage().contains("secretpass"));
        QVERIFY(!s.model.bufferingForced());
        QStringList ids;
        for (const QVariant &a : s.model.errorActions())
            ids << a.toMap().value("id").toString();
        QCOMPARE(ids, QStringList({"retry", "back"}));
        // Try again opens the channel anew.
        s.fakes.onCreate = {};
        const int before = s.fakes.made;
        s.model.errorAction("retry");
        pump(s.clock(), 600);
        QCOMPARE(s.fakes.made, before + 1);
        QVERIFY(!s.model.failed());
    }

    void anErrorWhileThePictureMovesIsNoFailure() {
        Screen s(m_channels);
        s.engine()->fail("vd: Error while decoding frame!");
        // The position advancing to 600 is the progress that makes the error harmless; the pump of
        // 2600 ms reaches the point where the test above is already reconnecting.
        s.engine()->setPlayback(true, false, 600);
        pump(s.clock(), 2600);
        QVERIFY(!s.model.failed());
    }

    void closeNowLeavesOnceAndHandsOverNothingItDoesNotHold() {
        Screen s(m_channels);
        // Returns false because there is nothing to hand over, but the screen leaves all the same.
        QVERIFY(!s.model.closeNow(true));
        QVERIFY(s.model.leaving());
        pump(s.clock(), 20);
        QVERIFY(s.engine()->commands.contains("stop"));
        QVERIFY(!s.model.closeNow(true));
    }

    void switchingTheProfileLeaves() {
        Screen s(m_channels);
        AppState *state = AppState::instance();
        // The other profile's catalog replaces the one the screen plays from, so staying open
        // would keep a channel of the wrong account on screen.
        QFuture<void> f = state->openProfile(test::fakeProfile("pb"));
        QVERIFY(test::waitFor([&] { return f.isFinished(); }, vexo::test::kHangMs));
        pump(s.clock(), 20);
        QVERIFY(s.model.leaving());
        QFuture<void> back = state->openProfile(test::fakeProfile("pa"));
        QVERIFY(test::waitFor([&] { return back.isFinished() && state->catalog()->channels().size() == 3; }, vexo::test::kHangMs));
        // Read again after the reload, so that later tests do not use the channels of the earlier
        // catalog.
        m_channels = state->catalog()->channels();
    }
};

QTEST_MAIN(TestPlayerScreenModel)
#include "tst_player_screen_model.moc"
