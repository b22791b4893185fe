// Live TV on the TV player page over the scriptable engine on the manual clock: zapping with
// wrap, skip and the adult PIN, typed channel numbers, the live keys under every "liveArrows"
// preset, the volume steps, now and next from the short guide, the channel band, the preferred
// quality and the reconnect series with its chip and its end on the card.
#include "tv_player_fixture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace vexo;
using namespace vexo::test;

namespace {

// Builds channels "live:1" to "live:count" whose number equals their place in the list, starting
// at 1. Stream ids follow as 100 plus the number, so channel 1 has 101, and a test can tell from
// an id which channel was asked for. A count of 0 gives an empty list.
std::vector<ChannelPtr> numbered(int count) {
    std::vector<ChannelPtr> out;
    for (int i = 1; i <= count; ++i) {
        // The list type holds channels as const, so the const is cast away while this fresh one is
        // given its number and stream id. Nobody else holds the channel yet.
        auto c = std::const_pointer_cast<Channel>(channel(QString::number(i)));
        c->number = i;
        c->variants[0].streamId = 100 + i;
        out.push_back(c);
    }
    return out;
}

// `at` is a zero-based index and is not checked: `listScreen(3, 2)` starts on "live:3", and a
// count of 0 would read past the end. The playing channel is the same object as its list entry, so
// changing one before the page is made changes both.
TvPlayerScreen listScreen(int count, int at = 0) {
    TvPlayerScreen s;
    s.channels = numbered(count);
    s.channel = s.channels[size_t(at)];
    return s;
}

// Gives an empty string when nothing is selected, so a comparison fails with a readable value
// instead of following a null pointer.
QString playing(Page &p) { return p.s().channel ? p.s().channel->key : QString(); }

// A source whose short guide answers what the test says, `delayMs` later on the app clock.
class GuideSource : public FakeIptvSource {
public:
    GuideSource() : FakeIptvSource(std::make_shared<Script>()) {}
    // Keyed by stream id, not by channel number: the answer for channel 1 of `numbered` belongs
    // under 101.
    QMap<qint64, Json> answers;
    qint64 delayMs = 0;
    int asked = 0;
    QCoro::Task<Json> shortEpg(qint64 id, int) override {
        // Counted before the delay, so a test can see that the question went out while the answer
        // is still on its way.
        ++asked;
        if (delayMs > 0)
            co_await Clock::delay(delayMs);
        // A stream without a prepared answer gets an empty array, which the page shows as no guide
        // line.
        co_return answers.value(id, Json::array());
    }
};

// One guide entry with nothing but a title. The title goes in as UTF-8 and is not encoded here; a
// test that wants Base64 passes it already encoded.
Json listing(const QString &title) { return Json{{"title", title.toStdString()}}; }

// A recorder that cannot give any address.
class BrokenRelay : public TvNoCaptureRecorder {
public:
    // The `co_return` after the throw is not reached but makes this a coroutine. The exception is
    // therefore kept in the task and comes out where the player awaits it, not at the call itself.
    QCoro::Task<QString> liveUrl(const TvVideo *, QString, bool) override {
        throw std::runtime_error("relay gone for http://u:p@127.0.0.1/live/u/p/1.ts");
        co_return QString();
    }
};

// A recorder for which every video is being captured.
class CapturingRecorder : public TvNoCaptureRecorder {
public:
    // Answers yes for any video, so a test needs no real recording to put the page in the captured
    // state.
    bool isCapturing(const TvVideo *) const override { return true; }
};

// A source that cannot give a live address: it throws, or answers none (an M3U list that does
// not hold the stream).
class NoAddressSource : public FakeIptvSource {
public:
    explicit NoAddressSource(bool throws) : FakeIptvSource(std::make_shared<Script>()), m_throws(throws) {}
    int asked = 0;
    QString liveUrl(qint64) const override {
        // The overridden method is const, so the counter is raised through a cast. It is raised
        // before the throw, so failed questions count too.
        ++const_cast<NoAddressSource *>(this)->asked;
        if (m_throws)
            throw std::runtime_error("no index for http://u:p@127.0.0.1/live/u/p/1.ts");
        // A null address is the quiet form of the failure; the player has to treat it like the
        // throw above.
        return {};
    }

private:
    bool m_throws;
};

}  // namespace

// Times are tested from both sides on the manual clock: just before the moment nothing has
// happened, just after it has. For example 1190 ms and then 20 ms surround the 1200 ms wait for a
// typed number. Changing a delay in the player means changing the pair of numbers in its test.
class TestTvPlayerLive : public QObject {
    Q_OBJECT

    // Plays the page's first video on, a second at a time, so the tick sees it moving.
    static void playOn(Page &p, FakeEngine *engine, int seconds) {
        // The stream moves before the clock does, so a tick within that second finds a new
        // position. The other way round the first tick would see a stalled stream. The engine is
        // passed in because `p.engine()` gives the newest one, which during a quality switch is
        // not the one on screen.
        for (int i = 0; i < seconds; ++i) {
            engine->advance(1000);
            p.advance(1000);
        }
    }

private Q_SLOTS:
    // The flag is static and outlives a page. Once a switch has failed alongside, it would make
    // later tests reopen in place, and those that expect a prepared second video would fail.
    // QtTest runs this before every test function and every data row.
    void init() { TvPlayerLive::alongsideFailed = false; }
    void zapping_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("up on the last wraps to the first") << 3 << 2 << int(Qt::Key_ChannelUp) << "live:1";
        QTest::newRow("down on the first wraps to the last") << 3 << 0 << int(Qt::Key_ChannelDown) << "live:3";
        QTest::newRow("up goes forward") << 3 << 0 << int(Qt::Key_ChannelUp) << "live:2";
        // With one channel the step wraps back onto itself: (0 + 1) mod 1 is 0. The zap still
        // opens the stream again instead of being dropped as no change.
        QTest::newRow("one channel reopens") << 1 << 0 << int(Qt::Key_ChannelUp) << "live:1";
    }
    void zapping() {
        QFETCH(int, count);
        QFETCH(int, at);
        QFETCH(int, key);
        QFETCH(QString, expected);
        Page p(listScreen(count, at));
        p.open();
        QCOMPARE(p.engine()->opened.size(), 1);
        QVERIFY(p.key(key));
        test::spin();
        QCOMPARE(playing(p), expected);
        QCOMPARE(p.engine()->opened.size(), 2);
        // The generation moves with each open, here the first one and the zap. Work started for an
        // earlier channel can be recognised by it and dropped.
        QCOMPARE(p.s().liveGen, 2);
        // Holding the key changes the channel once.
        QVERIFY(!p.key(key, Phase::repeat));
        QCOMPARE(p.engine()->opened.size(), 2);
    }

    // From "live:1" the next channel up is the guarded "live:2", so each row shows one way past
    // it. A fourth channel keeps the skip to "live:3" apart from a wrap to the end of the list.
    void guardedChannels_data() {
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("pinEntered");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("asks");
        QTest::newRow("hidden adult channels are passed over") << true << false << "live:3" << 0;
        QTest::newRow("PIN entered opens the adult channel") << false << true << "live:2" << 1;
        QTest::newRow("PIN refused goes on in the same direction") << false << false << "live:3" << 1;
    }
    void guardedChannels() {
        QFETCH(bool, hidden);
        QFETCH(bool, pinEntered);
        QFETCH(QString, expected);
        QFETCH(int, asks);
        Page p(listScreen(4), [&](Page &pg) {
            pg.guard.guarded = {"live:2"};
            // Hidden means the channel is passed over without a question; otherwise it is offered
            // behind the PIN.
            pg.guard.hidden = hidden;
            pg.pinEntered = pinEntered;
        });
        p.open();
        QVERIFY(p.key(Qt::Key_ChannelUp));
        test::spin();
        QCOMPARE(playing(p), expected);
        QCOMPARE(p.pinAsks, asks);
        // The mark has to be cleared on all three ways out, also when no PIN was asked.
        QVERIFY(!p.s().zapAsking);
    }

    // `note` is empty where a channel is found. Where none is found the page stays on "live:1" and
    // the message takes the place of the digits.
    void typedNumbers_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("note");
        QTest::newRow("a fifth digit starts again") << "12345" << false << "live:5" << "";
        QTest::newRow("leading zeros drop out") << "007" << false << "live:7" << "";
        QTest::newRow("no channel 0") << "0" << false << "live:1" << "No channel 0 in this list";
        QTest::newRow("no channel 42") << "42" << false << "live:1" << "No channel 42 in this list";
        QTest::newRow("OK commits at once") << "3" << true << "live:3" << "";
    }
    void typedNumbers() {
        QFETCH(QString, typed);
        QFETCH(bool, ok);
        QFETCH(QString, expected);
        QFETCH(QString, note);
        TvPlayerScreen screen = listScreen(8);
        Page p(screen, [&](Page &pg) { pg.liveList = ItemList(screen.channels.begin(), screen.channels.end()); });
        p.open();
        // The digit key codes follow each other from Key_0, so adding the digit's value gives its
        // key. All keys arrive at the same clock time, so no number is committed between them.
        for (QChar ch : typed)
            QVERIFY(p.key(Qt::Key_0 + ch.digitValue()));
        QVERIFY(p.s().typingNumber);
        // Four digits are the most that are held. "12345" leaves `right(1)`, shown as "5_", while
        // "007" still shows its zeros as "007_"; they drop out when the number is looked up.
        QCOMPARE(p.c->digitsText(), typed.right(typed.size() > 4 ? typed.size() - 4 : typed.size()) + "_");
        if (ok) {
            QVERIFY(p.key(Qt::Key_Return));
        } else {
            // The number is taken 1200 ms after the last digit: at 1190 ms the old channel still
            // plays, at 1210 ms the wait is over.
            p.advance(1190);
            QCOMPARE(playing(p), QString("live:1"));
            p.advance(20);
        }
        test::spin();
        QVERIFY(!p.s().typingNumber);
        QCOMPARE(playing(p), expected);
        QCOMPARE(p.c->digitsNote(), !note.isEmpty());
        if (!note.isEmpty()) {
            QCOMPARE(p.c->digitsText(), note);
            // The message goes by itself after about 2 s and takes the whole number display with
            // it.
            p.advance(2010);
            QVERIFY(!p.c->digitsShown());
        }
    }

    void thePlayingChannelsNumberOnlyShowsTheOverlay() {
        TvPlayerScreen screen = listScreen(4, 1);
        Page p(screen, [&](Page &pg) { pg.liveList = ItemList(screen.channels.begin(), screen.channels.end()); });
        p.open();
        p.engine()->setPlayback(true, false, 2000);
        // The overlay is hidden first, so that finding it visible later proves that the number
        // brought it back.
        p.c->overlay().hideControls();
        QVERIFY(p.key(Qt::Key_2));
        // 1300 ms is past the 1200 ms wait, so the number has been taken. It names the channel
        // already on screen, and the count of opens stays at 1.
        p.advance(1300);
        QCOMPARE(p.engine()->opened.size(), 1);
        QVERIFY(p.c->overlayVisible());
        // After a live failure the same number reopens it.
        p.s().liveFailed = true;
        // Setting the flag alone would not run the page's failure handling; this call does, and
        // the same number now has something to repair.
        p.c->onFailed();
        QVERIFY(p.key(Qt::Key_2));
        p.advance(1300);
        QCOMPARE(p.engine()->opened.size(), 2);
        QVERIFY(!p.c->failed());
    }

    void backCancelsTypingEvenOnAFailedPage() {
        Page p(listScreen(4));
        p.open();
        p.s().liveFailed = true;
        p.c->onFailed();
        QVERIFY(p.key(Qt::Key_3));  // the card takes digits
        QVERIFY(p.s().typingNumber);
        // The first Back is used up by the typing, so it returns false and pops nothing. The
        // second finds no number and leaves the page.
        QVERIFY(!p.c->back());
        QCOMPARE(p.pops, 0);
        QVERIFY(!p.s().typingNumber);
        QVERIFY(p.c->back());
        QCOMPARE(p.pops, 1);
    }

    // The live key map under each arrow preset ("focusPanelOnLive" off: a first OK only shows
    // the overlay).
    void liveKeys_data() {
        QTest::addColumn<int>("arrows");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("phase");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<QString>("effect");
        // Presets and phases pass through the data table as plain ints and are cast back in the
        // test.
        const int cv = int(TvLiveArrows::channelVolume), vc = int(TvLiveArrows::volumeChannel),
                  ac = int(TvLiveArrows::allChannel), co = int(TvLiveArrows::controlsOnly);
        // A held key is tested apart from a first press because many keys must act once per press.
        // `handled` says whether the page takes the key, which is not the same as doing something:
        // a held arrow is taken with no effect, so it cannot go on to move the focus.
        const int down = int(Phase::down), repeat = int(Phase::repeat);
        QTest::newRow("cv right: next channel") << cv << int(Qt::Key_Right) << down << true << "next";
        QTest::newRow("cv left: previous channel") << cv << int(Qt::Key_Left) << down << true << "previous";
        QTest::newRow("cv up: louder") << cv << int(Qt::Key_Up) << down << true << "louder";
        QTest::newRow("cv down: quieter") << cv << int(Qt::Key_Down) << down << true << "quieter";
        QTest::newRow("vc right: louder") << vc << int(Qt::Key_Right) << down << true << "louder";
        // The vertical arrows follow the list on screen, where up is the earlier channel. That is
        // the reverse of the channel keys, where ChannelUp goes forward.
        QTest::newRow("vc up: previous channel") << vc << int(Qt::Key_Up) << down << true << "previous";
        QTest::newRow("vc down: next channel") << vc << int(Qt::Key_Down) << down << true << "next";
        QTest::newRow("ac up: previous channel") << ac << int(Qt::Key_Up) << down << true << "previous";
        QTest::newRow("ac right: next channel") << ac << int(Qt::Key_Right) << down << true << "next";
        QTest::newRow("co right acts as OK") << co << int(Qt::Key_Right) << down << true << "overlay";
        QTest::newRow("co up acts as OK") << co << int(Qt::Key_Up) << down << true << "overlay";
        QTest::newRow("vc left: quieter") << vc << int(Qt::Key_Left) << down << true << "quieter";
        QTest::newRow("ac left: previous channel") << ac << int(Qt::Key_Left) << down << true << "previous";
        QTest::newRow("ac down: next channel") << ac << int(Qt::Key_Down) << down << true << "next";
        QTest::newRow("co left acts as OK") << co << int(Qt::Key_Left) << down << true << "overlay";
        QTest::newRow("co down acts as OK") << co << int(Qt::Key_Down) << down << true << "overlay";
        QTest::newRow("held arrow does nothing") << cv << int(Qt::Key_Right) << repeat << true << "none";
        QTest::newRow("held up arrow does nothing") << vc << int(Qt::Key_Up) << repeat << true << "none";
        QTest::newRow("a digit starts a number") << cv << int(Qt::Key_3) << down << true << "typing";
        QTest::newRow("a held digit is taken, adds nothing") << cv << int(Qt::Key_3) << repeat << true << "none";
        QTest::newRow("record is taken") << cv << int(Qt::Key_MediaRecord) << down << true << "none";
        QTest::newRow("fast-forward is taken") << ac << int(Qt::Key_AudioForward) << down << true << "none";
        QTest::newRow("another held key is ignored") << cv << int(Qt::Key_F5) << repeat << false << "none";
        QTest::newRow("held play is ignored") << cv << int(Qt::Key_MediaPlay) << repeat << false << "none";
        QTest::newRow("volume key") << cv << int(Qt::Key_VolumeUp) << down << true << "louder";
        QTest::newRow("held volume key is ignored") << cv << int(Qt::Key_VolumeDown) << repeat << false << "none";
        QTest::newRow("OK shows the overlay") << cv << int(Qt::Key_Return) << down << true << "overlay";
        QTest::newRow("held OK is ignored") << cv << int(Qt::Key_Return) << repeat << false << "none";
        QTest::newRow("channel down") << co << int(Qt::Key_ChannelDown) << down << true << "previous";
        QTest::newRow("held channel key is ignored") << cv << int(Qt::Key_ChannelUp) << repeat << false << "none";
        QTest::newRow("guide key") << cv << int(Qt::Key_Guide) << down << true << "guide";
        // Back is not taken by the key layer, so it can reach the page's own `back()`, which
        // cancels typing or leaves.
        QTest::newRow("back passes") << cv << int(Qt::Key_Escape) << down << false << "none";
        QTest::newRow("an unknown key passes") << cv << int(Qt::Key_F5) << down << false << "none";
        QTest::newRow("play/pause is taken") << cv << int(Qt::Key_MediaTogglePlayPause) << down << true << "none";
    }
    void liveKeys() {
        QFETCH(int, arrows);
        QFETCH(int, key);
        QFETCH(int, phase);
        QFETCH(bool, handled);
        QFETCH(QString, effect);
        // Starting in the middle of three channels keeps next ("live:3"), previous ("live:1") and
        // no change ("live:2") apart; at an end of the list wrapping would blur them.
        Page p(listScreen(3, 1), [&](Page &pg) {
            PlayerShortcuts::Changes ch;
            ch.liveArrows = TvLiveArrows(arrows);
            ch.focusPanelOnLive = false;
            pg.settings->setPlayerShortcuts(PlayerShortcuts::defaults().copyWith(ch));
        });
        p.open();
        // Half volume leaves room both ways, so neither louder nor quieter is swallowed by a
        // limit.
        QVERIFY(test::await(p.video()->setVolume(0.5)));
        p.engine()->setPlayback(true, false, 2000);
        p.c->overlay().hideControls();
        // The spies have to be connected before the key is sent, or a signal sent during the key
        // would be missed.
        QSignalSpy side(p.c.get(), &TvPlayerController::sideListRequested);
        QSignalSpy guide(p.c.get(), &TvPlayerController::guideRequested);
        QCOMPARE(p.key(key, Phase(phase)), handled);
        test::spin();
        const QString now = playing(p);
        QCOMPARE(now, effect == "next" ? QString("live:3") : effect == "previous" ? QString("live:1") : QString("live:2"));
        const double volume = p.video()->volume();
        // The margin of 0.01 ignores rounding and still sees a step. These lines check only the
        // direction; the size and the limits of a step have their own test.
        QCOMPARE(volume > 0.51, effect == "louder");
        QCOMPARE(volume < 0.49, effect == "quieter");
        QCOMPARE(p.s().volumeShown, effect == "louder" || effect == "quieter");
        QCOMPARE(guide.count(), effect == "guide" ? 1 : 0);
        QCOMPARE(p.s().typingNumber, effect == "typing");
        if (effect == "overlay") {
            QVERIFY(p.c->overlayVisible());
            // With `focusPanelOnLive` off, the first OK must stop at the overlay.
            QCOMPARE(side.count(), 0);
            // A second OK-like key while the overlay is up opens the side list.
            QVERIFY(p.key(key));
            QCOMPARE(side.count(), 1);
        }
    }

    // After the sleep timer stopped playback, OK or play opens the channel again, without a
    // history entry; other keys keep their meaning.
    void afterTheSleepTimerOkReopensTheChannel() {
        // The store is needed because the test is about the watch history. Starting on "live:2"
        // leaves a channel on either side for the zap at the end.
        Page p(listScreen(3, 1), [](Page &pg) { pg.user = std::make_unique<UserStore>(pg.dir.filePath("user_p.json")); });
        p.open();
        QCOMPARE(p.user->recent().size(), 1);
        const qint64 watched = p.user->recent().front().time;
        // Time has to pass before the reopen. An entry written again for the same channel could
        // leave the count at 1, but it would carry a later time than `watched`.
        p.advance(5000);
        p.s().slept = true;
        QVERIFY(p.key(Qt::Key_MediaPlay));
        test::spin();
        QCOMPARE(p.engine()->opened.size(), 2);
        QCOMPARE(playing(p), QString("live:2"));
        QCOMPARE(p.user->recent().size(), 1);
        QCOMPARE(p.user->recent().front().time, watched);
        p.s().slept = true;
        QVERIFY(p.key(Qt::Key_ChannelUp));
        // Read without letting the event loop run: the channel changes during the key press, and
        // only the opening of its stream may come later.
        QCOMPARE(playing(p), QString("live:3"));
    }

    void volumeStepsClampAndKeepTheLastPositiveSetting() {
        Page p(listScreen(2));
        p.open();
        // 0.07 is just above one step of 0.05. The first step gives 0.02, stored as 2 percent; the
        // second would go below zero and is held at 0.
        QVERIFY(test::await(p.video()->setVolume(0.07)));
        p.c->livePart().nudgeVolume(-0.05);
        QVERIFY(qAbs(p.video()->volume() - 0.02) < 1e-9);
        QCOMPARE(p.settings->playerVolume(), 2.0);
        p.c->livePart().nudgeVolume(-0.05);
        QCOMPARE(p.video()->volume(), 0.0);
        QCOMPARE(p.c->volumePercent(), 0);
        // Zero is not stored. The setting keeps 2.0, the last volume that could be heard, so a
        // muted session does not make the next one start silent.
        QCOMPARE(p.settings->playerVolume(), 2.0);
        // 0.98 plus 0.05 would be 1.03, which is held at 1.0 and stored as 100 percent.
        QVERIFY(test::await(p.video()->setVolume(0.98)));
        p.c->livePart().nudgeVolume(0.05);
        QCOMPARE(p.video()->volume(), 1.0);
        QCOMPARE(p.settings->playerVolume(), 100.0);
        QVERIFY(p.s().volumeShown);
        // The volume display stays for 1800 ms after the step: still there at 1790 ms, gone at
        // 1810 ms.
        p.advance(1790);
        QVERIFY(p.s().volumeShown);
        p.advance(20);
        QVERIFY(!p.s().volumeShown);
    }

    // Now and next 700 ms after a channel opens, decoded when the titles are Base64.
    void guideTitles_data() {
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("line");
        QTest::newRow("Base64") << QString::fromLatin1(QByteArray("Haberler").toBase64())
                                << QString::fromLatin1(QString("Maç Önü").toUtf8().toBase64())
                                << "Now: Haberler  •  Next: Maç Önü";
        // Spaces keep this title from being read as Base64, so it is used as sent apart from the
        // trimmed ends. With no second entry the "Next" part is left out together with its
        // separator.
        QTest::newRow("plain text as sent") << "  News at 9 " << "" << "Now: News at 9";
    }
    void guideTitles() {
        QFETCH(QString, now);
        QFETCH(QString, next);
        QFETCH(QString, line);
        auto source = std::make_shared<GuideSource>();
        Json list = Json::array({listing(now)});
        if (!next.isEmpty())
            list.push_back(listing(next));
        // Stream 101 is the first variant of channel 1, the one playing.
        source->answers.insert(101, Json{{"epg_listings", list}});
        TvPlayerScreen screen = listScreen(2);
        // The guide id is set before the page is made. The entry in the list and the playing
        // channel are one object, so the page sees it.
        std::const_pointer_cast<Channel>(screen.channels[0])->variants[0].epgChannelId = "one.tr";
        Page p(screen, [&](Page &pg) { pg.source = source; });
        p.open();
        // The question waits 700 ms, so channels passed quickly cost no request: none at 690 ms,
        // one at 710 ms.
        p.advance(690);
        QCOMPARE(source->asked, 0);
        QCOMPARE(p.c->guideLine(), QString());
        p.advance(20);
        QCOMPARE(source->asked, 1);
        QCOMPARE(p.c->guideLine(), line);
    }

    void aLateGuideAnswerIsDropped() {
        auto source = std::make_shared<GuideSource>();
        // The answer comes a second after the question: asked at 700 ms, it arrives at 1700 ms,
        // after the zap at 800 ms.
        source->delayMs = 1000;
        source->answers.insert(101, Json::array({listing("Old")}));
        TvPlayerScreen screen = listScreen(2);
        // Both channels get a guide id, so that the new one also has a guide to ask for.
        for (const ChannelPtr &c : screen.channels)
            std::const_pointer_cast<Channel>(c)->variants[0].epgChannelId = "id";
        Page p(screen, [&](Page &pg) { pg.source = source; });
        p.open();
        p.advance(800);  // asked, not answered
        QVERIFY(p.key(Qt::Key_ChannelUp));
        // Runs to 2800 ms, past the old answer at 1700 ms and the new channel's at about 2500 ms.
        // The new channel's answer is an empty list, so any text here could only come from the old
        // channel.
        p.advance(2000);
        QCOMPARE(p.c->guideLine(), QString());
    }

    void channelBand_data() {
        QTest::addColumn<int>("channelInfo");
        QTest::addColumn<bool>("shown");
        QTest::newRow("4 s band") << 4 << true;
        QTest::newRow("off shows none") << 0 << false;
    }
    void channelBand() {
        QFETCH(int, channelInfo);
        QFETCH(bool, shown);
        Page p(listScreen(3), [&](Page &pg) {
            PlayerShortcuts::Changes ch;
            ch.channelInfoSeconds = channelInfo;
            // Set apart from the 4 s of the band. The overlay being gone after about 4 s then
            // shows that the band's own time counted and not the 9 s of the controls.
            ch.controlsHideSeconds = 9;
            pg.settings->setPlayerShortcuts(PlayerShortcuts::defaults().copyWith(ch));
        });
        p.open();
        p.engine()->setPlayback(true, false, 2000);
        p.c->overlay().hideControls();
        p.advance(1100);
        QVERIFY(p.key(Qt::Key_ChannelUp));
        QCOMPARE(p.c->overlayVisible(), shown);
        if (shown) {
            // The new channel is seen playing and moving from 0 to 3000 ms before the wait, so
            // nothing about a stream still starting holds the overlay up.
            p.engine()->setPlayback(true, false, 0);
            p.engine()->setPlayback(true, false, 3000);
            p.advance(channelInfo * 1000 + 20);
            QVERIFY(!p.c->overlayVisible());
        }
    }

    void preferredVariant() {
        auto c = std::make_shared<Channel>();
        c->key = "live:9";
        // The fourth value is the rank. B and C tie at 3, and A ranks lowest so that a stored "SD"
        // gives a result different from the default.
        c->variants = {LiveVariant{1, "A", "SD", 1, {}}, LiveVariant{2, "B", "FHD", 3, {}},
                       LiveVariant{3, "C", "HD", 3, {}}};
        QCOMPARE(tvPreferredVariant(*c, nullptr).streamId, 2);  // highest rank, earlier on a tie
        QTemporaryDir dir;
        UserStore user(dir.filePath("user_p.json"));
        user.setPreferredQuality("live:9", "SD");
        // The user's stored label wins over a higher rank.
        QCOMPARE(tvPreferredVariant(*c, &user).streamId, 1);
        user.setPreferredQuality("live:9", "4K");  // no longer offered
        QCOMPARE(tvPreferredVariant(*c, &user).streamId, 2);
    }

    void theStoredQualityOpensAndAChoiceIsKept() {
        TvPlayerScreen screen;
        // Two variants: "HD" on stream 100 and "FHD" on stream 101. The better one would open by
        // default, so stream 100 shows that the stored choice was used.
        screen.channel = channel("1", 2);
        screen.channels = {screen.channel};
        Page p(screen, [](Page &pg) {
            pg.user = std::make_unique<UserStore>(pg.dir.filePath("user_p.json"));
            pg.user->setPreferredQuality("live:1", "HD");
        });
        p.open();
        QCOMPARE(p.engine()->opened[0].url, QString("http://127.0.0.1/live/100.ts"));
        p.c->livePart().applySource(1);
        test::spin();
        // The choice is stored by its label, not by its index or stream id.
        QCOMPARE(p.user->preferredQuality("live:1"), std::optional<QString>("FHD"));
        QCOMPARE(p.engine()->opened.last().url, QString("http://127.0.0.1/live/101.ts"));
        // The same choice again is stored and reopens nothing, also on a failed page.
        const int opens = p.engine()->opened.size();
        p.c->livePart().applySource(1);
        QCOMPARE(p.engine()->opened.size(), opens);
        // A choice starts a busy mark during which further choices are ignored. It has to run out
        // first, or the next call would be dropped before it could store anything.
        p.advance(TvPlayerLive::kSourceBusyMs);
        // The store is set back by hand, so that finding "FHD" again proves the repeated choice
        // was written although no stream was opened.
        p.user->setPreferredQuality("live:1", "HD");
        p.s().liveFailed = true;
        p.c->livePart().applySource(1);
        QCOMPARE(p.user->preferredQuality("live:1"), std::optional<QString>("FHD"));
        QCOMPARE(p.engine()->opened.size(), opens);
        QVERIFY(p.c->failed());
    }

    // A frozen stream: the series reopens it with growing waits; the chip counts the attempts.
    void reconnectRecoversAtTheSecondAttempt() {
        Page p(listScreen(2));
        p.open();
        p.engine()->setPlayback(true, false, 2000);
        // Eight ticks with the position standing at 2000 ms are enough for the page to see a stall
        // and start the series.
        p.ticks(8);
        QVERIFY(p.s().reconnecting);
        QCOMPARE(p.c->reconnectChip(), QString("Reconnecting (1/5)"));
        // Attempt n waits n times 500 ms before it reopens, and a reopened stream then has 1500 ms
        // to move. The first reopen therefore comes at 500 ms, as the second open of this engine.
        p.advance(500);
        QCOMPARE(p.engine()->opened.size(), 2);
        // The first reopen never moves: given up after 1.5 s.
        p.advance(1000);
        // One second into the check the first attempt still counts as running; the 500 ms that
        // follow complete the 1500 ms and the chip goes to 2.
        QCOMPARE(p.c->reconnectChip(), QString("Reconnecting (1/5)"));
        p.advance(500);
        QCOMPARE(p.c->reconnectChip(), QString("Reconnecting (2/5)"));
        // The second attempt waits 1000 ms, which makes the third open.
        p.advance(1000);
        QCOMPARE(p.engine()->opened.size(), 3);
        // Two positions are needed, because a stream counts as recovered by moving and not just by
        // reporting that it plays.
        p.engine()->setPlayback(true, false, 0);
        p.engine()->setPlayback(true, false, 800);
        p.advance(500);
        QVERIFY(!p.s().reconnecting);
        QCOMPARE(p.c->reconnectChip(), QString());
        QVERIFY(!p.c->failed());
        QVERIFY(!p.c->spinnerShown());
    }

    void reconnectGivesUpOnTheCard() {
        Page p(listScreen(2));
        p.open();
        p.engine()->setPlayback(true, false, 2000);
        p.ticks(8);
        QVERIFY(p.s().reconnecting);
        // Five reopens that never move: the card within 15 s of the stall.
        int waited = 0;
        // The steps of 250 ms measure the time to the card to that precision. The 60 s limit only
        // keeps a series that does not end from hanging the test.
        for (; waited < 60000 && !p.c->failed(); waited += 250)
            p.advance(250);
        QVERIFY(p.c->failed());
        // The limit is the full cost of the series: waits of 500 + 1000 + 1500 + 2000 + 2500 =
        // 7500 ms, and five checks of 1500 ms, another 7500 ms. A longer wait or check would break
        // it.
        QVERIFY2(waited <= 15000, qPrintable(QString::number(waited)));
        // The first open and one for each of the five attempts.
        QCOMPARE(p.engine()->opened.size(), 6);
        QCOMPARE(p.c->errorMessage(), QString("Couldn't open the stream"));
        // "Try again" starts a new series at attempt 1.
        p.c->cardAction("retry");
        test::spin();
        QCOMPARE(p.c->reconnectChip(), QString("Reconnecting (1/5)"));
        QVERIFY(!p.c->failed());
        // Channel keys still zap from the card of a failed series.
        for (int i = 0; i < 60 && !p.c->failed(); ++i)
            p.advance(1000);
        // This failure comes from the series that "Try again" started; it ran to its end once
        // more.
        QVERIFY(p.c->failed());
        QVERIFY(p.key(Qt::Key_ChannelUp));
        QCOMPARE(playing(p), QString("live:2"));
        QVERIFY(!p.c->failed());
    }

    void aReopenThatEndsAtOnceFailsTheAttempt() {
        Page p(listScreen(2));
        p.open();
        p.engine()->setPlayback(true, false, 2000);
        p.ticks(8);
        p.advance(500);
        QCOMPARE(p.engine()->opened.size(), 2);
        // Movement from 0 to 900 ms would by itself count as recovered, as in the test above. The
        // end that follows has to outweigh it.
        p.engine()->setPlayback(true, false, 0);
        p.engine()->setPlayback(true, false, 900);
        p.engine()->finish();
        // Given up at the first look, not after the whole check time.
        p.advance(300);
        QCOMPARE(p.c->reconnectChip(), QString("Reconnecting (2/5)"));
    }

    void aZapDuringTheSeriesShowsNoCard() {
        Page p(listScreen(3));
        p.open();
        p.engine()->setPlayback(true, false, 2000);
        p.ticks(8);
        QVERIFY(p.s().reconnecting);
        QVERIFY(p.key(Qt::Key_ChannelUp));
        // The series is over as soon as the key is handled, before the new stream has answered.
        QVERIFY(!p.s().reconnecting);
        p.engine()->setPlayback(true, false, 0);
        // 30 s of moving playback is twice the length of a whole series. A timer left over from
        // the old channel would have brought up the card by then.
        for (int i = 0; i < 30; ++i) {
            p.engine()->setPlayback(true, false, 1000 * (i + 1));
            p.advance(1000);
        }
        QVERIFY(!p.c->failed());
        QCOMPARE(playing(p), QString("live:2"));
    }

    // A relay address that cannot be had: the series starts and ends on the card, never stuck
    // in opening.
    void aThrowingRelayEndsOnTheCard() {
        // Declared before the page, and so destroyed after it: the player keeps only a pointer to
        // its recorder.
        BrokenRelay relay;
        Page p(listScreen(2), [&](Page &pg) { Q_UNUSED(pg); });
        // The controller made by the page is replaced by one that has the broken relay in its
        // services. It has to be wired to the page again, which is why `popPage` is set and
        // `create` is called by hand.
        p.c.reset();
        TvPlayerServices services = p.services();
        services.recorder = &relay;
        p.c = std::make_unique<TvPlayerController>(listScreen(2), services);
        p.c->popPage = [&] { ++p.pops; };
        p.c->create();
        p.open();
        // The exception has to clear the opening state as well as start the series, or the spinner
        // would stay.
        QVERIFY(!p.s().opening);
        QVERIFY(p.s().reconnecting);
        // 20 s is more than the 15 s that even the slowest series takes.
        for (int i = 0; i < 20 && !p.c->failed(); ++i)
            p.advance(1000);
        QVERIFY(p.c->failed());
        QVERIFY(!p.s().opening);
        QVERIFY(!p.c->spinnerShown());
    }

    // The error card's own key layer after a failed series: channel keys and the arrows of a
    // channel axis zap (no button to move to here), arrows of the other axis are left to the
    // card's focus movement.
    void theCardsKeys_data() {
        QTest::addColumn<int>("arrows");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<QString>("expected");
        const int cv = int(TvLiveArrows::channelVolume), vc = int(TvLiveArrows::volumeChannel),
                  co = int(TvLiveArrows::controlsOnly);
        QTest::newRow("cv right zaps on") << cv << int(Qt::Key_Right) << true << "live:3";
        QTest::newRow("cv left zaps back") << cv << int(Qt::Key_Left) << true << "live:1";
        // Not handled means the key goes on to the card, which moves its focus. The channel must
        // stay the same.
        QTest::newRow("cv up moves focus only") << cv << int(Qt::Key_Up) << false << "live:2";
        QTest::newRow("vc up zaps back") << vc << int(Qt::Key_Up) << true << "live:1";
        QTest::newRow("vc right moves focus only") << vc << int(Qt::Key_Right) << false << "live:2";
        QTest::newRow("co arrows move focus only") << co << int(Qt::Key_Left) << false << "live:2";
        QTest::newRow("channel down zaps") << co << int(Qt::Key_ChannelDown) << true << "live:1";
        QTest::newRow("OK is the button's") << cv << int(Qt::Key_Return) << false << "live:2";
    }
    void theCardsKeys() {
        QFETCH(int, arrows);
        QFETCH(int, key);
        QFETCH(bool, handled);
        QFETCH(QString, expected);
        // Starts on the middle channel, so both directions give a channel of their own.
        Page p(listScreen(3, 1), [&](Page &pg) {
            PlayerShortcuts::Changes ch;
            ch.liveArrows = TvLiveArrows(arrows);
            pg.settings->setPlayerShortcuts(PlayerShortcuts::defaults().copyWith(ch));
        });
        p.open();
        p.s().liveFailed = true;
        p.c->onFailed();
        // The key goes to the card's own layer and not through `p.key`, since the card is asked
        // first while it is up.
        QCOMPARE(p.c->cardKey(key, int(Phase::down)), handled);
        test::spin();
        QCOMPARE(playing(p), expected);
        // Rows that expect "live:2" are those without a zap, where the card has to stay. A zap
        // takes it away.
        QCOMPARE(p.c->failed(), expected == "live:2");
    }

    // A source that gives no address for the stream: the open starts the series, every attempt
    // fails at once without a reopen, and the card shows; never a spinner for ever.
    void noLiveAddressEndsOnTheCard_data() {
        QTest::addColumn<bool>("throws");
        QTest::newRow("liveUrl throws") << true;
        QTest::newRow("liveUrl gives none") << false;
    }
    void noLiveAddressEndsOnTheCard() {
        QFETCH(bool, throws);
        auto source = std::make_shared<NoAddressSource>(throws);
        Page p(listScreen(2), [&](Page &pg) { pg.source = source; });
        p.open();
        QVERIFY(p.s().reconnecting);
        QVERIFY(!p.s().opening);
        QCOMPARE(p.c->reconnectChip(), QString("Reconnecting (1/5)"));
        // The waits alone: 500 + 1000 + 1500 + 2000 + 2500 ms.
        p.advance(7400);
        QVERIFY(!p.c->failed());
        p.advance(200);
        QVERIFY(p.c->failed());
        QVERIFY(!p.s().reconnecting);
        QVERIFY(source->asked >= 6);  // the open and each of the five attempts
        // No stream was opened at any time. There may be no engine at all, so that is asked first.
        QVERIFY(!p.engine() || p.engine()->opened.isEmpty());
        // The card has the same text in both rows; the text of the thrown exception does not reach
        // the screen.
        QCOMPARE(p.c->errorMessage(), QString("Couldn't open the stream"));
        // "Try again" runs the series again from the first attempt.
        p.c->cardAction("retry");
        QCOMPARE(p.c->reconnectChip(), QString("Reconnecting (1/5)"));
    }

    // An address that goes missing during a series counts as a failed attempt.
    void anAddressLostDuringTheSeriesFailsThatAttempt() {
        auto source = std::make_shared<NoAddressSource>(true);
        // The page opens with its usual source, so the series starts from a stream that has really
        // played.
        Page p(listScreen(2));
        p.open();
        p.engine()->setPlayback(true, false, 2000);
        // Replaced only after the first open. The player asks for the source again at each reopen,
        // so the next attempt meets this one.
        p.source = source;
        p.ticks(8);
        QVERIFY(p.s().reconnecting);
        p.advance(500);
        QVERIFY(source->asked >= 1);
        // The first attempt fails right after its 500 ms wait, without the 1500 ms check, so the
        // chip is already at 2 while the open count stays at 1.
        QCOMPARE(p.c->reconnectChip(), QString("Reconnecting (2/5)"));
        QCOMPARE(p.engine()->opened.size(), 1);
    }

    void livePredicatesAndHints() {
        Page p(listScreen(2));
        QVERIFY(p.c->livePart().hasGuide());
        QVERIFY(p.c->livePart().canMultiview());
        QVERIFY(p.c->livePart().yellowKey());
        QStringList keys;
        for (const QVariant &h : p.c->liveHint())
            keys << h.toMap()["key"].toString() + "=" + h.toMap()["text"].toString();
        // The order matters as well as the text, and the arrow hints follow the arrow setting:
        // here left and right change the channel and up and down the volume.
        QCOMPARE(keys, (QStringList{"OK=Channel List / Audio, Subtitles & Picture", "◄ ►=Channel", "▲ ▼=Volume",
                                    "Yellow=Picture"}));
        // Without a source there is nobody to ask for a guide or for a second stream, so both are
        // refused.
        Page none(listScreen(2), [](Page &pg) { pg.source.reset(); });
        QVERIFY(!none.c->livePart().hasGuide());
        QVERIFY(!none.c->livePart().canMultiview());
    }

    // A switch while the stream moves: the new quality opens on a second, muted video and takes
    // the screen once it plays, the old one goes; the badge shows the change meanwhile.
    void aQualitySwitchRunsAlongside() {
        Page p(liveScreen(2));  // HD (rank 1) and FHD (rank 2): FHD opens
        p.open();
        FakeEngine *first = p.engine();
        QCOMPARE(first->opened.last().url, QString("http://127.0.0.1/live/101.ts"));
        first->setPlayback(true, false, 1000);
        // Two seconds of movement mark the channel as started. Without that the choice would
        // reopen in place instead of running alongside.
        playOn(p, first, 2);
        QVERIFY(p.s().started);
        QCOMPARE(p.c->qualityBadge(), QString("FHD (2 qualities)"));
        // Kept to compare which video is on screen. After the change it is only an address and
        // must not be followed.
        TvVideo *before = p.video();
        p.c->livePart().applySource(0);
        test::spin();
        QCOMPARE(p.c->qualityBadge(), QString("FHD → HD (2 qualities)"));
        QCOMPARE(p.s().busySource, std::optional<int>(0));
        FakeEngine *second = p.engine();
        QVERIFY(second != first);
        QCOMPARE(second->opened.last().url, QString("http://127.0.0.1/live/100.ts"));
        QVERIFY(p.s().pendingVideo);
        // Muted, or both streams would be heard until the change.
        QCOMPARE(p.s().pendingVideo->volume(), 0.0);
        QCOMPARE(p.video(), before);  // the old stream plays on meanwhile
        // Read before the change, because the muted new video has to take over this volume.
        const double volume = before->volume();
        second->setPlayback(true, false, 200);
        test::spin();
        QCOMPARE(p.video(), before);  // not yet 400 ms in
        // 600 ms is past the 400 ms of playback that the new stream must show before it takes the
        // screen; at 200 ms it was too early.
        second->setPlayback(true, false, 600);
        test::spin();
        QVERIFY(p.video() != before);
        QCOMPARE(p.video()->volume(), volume);
        QCOMPARE(p.c->qualityBadge(), QString("HD (2 qualities)"));
        QVERIFY(!p.s().busySource);
        QVERIFY(!p.s().pendingVideo);
        QVERIFY(p.s().started);
        test::spin();
        // The old engine is gone, so `first` must not be used from here on. Two live engines would
        // mean two streams held open for one page.
        QCOMPARE(FakeEngine::liveInstances(), 1);
        // The page's tick now watches the new video: it plays on with no reconnect.
        const int opens = second->opened.size();
        // Ten seconds is longer than the eight still ticks that start a reconnect. If the page
        // still watched the old video, it would find it standing and reopen.
        playOn(p, second, 10);
        QCOMPARE(second->opened.size(), opens);
        QVERIFY(!p.c->failed());
        QCOMPARE(p.c->reconnectChip(), QString());
    }

    // A prepared video that never plays: after 8 s the page reopens its own video with the new
    // quality, and every later switch of the run reopens at once.
    void aSwitchThatNeverPlaysFallsBackForTheRun() {
        Page p(liveScreen(2));
        p.open();
        FakeEngine *first = p.engine();
        // The first stream is kept moving all through the wait. What fails is the prepared video
        // alone, and no reconnect of the page's own stream mixes in.
        first->setPlayback(true, false, 1000);
        playOn(p, first, 2);
        p.c->livePart().applySource(0);
        test::spin();
        QVERIFY(p.s().pendingVideo);
        // After 7 s the prepared video may still come; the next second completes the 8 s and it is
        // given up.
        playOn(p, first, 7);
        QVERIFY(p.s().pendingVideo);
        playOn(p, first, 1);
        QVERIFY(!p.s().pendingVideo);
        QVERIFY(TvPlayerLive::alongsideFailed);
        // The prepared engine is gone and the page's own one is the newest again. It gets the
        // chosen quality, so the user's choice is still carried out.
        QCOMPARE(p.engine(), first);
        QCOMPARE(first->opened.last().url, QString("http://127.0.0.1/live/100.ts"));
        QCOMPARE(p.c->qualityBadge(), QString("HD (2 qualities)"));
        playOn(p, first, 6);  // moving again, the busy mark long gone
        QVERIFY(!p.s().busySource);
        // The second choice goes straight to the page's own engine because of the flag that the
        // failed one left. Stream 101 is opened there with no second video.
        p.c->livePart().applySource(1);
        test::spin();
        QVERIFY(!p.s().pendingVideo);
        QCOMPARE(first->opened.last().url, QString("http://127.0.0.1/live/101.ts"));
    }

    // Where two streams at once would not do, a choice reopens the page's own video at once.
    void aChoiceReopensInPlace_data() {
        QTest::addColumn<QString>("why");
        for (const char *why : {"not moved yet", "opening", "failed", "captured", "one connection"})
            QTest::newRow(why) << QString(why);
    }
    void aChoiceReopensInPlace() {
        QFETCH(QString, why);
        // Declared before the page, which holds its address, so that it is destroyed later.
        CapturingRecorder capturing;
        Page p(liveScreen(2), [&](Page &pg) {
            if (why == "captured")
                pg.recorder = &capturing;
            if (why == "one connection") {
                AccountInfo info;
                // With one connection allowed, a second stream next to the first would exceed the
                // account's limit.
                info.maxConnections = 1;
                pg.account = info;
            }
        });
        p.open();
        FakeEngine *first = p.engine();
        // In the other rows the stream does move, so the condition in the row's name is the only
        // thing that keeps the switch from running alongside.
        if (why != "not moved yet") {
            first->setPlayback(true, false, 1000);
            playOn(p, first, 2);
        }
        if (why == "opening")
            p.s().opening = true;
        if (why == "failed")
            p.s().liveFailed = true;
        p.c->livePart().applySource(0);
        test::spin();
        QVERIFY(!p.s().pendingVideo);
        // Still the same engine: the choice was opened on it and no second one was made.
        QCOMPARE(p.engine(), first);
        QCOMPARE(first->opened.last().url, QString("http://127.0.0.1/live/100.ts"));
    }

    // A zap while a quality is being prepared drops the prepared video and the busy mark; a
    // second choice while the mark is up is ignored; one variant shows no badge.
    void aZapDropsAPreparedSwitch() {
        Page q(liveScreen(2));
        q.open();
        FakeEngine *first = q.engine();
        first->setPlayback(true, false, 1000);
        playOn(q, first, 2);
        q.c->livePart().applySource(0);
        test::spin();
        QVERIFY(q.s().pendingVideo);
        q.c->livePart().applySource(1);  // ignored: the mark is up
        // Stream 100 belongs to index 0, the first choice; the ignored second one would have put
        // 101 here.
        QCOMPARE(q.s().pendingVariant->streamId, 100);
        q.c->livePart().zap(1);
        test::spin();
        QVERIFY(!q.s().pendingVideo);
        // Video, variant and mark have to go together. A mark left behind would block choices on
        // the new channel, and a video left behind could take the screen from it.
        QVERIFY(!q.s().pendingVariant);
        QVERIFY(!q.s().busySource);
        QCOMPARE(q.c->qualityBadge(), QString());  // channel 2 has one variant
    }

    void disposalStopsTheNumberTimers() {
        Page p(listScreen(3));
        p.open();
        // There is no channel 4 in this list, but the timer starts with the digit, before any
        // lookup.
        QVERIFY(p.key(Qt::Key_4));
        QVERIFY(p.c->livePart().digits().timerRunning());
        p.c->dispose();
        QVERIFY(!p.c->livePart().digits().timerRunning());
        // No timer of the page may be left running, since its callback would reach a page that is
        // gone.
        QCOMPARE(p.s().timers.active(), 0);
        // Longer than the 1200 ms wait for the number and the 2 s of its message, so either would
        // have fired by now.
        p.advance(3000);
        // The engine may be gone after disposal, which counts as no further open.
        QCOMPARE(p.engine() ? p.engine()->opened.size() : 1, 1);
    }
};

QTEST_MAIN(TestTvPlayerLive)
#include "tst_tv_player_live.moc"
