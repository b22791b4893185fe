// The TV multiview page over four scriptable engines on the manual clock: the arrows' neighbour
// choice, the stored count, the account's stream limit, the health check's reopen and failure,
// the chrome, clearing and cutting tiles, hide and show, the PIN asked again, the audio rule and
// the held OK.
#include "l10n/ui_language.h"
#include "tv/multiview/tv_multiview_screen.h"
#include "tv/multiview/tv_multiview_settings.h"
#include "tv_player_fixture.h"

#include <QtTest>

using namespace vexo;
using namespace vexo::test;

namespace {

using D = TvMvDirection;

// Builds channels with ids "1" to "count", so an index is one below its id: list[3] is channel 4
// with stream 104, the number theStreamLimitIsKept looks for in the opened address. The const cast
// is needed to set the stream id through a pointer to a const channel.
std::vector<ChannelPtr> channels(int count) {
    std::vector<ChannelPtr> out;
    for (int i = 1; i <= count; ++i) {
        auto c = std::const_pointer_cast<Channel>(channel(QString::number(i)));
        c->variants[0].streamId = 100 + i;
        out.push_back(c);
    }
    return out;
}

// One multiview page with its own services; every tile's engine is kept by tile index.
struct Mv {
    // Members are destroyed in reverse order, so the clock and the fake engines stand first in
    // order to outlive the settings, the source and the model that run on them.
    ManualClockScope scope;
    FakeEngineScope fakes;
    QTemporaryDir dir;
    std::unique_ptr<SettingsStore> settings;
    std::shared_ptr<IptvSource> source;
    // Tests that leave this empty, such as onlyTheFocusedTileIsHeard, fill two tiles without
    // meeting a stream limit.
    std::optional<AccountInfo> account;
    std::unique_ptr<UserStore> user;
    FakeGuard guard;
    bool gateUp = false;
    // One answer serves both adultGate and askPin, but only askPin adds to pinAsks, so that
    // counter leaves out the questions adultGate answers.
    bool pinEntered = true;
    int pinAsks = 0;
    int closes = 0;
    QList<bool> wake;
    std::vector<ChannelPtr> list = channels(6);
    std::optional<TvPlayerPick> nextPick;
    int picks = 0;
    std::optional<QString> nextOption;
    QList<QList<TvOption>> optionsShown;
    QList<int> optionsFor;
    std::function<void()> whileOptions;  // runs while the panel is open
    std::unique_ptr<TvMultiviewModel> m;

    // The callback runs after the settings and source exist but before the model is built. Stored
    // counts, the account, a user store or a null source have to be set there if the model is to
    // find them when it starts.
    explicit Mv(const std::function<void(Mv &)> &before = {}) {
        settings = std::make_unique<SettingsStore>(dir.filePath("settings.json"), SecureStore(nullptr));
        source = std::make_shared<FakeIptvSource>(std::make_shared<FakeIptvSource::Script>());
        if (before)
            before(*this);
        m = std::make_unique<TvMultiviewModel>(nullptr, std::vector<ChannelPtr>{}, services());
        m->closePage = [this] { ++closes; };
        m->start();
        m->firstFrame();
    }
    // The model goes first, while the members its callbacks reach through this still exist. The
    // spin then comes before the clock, engines and folder are torn down.
    ~Mv() {
        m.reset();
        spin();
    }

    // The callbacks capture this and read the fields when called, not when the model is built. A
    // test can therefore change source, nextPick or nextOption halfway through, and the Mv has to
    // stay at one address as long as the model lives.
    TvMultiviewServices services() {
        TvMultiviewServices s;
        s.player.settings = [this] { return settings.get(); };
        s.player.user = [this] { return user.get(); };
        s.player.source = [this] { return source; };
        s.player.account = [this] { return account; };
        s.player.wakeLock = [this](bool on) { wake << on; };
        s.player.makeVideo = [] { return std::make_shared<MediaKitVideo>(); };
        s.player.guard = [this]() -> const ContentGuard * { return &guard; };
        s.player.adultGate = [this](ItemPtr) -> QCoro::Task<bool> { co_return pinEntered; };
        s.player.liveChannels = [this]() -> std::pair<ItemList, std::shared_ptr<const void>> {
            return {ItemList(list.begin(), list.end()), nullptr};
        };
        s.player.platformTag = "android-tv";
        // An empty nextPick is handed back as no choice. The counter rises either way, so picks
        // tells that the side list was asked for, not that something was chosen.
        s.pick = [this](QQuickItem *, ChannelPtr) -> QCoro::Task<std::optional<TvPlayerPick>> {
            ++picks;
            co_return nextPick;
        };
        // The rows are recorded before whileOptions runs, so they show the panel as it opened. The
        // answer is given only afterwards, which lets a test change the page between opening and
        // closing.
        s.options = [this](QQuickItem *, TvMultiviewModel *, int index, QList<TvOption> rows)
            -> QCoro::Task<std::optional<QString>> {
            optionsShown << rows;
            optionsFor << index;
            if (whileOptions)
                whileOptions();
            co_return nextOption;
        };
        s.gateUp = [this] { return gateUp; };
        s.gatePassed = []() -> QCoro::Task<> { co_return; };
        s.askPin = [this](QQuickItem *) -> QCoro::Task<bool> {
            ++pinAsks;
            co_return pinEntered;
        };
        return s;
    }

    // Moving the clock only makes timed work due; the spin after it lets that work run before the
    // caller checks anything.
    void advance(qint64 ms) {
        scope.clock.advance(ms);
        spin();
    }
    // Goes in steps of one second instead of one jump, so a check made each second runs each time.
    // The callback comes after the step, so a position it sets is first seen by the following
    // tick.
    void ticks(int n, const std::function<void()> &each = {}) {
        for (int i = 0; i < n; ++i) {
            advance(1000);
            if (each)
                each();
        }
    }
    // Fills a tile and lets its open finish.
    void fill(int index, int channel) {
        // The second number is an index into list, not a channel id. The page may refuse the
        // assign, so the tile can still be empty afterwards.
        m->assign(index, list[size_t(channel)]);
        spin();
    }
    // Matches the player held by the tile's video against the live fakes by address. The cast to
    // EnginePlayer makes both sides the same pointer type. Gives null for a tile without such a
    // video, so callers that use the result directly need a filled tile.
    FakeEngine *engine(int index) {
        const TvMvTile &t = m->tile(index);
        auto *v = dynamic_cast<MediaKitVideo *>(t.video.get());
        if (!v)
            return nullptr;
        for (FakeEngine *e : fakes.engines())
            if (static_cast<EnginePlayer *>(e) == v->player())
                return e;
        return nullptr;
    }
    // Counts the first open too: 1 after a plain fill, 2 after one reopen. Without an engine it
    // gives 0 instead of following a null pointer.
    int opens(int index) { return engine(index) ? int(engine(index)->opened.size()) : 0; }
    // The tile plays on: its position moves 1 s each tick.
    void playing(int index, qint64 at) { engine(index)->setPlayback(true, false, at); }
};

AccountInfo maxOf(int n) {
    AccountInfo a;
    a.maxConnections = n;
    return a;
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// one it is named after. Page tests build their own Mv, so settings, clock and engines start
// afresh for each row.
class TestTvMultiview : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // In these rows -1 stands for no preferred tile and for no neighbour. It cannot be mistaken
    // for a tile, as those count from 0. The direction travels as an int and is cast back in
    // neighbour().
    void neighbour_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("dir");
        QTest::addColumn<int>("preferred");
        QTest::addColumn<int>("expected");
        // Big left with three tiles: 0 on the left, 1 top right, 2 bottom right.
        QTest::newRow("big left: 2 left -> 0") << 3 << 0 << 2 << int(D::left) << -1 << 0;
        // Both 1 and 2 lie to the right of the big tile. The preferred 2 decides here, while the
        // next row, with no preference, settles on 1.
        QTest::newRow("big left: back right -> 2") << 3 << 0 << 0 << int(D::right) << 2 << 2;
        QTest::newRow("big left: right, nothing preferred -> 1") << 3 << 0 << 0 << int(D::right) << -1 << 1;
        QTest::newRow("big left: 0 up -> none") << 3 << 0 << 0 << int(D::up) << -1 << -1;
        QTest::newRow("big left: 1 down -> 2") << 3 << 0 << 1 << int(D::down) << -1 << 2;
        QTest::newRow("grid: 0 down -> 2") << 4 << 0 << 0 << int(D::down) << -1 << 2;
        QTest::newRow("grid: 0 right -> 1") << 4 << 0 << 0 << int(D::right) << -1 << 1;
        QTest::newRow("grid: 1 up -> none") << 4 << 0 << 1 << int(D::up) << -1 << -1;
        QTest::newRow("grid: 3 left -> 2") << 4 << 0 << 3 << int(D::left) << -1 << 2;
        QTest::newRow("grid: 1 right -> none, no wrap") << 4 << 0 << 1 << int(D::right) << -1 << -1;
    }
    void neighbour() {
        QFETCH(int, count);
        QFETCH(int, layout);
        QFETCH(int, from);
        QFETCH(int, dir);
        QFETCH(int, preferred);
        QFETCH(int, expected);
        const std::vector<MvRect> rects = multiviewLayouts(count)[size_t(layout)].rects();
        const std::optional<int> got =
            tvMultiviewNeighbour(rects, from, D(dir), preferred >= 0 ? std::optional<int>(preferred) : std::nullopt);
        QCOMPARE(got.value_or(-1), expected);
    }
    void neighbourTakesADiagonalTileOnlyWhenNothingOverlaps() {
        // Tile 1 lies only diagonally to the right of 0; tile 2 overlaps but lies further.
        const std::vector<MvRect> diag{{0, 0, 0.3, 0.3}, {0.4, 0.5, 0.6, 0.8}};
        // Tile 0 covers 0 to 0.3 from the top and tile 1 starts at 0.5, so they share no height.
        // With no other candidate it is still reachable.
        QCOMPARE(tvMultiviewNeighbour(diag, 0, D::right, std::nullopt).value_or(-1), 1);
        const std::vector<MvRect> both{{0, 0, 0.3, 0.3}, {0.35, 0.5, 0.6, 0.8}, {0.7, 0.1, 0.9, 0.2}};
        // Tile 1 is nearer, starting at 0.35 across against 0.7, but only tile 2, from 0.1 to 0.2
        // down, lies level with tile 0. Sharing height outranks distance.
        QCOMPARE(tvMultiviewNeighbour(both, 0, D::right, std::nullopt).value_or(-1), 2);
    }
    void movesRememberTheWayBack() {
        Mv p([](Mv &mv) {
            mv.settings->setMultiviewCount(3);
            mv.settings->setMultiviewLayout(3, 0);
        });
        p.m->focusTile(2);
        // The second argument tells the phase of the key: 0 for the press, 1 for a repeat while
        // held, 2 for the release.
        p.m->key(Qt::Key_Left, 0);
        QCOMPARE(p.m->focused(), 0);
        p.m->key(Qt::Key_Right, 0);
        QCOMPARE(p.m->focused(), 2);
        // Digits count from one, so this focuses tile 0. It also drops the remembered way back:
        // the same Right that returned to 2 above now goes to 1.
        p.m->key(Qt::Key_1, 0);
        p.m->key(Qt::Key_Right, 0);
        QCOMPARE(p.m->focused(), 1);
        // A repeat does not move again; a digit beyond the tiles does nothing.
        p.m->key(Qt::Key_Down, 1);
        // A fresh Down would go from 1 to 2, as the "big left: 1 down" row shows, so staying on 1
        // proves the repeat was ignored.
        QCOMPARE(p.m->focused(), 1);
        p.m->key(Qt::Key_4, 0);
        QCOMPARE(p.m->focused(), 1);
    }

    void storedCount_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("count");
        // A stored count outside 2 to 4 falls back to 2 and is not moved to the nearest valid one:
        // 5 gives 2, not 4.
        QTest::newRow("5") << 5 << 2;
        QTest::newRow("1") << 1 << 2;
        QTest::newRow("3") << 3 << 3;
        QTest::newRow("4") << 4 << 4;
    }
    void storedCount() {
        QFETCH(int, stored);
        QFETCH(int, count);
        Mv p([&](Mv &mv) { mv.settings->setMultiviewCount(stored); });
        QCOMPARE(p.m->count(), count);
        QCOMPARE(int(p.m->rects().size()), count);
    }

    void theStreamLimitIsKept() {
        Mv p([](Mv &mv) {
            mv.settings->setMultiviewCount(3);
            mv.account = maxOf(2);
        });
        p.fill(0, 0);
        p.fill(1, 1);
        // The page counts as full by streams, not by tiles: two of the three tiles are in use, but
        // the account allows only two connections.
        QVERIFY(p.m->full());
        QCOMPARE(p.m->connections(), QString("Connections: 2/2"));
        p.fill(2, 2);
        QVERIFY(!p.m->tile(2).channel);
        QCOMPARE(p.m->note(), QString("Your account allows 2 streams at a time. Clear a screen to add another channel."));
        // OK on the empty tile shows the note in place of the side list.
        p.m->focusTile(2);
        p.m->key(Qt::Key_Return, 0);
        // A short OK acts on the release, so both phases must be sent before the zero picks below
        // mean anything.
        p.m->key(Qt::Key_Return, 2);
        spin();
        QCOMPARE(p.picks, 0);
        // A playing tile still changes channel.
        p.fill(0, 3);
        // Replacing the channel of a tile in use adds no stream, so it passes even with 2 of 2
        // taken.
        QCOMPARE(p.m->tile(0).channel->key, p.list[3]->key);
        QCOMPARE(p.engine(0)->opened.last().url, QString("http://127.0.0.1/live/104.ts"));
    }
    void aLimitOfOneSaysOneStream() {
        Mv p([](Mv &mv) { mv.account = maxOf(1); });
        p.fill(0, 0);
        p.fill(1, 1);
        QCOMPARE(p.m->note(), QString("Your account allows one stream at a time. Clear a screen to add another channel."));
    }
    void withoutAnAccountNothingOpens() {
        // It is the missing source that blocks playing here. The account field is empty in many
        // other tests that do open channels.
        Mv p([](Mv &mv) { mv.source = nullptr; });
        p.fill(0, 0);
        QVERIFY(!p.m->tile(0).channel);
        QCOMPARE(p.m->note(), QString("Add an IPTV account to play channels, movies and series."));
    }
    void theSameHealthyChannelDoesNothing() {
        Mv p([](Mv &mv) { mv.user = std::make_unique<UserStore>(mv.dir.filePath("user.json")); });
        p.fill(0, 0);
        QCOMPARE(p.opens(0), 1);
        // The engine is left alone because the tile already plays this channel without trouble.
        // The two assigns of one key end up as a single history entry.
        p.fill(0, 0);
        QCOMPARE(p.opens(0), 1);
        // Every assign leaves a history entry.
        QCOMPARE(p.user->recent().size(), 1);
        QCOMPARE(p.user->recent().first().key, p.list[0]->key);
    }

    void aStallReopens_data() {
        QTest::addColumn<bool>("buffering");
        QTest::addColumn<int>("ticks");
        // The number is how many checks, one per second, may pass without progress before the
        // reopen: 8 while the engine reports playing, 10 while it reports buffering.
        QTest::newRow("playing") << false << 8;
        QTest::newRow("buffering") << true << 10;
    }
    void aStallReopens() {
        QFETCH(bool, buffering);
        QFETCH(int, ticks);
        Mv p;
        p.fill(0, 0);
        qint64 at = 0;
        p.ticks(3, [&] { p.playing(0, at += 1000); });
        // Freezes the position at 3000, which was set after the third tick and so not yet seen.
        // One more tick takes it in, then 7 ticks when playing, or 9 when buffering, pass without
        // a reopen, and the next one brings it.
        p.engine(0)->setPlayback(!buffering, buffering, at);
        p.ticks(1);  // the last step forward is seen
        p.ticks(ticks - 1);
        QCOMPARE(p.opens(0), 1);
        p.ticks(1);
        QCOMPARE(p.opens(0), 2);
        QVERIFY(!p.m->tile(0).failed);
    }
    void errorsReopenThreeTimesThenFail() {
        Mv p;
        p.fill(0, 0);
        for (int round = 1; round <= 3; ++round) {
            p.engine(0)->fail("no stream");
            // Leaves the fake neither playing nor buffering, at position 0, so each round starts
            // from the same state. The opens then go 2, 3, 4.
            p.engine(0)->setPlayback(false, false, 0);
            p.ticks(3);
            QCOMPARE(p.opens(0), 1 + round);
        }
        p.engine(0)->fail("no stream");
        p.engine(0)->setPlayback(false, false, 0);
        p.ticks(3);
        // The fourth error brings no further open: the count stays at 4, the first open plus three
        // reopens, and the tile is marked failed.
        QCOMPARE(p.opens(0), 4);
        QVERIFY(p.m->tile(0).failed);
        QCOMPARE(p.m->tileView(0)["failed"].toBool(), true);
        QCOMPARE(p.m->optionRows(0)[2].id, QString("retry"));
        // Try again opens it once more.
        p.m->retry(0);
        spin();
        // Trying again by hand works although the automatic reopens are used up, and it takes the
        // failed mark away.
        QCOMPARE(p.opens(0), 5);
        QVERIFY(!p.m->tile(0).failed);
    }
    void aTileThatNeverPlayedIsNotStalled() {
        Mv p;
        p.fill(0, 0);
        p.engine(0)->setPlayback(true, false, 0);
        // Twenty ticks are well past the 8 that count as a stall, but the position never left 0,
        // so the stall rule does not apply yet.
        p.ticks(20);
        QCOMPARE(p.opens(0), 1);
    }
    void aChannelWithoutALiveAddressFails() {
        // The fixture shares this channel object with the page, so emptying its variants leaves no
        // address to open. The tile fails at once, without an open or a wait for reopens.
        Mv p([](Mv &mv) { std::const_pointer_cast<Channel>(mv.list[0])->variants.clear(); });
        p.fill(0, 0);
        QVERIFY(p.m->tile(0).failed);
        QVERIFY(!p.m->tile(0).opening);
        QCOMPARE(p.opens(0), 0);
    }

    // The spinner follows the player's buffering, through the revision the tiles draw from.
    void theSpinnerFollowsBuffering() {
        Mv p;
        p.fill(0, 0);
        // Opening is already over here, so the spinner seen below can come only from the
        // buffering.
        QVERIFY(!p.m->tile(0).opening);
        p.engine(0)->setPlayback(true, true, 0);
        spin();
        QVERIFY(p.m->tileView(0)["spinner"].toBool());
        const int rev = p.m->revision();
        p.engine(0)->setPlayback(true, false, 1000);
        spin();
        QVERIFY(!p.m->tileView(0)["spinner"].toBool());
        QVERIFY(p.m->revision() > rev);
    }

    void theChromeHidesOnlyWithAChannel() {
        Mv p;
        // With no channel the chrome stays however long the page is left alone. After the fill it
        // goes between 4.9 and 5.1 seconds, and any key brings it back, as Right does here.
        p.advance(20000);
        QVERIFY(p.m->chromeVisible());
        p.fill(0, 0);
        p.advance(4900);
        QVERIFY(p.m->chromeVisible());
        p.advance(200);
        QVERIFY(!p.m->chromeVisible());
        p.m->key(Qt::Key_Right, 0);
        QVERIFY(p.m->chromeVisible());
    }
    void clearingTheMaximisedTileShowsAll() {
        Mv p;
        p.fill(0, 0);
        p.fill(1, 1);
        p.m->toggleMaximized(1);
        QCOMPARE(p.m->maximized().value_or(-1), 1);
        // Tile 0 still has its channel, but it does not count as in use while tile 1 fills the
        // page.
        QCOMPARE(p.m->tileView(0)["inUse"].toBool(), false);
        p.m->clear(1);
        QVERIFY(!p.m->maximized());
        QVERIFY(!p.m->tile(1).channel);
        QCOMPARE(p.m->note(), QString("Removed Channel 2"));
        // Focusing an empty tile while maximised leaves the full-screen view.
        p.m->toggleMaximized(0);
        p.m->focusTile(1);
        QVERIFY(!p.m->maximized());
    }
    void backLeavesTheFullScreenTileFirst() {
        Mv p;
        p.fill(0, 0);
        p.m->toggleMaximized(0);
        // False means the press was spent on leaving the full-screen tile. The second call finds
        // nothing maximised and returns true.
        QVERIFY(!p.m->back());
        QVERIFY(!p.m->maximized());
        QVERIFY(p.m->back());
    }
    void fewerTilesDropTheRest() {
        Mv p([](Mv &mv) { mv.settings->setMultiviewCount(4); });
        for (int i = 0; i < 4; ++i)
            p.fill(i, i);
        p.m->focusTile(3);
        p.m->setCount(2);
        QCOMPARE(p.m->count(), 2);
        // The focused tile 3 is cut away, and the focus goes to the first tile, not to the nearest
        // one left.
        QCOMPARE(p.m->focused(), 0);
        QVERIFY(!p.m->tile(2).channel && !p.m->tile(3).channel);
        // A cut tile must give up its video as well as its channel, or its stream would go on
        // behind the page.
        QVERIFY(!p.m->tile(2).video && !p.m->tile(3).video);
        QCOMPARE(p.m->active(), 2);
    }
    void onlyTheFocusedTileIsHeard() {
        Mv p;
        p.fill(0, 0);
        p.fill(1, 1);
        spin();
        // Both tiles keep playing; the focus only decides which has volume 1.0 and which 0.0.
        QCOMPARE(p.m->tile(0).video->volume(), 1.0);
        QCOMPARE(p.m->tile(1).video->volume(), 0.0);
        p.m->key(Qt::Key_Right, 0);
        spin();
        QCOMPARE(p.m->tile(0).video->volume(), 0.0);
        QCOMPARE(p.m->tile(1).video->volume(), 1.0);
    }

    void hideStopsAndShowReopensThePlayingTiles() {
        Mv p([](Mv &mv) { mv.settings->setMultiviewCount(3); });
        p.fill(0, 0);
        p.fill(2, 2);
        p.m->onAppHidden();
        QVERIFY(p.m->tile(0).stopped && p.m->tile(2).stopped && !p.m->tile(1).stopped);
        // Thirty ticks without progress would count as a stall on a playing tile. The open count
        // must stay at 1, so stopped tiles are left out of the health check.
        p.ticks(30);
        QCOMPARE(p.opens(0), 1);
        p.m->onAppShown();
        spin();
        QCOMPARE(p.opens(0), 2);
        QCOMPARE(p.opens(2), 2);
        QCOMPARE(p.pinAsks, 0);
        QVERIFY(!p.m->tile(0).stopped);
    }
    void aGuardedTileAsksThePinOnReturn_data() {
        QTest::addColumn<bool>("entered");
        QTest::newRow("passed") << true;
        QTest::newRow("refused") << false;
    }
    void aGuardedTileAsksThePinOnReturn() {
        QFETCH(bool, entered);
        Mv p;
        p.guard.guarded << p.list[1]->key;
        p.pinEntered = entered;
        p.fill(0, 0);
        p.fill(1, 1);
        p.m->onAppHidden();
        p.m->onAppShown();
        spin();
        // Two tiles return but only one channel is guarded, so the PIN is asked once.
        QCOMPARE(p.pinAsks, 1);
        QCOMPARE(p.closes, entered ? 0 : 1);
        QCOMPARE(p.m->askingPin(), !entered);
        // A refusal holds back the unguarded tile 0 too: it keeps its single open, the page asks
        // to be closed once, and it goes on reporting that it is asking for the PIN.
        QCOMPARE(p.opens(0), entered ? 2 : 1);
    }

    void aHeldOkOpensTheOptionsOnce() {
        Mv p;
        p.fill(0, 0);
        p.m->key(Qt::Key_Return, 0);
        p.m->key(Qt::Key_Return, 1);
        p.m->key(Qt::Key_Return, 1);
        p.m->key(Qt::Key_Return, 2);
        spin();
        // The hold opens the panel once although two repeats arrive, and the release that ends it
        // must not count as a short press, so picks stays 0.
        QCOMPARE(p.optionsShown.size(), 1);
        QCOMPARE(p.picks, 0);
        QStringList ids;
        for (const TvOption &o : p.optionsShown.first())
            ids << o.id;
        QCOMPARE(ids, (QStringList{"max", "pick", "clear"}));
        // A short press picks for the focused tile; the pick's channels become its zap list.
        TvPlayerPick pick;
        pick.item = p.list[4];
        pick.channels = {p.list[3], p.list[4]};
        p.nextPick = pick;
        p.m->key(Qt::Key_Return, 0);
        p.m->key(Qt::Key_Return, 2);
        spin();
        QCOMPARE(p.picks, 1);
        QCOMPARE(p.m->tile(0).channel->key, p.list[4]->key);
        // In a list of two, one step either way from list[4], wrapping if need be, is list[3].
        p.m->key(Qt::Key_ChannelUp, 0);
        spin();
        QCOMPARE(p.m->tile(0).channel->key, p.list[3]->key);
    }
    void anOptionActsOnlyOnTheSameTileStillInUse() {
        Mv p([](Mv &mv) { mv.settings->setMultiviewCount(3); });
        p.fill(1, 1);
        p.fill(2, 2);
        p.m->focusTile(1);
        p.nextOption = QString("clear");
        p.m->key(Qt::Key_Menu, 0);
        spin();
        QVERIFY(!p.m->tile(1).channel);
        QCOMPARE(p.m->note(), QString("Removed Channel 2"));
        // The panel's count chip cuts tile 2 away before the panel closes with its action.
        p.m->focusTile(2);
        p.nextOption = QString("max");
        p.optionsShown.clear();
        // Runs inside the options callback, after the rows are recorded and before "max" is
        // returned, so the action arrives for a tile that is no longer in use.
        p.whileOptions = [&p] { p.m->setCount(2); };
        p.m->key(Qt::Key_Info, 0);
        spin();
        // Shows that the panel did open; otherwise the check below would pass simply because
        // nothing had happened.
        QCOMPARE(p.optionsShown.size(), 1);
        QVERIFY(!p.m->maximized());
    }

    // Every text the page shows or says, in Turkish.
    void turkishTexts() {
        UiLanguage::instance()->setLocale(QLocale("tr_TR"));
        // The language object is shared by the whole test program. A failed QCOMPARE returns
        // early, so a destructor puts English back; without it the later tests would compare their
        // English texts with Turkish ones.
        struct Back {
            ~Back() { UiLanguage::instance()->setLocale(QLocale("en_US")); }
        } back;
        QCOMPARE(tvMultiviewLimitNote(1),
                 QString("Hesabınız aynı anda 1 yayına izin veriyor. Başka bir kanal eklemek için önce bir ekranı boşaltın."));
        // Tile indexes start at 0 but the names shown start at 1, so index 2 is screen 3.
        QCOMPARE(tvMultiviewScreenName(2), QString("3. Ekran"));
        Mv p([](Mv &mv) {
            mv.account = maxOf(4);
            mv.settings->setMultiviewCount(3);
        });
        QCOMPARE(p.m->tileView(1)["accessible"].toString(), QString("2. Ekran: Kanal seç"));
        QStringList hints;
        for (const QVariant &h : p.m->hints())
            hints << h.toMap()["key"].toString() + " " + h.toMap()["label"].toString();
        QCOMPARE(hints, (QStringList{"◄ ► ▲ ▼ Ekran seç", "OK Kanal seç", "OK basılı Seçenekler"}));
        p.fill(0, 0);
        QCOMPARE(p.m->connections(), QString("Bağlantı: 1/4"));
        QStringList labels;
        for (const TvOption &o : p.m->optionRows(0))
            labels << o.label;
        QCOMPARE(labels, (QStringList{"Tam ekran", "Kanalı değiştir", "Pencereyi boşalt"}));
        p.m->toggleMaximized(0);
        labels.clear();
        for (const TvOption &o : p.m->optionRows(0))
            labels << o.label;
        QCOMPARE(labels.first(), QString("Tüm ekranlar"));
        QCOMPARE(p.m->hints().last().toMap()["label"].toString(), QString("Tüm ekranlar"));
        p.m->toggleMaximized(0);
        p.m->clear(0);
        QCOMPARE(p.m->note(), QString("Channel 1 kaldırıldı"));
        // The source callback reads this field on each call, so the running page loses its account
        // at the next fill.
        p.source = nullptr;
        p.fill(1, 1);
        QCOMPARE(p.m->note(), QString("Kanal, film ve dizi oynatmak için bir IPTV hesabı ekleyin."));
        // A failed tile offers to try again.
        p.source = std::make_shared<FakeIptvSource>(std::make_shared<FakeIptvSource::Script>());
        std::const_pointer_cast<Channel>(p.list[2])->variants.clear();
        p.fill(2, 2);
        QVERIFY(p.m->tile(2).failed);
        labels.clear();
        for (const TvOption &o : p.m->optionRows(2))
            labels << o.label;
        QCOMPARE(labels, (QStringList{"Tam ekran", "Kanalı değiştir", "Tekrar dene", "Pencereyi boşalt"}));
    }

    void theChipsStoreTheirKeys() {
        QTemporaryDir dir;
        SettingsStore store(dir.filePath("settings.json"), SecureStore(nullptr));
        TvMultiviewChipsModel chips;
        chips.settings = [&] { return &store; };
        QList<int> counts;
        int layouts = 0;
        int stores = 0;
        // Counts the store's own change signal, so a write is noticed even if the chips tell
        // nobody.
        connect(&store, &SettingsStore::changed, this, [&] { ++stores; });
        connect(&chips, &TvMultiviewChipsModel::countChosen, this, [&](int n) { counts << n; });
        connect(&chips, &TvMultiviewChipsModel::layoutChosen, this, [&] { ++layouts; });
        QCOMPARE(chips.count(), 2);
        QCOMPARE(chips.layouts().size(), 2);
        // The same count stores nothing and tells nobody.
        chips.setCount(2);
        QVERIFY(counts.isEmpty());
        QCOMPARE(stores, 0);
        // A count alone does not finish the setup; four tiles offer their three layouts.
        chips.setCount(4);
        QCOMPARE(counts, QList<int>{4});
        QCOMPARE(store.multiviewCount(), 4);
        QVERIFY(!store.multiviewSetupDone());
        QCOMPARE(chips.layouts().size(), 3);
        QCOMPARE(chips.layout(), 0);
        QCOMPARE(chips.layouts()[1].toMap()["kind"].toString(), QString("bigLeft"));
        // A layout does, and choosing it again still tells.
        chips.setLayout(1);
        chips.setLayout(1);
        // Unlike a repeated count, a repeated layout is announced again, so two calls give two
        // signals.
        QCOMPARE(layouts, 2);
        QVERIFY(store.multiviewSetupDone());
        QCOMPARE(store.multiviewLayout(4), 1);
        QCOMPARE(chips.glyph().size(), 4);
        // Back at two tiles: the layout stored for two (none: the first).
        chips.setCount(2);
        // Layouts are stored per count: the 1 chosen for four tiles does not carry over to two.
        QCOMPARE(chips.layout(), 0);
    }
    void withoutAStoreTheChipsShowTwoAndChangeNothing() {
        TvMultiviewChipsModel chips;
        // The callback itself is set but returns a null store, so reading falls back to 2 tiles
        // and layout 0, and the setters must neither change that nor send a signal.
        chips.settings = [] { return nullptr; };
        int told = 0;
        connect(&chips, &TvMultiviewChipsModel::countChosen, this, [&] { ++told; });
        connect(&chips, &TvMultiviewChipsModel::layoutChosen, this, [&] { ++told; });
        QCOMPARE(chips.count(), 2);
        QCOMPARE(chips.layout(), 0);
        chips.setCount(3);
        chips.setLayout(1);
        QCOMPARE(told, 0);
        QCOMPARE(chips.count(), 2);
    }
};

QTEST_MAIN(TestTvMultiview)
#include "tst_tv_multiview.moc"
