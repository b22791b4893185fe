// The live upstream of the relay tests and a raw socket client, shared by the relay's test
// executables.
#pragma once

#include "core/http_server.h"
#include "features/recording/live_tee.h"
#include "features/recording/ts_scan.h"
#include "support/test_support.h"

#include <QFile>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace vexo::test {

// TS packets on PID 0x100 whose payload bytes all hold `mark`.
inline QByteArray markedPackets(int count, char mark) {
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        QByteArray p(kTsPacket, mark);
        p[0] = char(0x47);
        p[1] = char(0x01);
        p[2] = char(0x00);
        p[3] = char(0x10 | (i & 0x0F));
        out += p;
    }
    return out;
}

// The live upstream. "/live.ts" loops `clip` without a length (each connection's packets carry
// its number when no clip is set); "/r/N" redirects to "/r/N-1", "/r/0" to the stream;
// "/far/N" redirects to the same server under the name "localhost"; "/file" has a length;
// "/404" and "/500" answer so; "/tofile" redirects to a local file; "/twice" names two content
// types.
struct LiveFixture {
    HttpServer server;
    QByteArray clip;
    QList<HttpRequest> requests;
    int connections = 0;
    qint64 sent = 0;
    QList<QPointer<HttpExchange>> live;
    int pieceMs = 0;  // > 0: one piece every pieceMs (real time)
    qint64 startAt = 0;       // where in the clip each connection starts
    qint64 pieceBytes = 188 * 128;
    bool refuse = false;      // new stream requests answer 404 (an upstream gone for good)

    LiveFixture() {
        server.listen();
        server.setFallback([this](HttpExchange *ex) { handle(ex); });
    }
    QString url(const QString &path) const { return server.baseUrl() + path; }

    void handle(HttpExchange *ex) {
        requests << ex->request();
        const QString p = ex->request().path;
        if (p.startsWith("/r/")) {
            const int n = p.mid(3).toInt();
            if (n > 0)
                ex->respond(302, {}, {}, {{"Location", "/r/" + QByteArray::number(n - 1)}});
            else
                serveLive(ex);
        } else if (p.startsWith("/far/")) {
            ex->respond(302, {}, {}, {{"Location", "http://localhost:" + QByteArray::number(server.port()) + "/live.ts"}});
        } else if (p == "/tofile") {
            ex->respond(302, {}, {}, {{"Location", "file:///etc/hostname"}});
        } else if (p == "/live.ts" && !refuse) {
            serveLive(ex);
        } else if (p == "/file") {
            ex->respondBytes(markedPackets(100, 'f'), "video/mp2t");
        } else if (p == "/twice") {
            ex->beginStream(200, {{"Content-Type", "video/mp2t"}, {"Content-Type", "text/plain"}}, -1);
            ex->write(markedPackets(4, 't'));
        } else if (p == "/500") {
            ex->respond(500, "broken", "text/plain");
        } else {
            ex->respond(404);
        }
    }

    void serveLive(HttpExchange *ex) {
        const int number = ++connections;
        live << ex;
        ex->beginStream(200, {{"Content-Type", "video/mp2t"}, {"icy-name", "Fixture"}, {"X-Other", "no"}}, -1);
        if (ex->isHead()) {
            ex->finish();
            return;
        }
        const QByteArray body = clip.isEmpty() ? markedPackets(256, char('0' + number)) : clip;
        auto offset = std::make_shared<qint64>(startAt % body.size());
        auto push = [this, ex, offset, body] {
            QPointer<HttpExchange> guard(ex);
            while (guard && !guard->peerGone() && guard->bufferedBytes() < HttpExchange::kDrainMark) {
                const QByteArray piece = body.mid(*offset, pieceBytes);
                *offset = (*offset + piece.size()) % body.size();
                guard->write(piece);
                sent += piece.size();
                if (pieceMs > 0)
                    break;
            }
        };
        QObject::connect(ex, &HttpExchange::drained, ex, push);
        if (pieceMs > 0) {
            auto *timer = new QTimer(ex);
            QObject::connect(timer, &QTimer::timeout, ex, push);
            timer->start(pieceMs);
        }
        push();
    }

    // The first `bytes` bytes a connection gets when it starts at `from` of the clip.
    QByteArray stream(qint64 from, qint64 bytes) const {
        QByteArray out;
        out.reserve(bytes);
        qint64 at = from % clip.size();
        while (out.size() < bytes) {
            const QByteArray piece = clip.mid(at, qMin<qint64>(clip.size() - at, bytes - out.size()));
            out += piece;
            at = (at + piece.size()) % clip.size();
        }
        return out;
    }

    int openLive() const {
        int n = 0;
        for (const auto &ex : live)
            if (ex && !ex->peerGone())
                ++n;
        return n;
    }
    void dropAll() {
        for (const auto &ex : live)
            if (ex)
                ex->abortConnection();
        live.clear();
    }
};

// A client on a raw socket: sends a request, reads the head and the body as it comes.
struct RawClient {
    QTcpSocket socket;
    QByteArray received;
    bool reading = true;

    explicit RawClient(int receiveBuffer = 0) {
        if (receiveBuffer > 0)
            socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, receiveBuffer);
        socket.setReadBufferSize(receiveBuffer > 0 ? receiveBuffer : 0);
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] {
            if (reading)
                received += socket.readAll();
        });
    }
    bool get(const QString &url, const QByteArray &method = "GET", const QList<QByteArray> &extra = {}) {
        const QUrl u(url);
        socket.connectToHost("127.0.0.1", quint16(u.port()));
        if (!socket.waitForConnected(5000))
            return false;
        QByteArray req = method + " " + u.path(QUrl::FullyEncoded).toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        for (const QByteArray &h : extra)
            req += h + "\r\n";
        req += "\r\n";
        socket.write(req);
        return true;
    }
    bool headDone() const { return received.contains("\r\n\r\n"); }
    int status() const {
        const QList<QByteArray> line = received.left(received.indexOf("\r\n")).split(' ');
        return line.size() > 1 ? line[1].toInt() : 0;
    }
    QByteArray header(const QByteArray &name) const {
        const QByteArray head = received.left(received.indexOf("\r\n\r\n"));
        for (const QByteArray &line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
    // The body with the chunk framing taken out (chunked answers only).
    QByteArray body() const {
        const qsizetype start = received.indexOf("\r\n\r\n");
        if (start < 0)
            return {};
        const QByteArray raw = received.mid(start + 4);
        if (header("Transfer-Encoding").toLower() != "chunked")
            return raw;
        QByteArray out;
        qsizetype pos = 0;
        for (;;) {
            const qsizetype eol = raw.indexOf("\r\n", pos);
            if (eol < 0)
                break;
            bool ok = false;
            const qsizetype n = raw.mid(pos, eol - pos).toLongLong(&ok, 16);
            if (!ok || n == 0 || eol + 2 + n > raw.size())
                break;
            out += raw.mid(eol + 2, n);
            pos = eol + 2 + n + 2;
        }
        return out;
    }
    bool bodyEnded() const { return received.endsWith("0\r\n\r\n") || socket.state() != QAbstractSocket::ConnectedState; }
    void stop() { reading = false; }
    void resume() {
        reading = true;
        received += socket.readAll();
    }
};

inline QByteArray fileBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QString relay(LiveTee &tee, const QString &upstream) { return *await(tee.urlFor(upstream)); }

inline int statusOf(const QString &url, const QByteArray &method = "GET") {
    RawClient c;
    if (!c.get(url, method))
        return -1;
    waitFor([&] { return c.headDone() || c.socket.state() != QAbstractSocket::ConnectedState; }, 20000);
    return c.status();
}


}  // namespace vexo::test
