// The live upstream of the relay benchmarks: a TS clip looped without a length, unpaced unless
// told, on a thread of its own so that the relay has the UI thread to itself.
#pragma once

#include "core/http_server.h"
#include "features/recording/live_tee.h"
#include "support/test_support.h"

#include <QByteArray>
#include <QObject>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

namespace vexo::bench {

class LiveUpstream : public QObject {
public:
    explicit LiveUpstream(QByteArray clip) : m_clip(std::move(clip)) {}
    quint16 port = 0;
    // While set, nothing more is sent (the connection stays open).
    std::atomic<bool> hold{false};
    // Above 0: at most this many bytes a second (set before the first request).
    qint64 bytesPerSecond = 0;

    void start() {
        m_server = new HttpServer(this);
        m_server->setFallback([this](HttpExchange *ex) {
            ex->beginStream(200, {{"Content-Type", "video/mp2t"}}, -1);
            auto offset = std::make_shared<qint64>(0);
            auto sent = std::make_shared<qint64>(0);
            auto clock = std::make_shared<QElapsedTimer>();
            clock->start();
            auto push = [this, ex, offset, sent, clock] {
                while (!hold && !ex->peerGone() && ex->bufferedBytes() < HttpExchange::kDrainMark) {
                    if (bytesPerSecond > 0 && *sent > bytesPerSecond * clock->elapsed() / 1000)
                        return;
                    const QByteArray piece = m_clip.mid(*offset, 188 * 1024);
                    *offset = (*offset + piece.size()) % m_clip.size();
                    *sent += piece.size();
                    ex->write(piece);
                }
            };
            QObject::connect(ex, &HttpExchange::drained, ex, push);
            if (bytesPerSecond > 0) {
                auto *timer = new QTimer(ex);
                QObject::connect(timer, &QTimer::timeout, ex, push);
                timer->start(5);
            }
            push();
        });
        m_server->listen();
        port = m_server->port();
    }
    void stop() { delete m_server; m_server = nullptr; }

private:
    QByteArray m_clip;
    HttpServer *m_server = nullptr;
};

// Runs a LiveUpstream on its own thread for the life of the object.
class LiveUpstreamThread {
public:
    explicit LiveUpstreamThread(QByteArray clip, qint64 bytesPerSecond = 0) : live(std::move(clip)) {
        live.bytesPerSecond = bytesPerSecond;
        live.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(&live, [this] { live.start(); }, Qt::BlockingQueuedConnection);
    }
    ~LiveUpstreamThread() {
        QMetaObject::invokeMethod(&live, [this] { live.stop(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    LiveUpstream live;

private:
    QThread m_thread;
};

inline QString relayUrl(LiveTee &tee, const QString &upstream) {
    QString out;
    auto body = [&]() -> QCoro::Task<> { out = co_await tee.urlFor(upstream); };
    test::await(body());
    return out;
}

}  // namespace vexo::bench
