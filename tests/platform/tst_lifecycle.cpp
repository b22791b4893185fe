/*
 * Checks how AppLifecycle folds two separate inputs, the window's visibility and the application
 * state, into one state, and which signals it sends on the way from one state to the next. The
 * tables give the rule for the state itself; the later tests feed changes through the two setters
 * or a real QWindow and compare the recorded signal names. Order is the point of those
 * comparisons: leaving the foreground has to read inactive, hide, pause, and coming back has to
 * read show, resume. An Events recorder is connected after the object is built, so it holds just
 * what later reports cause.
 */
#include "platform/lifecycle.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>
#include "support/test_waits.h"

using namespace vexo;
using State = AppLifecycle::State;

namespace {

// Records every lifecycle event in order.
struct Events {
    QStringList seen;
    // The lambdas capture this and have no context object, so they stay connected for as long as
    // the AppLifecycle lives. An Events must stay where it was built while that object can still
    // emit.
    explicit Events(AppLifecycle *l) {
        QObject::connect(l, &AppLifecycle::inactivated, [this] { seen << "inactive"; });
        QObject::connect(l, &AppLifecycle::hidden, [this] { seen << "hide"; });
        QObject::connect(l, &AppLifecycle::paused, [this] { seen << "pause"; });
        QObject::connect(l, &AppLifecycle::shown, [this] { seen << "show"; });
        QObject::connect(l, &AppLifecycle::resumed, [this] { seen << "resume"; });
    }
};

}  // namespace

class TestLifecycle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void derivesTheState_data() {
        QTest::addColumn<QWindow::Visibility>("visibility");
        QTest::addColumn<Qt::ApplicationState>("appState");
        QTest::addColumn<State>("expected");
        QTest::newRow("focused window") << QWindow::Windowed << Qt::ApplicationActive << State::resumed;
        QTest::newRow("full screen, focused") << QWindow::FullScreen << Qt::ApplicationActive << State::resumed;
        QTest::newRow("visible, other app focused") << QWindow::Maximized << Qt::ApplicationInactive << State::inactive;
        // Visibility outranks focus: a minimised window is hidden although the application still
        // counts as active.
        QTest::newRow("minimised") << QWindow::Minimized << Qt::ApplicationActive << State::hidden;
        QTest::newRow("window hidden") << QWindow::Hidden << Qt::ApplicationInactive << State::hidden;
        QTest::newRow("application hidden") << QWindow::Windowed << Qt::ApplicationHidden << State::hidden;
        QTest::newRow("suspended") << QWindow::Windowed << Qt::ApplicationSuspended << State::paused;
        // Suspension outranks visibility, so this is paused, not hidden.
        QTest::newRow("suspended and minimised") << QWindow::Minimized << Qt::ApplicationSuspended << State::paused;
    }
    void derivesTheState() {
        QFETCH(QWindow::Visibility, visibility);
        QFETCH(Qt::ApplicationState, appState);
        QFETCH(State, expected);
        QCOMPARE(AppLifecycle::derive(visibility, appState), expected);
        // The constructor has to reach the same state as the static function, without any setter
        // call.
        AppLifecycle l(visibility, appState);
        QCOMPARE(l.state(), expected);
        // Inactive still counts as foreground; the background begins at hidden.
        QCOMPARE(l.inBackground(), expected == State::hidden || expected == State::paused);
    }

    // A jump walks every state in between, so a hide listener sees the hide of a suspension too.
    void changesWalkThroughEveryStep_data() {
        QTest::addColumn<QWindow::Visibility>("visibility");
        QTest::addColumn<Qt::ApplicationState>("appState");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("focus lost") << QWindow::Windowed << Qt::ApplicationInactive << QStringList{"inactive"};
        QTest::newRow("minimised") << QWindow::Minimized << Qt::ApplicationActive << QStringList{"inactive", "hide"};
        QTest::newRow("suspended") << QWindow::Windowed << Qt::ApplicationSuspended
                                   << QStringList{"inactive", "hide", "pause"};
        // Windowed and full screen both give resumed when focused, so moving between them sends
        // nothing.
        QTest::newRow("no change") << QWindow::FullScreen << Qt::ApplicationActive << QStringList{};
    }
    void changesWalkThroughEveryStep() {
        QFETCH(QWindow::Visibility, visibility);
        QFETCH(Qt::ApplicationState, appState);
        QFETCH(QStringList, expected);
        AppLifecycle l;
        Events e(&l);
        // In the minimised row this call changes nothing and the next one causes both events; in
        // the suspended row this call causes all three and the next one none.
        l.setApplicationState(appState);
        l.setWindowVisibility(visibility);
        // The two inputs arrive one by one; the walk back shows each step in reverse.
        QCOMPARE(e.seen, expected);
        e.seen.clear();
        // The inputs go back in the opposite order, visibility first.
        l.setWindowVisibility(QWindow::Windowed);
        l.setApplicationState(Qt::ApplicationActive);
        // Prepending turns the order round: inactive, hide, pause becomes show, resume. Leaving
        // paused has no signal of its own, so "pause" adds nothing here.
        QStringList back;
        for (const QString &s : expected) {
            if (s == "inactive")
                back.prepend("resume");
            else if (s == "hide")
                back.prepend("show");
        }
        QCOMPARE(e.seen, back);
        QCOMPARE(l.state(), State::resumed);
    }

    void restoringAWindowWhileUnfocusedOnlyShows() {
        // Without focus the restored window can only reach inactive, so resume has to wait for the
        // application to become active.
        AppLifecycle l(QWindow::Minimized, Qt::ApplicationInactive);
        Events e(&l);
        l.setWindowVisibility(QWindow::Windowed);
        QCOMPARE(e.seen, QStringList{"show"});
        QVERIFY(!l.inBackground());
        l.setApplicationState(Qt::ApplicationActive);
        QCOMPARE(e.seen, (QStringList{"show", "resume"}));
    }

    void repeatedReportsAreSilent() {
        AppLifecycle l;
        l.setWindowVisibility(QWindow::Minimized);
        // The spy and the recorder start after the first minimise, whose own change must not be
        // counted.
        QSignalSpy changes(&l, &AppLifecycle::stateChanged);
        Events e(&l);
        l.setWindowVisibility(QWindow::Minimized);
        l.setWindowVisibility(QWindow::Hidden);
        // Each of these three reports leaves the derived state at hidden, though the inputs behind
        // it differ.
        l.setApplicationState(Qt::ApplicationInactive);
        QCOMPARE(changes.count(), 0);
        QVERIFY(e.seen.isEmpty());
    }

    // A listener that reports a new state from inside an event does not leave the state behind.
    void listenersMayReportDuringAWalk() {
        AppLifecycle l;
        Events e(&l);
        // Connected after the recorder, so "hide" is noted before this slot runs. The direct
        // connection makes the new report arrive while the walk to hidden is still emitting.
        connect(&l, &AppLifecycle::hidden, &l, [&l] { l.setWindowVisibility(QWindow::Windowed); },
                Qt::DirectConnection);
        l.setWindowVisibility(QWindow::Minimized);
        QCOMPARE(l.state(), State::resumed);
        QCOMPARE(e.seen, (QStringList{"inactive", "hide", "show", "resume"}));
    }

    void followsARealWindow() {
        QWindow window;
        // It starts as resumed, so the hidden state after attaching must come from the window
        // itself.
        AppLifecycle l(QWindow::Windowed, Qt::ApplicationActive);
        l.attachWindow(&window);  // never shown yet: hidden
        QCOMPARE(l.state(), State::hidden);
        Events e(&l);
        window.show();
        // The platform may report the new visibility later, hence the retrying check. Just the
        // first event is certain: a resume follows only if the window also gets focus.
        QTRY_VERIFY(!l.inBackground());
        QCOMPARE(e.seen.first(), QString("show"));
        window.hide();
        QTRY_COMPARE(l.state(), State::hidden);
        QCOMPARE(e.seen.last(), QString("hide"));
    }
};

// A QWindow needs a QGuiApplication, which this macro creates.
QTEST_MAIN(TestLifecycle)
#include "tst_lifecycle.moc"
