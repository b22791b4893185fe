/*
 * Exercises the method channel between the Host and App sides of one in-process messenger:
 * replies, unserved channels, calls in either direction and handler removal. Each test installs a
 * handler or leaves one out, invokes from a side, then waits for the callback to fill a local
 * variable. Results arrive asynchronously, so the checks come after the wait.
 */
#include "support/test_support.h"

#include <vexo/abi/method_channel.h>

#include <QtTest>

using namespace vexo;
using abi::MethodResult;

class TestMethodChannel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void repliesReachTheCaller_data() {
        // One row per reply kind; the two rows without a value expect an invalid QVariant in the
        // result.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("value") << int(MethodResult::Kind::Value) << QVariant(QVariantMap{{"a", 1}});
        QTest::newRow("error") << int(MethodResult::Kind::Error) << QVariant();
        QTest::newRow("not implemented") << int(MethodResult::Kind::NotImplemented) << QVariant();
    }
    void repliesReachTheCaller() {
        QFETCH(int, kind);
        QFETCH(QVariant, value);
        abi::Messenger m;
        abi::MethodChannel host(&m, "x/y", abi::Side::Host);
        host.setMethodCallHandler([&](const abi::MethodCall &call, abi::Reply reply) {
            QCOMPARE(call.method, QString("ping"));
            // The mixed list checks that int, string, double and byte array arguments all arrive
            // intact. A failed comparison returns from the lambda without replying, so the wait
            // below fails as well.
            QCOMPARE(call.arguments.toList(), (QVariantList{1, "two", 3.5, QByteArray("b")}));
            switch (MethodResult::Kind(kind)) {
            case MethodResult::Kind::Value: reply(MethodResult::success(value)); break;
            case MethodResult::Kind::Error: reply(MethodResult::error("bad", "went wrong")); break;
            case MethodResult::Kind::NotImplemented: reply(MethodResult::notImplemented()); break;
            }
        });
        std::optional<MethodResult> got;
        // The calling channel is a temporary, gone before the reply comes; delivery must not
        // depend on it staying alive.
        abi::MethodChannel(&m, "x/y", abi::Side::App)
            .invokeMethod("ping", QVariantList{1, "two", 3.5, QByteArray("b")}, [&](MethodResult r) { got = r; });
        QVERIFY(!got);  // never delivered inside the caller's stack
        QVERIFY(test::waitFor([&] { return got.has_value(); }));
        QCOMPARE(int(got->kind), kind);
        QCOMPARE(got->value, value);
        if (got->isError()) {
            QCOMPARE(got->errorCode, QString("bad"));
            QCOMPARE(got->errorMessage, QString("went wrong"));
        }
    }

    void unservedChannelIsAMissingPlugin() {
        abi::Messenger m;
        // A handler on the caller's own side does not serve the other side's calls.
        abi::MethodChannel(&m, "only/app", abi::Side::App)
            .setMethodCallHandler([](const abi::MethodCall &, abi::Reply r) { r(MethodResult::success(1)); });
        std::optional<MethodResult> got;
        abi::MethodChannel(&m, "only/app", abi::Side::App).invokeMethod("m", {}, [&](MethodResult r) { got = r; });
        QVERIFY(test::waitFor([&] { return got.has_value(); }));
        // With no handler on the Host side the caller still gets an answer, a missing-plugin
        // result, rather than waiting forever.
        QVERIFY(got->isMissingPlugin());
    }

    void callsFlowBothWaysAndAnswerOnce() {
        abi::Messenger m;
        int appCalls = 0;
        abi::MethodChannel app(&m, "c", abi::Side::App);
        app.setMethodCallHandler([&](const abi::MethodCall &call, abi::Reply reply) {
            ++appCalls;
            reply(MethodResult::success(call.arguments));
            reply(MethodResult::success("second"));  // ignored
        });
        int replies = 0;
        QVariant seen;
        // Here the host calls and the app serves, the reverse of the first test.
        abi::MethodChannel(&m, "c", abi::Side::Host).invokeMethod("from-host", true, [&](MethodResult r) {
            ++replies;
            seen = r.value;
        });
        QVERIFY(test::waitFor([&] { return replies > 0; }));
        // The wait ends at the first reply; settling afterwards gives a wrongly delivered second
        // one the chance to show up in the count.
        test::settle();
        QCOMPARE(appCalls, 1);
        QCOMPARE(replies, 1);
        QCOMPARE(seen, QVariant(true));
    }

    void removedHandlerStopsServing() {
        abi::Messenger m;
        abi::MethodChannel host(&m, "gone", abi::Side::Host);
        host.setMethodCallHandler([](const abi::MethodCall &, abi::Reply r) { r(MethodResult::success()); });
        // An empty handler unregisters the one set just before, so the call must end like one on a
        // channel that was never served.
        host.setMethodCallHandler({});
        std::optional<MethodResult> got;
        abi::MethodChannel(&m, "gone", abi::Side::App).invokeMethod("m", {}, [&](MethodResult r) { got = r; });
        QVERIFY(test::waitFor([&] { return got.has_value(); }));
        QVERIFY(got->isMissingPlugin());
    }
};

// Runs the tests under a QCoreApplication, which gives the event handling that asynchronous
// replies need without requiring a display.
QTEST_GUILESS_MAIN(TestMethodChannel)
#include "tst_method_channel.moc"
