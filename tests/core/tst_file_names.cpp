// File names keep their bytes: names that are not UTF-8 come back as the same bytes, show in a
// readable form, and their file URL names the same file.
#include "core/file_names.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

using namespace vexo;

class TestFileNames : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void names_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("readable");
        QTest::addColumn<bool>("raw");
        QTest::newRow("ascii") << QByteArray("film.mkv") << QString("film.mkv") << false;
        QTest::newRow("utf-8") << QByteArray("caf\xc3\xa9.mkv") << QString::fromUtf8("café.mkv") << false;
        QTest::newRow("latin-1") << QByteArray("caf\xe9 latin1.mkv") << QString::fromUtf8("café latin1.mkv") << true;
        // 0xC3 opens a two-byte sequence whose second byte is absent, so the name is not UTF-8 and
        // the byte is shown as the Latin-1 character Ã.
        QTest::newRow("cut sequence") << QByteArray("a\xc3") << QString::fromUtf8("aÃ") << true;
        // 0xC0 0xAF is a forbidden two-byte spelling of the slash. It must not turn into a path
        // separator. The literal is split because b would otherwise be read as another hex digit.
        QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf" "b") << QString::fromUtf8("aÀ¯b") << true;
        QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << QString::fromUtf8("í\u00a0\u0080") << true;
        QTest::newRow("emoji") << QByteArray("\xf0\x9f\x8e\xac.mp4") << QString::fromUtf8("🎬.mp4") << false;
    }
    void names() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, readable);
        QFETCH(bool, raw);
        const QString kept = fileNameFromBytes(bytes);
        QCOMPARE(fileNameBytes(kept), bytes);
        QCOMPARE(fileNameHasRawBytes(kept), raw);
        QCOMPARE(readableFileName(kept), readable);
        if (!raw)
            QCOMPARE(kept, QString::fromUtf8(bytes));
    }

    void anyBytesComeBack() {
        QRandomGenerator rng(161);
        // The fixed seed gives the same 5000 names on each run, so a failure can be repeated.
        for (int round = 0; round < 5000; ++round) {
            QByteArray bytes;
            // Lengths run from 1 to 23 and bytes from 1 to 255, as bounded() excludes its upper
            // end. Zero is left out because it cannot occur in a file name.
            for (int n = int(rng.bounded(1, 24)); n > 0; --n)
                bytes += char(rng.bounded(1, 256));
            QCOMPARE(fileNameBytes(fileNameFromBytes(bytes)), bytes);
        }
    }

    // The URL the player gets opens the very file.
    void theFileUrlNamesTheFile() {
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.path()) + "/caf\xe9 50% #1.mkv";
        // The file is created with the raw bytes through the system call, so the check does not
        // depend on how Qt would encode the name.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        QVERIFY(fd >= 0);
        QVERIFY(::write(fd, "x", 1) == 1);
        ::close(fd);
        const QString url = fileUrlOfPath(fileNameFromBytes(path));
        QVERIFY(url.startsWith("file:///"));
        QVERIFY(!url.contains(' ') && !url.contains('#'));
        QCOMPARE(QByteArray::fromPercentEncoding(url.mid(7).toLatin1()), path);
    }
};

QTEST_GUILESS_MAIN(TestFileNames)
#include "tst_file_names.moc"
