// Followed series and programme reminders: the new-episode check, reminder notifications one
// minute before a programme, adult reminders withdrawn while adult content is hidden, and taps
// on notifications turned into requests the shell carries out.
#pragma once

#include "core/json_file.h"
#include "data/catalog/catalog.h"
#include "data/catalog/epg_program.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace vexo {

class AppSession;
class ClockTimer;
class Notifier;
struct PendingNotification;

// What a tapped notification points at: a catalogue item, of a profile when it names one.
struct NotificationTarget {
    QString key;
    std::optional<QString> profileId;
    bool operator==(const NotificationTarget &) const = default;
};

// A programme too close to its start (or already on) for a reminder.
class ReminderTooLate : public std::exception {
public:
    explicit ReminderTooLate(QString title) : m_title(std::move(title)), m_what(m_title.toStdString()) {}
    const QString &title() const { return m_title; }
    const char *what() const noexcept override { return m_what.c_str(); }
    static const char *code() { return "reminder_too_late"; }

private:
    QString m_title;
    std::string m_what;
};

// The plan for the adult reminders file after adult content was shown or hidden.
struct AdultReminderPlan {
    struct Reschedule {
        int id = 0;
        Json entry;
        QDateTime time;
    };
    QList<int> cancel;
    bool changed = false;
    Json entries = Json::object();
    std::vector<Reschedule> reschedule;
};

class FollowService : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kCheckEveryMs = 21'600'000;  // 6 hours
    static constexpr const char *kAdultRemindersFile = "adult_reminders.json";

    explicit FollowService(QObject *parent = nullptr);
    ~FollowService() override;
    static FollowService *instance();

    // Tests bring their own; by default the process's app state and notifier.
    void setServices(AppSession *app, Notifier *notifier);

    // The item a tapped notification waits to open; the shell clears it once handled.
    const std::optional<NotificationTarget> &openTarget() const { return m_openTarget; }
    void setOpenTarget(std::optional<NotificationTarget> target);
    // A screen waiting to open ("devices", or "devices@" and a profile id); empty for none.
    const QString &openScreen() const { return m_openScreen; }
    void setOpenScreen(const QString &screen);

    // The start-up step: the notifier, then the 6-hour check and the catalog listener.
    QCoro::Task<> init();
    bool initialized() const { return m_ready; }
    bool ready() const { return m_ready; }
    bool checking() const { return m_checking; }

    // The short guide of the channel's first variant.
    QCoro::Task<std::vector<EpgProgram>> upcoming(ChannelPtr channel);
    // True when a reminder was set, false when the programme's reminders were removed. Throws
    // std::logic_error "no open profile" and ReminderTooLate.
    QCoro::Task<bool> toggleReminder(ChannelPtr channel, EpgProgram program);
    QCoro::Task<> cancelReminder(qint64 id);
    QCoro::Task<> followSeries(SeriesPtr series);
    // The id as the follow record's key: an M3U series id need not be a number.
    void unfollowSeries(const QString &seriesId);
    // Cancels the scheduled reminders of a deleted profile and forgets its adult reminders.
    QCoro::Task<> cancelRemindersOf(QString profileId, QStringList reminderIds);

    QCoro::Task<> checkNewEpisodes();
    QCoro::Task<> syncAdultReminders();
    QCoro::Task<bool> ensurePermission();

    // A tap on one of our notifications.
    void onTap(const QString &payload);

    // ---- rules
    // One minute before the start, at least 5 s from now; none when too late.
    static std::optional<QDateTime> reminderTime(const QDateTime &start, const QDateTime &now);
    static std::optional<NotificationTarget> openTargetFor(const std::optional<QString> &payload);
    static AdultReminderPlan adultReminderPlan(const Json &entries, bool hide, const QDateTime &now);
    static QSet<int> remindersToCancel(const QString &profileId, const QList<int> &ids,
                                       const QList<PendingNotification> &pending);
    static QString reminderPayload(const QString &key, const std::optional<QString> &profileId);
    static qint64 countEpisodes(const Json &seriesInfo);
    static int reminderId(qint64 startMs, const QString &channelKey);
    static int seriesNotificationId(qint64 seriesId);
    // The new-episode notification's texts in a language.
    static QString newEpisodesBody(qint64 added, bool turkish);
    static QString newEpisodeFallbackTitle(bool turkish);
    static QString startingTitle(const QString &programTitle, bool turkish);

Q_SIGNALS:
    void openTargetChanged();
    void openScreenChanged();

private:
    QString folder() const;
    Notifier &notes() const;
    void onCatalog();
    void armTimer();
    QCoro::Task<> schedule(int id, QDateTime time, QString title, QString channelName, QString payload);
    QCoro::Task<> cancel(int id);
    JsonFile &adultReminders();
    QCoro::Task<> loadAdult();
    void rememberAdult(const Json &record, const QString &profileId);
    void forgetAdult(int id);
    QCoro::Task<std::optional<qint64>> episodeCount(qint64 seriesId);
    std::optional<QString> activeProfileId() const;

    QPointer<AppSession> m_app;
    Notifier *m_notifier = nullptr;
    std::optional<NotificationTarget> m_openTarget;
    QString m_openScreen;
    bool m_ready = false;
    bool m_checking = false;
    bool m_permissionAsked = false;
    std::unique_ptr<JsonFile> m_adult;
    bool m_adultLoaded = false;
    std::unique_ptr<ClockTimer> m_timer;
    QMetaObject::Connection m_catalogLink;
};

}  // namespace vexo
