// The client of the maker's handoff mailbox: the receiving device opens a session, polls it and
// acknowledges what it took; the sending device looks the session up, drops the sealed blob in
// and follows its delivery. One exchange routine, one time-out, no retry, no state.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vexo {

class HttpClient;

enum class HandoffError { network, expired, badSecret, forbidden, checkinFirst, secretUnbound, alreadySent, tooBig, rateLimited, server };

QString handoffErrorName(HandoffError error);  // "network", "badSecret", ...

class HandoffException : public std::exception {
public:
    explicit HandoffException(HandoffError error);
    HandoffError error() const { return m_error; }
    QString text() const;  // "HandoffException(<name>)"
    const char *what() const noexcept override { return m_what.constData(); }

private:
    HandoffError m_error;
    QByteArray m_what;
};

struct HandoffSession {
    QString sid;
    QString code;
    qint64 expiresIn = 600;  // seconds
};

struct HandoffInfo {
    std::optional<QString> sid;
    QString platform;
    QString state = QStringLiteral("waiting");
    std::optional<QString> pub;
};

struct HandoffStatus {
    QString st = QStringLiteral("waiting");
    bool received() const { return st == QLatin1String("received"); }
    bool failed() const { return st == QLatin1String("failed"); }
};

class HandoffClient {
public:
    static constexpr qint64 kDeadlineMs = 12000;
    // A blob is at most 262 144 characters; nothing the mailbox answers is larger than this.
    static constexpr qint64 kMaxAnswerBytes = 1024 * 1024;

    // `base`: the maker's API (scheme and host). Without `client` the mailbox client makes its
    // own HTTP client; a given one must outlive every call.
    explicit HandoffClient(QUrl base, HttpClient *client = nullptr);
    ~HandoffClient();
    HandoffClient(const HandoffClient &) = delete;
    HandoffClient &operator=(const HandoffClient &) = delete;

    const QUrl &base() const { return m_base; }

    QCoro::Task<HandoffSession> open(QString deviceId, QString deviceSecret, QString platform, QString pub);
    // The blob when the session holds one; nothing otherwise.
    QCoro::Task<std::optional<QString>> poll(QString deviceId, QString deviceSecret, QString sid);
    QCoro::Task<> ack(QString deviceId, QString deviceSecret, int accounts, bool ok, QString sid);
    QCoro::Task<> send(QString blob, QString sid);
    QCoro::Task<HandoffInfo> info(std::optional<QString> code, std::optional<QString> sid);
    QCoro::Task<HandoffStatus> status(QString sid);

    // The whole exchange's time limit; tests shorten it.
    qint64 deadlineMs = kDeadlineMs;

    struct Shared;  // the HTTP client, kept alive by every call in flight

private:
    std::shared_ptr<Shared> m_shared;
    QUrl m_base;
};

// How the receiver and the send screen make their clients; tests put their own in place.
using HandoffClientFactory = std::function<std::unique_ptr<HandoffClient>(const QUrl &base, HttpClient *client)>;
HandoffClientFactory &handoffClientFactory();
// The factory's default: the constructor.
std::unique_ptr<HandoffClient> makeHandoffClient(const QUrl &base, HttpClient *client);

}  // namespace vexo
