// A scripted download facility: it records every call, answers as the test says, and reports
// the events the test sends, so the download queue's tables run without a transfer.
#pragma once

#include "platform/download_facility.h"

#include <QMap>
#include <QStringList>

namespace vexo::test {

class FakeDownloadFacility : public DownloadFacility {
    Q_OBJECT
public:
    QStringList calls;  // "start", "enqueue:<id>", "pause:<id>", "resume:<id>", "cancel:<id>"
    QMap<QString, DownloadTask> tasks;
    bool acceptEnqueue = true;
    bool pauseAnswer = true;
    bool resumeAnswer = true;
    bool throwOnPause = false;
    // Like the real one: a cancelled event after each cancel, once the call has returned.
    bool reportCancel = true;
    qint64 keepMb = -1;
    QString partialFolder;

    QCoro::Task<> start() override {
        calls << QStringLiteral("start");
        co_return;
    }
    QCoro::Task<bool> enqueue(DownloadTask task) override {
        calls << QStringLiteral("enqueue:") + task.taskId;
        if (!acceptEnqueue || tasks.contains(task.taskId))
            co_return false;
        tasks.insert(task.taskId, task);
        co_return true;
    }
    QCoro::Task<bool> pause(QString id) override {
        calls << QStringLiteral("pause:") + id;
        if (throwOnPause)
            throw std::runtime_error("facility failure");
        co_return tasks.contains(id) && pauseAnswer;
    }
    QCoro::Task<bool> resume(QString id) override {
        calls << QStringLiteral("resume:") + id;
        co_return tasks.contains(id) && resumeAnswer;
    }
    QCoro::Task<> cancel(QStringList ids) override {
        for (const QString &id : ids) {
            calls << QStringLiteral("cancel:") + id;
            const DownloadTask t = tasks.take(id);
            if (reportCancel && !t.taskId.isEmpty())
                QMetaObject::invokeMethod(this, [this, t] { send(t, DownloadTaskStatus::canceled); }, Qt::QueuedConnection);
        }
        co_return;
    }
    QCoro::Task<std::optional<DownloadTask>> taskForId(QString id) override {
        co_return tasks.contains(id) ? std::optional<DownloadTask>(tasks.value(id)) : std::nullopt;
    }
    void setFreeSpaceToKeepMb(qint64 mb) override { keepMb = mb; }
    void setPartialFolder(QString folder) override { partialFolder = std::move(folder); }

    // Reports a status of the task (known or not).
    void report(const QString &id, DownloadTaskStatus status) {
        DownloadTask t = tasks.value(id);
        t.taskId = id;
        if (status == DownloadTaskStatus::complete || status == DownloadTaskStatus::failed ||
            status == DownloadTaskStatus::notFound || status == DownloadTaskStatus::canceled)
            tasks.remove(id);
        send(t, status);
    }
    void progress(const QString &id, double fraction, qint64 expected) {
        DownloadTaskUpdate u;
        u.task = tasks.value(id);
        u.task.taskId = id;
        u.isProgress = true;
        u.progress = fraction;
        u.expectedSize = expected;
        Q_EMIT updated(u);
    }
    int count(const QString &call) const { return int(calls.count(call)); }

private:
    void send(const DownloadTask &t, DownloadTaskStatus status) {
        DownloadTaskUpdate u;
        u.task = t;
        u.status = status;
        Q_EMIT updated(u);
    }
};

}  // namespace vexo::test
