// A file written on a thread of its own while its bytes are still being read, so the reading
// thread never waits for the disk: a USB stick or a network share that takes seconds for a
// write does not stop the event loop, nor does a cancel in the middle of one.
#pragma once

#include <QByteArray>
#include <QFuture>

#include <deque>
#include <memory>
#include <optional>

class QFile;

namespace vexo {

class WriteBehind {
public:
    // What may wait for the disk before the reader is asked to wait too.
    static constexpr qint64 kBehindBytes = 16LL << 20;

    // Takes over an open file. It is written in the order bytes are queued and closed once the
    // writer is gone and every queued write is done.
    explicit WriteBehind(std::unique_ptr<QFile> file);
    // Never waits for the disk: what is still queued is written on the writer's thread after.
    ~WriteBehind();
    WriteBehind(const WriteBehind &) = delete;
    WriteBehind &operator=(const WriteBehind &) = delete;

    // Queues the bytes and returns at once; false once a write has failed (nothing more is
    // written then: the file holds a beginning of what was queued).
    bool add(QByteArray bytes);
    // While kBehindBytes or more wait for the disk: done once half of that is left. It holds
    // nothing of the writer, so it may outlive it. Empty while the writer keeps up.
    std::optional<QFuture<void>> behind();
    // Done once every write queued so far is. Empty when none is left.
    std::optional<QFuture<void>> pending();
    // No write has failed so far.
    bool ok();

    struct Shared;

private:
    struct Queued {
        qint64 bytes;
        QFuture<bool> done;
    };
    // Takes the writes seen done off the queue; false once one failed.
    bool reap();

    std::shared_ptr<Shared> m_shared;
    std::deque<Queued> m_pending;
    qint64 m_queuedBytes = 0;
    bool m_failed = false;
};

}  // namespace vexo
