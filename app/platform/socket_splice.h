// Moving bytes from one socket to another through a pipe in the kernel (Linux splice): the
// pages change hands instead of being copied out to us and back in.
#pragma once

#include <QtGlobal>

namespace vexo {

class SplicePipe {
public:
    SplicePipe();
    ~SplicePipe();
    SplicePipe(const SplicePipe &) = delete;
    SplicePipe &operator=(const SplicePipe &) = delete;

    bool isOpen() const { return m_read >= 0; }
    qint64 capacity() const { return m_capacity; }
    qint64 held() const { return m_held; }

    // What a move gave: bytes, or one of these.
    static constexpr qint64 kWouldBlock = -1;
    static constexpr qint64 kFailed = -2;
    // From the socket into the pipe, at most `max`; 0 when the socket's peer has closed.
    qint64 fill(qintptr socket, qint64 max);
    // From the pipe out to the socket; kFailed when the peer is gone.
    qint64 drain(qintptr socket);

    // The socket reports itself readable only once this many bytes wait (or it closed, or its
    // receive window ran out); 1 is the usual. False when the system refused.
    static bool setReadMark(qintptr socket, qint64 bytes);

    // The socket sends as fast as its peer's window allows, unpaced: for loopback sockets,
    // where a pacing congestion control (the system's may be BBR) only holds the sender back.
    // False when the system refused.
    static bool sendUnpaced(qintptr socket);

    // The calling thread takes a write to a closed peer as a failure instead of the signal
    // that would end the process.
    static void ignoreBrokenPipesOnThisThread();

    // A second descriptor of the same socket (-1 on failure), so that the connection outlives
    // the first one being closed; and its closing.
    static qintptr duplicate(qintptr descriptor);
    static void close(qintptr descriptor);

private:
    int m_read = -1;
    int m_write = -1;
    qint64 m_capacity = 0;
    qint64 m_held = 0;
};

}  // namespace vexo
