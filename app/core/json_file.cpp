#include "core/json_file.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/private_files.h"
#include "core/worker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <unistd.h>

namespace vexo {

namespace {

// Flushes of one file are serialised: they share "<file>.tmp". Each write carries the sequence
// number it was encoded under, and an older encoding never lands over a newer one.
struct FileSlot {
    std::mutex mutex;
    quint64 nextSeq = 1;     // taken on the UI thread
    quint64 lastDone = 0;    // guarded by mutex
    // The latest write or removal handed to the workers: a load waits for it, so an owner that
    // opens the file right after another let it go reads what that one wrote, even when the
    // write still waits for a free worker.
    std::mutex queuedMutex;
    QFuture<void> lastQueued;  // guarded by queuedMutex
};

FileSlot &slotFor(const QString &path) {
    static std::mutex registryMutex;
    static std::map<QString, std::unique_ptr<FileSlot>> registry;
    std::lock_guard lock(registryMutex);
    auto &slot = registry[QFileInfo(path).absoluteFilePath()];
    if (!slot)
        slot = std::make_unique<FileSlot>();
    return *slot;
}

void setLastQueued(const QString &path, QFuture<void> work) {
    FileSlot &slot = slotFor(path);
    std::lock_guard lock(slot.queuedMutex);
    slot.lastQueued = std::move(work);
}

QFuture<void> lastQueued(const QString &path) {
    FileSlot &slot = slotFor(path);
    std::lock_guard lock(slot.queuedMutex);
    return slot.lastQueued;
}

struct LoadResult {
    enum { Missing, Object, Damaged, IoError } kind = Missing;
    Json value;
    QString detail;                 // why it could not be used
    std::optional<QString> keptAs;  // where a damaged file went
};

// Moves a damaged file out of the way so the next save cannot overwrite it.
std::optional<QString> keepAside(const QString &path) {
    const QString base = path + QStringLiteral(".unreadable-") + QString::number(Clock::nowMs());
    QString target = base;
    for (int n = 1; QFile::exists(target); ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0)
        return std::nullopt;
    return target;
}

LoadResult readFile(const QString &path, bool mayKeepAside) {
    LoadResult r;
    // One file's reads, writes and renames take turns.
    FileSlot &slot = slotFor(path);
    std::lock_guard lock(slot.mutex);
    QFile f(path);
    if (!f.exists())
        return r;
    if (!f.open(QIODevice::ReadOnly)) {
        r.kind = LoadResult::IoError;
        r.detail = f.errorString();
        return r;
    }
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        r.kind = LoadResult::IoError;
        r.detail = f.errorString();
        return r;
    }
    f.close();
    try {
        Json v = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
        if (v.is_object()) {
            r.kind = LoadResult::Object;
            r.value = std::move(v);
            return r;
        }
        r.detail = QStringLiteral("it holds no JSON object");
    } catch (const std::exception &) {
        r.detail = QStringLiteral("it is not valid JSON");
    }
    r.kind = LoadResult::Damaged;
    if (mayKeepAside)
        r.keptAs = keepAside(path);
    return r;
}

QString writeFile(const QString &path, const std::string &text) {
    QFileInfo info(path);
    // The stores hold what the user watched, follows and queues: theirs alone from the first write.
    if (!makePrivateFolder(info.absolutePath()))
        return QStringLiteral("cannot create the folder");
    const QString tmp = path + QStringLiteral(".tmp");
    const int fd = openPrivateForWrite(tmp);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    QFile f;
    if (!f.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return f.errorString();
    }
    if (f.write(text.data(), qint64(text.size())) != qint64(text.size()) || !f.flush()) {
        const QString e = f.errorString();
        f.close();
        QFile::remove(tmp);
        return e;
    }
    ::fsync(f.handle());
    f.close();
    if (!replaceFile(tmp, path)) {
        QFile::remove(tmp);
        return QStringLiteral("rename failed");
    }
    return {};
}

QCoro::Task<> logWriteFailure(QFuture<QString> result, QString path) {
    const QString error = co_await result;
    if (!error.isEmpty())
        logLine(QString::fromLatin1("store"),
                QString::fromLatin1("write of %1 failed: %2").arg(QFileInfo(path).fileName(), error));
}

// Writes unless a newer flush or a delete already landed; runs on any thread.
QString writeInTurn(const QString &path, const std::string &text, quint64 seq) {
    FileSlot &slot = slotFor(path);
    std::lock_guard lock(slot.mutex);
    if (seq < slot.lastDone)
        return {};
    slot.lastDone = seq;
    return writeFile(path, text);
}

QCoro::Task<> writeTask(const QString &path, std::string text, quint64 seq) {
    QFuture<QString> result = QtConcurrent::run(
        [path, text = std::move(text), seq]() -> QString { return writeInTurn(path, text, seq); });
    setLastQueued(path, QFuture<void>(result));
    return logWriteFailure(std::move(result), path);
}

QCoro::Task<> removeTask(const QString &path, quint64 seq) {
    QFuture<void> done = QtConcurrent::run([path, seq] {
        FileSlot &slot = slotFor(path);
        std::lock_guard lock(slot.mutex);
        if (seq < slot.lastDone)
            return;
        slot.lastDone = seq;
        QFile::remove(path);
    });
    setLastQueued(path, done);
    return awaitFuture(std::move(done));
}

}  // namespace

JsonFile::JsonFile(QString path, int debounceMs) : m_path(std::move(path)), m_debounceMs(debounceMs) {}

JsonFile::~JsonFile() {
    *m_alive = false;
    if (savePending()) {
        // The owner goes (a profile switch, the end of the program): its last change must not.
        cancelTimer();
        if (mayWrite()) {
            if (m_beforeEncode)
                m_beforeEncode();
            const QString error = writeInTurn(m_path, m_map.dump(), slotFor(m_path).nextSeq++);
            if (!error.isEmpty())
                logLine(QStringLiteral("store"),
                        QStringLiteral("write of %1 failed: %2").arg(QFileInfo(m_path).fileName(), error));
        }
    }
}

void JsonFile::cancelTimer() {
    if (m_timer)
        m_timer->stop();
}

bool JsonFile::mayWrite() const { return !m_readOnly && !m_refuseWrites; }

QCoro::Task<> JsonFile::load() {
    std::weak_ptr<bool> alive = m_alive;
    const QString path = m_path;
    const bool keep = !m_readOnly;
    // Once the last write or removal queued has ended, an earlier one that runs later is dropped
    // (its sequence number is older): the file no longer changes under this read.
    if (QFuture<void> before = lastQueued(path); !before.isFinished())
        co_await before;
    LoadResult r = co_await runWorker([path, keep] { return readFile(path, keep); });
    if (alive.expired())
        co_return;
    const QString name = QFileInfo(path).fileName();
    m_keptAside.reset();
    switch (r.kind) {
    case LoadResult::Missing:
        m_refuseWrites = false;
        break;
    case LoadResult::Object:
        m_refuseWrites = false;
        m_map = std::move(r.value);
        break;
    case LoadResult::Damaged:
        m_map = Json::object();
        if (m_readOnly)
            break;
        m_keptAside = r.keptAs;
        m_refuseWrites = !r.keptAs;
        if (r.keptAs)
            logLine(QStringLiteral("store"), QStringLiteral("%1 could not be read (%2); kept as %3")
                                                 .arg(name, r.detail, QFileInfo(*r.keptAs).fileName()));
        else
            logLine(QStringLiteral("store"),
                    QStringLiteral("%1 could not be read (%2) nor kept aside; it is not written over").arg(name, r.detail));
        break;
    case LoadResult::IoError:
        m_refuseWrites = true;
        logLine(QStringLiteral("store"),
                QStringLiteral("%1 cannot be opened (%2); it is not written over").arg(name, r.detail));
        break;
    }
}

void JsonFile::save() {
    if (!m_timer)
        m_timer = Clock::timer();
    m_timer->start(m_debounceMs, [this] { flush(); });
}

bool JsonFile::savePending() const { return m_timer && m_timer->isActive(); }

QCoro::Task<> JsonFile::flush() {
    cancelTimer();
    if (!mayWrite()) {
        if (!m_readOnly)
            logLine(QStringLiteral("store"),
                    QStringLiteral("%1 is not written: it could not be read").arg(QFileInfo(m_path).fileName()));
        return []() -> QCoro::Task<> { co_return; }();
    }
    // The encoding is taken now: later changes reach the disk with the next flush.
    if (m_beforeEncode)
        m_beforeEncode();
    std::string text = m_map.dump();
    const quint64 seq = slotFor(m_path).nextSeq++;
    return writeTask(m_path, std::move(text), seq);
}

QCoro::Task<> JsonFile::remove() {
    cancelTimer();
    const quint64 seq = slotFor(m_path).nextSeq++;
    return removeTask(m_path, seq);
}

bool replaceFile(const QString &from, const QString &to) {
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

}  // namespace vexo
