// The TV small window's model on the manual clock with a fake video: what show, take, close and
// resume run and in which order, the 6 s key hint around focus moves, the end of the video and
// the app's lifecycle closing the window, notices put off while a frame builds, and the sizes.
#include "core/clock.h"
#include "platform/lifecycle.h"
#include "state/nav/navigator.h"
#include "support/test_support.h"
#include "tv/shell/tv_mini_player.h"
#include "tv/tv_stub_video.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

using namespace vexo;

namespace {

// A video that writes what was done to it into a shared log.
class LogVideo : public test::StubTvVideo {
public:
    LogVideo(QString name, QStringList *log) : name(std::move(name)), log(log) {}
    QString name;
    QStringList *log;
    bool done = false;
    bool throwOnStop = false;

    void stop() override {
        *log << name + ".stop";
        if (throwOnStop)
            throw std::runtime_error("engine gone");
    }
    bool completed() const override { return done; }
    bool playing() const override { return !done; }
    void dispose() override {
        *log << name + ".dispose";
        markDisposed();
    }
};

struct Rig {
    ManualClockScope clock;
    QStringList log;
    QList<bool> locks;
    AppLifecycle life;
    int size = 33;
    TvMiniPlayer mini{services()};

    TvMiniPlayer::Services services() {
        TvMiniPlayer::Services s;
        s.wakeLock = [this](bool on) { locks << on; };
        s.stopCaptures = [this](const TvVideo *v) { log << static_cast<const LogVideo *>(v)->name + ".captures"; };
        s.lifecycle = [this] { return &life; };
        s.sizePercent = [this] { return size; };
        return s;
    }
    std::shared_ptr<LogVideo> video(const QString &name) { return std::make_shared<LogVideo>(name, &log); }
    void show(const std::shared_ptr<LogVideo> &v, TvMiniPlayer::PageBuilder page = {}) {
        const QString name = v->name;
        mini.show(v, name + " title", [this, name](TvVideo &) { log << name + ".saved"; }, std::move(page),
                  [this, name] { log << name + ".released"; });
    }
};

// Shows `window` with one focused item, the window the small window's focus lives in.
QQuickItem *focusedWindow(QQuickWindow &window, TvMiniPlayer &mini) {
    auto *item = new QQuickItem(window.contentItem());
    item->setSize({10, 10});
    window.resize(100, 100);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return nullptr;
    item->forceActiveFocus();
    mini.setWindow(&window);
    return item;
}

}  // namespace

class TestTvMiniPlayer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showOverAnotherClosesTheOldOneFirst() {
        Rig r;
        auto a = r.video("a");
        r.show(a);
        QVERIFY(r.mini.holdsVideo() && r.mini.hintShown());
        QCOMPARE(r.mini.title(), QString("a title"));
        r.clock.clock.advance(4000);
        auto b = r.video("b");
        r.log.clear();
        r.show(b);
        // Captures stopped, progress saved, held-back work let go, then stopped and disposed.
        QCOMPARE(r.log, (QStringList{"a.captures", "a.saved", "a.released", "a.stop", "a.dispose"}));
        QCOMPARE(r.mini.video(), b.get());
        QCOMPARE(r.locks, (QList<bool>{true, false, true}));
        // The hint runs its 6 s again from the new show.
        r.clock.clock.advance(5000);
        QVERIFY(r.mini.hintShown());
        r.clock.clock.advance(1000);
        QVERIFY(!r.mini.hintShown());
        // The old video's end no longer reaches the window.
        a->done = true;
        a->notifyListeners();
        QVERIFY(r.mini.holdsVideo());
    }

    void takeHandsTheVideoOnStillPlaying() {
        Rig r;
        auto a = r.video("a");
        r.show(a);
        QSignalSpy changes(&r.mini, &TvMiniPlayer::changed);
        r.log.clear();
        std::shared_ptr<TvVideo> got = r.mini.take();
        QCOMPARE(got.get(), a.get());
        QCOMPARE(r.log, QStringList{"a.released"});  // not saved, stopped or disposed
        QVERIFY(!a->disposed());
        QCOMPARE(r.locks, QList<bool>{true});  // the adopting page keeps the screen awake
        QVERIFY(!r.mini.holdsVideo() && !r.mini.hintShown() && !r.mini.focused());
        QCOMPARE(changes.count(), 1);
        // Nothing more to let go of.
        QVERIFY(!r.mini.take());
        r.mini.close();
        QCOMPARE(r.log, QStringList{"a.released"});
        QCOMPARE(changes.count(), 1);
    }

    void showingTheHeldVideoAgainKeepsItPlaying() {
        Rig r;
        auto a = r.video("a");
        r.show(a);
        r.log.clear();
        r.show(a);
        QCOMPARE(r.log, QStringList{"a.released"});
        QVERIFY(!a->disposed());
        QCOMPARE(r.mini.video(), a.get());
    }

    void aFailingStopStillDisposes() {
        Rig r;
        auto a = r.video("a");
        a->throwOnStop = true;
        r.show(a);
        r.mini.close();
        QVERIFY(a->disposed());
        QVERIFY(!r.mini.holdsVideo());
    }

    void hintHidesWhileFocusedAndReturnsWithinItsTime() {
        Rig r;
        QQuickWindow window;
        QQuickItem *before = focusedWindow(window, r.mini);
        QVERIFY(before);

        r.show(r.video("a"));
        r.clock.clock.advance(2000);
        r.mini.focus();
        QVERIFY(r.mini.focused());
        // The window's own buttons take the focus meanwhile.
        auto *button = new QQuickItem(window.contentItem());
        button->forceActiveFocus();
        r.clock.clock.advance(2000);
        r.mini.unfocus();
        QVERIFY(!r.mini.focused());
        QVERIFY(r.mini.hintShown());  // 4 s of 6 gone: the hint is back
        QVERIFY(test::waitFor([&] { return before->hasActiveFocus(); }));
        r.clock.clock.advance(2000);
        QVERIFY(!r.mini.hintShown());

        // Focused past the 6 s: no hint after unfocus; a node that went meanwhile is skipped.
        r.mini.focus();
        button->forceActiveFocus();
        delete before;
        r.clock.clock.advance(1000);
        r.mini.unfocus();
        QVERIFY(!r.mini.hintShown());
        test::settle();
        QVERIFY(button->hasActiveFocus());

        // Nothing to focus without a video; focusing twice keeps the first node.
        r.mini.close();
        r.mini.focus();
        QVERIFY(!r.mini.focused());
        r.mini.setWindow(nullptr);
    }

    void closingWhileFocusedGivesTheFocusBack() {
        Rig r;
        QQuickWindow window;
        QQuickItem *before = focusedWindow(window, r.mini);
        QVERIFY(before);
        r.show(r.video("a"));
        r.mini.focus();
        (new QQuickItem(window.contentItem()))->forceActiveFocus();
        r.mini.close();
        QVERIFY(!r.mini.focused() && !r.mini.hintShown());
        QVERIFY(test::waitFor([&] { return before->hasActiveFocus(); }));
        r.mini.setWindow(nullptr);
    }

    void theEndOfTheVideoAndTheBackgroundClose_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("completed") << "completed";
        QTest::newRow("minimised") << "minimised";
        QTest::newRow("unmapped") << "unmapped";
        QTest::newRow("suspended") << "suspended";
    }
    void theEndOfTheVideoAndTheBackgroundClose() {
        QFETCH(QString, how);
        Rig r;
        auto a = r.video("a");
        r.show(a);
        if (how == "completed") {
            a->done = true;
            a->notifyListeners();
        } else if (how == "minimised") {
            r.life.setWindowVisibility(QWindow::Minimized);
        } else if (how == "unmapped") {
            r.life.setWindowVisibility(QWindow::Hidden);
        } else {
            r.life.setApplicationState(Qt::ApplicationSuspended);
        }
        QVERIFY(!r.mini.holdsVideo());
        QVERIFY(r.log.contains("a.saved") && r.log.contains("a.dispose"));
        QCOMPARE(r.locks.last(), false);
    }

    void losingTheFocusOfTheDesktopKeepsPlaying() {
        Rig r;
        r.show(r.video("a"));
        r.life.setApplicationState(Qt::ApplicationInactive);
        QVERIFY(r.mini.holdsVideo());
        // A second show follows the lifecycle once.
        r.show(r.video("b"));
        r.life.setWindowVisibility(QWindow::Minimized);
        QVERIFY(!r.mini.holdsVideo());
        QCOMPARE(r.log.count("b.dispose"), 1);
    }

    void resumePushesThePageWithTheVideo() {
        Rig r;
        Navigator nav;
        auto a = r.video("a");
        std::shared_ptr<TvVideo> adopted;
        QPointer<NavRoute> route;
        r.show(a, [&](Navigator *n, std::shared_ptr<TvVideo> v) {
            adopted = std::move(v);
            route = n->push(new QQuickItem);
            return route.data();
        });
        nav.push(new QQuickItem);  // the home page under it
        bool done = false;
        [](TvMiniPlayer &m, Navigator &n, bool &d) -> QCoro::Task<> {
            co_await m.resume(&n);
            d = true;
        }(r.mini, nav, done);
        QCOMPARE(adopted.get(), a.get());
        QVERIFY(!r.mini.holdsVideo());
        QVERIFY(!r.log.contains("a.saved"));
        QVERIFY(route && nav.currentRoute() == route);
        QVERIFY(!done);
        nav.popWith();
        QVERIFY(test::waitFor([&] { return done; }));

        // Without a page builder the video stays in the window.
        auto b = r.video("b");
        r.show(b);
        test::await(r.mini.resume(&nav));
        QCOMPARE(r.mini.video(), b.get());
    }

    void notesRaisedDuringAFrameWaitForItsEnd() {
        Rig r;
        QQuickWindow window;
        window.resize(100, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        r.mini.setWindow(&window);
        QSignalSpy changes(&r.mini, &TvMiniPlayer::changed);
        int duringFrame = -1;
        bool asked = false;
        QObject::connect(&window, &QQuickWindow::afterAnimating, &r.mini, [&] {
            if (asked)
                return;
            asked = true;
            r.show(r.video("a"));
            duringFrame = int(changes.count());
        }, Qt::DirectConnection);
        window.update();
        QVERIFY(test::waitFor([&] { return asked; }));
        QCOMPARE(duringFrame, 0);
        QVERIFY(test::waitFor([&] { return changes.count() == 1; }));
        // Outside a frame at once.
        r.mini.close();
        QCOMPARE(changes.count(), 2);
        r.mini.setWindow(nullptr);
    }

    void sizesOutsideTheTableReadAs33_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("read");
        for (int n : {25, 33, 40, 50, 66})
            QTest::addRow("%d", n) << n << n;
        for (int n : {0, 30, 34, 67, 100, -25})
            QTest::addRow("%d is 33", n) << n << 33;
    }
    void sizesOutsideTheTableReadAs33() {
        QFETCH(int, stored);
        QFETCH(int, read);
        Rig r;
        r.size = stored;
        QCOMPARE(r.mini.sizePercent(), read);
    }
};

QTEST_MAIN(TestTvMiniPlayer)
#include "tst_tv_mini_player.moc"
