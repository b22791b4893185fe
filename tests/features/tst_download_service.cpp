// The download queue against a scripted facility on the manual clock: the facility's events,
// the states a download goes through, reconcile at start, holds, profiles, order and removal.
#include "features/download_service.h"

#include "core/clock.h"
#include "support/fake_download_facility.h"
#include "support/fake_iptv_source.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;
using S = OfflineStatus;
using E = DownloadTaskStatus;

namespace {

// An upload that waits until the test opens the gate.
class GateUploader : public NetworkUploader {
public:
    // Held by shared pointer so that a waiting upload can keep its own reference to the gate. The
    // test opens it through m_uploader.gate.
    std::shared_ptr<test::Gate> gate = std::make_shared<test::Gate>();
    QCoro::Task<> upload(std::shared_ptr<const UploadDestination>, QString, QString, QString, UploadProgress,
                         UploadCancelled) const override {
        // The local copy lives in the coroutine frame, so the gate outlasts the wait even if the
        // uploader's own pointer is replaced or gone by then.
        auto g = gate;
        co_await qCoro(g.get(), &test::Gate::opened);
    }
};

// Only the id is filled in. That is enough to put the task into the fake's list and so make the
// facility know it.
DownloadTask taskOf(const QString &id) {
    DownloadTask t;
    t.taskId = id;
    return t;
}

// The host is the local machine, and GateUploader ignores its destination, so an upload to this
// server waits on the gate instead of opening a connection.
std::shared_ptr<UploadDestination> nas() {
    MediaConnection::Fields f;
    f.id = "nas";
    f.name = "NAS";
    f.type = MediaSourceType::webdav;
    f.host = "127.0.0.1";
    f.port = 9;
    return std::make_shared<ConnDestination>(MediaConnection(f), nullptr);
}

}  // namespace

// Each test calls make() for a fresh service in its own directory, acts on it through m_d and
// plays the facility through m_f, which records the calls it gets in order and sends the events
// the test scripts. State changes are read back with st() or byId(), and saved state with file().
// QtTest runs init() and cleanup() around every test and every data row, on one and the same
// object.
class TestDownloadService : public QObject {
    Q_OBJECT

    std::unique_ptr<ManualClockScope> m_clock;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DownloadService> m_d;
    // Borrowed: the service owns the facility, so this pointer is valid only from make() until m_d
    // is reset.
    test::FakeDownloadFacility *m_f = nullptr;
    GateUploader m_uploader;
    QStringList m_noAddress;   // keys the source has no address for
    QStringList m_notYet;      // keys whose address cannot be had yet

    void make(const QByteArray &file = {}) {
        // The old service goes before its directory does, because a service writes its last state
        // to the file when it ends.
        m_d.reset();
        m_dir = std::make_unique<QTemporaryDir>();
        if (!file.isEmpty()) {
            QFile f(m_dir->filePath("offline.json"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file);
        }
        m_d = std::make_unique<DownloadService>();
        auto f = std::make_unique<test::FakeDownloadFacility>();
        // The raw pointer has to be taken before the move hands the facility to the service. The
        // facility must be set before init(), which compares the saved records with the tasks it
        // knows.
        m_f = f.get();
        m_d->setFacility(std::move(f));
        // Three answers are possible: no value means the address cannot be had yet and the
        // download waits, an empty string means there will never be one and it fails, and anything
        // else is the address to load from.
        m_d->streamUrlFor = [this](const OfflineItem &i) -> std::optional<QString> {
            if (m_notYet.contains(i.key))
                return std::nullopt;
            if (m_noAddress.contains(i.key))
                return QString();
            return "http://127.0.0.1:9/" + i.key;
        };
        m_d->headersFor = [](const OfflineItem &, const QString &) { return HttpHeaders{{"User-Agent", "Account/1"}}; };
        m_d->destinationById = [](const QString &) { return nas(); };
        // The service gets a plain pointer to the fixture's uploader. cleanup() ends the service
        // first, so the pointer never outlives its target.
        m_d->uploader = &m_uploader;
        m_d->remoteNames = [](std::shared_ptr<UploadDestination>, QString) -> QCoro::Task<QStringList> { co_return QStringList{}; };
        QVERIFY(test::await(m_d->init(m_dir->path())));
    }
    // Queues a download and gives back its id.
    QString add(const QString &profile, const QString &key, std::optional<QString> dest = std::nullopt) {
        OfflineItem i;
        i.profileId = profile;
        i.key = key;
        i.itemKey = key;
        i.title = "T " + key;
        i.destId = dest;
        // A refused download gives back an empty id.
        if (!m_d->enqueue(i))
            return {};
        // enqueue() only says yes or no, so the id is looked up afterwards. A key may have several
        // records, for example a failed one and its successor, and the id that sorts last as text
        // is taken as the newest.
        QString newest;
        for (const OfflineItem &x : m_d->allItems())
            if (x.key == key && x.profileId == profile && x.id > newest)
                newest = x.id;
        return newest;
    }
    // A missing record reads as the status of a default OfflineItem, so a test for removal has to
    // ask byId() instead.
    S st(const QString &id) { return m_d->byId(id).value_or(OfflineItem{}).status; }
    // Two downloads of "pa", the first running.
    std::pair<QString, QString> two(std::optional<QString> dest = std::nullopt) {
        // The profile is opened before anything is added, so the first add starts "a" at once,
        // within the call, and "b" finds the one slot taken and stays queued.
        m_d->setActiveProfile(QString("pa"));
        const QString a = add("pa", "movie:1", dest);
        const QString b = add("pa", "movie:2");
        return {a, b};
    }
    // Lets pending events and waiting coroutines run before the checks that follow.
    void events() { test::settle(5); }
    // Reads what is on disk at this moment. A file that is not there yet gives an empty array, so
    // a waitFor() condition on it is simply false and is tried again.
    QByteArray file() {
        QFile f(m_dir->filePath("offline.json"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    void init() {
        // The manual clock has to be in place before make() builds the service. The key lists are
        // cleared because they would otherwise carry over from the test before.
        m_clock = std::make_unique<ManualClockScope>();
        m_noAddress.clear();
        m_notYet.clear();
    }
    void cleanup() {
        // The service ends while the manual clock is still installed, the reverse of the order in
        // which they were set up.
        m_d.reset();
        m_clock.reset();
    }

    // The event is an int so that the two kinds of progress can share the column with the status
    // values. "next" counts only a start caused by the event itself, not one that the setup has
    // already caused.
    void theFacilitysEvents_data() {
        QTest::addColumn<int>("event");  // -1: progress 0.25 of 4000 bytes; -2: progress of unknown size
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("after");  // -1: the record is gone
        QTest::addColumn<bool>("next");  // the second download starts
        QTest::newRow("waiting") << int(E::enqueued) << "" << int(S::running) << false;
        QTest::newRow("running") << int(E::running) << "" << int(S::running) << false;
        QTest::newRow("waiting to retry") << int(E::waitingToRetry) << "" << int(S::running) << false;
        QTest::newRow("running while paused") << int(E::running) << "paused" << int(S::paused) << false;
        QTest::newRow("complete") << int(E::complete) << "" << int(S::done) << true;
        // The slot stays taken through the upload, so a finished transfer bound for a server does
        // not start the second download.
        QTest::newRow("complete, for a server") << int(E::complete) << "dest" << int(S::uploading) << false;
        QTest::newRow("not found") << int(E::notFound) << "" << int(S::failed) << true;
        QTest::newRow("failed") << int(E::failed) << "" << int(S::failed) << true;
        QTest::newRow("cancelled by someone else") << int(E::canceled) << "" << -1 << true;
        QTest::newRow("cancelled to requeue") << int(E::canceled) << "requeue" << int(S::queued) << false;
        QTest::newRow("paused") << int(E::paused) << "" << int(S::paused) << true;
        // The two holds differ in what they show: held for playback the download reads as paused,
        // held by the queue pause it stays queued. Neither lets the next one start.
        QTest::newRow("paused, held for playback") << int(E::paused) << "playback" << int(S::paused) << false;
        QTest::newRow("paused, held by the queue pause") << int(E::paused) << "queue" << int(S::queued) << false;
        QTest::newRow("progress") << -1 << "" << int(S::running) << false;
        QTest::newRow("progress of unknown size") << -2 << "" << int(S::running) << false;
        QTest::newRow("an unknown task") << int(E::failed) << "unknown" << int(S::running) << false;
    }
    void theFacilitysEvents() {
        QFETCH(int, event);
        QFETCH(QString, setup);
        QFETCH(int, after);
        QFETCH(bool, next);
        make();
        // Only "a" gets the destination; "b" is a local download in every row.
        const auto [a, b] = two(setup == "dest" ? std::optional<QString>("nas") : std::nullopt);
        QCOMPARE(st(a), S::running);
        // "start" comes from init(). There is no enqueue for "b", which shows that one transfer
        // runs at a time.
        QCOMPARE(m_f->calls, QStringList({"start", "enqueue:" + a}));
        QCOMPARE(m_f->tasks.value(a).headers, HttpHeaders({{"User-Agent", "Account/1"}}));
        QCOMPARE(m_f->tasks.value(a).directory, DownloadService::dirIn(m_dir->path()));
        QCOMPARE(m_f->tasks.value(a).group, QString("offline"));
        QCOMPARE(m_f->tasks.value(a).retries, 3);
        QDir().mkpath(DownloadService::dirIn(m_dir->path()));
        const QString path = *m_d->pathOf(*m_d->byId(a));
        // The temporary QFile is closed at the end of the statement and leaves an empty file
        // behind, which the cancel row needs to show that the file survives its record.
        QFile(path).open(QIODevice::WriteOnly);
        if (setup == "paused") {
            m_f->pauseAnswer = false;  // the pause cancels and leaves it paused, the task known again
            m_f->reportCancel = false;
            QVERIFY(test::await(m_d->pause(a)));
            m_f->tasks.insert(a, taskOf(a));
            m_f->calls.clear();
            m_f->calls << "enqueue:" + b;  // it started meanwhile; count only what follows
        } else if (setup == "requeue") {
            // The fake keeps silent about the cancel and the task is put back by hand, so the
            // cancelled event arrives later, from the test, while the service still expects it as
            // part of requeueing.
            m_f->reportCancel = false;
            QVERIFY(test::await(m_d->detachProfile("pa")));  // cancels to requeue
            m_f->tasks.insert(a, taskOf(a));
        } else if (setup == "playback") {
            QVERIFY(test::await(m_d->pauseForPlayback()));
        } else if (setup == "queue") {
            QVERIFY(test::await(m_d->setQueuePaused(true)));
        }
        // The start of "b" is measured as a difference. On plain completion the count goes from 0
        // to 1; in the "paused" setup it is already 1 and must stay there.
        const int before = m_f->count("enqueue:" + b);
        const QString target = setup == "unknown" ? QString("off-none") : a;
        if (event == -1)
            m_f->progress(target, 0.25, 4000);
        else if (event == -2)
            m_f->progress(target, -1, -1);
        else
            m_f->report(target, E(event));
        events();
        if (after < 0) {
            QVERIFY(!m_d->byId(a));
            QVERIFY(QFile::exists(path));  // its file stays
        } else {
            QCOMPARE(int(st(a)), after);
        }
        QCOMPARE(m_f->count("enqueue:" + b) > before, next);
        if (event == -1) {
            QCOMPARE(m_d->byId(a)->progress, 0.25);
            QCOMPARE(m_d->byId(a)->bytes, qint64(4000));
        } else if (event == -2) {
            QCOMPARE(m_d->byId(a)->progress, 0.0);
            QCOMPARE(m_d->byId(a)->bytes, qint64(0));
        } else if (E(event) == E::complete) {
            QCOMPARE(m_d->byId(a)->progress, 1.0);
            // A local download is finished when its transfer is. One bound for a server has no
            // finish time yet, as its upload is still waiting at the gate.
            QCOMPARE(m_d->byId(a)->finishedAtMs.has_value(), setup != "dest");
            QVERIFY(!m_d->hasTransfer(a));
        }
    }

    void theUploadOfACompleteDownloadRunsAsWorkThenTheNextStarts() {
        make();
        const auto [a, b] = two(QString("nas"));
        // The upload needs a real file at the path the service computed, so the test writes one in
        // place of the facility before reporting completion.
        const QString path = *m_d->pathOf(*m_d->byId(a));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("video");
        f.close();
        m_f->report(a, E::complete);
        QCOMPARE(st(a), S::uploading);
        // With the transfer over and the upload held at the gate, the service must still count as
        // busy.
        QVERIFY(m_d->hasActive());
        m_uploader.gate->open();
        events();
        QCOMPARE(st(a), S::done);
        QCOMPARE(m_f->count("enqueue:" + b), 1);
        // itemFor() passes over a record whose file has gone to a server, although byId() still
        // finds it.
        QVERIFY(!m_d->itemFor("pa", "movie:1"));  // an uploaded download may be downloaded again
    }

    // --- the states of a download -----------------------------------------------------------

    void pausingAQueuedDownloadLeavesTheTransferAlone() {
        make();
        const auto [a, b] = two();
        QVERIFY(test::await(m_d->pause(b)));
        QCOMPARE(st(b), S::paused);
        QCOMPARE(st(a), S::running);
        QVERIFY(!m_f->calls.contains("pause:" + a));
        // Resumed while another runs: first in the queue, it starts next.
        const QString c = add("pa", "movie:3");
        QVERIFY(test::await(m_d->resume(b)));
        QCOMPARE(st(b), S::queued);
        QCOMPARE(m_d->queuePosition(*m_d->byId(b)), std::optional<int>(1));
        QCOMPARE(m_d->queuePosition(*m_d->byId(c)), std::optional<int>(2));
        m_f->report(a, E::complete);
        QCOMPARE(st(b), S::running);
        QCOMPARE(st(c), S::queued);
    }

    void aPausedTransferResumesAtTheByteOrRestartsFromZero_data() {
        QTest::addColumn<bool>("pauses");  // the facility can pause it
        QTest::newRow("paused by the facility") << true;
        QTest::newRow("the facility cannot pause it") << false;
    }
    void aPausedTransferResumesAtTheByteOrRestartsFromZero() {
        QFETCH(bool, pauses);
        make();
        const auto [a, b] = two();
        m_f->progress(a, 0.4, 1000);
        m_f->pauseAnswer = pauses;
        QVERIFY(test::await(m_d->pause(a)));
        // A pause the facility accepts is only a request: the record stays running until the
        // paused event arrives. A refused pause turns into a cancel, which the service must tell
        // apart from a foreign cancel, since that would delete the record.
        if (pauses) {
            QCOMPARE(st(a), S::running);  // until the facility says so
            m_f->report(a, E::paused);
        } else {
            QVERIFY(m_f->calls.contains("cancel:" + a));
            events();  // its cancelled event must not delete it
        }
        QCOMPARE(st(a), S::paused);
        // After a cancel the bytes are lost, so the progress falls back to 0 and the later resume
        // is a new task: two enqueues and no resume. After a true pause it is one of each.
        QCOMPARE(m_d->byId(a)->progress, pauses ? 0.4 : 0.0);
        QCOMPARE(st(b), S::running);  // the next one starts
        // Ends "b" to free the slot, so that resuming "a" runs it at once instead of queueing it.
        m_f->report(b, E::complete);
        QVERIFY(test::await(m_d->resume(a)));
        QCOMPARE(st(a), S::running);
        QCOMPARE(m_f->count("resume:" + a), pauses ? 1 : 0);
        QCOMPARE(m_f->count("enqueue:" + a), pauses ? 1 : 2);
    }

    void holdingTheQueueAndReleasingItResumesTheHeldTransferFirst_data() {
        QTest::addColumn<bool>("resumes");
        QTest::newRow("the facility resumes it") << true;
        QTest::newRow("the facility cannot: from zero") << false;
    }
    void holdingTheQueueAndReleasingItResumesTheHeldTransferFirst() {
        QFETCH(bool, resumes);
        make();
        const auto [a, b] = two();
        m_f->progress(a, 0.5, 1000);
        QVERIFY(test::await(m_d->setQueuePaused(true)));
        QCOMPARE(st(a), S::queued);
        // The held download is placed ahead of the others, so it is the first to go on when the
        // queue is released.
        QVERIFY(m_d->byId(a)->order < m_d->byId(b)->order);
        QVERIFY(m_f->calls.contains("pause:" + a));
        // The paused event of a held transfer must neither turn the record from queued to paused
        // nor start "b".
        m_f->report(a, E::paused);
        QCOMPARE(st(a), S::queued);
        QCOMPARE(m_f->count("enqueue:" + b), 0);
        // Saving is delayed and follows the manual clock, so time has to be moved on before the
        // file can show the change. The queue's pause is saved with it.
        m_clock->clock.advance(600);
        QVERIFY(test::waitFor([&] { return file().startsWith(R"({"paused":true,)"); }));
        m_f->resumeAnswer = resumes;
        QVERIFY(test::await(m_d->setQueuePaused(false)));
        events();
        QCOMPARE(st(a), S::running);
        QCOMPARE(m_f->count("resume:" + a), 1);
        // The resume is tried in both rows. When the facility refuses, the service falls back to a
        // new task from zero, which makes the second enqueue and clears the progress, and "a"
        // still goes before "b".
        QCOMPARE(m_f->count("enqueue:" + a), resumes ? 1 : 2);
        QCOMPARE(m_d->byId(a)->progress, resumes ? 0.5 : 0.0);
        QCOMPARE(m_f->count("enqueue:" + b), 0);
    }

    void thePlaybackHoldPausesWithoutStartingTheNext_data() {
        QTest::addColumn<bool>("resumes");
        QTest::newRow("resumed after playback") << true;
        QTest::newRow("not resumable: stays paused, the queue goes on") << false;
    }
    void thePlaybackHoldPausesWithoutStartingTheNext() {
        QFETCH(bool, resumes);
        make();
        const auto [a, b] = two();
        QVERIFY(test::await(m_d->pauseForPlayback()));
        QVERIFY(m_d->holdingForPlayback());
        m_f->report(a, E::paused);
        QCOMPARE(st(a), S::paused);
        QCOMPARE(m_f->count("enqueue:" + b), 0);
        // Even an explicit pump() must start nothing while the playback hold lasts.
        m_d->pump();
        QCOMPARE(m_f->count("enqueue:" + b), 0);
        m_clock->clock.advance(600);
        QVERIFY(test::waitFor([&] { return file().contains(R"("st":"paused")"); }));
        QVERIFY(file().startsWith(R"({"paused":false,)"));  // never saved as the user's pause
        m_f->resumeAnswer = resumes;
        QVERIFY(test::await(m_d->resumeAfterPlayback()));
        QVERIFY(!m_d->holdingForPlayback());
        // Unlike the release of the queue pause, a refused resume does not restart the download
        // from zero here: it stays paused for the user, and the slot goes to "b".
        QCOMPARE(st(a), resumes ? S::running : S::paused);
        QCOMPARE(m_f->count("enqueue:" + b), resumes ? 0 : 1);
    }

    void aHoldWithNothingRunningStartsTheQueueWhenReleased() {
        make();
        // The hold is taken before there is any transfer to pause, so it must also stop a download
        // that is added later from starting.
        QVERIFY(test::await(m_d->pauseForPlayback()));
        m_d->setActiveProfile(QString("pa"));
        const QString a = add("pa", "movie:1");
        QCOMPARE(st(a), S::queued);
        QVERIFY(test::await(m_d->resumeAfterPlayback()));
        QCOMPARE(st(a), S::running);
    }

    void deletingTheProfileStopsItsTransferAndKeepsTheRecord() {
        make();
        const auto [a, b] = two();
        // Detaching cancels the transfer but keeps the record, requeued from zero. The cancelled
        // event that follows must not delete it, which is why events() runs before the checks.
        QVERIFY(test::await(m_d->detachProfile("pa")));
        events();
        QVERIFY(!m_d->activeProfile());
        QCOMPARE(st(a), S::queued);
        QCOMPARE(m_d->byId(a)->progress, 0.0);
        QVERIFY(m_f->calls.contains("cancel:" + a));
        QCOMPARE(m_f->count("enqueue:" + b), 0);
        // itemsOutside() gives the records whose profile is not in the list, so both downloads of
        // "pa" count once only "pb" is named.
        QCOMPARE(m_d->itemsOutside({"pb"}).size(), 2);
        m_d->setActiveProfile(QString("pb"));
        m_d->pump();
        QCOMPARE(st(a), S::queued);
        m_d->setActiveProfile(QString("pa"));
        m_d->pump();
        QCOMPARE(st(a), S::running);
        // One enqueue from the first start and one from the restart: the cancelled task is not
        // resumed.
        QCOMPARE(m_f->count("enqueue:" + a), 2);
    }

    void onlyTheOpenProfilesQueueAdvances() {
        make();
        m_d->setActiveProfile(QString("pa"));
        const QString a = add("pa", "movie:1");
        // The same key under another profile is a record of its own and waits in that profile's
        // queue.
        const QString x = add("pb", "movie:1");
        const QString b = add("pa", "movie:2");
        QCOMPARE(st(a), S::running);
        QCOMPARE(st(x), S::queued);
        // The other profile opens: its queue waits for the running download.
        m_d->setActiveProfile(QString("pb"));
        m_d->pump();
        QCOMPARE(st(x), S::queued);
        // The slot is shared by all profiles. When it comes free, the profile open at that moment
        // gets it, so "x" starts and "b" waits although it belongs to the same profile as "a".
        m_f->report(a, E::complete);
        QCOMPARE(st(x), S::running);
        QCOMPARE(st(b), S::queued);
    }

    void aDownloadWithoutAnAddress_data() {
        QTest::addColumn<bool>("never");
        QTest::newRow("none can be had: it fails, the next starts") << true;
        QTest::newRow("not yet: it waits at the head") << false;
    }
    void aDownloadWithoutAnAddress() {
        QFETCH(bool, never);
        make();
        (never ? m_noAddress : m_notYet) << "movie:x";
        m_d->setActiveProfile(QString("pa"));
        const QString a = add("pa", "movie:x");
        const QString b = add("pa", "movie:2");
        // A download that waits for its address keeps its place at the head, so "b" is not let
        // past it. One that fails leaves the queue, and "b" runs.
        QCOMPARE(st(a), never ? S::failed : S::queued);
        QCOMPARE(st(b), never ? S::running : S::queued);
        QVERIFY(!m_f->calls.contains("enqueue:" + a));
    }

    void aRefusedTaskFailsAndTheNextStarts() {
        make();
        m_f->acceptEnqueue = false;
        const auto [a, b] = two();
        // "a" is refused while it is being added, which leaves the slot free, so "b" is tried as
        // soon as it is added and fails the same way. The single enqueue shows that a refused task
        // is not tried again.
        QCOMPARE(st(a), S::failed);
        QCOMPARE(st(b), S::failed);
        QVERIFY(!m_d->hasTransfer(a));
        QCOMPARE(m_f->count("enqueue:" + b), 1);
    }

    // A new copy is allowed when the old record has failed or its file has gone to a server. Every
    // other state still holds a local file or is on the way to one.
    void aSecondEnqueue_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("toServer");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("queued") << int(S::queued) << false << false;
        QTest::newRow("running") << int(S::running) << false << false;
        QTest::newRow("paused") << int(S::paused) << false << false;
        QTest::newRow("uploading") << int(S::uploading) << true << false;
        QTest::newRow("done here") << int(S::done) << false << false;
        QTest::newRow("failed") << int(S::failed) << false << true;
        QTest::newRow("uploaded") << int(S::done) << true << true;
    }
    void aSecondEnqueue() {
        QFETCH(int, status);
        QFETCH(bool, toServer);
        QFETCH(bool, allowed);
        make();
        OfflineItem i;
        i.id = "off1";
        i.profileId = "pa";
        i.key = "movie:1";
        i.status = S(status);
        if (toServer)
            i.destId = "nas";
        if (S(status) == S::done)
            i.finishedAtMs = Clock::nowMs();
        // place() puts the record in as it stands, so each state can be set up without running a
        // download through it.
        m_d->place(i);
        OfflineItem again;
        again.profileId = "pa";
        again.key = "movie:1";
        QCOMPARE(m_d->enqueue(again), allowed);
        again.profileId = "pb";
        QVERIFY(m_d->enqueue(again));  // another profile's copy is its own
    }

    void movingInTheQueue() {
        make();
        m_d->setActiveProfile(QString("pa"));
        // Takes the slot, so the next three stay queued and can be reordered.
        add("pa", "movie:0");  // running
        const QString a = add("pa", "movie:1"), b = add("pa", "movie:2"), c = add("pa", "movie:3");
        // Takes the order from the list the service gives out and leaves out the running download,
        // which has no place in the queue.
        auto order = [&] {
            QStringList ids;
            for (const OfflineItem &i : m_d->itemsFor("pa"))
                if (i.status == S::queued)
                    ids << i.id;
            return ids;
        };
        QCOMPARE(order(), QStringList({a, b, c}));
        // A move past either end changes nothing.
        m_d->move(a, -1);
        QCOMPARE(order(), QStringList({a, b, c}));
        m_d->move(c, +1);
        QCOMPARE(order(), QStringList({a, b, c}));
        m_d->move(c, -1);
        QCOMPARE(order(), QStringList({a, c, b}));
        // move() swaps with the entry that many places away and does not shift those in between:
        // from a, c, b the swap of "a" and "b" gives b, c, a, where a shift would give c, b, a.
        m_d->move(a, +2);
        QCOMPARE(order(), QStringList({b, c, a}));
        QCOMPARE(m_d->queuePosition(*m_d->byId(a)), std::optional<int>(3));
    }

    void removingStopsTheTransferAndDeletesTheFile_data() {
        QTest::addColumn<QString>("state");
        QTest::newRow("running") << "running";
        QTest::newRow("queued, held by the queue pause") << "held";
        QTest::newRow("done") << "done";
    }
    void removingStopsTheTransferAndDeletesTheFile() {
        QFETCH(QString, state);
        make();
        const auto [a, b] = two();
        if (state == "held") {
            QVERIFY(test::await(m_d->setQueuePaused(true)));
            // The record now reads as queued, but the facility still holds its paused task.
            // Removing it must cancel that task too, so the status alone does not tell whether
            // there is something to cancel.
            m_f->report(a, E::paused);
            QCOMPARE(st(a), S::queued);
        } else if (state == "done") {
            m_f->report(a, E::complete);
        }
        QDir().mkpath(DownloadService::dirIn(m_dir->path()));
        const QString path = *m_d->pathOf(*m_d->byId(a));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // Drops the calls made so far, so a cancel found below can only come from remove().
        m_f->calls.clear();
        QVERIFY(test::await(m_d->remove(a)));
        QVERIFY(!m_d->byId(a));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(m_f->calls.contains("cancel:" + a), state != "done");
    }

    void removeAllCancelsEveryTransfer() {
        make();
        const auto [a, b] = two();
        QVERIFY(test::await(m_d->removeAll()));
        QVERIFY(m_d->allItems().isEmpty());
        QVERIFY(m_f->calls.contains("cancel:" + a));
        // "b" never had a task, so there is nothing to cancel for it. Nor may it start in the slot
        // that the cancel of "a" frees while the rest is being removed.
        QVERIFY(!m_f->calls.contains("cancel:" + b));
        QCOMPARE(m_f->count("enqueue:" + b), 0);
    }

    // Queue places against the plain rule (the place in the profile's queue as the list shows
    // it) over equal orders, several profiles and records of every state in between.
    void queuePlacesFollowTheQueueOrder() {
        make();
        const S states[] = {S::queued, S::running, S::queued, S::paused, S::done, S::queued, S::failed};
        for (int n = 0; n < 60; ++n) {
            OfflineItem i;
            // 37 and 60 have no common factor, so all 60 ids differ: n = 0, 1, 2 gives off1000,
            // off1037, off1014.
            i.id = QString("off%1").arg(1000 + (n * 37) % 60);  // ids out of list order
            i.profileId = n % 3 ? "pa" : "pb";
            i.key = QString("movie:%1").arg(n);
            i.status = states[n % 7];
            // Only the values 0 to 4 occur, twelve records each, so ties have to be broken the
            // same way in the list, in queuePosition() and in queuePlaces().
            i.order = (n * 7) % 5;  // many equal orders
            QVERIFY(m_d->place(i));
        }
        const QHash<QString, int> places = m_d->queuePlaces();
        QHash<QString, int> seen;
        int queued = 0;
        for (const OfflineItem &i : m_d->allItems()) {
            if (i.status != S::queued) {
                QCOMPARE(m_d->queuePosition(i), std::nullopt);
                QVERIFY(!places.contains(i.id));
                continue;
            }
            ++queued;
            // Counts the queued records of each profile as the list passes them. Records in other
            // states take up no place.
            const int want = ++seen[i.profileId];
            QCOMPARE(m_d->queuePosition(i), std::optional<int>(want));
            QCOMPARE(places.value(i.id), want);
        }
        QCOMPARE(places.size(), queued);
        // Guards against a loop that checks next to nothing: three of the seven states are queued,
        // which makes 26 of the 60 records.
        QVERIFY(queued > 20);
    }

    void aStreamOfProgressWritesOnceWhenItPauses() {
        make();
        const auto [a, b] = two();
        // Gets the first save out of the way, so that the contents kept in "before" can only
        // change through progress.
        m_clock->clock.advance(600);
        QVERIFY(test::waitFor([&] { return file().contains(R"("st":"running")"); }));
        const QByteArray before = file();
        for (int k = 1; k <= 10; ++k) {
            // Ten reports 100 ms apart, the last at 10 / 20 = 0.5. Each comes before the file has
            // had its pause, so a second of them must leave it unchanged.
            m_f->progress(a, k / 20.0, 1000);
            m_clock->clock.advance(100);
        }
        // Gives a write that should not happen the time to show up before the file is compared.
        test::settle(50);
        QCOMPARE(file(), before);
        m_clock->clock.advance(600);
        QVERIFY(test::waitFor([&] { return file().contains(R"("p":0.5)"); }));
        QVERIFY(test::await(m_d->flush()));
    }

    // A download that reports without a pause still reaches the file while it runs, and its
    // last report is never lost: a flush or the service's end writes it.
    void progressReachesTheFileWhileReportsKeepComing() {
        make();
        const auto [a, b] = two();
        m_clock->clock.advance(600);
        QVERIFY(test::waitFor([&] { return file().contains(R"("st":"running")"); }));
        for (int k = 1; k <= 12; ++k) {  // four reports a second for three seconds
            m_f->progress(a, k / 40.0, 1000);
            m_clock->clock.advance(250);
            events();
        }
        const std::string key = a.toStdString();
        // Reads the saved progress of "a". The parser is told not to throw, so a missing or
        // incomplete file gives -1, as does a record without the field, and waitFor() tries again.
        const auto stored = [&] {
            const Json doc = Json::parse(file().toStdString(), nullptr, false);
            const Json *p = doc.is_object() && doc.contains("items") && doc["items"].contains(key)
                                ? &doc["items"][key]["p"]
                                : nullptr;
            return p && p->is_number() ? p->get<double>() : -1.0;
        };
        // The reports reach 12 / 40 = 0.3, and 0.1 is the fourth of them. The clock does not move
        // again after the loop, so the value must have been written while reports were still
        // coming.
        QVERIFY(test::waitFor([&] { return stored() >= 0.1; }));
        m_f->progress(a, 0.5, 1000);
        events();
        // The clock stands still here, so only flush() can have written the 0.5.
        QVERIFY(test::await(m_d->flush()));
        QVERIFY(file().contains(R"("p":0.5)"));
        m_f->progress(a, 0.75, 1000);
        events();
        QCOMPARE(m_d->byId(a)->progress, 0.75);
        // From here on m_f points to nothing, but the directory is still there and file() can read
        // what the service wrote as it ended.
        m_d.reset();  // the program ends before the next write was due
        QVERIFY(file().contains(R"("p":0.75)"));
        QVERIFY(file().contains(R"("st":"running")"));
    }

    // --- start -----------------------------------------------------------------------------

    void reconcileAtStart_data() {
        QTest::addColumn<QString>("st");
        QTest::addColumn<double>("p");
        QTest::addColumn<bool>("known");  // the facility still knows the task
        QTest::addColumn<bool>("onDisk");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("front");  // put at the front with progress 0
        QTest::newRow("uploading") << "uploading" << 1.0 << false << true << "failed" << false;
        QTest::newRow("running, known") << "running" << 0.5 << true << false << "running" << false;
        // Without a task, a record counts as done only when its progress is 1 and the file is
        // there. If either is missing, as in the next two rows, it starts again from zero at the
        // front.
        QTest::newRow("running, progress 1, file on disk") << "running" << 1.0 << false << true << "done" << false;
        QTest::newRow("running, half, file on disk") << "running" << 0.5 << false << true << "queued" << true;
        QTest::newRow("running, progress 1, no file") << "running" << 1.0 << false << false << "queued" << true;
        QTest::newRow("paused, known") << "paused" << 0.3 << true << false << "paused" << false;
        // A paused download whose task is gone stays paused and keeps its order; it is not put
        // back in the queue by itself.
        QTest::newRow("paused, unknown") << "paused" << 0.3 << false << false << "paused" << false;
        QTest::newRow("paused, progress 1, file on disk") << "paused" << 1.0 << false << true << "done" << false;
        QTest::newRow("queued, held task known") << "queued" << 0.2 << true << false << "queued" << false;
        QTest::newRow("done stays") << "done" << 1.0 << false << true << "done" << false;
    }
    void reconcileAtStart() {
        // This local name hides the st() helper, so the status is compared by its name further
        // down.
        QFETCH(QString, st);
        QFETCH(double, p);
        QFETCH(bool, known);
        QFETCH(bool, onDisk);
        QFETCH(QString, after);
        QFETCH(bool, front);
        // make() is not used, because the file and the facility's known tasks must both be there
        // before init() runs.
        m_dir = std::make_unique<QTemporaryDir>();
        const QString dir = DownloadService::dirIn(m_dir->path());
        QDir().mkpath(dir);
        const qint64 mtime = 1767000000000;
        if (onDisk) {
            QFile f(dir + "/off1.mp4");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("video");
            // The buffer is written out before the time is set; a later write on close would give
            // the file a new modification time.
            f.flush();
            f.setFileTime(QDateTime::fromMSecsSinceEpoch(mtime), QFileDevice::FileModificationTime);
        }
        Json doc = Json::parse(R"({"items":{}})");
        // The record starts with an upload progress of 0.4, so the later check for 0 shows a real
        // reset. Its order 5 puts it ahead of off2 with 7.
        doc["items"]["off1"] = Json::parse(R"({"id":"off1","profile":"pa","key":"movie:1","item":"movie:1","title":"T",)"
                                           R"("file":"off1.mp4","ord":5,"up":0.4})");
        doc["items"]["off1"]["st"] = st.toStdString();
        doc["items"]["off1"]["p"] = p;
        doc["items"]["off2"] = Json::parse(R"({"id":"off2","profile":"pa","key":"movie:2","item":"movie:2","title":"T",)"
                                           R"("file":"off2.mp4","ord":7,"st":"queued"})");
        QFile f(m_dir->filePath("offline.json"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(doc.dump()));
        f.close();
        m_d = std::make_unique<DownloadService>();
        auto fac = std::make_unique<test::FakeDownloadFacility>();
        m_f = fac.get();
        if (known)
            m_f->tasks.insert("off1", taskOf("off1"));
        m_d->setFacility(std::move(fac));
        QVERIFY(test::await(m_d->init(m_dir->path())));
        const OfflineItem i = *m_d->byId("off1");
        QCOMPARE(offlineStatusName(i.status), after);
        QCOMPARE(m_d->hasTransfer("off1"), known);
        if (front) {
            QCOMPARE(i.progress, 0.0);
            // The order -1 lies below the 5 and 7 in the file, so the restarted download comes
            // before off2.
            QCOMPARE(i.order, qint64(-1));
            QCOMPARE(m_d->queuePosition(i), std::optional<int>(1));
        } else if (after != "failed") {
            QCOMPARE(i.order, qint64(5));
        }
        if (st == "uploading")
            QCOMPARE(i.uploadProgress, 0.0);
        // A download found complete at start takes its finish time from the file's modification
        // time. The "done stays" row is left out, since its record was saved without a finish
        // time.
        if (after == "done" && st != "done")
            QCOMPARE(i.finishedAtMs, std::optional<qint64>(mtime));
        QCOMPARE(m_f->calls.count("enqueue:off1"), 0);  // init starts nothing
        // The next pump goes on with a held task instead of a new one.
        if (st == "queued") {
            // The address and the open profile are set only now, after the check that init() has
            // started nothing by itself.
            m_d->streamUrlFor = [](const OfflineItem &) { return std::optional<QString>("http://127.0.0.1:9/x"); };
            m_d->setActiveProfile(QString("pa"));
            m_d->pump();
            QCOMPARE(m_f->count("resume:off1"), 1);
        }
    }
};

// Runs the tests with an event loop but without a GUI. The moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDownloadService)
#include "tst_download_service.moc"
