// The live road of the player screen over fake engines on the manual clock: variants, the
// preferred quality, direct mode with its fallback, zaps that fail, overlapping starts.
#include "core/text_helpers.h"
#include "data/stores/user_store.h"
#include "player/dual_player.h"
#include "player/fake_engine.h"
#include "player/live_road.h"
#include "player_test_util.h"
#include "support/test_support.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;
using test::pump;
using test::start;

namespace {

// Variant i of a channel numbered n has the stream id n * 10 + i.
ChannelPtr channel(int n, const QString &name, const QStringList &labels) {
    auto c = std::make_shared<Channel>();
    c->name = name;
    c->searchName = normalizeForSearch(name);
    c->groupKey = c->searchName;
    c->key = "live:" + c->groupKey;
    // Alpha, numbered 1, gets the ids 10, 11 and 12. A channel can have at most ten labels before
    // its ids run into those of the next number.
    for (int i = 0; i < labels.size(); ++i)
        c->variants.push_back(LiveVariant{n * 10 + i, name + " " + labels[i], labels[i], i, std::nullopt});
    return c;
}

// One address per stream id, so a test can name the variant it expects: url(12) is Alpha in SD,
// and url(20) is Beta in its first quality.
QString url(qint64 streamId) { return QString("http://p/%1.ts").arg(streamId); }

// A live road with its players, a user store and three channels, all on one manual clock. Member
// order matters: the clock and the engine factory are built before the player and destroyed after
// it, and the directory outlives the store whose file is in it.
struct Road {
    ManualClockScope scope;
    FakeEngineScope fakes;
    QTemporaryDir dir;
    UserStore user{dir.filePath("user.json")};
    std::unique_ptr<DualPlayer> dp = std::make_unique<DualPlayer>(true);
    std::unique_ptr<LiveRoad> road;
    QStringList toasts;
    QSet<qint64> noUrl;
    // Stands for the screen being open. Setting it to false lets a test close the screen while a
    // start is still waiting.
    bool open = true;
    int reconnects = 0;
    ChannelPtr a = channel(1, "Alpha", {"FHD", "HD", "SD"});
    ChannelPtr b = channel(2, "Beta", {"FHD", "Standart 2"});
    ChannelPtr c = channel(3, "Gamma", {"HD"});

    // What every engine was told to open, in creation order (engines go away after a swap).
    std::map<int, QStringList> urls;
    // Guarded pointers, because engines can be deleted during a swap. The pointer then turns null
    // and opened() uses the saved list in urls.
    std::map<int, QPointer<FakeEngine>> engines;
    std::function<void(FakeEngine *)> also;  // runs on every new engine

    static QStringList urlsOf(const FakeEngine *e) {
        QStringList out;
        for (const EngineMedia &m : e->opened)
            out << m.url;
        return out;
    }

    Road() {
        // The value of made at creation is the number of the engine, counted from 1. Its addresses
        // are copied when it announces its disposal, the last moment they can be read from it. A
        // test's own hook runs after this, so a refusing or slow engine is recorded too.
        fakes.onCreate = [this](FakeEngine *e) {
            const int i = fakes.made;
            engines[i] = e;
            QObject::connect(e, &EnginePlayer::disposing, e, [this, i, e] { urls[i] = urlsOf(e); });
            if (also)
                also(e);
        };
        QVERIFY(test::await(user.load()));
        LiveRoad::Hooks h;
        h.liveUrl = [this](const LiveVariant &v) -> std::optional<QString> {
            if (noUrl.contains(v.streamId))
                return std::nullopt;
            return url(v.streamId);
        };
        h.user = [this] { return &user; };
        h.open = [this] { return open; };
        h.toast = [this](const QString &t, bool) { toasts << t; };
        h.reconnect = [this] { ++reconnects; };
        road = std::make_unique<LiveRoad>(dp.get(), std::move(h));
        // The list order decides where a zap lands: from Alpha, +1 is Beta and -1 wraps round to
        // Gamma.
        road->setChannels({a, b, c});
    }
    // The road goes first because it holds a bare pointer to the player. The pump then lets work
    // that is still waiting finish while the clock, the store and the hooks' targets exist. The
    // flag is static and would otherwise carry over to the next test.
    ~Road() {
        road.reset();
        dp->dispose();
        pump(clock(), 1000);
        DualPlayer::sequentialOnly = false;
    }
    ManualClock &clock() { return scope.clock; }
    FakeEngine *last() { return fakes.last(); }
    // The addresses of all engines in creation order, read from an engine while it lives and from
    // the saved copy afterwards. An address stays in the list after its stream was replaced, so
    // tests can also prove that something was never opened.
    QStringList opened() const {
        QStringList out;
        for (int i = 1; i <= fakes.made; ++i) {
            const auto live = engines.find(i);
            if (live != engines.end() && live->second && !live->second->isDisposed())
                out << urlsOf(live->second);
            else if (const auto gone = urls.find(i); gone != urls.end())
                out << gone->second;
        }
        return out;
    }
    // Takes an engine through what a working stream does: a first frame, playback, then a position
    // that moves. The picture alone is not enough for a switch, hence the advance of 300 ms. It
    // uses 600 ms of clock time, which counts in tests that measure limits.
    void ready(FakeEngine *e) {
        e->showFirstFrame();
        e->setPlayback(true, false, e->position());
        pump(clock(), 100);
        e->advance(300);
        pump(clock(), 200);
        pump(clock(), 300);
    }
    // Keys of the recent channels, newest first: after a zap from Alpha to Gamma the list is
    // Gamma, Alpha.
    QStringList history() const {
        QStringList out;
        for (const RecentEntry &r : user.recent())
            out << r.key;
        return out;
    }
};

}  // namespace

class TestLiveRoad : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The flag is reset on both sides of each test, so a test that fails halfway cannot leave
    // direct mode on for the next one.
    void init() { DualPlayer::sequentialOnly = false; }
    void cleanup() { DualPlayer::sequentialOnly = false; }

    void theDefaultVariantFirstThenThePreferred_data() {
        QTest::addColumn<QString>("preferred");
        QTest::addColumn<QStringList>("opened");
        QTest::addColumn<int>("variant");
        QTest::newRow("no preference") << "" << QStringList{url(10)} << 0;
        QTest::newRow("preferred SD") << "SD" << QStringList{url(10), url(12)} << 2;
        QTest::newRow("preferred is the first variant") << "FHD" << QStringList{url(10)} << 0;
        // A preference that fits none of the labels is ignored: the first variant plays and no
        // second stream is opened.
        QTest::newRow("preferred matches none") << "4K" << QStringList{url(10)} << 0;
    }
    void theDefaultVariantFirstThenThePreferred() {
        QFETCH(QString, preferred);
        QFETCH(QStringList, opened);
        QFETCH(int, variant);
        Road r;
        if (!preferred.isEmpty())
            r.user.setPreferredQuality(r.a->key, preferred);
        auto run = start(r.road->startChannel(r.a, true));
        pump(r.clock(), 50);
        QCOMPARE(r.opened(), QStringList{url(10)});
        QCOMPARE(r.road->channel(), r.a);
        r.ready(r.last());
        // The preferred variant loads in a second engine after the first one plays, so last() now
        // means that new engine and it needs its own picture before the switch completes.
        if (opened.size() > 1)
            r.ready(r.last());
        pump(r.clock(), 200);
        QVERIFY(run->done);
        QCOMPARE(r.opened(), opened);
        QCOMPARE(r.road->variantIndex(), variant);
        QCOMPARE(r.dp->active()->url, opened.last());
    }

    // The preference names the only variant there is, so nothing is left to switch to. The 16
    // seconds give a late second switch time to show itself as an extra engine.
    void aSingleVariantNeverSwitchesTwice() {
        Road r;
        r.user.setPreferredQuality(r.c->key, "HD");
        auto run = start(r.road->startChannel(r.c, true));
        pump(r.clock(), 50);
        r.ready(r.last());
        pump(r.clock(), 16000);
        QVERIFY(run->done);
        QCOMPARE(r.fakes.made, 1);
    }

    void theHistoryEntryIsWrittenBeforeTheStreamOpens() {
        Road r;
        r.also = [](FakeEngine *e) { e->callDelayMs = 5000; };
        auto run = start(r.road->startChannel(r.a, true));
        // Checked without moving the clock, so the entry must be written before the start first
        // waits. The engine's calls take 5 seconds here, and the pump at the end lets them finish
        // before the fixture goes.
        QCOMPARE(r.history(), QStringList{r.a->key});  // before any engine answered
        QVERIFY(!run->done);
        pump(r.clock(), 6000);
    }

    void noAddressMeansNoSource() {
        Road r;
        // Only the first variant lacks an address. The road does not try 11 or 12 instead: it
        // reports no source, makes no engine and leaves the channel out of the history.
        r.noUrl = {10};
        auto run = start(r.road->startChannel(r.a, true));
        pump(r.clock(), 50);
        QVERIFY(run->done);
        QVERIFY(r.road->noSource());
        QCOMPARE(r.fakes.made, 0);
        QVERIFY(r.history().isEmpty());
    }

    void directModeFallsBackToTheDefaultAfter12s() {
        DualPlayer::sequentialOnly = true;
        Road r;
        r.user.setPreferredQuality(r.a->key, "SD");
        auto run = start(r.road->startChannel(r.a, true));
        pump(r.clock(), 50);
        QCOMPARE(r.opened(), QStringList{url(12)});  // the preferred one directly
        // Together with the 50 ms above this is 11950 ms, just short of the 12 s limit. The next
        // 200 ms cross it, and only then may the default variant be opened.
        pump(r.clock(), 11900);
        QCOMPARE(r.opened().size(), 1);
        pump(r.clock(), 200);
        QCOMPARE(r.opened(), QStringList({url(12), url(10)}));
        r.ready(r.last());
        QVERIFY(run->done);
        QCOMPARE(r.road->variantIndex(), 0);
    }

    // The counterpart of the fallback: once the preferred variant shows a picture, the default one
    // must not be opened at all.
    void directModeKeepsAPreferredVariantThatShows() {
        DualPlayer::sequentialOnly = true;
        Road r;
        r.user.setPreferredQuality(r.a->key, "HD");
        auto run = start(r.road->startChannel(r.a, true));
        pump(r.clock(), 50);
        r.ready(r.last());
        QVERIFY(run->done);
        QCOMPARE(r.opened(), QStringList{url(11)});
        QCOMPARE(r.road->variantIndex(), 1);
    }

    void aFailedParallelZapKeepsTheOldChannelWithoutReopening() {
        Road r;
        auto first = start(r.road->startChannel(r.a, true));
        pump(r.clock(), 50);
        r.ready(r.last());
        QVERIFY(first->done);
        // Set after Alpha plays, so it touches only the engine made for Beta. In parallel mode
        // Alpha keeps its own engine throughout, which is why two engines in total prove that
        // nothing was reopened.
        r.also = [](FakeEngine *e) { e->openError = "refused"; };
        auto zap = start(r.road->zap(1));
        pump(r.clock(), 500);
        QVERIFY(zap->done);
        QCOMPARE(r.road->channel(), r.a);
        QVERIFY(!r.road->pendingChannel());
        QCOMPARE(r.toasts, QStringList{"Beta couldn't be opened. You're still on the current channel."});
        QCOMPARE(r.dp->active()->url, url(10));
        QCOMPARE(r.fakes.made, 2);  // nothing reopened
        QCOMPARE(r.history(), QStringList{r.a->key});
        QVERIFY(r.road->openingText().isEmpty());
    }

    // In sequential mode the old stream is given up before the new one has proved itself, so going
    // back means opening it again. It must return to the variant that played, url(11), and not to
    // the default url(10). Beta never counts as watched.
    void aFailedSequentialZapReopensTheOldChannelAtItsVariant() {
        DualPlayer::sequentialOnly = true;
        Road r;
        r.user.setPreferredQuality(r.a->key, "HD");
        auto first = start(r.road->startChannel(r.a, true));
        pump(r.clock(), 50);
        r.ready(r.last());
        QCOMPARE(r.road->variantIndex(), 1);
        auto zap = start(r.road->zap(1));
        pump(r.clock(), 100);
        QCOMPARE(r.dp->active()->url, url(20));  // the old stream is gone already
        pump(r.clock(), 20500);                 // Beta never shows a frame
        QVERIFY(zap->done);
        QCOMPARE(r.road->channel(), r.a);
        QCOMPARE(r.road->variantIndex(), 1);
        QCOMPARE(r.opened().last(), url(11));
        QCOMPARE(r.toasts.size(), 1);
        QCOMPARE(r.history(), QStringList{r.a->key});
    }

    void aZapThatWorksRecordsTheNewChannel() {
        Road r;
        start(r.road->startChannel(r.a, true));
        pump(r.clock(), 50);
        r.ready(r.last());
        auto zap = start(r.road->zap(-1));  // wraps round to the last channel
        pump(r.clock(), 50);
        // Until the new stream is ready the zap is only pending: Beta or Gamma may be named as the
        // target, but channel() still answers with the one on screen.
        QCOMPARE(r.road->pendingChannel(), r.c);
        QCOMPARE(r.road->channel(), r.a);
        r.ready(r.last());
        QVERIFY(zap->done);
        QCOMPARE(r.road->channel(), r.c);
        QVERIFY(!r.road->pendingChannel());
        QCOMPARE(r.history(), QStringList({r.c->key, r.a->key}));
        QCOMPARE(r.dp->active()->url, url(30));
    }

    void aSecondStartStopsTheFirstBeforeItsPreferredSwitch() {
        Road r;
        r.user.setPreferredQuality(r.a->key, "SD");
        auto first = start(r.road->startChannel(r.a, true));
        pump(r.clock(), 50);
        // The second start may already have let go of Alpha, and then it is deleted.
        QPointer<FakeEngine> alpha = r.last();
        auto second = start(r.road->startChannel(r.b, true));
        pump(r.clock(), 50);
        // A late picture for the overtaken start. It could now go on to its preferred SD variant,
        // and the absence of url(12) after 16 more seconds shows that it noticed the newer start.
        if (alpha && !alpha->isDisposed())
            alpha->showFirstFrame();
        r.ready(r.last());
        pump(r.clock(), 16000);
        QVERIFY(first->done && second->done);
        QVERIFY(!r.opened().contains(url(12)));
        QCOMPARE(r.road->channel(), r.b);
    }

    void aChosenQualityIsStoredEvenWhenItsSwitchFails() {
        Road r;
        start(r.road->startChannel(r.a, true));
        pump(r.clock(), 50);
        r.ready(r.last());
        r.also = [](FakeEngine *e) { e->openError = "refused"; };
        auto q = start(r.road->applyQuality(2));
        // The refusal may arrive before this line runs, so either the switching text is up or the
        // switch is already over.
        QVERIFY(r.road->switchingText() == "Switching to SD…" || q->done);
        pump(r.clock(), 500);
        QVERIFY(q->done);
        // The choice is kept although the switch failed and variant 0 still plays. That is why the
        // later start needs two ready() calls: one for the default url(10), one for the stored SD
        // at url(12).
        QCOMPARE(r.user.preferredQuality(r.a->key), std::optional<QString>("SD"));
        QCOMPARE(r.toasts, QStringList{"This quality can't be opened right now"});
        QCOMPARE(r.road->variantIndex(), 0);
        QVERIFY(!r.road->switchingTo());
        // The next start of the channel follows it.
        r.also = nullptr;
        auto again = start(r.road->startChannel(r.a, true));
        pump(r.clock(), 50);
        r.ready(r.last());
        r.ready(r.last());
        QVERIFY(again->done);
        QCOMPARE(r.road->variantIndex(), 2);
        QCOMPARE(r.dp->active()->url, url(12));
    }

    // The app goes while a zap runs: the zap stops, and its channel counts as shown only when
    // its stream is the one on screen already.
    void aZapUnderWayIsSettledWhenTheAppGoes_data() {
        QTest::addColumn<bool>("sequential");
        QTest::addColumn<bool>("onScreen");
        QTest::newRow("sequential: the new stream is on screen") << true << true;
        QTest::newRow("parallel: the new stream still loads beside the old") << false << false;
    }
    // Stops a zap 100 ms after it began. Settling decides which channel counts, then cancelPending
    // ends the player's own work. The generation has moved on by then, which marks the waiting zap
    // as outdated. With the new stream on screen Beta becomes the channel and enters the history;
    // otherwise Alpha stays in both.
    void aZapUnderWayIsSettledWhenTheAppGoes() {
        QFETCH(bool, sequential);
        QFETCH(bool, onScreen);
        DualPlayer::sequentialOnly = sequential;
        Road r;
        start(r.road->startChannel(r.a, true));
        pump(r.clock(), 50);
        r.ready(r.last());
        auto zap = start(r.road->zap(1));
        pump(r.clock(), 100);
        QCOMPARE(r.road->pendingChannel(), r.b);
        QCOMPARE(r.road->pendingOnScreen(), onScreen);
        const int gen = r.road->generation();
        r.road->settlePending(onScreen);
        r.dp->cancelPending();
        QVERIFY(r.road->generation() > gen);
        QVERIFY(!r.road->pendingChannel());
        QCOMPARE(r.road->channel(), onScreen ? r.b : r.a);
        QCOMPARE(r.road->variantIndex(), 0);
        QCOMPARE(r.history(), onScreen ? QStringList({r.b->key, r.a->key}) : QStringList{r.a->key});
        // The stopped zap neither falls back nor complains.
        pump(r.clock(), 21000);
        QVERIFY(zap->done);
        QVERIFY(r.toasts.isEmpty());
        QCOMPARE(r.dp->active()->url, onScreen ? url(20) : url(10));
        QVERIFY(r.road->openingText().isEmpty());
    }

    // The preference is set to FHD while SD plays, so the two disagree: following the preference
    // would open url(10). The restart must open url(12) directly, with one new engine and no
    // default variant first, and clear the released state.
    void aRestartReopensTheVariantThatPlayed() {
        Road r;
        r.user.setPreferredQuality(r.a->key, "HD");
        start(r.road->startChannel(r.a, true));
        pump(r.clock(), 50);
        r.ready(r.last());
        r.ready(r.last());
        QCOMPARE(r.road->variantIndex(), 1);
        // Another quality was picked meanwhile, and the preference then changed elsewhere.
        start(r.road->applyQuality(2));
        pump(r.clock(), 50);
        r.ready(r.last());
        QCOMPARE(r.road->variantIndex(), 2);
        r.user.setPreferredQuality(r.a->key, "FHD");
        r.road->setReleased(true);
        const int made = r.fakes.made;
        auto again = start(r.road->restartLive());
        pump(r.clock(), 50);
        r.ready(r.last());
        QVERIFY(again->done);
        QCOMPARE(r.fakes.made, made + 1);
        QCOMPARE(r.dp->active()->url, url(12));
        QCOMPARE(r.opened().last(), url(12));
        QCOMPARE(r.road->variantIndex(), 2);
        QVERIFY(!r.road->released());
        QCOMPARE(r.road->channel(), r.a);
    }

    // Only the English form translates the word "Standart", and it keeps the number behind it. A
    // label such as FHD passes through unchanged.
    void qualityLabels() {
        QCOMPARE(LiveRoad::qualityLabel("Standart 2", false), QString("Standard 2"));
        QCOMPARE(LiveRoad::qualityLabel("Standart 2", true), QString("Standart 2"));
        QCOMPARE(LiveRoad::qualityLabel("FHD", false), QString("FHD"));
    }

    void aClosedScreenStopsTheStart() {
        Road r;
        r.user.setPreferredQuality(r.a->key, "SD");
        auto run = start(r.road->startChannel(r.a, true));
        pump(r.clock(), 50);
        // The screen closes while the first stream still loads. The start must finish without
        // opening the preferred SD variant, so the engine count stays at 1 even after 16 seconds.
        r.open = false;
        r.ready(r.last());
        pump(r.clock(), 16000);
        QVERIFY(run->done);
        QCOMPARE(r.fakes.made, 1);
    }
};

QTEST_GUILESS_MAIN(TestLiveRoad)
#include "tst_live_road.moc"
