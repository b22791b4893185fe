/*
 * Checks that the window's fullscreen value follows what the host says and nothing else. One
 * messenger plays both sides: a handler answers the app's question with a stored value, and a
 * helper sends reports the other way. The tests share a single WindowFullscreen instance, so its
 * value carries over from one to the next, and each test first puts it into a known state.
 */
#include "platform/host_link.h"
#include "platform/window_fullscreen.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QtTest>

using namespace vexo;
using abi::MethodResult;

namespace {

// Sends "fullscreen" from the host side with `arg`.
void hostSays(abi::Messenger *m, const QVariant &arg, const QString &method = "fullscreen") {
    bool answered = false;
    abi::MethodChannel(m, "vexotv/window", abi::Side::Host).invokeMethod(method, arg, [&](MethodResult r) {
        QVERIFY(r.isValue());
        answered = true;
    });
    // A failed check here returns from this helper only; the calling test is marked failed but
    // runs on.
    QVERIFY(test::waitFor([&] { return answered; }));
}

}  // namespace

class TestWindowFullscreen : public QObject {
    Q_OBJECT
    abi::Messenger m_messenger;
    QVariant m_hostAnswer;

private Q_SLOTS:
    void initTestCase() {
        HostLink::attachMessenger(&m_messenger);
        abi::MethodChannel(&m_messenger, "vexotv/window", abi::Side::Host)
            .setMethodCallHandler([this](const abi::MethodCall &call, abi::Reply reply) {
                // The answer is read when the question arrives, so a test must set it before it
                // makes the app ask.
                if (call.method == "isFullscreen")
                    reply(MethodResult::success(m_hostAnswer));
                else
                    reply(MethodResult::notImplemented());
            });
    }

    void startsFromTheHostsAnswer() {
        m_hostAnswer = true;
        auto *w = WindowFullscreen::instance();
        QVERIFY(test::waitFor([&] { return w->fullscreen(); }));
        QVERIFY(isWindowFullscreen());
    }

    void reportsSetTheValue_data() {
        QTest::addColumn<QVariant>("argument");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("false") << QVariant(false) << false;
        QTest::newRow("missing") << QVariant() << false;
        QTest::newRow("text") << QVariant("true") << false;
        QTest::newRow("number") << QVariant(1) << false;
    }
    void reportsSetTheValue() {
        QFETCH(QVariant, argument);
        QFETCH(bool, expected);
        auto *w = WindowFullscreen::instance();
        // Starts from the opposite value so that a leftover cannot pass: for "text", false is
        // expected, so the value is true until the report changes it.
        w->setValue(!expected);
        hostSays(&m_messenger, argument);
        QCOMPARE(w->fullscreen(), expected);
    }

    void sameValueNotifiesNobody() {
        auto *w = WindowFullscreen::instance();
        // Brings the value to true before the spy exists, so only the repeated report could be
        // counted.
        hostSays(&m_messenger, true);
        QSignalSpy spy(w, &WindowFullscreen::fullscreenChanged);
        hostSays(&m_messenger, true);
        QCOMPARE(spy.count(), 0);
        hostSays(&m_messenger, QVariant(), "somethingElse");  // answered and ignored
        QCOMPARE(w->fullscreen(), true);
        QCOMPARE(spy.count(), 0);
    }

    void emptyAnswerSetsFalseAndAFailureKeepsTheValue() {
        auto *w = WindowFullscreen::instance();
        w->setValue(true);
        // An invalid variant still goes out as a success, which makes this an empty answer, not a
        // failure.
        m_hostAnswer = QVariant();
        w->listen();
        QVERIFY(test::waitFor([&] { return !w->fullscreen(); }));

        w->setValue(true);
        abi::Messenger lonely;  // nobody serves the window channel here
        HostLink::attachMessenger(&lonely);
        w->listen();
        // An unchanged value gives no event to wait for, so the test lets a fixed time pass before
        // it looks.
        test::settle(100);
        QCOMPARE(w->fullscreen(), true);
        // Put back before the local messenger is destroyed, so later tests reach the serving
        // handler again.
        HostLink::attachMessenger(&m_messenger);
    }

    void setWindowFullscreenReturnsWithoutAVideoOutput() {
        auto *w = WindowFullscreen::instance();
        w->setValue(false);
        QVERIFY(test::await(setWindowFullscreen(true)));  // no plug-in: returns normally
        QCOMPARE(w->fullscreen(), false);
    }
};

QTEST_GUILESS_MAIN(TestWindowFullscreen)
#include "tst_window_fullscreen.moc"
