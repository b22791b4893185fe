// The new-episode check without the interface: run by a background task in a worker of its own,
// with its own stores read straight from their files, for the last opened Xtream Codes profile.
#pragma once

#include "data/stores/profile.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vexo {

class IptvSource;
class Notifier;

struct FollowCheckEnv {
    // The application-support folder; appDataDir() when empty.
    QString folder;
    // The saved profile of an id; by default a profile store over the secure store.
    std::function<QCoro::Task<std::optional<Profile>>(QString id)> profileById;
    // By default sourceFor.
    std::function<std::unique_ptr<IptvSource>(const Profile &)> sourceFor;
    // The notifier of this run; by default the process's.
    Notifier *notifier = nullptr;
    // Expired downloads are purged in the same task; by default the download service's purge.
    std::function<QCoro::Task<>(QString folder)> purgeDownloads;
};

inline constexpr int kBackgroundFollowLimit = 25;

QCoro::Task<> runFollowCheckInBackground(FollowCheckEnv env = {});

// The task handler a scheduler calls (task name and input ignored): purges expired downloads,
// runs the check, and always answers true.
using BackgroundTaskHandler = std::function<QCoro::Task<bool>(QString task, QVariantMap input)>;
BackgroundTaskHandler followTaskHandler(FollowCheckEnv env = {});

// The entry point a background scheduler runs in its own worker: hands it the handler above.
// This app schedules no task itself.
void followCallbackDispatcher(const std::function<void(BackgroundTaskHandler)> &registerHandler);

// Whether the system allows our notifications: the desktop cannot tell, so none.
QCoro::Task<std::optional<bool>> notificationsAllowedByOs();

}  // namespace vexo
