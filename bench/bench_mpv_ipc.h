// What the player benchmarks share: spinning the event loop until something holds, the line of
// figures they print, and the mpv command-line player seeking a file over its IPC socket.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace vexo::bench {

// Times seeks in an mpv process driven by JSON lines over a local socket. mpvSeeks starts mpv with
// one video output after another until one connects and reports its first playback-restart, then
// times the seeks in that process and names the output through vo. Its waits for the connection
// and its pauses go through spin, which serves Qt events in slices of up to 2 ms and tests the
// condition once more after the deadline; a condition that never holds turns it into a plain
// pause. report prints the resulting list, and an empty one gets a line of its own.
inline bool spin(const std::function<bool()> &done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    return done();
}

inline void report(const char *what, std::vector<qint64> ms) {
    if (ms.empty()) {
        std::printf("%s: no run reached its frame\n", what);
        return;
    }
    std::string list;
    for (qint64 v : ms)
        list += std::to_string(v) + " ";
    // Sorted after the list is built, so the figures print in run order. The median of an even
    // count is the upper middle one: of 4 runs, index 2, the third smallest.
    std::sort(ms.begin(), ms.end());
    std::printf("%s: %sms, best %lld, median %lld, worst %lld\n", what, list.c_str(),
                static_cast<long long>(ms.front()), static_cast<long long>(ms[ms.size() / 2]),
                static_cast<long long>(ms.back()));
}

// mpv seeking the file over its IPC socket: each relative seek to the next "playback-restart".
inline std::vector<qint64> mpvSeeks(const QString &file, const QString &socketPath, int runs, bool paused, int step,
                             QString *vo) {
    std::vector<qint64> ms;
    if (QStandardPaths::findExecutable(QStringLiteral("mpv")).isEmpty())
        return ms;
    // An output that fails to start playback is killed and the next one tried; if none works, the
    // list stays empty and vo is left untouched.
    for (const char *out : {"gpu", "x11", "null"}) {
        QProcess mpv;
        mpv.start(QStringLiteral("mpv"), {"--no-config", "--really-quiet", "--ao=null", QStringLiteral("--vo=") + out,
                                          "--geometry=1280x720", "--keep-open=yes",
                                          QStringLiteral("--input-ipc-server=") + socketPath, file});
        QLocalSocket ipc;
        const bool connected = spin(
            [&] {
                // An mpv that has exited ends the wait early with true, which is why the socket's
                // own state is checked afterwards as well.
                if (mpv.state() == QProcess::NotRunning)
                    return true;
                // The socket appears some time after the process starts, so attempts repeat, each
                // from a reset socket.
                ipc.abort();
                ipc.connectToServer(socketPath);
                return ipc.waitForConnected(50);
            },
            10000);
        if (!connected || ipc.state() != QLocalSocket::ConnectedState) {
            mpv.kill();
            mpv.waitForFinished(3000);
            continue;
        }
        QByteArray pending;
        auto waitEvent = [&](const char *name, int timeout) {
            QDeadlineTimer deadline(timeout);
            while (!deadline.hasExpired()) {
                // One read may bring several lines or part of one; whole lines are taken singly
                // and the rest stays in pending for the next call.
                const qsizetype nl = pending.indexOf('\n');
                if (nl >= 0) {
                    const QByteArray line = pending.left(nl);
                    pending.remove(0, nl + 1);
                    if (QJsonDocument::fromJson(line).object().value(QStringLiteral("event")).toString() ==
                        QLatin1String(name))
                        return true;
                    continue;
                }
                if (ipc.waitForReadyRead(20))
                    pending += ipc.readAll();
                if (mpv.state() == QProcess::NotRunning)
                    return false;
            }
            return false;
        };
        auto command = [&](const QByteArray &json) {
            ipc.write(json + "\n");
            ipc.flush();
        };
        // Playing first, then (for scan steps) paused, as the TV page is when it scans.
        if (!waitEvent("playback-restart", 10000)) {
            mpv.kill();
            mpv.waitForFinished(3000);
            continue;
        }
        spin([] { return false; }, 1500);
        if (paused)
            command(R"({"command":["set_property","pause",true]})");
        spin([] { return false; }, 300);
        // Drops events left in the buffer and the socket, so an earlier playback-restart cannot
        // end the first timed seek.
        pending.clear();
        ipc.readAll();
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer t;
            t.start();
            command(QByteArray(R"({"command":["seek",)") + QByteArray::number(step) + R"(,"relative"]})");
            // A seek that times out adds no figure, so the list can be shorter than runs.
            if (waitEvent("playback-restart", 10000))
                ms.push_back(t.elapsed());
            spin([] { return false; }, paused ? 100 : 1500);
        }
        command(R"({"command":["quit"]})");
        if (!mpv.waitForFinished(5000))
            mpv.kill();
        *vo = QString::fromLatin1(out);
        return ms;
    }
    return ms;
}

}  // namespace vexo::bench
