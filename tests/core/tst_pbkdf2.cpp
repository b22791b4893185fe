#include "core/pbkdf2.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QtTest>

using namespace vexo;

namespace {

// A plain textbook PBKDF2 (one block) over Qt's HMAC, to cross-check inputs no published vector covers.
QString reference(const QByteArray &password, const QByteArray &salt, int rounds) {
    QByteArray u = QMessageAuthenticationCode::hash(salt + QByteArray::fromHex("00000001"), password,
                                                    QCryptographicHash::Sha256);
    QByteArray t = u;
    for (int i = 1; i < rounds; ++i) {
        u = QMessageAuthenticationCode::hash(u, password, QCryptographicHash::Sha256);
        for (int j = 0; j < t.size(); ++j)
            t[j] = char(t[j] ^ u[j]);
    }
    return QString::fromLatin1(t.toHex());
}

}  // namespace

class TestPbkdf2 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Published PBKDF2-HMAC-SHA256 vectors (RFC 7914 section 11 and the widely used
    // companion set to RFC 6070). Longer derived keys are compared on their first block.
    void publishedVectors_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("salt");
        QTest::addColumn<int>("rounds");
        QTest::addColumn<QString>("expectedPrefix");
        QTest::newRow("password/salt/1") << "password" << "salt" << 1
                                         << "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b";
        QTest::newRow("password/salt/2") << "password" << "salt" << 2
                                         << "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43";
        QTest::newRow("password/salt/4096") << "password" << "salt" << 4096
                                            << "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a";
        QTest::newRow("long password and salt")
            << "passwordPASSWORDpassword" << "saltSALTsaltSALTsaltSALTsaltSALTsalt" << 4096
            << "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1";
        QTest::newRow("embedded NUL") << QString::fromUtf8("pass\0word", 9) << QString::fromUtf8("sa\0lt", 5)
                                      << 4096 << "89b69d0516f829893c696226650a8687";
        QTest::newRow("rfc7914 passwd/salt/1") << "passwd" << "salt" << 1
                                               << "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc";
        // openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:s3cret-pass
        //   -kdfopt salt:'mudkor-hale-q7|provider.example:8080|anna' -kdfopt iter:60000 PBKDF2
        QTest::newRow("account code rounds") << "s3cret-pass" << "mudkor-hale-q7|provider.example:8080|anna" << 60000
                                             << "489f90a34c1515503ec8924e6a109b21605e4dc689809e48df48bd46fa443a62";
    }
    void publishedVectors() {
        QFETCH(QString, password);
        QFETCH(QString, salt);
        QFETCH(int, rounds);
        QFETCH(QString, expectedPrefix);
        const QString got = pbkdf2Hex(password, salt, rounds);
        QCOMPARE(got.size(), 64);
        QVERIFY2(got.startsWith(expectedPrefix), qPrintable(got));
        QCOMPARE(pbkdf2HexPortable(password, salt, rounds), got);
    }

    // The fast forms (SHA extensions and portable) against the plain one, over keys and salts
    // around one block (64 bytes), the padding edge (55/56) and keys hashed first (over 64).
    void theFastFormsEqualThePlainOne() {
        const QList<int> lengths{0, 1, 31, 32, 33, 51, 52, 55, 56, 59, 60, 63, 64, 65, 119, 120, 128, 200};
        QRandomGenerator random(7);
        auto text = [&random](int n) {
            QString s;
            for (int i = 0; i < n; ++i)
                s.append(QChar(char16_t(random.bounded(1, 0x7ff))));  // one- and two-byte UTF-8
            return s;
        };
        for (int k : lengths)
            for (int s : lengths) {
                const QString password = text(k), salt = text(s);
                for (int rounds : {1, 2, 3}) {
                    const QString plain = reference(password.toUtf8(), salt.toUtf8(), rounds);
                    QCOMPARE(pbkdf2Hex(password, salt, rounds), plain);
                    QCOMPARE(pbkdf2HexPortable(password, salt, rounds), plain);
                }
            }
    }

    // The salt is hashed as the characters of its hex text, the password as UTF-8.
    void textsAreTakenAsUtf8Characters_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("salt");
        QTest::newRow("hex salt not decoded") << "1234" << "00ff10a0b1c2d3e4f5a6b7c8d9e0f1a2";
        QTest::newRow("non-ASCII password") << QString::fromUtf8("şifre€") << "abcdef0123456789";
        QTest::newRow("empty password") << "" << "0011223344556677";
    }
    void textsAreTakenAsUtf8Characters() {
        QFETCH(QString, password);
        QFETCH(QString, salt);
        QCOMPARE(pbkdf2Hex(password, salt, 10000), reference(password.toUtf8(), salt.toUtf8(), 10000));
        QVERIFY(pbkdf2Hex(password, salt, 10000) != reference(password.toUtf8(), QByteArray::fromHex(salt.toLatin1()), 10000));
    }

    void zeroOrNegativeRoundsCountAsOne() {
        const QString one = pbkdf2Hex("password", "salt", 1);
        QCOMPARE(pbkdf2Hex("password", "salt", 0), one);
        QCOMPARE(pbkdf2Hex("password", "salt", -5), one);
    }
};

QTEST_GUILESS_MAIN(TestPbkdf2)
#include "tst_pbkdf2.moc"
