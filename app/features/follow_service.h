// Follows and reminders. First form: what the start-up and profile deletion call.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>

#include <optional>

namespace vexo {

// What a tapped notification points at: a catalogue item, of a profile when it names one.
struct NotificationTarget {
    QString key;
    std::optional<QString> profileId;
    bool operator==(const NotificationTarget &) const = default;
};

class FollowService : public QObject {
    Q_OBJECT
public:
    // The item a tapped notification waits to open; the shell clears it once handled.
    const std::optional<NotificationTarget> &openTarget() const { return m_openTarget; }
    void setOpenTarget(std::optional<NotificationTarget> target);
    // A screen waiting to open ("devices", or "devices@" and a profile id); empty for none.
    const QString &openScreen() const { return m_openScreen; }
    void setOpenScreen(const QString &screen);

    static FollowService *instance();
    QCoro::Task<> init();
    bool initialized() const { return m_initialized; }
    // Cancels the scheduled reminders of a deleted profile.
    QCoro::Task<> cancelRemindersOf(QString profileId, QStringList reminderIds);
    const QStringList &cancelledReminders() const { return m_cancelled; }

Q_SIGNALS:
    void openTargetChanged();
    void openScreenChanged();

private:
    std::optional<NotificationTarget> m_openTarget;
    QString m_openScreen;
    bool m_initialized = false;
    QStringList m_cancelled;
};

}  // namespace vexo
