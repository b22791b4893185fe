// SHA-256 and HMAC-SHA256 of our own against Qt's: lengths around the block and padding
// edges, keys shorter and longer than a block, messages given in several parts, and both the
// CPU's SHA extensions and the portable rounds.
#include "core/sha256.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QtTest>

using namespace vexo;

namespace {

QByteArray randomBytes(qsizetype n, quint32 seed) {
    QByteArray out(n, Qt::Uninitialized);
    QRandomGenerator rng(seed);
    for (qsizetype i = 0; i < n; ++i)
        out[i] = char(rng.bounded(256));
    return out;
}

}  // namespace

class TestSha256 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void knownDigests() {
        QCOMPARE(sha256::hash("").toHex(), QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
        QCOMPARE(sha256::hash("abc").toHex(), QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        // RFC 4231, test case 2.
        QCOMPARE(sha256::hmac("Jefe", {"what do ya want ", "for nothing?"}).toHex(),
                 QByteArray("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
    }

    void equalsQtsForEveryEdge_data() {
        QTest::addColumn<int>("keyBytes");
        QTest::addColumn<int>("dataBytes");
        for (int key : {0, 16, 64, 65, 131})
            for (int data : {0, 1, 55, 56, 63, 64, 65, 119, 120, 128, 1000, 1 << 20})
                QTest::newRow(qPrintable(QStringLiteral("key %1, data %2").arg(key).arg(data))) << key << data;
    }
    void equalsQtsForEveryEdge() {
        QFETCH(int, keyBytes);
        QFETCH(int, dataBytes);
        const QByteArray key = randomBytes(keyBytes, 1);
        const QByteArray data = randomBytes(dataBytes, 2);
        const QByteArray hashWant = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
        const QByteArray macWant = QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256);
        QCOMPARE(sha256::hash(data), hashWant);
        QCOMPARE(sha256::hmac(key, {data}), macWant);
        // The same message cut in three anywhere (the way a signed frame is given).
        const QByteArrayView all(data);
        for (qsizetype a : {qsizetype(0), std::min<qsizetype>(1, all.size()), all.size() / 3, all.size()}) {
            const qsizetype b = a + (all.size() - a) / 2;
            QCOMPARE(sha256::hmac(key, {all.first(a), all.sliced(a, b - a), all.sliced(b)}), macWant);
        }
        // The portable rounds give the same.
        sha256::Hasher portable(sha256::compressPortable);
        portable.add(data);
        const auto d = portable.finish();
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(d.data()), 32), hashWant);
    }
};

QTEST_GUILESS_MAIN(TestSha256)
#include "tst_sha256.moc"
