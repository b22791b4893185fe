// One upstream HTTP answer read at the pace of its consumer, for the loopback relays: the
// consumer reads what arrived and stops reading to pause (the read buffer is bounded, so the
// upstream then meets TCP back-pressure); cancel closes the connection at once instead of
// draining it. HTTP/2 is off (one TCP connection per answer, so pausing one never holds
// another). Redirects are followed by hand, up to a count, the next one handed back as the
// answer.
#pragma once

#include "core/http_server.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace vexo {

class UpstreamBody : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kReadBufferBytes = 512 * 1024;
    static constexpr int kConnectMs = 15000;

    struct Options {
        QByteArray method = "GET";
        HttpHeaderList headers;
        int followRedirects = 0;
        // Only http and https, for the first URL and every redirect target: the network layer
        // would also open file:, qrc: and data: URLs.
        bool webOnly = false;
    };

    UpstreamBody(QNetworkAccessManager *nam, const QUrl &url, Options options, QObject *parent = nullptr);
    ~UpstreamBody() override;

    static bool isWebUrl(const QUrl &url);

    bool hasHead() const { return m_hasHead; }
    int status() const { return m_status; }
    bool isSuccess() const { return m_status >= 200 && m_status < 300; }
    std::optional<qint64> length() const { return m_length; }
    bool hasHeader(const QByteArray &name) const;
    QByteArray header(const QByteArray &name) const;
    int redirectsFollowed() const { return m_redirects; }
    const QUrl &url() const { return m_url; }

    qint64 bytesAvailable() const;
    QByteArray read(qint64 max = 64 * 1024);
    // The upstream said all it will say (or failed); what arrived may still be read.
    bool isFinished() const { return m_finished; }
    bool atEnd() const { return m_finished && bytesAvailable() == 0; }
    bool failed() const { return !m_error.isEmpty(); }
    const QString &error() const { return m_error; }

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
    void start();
    void onMetaData();
    void onFinished();
    void fail(const QString &why);
    void dropReply();

    QNetworkAccessManager *m_nam;
    QUrl m_url;
    Options m_options;
    QPointer<QNetworkReply> m_reply;
    QTimer m_connectTimer;
    bool m_hasHead = false;
    int m_status = 0;
    std::optional<qint64> m_length;
    HttpHeaderList m_headers;
    int m_redirects = 0;
    bool m_finished = false;
    bool m_cancelled = false;
    QString m_error;
};

}  // namespace vexo
