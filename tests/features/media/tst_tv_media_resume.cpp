// The Home Media resume store: what a save keeps and skips, when a file counts as resumable or
// watched, re-keying and forgetting under a folder or a server, the cap, and the file itself.
#include "core/clock.h"
#include "core/json_file.h"
#include "features/media/tv_media_resume.h"
#include "support/test_support.h"

#include <QFile>
#include <QtTest>

using namespace vexo;

class TestTvMediaResume : public QObject {
    Q_OBJECT

    static QString key(const QString &entry) { return TvMediaResume::keyFor(QStringLiteral("srv"), entry); }

private Q_SLOTS:
    void savesSkipZeroAndSmallChanges() {
        ManualClockScope clock;
        test::DataDir dir;
        TvMediaResume r;
        r.bind(dir.file("r.json"));
        QVERIFY(test::await(r.load()));
        r.save(key("/a.mkv"), 0, 600000);
        QVERIFY(!r.resumeAt(key("/a.mkv")));
        r.save(key("/a.mkv"), 60000, 600000);
        QCOMPARE(r.resumeAt(key("/a.mkv")), std::optional<qint64>(60000));
        r.save(key("/a.mkv"), 60900, 600000);  // under 1 s: kept as it was
        QCOMPARE(r.resumeAt(key("/a.mkv")), std::optional<qint64>(60000));
        r.save(key("/a.mkv"), 61000, 600000);
        QCOMPARE(r.resumeAt(key("/a.mkv")), std::optional<qint64>(61000));
        QCOMPARE(*r.progressOf(key("/a.mkv")), 61000.0 / 600000.0);
    }

    void resumableAndWatched_data() {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<bool>("resumable");
        QTest::addColumn<bool>("watched");
        QTest::newRow("15 s in: too early") << qint64(15000) << qint64(600000) << false << false;
        QTest::newRow("16 s in") << qint64(16000) << qint64(600000) << true << false;
        QTest::newRow("within the last 90 s") << qint64(510001) << qint64(600000) << false << true;
        QTest::newRow("95 % of a short file") << qint64(95000) << qint64(100000) << false << true;
        QTest::newRow("unknown length") << qint64(500000) << qint64(0) << true << false;
    }
    void resumableAndWatched() {
        QFETCH(qint64, position);
        QFETCH(qint64, duration);
        QFETCH(bool, resumable);
        QFETCH(bool, watched);
        ManualClockScope clock;
        test::DataDir dir;
        TvMediaResume r;
        r.bind(dir.file("r.json"));
        r.save(key("/f"), position, duration);
        QCOMPARE(r.resumeAt(key("/f")).has_value(), resumable);
        QCOMPARE(r.isWatched(key("/f")), watched);
    }

    void aRewatchUnderWayIsNoWatchedMark() {
        ManualClockScope clock;
        test::DataDir dir;
        TvMediaResume r;
        r.bind(dir.file("r.json"));
        r.save(key("/f"), 590000, 600000);
        QVERIFY(r.isWatched(key("/f")));
        clock.clock.advance(60000);
        r.save(key("/f"), 120000, 600000);
        QVERIFY(!r.isWatched(key("/f")));
        QCOMPARE(r.resumeAt(key("/f")), std::optional<qint64>(120000));
        r.setWatched(key("/f"), true);
        QVERIFY(r.isWatched(key("/f")));
        r.setWatched(key("/f"), false);
        QVERIFY(!r.isWatched(key("/f")) && !r.resumeAt(key("/f")));
    }

    void movesAndForgetsUnderAFolderAndAServer() {
        ManualClockScope clock;
        test::DataDir dir;
        TvMediaResume r;
        r.bind(dir.file("r.json"));
        r.save(key("/Films/a.mkv"), 30000, 600000);
        r.save(key("/Films/Old/b.mkv"), 30000, 600000);
        r.save(key("/Filmsx/c.mkv"), 30000, 600000);  // a sibling whose name starts the same
        r.save(TvMediaResume::keyFor("other", "/Films/a.mkv"), 30000, 600000);
        r.moveEntry("srv", "/Films/", "/Movies");
        QVERIFY(r.resumeAt(key("/Movies/a.mkv")) && r.resumeAt(key("/Movies/Old/b.mkv")));
        QVERIFY(!r.resumeAt(key("/Films/a.mkv")));
        QVERIFY(r.resumeAt(key("/Filmsx/c.mkv")));
        r.forgetEntry("srv", "/Movies");
        QVERIFY(!r.resumeAt(key("/Movies/a.mkv")) && !r.resumeAt(key("/Movies/Old/b.mkv")));
        QVERIFY(r.resumeAt(key("/Filmsx/c.mkv")));
        r.forgetConnection("srv");
        QVERIFY(!r.resumeAt(key("/Filmsx/c.mkv")));
        QVERIFY(r.resumeAt(TvMediaResume::keyFor("other", "/Films/a.mkv")));
    }

    void keepsAThousandKeysAndReadsItsFileBack() {
        ManualClockScope clock;
        test::DataDir dir;
        {
            TvMediaResume r;
            r.bind(dir.file("r.json"));
            for (int i = 0; i < 1005; ++i)
                r.save(key(QStringLiteral("/f%1").arg(i)), 30000 + i, 600000);
            QVERIFY(test::await(r.flush()));
        }
        TvMediaResume back;
        back.bind(dir.file("r.json"));
        QVERIFY(test::await(back.load()));
        QVERIFY(!back.resumeAt(key("/f0")));  // the oldest went
        QVERIFY(!back.resumeAt(key("/f4")));
        QCOMPARE(back.resumeAt(key("/f5")), std::optional<qint64>(30005));
        QCOMPARE(back.resumeAt(key("/f1004")), std::optional<qint64>(31004));
    }

    void unboundKeepsNothing() {
        TvMediaResume r;
        r.save(key("/f"), 60000, 600000);
        QVERIFY(!r.resumeAt(key("/f")));
        QVERIFY(test::await(r.load()));
    }
};

QTEST_GUILESS_MAIN(TestTvMediaResume)
#include "tst_tv_media_resume.moc"
