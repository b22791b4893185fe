/*
 * Turns a saved server and its separately passed password into the settings the SMB and FTP
 * clients take, and probes a TCP port by letting a socket's signals race a timed wait.
 */
#include "features/media/media_clients.h"

#include <QPointer>
#include <QTcpSocket>

namespace vexo {

SmbClient::Options smbOptionsFor(const MediaConnection &server, const std::optional<QString> &password) {
    SmbClient::Options o;
    o.host = server.host();
    o.port = server.port();
    o.share = server.share().value_or(QString());
    o.username = server.username().value_or(QString());
    o.password = password.value_or(QString());
    o.domain = server.domain().value_or(QString());
    return o;
}

FtpClient::Config ftpConfigFor(const MediaConnection &server, const std::optional<QString> &password) {
    FtpClient::Config c;
    c.host = server.host();
    c.port = server.port();
    // An empty user name counts as none, but the password falls back only when absent: an empty
    // one is passed on as it is.
    const bool named = server.username() && !server.username()->isEmpty();
    c.username = named ? *server.username() : QStringLiteral("anonymous");
    c.password = password.value_or(QStringLiteral("anonymous@"));
    c.allowPlainPassword = server.allowPlainPassword();
    return c;
}

QCoro::Task<bool> tcpConnects(QString host, int port, qint64 ms) {
    if (host.isEmpty() || port <= 0 || port > 65535)
        co_return false;
    struct State {
        Wakeup wake;
        bool settled = false;
        bool connected = false;
    };
    // Both slots hold their own reference, so the state outlives whichever side finishes first.
    auto state = std::make_shared<State>();
    auto *socket = new QTcpSocket;
    QObject::connect(socket, &QTcpSocket::connected, socket, [state] {
        state->settled = true;
        state->connected = true;
        state->wake.wake();
    });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [state] {
        state->settled = true;
        state->wake.wake();
    });
    socket->connectToHost(host, quint16(port));
    // Skips the wait when a signal already came during connectToHost. After a timeout neither slot
    // has run, so the answer stays false.
    if (!state->settled)
        co_await state->wake.wait(ms);
    socket->abort();
    socket->deleteLater();
    co_return state->connected;
}

}  // namespace vexo
