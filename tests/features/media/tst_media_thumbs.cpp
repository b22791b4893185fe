// The thumbnail service on the manual clock: one production per key, newest first, forget, the
// failed set, the 25 s limit, the memory and disk caches; the reduction of pictures; the grab
// steps against the scriptable engine.
#include "core/clock.h"
#include "features/media/media_thumbs.h"
#include "player/fake_engine.h"
#include "support/test_support.h"
#include "ui/media/media_preview.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPromise>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

namespace {

// What an engine had been told when it was disposed: the grab lets go of it then, and it is
// deleted once the events run, so a test reads this record instead of the engine.
struct Disposal {
    bool disposed = false;
    QList<EngineMedia> opened;
    QMap<QString, QString> properties;
};
// The connection uses the engine as both sender and context, so it ends with the engine and the
// raw pointer in the lambda stays valid whenever it runs. The record is shared between the lambda
// and the test, so it can still be read after the engine is deleted.
std::shared_ptr<Disposal> watchDisposal(FakeEngine *e) {
    auto d = std::make_shared<Disposal>();
    QObject::connect(e, &EnginePlayer::disposing, e, [e, d] {
        d->disposed = true;
        d->opened = e->opened;
        d->properties = e->properties;
    });
    return d;
}

// Grabs that the test answers one by one.
struct Grabs {
    // The promise is shared because two sides need it: the suspended fakeGrab frame, and the test
    // that answers through this entry.
    struct Call {
        QString url;
        std::optional<qint64> duration;
        std::shared_ptr<QPromise<ThumbBytes>> promise;
    };
    // Entries stay here after they are answered, in the order the grabs started. The size is
    // therefore the number of grabs so far, and an index stays valid for the whole test. Instant
    // grabs are not recorded.
    std::vector<Call> calls;
    // When set, every grab answers at once with the URL's bytes.
    bool instant = false;

    QStringList urls() const {
        QStringList out;
        for (const Call &c : calls)
            out << c.url;
        return out;
    }
    // The result has to be added before finish, since the waiting fakeGrab reads it as soon as it
    // resumes. It resumes through the event loop, so tests wait for the effect instead of checking
    // it on the next line. An index with no call throws from at().
    void answer(size_t i, ThumbBytes bytes) {
        calls.at(i).promise->addResult(std::move(bytes));
        calls.at(i).promise->finish();
    }
};

// URL and duration are taken by value because the coroutine frame must own them across the
// suspension. The Grabs object is only pointed to and has to outlive every unfinished grab, which
// cleanup() sees to.
QCoro::Task<ThumbBytes> fakeGrab(Grabs *g, QString url, std::optional<qint64> duration) {
    if (g->instant)
        co_return url.toUtf8();
    auto p = std::make_shared<QPromise<ThumbBytes>>();
    p->start();
    // Recorded before the suspension, so a test sees the call as soon as the service has started
    // the grab.
    g->calls.push_back({url, duration, p});
    QFuture<ThumbBytes> f = p->future();
    co_await f;
    co_return f.result();
}

// A finished request may well carry no bytes, so an empty value alone cannot tell "none" from "not
// answered yet"; done makes that difference.
struct Outcome {
    bool done = false;
    ThumbBytes value;
};

// Holds its own reference to the outcome, so a test may return early without leaving the coroutine
// a dangling target. done is set after the value, so whoever sees done can read the value. If the
// task throws, done stays false.
QCoro::Task<> collect(QCoro::Task<ThumbBytes> task, std::shared_ptr<Outcome> out) {
    out->value = co_await std::move(task);
    out->done = true;
}

QByteArray png(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return bytes;
}

}  // namespace

// Each test runs against a fresh manual clock, folder and grab list. Grabs go through the static
// hook MediaThumbs::grabFrame, which init() points at fakeGrab and cleanup() puts back, so the
// tests must not run in parallel within one process.
class TestMediaThumbs : public QObject {
    Q_OBJECT
    std::unique_ptr<ManualClockScope> m_clock;
    std::unique_ptr<QTemporaryDir> m_root;
    Grabs m_grabs;
    // Holds the tasks of requests that a test does not await itself, until cleanup() has let them
    // finish.
    std::vector<QCoro::Task<>> m_running;

    ManualClock &clock() { return m_clock->clock; }
    // Without disk the root function returns an empty path and the service keeps to memory. Two
    // services made with disk in one test share the same folder, which is how the tests play a
    // restart: memory and failures are new, the files remain.
    std::unique_ptr<MediaThumbs> make(bool disk = false, qint64 bound = MediaThumbs::kDiskCacheBytes) {
        const QString root = disk ? m_root->path() : QString();
        return std::make_unique<MediaThumbs>([root] { return root; }, bound);
    }
    // The request is registered by the time this returns, so the order of ask() calls is the order
    // the service sees. The URL is derived from the key, for example "b" gives "video:b", which
    // lets a test read the served keys from m_grabs.urls().
    std::shared_ptr<Outcome> ask(MediaThumbs &t, const QString &key) {
        auto out = std::make_shared<Outcome>();
        m_running.push_back(collect(t.frame(key, QStringLiteral("video:") + key, std::nullopt), out));
        return out;
    }
    QStringList diskFiles() const {
        return QDir(m_root->filePath("media_thumbs")).entryList({"*.jpg"}, QDir::Files, QDir::Name);
    }

private Q_SLOTS:
    // The clock comes first, so that every service and grab of the test runs on manual time.
    void init() {
        m_clock = std::make_unique<ManualClockScope>();
        m_root = std::make_unique<QTemporaryDir>();
        m_grabs = Grabs();
        MediaThumbs::grabFrame = [this](QString url, std::optional<qint64> d) { return fakeGrab(&m_grabs, url, d); };
    }
    void cleanup() {
        // A test may leave grabs open, on purpose or because a failed check returned early. They
        // are answered with none, and the events run so that the suspended coroutines end, before
        // the tasks, the hook and the clock they rely on are taken away.
        for (size_t i = 0; i < m_grabs.calls.size(); ++i)
            if (!m_grabs.calls[i].promise->future().isFinished())
                m_grabs.answer(i, std::nullopt);
        test::settle(20);
        m_running.clear();
        MediaThumbs::grabFrame = &MediaThumbs::grabWithMpv;
        m_clock.reset();
    }

    // With "a" running, "b" and then "c" are queued. The second request for "b" joins the waiting
    // job without moving it ahead of "c", so the order is a, c, b: three grabs for four requests.
    void theNewestRequestIsServedFirstAndOneKeyGrabsOnce() {
        auto thumbs = make();
        auto a = ask(*thumbs, "a");
        auto b1 = ask(*thumbs, "b");
        auto c = ask(*thumbs, "c");
        auto b2 = ask(*thumbs, "b");
        QCOMPARE(m_grabs.urls(), QStringList{"video:a"});  // one at a time
        m_grabs.answer(0, QByteArray("A"));
        QVERIFY(test::waitFor([&] { return m_grabs.calls.size() == 2; }));
        QCOMPARE(m_grabs.calls[1].url, QStringLiteral("video:c"));
        m_grabs.answer(1, QByteArray("C"));
        QVERIFY(test::waitFor([&] { return m_grabs.calls.size() == 3; }));
        m_grabs.answer(2, QByteArray("B"));
        QVERIFY(test::waitFor([&] { return b1->done && b2->done && a->done && c->done; }));
        QCOMPARE(m_grabs.urls(), (QStringList{"video:a", "video:c", "video:b"}));
        QCOMPARE(b1->value, ThumbBytes("B"));
        QCOMPARE(b2->value, ThumbBytes("B"));
        QCOMPARE(a->value, ThumbBytes("A"));
        // From memory now, without a grab.
        QCOMPARE(thumbs->cached("c"), ThumbBytes("C"));
        // The outer value_or covers an await that did not finish, the inner optional is the
        // thumbnail itself.
        QCOMPARE(test::await(thumbs->frame("a", "video:a", std::nullopt)).value_or(std::nullopt), ThumbBytes("A"));
        QCOMPARE(m_grabs.calls.size(), size_t(3));
    }

    void whatGivesNothingStaysFailedUntilRestart_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("none") << "none";
        QTest::newRow("empty bytes") << "empty";
        QTest::newRow("over the time limit") << "timeout";
    }
    // "k" occupies the single running slot while "n" waits behind it. Each row ends "k" in another
    // way, and each has to leave the same state: none for the caller, "k" marked failed, and the
    // slot free for "n".
    void whatGivesNothingStaysFailedUntilRestart() {
        QFETCH(QString, how);
        auto thumbs = make(true);
        auto first = ask(*thumbs, "k");
        QVERIFY(test::waitFor([&] { return m_grabs.calls.size() == 1; }));
        auto next = ask(*thumbs, "n");
        // Counts waiting jobs only: "k" is running and not included.
        QVERIFY(test::waitFor([&] { return thumbs->queuedJobs() == 1; }));
        if (how == "none")
            m_grabs.answer(0, std::nullopt);
        else if (how == "empty")
            m_grabs.answer(0, QByteArray());
        else
            clock().advance(MediaThumbs::kJobLimitMs);
        QVERIFY(test::waitFor([&] { return first->done; }));
        QCOMPARE(first->value, ThumbBytes());
        QVERIFY(thumbs->isFailed("k"));
        QVERIFY(!thumbs->cached("k"));
        // The queue moved on to the next job.
        QVERIFY(test::waitFor([&] { return m_grabs.calls.size() == 2; }));
        QCOMPARE(m_grabs.calls[1].url, QStringLiteral("video:n"));
        m_grabs.answer(1, QByteArray("N"));
        QVERIFY(test::waitFor([&] { return next->done; }));
        // Asked again: none at once, no new engine run, nothing on disk.
        QCOMPARE(test::await(thumbs->frame("k", "video:k", std::nullopt)).value_or(ThumbBytes("x")), ThumbBytes());
        // Still the grabs of "k" and "n" only, so the repeated request for "k" was answered
        // without a third one.
        QCOMPARE(m_grabs.calls.size(), size_t(2));
        // Files are written apart from the answer, so the checks on them wait until the pending
        // disk work is done.
        thumbs->waitForDisk();
        QVERIFY(!QFile::exists(thumbs->diskFile("k")));
        QVERIFY(QFile::exists(thumbs->diskFile("n")));
        // A restart forgets the failure.
        auto again = make(true);
        // The failed set lives in the service object, so a second service on the same folder grabs
        // "k" once more. That third grab is left open and cleanup() answers it.
        auto retry = ask(*again, "k");
        QVERIFY(test::waitFor([&] { return m_grabs.calls.size() == 3; }));
    }

    void aThrowingLoaderGivesNone() {
        auto thumbs = make();
        // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
        // exception is then stored in the task and surfaces where the service awaits it, not at
        // the call.
        auto thrown = test::await(thumbs->bytes("p", []() -> QCoro::Task<ThumbBytes> {
            throw std::runtime_error("unreadable");
            co_return std::nullopt;
        }));
        QVERIFY(thrown.has_value());
        QCOMPARE(*thrown, ThumbBytes());
        QVERIFY(thumbs->isFailed("p"));
        // The exception must also release the running slot, or later jobs would wait for good.
        QVERIFY(!thumbs->running());
    }

    // Both requests for "b" hang on one queued job, so a single forget answers both with none. A
    // withdrawn key is not a failed one, which is why the later request for "b" may grab again.
    void forgetWithdrawsQueuedWorkOnly() {
        auto thumbs = make();
        auto a = ask(*thumbs, "a");
        auto b1 = ask(*thumbs, "b");
        auto b2 = ask(*thumbs, "b");
        thumbs->forget("b");
        thumbs->forget("a");  // already running: untouched
        QVERIFY(test::waitFor([&] { return b1->done && b2->done; }));
        QCOMPARE(b1->value, ThumbBytes());
        QCOMPARE(b2->value, ThumbBytes());
        QVERIFY(!thumbs->isFailed("b"));
        QCOMPARE(thumbs->queuedJobs(), 0);
        m_grabs.answer(0, QByteArray("A"));
        QVERIFY(test::waitFor([&] { return a->done; }));
        QCOMPARE(a->value, ThumbBytes("A"));
        // Shown again later: queued anew.
        auto b3 = ask(*thumbs, "b");
        // Nothing else is running by now, so the grab for "b" starts within ask() and needs no
        // wait.
        QCOMPARE(m_grabs.urls(), (QStringList{"video:a", "video:b"}));
        m_grabs.answer(1, QByteArray("B"));
        QVERIFY(test::waitFor([&] { return b3->done; }));
        QCOMPARE(b3->value, ThumbBytes("B"));
    }

    void theLeastRecentOf121LeavesMemoryAndComesBackFromDisk() {
        m_grabs.instant = true;
        auto thumbs = make(true);
        // Fills memory exactly to its limit with the keys 0, 1, 2 and so on, so the next new key
        // has to push one out.
        for (int i = 0; i < MediaThumbs::kMemoryEntries; ++i)
            QVERIFY(test::await(thumbs->frame(QString::number(i), "u" + QString::number(i), std::nullopt)));
        // The lookup itself counts as a use. Without it "0" would be the entry that leaves, not
        // "1".
        QVERIFY(thumbs->cached("0"));  // now the most recent; "1" is the oldest
        QVERIFY(test::await(thumbs->frame("new", "unew", std::nullopt)));
        QVERIFY(thumbs->cached("0"));
        QVERIFY(!thumbs->cached("1"));
        thumbs->waitForDisk();
        // Instant grabs leave no entry in calls. With instant off, any grab would be recorded and
        // stay unanswered, so the empty list below shows that "1" came from disk.
        m_grabs.instant = false;
        QCOMPARE(test::await(thumbs->frame("1", "u1", std::nullopt)).value_or(std::nullopt), ThumbBytes("u1"));
        QVERIFY(m_grabs.calls.empty());
        QVERIFY(thumbs->cached("1"));
    }

    void theDiskCacheStaysBelowItsBoundDroppingWhatWasUsedLast() {
        // Room for three thumbnails of 1000 bytes.
        const QByteArray k1000(1000, 'x');
        m_grabs.instant = false;
        auto thumbs = make(true, 3000);
        // Asks for a key, answers its grab with 1000 bytes and waits until the file is written.
        // The clock then moves on by a second so that no two uses share the same time. A failing
        // QVERIFY leaves only this lambda, not the test.
        auto produce = [&](MediaThumbs &t, const QString &key) {
            const size_t n = m_grabs.calls.size();
            auto out = ask(t, key);
            QVERIFY(test::waitFor([&] { return m_grabs.calls.size() == n + 1; }));
            m_grabs.answer(n, k1000);
            QVERIFY(test::waitFor([&] { return out->done; }));
            t.waitForDisk();
            clock().advance(1000);
        };
        produce(*thumbs, "1");
        produce(*thumbs, "2");
        produce(*thumbs, "3");
        // Three files make exactly 3000 bytes, so reaching the bound is still allowed.
        QCOMPARE(diskFiles().size(), 3);
        // After a restart "1" is read from disk, which makes it the most recent file.
        auto restarted = make(true, 3000);
        // A new service has nothing in memory, and the grab count stays at 3, so these bytes can
        // only come from the file.
        QCOMPARE(test::await(restarted->frame("1", "v", std::nullopt)).value_or(std::nullopt), ThumbBytes(k1000));
        QCOMPARE(m_grabs.calls.size(), size_t(3));
        clock().advance(1000);
        produce(*restarted, "4");
        // A fourth file would make 4000 bytes, so one has to go. Counted from the start, the last
        // uses are "2" at 1 s, "3" at 2 s, "1" at 3 s through the read, and "4" at 4 s. "2" is the
        // oldest and is dropped.
        QCOMPARE(diskFiles().size(), 3);
        QVERIFY(QFile::exists(restarted->diskFile("1")));
        QVERIFY(!QFile::exists(restarted->diskFile("2")));
        QVERIFY(QFile::exists(restarted->diskFile("3")));
        QVERIFY(QFile::exists(restarted->diskFile("4")));
    }

    void diskFilesAreNamedByTheKeysDigest() {
        auto thumbs = make(true);
        // Keys contain slashes and colons and could not serve as file names. The digest gives a
        // flat name, and the same key finds its file again after a restart.
        QCOMPARE(QFileInfo(thumbs->diskFile("smb:srv/Films/a.mkv")).fileName(),
                 QStringLiteral("%1.jpg").arg(QString::fromLatin1(
                     QCryptographicHash::hash("smb:srv/Films/a.mkv", QCryptographicHash::Sha1).toHex())));
        QCOMPARE(QFileInfo(thumbs->diskFile("x")).dir().dirName(), QStringLiteral("media_thumbs"));
    }

    void withoutARootFolderOnlyMemoryWorks() {
        m_grabs.instant = true;
        auto thumbs = make(false);
        QVERIFY(thumbs->diskFile("a").isEmpty());
        QCOMPARE(test::await(thumbs->frame("a", "ua", std::nullopt)).value_or(std::nullopt), ThumbBytes("ua"));
        thumbs->waitForDisk();
        QVERIFY(QDir(m_root->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        QCOMPARE(thumbs->cached("a"), ThumbBytes("ua"));
    }

    void picturesAreReducedTo480PxWidePng_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QSize>("expected");  // invalid: none
        // The width is fixed and the height follows the proportions: 500 * 480 / 1000 = 240, and
        // in the next row 90 * 480 / 120 = 360.
        QTest::newRow("larger") << png(1000, 500) << QSize(480, 240);
        QTest::newRow("smaller is enlarged") << png(120, 90) << QSize(480, 360);
        QTest::newRow("not a picture") << QByteArray("GIF89a but not really") << QSize();
        QTest::newRow("empty") << QByteArray() << QSize();
    }
    void picturesAreReducedTo480PxWidePng() {
        QFETCH(QByteArray, input);
        QFETCH(QSize, expected);
        // Two levels of optional: the outer one says that the task finished, the inner one whether
        // there is a picture. Unreadable input must finish with an empty inner value and not hang
        // or throw.
        const std::optional<ThumbBytes> out = test::await(MediaThumbs::shrink(input));
        QVERIFY(out.has_value());
        if (!expected.isValid()) {
            QVERIFY(!out->has_value());
            return;
        }
        QVERIFY(out->has_value());
        QVERIFY((*out)->startsWith("\x89PNG"));
        QCOMPARE(QImage::fromData(**out).size(), expected);
    }

    void aPictureThumbnailGoesThroughTheLoaderOnce() {
        auto thumbs = make(true);
        int loads = 0;
        auto loader = [&loads]() -> QCoro::Task<ThumbBytes> {
            ++loads;
            co_return png(960, 540);
        };
        const auto first = test::await(thumbs->bytes("pic", loader));
        QVERIFY(first && *first);
        // The loader gives 960 px, so the reduction happens inside bytes(), before the result is
        // kept. The second call returns those same reduced bytes without loading again.
        QCOMPARE(QImage::fromData(**first).width(), 480);
        QCOMPARE(test::await(thumbs->bytes("pic", loader)).value_or(std::nullopt), *first);
        QCOMPARE(loads, 1);
    }

    // --- the tile

    void aTileShowsWhatMemoryHoldsAndWithdrawsWhenItGoes() {
        auto thumbs = make();
        m_grabs.instant = true;
        const QByteArray jpeg = [] {
            QImage image(480, 270, QImage::Format_RGB32);
            image.fill(Qt::darkGreen);
            QByteArray b;
            QBuffer buffer(&b);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "JPEG");
            return b;
        }();
        // The tile has to decode what it gets before it is ready, so this hook returns a real JPEG
        // where the other tests use arbitrary bytes.
        MediaThumbs::grabFrame = [jpeg](QString, std::optional<qint64>) -> QCoro::Task<ThumbBytes> {
            co_return jpeg;
        };
        {
            // The properties are set before componentComplete(), the order in which QML sets up an
            // item. The tile is destroyed at the end of the block, so the next one can only share
            // the service's memory with it.
            MediaPreviewItem tile;
            tile.setService(thumbs.get());
            tile.setKey("shown");
            tile.setVideoUrl("file:///a.mp4");
            tile.setDecodeWidth(240);
            tile.componentComplete();
            QVERIFY(test::waitFor([&] { return tile.ready(); }));
        }
        // A second tile of the key has its picture at once, from memory.
        MediaPreviewItem again;
        // No video URL is given, and ready() is checked without running events, so the picture has
        // to come straight from the memory cache.
        again.setService(thumbs.get());
        again.setKey("shown");
        again.componentComplete();
        QVERIFY(again.ready());

        // A tile gone while its job waits behind another withdraws the job.
        MediaThumbs::grabFrame = [this](QString url, std::optional<qint64> d) { return fakeGrab(&m_grabs, url, d); };
        m_grabs.instant = false;
        // Occupies the single running slot, so that the job of the next tile stays in the queue,
        // where it can still be withdrawn.
        auto busy = ask(*thumbs, "busy");
        {
            MediaPreviewItem gone;
            gone.setService(thumbs.get());
            gone.setKey("gone");
            gone.setVideoUrl("file:///b.mp4");
            gone.componentComplete();
            QCOMPARE(thumbs->queuedJobs(), 1);
        }
        QCOMPARE(thumbs->queuedJobs(), 0);
        QVERIFY(!thumbs->isFailed("gone"));
        m_grabs.answer(0, QByteArray("B"));
        QVERIFY(test::waitFor([&] { return busy->done; }));
        // Gives a job that was wrongly kept the chance to start before the grabs are checked.
        test::settle(20);
        QCOMPARE(m_grabs.urls(), QStringList{"video:busy"});
    }

    // --- the grab on the scriptable engine

    void theGrabTakesItsFrame15PercentInAtMostFiveMinutes_data() {
        QTest::addColumn<qint64>("given");     // -1: none
        QTest::addColumn<qint64>("reported");  // what the engine reports after opening; 0: nothing
        QTest::addColumn<QString>("seek");
        // 15% of 600 s is 90 s. For 2 hours it would be 1080 s, so the limit of 300 s applies.
        // With 60 s reported by the engine it is 9 s, and with no duration at all the position is
        // fixed at 20 s.
        QTest::newRow("10 minutes") << qint64(600000) << qint64(0) << "seek 90.000 absolute";
        QTest::newRow("2 hours") << qint64(7200000) << qint64(0) << "seek 300.000 absolute";
        QTest::newRow("60 s from the engine") << qint64(-1) << qint64(60000) << "seek 9.000 absolute";
        QTest::newRow("zero counts as unknown") << qint64(0) << qint64(600000) << "seek 90.000 absolute";
        QTest::newRow("unknown after 8 s") << qint64(-1) << qint64(0) << "seek 20.000 absolute";
    }
    void theGrabTakesItsFrame15PercentInAtMostFiveMinutes() {
        QFETCH(qint64, given);
        QFETCH(qint64, reported);
        QFETCH(QString, seek);
        FakeEngineScope engines;
        std::shared_ptr<Disposal> gone;
        // Set before the grab starts, because the grab creates its own engine and the record has
        // to be attached before that engine can be disposed.
        engines.onCreate = [&gone](FakeEngine *e) {
            e->screenshot = "JPEG";
            gone = watchDisposal(e);
        };
        auto out = std::make_shared<Outcome>();
        m_running.push_back(collect(MediaThumbs::grabWithMpv("http://127.0.0.1:1/v.mkv",
                                                             given >= 0 ? std::optional<qint64>(given) : std::nullopt),
                                    out));
        QVERIFY(test::waitFor([&] { return engines.last() && !engines.last()->opened.isEmpty(); }));
        FakeEngine *e = engines.last();
        if (reported > 0)
            e->reportDuration(reported);
        // Before 8 s nothing is taken while the engine says nothing.
        if (given <= 0 && reported == 0) {
            // 7900 ms and then 100 ms reach the 8 s limit exactly, which shows that the grab
            // neither gives up early nor waits longer.
            clock().advance(7900);
            test::settle(20);
            QVERIFY(e->commands.filter("seek").isEmpty());
            clock().advance(100);
        }
        QVERIFY(test::waitFor([&] { return !e->commands.filter("seek").isEmpty(); }));
        QCOMPARE(e->commands.filter("seek"), QStringList{seek});
        // Only once the engine stands there, and the picture settled for 200 ms.
        test::settle(20);
        QCOMPARE(e->screenshots, 0);
        // Reports the position the grab asked for, taken from the command: "seek 90.000 absolute"
        // gives 90.000, which is 90000 ms.
        e->setPlayback(false, false, qint64(seek.section(' ', 1, 1).toDouble() * 1000));
        test::settle(20);
        QCOMPARE(e->screenshots, 0);
        clock().advance(200);
        QVERIFY(test::waitFor([&] { return out->done; }));
        QCOMPARE(out->value, ThumbBytes("JPEG"));
        QVERIFY(gone->disposed);
        QCOMPARE(gone->opened.first().url, QStringLiteral("http://127.0.0.1:1/v.mkv"));
        // The fallback "yes" lets the check pass when pause was never set. It fails only if the
        // last value was something else.
        QCOMPARE(gone->properties.value("pause", "yes"), QStringLiteral("yes"));  // never started playing
    }

    void theGrabEngineIsSmallQuietAndSoftwareOnly() {
        FakeEngineScope engines;
        engines.onCreate = [](FakeEngine *e) { e->screenshot = "JPEG"; };
        auto out = std::make_shared<Outcome>();
        m_running.push_back(collect(MediaThumbs::grabWithMpv("file:///x.mp4", 60000), out));
        QVERIFY(test::waitFor([&] { return engines.last() && !engines.last()->commands.isEmpty(); }));
        // 15% of the 60000 ms passed in, so the engine stands where the grab sent it.
        engines.last()->setPlayback(false, false, 9000);
        test::settle(20);
        clock().advance(200);
        QVERIFY(test::waitFor([&] { return out->done; }));
        const FakeEngine *e = engines.last();
        QCOMPARE(e->config.bufferSize, qint64(4194304));
        QCOMPARE(e->config.logLevel, QStringLiteral("error"));
        QCOMPARE(e->config.protocols,
                 (QStringList{"udp", "rtp", "tcp", "tls", "data", "file", "http", "https", "crypto"}));
        QVERIFY(e->config.muted);
        // The order counts as well: the first nine property sets must be exactly these. Later ones
        // are not checked. In the scale filter, -2 derives the height from the proportions and
        // rounds it to an even number.
        const QList<QPair<QString, QString>> expected{
            {"hwdec", "no"},   {"cache", "no"},    {"network-timeout", "10"},      {"user-agent", "Vexo Streamer/1.0"},
            {"aid", "no"},     {"sid", "no"},      {"hr-seek", "yes"},             {"hr-seek-framedrop", "yes"},
            {"vf", "scale=480:-2"}};
        QCOMPARE(e->propertySets.mid(0, expected.size()), expected);
    }

    void aGrabThatFailsDisposesItsEngineAndGivesNone_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("open refused") << "open";
        QTest::newRow("the seek never gets there") << "seek";
        QTest::newRow("screenshot beyond its limit") << "shot";
    }
    void aGrabThatFailsDisposesItsEngineAndGivesNone() {
        QFETCH(QString, how);
        FakeEngineScope engines;
        std::shared_ptr<Disposal> gone;
        engines.onCreate = [how, &gone](FakeEngine *e) {
            e->screenshot = "JPEG";
            if (how == "open")
                e->openError = "no such file";
            if (how == "shot")
                e->screenshotDelayMs = 10000;
            gone = watchDisposal(e);
        };
        auto out = std::make_shared<Outcome>();
        m_running.push_back(collect(MediaThumbs::grabWithMpv("file:///x.mp4", 60000), out));
        QVERIFY(test::waitFor([&] { return engines.last() != nullptr; }));
        // The engine is deleted some time after its disposal, possibly while the loop still runs.
        // The QPointer turns null then, and the loop checks it before each use.
        QPointer<FakeEngine> e = engines.last();
        // At most 100 steps of 100 ms, so every row has to end within 10 s of manual time. Small
        // steps with events in between let the grab set its next timer before the clock moves on.
        for (int i = 0; i < 100 && !out->done; ++i) {
            if (how == "shot" && e && !e->commands.filter("seek").isEmpty())
                e->setPlayback(false, false, 9000);
            clock().advance(100);
            test::settle(2);
        }
        QVERIFY(out->done);
        QCOMPARE(out->value, ThumbBytes());
        // Giving up must release the engine just as success does, whichever step failed.
        QVERIFY(gone->disposed);
    }
};

QTEST_MAIN(TestMediaThumbs)
#include "tst_media_thumbs.moc"
