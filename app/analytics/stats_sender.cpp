/*
 * Gathers events in one queue and sends them through flush(), which capture() calls at 20 queued
 * events and the timer calls every minute in the foreground. start() must come first, since
 * capture() drops events until then. m_sending lets out one request at a time: a flush() during a
 * request returns at once, and after a success the running loop takes what was queued meanwhile.
 */
#include "analytics/stats_sender.h"

#include "core/clock.h"
#include "core/http_client.h"
#include "core/json_file.h"

#include <QPointer>

#ifndef VEXO_STATS_URL
#define VEXO_STATS_URL ""
#endif

namespace vexo {

QUrl statsServiceBase() { return QUrl(QStringLiteral(VEXO_STATS_URL)); }

StatsSender::StatsSender(QString channel, QString platform, QUrl base, QObject *parent)
    : QObject(parent), m_channel(std::move(channel)), m_platform(std::move(platform)), m_base(std::move(base)) {}

StatsSender::~StatsSender() { stop(); }

void StatsSender::start() {
    if (m_started)
        return;
    // Without a configured service there is no client, so no connection is ever made.
    if (!m_base.isEmpty() && HttpClient::isSendable(m_base)) {
        HttpClient::Options options;
        options.connectTimeoutMs = kRequestTimeoutMs;
        options.maxInMemoryBodyBytes = 64 * 1024;
        m_client = new HttpClient(options, this);
    }
    // Set without a client too: events then queue up to 100, and flush() returns before taking
    // any.
    m_started = true;
    armTimer();
}

void StatsSender::stop() {
    // Cleared first, so a flush() still waiting for its request neither puts its batch back nor
    // sends another.
    m_started = false;
    if (m_timer)
        m_timer->stop();
    m_queue.clear();
    if (m_client) {
        HttpClient *client = m_client;
        m_client = nullptr;
        client->close();
        client->deleteLater();
    }
}

void StatsSender::setForeground(bool foreground) {
    if (foreground == m_foreground)
        return;
    m_foreground = foreground;
    armTimer();
}

// Going to the background cancels the pending shot but keeps the queue; coming back waits a full
// minute again.
void StatsSender::armTimer() {
    if (m_timer)
        m_timer->stop();
    if (!m_started || !m_foreground)
        return;
    if (!m_timer)
        m_timer = Clock::timer();
    QPointer<StatsSender> self(this);
    m_timer->start(kFlushEveryMs, [self] {
        if (!self)
            return;
        self->armTimer();  // periodic: the next shot first, then this one's flush
        self->flush();
    });
}

void StatsSender::trim() {
    while (m_queue.size() > kMaxQueued)
        m_queue.removeFirst();
}

void StatsSender::capture(const QString &name, const QMap<QString, QString> &props) {
    if (!m_started)
        return;
    m_queue.append(StatsEvent{name, props});
    trim();
    // Not an equality test: a batch put back can leave more than 20 events, and the next one then
    // tries again.
    if (m_queue.size() >= kFlushAt)
        flush();
}

QByteArray StatsSender::body(const QList<StatsEvent> &events) const {
    Json list = Json::array();
    for (const StatsEvent &e : events) {
        Json item = Json::object();
        item["name"] = e.name.toStdString();
        if (!e.props.isEmpty()) {
            Json props = Json::object();
            for (auto it = e.props.cbegin(); it != e.props.cend(); ++it)
                props[it.key().toStdString()] = it.value().toStdString();
            item["props"] = std::move(props);
        }
        list.push_back(std::move(item));
    }
    Json root = Json::object();
    root["app"] = "player";
    root["platform"] = m_platform.toStdString();
    root["channel"] = m_channel.toStdString();
    root["events"] = std::move(list);
    return QByteArray::fromStdString(root.dump());
}

QCoro::Task<> StatsSender::flush() {
    QPointer<StatsSender> self(this);
    while (self && m_started && !m_sending) {
        if (m_queue.isEmpty() || !m_client)
            co_return;
        qsizetype n = std::min<qsizetype>(kMaxBatch, m_queue.size());
        QByteArray payload = body(m_queue.mid(0, n));
        // Halves the batch, rounding up, until the body fits: 50, 25, 13, 7, 4, 2, 1. A single
        // event is sent whatever its size.
        while (payload.size() > kMaxBodyBytes && n > 1) {
            n = (n + 1) / 2;
            payload = body(m_queue.mid(0, n));
        }
        const QList<StatsEvent> batch = m_queue.mid(0, n);
        // Taken out before the wait, so trim() can't drop events in flight.
        m_queue.remove(0, n);
        m_sending = true;

        HttpRequestSpec request;
        QUrl url = m_base;
        // Base paths "/x" and "/x/" both give "/x/istatistik/v1/olay".
        url.setPath(url.path().endsWith(QLatin1Char('/')) ? url.path().chopped(1) + QLatin1String(kPath)
                                                           : url.path() + QLatin1String(kPath));
        request.url = url;
        request.method = "POST";
        request.body = payload;
        request.headers = {{"Content-Type", "text/plain;charset=utf-8"}};
        request.connectTimeoutMs = kRequestTimeoutMs;
        request.deadlineMs = kRequestTimeoutMs;

        // Only the status counts: the body is never read.
        bool failed = false;
        int status = 0;
        try {
            co_await m_client->stream(
                request,
                [&status](const HttpResponse &head) {
                    status = head.status;
                    return false;
                },
                [](const QByteArray &) { return false; });
            // Status 0 means no response head came. A 503 keeps the batch for later; a 400 drops
            // it, and the loop goes on.
            failed = status >= 500 || status == 0;
        } catch (...) {
            failed = true;
        }
        // The sender may be destroyed during the wait, so this comes before any member is touched.
        if (!self)
            co_return;
        m_sending = false;
        if (failed) {
            if (m_started) {
                // Back in front to keep the order; with 50 returned and 70 waiting, trim() drops
                // the 20 oldest.
                m_queue = batch + m_queue;
                trim();
            }
            co_return;
        }
    }
}

}  // namespace vexo
