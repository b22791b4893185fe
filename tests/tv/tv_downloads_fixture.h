// Shared pieces of the TV downloads tests: an account whose streams are the provider fixture's
// (with the headers an M3U account may ask for), download records and episodes made in code.
#pragma once

#include "core/clock.h"
#include "features/offline_item.h"
#include "ui/shell_app_fixture.h"

namespace vexo::test {

class FixtureSource : public SeriesSource {
public:
    QString base = QStringLiteral("http://127.0.0.1:1");
    std::optional<StreamHeaders> headers;  // what headersFor answers for every address
    explicit FixtureSource(std::shared_ptr<Script> script) : SeriesSource(std::move(script)) {}
    QString movieUrl(qint64 id, QString ext) const override {
        return base + QStringLiteral("/movie/fixture-user/fixture-pass/%1.%2").arg(id).arg(ext);
    }
    QString episodeUrl(QString id, QString ext) const override {
        return base + QStringLiteral("/series/fixture-user/fixture-pass/%1.%2").arg(id, ext);
    }
    std::optional<StreamHeaders> headersFor(QString) const override { return headers; }
};

// A record of profile "p1" as the queue keeps it (a finished one finished now).
inline OfflineItem offlineRecord(const QString &id, const QString &key, OfflineStatus status, qint64 bytes = 0,
                                 double progress = 0) {
    OfflineItem o;
    o.id = id;
    o.profileId = QStringLiteral("p1");
    o.key = key;
    o.itemKey = key;
    o.title = key;
    o.status = status;
    o.bytes = bytes;
    o.progress = progress;
    o.order = 1;
    if (status == OfflineStatus::done)
        o.finishedAtMs = Clock::nowMs();
    return o;
}

// Episode `number` of season 1, titled "Part <number>".
inline Episode tvEpisode(const QString &id, int number, const QString &ext = QStringLiteral("mp4")) {
    Episode e;
    e.id = id;
    e.season = 1;
    e.episodeNum = number;
    e.title = QStringLiteral("Part %1").arg(number);
    e.containerExtension = ext;
    return e;
}

}  // namespace vexo::test
