// The app's navigator on bare items: pages kept alive below, refused pops, removal anywhere
// without a transition, and results that arrive once.
#include "player/open_playbacks.h"
#include "support/test_support.h"
#include "state/nav/navigator.h"

#include <QPointer>
#include <QQuickItem>
#include <QSignalSpy>
#include <QtTest>

using namespace vexo;

namespace {

using Status = NavRoute::Status;
using Kind = NavRoute::Kind;

QQuickItem *page(const QString &name) {
    auto *i = new QQuickItem;
    i->setObjectName(name);
    return i;
}

// Every status a route passes through, in order.
struct StatusLog {
    QList<Status> seen;
    explicit StatusLog(NavRoute *r) {
        QObject::connect(r, &NavRoute::statusChanged, r, [this, r] { seen.append(r->status()); });
    }
};

struct Playback : OpenPlayback {
    QObject *route = nullptr;
    QObject *playbackRoute() const override { return route; }
    bool closeNow(bool) override { return false; }
};

}  // namespace

class TestNavigator : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aCoveredPageKeepsItsStateAndComesBack() {
        Navigator nav;
        nav.setPageTransitionMs(40);
        NavRoute *home = nav.push(page("home"));
        QCOMPARE(home->status(), Status::completed);  // the first page shows at once
        QPointer<QQuickItem> homeItem = home->item();
        homeItem->setProperty("scroll", 420);

        NavRoute *detail = nav.push(page("detail"));
        QCOMPARE(detail->status(), Status::forward);
        QVERIFY(!home->offstage());  // still drawn while the new page comes in
        QVERIFY(test::waitFor([&] { return detail->status() == Status::completed; }));
        QVERIFY(home->offstage());
        QVERIFY(!homeItem->isVisible());
        QCOMPARE(nav.depth(), 2);
        QCOMPARE(nav.currentItem()->objectName(), QString("detail"));

        // A dialog over the detail page lets the page show.
        NavRoute *dialog = nav.push(page("dialog"), Kind::dialog);
        QVERIFY(test::waitFor([&] { return dialog->status() == Status::completed; }));
        QVERIFY(!detail->offstage());
        QVERIFY(home->offstage());
        QVERIFY(nav.maybePop());
        QVERIFY(nav.maybePop());
        QCOMPARE(nav.depth(), 1);
        QVERIFY(!home->offstage());  // visible again during the reverse transition
        QVERIFY(homeItem);
        QCOMPARE(homeItem->property("scroll").toInt(), 420);
        QVERIFY(home->isCurrent());

        // The first page is never popped by a maybePop or the back gesture.
        QVERIFY(!nav.maybePop());
        QVERIFY(!nav.handleBack());
        QCOMPARE(nav.depth(), 1);
    }

    void aLeavingPageSaysAtOnceThatItIsNoLongerCurrent() {
        // Its frame binds input and focus to `current`: a page that animates out must not take
        // the clicks meant for the page below.
        Navigator nav;
        nav.setPageTransitionMs(40);
        NavRoute *home = nav.push(page("home"));
        NavRoute *detail = nav.push(page("detail"));
        QVERIFY(test::waitFor([&] { return detail->status() == Status::completed; }));
        QSignalSpy told(detail, &NavRoute::stackChanged);
        QVERIFY(nav.maybePop());
        QCOMPARE(detail->status(), Status::reverse);
        QVERIFY(!told.isEmpty());
        QVERIFY(!detail->isCurrent());
        QVERIFY(home->isCurrent());
    }

    void aRouteIsRemovedBelowAnotherWithoutATransition() {
        Navigator nav;
        nav.setPageTransitionMs(200);
        nav.push(page("home"));
        NavRoute *player = nav.push(page("player"));
        NavRoute *top = nav.push(page("top"));
        QVERIFY(test::waitFor([&] { return top->status() == Status::completed; }));
        StatusLog log(player);
        QSignalSpy done(player, &NavRoute::completed);
        QPointer<QQuickItem> playerItem = player->item();

        nav.removeBelow(top);
        QCOMPARE(nav.depth(), 2);
        QCOMPARE(nav.currentRoute(), top);
        QCOMPARE(nav.routeAt(0)->item()->objectName(), QString("home"));
        QCOMPARE(log.seen, QList<Status>{Status::dismissed});  // straight out: never reverse
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.at(0).at(1).toBool(), false);  // removed, so no value
        QVERIFY(!top->offstage());
        QVERIFY(!playerItem->isVisible());  // gone from the screen at once
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(playerItem.isNull());

        // Removing the top route also shows no transition; a pop does.
        NavRoute *second = nav.push(page("second"));
        QVERIFY(test::waitFor([&] { return second->status() == Status::completed; }));
        StatusLog popLog(second);
        nav.remove(top);
        QCOMPARE(nav.depth(), 2);
        QCOMPARE(nav.currentRoute(), second);
        QVERIFY(nav.maybePop());
        QCOMPARE(popLog.seen.first(), Status::reverse);
        QVERIFY(test::waitFor([&] { return popLog.seen.last() == Status::dismissed; }));
    }

    void aRefusedPopStays() {
        Navigator nav;
        nav.setPageTransitionMs(0);
        nav.push(page("home"));
        NavRoute *editor = nav.push(page("editor"));
        bool allow = false;
        editor->addPopGuard([&allow] { return allow; });
        QSignalSpy refused(editor, &NavRoute::popRefused);
        QSignalSpy done(editor, &NavRoute::completed);

        QVERIFY(!nav.maybePop());
        QVERIFY(nav.handleBack());  // the gesture is used up, the page stays
        QCOMPARE(refused.count(), 2);
        QCOMPARE(nav.depth(), 2);
        QCOMPARE(editor->status(), Status::completed);
        QCOMPARE(done.count(), 0);

        // A QML page refuses the same way through its canPop property.
        allow = true;
        editor->item()->setProperty("canPop", false);
        QVERIFY(!nav.maybePop());
        editor->item()->setProperty("canPop", true);
        QVERIFY(nav.maybePop("saved"));
        QCOMPARE(nav.depth(), 1);
        QCOMPARE(done.count(), 1);
    }

    void resultsArriveOnce() {
        Navigator nav;
        nav.setPopupTransitionMs(30);
        nav.push(page("home"));

        // A value closes the route; awaiting afterwards still gets it.
        NavRoute *sheet = nav.push(page("sheet"), Kind::sheet);
        QSignalSpy done(sheet, &NavRoute::completed);
        std::optional<std::optional<QVariant>> got;
        auto waiter = [&](NavRoute *r) -> QCoro::Task<> { got = co_await r->result(); };
        auto t = waiter(sheet);
        QVERIFY(nav.maybePopRoute(sheet, 90000));
        QVERIFY(!nav.maybePopRoute(sheet, 1));  // already leaving: a second close does nothing
        nav.remove(sheet);                      // nor does a late removal
        QVERIFY(test::waitFor([&] { return got.has_value(); }));
        QCOMPARE(got->value().toInt(), 90000);
        // Asked again once closed: the same answer every time.
        QPointer<NavRoute> closed(sheet);
        for (int i = 0; i < 2; ++i) {
            QVERIFY(closed);
            const auto again = test::await(closed->result());
            QVERIFY(again && *again);
            QCOMPARE((*again)->toInt(), 90000);
        }
        QCOMPARE(done.count(), 1);
        test::settle(60);
        QCOMPARE(done.count(), 1);

        // A dismissal (barrier, Escape) gives none.
        NavRoute *dialog = nav.push(page("dialog"), Kind::dialog);
        auto later = nav.pushFor(page("menu"), Kind::menu);
        std::optional<std::optional<QVariant>> menuAnswer;
        auto askAgain = [&]() -> QCoro::Task<> { menuAnswer = co_await std::move(later); };
        auto t2 = askAgain();
        QVERIFY(nav.dismissTop());
        QVERIFY(test::waitFor([&] { return menuAnswer.has_value(); }));
        QVERIFY(!menuAnswer->has_value());
        auto late = test::await(dialog->result(), 50);  // still open: no answer yet
        QVERIFY(!late.has_value());
        QVERIFY(nav.dismissTop());
        QCOMPARE(nav.depth(), 1);

        // Routes still open when the navigator goes complete without a value, once.
        auto *other = new Navigator;
        other->push(page("a"));
        NavRoute *open = other->push(page("b"));
        QSignalSpy gone(open, &NavRoute::completed);
        delete other;
        QCOMPARE(gone.count(), 1);
        QCOMPARE(gone.at(0).at(1).toBool(), false);
    }

    void aNonDismissibleDialogKeepsTheBackGesture() {
        Navigator nav;
        nav.setPopupTransitionMs(0);
        nav.push(page("home"));
        nav.push(page("modal"), Kind::dialog, false);
        QVERIFY(!nav.dismissTop());
        QVERIFY(nav.handleBack());
        QCOMPARE(nav.depth(), 2);
    }

    void aViewFindsItsNavigatorAndRoute() {
        Navigator nav;
        QQuickItem host;
        nav.setHost(&host);
        QQuickItem loose(&host);
        QCOMPARE(Navigator::of(&loose), &nav);
        QCOMPARE(Navigator::routeOf(&loose), nullptr);
        NavRoute *r = nav.push(page("home"));
        auto *inner = new QQuickItem(r->item());
        QCOMPARE(Navigator::routeOf(inner), r);
        QCOMPARE(Navigator::of(inner), &nav);
    }

    void aHostThatGoesFirstLeavesNoTraceForTheNextItemAtItsAddress() {
        // The next item made at a freed item's address, made certain by building both in one place.
        alignas(QQuickItem) unsigned char place[sizeof(QQuickItem)];
        {
            Navigator nav;
            auto *host = new (place) QQuickItem;
            nav.setHost(host);
            host->~QQuickItem();
        }
        auto *next = new (place) QQuickItem;
        QCOMPARE(Navigator::of(next), nullptr);
        next->~QQuickItem();
    }

    void aPageLeavesItsRouteAfterTheFrame() {
        Navigator nav;
        nav.setPageTransitionMs(0);
        NavRoute *home = nav.push(page("home"));
        NavRoute *detail = nav.push(page("detail"));
        nav.push(page("player"));
        auto *inside = new QQuickItem(detail->item());
        QSignalSpy done(detail, &NavRoute::completed);
        Navigator::leaveRouteOf(inside);
        QCOMPARE(nav.depth(), 3);  // not before the frame
        QVERIFY(test::waitFor([&] { return nav.depth() == 2; }));
        QCOMPARE(done.count(), 1);
        Navigator::leaveRouteOf(home->item());  // the first route stays
        test::settle(20);
        QCOMPARE(nav.depth(), 2);
    }

    void playbacksCloseWithTheRoutesAboveThem() {
        Navigator nav;
        nav.setPageTransitionMs(0);
        nav.push(page("home"));
        Playback first, second;
        NavRoute *r1 = nav.push(page("player1"));
        first.route = r1;
        nav.push(page("sheet of player1"), Kind::sheet);
        NavRoute *r2 = nav.push(page("player2"));
        second.route = r2;
        OpenPlaybacks::add(&first);
        OpenPlaybacks::add(&second);

        // The first playback leaves with its sheet; the second one above it stays.
        OpenPlaybacks::removeWithRoutesAbove(&nav, r1, &first);
        QCOMPARE(nav.depth(), 2);
        QCOMPARE(nav.routeAt(0)->item()->objectName(), QString("home"));
        QCOMPARE(nav.routeAt(1), r2);
        QVERIFY(!nav.isRouteActive(r1));

        OpenPlaybacks::removeWithRoutesAbove(&nav, r2, &second);
        QCOMPARE(nav.depth(), 1);
        OpenPlaybacks::remove(&first);
        OpenPlaybacks::remove(&second);
    }
};

QTEST_MAIN(TestNavigator)
#include "tst_navigator.moc"
