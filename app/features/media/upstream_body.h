// One upstream HTTP answer read at the pace of its consumer, for the loopback relays, on a
// socket of its own: the consumer reads what arrived and stops reading to pause. The socket's
// read buffer and the decoded bytes waiting for the consumer are both bounded, so a paused
// consumer holds the upstream back through TCP instead of filling memory; cancel closes the
// connection at once instead of draining it. HTTP/1.1 only, one connection per answer.
// Redirects are followed by hand, up to a count, the next one handed back as the answer.
// Only http and https are ever opened.
#pragma once

#include "core/http_server.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <optional>

class QAbstractSocket;

namespace vexo {

class UpstreamBody : public QObject {
    Q_OBJECT
public:
    // The socket's read buffer, and at most this much (plus one piece) decoded and unread,
    // unless the options say otherwise.
    static constexpr qint64 kReadBufferBytes = 512 * 1024;
    static constexpr int kConnectMs = 15000;
    static constexpr int kMaxHeadBytes = 64 * 1024;

    struct Options {
        QByteArray method = "GET";
        HttpHeaderList headers;
        int followRedirects = 0;
        // A consumer that moves a film at loopback speed wants more in hand per turn.
        qint64 readBufferBytes = kReadBufferBytes;
    };

    UpstreamBody(const QUrl &url, Options options, QObject *parent = nullptr);
    ~UpstreamBody() override;

    static bool isWebUrl(const QUrl &url);

    bool hasHead() const { return m_hasHead; }
    int status() const { return m_status; }
    bool isSuccess() const { return m_status >= 200 && m_status < 300; }
    std::optional<qint64> length() const { return m_length; }
    bool hasHeader(const QByteArray &name) const;
    // The first value of that name, letter case ignored.
    QByteArray header(const QByteArray &name) const;
    // How often the answer carries that header.
    int headerCount(const QByteArray &name) const;
    int redirectsFollowed() const { return m_redirects; }
    const QUrl &url() const { return m_url; }

    qint64 bytesAvailable() const { return m_bodyBytes; }
    // At most `max` bytes, in the pieces they arrived in: read on while bytesAvailable().
    QByteArray read(qint64 max = 64 * 1024);
    // The upstream said all it will say (or failed); what arrived may still be read.
    bool isFinished() const { return m_finished; }
    bool atEnd() const { return m_finished && m_bodyBytes == 0; }
    bool failed() const { return !m_error.isEmpty(); }
    const QString &error() const { return m_error; }

    // Whether the rest of the body could be handed over (a plain socket, a length, bytes to come).
    bool canHandOff() const;
    // Stops taking more off the socket: what was read already is still given out, the rest
    // waits in the kernel for handOffBody.
    void holdReadAhead() { m_holdReads = true; }
    // Hands the rest of a plain answer with a length to a consumer that moves it itself: the
    // socket's descriptor and, in `left`, the body bytes still to come, all of them still in
    // the kernel. -1 when that is not so (TLS, chunks, bytes still unread here). After it this
    // object reads nothing more; only cancel() is left to call. May be called from headReady.
    qintptr handOffBody(qint64 *left);

    // Closes the connection now; no signal follows.
    void cancel();

Q_SIGNALS:
    void headReady();
    // The head arrived, or the answer failed before it; once.
    void answered();
    void readyRead();
    // After the last byte arrived, or a failure (failed() tells); once.
    void finished();

private:
    enum class Framing { none, length, chunked, untilClose };
    enum class Chunk { size, data, dataEnd, trailer };

    void start();
    void onConnected();
    void onReadyRead();
    void onClosed();
    // Moves body bytes from the socket into m_body while there is room; false once failed.
    bool decode();
    bool takeHead();
    bool takeBody();
    // Pulls up to `max` raw bytes from the socket into m_in; the count pulled.
    qint64 pull(qint64 max);
    void bodyDone();
    void fail(const QString &why);
    // Drops the connection and fails; false, for the decoders to return.
    bool broken(const QString &why);
    // `finished`, once; queued when it comes up inside read().
    void signalFinished();
    void dropSocket();

    QUrl m_url;
    Options m_options;
    QPointer<QAbstractSocket> m_socket;
    QTimer m_connectTimer;
    QByteArray m_in;    // raw bytes read off the socket, not yet taken
    // Decoded body bytes for the consumer, as the pieces they came in: one buffer consumed at
    // its front and filled at its back would be moved in memory again and again.
    std::deque<QByteArray> m_body;
    qint64 m_bodyBytes = 0;
    void addBody(QByteArray piece);
    bool m_hasHead = false;
    int m_status = 0;
    std::optional<qint64> m_length;
    HttpHeaderList m_headers;
    Framing m_framing = Framing::none;
    Chunk m_chunk = Chunk::size;
    qint64 m_left = 0;  // of the length, or of the current chunk
    bool m_remoteClosed = false;
    bool m_handedOff = false;
    bool m_holdReads = false;
    QString m_closeError;  // why the socket ended, when it was not a clean close
    int m_redirects = 0;
    bool m_finished = false;
    bool m_cancelled = false;
    bool m_inRead = false;
    bool m_finishSignalled = false;
    QString m_error;
};

}  // namespace vexo
