// The protocol clients of a saved server as the Home Media service makes them, and two small
// waits it shares with the relay sources.
#pragma once

#include "features/media/ftp/ftp_client.h"
#include "features/media/media_connection.h"
#include "features/media/smb/smb_client.h"
#include "features/media/wakeup.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace vexo {

// Domain, host, port, share and user name of the server (absent as empty), and the password.
SmbClient::Options smbOptionsFor(const MediaConnection &server, const std::optional<QString> &password);
// "anonymous" / "anonymous@" when the server has no user name or password.
FtpClient::Config ftpConfigFor(const MediaConnection &server, const std::optional<QString> &password);

// Whether a TCP connection to host:port opens within `ms`; closed again at once. Never fails.
QCoro::Task<bool> tcpConnects(QString host, int port, qint64 ms);

// The task's value, or none when it fails or takes longer than `ms` (it then runs on unseen).
template <typename T>
QCoro::Task<std::optional<T>> withTimeout(QCoro::Task<T> task, qint64 ms) {
    struct State {
        std::optional<T> value;
        bool done = false;
        Wakeup wake;
    };
    auto state = std::make_shared<State>();
    auto runner = [](QCoro::Task<T> t, std::shared_ptr<State> s) -> QCoro::Task<> {
        try {
            s->value = co_await std::move(t);
        } catch (...) {
        }
        s->done = true;
        s->wake.wake();
    };
    auto running = runner(std::move(task), state);
    if (!state->done)
        co_await state->wake.wait(ms);
    co_return std::optional<T>(state->value);
}

}  // namespace vexo
