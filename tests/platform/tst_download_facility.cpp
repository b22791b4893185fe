// The background download facility against the real test web server (nginx, real Range) and the
// provider fixture: whole files, pause and resume at the byte, a facility made anew over the
// same folder, the answers that fail or retry a task, a full disk, and the partial files.
#include "platform/download_facility.h"

#include "fixtures/provider_fixture.h"
#include "support/secure_store_session.h"
#include "support/test_support.h"
#include "support/test_waits.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <mutex>

using namespace vexo;

namespace {

// Big enough that a transfer can be caught part-way: when a test holds it at kBig / 2, another
// 33554432 bytes are still to come.
constexpr qint64 kBig = 64LL * 1024 * 1024;

// Repeatable bytes: each step multiplies and adds modulo 2^32 (unsigned overflow is defined) and
// keeps only the top byte, as the low bits of such a generator repeat soon. The same size and seed
// give the same content. With seed 7 the first x is 7 * 1664525 + 1013904223 = 1025555898, and x
// >> 24 gives the byte 61.
QByteArray pattern(qint64 size, quint32 seed) {
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = seed;
    for (qint64 i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        out[i] = char(x >> 24);
    }
    return out;
}

// Reads the file through the hash in pieces, so a 64 MiB download is not held in memory. A file
// that cannot be opened gives an empty array instead of 32 bytes, which differs from the digest of
// a file that could be read.
QByteArray digestOf(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result();
}

// What the transfer thread saw: per exchange the byte it started at and the size it reached.
struct Pieces {
    // Guards exchanges alone; the transfer thread writes it while the test thread reads. The three
    // atomics below are the signals between the two threads and need no lock.
    std::mutex m;
    QList<QPair<qint64, qint64>> exchanges;
    // Compared with the size reached, not with the bytes of one exchange. Below zero, nothing is
    // held.
    std::atomic<qint64> holdAt{-1};  // the transfer waits here until released
    std::atomic<bool> reached{false};
    // Stays true once set, so a hold happens once: the exchange that follows a pause or a new
    // facility passes the same mark without stopping.
    std::atomic<bool> released{false};

    // Called on the transfer thread after each piece. It folds the pieces of one exchange into one
    // entry, then may block that thread to let the test act at a known point.
    void see(qint64 startedAt, qint64 size) {
        {
            std::lock_guard lock(m);
            // A new entry begins when the start differs or when the size falls back, as in a retry
            // from the same byte. So (0, 1000), (0, 2000) stay one entry {0, 2000}; a following
            // (2000, 3000) opens a second, and so would (0, 500).
            if (exchanges.isEmpty() || exchanges.last().first != startedAt || exchanges.last().second > size)
                exchanges.append({startedAt, size});
            else
                exchanges.last().second = size;
        }
        // The wait comes after the lock is given up; otherwise received() and list() would block
        // the test thread for as long as the transfer is held.
        const qint64 hold = holdAt.load();
        if (hold >= 0 && size >= hold && !released.load()) {
            reached = true;
            // The deadline frees the transfer thread even if the test fails before it sets
            // released, so that a failed check does not turn into a hang.
            QDeadlineTimer deadline(test::kHangMs);
            while (!released.load() && !deadline.hasExpired())
                QThread::msleep(2);
        }
    }
    // Adds up what each exchange brought. With entries {0, s} and {s, kBig} the sum is s + (kBig -
    // s) = kBig whatever s is; a byte fetched twice would push it above kBig, a gap would leave it
    // below.
    qint64 received() {
        std::lock_guard lock(m);
        qint64 sum = 0;
        for (const auto &e : exchanges)
            sum += e.second - e.first;
        return sum;
    }
    // Hands out a copy made under the lock, so the caller can index it while the transfer thread
    // goes on appending.
    QList<QPair<qint64, qint64>> list() {
        std::lock_guard lock(m);
        return exchanges;
    }
};

// Collects a facility's updates in the order they came. Progress and status updates share one
// list, and the helpers below look at the status ones only.
struct Events {
    QList<DownloadTaskUpdate> all;
    void attach(DownloadFacility *f) {
        // The facility is also the context object, so the connection ends with it. A facility made
        // anew has to be attached again; this object itself must stay where it is, as the lambda
        // holds its address.
        QObject::connect(f, &DownloadFacility::updated, f, [this](const DownloadTaskUpdate &u) { all << u; });
    }
    int count(DownloadTaskStatus s) const {
        int n = 0;
        // The bool adds 0 or 1. The status of a progress update is not counted, or one long
        // transfer would count many times.
        for (const DownloadTaskUpdate &u : all)
            n += !u.isProgress && u.status == s;
        return n;
    }
    std::optional<DownloadTaskStatus> last() const {
        // Searches from the back past any progress updates; an empty result means that no status
        // has come yet.
        for (qsizetype i = all.size() - 1; i >= 0; --i)
            if (!all[i].isProgress)
                return all[i].status;
        return std::nullopt;
    }
    // True for the four states after which these tests expect nothing more. Paused and
    // waitingToRetry are not among them, so a wait on final() sits through retries.
    bool final() const {
        const auto l = last();
        return l && (*l == DownloadTaskStatus::complete || *l == DownloadTaskStatus::failed ||
                     *l == DownloadTaskStatus::notFound || *l == DownloadTaskStatus::canceled);
    }
};

}  // namespace

// The tests share one temporary folder, one secret store session and one big file on the web
// server, but each works in a subfolder of its own, so its check for leftover partial files sees
// no one else's. Those that need the web server skip without it; those that use the provider
// fixture run in any case.
class TestDownloadFacility : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SecureStoreSession> m_secure;
    QTemporaryDir m_dir;
    QString m_web;  // this test's folder under the web root

    QString webRoot() const { return qEnvironmentVariable("VEXO_WEB_ROOT"); }
    // Must name the same folder as m_web in initTestCase. The process id keeps runs apart that
    // share a web root, including the child process of the full disk test, which makes its own
    // big.bin.
    QString webUrl(const QString &name) const {
        return qEnvironmentVariable("VEXO_WEB_URL") + QStringLiteral("/download-facility-%1/").arg(QCoreApplication::applicationPid()) + name;
    }

    // Builds a facility over a table folder with short times, so that three retries take little
    // time. Making two in turn over the same folder stands for a restart of the program. The
    // pieces pointer is captured as it is, so the Pieces object has to outlive the facility.
    std::unique_ptr<HttpDownloadFacility> make(const QString &table, Pieces *pieces = nullptr, bool secrets = true) {
        HttpDownloadFacility::Options o;
        o.tableFolder = table;
        // Without secrets the option keeps its default;
        // withoutASecretStoreATaskLivesOnlyForTheFacility and the full disk cases use this.
        if (secrets)
            o.secrets = SecureStore(&m_secure->messenger());
        o.retryDelayMs = 20;
        o.gapTimeoutMs = 2000;
        o.progressEveryMs = 0;
        if (pieces)
            o.afterPiece = [pieces](const QString &, qint64 at, qint64 size) { pieces->see(at, size); };
        return std::make_unique<HttpDownloadFacility>(std::move(o));
    }

    // The file name follows from the id, which is why the tests can look for folder/id.mp4 when
    // done and folder/.part/id.mp4 while under way.
    DownloadTask task(const QString &id, const QString &url, const QString &folder) {
        DownloadTask t;
        t.taskId = id;
        t.url = url;
        t.directory = folder;
        t.filename = id + QStringLiteral(".mp4");
        t.group = QStringLiteral("offline");
        t.displayName = QStringLiteral("Film");
        return t;
    }

    // Only answers; the QSKIP stays in each test because the macro returns from the function it is
    // written in, and from here the test would run on.
    bool needWeb() {
        if (webRoot().isEmpty() || qEnvironmentVariable("VEXO_WEB_URL").isEmpty())
            return false;
        return true;
    }

    // Hidden files are listed too, so a leftover with a leading dot is also found. A .part folder
    // that was never made gives an empty list as well.
    static QStringList partialFiles(const QString &folder) {
        return QDir(folder + QStringLiteral("/.part")).entryList(QDir::Files | QDir::Hidden);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_secure = std::make_unique<test::SecureStoreSession>(QStringLiteral("facility"));
        // Not a failure: m_web stays empty, which tells cleanupTestCase that there is nothing to
        // remove.
        if (!needWeb())
            return;
        m_web = webRoot() + QStringLiteral("/download-facility-%1").arg(QCoreApplication::applicationPid());
        QVERIFY(QDir().mkpath(m_web));
        QFile f(m_web + QStringLiteral("/big.bin"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file is flushed and closed when f goes out of scope here, before the first test asks
        // the server for it.
        QCOMPARE(f.write(pattern(kBig, 7)), kBig);
    }

    void cleanupTestCase() {
        // The guard matters: a QDir made from an empty path means the current directory, which
        // removeRecursively would then delete.
        if (!m_web.isEmpty())
            QDir(m_web).removeRecursively();
        // Goes last, since facilities were given a pointer to its messenger; by now each test's
        // facility has gone out of scope.
        m_secure.reset();
    }

    // --- the test web server --------------------------------------------------------------

    void aWholeFileArrivesByteIdentical() {
        if (!needWeb())
            QSKIP("the test web server is not running");
        const QString folder = m_dir.filePath(QStringLiteral("whole"));
        auto f = make(folder);
        Events ev;
        // Attached before start and enqueue, so that no early update is missed.
        ev.attach(f.get());
        QVERIFY(test::await(f->start()));
        QVERIFY(test::await(f->enqueue(task(QStringLiteral("offw1"), webUrl(QStringLiteral("big.bin")), folder))).value_or(false));
        QVERIFY(test::waitFor([&] { return ev.final(); }));
        QCOMPARE(ev.last(), std::optional(DownloadTaskStatus::complete));
        QCOMPARE(digestOf(folder + QStringLiteral("/offw1.mp4")), digestOf(m_web + QStringLiteral("/big.bin")));
        QVERIFY(partialFiles(folder).isEmpty());
        // The last progress says the whole size; the task is forgotten once complete.
        const DownloadTaskUpdate *progress = nullptr;
        // Ends with the last progress update. The pointer leads into ev.all and holds only until
        // another update is appended, so it is not used after the next await, which lets events
        // run.
        for (const DownloadTaskUpdate &u : ev.all)
            if (u.isProgress)
                progress = &u;
        QVERIFY(progress);
        QCOMPARE(progress->expectedSize, kBig);
        QCOMPARE(progress->progress, 1.0);
        // Two optionals are nested here: the one from await and the one from taskForId. value_or
        // folds them into one, which is empty when the task is unknown.
        QVERIFY(!test::await(f->taskForId(QStringLiteral("offw1"))).value_or(std::nullopt));
    }

    void pausedAtHalfItGoesOnFromTheByteItStoppedAt_data() {
        QTest::addColumn<bool>("anew");  // a facility made anew over the same folder resumes it
        QTest::newRow("same facility") << false;
        QTest::newRow("facility made anew") << true;
    }
    // Holds the transfer at half, pauses it, notes the size of the partial file and resumes. The
    // recorded exchanges must then show a second one that begins at exactly that size.
    void pausedAtHalfItGoesOnFromTheByteItStoppedAt() {
        QFETCH(bool, anew);
        if (!needWeb())
            QSKIP("the test web server is not running");
        const QString folder = m_dir.filePath(anew ? QStringLiteral("anew") : QStringLiteral("same"));
        const QString id = anew ? QStringLiteral("offp2") : QStringLiteral("offp1");
        Pieces pieces;
        pieces.holdAt = kBig / 2;
        auto f = make(folder, &pieces);
        Events ev;
        ev.attach(f.get());
        QVERIFY(test::await(f->start()));
        QVERIFY(test::await(f->enqueue(task(id, webUrl(QStringLiteral("big.bin")), folder))).value_or(false));
        QVERIFY(test::waitFor([&] { return pieces.reached.load(); }));
        // Released before the pause is asked for, as the transfer thread sleeps inside see() and
        // could not act on it. It may take in more pieces before it stops, so the size is checked
        // against a range and not against kBig / 2 itself.
        pieces.released = true;
        QVERIFY(test::await(f->pause(id)).value_or(false));
        QVERIFY(test::waitFor([&] { return ev.count(DownloadTaskStatus::paused) == 1; }));
        const qint64 stoppedAt = QFileInfo(folder + QStringLiteral("/.part/") + id + QStringLiteral(".mp4")).size();
        QVERIFY2(stoppedAt >= kBig / 2 && stoppedAt < kBig, qPrintable(QString::number(stoppedAt)));
        // The final name appears only with the whole file; until then the bytes lie under .part.
        QVERIFY(!QFile::exists(folder + QLatin1Char('/') + id + QStringLiteral(".mp4")));
        if (anew) {
            // Destroyed before the new one is made. Assigning the result of make() directly would
            // build the second facility while the first still worked on the same folder.
            f.reset();
            f = make(folder, &pieces);
            // Old updates are dropped so that last() and final() speak of the new facility only.
            // Pieces is kept on purpose, to count both exchanges together.
            ev.all.clear();
            ev.attach(f.get());
            QVERIFY(test::await(f->start()));
            const std::optional<DownloadTask> known = test::await(f->taskForId(id)).value_or(std::nullopt);
            QVERIFY(known);
            QCOMPARE(known->url, webUrl(QStringLiteral("big.bin")));
            QCOMPARE(known->filename, id + QStringLiteral(".mp4"));
            // Time for an unwanted restart to show up as a second exchange.
            QTest::qWait(100);
            QCOMPARE(pieces.list().size(), 1);  // a paused task stays paused until resumed
        }
        QVERIFY(test::await(f->resume(id)).value_or(false));
        QVERIFY(test::waitFor([&] { return ev.final(); }));
        QCOMPARE(ev.last(), std::optional(DownloadTaskStatus::complete));
        QCOMPARE(digestOf(folder + QLatin1Char('/') + id + QStringLiteral(".mp4")), digestOf(m_web + QStringLiteral("/big.bin")));
        const auto exchanges = pieces.list();
        QCOMPARE(exchanges.size(), 2);
        QCOMPARE(exchanges[1].first, stoppedAt);  // the second answer was a 206 from there
        // No byte came twice: if it stopped at 33600000, the sum is 33600000 + 33508864 =
        // 67108864, which is kBig.
        QCOMPARE(pieces.received(), kBig);
        QVERIFY(partialFiles(folder).isEmpty());
    }

    // Differs from the test above in that nobody pauses or resumes: the facility is destroyed
    // during the transfer, and start() on the next one is enough to carry the task on.
    void aTaskThatWasTransferringGoesOnInAFacilityMadeAnew() {
        if (!needWeb())
            QSKIP("the test web server is not running");
        const QString folder = m_dir.filePath(QStringLiteral("running"));
        Pieces pieces;
        pieces.holdAt = kBig / 4;
        auto f = make(folder, &pieces);
        QVERIFY(test::await(f->start()));
        QVERIFY(test::await(f->enqueue(task(QStringLiteral("offr1"), webUrl(QStringLiteral("big.bin")), folder))).value_or(false));
        QVERIFY(test::waitFor([&] { return pieces.reached.load(); }));
        pieces.released = true;
        f.reset();  // the process ends mid-transfer
        auto g = make(folder, &pieces);
        Events ev;
        ev.attach(g.get());
        QVERIFY(test::await(g->start()));
        QVERIFY(test::waitFor([&] { return ev.final(); }));
        QCOMPARE(ev.last(), std::optional(DownloadTaskStatus::complete));
        QCOMPARE(digestOf(folder + QStringLiteral("/offr1.mp4")), digestOf(m_web + QStringLiteral("/big.bin")));
        const auto exchanges = pieces.list();
        QCOMPARE(exchanges.size(), 2);
        // The byte where the first facility stopped is not known here, so the start is only
        // checked to be above zero; the sum below shows that the second exchange joined on without
        // overlap or gap.
        QVERIFY(exchanges[1].first > 0);
        QCOMPARE(pieces.received(), kBig);
    }

    // A task whose address cannot be kept secret is not written down at all, so the next facility
    // neither knows it nor keeps its partial file.
    void withoutASecretStoreATaskLivesOnlyForTheFacility() {
        if (!needWeb())
            QSKIP("the test web server is not running");
        const QString folder = m_dir.filePath(QStringLiteral("nostore"));
        Pieces pieces;
        // The first piece already reaches this, so the task is caught with at least one byte
        // received.
        pieces.holdAt = 1;
        auto f = make(folder, &pieces, false);
        QVERIFY(test::await(f->start()));
        QVERIFY(test::await(f->enqueue(task(QStringLiteral("offn1"), webUrl(QStringLiteral("big.bin")), folder))).value_or(false));
        QVERIFY(test::waitFor([&] { return pieces.reached.load(); }));
        pieces.released = true;
        QVERIFY(test::await(f->pause(QStringLiteral("offn1"))).value_or(false));
        // The table is written behind the facility's back; it is whole once the facility is gone.
        QFile table(f->tablePath());
        f.reset();
        QVERIFY(table.open(QIODevice::ReadOnly));
        const QByteArray text = table.readAll();
        QVERIFY(!text.contains("offn1"));
        QVERIFY(!text.contains("big.bin"));
        auto g = make(folder, nullptr, false);
        QVERIFY(test::await(g->start()));
        QVERIFY(!test::await(g->taskForId(QStringLiteral("offn1"))).value_or(std::nullopt));
        QVERIFY(partialFiles(folder).isEmpty());  // swept: no known task owns it
    }

    // The table may name the task but not its address or headers. The next facility still returns
    // both in full, so they were kept somewhere other than in the table, which is what the secret
    // store is for.
    void theTableNeverHoldsTheAddressOrHeaders() {
        if (!needWeb())
            QSKIP("the test web server is not running");
        const QString folder = m_dir.filePath(QStringLiteral("secret"));
        Pieces pieces;
        pieces.holdAt = 1;
        auto f = make(folder, &pieces);
        QVERIFY(test::await(f->start()));
        // The query changes nothing in what the web server sends for a static file; it is there as
        // a text to search the table for.
        DownloadTask t = task(QStringLiteral("offs1"), webUrl(QStringLiteral("big.bin")) + QStringLiteral("?password=hunter2"), folder);
        t.headers = {{"User-Agent", "SecretAgent/1"}};
        QVERIFY(test::await(f->enqueue(t)).value_or(false));
        QVERIFY(test::waitFor([&] { return pieces.reached.load(); }));
        pieces.released = true;
        QVERIFY(test::await(f->pause(QStringLiteral("offs1"))).value_or(false));
        QFile table(f->tablePath());
        f.reset();
        QVERIFY(table.open(QIODevice::ReadOnly));
        const QByteArray text = table.readAll();
        // Shows that the task was written at all. Without this the two checks below would also
        // pass on an empty table.
        QVERIFY(text.contains("offs1"));
        QVERIFY(!text.contains("hunter2"));
        QVERIFY(!text.contains("SecretAgent"));
        auto g = make(folder);
        QVERIFY(test::await(g->start()));
        const std::optional<DownloadTask> known = test::await(g->taskForId(QStringLiteral("offs1"))).value_or(std::nullopt);
        QVERIFY(known);
        QCOMPARE(known->url, t.url);
        QCOMPARE(known->headers, t.headers);
        QVERIFY(test::await(g->cancel({QStringLiteral("offs1")})));
    }

    // --- the provider fixture -------------------------------------------------------------

    void theAnswersThatFailOrRetryATask_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");  // the final event
        QTest::addColumn<int>("requests");
        QTest::newRow("404: not found") << "404" << int(DownloadTaskStatus::notFound) << 1;
        QTest::newRow("410: not found") << "410" << int(DownloadTaskStatus::notFound) << 1;
        QTest::newRow("403: failed at once") << "403" << int(DownloadTaskStatus::failed) << 1;
        QTest::newRow("503: retried three times") << "503" << int(DownloadTaskStatus::failed) << 4;
        QTest::newRow("body dropped mid-way: retried three times") << "drop" << int(DownloadTaskStatus::failed) << 4;
        QTest::newRow("connection dropped: retried three times") << "reset" << int(DownloadTaskStatus::failed) << 4;
    }
    void theAnswersThatFailOrRetryATask() {
        QFETCH(QString, kind);
        QFETCH(int, status);
        QFETCH(int, requests);
        test::ProviderFixture fx;
        int seen = 0;
        const QByteArray body = pattern(200000, 3);
        fx.server().route(QStringLiteral("/dl/"), [&](HttpExchange *ex) {
            ++seen;
            if (kind == QLatin1String("drop")) {
                // Announces 200000 bytes and sends 50000. Each try brings some bytes, yet the task
                // still fails at the fourth request.
                ex->beginStream(200, {}, body.size());
                ex->write(body.left(50000));
                ex->finish();  // shorter than announced: the connection closes
            } else if (kind == QLatin1String("reset")) {
                ex->abortConnection();
            } else {
                // The row's kind is the status code as text, so "404" answers 404.
                ex->respond(kind.toInt(), "no");
            }
        });
        const QString folder = m_dir.filePath(QStringLiteral("answers-") + kind);
        auto f = make(folder);
        Events ev;
        ev.attach(f.get());
        QVERIFY(test::await(f->start()));
        QVERIFY(test::await(f->enqueue(task(QStringLiteral("offa1"), fx.baseUrl() + QStringLiteral("/dl/x"), folder))).value_or(false));
        QVERIFY(test::waitFor([&] { return ev.final(); }));
        // final() has just held, so last() has a value and may be dereferenced.
        QCOMPARE(int(*ev.last()), status);
        QCOMPARE(seen, requests);
        // One waiting event before each retry: 4 requests give 3, a single request gives 0.
        QCOMPARE(ev.count(DownloadTaskStatus::waitingToRetry), requests - 1);
        QVERIFY(partialFiles(folder).isEmpty());
        QVERIFY(!QFile::exists(folder + QStringLiteral("/offa1.mp4")));
        // A failed task is forgotten just as a complete one is, and its partial file went with it.
        QVERIFY(!test::await(f->taskForId(QStringLiteral("offa1"))).value_or(std::nullopt));
    }

    // resume() asks for the rest with a Range header and learns from the answer whether the server
    // obeys. A 200 with the whole body instead of a 206 makes it answer false, and the task must
    // be left as it was.
    void aServerThatIgnoresTheRangeMakesResumeAnswerFalse() {
        test::ProviderFixture fx;
        const QByteArray body = pattern(400000, 5);
        QList<QByteArray> ranges;
        fx.server().route(QStringLiteral("/dl/"), [&](HttpExchange *ex) {
            ranges << ex->request().header("range");
            ex->beginStream(200, {}, body.size());
            // The first answer stalls half-way, so the task can be paused with bytes on disk.
            ex->write(ranges.size() == 1 ? body.left(body.size() / 2) : body);
            // The first answer is not finished: 200000 of the announced 400000 bytes are sent and
            // the connection stays open, so the task neither completes nor fails before the pause.
            if (ranges.size() > 1)
                ex->finish();
        });
        const QString folder = m_dir.filePath(QStringLiteral("norange"));
        Pieces pieces;
        auto f = make(folder, &pieces);
        Events ev;
        ev.attach(f.get());
        QVERIFY(test::await(f->start()));
        QVERIFY(test::await(f->enqueue(task(QStringLiteral("offg1"), fx.baseUrl() + QStringLiteral("/dl/x"), folder))).value_or(false));
        // No hold is set here; Pieces only tells when the first half has arrived, which fixes the
        // offset checked below at 200000.
        QVERIFY(test::waitFor([&] { return pieces.received() >= body.size() / 2; }));
        QVERIFY(test::await(f->pause(QStringLiteral("offg1"))).value_or(false));
        QCOMPARE(test::await(f->resume(QStringLiteral("offg1"))), std::optional<bool>(false));
        QCOMPARE(ranges.size(), 2);
        // The request asks for "bytes=200000-", the first byte not yet on disk, with an open end.
        QCOMPARE(ranges[1], "bytes=" + QByteArray::number(body.size() / 2) + "-");
        // Still known and paused, its bytes untouched: the queue cancels it and starts anew.
        QVERIFY(test::await(f->taskForId(QStringLiteral("offg1"))).value_or(std::nullopt));
        QCOMPARE(QFileInfo(folder + QStringLiteral("/.part/offg1.mp4")).size(), body.size() / 2);
        // Leaves time for a late update from the refused resume; the last status must still be
        // paused.
        QTest::qWait(100);
        QCOMPARE(ev.last(), std::optional(DownloadTaskStatus::paused));
        QVERIFY(test::await(f->cancel({QStringLiteral("offg1")})));
        QVERIFY(test::waitFor([&] { return ev.last() == DownloadTaskStatus::canceled; }));
        QVERIFY(partialFiles(folder).isEmpty());
    }

    // Refused are an id already in use, a file name that leads out of the folder and an address
    // that is not http. Each answers false from enqueue.
    void aSecondTaskWithTheSameIdOrABadOneIsRefused() {
        test::ProviderFixture fx;
        // Announces 1000 bytes and sends none, so the first task is still under way when its id is
        // offered again.
        fx.server().route(QStringLiteral("/dl/"), [](HttpExchange *ex) { ex->beginStream(200, {}, 1000); });
        const QString folder = m_dir.filePath(QStringLiteral("twice"));
        auto f = make(folder);
        QVERIFY(test::await(f->start()));
        const QString url = fx.baseUrl() + QStringLiteral("/dl/x");
        QVERIFY(test::await(f->enqueue(task(QStringLiteral("offt1"), url, folder))).value_or(false));
        QCOMPARE(test::await(f->enqueue(task(QStringLiteral("offt1"), url, folder))), std::optional<bool>(false));
        DownloadTask outside = task(QStringLiteral("offt2"), url, folder);
        outside.filename = QStringLiteral("../x.mp4");
        QCOMPARE(test::await(f->enqueue(outside)), std::optional<bool>(false));
        QCOMPARE(test::await(f->enqueue(task(QStringLiteral("offt3"), QStringLiteral("file:///etc/passwd"), folder))),
                 std::optional<bool>(false));
        QVERIFY(test::await(f->cancel({QStringLiteral("offt1")})));
    }

    // Two ways for a partial file to go: with the cancel of its task, and at start() when no known
    // task owns it.
    void aCancelledTaskLeavesNoPartialFileAndStrayOnesAreSwept() {
        if (!needWeb())
            QSKIP("the test web server is not running");
        const QString folder = m_dir.filePath(QStringLiteral("cancel"));
        Pieces pieces;
        pieces.holdAt = kBig / 8;
        auto f = make(folder, &pieces);
        Events ev;
        ev.attach(f.get());
        QVERIFY(test::await(f->start()));
        QVERIFY(test::await(f->enqueue(task(QStringLiteral("offc1"), webUrl(QStringLiteral("big.bin")), folder))).value_or(false));
        QVERIFY(test::waitFor([&] { return pieces.reached.load(); }));
        pieces.released = true;
        QVERIFY(test::await(f->cancel({QStringLiteral("offc1")})));
        QVERIFY(test::waitFor([&] { return ev.last() == DownloadTaskStatus::canceled; }));
        QVERIFY(partialFiles(folder).isEmpty());
        QVERIFY(!QFile::exists(folder + QStringLiteral("/offc1.mp4")));
        // A partial file no task owns (left by a lost task) goes at the next start.
        QFile stray(folder + QStringLiteral("/.part/offlost.mp4"));
        // Opening a file makes no folders, so this also needs .part to be there still after the
        // cancel.
        QVERIFY(stray.open(QIODevice::WriteOnly));
        stray.write("xx");
        stray.close();
        f.reset();
        auto g = make(folder);
        QVERIFY(test::await(g->start()));
        QVERIFY(partialFiles(folder).isEmpty());
    }

    // --- a full disk ----------------------------------------------------------------------

    // Runs fullDiskInNamespace in a child with a 1 MiB tmpfs mounted in its own mount namespace.
    void aFullDiskFailsTheTaskWithNoPartialFileLeft() {
        if (!needWeb())
            QSKIP("the test web server is not running");
        const QString mount = m_dir.filePath(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(mount));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Tells the child where the small disk is. In an ordinary run the variable is missing and
        // fullDiskInNamespace skips itself.
        env.insert(QStringLiteral("VEXO_TEST_SMALL_DISK"), mount);
        child.setProcessEnvironment(env);
        // The message of unshare goes to stderr and has to end up in the same output that is
        // searched below.
        child.setProcessChannelMode(QProcess::MergedChannels);
        // With sh -c the first argument after the script becomes $0, here the mount point, and the
        // next $1, this test program. exec puts the program in the shell's place, so its exit code
        // comes back unchanged, while 77 means that the mount failed. Private propagation keeps
        // the mount out of the parent's view.
        child.start(QStringLiteral("unshare"),
                    {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"), QStringLiteral("sh"),
                     QStringLiteral("-c"),
                     QStringLiteral("mount -t tmpfs -o size=1m vexo-small \"$0\" || exit 77; exec \"$1\" fullDiskInNamespace"),
                     mount, QCoreApplication::applicationFilePath()});
        QVERIFY(child.waitForFinished(test::kHangMs));
        const QByteArray out = child.readAll();
        if (child.exitCode() == 77 || (child.exitCode() != 0 && out.contains("unshare")))
            QSKIP("a private mount namespace cannot be made here");
        QVERIFY2(child.exitCode() == 0, out.constData());
        // Exit code 0 is not enough, as a run in which the function was skipped also ends with 0.
        QVERIFY2(out.contains("PASS   : TestDownloadFacility::fullDiskInNamespace()"), out.constData());
    }

    void fullDiskInNamespace() {
        const QString mount = qEnvironmentVariable("VEXO_TEST_SMALL_DISK");
        if (mount.isEmpty())
            QSKIP("runs only in the child of aFullDiskFailsTheTaskWithNoPartialFileLeft");
        // Known length: refused before a byte is written. Unknown length: the write that does
        // not fit fails it.
        test::ProviderFixture fx;
        // 4 MiB against a disk of 1 MiB, so the body cannot fit.
        const QByteArray body = pattern(4 * 1024 * 1024, 9);
        fx.server().route(QStringLiteral("/chunked/"), [&](HttpExchange *ex) {
            // No length is given, so the facility cannot tell beforehand that the file is too big.
            ex->beginStream(200, {});
            ex->write(body);
            ex->finish();
        });
        const QList<QPair<QString, QString>> cases = {{QStringLiteral("offd1"), webUrl(QStringLiteral("big.bin"))},
                                                      {QStringLiteral("offd2"), fx.baseUrl() + QStringLiteral("/chunked/x")}};
        for (const auto &[id, url] : cases) {
            // The table lies outside the small disk, so only the download itself runs out of room.
            // Each round leaves no partial file behind, so the next one starts with the space free
            // again.
            auto f = make(m_dir.filePath(QStringLiteral("disk-table")), nullptr, false);
            Events ev;
            ev.attach(f.get());
            QVERIFY(test::await(f->start()));
            QVERIFY(test::await(f->enqueue(task(id, url, mount))).value_or(false));
            QVERIFY(test::waitFor([&] { return ev.final(); }));
            QCOMPARE(ev.last(), std::optional(DownloadTaskStatus::failed));
            QVERIFY(partialFiles(mount).isEmpty());
            QVERIFY(!QFile::exists(mount + QLatin1Char('/') + id + QStringLiteral(".mp4")));
        }
        // The kept free space counts too: 1 MB free, 2 MB to keep, a file of a few bytes.
        fx.setFile(QStringLiteral("/tiny.bin"), "tiny");
        auto f = make(m_dir.filePath(QStringLiteral("disk-table")), nullptr, false);
        // Set before start, so it already applies when the task is queued. The four bytes would
        // fit; only the space to be kept makes the task fail.
        f->setFreeSpaceToKeepMb(2);
        Events ev;
        ev.attach(f.get());
        QVERIFY(test::await(f->start()));
        QVERIFY(test::await(f->enqueue(task(QStringLiteral("offd3"), fx.baseUrl() + QStringLiteral("/tiny.bin"), mount))).value_or(false));
        QVERIFY(test::waitFor([&] { return ev.final(); }));
        QCOMPARE(ev.last(), std::optional(DownloadTaskStatus::failed));
        QVERIFY(partialFiles(mount).isEmpty());
    }
};

// A core application without a GUI is enough for the event loop that the waits need. The main it
// makes also takes test function names as arguments, which the full disk test uses to run a single
// one in its child.
QTEST_GUILESS_MAIN(TestDownloadFacility)
#include "tst_download_facility.moc"
