// The background file download facility. Linux has no system service for this, so it is a small
// one of our own: tasks with an id, an address and the request headers, a target folder and
// file name; transfers on a thread of their own; update events on the UI thread; pause and
// resume at the byte where the transfer stopped; a task table beside the queue file so a facility
// made anew (after a restart) knows its tasks again and goes on with them.
#pragma once

#include "core/http_client.h"
#include "platform/secure_store.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace vexo {

class ClockTimer;

struct DownloadTask {
    QString taskId;
    QString url;
    HttpHeaders headers;  // sent with every request of the task (the account's, when it needs them)
    QString directory;    // absolute target folder
    QString filename;
    QString group;
    QString displayName;
    int retries = 3;  // further attempts after a network error or a server fault
    bool allowPause = true;

    QString filePath() const;
};

enum class DownloadTaskStatus { enqueued, running, waitingToRetry, complete, notFound, failed, canceled, paused };

struct DownloadTaskUpdate {
    DownloadTask task;
    bool isProgress = false;
    DownloadTaskStatus status = DownloadTaskStatus::enqueued;  // status events
    double progress = -1;      // progress events: 0..1; below 0 when the size is not known
    qint64 expectedSize = -1;  // bytes; -1 when not known
};

// What the download queue relies on; the queue's tests put a scripted facility in its place.
class DownloadFacility : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Loads the tasks a former facility left, sweeps stray partial files and goes on with the
    // tasks that were transferring. Call after subscribing to `updated`.
    virtual QCoro::Task<> start() = 0;
    // False when the task cannot be taken (an id it knows already, no address, no folder).
    virtual QCoro::Task<bool> enqueue(DownloadTask task) = 0;
    // True when the transfer stopped (a paused event follows) or had not started yet.
    virtual QCoro::Task<bool> pause(QString taskId) = 0;
    // True when the transfer goes on from the byte where it stopped; false when it cannot (the
    // server did not answer the range, an unknown task): the task stays paused.
    virtual QCoro::Task<bool> resume(QString taskId) = 0;
    // Stops and forgets the tasks, deleting their partial files; a cancelled event for each.
    virtual QCoro::Task<> cancel(QStringList taskIds) = 0;
    // A task the facility still knows (not finished, failed or cancelled).
    virtual QCoro::Task<std::optional<DownloadTask>> taskForId(QString taskId) = 0;

    // Free space (MB) a transfer must leave on the volume; below it the task fails.
    virtual void setFreeSpaceToKeepMb(qint64 mb) = 0;
    // Folder for partial files; empty: the folder ".part" beside each target.
    virtual void setPartialFolder(QString folder) = 0;

Q_SIGNALS:
    void updated(vexo::DownloadTaskUpdate update);
};

class HttpDownloadFacility : public DownloadFacility {
    Q_OBJECT
public:
    struct Options {
        // The task table "download_tasks.json" lies here (the queue file's folder).
        QString tableFolder;
        // Where a task's address and headers are kept (they may carry the account's password).
        // None: tasks are known only to this facility and do not survive it.
        std::optional<SecureStore> secrets;
        // Target folders whose partial files are swept at start, beside those the table names.
        QStringList folders;
        qint64 retryDelayMs = 3000;
        qint64 connectTimeoutMs = 30000;
        qint64 headTimeoutMs = 60000;
        qint64 gapTimeoutMs = 60000;
        qint64 progressEveryMs = 250;
        // For tests: runs on the transfer thread after each piece is written, with the byte the
        // exchange started at and the partial file's size.
        std::function<void(const QString &taskId, qint64 startedAt, qint64 fileBytes)> afterPiece;
    };

    explicit HttpDownloadFacility(Options options, QObject *parent = nullptr);
    // Stops the transfers; partial files and the table stay for the next facility.
    ~HttpDownloadFacility() override;

    QCoro::Task<> start() override;
    QCoro::Task<bool> enqueue(DownloadTask task) override;
    QCoro::Task<bool> pause(QString taskId) override;
    QCoro::Task<bool> resume(QString taskId) override;
    QCoro::Task<> cancel(QStringList taskIds) override;
    QCoro::Task<std::optional<DownloadTask>> taskForId(QString taskId) override;
    void setFreeSpaceToKeepMb(qint64 mb) override { m_keepBytes = qMax<qint64>(0, mb) * 1024 * 1024; }
    void setPartialFolder(QString folder) override { m_partialFolder = std::move(folder); }

    // Where the task's bytes gather until it completes.
    QString partialPath(const DownloadTask &task) const;
    QString tablePath() const;

    class Worker;
    class TableWriter;
    struct Entry;
    struct Outcome;

private:
    enum class Mode { fresh, goOn, resume };
    void startJob(Entry &entry, Mode mode);
    void stopJob(Entry &entry);
    void onHead(QString id, quint64 serial, bool accepted, qint64 expected);
    void onProgress(QString id, quint64 serial, qint64 bytes, qint64 expected);
    void onFinished(QString id, quint64 serial, Outcome outcome);
    void post(const DownloadTask &task, DownloadTaskStatus status);
    void postProgress(const DownloadTask &task, qint64 bytes, qint64 expected);
    // The task leaves the table, its secret the store.
    void forget(const QString &id, bool deletePartial);
    void writeTable();
    static QString secretKey(const QString &id);
    // Ends the transfers (their bytes so far written) and the thread; again: nothing.
    void stopThread();

    Options m_options;
    std::unique_ptr<TableWriter> m_table;
    QThread *m_thread = nullptr;
    Worker *m_worker = nullptr;
    QHash<QString, std::shared_ptr<Entry>> m_entries;
    QStringList m_order;  // table order
    QStringList m_folders;  // every target folder used, for the sweep of partial files
    qint64 m_keepBytes = 0;
    QString m_partialFolder;
    quint64 m_serial = 0;
    bool m_started = false;
};

}  // namespace vexo

Q_DECLARE_METATYPE(vexo::DownloadTaskUpdate)
