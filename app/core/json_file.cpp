#include "core/json_file.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/worker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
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

struct LoadResult {
    enum { Missing, Object, Other, Failed } kind = Missing;
    Json value;
};

LoadResult readFile(const QString &path) {
    LoadResult r;
    QFile f(path);
    if (!f.exists())
        return r;
    if (!f.open(QIODevice::ReadOnly)) {
        r.kind = LoadResult::Failed;
        return r;
    }
    const QByteArray bytes = f.readAll();
    try {
        Json v = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
        if (v.is_object()) {
            r.kind = LoadResult::Object;
            r.value = std::move(v);
        } else {
            r.kind = LoadResult::Other;
        }
    } catch (const std::exception &) {
        r.kind = LoadResult::Failed;
    }
    return r;
}

QString writeFile(const QString &path, const std::string &text) {
    QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return QStringLiteral("cannot create the folder");
    const QString tmp = path + QStringLiteral(".tmp");
    QFile f(tmp);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return f.errorString();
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

QCoro::Task<> writeTask(const QString &path, std::string text, quint64 seq) {
    QFuture<QString> result = QtConcurrent::run([path, text = std::move(text), seq]() -> QString {
        FileSlot &slot = slotFor(path);
        std::lock_guard lock(slot.mutex);
        if (seq < slot.lastDone)
            return {};  // a newer flush or a delete already landed
        slot.lastDone = seq;
        return writeFile(path, text);
    });
    return logWriteFailure(std::move(result), path);
}

QCoro::Task<> removeTask(const QString &path, quint64 seq) {
    return runWorker([path, seq] {
        FileSlot &slot = slotFor(path);
        std::lock_guard lock(slot.mutex);
        if (seq < slot.lastDone)
            return;
        slot.lastDone = seq;
        QFile::remove(path);
    });
}

}  // namespace

JsonFile::JsonFile(QString path, int debounceMs) : m_path(std::move(path)), m_debounceMs(debounceMs) {}

JsonFile::~JsonFile() { *m_alive = false; }

void JsonFile::cancelTimer() {
    if (m_timer)
        m_timer->stop();
}

QCoro::Task<> JsonFile::load() {
    std::weak_ptr<bool> alive = m_alive;
    const QString path = m_path;
    LoadResult r = co_await runWorker([path] { return readFile(path); });
    if (alive.expired())
        co_return;
    switch (r.kind) {
    case LoadResult::Missing:
    case LoadResult::Other:
        m_lastLoadFailed = false;
        break;
    case LoadResult::Object:
        m_lastLoadFailed = false;
        m_map = std::move(r.value);
        break;
    case LoadResult::Failed:
        m_lastLoadFailed = true;
        m_map = Json::object();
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
    // The encoding is taken now: later changes reach the disk with the next flush.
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
