/*
 * Tests the registry of open playbacks: adding and removing entries, asking playbacks to close
 * with a bounded wait, and taking a playback's routes off a navigator stack. A fake playback
 * records how it was asked to close, and a fake navigator keeps its routes in a plain list. The
 * registry is reached through static calls and shared by all tests, so each one has to leave it
 * empty. The closing tests start the call on a manual clock, spin to see what happens without time
 * passing, then pump the clock across the limit.
 */
#include "player/open_playbacks.h"
#include "player_test_util.h"
#include "support/test_support.h"

#include <QtTest>

#include <stdexcept>

using namespace vexo;
using test::pump;
using test::start;

namespace {

struct Playback : OpenPlayback {
    QObject *route = nullptr;
    // When false, the playback stays registered after being asked, which makes the closing call
    // wait until its limit.
    bool removesItself = true;
    bool hasDownloads = false;
    bool throws = false;
    int asked = 0;
    QList<bool> handOvers;
    QObject *playbackRoute() const override { return route; }
    // The request is recorded before anything can fail, so a throwing playback still counts as
    // asked. True is returned only if a hand-over was requested and there are downloads to hand
    // over.
    bool closeNow(bool handOverDownloads) override {
        ++asked;
        handOvers << handOverDownloads;
        // Throws before the removal below, so a throwing playback also stays in the registry.
        if (throws)
            throw std::runtime_error("boom");
        if (removesItself)
            OpenPlaybacks::remove(this);
        return handOverDownloads && hasDownloads;
    }
    // The registry is given a bare pointer, and a failed check returns from a test early. Removing
    // here keeps a dead playback from staying registered; for one that is already gone it changes
    // nothing.
    ~Playback() override { OpenPlaybacks::remove(this); }
};

// A navigator stack of named routes, bottom first.
struct Navigator : PlaybackNavigator {
    // The last entry is the top route. The pointers are not owned, so taking a route off the stack
    // does not delete it.
    QList<QObject *> stack;
    bool isRouteActive(QObject *r) const override { return stack.contains(r); }
    QObject *topRoute() const override { return stack.isEmpty() ? nullptr : stack.last(); }
    // Needs a non-empty stack, unlike topRoute, which answers null for an empty one.
    void pop() override { stack.removeLast(); }
    void removeRoute(QObject *r) override { stack.removeOne(r); }
    // Removes the direct neighbour below the anchor. In home, player, detail, multiview the anchor
    // multiview is at 3, so detail at 2 goes. An anchor at the bottom (0) or not on the stack (-1)
    // changes nothing.
    void removeRouteBelow(QObject *anchor) override {
        const int i = int(stack.indexOf(anchor));
        if (i > 0)
            stack.removeAt(i - 1);
    }
    QStringList names() const {
        QStringList n;
        for (auto *o : stack)
            n << o->objectName();
        return n;
    }
};

}  // namespace

class TestOpenPlaybacks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void addRemove() {
        Playback a, b;
        auto s1 = OpenPlaybacks::add(&a);
        // Adding the same playback twice gives back the same state and makes no second entry: the
        // single remove below empties the registry.
        auto s2 = OpenPlaybacks::add(&a);
        QCOMPARE(s1.get(), s2.get());
        QVERIFY(!OpenPlaybacks::othersThan(&a));
        QVERIFY(OpenPlaybacks::othersThan(&b));
        OpenPlaybacks::remove(&b);  // never added: nothing changes
        QVERIFY(!OpenPlaybacks::isEmpty());
        OpenPlaybacks::remove(&a);
        // Removal marks the state handed out by add as done, so a holder can tell that the
        // playback has gone.
        QVERIFY(s1->isDone());
        QVERIFY(OpenPlaybacks::isEmpty());
    }

    void closeOthersAloneAnswersAtOnce() {
        ManualClockScope scope;
        Playback a;
        OpenPlaybacks::add(&a);
        auto r = start(OpenPlaybacks::closeOthers(&a));
        test::spin();
        QVERIFY(r->done && !*r->value);
        QCOMPARE(a.asked, 0);
        OpenPlaybacks::remove(&a);
    }

    void closeOthersHandsOverDownloads() {
        ManualClockScope scope;
        Playback me, other, third;
        other.hasDownloads = true;
        // Added ahead of the playback with downloads, so its exception must not end the round or
        // lose the other's answer.
        third.throws = true;  // skipped; the others are still asked
        OpenPlaybacks::add(&me);
        OpenPlaybacks::add(&third);
        OpenPlaybacks::add(&other);
        auto r = start(OpenPlaybacks::closeOthers(&me));
        test::spin();
        QCOMPARE(other.asked, 1);
        QCOMPARE(third.asked, 1);
        QCOMPARE(other.handOvers, QList<bool>{true});
        QVERIFY(!r->done);  // the throwing one never removed itself: wait up to 1 s
        pump(scope.clock, 990);
        QVERIFY(!r->done);
        // 990 + 20 = 1010 ms, just past the 1 s limit. The result is still true, because the
        // hand-over from the other playback counts even when the wait runs out.
        pump(scope.clock, 20);
        QVERIFY(r->done && *r->value);
        OpenPlaybacks::remove(&third);
        OpenPlaybacks::remove(&me);
    }

    void closeAllWaitsTwoSecondsAtMost() {
        ManualClockScope scope;
        Playback a, stubborn;
        a.hasDownloads = true;
        stubborn.removesItself = false;
        auto doneA = OpenPlaybacks::add(&a);
        OpenPlaybacks::add(&stubborn);
        auto r = start(OpenPlaybacks::closeAll());
        test::spin();
        QVERIFY(doneA->isDone());
        // closeAll asks without a hand-over, so this playback answers false although it has
        // downloads.
        QCOMPARE(a.handOvers, QList<bool>{false});
        pump(scope.clock, 1990);
        QVERIFY(!r->done);
        // 1990 + 20 = 2010 ms crosses the two-second limit.
        pump(scope.clock, 20);
        QVERIFY(r->done && !*r->value);  // no hand-over asked
        // Giving up the wait does not unregister the stubborn playback; it stays until it is
        // removed.
        QVERIFY(!OpenPlaybacks::isEmpty());
        OpenPlaybacks::remove(&stubborn);
    }

    void closeAllEndsWhenAllRemovedThemselves() {
        ManualClockScope scope;
        Playback a, b;
        OpenPlaybacks::add(&a);
        OpenPlaybacks::add(&b);
        auto r = start(OpenPlaybacks::closeAll());
        test::spin();
        // Done although the clock was never moved: the limit is only an upper bound.
        QVERIFY(r->done);
        QVERIFY(OpenPlaybacks::isEmpty());
    }

    void removeWithRoutesAbove_data() {
        QTest::addColumn<QStringList>("stack");
        QTest::addColumn<QString>("otherRoute");  // another playback's route, or empty
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("dialog and detail above")
            << QStringList{"home", "player", "detail", "dialog"} << QString() << QStringList{"home"};
        QTest::newRow("on top") << QStringList{"home", "player"} << QString() << QStringList{"home"};
        // The sheet goes too, although it lies above the other playback. Only multiview survives
        // above home, because it is the route of a registered playback.
        QTest::newRow("another playback above")
            << QStringList{"home", "player", "detail", "multiview", "sheet"} << "multiview"
            << QStringList{"home", "multiview"};
        // With the player's route missing there is nothing to measure "above" from, so detail has
        // to stay.
        QTest::newRow("not on the stack") << QStringList{"home", "detail"} << QString()
                                          << QStringList{"home", "detail"};
    }
    void removeWithRoutesAbove() {
        QFETCH(QStringList, stack);
        QFETCH(QString, otherRoute);
        QFETCH(QStringList, expected);
        // Owns the routes for the whole test, so the names can still be read after the navigator
        // has dropped some of them.
        std::vector<std::unique_ptr<QObject>> routes;
        Navigator nav;
        QObject playerRoute;
        playerRoute.setObjectName("player");
        QObject *other = nullptr;
        for (const QString &n : stack) {
            if (n == "player") {
                nav.stack << &playerRoute;
                continue;
            }
            routes.push_back(std::make_unique<QObject>());
            routes.back()->setObjectName(n);
            nav.stack << routes.back().get();
            if (n == otherRoute)
                other = routes.back().get();
        }
        Playback me, them;
        me.route = &playerRoute;
        them.route = other;
        OpenPlaybacks::add(&me);
        // Registered only when the row names another route. That entry is what sets a route to
        // keep apart from an ordinary detail or dialog.
        if (other)
            OpenPlaybacks::add(&them);
        OpenPlaybacks::removeWithRoutesAbove(&nav, &playerRoute, &me);
        QCOMPARE(nav.names(), expected);
    }
};

QTEST_MAIN(TestOpenPlaybacks)
#include "tst_open_playbacks.moc"
