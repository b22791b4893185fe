// A scripted SMB2 server on 127.0.0.1 for tests of the SMB2 client: every frame it receives
// goes to `answer`, which returns the frames to send back.
#pragma once

#include "features/media/smb/smb_client.h"
#include "support/smb_wire.h"

#include <QMessageAuthenticationCode>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

namespace vexo::test {

// All frames answered to one request go out in one TCP write, or with `splitWrites` in pieces.
class ScriptedServer {
public:
    std::function<QList<QByteArray>(const QByteArray &request)> answer;
    bool splitWrites = false;
    QList<QByteArray> received;
    // Once known, answers to signed requests are signed with it (as a real server does);
    // `forge` spoils that many of the next signatures, `unsigned_` leaves them out.
    QByteArray key;
    int forge = 0;
    int unsigned_ = 0;

    // The session key a server derives from the client's AUTHENTICATE for a known password.
    static QByteArray sessionKeyOf(const QByteArray &sessionSetupRequest, const QString &user, const QString &password) {
        const QByteArray body = sessionSetupRequest.mid(64);
        const QByteArray auth = body.mid(body.indexOf(QByteArray("NTLMSSP\0", 8)));
        const QByteArray nt = fieldOf(auth, 1);
        const QByteArray baseKey = QMessageAuthenticationCode::hash(nt.left(16), SmbClient::ntowfv2(user, "", password),
                                                                    QCryptographicHash::Md5);
        return SmbClient::rc4(baseKey, fieldOf(auth, 5));
    }
    static void signWith(QByteArray &m, const QByteArray &key) {
        m[16] = char(quint8(m[16]) | 0x08);
        std::fill(m.begin() + 48, m.begin() + 64, '\0');
        const QByteArray mac = QMessageAuthenticationCode::hash(m, key, QCryptographicHash::Sha256);
        std::copy(mac.begin(), mac.begin() + 16, m.begin() + 48);
    }

    ScriptedServer() {
        m_pacer.setInterval(1);
        QObject::connect(&m_pacer, &QTimer::timeout, [this] { sendPiece(); });
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            m_peer = m_server.nextPendingConnection();
            QObject::connect(m_peer, &QTcpSocket::readyRead, [this] { onData(); });
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    QTcpSocket *peer() const { return m_peer; }
    // Sends an answer held back earlier (`answer` gave nothing for its request then), unsigned.
    void push(const QByteArray &reply) {
        if (m_peer)
            m_peer->write(framed(reply));
    }

    static QByteArray reply(const QByteArray &request, quint32 status, const QByteArray &body, quint64 sessionId = 0x1122,
                            quint32 treeId = 7) {
        SmbWriter w;
        w.bytes(QByteArrayView("\xfeSMB", 4)).u16(64).u16(0).u32(status).u16(smb::u16(request, 12)).u16(1).u32(1).u32(0);
        w.u64(smb::u64(request, 24)).u32(0).u32(treeId).u64(sessionId).bytes(QByteArray(16, '\0')).bytes(body);
        return w.data();
    }
    static QByteArray framed(const QByteArray &m) {
        QByteArray f(4, '\0');
        f[1] = char(m.size() >> 16), f[2] = char(m.size() >> 8), f[3] = char(m.size());
        return f + m;
    }
    // Answers NEGOTIATE (signing not required), SESSION_SETUP at once with status 0, TREE_CONNECT.
    static QList<QByteArray> plainSignIn(const QByteArray &request) {
        switch (smb::u16(request, 12)) {
        case SmbClient::negotiate:
            return {reply(request, 0, hex("4100010002020000"))};
        case SmbClient::sessionSetup:
            return {reply(request, 0, hex("0900000048000000"))};
        case SmbClient::treeConnect:
            return {reply(request, 0, hex("100001000000000000000000ff011f00"))};
        }
        return {};
    }

private:
    void onData() {
        m_buffer += m_peer->readAll();
        QByteArray out;
        while (m_buffer.size() >= 4) {
            const int len = (quint8(m_buffer[1]) << 16) | (quint8(m_buffer[2]) << 8) | quint8(m_buffer[3]);
            if (m_buffer.size() < 4 + len)
                break;
            const QByteArray request = m_buffer.mid(4, len);
            m_buffer.remove(0, 4 + len);
            received << request;
            for (QByteArray r : answer(request)) {
                if (!key.isEmpty() && (quint8(request[16]) & 0x08) && smb::u32(r, 8) != SmbClient::kStatusPending) {
                    if (unsigned_ > 0) {
                        --unsigned_;
                    } else {
                        signWith(r, key);
                        if (forge > 0) {
                            --forge;
                            r[50] = char(r[50] ^ 0x5a);
                        }
                    }
                }
                out += framed(r);
            }
        }
        if (out.isEmpty())
            return;
        if (!splitWrites) {
            m_peer->write(out);
            return;
        }
        // Pieces of 7 bytes, one every millisecond.
        for (int i = 0; i < out.size(); i += 7)
            m_queue << out.mid(i, 7);
        if (!m_pacer.isActive())
            m_pacer.start();
    }
    void sendPiece() {
        if (m_queue.isEmpty() || !m_peer) {
            m_pacer.stop();
            return;
        }
        m_peer->write(m_queue.takeFirst());
        m_peer->flush();
    }
    QList<QByteArray> m_queue;
    QTimer m_pacer;
    QTcpServer m_server;
    QTcpSocket *m_peer = nullptr;
    QByteArray m_buffer;
};

}  // namespace vexo::test
