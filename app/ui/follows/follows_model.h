// The follows page: followed series and the upcoming programme reminders of the active profile.
#pragma once

#include "data/catalog/catalog.h"
#include "ui/shell/shell_context.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <memory>
#include <vector>

namespace vexo {

class AccountBound;
class AdultLock;
class AppLocalizations;
class AppState;
class FollowService;
class UserStore;

struct FollowedRow {
    QString id;  // the record's key, as stored
    QString title;
    QString subtitle;
    bool opens = false;
};

struct ReminderRow {
    qint64 id = 0;
    QString title;
    QString subtitle;
    qint64 start = 0;
};

struct FollowsView {
    std::vector<FollowedRow> series;
    std::vector<ReminderRow> reminders;  // strictly after now, earliest first
};

// Shown: adult content shown and not guarded, or the key is not adult in the catalog.
FollowsView followsView(const UserStore &user, const Catalog *catalog, const AdultLock *lock, const QDateTime &now,
                        const AppLocalizations &l10n);
// "1 episode known" / "3 episodes known" / "3 bölüm biliniyor".
QString knownEpisodesText(qint64 n, const AppLocalizations &l10n);
// "3/7 9:05 PM" / "07.03 21:05".
QString reminderStartText(const QDateTime &start, const AppLocalizations &l10n);

class FollowsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(bool hasUser READ hasUser NOTIFY changed)
    Q_PROPERTY(int catalogStatus READ catalogStatus NOTIFY changed)
    Q_PROPERTY(QVariantList series READ series NOTIFY changed)
    Q_PROPERTY(QVariantList reminders READ reminders NOTIFY changed)
    // The section headers in capitals of the app language.
    Q_PROPERTY(QString seriesHeader READ seriesHeader NOTIFY changed)
    Q_PROPERTY(QString remindersHeader READ remindersHeader NOTIFY changed)
public:
    explicit FollowsModel(QObject *parent = nullptr);
    ~FollowsModel() override;
    void setServices(AppState *app, AdultLock *lock, FollowService *follows);
    void setContext(ShellCtx ctx) { m_ctx = std::move(ctx); }

    QObject *view() const { return m_view; }
    void setView(QObject *v);
    bool hasUser() const;
    int catalogStatus() const;
    const FollowsView &content() const { return m_content; }
    QVariantList series() const;
    QVariantList reminders() const;
    QString seriesHeader() const;
    QString remindersHeader() const;

    Q_INVOKABLE void openSeries(int index);
    Q_INVOKABLE void unfollow(int index);
    Q_INVOKABLE void removeReminder(int index);
    Q_INVOKABLE void rebuild();

Q_SIGNALS:
    void viewChanged();
    void changed();

private:
    QPointer<AppState> m_app;
    QPointer<AdultLock> m_lock;
    QPointer<FollowService> m_follows;
    QPointer<QObject> m_view;
    ShellCtx m_ctx;
    std::unique_ptr<AccountBound> m_bound;
    FollowsView m_content;
    QList<QMetaObject::Connection> m_links;
};

}  // namespace vexo
