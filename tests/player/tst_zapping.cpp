// Zapping through a channel list on the live road over fake engines: wrapping round, adult
// channels skipped while hidden, the PIN for a guarded channel and what a refusal does, and two
// quick zaps in a row.
#include "core/pbkdf2.h"
#include "core/text_helpers.h"
#include "features/adult_lock.h"
#include "player/dual_player.h"
#include "player/fake_engine.h"
#include "player/live_road.h"
#include "player_test_util.h"
#include "support/adult_lock_fakes.h"
#include "support/test_support.h"

#include <QtTest>

using namespace vexo;
using test::pump;
using test::start;

namespace {

Category category(const QString &id, const QString &name) { return Category{id, name, normalizeForSearch(name), 0}; }

ChannelPtr channel(int n, const QString &name, const QString &cat) {
    auto c = std::make_shared<Channel>();
    c->name = name;
    c->searchName = normalizeForSearch(name);
    c->groupKey = c->searchName;
    c->key = "live:" + c->groupKey;
    c->catIds = {cat};
    c->variants.push_back(LiveVariant{n, name, "HD", 0, std::nullopt});
    return c;
}

// Three states of the adult lock: filtered out of zapping, shown but asking for the PIN, and shown
// with the PIN already entered. The constructor turns them into the lock's settings and, for
// `unlocked`, a PIN check.
enum class Adult { hidden, locked, unlocked };

// Channels A, B, X (adult), Y (adult), C in that order; the road starts on `from`.
struct Zap {
    // Members are destroyed in reverse order, so the manual clock and the fake engines outlive the
    // lock, player and road declared after them.
    ManualClockScope scope;
    FakeEngineScope fakes;
    test::MemoryPinStore pins;
    test::MemoryLockSettings settings;
    AdultLock lock{&pins, &settings};
    std::vector<ChannelPtr> all;
    CatalogPtr catalog;
    std::unique_ptr<DualPlayer> dp = std::make_unique<DualPlayer>(true);
    std::unique_ptr<LiveRoad> road;
    QStringList asked;       // the channels the PIN was asked for
    QList<bool> answers;     // what the PIN question answers, in turn (refused when none is left)

    // The hooks below capture `this`, so a Zap has to stay where it was built.
    explicit Zap(Adult mode) : settings(mode != Adult::hidden, false, true) {
        all = {channel(1, "A", "1"), channel(2, "B", "1"), channel(3, "X", "9"), channel(4, "Y", "9"),
               channel(5, "C", "1")};
        Catalog::Parts p;
        p.liveCategories = {category("1", "News"), category("9", "XXX Adult")};
        p.channels = all;
        for (const ChannelPtr &c : all)
            p.byKey.insert(c->key, c);
        catalog = std::make_shared<const Catalog>(std::move(p));
        const QString salt = "00112233445566778899aabbccddeeff";
        // The stored hash must use the same salt and round count as the JSON beside it, or
        // checking "1234" below would not give `ok`.
        pins.values.insert("adult_pin_v1", QString(R"({"salt":"%1","hash":"%2","rounds":1000})")
                                               .arg(salt, pbkdf2Hex("1234", salt, 1000)));
        QVERIFY(test::await(lock.load()));
        lock.catalogSource = [this] { return catalog; };
        if (mode == Adult::unlocked)
            QCOMPARE(test::await(lock.check("1234", true)), std::optional<PinCheck>(PinCheck::ok));
        LiveRoad::Hooks h;
        h.liveUrl = [](const LiveVariant &v) -> std::optional<QString> {
            return QString("http://p/%1.ts").arg(v.streamId);
        };
        h.lock = [this] { return &lock; };
        // The answer is taken when the question is asked, not when the delay ends, and an empty
        // list counts as a refusal. The bool goes to the inner coroutine as a parameter, which is
        // copied into its frame; a capture would die with the temporary lambda while the coroutine
        // still waits.
        h.askGate = [this](ChannelPtr c) -> QCoro::Task<bool> {
            asked << c->name;
            const bool yes = !answers.isEmpty() && answers.takeFirst();
            return [](bool answer) -> QCoro::Task<bool> {
                co_await Clock::delay(10);  // the dialog answers later, not in the same breath
                co_return answer;
            }(yes);
        };
        road = std::make_unique<LiveRoad>(dp.get(), std::move(h));
        road->setChannels(all);
    }
    ~Zap() {
        // The road goes first because it was given a raw pointer to the player. The pump then runs
        // what is still pending while the clock and the fakes exist.
        road.reset();
        dp->dispose();
        pump(scope.clock, 1000);
    }
    ChannelPtr named(const QString &name) const {
        for (const ChannelPtr &c : all)
            if (c->name == name)
                return c;
        return nullptr;
    }
    void showFirst(const QString &name) {
        start(road->startChannel(named(name), true));
        pump(scope.clock, 50);
        ready();
    }
    // Plays the engine's part for the most recently made engine: first frame, playback state, then
    // a position that moves on. Call it only after a pump has let the road make the engine for the
    // new channel.
    void ready() {
        FakeEngine *e = fakes.last();
        e->showFirstFrame();
        e->setPlayback(true, false, e->position());
        pump(scope.clock, 100);
        e->advance(300);
        pump(scope.clock, 300);
    }
    // The channel on screen, or the one being opened.
    QString current() const { return road->currentChannel() ? road->currentChannel()->name : QString(); }
};

}  // namespace

class TestZapping : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void zap_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("step");
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<QString>("lands");
        QTest::addColumn<QStringList>("asked");
        // The modes travel through the table as ints, and zap() casts them back to Adult.
        const int hidden = int(Adult::hidden), locked = int(Adult::locked), unlocked = int(Adult::unlocked);
        QTest::newRow("next") << hidden << "A" << 1 << QList<bool>{} << "B" << QStringList{};
        QTest::newRow("past the end wraps to the start") << hidden << "C" << 1 << QList<bool>{} << "A" << QStringList{};
        QTest::newRow("before the start wraps to the end") << hidden << "A" << -1 << QList<bool>{} << "C" << QStringList{};
        QTest::newRow("hidden adult channels are skipped") << hidden << "B" << 1 << QList<bool>{} << "C" << QStringList{};
        QTest::newRow("skipped going back too") << hidden << "C" << -1 << QList<bool>{} << "B" << QStringList{};
        QTest::newRow("a guarded channel asks, the PIN opens it")
            << locked << "B" << 1 << QList<bool>{true} << "X" << QStringList{"X"};
        // X refuses, and Y, guarded too, is passed over without a second question, so `asked`
        // holds X alone. Going back from C, Y comes first and is the one asked about.
        QTest::newRow("a refusal skips on to the next unguarded one")
            << locked << "B" << 1 << QList<bool>{false} << "C" << QStringList{"X"};
        QTest::newRow("a refusal going back skips back")
            << locked << "C" << -1 << QList<bool>{false} << "B" << QStringList{"Y"};
        QTest::newRow("unlocked adult channels need no PIN")
            << unlocked << "B" << 1 << QList<bool>{} << "X" << QStringList{};
    }
    // Checks each row twice: once while the target may still be opening, through current(), and
    // again after ready(), when channel() must have settled on it.
    void zap() {
        QFETCH(int, mode);
        QFETCH(QString, from);
        QFETCH(int, step);
        QFETCH(QList<bool>, answers);
        QFETCH(QString, lands);
        QFETCH(QStringList, asked);
        Zap z{Adult(mode)};
        z.showFirst(from);
        z.answers = answers;
        auto run = start(z.road->zap(step));
        // Long enough for the 10 ms PIN answer to arrive and the road to move on.
        pump(z.scope.clock, 100);
        QCOMPARE(z.current(), lands);
        QCOMPARE(z.asked, asked);
        z.ready();
        pump(z.scope.clock, 500);
        QVERIFY(run->done);
        QCOMPARE(z.road->channel()->name, lands);
    }

    void aListOfOneChannelDoesNothing() {
        Zap z{Adult::hidden};
        z.road->setChannels({z.named("A")});
        z.showFirst("A");
        // Counted after the first channel is up, so an unchanged number later shows that the zap
        // opened nothing.
        const int engines = z.fakes.made;
        auto run = start(z.road->zap(1));
        pump(z.scope.clock, 100);
        QVERIFY(run->done);
        QCOMPARE(z.fakes.made, engines);
        QCOMPARE(z.road->channel()->name, QString("A"));
        QVERIFY(!z.road->pendingChannel());
    }

    // After X is refused, the only channel left is A, which is already playing, so the zap ends
    // without asking again or making an engine.
    void aRefusalWithNothingElseUnguardedStaysPut() {
        Zap z{Adult::locked};
        z.road->setChannels({z.named("A"), z.named("X")});
        z.showFirst("A");
        const int engines = z.fakes.made;
        auto run = start(z.road->zap(1));
        pump(z.scope.clock, 100);
        QVERIFY(run->done);
        QCOMPARE(z.asked, QStringList{"X"});
        QCOMPARE(z.fakes.made, engines);
        QCOMPARE(z.current(), QString("A"));
    }

    void twoQuickZapsLandTwoAway() {
        Zap z{Adult::unlocked};
        z.showFirst("A");
        // Neither zap is pumped before the other starts. The second must count from B, the pending
        // channel, and not from A still on screen: A to B to X. Counting from A twice would land
        // on B.
        auto first = start(z.road->zap(1));
        auto second = start(z.road->zap(1));  // while B is still being opened
        pump(z.scope.clock, 100);
        QCOMPARE(z.current(), QString("X"));
        z.ready();
        pump(z.scope.clock, 500);
        // The overtaken zap has to finish as well, not just the one that wins.
        QVERIFY(first->done);
        QVERIFY(second->done);
        QCOMPARE(z.road->channel()->name, QString("X"));
        QVERIFY(!z.road->pendingChannel());
    }
};

QTEST_MAIN(TestZapping)
#include "tst_zapping.moc"
