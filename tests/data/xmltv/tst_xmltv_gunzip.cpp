#include "core/gunzip.h"

#include <QRandomGenerator>
#include "support/test_support.h"

#include <QtTest>
#include <memory>
#include <cstring>


using namespace vexo;

namespace {

QByteArray sample() {
    QByteArray x;
    for (int i = 0; i < 5000; ++i)
        x += "<programme channel=\"c" + QByteArray::number(i % 37) + "\"><title>T " + QByteArray::number(i) +
             "</title></programme>\n";
    return x;
}

// Feeds `input` in pieces of `piece` bytes; gives the output, or the error code.
std::pair<QByteArray, QString> run(const QByteArray &input, bool hint, int piece, qint64 cap = kMaxGunzipBytes) {
    GunzipIfNeeded g(hint, cap);
    QByteArray out;
    try {
        for (int at = 0; at < input.size(); at += piece) {
            // A buffer of exactly the piece's size, for AddressSanitizer to watch its ends.
            const size_t n = size_t(qMin(piece, int(input.size()) - at));
            const auto exact = std::make_unique<char[]>(n);
            std::memcpy(exact.get(), input.constData() + at, n);
            g.push(std::string_view(exact.get(), n), [&](std::string_view b) { out.append(b.data(), qsizetype(b.size())); });
        }
        g.finish();
    } catch (const GunzipError &e) {
        return {out, QString::fromStdString(e.code())};
    }
    return {out, QString()};
}

}  // namespace

class TestXmltvGunzip : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The first two bytes decide; the link's ".gz" hint only counts for a first piece of one byte.
    void decidesByTheMagicBytes_data() {
        QTest::addColumn<bool>("compressed");
        QTest::addColumn<bool>("hint");
        QTest::addColumn<int>("piece");
        QTest::newRow("plain behind a .gz link") << false << true << 4096;
        QTest::newRow("gzip behind a plain link") << true << false << 4096;
        QTest::newRow("gzip in pieces of 7 bytes") << true << false << 7;
        QTest::newRow("plain in pieces of 7 bytes") << false << true << 7;
        QTest::newRow("gzip, first piece one byte, hint on") << true << true << 1;
    }
    void decidesByTheMagicBytes() {
        QFETCH(bool, compressed);
        QFETCH(bool, hint);
        QFETCH(int, piece);
        const QByteArray plain = sample();
        const auto [out, error] = run(compressed ? test::gzip(plain) : plain, hint, piece);
        QCOMPARE(error, QString());
        QVERIFY(out == plain);
    }

    void emptyStreamGivesNothing() {
        GunzipIfNeeded g(true);
        g.finish();
        QCOMPARE(g.outputBytes(), qint64(0));
    }

    void readsConcatenatedMembers() {
        const auto [out, error] = run(test::gzip("first ") + test::gzip("second"), false, 5);
        QCOMPARE(error, QString());
        QCOMPARE(out, QByteArray("first second"));
    }

    void reportsBrokenStreams_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("code");
        const QByteArray z = test::gzip(sample());
        QTest::newRow("truncated") << z.left(z.size() / 2) << "truncated";
        QTest::newRow("only the header") << z.left(10) << "truncated";
        QByteArray corrupt = z;
        for (int i = 20; i < 60; ++i)
            corrupt[i] = char(corrupt[i] ^ 0x5a);
        QTest::newRow("corrupt") << corrupt << "gzip";
        QByteArray badCrc = z;
        badCrc[badCrc.size() - 6] = char(badCrc[badCrc.size() - 6] ^ 1);
        QTest::newRow("bad checksum") << badCrc << "gzip";
    }
    void reportsBrokenStreams() {
        QFETCH(QByteArray, input);
        QFETCH(QString, code);
        const auto [out, error] = run(input, false, 1000);
        QCOMPARE(error, code);
    }

    // A tiny download that expands far beyond the cap is stopped there, not decoded to the end.
    void stopsABombAtTheCap() {
        const QByteArray bomb = test::gzip(QByteArray(32 << 20, '\0'));
        QVERIFY(bomb.size() < 100 * 1024);
        const qint64 cap = 1 << 20;
        const auto [out, error] = run(bomb, false, 4096, cap);
        QCOMPARE(error, QString("too_large"));
        QVERIFY(out.size() <= cap);
        // Plain bodies count against the same cap.
        QCOMPARE(run(QByteArray(int(cap) + 1, 'x'), false, 65536, cap).second, QString("too_large"));
        QCOMPARE(run(QByteArray(int(cap), 'x'), false, 65536, cap).second, QString());
    }

    void randomBytesNeverCrash() {
        QRandomGenerator rng(7);
        const QByteArray z = test::gzip(sample());
        for (int round = 0; round < 200; ++round) {
            QByteArray input = z;
            const int edits = int(rng.bounded(1, 20));
            for (int e = 0; e < edits; ++e)
                input[int(rng.bounded(input.size()))] = char(rng.bounded(256));
            if (round % 2)
                input.truncate(int(rng.bounded(input.size())));
            run(input, true, int(rng.bounded(1, 3000)));  // any outcome but a crash
        }
    }
};

QTEST_GUILESS_MAIN(TestXmltvGunzip)
#include "tst_xmltv_gunzip.moc"
