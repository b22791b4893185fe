#include "analytics/stats_sender.h"
#include "core/clock.h"
#include "support/test_support.h"
#include "analytics/stats_stand_in.h"

#include <QTcpServer>
#include <QtTest>

using namespace vexo;

namespace {

// The range is half open: names(0, 19) gives the nineteen names e0 to e18, one short of a full
// batch, and names(5, 20) continues names(0, 5) without a gap or a repeat.
QStringList names(int from, int to) {
    QStringList out;
    for (int i = from; i < to; ++i)
        out << QStringLiteral("e") + QString::number(i);
    return out;
}

// A port with nothing listening on it.
QUrl deadAddress() {
    // Listening without a port number lets the system pick a free one. The port has to be read
    // before close(), because a closed server reports 0.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(port));
}

}  // namespace

// Qt Test runs each private slot as a test of its own. A slot ending in _data fills the table of
// rows for the slot with the same name and is not a test itself.
class TestStatsSender : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void batchesGoOutAtTwentyOrOnTheMinute() {
        ManualClockScope clock;
        test::StatsStandIn stand;
        StatsSender sender(QStringLiteral("store"), QStringLiteral("macos"), stand.base());
        sender.start();
        // Nineteen events stay one below the count that triggers a send, so the empty request list
        // further down shows that only the timer is left to flush them.
        for (const QString &n : names(0, 19))
            sender.capture(n);
        test::settle(100);
        QVERIFY(stand.requests.isEmpty());

        clock.clock.advance(StatsSender::kFlushEveryMs);
        QVERIFY(test::waitFor([&] { return stand.requests.size() == 1 && !sender.sending(); }));
        const test::StatsRequest &first = stand.requests.first();
        QCOMPARE(first.method, QByteArray("POST"));
        QCOMPARE(first.path, QStringLiteral("/istatistik/v1/olay"));
        QCOMPARE(first.contentType, QByteArray("text/plain;charset=utf-8"));
        QCOMPARE(first.eventTexts(), names(0, 19));
        QVERIFY(!first.body.contains("props"));  // events without properties carry none
        QVERIFY(!first.body.contains('\n') && !first.body.contains(": "));  // compact
        // A prefix check fixes the order of the fields as well as their values: app, platform,
        // channel, then the events. Parsing the JSON would not notice a changed order.
        QVERIFY(first.body.startsWith("\x7b\"app\":\"player\",\"platform\":\"macos\",\"channel\":\"store\",\"events\":["));

        // The timer keeps going: the next minute sends what came since.
        sender.capture(QStringLiteral("late"), {{QStringLiteral("k"), QStringLiteral("v")}});
        clock.clock.advance(StatsSender::kFlushEveryMs);
        QVERIFY(test::waitFor([&] { return stand.requests.size() == 2; }));
        QCOMPARE(stand.requests[1].eventTexts(), QStringList{QStringLiteral("late{k=v}")});

        // The clock stands still from here on, so the third request can only come from the count:
        // the twentieth capture sends without waiting for the timer.
        for (const QString &n : names(0, 20))
            sender.capture(n);
        QVERIFY(test::waitFor([&] { return stand.requests.size() == 3; }));
        QCOMPARE(stand.requests[2].eventTexts(), names(0, 20));  // all twenty in one request
    }

    void inTheBackgroundOnlyTwentyEventsFlush() {
        ManualClockScope clock;
        test::StatsStandIn stand;
        StatsSender sender(QStringLiteral("test"), QStringLiteral("tizen"), stand.base());
        sender.start();
        sender.setForeground(false);
        for (const QString &n : names(0, 5))
            sender.capture(n);
        // Ten whole intervals pass with five events waiting. Nothing may go out, which shows that
        // the timer does not flush while the sender is in the background.
        clock.clock.advance(10 * StatsSender::kFlushEveryMs);
        test::settle(100);
        QVERIFY(stand.requests.isEmpty());
        // Fifteen more events bring the queue to twenty. The five from before are still at the
        // front, so the one request carries e0 to e19 in order.
        for (const QString &n : names(5, 20))
            sender.capture(n);
        QVERIFY(test::waitFor([&] { return stand.requests.size() == 1 && !sender.sending(); }));
        QCOMPARE(stand.requests[0].eventTexts(), names(0, 20));
        QCOMPARE(stand.requests[0].json().value("channel").toString(), QStringLiteral("test"));

        sender.setForeground(true);  // back in front the minute timer runs again
        sender.capture(QStringLiteral("x"));
        clock.clock.advance(StatsSender::kFlushEveryMs);
        QVERIFY(test::waitFor([&] { return stand.requests.size() == 2; }));
    }

    void serverErrorsRetryClientErrorsDrop_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("retried");
        QTest::newRow("503") << 503 << true;
        QTest::newRow("500") << 500 << true;
        QTest::newRow("400") << 400 << false;
        QTest::newRow("404") << 404 << false;
        // A redirect is neither followed nor tried again; its batch is dropped just as with a 400.
        QTest::newRow("302") << 302 << false;
    }
    void serverErrorsRetryClientErrorsDrop() {
        QFETCH(int, status);
        QFETCH(bool, retried);
        ManualClockScope clock;
        test::StatsStandIn stand;
        stand.status = status;
        StatsSender sender(QStringLiteral("store"), QStringLiteral("macos"), stand.base());
        sender.start();
        for (const QString &n : names(0, 20))
            sender.capture(n);
        QVERIFY(test::waitFor([&] { return stand.requests.size() == 1 && !sender.sending(); }));
        // The batch leaves the queue or returns to it only once the answer is handled, which is
        // why the wait above includes sending(). A 503 gives 20 here, a 404 gives 0.
        QCOMPARE(sender.queue().size(), retried ? 20 : 0);

        stand.status = 204;
        // After a retried status the queue now holds 21 events, and the last request is expected
        // to carry them together. Twenty is the count that starts a send, not the most that one
        // request takes.
        sender.capture(QStringLiteral("next"));
        QVERIFY(test::await(sender.flush()));
        QVERIFY(test::waitFor([&] { return !sender.sending() && sender.queue().isEmpty(); }));
        const QStringList expected = retried ? names(0, 20) + QStringList{QStringLiteral("next")}
                                             : QStringList{QStringLiteral("next")};
        QCOMPARE(stand.requests.last().eventTexts(), expected);
    }

    void anUnreachableServiceKeepsTheNewestHundred() {
        ManualClockScope clock;
        StatsSender sender(QStringLiteral("store"), QStringLiteral("macos"), deadAddress());
        sender.start();
        // From the twentieth event on a capture can start an attempt that fails and puts its batch
        // back. Waiting after each one lets that finish before the next event is added, so the
        // order stays predictable.
        for (const QString &n : names(0, 130)) {
            sender.capture(n);
            QVERIFY(test::waitFor([&] { return !sender.sending(); }));
        }
        QCOMPARE(sender.queue().size(), 100);
        // With 130 captured and room for 100, the oldest thirty, e0 to e29, are gone. The cap
        // drops from the front.
        QCOMPARE(sender.queue().first().name, QStringLiteral("e30"));
        QCOMPARE(sender.queue().last().name, QStringLiteral("e129"));
    }

    void largeBodiesAreHalvedDownToSingleEvents() {
        ManualClockScope clock;
        test::StatsStandIn stand;
        StatsSender sender(QStringLiteral("store"), QStringLiteral("macos"), stand.base());
        sender.start();
        // The queue fills while the service fails; each failed batch goes back in order.
        stand.status = 503;
        // Adds one event and waits until a send it may have started has failed and returned its
        // batch. A failed QVERIFY in here leaves only the lambda, not the test.
        auto queue = [&](const QString &name, const QString &value) {
            sender.capture(name, {{QStringLiteral("f"), value}});
            QVERIFY(test::waitFor([&] { return !sender.sending(); }));
        };
        const QString filler(780, QLatin1Char('a'));
        QStringList expected;
        // Fifty events of ~800 bytes: a 40 000 byte body that must be split.
        for (int i = 0; i < 50; ++i) {
            const QString n = QStringLiteral("e") + QString::number(i);
            expected << n + QStringLiteral("{f=") + filler + QLatin1Char('}');
            queue(n, filler);
        }
        QCOMPARE(sender.queue().size(), 50);
        // Forgets the attempts that failed while the queue was filling, so that the counts and
        // sizes below describe this flush alone.
        stand.requests.clear();
        stand.status = 204;
        QVERIFY(test::await(sender.flush()));
        QVERIFY(test::waitFor([&] { return sender.queue().isEmpty() && !sender.sending(); }));
        QCOMPARE(stand.allEvents(), expected);
        // About 40 000 bytes for 50 events and 20 000 for 25 are both over the limit, while 13
        // events with about 10 400 bytes fit. An odd count rounds up, hence 13 and not 12.
        QCOMPARE(stand.requests.first().events().size(), 13);  // 50 -> 25 -> 13
        for (const test::StatsRequest &r : stand.requests)
            QVERIFY(r.body.size() <= StatsSender::kMaxBodyBytes);

        // One event of any size still goes, alone.
        stand.status = 503;
        // Two events are far below twenty, so they wait in the queue until the flush. Halving the
        // pair leaves the big one alone; it cannot be split further and is sent although it
        // exceeds the limit.
        queue(QStringLiteral("big"), QString(20000, QLatin1Char('b')));
        queue(QStringLiteral("small"), QStringLiteral("x"));
        stand.requests.clear();
        stand.status = 204;
        QVERIFY(test::await(sender.flush()));
        QVERIFY(test::waitFor([&] { return sender.queue().isEmpty() && !sender.sending(); }));
        QCOMPARE(stand.requests.size(), 2);
        QCOMPARE(stand.requests[0].eventTexts().size(), 1);
        QVERIFY(stand.requests[0].body.size() > StatsSender::kMaxBodyBytes);
        QCOMPARE(stand.requests[1].eventTexts(), QStringList{QStringLiteral("small{f=x}")});
    }

    void stopDropsTheQueueAndNothingComesBack() {
        ManualClockScope clock;
        test::StatsStandIn stand;
        stand.status = 503;
        StatsSender sender(QStringLiteral("store"), QStringLiteral("macos"), stand.base());
        sender.start();
        for (const QString &n : names(0, 20))
            sender.capture(n);
        // Checked without running the event loop in between: the twentieth capture starts the send
        // within the call itself, so stop() below really meets an open request.
        QVERIFY(sender.sending());
        sender.stop();  // mid-request: the batch is not put back
        QVERIFY(test::waitFor([&] { return !sender.sending(); }));
        QVERIFY(sender.queue().isEmpty());
        // A stopped sender ignores new events instead of queueing them, and the flush that follows
        // still completes rather than hanging.
        sender.capture(QStringLiteral("after"));
        QVERIFY(sender.queue().isEmpty());
        QVERIFY(test::await(sender.flush()));
        clock.clock.advance(5 * StatsSender::kFlushEveryMs);
        test::settle(100);
        // Whether the first request reached the server before stop() is a matter of timing, so
        // none or one are both right. A second would mean that the timer or a retry outlived the
        // stop.
        QVERIFY(stand.requests.size() <= 1);
    }

    void withoutAnAddressNoConnectionIsMade() {
        ManualClockScope clock;
        QCOMPARE(statsServiceBase(), QUrl());  // the build's default
        StatsSender sender(QStringLiteral("store"), QStringLiteral("macos"), QUrl());
        sender.start();
        for (const QString &n : names(0, 25))
            sender.capture(n);
        // Twenty-five events are past the count that normally sends, yet no send begins without an
        // address, and flush() completes while leaving the queue as it was.
        QVERIFY(!sender.sending());
        QVERIFY(test::await(sender.flush()));
        QCOMPARE(sender.queue().size(), 25);  // kept in memory only, and dropped by stop()
        sender.stop();
        QVERIFY(sender.queue().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestStatsSender)
#include "tst_stats_sender.moc"
