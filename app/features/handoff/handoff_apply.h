// Accepting what another device sent: accounts beside the saved ones (a matching account is
// updated, never doubled), the portable settings, the PIN record (only while none is set), the
// servers with their passwords, then the sender's active account opened.
//
// Applying the same payload twice gives the same stores as applying it once: a failed step
// after the profiles were written leaves them written, and trying again converges.
#pragma once

#include "data/stores/profile.h"
#include "features/handoff/handoff_payload.h"
#include "features/media/media_connection.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace vexo {

class AdultLock;
class MediaSourceStore;
class ProfileStore;
class SettingsStore;

// The sign of a successful apply.
struct HandoffApplied {};

// What an apply writes to and opens. The app's comes from the state layer.
struct HandoffApplyContext {
    ProfileStore *profiles = nullptr;
    SettingsStore *settings = nullptr;  // none: settings and the history flag are left out
    AdultLock *adult = nullptr;
    MediaSourceStore *media = nullptr;
    std::function<std::optional<Profile>()> activeProfile;
    std::function<QCoro::Task<>(Profile)> openProfile;
    // Both started and not awaited.
    std::function<void()> rebuildFromCache;
    std::function<void()> forcedCheckIn;
};

// The app's context (its stores, its open profile); the state layer provides it.
std::function<HandoffApplyContext()> &handoffApplyContextProvider();
HandoffApplyContext appHandoffApplyContext();

// Throws what the profile store, the settings or the opening threw (std::runtime_error for a
// refused profile write).
QCoro::Task<HandoffApplied> applyHandoff(HandoffPayload payload, HandoffApplyContext context, bool open = true);

// The identity of an IPTV account across devices.
QString handoffAccountKey(ProfileKind kind, const QString &url, const QString &username);

// Internals, open for tests.
namespace handoff_apply {
QCoro::Task<int> importServers(QList<HandoffMedia> servers, MediaSourceStore *store);
bool sameServer(const MediaConnection &saved, const MediaConnection &incoming);
bool sameProfile(const Profile &saved, const Profile &incoming);
// "srv", microseconds since the epoch in base 36, "h" and a process-wide sequence number.
QString newServerId();
}  // namespace handoff_apply

}  // namespace vexo
