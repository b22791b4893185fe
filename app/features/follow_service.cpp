#include "features/follow_service.h"

namespace vexo {

FollowService *FollowService::instance() {
    static FollowService *s = new FollowService;
    return s;
}

void FollowService::setOpenTarget(std::optional<NotificationTarget> target) {
    if (target == m_openTarget)
        return;
    m_openTarget = std::move(target);
    Q_EMIT openTargetChanged();
}

void FollowService::setOpenScreen(const QString &screen) {
    if (screen == m_openScreen)
        return;
    m_openScreen = screen;
    Q_EMIT openScreenChanged();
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
