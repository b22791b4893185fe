/*
 * Moves bytes between two sockets by splicing them through a kernel pipe, while counting how much
 * the pipe holds. A caller alternates fill and drain: fill adds to that count and is bounded by
 * the room left, drain takes from it. Neither waits, and both tell "try again later" apart from
 * failure. The static helpers work on single sockets or on the calling thread and touch no pipe
 * state.
 */
#include "platform/socket_splice.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vexo {

namespace {
constexpr int kPipeBytes = 1024 * 1024;
}

SplicePipe::SplicePipe() {
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        return;
    m_read = fds[0];
    m_write = fds[1];
    // A larger pipe moves more per call; the system's limit may refuse it, and the default
    // size still works.
    const int size = ::fcntl(m_write, F_SETPIPE_SZ, kPipeBytes);
    m_capacity = size > 0 ? size : ::fcntl(m_write, F_GETPIPE_SZ);
    if (m_capacity <= 0)
        m_capacity = 64 * 1024;
}

SplicePipe::~SplicePipe() {
    if (m_read >= 0)
        ::close(m_read);
    if (m_write >= 0)
        ::close(m_write);
}

qint64 SplicePipe::fill(qintptr socket, qint64 max) {
    // With a capacity of 1048576 and 1000000 held, a max of 65536 is cut to 48576.
    const qint64 room = std::min(max, m_capacity - m_held);
    if (room <= 0)
        return kWouldBlock;
    for (;;) {
        const ssize_t n = ::splice(int(socket), nullptr, m_write, nullptr, size_t(room), SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (n >= 0) {
            m_held += n;
            return n;
        }
        if (errno == EINTR)
            continue;
        return errno == EAGAIN ? kWouldBlock : kFailed;
    }
}

qint64 SplicePipe::drain(qintptr socket) {
    if (m_held <= 0)
        return 0;
    for (;;) {
        const ssize_t n = ::splice(m_read, nullptr, int(socket), nullptr, size_t(m_held),
                                   SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (n > 0) {
            m_held -= n;
            return n;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Bytes are held at this point, so a result of 0 does not mean an empty pipe and counts as
        // failure.
        return n < 0 && errno == EAGAIN ? kWouldBlock : kFailed;
    }
}

bool SplicePipe::setReadMark(qintptr socket, qint64 bytes) {
    const int mark = int(std::clamp<qint64>(bytes, 1, INT_MAX));
    return ::setsockopt(int(socket), SOL_SOCKET, SO_RCVLOWAT, &mark, sizeof mark) == 0;
}

bool SplicePipe::sendUnpaced(qintptr socket) {
    // Reno is always there, open to every process, and asks for no pacing of its own.
    static const char kReno[] = "reno";
    // The length leaves out the terminating zero.
    return ::setsockopt(int(socket), IPPROTO_TCP, TCP_CONGESTION, kReno, socklen_t(sizeof kReno - 1)) == 0;
}

qintptr SplicePipe::duplicate(qintptr descriptor) {
    return descriptor < 0 ? -1 : ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0);
}

void SplicePipe::close(qintptr descriptor) {
    if (descriptor >= 0)
        ::close(int(descriptor));
}

void SplicePipe::ignoreBrokenPipesOnThisThread() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // With the signal blocked, the write fails with EPIPE, which drain reports as kFailed.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

}  // namespace vexo
