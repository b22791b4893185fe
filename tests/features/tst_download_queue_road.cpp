// The download queue on the real road: the HTTP download facility, the real secret store and
// the provider fixture serving paced bodies with Range. Two profiles, the queue hold, and a
// service and facility made anew over the same folder mid-transfer.
#include "features/download_service.h"

#include "fixtures/provider_fixture.h"
#include "support/secure_store_session.h"
#include "support/test_support.h"
#include "support/test_waits.h"
#include "support/thread_names.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace vexo;
using S = OfflineStatus;

namespace {

// Builds 1572864 bytes from a generator seeded with the key. The same key gives the same bytes, so
// the server and the checks each compute the body anew, and a resume at the wrong offset or a
// mix-up of two items shows in the comparison.
QByteArray bodyFor(const QString &key) {
    QByteArray out(1536 * 1024, Qt::Uninitialized);
    quint32 x = qHash(key);
    for (qsizetype i = 0; i < out.size(); ++i) {
        x = x * 1103515245u + 12345u;
        // Takes a middle byte, as the low bits of such a generator repeat after short periods.
        out[i] = char(x >> 16);
    }
    return out;
}

// The names of this process's threads, as the system shows them.
QByteArray contentOf(const QString &path) {
    // A file that cannot be opened reads as empty, which never equals a body of bodyFor(), so a
    // missing file fails the comparison.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// The folder and the secret store outlive the service, so a test can drop the service and call
// makeService() to play a restart. What the server was asked for is gathered in m_seen, in order
// of arrival.
class TestDownloadQueueRoad : public QObject {
    Q_OBJECT

    struct Seen {
        // Profile and key as in the address, with ':' turned into '-', such as "pa/movie-1".
        QString key;
        QByteArray range;
        QByteArray userAgent;
    };

    std::unique_ptr<test::SecureStoreSession> m_secure;
    std::unique_ptr<test::ProviderFixture> m_fx;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DownloadService> m_d;
    QList<Seen> m_seen;
    QStringList m_noRange;  // keys answered 200 whole whatever the Range

    void makeService() {
        // The old service goes first, so that it and the new one do not work over the same folder
        // at once.
        m_d.reset();
        m_d = std::make_unique<DownloadService>();
        HttpDownloadFacility::Options o;
        // Holds download_tasks.json, the facility's table of tasks, which one test removes to make
        // a task unknown.
        o.tableFolder = m_dir->path();
        o.secrets = SecureStore(&m_secure->messenger());
        o.retryDelayMs = 20;
        o.progressEveryMs = 0;
        o.folders = {DownloadService::dirIn(m_dir->path())};
        m_d->setFacility(std::make_unique<HttpDownloadFacility>(std::move(o)));
        const QString base = m_fx->baseUrl();
        // "movie:1" of profile "pa" becomes "/v/pa/movie-1". The base is captured by value, so the
        // callback does not reach back into the test object.
        m_d->streamUrlFor = [base](const OfflineItem &i) -> std::optional<QString> {
            return base + "/v/" + i.profileId + "/" + QString(i.key).replace(':', '-');
        };
        m_d->headersFor = [](const OfflineItem &, const QString &) { return HttpHeaders{{"User-Agent", "Account/7"}}; };
        // Comes last: init() may take up a transfer left in the folder, so the facility, the
        // address and the headers have to be in place.
        QVERIFY(test::await(m_d->init(m_dir->path())));
    }
    QString add(const QString &profile, const QString &key) {
        OfflineItem i;
        i.profileId = profile;
        i.key = key;
        i.itemKey = key;
        i.title = key;
        if (!m_d->enqueue(i))
            return {};
        // The new item's id is looked up by key and profile together, since two profiles may hold
        // the same key. A refused item gives an empty id.
        for (const OfflineItem &x : m_d->allItems())
            if (x.key == key && x.profileId == profile)
                return x.id;
        return {};
    }
    S st(const QString &id) { return m_d->byId(id).value_or(OfflineItem{}).status; }
    QStringList order() {
        QStringList keys;
        for (const Seen &s : m_seen)
            keys << s.key;
        return keys;
    }
    // The id must exist, as the item is dereferenced; an item without a path gives an empty
    // string.
    QString fileOf(const QString &id) { return m_d->pathOf(*m_d->byId(id)).value_or(QString()); }

private Q_SLOTS:
    void initTestCase() { m_secure = std::make_unique<test::SecureStoreSession>(QStringLiteral("queue-road")); }
    void cleanupTestCase() { m_secure.reset(); }

    void init() {
        m_seen.clear();
        m_noRange.clear();
        m_dir = std::make_unique<QTemporaryDir>();
        m_fx = std::make_unique<test::ProviderFixture>();
        // Records the request before answering, so a resumed or repeated transfer shows up as a
        // further entry.
        m_fx->server().route(QStringLiteral("/v/"), [this](HttpExchange *ex) {
            const QString path = ex->request().path;
            // Fields 0 and 1 are the empty text before the first slash and "v", so "/v/pa/movie-1"
            // gives "pa/movie-1".
            const QString key = path.section('/', 2);  // "<profile>/<key>"
            m_seen << Seen{key, ex->request().header("range"), ex->request().header("user-agent")};
            const QByteArray body = bodyFor(key);
            // The body makes 48 pieces of 32 KiB, slow enough for a test to step in mid-transfer.
            ex->setPace(32 * 1024, 15);
            if (m_noRange.contains(key))
                ex->respond(200, body, "video/mp4");
            else
                ex->respondBytes(body, "video/mp4");
        });
        makeService();
    }
    void cleanup() {
        // The service goes before the server it loads from and the folder it writes to.
        m_d.reset();
        m_fx.reset();
        m_dir.reset();
    }

    void onlyTheOpenProfilesQueueAdvancesOneAtATime() {
        m_d->setActiveProfile(QString("pa"));
        const QString a1 = add("pa", "movie:1");
        const QString b1 = add("pb", "movie:1");
        const QString a2 = add("pa", "movie:2");
        QCOMPARE(st(a1), S::running);
        // Both belong to the open profile, yet one runs at a time.
        QCOMPARE(st(a2), S::queued);
        QVERIFY(test::waitFor([&] { return st(a1) == S::done; }));
        QCOMPARE(contentOf(fileOf(a1)), bodyFor("pa/movie-1"));
        QVERIFY(test::waitFor([&] { return st(a2) == S::running; }));
        QCOMPARE(st(b1), S::queued);
        // The other profile opens while a download runs: its queue waits for it.
        m_d->setActiveProfile(QString("pb"));
        // Asks the queue to move on explicitly: even then b1 must wait for the running a2.
        m_d->pump();
        QCOMPARE(st(b1), S::queued);
        QVERIFY(test::waitFor([&] { return st(a2) == S::done; }));
        QVERIFY(test::waitFor([&] { return st(b1) == S::done; }));
        QCOMPARE(contentOf(fileOf(b1)), bodyFor("pb/movie-1"));
        // One request per item, so nothing was restarted or fetched twice.
        QCOMPARE(order(), QStringList({"pa/movie-1", "pa/movie-2", "pb/movie-1"}));
        for (const Seen &s : m_seen)
            QCOMPARE(s.userAgent, QByteArray("Account/7"));  // the account's headers go with it
        QVERIFY(!m_d->hasActive());
    }

    void holdingTheQueueAndReleasingItResumesTheHeldTransfer_data() {
        QTest::addColumn<bool>("ranged");
        QTest::newRow("the server resumes at the byte") << true;
        QTest::newRow("the server ignores the range: from zero") << false;
    }
    void holdingTheQueueAndReleasingItResumesTheHeldTransfer() {
        QFETCH(bool, ranged);
        m_d->setActiveProfile(QString("pa"));
        const QString a1 = add("pa", "movie:1");
        const QString a2 = add("pa", "movie:2");
        // Some bytes must be on disk before the hold, or there would be nothing to resume.
        QVERIFY(test::waitFor([&] { return m_d->byId(a1)->progress > 0.2; }));
        QVERIFY(test::await(m_d->setQueuePaused(true)));
        // The held item goes back to queued, and the pause below shows that neither it nor the one
        // behind it starts.
        QCOMPARE(st(a1), S::queued);
        QTest::qWait(200);
        QCOMPARE(st(a1), S::queued);
        QCOMPARE(st(a2), S::queued);
        // Measured while the queue is held and the file no longer grows, so it must equal the
        // start of the next Range.
        const qint64 partial = QFileInfo(DownloadService::dirIn(m_dir->path()) + "/.part/" + m_d->byId(a1)->file).size();
        QVERIFY(partial > 0);
        if (!ranged)
            m_noRange << "pa/movie-1";
        QVERIFY(test::await(m_d->setQueuePaused(false)));
        QVERIFY(test::waitFor([&] { return st(a1) == S::done; }));
        QCOMPARE(contentOf(fileOf(a1)), bodyFor("pa/movie-1"));
        // The held one went first, before the one behind it.
        QCOMPARE(order().mid(0, ranged ? 2 : 3),
                 ranged ? QStringList({"pa/movie-1", "pa/movie-1"}) : QStringList({"pa/movie-1", "pa/movie-1", "pa/movie-1"}));
        // With 400000 bytes on disk this would be "bytes=400000-".
        QCOMPARE(m_seen[1].range, "bytes=" + QByteArray::number(partial) + "-");
        if (!ranged)
            QCOMPARE(m_seen[2].range, QByteArray());  // started anew from zero
        QVERIFY(test::waitFor([&] { return st(a2) == S::done; }));
    }

    void aServiceAndFacilityMadeAnewMidTransfer_data() {
        QTest::addColumn<bool>("lost");  // the facility no longer knows the task
        QTest::newRow("the facility still knows the task") << false;
        QTest::newRow("a lost task") << true;
    }
    void aServiceAndFacilityMadeAnewMidTransfer() {
        QFETCH(bool, lost);
        m_d->setActiveProfile(QString("pa"));
        const QString a1 = add("pa", "movie:1");
        const QString a2 = add("pa", "movie:2");
        QVERIFY(test::waitFor([&] { return m_d->byId(a1)->progress > 0.2; }));
        // Saves the queue before the service is dropped, so the next one finds both items.
        QVERIFY(test::await(m_d->flush()));
        m_d.reset();  // the process ends mid-transfer
        if (lost)
            QVERIFY(QFile::remove(m_dir->filePath("download_tasks.json")));
        const int before = int(m_seen.size());
        makeService();
        if (lost) {
            // Without its task the item starts over, but it keeps its place ahead of a2.
            QCOMPARE(st(a1), S::queued);
            QCOMPARE(m_d->byId(a1)->progress, 0.0);
            QCOMPARE(m_d->queuePosition(*m_d->byId(a1)), std::optional<int>(1));
            QVERIFY(QDir(DownloadService::dirIn(m_dir->path()) + "/.part").isEmpty());  // its bytes are swept
            // A new service has no open profile yet, and a queued item needs one to start. The
            // transfer in the other branch goes on without it.
            m_d->setActiveProfile(QString("pa"));
            m_d->pump();
        } else {
            QCOMPARE(st(a1), S::running);  // it keeps its state, and its transfer goes on
            QVERIFY(m_d->hasTransfer(a1));
        }
        QVERIFY(test::waitFor([&] { return m_seen.size() > before; }));
        QCOMPARE(m_seen[before].key, QString("pa/movie-1"));
        // A lost task asks from the first byte, without a Range; a known one resumes with it.
        QCOMPARE(m_seen[before].range.isEmpty(), lost);
        QVERIFY(test::waitFor([&] { return st(a1) == S::done; }));
        QCOMPARE(contentOf(fileOf(a1)), bodyFor("pa/movie-1"));
        if (!lost) {
            // Not set until now, which shows that a1 finished without an open profile; a2 needs it
            // to leave the queue.
            m_d->setActiveProfile(QString("pa"));
            m_d->pump();
        }
        QVERIFY(test::waitFor([&] { return st(a2) == S::done; }));
    }

    // The app quits the way it does (its queue saved, then the event loop ends) while a download
    // runs: the transfer's thread ends with the loop, its bytes stay, and the next start goes on
    // from the byte it reached.
    void aQuitMidTransferEndsItAndTheNextStartGoesOn() {
        m_d->setActiveProfile(QString("pa"));
        const QString a1 = add("pa", "movie:1");
        QVERIFY(test::waitFor([&] { return m_d->byId(a1)->progress > 0.2; }));
        QVERIFY(test::threadNames().contains("downloads"));
        QVERIFY(test::await(m_d->flush()));
        // quit() has no effect before exec() has started, so it is posted to run inside the loop.
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QCoreApplication::exec();
        // QThread::wait() returns once the thread's work is over; the system thread leaves a moment later.
        QVERIFY2(test::waitFor([&] { return !test::threadNames().contains("downloads"); }, 5000), qPrintable(test::threadNames().join(',')));
        // The old service is still there to give the file's name; with its thread gone, the size
        // no longer changes.
        const qint64 partial = QFileInfo(DownloadService::dirIn(m_dir->path()) + "/.part/" + m_d->byId(a1)->file).size();
        QVERIFY(partial > 0);
        // Shorter than the whole body, so the transfer was cut off and did not just finish.
        QVERIFY(partial < bodyFor("pa/movie-1").size());
        const int before = int(m_seen.size());
        makeService();
        QCOMPARE(st(a1), S::running);
        QVERIFY(test::waitFor([&] { return m_seen.size() > before; }));
        QCOMPARE(m_seen[before].range, "bytes=" + QByteArray::number(partial) + "-");
        QVERIFY(test::waitFor([&] { return st(a1) == S::done; }));
        // The first part was written before the quit and the rest after it; equal bytes show that
        // they join without a gap or overlap.
        QCOMPARE(contentOf(fileOf(a1)), bodyFor("pa/movie-1"));
    }
};

QTEST_GUILESS_MAIN(TestDownloadQueueRoad)
#include "tst_download_queue_road.moc"
