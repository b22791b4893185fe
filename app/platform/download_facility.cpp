/*
 * Runs HTTP downloads on a thread of their own and keeps a task list that can survive a restart.
 * The facility owns the entries; `startJob` gives each transfer a fresh serial and hands a copy of
 * the task to `Worker`, which sends head, progress and outcome back as queued calls. A report
 * whose serial is no longer the entry's is ignored. Bytes gather in a partial file that takes the
 * target's name once complete. Table rows go to disk through `TableWriter`, URL and headers to the
 * secret store, and `start` joins the two again.
 */
#include "platform/download_facility.h"

#include "core/clock.h"
#include "core/json_file.h"
#include "core/private_files.h"
#include "core/text_helpers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QPointer>
#include <QSaveFile>
#include <QSet>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <coroutine>
#include <stdexcept>

namespace vexo {

namespace {

const char *const kTableName = "download_tasks.json";
// Bytes written between two looks at the free space, so the disk is not queried for each piece.
constexpr qint64 kSpaceCheckBytes = 8 * 1024 * 1024;

// A one-time yes or no that a coroutine can wait for. It holds a single waiter, and the first
// `resolve` decides; later ones change nothing.
struct Answer {
    bool done = false;
    bool value = false;
    std::coroutine_handle<> waiter;
    void resolve(bool v) {
        if (done)
            return;
        done = true;
        value = v;
        // The handle is cleared before resuming, because the resumed coroutine runs right here and
        // may reach this answer again.
        if (auto h = std::exchange(waiter, {}))
            h.resume();
    }
};

struct AnswerAwaiter {
    std::shared_ptr<Answer> answer;
    // An answer given before the wait begins is taken at once, without suspending.
    bool await_ready() const noexcept { return answer->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { answer->waiter = h; }
    bool await_resume() const noexcept { return answer->value; }
};

// These names are stored in the table, so changing one makes `start` drop the rows written with
// the old name. Ended tasks need no name, since `forget` takes them out of the table.
const char *stateName(DownloadTaskStatus s) {
    switch (s) {
    case DownloadTaskStatus::enqueued: return "enqueued";
    case DownloadTaskStatus::running: return "running";
    case DownloadTaskStatus::waitingToRetry: return "waitingToRetry";
    case DownloadTaskStatus::paused: return "paused";
    default: return "";
    }
}

std::optional<DownloadTaskStatus> stateFrom(const std::string &name) {
    // Searching through `stateName` keeps both directions in step. An unknown or empty name gives
    // none.
    for (DownloadTaskStatus s : {DownloadTaskStatus::enqueued, DownloadTaskStatus::running,
                                 DownloadTaskStatus::waitingToRetry, DownloadTaskStatus::paused})
        if (name == stateName(s))
            return s;
    return std::nullopt;
}

// A missing key and a value of another type both read as empty, so callers need a single test for
// either.
QString textAt(const Json &j, const char *key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

qint64 numberAt(const Json &j, const char *key, qint64 otherwise) {
    const auto it = j.find(key);
    // The value passes through double, which is exact for whole numbers up to 2 to the power of
    // 53.
    return it != j.end() && it->is_number() ? qint64(it->get<double>()) : otherwise;
}

bool boolAt(const Json &j, const char *key, bool otherwise) {
    const auto it = j.find(key);
    return it != j.end() && it->is_boolean() ? it->get<bool>() : otherwise;
}

// A plain file name: no folder part, nothing that walks out of the folder.
bool plainName(const QString &name) {
    // The name is joined to both the target folder and the partial folder, so a separator in it
    // would place or delete files elsewhere. `enqueue` refuses such a task and `start` drops such
    // a row.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

// Thrown by `checkSpace` inside the placement callbacks. It has a type of its own so that
// `transfer` can report a full disk as a failure, without a retry.
struct SpaceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "bytes 100-199/1000": the first byte and the total (-1 for "*").
std::optional<std::pair<qint64, qint64>> contentRange(const QByteArray &value) {
    const QByteArray v = value.trimmed();
    if (!v.startsWith("bytes "))
        return std::nullopt;
    const QByteArray rest = v.mid(6).trimmed();
    const qsizetype slash = rest.indexOf('/');
    if (slash < 0)
        return std::nullopt;
    const QByteArray span = rest.left(slash), total = rest.mid(slash + 1);
    bool ok = true;
    qint64 first = -1;
    if (span != "*") {
        const qsizetype dash = span.indexOf('-');
        if (dash < 0)
            return std::nullopt;
        first = span.left(dash).toLongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    qint64 whole = -1;
    if (total != "*") {
        whole = total.toLongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    return std::make_pair(first, whole);
}

}  // namespace

// Writes the task table on a thread of its own, the newest text only: an fsync while a
// transfer fills the page cache can wait a tenth of a second for the disk, and the UI thread
// must not wait with it. The writes keep their order; what was queued is on disk once wait()
// returns.
class HttpDownloadFacility::TableWriter {
public:
    // One thread is what keeps the writes in order.
    TableWriter() { m_pool.setMaxThreadCount(1); }
    // The wait must happen here: `m_next` and `m_mutex` are declared after `m_pool`, so they would
    // be gone before the pool's own destructor waited for a running `drain`.
    ~TableWriter() { wait(); }

    void write(QString folder, QString path, QByteArray text) {
        QMutexLocker lock(&m_mutex);
        // Replaces a text that has not been picked up yet. With A being written, B and then C
        // arriving leaves just C to follow, which is enough because each text is the whole table.
        m_next = Pending{std::move(folder), std::move(path), std::move(text)};
        if (m_draining)
            return;
        m_draining = true;
        m_pool.start([this] { drain(); });
    }

    void wait() { m_pool.waitForDone(); }

private:
    struct Pending {
        QString folder, path;
        QByteArray text;
    };

    void drain() {
        for (;;) {
            Pending p;
            {
                QMutexLocker lock(&m_mutex);
                // The flag falls under the same lock that found nothing waiting. A `write`
                // therefore either leaves its text for this loop or sees the flag down and starts
                // a new one; no text is stranded.
                if (!m_next) {
                    m_draining = false;
                    return;
                }
                p = std::move(*m_next);
                m_next.reset();
            }
            // The table names what the user downloads: it is the user's alone, as every store.
            makePrivateFolder(p.folder);
            QSaveFile f(p.path);
            // The permissions are set before the commit, so the table does not appear under its
            // name with wider access. If a step fails, the temporary file is dropped and the
            // previous table stays.
            if (!f.open(QIODevice::WriteOnly) || !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
                f.write(p.text) < 0 || !f.commit())
                qDebug().noquote() << "[Vexo][downloads] cannot write the task table";
        }
    }

    QThreadPool m_pool;
    QMutex m_mutex;
    std::optional<Pending> m_next;
    bool m_draining = false;
};

QString DownloadTask::filePath() const { return QDir(directory).filePath(filename); }

// How a transfer ended, as `onFinished` needs to tell it apart: `retry` may use up a retry,
// `refused` means the server's answer did not fit the partial bytes, and `stopped` comes from an
// abort or a closed client.
struct HttpDownloadFacility::Outcome {
    enum class Kind { complete, notFound, failed, retry, stopped, refused } kind = Kind::failed;
    QString reason;
    qint64 bytes = 0;
    qint64 expected = -1;
};

// The facility's record of one task. It is held by shared pointer, so a method that has looked it
// up can go on using it after `forget` has taken it off the list.
struct HttpDownloadFacility::Entry {
    DownloadTask task;
    DownloadTaskStatus state = DownloadTaskStatus::enqueued;
    qint64 bytes = 0;
    qint64 expected = -1;
    quint64 serial = 0;  // the transfer in flight; 0 for none
    int retriesLeft = 3;
    std::unique_ptr<ClockTimer> retryTimer;
    // Set from `resume` until the server's head, the end of the transfer, a pause or a cancel
    // settles it. Whoever settles it moves it out first.
    std::shared_ptr<Answer> resumeAnswer;
};

// Lives on the facility's thread: runs transfers and reports back to the facility.
class HttpDownloadFacility::Worker : public QObject {
public:
    struct Job {
        QString id;
        quint64 serial = 0;
        QUrl url;
        HttpHeaders headers;
        QString partial, target;
        bool fromZero = false;   // the partial bytes are thrown away
        bool mustRange = false;  // only a range answer at the partial size will do
        // Free space that must remain once the rest of the file has arrived.
        qint64 keepBytes = 0;
        Options timing;
    };

    explicit Worker(HttpDownloadFacility *sink) : m_sink(sink) {}

    // The lock waits for a `post` that is using the pointer at this moment. After it, no further
    // report is queued.
    void detach() {
        QMutexLocker lock(&m_mutex);
        m_sink = nullptr;
    }

    void run(Job job) { runJob(std::move(job)); }

    void abort(quint64 serial) {
        // The mark is set before the close, so that a transfer failing with some other error as a
        // result still counts as stopped.
        m_aborted.insert(serial);
        HttpClient *c = m_clients.value(serial);
        if (!c)
            return;
        c->close();
        // The transfer writes what it had received while it unwinds: the file is final only once
        // it has ended, and the caller touches it as soon as the stop returns.
        QDeadlineTimer deadline(2000);
        // The transfer unwinds on this very thread, so its events have to be pumped here. `runJob`
        // taking the client out of the map is the sign that it has ended; the wait is limited to
        // two seconds.
        while (m_clients.contains(serial) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    // Closes every transfer and lets them unwind, so nothing of theirs outlives the thread.
    void shutdown() {
        for (HttpClient *c : std::as_const(m_clients))
            c->close();
        QDeadlineTimer deadline(2000);
        while (m_jobs > 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // `runJob` releases its clients with deleteLater. The thread's event loop is about to end,
        // so those deletions are carried out now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private:
    // `fn` runs on the facility's thread with the facility, unless it is gone by then.
    template <typename F>
    void post(F fn) {
        // Held until the call is queued, so the facility cannot detach between the test and the
        // use of its pointer.
        QMutexLocker lock(&m_mutex);
        if (HttpDownloadFacility *s = m_sink)
            QMetaObject::invokeMethod(s, [s, fn = std::move(fn)] { fn(s); }, Qt::QueuedConnection);
    }

    // Takes the job by value: it lives in this coroutine's frame, and the reference given to
    // `transfer` stays valid across its suspensions.
    QCoro::Task<> runJob(Job job) {
        ++m_jobs;
        Outcome out = co_await transfer(job);
        --m_jobs;
        m_aborted.remove(job.serial);
        if (HttpClient *c = m_clients.take(job.serial))
            c->deleteLater();
        post([id = job.id, serial = job.serial, out](HttpDownloadFacility *f) { f->onFinished(id, serial, out); });
    }

    QCoro::Task<Outcome> transfer(const Job &job) {
        Outcome out;
        // Covers an abort that was handled before the job began.
        if (m_aborted.contains(job.serial)) {
            out.kind = Outcome::Kind::stopped;
            co_return out;
        }
        HttpClient::Options copts;
        copts.connectTimeoutMs = job.timing.connectTimeoutMs;
        auto *client = new HttpClient(copts, this);
        m_clients.insert(job.serial, client);

        const QFileInfo partialInfo(job.partial);
        QDir().mkpath(partialInfo.absolutePath());
        if (job.fromZero)
            QFile::remove(job.partial);
        // The size on disk is the resume point, so no stored byte count can disagree with the
        // file.
        const qint64 have = QFileInfo::exists(job.partial) ? QFileInfo(job.partial).size() : 0;

        HttpRequestSpec req;
        req.url = job.url;
        req.headers = job.headers;
        // With 1000 bytes present this asks for "bytes=1000-". A resume sends the header even at
        // zero, as "bytes=0-", while a new download sends none.
        if (have > 0 || job.mustRange)
            req.headers.append({QByteArray("Range"), "bytes=" + QByteArray::number(have) + '-'});
        req.connectTimeoutMs = job.timing.connectTimeoutMs;
        req.headTimeoutMs = job.timing.headTimeoutMs;
        req.gapTimeoutMs = job.timing.gapTimeoutMs;
        req.maxRedirects = 5;

        bool refused = false;
        qint64 expected = -1;
        qint64 lastPost = 0, lastCheck = 0;
        const QString folder = partialInfo.absolutePath();
        // Counts what is still to come as already spent: 500 MB free, 300 MB to come and 250 MB to
        // keep leaves 200 MB, which is too little. When the free space is unknown, the transfer
        // goes on.
        auto checkSpace = [&](qint64 stillToCome) {
            const std::optional<qint64> free = diskFreeBytes(folder);
            if (free && *free - qMax<qint64>(0, stillToCome) < job.keepBytes)
                throw SpaceError("not enough free space");
        };

        qint64 startedAt = 0;
        // The callbacks capture this coroutine's locals by reference. That holds because the frame
        // stays alive until the download below has returned.
        HttpClient::Placement placement;
        placement.place = [&](const HttpResponse &head) -> qint64 {
            qint64 at = 0;
            const QByteArray length = head.header("content-length").trimmed();
            bool lengthOk = false;
            const qint64 bodyLength = length.toLongLong(&lengthOk);
            if (head.status == 206) {
                const auto range = contentRange(head.header("content-range"));
                if (!range || range->first != have) {
                    // A part that starts anywhere but at the end of the partial file would leave a
                    // gap or an overlap, so it is turned down in every mode.
                    refused = true;
                } else {
                    at = have;
                    // The total in the range is preferred. With "*" as the total, 1000 bytes
                    // present and a body of 500 give 1500.
                    expected = range->second >= 0 ? range->second : (lengthOk ? have + bodyLength : -1);
                }
            } else if (have > 0 && job.mustRange) {
                refused = true;  // the server ignores ranges: going on is not possible
            } else {
                // The answer carries the whole file, so writing begins at zero and the old partial
                // bytes no longer count. A resume gets here just when it had no bytes yet.
                at = 0;
                expected = lengthOk ? bodyLength : -1;
            }
            // Sent ahead of the space check, so a resume learns the server's answer first and a
            // full disk then arrives as an ordinary failure.
            post([id = job.id, serial = job.serial, ok = !refused, expected](HttpDownloadFacility *f) {
                f->onHead(id, serial, ok, expected);
            });
            if (refused)
                return -1;
            checkSpace(expected >= 0 ? expected - at : 0);
            // Both start at the resume point, not at zero: bytes from an earlier run neither bring
            // on an early space check nor pass for bytes of this transfer.
            lastCheck = at;
            startedAt = at;
            return at;
        };
        placement.written = [&](qint64 size) {
            if (job.timing.afterPiece)
                job.timing.afterPiece(job.id, startedAt, size);
            if (size - lastCheck >= kSpaceCheckBytes) {
                lastCheck = size;
                checkSpace(expected >= 0 ? expected - size : 0);
            }
            const qint64 now = Clock::monotonicMs();
            // Limits progress reports to one per interval, however small the pieces are. The final
            // figure does not depend on this, since `onFinished` posts it again.
            if (now - lastPost >= job.timing.progressEveryMs) {
                lastPost = now;
                post([id = job.id, serial = job.serial, size, expected](HttpDownloadFacility *f) {
                    f->onProgress(id, serial, size, expected);
                });
            }
            return true;
        };

        HttpResponse r;
        try {
            r = co_await client->download(req, job.partial, placement);
        } catch (const HttpException &e) {
            using K = HttpException::Kind;
            // Tested first, because closing the client for an abort may surface as another kind of
            // error, which would otherwise be retried.
            if (e.kind() == K::closed || m_aborted.contains(job.serial)) {
                out.kind = Outcome::Kind::stopped;
            } else if (e.kind() == K::connection || e.kind() == K::timeout || e.kind() == K::interrupted ||
                       e.kind() == K::tls) {
                // Trouble on the way to the server may pass, so the partial file is kept for
                // another attempt. Other kinds of error are final.
                out.kind = Outcome::Kind::retry;
                out.reason = e.text();
            } else {
                out.kind = Outcome::Kind::failed;
                out.reason = e.text();
            }
            co_return out;
        } catch (const SpaceError &e) {
            out.kind = Outcome::Kind::failed;
            out.reason = QString::fromUtf8(e.what());
            co_return out;
        } catch (const std::exception &e) {
            out.kind = m_aborted.contains(job.serial) ? Outcome::Kind::stopped : Outcome::Kind::failed;
            out.reason = QString::fromUtf8(e.what());
            co_return out;
        }
        if (m_aborted.contains(job.serial)) {
            out.kind = Outcome::Kind::stopped;
            co_return out;
        }
        // The status is judged before `refused`, so a file that has gone is reported as such even
        // when its head was also turned down.
        if (r.status == 404 || r.status == 410) {
            out.kind = Outcome::Kind::notFound;
            co_return out;
        }
        if (r.status == 416) {
            // Nothing after the partial bytes: they may be the whole file already.
            const auto range = contentRange(r.header("content-range"));
            if (range && have > 0 && range->second == have) {
                expected = have;
            } else {
                out.kind = Outcome::Kind::failed;
                out.reason = QStringLiteral("HTTP 416");
                co_return out;
            }
        } else if (r.status >= 500) {
            out.kind = Outcome::Kind::retry;
            out.reason = QStringLiteral("HTTP ") + QString::number(r.status);
            co_return out;
        } else if (!r.isOk()) {
            out.kind = Outcome::Kind::failed;
            out.reason = QStringLiteral("HTTP ") + QString::number(r.status);
            co_return out;
        } else if (refused) {
            out.kind = Outcome::Kind::refused;
            co_return out;
        }
        const qint64 size = QFileInfo(job.partial).size();
        // A short body is retried, and the next attempt continues after the bytes already here. An
        // unknown size cannot be checked and passes.
        if (expected >= 0 && size != expected) {
            out.kind = Outcome::Kind::retry;
            out.reason = QStringLiteral("the body ended early");
            co_return out;
        }
        // Only a complete file takes the target's name.
        const QFileInfo target(job.target);
        QDir().mkpath(target.absolutePath());
        // QFile::rename does not replace an existing file, so an older target has to go first.
        if (QFileInfo::exists(job.target))
            QFile::remove(job.target);
        if (!QFile::rename(job.partial, job.target)) {
            out.kind = Outcome::Kind::failed;
            out.reason = QStringLiteral("cannot move the finished file into place");
            co_return out;
        }
        out.kind = Outcome::Kind::complete;
        out.bytes = size;
        out.expected = expected >= 0 ? expected : size;
        co_return out;
    }

    // Guards `m_sink`, which the facility's thread clears while the download thread reads it. The
    // members after it are used on the download thread alone.
    QMutex m_mutex;
    HttpDownloadFacility *m_sink;
    QHash<quint64, HttpClient *> m_clients;
    QSet<quint64> m_aborted;
    int m_jobs = 0;
};

HttpDownloadFacility::HttpDownloadFacility(Options options, QObject *parent)
    : DownloadFacility(parent), m_options(std::move(options)), m_table(std::make_unique<TableWriter>()) {
    // Paths are compared in their cleaned form, so two spellings such as "/a/b" and "/a//b" give
    // one entry.
    for (const QString &f : std::as_const(m_options.folders))
        if (!m_folders.contains(QDir::cleanPath(f)))
            m_folders << QDir::cleanPath(f);
    qRegisterMetaType<DownloadTaskUpdate>();
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("downloads"));
    // Created without a parent, because an object with a parent cannot be moved to another thread.
    // The destructor deletes it once the thread has ended.
    m_worker = new Worker(this);
    m_worker->moveToThread(m_thread);
    m_thread->start();
    // The facility of the running app lives to the end of the process: at quit its transfers
    // end here, the bytes so far on disk for the next start, before the application object goes.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &HttpDownloadFacility::stopThread);
}

HttpDownloadFacility::~HttpDownloadFacility() {
    stopThread();
    delete m_worker;
    delete m_thread;
}

void HttpDownloadFacility::stopThread() {
    // What the table says at the end is on disk before the program goes.
    m_table->wait();
    // Both aboutToQuit and the destructor come here; the later call finds the thread stopped and
    // has nothing left to do.
    if (!m_thread->isRunning())
        return;
    // Cut off first, so transfers closed by the shutdown do not report an end. Their rows keep the
    // running state, and the next `start` continues them.
    m_worker->detach();
    Worker *w = m_worker;
    // Has to finish before quit(), since unwinding the transfers needs that thread's events.
    QMetaObject::invokeMethod(w, [w] { w->shutdown(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

QString HttpDownloadFacility::tablePath() const { return QDir(m_options.tableFolder).filePath(QLatin1String(kTableName)); }

// Without a shared partial folder, "film.mp4" for "/a/b" gathers in "/a/b/.part/film.mp4". `start`
// deletes files it finds in such folders unless this path leads to them from a known task.
QString HttpDownloadFacility::partialPath(const DownloadTask &task) const {
    const QString folder = m_partialFolder.isEmpty() ? QDir(task.directory).filePath(QStringLiteral(".part")) : m_partialFolder;
    return QDir(folder).filePath(task.filename);
}

// `enqueue`, `start` and `forget` must agree on this key; a changed form would cut stored tasks
// off from their URLs.
QString HttpDownloadFacility::secretKey(const QString &id) {
    return QStringLiteral("download_task_") + id + QStringLiteral("_v1");
}

QCoro::Task<> HttpDownloadFacility::start() {
    if (m_started)
        co_return;
    // Set before the first suspension, so a second call made while the secrets are still being
    // read does not load the table twice.
    m_started = true;
    // The facility may be destroyed while a secret is being read; after each wait this pointer is
    // tested before a member is touched.
    QPointer<HttpDownloadFacility> self(this);
    Json table = Json::object();
    {
        QFile f(tablePath());
        if (f.open(QIODevice::ReadOnly)) {
            try {
                table = Json::parse(f.readAll().toStdString());
            } catch (...) {
                table = Json::object();
            }
        }
    }
    if (!table.is_object())
        table = Json::object();
    // Folders from earlier runs are remembered even when no task uses them now, so partial files
    // left there are still found by the sweep below.
    if (const auto folders = table.find("folders"); folders != table.end() && folders->is_array())
        for (const Json &f : *folders)
            if (f.is_string() && !m_folders.contains(QDir::cleanPath(QString::fromStdString(f.get<std::string>()))))
                m_folders << QDir::cleanPath(QString::fromStdString(f.get<std::string>()));

    QList<std::shared_ptr<Entry>> loaded;
    if (const auto tasks = table.find("tasks"); tasks != table.end() && tasks->is_array() && m_options.secrets) {
        const Json list = *tasks;
        for (const Json &t : list) {
            if (!t.is_object())
                continue;
            auto e = std::make_shared<Entry>();
            e->task.taskId = textAt(t, "id");
            e->task.directory = textAt(t, "dir");
            e->task.filename = textAt(t, "file");
            e->task.group = textAt(t, "group");
            e->task.displayName = textAt(t, "name");
            e->task.retries = int(std::clamp<qint64>(numberAt(t, "retries", 3), 0, 100));
            e->task.allowPause = boolAt(t, "pause", true);
            e->retriesLeft = e->task.retries;
            e->expected = numberAt(t, "expected", -1);
            const std::optional<DownloadTaskStatus> state = stateFrom(textAt(t, "state").toStdString());
            // A row that fails here is not loaded, and the table written below no longer has it.
            if (e->task.taskId.isEmpty() || e->task.directory.isEmpty() || !plainName(e->task.filename) || !state)
                continue;
            e->state = *state;
            const SecureStoreRead secret = co_await m_options.secrets->read(secretKey(e->task.taskId));
            if (!self)
                co_return;
            // Without its secret a task has no URL to ask for, so it is dropped.
            if (!secret.ok() || !secret.value)
                continue;
            try {
                const Json s = Json::parse(secret.value->toStdString());
                e->task.url = textAt(s, "url");
                const Json headers = s.is_object() && s.contains("headers") ? s["headers"] : Json::array();
                for (const Json &h : headers)
                    if (h.is_array() && h.size() == 2 && h[0].is_string() && h[1].is_string())
                        e->task.headers.append({QByteArray::fromStdString(h[0].get<std::string>()),
                                                QByteArray::fromStdString(h[1].get<std::string>())});
            } catch (...) {
                continue;
            }
            if (e->task.url.isEmpty())
                continue;
            loaded << e;
        }
    }
    for (const std::shared_ptr<Entry> &e : loaded) {
        // The secrets were read with suspensions in between, so `enqueue` may have taken the id
        // meanwhile; that newer task wins. Of two rows with the same id, the first wins.
        if (m_entries.contains(e->task.taskId))
            continue;
        e->retryTimer = Clock::timer();
        m_entries.insert(e->task.taskId, e);
        m_order << e->task.taskId;
    }

    // Partial files no known task owns are left from cancelled or lost tasks.
    QStringList folders;
    for (const QString &f : std::as_const(m_folders))
        folders << QDir(f).filePath(QStringLiteral(".part"));
    if (!m_partialFolder.isEmpty())
        folders << m_partialFolder;
    // Gathered after the loaded tasks have joined the list, so their partial files, and those of
    // tasks added during the load, survive the sweep.
    QSet<QString> owned;
    for (const auto &e : std::as_const(m_entries))
        owned.insert(QFileInfo(partialPath(e->task)).absoluteFilePath());
    for (const QString &folder : std::as_const(folders)) {
        const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden);
        for (const QFileInfo &fi : files)
            if (!owned.contains(fi.absoluteFilePath()))
                QFile::remove(fi.absoluteFilePath());
    }
    writeTable();

    for (const std::shared_ptr<Entry> &e : loaded) {
        // Paused tasks wait for `resume`. Rows stored as enqueued, running or waiting to retry all
        // start now, and an entry that lost its id to another is passed over.
        if (m_entries.value(e->task.taskId) != e || e->state == DownloadTaskStatus::paused)
            continue;
        startJob(*e, Mode::goOn);
    }
}

QCoro::Task<bool> HttpDownloadFacility::enqueue(DownloadTask task) {
    // Refused before anything is stored or posted, so a false answer leaves no trace. An id stays
    // taken until its task has ended or been cancelled.
    if (task.taskId.isEmpty() || m_entries.contains(task.taskId) || !HttpClient::isSendable(QUrl(task.url)) ||
        task.directory.isEmpty() || !QDir::isAbsolutePath(task.directory) || !plainName(task.filename))
        co_return false;
    auto e = std::make_shared<Entry>();
    e->task = std::move(task);
    e->retriesLeft = qMax(0, e->task.retries);
    e->retryTimer = Clock::timer();
    const QString id = e->task.taskId;
    // Listed before the secret is written, so a pause or cancel during that wait finds the task.
    m_entries.insert(id, e);
    m_order << id;
    const QString folder = QDir::cleanPath(e->task.directory);
    if (!m_folders.contains(folder))
        m_folders << folder;
    post(e->task, DownloadTaskStatus::enqueued);
    // URL and headers may carry credentials, so they go to the secret store and stay out of the
    // table.
    if (m_options.secrets) {
        Json secret = Json::object();
        secret["url"] = e->task.url.toStdString();
        Json headers = Json::array();
        for (const auto &[name, value] : std::as_const(e->task.headers))
            headers.push_back(Json::array({name.toStdString(), value.toStdString()}));
        secret["headers"] = std::move(headers);
        QPointer<HttpDownloadFacility> self(this);
        const SecureStoreWrite written = co_await m_options.secrets->write(secretKey(id), QString::fromStdString(secret.dump()));
        if (!self)
            co_return true;
        // A set result means that the write failed. The download still runs now, but a later
        // `start` drops its row if the secret cannot be read.
        if (written)
            qDebug().noquote() << "[Vexo][downloads] the task is kept for this run only:" << written->code;
    }
    if (m_entries.value(id) != e)
        co_return true;  // cancelled meanwhile
    writeTable();
    // A pause during the wait above has changed the state, and the transfer must then not begin.
    if (e->state == DownloadTaskStatus::enqueued)
        startJob(*e, Mode::fresh);
    co_return true;
}

// Starts a transfer in one of three ways. `fresh` discards partial bytes; `goOn` continues after
// them but accepts the whole file again from a server without ranges; `resume` gives up if
// existing bytes cannot be continued.
void HttpDownloadFacility::startJob(Entry &entry, Mode mode) {
    Worker::Job job;
    job.id = entry.task.taskId;
    // A new number for each transfer makes late reports of an earlier one recognisable.
    job.serial = ++m_serial;
    job.url = QUrl(entry.task.url);
    job.headers = entry.task.headers;
    job.partial = partialPath(entry.task);
    job.target = entry.task.filePath();
    job.fromZero = mode == Mode::fresh;
    job.mustRange = mode == Mode::resume;
    job.keepBytes = m_keepBytes;
    job.timing = m_options;
    // The worker needs the timings but not the secret store, so its copy goes without.
    job.timing.secrets.reset();
    entry.serial = job.serial;
    entry.state = DownloadTaskStatus::running;
    // A resume says it runs only once the server has answered the range.
    if (mode != Mode::resume)
        post(entry.task, DownloadTaskStatus::running);
    writeTable();
    Worker *w = m_worker;
    QMetaObject::invokeMethod(w, [w, job] { w->run(job); }, Qt::QueuedConnection);
}

// Must not run on the download thread, where the blocking call would wait for itself. The worker's
// reports are queued and do not wait for this thread, so the two cannot block each other.
void HttpDownloadFacility::stopJob(Entry &entry) {
    entry.retryTimer->stop();
    if (entry.serial == 0)
        return;
    // Cleared before the wait, so reports the transfer queues while it ends no longer match and
    // are dropped.
    const quint64 serial = std::exchange(entry.serial, 0);
    Worker *w = m_worker;
    // Waits until the transfer has stopped writing, so its file may be touched at once.
    QMetaObject::invokeMethod(w, [w, serial] { w->abort(serial); }, Qt::BlockingQueuedConnection);
}

void HttpDownloadFacility::onHead(QString id, quint64 serial, bool accepted, qint64 expected) {
    const std::shared_ptr<Entry> e = m_entries.value(id);
    // The task may have been stopped, restarted or removed while this call was in the queue.
    if (!e || e->serial != serial)
        return;
    if (expected >= 0)
        e->expected = expected;
    if (e->resumeAnswer) {
        std::shared_ptr<Answer> a = std::exchange(e->resumeAnswer, {});
        if (accepted) {
            post(e->task, DownloadTaskStatus::running);
        } else {
            // The task goes back to paused with its partial file untouched, and no status event is
            // sent; the caller of `resume` learns it from the answer.
            e->state = DownloadTaskStatus::paused;
            writeTable();
        }
        // Comes last, because the waiting `resume` continues inside this call and its caller may
        // change the entry at once.
        a->resolve(accepted);
    }
}

void HttpDownloadFacility::onProgress(QString id, quint64 serial, qint64 bytes, qint64 expected) {
    const std::shared_ptr<Entry> e = m_entries.value(id);
    if (!e || e->serial != serial)
        return;
    e->bytes = bytes;
    if (expected >= 0)
        e->expected = expected;
    postProgress(e->task, bytes, e->expected);
}

void HttpDownloadFacility::onFinished(QString id, quint64 serial, Outcome out) {
    const std::shared_ptr<Entry> e = m_entries.value(id);
    if (!e || e->serial != serial)
        return;
    e->serial = 0;
    using K = Outcome::Kind;
    if (e->resumeAnswer) {
        // The resume never got as far as an answer from the server.
        std::shared_ptr<Answer> a = std::exchange(e->resumeAnswer, {});
        // Whatever the reason, a resume that ends this way leaves the task paused and able to be
        // resumed again, instead of retrying or failing it.
        if (out.kind != K::complete) {
            e->state = DownloadTaskStatus::paused;
            writeTable();
            a->resolve(false);
            return;
        }
        a->resolve(true);
    }
    switch (out.kind) {
    case K::complete:
        // Posted ahead of the status, so listeners see the full size before they hear that the
        // task is complete.
        postProgress(e->task, out.bytes, out.expected);
        post(e->task, DownloadTaskStatus::complete);
        // The partial file has been renamed to the target by now, so there is none to delete.
        forget(id, false);
        return;
    case K::notFound:
        post(e->task, DownloadTaskStatus::notFound);
        forget(id, true);
        return;
    case K::retry:
        // With three retries, a fourth failure in a row finds none left and falls through to
        // failed. Progress in between does not restore the count; `resume` does.
        if (e->retriesLeft > 0) {
            --e->retriesLeft;
            qDebug().noquote() << "[Vexo][downloads] retrying after:" << out.reason;
            e->state = DownloadTaskStatus::waitingToRetry;
            post(e->task, DownloadTaskStatus::waitingToRetry);
            writeTable();
            QPointer<HttpDownloadFacility> self(this);
            e->retryTimer->start(m_options.retryDelayMs, [self, id, e] {
                // By the time the timer fires, the task may be gone, replaced under the same id,
                // or paused.
                if (self && self->m_entries.value(id) == e && e->state == DownloadTaskStatus::waitingToRetry)
                    self->startJob(*e, Mode::goOn);
            });
            return;
        }
        [[fallthrough]];
    case K::failed:
        qDebug().noquote() << "[Vexo][downloads] failed:" << out.reason;
        post(e->task, DownloadTaskStatus::failed);
        forget(id, true);
        return;
    case K::refused:
        // The entry and its partial file stay, so a later `resume` can ask the server again.
        e->state = DownloadTaskStatus::paused;
        writeTable();
        return;
    case K::stopped:
        return;
    }
}

QCoro::Task<bool> HttpDownloadFacility::pause(QString taskId) {
    const std::shared_ptr<Entry> e = m_entries.value(taskId);
    if (!e || !e->task.allowPause)
        co_return false;
    if (e->state == DownloadTaskStatus::paused)
        co_return true;
    // Returns after the transfer has ended or the worker's wait has run out, and also stops a
    // retry that was due.
    stopJob(*e);
    if (std::shared_ptr<Answer> a = std::exchange(e->resumeAnswer, {}))
        a->resolve(false);
    e->state = DownloadTaskStatus::paused;
    writeTable();
    post(e->task, DownloadTaskStatus::paused);
    co_return true;
}

QCoro::Task<bool> HttpDownloadFacility::resume(QString taskId) {
    const std::shared_ptr<Entry> e = m_entries.value(taskId);
    if (!e)
        co_return false;
    // A task that is not paused needs nothing, so the answer is true at once. This includes a
    // second call while the first still waits for the server.
    if (e->state != DownloadTaskStatus::paused)
        co_return true;
    e->retriesLeft = qMax(0, e->task.retries);
    auto answer = std::make_shared<Answer>();
    // In place before the job starts, so `onHead` and `onFinished` find it. Status events for the
    // running state depend on it too.
    e->resumeAnswer = answer;
    startJob(*e, Mode::resume);
    co_return co_await AnswerAwaiter{answer};
}

QCoro::Task<> HttpDownloadFacility::cancel(QStringList taskIds) {
    for (const QString &id : std::as_const(taskIds)) {
        const std::shared_ptr<Entry> e = m_entries.value(id);
        if (!e)
            continue;
        // The transfer is stopped before `forget` deletes the partial file, so it does not go on
        // writing to a deleted one.
        stopJob(*e);
        if (std::shared_ptr<Answer> a = std::exchange(e->resumeAnswer, {}))
            a->resolve(false);
        post(e->task, DownloadTaskStatus::canceled);
        forget(id, true);
    }
    co_return;
}

QCoro::Task<std::optional<DownloadTask>> HttpDownloadFacility::taskForId(QString taskId) {
    const std::shared_ptr<Entry> e = m_entries.value(taskId);
    co_return e ? std::optional<DownloadTask>(e->task) : std::nullopt;
}

void HttpDownloadFacility::post(const DownloadTask &task, DownloadTaskStatus status) {
    DownloadTaskUpdate u;
    // A copy, since the task may be off the list by the time the event is delivered.
    u.task = task;
    u.status = status;
    // Events come after the call that caused them has returned.
    QMetaObject::invokeMethod(this, [this, u] { Q_EMIT updated(u); }, Qt::QueuedConnection);
}

void HttpDownloadFacility::postProgress(const DownloadTask &task, qint64 bytes, qint64 expected) {
    DownloadTaskUpdate u;
    u.task = task;
    u.isProgress = true;
    u.expectedSize = expected;
    // 50 of 200 bytes give 0.25. An unknown or zero size gives -1, and more bytes than expected
    // stay at 1.
    u.progress = expected > 0 ? qMin(1.0, double(bytes) / double(expected)) : -1;
    QMetaObject::invokeMethod(this, [this, u] { Q_EMIT updated(u); }, Qt::QueuedConnection);
}

// Takes a task off the list, the table and the secret store together; doing less would bring it
// back at the next `start` or leave its secret behind.
void HttpDownloadFacility::forget(const QString &id, bool deletePartial) {
    const std::shared_ptr<Entry> e = m_entries.take(id);
    if (!e)
        return;
    e->retryTimer->stop();
    m_order.removeAll(id);
    if (deletePartial)
        QFile::remove(partialPath(e->task));
    writeTable();
    // Store and key are parameters, not captures: the lambda object is gone after this statement,
    // while parameters live on in the coroutine's frame until the removal ends.
    if (m_options.secrets)
        [](SecureStore store, QString key) -> QCoro::Task<> { co_await store.remove(key); }(*m_options.secrets, secretKey(id));
}

void HttpDownloadFacility::writeTable() {
    // Without a folder for the table, tasks last for this run.
    if (m_options.tableFolder.isEmpty())
        return;
    Json tasks = Json::array();
    // Without a secret store a task is this run's only: the table never names it.
    if (m_options.secrets) {
        // Walks the ids in the order they were added, so the rows keep that order and `start`
        // takes them up in it.
        for (const QString &id : std::as_const(m_order)) {
            const std::shared_ptr<Entry> e = m_entries.value(id);
            if (!e)
                continue;
            Json t = Json::object();
            t["id"] = id.toStdString();
            t["dir"] = e->task.directory.toStdString();
            t["file"] = e->task.filename.toStdString();
            t["group"] = e->task.group.toStdString();
            t["name"] = e->task.displayName.toStdString();
            t["retries"] = e->task.retries;
            t["pause"] = e->task.allowPause;
            t["state"] = stateName(e->state);
            t["expected"] = e->expected;
            tasks.push_back(std::move(t));
        }
    }
    Json folders = Json::array();
    for (const QString &f : std::as_const(m_folders))
        folders.push_back(f.toStdString());
    Json table = Json::object();
    table["tasks"] = std::move(tasks);
    table["folders"] = std::move(folders);
    // Hands over the complete text and returns without waiting for the disk, so it can be called
    // after each change of state.
    m_table->write(m_options.tableFolder, tablePath(), QByteArray::fromStdString(table.dump()));
}

}  // namespace vexo
