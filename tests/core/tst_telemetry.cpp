/*
 * These tests drive the process-wide state behind Telemetry's static calls. Recording hooks turn
 * each call into a tagged string in m_seen, and a test compares that list with the calls it
 * expects. Because the state outlives a single test, it is reset before each one and once more at
 * the end. The opt-out tests add a shutdown coroutine that counts its runs, and a table of
 * addresses pins what hostClass returns.
 */
#include "core/clock.h"
#include "core/telemetry.h"
#include "support/test_support.h"

#include <QtTest>

#include <stdexcept>

using namespace vexo;

class TestTelemetry : public QObject {
    Q_OBJECT
    QStringList m_seen;

    // The returned hooks hold this, so they may be called only while the test object lives. Each
    // prefix names the hook, which lets one list check both the order and the arguments of mixed
    // calls.
    Telemetry::Hooks recording() {
        return Telemetry::Hooks{
            [this](const QString &e, const QString &s) { m_seen << "capture:" + e + "|" + s; },
            [this](const QString &k, const QString &v) { m_seen << "tag:" + k + "=" + v; },
            [this](const QString &m, const QString &c) { m_seen << "crumb:" + m + "/" + c; },
            [this](const QString &m, const QString &f, const QMap<QString, QString> &t) {
                // Only the number of tags is recorded, so a message with one tag ends in "#1"
                // whatever its key and value are.
                m_seen << "message:" + m + "#" + f + "#" + QString::number(t.size());
            }};
    }

    void callEveryHook() {
        Telemetry::capture("boom", "stack");
        Telemetry::tag("profile_host_class", "https-lan");
        Telemetry::breadcrumb("opened", "nav");
        Telemetry::message("hello", "fp", {{"a", "b"}});
    }

private Q_SLOTS:
    // QTest runs this before each test function and before each data row. The tests rely on it to
    // start out neither available nor active, with an empty list.
    void init() {
        Telemetry::reset();
        m_seen.clear();
    }
    void cleanupTestCase() { Telemetry::reset(); }

    void hooksDoNothingUntilPointedAtAClient() {
        QVERIFY(!Telemetry::available());
        QVERIFY(!Telemetry::active());
        callEveryHook();  // no client: nothing happens, nothing throws
        Telemetry::setHooks(recording());
        callEveryHook();
        QCOMPARE(m_seen, QStringList({"capture:boom|stack", "tag:profile_host_class=https-lan", "crumb:opened/nav",
                                      "message:hello#fp#1"}));
    }

    // Nothing here catches, so an exception that got out of capture would fail the test.
    void aFailingHookNeverReachesTheCaller() {
        Telemetry::setHooks(Telemetry::Hooks{[](const QString &, const QString &) { throw std::runtime_error("x"); },
                                             {}, {}, {}});
        Telemetry::capture("e");
        Telemetry::tag("k", "v");  // an empty hook
    }

    // After init nothing is active, so optOut must leave the shutdown uncalled and the hooks in
    // place: the capture that follows is still recorded.
    void optOutWhileInactiveDoesNothing() {
        int shutdowns = 0;
        Telemetry::setHooks(recording());
        Telemetry::setShutdown([&shutdowns]() -> QCoro::Task<> {
            ++shutdowns;
            co_return;
        });
        QVERIFY(test::await(Telemetry::optOut()));
        QCOMPARE(shutdowns, 0);
        Telemetry::capture("still", "");
        QCOMPARE(m_seen, QStringList({"capture:still|"}));
    }

    void optOutStopsReportingAndClosesTheClient() {
        int shutdowns = 0;
        Telemetry::setHooks(recording());
        Telemetry::setAvailable(true);
        Telemetry::setActive(true);
        // The count goes up before the first suspension, so it holds although the coroutine ends
        // by throwing. The delay makes optOut wait for a shutdown that does not finish at once.
        Telemetry::setShutdown([&shutdowns]() -> QCoro::Task<> {
            ++shutdowns;
            co_await Clock::delay(1);
            throw std::runtime_error("closing failed");  // ignored
        });
        // True means the task ended within the wait, so this also shows that the exception from
        // the shutdown did not get through optOut.
        QVERIFY(test::await(Telemetry::optOut()));
        QCOMPARE(shutdowns, 1);
        QVERIFY(!Telemetry::active());
        // Opting out clears only the active state; available stays as it was set.
        QVERIFY(Telemetry::available());
        callEveryHook();
        QVERIFY(m_seen.isEmpty());
        // A second opt-out finds nothing active.
        QVERIFY(test::await(Telemetry::optOut()));
        QCOMPARE(shutdowns, 1);
    }

    void hostClassOfAnAddress_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("cls");
        QTest::newRow("https on 192.168") << "https://192.168.1.20:8080/x" << "https-lan";
        QTest::newRow("http on 100.64") << "http://100.64.0.1" << "http-lan";
        QTest::newRow("http on 100.128") << "http://100.128.0.1" << "http-ip";
        QTest::newRow("public name over http") << "http://tv.example.com/get.php" << "http-domain";
        QTest::newRow("public name over https") << " HTTPS://TV.Example.COM " << "https-domain";
        QTest::newRow("no host") << "not a url" << "invalid";
        QTest::newRow("empty") << "" << "invalid";
        QTest::newRow("localhost") << "http://localhost:25461" << "http-lan";
        QTest::newRow("dot local") << "http://nas.local" << "http-lan";
        QTest::newRow("home.arpa") << "http://box.home.arpa" << "http-lan";
        QTest::newRow("10.x") << "http://10.1.2.3" << "http-lan";
        QTest::newRow("127.x") << "http://127.0.0.1" << "http-lan";
        QTest::newRow("172.16") << "http://172.16.0.1" << "http-lan";
        QTest::newRow("172.32") << "http://172.32.0.1" << "http-ip";
        QTest::newRow("169.254") << "http://169.254.3.4" << "http-lan";
        QTest::newRow("public v4") << "http://8.8.8.8" << "http-ip";
        QTest::newRow("v6 loopback") << "http://[::1]:80/" << "http-lan";
        QTest::newRow("v6 unique local") << "http://[fd12::1]/" << "http-lan";
        QTest::newRow("v6 link local") << "http://[fe80::1]/" << "http-lan";
        QTest::newRow("v6 public") << "http://[2001:db8::1]/" << "http-ip";
        QTest::newRow("rtmp is http") << "rtmp://example.com/live" << "http-domain";
    }
    void hostClassOfAnAddress() {
        QFETCH(QString, url);
        QFETCH(QString, cls);
        QCOMPARE(hostClass(url), cls);
    }
};

QTEST_GUILESS_MAIN(TestTelemetry)
#include "tst_telemetry.moc"
