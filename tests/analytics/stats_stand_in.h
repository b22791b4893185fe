// A loopback stand-in for the statistics and crash-report services: records every request and answers with the
// status it is told to.
#pragma once

#include "core/http_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QStringList>

namespace vexo::test {

struct StatsRequest {
    QByteArray method;
    QString path;
    QByteArray contentType;
    QByteArray body;
    HttpHeaderList headers;

    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    QJsonArray events() const { return json().value(QStringLiteral("events")).toArray(); }
    // "name" or "name{key=value,...}" for each event, in order.
    QStringList eventTexts() const {
        QStringList out;
        for (const QJsonValue &v : events()) {
            const QJsonObject e = v.toObject();
            QString text = e.value(QStringLiteral("name")).toString();
            if (e.contains(QStringLiteral("props"))) {
                QStringList props;
                const QJsonObject p = e.value(QStringLiteral("props")).toObject();
                for (auto it = p.begin(); it != p.end(); ++it)
                    props << it.key() + QLatin1Char('=') + it.value().toString();
                text += QLatin1Char('{') + props.join(QLatin1Char(',')) + QLatin1Char('}');
            }
            out << text;
        }
        return out;
    }
};

class StatsStandIn {
public:
    StatsStandIn() {
        server.listen();
        server.setFallback([this](HttpExchange *ex) {
            const HttpRequest &r = ex->request();
            requests << StatsRequest{r.method, r.path, r.header("Content-Type"), r.body, r.headers};
            ex->respond(status, "ignored", "text/plain");
        });
    }
    QUrl base() const { return QUrl(server.baseUrl()); }
    // Every event text of every request, in arrival order.
    QStringList allEvents() const {
        QStringList out;
        for (const StatsRequest &r : requests)
            out << r.eventTexts();
        return out;
    }

    HttpServer server;
    QList<StatsRequest> requests;
    int status = 204;
};

}  // namespace vexo::test
