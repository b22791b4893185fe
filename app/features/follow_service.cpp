#include "features/follow_service.h"

namespace vexo {

FollowService *FollowService::instance() {
    static FollowService *s = new FollowService;
    return s;
}

QCoro::Task<> FollowService::init() {
    m_initialized = true;
    co_return;
}

QCoro::Task<> FollowService::cancelRemindersOf(QString profileId, QStringList reminderIds) {
    Q_UNUSED(profileId);
    m_cancelled << reminderIds;
    co_return;
}

}  // namespace vexo
