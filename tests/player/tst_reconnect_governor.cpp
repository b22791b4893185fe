/*
 * Checks when ReconnectGovernor lets a reconnect round start, and the helpers pipAspect(),
 * pipHlsUnlisted() and cleanFormats(). Times are passed in as plain numbers, so no test has to
 * sleep. Unattended rounds are remembered for 600 s, and the more of them are remembered, the
 * longer the next one waits, until it is refused.
 */
#include "player/reconnect_governor.h"

#include <QtTest>

using namespace vexo;

using Waits = QList<qint64>;  // -1: no round allowed

class TestReconnectGovernor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rounds_data() {
        QTest::addColumn<QList<qint64>>("times");     // when each round is asked, ms
        QTest::addColumn<QList<bool>>("unattended");
        QTest::addColumn<Waits>("waits");
        // The wait follows the number of rounds already counted: none gives 0, one gives 5000,
        // five give 60000, and with six the round is refused.
        QTest::newRow("seven unattended a second apart")
            << QList<qint64>{0, 1000, 2000, 3000, 4000, 5000, 6000} << QList<bool>(7, true)
            << Waits{0, 5000, 10000, 20000, 40000, 60000, -1};
        // The attended sixth round is not counted, so the seventh still finds five and waits 60000
        // instead of being refused.
        QTest::newRow("an attended round neither waits nor counts")
            << QList<qint64>{0, 1000, 2000, 3000, 4000, 5000, 6000}
            << QList<bool>{true, true, true, true, true, false, true}
            << Waits{0, 5000, 10000, 20000, 40000, 0, 60000};
        // At 600000 the round from 0 has dropped out, which leaves five and a wait of 60000.
        QTest::newRow("the first round ages out after 600 s")
            << QList<qint64>{0, 1000, 2000, 3000, 4000, 5000, 600000} << QList<bool>(7, true)
            << Waits{0, 5000, 10000, 20000, 40000, 60000, 60000};
        QTest::newRow("all rounds aged out start again from 0")
            << QList<qint64>{0, 1000, 700000, 701000} << QList<bool>(4, true) << Waits{0, 5000, 0, 5000};
    }
    void rounds() {
        QFETCH(QList<qint64>, times);
        QFETCH(QList<bool>, unattended);
        QFETCH(Waits, waits);
        ReconnectGovernor g;
        Waits got;
        // A refusal comes back as an empty optional and is turned into -1, which no real wait can
        // be.
        for (int i = 0; i < times.size(); ++i)
            got << g.beforeRound(times[i], unattended[i]).value_or(-1);
        QCOMPARE(got, waits);
    }

    void resetForgetsEverything() {
        ReconnectGovernor g;
        for (int i = 0; i < 6; ++i)
            g.beforeRound(i, true);
        QVERIFY(!g.beforeRound(10, true));
        // Still 6: the refused round just before was not counted.
        QCOMPARE(g.roundsAt(10), 6);
        QCOMPARE(g.roundsAt(600000), 5);  // exactly 600 s old no longer counts
        g.reset();
        QCOMPARE(g.roundsAt(11), 0);
        QCOMPARE(*g.beforeRound(12, true), 0);
    }

    void pipAspect_data() {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("rotate");
        QTest::addColumn<int>("aw");
        QTest::addColumn<int>("ah");
        QTest::newRow("1280x720") << 1280 << 720 << 0 << 16 << 9;
        // Both sides are divided by their greatest common divisor, here 144.
        QTest::newRow("720x576") << 720 << 576 << 0 << 5 << 4;
        QTest::newRow("0x1080") << 0 << 1080 << 0 << 16 << 9;
        // A quarter turn swaps the sides first: 1920 by 1080 gives 16 to 9. Half a turn leaves
        // them as they are.
        QTest::newRow("1080x1920 rot 270") << 1080 << 1920 << 270 << 16 << 9;
        QTest::newRow("1080x1920 rot -90") << 1080 << 1920 << -90 << 16 << 9;
        QTest::newRow("1080x1920 rot 180") << 1080 << 1920 << 180 << 9 << 16;
    }
    void pipAspect() {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, rotate);
        QFETCH(int, aw);
        QFETCH(int, ah);
        QCOMPARE(vexo::pipAspect(w, h, rotate), std::make_pair(aw, ah));
    }

    // One missing side is enough for the 16 to 9 fallback.
    void pipAspectWithoutSize() { QCOMPARE(vexo::pipAspect(std::nullopt, 720, std::nullopt), std::make_pair(16, 9)); }

    void hlsUnlisted() {
        QVERIFY(pipHlsUnlisted(std::nullopt));
        QVERIFY(pipHlsUnlisted(QStringList{}));
        // Entries that are blank after trimming do not count, so this list is as good as empty.
        QVERIFY(pipHlsUnlisted(QStringList{" ", ""}));
        QVERIFY(!pipHlsUnlisted(QStringList{"  M3U8 "}));
        QCOMPARE(cleanFormats(QStringList{" TS", "", "m3u8 "}), QStringList({"ts", "m3u8"}));
    }
};

QTEST_MAIN(TestReconnectGovernor)
#include "tst_reconnect_governor.moc"
