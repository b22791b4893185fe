/*
 * Gathers the app's stores and a few callbacks into the context a handoff apply works with. A
 * static initialiser installs this builder as the context provider, so the context is built from
 * the current app state only when the provider is called.
 */
#include "state/handoff_context.h"

#include "features/adult_lock.h"
#include "features/device_identity.h"
#include "features/media/media_source_service.h"
#include "state/app_state.h"

#include <QCoro/QCoroFuture>

namespace vexo {

// `state` must not be null: its stores are read at once, while the callbacks look it up again at
// each call.
HandoffApplyContext handoffApplyContextOf(AppState *state) {
    HandoffApplyContext c;
    c.profiles = &state->profiles();
    c.settings = state->hasSettings() ? &state->settings() : nullptr;
    c.adult = AdultLock::instance();
    c.media = MediaSourceService::instance()->store();
    QPointer<AppState> s(state);
    // The callbacks hold a guarded pointer, so one that runs after the app state is gone reports
    // no profile or does nothing.
    c.activeProfile = [s]() -> std::optional<Profile> { return s ? s->active() : std::nullopt; };
    c.openProfile = [s](Profile profile) -> QCoro::Task<> {
        if (s)
            co_await s->openProfile(std::move(profile));
    };
    c.rebuildFromCache = [s] {
        if (s)
            s->rebuildFromCache();
    };
    c.forcedCheckIn = [] { DeviceIdentity::instance()->checkIn(true); };
    return c;
}

namespace {

// Registered when the library loads, so both start-ups (desktop and TV) have it without a step
// of their own.
[[maybe_unused]] const bool registered = [] {
    handoffApplyContextProvider() = [] { return handoffApplyContextOf(AppState::instance()); };
    return true;
}();

}  // namespace

}  // namespace vexo
