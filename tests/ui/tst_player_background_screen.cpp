// The player screen sent to the background and back, over fake engines on the manual clock:
// the picture-in-picture window closes while the app is hidden, so a live stream stops and a
// title pauses; the up-next card is withdrawn or kept for the return; the media session lets
// go and is described again when the app is shown.
#include "../player/player_screen_fixture.h"
#include "data/stores/settings_store.h"
#include "platform/host_link.h"
#include "platform/lifecycle.h"
#include "player/player_media_session.h"
#include "player/player_pip.h"
#include "support/secure_store_session.h"
#include "ui/player/player_background.h"
#include "ui/player/player_screen_background.h"
#include "ui/widgets/feedback.h"

#include <QtTest>

using namespace vexo;
using test::pump;

namespace {

std::shared_ptr<Series> makeSeries() {
    auto s = std::make_shared<Series>();
    s->seriesId = 7;
    s->key = "series:7";
    s->name = "Show";
    return s;
}

// Ids run from "e1" and the episode number from 1, all in season 1, so index 0 of the vector is
// "e1" and the episode after it is "e2", the id the last test looks for.
std::vector<Episode> makeEpisodes(int n) {
    std::vector<Episode> out;
    for (int i = 1; i <= n; ++i)
        out.push_back(Episode{"e" + QString::number(i), 1, i, "Part " + QString::number(i), "mp4", {}, {}, 0});
    return out;
}

// Counts over the engine's whole record of property writes, not its present state, so an unchanged
// count later in a test proves that no second pause was sent.
int pauses(FakeEngine *e) {
    int n = 0;
    for (const auto &[name, v] : e->propertySets)
        if (name == "pause" && v == "yes")
            ++n;
    return n;
}

PlayerMediaSession *session() { return PlayerMediaSession::instance(); }

}  // namespace

class TestPlayerBackgroundScreen : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    // Declared after m_data, so it is built later and destroyed first: the data directory outlives
    // the store session.
    std::unique_ptr<test::SecureStoreSession> m_secure;
    std::shared_ptr<test::FakeIptvSource::Script> m_script = std::make_shared<test::FakeIptvSource::Script>();

    // PlayerPip and AppLifecycle are process-wide singletons, so what goAway() sets on them would
    // carry over to the next test if the destructor did not put it back.
    struct Screen : test::FakeScreen {
        explicit Screen(const PageRoute &r) : FakeScreen(r) {}
        // A duration of 0 leaves the engine's length unset, which is how the live test calls it. A
        // title's length is set before playback is reported, so the first position already has an
        // end to be measured against.
        void play(qint64 at, qint64 duration = 0) {
            if (duration > 0)
                engine()->setDuration(duration);
            showPlaying(at, 20);
        }
        bool away() const { return model.background()->background()->inBackground(); }
        // The window of the picture goes while the app is hidden.
        void goAway() {
            // The order matters: the window is up first, then the app is hidden, then the window
            // goes while the app is still hidden. Hiding alone does not count as going away. The
            // last pump runs 20 ms past kPipCloseWaitMs, because the screen reacts only after that
            // wait.
            PlayerPip::instance()->setActive(true);
            AppLifecycle::instance()->setWindowVisibility(QWindow::Minimized);
            pump(clock(), 20);
            PlayerPip::instance()->setActive(false);
            pump(clock(), PlayerBackground::kPipCloseWaitMs + 20);
        }
        // Only the visibility changes here; goAway() has already left the picture-in-picture flag
        // off.
        void comeBack() {
            AppLifecycle::instance()->setWindowVisibility(QWindow::Windowed);
            pump(clock(), 20);
        }
        // A failed QVERIFY returns from the test at once, so the reset sits here and not at the
        // end of each test. This body runs before the FakeScreen base is destroyed, so the model
        // still exists when the signals arrive.
        ~Screen() {
            AppLifecycle::instance()->setWindowVisibility(QWindow::Windowed);
            PlayerPip::instance()->setActive(false);
        }
    };

    // The full list goes into the target beside the chosen episode, which is what gives the screen
    // a next episode to offer. The index is not checked and must lie inside eps.
    static PageRoute episodeRoute(const std::vector<Episode> &eps, int index) {
        return test::vodRoute(VodTarget{makeSeries(), eps[size_t(index)], eps, 0, std::nullopt});
    }

private Q_SLOTS:
    void initTestCase() {
        m_secure = std::make_unique<test::SecureStoreSession>(QStringLiteral("background"));
        m_script->live = {"News One", "Sport Two"};
        // The catalogue may not exist yet while the provider opens, so the condition tests the
        // pointer before it counts the two channels.
        QVERIFY(test::openFakeProvider(m_script, {test::fakeProfile("pa")}, [] {
            AppState *s = AppState::instance();
            return s->catalog() && s->catalog()->channels().size() == 2;
        }));
    }

    void cleanupTestCase() { test::removeSavedProfiles(); }

    // Qt Test runs this before each test and each data row. That matters for the automatic next
    // setting, which one row below turns off in the shared settings. The localPathOf hook answers
    // that no title has a local file, so titles open from the provider.
    void init() {
        PlayerScreenModel::localPathOf = [](const VodTarget &) { return std::optional<QString>(); };
        AppState::instance()->settings().setAutoPlayNext(true);
    }

    // The host cannot open the window: the chrome hides as usual from then on, and the message
    // tells whether the system turned the window off.
    void aWindowThatCannotOpenSaysWhy_data() {
        // A QVariant column can hold three answers: true, false and an invalid value for a host
        // that cannot tell. The last two lead to different messages.
        QTest::addColumn<QVariant>("allowed");
        QTest::addColumn<QString>("message");
        QTest::newRow("turned off") << QVariant(false)
                                    << QString::fromUtf8("Picture in Picture is turned off for Vexo Player. You can "
                                                         "turn it on in your phone's settings, under Apps › Vexo Player.");
        QTest::newRow("cannot say") << QVariant()
                                    << QString("Couldn't open Picture in Picture. Check that it's allowed for Vexo "
                                               "Player in your phone's settings.");
    }
    void aWindowThatCannotOpenSaysWhy() {
        QFETCH(QVariant, allowed);
        QFETCH(QString, message);
        abi::Messenger messenger;
        HostLink::attachMessenger(&messenger);
        // Declared after the messenger, so it runs before the messenger is destroyed, also when a
        // check fails and the test returns early.
        auto detach = qScopeGuard([] { HostLink::detach(); });
        messenger.setHandler(abi::Side::Host, QString::fromLatin1(PlayerPip::kChannel),
                             [allowed](const abi::MethodCall &c, abi::Reply r) {
                                 // The call itself succeeds and its value says that no window
                                 // opened. The screen then asks "allowed" to choose the message.
                                 if (c.method == "enter")
                                     r(abi::MethodResult::success(false));
                                 else if (c.method == "allowed")
                                     r(abi::MethodResult::success(allowed));
                                 else
                                     r(abi::MethodResult::success());
                             });
        Feedback::instance()->attachToastHost();
        auto unhost = qScopeGuard([] { Feedback::instance()->detachToastHost(); });
        const auto eps = makeEpisodes(2);
        Screen s(episodeRoute(eps, 0));
        s.play(60000, 1440000);
        s.model.showControls();
        pump(s.clock(), 3000);
        s.model.background()->enterPip();
        pump(s.clock(), 50);
        QCOMPARE(Feedback::instance()->toastText(), message);
        QVERIFY(Feedback::instance()->toastError());
        // The hide timer started again when the window did not come.
        pump(s.clock(), PlayerScreenModel::kHideMs - 500);
        // Since showControls() 3000 + 50 + kHideMs - 500 ms have passed, 2550 ms more than the
        // hide time, so only a restarted timer explains chrome that is still visible. The next
        // second takes it past the restarted timer too.
        QVERIFY(s.model.controlsVisible());
        pump(s.clock(), 1000);
        QVERIFY(!s.model.controlsVisible());
    }

    void aLiveChannelStopsAwayAndReopensOnReturn() {
        const auto channels = AppState::instance()->catalog()->channels();
        Screen s(test::liveRoute(channels));
        s.play(0);
        QCOMPARE(session()->holder(), static_cast<QObject *>(s.model.background()));
        FakeEngine *first = s.engine();
        // Copied out now, since the return creates another engine and the address has to be
        // compared with what that one opens.
        const QString url = first->opened.value(0).url;
        // Hidden alone, the stream plays on.
        AppLifecycle::instance()->setWindowVisibility(QWindow::Minimized);
        pump(s.clock(), 2000);
        QVERIFY(!first->commands.contains("stop"));
        AppLifecycle::instance()->setWindowVisibility(QWindow::Windowed);
        pump(s.clock(), 20);

        s.goAway();
        QVERIFY(s.away());
        QVERIFY(first->commands.contains("stop"));
        first->setPlayback(false, false, first->position());  // as a stopped engine reports
        QVERIFY(!session()->holder());
        // Counting the engines made shows a reopening even where the current engine pointer would
        // not.
        const int made = s.fakes.made;
        pump(s.clock(), 30000);  // nothing reopens while away
        QCOMPARE(s.fakes.made, made);

        s.comeBack();
        QVERIFY(!s.away());
        QVERIFY(s.model.controlsVisible());  // nothing plays yet: Play is at hand
        QCOMPARE(s.fakes.made, made + 1);
        QCOMPARE(s.engine()->opened.value(0).url, url);
        QCOMPARE(s.model.title(), channels.front()->name);
        s.play(0);
        QCOMPARE(session()->holder(), static_cast<QObject *>(s.model.background()));
    }

    void aTitlePausesAwayAndStaysPausedWithTheChrome() {
        const auto eps = makeEpisodes(2);
        Screen s(episodeRoute(eps, 0));
        s.play(60000, 1440000);
        s.goAway();
        // Leaving sends exactly one pause. The same count after the return, with twice the hide
        // time gone by, shows that it sent no other, and the visible chrome that a paused title
        // holds it open.
        QCOMPARE(pauses(s.engine()), 1);
        s.engine()->setPlayback(false, false, 60000);
        QVERIFY(!session()->holder());
        s.comeBack();
        pump(s.clock(), PlayerScreenModel::kHideMs * 2);
        QCOMPARE(pauses(s.engine()), 1);
        QVERIFY(!s.engine()->playing());
        QVERIFY(s.model.controlsVisible());
        QCOMPARE(session()->holder(), static_cast<QObject *>(s.model.background()));
    }

    void aCardRaisedAtTheCreditsIsWithdrawnAndComesBack() {
        const auto eps = makeEpisodes(2);
        Screen s(episodeRoute(eps, 0));
        s.play(60000, 1440000);
        // The title is 1440000 ms long, so the early card is due from 1430000; 1431000 is 9 s
        // before the end and inside that range.
        s.engine()->setPlayback(true, false, 1431000);  // no chapters: 10 s before the end
        pump(s.clock(), 20);
        QVERIFY(s.model.nextUpShown());
        QVERIFY(s.model.nextUpEarly());
        s.goAway();
        QVERIFY(!s.model.nextUpShown());
        s.engine()->setPlayback(false, false, 1431000);
        const int made = s.fakes.made;
        pump(s.clock(), 20000);
        QCOMPARE(s.fakes.made, made);
        s.comeBack();
        // The position is past the trigger still: the card is offered again and waits while paused.
        QVERIFY(s.model.nextUpShown());
        QVERIFY(s.model.nextUpEarly());
        pump(s.clock(), 3000);
        // Three seconds have passed and the count still reads 10: the card is back, but its
        // countdown does not run while the title is paused.
        QCOMPARE(s.model.nextUpLeft(), 10);
        QCOMPARE(s.fakes.made, made);
    }

    void aCardRaisedAtTheEndWaitsForTheReturn_data() {
        QTest::addColumn<bool>("autoPlayNext");
        QTest::newRow("automatic next on") << true;
        QTest::newRow("automatic next turned off while away") << false;
    }
    void aCardRaisedAtTheEndWaitsForTheReturn() {
        QFETCH(bool, autoPlayNext);
        const auto eps = makeEpisodes(3);
        Screen s(episodeRoute(eps, 0));
        // Both positions, 30 s and 20 s before the end, lie ahead of the 10 s early range. The
        // card therefore comes from finish(), and nextUpEarly() is false.
        s.play(1470000, 1500000);
        s.engine()->setPlayback(false, false, 1480000);
        s.engine()->finish();
        pump(s.clock(), 3020);
        QVERIFY(s.model.nextUpShown());
        QVERIFY(!s.model.nextUpEarly());
        // The countdown starts at 10 and 3020 ms have passed, which leaves 7.
        QCOMPARE(s.model.nextUpLeft(), 7);
        const int made = s.fakes.made;
        s.goAway();
        QVERIFY(!s.model.nextUpShown());
        // Changed only after the card was withdrawn, so the return has to read the setting afresh
        // and not rely on its value when the card was raised.
        if (!autoPlayNext)
            AppState::instance()->settings().setAutoPlayNext(false);
        pump(s.clock(), 30000);  // the countdown stands while away
        QCOMPARE(s.fakes.made, made);
        s.comeBack();
        QCOMPARE(s.model.nextUpShown(), autoPlayNext);
        if (autoPlayNext) {
            // The countdown starts again from the top.
            QVERIFY(!s.model.nextUpEarly());
            QCOMPARE(s.model.nextUpLeft(), 10);
            pump(s.clock(), 9000);
            // With the 20 ms inside comeBack(), 9020 ms of the new countdown have run and nothing
            // has opened. The next 1100 ms bring it to 10120, past the 10 s, and the next episode
            // gets its engine.
            QCOMPARE(s.fakes.made, made);
            pump(s.clock(), 1100);
        } else {
            // Longer than a full countdown, so a card counting down unseen would have opened the
            // next episode by now.
            pump(s.clock(), 15000);
        }
        QCOMPARE(s.fakes.made, made + (autoPlayNext ? 1 : 0));
        QCOMPARE(s.model.vodRoad()->vod()->episode->id, autoPlayNext ? QString("e2") : QString("e1"));
    }
};

// This main creates only a QCoreApplication, so tests added here cannot use anything that needs a
// QGuiApplication, such as a window.
QTEST_GUILESS_MAIN(TestPlayerBackgroundScreen)
#include "tst_player_background_screen.moc"
