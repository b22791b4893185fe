// Finished downloads sent on to real lighttpd WebDAV and ProFTPD servers on 127.0.0.1 (names,
// aborts, restarts, refusals), the retention and the clean-up of failed downloads on the manual
// clock, and the purge on the queue file alone.
#include "features/download_service.h"

#include "core/clock.h"
#include "core/http_server.h"
#include "support/fake_download_facility.h"
#include "support/server_harness.h"
#include "support/test_support.h"
#include "support/thread_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace vexo;
using S = OfflineStatus;
using E = DownloadTaskStatus;

namespace {

// One day in the milliseconds used by the clock and the stored times. It must be 64-bit: the 30 *
// kDay below is 2,592,000,000, more than a 32-bit int holds.
constexpr qint64 kDay = 86'400'000;

// Hands back just what the constructor was given, so a test can pair a running server with a wrong
// password or an address where nothing needs to listen.
class Destination : public UploadDestination {
public:
    Destination(MediaConnection server, QString secret, UploadProtocol protocol)
        : m_server(std::move(server)), m_secret(std::move(secret)), m_protocol(protocol) {}
    QString name() const override { return m_server.name(); }
    UploadProtocol protocol() const override { return m_protocol; }
    // Finishes without waiting. The explicit optional means that even an empty secret arrives as a
    // value and not as "no secret".
    QCoro::Task<std::optional<QString>> loadSecret() const override { co_return std::optional<QString>(m_secret); }
    MediaConnection server() const override { return m_server; }

private:
    MediaConnection m_server;
    QString m_secret;
    UploadProtocol m_protocol;
};

// The default uploader, telling when an upload has ended either way.
class WatchedUploader : public NetworkUploader {
public:
    // Mutable because upload() is const. It keeps counting over the whole test run, so a test
    // compares it with a value taken beforehand and never with a fixed number.
    mutable int ended = 0;
    QCoro::Task<> upload(std::shared_ptr<const UploadDestination> d, QString file, QString name, QString folder,
                         UploadProgress onProgress, UploadCancelled isCancelled) const override {
        // Lives in the coroutine frame, so the count goes up on a normal end, on an exception and
        // when the frame is destroyed early. A plain increment after the co_await would miss the
        // last two.
        struct Count {
            int &n;
            ~Count() { ++n; }
        } count{ended};
        co_await DefaultNetworkUploader::instance().upload(std::move(d), std::move(file), std::move(name), std::move(folder),
                                                           std::move(onProgress), std::move(isCancelled));
    }
};

// Makes bytes that show lost, repeated or shifted blocks. Byte i is (i * 131 + seed) % 251, so
// seed 7 starts 7, 138, 18. The sequence repeats after 251 bytes, which divides no power of two: a
// shift of 1024 bytes moves it by 20 places and the comparison fails. Different small seeds give
// files that differ from the first byte.
QByteArray pattern(qint64 size, int seed) {
    // Left uninitialized because the loop writes each byte; filling hundreds of megabytes twice
    // would just cost time.
    QByteArray b(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        b[i] = char((i * 131 + seed) % 251);
    return b;
}

// A file that can't be opened gives the text "<missing>" rather than empty bytes, so a comparison
// fails with a telling value and a missing file is not taken for an empty one.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Creates the parent folders, replaces what was in the file, and is true when all bytes were
// taken. The QFile closes on return, so the next reader sees the content.
bool writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The names of this process's threads, as the system shows them.
void openUp(const QString &root) { QProcess::execute(QStringLiteral("chmod"), {"-R", "a+rwX", root}); }

// One home server of either kind, signed in.
struct Server {
    // start() fills one of these two pointers and the other stays null. The other methods test dav
    // and otherwise use ftp, so they may be called only after start().
    std::unique_ptr<test::WebdavServer> dav;
    std::unique_ptr<test::FtpServer> ftp;
    QString root() const { return dav ? dav->root() : ftp->root(); }
    // Each kind other than "webdav" starts the FTP server. The pointer is set before the server
    // starts, so error() can still be asked after a failed start.
    bool start(const QString &kind) {
        if (kind == "webdav") {
            dav = std::make_unique<test::WebdavServer>(test::WebdavServer::Options{.user = "vexo", .password = "pw"});
            return dav->start();
        }
        ftp = std::make_unique<test::FtpServer>();
        return ftp->start();
    }
    QString error() const { return dav ? dav->error() : ftp->error(); }
    // Describes the running server under the id "srv", the one id that the lookup set in make()
    // knows. Without a password the server's own is used; a test passes another to have the
    // sign-in refused.
    std::shared_ptr<UploadDestination> destination(std::optional<QString> password = std::nullopt) const {
        MediaConnection::Fields f;
        f.id = "srv";
        f.name = "Home";
        f.type = dav ? MediaSourceType::webdav : MediaSourceType::ftp;
        f.host = "127.0.0.1";
        f.port = dav ? dav->port() : ftp->port();
        f.username = QString("vexo");
        const QString secret = password.value_or(dav ? QString("pw") : ftp->options().password);
        return std::make_shared<Destination>(MediaConnection(f), secret, dav ? UploadProtocol::webdav : UploadProtocol::ftp);
    }
};

}  // namespace

// Each test builds a service over a temporary folder with make(), queues items with add() and
// plays the transfer with complete(); the service then uploads through the watched uploader.
// ended() waits for the outcome, and the test compares the item, the local file and the server's
// folder.
class TestDownloadUpload : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Must go before the folder, the facility pointer and the destination it works with are
    // replaced; make() and cleanup() both reset it first.
    std::unique_ptr<DownloadService> m_d;
    // Not owned: make() moves the facility into the service, so this pointer is valid only as long
    // as that service lives.
    test::FakeDownloadFacility *m_f = nullptr;
    WatchedUploader m_uploader;
    // What the service gets for the id "srv" at the time it asks. A test sets it before the
    // download completes; until then it is null.
    std::shared_ptr<UploadDestination> m_dest;

    // Starts a service over a folder. Without an argument the folder is new and empty. With the
    // text of a queue file an existing folder is kept, downloads included, and the text is written
    // as offline.json before the service loads it, which is how the tests play a restart.
    void make(const QByteArray &file = {}) {
        // The old service ends before its queue file is replaced, so nothing it still writes can
        // land on top of the new content.
        m_d.reset();
        // An empty argument asks for a fresh folder; a given file must stay with the downloads
        // already there, or a retry after the restart would find no file.
        if (!m_dir || file.isEmpty())
            m_dir = std::make_unique<QTemporaryDir>();
        if (!file.isEmpty())
            QVERIFY(writeFile(m_dir->filePath("offline.json"), file));
        m_d = std::make_unique<DownloadService>();
        auto f = std::make_unique<test::FakeDownloadFacility>();
        // The raw pointer is taken before the move, as the unique_ptr is null afterwards.
        m_f = f.get();
        m_d->setFacility(std::move(f));
        // Nothing has to answer at this address, because complete() writes the downloaded bytes
        // itself.
        m_d->streamUrlFor = [](const OfflineItem &i) { return std::optional<QString>("http://127.0.0.1:9/" + i.key); };
        // Any other id gives null, which stands for a server that has been deleted. m_dest is read
        // at each call, so a test may set it before or after make().
        m_d->destinationById = [this](const QString &id) { return id == "srv" ? m_dest : nullptr; };
        m_d->uploader = &m_uploader;
        QVERIFY(test::await(m_d->init(m_dir->path())));
        // The same profile that episode() puts in its items, so they can start at once. Without an
        // active profile they stay queued, which one test below relies on.
        m_d->setActiveProfile(QString("pa"));
    }
    // Builds season 1, episode 2 of "Show" whatever the key is. The remote name is therefore "Show
    // S1E2.mkv" for each item, so two uploads to the same folder collide on purpose.
    OfflineItem episode(const QString &key, std::optional<QString> dest) {
        OfflineItem i;
        i.profileId = "pa";
        i.key = key;
        i.itemKey = "series:9";
        i.title = "Show";
        i.containerExtension = "mkv";
        i.episode = OfflineItem::episodeJson("41", 1, 2, "Pilot", "mkv");
        // Without a destination the item stays a local download and ends as done when its transfer
        // completes.
        i.destId = dest;
        if (dest)
            i.destFolder = "Shows/Drama";
        return i;
    }
    // Queues an episode and returns its id, or an empty string when the service refuses it.
    // enqueue() does not give the id back, so it is looked up by key.
    QString add(const QString &key, std::optional<QString> dest = QString("srv")) {
        if (!m_d->enqueue(episode(key, dest)))
            return {};
        // A key can be in the list twice, once sent and once downloaded again. The id that sorts
        // last as text is taken as the newest.
        QString newest;
        for (const OfflineItem &x : m_d->allItems())
            if (x.key == key && x.id > newest)
                newest = x.id;
        return newest;
    }
    // An unknown id gives the status of a default item instead of a crash, so a test that cares
    // whether the item is gone must ask byId() itself.
    S st(const QString &id) { return m_d->byId(id).value_or(OfflineItem{}).status; }
    // Both optionals are dereferenced unchecked: the item must exist and have a path. Tests that
    // look at the file after the item is gone or sent take the path beforehand.
    QString local(const QString &id) { return *m_d->pathOf(*m_d->byId(id)); }
    // The facility "transfers" the bytes and reports the task complete.
    void complete(const QString &id, const QByteArray &bytes) {
        // The file has to be in place before the report, since the report makes the service look
        // for it and start the upload.
        QVERIFY(writeFile(local(id), bytes));
        m_f->report(id, E::complete);
    }
    // True once the item is neither running nor uploading, and also when it is gone. It says
    // nothing about success, so callers check the status next. Running is waited out too, as the
    // change to uploading need not have happened when the report returns.
    bool ended(const QString &id) {
        return test::waitFor([&] { return !m_d->byId(id) || (st(id) != S::uploading && st(id) != S::running); });
    }

private Q_SLOTS:
    void cleanup() {
        // Pending queue writes are finished while the folder still exists; after that the service
        // goes before the folder and the destination it uses. A test that made no service has
        // nothing to flush.
        if (m_d)
            test::await(m_d->flush());
        m_d.reset();
        m_dir.reset();
        m_dest.reset();
    }

    // --- real servers -----------------------------------------------------------------------

    void anUploadArrivesWholeAndASecondTakesAFreeName_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("webdav") << "webdav";
        QTest::newRow("ftp") << "ftp";
    }
    // Covers the full way of one item: running, complete, uploaded, done. A second download of the
    // same episode then meets the first file's name on the server.
    void anUploadArrivesWholeAndASecondTakesAFreeName() {
        QFETCH(QString, kind);
        Server server;
        QVERIFY2(server.start(kind), qPrintable(server.error()));
        // Opens the whole tree to every user, so that a server process under another account can
        // also create folders and files in it.
        openUp(server.root());
        m_dest = server.destination();
        make();
        test::LogCapture log;
        // Three megabytes and 11 bytes, so the last block is a partial one and a transfer that
        // drops the remainder is noticed.
        const QByteArray first = pattern(3 * 1024 * 1024 + 11, 7);
        const QString a = add("ep:41");
        QCOMPARE(st(a), S::running);
        // Taken now because a successful upload removes the local file, and its absence is checked
        // below.
        const QString aFile = local(a);
        complete(a, first);
        QVERIFY(ended(a));
        QCOMPARE(st(a), S::done);
        const QString remote = server.root() + "/Shows/Drama/";
        QCOMPARE(readAll(remote + "Show S1E2.mkv"), first);
        QVERIFY(!QFileInfo::exists(aFile));
        QCOMPARE(m_d->byId(a)->uploadProgress, 1.0);
        QVERIFY(m_d->byId(a)->finishedAtMs);
        // The record stays in the list after sending but no longer offers a local file.
        QVERIFY(!m_d->fileOf(*m_d->byId(a)));

        // Sent, it may be downloaded again; that copy never replaces the first one.
        const QByteArray second = pattern(1024 * 1024 + 3, 9);
        const QString b = add("ep:41");
        QVERIFY(!b.isEmpty());
        QCOMPARE(st(b), S::running);
        complete(b, second);
        QVERIFY(ended(b));
        QCOMPARE(st(b), S::done);
        // Read again after the second upload: the first file must still hold its own bytes, while
        // the second took the next free number.
        QCOMPARE(readAll(remote + "Show S1E2.mkv"), first);
        QCOMPARE(readAll(remote + "Show S1E2 (2).mkv"), second);
        QVERIFY(!log.contains("upload failed"));
    }

    void removingAnUploadAbortsItAndLeavesNothing_data() { anUploadArrivesWholeAndASecondTakesAFreeName_data(); }
    // An upload removed halfway must stop, leave no partial file behind and free the queue for the
    // next item.
    void removingAnUploadAbortsItAndLeavesNothing() {
        QFETCH(QString, kind);
        Server server;
        QVERIFY2(server.start(kind), qPrintable(server.error()));
        openUp(server.root());
        m_dest = server.destination();
        make();
        test::LogCapture log;
        const QString a = add("ep:41");
        // Waits behind the first item and has no destination, so its turning to running shows that
        // the queue moved on.
        const QString next = add("ep:42", std::nullopt);
        // Large enough that the upload is still under way when the first progress is seen; a small
        // file could be finished before remove() is called.
        complete(a, pattern(256 * 1024 * 1024, 3));
        QVERIFY(test::waitFor([&] { return m_d->byId(a) && m_d->byId(a)->uploadProgress > 0; }));
        // Taken before remove(), so the wait below can be met only by the end of this upload and
        // not by one from an earlier test.
        const int before = m_uploader.ended;
        QVERIFY(test::await(m_d->remove(a)));
        QVERIFY(!m_d->byId(a));
        // The item leaves the list without proof that the transfer has stopped. The server's
        // folder is looked at only after the uploader has ended, plus a short pause for the server
        // itself.
        QVERIFY(test::waitFor([&] { return m_uploader.ended > before; }));
        test::settle(200);
        // Hidden files are listed as well, so a temporary file with a leading dot counts as a
        // leftover.
        const QStringList left = QDir(server.root() + "/Shows/Drama").entryList(QDir::Files | QDir::Hidden);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(", ")));
        // An upload the user removed is not a failure and writes no line under this prefix.
        QVERIFY2(!log.contains("[Vexo][offline]"), qPrintable(log.lines().join("\n")));
        QCOMPARE(st(next), S::running);  // the removal started the queue
    }

    void aWrongPasswordFailsAndKeepsTheFile_data() { anUploadArrivesWholeAndASecondTakesAFreeName_data(); }
    // A refused sign-in ends the item as failed with the cause "auth" in the log, and the
    // downloaded file stays, so a retry need not fetch it again.
    void aWrongPasswordFailsAndKeepsTheFile() {
        QFETCH(QString, kind);
        Server server;
        QVERIFY2(server.start(kind), qPrintable(server.error()));
        openUp(server.root());
        m_dest = server.destination(QString("wrong"));
        make();
        test::LogCapture log;
        const QString a = add("ep:41");
        const QString b = add("ep:42", std::nullopt);
        complete(a, "video bytes");
        QVERIFY(ended(a));
        QCOMPARE(st(a), S::failed);
        QVERIFY(log.contains("[Vexo][offline] upload failed: auth"));
        QCOMPARE(readAll(local(a)), QByteArray("video bytes"));
        // The failed upload doesn't block the queue: the next item has started.
        QCOMPARE(st(b), S::running);
    }

    void anUploadCutByARestartIsRetriedFromTheKeptFile() {
        Server server;
        QVERIFY2(server.start("webdav"), qPrintable(server.error()));
        openUp(server.root());
        m_dest = server.destination();
        // Made here because the video must lie in the download folder before the service loads the
        // record; make() keeps a folder that exists when it is given a file.
        m_dir = std::make_unique<QTemporaryDir>();
        const QString dir = DownloadService::dirIn(m_dir->path());
        QVERIFY(writeFile(dir + "/off1.mkv", "kept video"));
        // The record was saved in the middle of an upload: the download complete (p 1.0), the
        // upload at 0.4. Loading turns "uploading" into failed and sets the upload progress back
        // to 0, as the transfer can't be continued.
        make(R"({"items":{"off1":{"id":"off1","profile":"pa","key":"ep:41","item":"series:9","title":"Show",)"
             R"("file":"off1.mkv","ext":"mkv","ep":{"id":"41","season":1,"number":2},"ord":1,"st":"uploading","p":1.0,)"
             R"("b":10,"up":0.4,"dst":"srv","dstF":"Shows"}}})");
        QCOMPARE(st("off1"), S::failed);
        QCOMPARE(m_d->byId("off1")->uploadProgress, 0.0);
        // The awaited retry covers the whole upload, so the status can be compared right after it
        // without ended().
        QVERIFY(test::await(m_d->retryUpload("off1")));
        QCOMPARE(st("off1"), S::done);
        QCOMPARE(readAll(server.root() + "/Shows/Show S1E2.mkv"), QByteArray("kept video"));
        QVERIFY(!QFileInfo::exists(dir + "/off1.mkv"));
    }

    // The app quits the way it does (its queue saved, then the event loop ends) while an upload
    // runs: the transfer stops with the loop, leaves nothing half-written on the server and keeps
    // the file; the next start shows it failed (an upload never survives a restart) and a retry
    // sends it whole.
    void aQuitMidUploadEndsItAndARetryNextTimeSendsItWhole_data() { anUploadArrivesWholeAndASecondTakesAFreeName_data(); }
    void aQuitMidUploadEndsItAndARetryNextTimeSendsItWhole() {
        QFETCH(QString, kind);
        Server server;
        QVERIFY2(server.start(kind), qPrintable(server.error()));
        openUp(server.root());
        m_dest = server.destination();
        make();
        const QString id = add("ep:41");
        QVERIFY(!id.isEmpty());
        QVERIFY(test::waitFor([&] { return st(id) == S::running; }));
        // Big enough to be still in transfer when the first progress signal asks for the quit.
        const QByteArray bytes = pattern(192 * 1024 * 1024, 3);
        // Progress is signalled many times. This is set before the flush, so a signal that arrives
        // while the flush is awaited returns at once instead of quitting a second time.
        bool quitAsked = false;
        // The service is also the context object, so the connection, whose lambda refers to locals
        // of this test, ends with the service.
        QObject::connect(m_d.get(), &DownloadService::progressed, m_d.get(), [&](const QString &which) {
            if (which != id || quitAsked || m_d->byId(id)->uploadProgress <= 0)
                return;
            quitAsked = true;
            QVERIFY(test::await(m_d->flush()));
            QCoreApplication::quit();
        });
        // From inside the loop, so the quit always finds it running.
        QTimer::singleShot(0, m_d.get(), [&] { complete(id, bytes); });
        // A backstop: if no progress ever comes the loop still ends, and the check of quitAsked
        // fails instead of the test hanging.
        QTimer::singleShot(test::kHangMs, QCoreApplication::instance(), &QCoreApplication::quit);
        QCoreApplication::exec();
        QVERIFY(quitAsked);
        // QThread::wait() returns once the thread's work is over; the system thread leaves a moment later.
        QVERIFY2(test::waitFor([&] { return !test::threadNames().contains("vexo-upload"); }, 5000), qPrintable(test::threadNames().join(',')));
        const QString remote = server.root() + "/Shows/Drama/Show S1E2.mkv";
        // Nothing may stand under the final name after the cut, or the retry would have to take
        // "Show S1E2 (2).mkv".
        QVERIFY(!QFileInfo::exists(remote));
        const QString kept = local(id);
        QCOMPARE(QFileInfo(kept).size(), bytes.size());

        // Read while the old service still exists. make() then ends that service and writes
        // exactly these bytes back, so the next start sees the queue as it was at the quit.
        const QByteArray saved = readAll(m_dir->filePath("offline.json"));
        make(saved);  // the next start, over the same folder
        QCOMPARE(st(id), S::failed);
        QVERIFY(test::await(m_d->retryUpload(id)));
        QCOMPARE(st(id), S::done);
        // The size goes first, so a short file fails with two numbers before the contents are
        // compared.
        QCOMPARE(QFileInfo(remote).size(), bytes.size());
        QVERIFY(readAll(remote) == bytes);
        QVERIFY(!QFileInfo::exists(kept));
    }

    // A WebDAV server out of space answers 507 to the PUT (a scripted one: a real server with a
    // full disk is hard to set up here). The item keeps that cause through a restart, and a
    // retry that goes through clears it.
    void aFullServerIsKeptAsTheCauseUntilARetryGoesThrough() {
        HttpServer dav;
        QVERIFY(dav.listen());
        // Both are captured by reference: the test turns full off later, and the same server then
        // accepts the PUT and keeps its body in stored.
        bool full = true;
        QByteArray stored;
        dav.setFallback([&](HttpExchange *ex) {
            const QByteArray method = ex->request().method;
            if (method == "PUT") {
                if (full) {
                    ex->respond(507);
                    return;
                }
                stored = ex->request().body;
                ex->respond(201);
            } else {
                // Enough of WebDAV for an upload to reach its PUT: folders can be created (201), a
                // looked-up name doesn't exist (404), and whatever else is asked succeeds without
                // content (204).
                ex->respond(method == "MKCOL" ? 201 : method == "PROPFIND" ? 404 : 204);
            }
        });
        MediaConnection::Fields f;
        f.id = "srv";
        f.name = "Home";
        f.type = MediaSourceType::webdav;
        f.host = "127.0.0.1";
        f.port = dav.port();
        f.username = QString("vexo");
        m_dest = std::make_shared<Destination>(MediaConnection(f), QString("pw"), UploadProtocol::webdav);
        make();
        test::LogCapture log;
        const QString a = add("ep:41");
        complete(a, "video bytes");
        QVERIFY(ended(a));
        QCOMPARE(st(a), S::failed);
        // The cause is "http-" and the status code, the same text the log line carries.
        QCOMPARE(m_d->byId(a)->uploadError, QString("http-507"));
        QVERIFY(log.contains("[Vexo][offline] upload failed: http-507"));

        // A restart reads the cause back from the queue file.
        QVERIFY(test::await(m_d->flush()));
        QFile file(m_dir->filePath("offline.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        file.close();
        // Checked in the raw text as well, so the restart below is known to read the cause from
        // the file and not from memory.
        QVERIFY2(saved.contains(R"("upE":"http-507")"), saved.constData());
        make(saved);
        QCOMPARE(st(a), S::failed);
        QCOMPARE(m_d->byId(a)->uploadError, QString("http-507"));

        full = false;
        QVERIFY(test::await(m_d->retryUpload(a)));
        QCOMPARE(st(a), S::done);
        QCOMPARE(stored, QByteArray("video bytes"));
        // Cleared by the success; otherwise a finished item would still carry the reason of its
        // earlier failure.
        QCOMPARE(m_d->byId(a)->uploadError, QString());
    }

    // Records of builds without the cause read as before; a cause of another type is left out,
    // the record kept.
    void theUploadCauseIsOptionalInTheRecord() {
        Json rec = Json::parse(R"({"id":"off1","profile":"pa","key":"ep:41","item":"series:9","title":"Show",)"
                               R"("file":"off1.mkv","st":"failed","dst":"srv"})");
        std::optional<OfflineItem> o = OfflineItem::fromJson(rec);
        QVERIFY(o);
        QCOMPARE(o->uploadError, QString());
        // An empty cause is not written at all, so records without one keep their old form.
        QVERIFY(!o->toJson().contains("upE"));
        // A number where text is expected: the field is dropped and the rest of the record is
        // still read.
        rec["upE"] = 507;
        o = OfflineItem::fromJson(rec);
        QVERIFY(o);
        QCOMPARE(o->uploadError, QString());
        rec["upE"] = "http-507";
        QCOMPARE(OfflineItem::fromJson(rec)->toJson()["upE"], Json("http-507"));
    }

    // --- without a server -------------------------------------------------------------------

    void aRetryWithoutTheFileDownloadsAgainFirst() {
        make();
        // With no active profile nothing starts, so both items stay queued and their positions can
        // be compared.
        m_d->setActiveProfile(std::nullopt);
        const QString q = add("ep:50", std::nullopt);
        const QString a = add("ep:41");
        // byId() gives a copy; the changes take effect when place() puts it back. Progress 1
        // claims a finished download, but no file was ever written for it.
        OfflineItem failed = *m_d->byId(a);
        failed.status = S::failed;
        failed.progress = 1;
        m_d->place(failed);
        QVERIFY(test::await(m_d->retryUpload(a)));
        QCOMPARE(st(a), S::queued);
        QCOMPARE(m_d->byId(a)->progress, 0.0);
        // The retry goes to the front: the other item was queued first but moves to place 2.
        QCOMPARE(m_d->queuePosition(*m_d->byId(a)), std::optional<int>(1));
        QCOMPARE(m_d->queuePosition(*m_d->byId(q)), std::optional<int>(2));
    }

    void noDestinationOrNoFileFailsWithoutALogLine_data() {
        QTest::addColumn<QString>("dest");
        QTest::addColumn<bool>("withFile");
        QTest::newRow("server gone") << "deleted" << true;
        QTest::newRow("file gone") << "srv" << false;
    }
    // Both rows must fail before the uploader is used: "deleted" has no destination, and "file
    // gone" has a destination but nothing to send.
    void noDestinationOrNoFileFailsWithoutALogLine() {
        QFETCH(QString, dest);
        QFETCH(bool, withFile);
        MediaConnection::Fields f;
        f.id = "srv";
        f.type = MediaSourceType::webdav;
        f.host = "127.0.0.1";
        f.port = 9;
        m_dest = std::make_shared<Destination>(MediaConnection(f), QString(), UploadProtocol::webdav);
        make();
        test::LogCapture log;
        const int before = m_uploader.ended;
        const QString a = add("ep:41", dest);
        if (withFile)
            QVERIFY(writeFile(local(a), "x"));
        // Reported directly, because complete() would write the file that one row needs to be
        // missing.
        m_f->report(a, E::complete);
        QVERIFY(ended(a));
        QCOMPARE(st(a), S::failed);
        QVERIFY2(!log.contains("upload failed"), qPrintable(log.lines().join("\n")));
        // An unchanged count shows that no upload ran and ended here.
        QCOMPARE(m_uploader.ended, before);
    }

    void aTakenNameGetsTheNextNumber_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("result");
        QTest::newRow("free") << "Show S1E2.mkv" << QStringList{"Other.mkv"} << "Show S1E2.mkv";
        QTest::newRow("taken") << "Show S1E2.mkv" << QStringList{"Show S1E2.mkv"} << "Show S1E2 (2).mkv";
        QTest::newRow("two taken") << "Show S1E2.mkv" << QStringList{"Show S1E2.mkv", "Show S1E2 (2).mkv"} << "Show S1E2 (3).mkv";
        QTest::newRow("other case") << "Film.mp4" << QStringList{"FILM.MP4"} << "Film (2).mp4";
        QTest::newRow("no extension") << "Film" << QStringList{"Film"} << "Film (2)";
    }
    // Numbers start at 2 and go before the extension. With "Show S1E2.mkv" and "Show S1E2 (2).mkv"
    // taken the result is "Show S1E2 (3).mkv". Letter case is ignored, so "FILM.MP4" blocks
    // "Film.mp4", and a name without an extension gets the number at its end.
    void aTakenNameGetsTheNextNumber() {
        QFETCH(QString, name);
        QFETCH(QStringList, taken);
        QFETCH(QString, result);
        QCOMPARE(DownloadService::freeName(name, taken), result);
    }

    // --- retention on the manual clock ------------------------------------------------------

    void aFinishedDownloadLivesTheLongerOfTheRetentionAndItsOwnDays_data() {
        QTest::addColumn<int>("queuedUnder");  // retention when queued; 0: a record without keep days
        QTest::addColumn<int>("retention");    // applied after it finished
        QTest::addColumn<int>("livesDays");
        // A record without keep days of its own counts as 7, so the longer of 1 and 7 applies. The
        // next rows give the longer of 7 and 30, and of 60 and 7.
        QTest::newRow("retention 1, no keep days") << 0 << 1 << 7;
        QTest::newRow("queued under 30, dropped to 7") << 30 << 7 << 30;
        QTest::newRow("queued under 7, raised to 60") << 7 << 60 << 60;
    }
    void aFinishedDownloadLivesTheLongerOfTheRetentionAndItsOwnDays() {
        QFETCH(int, queuedUnder);
        QFETCH(int, retention);
        QFETCH(int, livesDays);
        // Set up before make(), so the service's times and its minute timer run on the manual
        // clock from the start.
        ManualClockScope clock;
        make();
        // Applied before the item is queued, because the item takes its keep days from the
        // retention in force at that time.
        if (queuedUnder)
            m_d->applyRetentionDays(queuedUnder);
        const QString a = add("ep:41", std::nullopt);
        if (!queuedUnder) {
            OfflineItem i = *m_d->byId(a);
            i.keepDays = 0;
            m_d->place(i);
        }
        complete(a, "video");
        QCOMPARE(st(a), S::done);
        const QString file = local(a);
        m_d->applyRetentionDays(retention);
        QCOMPARE(m_d->retentionDays(), retention);
        // One minute before the end, for 7 days 604,740,000 ms, the item must still be there. Two
        // more minutes then pass the limit by one minute, which leaves room for a purge that runs
        // once a minute.
        clock.clock.advance(livesDays * kDay - 60'000);
        QVERIFY(m_d->byId(a));
        clock.clock.advance(2 * 60'000);  // the minute's purge
        QVERIFY(!m_d->byId(a));
        QVERIFY(!QFileInfo::exists(file));
    }

    void theRetentionIsClampedAndTheSameValueWritesNothing_data() {
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("stored");
        QTest::newRow("0") << 0 << 1;
        QTest::newRow("5000") << 5000 << 3650;
        QTest::newRow("30") << 30 << 30;
    }
    // The days are held between 1 and 3650. Applying a value that comes to the one in force must
    // not signal a change or write the file.
    void theRetentionIsClampedAndTheSameValueWritesNothing() {
        QFETCH(int, days);
        QFETCH(int, stored);
        ManualClockScope clock;
        make();
        m_d->applyRetentionDays(days);
        QVERIFY(test::await(m_d->flush()));
        const Json doc = Json::parse(readAll(m_dir->filePath("offline.json")).toStdString());
        QCOMPARE(doc["retentionDays"].get<int>(), stored);
        QCOMPARE(m_d->retentionDays(), stored);
        const QFileInfo before(m_dir->filePath("offline.json"));
        // The modification time in milliseconds, compared again at the end to show that the file
        // was not rewritten.
        const qint64 inode = before.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch();
        QSignalSpy changed(m_d.get(), &DownloadService::changed);
        m_d->applyRetentionDays(stored);
        // The raw value again: 5000 is cut to 3650, equals the current retention and so changes
        // nothing.
        m_d->applyRetentionDays(days);
        QCOMPARE(changed.count(), 0);
        // Gives a delayed write the chance to happen, first on the manual clock and then for a
        // moment of real time, before the file time is compared.
        clock.clock.advance(1000);
        test::settle(20);
        QCOMPARE(QFileInfo(m_dir->filePath("offline.json")).fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch(), inode);
    }

    void aFailedDownloadGoesADayAfterItFailed() {
        ManualClockScope clock;
        make();
        const QString a = add("ep:41", std::nullopt);  // queued now, fails 24 h later
        // The item is a day old but still running, so its age alone does not remove it.
        clock.clock.advance(kDay);
        QVERIFY(writeFile(local(a), "partial"));
        const QString file = local(a);
        m_f->report(a, E::failed);
        QCOMPARE(st(a), S::failed);
        clock.clock.advance(60 * 60'000);  // queued 25 h ago, failed an hour ago
        QVERIFY(m_d->byId(a));
        // With the hour already passed this makes 24 hours and one minute since the failure. The
        // item goes, and its partial file with it.
        clock.clock.advance(kDay - 60 * 60'000 + 60'000);  // failed 24 h and a minute ago
        QVERIFY(!m_d->byId(a));
        QVERIFY(!QFileInfo::exists(file));
    }

    void aFailedDownloadLoadedAfterARestartGetsItsDay() {
        ManualClockScope clock;
        m_dir = std::make_unique<QTemporaryDir>();
        // Its id says it was queued two days ago.
        const QString old = QString::number((Clock::nowMs() - 2 * kDay) * 1000);
        // The record has no time of failure. The day is therefore counted from loading, although
        // the id is two days old; otherwise the item would vanish before the user saw that it
        // failed.
        Json doc = Json::parse(R"({"items":{"offX":{"profile":"pa","key":"ep:41","item":"s:1","title":"Show","file":"x.mkv","st":"failed"}}})");
        doc["items"]["offX"]["id"] = ("off" + old).toStdString();
        make(QByteArray::fromStdString(doc.dump()));
        QCOMPARE(m_d->allItems().size(), 1);
        clock.clock.advance(kDay - 60'000);
        QCOMPARE(m_d->allItems().size(), 1);
        clock.clock.advance(2 * 60'000);
        QCOMPARE(m_d->allItems().size(), 0);
    }

    void thePurgeNotifiesEveryMinuteEvenWhenNothingWent() {
        ManualClockScope clock;
        make();
        // Created after make(), so signals from loading are not counted; the one signal seen comes
        // from the minute's purge over an empty queue.
        QSignalSpy changed(m_d.get(), &DownloadService::changed);
        clock.clock.advance(60'000);
        QCOMPARE(changed.count(), 1);
    }

    // --- the purge on the file alone --------------------------------------------------------

    void thePurgeOnTheFileAlone() {
        ManualClockScope clock;
        QTemporaryDir dir;
        const QString dl = DownloadService::dirIn(dir.path());
        QVERIFY(writeFile(dl + "/off1.mp4", "old"));
        QVERIFY(writeFile(dl + "/off2.mp4", "new"));
        const qint64 now = Clock::nowMs();
        Json doc = Json::parse(R"({"version":3,"paused":true,"retentionDays":7,"items":{}})");
        // Builds a record with its own id, file name, state and time of finishing. Without a time
        // "done" is written as null, not left out.
        const auto rec = [&](const char *id, const char *st, std::optional<qint64> doneAt) {
            Json r = Json::parse(R"({"profile":"pa","key":"k","item":"movie:1","title":"T"})");
            r["id"] = id;
            r["file"] = std::string(id) + ".mp4";
            r["st"] = st;
            r["done"] = doneAt ? Json(*doneAt) : Json();
            return r;
        };
        // Eight days old under a retention of 7, so the record and its file go; the next one, a
        // day old, keeps both.
        doc["items"]["a"] = rec("off1", "done", now - 8 * kDay);
        doc["items"]["b"] = rec("off2", "done", now - kDay);
        doc["items"]["c"] = rec("off3", "failed", std::nullopt);  // failed ones are the app's to clear
        doc["items"]["d"] = "not a record";
        const QString path = dir.filePath("offline.json");
        QVERIFY(writeFile(path, QByteArray::fromStdString(doc.dump())));
        QVERIFY(test::await(DownloadService::purgeExpiredIn(dir.path())));
        // What must be left is the same document without the expired record and the malformed one.
        // Comparing the bytes also shows that version, paused and retentionDays pass through
        // unchanged.
        Json expected = doc;
        expected["items"].erase("a");
        expected["items"].erase("d");
        QCOMPARE(readAll(path), QByteArray::fromStdString(expected.dump()));
        QVERIFY(!QFileInfo::exists(dl + "/off1.mp4"));
        QVERIFY(QFileInfo::exists(dl + "/off2.mp4"));

        // Nothing expired: the file keeps its bytes and its time.
        const QByteArray bytes = readAll(path);
        // A fixed time far from the present, so even a rewrite with identical bytes would show.
        const QDateTime mtime = QDateTime::fromMSecsSinceEpoch(1767000000000);
        {
            // The block closes the file before the purge runs, so the time just set is final.
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(mtime, QFileDevice::FileModificationTime));
        }
        QVERIFY(test::await(DownloadService::purgeExpiredIn(dir.path())));
        QCOMPARE(readAll(path), bytes);
        QCOMPARE(QFileInfo(path).fileTime(QFileDevice::FileModificationTime), mtime);
    }

    void thePurgeNeverWritesOverANewerFile() {
        ManualClockScope clock;
        QTemporaryDir dir;
        const QString path = dir.filePath("offline.json");
        Json doc = Json::parse(R"({"items":{"a":{"id":"off1","profile":"pa","key":"k","item":"m:1","title":"T",)"
                               R"("file":"off1.mp4","st":"done"}}})");
        // Long expired, so the purge has a reason to write and the test is not passed by its
        // having nothing to do.
        doc["items"]["a"]["done"] = Clock::nowMs() - 30 * kDay;
        QVERIFY(writeFile(path, QByteArray::fromStdString(doc.dump())));
        const QByteArray appWrote = R"({"paused":false,"items":{"a":{"id":"off1"},"new":{"id":"off9"}}})";
        // The callback replaces the file while the purge is under way, as a running app could. The
        // app's text must survive, even though it still lists "off1".
        QVERIFY(test::await(DownloadService::purgeExpiredIn(dir.path(), [&] { QVERIFY(writeFile(path, appWrote)); })));
        QCOMPARE(readAll(path), appWrote);
    }

    void withTheQueueRunningThePurgeIsTheQueues() {
        ManualClockScope clock;
        make();
        const QString a = add("ep:41", std::nullopt);
        complete(a, "video");
        QVERIFY(test::await(m_d->flush()));
        const QByteArray before = readAll(m_dir->filePath("offline.json"));
        clock.clock.setNow(Clock::nowMs() + 8 * kDay);  // a step: the minute's timer stays put
        QVERIFY(m_d->byId(a));
        // The folder belongs to a running service, so the call removes the item from that
        // service's list instead of editing the file.
        QVERIFY(test::await(DownloadService::purgeExpiredIn(m_dir->path())));
        QVERIFY(!m_d->byId(a));
        // The queue writes its own view, debounced; the file is not written behind its back.
        QCOMPARE(readAll(m_dir->filePath("offline.json")), before);
        QVERIFY(test::await(m_d->flush()));
        QVERIFY(!readAll(m_dir->filePath("offline.json")).contains(a.toLatin1()));
    }
};

// Runs on a QCoreApplication without a display; its event loop carries the timers, the network and
// the exec() in the quit test.
QTEST_GUILESS_MAIN(TestDownloadUpload)
#include "tst_download_upload.moc"
