#include "features/sync_service.h"

namespace vexo {

SyncService *SyncService::instance() {
    static SyncService *s = new SyncService;
    return s;
}

void SyncService::init(SettingsStore *settings, bool desktop) {
    m_settings = settings;
    m_desktop = desktop;
}

void SyncService::attach(QString profileId, UserStore *store) {
    m_profileId = std::move(profileId);
    m_store = store;
}

void SyncService::detach() {
    m_profileId.reset();
    m_store = nullptr;
}

QCoro::Task<> SyncService::syncNow() {
    if (passOverride)
        return passOverride();
    return []() -> QCoro::Task<> { co_return; }();
}

RatingService *RatingService::instance() {
    static RatingService *s = new RatingService;
    return s;
}

}  // namespace vexo
