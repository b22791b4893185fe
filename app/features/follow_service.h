// Follows and reminders. First form: what the start-up and profile deletion call.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>

namespace vexo {

class FollowService : public QObject {
    Q_OBJECT
public:
    static FollowService *instance();
    QCoro::Task<> init();
    bool initialized() const { return m_initialized; }
    // Cancels the scheduled reminders of a deleted profile.
    QCoro::Task<> cancelRemindersOf(QString profileId, QStringList reminderIds);
    const QStringList &cancelledReminders() const { return m_cancelled; }

private:
    bool m_initialized = false;
    QStringList m_cancelled;
};

}  // namespace vexo
