// A notifier that only remembers what it was asked, for tests of the services above it.
#pragma once

#include "platform/notifications.h"

#include <QStringList>

#include <map>
#include <utility>
#include <vector>

namespace vexo {

// Stands in for the notification service by recording requests in public fields, which a test
// reads back or sets beforehand to steer the answers. The handler given to initialize is the one
// tap calls, and schedule and cancel work on one map from which pending builds its list.
class FakeNotifier : public Notifier {
public:
    QCoro::Task<> initialize(TapHandler onTap) override {
        ++initializeCalls;
        // Kept before the failure check, so tap still reaches the handler after an initialize that
        // threw.
        this->onTap = std::move(onTap);
        if (failInitialize)
            throw std::runtime_error("no notification service");
        co_return;
    }
    std::optional<QString> launchPayload() const override { return launchedWith; }
    QCoro::Task<bool> requestPermission() override {
        ++permissionAsks;
        co_return permission;
    }
    QCoro::Task<> show(LocalNotification n) override {
        shown.push_back(n);
        co_return;
    }
    QCoro::Task<> schedule(LocalNotification n, QDateTime at) override {
        // Scheduling an id again replaces its entry: id 7 scheduled twice leaves one entry, with
        // the second call's content and time.
        scheduled[n.id] = {n, at};
        co_return;
    }
    QCoro::Task<> cancel(int id) override {
        // Recorded even when nothing is scheduled under the id; shown and extraPending are left as
        // they are.
        cancelled.push_back(id);
        scheduled.erase(id);
        co_return;
    }
    QCoro::Task<QList<PendingNotification>> pending() override {
        // extraPending comes first, then the scheduled entries by ascending id, the map's order.
        QList<PendingNotification> out = extraPending;
        for (const auto &[id, entry] : scheduled)
            out.append({id, entry.first.payload});
        co_return out;
    }

    // A tap on a notification with this payload.
    void tap(const QString &payload) {
        if (onTap)
            onTap(payload);
    }

    TapHandler onTap;
    std::optional<QString> launchedWith;
    bool permission = true;
    bool failInitialize = false;
    int initializeCalls = 0;
    int permissionAsks = 0;
    std::vector<LocalNotification> shown;
    std::map<int, std::pair<LocalNotification, QDateTime>> scheduled;
    std::vector<int> cancelled;
    QList<PendingNotification> extraPending;
};

}  // namespace vexo
