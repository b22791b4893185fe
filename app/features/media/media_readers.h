// Reading a file of an SMB or FTP server chunk by chunk, each reader over a session of its own,
// and the relay's byte sources built on them.
#pragma once

#include "features/media/auth_proxy.h"
#include "features/media/media_connection.h"
#include "features/media/media_entry.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <memory>
#include <optional>

namespace vexo {

class FtpClient;
class FtpDataConnection;
class SmbClient;
class SmbReadStream;

// [start, end) of an SMB file, end none: to the end. The session opens on the first next() and
// closes at the end, on a failure or on cancel().
class SmbFileReader : public RelayReader {
public:
    SmbFileReader(MediaConnection server, QString path, std::optional<QString> password, qint64 start, std::optional<qint64> end);
    ~SmbFileReader() override;
    QCoro::Task<QByteArray> next() override;
    QCoro::Task<> cancel() override;

private:
    QCoro::Task<> finish();
    MediaConnection m_server;
    QString m_path;
    std::optional<QString> m_password;
    qint64 m_start;
    std::optional<qint64> m_end;
    std::unique_ptr<SmbClient> m_client;
    std::unique_ptr<SmbReadStream> m_stream;
    bool m_done = false;
};

// [start, end) of an FTP file. With an end the data connection is dropped once it is reached,
// without waiting for the transfer's last reply; without one the file is read to its end and
// that reply is waited for.
class FtpFileReader : public RelayReader {
public:
    FtpFileReader(MediaConnection server, QString path, std::optional<QString> password, qint64 start, std::optional<qint64> end);
    ~FtpFileReader() override;
    QCoro::Task<QByteArray> next() override;
    // With an end: the data connection, once the transfer has started.
    QCoro::Task<std::optional<RelayHandOff>> handOff() override;
    QCoro::Task<> cancel() override;
    // The size the server gave before the transfer; known after the first next().
    std::optional<qint64> readSize() const { return m_readSize; }

private:
    QCoro::Task<> open();
    void finish();
    MediaConnection m_server;
    QString m_path;
    std::optional<QString> m_password;
    qint64 m_position;
    std::optional<qint64> m_end;
    std::unique_ptr<FtpClient> m_client;
    QPointer<FtpDataConnection> m_data;
    std::optional<qint64> m_readSize;
    bool m_done = false;
};

class SmbRelaySource : public RelaySource {
public:
    SmbRelaySource(MediaConnection server, MediaEntry entry, std::optional<QString> password);
    QCoro::Task<qint64> size() override;
    std::unique_ptr<RelayReader> read(qint64 start, qint64 end) override;

private:
    MediaConnection m_server;
    MediaEntry m_entry;
    std::optional<QString> m_password;
};

class FtpRelaySource : public RelaySource {
public:
    FtpRelaySource(MediaConnection server, MediaEntry entry, std::optional<QString> password);
    // Fails with MediaSourceException("size") when the server does not tell.
    QCoro::Task<qint64> size() override;
    std::unique_ptr<RelayReader> read(qint64 start, qint64 end) override;

private:
    MediaConnection m_server;
    MediaEntry m_entry;
    std::optional<QString> m_password;
};

}  // namespace vexo
