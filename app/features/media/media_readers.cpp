/*
 * Reads SMB and FTP files piece by piece, both for the relay and for whole-file copies. A reader
 * opens its client on first use, hands out chunks until an empty one marks the end, and sets
 * m_done, after which next() gives empty at once. Errors are kept in an exception_ptr and rethrown
 * after clean-up, because C++ does not allow co_await inside a catch block. The relay sources
 * answer the size from the listing or through a short-lived client, and make a new reader for each
 * range asked for.
 */
#include "features/media/media_readers.h"

#include "features/media/ftp/ftp_client.h"
#include "features/media/media_clients.h"
#include "features/media/smb/smb_client.h"
#include "platform/socket_splice.h"

#include <QTcpSocket>

#include <exception>

namespace vexo {

namespace {
// The most one FTP read asks for. It also stands in for the bytes left when there is no end, so
// the left <= 0 test cannot stop an open-ended read.
constexpr qint64 kFtpChunk = 1024 * 1024;
}

SmbFileReader::SmbFileReader(MediaConnection server, QString path, std::optional<QString> password, qint64 start,
                             std::optional<qint64> end)
    : m_server(std::move(server)), m_path(std::move(path)), m_password(std::move(password)), m_start(start), m_end(end) {}

// The client drops its connection when it goes.
SmbFileReader::~SmbFileReader() { m_stream.reset(); }

QCoro::Task<QByteArray> SmbFileReader::next() {
    if (m_done)
        co_return QByteArray();
    std::exception_ptr failure;
    try {
        // m_client is set before connect(), so a failed sign-in still leaves finish() something to
        // close. The stream, like the client, is made once and kept between calls.
        if (!m_client) {
            m_client = std::make_unique<SmbClient>(smbOptionsFor(m_server, m_password));
            co_await m_client->connect();
            m_stream = m_client->openRead(m_path, m_start, m_end);
        }
        QByteArray chunk = co_await m_stream->next();
        if (chunk.isEmpty())
            co_await finish();
        co_return chunk;
    } catch (...) {
        failure = std::current_exception();
    }
    co_await finish();
    std::rethrow_exception(failure);
}

// Before the first next() there is no stream and no client: only m_done is set, and a later next()
// returns empty without connecting.
QCoro::Task<> SmbFileReader::cancel() {
    if (m_stream && !m_done)
        co_await m_stream->cancel();
    co_await finish();
}

QCoro::Task<> SmbFileReader::finish() {
    // Set before the await below, so a next() arriving while the client closes gets the empty
    // answer instead of reading on.
    m_done = true;
    m_stream.reset();
    if (m_client)
        co_await m_client->close();
}

FtpFileReader::FtpFileReader(MediaConnection server, QString path, std::optional<QString> password, qint64 start,
                             std::optional<qint64> end)
    : m_server(std::move(server)), m_path(std::move(path)), m_password(std::move(password)), m_position(start), m_end(end) {}

FtpFileReader::~FtpFileReader() { finish(); }

QCoro::Task<QByteArray> FtpFileReader::next() {
    if (m_done)
        co_return QByteArray();
    std::exception_ptr failure;
    try {
        if (!m_client)
            co_await open();
        // With start 0 and an end of 2.5 MiB, full reads ask for 1 MiB, 1 MiB and 0.5 MiB. m_data
        // is a QPointer: once the connection object is gone it is null, and the read ends here.
        const qint64 left = m_end ? *m_end - m_position : kFtpChunk;
        if (left <= 0 || !m_data) {
            finish();
            co_return QByteArray();
        }
        QByteArray chunk = co_await m_data->read(qMin(kFtpChunk, left));
        if (chunk.isEmpty()) {
            // An error thrown while waiting for the last reply goes through the catch below to the
            // caller, so it is not mistaken for a normal end.
            if (!m_end && m_client)
                co_await m_client->finishRead();
            finish();
            co_return chunk;
        }
        // A server may send on past the range: the rest is cut off and the transfer dropped.
        if (m_end && chunk.size() > *m_end - m_position)
            chunk.truncate(*m_end - m_position);
        m_position += chunk.size();
        // The session closes together with the last chunk; the following next() answers from
        // m_done.
        if (m_end && m_position >= *m_end)
            finish();
        co_return chunk;
    } catch (...) {
        failure = std::current_exception();
    }
    finish();
    std::rethrow_exception(failure);
}

QCoro::Task<> FtpFileReader::open() {
    m_client = std::make_unique<FtpClient>(ftpConfigFor(m_server, m_password));
    co_await m_client->connect();
    m_data = co_await m_client->openRead(m_path, m_position);
    m_readSize = m_client->readSize();
}

QCoro::Task<std::optional<RelayHandOff>> FtpFileReader::handOff() {
    // Possible only before the first next(), since m_client marks a started transfer. When this
    // answers none after open(), next() goes on with the same open transfer.
    if (m_done || m_client || !m_end)
        co_return std::nullopt;
    std::exception_ptr failure;
    try {
        co_await open();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        finish();
        std::rethrow_exception(failure);
    }
    if (!m_data)
        co_return std::nullopt;
    QTcpSocket *socket = m_data->socket();
    // The relay gets a descriptor of its own, so the connection stays when our socket lets go
    // of it here; without one to spare, the bytes go out the usual way.
    const qintptr descriptor = SplicePipe::duplicate(socket->socketDescriptor());
    if (descriptor < 0)
        co_return std::nullopt;
    const qint64 want = *m_end - m_position;
    RelayHandOff out;
    // What the socket took in already goes first; the rest is still in the kernel.
    out.first = socket->read(want);
    out.left = want - out.first.size();
    out.quietMs = m_client->limits().readGapMs;
    if (out.left > 0)
        out.descriptor = descriptor;
    else
        SplicePipe::close(descriptor);
    m_data->abort();
    // Marks the range as used up, so a later next() finds nothing left and closes the control
    // session.
    m_position = *m_end;
    co_return out;
}

QCoro::Task<> FtpFileReader::cancel() {
    finish();
    co_return;
}

void FtpFileReader::finish() {
    m_done = true;
    if (m_client)
        m_client->close();
}

SmbRelaySource::SmbRelaySource(MediaConnection server, MediaEntry entry, std::optional<QString> password)
    : m_server(std::move(server)), m_entry(std::move(entry)), m_password(std::move(password)) {}

QCoro::Task<qint64> SmbRelaySource::size() {
    // A listed size of 0 counts as unknown, so the server is asked.
    if (m_entry.size && *m_entry.size > 0)
        co_return *m_entry.size;
    auto client = std::make_unique<SmbClient>(smbOptionsFor(m_server, m_password));
    qint64 size = 0;
    std::exception_ptr failure;
    try {
        co_await client->connect();
        size = co_await client->fileSize(m_entry.id);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await client->close();
    if (failure)
        std::rethrow_exception(failure);
    co_return size;
}

std::unique_ptr<RelayReader> SmbRelaySource::read(qint64 start, qint64 end) {
    return std::make_unique<SmbFileReader>(m_server, m_entry.id, m_password, start, end);
}

FtpRelaySource::FtpRelaySource(MediaConnection server, MediaEntry entry, std::optional<QString> password)
    : m_server(std::move(server)), m_entry(std::move(entry)), m_password(std::move(password)) {}

QCoro::Task<qint64> FtpRelaySource::size() {
    if (m_entry.size && *m_entry.size > 0)
        co_return *m_entry.size;
    auto client = std::make_unique<FtpClient>(ftpConfigFor(m_server, m_password));
    std::optional<qint64> size;
    std::exception_ptr failure;
    try {
        co_await client->connect();
        size = co_await client->size(m_entry.id);
    } catch (...) {
        failure = std::current_exception();
    }
    client->close();
    if (failure)
        std::rethrow_exception(failure);
    if (!size)
        throw MediaSourceException(QStringLiteral("size"));
    co_return *size;
}

std::unique_ptr<RelayReader> FtpRelaySource::read(qint64 start, qint64 end) {
    return std::make_unique<FtpFileReader>(m_server, m_entry.id, m_password, start, end);
}

}  // namespace vexo
